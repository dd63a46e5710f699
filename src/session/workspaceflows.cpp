// The document session's workspace flows: listing and opening the projects of
// the signed-in organisation, their baselines and epics.

#include "session/documentsession.h"

#include <QPointer>

namespace vs::session {

namespace {

const QString kNotASchedule = QStringLiteral("That baseline contains no tasks.");

template<typename T>
WorkspaceAnswer<T> signedOutAnswer(T empty)
{
    return WorkspaceAnswer<T>{std::move(empty), {}};
}

} // namespace

void DocumentSession::setWorkspace(WorkspaceService *service, AccountModel *account)
{
    m_workspace = service;
    m_account = account;
    if (m_account)
        connect(m_account, &AccountModel::changed, this, [this] {
            // Epics need the account: a sign-in fetches them, a sign-out forgets them.
            if (signedIn())
                fetchEpics();
            else if (!m_epicNames.empty()) {
                m_epicNames.clear();
                m_epicsProject.clear();
                Q_EMIT epicsChanged();
            }
        });
}

bool DocumentSession::signedIn() const
{
    return m_workspace && m_account && m_account->state().status == AccountState::Status::SignedIn
           && m_account->state().session;
}

void DocumentSession::signOutIfExpired(const WorkspaceFailure &failure)
{
    if (failure.signInRequired && m_account)
        m_account->signInRequired(failure.message);
}

QCoro::Task<WorkspaceAnswer<std::vector<WorkspaceProject>>> DocumentSession::listWorkspaceProjects()
{
    QPointer<DocumentSession> self(this);
    if (!signedIn())
        co_return signedOutAnswer(std::vector<WorkspaceProject>{});
    auto answer = co_await m_workspace->projects();
    if (self && !answer.ok())
        signOutIfExpired(answer.failure);
    co_return answer;
}

QCoro::Task<> DocumentSession::openWorkspaceProject(WorkspaceProject project, bool force)
{
    if (!signedIn())
        co_return;
    if (!force && hasUnsavedChanges()) {
        m_pendingProject = project;
        askAboutUnsaved(PendingAction{PendingAction::Kind::Workspace, project.name}, std::nullopt);
        co_return;
    }
    const FileHandle file = workspaceHandle(project.id, project.name);
    m_openedUnder[file.path] = *m_account->state().session;
    ++m_openNumber;
    const FileKind kind = kindFromName(file.name);
    dispatch(action::OpenRequested{file, kind, false});
    LoadOptions options;
    options.workspaceProject = project.id;
    const std::optional<QByteArray> noBytes;
    co_await load(file, kind, noBytes, options);
}

void DocumentSession::showFailedOpen(FileHandle file, QString message)
{
    ++m_openNumber;
    ++m_loadNumber; // abandons a load under way
    dispatch(action::OpenRequested{file, kindFromName(file.name), false});
    dispatch(action::LoadFailed{message});
}

bool DocumentSession::baselinesOffered() const
{
    return signedIn() && m_state.status == Status::Open && m_state.doc->linked();
}

QCoro::Task<WorkspaceAnswer<std::vector<WorkspaceBaseline>>>
DocumentSession::listBaselines(QString projectId)
{
    QPointer<DocumentSession> self(this);
    if (!signedIn())
        co_return signedOutAnswer(std::vector<WorkspaceBaseline>{});
    auto answer = co_await m_workspace->baselines(projectId);
    if (self && !answer.ok())
        signOutIfExpired(answer.failure);
    co_return answer;
}

QCoro::Task<std::optional<QString>>
DocumentSession::openBaselineComparison(WorkspaceBaseline baseline)
{
    QPointer<DocumentSession> self(this);
    if (!signedIn() || m_state.status != Status::Open)
        co_return QStringLiteral("Open a workspace project and sign in to compare.");
    const quint64 number = ++m_comparisonNumber; // abandons an earlier load
    const FileHandle file = baselineHandle(baseline.id, baseline.name);
    const FileKind kind = kindFromName(file.name);
    Comparison loading;
    loading.status = Comparison::Status::Loading;
    loading.file = file;
    loading.kind = kind;
    loading.step = QStringLiteral("Reading the baseline");
    setComparison(loading);
    const auto answer = co_await m_workspace->baseline(baseline.id);
    if (!self || number != m_comparisonNumber)
        co_return std::nullopt;
    if (!answer.ok()) {
        signOutIfExpired(answer.failure);
        Comparison failed = loading;
        failed.status = Comparison::Status::Failed;
        failed.message = answer.failure.message;
        setComparison(failed);
        co_return failed.message;
    }
    const bool linksRecorded = answer.value->linksRecorded;
    co_await loadComparison(file, kind, answer.value->xml, kNotASchedule);
    if (!self)
        co_return std::nullopt;
    if (m_comparison.status == Comparison::Status::Failed) {
        // A copy: QCoro moves from an lvalue of another type than the task's.
        const QString message = m_comparison.message;
        co_return message;
    }
    if (m_comparison.status != Comparison::Status::Loaded || m_comparison.file != file)
        co_return std::nullopt;
    m_comparison.linksRecorded = linksRecorded;
    m_telemetry.track(QStringLiteral("schedule_baseline_compared"),
                      {{QStringLiteral("tasks"), qulonglong(m_comparison.project->tasks.size())},
                       {QStringLiteral("linksRecorded"), linksRecorded}});
    co_return std::nullopt;
}

QCoro::Task<WorkspaceAnswer<WorkspaceBaseline>> DocumentSession::captureBaseline(QString projectId,
                                                                                 QString name)
{
    QPointer<DocumentSession> self(this);
    if (!signedIn()) {
        WorkspaceAnswer<WorkspaceBaseline> refused;
        refused.failure.message = QStringLiteral("Sign in to Velmora to take a baseline.");
        co_return refused;
    }
    auto answer = co_await m_workspace->takeBaseline(projectId, name);
    if (!self)
        co_return answer;
    if (answer.ok())
        m_telemetry.track(QStringLiteral("schedule_baseline_captured"), {});
    else
        signOutIfExpired(answer.failure);
    co_return answer;
}

QCoro::Task<> DocumentSession::fetchEpics()
{
    QPointer<DocumentSession> self(this);
    if (!signedIn() || m_state.status != Status::Open || !m_state.doc->linked())
        co_return;
    const QString projectId = m_state.doc->workspaceLink->projectId;
    if (projectId == m_epicsProject && !m_epicNames.empty())
        co_return;
    const quint64 number = ++m_epicsNumber;
    const auto answer = co_await m_workspace->epics(projectId);
    if (!self || number != m_epicsNumber)
        co_return;
    std::map<QString, QString> names;
    if (answer.ok()) {
        for (const WorkspaceEpic &epic : *answer.value)
            names[epic.id] = epic.name;
    } else {
        signOutIfExpired(answer.failure);
    }
    m_epicsProject = projectId;
    m_epicNames = std::move(names);
    Q_EMIT epicsChanged();
}

std::optional<DocumentSession::Epics> DocumentSession::epics() const
{
    if (m_state.status != Status::Open || !m_state.doc->linked() || m_epicNames.empty()
        || m_state.doc->workspaceLink->projectId != m_epicsProject)
        return std::nullopt;
    Epics epics;
    for (const TaskLink &task : m_state.doc->workspaceLink->tasks)
        if (task.epicId && m_epicNames.contains(*task.epicId))
            epics.byTask[task.uid.toStdString()] = *task.epicId;
    if (epics.byTask.empty())
        return std::nullopt;
    epics.names = m_epicNames;
    return epics;
}

} // namespace vs::session
