/*
 * Read-only commands over a loaded project. runDump prints the whole project as indented JSON.
 * runInfo counts summaries and milestones and names the calendar's working weekdays. It then
 * prints either a JSON object or an aligned text report with dates and warnings.
 */
#include "cli/command.h"

#include "model/dates.h"
#include "model/json.h"
#include "model/outline.h"

#include <ostream>

namespace vs::cli {
namespace {

// plural(1, "milestone") gives "1 milestone"; plural(0, "milestone") gives "0 milestones".
std::string plural(std::size_t count, std::string_view noun)
{
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

} // namespace

int runDump(Context &context)
{
    const Arguments arguments = parseArguments(context, 1, {});
    context.out << model::toJson(loadProject(arguments.positional[0])).dump(2) << "\n";
    return kExitOk;
}

int runInfo(Context &context)
{
    const Arguments arguments = parseArguments(context, 1, {"--json"});
    const model::Project project = loadProject(arguments.positional[0]);

    std::size_t summaries = 0;
    std::size_t milestones = 0;
    // isSummaryAt is given the whole list and an index, so it can judge a task by its neighbours.
    for (std::size_t i = 0; i < project.tasks.size(); ++i) {
        summaries += model::isSummaryAt(project.tasks, i) ? 1 : 0;
        milestones += project.tasks[i]->isMilestone ? 1 : 0;
    }
    // Each workDays value indexes this table, Sunday first, so the values must lie in 0..6.
    static constexpr std::string_view kDayNames[]
        = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string workDays;
    if (project.calendar) {
        // Day names are joined with single spaces in the calendar's order; workDays {1, 2, 3}
        // gives "Mon Tue Wed".
        for (int day : project.calendar->workDays)
            workDays += (workDays.empty() ? "" : " ") + std::string(kDayNames[day]);
    }

    if (arguments.has("--json")) {
        nlohmann::ordered_json json;
        json["name"] = project.name;
        json["tasks"] = project.tasks.size();
        json["summaries"] = summaries;
        json["milestones"] = milestones;
        json["resources"] = project.resources.size();
        json["assignments"] = project.assignments.size();
        json["customFields"] = project.extendedAttributes.size();
        // The calendar object, like statusDate below, appears in the JSON only when the project
        // has one.
        if (project.calendar) {
            json["calendar"] = {{"name", project.calendar->name},
                                {"workDays", project.calendar->workDays},
                                {"exceptions", project.calendar->exceptions.size()}};
        }
        json["startDate"] = project.startDate;
        json["endDate"] = project.endDate;
        if (project.statusDate)
            json["statusDate"] = *project.statusDate;
        json["warnings"] = project.warnings;
        context.out << json.dump(2) << "\n";
        return kExitOk;
    }

    std::ostream &out = context.out;
    out << project.name << "\n";
    // With 3 summaries and 1 milestone this reads "(3 summaries, 1 milestone)".
    out << "  Tasks:          " << project.tasks.size() << " (" << summaries
        << (summaries == 1 ? " summary, " : " summaries, ") << plural(milestones, "milestone")
        << ")\n";
    out << "  Resources:      " << project.resources.size() << "\n";
    out << "  Assignments:    " << project.assignments.size() << "\n";
    out << "  Custom fields:  " << project.extendedAttributes.size() << "\n";
    if (project.calendar) {
        out << "  Calendar:       " << project.calendar->name << " ("
            << (workDays.empty() ? "no working weekdays" : workDays) << "; "
            << plural(project.calendar->exceptions.size(), "exception") << ")\n";
    } else {
        // With no calendar, the report states a Monday-to-Friday week.
        out << "  Calendar:       none (Monday to Friday)\n";
    }
    // Keeps only the date part of a date-time, or "unknown" when no date part can be taken.
    const auto day = [](std::string_view dateTime) {
        return std::string(model::datePart(dateTime).value_or("unknown"));
    };
    out << "  Dates:          " << day(project.startDate) << " to " << day(project.endDate) << "\n";
    if (project.statusDate)
        out << "  Status date:    " << day(*project.statusDate) << "\n";
    if (!project.warnings.empty()) {
        out << "Warnings:\n";
        for (const std::string &warning : project.warnings)
            out << "  - " << warning << "\n";
    }
    return kExitOk;
}

} // namespace vs::cli
