#pragma once

#include "service/server.h"

#include <QString>

#include <optional>

class QHttpServer;
class QThreadPool;

namespace vs::service {

// Publishing into the workspace: a Project XML upload that waits as a job,
// and the job imported as a new project of the uploader's organisation. And
// templates: the plans shipped with the service and the organisation's own,
// listed, saved from a project and made into a new project moved to a start
// date. Reading and writing plans runs on `pool`.
void addPublishingRoutes(QHttpServer &http,
                         Store &store,
                         const ServerOptions &options,
                         QThreadPool &pool);

// A plan moved so that it starts on `startDate` ("YYYY-MM-DD") and scheduled
// again, with progress and baselines cleared: the Project XML of a new
// project made from a template; none when the template does not read.
std::optional<QString> planStartingOn(const QString &xml, const QString &startDate);

} // namespace vs::service
