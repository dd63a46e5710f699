/*
 * Turns the leveler's suggested moves into a check per move, one batch of edits and the dialog's
 * text. cannotApply finds the task by uid and tests its rules in a fixed order, so only the first
 * failing reason comes back; movesBatch then turns the chosen moves into start edits. The
 * remaining functions only format Move and BookedWeek values, through the local helpers for
 * counts, short dates and hours, and keep no state between calls.
 */
#include "level/moves.h"

#include "model/dates.h"
#include "model/outline.h"
#include "schedule/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace vs::level {
namespace {

std::string plural(std::size_t n, const char *one, const char *many)
{
    // Only one takes the singular: plural(0, "move", "moves") gives "0 moves".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "Mar 8" of a date's day; the text itself when it does not read.
std::string monthDay(const std::string &date)
{
    // Only the first ten characters are read, so a trailing time is ignored; a shorter string
    // comes back whole from substr and then fails dayNumber.
    const auto day = model::dayNumber(date.substr(0, 10));
    return day ? schedule::shortDate(*day) : date;
}

std::string hours(double value)
{
    char text[32];
    // Rounds half away from zero before printing: 7.25 becomes round(72.5) / 10 = 7.3, where
    // "%.1f" alone would print "7.2".
    std::snprintf(text, sizeof text, "%.1f", std::round(value * 10) / 10);
    return text;
}

} // namespace

std::optional<std::string_view> cannotApply(const model::Project &project, const Move &move)
{
    const auto index = model::indexOfUid(project.tasks, move.taskId);
    if (!index)
        return "Not in this plan";
    const model::Task &task = *project.tasks[*index];
    if (task.isSummary)
        return "A summary task, so its dates come from its subtasks";
    // Any progress, or an actual start date even at zero percent, counts as started.
    if (task.percentComplete > 0 || task.actualStart)
        return "Already started, so its start stays where it is";
    if (task.isManual)
        return "Scheduled by hand, so it stays where it is";
    // The size check keeps a short string from being read; a time after the first ten characters
    // is allowed.
    if (move.suggestedStart.size() < 10 || !model::dayNumber(move.suggestedStart.substr(0, 10)))
        return "The suggested date does not read";
    return std::nullopt;
}

edit::Batch movesBatch(const std::vector<Move> &chosen)
{
    edit::Batch batch;
    batch.label = "Apply " + plural(chosen.size(), "leveling move", "leveling moves");
    for (const Move &move : chosen)
        batch.edits.push_back(edit::SetStart{move.taskId, move.suggestedStart.substr(0, 10)});
    return batch;
}

std::string appliedLine(std::size_t moves)
{
    return "Applied " + plural(moves, "leveling move", "leveling moves") + ".";
}

std::string overbookedLine(const std::vector<BookedWeek> &weeks)
{
    // A set counts distinct names, so one person booked over in several weeks counts once; an
    // empty list gives "0 resources are ...".
    std::set<std::string> people;
    for (const BookedWeek &week : weeks)
        people.insert(week.userName);
    return people.size() == 1
               ? "1 resource is booked past capacity."
               : std::to_string(people.size()) + " resources are booked past capacity.";
}

std::vector<BookedWeek> worstWeeks(const std::vector<BookedWeek> &weeks)
{
    std::vector<BookedWeek> out = weeks;
    // A stable sort keeps weeks with equal overage in the order given.
    std::stable_sort(out.begin(), out.end(), [](const BookedWeek &a, const BookedWeek &b) {
        return a.overageHours > b.overageHours;
    });
    // Fewer than three weeks are kept as they are.
    out.resize(std::min<std::size_t>(out.size(), 3));
    return out;
}

std::string weekLine(const BookedWeek &week)
{
    return week.userName + ", week of " + monthDay(week.weekStart) + ": "
           + hours(week.allocatedHours) + " h booked against " + hours(week.capacityHours) + " h";
}

std::string moveLine(const Move &move)
{
    std::string out;
    if (!move.assigneeName.empty())
        out = move.assigneeName + ". ";
    out += "Start " + monthDay(move.currentStart) + " moves to " + monthDay(move.suggestedStart);
    // daysShifted is fractional and is rounded to the nearest whole day (2.5 gives 3); zero or a
    // negative shift adds no suffix.
    const auto shift = static_cast<long long>(std::llround(move.daysShifted));
    if (shift > 0)
        out += " (+" + plural(std::size_t(shift), "day", "days") + ")";
    return out;
}

std::string chosenLine(std::size_t chosen, std::size_t total, std::size_t cannot)
{
    // Also taken when total is zero, so an empty list reads as nothing applicable.
    if (cannot == total)
        return "None of these moves can be applied here.";
    std::string out = std::to_string(chosen) + " of " + plural(total, "move", "moves") + " chosen";
    if (cannot > 0)
        out += " (" + std::to_string(cannot) + " cannot be applied)";
    return out;
}

std::string applyLabel(std::size_t chosen)
{
    return "Apply " + plural(chosen, "move", "moves");
}

} // namespace vs::level
