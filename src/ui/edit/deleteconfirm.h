#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vs::ui {

class DialogPanel;

// The question before deleting a summary or several tasks: "Cancel" is the
// default, "Delete" runs `confirmed`. The caller holds what will be deleted
// until the answer.
DialogPanel *confirmDelete(QWidget *window,
                           const QString &title,
                           const QString &text,
                           std::function<void()> confirmed);

} // namespace vs::ui
