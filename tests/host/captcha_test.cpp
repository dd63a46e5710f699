// The human-verification window as the host runs it: the bridge address it
// allows, the return it reads from a navigation, and one window at a time
// with its wait off the GUI thread. The web view is the application's; here a
// plain window stands in for it and the test navigates it by hand.

#include "support.h"

#include "host/captcha.h"
#include "host/dispatcher.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace vs::host::test {
namespace {

// Only visible top-level widgets named "captcha" count, so a window already closed but not yet
// deleted is ignored.
QWidget *captchaWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("captcha") && window->isVisible())
            return window;
    return nullptr;
}

int captchaWindows()
{
    int count = 0;
    // The bool adds as 0 or 1.
    for (QWidget *window : QApplication::topLevelWidgets())
        count += window->objectName() == QLatin1String("captcha") && window->isVisible();
    return count;
}

TEST(CaptchaReturn, IsReadFromTheFirstDecisivePair)
{
    const auto token
        = [](const char *text) { return BridgeOutcome::passed(QString::fromUtf8(text)); };
    const auto failed
        = [](const char *reason) { return BridgeOutcome::failed(QString::fromUtf8(reason)); };
    // The cases show the rules. The scheme matches case-insensitively, while host and path are
    // ignored. Query keys are read in order, and the first decisive one wins: an empty token is
    // passed over, but a token or error found first settles the result. Only the exact lowercase
    // "cancelled" means cancelled. When neither key is present the return is malformed_return. Any
    // other scheme, even a near miss, answers nothing, meaning it is not a return at all.
    const struct
    {
        const char *address;
        std::optional<BridgeOutcome> outcome;
    } cases[] = {
        {"velmora-schedule://captcha?token=abc", token("abc")},
        {"velmora-schedule://captcha?token=a%2Bb+c", token("a+b c")},
        {"velmora-schedule://captcha?token=&error=captcha_failed", failed("captcha_failed")},
        {"velmora-schedule://captcha?token=", failed("malformed_return")},
        {"velmora-schedule://captcha?error=cancelled", BridgeOutcome::cancelled()},
        {"velmora-schedule://captcha?error=Cancelled", failed("Cancelled")},
        {"velmora-schedule://captcha?error=config_unavailable", failed("config_unavailable")},
        {"velmora-schedule://captcha?error=", failed("")},
        {"velmora-schedule://captcha?error=captcha_failed&token=abc", failed("captcha_failed")},
        {"velmora-schedule://captcha?token=abc&error=captcha_failed", token("abc")},
        {"velmora-schedule://captcha?state=1&token=t2", token("t2")},
        {"velmora-schedule://captcha", failed("malformed_return")},
        {"velmora-schedule://captcha?tokens=abc&errors=x", failed("malformed_return")},
        {"velmora-schedule://elsewhere/path?token=abc", token("abc")},
        {"VELMORA-SCHEDULE://captcha?token=abc", token("abc")},
        {"https://velmora.example/captcha-bridge?token=abc", std::nullopt},
        {"http://127.0.0.1:3001/captcha-bridge", std::nullopt},
        {"about:blank", std::nullopt},
        {"velmora-scheduler://captcha?token=abc", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        const auto outcome = readReturnAddress(QUrl(QString::fromUtf8(c.address)));
        // Presence is asserted first so a mismatch stops before outcome or c.outcome is
        // dereferenced.
        ASSERT_EQ(outcome.has_value(), c.outcome.has_value());
        if (outcome) {
            // The kinds are compared as int so a mismatch prints as a number.
            EXPECT_EQ(int(outcome->kind), int(c.outcome->kind));
            EXPECT_EQ(outcome->token, c.outcome->token);
            EXPECT_EQ(outcome->reason, c.outcome->reason);
        }
    }
}

TEST(CaptchaAddress, IsTheSitesHttpsPageOrALocalBridge)
{
    const QString site = QStringLiteral("https://www.velmora.example");
    const QString refused = QStringLiteral("The captcha bridge must be an velmora.example page.");
    // As the cases show, https is allowed only on the site's exact host, with any port or path.
    // http is allowed only for localhost or 127.0.0.1. Everything else gets the same refusal.
    const struct
    {
        const char *address;
        bool allowed;
    } cases[] = {
        {"https://www.velmora.example/captcha-bridge?return=x", true},
        {"https://www.velmora.example:8443/other/path", true},
        {"http://localhost:3001/captcha-bridge", true},
        {"http://127.0.0.1/captcha-bridge", true},
        {"http://www.velmora.example/captcha-bridge", false},
        {"https://velmora.example/captcha-bridge", false},
        {"https://www.velmora.example.evil.example/captcha-bridge", false},
        {"http://10.0.0.1/captcha-bridge", false},
        {"https://localhost/captcha-bridge", false},
        {"ftp://127.0.0.1/captcha-bridge", false},
        {"velmora-schedule://captcha", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        const auto checked = checkBridgeAddress(QString::fromUtf8(c.address), site);
        EXPECT_EQ(checked.ok(), c.allowed);
        // The message is checked only when both sides agree the address is refused. A case wrongly
        // allowed is already reported by the line above.
        if (!c.allowed && !checked.ok())
            EXPECT_EQ(checked.error(), refused);
    }
    // Text that does not parse as an absolute URL gets its own error, prefixed and followed by
    // detail.
    for (const char *notAUrl : {"no url", "http://[::1", "/captcha-bridge"}) {
        SCOPED_TRACE(notAUrl);
        const auto checked = checkBridgeAddress(QString::fromUtf8(notAUrl), site);
        ASSERT_FALSE(checked.ok());
        EXPECT_TRUE(
            checked.error().startsWith(QStringLiteral("The captcha bridge address is not a URL: ")))
            << checked.error().toStdString();
    }
}

class CaptchaWindow : public HostTest
{
protected:
    void SetUp() override
    {
        // The maker's build step records each address it is asked to open and keeps the navigation
        // callback so tests can play navigations by hand. It returns a bare QWidget, which the
        // host names, titles and sizes itself, as the tests check. A non-empty buildFailure makes
        // the build fail instead.
        setCaptchaWindowMaker(
            {[] { return QStringLiteral("https://velmora.example"); },
             [this](const QUrl &address,
                    std::function<bool(const QUrl &)> navigation) -> Result<QWidget *> {
                 if (!buildFailure.isEmpty())
                     return Result<QWidget *>::failure(buildFailure);
                 opened.append(address);
                 navigate = std::move(navigation);
                 return new QWidget;
             }});
    }
    void TearDown() override
    {
        // Deletes any captcha window a test left behind.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("captcha"))
                delete window;
        // The empty maker keeps later tests from calling lambdas that capture this fixture.
        setCaptchaWindowMaker({});
    }

    // The default address is the local bridge, with its return parameter URL-encoded.
    QFuture<Answer>
    solve(const QString &address = QStringLiteral(
              "http://127.0.0.1:3001/captcha-bridge?return=velmora-schedule%3A%2F%2Fcaptcha"))
    {
        return host().dispatcher().dispatch(
            QStringLiteral("solve_captcha"),
            Request::json({{QStringLiteral("bridgeUrl"), address}}));
    }

    QList<QUrl> opened;
    std::function<bool(const QUrl &)> navigate;
    QString buildFailure;
};

// Builds the expected answer as {"outcome": tag}, plus one more key when given. value must be set
// whenever key is.
QJsonObject outcome(const char *tag, const char *key = nullptr, const char *value = nullptr)
{
    QJsonObject object{{QStringLiteral("outcome"), QLatin1String(tag)}};
    if (key)
        object.insert(QLatin1String(key), QLatin1String(value));
    return object;
}

TEST_F(CaptchaWindow, AReturnToTheApplicationIsStoppedAndAnswered)
{
    const QFuture<Answer> answer = solve();
    ASSERT_TRUE(waitUntil([] { return captchaWindow() != nullptr; }));
    QPointer<QWidget> window = captchaWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Confirm you are a person"));
    EXPECT_EQ(window->size(), QSize(440, 560));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), QStringLiteral("127.0.0.1"));

    // The bridge's own pages load; only the return is stopped.
    EXPECT_TRUE(navigate(QUrl(QStringLiteral("http://127.0.0.1:3001/captcha-bridge/solver.js"))));
    EXPECT_TRUE(navigate(QUrl(QStringLiteral("https://provider.example/frame"))));
    EXPECT_FALSE(answer.isFinished());
    EXPECT_FALSE(navigate(QUrl(QStringLiteral("velmora-schedule://captcha?token=t-1"))));
    expectValue(waitFor(answer), outcome("token", "token", "t-1"));
    // The QPointer turns null once the window is deleted after answering.
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
}

TEST_F(CaptchaWindow, EachEndOfTheWindowAnswers)
{
    {
        SCOPED_TRACE("an error return");
        const QFuture<Answer> answer = solve();
        ASSERT_TRUE(waitUntil([] { return captchaWindow() != nullptr; }));
        navigate(QUrl(QStringLiteral("velmora-schedule://captcha?error=captcha_failed")));
        expectValue(waitFor(answer), outcome("failed", "reason", "captcha_failed"));
    }
    {
        SCOPED_TRACE("the window closed by hand");
        const QFuture<Answer> answer = solve();
        ASSERT_TRUE(waitUntil([] { return captchaWindow() != nullptr; }));
        captchaWindow()->close();
        expectValue(waitFor(answer), outcome("cancelled"));
    }
    {
        SCOPED_TRACE("a second call");
        // A second call cancels the first. Its window goes, and a new one opens for the second
        // call.
        const QFuture<Answer> first = solve();
        ASSERT_TRUE(waitUntil([] { return captchaWindow() != nullptr; }));
        QPointer<QWidget> firstWindow = captchaWindow();
        const QFuture<Answer> second = solve();
        expectValue(waitFor(first), outcome("cancelled"));
        ASSERT_TRUE(waitUntil([&] { return firstWindow.isNull() && captchaWindow() != nullptr; }));
        // The first call's end did not close the second call's window.
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(captchaWindows(), 1);
        EXPECT_FALSE(second.isFinished());
        navigate(QUrl(QStringLiteral("velmora-schedule://captcha?token=t-2")));
        expectValue(waitFor(second), outcome("token", "token", "t-2"));
    }
    EXPECT_EQ(captchaWindows(), 0);
}

TEST_F(CaptchaWindow, ARefusedAddressOrAFailedBuildOpensNothing)
{
    // A refused address never reaches the maker, as the empty opened list then confirms.
    expectError(waitFor(solve(QStringLiteral("http://velmora.example/captcha-bridge"))),
                QStringLiteral("The captcha bridge must be an velmora.example page."));
    expectError(waitFor(solve(QStringLiteral("https://elsewhere.example/captcha-bridge"))),
                QStringLiteral("The captcha bridge must be an velmora.example page."));
    EXPECT_TRUE(opened.isEmpty());
    buildFailure = QStringLiteral("no web view here.");
    // The build's own failure text is wrapped in the host's prefix.
    expectError(waitFor(solve()),
                QStringLiteral("The captcha window could not open: no web view here."));
    EXPECT_EQ(captchaWindows(), 0);
}

TEST_F(CaptchaWindow, AHostThatStopsEndsTheWait)
{
    const QFuture<Answer> answer = solve();
    ASSERT_TRUE(waitUntil([] { return captchaWindow() != nullptr; }));
    // Resetting the host ends the wait at once. The answer is checked as finished right after,
    // with no waiting.
    m_host.reset();
    ASSERT_TRUE(answer.isFinished());
    expectError(answer.result(),
                QStringLiteral("The captcha wait was interrupted: the application is closing."));
}

} // namespace
} // namespace vs::host::test
