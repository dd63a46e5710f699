#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace vs::session::test {

// Spins the event loop until `done` holds, for at most five seconds.
template<typename Pred>
bool waitUntil(Pred done)
{
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets every answer already on its way arrive (the fake host answers on the
// next turn of the event loop) and every widget let go be deleted; bounded by
// turns, not by time.
inline void drain()
{
    for (int turn = 0; turn < 50; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs a task to its end within the bound; one that never ends fails the test.
template<typename T>
T finish(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    auto done = std::move(task).then([&](T value) { result = std::move(value); });
    if (!waitUntil([&] { return result.has_value(); }))
        throw std::runtime_error("the operation did not finish");
    return std::move(*result);
}

inline void finish(QCoro::Task<> &&task)
{
    bool finished = false;
    auto done = std::move(task).then([&] { finished = true; });
    if (!waitUntil([&] { return finished; }))
        throw std::runtime_error("the operation did not finish");
}

} // namespace vs::session::test
