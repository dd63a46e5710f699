#pragma once

#include "service/server.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>
#include <variant>

class QHttpServer;
class QThreadPool;

namespace vs::service {

// A Project XML file as the service keeps it: written back through the
// lossless writer, with its tasks' UIDs in outline order.
struct StoredPlan
{
    QString xml;
    QStringList taskUids;
    QString title; // the plan's own name; empty when it has none
};
// The plan, or the sentence saying why the bytes are not one.
std::variant<StoredPlan, QString> storedPlanOf(const QByteArray &bytes);

// The workspace calls on projects, baselines and epics, each with the bearer
// token and scoped to the token's organisation.
void addProjectRoutes(QHttpServer &http,
                      Store &store,
                      const ServerOptions &options,
                      QThreadPool &pool);

// The administrator's `project` and `epic` commands (`words` after the
// options); none when `words` are not one of them. `open` opens the store.
std::optional<int> runProjectAdmin(const QStringList &words,
                                   Store &store,
                                   const std::function<std::optional<QString>()> &open);

} // namespace vs::service
