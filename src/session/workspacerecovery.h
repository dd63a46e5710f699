#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vs::session {

inline const QString kWorkspaceRecoveryFormat
    = QStringLiteral("velmora-schedule-workspace-recovery");

// A recovery copy of a workspace project: the plan as opened (`base`) and as
// edited (`plan`), with the account it belongs to. Used once workspace
// projects can be opened.
struct WorkspaceRecovery
{
    QDateTime writtenAt;
    QString projectId;
    QString orgId;
    QString email;
    std::optional<QJsonObject> link;
    QString base;
    QString plan;
};

QByteArray toPayload(const WorkspaceRecovery &recovery);
// Nothing unless the text is a payload of this format and version with every
// text present. The link is kept only when it carries a capture time.
std::optional<WorkspaceRecovery> parsePayload(const QByteArray &bytes);
// Whether a copy belongs to this project and account (e-mail compared without
// case and surrounding spaces).
bool belongsTo(const WorkspaceRecovery &recovery,
               const QString &projectId,
               const QString &orgId,
               const QString &email);

// Where a workspace project's copy lives when it was opened signed in.
QString workspaceRecoveryKey(const QString &pseudoPath, const QString &orgId, const QString &email);

} // namespace vs::session
