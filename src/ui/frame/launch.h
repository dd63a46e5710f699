#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace vs::ui {

// Starts a session operation from a slot; its result, if any, is not needed.
template<typename T>
void launch(QCoro::Task<T> &&task, QObject *context)
{
    QCoro::connect(std::move(task), context, [](auto &&...) {});
}

} // namespace vs::ui
