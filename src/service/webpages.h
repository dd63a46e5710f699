#pragma once

#include "service/server.h"

class QHttpServer;
class QThreadPool;

namespace vs::service {

// The web app's pages on this server: a project's plan, read-only, as the
// same SVG chart the application exports, with the link that opens it in
// Velmora Schedule; and the page that signs a browser in for them (the
// browser session the sign-in form of the authorization server also starts).
// Password checks run on `pool`.
void addWebPages(QHttpServer &http, Store &store, const ServerOptions &options, QThreadPool &pool);

} // namespace vs::service
