// Every message table, as the user reads it: each row a status, a code or a
// service sentence, and the sentence shown. The rows the client can reach
// today are answered over loopback by a small server that says what the row
// says; the others go through the same mapping directly.

#include "cloud/client.h"
#include "cloud/errors.h"
#include "host/networkhttp.h"
#include "session/seams.h"

#include "../session/support.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace vs::cloud::test {
namespace {

using session::test::finish;

// Workspace calls through a real account would add a bearer token; the
// stand-in here only sends them, since sign-in does not exist yet.
class PassThroughAccount : public AccountFacade
{
public:
    // Keeps only a reference, so the facility must outlive this account; the test builds both in
    // the same scope.
    explicit PassThroughAccount(host::HttpFacility &http)
        : m_http(http)
    {}
    // Forwards each request unchanged and adds no Authorization header, so the loopback server
    // gets exactly what the client built.
    QCoro::Task<host::Result<host::HttpResponse>> fetch(host::HttpRequest request) override
    {
        co_return co_await m_http.send(request);
    }

private:
    host::HttpFacility &m_http;
};

// Names the table a row belongs to, which decides how the test reaches the mapping. General, Open,
// Template and Epic rows go over loopback through a client call. Tools rows go through
// scheduleError. The rest go through workspaceError with the matching purpose.
enum class Via { General, Tools, Open, Publish, Share, Link, Baseline, Template, Epic };

// One expectation: for this answer, the user must be shown this exact sentence.
struct Row
{
    Via via;
    // HTTP status the loopback server answers with, or the status handed directly to the mapping.
    int status;
    const char *body; // the answer's JSON
    // Expected user-facing text, compared in full with the mapped userMessage.
    const char *sentence;
};

// Rows run in order against one server and one client, so each row only sets the answer for its
// own request. Several rows share a sentence on purpose: a different code, or no code at all,
// lands on the same text. Worked numbers: retryAfterSec 5400 is 90 minutes, which reads as 2
// hours; 0.2 reads as the 1-second minimum; limitBytes 52428800 is 50 × 1,048,576 and reads as 50
// MB.
const Row kRows[] = {
    // General table, by code; a `message` wins over everything.
    {Via::General, 403, R"({"error":"captcha_failed"})",
     "The check that you are a person did not pass. Try again."},
    {Via::General, 413, R"({"error":"file_too_large","limitBytes":52428800})",
     "That file is larger than the 50 MB limit."},
    {Via::General, 413, R"({"error":"file_too_large"})",
     "That file is larger than the upload limit."},
    {Via::General, 429, R"({"error":"rate_limited","retryAfterSec":45})",
     "Too many uploads for now. Try again in 45 seconds."},
    {Via::General, 429, R"({"error":"rate_limited","retryAfterSec":0.2})",
     "Too many uploads for now. Try again in 1 second."},
    {Via::General, 429, R"({"error":"rate_limited","retryAfterSec":60})",
     "Too many uploads for now. Try again in 1 minute."},
    {Via::General, 429, R"({"error":"rate_limited","retryAfterSec":5400})",
     "Too many uploads for now. Try again in 2 hours."},
    {Via::General, 429, R"({"error":"rate_limited"})",
     "Too many uploads for now. Try again later."},
    {Via::General, 409, R"({"error":"analysis_still_processing"})",
     "The health check is still running. Try again in a moment."},
    {Via::General, 404, R"({"error":"analysis_not_found"})",
     "This check has expired. Open the file again to run a new one."},
    {Via::General, 404, R"({"error":"not_found"})",
     "This check has expired. Open the file again to run a new one."},
    {Via::General, 409, R"({"error":"already_converted"})",
     "This schedule was already published. Open it in Velmora."},
    {Via::General, 410, R"({"error":"snapshot_unavailable"})",
     "This schedule is larger than the copy we keep. Open the file again from disk."},
    {Via::General, 422, R"({"error":"snapshot_invalid"})",
     "This schedule is larger than the copy we keep. Open the file again from disk."},
    {Via::General, 503, R"({"error":"upload_disabled"})",
     "Uploads are paused for maintenance. Project XML files still open on this machine."},
    {Via::General, 429, R"({"error":"something_new"})",
     "Too many requests for now. Try again in a minute."},
    {Via::General, 413, "", "That file is larger than the upload limit."},
    {Via::General, 502, "not json",
     "Velmora could not be reached. Check your connection and try again."},
    {Via::General, 400, "{}", "Something went wrong. Try again."},
    {Via::General, 400, R"({"error":"captcha_failed","message":"Our own words."})",
     "Our own words."},
    // Tools table, falling back to the general one.
    {Via::Tools, 409, R"({"error":"invalid_or_consumed_handoff"})",
     "The handoff to the leveler was already used. Try again."},
    {Via::Tools, 404, R"({"error":"source_analysis_not_found"})",
     "This check has expired. Check health again, then try this again."},
    {Via::Tools, 404, R"({"error":"analysis_not_found"})",
     "This check has expired. Check health again, then try this again."},
    {Via::Tools, 410, R"({"error":"source_plan_expired"})",
     "Velmora no longer keeps a copy of this check. Check health again, then try this again."},
    {Via::Tools, 422, R"({"error":"source_plan_invalid"})",
     "This schedule is too large for the free rewrite. The health report is still complete."},
    {Via::Tools, 409, R"({"error":"optimizer_needs_update"})",
     "Opening the optimized plan here needs an update on Velmora. Open the full report in your "
     "browser to use the optimizer."},
    {Via::Tools, 429, R"({"error":"daily_budget_reached"})",
     "Today's free AI budget is used up. Try again tomorrow."},
    {Via::Tools, 504, R"({"error":"ai_timeout"})",
     "The AI took too long to answer. Try again in a moment."},
    {Via::Tools, 429, R"({"error":"ai_rate_limited"})",
     "The AI service is busy. Try again in a minute."},
    {Via::Tools, 502, R"({"error":"provider_unavailable"})",
     "The AI service is not available right now. Try again shortly."},
    {Via::Tools, 502, R"({"error":"ai_error"})",
     "The AI service is not available right now. Try again shortly."},
    {Via::Tools, 422, R"({"error":"invalid_response_shape"})",
     "The AI could not rewrite this plan. Try another focus."},
    {Via::Tools, 404, R"({"error":"job_not_found"})",
     "The rewrite expired before it finished. Try again."},
    {Via::Tools, 503, R"({"error":"resource_leveler_disabled"})",
     "This tool is paused for maintenance. Try again later."},
    {Via::Tools, 503, R"({"error":"ai_gantt_generation_disabled"})",
     "This tool is paused for maintenance. Try again later."},
    {Via::Tools, 429, R"({"error":"rate_limited","retryAfterSec":120})",
     "Too many requests for now. Try again in 2 minutes."},
    {Via::Tools, 429, R"({"error":"rate_limited"})", "Too many requests for now. Try again later."},
    {Via::Tools, 429, "{}", "Too many requests for now. Try again later."},
    {Via::Tools, 503, "{}", "This tool is paused for maintenance. Try again later."},
    {Via::Tools, 403, R"({"error":"captcha_failed"})",
     "The check that you are a person did not pass. Try again."},
    {Via::Tools, 500, "{}", "Velmora could not be reached. Check your connection and try again."},
    // Purpose open.
    {Via::Open, 401, R"({"error":"Token expired"})",
     "Your sign-in has expired. Sign in again to open a project."},
    {Via::Open, 403, R"({"error":"Scope","code":"SCOPE_DENIED"})",
     "This connection cannot read projects. Sign out, then sign in again to grant it."},
    {Via::Open, 403, R"({"error":"  Not on this team.  "})", "Not on this team."},
    {Via::Open, 403, R"({"error":"   "})",
     "Your account cannot open this project. Ask a workspace admin."},
    {Via::Open, 404, R"({"error":"Gone"})",
     "That project is not in this workspace any more, or you are no longer on it."},
    {Via::Open, 422, "{}", "This project is too large to open as one schedule."},
    {Via::Open, 429, R"({"error":"Slow down"})",
     "Too many requests for now. Try again in a moment."},
    {Via::Open, 503, "{}", "Velmora could not build the schedule just now. Try again in a minute."},
    {Via::Open, 500, "broken", "Velmora could not send this project. Try again in a moment."},
    {Via::Open, 502, R"({"error":"Upstream down."})", "Upstream down."},
    {Via::Open, 400, "{}", "The project could not be opened."},
    // Purpose publish.
    {Via::Publish, 401, "{}", "Your sign-in has expired. Sign in again to publish."},
    {Via::Publish, 403, R"({"code":"SCOPE_DENIED"})",
     "This connection cannot create projects. Sign out, then sign in again to grant it."},
    {Via::Publish, 403, "{}",
     "Your account cannot create projects in this workspace. Ask a workspace admin."},
    {Via::Publish, 413, R"({"error":"Too big"})",
     "That file is larger than the upload limit (50 MB)."},
    {Via::Publish, 422, "{}", "This schedule could not be imported."},
    {Via::Publish, 429, "{}", "Too many uploads for now. Try again later."},
    {Via::Publish, 500, R"({"error":"Import failed: row 3 has no name"})",
     "Import failed: row 3 has no name"},
    {Via::Publish, 500, R"({"error":"Database exploded"})",
     "Velmora could not finish the import. Try again in a moment."},
    {Via::Publish, 400, "{}", "Publishing did not finish. Try again."},
    // Purpose share.
    {Via::Share, 401, "{}", "Your sign-in has expired. Sign in again to share this plan."},
    {Via::Share, 403, R"({"code":"SCOPE_DENIED"})",
     "This connection cannot invite people. Sign out, then sign in again to grant it."},
    {Via::Share, 403, R"({"code":"PROJECT_INVITE_DENIED","error":"No."})",
     "You need to be an owner or manager of this project to invite people to it."},
    {Via::Share, 403, "{}", "Your account cannot invite people to this project."},
    {Via::Share, 404, "{}", "That project is no longer in this workspace."},
    {Via::Share, 429, "{}", "Too many invitations for now. Try again a little later."},
    {Via::Share, 500, R"({"error":"Mail down"})",
     "Velmora could not send the invitations. Try again in a moment."},
    {Via::Share, 400, "{}", "The invitations were not sent. Try again."},
    // Purpose link.
    {Via::Link, 401, "{}", "Your sign-in has expired. Sign in again to create a link."},
    {Via::Link, 403, R"({"code":"SCOPE_DENIED"})",
     "This connection cannot create links. Sign out, then sign in again to grant it."},
    {Via::Link, 403, "{}", "Your account cannot create links in this workspace."},
    {Via::Link, 413, "{}", "This plan is too large to share as a link."},
    {Via::Link, 429, R"({"error":"Links are limited to 10 a day."})",
     "Links are limited to 10 a day."},
    {Via::Link, 500, "{}", "Velmora could not create the link. Try again in a moment."},
    {Via::Link, 400, "{}", "The link was not created. Try again."},
    // Baseline, template and epic override a few rows of open.
    {Via::Baseline, 403, "{}",
     "Only a project owner or manager can take a baseline of this project."},
    {Via::Baseline, 422, R"({"code":"BASELINE_EMPTY"})",
     "That baseline recorded no tasks, so there is nothing to open."},
    {Via::Baseline, 404, "{}",
     "That project is not in this workspace any more, or you are no longer on it."},
    {Via::Template, 403, "{}", "Your account cannot use templates in this workspace."},
    {Via::Template, 429, "{}", "Too many requests for now. Try again in a moment."},
    {Via::Epic, 403, R"({"error":"Epics are off."})", "Epics are off."},
    {Via::Epic, 403, "{}", "Your account cannot see epics in this workspace."},
};

// Reads the user-facing text out of an outcome. A success gives "(succeeded)". A ScheduleApiError
// or WorkspaceApiError gives its userMessage. Any other failure gives "(another failure)", so an
// unexpected kind of error fails the row visibly instead of throwing.
QString messageOf(const Outcome<QString> &outcome)
{
    // Outcome holds either the value or an ApiError, and ApiError is itself a variant of error
    // kinds, hence the two levels of get_if.
    const auto *failed = std::get_if<ApiError>(&outcome);
    if (!failed)
        return QStringLiteral("(succeeded)");
    if (const auto *schedule = std::get_if<ScheduleApiError>(failed))
        return schedule->userMessage;
    if (const auto *workspace = std::get_if<WorkspaceApiError>(failed))
        return workspace->userMessage;
    return QStringLiteral("(another failure)");
}

// For any other value type, the ApiError is copied into an Outcome<QString> so the overload above
// does the reading; the success value is never looked at.
template<typename T>
QString messageOf(const Outcome<T> &outcome)
{
    if (const auto *failed = std::get_if<ApiError>(&outcome))
        return messageOf(Outcome<QString>(*failed));
    return QStringLiteral("(succeeded)");
}

// Only Publish, Share, Link and Baseline rows call this in the test. Open is the default and also
// covers General and Tools, which never reach it.
Purpose purposeOf(Via via)
{
    switch (via) {
    case Via::Publish: return Purpose::Publish;
    case Via::Share: return Purpose::Share;
    case Via::Link: return Purpose::Link;
    case Via::Baseline: return Purpose::Baseline;
    case Via::Template: return Purpose::Template;
    case Via::Epic: return Purpose::Epic;
    default: return Purpose::Open;
    }
}

// One server and one client serve every row in turn. The handlers read status and body when they
// answer, so setting them just before each call decides that call's answer.
TEST(MessageTables, EveryRowReadsAsTheUserSeesIt)
{
    // The answer the loopback server gives next.
    int status = 200;
    // Set per row; left empty for the General row that checks a 413 with no body.
    QByteArray body;
    QHttpServer server;
    // Captures status and body by reference so the answer follows the loop. Captured by value,
    // every row would get the initial 200 and an empty body.
    const auto answer = [&] {
        QHttpServerResponse response("application/json", body,
                                     QHttpServerResponse::StatusCode(status));
        return response;
    };
    // Only the paths behind init, projects, templates and epics are routed; rows of the other
    // tables send no request.
    server.route(QStringLiteral("/api/public/schedule/init"), answer);
    server.route(QStringLiteral("/api/projects"), answer);
    server.route(QStringLiteral("/api/templates"), answer);
    server.route(QStringLiteral("/api/epics"), answer);
    // Port 0 lets the system pick a free port. listen returns 0 when binding fails, and the next
    // check stops the test before any row runs.
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    // Builds the origins from the loopback URL so the client aims every request at this server.
    // The optional is dereferenced without a check.
    const Origins origins = *originsOfServer(QStringLiteral("http://127.0.0.1:%1").arg(port));

    // The facility asks this predicate before sending and allows only URLs that httpAllowed
    // accepts for these origins.
    host::NetworkHttpFacility http([&](const QUrl &url) { return httpAllowed(origins, url); });
    // A manual clock set to one fixed moment, so no row depends on wall time.
    session::ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    PassThroughAccount account(http);
    ServiceClient client(
        http, clock, origins, [] { return QStringLiteral("desk-test"); }, account);

    for (const Row &row : kRows) {
        // Many rows share a sentence, so body and status label which row failed.
        SCOPED_TRACE(std::string(row.body) + " " + std::to_string(row.status));
        status = row.status;
        body = row.body;
        // Parsed for every row, but only the Tools rows and the direct workspace rows use it;
        // loopback rows let the client parse the answer it receives.
        const QJsonValue parsed = errorBody(body);
        QString shown;
        switch (row.via) {
        // init with an empty argument reaches the schedule init route. These rows expect several
        // things: a `message` field wins over the code; an unknown code at 429 falls back to a
        // status sentence; a 413 with an empty body still reads as the upload limit; and a
        // non-JSON 502 reads as a connection problem.
        case Via::General: shown = messageOf(finish(client.init(QString()))); break;
        // Open rows show how error text is used. For 403 and 502, a non-blank error is trimmed and
        // shown ("  Not on this team.  " becomes "Not on this team."). A blank one falls back to
        // the status sentence. For 404 and 429, the status sentence wins over the text.
        case Via::Open: shown = messageOf(finish(client.projects())); break;
        case Via::Template: shown = messageOf(finish(client.templates())); break;
        // A 403 with an error text shows that text; without one, it shows the epic-specific
        // sentence.
        case Via::Epic: shown = messageOf(finish(client.epics(QStringLiteral("p 1")))); break;
        // Tools rows fall back to the general table where their own has no entry, as
        // captcha_failed at 403 shows. A 429 or 503 with no code still gets Tools wording.
        case Via::Tools: shown = scheduleError(row.status, parsed, true).userMessage; break;
        // Publish, Share, Link and Baseline rows go straight to workspaceError. There, a code such
        // as SCOPE_DENIED, PROJECT_INVITE_DENIED or BASELINE_EMPTY picks the sentence ahead of any
        // error text. Error text is shown as sent only in rows such as Link's 429 and Publish's
        // "Import failed" 500; "Database exploded" at 500 is replaced.
        default: shown = workspaceError(purposeOf(row.via), row.status, parsed).userMessage; break;
        }
        // Compares as std::string so a mismatch prints both sentences readably.
        EXPECT_EQ(shown.toStdString(), row.sentence);
    }
}

// The body is null in both calls, so the status alone decides: 401 sets signInRequired, a 403
// refusal does not.
TEST(MessageTables, AWorkspaceErrorAsksForSignInOnlyOn401)
{
    EXPECT_TRUE(workspaceError(Purpose::Share, 401, QJsonValue::Null).signInRequired());
    EXPECT_FALSE(workspaceError(Purpose::Share, 403, QJsonValue::Null).signInRequired());
}

// This message differs from userMessage. Here the error code wins over a `message` field, and
// `message` is used only when there is no code. An empty body yields "HTTP " followed by the
// status.
TEST(MessageTables, ScheduleErrorsCarryTheServicesWordsAsTheirMessage)
{
    const struct
    {
        const char *body;
        int status;
        const char *message;
    } cases[] = {
        {R"({"error":"rate_limited","message":"Later."})", 429, "rate_limited"},
        {R"({"message":"Later."})", 429, "Later."},
        {"", 502, "HTTP 502"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scheduleError(c.status, errorBody(c.body)).message.toStdString(), c.message);
}

// Below 60 seconds it counts seconds, rounded to the nearest with a minimum of 1: 0 and 0.2 give
// 1, 1.5 gives 2, 59.4 gives 59. From 60 it counts minutes: 89 s is 1.48 min, so 1 minute; 150 s
// is 2.5 min, so 3. By 5400 s it counts hours: 5400 s is 1.5 h, so 2 hours, while 5369 s is still
// 89 minutes.
TEST(DurationWords, RoundsToTheUnitThatReadsBest)
{
    const struct
    {
        double seconds;
        const char *words;
    } cases[]
        = {{0, "1 second"},          {0.2, "1 second"},    {1, "1 second"},   {1.5, "2 seconds"},
           {45, "45 seconds"},       {59.4, "59 seconds"}, {60, "1 minute"},  {89, "1 minute"},
           {150, "3 minutes"},       {5369, "89 minutes"}, {5400, "2 hours"}, {7200, "2 hours"},
           {3 * 3600 + 1, "3 hours"}};
    for (const auto &c : cases)
        EXPECT_EQ(durationWords(c.seconds).toStdString(), c.words) << c.seconds;
}

} // namespace
} // namespace vs::cloud::test
