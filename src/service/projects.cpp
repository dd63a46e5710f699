/*
 * Serves a workspace's projects over HTTP and runs the administrator's project commands. Each
 * route goes through workspaceCall, or the same steps inline for the schedule snapshot: it
 * authenticates the bearer token against OAuthStore, reads ProjectStore only within the caller's
 * organisation, and logs the answer with its status and time. One Shared object, held by a shared
 * pointer that each route lambda copies, keeps the stores and options alive as long as the routes.
 * The command side checks its --key value words, calls open to reach the database only after that,
 * and prints ids to standard output.
 */
#include "service/projects.h"

#include "service/answers.h"
#include "service/oauthstore.h"
#include "service/projectstore.h"
#include "service/workspaceauth.h"

#include "mspdi/decode.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace vs::service {
namespace {

using Status = QHttpServerResponse::StatusCode;
using Method = QHttpServerRequest::Method;

// Counted in Unicode code points, as takeBaseline measures it with toUcs4.
constexpr int kMaxBaselineName = 120;

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// Milliseconds since the epoch as ISO 8601 in UTC with milliseconds; 0 gives
// 1970-01-01T00:00:00.000Z.
QString isoUtc(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODateWithMs);
}

QHttpServerResponse notFound()
{
    return failure(Status::NotFound, QStringLiteral("That project is not in this workspace."),
                   "NOT_FOUND");
}

// Arrays and objects are written compactly; any other value goes out as an empty object, since
// toObject gives one. no-store asks caches not to keep workspace data.
QHttpServerResponse answer(const QJsonValue &body)
{
    QHttpServerResponse response(
        QByteArray("application/json"),
        body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact),
        Status::Ok);
    response.setHeader("Cache-Control", "no-store");
    return response;
}

QHttpServerResponse xmlAnswer(const QString &xml)
{
    QHttpServerResponse response(QByteArray("application/xml"), xml.toUtf8(), Status::Ok);
    response.setHeader("Cache-Control", "no-store");
    return response;
}

// Only the two methods these routes take are told apart; any other method is logged as GET.
QByteArray methodOf(const QHttpServerRequest &request)
{
    return request.method() == Method::Post ? QByteArray("POST") : QByteArray("GET");
}

// Ids are short text; anything else is no id of ours.
bool plausibleId(const QString &id)
{
    // Checked before any query, so an overlong id answers as not found without touching the
    // database.
    return !id.isEmpty() && id.size() <= 100;
}

// A missing key gives empty text; the value is fully percent-decoded.
QString queryValue(const QHttpServerRequest &request, const char *key)
{
    return request.query().queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

// Who may change the project's own custom fields: the roles that edit plans.
bool editsProjectFields(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("manager")
           || role == QLatin1String("member");
}

// Stricter than editsProjectFields: members may edit fields but may not take baselines.
bool takesBaselines(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("manager");
}

// A field definition's id in this service: stable for one project and one
// field id, so every snapshot of the project names it the same.
QString definitionIdOf(const QString &projectId, const std::string &fieldId)
{
    // The newline keeps the two parts apart in the hashed bytes. The id is fd_ plus the first 24
    // hex digits (96 bits) of the digest, 27 characters in all, and it is the same in every
    // snapshot of that project.
    const QByteArray digest = QCryptographicHash::hash(
        projectId.toUtf8() + '\n' + QByteArray::fromStdString(fieldId), QCryptographicHash::Sha256);
    return QStringLiteral("fd_") + QString::fromLatin1(digest.toHex().left(24));
}

QJsonObject snapshotOf(const ProjectStore::Snapshot &snapshot, const QString &role)
{
    QJsonArray tasks;
    // Task rows come from the store, not from the XML; updateRevision goes out as a JSON number
    // and an empty epicId as null.
    for (const ProjectStore::TaskRow &task : snapshot.tasks)
        tasks.append(QJsonObject{
            {QStringLiteral("uid"), task.uid},
            {QStringLiteral("taskId"), task.taskId},
            {QStringLiteral("updateRevision"), double(task.updateRevision)},
            {QStringLiteral("epicId"), task.epicId.isEmpty() ? QJsonValue() : task.epicId}});
    // The fields are the plan's own custom field definitions, named as the
    // plan names them (its alias, else the slot's field name).
    QJsonArray fields;
    // A plan that fails to read leaves the field list empty, and the snapshot is still answered.
    auto plan = mspdi::readProject(snapshot.xml.toStdString());
    if (plan)
        for (const auto &field : plan->extendedAttributes)
            fields.append(QJsonObject{{QStringLiteral("slot"), qs(field->name)},
                                      {QStringLiteral("definitionId"),
                                       definitionIdOf(snapshot.project.id, field->fieldId)}});
    // capturedAt is the time of this answer, not the time the plan was stored.
    return QJsonObject{{QStringLiteral("xml"), snapshot.xml},
                       {QStringLiteral("projectId"), snapshot.project.id},
                       {QStringLiteral("projectName"), snapshot.project.name},
                       {QStringLiteral("capturedAt"), isoUtc(QDateTime::currentMSecsSinceEpoch())},
                       {QStringLiteral("tasks"), tasks},
                       // This service keeps no fields shared across the workspace: every
                       // field lives in its project's plan.
                       {QStringLiteral("fieldRights"),
                        QJsonObject{{QStringLiteral("project"), editsProjectFields(role)},
                                    {QStringLiteral("shared"), false},
                                    {QStringLiteral("sharedFieldIds"), QJsonArray()}}},
                       {QStringLiteral("fields"), fields}};
}

// Everything the routes share, kept alive by the routes that capture it.
struct Shared
{
    // Both stores are built on the same Store; the options are taken by value and moved in, so
    // they outlive the caller's copy.
    Shared(Store &theStore, ServerOptions theOptions, QThreadPool &thePool)
        : projects(theStore)
        , oauth(theStore)
        , options(std::move(theOptions))
        , pool(thePool)
    {}

    ProjectStore projects;
    OAuthStore oauth;
    ServerOptions options;
    QThreadPool &pool;
};

using Handler = std::function<QHttpServerResponse(
    Shared &, const OAuthStore::Account &, const QHttpServerRequest &)>;

// Authenticates, runs `handler`, logs the answer.
QHttpServerResponse
workspaceCall(Shared &shared, const QHttpServerRequest &request, const Handler &handler)
{
    // The timer starts before authentication, so the logged time includes it.
    QElapsedTimer started;
    started.start();
    auto checked
        = authenticate(shared.oauth, serviceOrigin(shared.options.publicOrigin, request), request);
    // authenticate gives either a finished refusal, passed on as it is, or the signed-in account
    // for the handler; both paths are logged.
    QHttpServerResponse response
        = std::holds_alternative<QHttpServerResponse>(checked)
              ? std::move(std::get<QHttpServerResponse>(checked))
              : handler(shared, std::get<OAuthStore::Account>(checked), request);
    logRequest(methodOf(request), request.url().path(), int(response.statusCode()),
               started.elapsed());
    return response;
}

QHttpServerResponse
listProjects(Shared &shared, const OAuthStore::Account &account, const QHttpServerRequest &request)
{
    // "appContainers" is accepted and has nothing to hide here.
    std::vector<ProjectStore::Summary> list = shared.projects.projects(account.orgId);
    // Any sortBy other than updatedAt sorts by name without regard to case; any sortDir other than
    // desc sorts ascending.
    const bool byUpdate = queryValue(request, "sortBy") == QLatin1String("updatedAt");
    const bool descending = queryValue(request, "sortDir") == QLatin1String("desc");
    std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
        // order is -1, 0 or 1 for dates and the sign of compare for names. Ties fall back to the
        // id, so the order is total, and desc reverses the tie-break too. For example, Alpha with
        // id p2 and alpha with id p1 list as p1, p2 ascending and p2, p1 descending.
        int order = byUpdate ? (a.updatedAt < b.updatedAt ? -1 : a.updatedAt > b.updatedAt)
                             : a.name.compare(b.name, Qt::CaseInsensitive);
        if (order == 0)
            order = a.id.compare(b.id);
        return descending ? order > 0 : order < 0;
    });
    QJsonArray out;
    // The task count sits under _count.tasks, a nested object with one member.
    for (const ProjectStore::Summary &project : list)
        out.append(QJsonObject{{QStringLiteral("id"), project.id},
                               {QStringLiteral("name"), project.name},
                               {QStringLiteral("status"), project.status},
                               {QStringLiteral("_count"),
                                QJsonObject{{QStringLiteral("tasks"), double(project.taskCount)}}},
                               {QStringLiteral("updatedAt"), isoUtc(project.updatedAt)}});
    return answer(out);
}

QHttpServerResponse
listBaselines(Shared &shared, const OAuthStore::Account &account, const QHttpServerRequest &request)
{
    const QString projectId = queryValue(request, "projectId");
    // A missing projectId is a 400; an implausible id, or one the store gives no list for, answers
    // 404.
    if (projectId.isEmpty())
        return failure(Status::BadRequest, QStringLiteral("Name the project with projectId."),
                       "INVALID_REQUEST");
    const auto list = plausibleId(projectId) ? shared.projects.baselines(account.orgId, projectId)
                                             : std::nullopt;
    if (!list)
        return notFound();
    QJsonArray out;
    // takenBy is null when the store has no e-mail for it, else an object whose name is that
    // e-mail.
    for (const ProjectStore::Baseline &baseline : *list)
        out.append(QJsonObject{
            {QStringLiteral("id"), baseline.id},
            {QStringLiteral("name"), baseline.name},
            {QStringLiteral("takenAt"), isoUtc(baseline.takenAt)},
            // Accounts here have no display name: the e-mail is the name.
            {QStringLiteral("takenBy"),
             baseline.takenBy.isEmpty()
                 ? QJsonValue()
                 : QJsonValue(QJsonObject{{QStringLiteral("name"), baseline.takenBy}})}});
    return answer(out);
}

QHttpServerResponse
takeBaseline(Shared &shared, const OAuthStore::Account &account, const QHttpServerRequest &request)
{
    const QByteArray bytes = request.body();
    // A body over kMaxJsonBytes is not parsed, so it fails the shape check below with 400.
    const QJsonDocument document
        = bytes.size() <= kMaxJsonBytes ? QJsonDocument::fromJson(bytes) : QJsonDocument();
    const QJsonValue projectId = document.object().value(QStringLiteral("projectId"));
    const QJsonValue name = document.object().value(QStringLiteral("name"));
    if (!document.isObject() || !projectId.isString() || !name.isString())
        return failure(Status::BadRequest,
                       QStringLiteral("Send the baseline as a JSON object with projectId and name "
                                      "as text."),
                       "INVALID_REQUEST");
    // Existence is checked before the role, so a caller from another organisation learns only that
    // the project is not here.
    if (!plausibleId(projectId.toString())
        || !shared.projects.project(account.orgId, projectId.toString()))
        return notFound();
    if (!takesBaselines(account.role))
        return failure(Status::Forbidden,
                       QStringLiteral("Only an owner or a manager can take a baseline of this "
                                      "project."),
                       "BASELINE_ROLE");
    // The trimmed name is what gets checked and stored; surrounding spaces never count toward the
    // limit.
    const QString trimmed = name.toString().trimmed();
    if (trimmed.isEmpty())
        return failure(Status::BadRequest, QStringLiteral("A baseline needs a name."),
                       "INVALID_NAME");
    // toUcs4 counts code points, so a name of 120 emoji passes although it is 240 UTF-16 units.
    if (trimmed.toUcs4().size() > kMaxBaselineName)
        return failure(Status::BadRequest,
                       QStringLiteral("A baseline name is at most 120 characters."),
                       "INVALID_NAME");
    const auto taken = shared.projects.takeBaseline(account.orgId, projectId.toString(), trimmed,
                                                    account.userId);
    if (!taken)
        return failure(Status::InternalServerError,
                       QStringLiteral("The baseline could not be stored. Try again in a moment."),
                       "STORAGE_FAILED");
    QHttpServerResponse response(QJsonObject{{QStringLiteral("id"), taken->id},
                                             {QStringLiteral("name"), taken->name},
                                             {QStringLiteral("takenAt"), isoUtc(taken->takenAt)}},
                                 Status::Created);
    // Set here by hand because this response does not go through answer().
    response.setHeader("Cache-Control", "no-store");
    return response;
}

QHttpServerResponse
listEpics(Shared &shared, const OAuthStore::Account &account, const QHttpServerRequest &request)
{
    const QString projectId = queryValue(request, "projectId");
    if (projectId.isEmpty())
        return failure(Status::BadRequest, QStringLiteral("Name the project with projectId."),
                       "INVALID_REQUEST");
    // Same checks as listBaselines; an empty colour goes out as null.
    const auto list
        = plausibleId(projectId) ? shared.projects.epics(account.orgId, projectId) : std::nullopt;
    if (!list)
        return notFound();
    QJsonArray out;
    for (const ProjectStore::Epic &epic : *list)
        out.append(QJsonObject{
            {QStringLiteral("id"), epic.id},
            {QStringLiteral("name"), epic.name},
            {QStringLiteral("color"), epic.color.isEmpty() ? QJsonValue() : epic.color}});
    return answer(out);
}

// --- The administrator's commands ---------------------------------------------------------------

void say(const QString &line)
{
    // Flushed at once, so a script reading the printed id gets it without waiting for the process
    // to end.
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Returns exit status 1, so a command can end with return fail(...).
int fail(const QString &sentence)
{
    std::fprintf(stderr, "%s\n", sentence.toUtf8().constData());
    return 1;
}

// The values of `--key value` pairs from `first` on; none when a word is not one.
std::optional<QHash<QString, QString>>
optionsOf(const QStringList &words, qsizetype first, const QStringList &keys)
{
    // Words are read in pairs from first on. For project import F --org o1 --name N with first 3,
    // the answer is --org o1 and --name N. A lone last word, a key not in keys, or a key given
    // twice answers nullopt, and no words after first give an empty map.
    QHash<QString, QString> out;
    for (qsizetype i = first; i < words.size(); i += 2) {
        if (i + 1 >= words.size() || !keys.contains(words[i]) || out.contains(words[i]))
            return std::nullopt;
        out.insert(words[i], words[i + 1]);
    }
    return out;
}

// UIDs whose task differs between the stored plan and the new one.
QStringList changedTasks(const QString &oldXml, const QString &newXml)
{
    // Only UIDs present in both plans can be listed: added and removed tasks are not, and a plan
    // that fails to read makes the list empty.
    QStringList changed;
    const auto before = mspdi::readProject(oldXml.toStdString());
    const auto after = mspdi::readProject(newXml.toStdString());
    if (!before || !after)
        return changed;
    std::unordered_map<std::string, const model::Task *> old;
    for (const auto &task : before->tasks)
        old.emplace(task->uid, task.get());
    for (const auto &task : after->tasks) {
        const auto it = old.find(task->uid);
        if (it == old.end())
            continue;
        // A task's row number and place in the file move when others are
        // added before it; that is no change of the task itself.
        model::Task was = *it->second;
        // Copying the new id and source index onto the old task makes the comparison ignore them.
        was.id = task->id;
        was.sourceIndex = task->sourceIndex;
        if (!(was == *task))
            changed << qs(task->uid);
    }
    return changed;
}

int importProject(const QStringList &words,
                  Store &store,
                  const std::function<std::optional<QString>()> &open)
{
    // words[2] is the file and the options start at words[3]. All arguments and the file are
    // checked before open is called, so a bad command never reaches the database.
    const auto options = optionsOf(words, 3,
                                   {QStringLiteral("--org"), QStringLiteral("--name"),
                                    QStringLiteral("--project"), QStringLiteral("--status")});
    if (!options || !options->contains(QStringLiteral("--org")))
        return fail(QStringLiteral("project import takes FILE --org ID [--name NAME] "
                                   "[--status STATUS] [--project ID]."));
    // Without --status a project is ACTIVE; any value given must be one of
    // ProjectStore::statuses().
    const QString status = options->value(QStringLiteral("--status"), QStringLiteral("ACTIVE"));
    if (!ProjectStore::statuses().contains(status))
        return fail(QStringLiteral("--status takes ") + ProjectStore::statuses().join(u' ')
                    + QStringLiteral("."));
    const QString orgId = options->value(QStringLiteral("--org"));
    const QString name = options->value(QStringLiteral("--name")).trimmed();
    // Here the 200 is counted in UTF-16 units, as QString::size counts.
    if (options->contains(QStringLiteral("--name")) && (name.isEmpty() || name.size() > 200))
        return fail(QStringLiteral("--name takes a name of up to 200 characters."));
    QFile file(words[2]);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("The file ") + words[2] + QStringLiteral(" could not be read: ")
                    + file.errorString());
    auto plan = storedPlanOf(file.readAll());
    if (const auto *refused = std::get_if<QString>(&plan))
        return fail(*refused);
    const StoredPlan &stored = std::get<StoredPlan>(plan);
    if (const auto failed = open())
        return fail(*failed);
    ProjectStore projects(store);
    // With --project, the plan of that project in the organisation is replaced and the changed
    // task UIDs are passed along; without it, a new project is added.
    if (options->contains(QStringLiteral("--project"))) {
        const QString projectId = options->value(QStringLiteral("--project"));
        const auto oldXml = projects.projectXml(orgId, projectId);
        if (!oldXml)
            return fail(QStringLiteral("The organisation has no project with the id ") + projectId
                        + QStringLiteral("."));
        if (const auto failed = projects.replacePlan(orgId, projectId, stored.xml, stored.taskUids,
                                                     changedTasks(*oldXml, stored.xml)))
            return fail(*failed);
        say(projectId);
        return 0;
    }
    QString projectName = name;
    // The name comes from --name, else the plan's title cut to 200 characters, else the file's
    // name without its last extension, so Q3 plan.v2.xml gives Q3 plan.v2.
    if (projectName.isEmpty())
        projectName = stored.title.trimmed().left(200);
    if (projectName.isEmpty())
        projectName = QFileInfo(words[2]).completeBaseName();
    QString failed;
    // addProject answers empty text on failure and writes the reason into failed.
    const QString id
        = projects.addProject(orgId, projectName, status, stored.xml, stored.taskUids, &failed);
    if (id.isEmpty())
        return fail(failed);
    say(id);
    return 0;
}

int addEpic(const QStringList &words,
            Store &store,
            const std::function<std::optional<QString>()> &open)
{
    // Options start at words[2], right after epic add.
    const auto options = optionsOf(words, 2,
                                   {QStringLiteral("--project"), QStringLiteral("--name"),
                                    QStringLiteral("--color"), QStringLiteral("--tasks")});
    if (!options || !options->contains(QStringLiteral("--project"))
        || !options->contains(QStringLiteral("--name")))
        return fail(QStringLiteral("epic add takes --project ID --name NAME [--color #RRGGBB] "
                                   "[--tasks UID,UID]."));
    const QString name = options->value(QStringLiteral("--name")).trimmed();
    if (name.isEmpty() || name.size() > 120)
        return fail(QStringLiteral("An epic needs a name of up to 120 characters."));
    const QString color = options->value(QStringLiteral("--color"));
    // Built once and kept for later calls; the pattern takes exactly # and six hex digits.
    static const QRegularExpression colorPattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (options->contains(QStringLiteral("--color")) && !colorPattern.match(color).hasMatch())
        return fail(QStringLiteral("--color takes a colour as #RRGGBB."));
    // Empty parts are dropped, so a,,b gives a and b, and no --tasks gives no UIDs.
    const QStringList uids
        = options->value(QStringLiteral("--tasks")).split(u',', Qt::SkipEmptyParts);
    if (const auto failed = open())
        return fail(*failed);
    ProjectStore projects(store);
    const QString projectId = options->value(QStringLiteral("--project"));
    // The organisation comes from the project itself, so epic add takes no --org.
    const auto org = projects.projectOrg(projectId);
    if (!org)
        return fail(QStringLiteral("There is no project with the id ") + projectId
                    + QStringLiteral("."));
    QString failed;
    const QString id = projects.addEpic(*org, projectId, name, color, uids, &failed);
    if (id.isEmpty())
        return fail(failed);
    say(id);
    return 0;
}

} // namespace

// Reads the bytes as Microsoft Project XML after decodeFileBytes, then writes the plan back with
// the writer, so the stored XML is always the writer's form of it.
std::variant<StoredPlan, QString> storedPlanOf(const QByteArray &bytes)
{
    auto read = mspdi::readProject(
        mspdi::decodeFileBytes(std::string(bytes.constData(), std::size_t(bytes.size()))));
    if (!read)
        return QStringLiteral("This file could not be read as Microsoft Project XML: ")
               + qs(read.error().message);
    StoredPlan plan;
    plan.xml = qs(mspdi::writeProject(*read));
    // The reader names a plan without a name or title "Imported Project";
    // such a plan takes its file's name instead.
    if (read->name != "Imported Project")
        plan.title = qs(read->name);
    // removeDuplicates answers how many entries it dropped, so any repeated UID refuses the whole
    // file.
    for (const auto &task : read->tasks)
        plan.taskUids << qs(task->uid);
    if (plan.taskUids.removeDuplicates() > 0)
        return QStringLiteral("This Microsoft Project XML file gives two tasks the same UID.");
    return plan;
}

std::optional<int> runProjectAdmin(const QStringList &words,
                                   Store &store,
                                   const std::function<std::optional<QString>()> &open)
{
    // std::nullopt means the words are not a project or epic command, which leaves them to other
    // commands. project list needs exactly four words and prints each id and name split by a tab.
    if (words.size() >= 3 && words[0] == QLatin1String("project")
        && words[1] == QLatin1String("import"))
        return importProject(words, store, open);
    if (words.size() == 4 && words[0] == QLatin1String("project")
        && words[1] == QLatin1String("list") && words[2] == QLatin1String("--org")) {
        if (const auto failed = open())
            return fail(*failed);
        for (const ProjectStore::Summary &project : ProjectStore(store).projects(words[3]))
            say(project.id + u'\t' + project.name);
        return 0;
    }
    if (words.size() >= 2 && words[0] == QLatin1String("epic") && words[1] == QLatin1String("add"))
        return addEpic(words, store, open);
    return std::nullopt;
}

void addProjectRoutes(QHttpServer &http,
                      Store &store,
                      const ServerOptions &options,
                      QThreadPool &pool)
{
    // Every route lambda copies this pointer, so the stores and options live as long as the routes
    // do.
    auto shared = std::make_shared<Shared>(store, options, pool);
    // route captures http by reference and is used only while this function runs.
    const auto route = [&](const char *path, Method method, Handler handler) {
        http.route(QLatin1String(path), method,
                   [shared, handler](const QHttpServerRequest &request) {
                       return workspaceCall(*shared, request, handler);
                   });
    };
    route("/api/projects", Method::Get, listProjects);
    route("/api/baselines", Method::Get, listBaselines);
    route("/api/baselines", Method::Post, takeBaseline);
    route("/api/epics", Method::Get, listEpics);

    // <arg> hands the id from the path to the lambda, which passes it into the handler by value.
    http.route(QStringLiteral("/api/projects/<arg>/mspdi"), Method::Get,
               [shared](const QString &id, const QHttpServerRequest &request) {
                   return workspaceCall(*shared, request,
                                        [id](Shared &s, const OAuthStore::Account &account,
                                             const QHttpServerRequest &) {
                                            const auto xml
                                                = plausibleId(id)
                                                      ? s.projects.projectXml(account.orgId, id)
                                                      : std::nullopt;
                                            return xml ? xmlAnswer(*xml) : notFound();
                                        });
               });

    http.route(
        QStringLiteral("/api/baselines/<arg>/mspdi"), Method::Get,
        [shared](const QString &id, const QHttpServerRequest &request) {
            return workspaceCall(
                *shared, request,
                [id](Shared &s, const OAuthStore::Account &account, const QHttpServerRequest &) {
                    const auto frozen = plausibleId(id) ? s.projects.baselineXml(account.orgId, id)
                                                        : std::nullopt;
                    if (!frozen)
                        return failure(Status::NotFound,
                                       QStringLiteral("That baseline is not in this "
                                                      "workspace."),
                                       "NOT_FOUND");
                    QHttpServerResponse response = xmlAnswer(frozen->xml);
                    // The header carries linksRecorded as recorded or not-recorded.
                    response.setHeader("X-Velmora-Baseline-Links",
                                       frozen->linksRecorded ? "recorded" : "not-recorded");
                    return response;
                });
        });

    // Reading the plan's field definitions parses the whole plan: on the pool.
    http.route(QStringLiteral("/api/projects/<arg>/schedule-snapshot"), Method::Get,
               [shared](const QString &id,
                        const QHttpServerRequest &request) -> QFuture<QHttpServerResponse> {
                   QElapsedTimer started;
                   started.start();
                   // Authentication runs on the server's thread; only the snapshot read and the
                   // parse go to the pool.
                   auto checked = authenticate(shared->oauth,
                                               serviceOrigin(shared->options.publicOrigin, request),
                                               request);
                   const QByteArray method = methodOf(request);
                   const QString path = request.url().path();
                   // logged holds a copy of the started timer, which keeps its start point, so the
                   // time logged after the pool work covers the whole call.
                   const auto logged = [method, path, started](QHttpServerResponse response) {
                       logRequest(method, path, int(response.statusCode()), started.elapsed());
                       return response;
                   };
                   // A refusal is answered at once, wrapped by ready as the future this route
                   // returns, without using the pool.
                   if (auto *refused = std::get_if<QHttpServerResponse>(&checked))
                       return ready(logged(std::move(*refused)));
                   const OAuthStore::Account account = std::get<OAuthStore::Account>(checked);
                   // The account is copied into the task, and the copied shared pointer keeps the
                   // stores alive until the task finishes.
                   return QtConcurrent::run(&shared->pool, [shared, id, account, logged] {
                       const auto snapshot = plausibleId(id)
                                                 ? shared->projects.snapshot(account.orgId, id)
                                                 : std::nullopt;
                       if (!snapshot)
                           return logged(notFound());
                       return logged(answer(snapshotOf(*snapshot, account.role)));
                   });
               });
}

} // namespace vs::service
