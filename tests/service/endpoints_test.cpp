// Bad input on every endpoint of a running service is answered with a JSON
// error, and nothing is stored for it; the log names requests, never tokens.

#include "mspdi/writer.h"
#include "service/store.h"

#include "../core/plan_fixture.h"
#include "../support/serviceprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace vs::service::test {
namespace {

// json records whether the reply was a JSON object at all, so an empty or non-JSON reply fails
// even when its status matches.
struct Answer
{
    int status = 0;
    QJsonObject body;
    bool json = false;
};

class Endpoints : public ::testing::Test
{
protected:
    // With the human check off, init hands out upload tokens without a captcha. /api/health must
    // report the public origin.
    void SetUp() override
    {
        ASSERT_TRUE(
            service.start({QStringLiteral("--no-human-check"), QStringLiteral("--public-origin"),
                           QStringLiteral("https://velmora.acme.example")}))
            << service.log().toStdString();
    }

    // Sends with any extra headers and waits up to 30 seconds while processing events. If the
    // reply never finishes, status stays 0 and json false.
    Answer send(const QByteArray &method,
                const QString &path,
                const QByteArray &body = {},
                const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(QUrl(service.origin() + path));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = network.sendCustomRequest(request, method, body);
        QDeadlineTimer deadline(30000);
        while (!reply->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        answer.json = document.isObject();
        answer.body = document.object();
        reply->deleteLater();
        return answer;
    }

    // Asks init for a fresh upload token. The token is empty if init refused.
    QByteArray uploadToken()
    {
        const Answer answer = send("POST", QStringLiteral("/api/public/schedule/init"), "{}");
        return answer.body.value(QStringLiteral("uploadToken")).toString().toLatin1();
    }

    // Opens the service's SQLite file with a separate Store and counts the table's rows. A true
    // result from Store::open means the open failed, which gives -1, and -1 fails the equality
    // checks below.
    qint64 stored(const char *table)
    {
        Store store;
        DatabaseTarget target;
        target.sqliteFile = service.databaseFile();
        if (Store::open(store, target))
            return -1;
        return store.count(QString::fromLatin1(table));
    }

    vs::test::ServiceProcess service;
    QNetworkAccessManager network;
};

TEST_F(Endpoints, BadInputIsAnsweredInJsonAndStoresNothing)
{
    const QString init = QStringLiteral("/api/public/schedule/init");
    const QString upload = QStringLiteral("/api/public/schedule/desktop/upload");
    // Each case names the request, whether a fresh upload token is attached, and the status and
    // error code expected. Both snapshot cases give the same 404 analysis_not_found, with or
    // without a bearer. The wrong method on the upload path gives 404 not_found, the same as an
    // unknown path. The 1 MB case puts 1024 × 1024 + 10 bytes inside a JSON string.
    const struct
    {
        const char *what;
        QByteArray method;
        QString path;
        QByteArray body;
        bool withToken;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status;
        const char *code;
    } cases[] = {
        {"malformed JSON", "POST", init, "{\"captchaToken\":", false, {}, 400, "invalid_json"},
        {"JSON that is no object", "POST", init, "[\"token\"]", false, {}, 400, "invalid_json"},
        {"a token of the wrong type",
         "POST",
         init,
         R"({"captchaToken":42})",
         false,
         {},
         400,
         "invalid_request"},
        {"a body over 1 MB",
         "POST",
         init,
         "{\"captchaToken\":\"" + QByteArray(1024 * 1024 + 10, 'a') + "\"}",
         false,
         {},
         413,
         "body_too_large"},
        {"no upload token",
         "POST",
         upload,
         "Name\r\nDig\r\n",
         false,
         {},
         401,
         "invalid_upload_token"},
        {"a made-up upload token",
         "POST",
         upload,
         "Name\r\nDig\r\n",
         false,
         {{"Authorization", "Bearer made-up"}},
         401,
         "invalid_upload_token"},
        {"a token that is not a bearer",
         "POST",
         upload,
         "Name\r\nDig\r\n",
         false,
         {{"Authorization", "Basic abc"}},
         401,
         "invalid_upload_token"},
        {"an empty upload", "POST", upload, "", true, {}, 400, "empty_file"},
        {"an overlong file name",
         "POST",
         upload + QStringLiteral("?filename=") + QString(300, u'x'),
         "Name\r\nDig\r\n",
         true,
         {},
         400,
         "invalid_request"},
        {"a file it does not convert",
         "POST",
         upload + QStringLiteral("?filename=Plan.mpp"),
         "\xD0\xCF\x11\xE0",
         true,
         {},
         415,
         "unsupported_format"},
        {"a table with a bad date",
         "POST",
         upload + QStringLiteral("?filename=Plan.csv"),
         "Name,Start\r\nDig,31/31/2026\r\n",
         true,
         {},
         422,
         "unreadable_file"},
        {"an unknown analysis",
         "GET",
         QStringLiteral("/api/public/schedule/snapshot/an_none"),
         "",
         false,
         {{"Authorization", "Bearer x"}},
         404,
         "analysis_not_found"},
        {"a snapshot without its token",
         "GET",
         QStringLiteral("/api/public/schedule/snapshot/an_none"),
         "",
         false,
         {},
         404,
         "analysis_not_found"},
        {"the wrong method", "GET", upload, "", false, {}, 404, "not_found"},
        {"an unknown path",
         "POST",
         QStringLiteral("/api/public/schedule/elsewhere"),
         "{}",
         false,
         {},
         404,
         "not_found"},
    };
    // The case's token is fetched before tokensBefore is read, so it is already in the count the
    // request is compared with.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto headers = c.headers;
        if (c.withToken)
            headers.append({"Authorization", "Bearer " + uploadToken()});
        const qint64 tokensBefore = stored("upload_tokens");
        const Answer answer = send(c.method, c.path, c.body, headers);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(answer.json);
        EXPECT_EQ(answer.body.value(QStringLiteral("error")).toString().toStdString(), c.code);
        // No case may create an analysis or a snapshot token.
        EXPECT_EQ(stored("analyses"), 0);
        EXPECT_EQ(stored("snapshot_tokens"), 0);
        // Only refusals after the token was checked may use it up.
        EXPECT_LE(stored("upload_tokens"), tokensBefore);
    }
    // A token is single-use: the refused conversion above took its token.
    const QByteArray token = uploadToken();
    const auto headers = QList<QPair<QByteArray, QByteArray>>{{"Authorization", "Bearer " + token}};
    EXPECT_EQ(
        send("POST", upload + QStringLiteral("?filename=a.csv"), "Name\r\nDig\r\n", headers).status,
        200);
    // The same token after a successful upload gets 401, so only the first upload's analysis is
    // stored.
    EXPECT_EQ(send("POST", upload + QStringLiteral("?filename=b.csv"), "Name\r\nDig2\r\n", headers)
                  .status,
              401);
    EXPECT_EQ(stored("analyses"), 1);

    // One line per request, and no token in any of them.
    EXPECT_TRUE(service.logged(QStringLiteral("POST /api/public/schedule/init 400 ")));
    EXPECT_TRUE(service.logged(QStringLiteral("GET /api/public/schedule/snapshot/an_none 404 ")));
    const QString log = service.log();
    EXPECT_FALSE(log.contains(QString::fromLatin1(token)));
    // Upload paths are logged without their filename query, and the token appears in no logged
    // line.
    EXPECT_FALSE(log.contains(QStringLiteral("filename")));
}

// A raw socket can announce a body and then withhold it. QNetworkAccessManager would send the body
// it was given.
TEST_F(Endpoints, AnUploadOverTheLimitIsRefusedBeforeItsBodyIsRead)
{
    QTcpSocket socket;
    const QUrl url(service.origin());
    socket.connectToHost(url.host(), quint16(url.port()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Says 60 MB and sends none of it: the answer must not wait for the body.
    socket.write("POST /api/public/schedule/desktop/upload HTTP/1.1\r\nHost: x\r\n"
                 "Authorization: Bearer x\r\nContent-Length: 62914560\r\n\r\n");
    QByteArray answer;
    QDeadlineTimer deadline(10000);
    // Reads until a closing brace arrives, for at most 10 seconds, because the JSON error body
    // ends with one.
    while (!answer.contains("}") && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.toStdString();
    const QJsonObject body
        = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
    EXPECT_EQ(body.value(QStringLiteral("error")).toString(), QStringLiteral("file_too_large"));
    // The limit of 52428800 bytes is 50 MiB, below the 62914560 bytes (60 MiB) that were
    // announced.
    EXPECT_EQ(body.value(QStringLiteral("limitBytes")).toDouble(), 52428800.0);
    EXPECT_EQ(stored("analyses"), 0);
    EXPECT_TRUE(service.logged(QStringLiteral("POST /api/public/schedule/desktop/upload 413 ")));
}

TEST_F(Endpoints, AnAnalysedPlanHasAHealthTeaser)
{
    // Two unlinked tasks that book one person twice over in the same week.
    const model::Project plan = fixture::plan(
        {{.uid = "1", .hours = 40, .resource = "R1"}, {.uid = "2", .hours = 40, .resource = "R1"}});
    const QByteArray xml = QByteArray::fromStdString(mspdi::writeProject(plan));
    const Answer uploaded
        = send("POST", QStringLiteral("/api/public/schedule/desktop/upload?filename=p.xml"), xml,
               {{"Authorization", "Bearer " + uploadToken()}});
    ASSERT_EQ(uploaded.status, 200);
    const QString id = uploaded.body.value(QStringLiteral("analysisId")).toString();

    const Answer answer = send("GET", QStringLiteral("/api/public/schedule/teaser/") + id);
    ASSERT_EQ(answer.status, 200);
    const QJsonObject teaser = answer.body.value(QStringLiteral("teaser")).toObject();
    // The name Plan does not come from the file name p.xml.
    EXPECT_EQ(teaser.value(QStringLiteral("projectName")).toString(), QStringLiteral("Plan"));
    EXPECT_EQ(teaser.value(QStringLiteral("taskCount")).toInt(), 2);
    // toInt(-1) makes a missing score fail the first check.
    const int score = teaser.value(QStringLiteral("overallScore")).toInt(-1);
    EXPECT_GE(score, 0);
    EXPECT_LT(score, 100) << "unlinked tasks fail the logic check";
    QStringList analyzers;
    for (const QJsonValue &finding : teaser.value(QStringLiteral("topFindings")).toArray())
        analyzers << finding.toObject().value(QStringLiteral("analyzer")).toString();
    EXPECT_TRUE(analyzers.contains(QStringLiteral("dependencyHealth")))
        << analyzers.join(u',').toStdString();
    EXPECT_TRUE(analyzers.contains(QStringLiteral("resourceOverallocation")));

    // An unknown analysis id gets 404.
    EXPECT_EQ(send("GET", QStringLiteral("/api/public/schedule/teaser/an_unknown")).status, 404);
}

TEST_F(Endpoints, TheLevelerTakesEachHandOffOnceAndReportsItsMoves)
{
    // Two tasks of 40 and 16 hours, both on R1. The report below expects one overallocated week
    // with 16 extra hours, and task 2 moved.
    const model::Project plan = fixture::plan(
        {{.uid = "1", .hours = 40, .resource = "R1"}, {.uid = "2", .hours = 16, .resource = "R1"}});
    const Answer uploaded
        = send("POST", QStringLiteral("/api/public/schedule/desktop/upload?filename=p.xml"),
               QByteArray::fromStdString(mspdi::writeProject(plan)),
               {{"Authorization", "Bearer " + uploadToken()}});
    ASSERT_EQ(uploaded.status, 200);
    const QString id = uploaded.body.value(QStringLiteral("analysisId")).toString();
    const QString snapshot = uploaded.body.value(QStringLiteral("snapshotToken")).toString();

    // A handoff takes the analysis id together with the upload's snapshot token. A wrong token
    // gives source_analysis_not_found, and a numeric id gives 400.
    const auto handoff = [&](const QJsonObject &body) {
        return send("POST", QStringLiteral("/api/public/schedule/handoff/resource-leveler"),
                    QJsonDocument(body).toJson());
    };
    EXPECT_EQ(handoff({{QStringLiteral("analysisId"), id},
                       {QStringLiteral("snapshotToken"), QStringLiteral("wrong")}})
                  .body.value(QStringLiteral("error")),
              QStringLiteral("source_analysis_not_found"));
    EXPECT_EQ(handoff({{QStringLiteral("analysisId"), 7}}).status, 400);
    const Answer given = handoff(
        {{QStringLiteral("analysisId"), id}, {QStringLiteral("snapshotToken"), snapshot}});
    ASSERT_EQ(given.status, 200);
    const QJsonObject take{
        {QStringLiteral("handoffToken"), given.body.value(QStringLiteral("handoffToken"))}};
    // The handoff token works once. The second run answers 409 invalid_or_consumed_handoff.
    const Answer run = send("POST", QStringLiteral("/api/public/resource-leveler/from-handoff"),
                            QJsonDocument(take).toJson());
    ASSERT_EQ(run.status, 200);
    const Answer again = send("POST", QStringLiteral("/api/public/resource-leveler/from-handoff"),
                              QJsonDocument(take).toJson());
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body.value(QStringLiteral("error")),
              QStringLiteral("invalid_or_consumed_handoff"));

    // The report is looked up by the analysis id the run returned, not the upload's id.
    const Answer report
        = send("GET", QStringLiteral("/api/public/resource-leveler/report/")
                          + run.body.value(QStringLiteral("analysisId")).toString());
    ASSERT_EQ(report.status, 200);
    const QJsonObject body = report.body.value(QStringLiteral("report")).toObject();
    const QJsonArray moves = body.value(QStringLiteral("suggestions")).toArray();
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0].toObject().value(QStringLiteral("taskId")), QStringLiteral("2"));
    EXPECT_EQ(moves[0].toObject().value(QStringLiteral("suggestedStart")),
              QStringLiteral("2027-03-08"));
    const QJsonArray weeks = body.value(QStringLiteral("overallocations")).toArray();
    ASSERT_EQ(weeks.size(), 1);
    EXPECT_EQ(weeks[0].toObject().value(QStringLiteral("overageHours")).toDouble(), 16.0);
    EXPECT_EQ(send("GET", QStringLiteral("/api/public/resource-leveler/report/lv_none")).status,
              404);
}

TEST_F(Endpoints, HealthAnswers)
{
    const Answer answer = send("GET", QStringLiteral("/api/health"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    // The origin comes from the --public-origin given in SetUp.
    EXPECT_EQ(answer.body.value(QStringLiteral("publicOrigin")).toString(),
              QStringLiteral("https://velmora.acme.example"));
}

} // namespace
} // namespace vs::service::test

namespace vs::service::test {
namespace {

TEST(ConfigFile, HoldsTheSameSettingsAsTheCommandLine)
{
    vs::test::ServiceProcess service;
    QFile config(service.dataFolder() + QStringLiteral("/velmora-service.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // These are the same two settings that Endpoints passes on the command line. A token from init
    // without a captcha shows that humanCheck false took effect.
    config.write(R"({"humanCheck": false, "publicOrigin": "https://velmora.acme.example"})");
    config.close();
    ASSERT_TRUE(service.start({}));
    QNetworkAccessManager network;
    const auto post = [&](const QString &path) {
        QNetworkReply *reply
            = network.post(QNetworkRequest(QUrl(service.origin() + path)), QByteArray("{}"));
        QDeadlineTimer deadline(10000);
        while (!reply->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // deleteLater acts only when events are processed again, so readAll on the next line still
        // reads the reply.
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object();
    };
    EXPECT_FALSE(post(QStringLiteral("/api/public/schedule/init"))
                     .value(QStringLiteral("uploadToken"))
                     .toString()
                     .isEmpty());
}

} // namespace
} // namespace vs::service::test
