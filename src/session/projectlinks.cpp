/*
 * Turns incoming project links into opened workspace projects once the user is signed in. receive
 * parses a URL, keeps only the newest request and bumps a counter. decide runs on each link and on
 * each account change. It takes the waiting request only when the user is signed in with a
 * session, checks the request's organisation, lists the workspace's projects, and opens the
 * matching one or shows a failed open. The counter lets a decide that resumes after the listing
 * give up when a newer link arrived meanwhile.
 */
#include "session/projectlinks.h"

#include "session/account.h"
#include "session/documentsession.h"

#include <QPointer>

namespace vs::session {

ProjectLinks::ProjectLinks(host::HostAdapter &host,
                           DocumentSession &session,
                           AccountModel *account,
                           QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_session(session)
    , m_account(account)
{
    if (m_account)
        connect(m_account, &AccountModel::changed, this, [this] { decide(); });
}

void ProjectLinks::start()
{
    m_subscription = m_host.onProjectLink([this](const QString &url) { receive(url); });
}

void ProjectLinks::receive(const QString &url)
{
    const auto request = parseProjectLink(url);
    if (!request)
        return;
    m_waiting = request; // the newest link replaces one still waiting
    ++m_number;
    decide();
}

QCoro::Task<> ProjectLinks::decide()
{
    QPointer<ProjectLinks> self(this);
    if (!m_waiting)
        co_return;
    // With no account model a link can never be opened, so it is dropped instead of left waiting.
    if (!m_account) {
        m_waiting.reset();
        co_return;
    }
    const AccountState &account = m_account->state();
    if (account.status != AccountState::Status::SignedIn || !account.session)
        co_return; // the sign-in control shows; the link waits
    // Taken out here, so a later account change cannot decide the same link again.
    const ProjectLinkRequest request = *std::exchange(m_waiting, std::nullopt);
    const quint64 number = m_number;
    const FileHandle unnamed{kWorkspacePrefix + request.projectId,
                             QStringLiteral("Velmora project"), std::nullopt};
    // Only a link that names an organisation is checked; one without orgId passes on to the
    // listing.
    if (request.orgId && *request.orgId != account.session->orgId) {
        m_session.showFailedOpen(unnamed, kLinkOtherWorkspace.arg(account.session->orgName));
        co_return;
    }
    const auto listed = co_await m_session.listWorkspaceProjects();
    // A newer link overtook this one while the list was loading.
    if (!self || number != m_number)
        co_return;
    if (!listed.ok()) {
        // A failure that needs sign-in shows no failed open here.
        if (!listed.failure.signInRequired)
            m_session.showFailedOpen(unnamed, listed.failure.message.isEmpty()
                                                  ? kLinkCouldNotOpen
                                                  : listed.failure.message);
        co_return;
    }
    for (const WorkspaceProject &project : *listed.value) {
        if (project.id == request.projectId) {
            co_await m_session.openWorkspaceProject(project, false);
            co_return;
        }
    }
    m_session.showFailedOpen(unnamed, kLinkNotInWorkspace);
}

} // namespace vs::session
