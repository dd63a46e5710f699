// The document session's publishing flows: a copy of the plan as a new
// workspace project, invitations to it, a read-only link, and publishing
// without an account through the browser.

#include "session/documentsession.h"

#include "host/workers.h"
#include "mspdi/writer.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vs::session {

namespace {

// Busy tokens dispatched while a flow runs; each flow's guard refuses to start while any busy
// token is set.
const QString kPublish = QStringLiteral("publish");
const QString kShare = QStringLiteral("share");
const QString kLink = QStringLiteral("link");

// Prefers a server message and uses the fallback only when that message is empty.
QString orElse(const QString &message, const QString &fallback)
{
    return message.isEmpty() ? fallback : message;
}

} // namespace

// Each change is signalled; an empty step clears the progress text.
void DocumentSession::setSharingStep(const QString &step)
{
    m_sharingStep = step;
    Q_EMIT sharingChanged();
}

// A workspace-linked document shares to its own project; a local file shares only to a copy that
// shareInvite recorded for its path.
std::optional<DocumentSession::ShareTarget> DocumentSession::shareTarget() const
{
    if (m_state.status != Status::Open)
        return std::nullopt;
    const OpenDocument &doc = *m_state.doc;
    if (doc.workspaceLink) {
        return ShareTarget{doc.workspaceLink->projectId, doc.planName()};
    }
    const auto published = m_shareTargets.find(doc.file.path);
    if (published == m_shareTargets.end())
        return std::nullopt;
    return published->second;
}

std::optional<ReadOnlyLink> DocumentSession::link() const
{
    // The link is kept together with its file path, so it is hidden once another file is open
    // instead of showing for the wrong plan.
    if (m_state.status != Status::Open || !m_link || m_link->first != m_state.doc->file.path)
        return std::nullopt;
    return m_link->second;
}

QCoro::Task<std::optional<PublishedProject>> DocumentSession::importCopy(QString via,
                                                                         QString *error)
{
    QPointer<DocumentSession> self(this);
    const DocumentPtr doc = m_state.doc;
    // Compares project pointers, not contents.
    const bool edited = doc->project() != doc->openedProject;
    m_telemetry.track(QStringLiteral("schedule_publish_clicked"),
                      {{QStringLiteral("signedIn"), true},
                       {QStringLiteral("via"), via},
                       {QStringLiteral("edited"), edited}});
    // The copy is made first; its error goes straight back to the caller through error.
    const UploadCopy copy = co_await uploadCopy();
    if (!self)
        co_return std::nullopt;
    if (!copy.error.isEmpty()) {
        *error = copy.error;
        co_return std::nullopt;
    }
    // The callback checks self on each call, since the session may be destroyed while the publish
    // request is still running.
    const std::function<void(const QString &)> step = [this, self](const QString &text) {
        if (self)
            setSharingStep(text);
    };
    const auto answer = co_await m_workspace->publish(copy.bytes, copy.name, step);
    if (!self)
        co_return std::nullopt;
    if (!answer.ok()) {
        m_telemetry.track(QStringLiteral("schedule_publish_refused"),
                          {{QStringLiteral("code"), QString()},
                           {QStringLiteral("status"), answer.failure.status}});
        signOutIfExpired(answer.failure);
        // A sign-in expiry is said by the account control, not the dialog.
        *error = answer.failure.signInRequired ? QString() : answer.failure.message;
        co_return std::nullopt;
    }
    m_telemetry.track(QStringLiteral("schedule_publish_completed"),
                      {{QStringLiteral("signedIn"), true},
                       {QStringLiteral("via"), via},
                       {QStringLiteral("tasks"), answer.value->created}});
    co_return answer.value;
}

QCoro::Task<> DocumentSession::publishToWorkspace()
{
    QPointer<DocumentSession> self(this);
    // Returns silently when signed out, with no open document, or while any flow is busy.
    if (!signedIn() || m_state.status != Status::Open || !m_state.busy.isEmpty())
        co_return;
    m_publishError.clear();
    dispatch(action::Busy{kPublish});
    QString error;
    const auto published = co_await importCopy(QStringLiteral("publish"), &error);
    if (!self)
        co_return;
    if (published) {
        // Success opens the new project's page and closes the publish dialog only if that dialog
        // is still the one shown.
        setSharingStep(QStringLiteral("Opening your browser"));
        m_workspace->openInBrowser(m_workspace->projectPage(published->projectId));
        if (m_state.dialog == kDialogPublish)
            dispatch(action::DialogClosed{});
    } else if (!error.isEmpty()) {
        m_publishError = error;
    }
    // Progress and busy are cleared on every path past the guard, on success and on failure.
    setSharingStep({});
    dispatch(action::Busy{});
}

// Publishing without an account goes through an uploaded analysis. With no analysis and no
// consent, only a stored privacy preference of exactly "1" lets the flow continue; otherwise the
// upload action is requested and the flow stops.
QCoro::Task<> DocumentSession::publish(bool consented)
{
    QPointer<DocumentSession> self(this);
    if (m_state.status != Status::Open || !m_state.busy.isEmpty() || !m_workspace)
        co_return;
    const DocumentPtr doc = m_state.doc;
    m_telemetry.track(QStringLiteral("schedule_publish_clicked"),
                      {{QStringLiteral("signedIn"), false},
                       {QStringLiteral("edited"), doc->project() != doc->openedProject}});
    m_publishError.clear();
    if (!doc->hasAnalysis() && !consented) {
        const auto dismissed = co_await m_host.prefGet(kPrefPrivacyDismissed);
        // If the document changed while the preference was read, this flow ends.
        if (!self || m_state.doc != doc)
            co_return;
        if (!(dismissed.ok() && dismissed.value() == QLatin1String("1"))) {
            dispatch(action::UploadActionRequested{kPublish, true});
            co_return;
        }
    }
    // A fresh upload is made when there is no analysis or when it came from another project than
    // the current one, as after an edit.
    if (!m_state.doc->hasAnalysis() || m_state.doc->analysisProject != m_state.doc->project()) {
        setSharingStep(QStringLiteral("Uploading a copy"));
        co_await runUploadAction(kPublish);
        if (!self || m_state.status != Status::Open)
            co_return;
        if (!m_state.doc->hasAnalysis()) {
            // A closed verification window ends quietly; other failures say so.
            if (m_state.doc->health.status == Health::Status::Failed)
                m_publishError = orElse(m_state.doc->health.message,
                                        QStringLiteral("Publishing did not start. Try again."));
            setSharingStep({});
            co_return;
        }
    }
    // Busy is dispatched only after the upload step is done.
    dispatch(action::Busy{kPublish});
    setSharingStep(QStringLiteral("Opening your browser"));
    const auto page = co_await m_workspace->publishAnalysis(m_state.doc->analysisId);
    if (!self)
        co_return;
    if (page.ok()) {
        m_workspace->openInBrowser(*page.value);
        m_telemetry.track(QStringLiteral("schedule_publish_completed"),
                          {{QStringLiteral("signedIn"), false}});
        if (m_state.dialog == kDialogPublish)
            dispatch(action::DialogClosed{});
    } else {
        m_publishError
            = orElse(page.failure.message, QStringLiteral("Publishing did not start. Try again."));
    }
    setSharingStep({});
    dispatch(action::Busy{});
}

// Invites people to the plan's workspace project, first publishing a copy when the plan has none.
// The outcome carries either the invitation result or an error text.
QCoro::Task<DocumentSession::InviteOutcome> DocumentSession::shareInvite(QStringList emails,
                                                                         QString role)
{
    QPointer<DocumentSession> self(this);
    InviteOutcome out;
    if (!signedIn() || m_state.status != Status::Open || !m_state.busy.isEmpty()) {
        out.error = QStringLiteral("The invitations were not sent. Try again.");
        co_return out;
    }
    const QString path = m_state.doc->file.path;
    const QString planName = m_state.doc->planName();
    dispatch(action::Busy{kShare});
    // Captures by reference and is only called before this coroutine returns; it resets progress
    // and busy only while the session still exists.
    const auto finish = [&] {
        if (self) {
            setSharingStep({});
            dispatch(action::Busy{});
        }
    };
    std::optional<ShareTarget> target = shareTarget();
    bool published = false;
    if (!target) {
        QString error;
        const auto project = co_await importCopy(QStringLiteral("share"), &error);
        if (!self)
            co_return out;
        if (!project) {
            // An empty error with the user now signed out gives no message; any other empty error
            // becomes the generic text.
            out.error = error.isEmpty() && !signedIn()
                            ? QString()
                            : orElse(error, QStringLiteral("The invitations were not sent. Try "
                                                           "again."));
            finish();
            co_return out;
        }
        // Remembered for this path, so later invitations reuse the project instead of publishing
        // another copy.
        m_shareTargets[path] = ShareTarget{project->projectId, planName};
        target = m_shareTargets[path];
        published = true;
    }
    setSharingStep(QStringLiteral("Sending"));
    const auto answer = co_await m_workspace->invite(target->projectId, emails, role);
    if (!self)
        co_return out;
    if (answer.ok()) {
        out.invitation = answer.value;
        m_telemetry.track(QStringLiteral("schedule_share_sent"),
                          {{QStringLiteral("invited"), answer.value->invited},
                           {QStringLiteral("added"), answer.value->added},
                           {QStringLiteral("rateLimited"), answer.value->rateLimited},
                           {QStringLiteral("role"), role}});
    } else {
        signOutIfExpired(answer.failure);
        out.error = orElse(answer.failure.message,
                           QStringLiteral("The invitations were not sent. Try again."));
        // When the copy was just published, the error says the plan went up but the invitations
        // failed.
        if (published)
            out.error = QStringLiteral("Your plan is in Velmora now. The invitations did not "
                                       "send: ")
                        + out.error;
    }
    finish();
    co_return out;
}

QCoro::Task<> DocumentSession::createLink(bool includeQuality)
{
    QPointer<DocumentSession> self(this);
    if (!signedIn() || m_state.status != Status::Open || !m_state.busy.isEmpty())
        co_return;
    m_linkError.clear();
    dispatch(action::Busy{kLink});
    setSharingStep(QStringLiteral("Creating the link"));
    const DocumentPtr doc = m_state.doc;
    const model::ProjectPtr project = doc->project();
    // Written on the worker pool from the same project pointer counted below, so the task count
    // matches the XML sent.
    const QFuture<QString> writing = QtConcurrent::run(&host::workerPool(), [project] {
        return QString::fromStdString(mspdi::writeProject(*project));
    });
    const QString xml = co_await writing;
    if (!self)
        co_return;
    // Summary tasks are left out: 10 tasks of which 2 are summaries give 8.
    qint64 tasks = 0;
    for (const auto &task : project->tasks)
        tasks += task->isSummary ? 0 : 1;
    const QString planName = doc->planName();
    const auto answer = co_await m_workspace->createLink(planName, xml, tasks, includeQuality);
    if (!self)
        co_return;
    if (answer.ok()) {
        // Stored with the file path, so link() returns it only while that file is open.
        m_link = std::make_pair(doc->file.path, *answer.value);
        m_telemetry.track(
            QStringLiteral("schedule_link_created"),
            {{QStringLiteral("includeQuality"), includeQuality}, {QStringLiteral("tasks"), tasks}});
    } else {
        signOutIfExpired(answer.failure);
        // Only a positive status uses the failure's own message; any other status gets the generic
        // text.
        m_linkError = answer.failure.status > 0
                          ? answer.failure.message
                          : QStringLiteral("The link was not created. Try again.");
    }
    setSharingStep({});
    dispatch(action::Busy{});
}

QCoro::Task<WorkspaceAnswer<std::vector<WorkspaceTemplate>>> DocumentSession::listTemplates()
{
    QPointer<DocumentSession> self(this);
    // When signed out this returns an empty list with a default failure, without sending a
    // request.
    if (!signedIn())
        co_return WorkspaceAnswer<std::vector<WorkspaceTemplate>>{std::vector<WorkspaceTemplate>{},
                                                                  {}};
    auto answer = co_await m_workspace->templates();
    if (self && !answer.ok())
        signOutIfExpired(answer.failure);
    co_return answer;
}

QCoro::Task<WorkspaceAnswer<WorkspaceProject>>
DocumentSession::newFromTemplate(QString templateId, QString name, QString startDate)
{
    QPointer<DocumentSession> self(this);
    WorkspaceAnswer<WorkspaceProject> answer;
    if (!signedIn()) {
        // When signed out this answers with a sign-in failure and status 401, without sending a
        // request.
        answer.failure = {QStringLiteral("Sign in to Velmora to use a template."), true, 401};
        co_return answer;
    }
    answer = co_await m_workspace->instantiateTemplate(templateId, name, startDate);
    if (!self)
        co_return answer;
    if (!answer.ok()) {
        signOutIfExpired(answer.failure);
        co_return answer;
    }
    m_telemetry.track(QStringLiteral("schedule_project_template_used"), {});
    const WorkspaceProject project = *answer.value;
    // The new project opens at once; the answer is returned only after that open finishes.
    co_await openWorkspaceProject(project, false);
    co_return answer;
}

QCoro::Task<WorkspaceAnswer<QString>>
DocumentSession::saveAsTemplate(QString projectId, QString name, QString description)
{
    QPointer<DocumentSession> self(this);
    WorkspaceAnswer<QString> answer;
    if (!signedIn()) {
        answer.failure = {QStringLiteral("Sign in to Velmora to save a template."), true, 401};
        co_return answer;
    }
    answer = co_await m_workspace->saveTemplate(projectId, name, description);
    if (!self)
        co_return answer;
    if (answer.ok())
        m_telemetry.track(QStringLiteral("schedule_project_template_saved"), {});
    else
        signOutIfExpired(answer.failure);
    co_return answer;
}

} // namespace vs::session
