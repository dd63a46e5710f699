/*
 * Recomputes a project's schedule and writes the results back into task records. `reschedule` and
 * `recomputeCritical` both build a calendar and a `ScheduleInput` from the project and run
 * `scheduleProject`. The leaves, meaning tasks not followed by a deeper task, take dates, slack
 * and critical flags from the results. Each summary is then rolled up from the leaves that follow
 * it. A task slot gets a new `Task` only when a value differs, so unchanged records keep their
 * identity. `scheduleNotes` merges open warnings and schedule problems into one list with no
 * duplicates, naming each task.
 */
#include "schedule/reschedule.h"

#include "model/dates.h"
#include "model/working_day.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace vs::schedule {

using model::Task;
using model::TaskList;
using model::TaskPtr;

namespace {

// A task is a summary when the next task is deeper. For example, levels 1,2,2,1 give
// true,false,false,false. The last task is never a summary.
std::vector<bool> summaryFlags(const TaskList &tasks)
{
    std::vector<bool> summary(tasks.size(), false);
    for (std::size_t i = 0; i + 1 < tasks.size(); ++i)
        summary[i] = tasks[i + 1]->outlineLevel > tasks[i]->outlineLevel;
    return summary;
}

// The leaves of each summary, found by walking forward while deeper.
template<typename Visit>
void forEachLeafOf(const TaskList &tasks,
                   const std::vector<bool> &summary,
                   std::size_t i,
                   Visit visit)
{
    const int level = tasks[i]->outlineLevel;
    // The walk stops at the first task that is not deeper than task i, so it covers exactly i's
    // subtree.
    for (std::size_t j = i + 1; j < tasks.size() && tasks[j]->outlineLevel > level; ++j) {
        if (!summary[j])
            visit(*tasks[j]);
    }
}

// Publishes a changed copy only when something differs, so unchanged tasks keep
// their identity.
void publish(TaskPtr &slot, const Task &candidate)
{
    // Uses Task's equality, so a candidate equal to the current record leaves the slot's pointer
    // as it is.
    if (!(candidate == *slot))
        slot = std::make_shared<Task>(candidate);
}

// Whether writing this day into the field would leave it as it is: the same day
// with a time of day already there.
bool keepsDay(const model::OptionalText &old, Day day)
{
    // A field holding only a date fails the length and 'T' tests, so it gets rewritten even when
    // the day matches.
    return old && old->size() > 11 && (*old)[10] == 'T' && model::dayNumber(*old) == day;
}

std::string withDay(std::optional<std::string_view> old, Day day, model::TimeOfDay kind)
{
    return model::replaceDateKeepingTime(old, dayText(day), kind);
}

// The keys are views into result's ids, so the map is valid only while result lives. With
// duplicate ids, emplace keeps the first.
std::unordered_map<std::string_view, const TaskResult *> resultsById(const ScheduleResult &result)
{
    std::unordered_map<std::string_view, const TaskResult *> byId;
    byId.reserve(result.tasks.size());
    for (const TaskResult &r : result.tasks)
        byId.emplace(r.id, &r);
    return byId;
}

} // namespace

Rescheduled reschedule(const model::Project &project, Day today)
{
    const WorkCalendar calendar = workCalendarOf(project);
    const ScheduleInput input = buildScheduleInput(project, calendar);
    const ScheduleResult result = scheduleProject(input, today);

    // out starts as a copy of the project. Each changed task later gets a freshly made Task in its
    // slot.
    Rescheduled out{project, {}};
    ScheduleSummary &summary = out.summary;
    summary.projectStart = dayText(result.projectStart);
    summary.projectFinish = dayText(result.projectFinish);
    summary.warnings = result.warnings;
    summary.constraintViolations = result.constraintViolations;
    summary.deadlineMisses = result.deadlineMisses;
    // A non-empty input with no results is taken as a dependency loop. The project goes back
    // unchanged, with cyclic set and criticalCount left at 0.
    if (!input.tasks.empty() && result.tasks.empty()) {
        summary.cyclic = true;
        return out;
    }
    summary.criticalCount = result.criticalPath.size();

    const std::int64_t minutesPerDay = calendar.minutesPerDay();
    const double hoursPerDay = calendar.hoursPerDay();
    // Milestones are written at the start of their day, or at its finish when they stand at
    // its end, whatever time they had.
    const MilestoneTimes milestoneTimes = milestoneTimesOf(project);
    // clockText's result is copied into a std::string so it can be joined to the day text below.
    const auto clock = [](int minutes) {
        const auto text = model::clockText(minutes);
        return std::string(text.data(), text.size());
    };
    const std::string dayStartClock = clock(milestoneTimes.start);
    const std::string dayEndClock = clock(milestoneTimes.end);
    TaskList &tasks = out.project.tasks;
    const std::size_t n = tasks.size();
    const std::vector<bool> summaryAt = summaryFlags(tasks);

    // What the roll-up reads, per task, so summaries need no date parsing.
    constexpr Day kNoDay = std::numeric_limits<Day>::min();
    struct Rolled
    {
        Day start = kNoDay;
        Day finish = kNoDay;
        std::optional<std::int64_t> slack;
        double hours = 0;
        int percent = 0;
        int level = 0;
        bool critical = false;
    };
    // Only leaves get dates in rolled. A summary's entry keeps kNoDay, and the roll-up below reads
    // leaves only.
    std::vector<Rolled> rolled(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Task &task = *tasks[i];
        rolled[i].level = task.outlineLevel;
        rolled[i].percent = task.percentComplete;
    }

    // The input holds the leaves in model order, and so do the results.
    std::size_t next = 0;
    // next walks result.tasks in step with the leaves, so the results must list the leaves in the
    // same order and count.
    for (std::size_t i = 0; i < n; ++i) {
        if (summaryAt[i])
            continue;
        const TaskResult &r = result.tasks[next++];
        const Task &old = *tasks[i];
        // Milestones count 0 hours. Otherwise the task's own estimate is used, or else the span in
        // working days times hours per day. For example, a 3-day span at 8 hours gives 24.
        const std::optional<double> hours
            = old.isMilestone ? std::optional<double>(0.0)
              : old.estimatedHours
                  ? old.estimatedHours
                  : std::optional<double>(calendar.spanDays(r.earliestStart, r.earliestFinish)
                                          * hoursPerDay);
        // Slack is stored in minutes. For example, 2 days at 480 minutes per day gives 960.
        const std::int64_t slack = r.slackDays * minutesPerDay;
        rolled[i].start = r.earliestStart;
        rolled[i].finish = r.earliestFinish;
        rolled[i].slack = slack;
        rolled[i].critical = r.isCritical;
        rolled[i].hours = hours.value_or(0);
        std::optional<std::string> start;
        std::optional<std::string> finish;
        // Milestones get an explicit time: the calendar's day end when the result puts them at the
        // day's end, its day start otherwise.
        if (old.isMilestone) {
            const std::string &time = r.atDayEnd ? dayEndClock : dayStartClock;
            start = dayText(r.earliestStart) + "T" + time;
            finish = dayText(r.earliestFinish) + "T" + time;
        }
        // Compare before copying: most tasks do not move after an edit.
        const bool sameStart = start ? old.start == start : keepsDay(old.start, r.earliestStart);
        const bool sameFinish
            = finish ? old.finish == finish : keepsDay(old.finish, r.earliestFinish);
        // When nothing differs, the old pointer stays in place and no copy is made.
        if (sameStart && sameFinish && old.totalSlackMinutes == slack
            && old.isCritical == r.isCritical && old.estimatedHours == hours)
            continue;
        auto task = std::make_shared<Task>(old);
        if (!sameStart)
            task->start = start ? std::move(*start)
                                : withDay(old.start, r.earliestStart, model::TimeOfDay::Start);
        if (!sameFinish)
            task->finish = finish ? std::move(*finish)
                                  : withDay(old.finish, r.earliestFinish, model::TimeOfDay::Finish);
        task->totalSlackMinutes = slack;
        task->isCritical = r.isCritical;
        task->estimatedHours = hours;
        tasks[i] = std::move(task);
    }

    // Each summary reads only the rolled values of leaves, which the leaf loop has already filled
    // in.
    for (std::size_t i = n; i-- > 0;) {
        if (!summaryAt[i])
            continue;
        Day start = kNoDay;
        Day finish = kNoDay;
        bool critical = false;
        std::optional<std::int64_t> slack;
        double weighted = 0;
        double hours = 0;
        double percentSum = 0;
        std::size_t leaves = 0;
        const int level = rolled[i].level;
        for (std::size_t j = i + 1; j < n && rolled[j].level > level; ++j) {
            if (summaryAt[j])
                continue;
            const Rolled &leaf = rolled[j];
            // Start is the earliest leaf start. Because kNoDay is the smallest Day, any real
            // finish beats it in the next test.
            if (leaf.start != kNoDay && (start == kNoDay || leaf.start < start))
                start = leaf.start;
            if (leaf.finish != kNoDay && leaf.finish > finish)
                finish = leaf.finish;
            critical = critical || leaf.critical;
            // Slack is the smallest slack among the leaves that have one.
            if (leaf.slack && (!slack || *leaf.slack < *slack))
                slack = leaf.slack;
            // The hours-weighted percentage uses only leaves with positive hours. The plain
            // average uses every leaf.
            if (leaf.hours > 0) {
                weighted += leaf.hours * leaf.percent;
                hours += leaf.hours;
            }
            percentSum += leaf.percent;
            ++leaves;
        }
        // Without a start and a finish from some leaf, the summary is left as it is.
        if (start == kNoDay || finish == kNoDay)
            continue;
        const Task &old = *tasks[i];
        const bool sameStart = keepsDay(old.start, start);
        const bool sameFinish = keepsDay(old.finish, finish);
        // A summary's estimated hours are its working-day span times hours per day, not the sum of
        // its leaves.
        const double span = static_cast<double>(calendar.spanDays(start, finish)) * hoursPerDay;
        // For example, leaves of 10h at 50% and 30h at 100% give 3500/40 = 87.5, which rounds to
        // 88. With no hours, 0% and 100% average to 50.
        const int percent
            = static_cast<int>(hours > 0 ? roundHalfUp(weighted / hours)
                                         : roundHalfUp(percentSum / static_cast<double>(leaves)));
        if (sameStart && sameFinish && old.isCritical == critical && old.totalSlackMinutes == slack
            && old.estimatedHours == span && old.percentComplete == percent)
            continue;
        auto task = std::make_shared<Task>(old);
        if (!sameStart)
            task->start = withDay(old.start, start, model::TimeOfDay::Start);
        if (!sameFinish)
            task->finish = withDay(old.finish, finish, model::TimeOfDay::Finish);
        task->isCritical = critical;
        task->totalSlackMinutes = slack;
        task->estimatedHours = span;
        task->percentComplete = percent;
        tasks[i] = std::move(task);
    }

    // An empty date string is passed as no value, so withDay builds the date from nothing.
    out.project.startDate
        = withDay(project.startDate.empty() ? std::nullopt : std::optional(project.startDate),
                  result.projectStart, model::TimeOfDay::Start);
    out.project.endDate
        = withDay(project.endDate.empty() ? std::nullopt : std::optional(project.endDate),
                  result.projectFinish, model::TimeOfDay::Finish);
    return out;
}

CriticalRecomputed recomputeCritical(const model::Project &project, Day today)
{
    const WorkCalendar calendar = workCalendarOf(project);
    ScheduleInput input = buildScheduleInput(project, calendar);
    const TaskList &tasks = project.tasks;
    const std::vector<bool> summaryAt = summaryFlags(tasks);

    CriticalRecomputed out{project, 0, 0, false};
    // Counts the leaves the file already marks critical. This count is what a loop falls back to.
    for (std::size_t i = 0; i < tasks.size(); ++i)
        out.fileCriticalCount += !summaryAt[i] && tasks[i]->isCritical ? 1 : 0;

    // Dated tasks keep the dates the file gives them.
    for (ScheduleTask &task : input.tasks) {
        // Dated non-milestone leaves are pinned: they start at their own start date and last their
        // file span. For example, 5 working days at 480 minutes gives 2400.
        if (task.isMilestone || !task.startDate || !task.dueDate)
            continue;
        task.actualStart = task.startDate;
        const std::int64_t minutes
            = calendar.spanDays(*task.startDate, *task.dueDate) * calendar.minutesPerDay();
        task.originalDurationMinutes = minutes;
        task.remainingDurationMinutes = minutes;
    }
    const ScheduleResult result = scheduleProject(input, today);
    // On a loop, the file's critical count is reported, fellBack is set and no task changes.
    if (!input.tasks.empty() && result.tasks.empty()) {
        out.criticalCount = out.fileCriticalCount;
        out.fellBack = true;
        return out;
    }
    out.criticalCount = result.criticalPath.size();

    const std::int64_t minutesPerDay = calendar.minutesPerDay();
    const auto byId = resultsById(result);
    TaskList &written = out.project.tasks;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (summaryAt[i])
            continue;
        // Leaves are matched by uid, not by position. A leaf with no result keeps its flags.
        const auto found = byId.find(written[i]->uid);
        if (found == byId.end())
            continue;
        Task task = *written[i];
        task.isCritical = found->second->isCritical;
        task.totalSlackMinutes = found->second->slackDays * minutesPerDay;
        publish(written[i], task);
    }
    // Runs after every leaf has been published, so each summary reads its leaves' new critical and
    // slack values. Its dates and hours are not touched.
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (!summaryAt[i])
            continue;
        bool critical = false;
        std::optional<std::int64_t> slack;
        forEachLeafOf(written, summaryAt, i, [&](const Task &leaf) {
            critical = critical || leaf.isCritical;
            if (leaf.totalSlackMinutes && (!slack || *leaf.totalSlackMinutes < *slack))
                slack = leaf.totalSlackMinutes;
        });
        Task task = *written[i];
        task.isCritical = critical;
        task.totalSlackMinutes = slack;
        publish(written[i], task);
    }
    return out;
}

std::vector<std::string> scheduleNotes(const std::vector<std::string> &openWarnings,
                                       const ScheduleSummary &summary,
                                       const model::Project &project)
{
    // The names map views into the project's tasks, and title falls back to the uid when no task
    // has it.
    std::unordered_map<std::string_view, std::string_view> names;
    for (const TaskPtr &task : project.tasks)
        names.emplace(task->uid, task->name);
    const auto title = [&](const std::string &uid) {
        const auto it = names.find(uid);
        return std::string(it == names.end() ? std::string_view(uid) : it->second);
    };

    std::vector<std::string> notes;
    std::unordered_set<std::string> seen;
    // The first copy of a note keeps its place, and later identical notes are dropped.
    const auto add = [&](std::string note) {
        if (seen.insert(note).second)
            notes.push_back(std::move(note));
    };
    for (const std::string &w : openWarnings)
        add(w);
    for (const std::string &w : summary.warnings)
        add(w);
    for (const ConstraintViolation &v : summary.constraintViolations)
        add(title(v.taskId) + ": " + v.message);
    // Singular for one day: "1 working day" but "3 working days".
    for (const DeadlineMiss &m : summary.deadlineMisses)
        add(title(m.taskId) + " finishes " + std::to_string(m.daysLate) + " working day"
            + (m.daysLate == 1 ? "" : "s") + " after its deadline.");
    return notes;
}

} // namespace vs::schedule
