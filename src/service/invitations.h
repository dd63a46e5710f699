#pragma once

#include "service/server.h"

class QHttpServer;
class QThreadPool;

namespace vs::service {

// Inviting people to a project (owners and managers): an address of a user
// of the organisation is added to the project with the role; any other is
// recorded as an invitation and sent an e-mail with its link through the
// administrator's SMTP server, within an hourly limit per organisation.
// Without a mail server nobody is invited, and the answer says why. Mail
// goes out on `pool`.
void addInvitationRoutes(QHttpServer &http,
                         Store &store,
                         const ServerOptions &options,
                         QThreadPool &pool);

} // namespace vs::service
