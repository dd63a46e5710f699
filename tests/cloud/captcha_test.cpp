// The page's side of human verification: the bridge address, each outcome of
// the host's window as the flows see it, and a failed check in the open
// screen's words.

#include "cloud/captcha.h"
#include "cloud/serviceconverter.h"
#include "host/bridgeoutcome.h"
#include "host/testing/fakehostadapter.h"
#include "session/documentsession.h"

#include "../session/support.h"

#include <gtest/gtest.h>

namespace vs::cloud::test {
namespace {

using session::test::finish;
using session::test::waitUntil;

// Answers every call with one fixed result, as the host's window would.
class AnsweringHost : public host::CaptchaHost
{
public:
    // Tests the page's side of human verification. bridgeAddress builds the bridge URL from the
    // marketing origin, and solveCaptcha turns each outcome from the host window into a token, a
    // cancellation or a sentence to show. When the check fails during an open, the DocumentSession
    // stops before the service is called. AnsweringHost stands in for the host window: it returns
    // one fixed result and records every bridge URL it is asked to show, so tests can check both
    // the answer and what was requested.
    explicit AnsweringHost(host::Result<host::BridgeOutcome> answer)
        : m_answer(std::move(answer))
    {}
    QCoro::Task<host::Result<host::BridgeOutcome>> solveCaptcha(QString bridgeUrl) override
    {
        // The URL is recorded before answering, so it can be checked even for failing outcomes.
        asked.append(bridgeUrl);
        co_return m_answer;
    }
    QStringList asked;

private:
    host::Result<host::BridgeOutcome> m_answer;
};

TEST(BridgeAddress, IsTheSitesBridgeWithTheApplicationsReturn)
{
    Origins origins;
    // The trailing slash on the marketing origin does not double in the path, and the return
    // address is percent-encoded as a query value.
    origins.marketing = QStringLiteral("https://velmora.example/");
    EXPECT_EQ(
        bridgeAddress(origins),
        QStringLiteral(
            "https://velmora.example/captcha-bridge?return=velmora-schedule%3A%2F%2Fcaptcha"));
}

TEST(SolveCaptcha, AnswersTheTokenACancellationOrTheSentenceToShow)
{
    const QString didNotPass
        = QStringLiteral("The check that you are a person did not pass. Try again.");
    const QString unreachable = QStringLiteral(
        "Velmora could not be reached for the check. Check your connection and try again.");
    const QString couldNotRun
        = QStringLiteral("The check that you are a person could not run. Try again.");
    const QString refused = QStringLiteral("The captcha bridge must be an velmora.example page.");
    using host::BridgeOutcome;
    // Known failure reasons each map to their own sentence, an empty reason gets the could-not-run
    // sentence, and a failure from the host itself is shown in the host's own words.
    const struct
    {
        const char *what;
        host::Result<BridgeOutcome> answer;
        std::optional<QString> token;
        bool cancelled;
        QString message;
    } cases[] = {
        {"a token", BridgeOutcome::passed(QStringLiteral("t-1")), QStringLiteral("t-1"), false, {}},
        {"a cancellation", BridgeOutcome::cancelled(), std::nullopt, true, {}},
        {"captcha_failed", BridgeOutcome::failed(QStringLiteral("captcha_failed")), std::nullopt,
         false, didNotPass},
        {"config_unavailable", BridgeOutcome::failed(QStringLiteral("config_unavailable")),
         std::nullopt, false, unreachable},
        {"malformed_return", BridgeOutcome::failed(QStringLiteral("malformed_return")),
         std::nullopt, false, couldNotRun},
        {"an empty reason", BridgeOutcome::failed(QString()), std::nullopt, false, couldNotRun},
        {"the host's own failure", host::Result<BridgeOutcome>::failure(refused), std::nullopt,
         false, refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh host for each case means asked holds only that case's single request.
        AnsweringHost host(c.answer);
        const CaptchaAnswer answer
            = finish(solveCaptcha(host, QStringLiteral("https://velmora.example/captcha-bridge")));
        EXPECT_EQ(host.asked,
                  QStringList{QStringLiteral("https://velmora.example/captcha-bridge")});
        if (c.token) {
            ASSERT_TRUE(std::holds_alternative<QString>(answer));
            EXPECT_EQ(std::get<QString>(answer), *c.token);
        } else if (c.cancelled) {
            ASSERT_TRUE(std::holds_alternative<CaptchaCancelledError>(answer));
            // A cancellation carries the fixed code captcha_cancelled, not a sentence for the
            // user.
            EXPECT_EQ(std::get<CaptchaCancelledError>(answer).message,
                      QStringLiteral("captcha_cancelled"));
        } else {
            ASSERT_TRUE(std::holds_alternative<CaptchaError>(answer));
            EXPECT_EQ(std::get<CaptchaError>(answer).message, c.message);
        }
    }
}

TEST(SolveCaptcha, AFailedCheckEndsTheOpenWithItsSentenceAndSendsNothing)
{
    // The window always fails the check; the checker reads the origins through a lambda, so it
    // sees the local origins object set just below.
    AnsweringHost window(host::BridgeOutcome::failed(QStringLiteral("captcha_failed")));
    Origins origins;
    origins.marketing = QStringLiteral("https://velmora.example");
    BridgeHumanCheck check(window, [&] { return origins; });
    host::FakeHostAdapter files;
    session::ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
    session::RecordingTelemetry telemetry;
    const QString path = QStringLiteral("/w/Plan.csv");
    files.putFile(path, QByteArray("Name\r\nDig\r\n"));
    files.deliverOpen(path);
    finish(files.prefSet(session::kPrefPrivacyDismissed, QStringLiteral("1")));

    // A check that fails stops before any request reaches the service.
    class RecordingHttp : public host::HttpFacility
    {
    public:
        // Any request that did get through would be recorded here and answered with a failure, so
        // it could not succeed by accident.
        QCoro::Task<host::Result<host::HttpResponse>>
        send(host::HttpRequest request, std::shared_ptr<host::AbortSignal>) override
        {
            sent.push_back(request);
            co_return host::Result<host::HttpResponse>::failure(QStringLiteral("offline"));
        }
        std::vector<host::HttpRequest> sent;
    } http;
    SignedOutAccount account;
    ServiceClient service{http, clock, origins, [] { return QStringLiteral("desk-1"); }, account};
    ServiceConverter converter(service, check);
    session::DocumentSession opener(files, clock, telemetry, converter);
    finish(
        opener.openFile(session::FileHandle{path, QStringLiteral("Plan.csv"), std::nullopt}, true));
    // The open finishes asynchronously, so waitUntil polls until the session reaches the Error
    // state.
    ASSERT_TRUE(waitUntil([&] { return opener.state().status == session::Status::Error; }));
    // The session puts its own opening sentence in front of the check's sentence.
    EXPECT_EQ(opener.state().message,
              QStringLiteral("The file could not be opened. The check that you are a person did "
                             "not pass. Try again."));
    // The window got the URL that bridgeAddress builds from these origins, the same address as in
    // the first test even though this origin has no trailing slash.
    EXPECT_EQ(
        window.asked,
        QStringList{QStringLiteral(
            "https://velmora.example/captcha-bridge?return=velmora-schedule%3A%2F%2Fcaptcha")});
    // No request was sent, so the conversion never started after the failed check.
    EXPECT_TRUE(http.sent.empty());
}

} // namespace
} // namespace vs::cloud::test
