/*
 * Writes the notes shown after a date edit. One note covers a typed day that is not a working day;
 * the other covers a predecessor in the rescheduled plan that holds the task past the typed day.
 * Both return an empty string when there is nothing to say and write every day through the
 * caller's DayLabel.
 */
#include "chart/date_feedback.h"

#include "analysis/explain_text.h"
#include "model/dates.h"
#include "model/uid_index.h"

#include <cctype>
#include <optional>

namespace vs::chart {

namespace {

std::optional<schedule::Day> dayOf(const model::OptionalText &text)
{
    if (!text)
        return std::nullopt;
    return model::dayNumber(*text);
}

std::string nameOf(const model::Task &task)
{
    return task.name.empty() ? "Task " + task.uid : task.name;
}

// A linear scan over the plan's tasks, returning null when no task has the uid.
const model::Task *find(const model::Project &project, std::string_view uid)
{
    for (const model::TaskPtr &task : project.tasks)
        if (task->uid == uid)
            return task.get();
    return nullptr;
}

} // namespace

std::string nonWorkingDayNote(const schedule::WorkCalendar &calendar,
                              DateEnd end,
                              schedule::Day typed,
                              const DayLabel &label)
{
    if (calendar.isWorking(typed))
        return {};
    const std::string day = label(typed) + " is not a working day on this plan’s calendar, ";
    if (end == DateEnd::Start)
        return day + "so the earliest this task can start is " + label(calendar.onOrAfter(typed))
               + ".";
    // A calendar with no working day at all would never end the walk back.
    schedule::Day before = typed - 1;
    for (int steps = 0; steps < 3700 && !calendar.isWorking(before); ++steps)
        --before;
    return day + "so this task finishes on " + label(before) + ", the working day before.";
}

std::string predecessorNote(const model::Project &after,
                            const std::string &uid,
                            DateEnd end,
                            schedule::Day typed,
                            const DayLabel &label)
{
    const model::Task *task = find(after, uid);
    if (!task)
        return {};
    const std::optional<schedule::Day> result
        = dayOf(end == DateEnd::Start ? task->start : task->finish);
    // There is nothing to explain when the task is gone, its date in `after` is unset, or that
    // date equals the typed day.
    if (!result || *result == typed)
        return {};
    const model::Task *anchor = nullptr;
    schedule::Day anchorDay = typed;
    bool anchorFinishes = true;
    for (const model::PredecessorLink &link : task->predecessorLinks) {
        const model::Task *predecessor = find(after, link.predecessorUid);
        if (!predecessor)
            continue;
        // FS and FF links count from the predecessor's finish, SS and SF from its start.
        const bool fromFinish
            = link.type == model::LinkType::FS || link.type == model::LinkType::FF;
        const std::optional<schedule::Day> day
            = dayOf(fromFinish ? predecessor->finish : predecessor->start);
        // The anchor is the latest link date on or after the typed day; on a tie the first link
        // keeps it. Typed on the 10th, with one predecessor finishing on the 11th and another
        // starting on the 12th, the second is named.
        if (day && *day >= typed && (!anchor || *day > anchorDay)) {
            anchor = predecessor;
            anchorDay = *day;
            anchorFinishes = fromFinish;
        }
    }
    if (!anchor)
        return {};
    std::string note
        = nameOf(*task)
          + (end == DateEnd::Start ? " cannot start before " : " cannot finish before ")
          + label(*result) + ": " + nameOf(*anchor) + (anchorFinishes ? " finishes " : " starts ")
          + label(anchorDay) + ".";
    // A constraint that carries a date is appended with that date, its label lower-cased to sit
    // mid-sentence.
    if (task->constraintType && model::constraintNeedsDate(*task->constraintType)) {
        if (const auto date = dayOf(task->constraintDate)) {
            std::string kind(analysis::constraintLabel(*task->constraintType));
            for (char &c : kind)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            note += " Kept as " + kind + " " + label(*date) + ". Clear it from the row menu.";
        }
    }
    return note;
}

} // namespace vs::chart
