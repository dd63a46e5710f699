#pragma once

#include "host/result.h"
#include "host/state.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vs::host {

inline const QString kAppScheme = QStringLiteral("velmora-schedule");
inline constexpr std::chrono::seconds kRedirectWait{300};
inline constexpr qsizetype kLongestRedirectBytes = 2048;

inline const QString kNoSignIn = QStringLiteral("No sign-in is in progress.");
inline const QString kSignInCancelled = QStringLiteral("SIGN_IN_CANCELLED");
inline const QString kSignInTimedOut = QStringLiteral("Sign-in timed out. Please try again.");
inline const QString kSignInStateLost = QStringLiteral("Sign-in state was lost.");

// Whether `url` is the browser's return from a sign-in: at most 2,048 bytes,
// `scheme` + "://oauth" in any ASCII case, then "/" or "?".
bool isOAuthRedirect(const QString &url, const QString &scheme);

// The time the hand-off waits by. Tests pass one that jumps to the deadline.
class WaitClock
{
public:
    using Instant = std::chrono::steady_clock::time_point;
    virtual ~WaitClock() = default;
    virtual Instant now() const = 0;
    // Sleeps on `changed` until woken or until `until`; may wake early.
    virtual void
    waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &changed, Instant until)
        = 0;
};
WaitClock &steadyWaitClock();

// The sign-in redirect hand-off over the process's AuthState: `arm` when the
// browser is opened, `wait` (on a worker thread) for the URL the operating
// system hands the link receiver, which passes it on with `deliver`. One
// mutex and one condition variable; each operation holds the mutex briefly.
class RedirectHandOff
{
public:
    explicit RedirectHandOff(AuthState &state, WaitClock &clock = steadyWaitClock());

    // Arms for `scheme`, clears a cancel and drops a pending URL; the redirect URI.
    QString arm(const QString &scheme);
    // The delivered URL, or "SIGN_IN_CANCELLED", the time-out or lost-state text.
    // `stopping`, checked while waiting, ends the wait when the host shuts down.
    Result<QString> wait(std::chrono::seconds limit = kRedirectWait,
                         std::function<bool()> stopping = {});
    // Whether an armed sign-in took `url`.
    bool deliver(const QString &url);
    void requestCancel();

private:
    AuthState &m_state;
    WaitClock &m_clock;
};

} // namespace vs::host
