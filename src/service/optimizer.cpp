/*
 * Rewrites a project plan given as JSON so that nobody is booked past capacity, with no language
 * model. The leveler's suggestions become one batch of SetStart edits, which is applied against
 * the plan's working calendar before the result is rescheduled. The answer carries the new plan, a
 * text account of the moves, and a warning for any overallocation that remains. Failures come back
 * as 422 with an error code instead of a plan.
 */
#include "service/optimizer.h"

#include "edit/apply.h"
#include "level/leveler.h"
#include "level/moves.h"
#include "model/json.h"
#include "schedule/calendar.h"
#include "schedule/reschedule.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vs::service {
namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Every failure body has the same shape: an object with one error member.
OptimizeAnswer failed(int status, const char *code)
{
    return {status, QJsonObject{{QStringLiteral("error"), QString::fromLatin1(code)}}};
}

} // namespace

bool optimizesWithoutModel(const QString &focus)
{
    return focus == QLatin1String("level-resources");
}

OptimizeAnswer
levelResourcesRewrite(const QByteArray &projectJson, qint64 todayDay, const QString &generationId)
{
    // Parsing with exceptions off means malformed text does not throw; anything that does not read
    // as a project answers 422 source_plan_invalid.
    auto read = model::projectFromJson(
        nlohmann::json::parse(projectJson.toStdString(), nullptr, /*allow_exceptions=*/false));
    if (!read)
        return failed(422, "source_plan_invalid");
    auto project = std::make_shared<const model::Project>(std::move(read).value());
    const level::Leveling leveling = level::levelResources(*project, todayDay);

    edit::Batch batch;
    batch.label = "Level resources";
    QStringList lines;
    for (const level::Suggestion &s : leveling.suggestions) {
        batch.edits.push_back(edit::SetStart{s.taskUid, schedule::dayText(s.suggestedStart)});
        // An unnamed task is listed as Task followed by its UID, with both dates in short form.
        lines << QStringLiteral("- %1: %2 to %3")
                     .arg(q(s.taskName.empty() ? "Task " + s.taskUid : s.taskName),
                          q(schedule::shortDate(s.currentStart)),
                          q(schedule::shortDate(s.suggestedStart)));
    }
    // When no move is suggested, the plan is returned as read, without applying or rescheduling.
    model::ProjectPtr leveled = project;
    if (!batch.edits.empty()) {
        const edit::ApplyContext context{schedule::workCalendarOf(*project).minutesPerDay(),
                                         nullptr, todayDay};
        const edit::ApplyResult applied = edit::applyEdit(project, edit::EditOp(batch), context);
        if (!std::holds_alternative<edit::Accepted>(applied))
            return failed(422, "invalid_response_shape");
        leveled = std::make_shared<const model::Project>(
            schedule::reschedule(*std::get<edit::Accepted>(applied).project, todayDay).project);
    }

    QString reasoning;
    // The first matching case wins: a decline from the leveler, then no overallocation, then no
    // move found, then the list of moves; two moves read as Moved 2 tasks later.
    if (leveling.declined)
        reasoning = q(*leveling.declined);
    else if (leveling.overallocations.empty())
        reasoning
            = QStringLiteral("Nobody in this plan is booked past capacity, so nothing moved.");
    else if (lines.isEmpty())
        reasoning = q(std::string(level::kNoMoveFound));
    else
        reasoning = QStringLiteral("Moved %1 later so nobody is booked past capacity:\n")
                        .arg(lines.size() == 1 ? QStringLiteral("1 task")
                                               : QStringLiteral("%1 tasks").arg(lines.size()))
                    + lines.join(u'\n');
    QJsonArray warnings;
    if (!leveling.remaining.empty())
        warnings.append(QStringLiteral("%1 resource-week(s) stay past capacity: those tasks need "
                                       "more than their resource has, or dates they must keep.")
                            .arg(leveling.remaining.size()));
    // The nlohmann document becomes Qt JSON by dumping it to text and parsing that text back.
    const QJsonObject plan
        = QJsonDocument::fromJson(QByteArray::fromStdString(model::toJson(*leveled).dump()))
              .object();
    return {200, QJsonObject{{QStringLiteral("generationId"), generationId},
                             {QStringLiteral("appProject"), plan},
                             {QStringLiteral("reasoning"), reasoning},
                             {QStringLiteral("warnings"), warnings}}};
}

} // namespace vs::service
