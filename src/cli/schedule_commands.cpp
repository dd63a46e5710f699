/*
 * Scheduling commands. runSchedule reschedules the project for a chosen today and prints a text
 * table. With --json it instead sets three computations side by side: the engine's scheduleProject
 * result on the project's work calendar, the reschedule result, and recomputeCritical.
 * runReschedule saves the rescheduled project as Project XML and sends its notes to the error
 * stream. The helpers turn each result type into ordered JSON, with engine days written through
 * dayText.
 */
#include "cli/command.h"

#include "model/dates.h"
#include "schedule/engine.h"
#include "schedule/reschedule.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace vs::cli {
namespace {

using Json = nlohmann::ordered_json;
using schedule::Day;

// An empty optional becomes JSON null; a present value converts through Json's own constructors.
Json optionalJson(const auto &value)
{
    return value ? Json(*value) : Json(nullptr);
}

// Each violation is written with its constraint type by name and both dates as text.
Json violationsJson(const std::vector<schedule::ConstraintViolation> &violations)
{
    Json list = Json::array();
    for (const auto &v : violations)
        list.push_back({{"taskId", v.taskId},
                        {"constraintType", model::constraintTypeName(v.constraintType)},
                        {"constraintDate", schedule::dayText(v.constraintDate)},
                        {"computedDate", schedule::dayText(v.computedDate)},
                        {"message", v.message}});
    return list;
}

// daysLate stays a number; the deadline and the computed finish become text.
Json missesJson(const std::vector<schedule::DeadlineMiss> &misses)
{
    Json list = Json::array();
    for (const auto &m : misses)
        list.push_back({{"taskId", m.taskId},
                        {"deadline", schedule::dayText(m.deadline)},
                        {"computedFinish", schedule::dayText(m.computedFinish)},
                        {"daysLate", m.daysLate}});
    return list;
}

// Mirrors ScheduleResult field by field, so the --json output shows the engine's raw answer.
Json resultJson(const schedule::ScheduleResult &result)
{
    Json tasks = Json::array();
    for (const auto &t : result.tasks)
        tasks.push_back({{"id", t.id},
                         {"earliestStart", schedule::dayText(t.earliestStart)},
                         {"earliestFinish", schedule::dayText(t.earliestFinish)},
                         {"slackDays", t.slackDays},
                         {"isCritical", t.isCritical}});
    return {{"projectStart", schedule::dayText(result.projectStart)},
            {"projectFinish", schedule::dayText(result.projectFinish)},
            {"durationDays", result.durationDays},
            {"calendarUsed", result.calendarUsed},
            {"statusDate", schedule::dayText(result.statusDate)},
            {"tasks", std::move(tasks)},
            {"criticalPath", result.criticalPath},
            {"warnings", result.warnings},
            {"constraintViolations", violationsJson(result.constraintViolations)},
            {"deadlineMisses", missesJson(result.deadlineMisses)}};
}

// Task rows come from the rescheduled project, not the input, so they show the new dates and
// slack.
Json rescheduledJson(const schedule::Rescheduled &rescheduled)
{
    const schedule::ScheduleSummary &s = rescheduled.summary;
    Json tasks = Json::array();
    for (const auto &task : rescheduled.project.tasks)
        tasks.push_back({{"uid", task->uid},
                         {"start", optionalJson(task->start)},
                         {"finish", optionalJson(task->finish)},
                         {"totalSlackMinutes", optionalJson(task->totalSlackMinutes)},
                         {"isCritical", task->isCritical},
                         {"estimatedHours", optionalJson(task->estimatedHours)},
                         {"percentComplete", task->percentComplete}});
    return {{"summary",
             {{"projectStart", s.projectStart},
              {"projectFinish", s.projectFinish},
              {"warnings", s.warnings},
              {"constraintViolations", violationsJson(s.constraintViolations)},
              {"deadlineMisses", missesJson(s.deadlineMisses)},
              {"cyclic", s.cyclic},
              {"criticalCount", s.criticalCount}}},
            {"project",
             {{"startDate", rescheduled.project.startDate},
              {"endDate", rescheduled.project.endDate},
              {"tasks", std::move(tasks)}}}};
}

// Both critical counts are kept side by side, with fellBack, so the recomputed count can be
// compared with the file's own.
Json criticalJson(const schedule::CriticalRecomputed &recomputed)
{
    Json tasks = Json::array();
    for (const auto &task : recomputed.project.tasks)
        tasks.push_back({{"uid", task->uid},
                         {"isCritical", task->isCritical},
                         {"totalSlackMinutes", optionalJson(task->totalSlackMinutes)}});
    return {{"criticalCount", recomputed.criticalCount},
            {"fileCriticalCount", recomputed.fileCriticalCount},
            {"fellBack", recomputed.fellBack},
            {"tasks", std::move(tasks)}};
}

void printTable(std::ostream &out,
                const model::Project &project,
                const schedule::Rescheduled &rescheduled)
{
    // The header uses the summary's start and finish as given, without cutting them to dates.
    out << project.name << ": " << rescheduled.summary.projectStart << " to "
        << rescheduled.summary.projectFinish << "\n\n";
    // Left-aligned columns of width 6, 40, 12, 12 and 8; Critical comes last and is not padded.
    out << std::left << std::setw(6) << "ID" << std::setw(40) << "Task" << std::setw(12) << "Start"
        << std::setw(12) << "Finish" << std::setw(8) << "Slack"
        << "Critical\n";
    // The project's day length converts slack minutes into whole days below.
    const int minutesPerDay = model::dayLengthMinutes(project);
    for (const auto &task : rescheduled.project.tasks) {
        // The column holds 38 characters: a deeper indent would only be cut off.
        std::string name(static_cast<std::size_t>(std::clamp(task->outlineLevel - 1, 0, 19)) * 2,
                         ' ');
        name += task->name;
        // A name longer than 38 characters becomes 37 characters plus "~", keeping at least two
        // blanks inside the 40-wide column.
        if (name.size() > 38)
            name = name.substr(0, 37) + "~";
        const auto day = [](const std::optional<std::string> &d) {
            // A missing date, or one with no date part, prints as blank.
            return d ? std::string(model::datePart(*d).value_or("")) : std::string();
        };
        std::string slack;
        if (task->totalSlackMinutes)
            slack = std::to_string(*task->totalSlackMinutes / minutesPerDay) + "d";
        out << std::setw(6) << task->id << std::setw(40) << name << std::setw(12)
            << day(task->start) << std::setw(12) << day(task->finish) << std::setw(8) << slack
            << (task->isCritical ? "yes" : "") << "\n";
    }
    // The notes pair the input project's load warnings with the rescheduled summary and project.
    const auto notes
        = schedule::scheduleNotes(project.warnings, rescheduled.summary, rescheduled.project);
    if (!notes.empty()) {
        out << "\n" << notes.size() << (notes.size() == 1 ? " note" : " notes") << ":\n";
        for (const std::string &note : notes)
            out << "  - " << note << "\n";
    }
}

} // namespace

int runSchedule(Context &context)
{
    const Arguments arguments = parseArguments(context, 1, {"--json"}, {"--today"});
    const Day today = todayFrom(arguments);
    const model::Project project = loadProject(arguments.positional[0]);

    const schedule::Rescheduled rescheduled = schedule::reschedule(project, today);
    if (!arguments.has("--json")) {
        printTable(context.out, project, rescheduled);
        return kExitOk;
    }
    // The JSON path schedules again straight through the engine, on the project's work calendar
    // and the same today.
    const schedule::WorkCalendar calendar = schedule::workCalendarOf(project);
    const schedule::ScheduleResult result
        = schedule::scheduleProject(schedule::buildScheduleInput(project, calendar), today);
    Json json;
    json["scheduleProject"] = resultJson(result);
    json["reschedule"] = rescheduledJson(rescheduled);
    // recomputeCritical works from the original project, not the rescheduled one.
    json["recomputeCritical"] = criticalJson(schedule::recomputeCritical(project, today));
    context.out << json.dump(2) << "\n";
    return kExitOk;
}

int runReschedule(Context &context)
{
    const Arguments arguments = parseArguments(context, 2, {}, {"--today"});
    const Day today = todayFrom(arguments);
    const std::string &out = arguments.positional[1];
    // loadSchedule also keeps the element names, so the saved XML can reuse them.
    const LoadedSchedule loaded = loadSchedule(arguments.positional[0]);
    const schedule::Rescheduled rescheduled = schedule::reschedule(loaded.project, today);
    // The file is saved before any note is printed; notes go to the error stream, leaving standard
    // output empty.
    saveProjectXml(context, out, rescheduled.project, loaded.elementNames);
    for (const std::string &note :
         schedule::scheduleNotes(loaded.project.warnings, rescheduled.summary, rescheduled.project))
        context.err << note << "\n";
    return kExitOk;
}

} // namespace vs::cli
