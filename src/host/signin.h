#pragma once

#include "host/channel.h"
#include "host/commands.h"

#include <QFuture>
#include <QJsonObject>

namespace vs::host {

// The sign-in commands: the redirect hand-off (start, await on a worker of
// the task pool, cancel) and the credential commands over the TokenStore.
QFuture<Answer> startOAuthListener(CommandContext &context, const Request &request);
QFuture<Answer> awaitOAuthRedirect(CommandContext &context, const Request &request);
QFuture<Answer> cancelOAuthListener(CommandContext &context, const Request &request);

// Arguments already checked by the command table.
Answer loadTokenAnswer(const QString &orgId);
Answer saveTokenAnswer(const QJsonObject &token);
Answer clearTokenAnswer(const QString &orgId);
Answer getActiveOrgAnswer();
Answer setActiveOrgAnswer(const QString &orgId);
Answer clearActiveOrgAnswer();

} // namespace vs::host
