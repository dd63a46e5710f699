/*
 * Turns a stored plan's JSON into the leveling report. It parses the text without exceptions,
 * reads it into the model, runs the resource leveler for the given day, and copies the leveler's
 * suggestions and overallocations into JSON objects under the answer's field names. The helpers
 * `q` and `day` convert standard strings and schedule days into `QString`.
 */
#include "service/leveling.h"

#include "level/leveler.h"
#include "model/json.h"
#include "schedule/calendar.h"

#include <QJsonArray>

namespace vs::service {
namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Days go out as the text `schedule::dayText` makes of them.
QString day(schedule::Day d)
{
    return q(schedule::dayText(d));
}

} // namespace

std::optional<QJsonObject> levelingReportOf(const QByteArray &projectJson, qint64 todayDay)
{
    // With exceptions off, bad JSON never throws here. What `projectFromJson` makes of the result
    // decides whether a report is produced; an empty read gives none.
    auto read = model::projectFromJson(
        nlohmann::json::parse(projectJson.toStdString(), nullptr, /*allow_exceptions=*/false));
    if (!read)
        return std::nullopt;
    // `todayDay` is passed to the leveler unchanged.
    const level::Leveling leveling = level::levelResources(read.value(), todayDay);
    QJsonArray suggestions;
    // Some fields are renamed on the way out: `taskUid` becomes `taskId`, `taskName` becomes
    // `taskTitle`, and the finish days become `currentEnd` and `suggestedEnd`.
    for (const level::Suggestion &s : leveling.suggestions)
        suggestions.append(QJsonObject{{QStringLiteral("taskId"), q(s.taskUid)},
                                       {QStringLiteral("taskTitle"), q(s.taskName)},
                                       {QStringLiteral("assigneeName"), q(s.assigneeName)},
                                       {QStringLiteral("currentStart"), day(s.currentStart)},
                                       {QStringLiteral("currentEnd"), day(s.currentFinish)},
                                       {QStringLiteral("suggestedStart"), day(s.suggestedStart)},
                                       {QStringLiteral("suggestedEnd"), day(s.suggestedFinish)},
                                       {QStringLiteral("daysShifted"), double(s.daysShifted)},
                                       {QStringLiteral("reason"), q(s.reason)}});
    QJsonArray overallocations;
    for (const level::Overallocation &o : leveling.overallocations)
        overallocations.append(QJsonObject{{QStringLiteral("userName"), q(o.resourceName)},
                                           {QStringLiteral("weekStart"), day(o.weekStart)},
                                           {QStringLiteral("allocatedHours"), o.allocatedHours},
                                           {QStringLiteral("capacityHours"), o.capacityHours},
                                           {QStringLiteral("overageHours"), o.overageHours}});
    // `remainingWeeks` is the number of entries in `leveling.remaining`, not their contents.
    QJsonObject report{{QStringLiteral("suggestions"), suggestions},
                       {QStringLiteral("overallocations"), overallocations},
                       {QStringLiteral("remainingWeeks"), double(leveling.remaining.size())}};
    // `declined` is present only when the leveler gave a reason.
    if (leveling.declined)
        report.insert(QStringLiteral("declined"), q(*leveling.declined));
    return report;
}

} // namespace vs::service
