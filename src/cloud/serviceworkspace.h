/*
 * Declares the session's workspace service as implemented over the service client, together with
 * the failure mapping and the message for a snapshot without a schedule. The object holds a
 * reference to the client, so the client must outlive it, and the client's origins are read at
 * each call.
 */
#pragma once

#include "cloud/client.h"
#include "session/workspace.h"

namespace vs::cloud {

// The workspace as the session reaches it, over the service client: each
// failure becomes the sentence to show, and whether the sign-in expired.
class ServiceWorkspace : public session::WorkspaceService
{
public:
    // `openBrowser` opens a page in the user's browser (none: pages cannot be opened).
    explicit ServiceWorkspace(ServiceClient &client,
                              std::function<bool(const QUrl &)> openBrowser = {})
        : m_client(client)
        , m_openBrowser(std::move(openBrowser))
    {}

    QCoro::Task<session::WorkspaceAnswer<std::vector<session::WorkspaceProject>>>
    projects() override;
    // Prefers the linked schedule snapshot and, when the workspace answers 404 for one, the plain
    // export.
    QCoro::Task<session::WorkspaceAnswer<session::ProjectDownload>>
    download(QString projectId) override;
    QCoro::Task<session::WorkspaceAnswer<std::vector<session::WorkspaceBaseline>>>
    baselines(QString projectId) override;
    // Fetches one baseline's XML and whether it recorded links; baselines lists them for a
    // project.
    QCoro::Task<session::WorkspaceAnswer<session::BaselineDownload>>
    baseline(QString baselineId) override;
    QCoro::Task<session::WorkspaceAnswer<session::WorkspaceBaseline>>
    takeBaseline(QString projectId, QString name) override;
    QCoro::Task<session::WorkspaceAnswer<std::vector<session::WorkspaceEpic>>>
    epics(QString projectId) override;

    // Uploads, then imports, naming each stage through step before it starts.
    QCoro::Task<session::WorkspaceAnswer<session::PublishedProject>>
    publish(QByteArray bytes, QString name, std::function<void(const QString &)> step) override;
    QCoro::Task<session::WorkspaceAnswer<session::Invitation>>
    invite(QString projectId, QStringList emails, QString role) override;
    QCoro::Task<session::WorkspaceAnswer<session::ReadOnlyLink>>
    createLink(QString planName, QString xml, qint64 taskCount, bool includeQuality) override;
    QCoro::Task<session::WorkspaceAnswer<QString>> publishAnalysis(QString analysisId) override;
    QCoro::Task<session::WorkspaceAnswer<std::vector<session::WorkspaceTemplate>>>
    templates() override;
    QCoro::Task<session::WorkspaceAnswer<session::WorkspaceProject>>
    instantiateTemplate(QString templateId, QString name, QString startDate) override;
    QCoro::Task<session::WorkspaceAnswer<QString>>
    saveTemplate(QString projectId, QString name, QString description) override;
    // A web-app Gantt page for the project under the client's current app origin.
    QString projectPage(const QString &projectId) const override;
    bool openInBrowser(const QString &url) override;

private:
    ServiceClient &m_client;
    // Empty when no browser can be opened; openInBrowser then returns false.
    std::function<bool(const QUrl &)> m_openBrowser;
};

// A workspace call's failure as the views show it.
session::WorkspaceFailure workspaceFailure(const ApiError &error);

// Shown when a snapshot arrives without its XML; download reports it with status 500.
inline const QString kNotASchedule
    = QStringLiteral("Velmora answered with something that is not a schedule.");

} // namespace vs::cloud
