#include "session/workspaceprojects.h"

#include "session/documentsession.h"

#include <QPointer>

namespace vs::session {

namespace {

// Any other key is refused, both when stored and when set, so `m_sort` keeps its previous value.
bool isSort(const QString &sort)
{
    return sort == QLatin1String("name") || sort == QLatin1String("nameDesc")
           || sort == QLatin1String("updated") || sort == QLatin1String("tasks");
}

} // namespace

WorkspaceProjects::WorkspaceProjects(DocumentSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{}

QCoro::Task<> WorkspaceProjects::start()
{
    QPointer<WorkspaceProjects> self(this);
    // Each read is awaited in turn, and `self` is checked after each because the object may be
    // destroyed while it waits.
    const auto sort = co_await m_session.preference(kPrefProjectSort);
    if (!self)
        co_return;
    const auto status = co_await m_session.preference(kPrefProjectStatus);
    if (!self)
        co_return;
    // The stored values are applied only after both reads succeed. A missing or empty status
    // leaves "all".
    if (sort && isSort(*sort))
        m_sort = *sort;
    if (status && !status->isEmpty())
        m_statusFilter = *status;
    Q_EMIT changed();
}

QCoro::Task<> WorkspaceProjects::load()
{
    QPointer<WorkspaceProjects> self(this);
    // A later `load` bumps the counter, so the earlier one drops its answer when it returns.
    const quint64 number = ++m_number;
    m_status = Status::Loading;
    m_message.clear();
    Q_EMIT changed();
    const auto answer = co_await m_session.listWorkspaceProjects();
    if (!self || number != m_number)
        co_return;
    if (answer.ok()) {
        m_status = Status::Loaded;
        // A failure leaves the projects of the last successful load in place. When nobody is
        // signed in, the session answers with an empty list, so the state becomes Loaded with no
        // projects.
        m_projects = *answer.value;
    } else {
        m_status = Status::Failed;
        m_message
            = answer.failure.message.isEmpty() ? kProjectsCouldNotLoad : answer.failure.message;
    }
    Q_EMIT changed();
}

QString WorkspaceProjects::statusFilter() const
{
    // A stored status such as "done" that no listed project has reads as "all", while
    // `m_statusFilter` keeps it, so it applies again once such a project loads. A project with no
    // status never matches.
    if (m_statusFilter == QLatin1String("all"))
        return m_statusFilter;
    for (const WorkspaceProject &p : m_projects)
        if (p.status == m_statusFilter)
            return m_statusFilter;
    return QStringLiteral("all");
}

void WorkspaceProjects::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT changed();
}

void WorkspaceProjects::setStatusFilter(const QString &status)
{
    // Unlike `setQuery`, there is no equality check, so the value is stored and `changed` is
    // emitted every time.
    m_statusFilter = status;
    m_session.setPreference(kPrefProjectStatus, status);
    Q_EMIT changed();
}

void WorkspaceProjects::setSort(const QString &sort)
{
    if (!isSort(sort))
        return;
    m_sort = sort;
    m_session.setPreference(kPrefProjectSort, sort);
    Q_EMIT changed();
}

void WorkspaceProjects::showAll()
{
    // The query is cleared without its own signal. The single `changed` from `setStatusFilter`
    // covers both.
    m_query.clear();
    setStatusFilter(QStringLiteral("all"));
}

std::vector<WorkspaceProject> WorkspaceProjects::shown() const
{
    // With eight or fewer projects, every project is shown by name and the stored query, status
    // and sort are ignored.
    if (!hasTools())
        return filterAndSortProjects(m_projects, {}, QStringLiteral("all"), QStringLiteral("name"));
    return filterAndSortProjects(m_projects, m_query, statusFilter(), m_sort);
}

std::vector<std::pair<StatusLabel, int>> WorkspaceProjects::statusCounts() const
{
    std::vector<std::pair<StatusLabel, int>> counts;
    // Counts follow `projectStatuses()` order. Statuses missing from that list, projects without a
    // status, and zero counts are left out.
    for (const StatusLabel &s : projectStatuses()) {
        const auto n
            = std::count_if(m_projects.cbegin(), m_projects.cend(),
                            [&](const WorkspaceProject &p) { return p.status == s.status; });
        if (n > 0)
            counts.emplace_back(s, int(n));
    }
    return counts;
}

} // namespace vs::session
