/*
 * Talks to the service's HTTP API and turns each answer into an Outcome that holds either a value
 * or an ApiError. convert is the public upload path: init trades a captcha token for an upload
 * token, upload sends the file bytes with that token and the install id, and an answer marked
 * "existing" is followed by a snapshot fetch that polls while the server replies 202. The plan's
 * project is then parsed by the model JSON reader. Workspace lists are read through the account
 * facade instead of the plain HTTP facility and handed to reader functions. SignedOutAccount
 * answers every fetch with a made-up 401.
 */
#include "cloud/client.h"

#include "cloud/wire.h"

#include "model/json.h"
#include "session/seams.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <coroutine>

namespace vs::cloud {
namespace {

using host::HttpRequest;
using host::HttpResponse;

// Progress labels passed to convert's Step callback.
const QString kStepUploading = QStringLiteral("Uploading a copy");
const QString kStepFetching = QStringLiteral("Fetching the schedule");

using wire::addHeader;
using wire::success;

// A success answer's JSON object; anything else fails as the general table says.
Outcome<QJsonObject> objectOf(const HttpResponse &response)
{
    // A success body that is not a JSON object is reported as though the server had answered 502
    // with no body.
    if (auto object = wire::jsonObject(response.body))
        return *object;
    return ApiError(scheduleError(502, QJsonValue::Null));
}

// Resumes the coroutine when the clock's timer fires.
struct ClockSleep
{
    // The clock must outlive the wait, since its timer callback holds the suspended handle.
    session::Clock &clock;
    int ms;
    // A zero or negative delay does not suspend at all.
    bool await_ready() const noexcept { return ms <= 0; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The coroutine is resumed from inside the timer callback.
        clock.startTimer(ms, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<host::Result<HttpResponse>> SignedOutAccount::fetch(HttpRequest request)
{
    // A made-up 401 with a JSON error body, so callers take the same path as for a real refusal;
    // finalUrl echoes the request URL.
    HttpResponse response;
    response.status = 401;
    response.statusText = "Not signed in";
    response.finalUrl = request.url;
    response.body = R"({"error":"Not signed in"})";
    co_return response;
}

ServiceClient::ServiceClient(host::HttpFacility &http,
                             session::Clock &clock,
                             Origins origins,
                             std::function<QString()> installId,
                             AccountFacade &account)
    : m_http(http)
    , m_clock(clock)
    , m_origins(std::move(origins))
    , m_installId(std::move(installId))
    , m_account(account)
{}

QUrl ServiceClient::apiUrl(const QString &path) const
{
    // The path is appended as plain text, so it carries its own leading slash and any query.
    return QUrl(m_origins.api + path);
}

HttpRequest ServiceClient::publicRequest(QByteArray method, const QString &path) const
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = apiUrl(path);
    // Only Accept is set here; each caller adds its own Content-Type and Authorization.
    addHeader(request, "Accept", "application/json");
    return request;
}

QCoro::Task<> ServiceClient::sleep(int ms)
{
    co_await ClockSleep{m_clock, ms};
}

int ServiceClient::retryDelayMs(const std::optional<QByteArray> &retryAfter)
{
    // One second is used when the header is absent or unreadable.
    double seconds = 1;
    if (retryAfter) {
        bool ok = false;
        const double value = retryAfter->trimmed().toDouble(&ok);
        if (ok && std::isfinite(value))
            seconds = value;
    }
    // Clamped to 500–5000 ms: "0.2" gives 200, raised to 500; "30" gives 30000, cut to 5000; no
    // header gives 1000.
    return int(std::min(5000.0, std::max(500.0, seconds * 1000)));
}

QCoro::Task<Outcome<QString>> ServiceClient::init(QString captchaToken)
{
    HttpRequest request = publicRequest("POST", QStringLiteral("/api/public/schedule/init"));
    addHeader(request, "Content-Type", "application/json");
    // An empty token is sent as JSON null rather than an empty string.
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("captchaToken"),
                                              captchaToken.isEmpty() ? QJsonValue()
                                                                     : QJsonValue(captchaToken)}})
                       .toJson(QJsonDocument::Compact);
    const auto sent = co_await m_http.send(request);
    if (!sent)
        co_return ApiError(NetworkError{sent.error()});
    // For a non-2xx answer, the status and the parsed error body decide the message.
    if (!success(sent->status))
        co_return ApiError(scheduleError(sent->status, errorBody(sent->body)));
    const auto object = objectOf(sent.value());
    if (const auto *failed = std::get_if<ApiError>(&object))
        co_return *failed;
    const QJsonValue token = std::get<QJsonObject>(object).value(QStringLiteral("uploadToken"));
    // A missing, non-string or empty uploadToken is treated like a 502.
    if (!token.isString() || token.toString().isEmpty())
        co_return ApiError(scheduleError(502, QJsonValue::Null));
    co_return token.toString();
}

QCoro::Task<Outcome<QJsonObject>>
ServiceClient::upload(QByteArray bytes, QString fileName, QString uploadToken)
{
    HttpRequest request
        = publicRequest("POST", QStringLiteral("/api/public/schedule/desktop/upload"));
    // The file name is added only when present and is percent-encoded, so spaces or "&" stay
    // inside the value; setQuery replaces the whole query.
    if (!fileName.isEmpty())
        request.url.setQuery(QStringLiteral("filename=")
                             + QString::fromLatin1(QUrl::toPercentEncoding(fileName)));
    addHeader(request, "Content-Type", "application/octet-stream");
    // The upload token comes from init; the install id is read again at each upload.
    addHeader(request, "Authorization", "Bearer " + uploadToken.toUtf8());
    addHeader(request, "X-Velmora-Install-Id", m_installId().toUtf8());
    request.body = std::move(bytes);
    const auto sent = co_await m_http.send(request);
    if (!sent)
        co_return ApiError(NetworkError{sent.error()});
    if (!success(sent->status))
        co_return ApiError(scheduleError(sent->status, errorBody(sent->body)));
    co_return objectOf(sent.value());
}

QCoro::Task<Outcome<QJsonObject>> ServiceClient::pollWhile202(
    HttpRequest request, std::shared_ptr<host::AbortSignal> abort, int limitMs)
{
    // Elapsed time is measured on the injected clock from before the first send.
    const QDateTime started = m_clock.now();
    for (;;) {
        // Abort is checked before each send and again after it, so an abort raised while a request
        // was in flight wins over whatever came back.
        if (abort && abort->isAborted())
            co_return ApiError(Aborted{});
        const auto sent = co_await m_http.send(request, abort);
        if (abort && abort->isAborted())
            co_return ApiError(Aborted{});
        if (!sent)
            co_return ApiError(NetworkError{sent.error()});
        if (sent->status == 202) {
            // The limit is checked only after a 202 and before sleeping, so the total can exceed
            // limitMs by up to one retry delay plus one request.
            if (started.msecsTo(m_clock.now()) > limitMs)
                co_return ApiError(ScheduleTimeoutError{});
            co_await sleep(retryDelayMs(sent->header("Retry-After")));
            continue;
        }
        if (!success(sent->status))
            co_return ApiError(scheduleError(sent->status, errorBody(sent->body)));
        // Any other 2xx ends the loop with its object.
        co_return objectOf(sent.value());
    }
}

QCoro::Task<Outcome<QJsonObject>> ServiceClient::snapshot(QString analysisId,
                                                          QString snapshotToken,
                                                          std::shared_ptr<host::AbortSignal> abort)
{
    // The analysis id is escaped as one path segment.
    HttpRequest request = publicRequest("GET", QStringLiteral("/api/public/schedule/snapshot/")
                                                   + wire::pathSegment(analysisId));
    addHeader(request, "Authorization", "Bearer " + snapshotToken.toUtf8());
    auto answer = co_await pollWhile202(request, abort);
    co_return answer;
}

QCoro::Task<Outcome<ConvertedPlan>> ServiceClient::convert(QByteArray bytes,
                                                           QString fileName,
                                                           QString captchaToken,
                                                           Step step,
                                                           std::shared_ptr<host::AbortSignal> abort)
{
    // Reported before init, so the uploading label covers both init and upload.
    step(kStepUploading);
    const auto token = co_await init(captchaToken);
    if (const auto *failed = std::get_if<ApiError>(&token))
        co_return *failed;
    // Abort is checked only between stages; init and upload take no abort signal, so each runs to
    // completion once started.
    if (abort && abort->isAborted())
        co_return ApiError(Aborted{});
    const auto uploaded = co_await upload(std::move(bytes), fileName, std::get<QString>(token));
    if (const auto *failed = std::get_if<ApiError>(&uploaded))
        co_return *failed;
    if (abort && abort->isAborted())
        co_return ApiError(Aborted{});
    const QJsonObject &answer = std::get<QJsonObject>(uploaded);

    ConvertedPlan plan;
    // Missing fields become empty strings.
    plan.analysisId = answer.value(QStringLiteral("analysisId")).toString();
    plan.snapshotToken = answer.value(QStringLiteral("snapshotToken")).toString();
    QJsonObject source = answer;
    // For "existing", the plan is taken from the polled snapshot instead of the upload answer, and
    // warnings are collected only from a fresh upload answer, skipping non-strings and duplicates.
    if (answer.value(QStringLiteral("status")).toString() == QLatin1String("existing")) {
        step(kStepFetching);
        const auto fetched = co_await snapshot(plan.analysisId, plan.snapshotToken, abort);
        if (const auto *failed = std::get_if<ApiError>(&fetched))
            co_return *failed;
        source = std::get<QJsonObject>(fetched);
    } else {
        for (const QJsonValue &warning : answer.value(QStringLiteral("warnings")).toArray())
            if (warning.isString() && !plan.warnings.contains(warning.toString()))
                plan.warnings << warning.toString();
    }
    plan.source = source.value(QStringLiteral("source")).toString();
    // readFields stays unset when absent or not an array, and an empty array gives an empty list,
    // so callers can tell the two cases apart.
    if (source.value(QStringLiteral("readFields")).isArray()) {
        plan.readFields.emplace();
        for (const QJsonValue &field : source.value(QStringLiteral("readFields")).toArray())
            if (field.isString())
                *plan.readFields << field.toString();
    }
    // The project object is written back to compact text and parsed without exceptions; a missing
    // project serialises as an empty object.
    const QByteArray projectText = QJsonDocument(source.value(QStringLiteral("project")).toObject())
                                       .toJson(QJsonDocument::Compact);
    auto read
        = model::projectFromJson(nlohmann::json::parse(projectText.toStdString(), nullptr, false));
    // The isObject test rejects an absent or non-object project even if the reader accepted the
    // empty object.
    if (!read || !source.value(QStringLiteral("project")).isObject()) {
        ScheduleApiError error = scheduleError(502, QJsonValue::Null);
        error.userMessage
            = QStringLiteral("Velmora answered with a plan this program cannot read.");
        co_return ApiError(error);
    }
    plan.project = std::make_shared<const model::Project>(std::move(read).value());
    co_return plan;
}

QCoro::Task<Outcome<QJsonValue>> ServiceClient::workspaceGet(QString path, Purpose purpose)
{
    // Sent through the account facade instead of m_http; when signed out, that facade's 401
    // becomes a workspace error.
    HttpRequest request;
    request.url = apiUrl(path);
    addHeader(request, "Accept", "application/json");
    const auto sent = co_await m_account.fetch(request);
    if (!sent)
        co_return ApiError(NetworkError{sent.error()});
    // Failures are worded according to the purpose of the read.
    if (!success(sent->status))
        co_return ApiError(workspaceError(purpose, sent->status, errorBody(sent->body)));
    // The success body is parsed with the same errorBody helper and handed to the caller's reader.
    co_return errorBody(sent->body);
}

namespace {

// Passes an ApiError through unchanged; otherwise runs the reader on the JSON value.
template<typename T>
Outcome<T> readWith(const Outcome<QJsonValue> &answer, Outcome<T> (*reader)(const QJsonValue &))
{
    if (const auto *failed = std::get_if<ApiError>(&answer))
        return *failed;
    return reader(std::get<QJsonValue>(answer));
}

} // namespace

QCoro::Task<Outcome<std::vector<ProjectSummary>>> ServiceClient::projects()
{
    // Hides app containers and sorts by name, ascending.
    const auto answer = co_await workspaceGet(
        QStringLiteral("/api/projects?appContainers=hide&sortBy=name&sortDir=asc"), Purpose::Open);
    co_return readWith(answer, &readProjects);
}

QCoro::Task<Outcome<std::vector<TemplateSummary>>> ServiceClient::templates()
{
    const auto answer = co_await workspaceGet(QStringLiteral("/api/templates"), Purpose::Template);
    co_return readWith(answer, &readTemplates);
}

QCoro::Task<Outcome<std::vector<BaselineSummary>>> ServiceClient::baselines(QString projectId)
{
    // The project id is percent-encoded so a character such as "&" cannot split the query.
    const auto answer
        = co_await workspaceGet(QStringLiteral("/api/baselines?projectId=")
                                    + QString::fromLatin1(QUrl::toPercentEncoding(projectId)),
                                Purpose::Open);
    co_return readWith(answer, &readBaselines);
}

QCoro::Task<Outcome<std::vector<EpicSummary>>> ServiceClient::epics(QString projectId)
{
    const auto answer
        = co_await workspaceGet(QStringLiteral("/api/epics?projectId=")
                                    + QString::fromLatin1(QUrl::toPercentEncoding(projectId)),
                                Purpose::Epic);
    co_return readWith(answer, &readEpics);
}

} // namespace vs::cloud
