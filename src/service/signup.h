#pragma once

#include "service/server.h"

class QHttpServer;
class QThreadPool;

namespace vs::service {

// Publishing without an account: a checked plan's analysis is handed to a
// sign-up page (single use, an hour) that creates an organisation, its owner
// and a project of the plan, and signs the browser in on it. The
// administrator turns it off with `serve --no-sign-up`. Password hashing and
// plan writing run on `pool`.
void addSignUpRoutes(QHttpServer &http,
                     Store &store,
                     const ServerOptions &options,
                     QThreadPool &pool);

} // namespace vs::service
