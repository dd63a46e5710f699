/*
 * Turns a WorkspaceRecovery into compact JSON and back, and decides which project and account a
 * copy belongs to and under which key it is stored. toPayload writes a format tag, a version and
 * every field. parsePayload accepts only text with the same tag and version and with non-empty
 * project, org, e-mail, base and plan strings. A record written from filled fields therefore reads
 * back, but one with any empty text field is refused. belongsTo and workspaceRecoveryKey let
 * callers pick the copy for a signed-in account.
 */
#include "session/workspacerecovery.h"

#include "session/documentsession.h"

#include <QJsonDocument>

namespace vs::session {

QByteArray toPayload(const WorkspaceRecovery &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("format"), kWorkspaceRecoveryFormat);
    o.insert(QStringLiteral("version"), 1);
    // Stored in UTC with milliseconds, which is the form parsePayload reads back with
    // Qt::ISODateWithMs.
    o.insert(QStringLiteral("writtenAt"), r.writtenAt.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("projectId"), r.projectId);
    o.insert(QStringLiteral("orgId"), r.orgId);
    o.insert(QStringLiteral("email"), r.email);
    // A missing link is written as JSON null. parsePayload ignores it because it is not an object.
    o.insert(QStringLiteral("link"), r.link ? QJsonValue(*r.link) : QJsonValue());
    o.insert(QStringLiteral("base"), r.base);
    o.insert(QStringLiteral("plan"), r.plan);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<WorkspaceRecovery> parsePayload(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // The version must compare equal to the number 1, so a version given as text, or any other
    // number, is refused.
    if (o.value(QStringLiteral("format")).toString() != kWorkspaceRecoveryFormat
        || o.value(QStringLiteral("version")) != QJsonValue(1))
        return std::nullopt;
    // Gives nothing for a missing, non-string or empty value, so a payload with "email": "" is
    // refused as a whole.
    const auto text = [&](const char *key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString() || v.toString().isEmpty())
            return std::nullopt;
        return v.toString();
    };
    const auto projectId = text("projectId"), orgId = text("orgId"), email = text("email"),
               base = text("base"), plan = text("plan");
    if (!projectId || !orgId || !email || !base || !plan)
        return std::nullopt;
    WorkspaceRecovery r;
    // The time is not checked: a missing or malformed value leaves an invalid QDateTime rather
    // than refusing the payload.
    r.writtenAt
        = QDateTime::fromString(o.value(QStringLiteral("writtenAt")).toString(), Qt::ISODateWithMs);
    r.projectId = *projectId;
    r.orgId = *orgId;
    r.email = *email;
    r.base = *base;
    r.plan = *plan;
    // The link's own check (it must list the project's tasks) arrives with workspace links.
    const QJsonValue link = o.value(QStringLiteral("link"));
    // The link is kept only as an object with a non-empty capturedAt string. Otherwise r.link
    // stays empty and the rest still loads.
    if (link.isObject()
        && !link.toObject().value(QStringLiteral("capturedAt")).toString().isEmpty())
        r.link = link.toObject();
    return r;
}

bool belongsTo(const WorkspaceRecovery &r,
               const QString &projectId,
               const QString &orgId,
               const QString &email)
{
    return r.projectId == projectId && r.orgId == orgId
           && r.email.trimmed().compare(email.trimmed(), Qt::CaseInsensitive) == 0;
}

QString workspaceRecoveryKey(const QString &pseudoPath, const QString &orgId, const QString &email)
{
    // The account hash of org and e-mail follows the path and a slash, so one project opened by
    // two accounts gets two separate keys.
    return pseudoPath + QLatin1Char('/') + accountHash(orgId, email);
}

} // namespace vs::session
