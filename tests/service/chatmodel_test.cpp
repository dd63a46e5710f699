// The optimizer's focuses that need a language model, against a real service
// whose chat endpoint is a test double here: what it sends, and what it makes
// of a good plan, garbage, a plan with a loop, a plan missing its keys, and an
// endpoint that does not answer in time; then the daily budget.

#include "model/json.h"
#include "mspdi/writer.h"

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
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

namespace vs::service::test {
namespace {

// This key is written to chat-model.key. The tests expect it in the Authorization header sent to
// the endpoint and never in the service log.
constexpr auto kKey = "sk-test-key-4711";

// A chat-completions endpoint that answers each request with what `reply`
// makes of its body, or never when it makes nothing.
class FakeChatEndpoint : public QObject
{
public:
    // Listens on a free localhost port and reads each accepted socket as data arrives, because one
    // request may span several readyRead signals.
    FakeChatEndpoint()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }
    // The port is known only after listen, so the URL is built on demand for the service's config.
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(m_server.serverPort());
    }

    // Called with each complete request body to decide the answer. It must be set before a request
    // arrives, because read calls it unconditionally. Returning nullopt leaves the request
    // unanswered, which the timeout case relies on.
    std::function<std::optional<QByteArray>(const QJsonObject &)> reply;
    // The header block and parsed body of each complete request, in the order they arrived.
    QList<QByteArray> heads;
    QList<QJsonObject> bodies;

private:
    // Waits for the blank line that ends the headers, then for Content-Length body bytes. For
    // example, headers ending at offset 120 with Content-Length 300 need 120 + 4 + 300 = 424
    // buffered bytes before the request is recorded and answered.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        qsizetype length = 0;
        // Header names are compared lower-cased. 15 is the length of content-length:, and a
        // request without that header counts as having no body.
        for (const QByteArray &line : buffer.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        heads << buffer.left(end);
        const QJsonObject body = QJsonDocument::fromJson(buffer.mid(end + 4, length)).object();
        bodies << body;
        // Clearing the buffer before answering resets this socket's entry.
        buffer.clear();
        const auto answer = reply(body);
        if (!answer)
            return; // holds the connection open, answering nothing
        // Each answer says Connection: close and then disconnects, so every request needs a new
        // connection.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(answer->size()) + "\r\nConnection: close\r\n\r\n"
                      + *answer);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    // Holds partial request bytes for each socket. An entry is created on the socket's first read.
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// A chat answer whose message is `content`.
QByteArray chatAnswer(const QString &content)
{
    // Places content as the first choice's message in a compact chat-completions reply.
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), content}};
    return QJsonDocument(
               QJsonObject{{QStringLiteral("choices"),
                            QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}})
        .toJson(QJsonDocument::Compact);
}

// The two tasks of the stored plan, run in parallel as the model's rewrite:
// task 2 now follows nothing and a new milestone ends the plan.
const char *const kGoodPlan = R"(Here is the plan:
```json
{"tasks": [
  {"uid": "1", "name": "Dig", "outlineLevel": 1, "durationDays": 3, "start": "2027-03-01"},
  {"uid": "2", "name": "Pour", "durationDays": 2, "predecessors": [{"uid": "1", "type": "SS", "lagDays": 1}]},
  {"uid": "9", "name": "Handover", "durationDays": 0, "predecessors": [{"uid": "2"}]}
 ],
 "reasoning": "Pour can start a day after digging starts.",
 "warnings": ["Check that the crew can pour on wet ground.\u0007"]}
```)";

// HttpStatusCodeAttribute gives 0 when a reply has no status, for example when the wait ran out.
struct Answer
{
    int status = 0;
    QJsonObject body;
};

class ChatModelOptimizer : public ::testing::Test
{
protected:
    // The config and key go into the data folder before start so that the service reads them. The
    // config turns off the human check, points at the fake endpoint with a 2-second timeout, and
    // allows 5 optimizer jobs a day.
    void SetUp() override
    {
        QFile config(service.dataFolder() + QStringLiteral("/velmora-service.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(
            QJsonDocument(QJsonObject{
                              {QStringLiteral("humanCheck"), false},
                              {QStringLiteral("chatModelUrl"), endpoint.url()},
                              {QStringLiteral("chatModelName"), QStringLiteral("planner-7b")},
                              {QStringLiteral("chatModelTimeoutSeconds"), 2},
                              {QStringLiteral("optimizerDailyLimit"), 5},
                          })
                .toJson());
        config.close();
        QFile key(service.dataFolder() + QStringLiteral("/chat-model.key"));
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(QByteArray(kKey) + "\n");
        key.close();
        ASSERT_TRUE(service.start({})) << service.log().toStdString();
    }

    // The fake endpoint lives in this process. Spinning the event loop for up to 30 seconds is
    // therefore what lets it answer the service's calls while the test waits. m_bearer is sent
    // only when it is set.
    Answer send(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        QNetworkRequest request(QUrl(service.origin() + path));
        if (!m_bearer.isEmpty())
            request.setRawHeader("Authorization", m_bearer);
        QNetworkReply *reply = network.sendCustomRequest(request, method, body);
        QDeadlineTimer deadline(30000);
        while (!reply->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    QString upload()
    {
        // Two tasks of 24 and 16 hours, with Pour linked to Dig, written as MSPDI XML for the
        // upload.
        const model::Project plan = fixture::plan(
            {{.uid = "1", .hours = 24, .name = "Dig"},
             {.uid = "2", .hours = 16, .links = {fixture::link("1")}, .name = "Pour"}});
        // The token from schedule/init is the bearer only for the upload. It is cleared
        // afterwards, so later requests carry no Authorization header.
        m_bearer = "Bearer "
                   + send("POST", QStringLiteral("/api/public/schedule/init"), "{}")
                         .body.value(QStringLiteral("uploadToken"))
                         .toString()
                         .toLatin1();
        const Answer uploaded
            = send("POST", QStringLiteral("/api/public/schedule/desktop/upload?filename=p.xml"),
                   QByteArray::fromStdString(mspdi::writeProject(plan)));
        m_bearer.clear();
        return uploaded.body.value(QStringLiteral("analysisId")).toString();
    }

    // Starts a job and polls it to its end.
    Answer optimize(const QString &analysisId, const char *focus)
    {
        // asyncJob makes a successful start answer 202 with a job id. The extraNotes line is later
        // looked for in the prompt.
        const QJsonObject request{{QStringLiteral("analysisId"), analysisId},
                                  {QStringLiteral("focus"), QString::fromLatin1(focus)},
                                  {QStringLiteral("extraNotes"),
                                   QStringLiteral("- [CRITICAL] Logic: 2 tasks have no successor")},
                                  {QStringLiteral("asyncJob"), true}};
        const Answer started
            = send("POST", QStringLiteral("/api/public/ai-gantt/optimize-from-analysis"),
                   QJsonDocument(request).toJson());
        // Any start that is not 202, such as the budget refusal, is returned without polling.
        if (started.status != 202)
            return started;
        const QString job = started.body.value(QStringLiteral("jobId")).toString();
        QDeadlineTimer deadline(30000);
        Answer answer;
        // Waits 100 ms between polls while keeping events flowing for the endpoint. Polling goes
        // on while the job answers 202, for at most 30 seconds.
        do {
            QDeadlineTimer pause(100);
            while (!pause.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            answer = send("GET", QStringLiteral("/api/public/ai-gantt/optimize-job/") + job);
        } while (answer.status == 202 && !deadline.hasExpired());
        return answer;
    }

    FakeChatEndpoint endpoint;
    vs::test::ServiceProcess service;
    QNetworkAccessManager network;
    // Set only inside upload.
    QByteArray m_bearer;
};

TEST_F(ChatModelOptimizer, AGoodPlanComesBackCheckedAndRescheduled)
{
    // Every request to the endpoint gets the good plan.
    endpoint.reply = [](const QJsonObject &) { return chatAnswer(QString::fromLatin1(kGoodPlan)); };
    const QString id = upload();
    ASSERT_FALSE(id.isEmpty());
    const Answer answer = optimize(id, "compress-timeline");
    ASSERT_EQ(answer.status, 200) << QJsonDocument(answer.body).toJson().toStdString();

    // Exactly one call reaches the model, and it carries the configured key as a bearer header.
    ASSERT_EQ(endpoint.heads.size(), 1);
    EXPECT_TRUE(endpoint.heads[0].contains(QByteArray("Authorization: Bearer ") + kKey));
    const QJsonObject sent = endpoint.bodies[0];
    EXPECT_EQ(sent.value(QStringLiteral("model")).toString(), QStringLiteral("planner-7b"));
    // The second message holds the prompt. It contains the focus's wording, the extra notes and
    // the plan as compact JSON.
    const QString prompt = sent.value(QStringLiteral("messages"))
                               .toArray()[1]
                               .toObject()
                               .value(QStringLiteral("content"))
                               .toString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("compress the timeline"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("[CRITICAL] Logic"))) << "the extra notes go along";
    EXPECT_TRUE(prompt.contains(QStringLiteral("\"name\":\"Pour\"")));
    EXPECT_FALSE(service.log().contains(QLatin1String(kKey))) << "the key is never logged";

    EXPECT_EQ(answer.body.value(QStringLiteral("reasoning")).toString(),
              QStringLiteral("Pour can start a day after digging starts."));
    EXPECT_EQ(answer.body.value(QStringLiteral("warnings")).toArray().at(0).toString(),
              QStringLiteral("Check that the crew can pour on wet ground."))
        << "control characters do not pass";
    // appProject is re-serialised to compact text so that the project reader can parse it.
    auto read = model::projectFromJson(nlohmann::json::parse(
        QJsonDocument(answer.body.value(QStringLiteral("appProject")).toObject())
            .toJson(QJsonDocument::Compact)
            .toStdString()));
    ASSERT_TRUE(read.ok());
    // Three tasks result: the model's new milestone, uid 9, joins Dig and Pour.
    ASSERT_EQ(read->tasks.size(), 3u);
    // Rescheduled by the engine: Pour starts a working day after Dig, the
    // milestone where Pour ends.
    EXPECT_EQ(read->tasks[1]->start->substr(0, 10), "2027-03-02");
    EXPECT_EQ(read->tasks[1]->finish->substr(0, 10), "2027-03-03");
    EXPECT_TRUE(read->tasks[2]->isMilestone);
    EXPECT_EQ(read->tasks[2]->start->substr(0, 10), "2027-03-03");
}

TEST_F(ChatModelOptimizer, WhatTheCoreRefusesNeverPassesAndASilentModelTimesOut)
{
    // Each case swaps the endpoint's reply and runs a job on the same upload. Every bad reply
    // gives 422 invalid_response_shape with a detail saying why. Silence is turned into 504
    // ai_timeout by the 2-second timeout.
    const struct
    {
        const char *what;
        std::optional<QByteArray> reply;
        int status;
        const char *code;
        const char *detail; // for the administrator, in the job's answer
    } cases[] = {
        {"garbage", QByteArray("<html>Bad gateway</html>"), 422, "invalid_response_shape",
         "has no message"},
        {"prose, no JSON", chatAnswer(QStringLiteral("I would start the pour earlier.")), 422,
         "invalid_response_shape", "not a JSON object"},
        {"a dependency loop",
         chatAnswer(QStringLiteral(
             R"({"tasks": [{"uid": "1", "name": "Dig", "durationDays": 3, "predecessors": [{"uid": "2"}]},
                          {"uid": "2", "name": "Pour", "durationDays": 2, "predecessors": [{"uid": "1"}]}]})")),
         422, "invalid_response_shape", "dependency loop"},
        {"a task without its duration",
         chatAnswer(QStringLiteral(R"({"tasks": [{"uid": "1", "name": "Dig"}]})")), 422,
         "invalid_response_shape", "no whole number of days"},
        {"no answer in time", std::nullopt, 504, "ai_timeout", "within 2 seconds"},
    };
    const QString id = upload();
    ASSERT_FALSE(id.isEmpty());
    for (const auto &c : cases) {
        // Capturing c by reference works because each job ends within its own iteration.
        endpoint.reply = [&](const QJsonObject &) { return c.reply; };
        const Answer answer = optimize(id, "reduce-risk");
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.body.value(QStringLiteral("error")).toString(), QLatin1String(c.code))
            << c.what;
        EXPECT_TRUE(answer.body.value(QStringLiteral("detail"))
                        .toString()
                        .contains(QLatin1String(c.detail)))
            << c.what;
        // No refused plan comes back.
        EXPECT_FALSE(answer.body.contains(QStringLiteral("appProject"))) << c.what;
    }

    // Five jobs today from this address: the sixth is over the budget.
    const Answer over = optimize(id, "level-resources");
    // The budget refusal comes when the job starts, so optimize returns it without polling.
    EXPECT_EQ(over.status, 429);
    EXPECT_EQ(over.body.value(QStringLiteral("error")).toString(),
              QStringLiteral("daily_budget_reached"));
}

} // namespace
} // namespace vs::service::test
