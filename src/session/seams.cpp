/*
 * Implements the clock seams and the placeholder converter. SystemClock backs each one-shot timer
 * with a heap QTimer held in an id-keyed map until it fires or is cancelled. ManualClock stores
 * due times and fires them only from advance(). NoConverter answers every conversion with a
 * failure.
 */
#include "session/seams.h"

#include <QTimer>

namespace vs::session {

SystemClock::~SystemClock()
{
    for (auto &[id, timer] : m_timers)
        delete timer;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

int SystemClock::startTimer(int ms, std::function<void()> callback)
{
    const int id = m_next++;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    // The entry leaves the map before the callback runs, so the callback may start new timers or
    // cancel ids freely.
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, callback = std::move(callback)] {
        cancelTimer(id);
        callback();
    });
    m_timers.emplace(id, timer);
    timer->start(ms);
    return id;
}

void SystemClock::cancelTimer(int id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    // deleteLater, because this also runs from inside the timer's own timeout signal.
    it->second->deleteLater();
    m_timers.erase(it);
}

int ManualClock::startTimer(int ms, std::function<void()> callback)
{
    const int id = m_next++;
    m_timers.emplace(id, Timer{m_now.addMSecs(ms), std::move(callback)});
    return id;
}

void ManualClock::advance(int ms)
{
    const QDateTime end = m_now.addMSecs(ms);
    // Each pass fires the earliest timer due by `end`, so ones the callbacks add also fire if due.
    // Example: timers at 30 and 80, advance(100): now goes 30, 80, then 100.
    for (;;) {
        auto due = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.due <= end
                && (due == m_timers.end() || it->second.due < due->second.due))
                due = it;
        if (due == m_timers.end())
            break;
        m_now = due->second.due;
        auto callback = std::move(due->second.callback);
        m_timers.erase(due);
        callback();
    }
    m_now = end;
}

QCoro::Task<Conversion>
NoConverter::convert(FileHandle, FileKind, QByteArray, std::function<void(const QString &)>)
{
    Conversion failed;
    failed.error = kConversionUnavailable;
    co_return failed;
}

} // namespace vs::session
