#pragma once

#include "service/oauthstore.h"
#include "service/server.h"

#include <QString>

class QHttpServer;

namespace vs::service {

// The comment thread of a project's page: every role of the organisation
// reads it; everyone but viewers posts (with the page's form token).
void addCommentRoutes(QHttpServer &http, Store &store, const ServerOptions &options);

// The thread, and the form for those who may post, as HTML for the project page.
QString commentsSection(Store &store,
                        const OAuthStore::Account &account,
                        const QString &projectId,
                        const QString &csrf);

} // namespace vs::service
