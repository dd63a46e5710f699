#pragma once

#include "session/workspace.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <vector>

namespace vs::session {

class DocumentSession;

inline const QString kProjectsCouldNotLoad
    = QStringLiteral("Your projects could not be loaded. Check your connection and try again.");

// The home screen's list of the workspace's projects: loading it, and the
// search, status filter and sort that appear once it is long. The chosen sort
// and status are stored preferences.
class WorkspaceProjects : public QObject
{
    Q_OBJECT
public:
    enum class Status { Idle, Loading, Loaded, Failed };

    explicit WorkspaceProjects(DocumentSession &session, QObject *parent = nullptr);

    // Reads the stored sort and status.
    QCoro::Task<> start();
    // Loads the list (again); a load under way is overtaken.
    QCoro::Task<> load();

    Status status() const { return m_status; }
    const QString &message() const { return m_message; }
    const std::vector<WorkspaceProject> &projects() const { return m_projects; }
    // Whether the search, filter and sort are offered.
    bool hasTools() const { return m_projects.size() > kProjectsBeforeTools; }

    const QString &query() const { return m_query; }
    // The status filter in force: a stored status no listed project has is "all".
    QString statusFilter() const;
    const QString &sort() const { return m_sort; }
    void setQuery(const QString &query);
    void setStatusFilter(const QString &status);
    void setSort(const QString &sort);
    // "Show all projects": clears the search and the status.
    void showAll();

    // What the list shows: filtered and sorted once the tools are offered.
    std::vector<WorkspaceProject> shown() const;
    // The statuses present, in display order, with their counts.
    std::vector<std::pair<StatusLabel, int>> statusCounts() const;

Q_SIGNALS:
    void changed();

private:
    DocumentSession &m_session;
    Status m_status = Status::Idle;
    QString m_message;
    std::vector<WorkspaceProject> m_projects;
    QString m_query;
    QString m_statusFilter = QStringLiteral("all");
    QString m_sort = QStringLiteral("name");
    quint64 m_number = 0;
};

} // namespace vs::session
