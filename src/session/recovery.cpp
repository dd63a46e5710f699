// The document session's recovery copies: written a moment after each change,
// discarded when no longer needed, offered back and recovered.

#include "session/documentsession.h"

#include "host/workers.h"
#include "mspdi/writer.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vs::session {

// Writes a copy only with unsaved changes, a document that is not optimized, and no found copy
// awaiting an answer. m_recoveryWritten skips writing the same project pointer twice.
QCoro::Task<> DocumentSession::writeRecoveryCopy()
{
    QPointer<DocumentSession> self(this);
    if (!hasUnsavedChanges() || m_state.doc->optimized())
        co_return;
    // A workspace copy belongs to the account the project was opened under.
    if (m_state.doc->workspace() && !m_openedUnder.contains(m_state.doc->file.path))
        co_return;
    // A copy found on opening waits for the user's answer: leave it alone.
    if (m_state.doc->recovery)
        co_return;
    const model::ProjectPtr project = m_state.doc->project();
    if (project == m_recoveryWritten)
        co_return;
    const QString path = m_state.doc->file.path;
    // Each write takes a new number; a write that resumes after a newer one began gives up, as
    // does one whose document changed or has been saved.
    const quint64 number = ++m_recoveryNumber;
    // Made off the GUI thread; a newer copy started meanwhile wins.
    const QFuture<QString> writing = QtConcurrent::run(&host::workerPool(), [project] {
        return QString::fromStdString(mspdi::writeProject(*project));
    });
    QString text = co_await writing;
    if (!self || number != m_recoveryNumber || m_state.status != Status::Open
        || m_state.doc->file.path != path || !hasUnsavedChanges())
        co_return;
    // A workspace copy wraps the plan with the project as opened, the owner's organisation and
    // email and any link, so recoverWorkspace can rebuild all of them.
    if (m_state.doc->workspace()) {
        const auto payload = co_await workspaceRecoveryText();
        if (!self || number != m_recoveryNumber || m_state.status != Status::Open
            || m_state.doc->file.path != path || !payload)
            co_return;
        const auto under = m_openedUnder.find(path);
        WorkspaceRecovery copy;
        copy.writtenAt = m_clock.now();
        copy.projectId = workspaceProjectId(path).value_or(QString());
        copy.orgId = under->second.orgId;
        copy.email = under->second.email;
        if (m_state.doc->workspaceLink)
            copy.link = toJson(*m_state.doc->workspaceLink);
        copy.base = *payload;
        copy.plan = text;
        text = QString::fromUtf8(toPayload(copy));
    }
    // Recorded before the host write finishes, so a call for the same project in the meantime
    // returns early.
    m_recoveryWritten = project;
    co_await m_host.writeRecovery(recoveryKey(path), text);
}

QCoro::Task<std::optional<QString>> DocumentSession::workspaceRecoveryText()
{
    QPointer<DocumentSession> self(this);
    // The project as opened is written once and reused.
    const model::ProjectPtr opened = m_state.doc->openedProject;
    // Written again only when the opened project pointer changed; otherwise the cached text is
    // reused.
    if (opened != m_baseFor) {
        const QFuture<QString> writing = QtConcurrent::run(&host::workerPool(), [opened] {
            return QString::fromStdString(mspdi::writeProject(*opened));
        });
        const QString text = co_await writing;
        if (!self)
            co_return std::nullopt;
        m_baseFor = opened;
        m_baseText = text;
    }
    // A copy: QCoro moves from an lvalue of another type than the task's.
    const QString base = m_baseText;
    co_return base;
}

// Local paths, and workspace paths with no recorded owner, use the path itself; owned workspace
// paths also key by organisation and email.
QString DocumentSession::recoveryKey(const QString &path) const
{
    const auto under = m_openedUnder.find(path);
    if (!isWorkspacePath(path) || under == m_openedUnder.end())
        return path;
    return workspaceRecoveryKey(path, under->second.orgId, under->second.email);
}

QCoro::Task<> DocumentSession::discardRecovery(QString path, bool forced)
{
    // An optimized document keeps its copy.
    if (m_state.status == Status::Open && m_state.doc->optimized())
        co_return;
    // Unless forced, a copy still awaiting the user's answer on the open document is kept.
    if (!forced && m_state.status == Status::Open && m_state.doc->recovery
        && m_state.doc->file.path == path)
        co_return;
    if (path == m_workspaceCopyPath)
        m_workspaceCopy.reset();
    co_await m_host.discardRecovery(recoveryKey(path));
}

QCoro::Task<> DocumentSession::recover()
{
    QPointer<DocumentSession> self(this);
    if (m_state.status != Status::Open || !m_state.doc->recovery)
        co_return;
    if (m_state.doc->workspace()) {
        co_await recoverWorkspace();
        co_return;
    }
    const QString path = m_state.doc->file.path;
    // Each await is followed by a check against m_loadNumber: if another document loaded
    // meanwhile, recovery stops without touching the state.
    const quint64 load = m_loadNumber;
    QString failure;
    model::ProjectPtr project;
    chart::ChartModelPtr model;
    const auto read = co_await m_host.readRecovery(recoveryKey(path));
    if (!self || load != m_loadNumber)
        co_return;
    if (!read.ok()) {
        failure = openFailureMessage(read.error());
    } else {
        // Named first: GCC 12 mishandles temporaries inside a co_await expression.
        const QByteArray copy = read.value();
        const schedule::Day day = today();
        ParseReply reply = co_await m_parser.readDocument(copy, day, false);
        if (!self || load != m_loadNumber)
            co_return;
        // An empty task list also counts as a failure.
        if (!reply.ok())
            failure = parseFailureMessage(reply.error->message);
        else if (reply.project->tasks.empty())
            failure = parseFailureMessage(QStringLiteral("The recovery copy is empty."));
        else {
            project = reply.project;
            model = reply.model;
        }
    }
    // Any failure dismisses the offer, puts the reason in the save status and discards the copy
    // with force, so it is not offered again.
    if (!project) {
        dispatch(action::RecoveryDismissed{});
        setSaveStatus(SaveStatus::Kind::Failed,
                      QStringLiteral("The recovery copy could not be read. ") + failure);
        co_await discardRecovery(path, true);
        co_return;
    }
    dispatch(action::Recovered{project, nullptr, std::nullopt, today(), model});
    // The recovered project counts as already written, so only a later change writes a new copy.
    m_recoveryWritten = m_state.doc->project();
    m_telemetry.track(QStringLiteral("schedule_file_recovered"),
                      {{QStringLiteral("kind"), m_state.doc->kind.kind},
                       {QStringLiteral("tasks"), qulonglong(project->tasks.size())},
                       {QStringLiteral("source"), QStringLiteral("file")}});
}

QCoro::Task<> DocumentSession::recoverWorkspace()
{
    QPointer<DocumentSession> self(this);
    const QString path = m_state.doc->file.path;
    const quint64 load = m_loadNumber;
    // The copy read at opening is used only if it belongs to this path.
    const std::optional<WorkspaceRecovery> copy
        = m_workspaceCopyPath == path ? m_workspaceCopy : std::nullopt;
    const auto dismiss = [&](const QString &failure) {
        dispatch(action::RecoveryDismissed{});
        setSaveStatus(SaveStatus::Kind::Failed,
                      QStringLiteral("The recovery copy could not be read. ") + failure);
    };
    if (!copy) {
        dismiss(openFailureMessage(QStringLiteral("The copy is no longer there.")));
        co_await discardRecovery(path, true);
        co_return;
    }
    const schedule::Day day = today();
    const QByteArray planText = copy->plan.toUtf8();
    const QByteArray baseText = copy->base.toUtf8();
    // Plan and base are parsed one after the other, each followed by the load check.
    ParseReply plan = co_await m_parser.readDocument(planText, day, false);
    if (!self || load != m_loadNumber)
        co_return;
    ParseReply base = co_await m_parser.readDocument(baseText, day, false);
    if (!self || load != m_loadNumber)
        co_return;
    QString failure;
    // Failures are checked in order: the plan, then the base, then an empty plan.
    if (!plan.ok())
        failure = parseFailureMessage(plan.error->message);
    else if (!base.ok())
        failure = parseFailureMessage(base.error->message);
    else if (plan.project->tasks.empty())
        failure = parseFailureMessage(QStringLiteral("The recovery copy is empty."));
    if (!failure.isEmpty()) {
        dismiss(failure);
        co_await discardRecovery(path, true);
        co_return;
    }
    std::optional<WorkspaceLink> link;
    // A stored link is kept only when it reads back for this project id and fits the base project.
    if (copy->link) {
        link = readWorkspaceLink(*copy->link, copy->projectId, m_clock.now());
        if (link && !linkFits(*link, *base.project))
            link.reset();
    }
    dispatch(action::Recovered{plan.project, base.project, link, today(), plan.model});
    m_recoveryWritten = m_state.doc->project();
    m_telemetry.track(QStringLiteral("schedule_file_recovered"),
                      {{QStringLiteral("kind"), m_state.doc->kind.kind},
                       {QStringLiteral("tasks"), qulonglong(plan.project->tasks.size())},
                       {QStringLiteral("source"), QStringLiteral("workspace")}});
}

QCoro::Task<> DocumentSession::dismissRecovery()
{
    if (m_state.status != Status::Open)
        co_return;
    const QString path = m_state.doc->file.path;
    // Dismissing always discards the copy with force, even though it was awaiting an answer.
    dispatch(action::RecoveryDismissed{});
    co_await discardRecovery(path, true);
}

} // namespace vs::session
