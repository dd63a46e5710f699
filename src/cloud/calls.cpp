// The service calls beyond converting a file: the health teaser, the tools,
// the import workbook, and the workspace's projects, links and templates.

#include "cloud/client.h"
#include "cloud/wire.h"
#include "session/seams.h"

#include <QRandomGenerator>

namespace vs::cloud {
namespace {

using host::HttpRequest;
using host::HttpResponse;
using wire::addHeader;
using wire::success;

// Shown for every template download failure except 429, which keeps the general message.
const QString kTemplateFailed
    = QStringLiteral("The template could not be downloaded. Check your connection and try again.");

// Reads a string field. A number is written with 17 significant digits so large integer ids come
// through whole: 12345 gives "12345". Any other value, or a missing key, gives an empty string,
// which callers treat as missing.
QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString())
        return value.toString();
    // Ids may come as numbers.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

// Only strings count; a number, null or a missing key gives nullopt.
std::optional<QString> optionalText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// Non-numbers and non-finite numbers both read as 0.
double numberOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() && std::isfinite(value.toDouble()) ? value.toDouble() : 0;
}

// Tools failures go through scheduleError with the tools flag set.
ApiError toolsFailure(int status, const QJsonValue &body)
{
    return ApiError(scheduleError(status, body, true));
}

// A JSON answer that lacks what the call needs reads as a broken answer.
ApiError brokenAnswer(bool tools)
{
    // Reported as a 502 with a null body: the call succeeded, but its JSON was not an object or
    // lacked what the call needs.
    return ApiError(scheduleError(502, QJsonValue::Null, tools));
}

// The workspace counterpart, with the wording chosen by purpose.
ApiError brokenWorkspaceAnswer(Purpose purpose)
{
    return ApiError(workspaceError(purpose, 502, QJsonValue::Null));
}

// An import the service answered without what it must carry, in the words
// publishing shows.
ApiError importFailed(const char *sentence)
{
    // Reported as a 500 whose error field holds the sentence, through the Publish purpose.
    return ApiError(
        workspaceError(Purpose::Publish, 500,
                       QJsonObject{{QStringLiteral("error"), QString::fromUtf8(sentence)}}));
}

// The project stays default when appProject is not an object; warnings that are not strings are
// dropped.
OptimizedPlan optimizedPlan(const QJsonObject &answer, const QString &focus)
{
    OptimizedPlan plan;
    plan.generationId = textOf(answer, "generationId");
    plan.focus = focus;
    const QJsonValue project = answer.value(QStringLiteral("appProject"));
    if (project.isObject())
        plan.project = project.toObject();
    plan.reasoning = optionalText(answer, "reasoning");
    for (const QJsonValue &warning : answer.value(QStringLiteral("warnings")).toArray())
        if (warning.isString())
            plan.warnings << warning.toString();
    return plan;
}

// Form field values may not break out of their quotes or their line.
QByteArray formFileName(const QString &name)
{
    // Quotes, CR and LF are percent-encoded, so the name cannot close the filename quote or start
    // a new header line; a"b becomes a%22b.
    QByteArray bytes = name.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return bytes;
}

// The id and name default to empty strings; status and takenAt stay absent unless they are
// strings.
CreatedItem createdItem(const QJsonObject &answer)
{
    CreatedItem item;
    item.id = textOf(answer, "id");
    item.name = textOf(answer, "name");
    item.status = optionalText(answer, "status");
    item.takenAt = optionalText(answer, "takenAt");
    return item;
}

} // namespace

// --- Public calls --------------------------------------------------------------------------

QCoro::Task<Outcome<QJsonObject>> ServiceClient::publicJson(QByteArray method,
                                                            QString path,
                                                            std::optional<QJsonObject> body,
                                                            bool tools)
{
    // The body is sent compact with a JSON content type, and only when one is given. A network
    // failure becomes NetworkError, a non-2xx status becomes scheduleError over the parsed error
    // body, and a 2xx that is not a JSON object becomes brokenAnswer.
    HttpRequest request = publicRequest(std::move(method), path);
    if (body) {
        addHeader(request, "Content-Type", "application/json");
        request.body = wire::compact(*body);
    }
    const auto sent = co_await m_http.send(request);
    if (!sent)
        co_return ApiError(NetworkError{sent.error()});
    if (!success(sent->status))
        co_return ApiError(scheduleError(sent->status, errorBody(sent->body), tools));
    if (auto object = wire::jsonObject(sent->body))
        co_return *object;
    co_return brokenAnswer(tools);
}

QCoro::Task<Outcome<QJsonObject>> ServiceClient::teaser(QString analysisId,
                                                        std::shared_ptr<host::AbortSignal> abort)
{
    const HttpRequest request = publicRequest("GET", QStringLiteral("/api/public/schedule/teaser/")
                                                         + wire::pathSegment(analysisId));
    // The answer comes from pollWhile202 with the abort signal, and must carry a teaser object.
    const auto answer = co_await pollWhile202(request, abort);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    const QJsonValue teaser = std::get<QJsonObject>(answer).value(QStringLiteral("teaser"));
    if (!teaser.isObject())
        co_return brokenAnswer(false);
    co_return teaser.toObject();
}

QCoro::Task<Outcome<QString>> ServiceClient::desktopConvert(QString analysisId)
{
    const QString path = QStringLiteral("/api/public/schedule/desktop/convert");
    const QJsonObject body{{QStringLiteral("analysisId"), analysisId}};
    const auto answer = co_await publicJson("POST", path, body, false);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    // An empty or missing redirectUrl counts as a broken answer.
    const QString url = textOf(std::get<QJsonObject>(answer), "redirectUrl");
    if (url.isEmpty())
        co_return brokenAnswer(false);
    co_return url;
}

QCoro::Task<Outcome<QByteArray>> ServiceClient::importTemplate()
{
    HttpRequest request
        = publicRequest("GET", QStringLiteral("/api/public/schedule/template.xlsx"));
    // The public request's default headers are dropped because the reply is a workbook.
    request.headers.clear(); // a workbook, not JSON
    const auto sent = co_await m_http.send(request);
    // Status 0 stands for no response at all; it goes to scheduleError with a null body.
    const int status = sent ? sent->status : 0;
    if (sent && success(status))
        co_return sent->body;
    const QJsonValue body = sent ? errorBody(sent->body) : QJsonValue(QJsonValue::Null);
    ScheduleApiError error = scheduleError(status, body);
    // A 429 keeps the general rate message; any other failure gets kTemplateFailed.
    error.userMessage = status == 429 ? generalMessage(status, body) : kTemplateFailed;
    co_return ApiError(error);
}

QCoro::Task<Outcome<LevelingReport>> ServiceClient::level(QString analysisId, QString snapshotToken)
{
    // Three public calls run in sequence, each feeding the next: the handoff gives a handoffToken,
    // from-handoff gives an analysisId, and the report is fetched by that id. The first failure
    // ends the chain, and an empty token or id counts as a broken tools answer.
    QJsonObject handoffBody{{QStringLiteral("analysisId"), analysisId}};
    // The snapshot token is sent only when non-empty.
    if (!snapshotToken.isEmpty())
        handoffBody.insert(QStringLiteral("snapshotToken"), snapshotToken);
    const QString handoffPath = QStringLiteral("/api/public/schedule/handoff/resource-leveler");
    const auto handoff = co_await publicJson("POST", handoffPath, handoffBody, true);
    if (const auto *failed = std::get_if<ApiError>(&handoff))
        co_return *failed;
    const QString handoffToken = textOf(std::get<QJsonObject>(handoff), "handoffToken");
    if (handoffToken.isEmpty())
        co_return brokenAnswer(true);

    const QString startPath = QStringLiteral("/api/public/resource-leveler/from-handoff");
    const QJsonObject startBody{{QStringLiteral("handoffToken"), handoffToken}};
    const auto started = co_await publicJson("POST", startPath, startBody, true);
    if (const auto *failed = std::get_if<ApiError>(&started))
        co_return *failed;
    LevelingReport report;
    report.analysisId = textOf(std::get<QJsonObject>(started), "analysisId");
    if (report.analysisId.isEmpty())
        co_return brokenAnswer(true);

    const QString reportPath = QStringLiteral("/api/public/resource-leveler/report/")
                               + wire::pathSegment(report.analysisId);
    const auto answer = co_await publicJson("GET", reportPath, std::nullopt, true);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    // A missing or non-object report reads as empty, leaving both lists empty and only the
    // analysisId set.
    const QJsonObject body
        = std::get<QJsonObject>(answer).value(QStringLiteral("report")).toObject();
    // Entries that are not objects are skipped; a missing text field becomes empty and a missing
    // number becomes 0.
    for (const QJsonValue &each : body.value(QStringLiteral("suggestions")).toArray()) {
        if (!each.isObject())
            continue;
        const QJsonObject entry = each.toObject();
        report.suggestions.push_back({textOf(entry, "taskId"), textOf(entry, "taskTitle"),
                                      textOf(entry, "assigneeName"), textOf(entry, "currentStart"),
                                      textOf(entry, "currentEnd"), textOf(entry, "suggestedStart"),
                                      textOf(entry, "suggestedEnd"), numberOf(entry, "daysShifted"),
                                      textOf(entry, "reason")});
    }
    for (const QJsonValue &each : body.value(QStringLiteral("overallocations")).toArray()) {
        if (!each.isObject())
            continue;
        const QJsonObject entry = each.toObject();
        report.overallocations.push_back({textOf(entry, "userName"), textOf(entry, "weekStart"),
                                          numberOf(entry, "allocatedHours"),
                                          numberOf(entry, "capacityHours"),
                                          numberOf(entry, "overageHours")});
    }
    co_return report;
}

QCoro::Task<Outcome<OptimizedPlan>> ServiceClient::optimize(
    QString analysisId, QString focus, QString extraNotes, std::shared_ptr<host::AbortSignal> abort)
{
    // The job is started with asyncJob set. A 2xx answer other than 202 is used directly; a 202
    // means the job must be polled.
    HttpRequest start
        = publicRequest("POST", QStringLiteral("/api/public/ai-gantt/optimize-from-analysis"));
    addHeader(start, "Content-Type", "application/json");
    QJsonObject body{{QStringLiteral("analysisId"), analysisId},
                     {QStringLiteral("focus"), focus},
                     {QStringLiteral("asyncJob"), true}};
    if (!extraNotes.isEmpty())
        body.insert(QStringLiteral("extraNotes"), extraNotes);
    start.body = wire::compact(body);
    const auto sent = co_await m_http.send(start, abort);
    // Abort is checked right after the send, so a cancelled request reports Aborted rather than a
    // network error.
    if (abort && abort->isAborted())
        co_return ApiError(Aborted{});
    if (!sent)
        co_return ApiError(NetworkError{sent.error()});
    if (!success(sent->status))
        co_return toolsFailure(sent->status, errorBody(sent->body));

    HttpResponse answer = sent.value();
    if (answer.status == 202) {
        const QString jobId
            = textOf(wire::jsonObject(answer.body).value_or(QJsonObject()), "jobId");
        // A 202 without a jobId is reported as a 502 tools failure with ai_error.
        if (jobId.isEmpty())
            co_return toolsFailure(
                502, QJsonObject{{QStringLiteral("error"), QStringLiteral("ai_error")}});
        const HttpRequest poll = publicRequest(
            "GET", QStringLiteral("/api/public/ai-gantt/optimize-job/") + wire::pathSegment(jobId));
        // The time limit, kOptimizeLimitMs, is measured by the injected clock from here, before
        // the first poll.
        const QDateTime pollingBegan = m_clock.now();
        int failuresInARow = 0;
        // Each round checks abort, then the time limit, sleeps kOptimizePollMs, checks abort,
        // sends the poll and checks abort once more.
        for (;;) {
            if (abort && abort->isAborted())
                co_return ApiError(Aborted{});
            if (pollingBegan.msecsTo(m_clock.now()) > kOptimizeLimitMs)
                co_return ApiError(ScheduleTimeoutError{});
            co_await sleep(kOptimizePollMs);
            if (abort && abort->isAborted())
                co_return ApiError(Aborted{});
            const auto polled = co_await m_http.send(poll, abort);
            if (abort && abort->isAborted())
                co_return ApiError(Aborted{});
            if (!polled) {
                // The counter resets on any response, so only failures in a row count; one more
                // than kOptimizeNetworkRetries ends as a timeout.
                if (++failuresInARow > kOptimizeNetworkRetries)
                    co_return ApiError(ScheduleTimeoutError{});
                continue;
            }
            failuresInARow = 0;
            // A 202 keeps polling; the timer is not restarted.
            if (polled->status == 202)
                continue;
            if (!success(polled->status))
                co_return toolsFailure(polled->status, errorBody(polled->body));
            // The first successful non-202 poll replaces the start answer and ends the loop.
            answer = polled.value();
            break;
        }
    }
    // Whether it comes straight from the start call or from polling, the final body must be a JSON
    // object.
    const auto result = wire::jsonObject(answer.body);
    if (!result)
        co_return brokenAnswer(true);
    // A result without appProject is reported as a 409 with optimizer_needs_update.
    if (!result->contains(QStringLiteral("appProject")))
        co_return toolsFailure(
            409, QJsonObject{{QStringLiteral("error"), QStringLiteral("optimizer_needs_update")}});
    co_return optimizedPlan(*result, focus);
}

// --- Workspace calls -----------------------------------------------------------------------

QCoro::Task<Outcome<HttpResponse>> ServiceClient::workspaceSend(
    QByteArray method, QString path, QByteArray body, QByteArray contentType, Purpose purpose)
{
    // Sent through the account's fetch, which adds the bearer token, or answers 401 itself without
    // sending when no valid credential exists. That 401 then maps through workspaceError for the
    // given purpose. A 2xx response is returned whole.
    HttpRequest request;
    request.method = std::move(method);
    request.url = apiUrl(path);
    addHeader(request, "Accept", "application/json");
    // Content-Type is added only when given; the GET callers pass an empty one.
    if (!contentType.isEmpty())
        addHeader(request, "Content-Type", contentType);
    request.body = std::move(body);
    const auto sent = co_await m_account.fetch(request);
    if (!sent)
        co_return ApiError(NetworkError{sent.error()});
    if (!success(sent->status))
        co_return ApiError(workspaceError(purpose, sent->status, errorBody(sent->body)));
    co_return sent.value();
}

QCoro::Task<Outcome<QJsonObject>>
ServiceClient::workspacePostJson(QString path, QJsonObject body, Purpose purpose)
{
    // POSTs compact JSON and expects a JSON object back; any other 2xx body becomes a broken
    // answer for the purpose.
    const auto answer
        = co_await workspaceSend("POST", path, wire::compact(body), "application/json", purpose);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    if (auto object = wire::jsonObject(std::get<HttpResponse>(answer).body))
        co_return *object;
    co_return brokenWorkspaceAnswer(purpose);
}

QCoro::Task<Outcome<ProjectXml>> ServiceClient::projectXml(QString projectId)
{
    const QString path = QStringLiteral("/api/projects/") + wire::pathSegment(projectId)
                         + QStringLiteral("/mspdi");
    const auto answer = co_await workspaceSend("GET", path, {}, {}, Purpose::Open);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    // The XML is returned as raw bytes, without the links header the baseline call carries.
    co_return ProjectXml{std::get<HttpResponse>(answer).body, std::nullopt};
}

QCoro::Task<Outcome<QJsonObject>> ServiceClient::scheduleSnapshot(QString projectId)
{
    const QString path = QStringLiteral("/api/projects/") + wire::pathSegment(projectId)
                         + QStringLiteral("/schedule-snapshot");
    const auto answer = co_await workspaceSend("GET", path, {}, {}, Purpose::Open);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    if (auto object = wire::jsonObject(std::get<HttpResponse>(answer).body))
        co_return *object;
    co_return brokenWorkspaceAnswer(Purpose::Open);
}

QCoro::Task<Outcome<ChangesAnswer>>
ServiceClient::sendChanges(QString projectId, QJsonArray changes, QString capturedAt, bool dryRun)
{
    // This call builds its own request instead of using workspaceSend, because a 409 or a 400
    // carries an answer to return rather than an error.
    HttpRequest request;
    request.method = "POST";
    request.url = apiUrl(QStringLiteral("/api/projects/") + wire::pathSegment(projectId)
                         + QStringLiteral("/schedule-changes"));
    addHeader(request, "Accept", "application/json");
    addHeader(request, "Content-Type", "application/json");
    request.body = wire::compact(QJsonObject{{QStringLiteral("changes"), changes},
                                             {QStringLiteral("capturedAt"), capturedAt},
                                             {QStringLiteral("dryRun"), dryRun}});
    const auto sent = co_await m_account.fetch(request);
    if (!sent)
        co_return ApiError(NetworkError{sent.error()});
    // A body that is not a JSON object reads as empty, so the status checks below fall through to
    // the general error.
    const QJsonObject body = wire::jsonObject(sent->body).value_or(QJsonObject());
    const std::optional<QString> sentence = serviceSentence(body);
    ChangesAnswer out;
    // A 409 counts as a conflict only when it carries a conflicts array.
    if (sent->status == 409 && body.value(QStringLiteral("conflicts")).isArray()) {
        out.kind = ChangesAnswer::Kind::Conflict;
        out.conflicts = body.value(QStringLiteral("conflicts")).toArray();
        out.message = sentence.value_or(
            QStringLiteral("Some tasks have changed in Velmora since you opened this plan."));
        co_return out;
    }
    // A 400 is a refusal only when it carries a string code.
    if (sent->status == 400 && body.value(QStringLiteral("code")).isString()) {
        out.kind = ChangesAnswer::Kind::Refused;
        out.code = body.value(QStringLiteral("code")).toString();
        out.message = sentence.value_or(QStringLiteral("This plan could not be sent."));
        co_return out;
    }
    // Every other non-2xx status is reported through workspaceError with the Open purpose.
    if (!success(sent->status))
        co_return ApiError(workspaceError(Purpose::Open, sent->status, errorBody(sent->body)));
    // Only an explicit applied true means the changes were made; any other success is read as a
    // rehearsal.
    if (body.value(QStringLiteral("applied")).toBool(false)) {
        out.kind = ChangesAnswer::Kind::Applied;
        out.body = body;
        co_return out;
    }
    out.kind = ChangesAnswer::Kind::Rehearsal;
    const QJsonObject counts = body.value(QStringLiteral("counts")).toObject();
    // Each of the six counts is read, and a missing one becomes 0.
    for (const char *key : {"creates", "updates", "moves", "deletes", "links", "fields"})
        out.counts.insert(QLatin1String(key), numberOf(counts, key));
    // fieldsCounted tells a real zero from a missing fields count, since both read as 0 above.
    out.fieldsCounted = counts.value(QStringLiteral("fields")).isDouble();
    // The operations count is cut to a whole number.
    out.operations = qint64(numberOf(body, "operations"));
    // Sending is on only when mode is exactly "full".
    out.sendingIsOn = body.value(QStringLiteral("mode")).toString() == QLatin1String("full");
    co_return out;
}

QCoro::Task<Outcome<QJsonObject>>
ServiceClient::invite(QString projectId, QStringList emails, QString role)
{
    const QString path = QStringLiteral("/api/projects/") + wire::pathSegment(projectId)
                         + QStringLiteral("/share-invite");
    const QJsonObject body{{QStringLiteral("emails"), QJsonArray::fromStringList(emails)},
                           {QStringLiteral("role"), role}};
    // The workspace answer is passed back as it came.
    auto answer = co_await workspacePostJson(path, body, Purpose::Share);
    co_return answer;
}

QCoro::Task<Outcome<ShareLink>> ServiceClient::createShareLink(QString planName,
                                                               QString snapshotXml,
                                                               qint64 taskCount,
                                                               bool includeQuality)
{
    const QString path = QStringLiteral("/api/schedule-shares");
    const QJsonObject body{{QStringLiteral("planName"), planName},
                           {QStringLiteral("snapshotXml"), snapshotXml},
                           {QStringLiteral("taskCount"), taskCount},
                           {QStringLiteral("includeQuality"), includeQuality}};
    const auto answer = co_await workspacePostJson(path, body, Purpose::Link);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    const QJsonObject &object = std::get<QJsonObject>(answer);
    // The url is required; planName may be empty and expiresAt absent.
    ShareLink link{textOf(object, "url"), textOf(object, "planName"),
                   optionalText(object, "expiresAt")};
    if (link.url.isEmpty())
        co_return brokenWorkspaceAnswer(Purpose::Link);
    co_return link;
}

QCoro::Task<Outcome<QString>> ServiceClient::uploadForImport(QByteArray bytes, QString fileName)
{
    // The boundary carries a random 64-bit number in hex, making a clash with the file's bytes
    // unlikely.
    const QByteArray boundary
        = "velmora-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    QByteArray body;
    // A one-part multipart body: the opening boundary, the part headers, a blank line, the raw
    // bytes, then the closing boundary with trailing dashes.
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + formFileName(fileName)
            + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += bytes;
    body += "\r\n--" + boundary + "--\r\n";
    const QByteArray contentType = "multipart/form-data; boundary=" + boundary;
    const QString path = QStringLiteral("/api/migrations/upload");
    const auto answer = co_await workspaceSend("POST", path, body, contentType, Purpose::Publish);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    // A body that is not JSON, or has no jobId, is reported as a failed import.
    const QString jobId = textOf(
        wire::jsonObject(std::get<HttpResponse>(answer).body).value_or(QJsonObject()), "jobId");
    if (jobId.isEmpty())
        co_return importFailed("Import failed: the upload returned no job.");
    co_return jobId;
}

QCoro::Task<Outcome<QJsonObject>> ServiceClient::importUploaded(QString jobId)
{
    const QString path
        = QStringLiteral("/api/migrations/") + wire::pathSegment(jobId) + QStringLiteral("/import");
    // The import is started with an empty JSON object as its body.
    const QJsonObject body;
    const auto answer = co_await workspacePostJson(path, body, Purpose::Publish);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    const QJsonObject &imported = std::get<QJsonObject>(answer);
    // The answer counts only when it names a projectId.
    if (textOf(imported, "projectId").isEmpty())
        co_return importFailed("Import failed: no project came back.");
    co_return imported;
}

QCoro::Task<Outcome<CreatedItem>>
ServiceClient::instantiateTemplate(QString templateId, QString name, QString startDate)
{
    const QString path = QStringLiteral("/api/templates/") + wire::pathSegment(templateId)
                         + QStringLiteral("/instantiate");
    const QJsonObject body{{QStringLiteral("name"), name},
                           {QStringLiteral("startDate"), startDate}};
    const auto answer = co_await workspacePostJson(path, body, Purpose::Template);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    co_return createdItem(std::get<QJsonObject>(answer));
}

QCoro::Task<Outcome<CreatedItem>>
ServiceClient::saveAsTemplate(QString projectId, QString name, QString description)
{
    // isPublic is always sent as true; the description is sent only when non-empty.
    QJsonObject body{{QStringLiteral("projectId"), projectId},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("isPublic"), true}};
    if (!description.isEmpty())
        body.insert(QStringLiteral("description"), description);
    const QString path = QStringLiteral("/api/templates");
    const auto answer = co_await workspacePostJson(path, body, Purpose::Template);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    co_return createdItem(std::get<QJsonObject>(answer));
}

QCoro::Task<Outcome<ProjectXml>> ServiceClient::baselineXml(QString baselineId)
{
    const QString path = QStringLiteral("/api/baselines/") + wire::pathSegment(baselineId)
                         + QStringLiteral("/mspdi");
    const auto answer = co_await workspaceSend("GET", path, {}, {}, Purpose::Baseline);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    const HttpResponse &response = std::get<HttpResponse>(answer);
    // Along with the XML, the value of the X-Velmora-Baseline-Links response header is passed on.
    co_return ProjectXml{response.body, response.header("X-Velmora-Baseline-Links")};
}

QCoro::Task<Outcome<CreatedItem>> ServiceClient::takeBaseline(QString projectId, QString name)
{
    const QString path = QStringLiteral("/api/baselines");
    const QJsonObject body{{QStringLiteral("projectId"), projectId},
                           {QStringLiteral("name"), name}};
    const auto answer = co_await workspacePostJson(path, body, Purpose::Baseline);
    if (const auto *failed = std::get_if<ApiError>(&answer))
        co_return *failed;
    co_return createdItem(std::get<QJsonObject>(answer));
}

QCoro::Task<Outcome<Delivered>> ServiceClient::sendFeedback(Feedback feedback)
{
    HttpRequest request;
    request.method = "POST";
    request.url = apiUrl(QStringLiteral("/api/feedback/companion"));
    addHeader(request, "Accept", "application/json");
    addHeader(request, "Content-Type", "application/json");
    // Title and description are trimmed, the version is cut to 40 characters and the platform to
    // 120; the page is a fixed text cut to 500.
    request.body = wire::compact(
        QJsonObject{{QStringLiteral("type"), feedback.type},
                    {QStringLiteral("title"), feedback.title.trimmed()},
                    {QStringLiteral("description"), feedback.description.trimmed()},
                    {QStringLiteral("page"), QStringLiteral("schedule:settings").left(500)},
                    {QStringLiteral("app"), QStringLiteral("schedule")},
                    {QStringLiteral("appVersion"), feedback.appVersion.left(40)},
                    {QStringLiteral("platform"), feedback.platform.left(120)}});
    const auto sent = co_await m_account.fetch(request);
    // A network failure goes through feedbackError with status 0 and a null body, not as a
    // NetworkError.
    if (!sent)
        co_return ApiError(feedbackError(0, QJsonValue::Null));
    if (!success(sent->status))
        co_return ApiError(feedbackError(sent->status, errorBody(sent->body)));
    // Success carries no data beyond Delivered.
    co_return Outcome<Delivered>(Delivered());
}

} // namespace vs::cloud
