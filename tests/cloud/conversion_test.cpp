// Converting files through a real velmora-service on loopback: the client's
// steps and what it sends, the task table CSV coming back as the plan it was
// written from, "existing" answered from the snapshot, refusals in the
// service's words, and the document session opening a converted file.

#include "cloud/client.h"
#include "cloud/serviceconverter.h"
#include "host/networkhttp.h"
#include "host/testing/fakehostadapter.h"
#include "model/dates.h"
#include "model/json.h"
#include "mspdi/csv.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"
#include "session/documentsession.h"

#include "../session/support.h"
#include "../support/serviceprocess.h"
#include "plans.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace vs::cloud::test {
namespace {

using session::test::finish;
using session::test::waitUntil;

// The real facility, with every request noted on its way out.
class RecordingHttp : public host::HttpFacility
{
public:
    // Holds a reference to the wrapped facility, so that facility must outlive this one; in the
    // fixture, network is declared before http, so it is built first and destroyed last.
    explicit RecordingHttp(host::HttpFacility &inner)
        : m_inner(inner)
    {}
    // The request is pushed before the inner send is awaited, so it is recorded even when the
    // inner call fails or is aborted, and sent keeps the order in which requests went out.
    QCoro::Task<host::Result<host::HttpResponse>>
    send(host::HttpRequest request, std::shared_ptr<host::AbortSignal> abort) override
    {
        sent.push_back(request);
        co_return co_await m_inner.send(request, abort);
    }
    // Each request in send order. The tests find calls in it by URL path, and the health tests
    // read the newest upload from its end.
    std::vector<host::HttpRequest> sent;

private:
    host::HttpFacility &m_inner;
};

// Fixture that starts a service process for each test and points a client at it. The members
// depend on each other in declaration order: the network filter reads origins, http wraps network,
// and the client is built on http, the manual clock and the signed-out account.
class Conversion : public ::testing::Test
{
protected:
    // ASSERT stops the test when the service does not start, and prints the service's log. The
    // dereference relies on originsOfServer succeeding for the origin the service reports. The
    // client was built with origins still empty, so the filled value is handed to it here.
    void SetUp() override
    {
        ASSERT_TRUE(service.start()) << service.log().toStdString();
        origins = *originsOfServer(service.origin());
        client.setOrigins(origins);
    }

    // Parses the sample project from the source tree. It uses EXPECT rather than ASSERT because
    // gtest's ASSERT cannot be used in a function that returns a value, so a failed read is
    // recorded while the function still returns.
    model::Project sample() const
    {
        QFile file(QStringLiteral(VS_SOURCE_DIR "/samples/Office move.xml"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        auto read = mspdi::readProject(file.readAll().toStdString());
        EXPECT_TRUE(read.ok());
        return std::move(read).value();
    }

    vs::test::ServiceProcess service;
    Origins origins;
    // The lambda captures this and reads origins each time a URL is checked, so it sees the value
    // SetUp assigns rather than the empty one present at construction. Only URLs that httpAllowed
    // accepts for those origins go out.
    host::NetworkHttpFacility network{
        [this](const QUrl &url) { return httpAllowed(origins, url); }};
    RecordingHttp http{network};
    // Time stays fixed until a test advances it. The optimizer tests move it one poll interval at
    // a time.
    session::ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
    SignedOutAccount account;
    // The client takes its install id from this lambda. The first test checks that the value
    // arrives as a header on the upload.
    ServiceClient client{http, clock, origins, [] { return QStringLiteral("desk-42"); }, account};
    std::vector<QString> steps;
    // Collects each progress step the client reports during convert, so a test can compare the
    // exact sequence.
    ServiceClient::Step step = [this](const QString &text) { steps.push_back(text); };
};

// Returns the first recorded request whose URL path equals path exactly, or null when none
// matches. The query string plays no part in the match.
const host::HttpRequest *sentTo(const std::vector<host::HttpRequest> &sent, const char *path)
{
    for (const host::HttpRequest &request : sent)
        if (request.url.path() == QLatin1String(path))
            return &request;
    return nullptr;
}

TEST_F(Conversion, ATaskTableCsvComesBackAsThePlanItWasWrittenFrom)
{
    const model::Project original = sample();
    // The plan is written as CSV here, and later the same writer is run on the returned plan, so
    // the comparisons are between two outputs of one writer.
    const QByteArray csv = QByteArray::fromStdString(mspdi::taskTableCsv(original));

    const auto first
        = finish(client.convert(csv, QStringLiteral("Office move.csv"), QString(), step));
    // The streamed failure message reads userMessage, which takes the error to be a
    // ScheduleApiError.
    ASSERT_TRUE(std::holds_alternative<ConvertedPlan>(first))
        << std::get<ScheduleApiError>(std::get<ApiError>(first)).userMessage.toStdString();
    const ConvertedPlan &plan = std::get<ConvertedPlan>(first);
    // A first conversion reports only the upload step. The repeat below adds a fetch step.
    EXPECT_EQ(steps, std::vector<QString>{QStringLiteral("Uploading a copy")});
    EXPECT_EQ(plan.source, QStringLiteral("csv"));
    EXPECT_FALSE(plan.analysisId.isEmpty());
    EXPECT_FALSE(plan.snapshotToken.isEmpty());
    ASSERT_TRUE(plan.readFields);
    // A task table comes back with readFields present but empty, while the XML test below finds
    // baselines in it.
    EXPECT_TRUE(plan.readFields->isEmpty());

    // The table's own columns, task by task: the same text the table held.
    const model::Project &back = *plan.project;
    ASSERT_EQ(back.tasks.size(), original.tasks.size());
    // Builds one string per task from the id, outline level, name, the date parts of start and
    // finish, percent complete, and the M/S flags, so times of day do not count. A task with no
    // start passes an empty string to datePart, and if that yields nothing the cell is empty too.
    const auto columns = [](const model::Project &project) {
        std::vector<std::string> rows;
        for (const model::TaskPtr &task : project.tasks)
            rows.push_back(
                task->id + "|" + std::to_string(task->outlineLevel) + "|" + task->name + "|"
                + std::string(model::datePart(task->start.value_or("")).value_or("")) + "|"
                + std::string(model::datePart(task->finish.value_or("")).value_or("")) + "|"
                + std::to_string(task->percentComplete) + "|" + (task->isMilestone ? "M" : "")
                + (task->isSummary ? "S" : ""));
        return rows;
    };
    EXPECT_EQ(columns(back), columns(original));
    // Durations, predecessors and resources, as the table writes them.
    const std::string table = mspdi::taskTableCsv(original);
    const std::string again = mspdi::taskTableCsv(back);
    // Splits the text into CRLF rows and each row into cells at commas outside double quotes. It
    // blanks cells 8 and 9 (zero-based) and rejoins each cell with a trailing comma and each row
    // with LF. For example, a,"b,c",d gives the three cells a, "b,c" and d, and is written out as
    // a,"b,c",d, followed by a newline.
    const auto withoutDerived = [](const std::string &text) {
        // Total float and Critical are worked out by the scheduler, not read.
        std::string out;
        std::size_t start = 0;
        while (start < text.size()) {
            // When no CRLF remains, end is npos and substr takes the rest of the text, so a final
            // row without a line ending is still kept.
            const std::size_t end = text.find("\r\n", start);
            std::string line = text.substr(start, end - start);
            std::vector<std::string> cells;
            std::size_t from = 0;
            bool quoted = false;
            // Letting i reach line.size() pushes the last cell of the row in the same loop as the
            // others.
            for (std::size_t i = 0; i <= line.size(); ++i) {
                // Each quote flips the state, so a doubled quote inside a quoted cell flips it
                // twice and the cell stays quoted.
                if (i < line.size() && line[i] == '"')
                    quoted = !quoted;
                if (i == line.size() || (line[i] == ',' && !quoted)) {
                    cells.push_back(line.substr(from, i - from));
                    from = i + 1;
                }
            }
            // Only rows with more than nine cells are touched. Shorter rows pass through
            // unchanged.
            if (cells.size() > 9) {
                cells[8].clear();
                cells[9].clear();
            }
            for (const std::string &cell : cells)
                out += cell + ",";
            out += "\n";
            // Skips the two-byte CRLF. At npos, start jumps to the end of the text, which ends the
            // loop.
            start = end == std::string::npos ? text.size() : end + 2;
        }
        return out;
    };
    EXPECT_EQ(withoutDerived(again), withoutDerived(table));

    // The same bytes again: the service has them, and the plan comes from its snapshot.
    steps.clear();
    const auto second
        = finish(client.convert(csv, QStringLiteral("Office move.csv"), QString(), step));
    ASSERT_TRUE(std::holds_alternative<ConvertedPlan>(second));
    // The extra parentheses keep the comma inside the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("Uploading a copy"),
                                           QStringLiteral("Fetching the schedule")}));
    const ConvertedPlan &existing = std::get<ConvertedPlan>(second);
    // The same analysis id shows the service matched the earlier upload instead of starting a new
    // analysis.
    EXPECT_EQ(existing.analysisId, plan.analysisId);
    EXPECT_TRUE(existing.warnings.isEmpty());
    EXPECT_EQ(columns(*existing.project), columns(original));

    // What left the machine: no user token on the public calls, the install
    // id and the file name on the upload, the snapshot token on the fetch.
    const host::HttpRequest *init = sentTo(http.sent, "/api/public/schedule/init");
    ASSERT_TRUE(init);
    for (const auto &[name, value] : init->headers)
        EXPECT_NE(name.toLower(), QByteArray("authorization"));
    const host::HttpRequest *upload = sentTo(http.sent, "/api/public/schedule/desktop/upload");
    ASSERT_TRUE(upload);
    // The query is compared fully decoded, so the space in the file name compares as a space
    // rather than its percent-encoded form.
    EXPECT_EQ(upload->url.query(QUrl::FullyDecoded), QStringLiteral("filename=Office move.csv"));
    bool installId = false, bearer = false;
    for (const auto &[name, value] : upload->headers) {
        installId |= name == "X-Velmora-Install-Id" && value == "desk-42";
        // The upload must carry a Bearer value longer than 20 bytes: "Bearer " is 7 bytes, so at
        // least 14 more must follow.
        bearer |= name == "Authorization" && value.startsWith("Bearer ") && value.size() > 20;
    }
    EXPECT_TRUE(installId);
    EXPECT_TRUE(bearer);
    // The last request sent is the snapshot fetch from the second conversion.
    const host::HttpRequest &snapshot = http.sent.back();
    EXPECT_TRUE(snapshot.url.path().startsWith(QStringLiteral("/api/public/schedule/snapshot/")));
    // The value is checked only when an Authorization header is present; a fetch without one
    // passes this loop.
    for (const auto &[name, value] : snapshot.headers)
        if (name == "Authorization")
            EXPECT_EQ(value, "Bearer " + existing.snapshotToken.toUtf8());
}

// The XML sample is sent under a .pod name, yet the source comes back as mspdi.
TEST_F(Conversion, ProjectXmlCarriesEveryField)
{
    QFile file(QStringLiteral(VS_SOURCE_DIR "/samples/Office move.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto converted = finish(
        client.convert(file.readAll(), QStringLiteral("Office move.pod"), QString(), step));
    ASSERT_TRUE(std::holds_alternative<ConvertedPlan>(converted));
    const ConvertedPlan &plan = std::get<ConvertedPlan>(converted);
    EXPECT_EQ(plan.source, QStringLiteral("mspdi"));
    // An XML conversion lists the fields it read, and for this sample baselines is among them.
    EXPECT_TRUE(plan.readFields->contains(QStringLiteral("baselines")));
    EXPECT_EQ(plan.project->tasks.size(), sample().tasks.size());
}

TEST_F(Conversion, RefusalsReadInTheServicesWords)
{
    // Each case pairs bytes and a file name with the exact sentence the session should show.
    const struct
    {
        QByteArray bytes;
        const char *name;
        const char *sentence;
    } cases[] = {
        {QByteArray("\xD0\xCF\x11\xE0 binary", 12), "Plan.mpp",
         "This Velmora server converts Microsoft Project XML (.xml) and task tables saved as CSV "
         "(.csv) in the layout Velmora Schedule exports."},
        {"Name,Duration (days)\r\nDig,lots\r\n", "Plan.csv",
         "This CSV file could not be read as a task table: The duration on row 1 is not a number "
         "of days."},
        {"<Project xmlns=\"http://schemas.microsoft.com/project\"></Project>", "Empty.xml",
         "This Microsoft Project XML file holds no tasks."},
    };
    for (const auto &c : cases) {
        const auto converted
            = finish(client.convert(c.bytes, QString::fromLatin1(c.name), QString(), step));
        // A case that converts after all maps to a default Conversion, so the checks below fail
        // without stopping the loop.
        const session::Conversion failed = std::holds_alternative<ApiError>(converted)
                                               ? conversionFailure(std::get<ApiError>(converted))
                                               : session::Conversion{};
        // Streaming c.name labels which case failed.
        EXPECT_TRUE(failed.errorIsWhole) << c.name;
        EXPECT_EQ(failed.error.toStdString(), c.sentence);
    }
}

TEST_F(Conversion, TheLevelerMovesTheTaskThatWaitsForItsResource)
{
    // oneCrew rewrites the sample so its tasks contend for one resource. The plan is converted
    // first because level works from the analysis id and snapshot token that the conversion
    // returns.
    const model::Project plan = oneCrew(sample());
    const QByteArray bytes = QByteArray::fromStdString(mspdi::writeProject(plan));
    const auto converted = finish(client.convert(bytes, QStringLiteral("one crew.xml"), {}, step));
    const auto &checked = std::get<ConvertedPlan>(converted);
    const auto leveled = finish(client.level(checked.analysisId, checked.snapshotToken));
    const auto &report = std::get<LevelingReport>(leveled);
    EXPECT_NE(report.analysisId, checked.analysisId) << "the leveler's run has its own id";
    EXPECT_FALSE(report.overallocations.empty());
    ASSERT_FALSE(report.suggestions.empty());
    // Every suggestion must start later than the task's current start: in this plan the leveler
    // only delays.
    for (const LevelingSuggestion &move : report.suggestions)
        EXPECT_GT(move.suggestedStart, move.currentStart) << move.taskId.toStdString();
}

TEST_F(Conversion, TheOptimizerLevelsResourcesInAJobAndHasNoModelForTheOtherFocuses)
{
    const model::Project plan = oneCrew(sample());
    const QByteArray bytes = QByteArray::fromStdString(mspdi::writeProject(plan));
    const auto converted = finish(client.convert(bytes, QStringLiteral("one crew.xml"), {}, step));
    const auto &checked = std::get<ConvertedPlan>(converted);

    // Starts an optimize run for the given focus. The continuation stores the outcome in result,
    // and that is what waitUntil watches.
    const auto run = [&](const char *focus) {
        std::optional<Outcome<OptimizedPlan>> result;
        auto running = client.optimize(checked.analysisId, QString::fromLatin1(focus), {})
                           .then([&](Outcome<OptimizedPlan> out) { result = std::move(out); });
        // The job runs on the service's pool while the client waits on this
        // clock: it moves on a poll at a time, slowly enough for the job.
        QElapsedTimer paced;
        paced.start();
        waitUntil([&] {
            // Every 50 ms of real time, the manual clock moves one poll interval, so the client's
            // polls fire one at a time.
            if (paced.elapsed() >= 50) {
                clock.advance(kOptimizePollMs);
                paced.restart();
            }
            return result.has_value();
        });
        // If waitUntil gave up, its return value is ignored here and result is still empty, which
        // the caller's ASSERT_TRUE catches.
        return result;
    };
    const auto leveled = run("level-resources");
    ASSERT_TRUE(leveled);
    const auto &rewrite = std::get<OptimizedPlan>(*leveled);
    ASSERT_TRUE(rewrite.project);
    EXPECT_EQ(rewrite.focus, QStringLiteral("level-resources"));
    ASSERT_TRUE(rewrite.reasoning);
    EXPECT_TRUE(rewrite.reasoning->startsWith(QStringLiteral("Moved ")))
        << rewrite.reasoning->toStdString();
    // Serialises the returned JSON object to compact text and reads it back as a model project,
    // which shows the rewrite is a readable plan with the same number of tasks.
    auto read = model::projectFromJson(nlohmann::json::parse(
        QJsonDocument(*rewrite.project).toJson(QJsonDocument::Compact).toStdString()));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->tasks.size(), plan.tasks.size());

    // A second focus on the same analysis comes back as an error, which toolFailureMessage turns
    // into the maintenance sentence.
    const auto other = run("compress-timeline");
    ASSERT_TRUE(other);
    EXPECT_EQ(toolFailureMessage(std::get<ApiError>(*other)),
              QStringLiteral("This tool is paused for maintenance. Try again later."));
}

TEST(ConversionRefused, AServerThatChecksForPeopleRefusesInitWithoutAToken)
{
    vs::test::ServiceProcess service;
    // Started with an empty argument list. Init with an empty answer is refused with the service's
    // own sentence about the person check.
    ASSERT_TRUE(service.start({}));
    const Origins origins = *originsOfServer(service.origin());
    host::NetworkHttpFacility http([&](const QUrl &url) { return httpAllowed(origins, url); });
    session::ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    SignedOutAccount account;
    ServiceClient client(
        http, clock, origins, [] { return QStringLiteral("desk-1"); }, account);
    const auto token = finish(client.init(QString()));
    ASSERT_TRUE(std::holds_alternative<ApiError>(token));
    EXPECT_EQ(std::get<ScheduleApiError>(std::get<ApiError>(token)).userMessage,
              QStringLiteral("The check that you are a person did not pass. Try again."));
}

TEST(ConversionRefused, AnUnreachableServiceFailsAfterTheLead)
{
    // Listening on port 0 gets a free port. Closing it again leaves nothing listening there, so
    // the connection to that address fails.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const Origins origins = *originsOfServer(QStringLiteral("http://127.0.0.1:%1").arg(port));
    host::NetworkHttpFacility http([&](const QUrl &url) { return httpAllowed(origins, url); });
    session::ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    SignedOutAccount account;
    ServiceClient client(
        http, clock, origins, [] { return QStringLiteral("desk-1"); }, account);
    const auto token = finish(client.init(QString()));
    ASSERT_TRUE(std::holds_alternative<ApiError>(token));
    const session::Conversion failed = conversionFailure(std::get<ApiError>(token));
    // A transport failure yields a message that is not the service's whole sentence: errorIsWhole
    // is false, but the message is still present.
    EXPECT_FALSE(failed.errorIsWhole);
    EXPECT_FALSE(failed.error.isEmpty());
}

// Stands in for the verification window: closes it.
class ClosedCheck : public HumanCheck
{
public:
    // Finishes at once with a cancelled answer, as if the verification window had been closed.
    QCoro::Task<CaptchaAnswer> token() override { co_return CaptchaCancelledError{}; }
};

// Adds a fake host, so DocumentSession reads files and preferences through the host adapter.
class OpeningThroughTheService : public Conversion
{
protected:
    // Places the bytes at path, delivers the path as an open, and marks the privacy notice
    // dismissed so no consent dialog interrupts the open. It then opens the file under the last
    // path segment, so /w/Plan.csv opens as Plan.csv.
    void open(session::DocumentSession &opener, const QString &path, const QByteArray &bytes)
    {
        host.putFile(path, bytes);
        host.deliverOpen(path); // granted, as a file the system handed over
        finish(host.prefSet(session::kPrefPrivacyDismissed, QStringLiteral("1")));
        finish(
            opener.openFile(session::FileHandle{path, path.section(u'/', -1), std::nullopt}, true));
    }

    host::FakeHostAdapter host;
    session::RecordingTelemetry telemetry;
    NoHumanCheck noCheck;
};

TEST_F(OpeningThroughTheService, ACsvOpensWithItsStepsAnalysisAndReadFields)
{
    ServiceConverter converter(client, noCheck);
    session::DocumentSession opener(host, clock, telemetry, converter);
    std::vector<QString> shown;
    // Records each step shown while loading, skipping a step equal to the previous one, so
    // repeated stateChanged signals for one step add a single entry.
    QObject::connect(&opener, &session::DocumentSession::stateChanged, [&] {
        if (opener.state().status == session::Status::Loading
            && (shown.empty() || shown.back() != opener.state().step))
            shown.push_back(opener.state().step);
    });
    open(opener, QStringLiteral("/w/Office move.csv"),
         QByteArray::fromStdString(mspdi::taskTableCsv(sample())));
    ASSERT_TRUE(waitUntil([&] { return opener.state().status == session::Status::Open; }))
        << opener.state().message.toStdString();
    // The session puts its own reading and person-check steps before the client's upload step.
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("Reading the file"),
                                           QStringLiteral("Confirming you are a person"),
                                           QStringLiteral("Uploading a copy")}));
    const session::OpenDocument &doc = *opener.state().doc;
    EXPECT_EQ(doc.source, QStringLiteral("csv"));
    // The document is not local because a copy went to the service.
    EXPECT_FALSE(doc.local);
    EXPECT_TRUE(doc.hasAnalysis());
    EXPECT_FALSE(doc.snapshotToken.isEmpty());
    ASSERT_TRUE(doc.readFields);
    EXPECT_TRUE(doc.readFields->isEmpty());
    EXPECT_EQ(doc.project()->tasks.size(), sample().tasks.size());
}

TEST_F(OpeningThroughTheService, AFormatTheServerDoesNotConvertEndsInItsSentence)
{
    ServiceConverter converter(client, noCheck);
    session::DocumentSession opener(host, clock, telemetry, converter);
    // The same bytes as the refusal case above. Through the session, the service's sentence
    // becomes the state's message.
    open(opener, QStringLiteral("/w/Plan.mpp"), QByteArray("\xD0\xCF\x11\xE0 binary", 12));
    ASSERT_TRUE(waitUntil([&] { return opener.state().status == session::Status::Error; }));
    EXPECT_EQ(opener.state().message.toStdString(),
              "This Velmora server converts Microsoft Project XML (.xml) and task "
              "tables saved as CSV (.csv) in the layout Velmora Schedule exports.");
}

TEST_F(OpeningThroughTheService, ClosingTheVerificationWindowGoesBackQuietly)
{
    ClosedCheck closed;
    ServiceConverter converter(client, closed);
    session::DocumentSession opener(host, clock, telemetry, converter);
    open(opener, QStringLiteral("/w/Plan.csv"), QByteArray("Name\r\nDig\r\n"));
    ASSERT_TRUE(waitUntil([&] { return opener.state().status == session::Status::Home; }));
    // The list is empty because nothing was sent, not even init: the cancelled check comes before
    // any request.
    EXPECT_TRUE(http.sent.empty());
}

// The health check: its report after a conversion and after a check, and the
// copy it uploads.
class HealthCheck : public OpeningThroughTheService
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the service is up and the client has its origins before
        // the reports are wired to the session.
        OpeningThroughTheService::SetUp();
        session.setHealthReports(&reports);
    }

    QByteArray sampleBytes() const
    {
        QFile file(QStringLiteral(VS_SOURCE_DIR "/samples/Office move.xml"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    const session::OpenDocument &doc() const { return *session.state().doc; }

    // Reads overallScore from the teaser JSON. It returns -1 when the value is missing or not a
    // number, so a test expecting at least 0 fails in that case.
    int scoreShown() const
    {
        return QJsonDocument::fromJson(doc().health.teaser.toUtf8())
            .object()
            .value(QStringLiteral("overallScore"))
            .toInt(-1);
    }

    // The last upload: its bytes and the name it went under.
    std::pair<QByteArray, QString> lastUpload() const
    {
        // Walks the requests from the newest and returns the body and decoded filename of the
        // latest upload, or an empty pair when there was none.
        for (auto it = http.sent.rbegin(); it != http.sent.rend(); ++it)
            if (it->url.path() == QLatin1String("/api/public/schedule/desktop/upload"))
                return {it->body, QUrlQuery(it->url).queryItemValue(QStringLiteral("filename"),
                                                                    QUrl::FullyDecoded)};
        return {};
    }

    // Declaration order matters: converter and reports take client, and session takes converter,
    // so each is built after what it refers to.
    ServiceConverter converter{client, noCheck};
    ServiceHealthReports reports{client};
    session::DocumentSession session{host, clock, telemetry, converter};
};

TEST_F(HealthCheck, AConvertedPlanShowsItsReport)
{
    open(session, QStringLiteral("/w/Office move.csv"),
         QByteArray::fromStdString(mspdi::taskTableCsv(sample())));
    ASSERT_TRUE(waitUntil([&] {
        return session.state().status == session::Status::Open
               && doc().health.status == session::Health::Status::Ready;
    }));
    EXPECT_GE(scoreShown(), 0);
}

TEST_F(HealthCheck, UploadsTheFileUntilItIsEditedThenThePlanAsItStands)
{
    const QByteArray bytes = sampleBytes();
    open(session, QStringLiteral("/w/Office move.xml"), bytes);
    ASSERT_EQ(session.state().status, session::Status::Open);
    // Opening a local XML file runs no check, so health stays None until one is requested.
    EXPECT_EQ(doc().health.status, session::Health::Status::None);

    finish(session.requestHealthCheck());
    ASSERT_TRUE(waitUntil([&] { return doc().health.status == session::Health::Status::Ready; }));
    // Before any edit, the check uploads the file's own bytes unchanged, under its own name.
    EXPECT_EQ(lastUpload(), std::make_pair(bytes, QStringLiteral("Office move.xml")));
    EXPECT_EQ(session.state().dialog, session::kDialogHealth);
    EXPECT_FALSE(doc().local) << "a copy of it was uploaded";
    const QString firstCheck = doc().analysisId;
    ASSERT_FALSE(firstCheck.isEmpty());

    std::string leaf;
    // Takes the first task that is not a summary.
    for (const auto &task : doc().project()->tasks)
        if (!task->isSummary) {
            leaf = task->uid;
            break;
        }
    // Setting its duration to 7 makes project() differ from openedProject. The next check
    // therefore uploads the plan as writeProjectFile renders it, not the file's original bytes.
    session.edit(edit::SetDuration{leaf, 7});
    ASSERT_NE(doc().project(), doc().openedProject);
    finish(session.requestHealthCheck());
    // Waiting for a new analysis id keeps the first check's Ready state from being taken for the
    // second one.
    ASSERT_TRUE(waitUntil([&] {
        return doc().health.status == session::Health::Status::Ready
               && doc().analysisId != firstCheck;
    }));
    const auto [sent, name] = lastUpload();
    EXPECT_EQ(sent.toStdString(), mspdi::writeProjectFile(*doc().project()).text);
    EXPECT_EQ(name, QStringLiteral("Office move.xml"));
    // analysisProject records the plan that the latest check ran on.
    EXPECT_EQ(doc().analysisProject, doc().project());
    EXPECT_TRUE(std::any_of(telemetry.events.begin(), telemetry.events.end(), [](const auto &e) {
        return e.name == QLatin1String("schedule_health_checked")
               && e.properties.value(QStringLiteral("edited")).toBool();
    }));
}

TEST_F(HealthCheck, AsksBeforeTheFirstUploadAndAClosedCheckLeavesNoError)
{
    open(session, QStringLiteral("/w/Office move.xml"), sampleBytes());
    // The privacy flag is cleared after the open, so the health check asks for consent before
    // anything is uploaded.
    finish(host.prefSet(session::kPrefPrivacyDismissed, QStringLiteral("0")));
    finish(session.requestHealthCheck());
    EXPECT_EQ(session.state().dialog, session::kDialogPrivacy);
    EXPECT_EQ(session.state().consentFor, QStringLiteral("health"));
    EXPECT_TRUE(http.sent.empty()) << "nothing leaves before the answer";
    finish(session.acceptConsent(false));
    // Once consent is given the check runs to Ready, and busy is left empty.
    ASSERT_TRUE(waitUntil([&] { return doc().health.status == session::Health::Status::Ready; }));
    EXPECT_TRUE(session.state().busy.isEmpty());

    // A second session on the same host and reports, whose converter's check is cancelled. The
    // request then ends with busy empty and health still None, with no error shown.
    ClosedCheck closed;
    ServiceConverter refusing(client, closed);
    session::DocumentSession other(host, clock, telemetry, refusing);
    other.setHealthReports(&reports);
    open(other, QStringLiteral("/w/Office move.xml"), sampleBytes());
    finish(other.requestHealthCheck());
    ASSERT_TRUE(waitUntil([&] { return other.state().busy.isEmpty(); }));
    EXPECT_EQ(other.state().doc->health.status, session::Health::Status::None);
}

} // namespace
} // namespace vs::cloud::test
