// The service client's own rules: polling while the service answers 202, the
// list readers' shapes, and where the program may send requests.

#include "cloud/client.h"
#include "cloud/lists.h"
#include "cloud/origins.h"
#include "host/networkhttp.h"
#include "session/seams.h"

#include "../session/support.h"
#include "scripted.h"

#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace vs::cloud::test {
namespace {

using session::test::finish;
using session::test::waitUntil;

// Tests rules that the service client applies across its calls: how a 202 sets the pause before
// the next poll, when polling gives up or stops on an abort, and that workspace calls need a
// signed-in account. It also covers how the list readers keep or drop entries, how origins are
// derived and chosen, and which addresses the real network facility will reach. The Polling
// fixture wires a ServiceClient to ScriptedHttp on a ManualClock with a SignedOutAccount; the
// other tests call the readers, the origin functions and NetworkHttpFacility directly.
class Polling : public ::testing::Test
{
protected:
    session::ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
    ScriptedHttp http{clock};
    SignedOutAccount account;
    ServiceClient client{http, clock, *originsOfServer(QStringLiteral("http://127.0.0.1:9")),
                         [] { return QStringLiteral("desk-1"); }, account};
};

TEST_F(Polling, RetryAfterSetsThePauseWithinHalfASecondAndFiveSeconds)
{
    // Retry-After is read in seconds and held between 500 and 5000 ms, with 1000 ms when it is
    // missing or not a number: 30 becomes 5000, 0 becomes 500, and 2 stays 2000.
    const struct
    {
        const char *retryAfter;
        int pauseMs;
    } cases[] = {{"abc", 1000}, {nullptr, 1000}, {"30", 5000}, {"0", 500}, {"2", 2000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.retryAfter ? c.retryAfter : "(none)");
        http.sentAt.clear();
        // The second answer is built by hand as a 200 with a project body, which ends the poll.
        http.answers = {ScriptedHttp::accepted(c.retryAfter), host::HttpResponse{}};
        http.answers.back().status = 200;
        http.answers.back().body = R"({"project":{}})";
        std::optional<Outcome<QJsonObject>> result;
        auto running = client.snapshot(QStringLiteral("an 1"), QStringLiteral("t"))
                           .then([&](Outcome<QJsonObject> out) { result = std::move(out); });
        // The first request goes out at once, before any time passes.
        ASSERT_EQ(http.sentAt.size(), 1u);
        // Stopping one millisecond short shows the pause is not shorter than expected; the last
        // millisecond then releases the poll.
        clock.advance(c.pauseMs - 1);
        EXPECT_EQ(http.sentAt.size(), 1u) << "polled again too soon";
        clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_EQ(http.sentAt.size(), 2u);
        EXPECT_EQ(http.sentAt[0].msecsTo(http.sentAt[1]), c.pauseMs);
        EXPECT_TRUE(std::holds_alternative<QJsonObject>(*result));
    }
    // Only the last case's request is checked here; the space in the id is encoded as %20.
    EXPECT_EQ(http.requests.back().url.toString(QUrl::FullyEncoded).toStdString(),
              "http://127.0.0.1:9/api/public/schedule/snapshot/an%201");
}

TEST_F(Polling, GivesUpAfterNinetySecondsOfAccepted)
{
    // Forty pending answers of 5 seconds each are more than the run can use, so it has to end on
    // the limit.
    for (int i = 0; i < 40; ++i)
        http.answers.push_back(ScriptedHttp::accepted("5"));
    std::optional<Outcome<QJsonObject>> result;
    auto running = client.snapshot(QStringLiteral("an"), QStringLiteral("t"))
                       .then([&](Outcome<QJsonObject> out) { result = std::move(out); });
    for (int step = 0; step < 40 && !result; ++step)
        clock.advance(5000);
    ASSERT_TRUE(result.has_value());
    const auto *failed = std::get_if<ApiError>(&*result);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(std::holds_alternative<ScheduleTimeoutError>(*failed));
    // Sent at 0, 5, ..., 90 s (not yet over), and once more at 95 s.
    EXPECT_EQ(http.sentAt.size(), 20u);
}

TEST_F(Polling, AnAbandonedPollStopsWithoutAnotherRequest)
{
    // A pending answer asking for one second, and the abort is raised before that second passes.
    http.answers = {ScriptedHttp::accepted("1")};
    auto abort = std::make_shared<host::AbortSignal>();
    std::optional<Outcome<QJsonObject>> result;
    auto running = client.snapshot(QStringLiteral("an"), QStringLiteral("t"), abort)
                       .then([&](Outcome<QJsonObject> out) { result = std::move(out); });
    abort->abort();
    // Moving past the pause ends the call as Aborted, without sending the poll.
    clock.advance(1000);
    ASSERT_TRUE(result.has_value());
    const auto *failed = std::get_if<ApiError>(&*result);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(std::holds_alternative<Aborted>(*failed));
    EXPECT_EQ(http.sentAt.size(), 1u);
}

TEST_F(Polling, WorkspaceCallsGoThroughTheAccountWhichIsSignedOutForNow)
{
    // The fixture's SignedOutAccount makes the call fail before anything is sent, with a
    // WorkspaceApiError that asks for sign-in in the open-project wording.
    const auto projects = finish(client.projects());
    const auto *failed = std::get_if<ApiError>(&projects);
    ASSERT_TRUE(failed);
    const auto *workspace = std::get_if<WorkspaceApiError>(failed);
    ASSERT_TRUE(workspace);
    EXPECT_TRUE(workspace->signInRequired());
    EXPECT_EQ(workspace->userMessage,
              QStringLiteral("Your sign-in has expired. Sign in again to open a project."));
    EXPECT_TRUE(http.requests.empty()) << "nothing leaves the machine without a sign-in";
}

// Turns answer text into a QJsonValue through errorBody, so each reader test starts from the value
// a response body would parse to, including text that is not JSON.
QJsonValue json(const char *text)
{
    return errorBody(QByteArray(text));
}

TEST(ListReaders, ShapesAndEntries)
{
    // Entries are kept only when they are objects with a string id and a name: the numeric id, the
    // bare string and the entry without a name are dropped, leaving Depot and Bare.
    const char *listAsData = R"({"data":[{"id":"p1","name":"Depot","status":"active",
        "_count":{"tasks":12},"updatedAt":"2026-12-01T10:00:00Z"},
        {"id":7,"name":"numeric id"},"text",{"id":"p2"},{"id":"p3","name":"Bare","_count":{"tasks":"x"}}]})";
    const auto projects = readProjects(json(listAsData));
    ASSERT_TRUE(std::holds_alternative<std::vector<ProjectSummary>>(projects));
    const auto &p = std::get<std::vector<ProjectSummary>>(projects);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].name, QStringLiteral("Depot"));
    EXPECT_EQ(p[0].taskCount, 12);
    EXPECT_EQ(p[0].status, QStringLiteral("active"));
    EXPECT_EQ(p[1].id, QStringLiteral("p3"));
    // A task count that is not a number leaves taskCount empty, not zero.
    EXPECT_FALSE(p[1].taskCount);

    const auto templates = readTemplates(json(
        R"([{"id":"t1","name":"Fit-out","description":"","category":"Build","organizationId":null},
            {"id":"t2","name":"Own","usageCount":4,"organizationId":"org1"}])"));
    const auto &t = std::get<std::vector<TemplateSummary>>(templates);
    ASSERT_EQ(t.size(), 2u);
    // An empty description reads as none, a missing usageCount reads as 0, and a null
    // organizationId marks a system template.
    EXPECT_FALSE(t[0].description);
    EXPECT_EQ(t[0].category, QStringLiteral("Build"));
    EXPECT_EQ(t[0].usageCount, 0);
    EXPECT_TRUE(t[0].system);
    EXPECT_FALSE(t[1].system);
    EXPECT_EQ(t[1].usageCount, 4);

    const auto baselines = readBaselines(json(
        R"([{"id":"b1","takenBy":{"name":"Ann"}},{"id":"b2","name":"Kick-off","takenBy":"x"}])"));
    const auto &b = std::get<std::vector<BaselineSummary>>(baselines);
    ASSERT_EQ(b.size(), 2u);
    // A baseline without a name is called Baseline, and takenBy is read from the name of an object
    // but ignored when it is a plain string.
    EXPECT_EQ(b[0].name, QStringLiteral("Baseline"));
    EXPECT_EQ(b[0].takenBy, QStringLiteral("Ann"));
    EXPECT_FALSE(b[1].takenBy);

    const auto epics = readEpics(json(R"({"data":[{"id":"e1","name":"Walls","color":3}]})"));
    const auto &e = std::get<std::vector<EpicSummary>>(epics);
    ASSERT_EQ(e.size(), 1u);
    // A color that is not a string is dropped.
    EXPECT_FALSE(e[0].color);
}

TEST(ListReaders, AnythingButTheirShapeIsRefusedInWords)
{
    // Each reader expects its own shape: projects and epics arrive wrapped in data, templates and
    // baselines as a bare array, so these answers are refused.
    const struct
    {
        const char *answer;
        int which; // 0 projects, 1 templates, 2 baselines, 3 epics
        const char *sentence;
    } cases[] = {
        {R"({"items":[]})", 0, "Velmora answered with something that is not a list of projects."},
        {R"({"data":[]})", 1, "Velmora answered with something that is not a list of templates."},
        {R"({"data":[]})", 2, "Velmora answered with something that is not a list of baselines."},
        {R"("epics")", 3, "Velmora answered with something that is not a list of epics."},
        {"not json", 0, "Velmora answered with something that is not a list of projects."},
    };
    for (const auto &c : cases) {
        std::optional<ApiError> failed;
        const QJsonValue answer = json(c.answer);
        // take keeps the error from whichever reader's outcome it receives; being generic, it
        // accepts each reader's own outcome type.
        const auto take = [&](const auto &outcome) {
            if (const auto *error = std::get_if<ApiError>(&outcome))
                failed = *error;
        };
        switch (c.which) {
        case 0: take(readProjects(answer)); break;
        case 1: take(readTemplates(answer)); break;
        case 2: take(readBaselines(answer)); break;
        default: take(readEpics(answer)); break;
        }
        ASSERT_TRUE(failed) << c.answer;
        const auto &error = std::get<WorkspaceApiError>(*failed);
        // Shape failures are reported with status 500, even though the reader made no request.
        EXPECT_EQ(error.status, 500);
        EXPECT_EQ(error.userMessage.toStdString(), c.sentence);
    }
    // The baseline list fails in the words of opening.
    const auto baselines = readBaselines(json("{}"));
    EXPECT_EQ(std::get<WorkspaceApiError>(std::get<ApiError>(baselines)).purpose, Purpose::Open);
}

TEST(Origins, OneServerAddressServesAllFour)
{
    // The trailing slash is dropped and all four origins take the same address.
    const auto origins = originsOfServer(QStringLiteral("https://plans.acme.example/velmora/"));
    ASSERT_TRUE(origins);
    EXPECT_EQ(origins->api, QStringLiteral("https://plans.acme.example/velmora"));
    EXPECT_EQ(origins->mcp, origins->api);
    EXPECT_EQ(origins->app, origins->api);
    EXPECT_EQ(origins->marketing, origins->api);
    // Refused: a scheme other than http or https, a missing scheme, no host, user info in the
    // address, a query, and an empty string.
    for (const char *bad : {"ftp://x.example", "plans.acme.example", "https://",
                            "http://a@b.example", "https://x.example/?q=1", ""})
        EXPECT_FALSE(originsOfServer(QString::fromLatin1(bad))) << bad;
}

TEST(Origins, TheEnvironmentWinsOverTheSettingWhichWinsOverTheBuild)
{
    const QString env = QStringLiteral("http://127.0.0.1:8080");
    const QString setting = QStringLiteral("https://velmora.acme.example");
    // An environment value wins even over a valid setting.
    EXPECT_EQ(configuredOrigins(setting, env).api, env);
    EXPECT_EQ(configuredOrigins(setting, std::nullopt).api, setting);
    // A setting that does not parse falls back to the build's origins when there is no
    // environment, and so does an empty environment string with no setting.
    EXPECT_EQ(configuredOrigins(QStringLiteral("not an address"), std::nullopt), buildOrigins());
    EXPECT_EQ(configuredOrigins(std::nullopt, QStringLiteral("")), buildOrigins());
}

TEST(Origins, TheAllowListTakesTheApiAndSignInOriginsAndTheDevelopmentBackend)
{
    Origins origins = *originsOfServer(QStringLiteral("https://plans.acme.example/velmora"));
    // Moving mcp to its own host shows that it is allowed separately from the api origin.
    origins.mcp = QStringLiteral("https://mcp.acme.example");
    const struct
    {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://plans.acme.example/velmora/api/health", true},
        {"https://plans.acme.example/velmoraX/api", false},
        {"https://plans.acme.example/other/api", false},
        {"http://plans.acme.example/velmora/api", false},
        {"https://plans.acme.example:8443/velmora/api", false},
        {"https://evil.example/velmora/api", false},
        {"https://user@plans.acme.example/velmora/api", false},
        {"https://mcp.acme.example/.well-known/oauth", true},
        {"http://127.0.0.1:3001/api", true},
        {"http://localhost:3001/api", true},
        {"http://127.0.0.1:3002/api", false},
        {"https://127.0.0.1:3001/api", false},
    };
    // A URL passes only under the api origin's path taken as a whole segment, with the same scheme
    // and port and no user info, under the mcp origin, or at the local development backend on port
    // 3001 over plain http.
    for (const auto &c : cases)
        EXPECT_EQ(httpAllowed(origins, QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST(HttpFacility, RefusesAddressesOutsideTheAllowListAndCancelsInWords)
{
    // A server that accepts and never answers, so only the cancel can end the request.
    QTcpServer silent;
    // Port 0 lets the system choose a free port, which the origins then use so that the request is
    // allowed.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const Origins origins
        = *originsOfServer(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    // The facility checks each URL with httpAllowed against these origins before sending it.
    host::NetworkHttpFacility http([&](const QUrl &url) { return httpAllowed(origins, url); });

    host::HttpRequest outside;
    outside.url = QUrl(QStringLiteral("https://elsewhere.example/api"));
    const auto refused = finish(http.send(outside));
    ASSERT_FALSE(refused.ok());
    // A refused address fails without a connection, and its error names the host.
    EXPECT_TRUE(refused.error().contains(QStringLiteral("elsewhere.example")));

    host::HttpRequest hanging;
    hanging.url = QUrl(origins.api + QStringLiteral("/api/health"));
    auto abort = std::make_shared<host::AbortSignal>();
    std::optional<host::Result<host::HttpResponse>> result;
    auto running = http.send(hanging, abort).then([&](host::Result<host::HttpResponse> out) {
        result = std::move(out);
    });
    // Waiting for the server's pending connection before aborting makes sure the request was
    // really in flight and not refused before sending.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    abort->abort();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    // A cancelled request fails with this fixed text.
    EXPECT_EQ(result->error(), QStringLiteral("Request cancelled"));
}

} // namespace
} // namespace vs::cloud::test
