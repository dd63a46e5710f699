#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace vs::service {

// What a plan optimizer job answers: the HTTP status of its poll and the body.
struct OptimizeAnswer
{
    int status = 200;
    QJsonObject body;
};

// The focuses this server rewrites plans for without a language model.
bool optimizesWithoutModel(const QString &focus);

// The "level-resources" rewrite of a stored plan: the resource leveler's moves
// applied as start-no-earlier-than dates and the plan rescheduled, with the
// moves listed as its reasoning. Runs on a worker thread; pure.
OptimizeAnswer
levelResourcesRewrite(const QByteArray &projectJson, qint64 todayDay, const QString &generationId);

} // namespace vs::service
