/*
 * Serves the routes that bring plans into a workspace: a multipart upload of a plan file, the
 * import of that upload as a project, and the listing, saving and instantiating of templates.
 * Every route goes through pooledCall, which checks the bearer on the event loop and then runs a
 * handler on the thread pool with one Shared object holding the stores and options. An upload is
 * parked with a one-hour expiry and a job id; a second call with that id turns it into a project.
 * Instantiating a template moves all of its dates so the plan starts on the requested day, then
 * reschedules it before storing.
 */
#include "service/publishing.h"

#include "service/answers.h"
#include "service/oauthstore.h"
#include "service/projects.h"
#include "service/projectstore.h"
#include "service/publishstore.h"
#include "service/systemtemplates.h"
#include "service/workspaceauth.h"

#include "model/dates.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"
#include "schedule/reschedule.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace vs::service {
namespace {

using Status = QHttpServerResponse::StatusCode;
using Method = QHttpServerRequest::Method;

// An upload waits this long for its import.
constexpr qint64 kUploadLifetimeMs = 60 * 60 * 1000;
// Limits project, template and derived upload names; the "200 characters" in the error texts below
// must match it, as kMaxDescription must match "2000".
constexpr int kMaxName = 200;
constexpr int kMaxDescription = 2000;

// One instance per addPublishingRoutes call, owned by a shared_ptr that every route lambda and
// every pooled task copies, so it outlives any request still running; the pool is only referenced
// and must outlive the server.
struct Shared
{
    Shared(Store &theStore, ServerOptions theOptions, QThreadPool &thePool)
        : projects(theStore)
        , publish(theStore)
        , oauth(theStore)
        , options(std::move(theOptions))
        , pool(thePool)
    {}

    ProjectStore projects;
    PublishStore publish;
    OAuthStore oauth;
    ServerOptions options;
    QThreadPool &pool;
};

// Any value that is not an array is written through toObject, so a scalar body would go out as an
// empty object; "no-store" keeps workspace answers out of caches.
QHttpServerResponse answer(const QJsonValue &body, Status status = Status::Ok)
{
    QHttpServerResponse response(
        QByteArray("application/json"),
        body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact),
        status);
    response.setHeader("Cache-Control", "no-store");
    return response;
}

// Cheap screen before a store lookup: an empty id or one of 101 or more characters is treated as
// unknown without querying.
bool plausibleId(const QString &id)
{
    return !id.isEmpty() && id.size() <= 100;
}

// Any other role text, the empty one included, may not create projects.
bool createsProjects(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("manager")
           || role == QLatin1String("member");
}

bool savesTemplates(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("manager");
}

QHttpServerResponse cannotCreate()
{
    return failure(Status::Forbidden,
                   QStringLiteral("Your role in this workspace cannot create projects. Ask an "
                                  "owner or a manager."),
                   "PROJECT_CREATE_DENIED");
}

// The size check runs before parsing; invalid JSON, a top-level array or a scalar all give none,
// which callers treat as every field missing.
std::optional<QJsonObject> jsonObjectOf(const QByteArray &bytes)
{
    if (bytes.size() > kMaxJsonBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// What a pooled call needs of its request, copied: the request itself is
// gone once the route returns its future.
struct Body
{
    // Both fields are copied out of the request so the pooled lambda can own them after the route
    // has returned.
    QByteArray bytes;
    QByteArray contentType;
};

using Handler
    = std::function<QHttpServerResponse(Shared &, const OAuthStore::Account &, const Body &)>;

// A workspace call: the token checked on the event loop, the work (reading
// and writing plans takes a while) on the pool.
QFuture<QHttpServerResponse> pooledCall(const std::shared_ptr<Shared> &shared,
                                        const QHttpServerRequest &request,
                                        Handler handler)
{
    // Started before authentication, so the logged time covers the check, the wait for a pool
    // thread and the handler.
    QElapsedTimer started;
    started.start();
    // Only POST and GET are told apart, which covers every route registered below.
    const QByteArray method = request.method() == Method::Post ? "POST" : "GET";
    const QString path = request.url().path();
    // Wraps every outcome, refused or handled, so each request is logged exactly once with its
    // final status.
    const auto logged = [method, path, started](QHttpServerResponse response) {
        logRequest(method, path, int(response.statusCode()), started.elapsed());
        return response;
    };
    // Yields either a refusing response or the caller's account; the origin passed in comes from
    // the configured public origin and the request.
    auto checked = authenticate(shared->oauth, serviceOrigin(shared->options.publicOrigin, request),
                                request);
    if (auto *refused = std::get_if<QHttpServerResponse>(&checked))
        return ready(logged(std::move(*refused)));
    const OAuthStore::Account account = std::get<OAuthStore::Account>(checked);
    Body body{request.body(), request.value("Content-Type")};
    // The lambda holds its own copies of the shared_ptr, account, handler and body; the request
    // must not be touched from here on.
    return QtConcurrent::run(&shared->pool,
                             [shared, account, handler = std::move(handler), body, logged]() {
                                 return logged(handler(*shared, account, body));
                             });
}

// --- Uploads and their import ------------------------------------------------------------------

struct FilePart
{
    QByteArray bytes;
    QString fileName;
};

// Matches key="value" at the start or after a semicolon, case-insensitively, and only in quoted
// form; the anchor stops key "name" from matching inside "filename". For `form-data; name="file";
// filename="a.xml"` and key "name" it yields "file". The key is put into the pattern unescaped, so
// callers pass plain words.
QString dispositionValue(const QString &header, const QString &key)
{
    const QRegularExpression pattern(QStringLiteral("(?:^|;)\\s*") + key
                                         + QStringLiteral("=\"([^\"]*)\""),
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(header);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The part named "file" of a multipart/form-data body; none when the body is
// not one or has no such part.
std::optional<FilePart> filePartOf(const QByteArray &body, const QByteArray &contentType)
{
    // The boundary starts nine characters after "boundary=", ends at the next semicolon and loses
    // surrounding quotes: `multipart/form-data; boundary="xy"; a=b` gives `xy`.
    const QByteArray type = contentType.trimmed();
    const qsizetype at = type.toLower().indexOf("boundary=");
    if (!type.toLower().startsWith("multipart/form-data") || at < 0)
        return std::nullopt;
    QByteArray boundary = type.mid(at + 9);
    if (const qsizetype semicolon = boundary.indexOf(';'); semicolon >= 0)
        boundary.truncate(semicolon);
    boundary = boundary.trimmed();
    if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    if (boundary.isEmpty() || boundary.size() > 200)
        return std::nullopt;
    // When the body has a preamble, the first delimiter is found after a CRLF and position is
    // moved past those two bytes onto the dashes.
    const QByteArray delimiter = "--" + boundary;
    qsizetype position = body.startsWith(delimiter) ? 0 : body.indexOf("\r\n" + delimiter);
    if (position > 0)
        position += 2;
    // Each pass reads one part: a delimiter followed by CRLF, headers up to the blank line, then
    // content up to the next CRLF and delimiter, which is excluded. A missing blank line or
    // closing delimiter gives none.
    while (position >= 0) {
        qsizetype start = position + delimiter.size();
        if (body.mid(start, 2) != "\r\n")
            return std::nullopt; // "--" ends the body; anything else is not multipart
        start += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", start);
        if (headEnd < 0)
            return std::nullopt;
        const qsizetype contentStart = headEnd + 4;
        const qsizetype next = body.indexOf("\r\n" + delimiter, contentStart);
        if (next < 0)
            return std::nullopt;
        // Headers are split on LF and trimmed, which drops each trailing CR; the first part whose
        // disposition names "file" wins, with its filename percent-decoded or empty when absent.
        for (const QByteArray &line : body.mid(start, headEnd - start).split('\n')) {
            const QString header = QString::fromUtf8(line.trimmed());
            if (!header.startsWith(QLatin1String("content-disposition:"), Qt::CaseInsensitive))
                continue;
            if (dispositionValue(header, QStringLiteral("name")) == QLatin1String("file"))
                return FilePart{body.mid(contentStart, next - contentStart),
                                QUrl::fromPercentEncoding(
                                    dispositionValue(header, QStringLiteral("filename")).toUtf8())};
        }
        // Points at the dashes of the next delimiter, so the next pass either reads another part
        // or meets the closing "--" and gives none.
        position = next + 2;
    }
    return std::nullopt;
}

// Checks in order: role, raw body size, multipart shape, empty file, readable plan; the first
// failing one decides the answer.
QHttpServerResponse upload(Shared &shared, const OAuthStore::Account &account, const Body &body)
{
    if (!createsProjects(account.role))
        return cannotCreate();
    if (body.bytes.size() > kMaxUploadBytes)
        return failure(Status::PayloadTooLarge,
                       QStringLiteral("That file is larger than the upload limit (50 MB)."),
                       "FILE_TOO_LARGE");
    const auto part = filePartOf(body.bytes, body.contentType);
    if (!part)
        return failure(Status::BadRequest,
                       QStringLiteral("Send the plan as a multipart form with one field named "
                                      "\"file\"."),
                       "INVALID_UPLOAD");
    if (part->bytes.isEmpty())
        return failure(Status::BadRequest, QStringLiteral("The uploaded file is empty."),
                       "EMPTY_FILE");
    // storedPlanOf yields either the stored form of the plan or a reason text; the reason is sent
    // with a full stop added when it lacks one.
    auto plan = storedPlanOf(part->bytes);
    if (const auto *refused = std::get_if<QString>(&plan))
        return failure(Status::UnprocessableEntity,
                       refused->endsWith(u'.') ? *refused : *refused + u'.', "UNREADABLE_PLAN");
    StoredPlan &stored = std::get<StoredPlan>(plan);
    PublishStore::Upload waiting;
    waiting.name = stored.title.trimmed().left(kMaxName);
    // Fallback chain: plan title, then the file's base name, then a fixed name, each cut to 200
    // characters. A blank title and file "Road map.v2.mpp" give "Road map.v2".
    if (waiting.name.isEmpty())
        waiting.name = QFileInfo(part->fileName).completeBaseName().trimmed().left(kMaxName);
    if (waiting.name.isEmpty())
        waiting.name = QStringLiteral("Imported plan");
    waiting.xml = std::move(stored.xml);
    waiting.taskUids = std::move(stored.taskUids);
    // The upload is kept for the organisation and user with an expiry one hour from now; an empty
    // job id means it was not stored.
    const QString job
        = shared.publish.addUpload(account.orgId, account.userId, waiting,
                                   QDateTime::currentMSecsSinceEpoch() + kUploadLifetimeMs);
    if (job.isEmpty())
        return failure(Status::InternalServerError,
                       QStringLiteral("Import failed: the upload could not be stored. Try again "
                                      "in a moment."),
                       "STORAGE_FAILED");
    return answer(QJsonObject{{QStringLiteral("jobId"), job}}, Status::Created);
}

// The upload is looked up by organisation, user, job id and the current time, so only that caller
// can import it; an implausible id skips the store and answers like an unknown one.
QHttpServerResponse
importUpload(Shared &shared, const OAuthStore::Account &account, const QString &jobId)
{
    if (!createsProjects(account.role))
        return cannotCreate();
    const auto waiting = plausibleId(jobId)
                             ? shared.publish.takeUpload(account.orgId, account.userId, jobId,
                                                         QDateTime::currentMSecsSinceEpoch())
                             : std::nullopt;
    if (!waiting)
        return failure(Status::NotFound,
                       QStringLiteral("That upload is not waiting to be imported any more. "
                                      "Publish the plan again."),
                       "JOB_NOT_FOUND");
    QString failed;
    // New projects start ACTIVE; the reason in `failed` is not passed on, and the task count in
    // the answer is the number of stored task UIDs.
    const QString id
        = shared.projects.addProject(account.orgId, waiting->name, QStringLiteral("ACTIVE"),
                                     waiting->xml, waiting->taskUids, &failed);
    if (id.isEmpty())
        return failure(Status::InternalServerError,
                       QStringLiteral("Import failed: the project could not be stored. Try again "
                                      "in a moment."),
                       "STORAGE_FAILED");
    return answer(QJsonObject{{QStringLiteral("projectId"), id},
                              {QStringLiteral("result"),
                               QJsonObject{{QStringLiteral("created"),
                                            QJsonObject{{QStringLiteral("tasks"),
                                                         double(waiting->taskUids.size())}}}}}},
                  Status::Created);
}

// --- Templates ---------------------------------------------------------------------------------

QJsonValue textOrNull(const QString &text)
{
    // Empty text is sent as JSON null rather than "".
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Shipped templates come first, with null organizationId and this organisation's own use count,
// then the organisation's saved ones; the body is ignored and no role is required.
QHttpServerResponse listTemplates(Shared &shared, const OAuthStore::Account &account, const Body &)
{
    QJsonArray out;
    for (const SystemTemplate &shipped : systemTemplates())
        out.append(QJsonObject{
            {QStringLiteral("id"), shipped.id},
            {QStringLiteral("name"), shipped.name},
            {QStringLiteral("description"), textOrNull(shipped.description)},
            {QStringLiteral("category"), textOrNull(shipped.category)},
            {QStringLiteral("usageCount"), double(shared.publish.uses(account.orgId, shipped.id))},
            {QStringLiteral("organizationId"), QJsonValue()}});
    for (const PublishStore::Template &own : shared.publish.orgTemplates(account.orgId))
        out.append(QJsonObject{{QStringLiteral("id"), own.id},
                               {QStringLiteral("name"), own.name},
                               {QStringLiteral("description"), textOrNull(own.description)},
                               {QStringLiteral("category"), textOrNull(own.category)},
                               {QStringLiteral("usageCount"), double(own.usageCount)},
                               {QStringLiteral("organizationId"), own.orgId}});
    return answer(out);
}

// Shipped ids are matched first, so an organisation template with the same id would never be
// found; plausibleId only guards the store lookup.
std::optional<QString> templateXml(Shared &shared, const QString &orgId, const QString &id)
{
    for (const SystemTemplate &shipped : systemTemplates())
        if (shipped.id == id)
            return shipped.xml;
    return plausibleId(id) ? shared.publish.orgTemplateXml(orgId, id) : std::nullopt;
}

// Checks run in order: body shape, template existence, role, name, start date; so an unknown
// template answers 404 even to a role that could not create projects.
QHttpServerResponse instantiate(Shared &shared,
                                const OAuthStore::Account &account,
                                const Body &body,
                                const QString &templateId)
{
    const auto object = jsonObjectOf(body.bytes);
    const QJsonValue name = object ? object->value(QStringLiteral("name")) : QJsonValue();
    const QJsonValue startDate = object ? object->value(QStringLiteral("startDate")) : QJsonValue();
    if (!name.isString() || !startDate.isString())
        return failure(Status::BadRequest,
                       QStringLiteral("Send a JSON object with name and startDate as text."),
                       "INVALID_REQUEST");
    const auto xml = templateXml(shared, account.orgId, templateId);
    if (!xml)
        return failure(Status::NotFound, QStringLiteral("That template is not in this workspace."),
                       "NOT_FOUND");
    if (!createsProjects(account.role))
        return cannotCreate();
    const QString trimmed = name.toString().trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxName)
        return failure(Status::BadRequest,
                       QStringLiteral("A project needs a name of up to 200 characters."),
                       "INVALID_NAME");
    // The date part of an ISO date-time is accepted as well as a plain date.
    const QString day = startDate.toString().left(10);
    // Only the first ten characters are checked, so the YYYY-MM-DD part of an ISO date-time
    // passes.
    if (!model::isValidPlainDate(day.toStdString()))
        return failure(Status::BadRequest,
                       QStringLiteral("startDate must be a date written as YYYY-MM-DD."),
                       "INVALID_START_DATE");
    // Both a failed date move and an unreadable result end as the same 422, through a placeholder
    // reason.
    const auto moved = planStartingOn(*xml, day);
    auto plan = moved ? storedPlanOf(moved->toUtf8())
                      : std::variant<StoredPlan, QString>(QStringLiteral("unreadable"));
    if (!std::holds_alternative<StoredPlan>(plan))
        return failure(Status::UnprocessableEntity,
                       QStringLiteral("This template could not be read, so no project was made "
                                      "from it."),
                       "TEMPLATE_UNREADABLE");
    const StoredPlan &stored = std::get<StoredPlan>(plan);
    QString failed;
    const QString id = shared.projects.addProject(account.orgId, trimmed, QStringLiteral("ACTIVE"),
                                                  stored.xml, stored.taskUids, &failed);
    // The use count is only raised once the project was stored, since the `||` stops at an empty
    // id.
    if (id.isEmpty() || !shared.publish.countUse(account.orgId, templateId))
        return failure(Status::InternalServerError,
                       QStringLiteral("The project could not be stored. Try again in a moment."),
                       "STORAGE_FAILED");
    return answer(QJsonObject{{QStringLiteral("id"), id},
                              {QStringLiteral("name"), trimmed},
                              {QStringLiteral("status"), QStringLiteral("ACTIVE")}},
                  Status::Created);
}

// Checks run in order: body shape, project in this organisation, role, name length, description
// length; an absent or null description becomes empty text.
QHttpServerResponse
saveTemplate(Shared &shared, const OAuthStore::Account &account, const Body &body)
{
    const auto object = jsonObjectOf(body.bytes);
    const QJsonValue projectId = object ? object->value(QStringLiteral("projectId")) : QJsonValue();
    const QJsonValue name = object ? object->value(QStringLiteral("name")) : QJsonValue();
    const QJsonValue description
        = object ? object->value(QStringLiteral("description")) : QJsonValue();
    const QJsonValue isPublic = object ? object->value(QStringLiteral("isPublic")) : QJsonValue();
    if (!projectId.isString() || !name.isString()
        || !(description.isUndefined() || description.isNull() || description.isString())
        || !(isPublic.isUndefined() || isPublic.isBool()))
        return failure(Status::BadRequest,
                       QStringLiteral("Send a JSON object with projectId and name as text, "
                                      "description as text when given and isPublic as true or "
                                      "false."),
                       "INVALID_REQUEST");
    // The template is a copy of the project's current XML as read here.
    const auto xml = plausibleId(projectId.toString())
                         ? shared.projects.projectXml(account.orgId, projectId.toString())
                         : std::nullopt;
    if (!xml)
        return failure(Status::NotFound, QStringLiteral("That project is not in this workspace."),
                       "NOT_FOUND");
    if (!savesTemplates(account.role))
        return failure(Status::Forbidden,
                       QStringLiteral("Only an owner or a manager can save a project as a "
                                      "template."),
                       "TEMPLATE_DENIED");
    PublishStore::Template summary;
    summary.name = name.toString().trimmed();
    summary.description = description.toString().trimmed();
    if (summary.name.isEmpty() || summary.name.size() > kMaxName)
        return failure(Status::BadRequest,
                       QStringLiteral("A template needs a name of up to 200 characters."),
                       "INVALID_NAME");
    if (summary.description.size() > kMaxDescription)
        return failure(Status::BadRequest,
                       QStringLiteral("A template's description is at most 2000 characters."),
                       "INVALID_DESCRIPTION");
    // Every template saved here is the organisation's: "isPublic" has no wider
    // audience on a server a team runs for itself.
    const QString id = shared.publish.addTemplate(account.orgId, account.userId, summary, *xml);
    if (id.isEmpty())
        return failure(Status::InternalServerError,
                       QStringLiteral("The template could not be stored. Try again in a moment."),
                       "STORAGE_FAILED");
    return answer(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), summary.name}},
                  Status::Created);
}

// Moves a date-time text by `days`, keeping its time of day.
void shift(model::OptionalText &text, std::int64_t days)
{
    if (!text)
        return;
    const std::string value(*text);
    const auto day = model::dayNumber(value);
    if (!day)
        return;
    text = model::formatDay(*day + days) + (value.size() > 10 ? value.substr(10) : std::string());
}

// Applies the same rule to a required text, writing back only when the shifted value is present.
void shift(std::string &text, std::int64_t days)
{
    model::OptionalText optional(text);
    shift(optional, days);
    if (optional)
        text = std::string(*optional);
}

} // namespace

// Both the XML and the target day must parse, or there is no result. The offset runs from the
// earliest start of any non-summary task, else the project's start date, else it is zero; with the
// earliest start on day N and target N+10 every date moves 10 days. Progress, actuals, baselines
// and the status date are cleared, and the plan is rescheduled from the target day before being
// written back.
std::optional<QString> planStartingOn(const QString &xml, const QString &startDate)
{
    auto read = mspdi::readProject(xml.toStdString());
    const auto target = model::dayNumber(startDate.toStdString());
    if (!read || !target)
        return std::nullopt;
    model::Project project = std::move(read).value();
    std::optional<std::int64_t> first;
    for (const model::TaskPtr &task : project.tasks)
        if (!task->isSummary && task->start)
            if (const auto day = model::dayNumber(*task->start); day && (!first || *day < *first))
                first = day;
    if (!first)
        first = model::dayNumber(project.startDate);
    const std::int64_t days = first ? *target - *first : 0;
    for (model::TaskPtr &task : project.tasks) {
        // Each task is replaced by an edited copy rather than changed in place, so any other
        // holder of the old pointer sees it unchanged.
        auto moved = std::make_shared<model::Task>(*task);
        shift(moved->start, days);
        shift(moved->finish, days);
        shift(moved->constraintDate, days);
        shift(moved->deadline, days);
        // A new project has done nothing yet and has no baseline of its own.
        moved->actualStart.reset();
        moved->actualFinish.reset();
        moved->percentComplete = 0;
        moved->baselineStart.reset();
        moved->baselineFinish.reset();
        moved->baselineCost.reset();
        task = std::move(moved);
    }
    shift(project.startDate, days);
    shift(project.endDate, days);
    project.statusDate.reset();
    const schedule::Rescheduled rescheduled = schedule::reschedule(project, *target);
    return QString::fromStdString(mspdi::writeProject(rescheduled.project));
}

// One Shared serves all five routes; a `<arg>` path segment reaches its handler as jobId or
// templateId, captured by value into the pooled lambda.
void addPublishingRoutes(QHttpServer &http,
                         Store &store,
                         const ServerOptions &options,
                         QThreadPool &pool)
{
    auto shared = std::make_shared<Shared>(store, options, pool);
    http.route(QStringLiteral("/api/migrations/upload"), Method::Post,
               [shared](const QHttpServerRequest &request) {
                   return pooledCall(shared, request, upload);
               });
    http.route(QStringLiteral("/api/migrations/<arg>/import"), Method::Post,
               [shared](const QString &jobId, const QHttpServerRequest &request) {
                   return pooledCall(
                       shared, request,
                       [jobId](Shared &s, const OAuthStore::Account &account, const Body &) {
                           return importUpload(s, account, jobId);
                       });
               });
    http.route(QStringLiteral("/api/templates"), Method::Get,
               [shared](const QHttpServerRequest &request) {
                   return pooledCall(shared, request, listTemplates);
               });
    http.route(QStringLiteral("/api/templates"), Method::Post,
               [shared](const QHttpServerRequest &request) {
                   return pooledCall(shared, request, saveTemplate);
               });
    http.route(QStringLiteral("/api/templates/<arg>/instantiate"), Method::Post,
               [shared](const QString &templateId, const QHttpServerRequest &request) {
                   return pooledCall(shared, request,
                                     [templateId](Shared &s, const OAuthStore::Account &account,
                                                  const Body &body) {
                                         return instantiate(s, account, body, templateId);
                                     });
               });
}

} // namespace vs::service
