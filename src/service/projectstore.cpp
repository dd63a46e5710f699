/*
 * Keeps projects, their task rows, epics and baselines in SQL tables reached through m_store, with
 * every lookup scoped by organisation id. Each write runs its statements inside one
 * m_store.transaction call whose lambda returns false at the first failing step. Failures are
 * reported either as a refusal sentence set inside the lambda or, when none was set, as the
 * database's last error text. Task rows are keyed by project and task UID: position holds outline
 * order, update_revision counts changes, and epic_id links a row to an epic. Baselines copy the
 * project's XML at the time they are taken.
 */
#include "service/projectstore.h"

#include "service/sql.h"

#include <QDateTime>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace vs::service {
namespace {

using sql::nonNull;
using sql::orNull;
using sql::prepared;

// Ids go into deep links, which allow only letters, digits, "_" and "-".
QString newId(const char *prefix)
{
    // Id128 gives 32 hex digits with no braces or dashes, so an id is the prefix, such as "prj_",
    // followed by 32 characters that all fit the deep-link rule.
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128);
}

// summaryOf reads these six columns by index, so their order is fixed. The trailing space lets
// callers append a WHERE clause directly, and the sixth column counts the project's task rows.
const QString kSummaryColumns
    = QStringLiteral("SELECT p.id, p.org_id, p.name, p.status, p.updated_at, "
                     "(SELECT COUNT(*) FROM project_tasks t WHERE t.project_id = p.id) "
                     "FROM projects p ");

// Reads columns 0 to 5 only. This lets snapshot pass a row that carries a placeholder count and an
// extra XML column at index 6.
ProjectStore::Summary summaryOf(const QSqlQuery &query)
{
    ProjectStore::Summary out;
    out.id = query.value(0).toString();
    out.orgId = query.value(1).toString();
    out.name = query.value(2).toString();
    out.status = query.value(3).toString();
    out.updatedAt = query.value(4).toLongLong();
    out.taskCount = query.value(5).toLongLong();
    return out;
}

// Gives the task a fresh "tsk_" id, no epic (the empty value goes through orNull), and the
// caller's revision and outline position. Callers pass revision 1 for tasks that are new to the
// plan.
bool insertTask(
    QSqlDatabase &tx, const QString &projectId, const QString &uid, qint64 revision, int position)
{
    QSqlQuery insert
        = prepared(tx,
                   QStringLiteral("INSERT INTO project_tasks (project_id, task_uid, task_id, "
                                  "update_revision, epic_id, position) VALUES (?, ?, ?, ?, ?, ?)"),
                   {projectId, uid, newId("tsk_"), revision, orNull({}), position});
    return insert.exec();
}

// Whether the organisation holds the project, inside a transaction.
bool owns(QSqlDatabase &tx, const QString &orgId, const QString &projectId)
{
    // A database error also reads as "not owned", so callers then report their refusal sentence
    // rather than the error text.
    QSqlQuery query
        = prepared(tx, QStringLiteral("SELECT 1 FROM projects WHERE id = ? AND org_id = ?"),
                   {projectId, orgId});
    // True only when a row matched, since next() fails on an empty result.
    return query.exec() && query.next();
}

} // namespace

// Built once on first call. The order is fixed: ACTIVE, PLANNING, ON_HOLD, COMPLETED, CANCELLED.
const QStringList &ProjectStore::statuses()
{
    static const QStringList list
        = {QStringLiteral("ACTIVE"), QStringLiteral("PLANNING"), QStringLiteral("ON_HOLD"),
           QStringLiteral("COMPLETED"), QStringLiteral("CANCELLED")};
    return list;
}

QString ProjectStore::addProject(const QString &orgId,
                                 const QString &name,
                                 const QString &status,
                                 const QString &xml,
                                 const QStringList &taskUids,
                                 QString *failure)
{
    // The id and time are made before the transaction, so the returned id is the one stored and
    // created_at equals updated_at.
    const QString id = newId("prj_");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QString refusal;
    const bool ok = m_store.transaction([&](QSqlDatabase &tx) {
        // The organisation is checked first so that a missing one gets a readable refusal rather
        // than a constraint error.
        QSqlQuery org = prepared(tx, QStringLiteral("SELECT 1 FROM orgs WHERE id = ?"), {orgId});
        if (!org.exec() || !org.next()) {
            refusal = QStringLiteral("There is no organisation with the id ") + orgId
                      + QStringLiteral(".");
            return false;
        }
        QSqlQuery insert = prepared(
            tx,
            QStringLiteral("INSERT INTO projects (id, org_id, name, status, xml, created_at, "
                           "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {id, orgId, name, status, nonNull(xml), now, now});
        if (!insert.exec())
            return false;
        // Tasks take positions 0, 1, 2 and so on in taskUids order. For example, ["7", "3"] stores
        // UID 7 at position 0 and UID 3 at position 1, both at revision 1.
        int position = 0;
        for (const QString &uid : taskUids)
            if (!insertTask(tx, id, uid, 1, position++))
                return false;
        return true;
    });
    // On failure the return value is an empty QString, and failure is filled only when the caller
    // passed a pointer.
    if (ok)
        return id;
    if (failure)
        *failure = refusal.isEmpty() ? QStringLiteral("The project could not be stored: ")
                                           + m_store.db().lastError().text()
                                     : refusal;
    return {};
}

// Returns nullopt on success or the sentence explaining the failure. Rows for UIDs the new plan
// keeps survive with their task id and epic, so only their position and revision change.
std::optional<QString> ProjectStore::replacePlan(const QString &orgId,
                                                 const QString &projectId,
                                                 const QString &xml,
                                                 const QStringList &taskUids,
                                                 const QStringList &changedUids)
{
    QString refusal;
    const bool ok = m_store.transaction([&](QSqlDatabase &tx) {
        if (!owns(tx, orgId, projectId)) {
            refusal = QStringLiteral("The organisation has no project with the id ") + projectId
                      + QStringLiteral(".");
            return false;
        }
        QSqlQuery update = prepared(
            tx, QStringLiteral("UPDATE projects SET xml = ?, updated_at = ? WHERE id = ?"),
            {nonNull(xml), QDateTime::currentMSecsSinceEpoch(), projectId});
        if (!update.exec())
            return false;
        // The stored UIDs are split into kept (still in the plan) and gone (dropped from it).
        // Deletes wait until this read has finished.
        QSet<QString> kept;
        QSqlQuery existing = prepared(
            tx, QStringLiteral("SELECT task_uid FROM project_tasks WHERE project_id = ?"),
            {projectId});
        if (!existing.exec())
            return false;
        QStringList gone;
        const QSet<QString> wanted(taskUids.begin(), taskUids.end());
        while (existing.next()) {
            const QString uid = existing.value(0).toString();
            if (wanted.contains(uid))
                kept.insert(uid);
            else
                gone << uid;
        }
        // Deleting a gone row also discards its task id, epic link and revision count.
        for (const QString &uid : gone) {
            QSqlQuery drop = prepared(
                tx,
                QStringLiteral("DELETE FROM project_tasks WHERE project_id = ? AND task_uid = ?"),
                {projectId, uid});
            if (!drop.exec())
                return false;
        }
        const QSet<QString> changed(changedUids.begin(), changedUids.end());
        // The position advances for every entry, new or kept, so positions follow taskUids exactly
        // from 0. For example, with stored A, B, C, new plan C, A, D and changed {A}: B is
        // deleted, C moves to 0 with no revision change, A moves to 1 with its revision plus one,
        // and D is inserted at 2 with revision 1.
        int position = 0;
        for (const QString &uid : taskUids) {
            if (!kept.contains(uid)) {
                if (!insertTask(tx, projectId, uid, 1, position++))
                    return false;
                continue;
            }
            QSqlQuery move = prepared(tx,
                                      QStringLiteral("UPDATE project_tasks SET position = ?, "
                                                     "update_revision = update_revision + ? "
                                                     "WHERE project_id = ? AND task_uid = ?"),
                                      {position++, changed.contains(uid) ? 1 : 0, projectId, uid});
            if (!move.exec())
                return false;
        }
        return true;
    });
    if (ok)
        return std::nullopt;
    // Same reporting rule as addProject: the refusal is preferred, otherwise the database's last
    // error text.
    return refusal.isEmpty() ? QStringLiteral("The project could not be stored: ")
                                   + m_store.db().lastError().text()
                             : refusal;
}

// Sorted by name, then id so that equal names keep a stable order. A failed query yields an empty
// list, the same as an organisation with no projects.
std::vector<ProjectStore::Summary> ProjectStore::projects(const QString &orgId)
{
    std::vector<Summary> out;
    QSqlDatabase db = m_store.db();
    QSqlQuery query = prepared(
        db, kSummaryColumns + QStringLiteral("WHERE p.org_id = ? ORDER BY p.name, p.id"), {orgId});
    if (!query.exec())
        return out;
    while (query.next())
        out.push_back(summaryOf(query));
    return out;
}

// nullopt covers both "no such project in this organisation" and a query failure.
std::optional<ProjectStore::Summary> ProjectStore::project(const QString &orgId,
                                                           const QString &projectId)
{
    QSqlDatabase db = m_store.db();
    QSqlQuery query
        = prepared(db, kSummaryColumns + QStringLiteral("WHERE p.id = ? AND p.org_id = ?"),
                   {projectId, orgId});
    if (!query.exec() || !query.next())
        return std::nullopt;
    return summaryOf(query);
}

// Looks up the owning organisation by project id alone, with no organisation scoping.
std::optional<QString> ProjectStore::projectOrg(const QString &projectId)
{
    QSqlDatabase db = m_store.db();
    QSqlQuery query
        = prepared(db, QStringLiteral("SELECT org_id FROM projects WHERE id = ?"), {projectId});
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toString();
}

// nullopt when the project is absent, belongs to another organisation, or the query fails.
std::optional<QString> ProjectStore::projectXml(const QString &orgId, const QString &projectId)
{
    QSqlDatabase db = m_store.db();
    QSqlQuery query
        = prepared(db, QStringLiteral("SELECT xml FROM projects WHERE id = ? AND org_id = ?"),
                   {projectId, orgId});
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toString();
}

// Reading the head row and the task rows in one transaction keeps them consistent with each other.
// out is set only after both queries succeed, so any failure yields nullopt.
std::optional<ProjectStore::Snapshot> ProjectStore::snapshot(const QString &orgId,
                                                             const QString &projectId)
{
    std::optional<Snapshot> out;
    m_store.transaction([&](QSqlDatabase &tx) {
        // The literal 0 fills summaryOf's count column, and the XML follows at index 6.
        QSqlQuery head = prepared(
            tx,
            QStringLiteral("SELECT p.id, p.org_id, p.name, p.status, p.updated_at, 0, p.xml "
                           "FROM projects p WHERE p.id = ? AND p.org_id = ?"),
            {projectId, orgId});
        if (!head.exec() || !head.next())
            return false;
        Snapshot snapshot;
        snapshot.project = summaryOf(head);
        snapshot.xml = head.value(6).toString();
        QSqlQuery tasks = prepared(tx,
                                   QStringLiteral("SELECT task_uid, task_id, update_revision, "
                                                  "epic_id FROM project_tasks WHERE "
                                                  "project_id = ? ORDER BY position"),
                                   {projectId});
        if (!tasks.exec())
            return false;
        while (tasks.next())
            snapshot.tasks.push_back({tasks.value(0).toString(), tasks.value(1).toString(),
                                      tasks.value(2).toLongLong(), tasks.value(3).toString()});
        // The count comes from the rows just read, replacing the 0 placeholder.
        snapshot.project.taskCount = qint64(snapshot.tasks.size());
        out = std::move(snapshot);
        return true;
    });
    return out;
}

// Returns the new "epc_" id, or an empty QString with failure filled. Each listed UID must match
// exactly one task row of the project, and a task already in another epic is moved to this one.
QString ProjectStore::addEpic(const QString &orgId,
                              const QString &projectId,
                              const QString &name,
                              const QString &color,
                              const QStringList &taskUids,
                              QString *failure)
{
    const QString id = newId("epc_");
    QString refusal;
    const bool ok = m_store.transaction([&](QSqlDatabase &tx) {
        if (!owns(tx, orgId, projectId)) {
            refusal = QStringLiteral("There is no project with the id ") + projectId
                      + QStringLiteral(".");
            return false;
        }
        QSqlQuery insert
            = prepared(tx,
                       QStringLiteral("INSERT INTO epics (id, project_id, name, color, created_at) "
                                      "VALUES (?, ?, ?, ?, ?)"),
                       {id, projectId, name, orNull(color), QDateTime::currentMSecsSinceEpoch()});
        if (!insert.exec())
            return false;
        for (const QString &uid : taskUids) {
            QSqlQuery give = prepared(tx,
                                      QStringLiteral("UPDATE project_tasks SET epic_id = ? "
                                                     "WHERE project_id = ? AND task_uid = ?"),
                                      {id, projectId, uid});
            if (!give.exec())
                return false;
            // No matched row means an unknown UID. Returning false there makes the whole epic,
            // including the insert above, fail with that sentence.
            if (give.numRowsAffected() != 1) {
                refusal = QStringLiteral("The project has no task with the UID ") + uid
                          + QStringLiteral(".");
                return false;
            }
        }
        return true;
    });
    if (ok)
        return id;
    if (failure)
        *failure = refusal.isEmpty() ? QStringLiteral("The epic could not be stored: ")
                                           + m_store.db().lastError().text()
                                     : refusal;
    return {};
}

// nullopt when the organisation does not own the project or a query fails. An owned project with
// no epics gives an empty list, ordered oldest first.
std::optional<std::vector<ProjectStore::Epic>> ProjectStore::epics(const QString &orgId,
                                                                   const QString &projectId)
{
    std::optional<std::vector<Epic>> out;
    m_store.transaction([&](QSqlDatabase &tx) {
        if (!owns(tx, orgId, projectId))
            return false;
        QSqlQuery query = prepared(tx,
                                   QStringLiteral("SELECT id, name, color FROM epics WHERE "
                                                  "project_id = ? ORDER BY created_at, id"),
                                   {projectId});
        if (!query.exec())
            return false;
        std::vector<Epic> list;
        while (query.next())
            list.push_back(
                {query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
        out = std::move(list);
        return true;
    });
    return out;
}

// Returns the baseline with the taker's email rather than the user id. takenBy stays empty when no
// user row matches, and the baseline is still stored.
std::optional<ProjectStore::Baseline> ProjectStore::takeBaseline(const QString &orgId,
                                                                 const QString &projectId,
                                                                 const QString &name,
                                                                 const QString &userId)
{
    Baseline baseline;
    baseline.id = newId("bl_");
    baseline.name = name;
    baseline.takenAt = QDateTime::currentMSecsSinceEpoch();
    // The XML is read and copied in one transaction: a plan replaced at the
    // same time is either wholly in the baseline or not at all. The copy keeps
    // the plan's dependency links, so they count as recorded.
    const bool ok = m_store.transaction([&](QSqlDatabase &tx) {
        QSqlQuery plan
            = prepared(tx, QStringLiteral("SELECT xml FROM projects WHERE id = ? AND org_id = ?"),
                       {projectId, orgId});
        if (!plan.exec() || !plan.next())
            return false;
        QSqlQuery insert = prepared(
            tx,
            QStringLiteral("INSERT INTO baselines (id, project_id, name, taken_at, taken_by, "
                           "xml, links_recorded) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {baseline.id, projectId, name, baseline.takenAt, userId, plan.value(0).toString(), 1});
        return insert.exec();
    });
    if (!ok)
        return std::nullopt;
    // The email lookup runs after the transaction and on its own, so a failure here never undoes
    // the stored baseline.
    QSqlDatabase db = m_store.db();
    QSqlQuery who = prepared(db, QStringLiteral("SELECT email FROM users WHERE id = ?"), {userId});
    if (who.exec() && who.next())
        baseline.takenBy = who.value(0).toString();
    return baseline;
}

// Newest first, with id breaking ties. The LEFT JOIN keeps baselines whose user row is gone,
// listing them with an empty email.
std::optional<std::vector<ProjectStore::Baseline>> ProjectStore::baselines(const QString &orgId,
                                                                           const QString &projectId)
{
    std::optional<std::vector<Baseline>> out;
    m_store.transaction([&](QSqlDatabase &tx) {
        if (!owns(tx, orgId, projectId))
            return false;
        QSqlQuery query
            = prepared(tx,
                       QStringLiteral("SELECT b.id, b.name, b.taken_at, u.email, b.links_recorded "
                                      "FROM baselines b LEFT JOIN users u ON u.id = b.taken_by "
                                      "WHERE b.project_id = ? ORDER BY b.taken_at DESC, b.id"),
                       {projectId});
        if (!query.exec())
            return false;
        std::vector<Baseline> list;
        while (query.next())
            list.push_back({query.value(0).toString(), query.value(1).toString(),
                            query.value(2).toLongLong(), query.value(3).toString(),
                            query.value(4).toInt() != 0});
        out = std::move(list);
        return true;
    });
    return out;
}

// A baseline row carries no organisation, so the join through its project is what restricts it to
// orgId.
std::optional<ProjectStore::FrozenBaseline> ProjectStore::baselineXml(const QString &orgId,
                                                                      const QString &baselineId)
{
    QSqlDatabase db = m_store.db();
    QSqlQuery query = prepared(db,
                               QStringLiteral("SELECT b.xml, b.links_recorded FROM baselines b "
                                              "JOIN projects p ON p.id = b.project_id "
                                              "WHERE b.id = ? AND p.org_id = ?"),
                               {baselineId, orgId});
    if (!query.exec() || !query.next())
        return std::nullopt;
    return FrozenBaseline{query.value(0).toString(), query.value(1).toInt() != 0};
}

} // namespace vs::service
