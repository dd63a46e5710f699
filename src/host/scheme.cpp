/*
 * Implements the sign-in redirect hand-off over a shared AuthState. arm resets the hand-off and
 * returns the redirect URI. A worker thread then loops in wait on the condition variable, while
 * deliver or requestCancel change the state under the mutex and wake it. Each of these takes
 * AuthState::mutex, and arm, wait and deliver mark the state poisoned if an exception leaves while
 * they hold it. isOAuthRedirect checks a URL's shape before it is delivered.
 */
#include "host/scheme.h"

namespace vs::host {

namespace {

class SteadyWaitClock : public WaitClock
{
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::unique_lock<std::mutex> &lock,
                   std::condition_variable &changed,
                   Instant until) override
    {
        changed.wait_until(lock, until);
    }
};

// Marks the state poisoned when a failure leaves while the lock is held.
class PoisonOnFailure
{
public:
    // Records how many exceptions are already in flight, so the destructor poisons only when a new
    // one is unwinding through this scope, not when the guard sits inside a handler for an older
    // one.
    explicit PoisonOnFailure(std::atomic<bool> &poisoned)
        : m_poisoned(poisoned)
        , m_exceptions(std::uncaught_exceptions())
    {}
    ~PoisonOnFailure()
    {
        if (std::uncaught_exceptions() > m_exceptions)
            m_poisoned.store(true);
    }
    PoisonOnFailure(const PoisonOnFailure &) = delete;
    PoisonOnFailure &operator=(const PoisonOnFailure &) = delete;

private:
    std::atomic<bool> &m_poisoned;
    int m_exceptions;
};

// While a host shutdown may be pending, the waiter looks up this often.
constexpr std::chrono::milliseconds kStopCheck{250};

} // namespace

WaitClock &steadyWaitClock()
{
    static SteadyWaitClock clock;
    return clock;
}

bool isOAuthRedirect(const QString &url, const QString &scheme)
{
    const QByteArray bytes = url.toUtf8();
    const QByteArray prefix = (scheme + QStringLiteral("://oauth")).toUtf8();
    if (bytes.size() > kLongestRedirectBytes || bytes.size() <= prefix.size())
        return false;
    if (bytes.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) != 0)
        return false;
    const char next = bytes.at(prefix.size());
    return next == '/' || next == '?';
}

RedirectHandOff::RedirectHandOff(AuthState &state, WaitClock &clock)
    : m_state(state)
    , m_clock(clock)
{}

QString RedirectHandOff::arm(const QString &scheme)
{
    {
        std::lock_guard lock(m_state.mutex);
        PoisonOnFailure guard(m_state.poisoned);
        m_state.handOff.armed = true;
        m_state.handOff.cancelled = false;
        m_state.handOff.pending.reset();
    }
    return scheme + QStringLiteral("://oauth");
}

Result<QString> RedirectHandOff::wait(std::chrono::seconds limit, std::function<bool()> stopping)
{
    // The deadline is fixed once, so early or spurious wake-ups never extend the total wait.
    const WaitClock::Instant deadline = m_clock.now() + limit;
    std::unique_lock lock(m_state.mutex);
    PoisonOnFailure guard(m_state.poisoned);
    AuthState::HandOff &handOff = m_state.handOff;
    for (;;) {
        if (m_state.poisoned.load())
            return Result<QString>::failure(kSignInStateLost);
        // The checks run in this order: poisoned, delivered URL, cancel, time-out, shutdown. A URL
        // delivered before a cancel is seen therefore still wins, and each exit clears armed so a
        // late deliver is refused.
        if (handOff.pending) {
            QString url = std::move(*handOff.pending);
            handOff.pending.reset();
            handOff.armed = false;
            return url;
        }
        if (handOff.cancelled) {
            handOff.armed = false;
            handOff.cancelled = false;
            return Result<QString>::failure(kSignInCancelled);
        }
        const WaitClock::Instant now = m_clock.now();
        if (now >= deadline) {
            handOff.armed = false;
            return Result<QString>::failure(kSignInTimedOut);
        }
        if (stopping && stopping()) {
            handOff.armed = false;
            return Result<QString>::failure(QStringLiteral("Sign-in was interrupted: the "
                                                           "application is closing."));
        }
        // With a stopping callback, each sleep is capped at 250 ms, so a shutdown is noticed even
        // when nobody notifies. Without one, it sleeps to the deadline.
        m_clock.waitUntil(lock, m_state.changed,
                          stopping ? std::min(deadline, now + kStopCheck) : deadline);
    }
}

bool RedirectHandOff::deliver(const QString &url)
{
    {
        std::lock_guard lock(m_state.mutex);
        PoisonOnFailure guard(m_state.poisoned);
        if (m_state.poisoned.load() || !m_state.handOff.armed)
            return false;
        m_state.handOff.pending = url;
    }
    // Notifies after the lock is released, so the woken waiter does not at once block on the
    // mutex.
    m_state.changed.notify_all();
    return true;
}

void RedirectHandOff::requestCancel()
{
    {
        std::lock_guard lock(m_state.mutex);
        if (m_state.poisoned.load())
            return;
        m_state.handOff.cancelled = true;
    }
    m_state.changed.notify_all();
}

} // namespace vs::host
