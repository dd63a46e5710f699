// The service calls beyond converting a file: what each sends, how the tools'
// loops wait and give up, and how their answers and failures read.

#include "cloud/client.h"
#include "cloud/origins.h"
#include "session/seams.h"

#include "../session/support.h"
#include "scripted.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace vs::cloud::test {
namespace {

using session::test::finish;
using session::test::waitUntil;

// Tests the service client's calls other than file conversion. Each test runs against a
// ScriptedHttp that plays back the answers queued in http.answers and records every request and
// its send time on a ManualClock. The fixture builds one ServiceClient over that transport, a
// fixed origin and a TokenAccount. Each test queues answers, makes a call, then checks the parsed
// result or the user-facing sentence together with the requests that went out. Polling calls move
// forward only as the test advances the clock, which is why optimizeToTheEnd steps the clock
// instead of waiting.
QJsonObject bodyOf(const host::HttpRequest &request)
{
    // A body that is not a JSON object, including an empty body, gives an empty QJsonObject, so
    // callers can use contains() or keys() on it without checking first.
    return QJsonDocument::fromJson(request.body).object();
}

// Header names are matched case-insensitively, as HTTP treats them; the first match wins, and
// nullopt means the request carried no such header.
std::optional<QByteArray> headerOf(const host::HttpRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// Returns the ApiError held by an Outcome and throws when the call succeeded, so a test reports a
// failure instead of hitting a bad variant access; the returned reference points into the outcome,
// which must outlive it.
template<typename T>
const ApiError &failureOf(const Outcome<T> &outcome)
{
    const auto *failed = std::get_if<ApiError>(&outcome);
    if (!failed)
        throw std::runtime_error("the call did not fail");
    return *failed;
}

// Members are built in declaration order, so clock must come before http, http before account, and
// all three before client, which holds on to them.
class Calls : public ::testing::Test
{
protected:
    // A fixed starting moment means every timing check measures only the intervals the test itself
    // advances.
    session::ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
    ScriptedHttp http{clock};
    // The workspace test below expects requests made through this account to carry the header
    // Bearer at-1.
    TokenAccount account{http};
    // originsOfServer returns an optional, and dereferencing it relies on this address parsing;
    // every origin then points at it, so request URLs can be compared against it.
    ServiceClient client{http, clock, *originsOfServer(QStringLiteral("http://127.0.0.1:9")),
                         [] { return QStringLiteral("desk-1"); }, account};

    // Runs the optimizer, moving the clock on until it ends.
    Outcome<OptimizedPlan> optimizeToTheEnd(const QString &notes = {})
    {
        // The continuation fills result, and the loop uses that as its sign that the call has
        // ended.
        std::optional<Outcome<OptimizedPlan>> result;
        auto running = client.optimize(QStringLiteral("an-1"), QStringLiteral("finish"), notes)
                           .then([&](Outcome<OptimizedPlan> out) { result = std::move(out); });
        // Each step moves the clock by one poll interval; 400 steps leave room beyond the 161
        // polls of the timeout case, and a result stops the loop early.
        for (int step = 0; step < 400 && !result; ++step)
            clock.advance(kOptimizePollMs);
        // Throwing turns a call that never resolves into a reported test failure instead of an
        // endless loop.
        if (!result)
            throw std::runtime_error("the optimizer never ended");
        return std::move(*result);
    }
};

TEST_F(Calls, AnOptimizeJobIsPolledEveryThreeSecondsUntilItsResult)
{
    // The start accepts the job with an id containing a space, the first poll is still pending
    // with a bare 202, and the second poll brings the plan.
    http.answers = {ScriptedHttp::answer(202, R"({"jobId":"job 1"})"), ScriptedHttp::answer(202),
                    ScriptedHttp::answer(200, R"({
        "generationId":"g1","appProject":{"name":"Depot"},"reasoning":"Shorter",
        "warnings":["kept the deadline",3]})")};
    const auto result = optimizeToTheEnd();
    const auto &plan = std::get<OptimizedPlan>(result);
    EXPECT_EQ(plan.generationId, QStringLiteral("g1"));
    // The answer has no focus field, so the plan takes it from the finish argument given to
    // optimize.
    EXPECT_EQ(plan.focus, QStringLiteral("finish"));
    ASSERT_TRUE(plan.project);
    EXPECT_EQ(plan.project->value(QStringLiteral("name")).toString(), QStringLiteral("Depot"));
    EXPECT_EQ(plan.reasoning, QStringLiteral("Shorter"));
    // Only string warnings are kept: the number 3 in the answer's list is dropped.
    EXPECT_EQ(plan.warnings, QStringList{QStringLiteral("kept the deadline")});

    ASSERT_EQ(http.requests.size(), 3u);
    // Only the first request carries a body worth reading; the other two are polls addressed by
    // the job id.
    const QJsonObject sent = bodyOf(http.requests[0]);
    EXPECT_EQ(sent.value(QStringLiteral("asyncJob")), QJsonValue(true));
    // With empty notes, the start body leaves out extraNotes entirely instead of sending an empty
    // string.
    EXPECT_FALSE(sent.contains(QStringLiteral("extraNotes"))) << "no notes, no key";
    // The job id is percent-encoded into the poll path, so the space in job 1 becomes %20.
    EXPECT_EQ(http.requests[1].url.toString(QUrl::FullyEncoded).toStdString(),
              "http://127.0.0.1:9/api/public/ai-gantt/optimize-job/job%201");
    // Both gaps equal exactly one poll interval, because that is how far the helper advances the
    // clock between polls.
    EXPECT_EQ(http.sentAt[0].msecsTo(http.sentAt[1]), kOptimizePollMs);
    EXPECT_EQ(http.sentAt[1].msecsTo(http.sentAt[2]), kOptimizePollMs);
}

TEST_F(Calls, AnOptimizeJobFailsInTheToolsWords)
{
    // Each case scripts the answers that lead up to the failure and names the sentence that
    // toolFailureMessage must produce for it.
    const struct
    {
        const char *name;
        std::vector<host::HttpResponse> answers;
        int retries; // further network failures after the answers, 0 for none
        const char *shown;
    } cases[] = {
        {"no job id",
         {ScriptedHttp::answer(202, "{}")},
         0,
         "The AI service is not available right now. Try again shortly."},
        {"a result without a plan",
         {ScriptedHttp::answer(200, R"({"generationId":"g"})")},
         0,
         "Opening the optimized plan here needs an update on Velmora. Open the full report in "
         "your browser to use the optimizer."},
        {"a refused start",
         {ScriptedHttp::answer(403, R"({"error":"daily_budget_reached"})")},
         0,
         "Today's free AI budget is used up. Try again tomorrow."},
        {"a failed job",
         {ScriptedHttp::answer(202, R"({"jobId":"j"})"),
          ScriptedHttp::answer(404, R"({"error":"job_not_found"})")},
         0,
         "The rewrite expired before it finished. Try again."},
        {"four network failures in a row",
         {ScriptedHttp::answer(202, R"({"jobId":"j"})")},
         4,
         "Velmora took too long to answer. Try again in a moment."},
        {"an unreachable service",
         {ScriptedHttp::unreachable()},
         0,
         "The tool could not be reached. Check your connection and try again."},
    };
    // The fixture's http lives across cases: assign replaces any answers left over from the
    // previous case, and the requests that keep piling up are never read here.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        http.answers.assign(c.answers.begin(), c.answers.end());
        // In the four-failure case the job starts and then every poll finds the service
        // unreachable; four in a row end the run in the too-long sentence.
        for (int i = 0; i < c.retries; ++i)
            http.answers.push_back(ScriptedHttp::unreachable());
        const auto result = optimizeToTheEnd();
        // No flow is passed here, unlike the health-check test at the end of this file, which
        // passes ToolFlow::Health and gets different wording.
        EXPECT_EQ(toolFailureMessage(failureOf(result)).toStdString(), c.shown);
    }
}

TEST_F(Calls, AnOptimizeJobRidesOutThreeNetworkFailuresAndGivesUpAfterEightMinutes)
{
    // After the start come three unreachable polls in a row, which are tolerated. The 202 that
    // follows resets the count, so the next failure starts a new run, and the poll after it brings
    // the plan.
    http.answers = {ScriptedHttp::answer(202, R"({"jobId":"j"})"),
                    ScriptedHttp::unreachable(),
                    ScriptedHttp::unreachable(),
                    ScriptedHttp::unreachable(),
                    ScriptedHttp::answer(202),
                    ScriptedHttp::unreachable(),
                    ScriptedHttp::answer(200, R"({"appProject":null})")};
    const auto result = optimizeToTheEnd(QStringLiteral("keep Friday free"));
    ASSERT_TRUE(std::holds_alternative<OptimizedPlan>(result))
        << "an answer between failures starts the count again";
    // A null appProject gives a plan with no project, not a failure; contrast the earlier case
    // where a 200 with no plan fails with the needs-an-update sentence.
    EXPECT_FALSE(std::get<OptimizedPlan>(result).project);
    // Notes that are not empty are sent in the start body under extraNotes.
    EXPECT_EQ(bodyOf(http.requests[0]).value(QStringLiteral("extraNotes")).toString(),
              QStringLiteral("keep Friday free"));

    // Clearing the requests lets the count below measure only the slow run.
    http.requests.clear();
    // One start plus 200 pending answers is more than the 161 polls the limit allows, so the run
    // must end on the time limit and not by running out of script.
    http.answers = {ScriptedHttp::answer(202, R"({"jobId":"j"})")};
    for (int i = 0; i < 200; ++i)
        http.answers.push_back(ScriptedHttp::answer(202));
    const auto slow = optimizeToTheEnd();
    // Running past the limit fails as a ScheduleTimeoutError and not as any HTTP error.
    EXPECT_TRUE(std::holds_alternative<ScheduleTimeoutError>(failureOf(slow)));
    // Polled at 3, 6, ... 480 s and once more at 483 s (480 s is not yet over
    // the limit), after the request that started the job.
    EXPECT_EQ(http.requests.size(), 2u + kOptimizeLimitMs / kOptimizePollMs);
}

TEST_F(Calls, LevelingHandsOffThenReadsTheReport)
{
    // Leveling takes three requests in order: the first returns a handoff token, the second trades
    // it for an analysis id, and the third fetches the report by that id.
    http.answers = {ScriptedHttp::answer(200, R"({"handoffToken":"h1"})"),
                    ScriptedHttp::answer(200, R"({"analysisId":"lv-9"})"),
                    ScriptedHttp::answer(200, R"({"report":{"suggestions":[
            {"taskId":42,"taskTitle":"Pour slab","assigneeName":"Crew A","currentStart":"2027-01-04",
             "currentEnd":"2027-01-08","suggestedStart":"2027-01-11","suggestedEnd":"2027-01-15",
             "daysShifted":5,"reason":"Crew A is booked"},"junk"],
            "overallocations":[{"userName":"Crew A","weekStart":"2027-01-04","allocatedHours":60,
             "capacityHours":40,"overageHours":20}]}})")};
    // An empty snapshot token is passed, so the first body must leave out snapshotToken.
    const auto result = finish(client.level(QStringLiteral("an-1"), QString()));
    const auto &report = std::get<LevelingReport>(result);
    EXPECT_EQ(report.analysisId, QStringLiteral("lv-9"));
    // The junk string in the suggestions list is skipped, leaving the one object entry.
    ASSERT_EQ(report.suggestions.size(), 1u);
    // A numeric taskId is read as its decimal string.
    EXPECT_EQ(report.suggestions[0].taskId, QStringLiteral("42"));
    EXPECT_EQ(report.suggestions[0].daysShifted, 5);
    EXPECT_EQ(report.suggestions[0].reason, QStringLiteral("Crew A is booked"));
    ASSERT_EQ(report.overallocations.size(), 1u);
    EXPECT_EQ(report.overallocations[0].overageHours, 20);

    ASSERT_EQ(http.requests.size(), 3u);
    EXPECT_FALSE(bodyOf(http.requests[0]).contains(QStringLiteral("snapshotToken")))
        << "sent only when held";
    EXPECT_EQ(bodyOf(http.requests[1]).value(QStringLiteral("handoffToken")).toString(),
              QStringLiteral("h1"));
    EXPECT_EQ(http.requests[2].url.path(),
              QStringLiteral("/api/public/resource-leveler/report/lv-9"));
    // The first leveling request goes out with no Authorization header, even though the fixture's
    // account holds a token.
    EXPECT_FALSE(headerOf(http.requests[0], "Authorization")) << "a public call";

    // Only one answer is scripted: a 409 naming a used handoff ends the call on the first request,
    // with its own sentence.
    http.answers = {ScriptedHttp::answer(409, R"({"error":"invalid_or_consumed_handoff"})")};
    const auto used = finish(client.level(QStringLiteral("an-1"), QStringLiteral("snap")));
    EXPECT_EQ(toolFailureMessage(failureOf(used)),
              QStringLiteral("The handoff to the leveler was already used. Try again."));
}

TEST_F(Calls, TheImportWorkbookFailsInItsOwnWords)
{
    // Server errors and an unreachable service share this one sentence; only rate limiting gets
    // its own words.
    const char *failed
        = "The template could not be downloaded. Check your connection and try again.";
    const struct
    {
        host::HttpResponse answer;
        const char *shown;
    } cases[] = {
        {ScriptedHttp::answer(429, R"({"error":"rate_limited","retryAfterSec":45})"),
         "Too many uploads for now. Try again in 45 seconds."},
        {ScriptedHttp::answer(429, "busy"), "Too many requests for now. Try again in a minute."},
        {ScriptedHttp::answer(500, R"({"message":"disk full"})"), failed},
        {ScriptedHttp::unreachable(), failed},
    };
    // A 429 whose JSON body carries retryAfterSec puts that number of seconds in the sentence; a
    // 429 with a non-JSON body falls back to a minute.
    for (const auto &c : cases) {
        http.answers = {c.answer};
        const auto result = finish(client.importTemplate());
        // These failures come back as ScheduleApiError, whose userMessage is already the sentence
        // to show.
        EXPECT_EQ(std::get<ScheduleApiError>(failureOf(result)).userMessage.toStdString(), c.shown);
    }
    http.answers = {ScriptedHttp::answer(200, "PK\x03\x04")};
    // On success the body bytes come back unchanged as a QByteArray.
    EXPECT_EQ(std::get<QByteArray>(finish(client.importTemplate())), QByteArray("PK\x03\x04"));
}

TEST_F(Calls, FeedbackFailsInItsOwnWordsAndSendsTrimmedCutFields)
{
    const struct
    {
        host::HttpResponse answer;
        const char *shown;
    } cases[] = {
        {ScriptedHttp::unreachable(),
         "Feedback could not be sent. Check your connection and try again."},
        {ScriptedHttp::answer(401),
         "Your sign-in has expired. Sign in again to send feedback, or email us."},
        {ScriptedHttp::answer(403, R"({"code":"SCOPE_DENIED"})"),
         "This connection cannot send feedback. Sign out, then sign in again."},
        {ScriptedHttp::answer(403, R"({"error":"no"})"),
         "Your account cannot send feedback from here. Email us instead."},
        {ScriptedHttp::answer(429), "Too many messages for now. Try again later."},
        {ScriptedHttp::answer(502),
         "Velmora could not take the feedback just now. Try again in a moment."},
        {ScriptedHttp::answer(400), "Feedback was not sent. Try again, or email us."},
    };
    // Title and description carry surrounding spaces and a newline, and the fourth and fifth
    // fields are runs of 50 and 200 characters, so the sent body shows both trimming and cutting.
    const Feedback feedback{QStringLiteral("idea"), QStringLiteral("  Zoom  "),
                            QStringLiteral(" Please\n"), QString(50, u'9'), QString(200, u'p')};
    // Each status gets its own sentence, and a 403 is also read by its code: SCOPE_DENIED gets
    // different words from any other 403.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        http.answers = {c.answer};
        const auto result = finish(client.sendFeedback(feedback));
        // Feedback failures come back as FeedbackApiError, a separate kind from the schedule and
        // workspace errors.
        const auto &error = std::get<FeedbackApiError>(failureOf(result));
        EXPECT_EQ(error.userMessage.toStdString(), c.shown);
    }
    // A 201 counts as delivered.
    http.answers = {ScriptedHttp::answer(201)};
    EXPECT_TRUE(std::holds_alternative<Delivered>(finish(client.sendFeedback(feedback))));
    // The last request is the successful send; the earlier ones belong to the failing cases.
    const QJsonObject sent = bodyOf(http.requests.back());
    EXPECT_EQ(sent.value(QStringLiteral("title")).toString(), QStringLiteral("Zoom"));
    EXPECT_EQ(sent.value(QStringLiteral("description")).toString(), QStringLiteral("Please"));
    // page and app hold fixed values that appear nowhere in the Feedback passed in.
    EXPECT_EQ(sent.value(QStringLiteral("page")).toString(), QStringLiteral("schedule:settings"));
    EXPECT_EQ(sent.value(QStringLiteral("app")).toString(), QStringLiteral("schedule"));
    // The 50 characters are cut to 40 and the 200 to 120.
    EXPECT_EQ(sent.value(QStringLiteral("appVersion")).toString().size(), 40);
    EXPECT_EQ(sent.value(QStringLiteral("platform")).toString().size(), 120);

    // Signed out, nothing is sent and the answer is a sign-in failure.
    SignedOutAccount signedOut;
    // A second client shares the same transport and origins but uses a SignedOutAccount, so the
    // request count can be compared before and after.
    ServiceClient offline{http, clock, client.origins(), [] { return QString(); }, signedOut};
    const auto requestsBefore = http.requests.size();
    const auto refused = finish(offline.sendFeedback(feedback));
    // The refusal asks for sign-in instead of reporting a network or HTTP failure.
    EXPECT_TRUE(std::get<FeedbackApiError>(failureOf(refused)).signInRequired());
    EXPECT_EQ(http.requests.size(), requestsBefore);
}

TEST_F(Calls, WorkspaceCallsCarryTheTokenToTheirAddresses)
{
    // Each case makes one call and checks its method, its path with the scheme and host removed,
    // the bearer header and the sorted body keys; an empty keys string means the body is not a
    // JSON object.
    const struct
    {
        const char *name;
        std::function<void()> call;
        const char *method;
        const char *url;
        const char *keys; // the body's keys, sorted
    } cases[] = {
        {"project xml", [&] { finish(client.projectXml(QStringLiteral("p/1"))); }, "GET",
         "/api/projects/p%2F1/mspdi", ""},
        {"snapshot", [&] { finish(client.scheduleSnapshot(QStringLiteral("p1"))); }, "GET",
         "/api/projects/p1/schedule-snapshot", ""},
        {"changes",
         [&] { finish(client.sendChanges(QStringLiteral("p1"), {}, QStringLiteral("t"), true)); },
         "POST", "/api/projects/p1/schedule-changes", "capturedAt,changes,dryRun"},
        {"invite",
         [&] {
             finish(client.invite(QStringLiteral("p1"), {QStringLiteral("a@b.example")},
                                  QStringLiteral("viewer")));
         },
         "POST", "/api/projects/p1/share-invite", "emails,role"},
        {"link",
         [&] {
             finish(
                 client.createShareLink(QStringLiteral("Plan"), QStringLiteral("<x/>"), 3, false));
         },
         "POST", "/api/schedule-shares", "includeQuality,planName,snapshotXml,taskCount"},
        {"import", [&] { finish(client.importUploaded(QStringLiteral("job 7"))); }, "POST",
         "/api/migrations/job%207/import", ""},
        {"instantiate",
         [&] {
             finish(client.instantiateTemplate(QStringLiteral("t1"), QStringLiteral("Fit-out"),
                                               QStringLiteral("2027-01-04")));
         },
         "POST", "/api/templates/t1/instantiate", "name,startDate"},
        {"save as template",
         [&] {
             finish(client.saveAsTemplate(QStringLiteral("p1"), QStringLiteral("Mine"), QString()));
         },
         "POST", "/api/templates", "isPublic,name,projectId"},
        {"baseline xml", [&] { finish(client.baselineXml(QStringLiteral("b1"))); }, "GET",
         "/api/baselines/b1/mspdi", ""},
        {"take baseline",
         [&] { finish(client.takeBaseline(QStringLiteral("p1"), QStringLiteral("Kick-off"))); },
         "POST", "/api/baselines", "name,projectId"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing before each call leaves exactly the one request that this call made.
        http.requests.clear();
        // No answers are scripted and the outcome is ignored; only the request that went out is
        // checked.
        c.call();
        ASSERT_EQ(http.requests.size(), 1u);
        const host::HttpRequest &sent = http.requests[0];
        EXPECT_EQ(sent.method, QByteArray(c.method));
        // With the scheme and authority removed the path stays encoded, so the slash inside p/1
        // shows as %2F and the space in job 7 as %20.
        EXPECT_EQ(sent.url.toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority)
                      .toStdString(),
                  c.url);
        // Every workspace call carries the fixture account's token, unlike the public leveling
        // call.
        EXPECT_EQ(headerOf(sent, "Authorization"), QByteArray("Bearer at-1"));
        QStringList keys = bodyOf(sent).keys();
        keys.sort();
        EXPECT_EQ(keys.join(u',').toStdString(), c.keys);
    }
}

TEST_F(Calls, PublishingUploadsTheFileAsAFormAndReadsTheJob)
{
    http.answers = {ScriptedHttp::answer(200, R"({"jobId":"m-3"})")};
    // The double quotes in the file name show how quotes are written in the form's filename
    // parameter.
    const auto job = finish(
        client.uploadForImport(QByteArray("<Project/>"), QStringLiteral("Depot \"A\".xml")));
    // The job id is read from the jobId field of the answer.
    EXPECT_EQ(std::get<QString>(job), QStringLiteral("m-3"));
    const host::HttpRequest &sent = http.requests.back();
    const QByteArray type = headerOf(sent, "Content-Type").value_or(QByteArray());
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary="));
    // The boundary is whatever follows the first equals sign in Content-Type, and the body must
    // open with it and end with it.
    const QByteArray boundary = type.mid(type.indexOf('=') + 1);
    EXPECT_TRUE(sent.body.startsWith("--" + boundary + "\r\n"));
    // Quotes in the name are written as %22 inside filename, and the file part ends with CRLF
    // before the closing boundary, which has two trailing dashes.
    EXPECT_TRUE(sent.body.contains(
        "Content-Disposition: form-data; name=\"file\"; filename=\"Depot %22A%22.xml\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n<Project/>\r\n--"
        + boundary + "--\r\n"));

    const struct
    {
        host::HttpResponse answer;
        const char *shown;
    } failures[] = {
        {ScriptedHttp::answer(200, "{}"), "Import failed: the upload returned no job."},
        {ScriptedHttp::answer(500, R"({"error":"Import failed: row 3 has no name"})"),
         "Import failed: row 3 has no name"},
        {ScriptedHttp::answer(500, R"({"error":"disk full"})"),
         "Velmora could not finish the import. Try again in a moment."},
    };
    // The row 3 error is shown exactly as the answer wrote it, while disk full is replaced by the
    // generic sentence; a 200 with no jobId fails as well.
    for (const auto &c : failures) {
        http.answers = {c.answer};
        const auto failed
            = finish(client.uploadForImport(QByteArray("x"), QStringLiteral("a.csv")));
        EXPECT_EQ(std::get<WorkspaceApiError>(failureOf(failed)).userMessage.toStdString(),
                  c.shown);
    }
    // An import answer whose result holds no project still fails, with its own sentence.
    http.answers = {ScriptedHttp::answer(200, R"({"result":{"created":3}})")};
    EXPECT_EQ(
        std::get<WorkspaceApiError>(failureOf(finish(client.importUploaded(QStringLiteral("m-3")))))
            .userMessage,
        QStringLiteral("Import failed: no project came back."));
}

TEST_F(Calls, SentChangesReadAsConflictRefusalAppliedOrRehearsal)
{
    // send scripts a single answer and sends an empty change list with the final argument false,
    // returning the outcome so each check reads one answer.
    const auto send = [&](host::HttpResponse answer) {
        http.answers = {std::move(answer)};
        return finish(client.sendChanges(QStringLiteral("p1"), {}, QStringLiteral("t"), false));
    };
    // A 409 that lists conflicts is an answer, not an error: it is of kind Conflict and carries
    // the list and a fixed sentence.
    const auto conflict = send(ScriptedHttp::answer(409, R"({"conflicts":[{"taskId":"7"}]})"));
    const auto &c = std::get<ChangesAnswer>(conflict);
    EXPECT_EQ(c.kind, ChangesAnswer::Kind::Conflict);
    EXPECT_EQ(c.conflicts.size(), 1);
    EXPECT_EQ(c.message,
              QStringLiteral("Some tasks have changed in Velmora since you opened this plan."));

    // A 400 with a code is a Refused answer that shows the body's error text; when there is no
    // error text, a fixed sentence takes its place.
    const auto refused
        = send(ScriptedHttp::answer(400, R"({"code":"TOO_MANY","error":"Too many."})"));
    EXPECT_EQ(std::get<ChangesAnswer>(refused).kind, ChangesAnswer::Kind::Refused);
    EXPECT_EQ(std::get<ChangesAnswer>(refused).message, QStringLiteral("Too many."));
    EXPECT_EQ(std::get<ChangesAnswer>(send(ScriptedHttp::answer(400, R"({"code":"X"})"))).message,
              QStringLiteral("This plan could not be sent."));

    // applied true marks the changes as applied.
    const auto applied = send(ScriptedHttp::answer(200, R"({"applied":true,"created":2})"));
    EXPECT_EQ(std::get<ChangesAnswer>(applied).kind, ChangesAnswer::Kind::Applied);

    // A 200 carrying counts and operations reads as a rehearsal rather than as applied.
    const auto rehearsal = send(ScriptedHttp::answer(
        200, R"({"counts":{"creates":2,"fields":0},"operations":5,"mode":"full"})"));
    const auto &r = std::get<ChangesAnswer>(rehearsal);
    EXPECT_EQ(r.kind, ChangesAnswer::Kind::Rehearsal);
    EXPECT_EQ(r.counts.value(QStringLiteral("creates")).toInt(), 2);
    EXPECT_EQ(r.counts.value(QStringLiteral("deletes")).toInt(), 0);
    EXPECT_EQ(r.operations, 5);
    EXPECT_TRUE(r.sendingIsOn);
    EXPECT_TRUE(r.fieldsCounted);

    // A 409 without conflicts and a 400 without a code are ordinary failures.
    for (int status : {409, 400, 500}) {
        // With no conflicts list and no code, each status comes back as a WorkspaceApiError that
        // keeps the status.
        const auto failed = send(ScriptedHttp::answer(status, R"({"error":"no"})"));
        EXPECT_EQ(std::get<WorkspaceApiError>(failureOf(failed)).status, status);
    }
}

TEST_F(Calls, TheTeaserIsPolledAndTheBrowserConversionReadsItsAddress)
{
    // The first answer is a 202 asking for a one-second wait, and the second carries the teaser.
    http.answers = {ScriptedHttp::accepted("1"),
                    ScriptedHttp::answer(200, R"({"teaser":{"overallScore":72}})")};
    std::optional<Outcome<QJsonObject>> teaser;
    auto running = client.teaser(QStringLiteral("an-1")).then([&](Outcome<QJsonObject> out) {
        teaser = std::move(out);
    });
    // Advancing exactly one second releases the second poll, and waitUntil then lets the
    // continuation run.
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return teaser.has_value(); }));
    // The call returns the object inside the teaser key, not the whole body.
    EXPECT_EQ(std::get<QJsonObject>(*teaser).value(QStringLiteral("overallScore")).toInt(), 72);

    // desktopConvert returns the address found in redirectUrl.
    http.answers = {ScriptedHttp::answer(200, R"({"redirectUrl":"https://app.example/p/1"})")};
    EXPECT_EQ(std::get<QString>(finish(client.desktopConvert(QStringLiteral("an-1")))),
              QStringLiteral("https://app.example/p/1"));
    // A 410 with already_converted gets its own sentence.
    http.answers = {ScriptedHttp::answer(410, R"({"error":"already_converted"})")};
    EXPECT_EQ(
        std::get<ScheduleApiError>(failureOf(finish(client.desktopConvert(QStringLiteral("a")))))
            .userMessage,
        QStringLiteral("This schedule was already published. Open it in Velmora."));
}

TEST(ToolFailures, TheHealthCheckHasItsOwnWordsForTimeOutsAndSilence)
{
    // With ToolFlow::Health the same error kinds get health-check wording instead of the wording
    // used in the tests above.
    EXPECT_EQ(
        toolFailureMessage(ScheduleTimeoutError{}, ToolFlow::Health),
        QStringLiteral("The health check is taking longer than expected. Try again in a moment."));
    EXPECT_EQ(
        toolFailureMessage(NetworkError{QStringLiteral("refused")}, ToolFlow::Health),
        QStringLiteral("The health check could not run. Check your connection and try again."));
}

} // namespace
} // namespace vs::cloud::test
