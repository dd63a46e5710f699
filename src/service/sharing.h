#pragma once

#include "service/oauthstore.h"
#include "service/server.h"

#include <QString>

class QHttpServer;
class QThreadPool;

namespace vs::service {

// Read-only links: a frozen copy of a plan behind a random token (kept only
// as its SHA-256) that anyone holding the link can open without signing in,
// for 30 days unless an owner or manager turns it off sooner. The page shows
// the plan's chart and, when asked for, its quality assessment; nothing else
// of the organisation is reachable through it.
void addSharingRoutes(QHttpServer &http,
                      Store &store,
                      const ServerOptions &options,
                      QThreadPool &pool);

// The project page's list of read-only links with their "Turn off" buttons,
// for owners and managers (empty text for other roles). `csrf` is the token
// the page's forms carry.
QString shareLinksSection(Store &store,
                          const OAuthStore::Account &account,
                          const QString &projectId,
                          const QString &csrf);

} // namespace vs::service
