#pragma once

#include "host/hostadapter.h"
#include "model/project.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

// What the session knows of a Velmora workspace: its projects, the links that
// name them, the link data that ties an opened plan's tasks to the service's
// records, and the pseudo files they open as. Pure functions, no service.
namespace vs::session {

inline const QString kWorkspacePrefix = QStringLiteral("velmora-workspace://project/");
inline const QString kBaselinePrefix = QStringLiteral("velmora-baseline://");

// A project of the workspace as the list shows it.
struct WorkspaceProject
{
    QString id;
    QString name;
    std::optional<QString> status;
    std::optional<qint64> taskCount;
    std::optional<QString> updatedAt;

    friend bool operator==(const WorkspaceProject &, const WorkspaceProject &) = default;
};

struct WorkspaceBaseline
{
    QString id;
    QString name;
    std::optional<QString> takenAt;
    std::optional<QString> takenBy;

    friend bool operator==(const WorkspaceBaseline &, const WorkspaceBaseline &) = default;
};

struct WorkspaceEpic
{
    QString id;
    QString name;
    std::optional<QString> color;
};

// A "velmora-schedule://project/<id>?org=<id>" link as the page reads it.
struct ProjectLinkRequest
{
    QString projectId;
    std::optional<QString> orgId;

    friend bool operator==(const ProjectLinkRequest &, const ProjectLinkRequest &) = default;
};

// None for anything that is not a well-formed project link (ids of 1 to 64
// letters, digits, "_" and "-"; an `org` that is present must be one too).
std::optional<ProjectLinkRequest> parseProjectLink(const QString &url);

// The link data of an opened workspace project: which service record each
// task is, and what the user may change of its custom fields.
struct TaskLink
{
    QString uid;
    QString taskId;
    std::optional<double> updateRevision;
    std::optional<QString> epicId;

    friend bool operator==(const TaskLink &, const TaskLink &) = default;
};

struct FieldRights
{
    bool project = false;
    bool shared = false;
    QStringList sharedFieldIds;

    friend bool operator==(const FieldRights &, const FieldRights &) = default;
};

struct FieldSlot
{
    QString slot;
    QString definitionId;

    friend bool operator==(const FieldSlot &, const FieldSlot &) = default;
};

struct WorkspaceLink
{
    QString projectId;
    QString projectName;
    QString capturedAt;
    std::vector<TaskLink> tasks;
    std::optional<FieldRights> fieldRights;
    std::optional<std::vector<FieldSlot>> fields;
    QStringList fieldsLeftOut;

    friend bool operator==(const WorkspaceLink &, const WorkspaceLink &) = default;
};

// Reads the link data of a schedule snapshot (or of a recovery copy): none
// when it is not an object, `tasks` is not a list, or a task lacks its UID or
// service id. `askedId` and `now` stand in for a missing project id and time.
std::optional<WorkspaceLink>
readWorkspaceLink(const QJsonValue &answer, const QString &askedId, const QDateTime &now);
QJsonObject toJson(const WorkspaceLink &link);
// Whether the link names exactly the project's tasks.
bool linkFits(const WorkspaceLink &link, const model::Project &project);

// A project or baseline name made fit for a file name: the characters no file
// system takes become spaces, white space collapses, `fallback` when nothing is left.
QString cleanDisplayName(const QString &name, const QString &fallback);
host::FileHandle workspaceHandle(const QString &projectId, const QString &projectName);
host::FileHandle baselineHandle(const QString &baselineId, const QString &baselineName);
bool isWorkspacePath(const QString &path);
// The project id of a workspace pseudo path; none when it does not decode.
std::optional<QString> workspaceProjectId(const QString &path);

// The home screen's list: the statuses in display order with their labels,
// the sort choices, and the filter and sort rules.
struct StatusLabel
{
    QString status;
    QString label;
};
const std::vector<StatusLabel> &projectStatuses();
QString statusLabel(const QString &status);

inline const QString kPrefProjectSort = QStringLiteral("workspaceProjectSort");
inline const QString kPrefProjectStatus = QStringLiteral("workspaceProjectStatus");
inline constexpr int kProjectsBeforeTools = 8;

// "name", "nameDesc", "updated" or "tasks".
std::vector<WorkspaceProject> filterAndSortProjects(std::vector<WorkspaceProject> projects,
                                                    const QString &query,
                                                    const QString &status,
                                                    const QString &sort);
// "<n> task[s] · <status label>", either part left out when unknown.
QString projectRowDetail(const WorkspaceProject &project);

// The service behind the workspace, as the session reaches it. Every failure
// carries the sentence to show; `signInRequired` when the service said the
// sign-in has expired (the account is then signed out).
struct WorkspaceFailure
{
    QString message;
    bool signInRequired = false;
    int status = 0;
};

template<typename T>
struct WorkspaceAnswer
{
    std::optional<T> value;
    WorkspaceFailure failure;
    bool ok() const { return value.has_value(); }
};

// A project's Project XML and, when the service gave a snapshot, the answer
// its link data is read from.
struct ProjectDownload
{
    QByteArray xml;
    std::optional<QJsonValue> snapshot;
};

struct BaselineDownload
{
    QByteArray xml;
    bool linksRecorded = true;
};

// A plan published as a new project of the workspace.
struct PublishedProject
{
    QString projectId;
    qint64 created = 0; // tasks the import created
};

// What an invitation did, counted from the service's answer.
struct Invitation
{
    qint64 invited = 0;
    qint64 added = 0;
    qint64 rateLimited = 0;
    qint64 alreadyMember = 0;
    std::optional<QString> refusedReason;
};

struct WorkspaceTemplate
{
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> category;
    qint64 usageCount = 0;
    bool system = false; // shipped with the service, not saved by the workspace
};

struct ReadOnlyLink
{
    QString url;
    QString planName;
    QString expiresAt;
};

class WorkspaceService
{
public:
    virtual ~WorkspaceService() = default;
    virtual QCoro::Task<WorkspaceAnswer<std::vector<WorkspaceProject>>> projects() = 0;
    // The schedule snapshot, or the plain export when the service has no snapshot.
    virtual QCoro::Task<WorkspaceAnswer<ProjectDownload>> download(QString projectId) = 0;
    virtual QCoro::Task<WorkspaceAnswer<std::vector<WorkspaceBaseline>>>
    baselines(QString projectId) = 0;
    virtual QCoro::Task<WorkspaceAnswer<BaselineDownload>> baseline(QString baselineId) = 0;
    virtual QCoro::Task<WorkspaceAnswer<WorkspaceBaseline>> takeBaseline(QString projectId,
                                                                         QString name)
        = 0;
    virtual QCoro::Task<WorkspaceAnswer<std::vector<WorkspaceEpic>>> epics(QString projectId) = 0;

    // Publishing: the file uploaded, then imported as a project. `step` names
    // each step as it begins.
    virtual QCoro::Task<WorkspaceAnswer<PublishedProject>>
    publish(QByteArray bytes, QString name, std::function<void(const QString &)> step) = 0;
    virtual QCoro::Task<WorkspaceAnswer<Invitation>>
    invite(QString projectId, QStringList emails, QString role) = 0;
    virtual QCoro::Task<WorkspaceAnswer<ReadOnlyLink>>
    createLink(QString planName, QString xml, qint64 taskCount, bool includeQuality) = 0;
    // Publishing an analysed plan without an account: the page to open.
    virtual QCoro::Task<WorkspaceAnswer<QString>> publishAnalysis(QString analysisId) = 0;
    virtual QCoro::Task<WorkspaceAnswer<std::vector<WorkspaceTemplate>>> templates() = 0;
    virtual QCoro::Task<WorkspaceAnswer<WorkspaceProject>>
    instantiateTemplate(QString templateId, QString name, QString startDate) = 0;
    virtual QCoro::Task<WorkspaceAnswer<QString>>
    saveTemplate(QString projectId, QString name, QString description) = 0;
    // The web app's page of a project, and opening a page in the user's browser.
    virtual QString projectPage(const QString &projectId) const = 0;
    virtual bool openInBrowser(const QString &url) = 0;
};

// The share dialog's words: the addresses typed (split at line breaks, commas
// and semicolons; the part in angle brackets; lower case; each once) and the
// line that says what an invitation did.
QStringList parseAddresses(const QString &text);
QString invitationLine(const Invitation &invitation);
// "today", "tomorrow" or "in <n> days" (whole days left, rounded up).
QString linkExpiryWords(const QDateTime &expiresAt, const QDateTime &now);

struct RoleChoice
{
    QString role;
    QString label;
    QString hint;
};
const std::vector<RoleChoice> &shareRoles();

} // namespace vs::session
