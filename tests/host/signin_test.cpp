// The sign-in redirect hand-off: which URLs are sign-in returns, and the
// start / await / cancel commands fed by the link receiver as the operating
// system feeds it.

#include "support.h"

#include "host/hoststate.h"
#include "host/scheme.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QJsonObject>

#include <thread>

namespace vs::host::test {
namespace {

TEST(OAuthRedirect, OnlyTheSchemesOAuthPathFollowedByAPathOrQueryIsASignInReturn)
{
    const QString scheme = QStringLiteral("velmora-schedule");
    const struct
    {
        const char *what;
        QString url;
        bool redirect;
    } cases[] = {
        {"upper case with a query", QStringLiteral("VELMORA-SCHEDULE://OAUTH?code=a&state=b"),
         true},
        {"a path after it", QStringLiteral("velmora-schedule://oauth/callback"), true},
        {"the bare redirect URI", QStringLiteral("velmora-schedule://oauth"), false},
        {"followed by a letter", QStringLiteral("velmora-schedule://oauthx?code=a"), false},
        {"a project link", QStringLiteral("velmora-schedule://project/p1?org=o"), false},
        {"another scheme", QStringLiteral("other-app://oauth?code=a"), false},
        {"exactly 2,048 bytes",
         QStringLiteral("velmora-schedule://oauth?code=") + QString(2048 - 30, u'a'), true},
        {"over 2,048 bytes",
         QStringLiteral("velmora-schedule://oauth?code=") + QString(2048 - 29, u'a'), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isOAuthRedirect(c.url, scheme), c.redirect);
    }
}

// A clock that never sleeps: every wait jumps to its deadline.
class JumpingClock : public WaitClock
{
public:
    Instant now() const override { return m_now; }
    void
    waitUntil(std::unique_lock<std::mutex> &, std::condition_variable &, Instant until) override
    {
        m_now = until;
    }

private:
    Instant m_now{};
};

TEST(OAuthRedirect, AWaitThatOutlivesItsDeadlineTimesOutAndDisarms)
{
    AuthState state;
    JumpingClock clock;
    RedirectHandOff handOff(state, clock);
    handOff.arm(QStringLiteral("velmora-schedule"));
    const Result<QString> waited = handOff.wait();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), QStringLiteral("Sign-in timed out. Please try again."));
    // A return after the time-out is dropped.
    EXPECT_FALSE(handOff.deliver(QStringLiteral("velmora-schedule://oauth?code=late")));
}

TEST(OAuthRedirect, ALostStateIsSaidAndRefusesDelivery)
{
    AuthState state;
    RedirectHandOff handOff(state);
    handOff.arm(QStringLiteral("velmora-schedule"));
    state.poisoned.store(true);
    EXPECT_FALSE(handOff.deliver(QStringLiteral("velmora-schedule://oauth?code=a")));
    const Result<QString> waited = handOff.wait();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), QStringLiteral("Sign-in state was lost."));
}

using SignInCommands = HostTest;

// The URL as the operating system hands it over on each of its ways.
enum class Way { SecondLaunch, OpenUrlEvent };

void handOver(Host &host, Way way, const QString &url)
{
    if (way == Way::SecondLaunch) {
        host.handleSecondLaunch({QStringLiteral("/usr/bin/velmora-schedule"), url}, QString());
    } else {
        QFileOpenEvent event{QUrl(url)};
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    }
}

TEST_F(SignInCommands, TheRedirectReachesTheWaitingAwaitEachWayItArrives)
{
    for (const Way way : {Way::SecondLaunch, Way::OpenUrlEvent}) {
        SCOPED_TRACE(way == Way::SecondLaunch ? "second launch" : "open-URL event");
        expectValue(
            call("start_oauth_listener"),
            QJsonObject{{QStringLiteral("redirectUri"), QStringLiteral("velmora-schedule://oauth")},
                        {QStringLiteral("port"), 0}});
        const QFuture<Answer> waiting
            = host().dispatcher().dispatch(QStringLiteral("await_oauth_redirect"));
        // The channel stays free while the await waits.
        expectValue(call("app_version"), QStringLiteral("0.1.22"));
        const QString url = QStringLiteral("velmora-schedule://oauth?code=c1&state=s1");
        handOver(host(), way, url);
        expectValue(waitFor(waiting), url);
        // Taken: a second await has nothing to wait for.
        expectError(call("await_oauth_redirect"), QStringLiteral("No sign-in is in progress."));
    }
}

TEST_F(SignInCommands, AwaitWithoutStartAndAReturnNobodyWaitsFor)
{
    expectError(call("await_oauth_redirect"), QStringLiteral("No sign-in is in progress."));
    // Not armed: the return is dropped, and a later sign-in does not see it.
    handOver(host(), Way::SecondLaunch, QStringLiteral("velmora-schedule://oauth?code=stale"));
    call("start_oauth_listener");
    const QFuture<Answer> waiting
        = host().dispatcher().dispatch(QStringLiteral("await_oauth_redirect"));
    handOver(host(), Way::SecondLaunch, QStringLiteral("velmora-schedule://oauth?code=fresh"));
    expectValue(waitFor(waiting), QStringLiteral("velmora-schedule://oauth?code=fresh"));
}

TEST_F(SignInCommands, CancelEndsTheWaitOrWaitsForTheNextStart)
{
    // With a waiter: it ends with the cancel text.
    call("start_oauth_listener");
    const QFuture<Answer> waiting
        = host().dispatcher().dispatch(QStringLiteral("await_oauth_redirect"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    expectValue(call("cancel_oauth_listener"), QJsonValue(QJsonValue::Null));
    expectError(waitFor(waiting), QStringLiteral("SIGN_IN_CANCELLED"));
    expectError(call("await_oauth_redirect"), QStringLiteral("No sign-in is in progress."));

    // Without one: the cancel stays until a start clears it, so a start that
    // follows still waits for its own redirect.
    expectValue(call("cancel_oauth_listener"), QJsonValue(QJsonValue::Null));
    {
        AuthState &auth = state().authState;
        std::lock_guard lock(auth.mutex);
        EXPECT_TRUE(auth.handOff.cancelled);
    }
    call("start_oauth_listener");
    const QFuture<Answer> next
        = host().dispatcher().dispatch(QStringLiteral("await_oauth_redirect"));
    handOver(host(), Way::SecondLaunch, QStringLiteral("velmora-schedule://oauth?code=ok"));
    expectValue(waitFor(next), QStringLiteral("velmora-schedule://oauth?code=ok"));

    // A start after a start re-arms and drops a URL delivered in between.
    call("start_oauth_listener");
    EXPECT_TRUE(RedirectHandOff(state().authState)
                    .deliver(QStringLiteral("velmora-schedule://oauth?code=old")));
    call("start_oauth_listener");
    const QFuture<Answer> rearmed
        = host().dispatcher().dispatch(QStringLiteral("await_oauth_redirect"));
    handOver(host(), Way::SecondLaunch, QStringLiteral("velmora-schedule://oauth?code=new"));
    expectValue(waitFor(rearmed), QStringLiteral("velmora-schedule://oauth?code=new"));
}

} // namespace
} // namespace vs::host::test
