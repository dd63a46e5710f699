/*
 * Keeps publishing's records in SQL tables through the shared `Store`: plan uploads waiting as
 * jobs, organisation templates with per-organisation use counts, read-only schedule links,
 * invitations and memberships, project comments and sign-up tokens. Every statement is built with
 * `prepared` and bound parameters, so caller text is never spliced into SQL. Multi-step changes
 * run inside `m_store.transaction`, and each lambda reports success by its return value. Tokens
 * are stored only as `OAuthStore::hashOf`, so a lookup hashes the presented token again and
 * compares hashes. Failures come back as empty text, `std::nullopt`, `false` or an empty list
 * rather than as errors.
 */
#include "service/publishstore.h"

#include "service/oauthstore.h"
#include "service/sql.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace vs::service {
namespace {

using sql::nonNull;
using sql::orNull;
using sql::prepared;

// The result is the prefix followed by the UUID's 32 hex digits with no braces or dashes, so
// "job_" gives a 36-character id; the prefix shows which table an id belongs to.
QString newId(const char *prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128);
}

// The column order here must match the indexes read in `shareOf`. The trailing space lets a WHERE
// clause be appended directly.
const QString kShareColumns
    = QStringLiteral("SELECT id, org_id, project_id, plan_name, xml, include_quality, "
                     "created_at, expires_at FROM schedule_shares ");

// Reads a row selected with `kShareColumns` by position. Any non-zero `include_quality` counts as
// true.
PublishStore::Share shareOf(const QSqlQuery &query)
{
    PublishStore::Share share;
    share.id = query.value(0).toString();
    share.orgId = query.value(1).toString();
    share.projectId = query.value(2).toString();
    share.planName = query.value(3).toString();
    share.xml = query.value(4).toString();
    share.includeQuality = query.value(5).toInt() != 0;
    share.createdAt = query.value(6).toLongLong();
    share.expiresAt = query.value(7).toLongLong();
    return share;
}

} // namespace

// Task uids are stored as one newline-joined text, for example ["a","b"] becomes "a\nb", which
// `takeUpload` splits back apart.
QString PublishStore::addUpload(const QString &orgId,
                                const QString &userId,
                                const Upload &upload,
                                qint64 expiresAt)
{
    const QString id = newId("job_");
    // Expired jobs are deleted in the same transaction as the insert, so the table is trimmed
    // whenever a new upload arrives.
    const bool ok = m_store.transaction([&](QSqlDatabase &tx) {
        // Jobs nobody imported go once they expire.
        QSqlQuery purge = prepared(tx,
                                   QStringLiteral("DELETE FROM migration_jobs WHERE "
                                                  "expires_at < ?"),
                                   {QDateTime::currentMSecsSinceEpoch()});
        QSqlQuery insert = prepared(
            tx,
            QStringLiteral("INSERT INTO migration_jobs (id, org_id, user_id, name, xml, task_uids, "
                           "expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {id, orgId, userId, nonNull(upload.name), nonNull(upload.xml),
             nonNull(upload.taskUids.join(u'\n')), expiresAt});
        // The purge runs first; because `&&` short-circuits, the insert is not attempted when the
        // purge fails.
        return purge.exec() && insert.exec();
    });
    // Empty text tells the caller that nothing was stored.
    return ok ? id : QString();
}

// The SELECT matches on the job id together with the organisation and user, so another user's job
// id behaves like an unknown id.
std::optional<PublishStore::Upload> PublishStore::takeUpload(const QString &orgId,
                                                             const QString &userId,
                                                             const QString &jobId,
                                                             qint64 now)
{
    std::optional<Upload> out;
    m_store.transaction([&](QSqlDatabase &tx) {
        QSqlQuery query
            = prepared(tx,
                       QStringLiteral("SELECT name, xml, task_uids, expires_at FROM migration_jobs "
                                      "WHERE id = ? AND org_id = ? AND user_id = ?"),
                       {jobId, orgId, userId});
        // With no matching row the lambda returns false and `out` stays empty.
        if (!query.exec() || !query.next())
            return false;
        Upload upload;
        upload.name = query.value(0).toString();
        upload.xml = query.value(1).toString();
        // `SkipEmptyParts` turns a stored empty text into an empty list instead of [""].
        upload.taskUids = query.value(2).toString().split(u'\n', Qt::SkipEmptyParts);
        // A job that expires exactly at `now` still counts as fresh.
        const bool fresh = query.value(3).toLongLong() >= now;
        QSqlQuery remove
            = prepared(tx, QStringLiteral("DELETE FROM migration_jobs WHERE id = ?"), {jobId});
        // The row is deleted whether it is fresh or not, so an expired job goes away on its first
        // take. If the delete touches no row, nothing is answered.
        if (!remove.exec() || remove.numRowsAffected() != 1)
            return false;
        // A stale job is removed but still answers none.
        if (fresh)
            out = std::move(upload);
        return true;
    });
    return out;
}

// The template belongs to `orgId`, and `created_by` records the user who saved it.
QString PublishStore::addTemplate(const QString &orgId,
                                  const QString &userId,
                                  const Template &summary,
                                  const QString &xml)
{
    const QString id = newId("tpl_");
    const bool ok = m_store.transaction([&](QSqlDatabase &tx) {
        QSqlQuery insert = prepared(
            tx,
            QStringLiteral("INSERT INTO templates (id, org_id, name, description, category, xml, "
                           "created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, orgId, summary.name, nonNull(summary.description), nonNull(summary.category),
             nonNull(xml), userId, QDateTime::currentMSecsSinceEpoch()});
        return insert.exec();
    });
    return ok ? id : QString();
}

std::vector<PublishStore::Template> PublishStore::orgTemplates(const QString &orgId)
{
    QSqlDatabase db = m_store.db();
    // The subquery counts uses for the template's own organisation; `COALESCE` turns a template
    // with no uses row into 0. Sorting by name and then id keeps the order stable when names
    // repeat.
    QSqlQuery query = prepared(
        db,
        QStringLiteral("SELECT t.id, t.name, t.description, t.category, "
                       "COALESCE((SELECT u.uses FROM template_uses u WHERE u.template_id = t.id "
                       "AND u.org_id = t.org_id), 0) FROM templates t WHERE t.org_id = ? "
                       "ORDER BY t.name, t.id"),
        {orgId});
    std::vector<Template> out;
    // A failed query gives the same empty list as an organisation with no templates.
    if (!query.exec())
        return out;
    while (query.next()) {
        Template entry;
        entry.id = query.value(0).toString();
        // `orgId` is filled from the argument, since every row matched it.
        entry.orgId = orgId;
        entry.name = query.value(1).toString();
        entry.description = query.value(2).toString();
        entry.category = query.value(3).toString();
        entry.usageCount = query.value(4).toLongLong();
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<QString> PublishStore::orgTemplateXml(const QString &orgId, const QString &templateId)
{
    QSqlDatabase db = m_store.db();
    // Matching on both id and organisation means another organisation's template id is not found.
    QSqlQuery query
        = prepared(db, QStringLiteral("SELECT xml FROM templates WHERE id = ? AND org_id = ?"),
                   {templateId, orgId});
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toString();
}

qint64 PublishStore::uses(const QString &orgId, const QString &templateId)
{
    QSqlDatabase db = m_store.db();
    QSqlQuery query = prepared(
        db, QStringLiteral("SELECT uses FROM template_uses WHERE template_id = ? AND org_id = ?"),
        {templateId, orgId});
    // Answers 0 both when the organisation has no uses row and when the query fails.
    return query.exec() && query.next() ? query.value(0).toLongLong() : 0;
}

bool PublishStore::countUse(const QString &orgId, const QString &templateId)
{
    // Increments first and inserts only when no row exists. On a first use the UPDATE touches 0
    // rows and the INSERT starts the count at 1; on the next use the UPDATE raises it to 2.
    return m_store.transaction([&](QSqlDatabase &tx) {
        QSqlQuery update = prepared(tx,
                                    QStringLiteral("UPDATE template_uses SET uses = uses + 1 "
                                                   "WHERE template_id = ? AND org_id = ?"),
                                    {templateId, orgId});
        if (!update.exec())
            return false;
        if (update.numRowsAffected() == 1)
            return true;
        QSqlQuery insert = prepared(tx,
                                    QStringLiteral("INSERT INTO template_uses (template_id, "
                                                   "org_id, uses) VALUES (?, ?, 1)"),
                                    {templateId, orgId});
        return insert.exec();
    });
}

QString PublishStore::addShare(const Share &share, const QString &createdBy, const QString &token)
{
    const QString id = newId("shr_");
    const bool ok = m_store.transaction([&](QSqlDatabase &tx) {
        // The raw token is never stored, only its hash. Every link starts with `revoked` at 0.
        QSqlQuery insert = prepared(
            tx,
            QStringLiteral("INSERT INTO schedule_shares (id, token_hash, org_id, created_by, "
                           "project_id, plan_name, xml, include_quality, created_at, expires_at, "
                           "revoked) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
            {id, OAuthStore::hashOf(token), share.orgId, createdBy, orNull(share.projectId),
             nonNull(share.planName), nonNull(share.xml), share.includeQuality ? 1 : 0,
             share.createdAt, share.expiresAt});
        return insert.exec();
    });
    return ok ? id : QString();
}

std::optional<PublishStore::Share> PublishStore::shareByToken(const QString &token, qint64 now)
{
    QSqlDatabase db = m_store.db();
    // The expiry test is strict: a link whose `expires_at` equals `now` is already closed. Revoked
    // links are not found either.
    QSqlQuery query = prepared(
        db,
        kShareColumns + QStringLiteral("WHERE token_hash = ? AND revoked = 0 AND expires_at > ?"),
        {OAuthStore::hashOf(token), now});
    if (!query.exec() || !query.next())
        return std::nullopt;
    return shareOf(query);
}

std::vector<PublishStore::Share>
PublishStore::projectShares(const QString &orgId, const QString &projectId, qint64 now)
{
    QSqlDatabase db = m_store.db();
    // Links stored with a NULL `project_id` match any project id passed here, so every project
    // page of the organisation lists them.
    QSqlQuery query = prepared(
        db,
        kShareColumns
            + QStringLiteral("WHERE org_id = ? AND (project_id = ? OR project_id IS NULL) "
                             "AND revoked = 0 "
                             "AND expires_at > ? ORDER BY created_at DESC, id"),
        {orgId, projectId, now});
    std::vector<Share> out;
    if (query.exec())
        while (query.next())
            out.push_back(shareOf(query));
    return out;
}

bool PublishStore::revokeShare(const QString &orgId,
                               const QString &projectId,
                               const QString &shareId)
{
    QSqlDatabase db = m_store.db();
    // The `revoked = 0` condition makes a second revoke of the same link touch no row and return
    // false. The project condition means a link can only be turned off from a page that lists it.
    QSqlQuery query
        = prepared(db,
                   QStringLiteral("UPDATE schedule_shares SET revoked = 1 WHERE id = ? "
                                  "AND org_id = ? AND (project_id = ? OR project_id IS NULL) "
                                  "AND revoked = 0"),
                   {shareId, orgId, projectId});
    return query.exec() && query.numRowsAffected() == 1;
}

PublishStore::Membership
PublishStore::addMember(const QString &projectId, const QString &userId, const QString &role)
{
    // Stays `Failed` whenever the transaction's lambda returns early.
    Membership out = Membership::Failed;
    m_store.transaction([&](QSqlDatabase &tx) {
        QSqlQuery existing = prepared(
            tx,
            QStringLiteral("SELECT 1 FROM project_members WHERE project_id = ? AND user_id = ?"),
            {projectId, userId});
        if (!existing.exec())
            return false;
        // An existing membership is reported as is, and the existing role is left unchanged.
        if (existing.next()) {
            out = Membership::AlreadyMember;
            return true;
        }
        QSqlQuery insert = prepared(tx,
                                    QStringLiteral("INSERT INTO project_members (project_id, "
                                                   "user_id, role, added_at) VALUES (?, ?, ?, ?)"),
                                    {projectId, userId, role, QDateTime::currentMSecsSinceEpoch()});
        if (!insert.exec())
            return false;
        out = Membership::Added;
        return true;
    });
    return out;
}

qint64 PublishStore::invitationsSince(const QString &orgId, qint64 since)
{
    QSqlDatabase db = m_store.db();
    // Counts invitations created at or after `since`.
    QSqlQuery query = prepared(
        db, QStringLiteral("SELECT COUNT(*) FROM invitations WHERE org_id = ? AND created_at >= ?"),
        {orgId, since});
    return query.exec() && query.next() ? query.value(0).toLongLong() : 0;
}

QString PublishStore::addInvitation(const Invitation &invitation,
                                    const QString &invitedBy,
                                    const QString &token)
{
    const QString id = newId("inv_");
    const bool ok = m_store.transaction([&](QSqlDatabase &tx) {
        // `created_at` is the current time in milliseconds, the same unit `invitationsSince`
        // compares against.
        QSqlQuery insert = prepared(
            tx,
            QStringLiteral("INSERT INTO invitations (id, token_hash, org_id, project_id, email, "
                           "role, invited_by, created_at, expires_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, OAuthStore::hashOf(token), invitation.orgId, invitation.projectId,
             invitation.email, invitation.role, invitedBy, QDateTime::currentMSecsSinceEpoch(),
             invitation.expiresAt});
        return insert.exec();
    });
    return ok ? id : QString();
}

void PublishStore::removeInvitation(const QString &id)
{
    QSqlDatabase db = m_store.db();
    QSqlQuery query = prepared(db, QStringLiteral("DELETE FROM invitations WHERE id = ?"), {id});
    // The result of the delete is not reported to the caller.
    query.exec();
}

std::optional<PublishStore::Invitation> PublishStore::invitationByToken(const QString &token,
                                                                        qint64 now)
{
    QSqlDatabase db = m_store.db();
    // As with links, an invitation expiring exactly at `now` is no longer found.
    QSqlQuery query
        = prepared(db,
                   QStringLiteral("SELECT id, org_id, project_id, email, role, expires_at FROM "
                                  "invitations WHERE token_hash = ? AND expires_at > ?"),
                   {OAuthStore::hashOf(token), now});
    if (!query.exec() || !query.next())
        return std::nullopt;
    Invitation out;
    out.id = query.value(0).toString();
    out.orgId = query.value(1).toString();
    out.projectId = query.value(2).toString();
    out.email = query.value(3).toString();
    out.role = query.value(4).toString();
    out.expiresAt = query.value(5).toLongLong();
    return out;
}

bool PublishStore::addComment(const QString &projectId, const QString &userId, const QString &text)
{
    QSqlDatabase db = m_store.db();
    // The comment's id is generated here; the caller does not receive it.
    QSqlQuery query = prepared(
        db,
        QStringLiteral("INSERT INTO project_comments (id, project_id, "
                       "user_id, body, created_at) VALUES (?, ?, ?, ?, ?)"),
        {newId("cmt_"), projectId, userId, nonNull(text), QDateTime::currentMSecsSinceEpoch()});
    return query.exec();
}

std::vector<PublishStore::Comment> PublishStore::comments(const QString &projectId)
{
    QSqlDatabase db = m_store.db();
    // The inner join with `users` leaves out any comment whose author row is missing. Ties on
    // `created_at` are ordered by id.
    QSqlQuery query
        = prepared(db,
                   QStringLiteral("SELECT u.email, c.body, c.created_at FROM project_comments c "
                                  "JOIN users u ON u.id = c.user_id WHERE c.project_id = ? "
                                  "ORDER BY c.created_at, c.id"),
                   {projectId});
    std::vector<Comment> out;
    if (query.exec())
        while (query.next())
            out.push_back({query.value(0).toString(), query.value(1).toString(),
                           query.value(2).toLongLong()});
    return out;
}

bool PublishStore::addSignUp(const QString &analysisId, const QString &token, qint64 expiresAt)
{
    QSqlDatabase db = m_store.db();
    // Only the token's hash is stored, next to the analysis it opens.
    QSqlQuery query
        = prepared(db,
                   QStringLiteral("INSERT INTO sign_up_tokens (token_hash, analysis_id, "
                                  "expires_at) VALUES (?, ?, ?)"),
                   {OAuthStore::hashOf(token), analysisId, expiresAt});
    return query.exec();
}

// With `take` false the token can be looked up any number of times while fresh. With `take` true
// it is deleted in the same transaction, so a later call finds nothing.
std::optional<QString> PublishStore::signUpAnalysis(const QString &token, qint64 now, bool take)
{
    std::optional<QString> out;
    m_store.transaction([&](QSqlDatabase &tx) {
        const QString hash = OAuthStore::hashOf(token);
        QSqlQuery query = prepared(tx,
                                   QStringLiteral("SELECT analysis_id FROM sign_up_tokens WHERE "
                                                  "token_hash = ? AND expires_at > ?"),
                                   {hash, now});
        if (!query.exec() || !query.next())
            return false;
        const QString analysisId = query.value(0).toString();
        if (take) {
            QSqlQuery remove = prepared(
                tx, QStringLiteral("DELETE FROM sign_up_tokens WHERE token_hash = ?"), {hash});
            // If the row is already gone, the lambda fails and no analysis is answered.
            if (!remove.exec() || remove.numRowsAffected() != 1)
                return false;
        }
        out = analysisId;
        return true;
    });
    return out;
}

} // namespace vs::service
