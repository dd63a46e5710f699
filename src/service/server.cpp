/*
 * Builds the HTTP service: a TCP listener whose sockets pass through a guard that rejects
 * oversized bodies, the public schedule routes, and the mounting of the route groups from the
 * other service files. Each route handler either answers inline, timing itself through `answered`,
 * or hands slow work to `onPool`, which logs when the worker finishes. Storage goes through the
 * shared `Store`. Expired data is purged when the server starts and then every hour. Request
 * validation happens before any storage call or budget is spent, and every error body uses
 * `error`'s shape of a code plus an optional message.
 */
#include "service/server.h"

#include "service/chatmodel.h"
#include "service/comments.h"
#include "service/conversion.h"
#include "service/health.h"
#include "service/humancheck.h"
#include "service/invitations.h"
#include "service/leveling.h"
#include "service/oauth.h"
#include "service/optimizer.h"
#include "service/projects.h"
#include "service/publishing.h"
#include "service/sharing.h"
#include "service/signup.h"
#include "service/webpages.h"
#include "service/workbook.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

#include "vs_config.h"

namespace vs::service {
namespace {

using Status = QHttpServerResponse::StatusCode;

// Lifetime in seconds of the token from /init that allows one desktop upload: 900.
constexpr int kUploadTokenSeconds = 15 * 60;
// Uploaded copies and what was made of them go after a day.
constexpr int kKeepSeconds = 24 * 60 * 60;
// Lifetime in seconds of a resource-leveler hand-off token: 600.
constexpr int kHandoffSeconds = 10 * 60;

// Today as the core counts days (since 1970-01-01, UTC).
qint64 todayDay()
{
    // Subtracting the Julian day of 1970-01-01 makes that day 0 and the day after it 1.
    return QDateTime::currentDateTimeUtc().date().toJulianDay() - QDate(1970, 1, 1).toJulianDay();
}

QJsonObject error(const char *code, const QString &message = {})
{
    // The body is always {"error": code}, plus "message" only when one is given.
    QJsonObject body{{QStringLiteral("error"), QString::fromLatin1(code)}};
    if (!message.isEmpty())
        body.insert(QStringLiteral("message"), message);
    return body;
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    // Methods not listed here are logged as OTHER.
    default: return "OTHER";
    }
}

// Answers and logs; `started` is when the request reached its handler.
QHttpServerResponse answered(const QHttpServerRequest &request,
                             const QElapsedTimer &started,
                             QHttpServerResponse response)
{
    logRequest(methodName(request.method()), request.url().path(), int(response.statusCode()),
               started.elapsed());
    return response;
}

QHttpServerResponse json(const QJsonObject &body, Status status = Status::Ok)
{
    return QHttpServerResponse(body, status);
}

// The JSON object of a request, or the error to answer.
std::variant<QJsonObject, QHttpServerResponse> jsonBody(const QHttpServerRequest &request)
{
    // The size is checked before parsing, so an oversized body is never parsed.
    const QByteArray body = request.body();
    if (body.size() > kMaxJsonBytes)
        return json(
            error("body_too_large", QStringLiteral("The request body is larger than 1 MB.")),
            Status::PayloadTooLarge);
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    // Valid JSON whose top level is an array or a scalar is refused just like malformed text.
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        return json(error("invalid_json", QStringLiteral("The request body is not a JSON object.")),
                    Status::BadRequest);
    return document.object();
}

std::optional<QString> bearer(const QHttpServerRequest &request)
{
    const QByteArray header = request.value("Authorization");
    // The scheme match is case-sensitive and needs exactly one space; a header longer than 512
    // bytes is refused before any copying.
    if (!header.startsWith("Bearer ") || header.size() > 512)
        return std::nullopt;
    // Skips the 7 characters of "Bearer " and trims surrounding whitespace.
    const QByteArray token = header.mid(7).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(token);
}

bool printable(const QString &text)
{
    // Any Unicode control character, such as a newline or a tab, makes the text unprintable.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

// Sits in front of Qt's HTTP server on every connection and refuses a body
// over the upload limit before it is read into memory: by its stated length
// when the headers say it, else once that many bytes have arrived.
class BodyGuard : public QObject
{
public:
    explicit BodyGuard(QTcpSocket *socket)
        : QObject(socket)
        , m_socket(socket)
    {
        // Connected before the server's own reader, so this runs first.
        connect(socket, &QTcpSocket::readyRead, this, &BodyGuard::arrived);
        // Once a response has been written, the per-request state resets, so the next request on a
        // kept-alive connection is measured from zero and its header is read anew.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            m_received = 0;
            m_headerSeen = false;
            m_method.clear();
            m_path.clear();
        });
    }

private:
    void arrived()
    {
        // After a refusal, any further input is drained and dropped, so the server's reader gets
        // nothing.
        if (m_refused) {
            m_socket->readAll();
            return;
        }
        if (!m_headerSeen) {
            // `peek` looks at the header without consuming it, so the server's reader still
            // receives the full request. Only the first 16 KiB are searched for the blank line
            // that ends the header.
            const QByteArray head = m_socket->peek(16 * 1024);
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end >= 0) {
                m_headerSeen = true;
                // The request line, for the log: method and path, never the query.
                const QList<QByteArray> request = head.left(head.indexOf('\r')).split(' ');
                m_method = request.value(0);
                m_path = QString::fromUtf8(request.value(1).split('?').value(0));
                // A stated Content-Length above the limit is refused before any body bytes arrive;
                // an unparsable value becomes 0 and passes this check.
                for (const QByteArray &line : head.left(end).split('\n')) {
                    const qsizetype colon = line.indexOf(':');
                    if (colon > 0
                        && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive)
                               == 0
                        && line.mid(colon + 1).trimmed().toLongLong() > kMaxUploadBytes)
                        return refuse();
                }
            }
        }
        // Bytes counted across readyRead signals. The 64 KiB allowance above the limit leaves room
        // for headers, so a body just under the limit is not refused.
        m_received += m_socket->bytesAvailable();
        if (m_received > kMaxUploadBytes + 64 * 1024)
            refuse();
    }

    // Sends a 413 JSON answer directly on the socket, logs it with 0 ms, and closes the
    // connection. Pending input is dropped first so the server never parses it.
    void refuse()
    {
        m_refused = true;
        const QByteArray body
            = QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("file_too_large")},
                                        {QStringLiteral("limitBytes"), double(kMaxUploadBytes)}})
                  .toJson(QJsonDocument::Compact);
        m_socket->readAll();
        m_socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\n"
                        "Connection: close\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // A dash stands in for the method or path when the header was never seen.
        logRequest(m_method.isEmpty() ? QByteArray("-") : m_method,
                   m_path.isEmpty() ? QStringLiteral("-") : m_path, 413, 0);
        m_socket->disconnectFromHost();
    }

    QTcpSocket *m_socket;
    qint64 m_received = 0;
    bool m_headerSeen = false;
    bool m_refused = false;
    QByteArray m_method;
    QString m_path;
};

class GuardedTcpServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    // Each accepted socket gets its `BodyGuard` before it is queued for the HTTP server. The guard
    // is a child of the socket, so it is deleted with the socket.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        // If the descriptor cannot be adopted, the socket is deleted and the connection is
        // dropped.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        new BodyGuard(socket);
        addPendingConnection(socket);
    }
};

} // namespace

void logRequest(const QByteArray &method, const QString &path, int status, qint64 ms)
{
    // Each line holds method, path, status and elapsed milliseconds, flushed at once so lines
    // appear immediately.
    std::fprintf(stderr, "%s %s %d %lldms\n", method.constData(), path.toUtf8().constData(), status,
                 static_cast<long long>(ms));
    std::fflush(stderr);
}

Server::Server(Store &store, ServerOptions options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_options(std::move(options))
    , m_humanCheck(m_options.humanCheckSecret.isEmpty()
                       ? nullptr
                       : std::make_unique<HumanCheck>(m_options.humanCheckSecret,
                                                      m_options.humanCheckMaxNumber))
    , m_http(std::make_unique<QHttpServer>())
{
    // Uses at least 2 worker threads even on a machine that reports one core.
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    // Optimizer jobs that need the language model run on their own pool of 8 threads, apart from
    // `m_pool`.
    m_modelPool.setMaxThreadCount(8);
    addRoutes();
}

Server::~Server()
{
    // The HTTP server is destroyed first so no new work is queued; pool jobs capture `this`, so
    // the pool is then waited on before the members they use are destroyed.
    m_http.reset();
    m_pool.waitForDone();
}

std::optional<QString> Server::start()
{
    // The listener is a child of `m_http`, so it is destroyed with the HTTP server.
    auto *tcp = new GuardedTcpServer(m_http.get());
    if (!tcp->listen(m_options.address, m_options.port))
        return QStringLiteral("Could not listen on %1:%2: %3")
            .arg(m_options.address.toString())
            .arg(m_options.port)
            .arg(tcp->errorString());
    m_http->bind(tcp);
    // Read back from the socket, so asking for port 0 yields the port the system actually picked.
    m_port = tcp->serverPort();
    m_store.purge(QDateTime::currentDateTimeUtc(), kKeepSeconds);
    m_purge = new QTimer(this);
    connect(m_purge, &QTimer::timeout, this,
            [this] { m_store.purge(QDateTime::currentDateTimeUtc(), kKeepSeconds); });
    // Runs the purge every 3,600,000 ms, an hour, after the one done at start.
    m_purge->start(60 * 60 * 1000);
    return std::nullopt;
}

QFuture<QHttpServerResponse> Server::onPool(const QHttpServerRequest &request,
                                            std::function<QHttpServerResponse()> work)
{
    // The timer starts before the job is queued, so the logged time includes any wait for a free
    // thread.
    QElapsedTimer started;
    started.start();
    const QByteArray method = methodName(request.method());
    const QString path = request.url().path();
    // The method and path are copied out of the request so the log line can still be written after
    // the handler has returned.
    return QtConcurrent::run(&m_pool, [work = std::move(work), method, path, started] {
        QHttpServerResponse response = work();
        logRequest(method, path, int(response.statusCode()), started.elapsed());
        return response;
    });
}

void Server::addRoutes()
{
    using Method = QHttpServerRequest::Method;

    if (m_humanCheck)
        addHumanCheckRoutes(*m_http, *m_humanCheck);

    // The address people reach this server at, as its operator gave it.
    m_http->route(QStringLiteral("/api/health"), Method::Get,
                  [this](const QHttpServerRequest &request) {
                      QElapsedTimer started;
                      started.start();
                      QJsonObject body{{QStringLiteral("status"), QStringLiteral("ok")},
                                       {QStringLiteral("version"), QStringLiteral(VS_VERSION)}};
                      if (!m_options.publicOrigin.isEmpty())
                          body.insert(QStringLiteral("publicOrigin"), m_options.publicOrigin);
                      return answered(request, started, json(body));
                  });

    m_http->route(
        QStringLiteral("/api/public/schedule/init"), Method::Post,
        [this](const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            auto body = jsonBody(request);
            if (auto *failed = std::get_if<QHttpServerResponse>(&body))
                return answered(request, started, std::move(*failed));
            const QJsonObject object = std::get<QJsonObject>(body);
            const QJsonValue captcha = object.value(QStringLiteral("captchaToken"));
            // A missing or null `captchaToken` is accepted and read as empty text; any other
            // non-text value is refused.
            if (!captcha.isUndefined() && !captcha.isNull() && !captcha.isString())
                return answered(
                    request, started,
                    json(error("invalid_request", QStringLiteral("captchaToken must be text.")),
                         Status::BadRequest));
            // When the option requires a human check but no `HumanCheck` was built, every request
            // here gets 403.
            if (m_options.humanCheck
                && !(m_humanCheck
                     && m_humanCheck->redeem(m_store, captcha.toString(),
                                             QDateTime::currentDateTimeUtc())))
                return answered(request, started, json(error("captcha_failed"), Status::Forbidden));
            const QString token
                = m_store.issueUploadToken(QDateTime::currentDateTimeUtc(), kUploadTokenSeconds);
            if (token.isEmpty())
                return answered(request, started,
                                json(error("storage_failed"), Status::InternalServerError));
            return answered(request, started,
                            json({{QStringLiteral("uploadToken"), token},
                                  {QStringLiteral("expiresInSec"), kUploadTokenSeconds}}));
        });

    m_http->route(
        QStringLiteral("/api/public/schedule/desktop/upload"), Method::Post,
        [this](const QHttpServerRequest &request) -> QFuture<QHttpServerResponse> {
            QElapsedTimer started;
            started.start();
            // Wraps an inline answer in an already-finished future so this handler has a single
            // return type alongside `onPool`.
            const auto ready = [&](QHttpServerResponse response) {
                QFutureInterface<QHttpServerResponse> promise;
                promise.reportStarted();
                promise.reportAndMoveResult(answered(request, started, std::move(response)));
                promise.reportFinished();
                return promise.future();
            };
            const QByteArray bytes = request.body();
            // A second check after `BodyGuard`, on the body actually received.
            if (bytes.size() > kMaxUploadBytes)
                return ready(json({{QStringLiteral("error"), QStringLiteral("file_too_large")},
                                   {QStringLiteral("limitBytes"), double(kMaxUploadBytes)}},
                                  Status::PayloadTooLarge));
            const QString fileName
                = request.query().queryItemValue(QStringLiteral("filename"), QUrl::FullyDecoded);
            const QString installId = QString::fromUtf8(request.value("X-Velmora-Install-Id"));
            // Limits are 255 characters for the file name and 100 for the install id, and neither
            // may contain control characters.
            if (fileName.size() > 255 || !printable(fileName) || installId.size() > 100
                || !printable(installId))
                return ready(
                    json(error("invalid_request",
                               QStringLiteral("The file name or install id is not valid.")),
                         Status::BadRequest));
            if (bytes.isEmpty())
                return ready(json(error("empty_file", QStringLiteral("The upload held no bytes.")),
                                  Status::BadRequest));
            // The upload token is checked last of the inline checks, so a request refused earlier
            // never calls `takeUploadToken`.
            const auto token = bearer(request);
            if (!token || !m_store.takeUploadToken(*token, QDateTime::currentDateTimeUtc()))
                return ready(
                    json(error("invalid_upload_token",
                               QStringLiteral("The permission to upload has expired. Open the "
                                              "file again.")),
                         Status::Unauthorized));
            return onPool(request, [this, bytes, fileName, installId] {
                const QDateTime at = QDateTime::currentDateTimeUtc();
                // The SHA-256 of the bytes identifies the upload: the same bytes answer the stored
                // analysis as "existing" instead of converting again.
                const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
                QString snapshotToken;
                if (const auto existing = m_store.existingAnalysis(sha, at, &snapshotToken))
                    return json({{QStringLiteral("status"), QStringLiteral("existing")},
                                 {QStringLiteral("analysisId"), *existing},
                                 {QStringLiteral("snapshotToken"), snapshotToken}});
                auto result = convertFile(bytes, fileName);
                // A conversion refusal carries its own code, message and HTTP status, which are
                // answered as given.
                if (auto *refused = std::get_if<ConversionRefusal>(&result)) {
                    QJsonObject body{{QStringLiteral("error"), refused->code},
                                     {QStringLiteral("message"), refused->message}};
                    return json(body, Status(refused->status));
                }
                const Converted &converted = std::get<Converted>(result);
                Store::Analysis analysis;
                analysis.source = converted.source;
                analysis.projectJson = converted.projectJson;
                analysis.readFields = converted.readFields;
                analysis.warnings = converted.warnings;
                // `addAnalysis` fills `snapshotToken`, which the client then sends as the bearer
                // token for the snapshot route.
                const QString id
                    = m_store.addAnalysis(analysis, sha, installId, at, &snapshotToken);
                if (id.isEmpty())
                    return json(error("storage_failed"), Status::InternalServerError);
                QJsonObject body{
                    {QStringLiteral("status"), QStringLiteral("created")},
                    {QStringLiteral("analysisId"), id},
                    {QStringLiteral("snapshotToken"), snapshotToken},
                    {QStringLiteral("project"),
                     QJsonDocument::fromJson(converted.projectJson).object()},
                    {QStringLiteral("source"), converted.source},
                    {QStringLiteral("warnings"), QJsonArray::fromStringList(converted.warnings)},
                    {QStringLiteral("readFields"),
                     QJsonArray::fromStringList(converted.readFields)}};
                return json(body);
            });
        });

    m_http->route(QStringLiteral("/api/public/schedule/snapshot/<arg>"), Method::Get,
                  [this](const QString &id, const QHttpServerRequest &request) {
                      QElapsedTimer started;
                      started.start();
                      const auto token = bearer(request);
                      // A missing bearer token or an id over 100 characters skips the lookup, so
                      // every failure answers the same 404.
                      const auto found
                          = token && id.size() <= 100
                                ? m_store.analysis(id, *token, QDateTime::currentDateTimeUtc())
                                : std::nullopt;
                      if (!found)
                          return answered(request, started,
                                          json(error("analysis_not_found"), Status::NotFound));
                      return answered(request, started,
                                      json({{QStringLiteral("project"),
                                             QJsonDocument::fromJson(found->projectJson).object()},
                                            {QStringLiteral("source"), found->source},
                                            {QStringLiteral("readFields"),
                                             QJsonArray::fromStringList(found->readFields)}}));
                  });

    m_http->route(QStringLiteral("/api/public/schedule/teaser/<arg>"), Method::Get,
                  [this](const QString &id,
                         const QHttpServerRequest &request) -> QFuture<QHttpServerResponse> {
                      // Assessing a large plan takes a while: off the event loop.
                      return onPool(request, [this, id] {
                          const auto found
                              = id.size() <= 100 ? m_store.analysisForReport(id) : std::nullopt;
                          if (!found)
                              return json(error("analysis_not_found"), Status::NotFound);
                          const qint64 today = todayDay();
                          // A teaser that cannot be made from the stored project answers 422, not
                          // 404.
                          const auto teaser
                              = healthTeaserOf(found->projectJson, found->readFields, today);
                          if (!teaser)
                              return json(error("snapshot_invalid"), Status::UnprocessableEntity);
                          return json({{QStringLiteral("teaser"), *teaser}});
                      });
                  });

    // The resource leveler: a hand-off from a check, a run started with it,
    // and the run's report.
    m_http->route(
        QStringLiteral("/api/public/schedule/handoff/resource-leveler"), Method::Post,
        [this](const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            auto body = jsonBody(request);
            if (auto *failed = std::get_if<QHttpServerResponse>(&body))
                return answered(request, started, std::move(*failed));
            const QJsonObject object = std::get<QJsonObject>(body);
            const QJsonValue id = object.value(QStringLiteral("analysisId"));
            const QJsonValue token = object.value(QStringLiteral("snapshotToken"));
            // `analysisId` must be text of at most 100 characters; `snapshotToken` may be absent,
            // null or text.
            if (!id.isString() || id.toString().size() > 100
                || !(token.isUndefined() || token.isNull() || token.isString()))
                return answered(
                    request, started,
                    json(error("invalid_request", QStringLiteral("analysisId must be text, and "
                                                                 "snapshotToken text when given.")),
                         Status::BadRequest));
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // With a snapshot token the analysis must match that token; without one, any analysis
            // still kept for reports is enough.
            const bool found
                = token.isString()
                      ? m_store.analysis(id.toString(), token.toString(), now).has_value()
                      : m_store.analysisForReport(id.toString()).has_value();
            if (!found)
                return answered(request, started,
                                json(error("source_analysis_not_found"), Status::NotFound));
            const QString handoff = m_store.issueHandoff(id.toString(), now, kHandoffSeconds);
            if (handoff.isEmpty())
                return answered(request, started,
                                json(error("storage_failed"), Status::InternalServerError));
            return answered(request, started, json({{QStringLiteral("handoffToken"), handoff}}));
        });

    m_http->route(
        QStringLiteral("/api/public/resource-leveler/from-handoff"), Method::Post,
        [this](const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            auto body = jsonBody(request);
            if (auto *failed = std::get_if<QHttpServerResponse>(&body))
                return answered(request, started, std::move(*failed));
            const QJsonValue token
                = std::get<QJsonObject>(body).value(QStringLiteral("handoffToken"));
            // The hand-off token must be text of at most 200 characters.
            if (!token.isString() || token.toString().size() > 200)
                return answered(
                    request, started,
                    json(error("invalid_request", QStringLiteral("handoffToken must be text.")),
                         Status::BadRequest));
            // The budget is counted per remote address and day, and it is taken before the
            // hand-off is checked.
            if (!m_store.takeDailyUse(QStringLiteral("leveler"), request.remoteAddress().toString(),
                                      todayDay(), m_options.levelerDailyLimit))
                return answered(request, started,
                                json(error("daily_budget_reached"), Status::TooManyRequests));
            const auto run
                = m_store.startLevelerRun(token.toString(), QDateTime::currentDateTimeUtc());
            // An unknown, expired or already used hand-off answers 409.
            if (!run)
                return answered(request, started,
                                json(error("invalid_or_consumed_handoff"), Status::Conflict));
            return answered(request, started, json({{QStringLiteral("analysisId"), *run}}));
        });

    m_http->route(QStringLiteral("/api/public/resource-leveler/report/<arg>"), Method::Get,
                  [this](const QString &id,
                         const QHttpServerRequest &request) -> QFuture<QHttpServerResponse> {
                      return onPool(request, [this, id] {
                          // An unknown run is 404. A run whose source analysis has since been
                          // purged is 410 Gone, and a source that cannot be levelled is 422.
                          const auto source
                              = id.size() <= 100 ? m_store.levelerRunAnalysis(id) : std::nullopt;
                          if (!source)
                              return json(error("analysis_not_found"), Status::NotFound);
                          const auto found = m_store.analysisForReport(*source);
                          if (!found)
                              return json(error("source_plan_expired"), Status::Gone);
                          const qint64 today = todayDay();
                          const auto report = levelingReportOf(found->projectJson, today);
                          if (!report)
                              return json(error("source_plan_invalid"),
                                          Status::UnprocessableEntity);
                          return json({{QStringLiteral("report"), *report}});
                      });
                  });
    addOAuthRoutes(*m_http, m_store, m_options, m_pool);
    addProjectRoutes(*m_http, m_store, m_options, m_pool);
    addPublishingRoutes(*m_http, m_store, m_options, m_pool);
    addSharingRoutes(*m_http, m_store, m_options, m_pool);
    addInvitationRoutes(*m_http, m_store, m_options, m_pool);
    addCommentRoutes(*m_http, m_store, m_options);
    addSignUpRoutes(*m_http, m_store, m_options, m_pool);
    addWorkbookRoutes(*m_http);
    addWebPages(*m_http, m_store, m_options, m_pool);

    // The plan optimizer: a job on the worker pool, polled until it answers.
    m_http->route(
        QStringLiteral("/api/public/ai-gantt/optimize-from-analysis"), Method::Post,
        [this](const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            auto body = jsonBody(request);
            if (auto *failed = std::get_if<QHttpServerResponse>(&body))
                return answered(request, started, std::move(*failed));
            const QJsonObject object = std::get<QJsonObject>(body);
            const QJsonValue id = object.value(QStringLiteral("analysisId"));
            const QJsonValue focus = object.value(QStringLiteral("focus"));
            const QJsonValue notes = object.value(QStringLiteral("extraNotes"));
            // The only focus values accepted; any other text is refused.
            static const QStringList kFocuses
                = {QStringLiteral("level-resources"), QStringLiteral("compress-timeline"),
                   QStringLiteral("reduce-risk")};
            // `extraNotes` may be absent, null or text of at most 600 characters, and is read as
            // empty text when absent.
            if (!id.isString() || id.toString().size() > 100 || !focus.isString()
                || !kFocuses.contains(focus.toString())
                || !(notes.isUndefined() || notes.isNull()
                     || (notes.isString() && notes.toString().size() <= 600)))
                return answered(
                    request, started,
                    json(error("invalid_request",
                               QStringLiteral("analysisId must be text, focus one of "
                                              "level-resources, compress-timeline or reduce-risk, "
                                              "and extraNotes text of at most 600 characters.")),
                         Status::BadRequest));
            // Rewrites that need a language model are off until one is configured.
            if (!optimizesWithoutModel(focus.toString()) && !m_options.chatModel)
                return answered(request, started,
                                json(error("ai_gantt_disabled"), Status::ServiceUnavailable));
            // The analysis must exist before any daily budget is spent.
            const auto found = m_store.analysisForReport(id.toString());
            if (!found)
                return answered(request, started,
                                json(error("source_analysis_not_found"), Status::NotFound));
            if (!m_store.takeDailyUse(QStringLiteral("optimizer"),
                                      request.remoteAddress().toString(), todayDay(),
                                      m_options.optimizerDailyLimit))
                return answered(request, started,
                                json(error("daily_budget_reached"), Status::TooManyRequests));
            // The job is stored before work starts, so a poll that arrives at once already finds
            // it.
            const QString job = m_store.addOptimizeJob(id.toString(), focus.toString(),
                                                       QDateTime::currentDateTimeUtc());
            if (job.isEmpty())
                return answered(request, started,
                                json(error("storage_failed"), Status::InternalServerError));
            const QByteArray projectJson = found->projectJson;
            const QString chosen = focus.toString();
            const QString extraNotes = notes.toString();
            // The model-free rewrite runs on `m_pool`; rewrites that use the language model run on
            // `m_modelPool`.
            QThreadPool &pool = optimizesWithoutModel(chosen) ? m_pool : m_modelPool;
            // The worker records its status and body with `finishOptimizeJob`, which the polling
            // route then returns. The handler answers 202 right away with the job id.
            pool.start([this, job, projectJson, chosen, extraNotes] {
                const qint64 today = todayDay();
                const OptimizeAnswer answer
                    = optimizesWithoutModel(chosen)
                          ? levelResourcesRewrite(projectJson, today, job)
                          : rewriteWithChatModel(*m_options.chatModel, projectJson, chosen,
                                                 extraNotes, today, job);
                m_store.finishOptimizeJob(
                    job, answer.status, QJsonDocument(answer.body).toJson(QJsonDocument::Compact));
            });
            return answered(request, started,
                            json({{QStringLiteral("jobId"), job}}, Status::Accepted));
        });

    m_http->route(
        QStringLiteral("/api/public/ai-gantt/optimize-job/<arg>"), Method::Get,
        [this](const QString &id, const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            const auto job = id.size() <= 100 ? m_store.optimizeJob(id) : std::nullopt;
            if (!job)
                return answered(request, started, json(error("job_not_found"), Status::NotFound));
            // A stored status of 202 means the job has not finished; the stored body is ignored
            // and "running" is answered instead.
            if (job->first == 202) {
                QHttpServerResponse running = json(
                    {{QStringLiteral("status"), QStringLiteral("running")}}, Status::Accepted);
                return answered(request, started, std::move(running));
            }
            // A finished job is answered with its stored status and JSON body.
            return answered(
                request, started,
                json(QJsonDocument::fromJson(job->second).object(), Status(job->first)));
        });

    // Unknown paths get the same JSON error shape as other failures. This handler writes and logs
    // its reply itself, because `answered` needs a returned response.
    m_http->setMissingHandler([](const QHttpServerRequest &request,
                                 QHttpServerResponder &&responder) {
        QElapsedTimer started;
        started.start();
        responder.write(
            QJsonDocument(error(
                "not_found", QStringLiteral("There is no such address on this Velmora server."))),
            QHttpServerResponder::StatusCode::NotFound);
        logRequest(methodName(request.method()), request.url().path(), 404, started.elapsed());
    });
}

} // namespace vs::service
