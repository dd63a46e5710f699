#pragma once

#include "session/workspace.h"

#include "host/hostadapter.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vs::session {

class AccountModel;
class DocumentSession;

// Follows the project links the host receives: the newest one waits until the
// user is signed in, is checked against the signed-in organisation and the
// workspace's projects, and is opened or shown as a failed open. Either way it
// is decided once; a later sign-in does not replay it.
class ProjectLinks : public QObject
{
    Q_OBJECT
public:
    ProjectLinks(host::HostAdapter &host,
                 DocumentSession &session,
                 AccountModel *account,
                 QObject *parent = nullptr);

    // Subscribes to the host's links (taking one that arrived before).
    void start();
    // One link as the host passed it on.
    void receive(const QString &url);
    const std::optional<ProjectLinkRequest> &waiting() const { return m_waiting; }

private:
    QCoro::Task<> decide();

    host::HostAdapter &m_host;
    DocumentSession &m_session;
    AccountModel *m_account;
    std::optional<ProjectLinkRequest> m_waiting;
    quint64 m_number = 0;
    host::Subscription m_subscription;
};

inline const QString kLinkOtherWorkspace
    = QStringLiteral("That link is for a different workspace. You are signed in to %1.");
inline const QString kLinkNotInWorkspace
    = QStringLiteral("That project is not in this workspace, or you do not have access to it.");
inline const QString kLinkCouldNotOpen = QStringLiteral("That project could not be opened.");

} // namespace vs::session
