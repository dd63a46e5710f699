#pragma once

#include "cloud/client.h"
#include "session/workspace.h"

namespace vs::cloud {

// The workspace as the session reaches it, over the service client: each
// failure becomes the sentence to show, and whether the sign-in expired.
class ServiceWorkspace : public session::WorkspaceService
{
public:
    explicit ServiceWorkspace(ServiceClient &client)
        : m_client(client)
    {}

    QCoro::Task<session::WorkspaceAnswer<std::vector<session::WorkspaceProject>>>
    projects() override;
    QCoro::Task<session::WorkspaceAnswer<session::ProjectDownload>>
    download(QString projectId) override;
    QCoro::Task<session::WorkspaceAnswer<std::vector<session::WorkspaceBaseline>>>
    baselines(QString projectId) override;
    QCoro::Task<session::WorkspaceAnswer<session::BaselineDownload>>
    baseline(QString baselineId) override;
    QCoro::Task<session::WorkspaceAnswer<session::WorkspaceBaseline>>
    takeBaseline(QString projectId, QString name) override;
    QCoro::Task<session::WorkspaceAnswer<std::vector<session::WorkspaceEpic>>>
    epics(QString projectId) override;

private:
    ServiceClient &m_client;
};

// A workspace call's failure as the views show it.
session::WorkspaceFailure workspaceFailure(const ApiError &error);

inline const QString kNotASchedule
    = QStringLiteral("Velmora answered with something that is not a schedule.");

} // namespace vs::cloud
