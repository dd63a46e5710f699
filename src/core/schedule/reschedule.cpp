#include "schedule/reschedule.h"

#include "model/dates.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace vs::schedule {

using model::Task;
using model::TaskList;
using model::TaskPtr;

namespace {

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
    for (std::size_t j = i + 1; j < tasks.size() && tasks[j]->outlineLevel > level; ++j) {
        if (!summary[j])
            visit(*tasks[j]);
    }
}

// Publishes a changed copy only when something differs, so unchanged tasks keep
// their identity.
void publish(TaskPtr &slot, const Task &candidate)
{
    if (!(candidate == *slot))
        slot = std::make_shared<Task>(candidate);
}

std::string withDay(const std::optional<std::string> &old, Day day, model::TimeOfDay kind)
{
    return model::replaceDateKeepingTime(old ? std::optional<std::string_view>(*old) : std::nullopt,
                                         dayText(day), kind);
}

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

    Rescheduled out{project, {}};
    ScheduleSummary &summary = out.summary;
    summary.projectStart = dayText(result.projectStart);
    summary.projectFinish = dayText(result.projectFinish);
    summary.warnings = result.warnings;
    summary.constraintViolations = result.constraintViolations;
    summary.deadlineMisses = result.deadlineMisses;
    if (!input.tasks.empty() && result.tasks.empty()) {
        summary.cyclic = true;
        return out;
    }
    summary.criticalCount = result.criticalPath.size();

    const std::int64_t minutesPerDay = calendar.minutesPerDay();
    const double hoursPerDay = calendar.hoursPerDay();
    const auto byId = resultsById(result);
    TaskList &tasks = out.project.tasks;
    const std::vector<bool> summaryAt = summaryFlags(tasks);

    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (summaryAt[i])
            continue;
        const auto found = byId.find(tasks[i]->uid);
        if (found == byId.end())
            continue;
        const TaskResult &r = *found->second;
        Task task = *tasks[i];
        task.start = withDay(task.start, r.earliestStart, model::TimeOfDay::Start);
        task.finish = withDay(task.finish, r.earliestFinish, model::TimeOfDay::Finish);
        task.totalSlackMinutes = r.slackDays * minutesPerDay;
        task.isCritical = r.isCritical;
        if (task.isMilestone)
            task.estimatedHours = 0.0;
        else if (!task.estimatedHours)
            task.estimatedHours
                = calendar.spanDays(r.earliestStart, r.earliestFinish) * hoursPerDay;
        publish(tasks[i], task);
    }

    for (std::size_t i = tasks.size(); i-- > 0;) {
        if (!summaryAt[i])
            continue;
        std::optional<Day> start;
        std::optional<Day> finish;
        bool critical = false;
        std::optional<std::int64_t> slack;
        double weighted = 0;
        double hours = 0;
        double percentSum = 0;
        std::size_t leaves = 0;
        forEachLeafOf(tasks, summaryAt, i, [&](const Task &leaf) {
            if (const auto s = dayOf(leaf.start); s && (!start || *s < *start))
                start = s;
            if (const auto f = dayOf(leaf.finish); f && (!finish || *f > *finish))
                finish = f;
            critical = critical || leaf.isCritical;
            if (leaf.totalSlackMinutes && (!slack || *leaf.totalSlackMinutes < *slack))
                slack = leaf.totalSlackMinutes;
            if (leaf.estimatedHours && *leaf.estimatedHours > 0) {
                weighted += *leaf.estimatedHours * leaf.percentComplete;
                hours += *leaf.estimatedHours;
            }
            percentSum += leaf.percentComplete;
            ++leaves;
        });
        if (!start || !finish)
            continue;
        Task task = *tasks[i];
        task.start = withDay(task.start, *start, model::TimeOfDay::Start);
        task.finish = withDay(task.finish, *finish, model::TimeOfDay::Finish);
        task.isCritical = critical;
        task.totalSlackMinutes = slack;
        task.estimatedHours = calendar.spanDays(*start, *finish) * hoursPerDay;
        task.percentComplete
            = static_cast<int>(hours > 0 ? roundHalfUp(weighted / hours)
                                         : roundHalfUp(percentSum / static_cast<double>(leaves)));
        publish(tasks[i], task);
    }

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
    for (std::size_t i = 0; i < tasks.size(); ++i)
        out.fileCriticalCount += !summaryAt[i] && tasks[i]->isCritical ? 1 : 0;

    // Dated tasks keep the dates the file gives them.
    for (ScheduleTask &task : input.tasks) {
        if (task.isMilestone || !task.startDate || !task.dueDate)
            continue;
        task.actualStart = task.startDate;
        const std::int64_t minutes
            = calendar.spanDays(*task.startDate, *task.dueDate) * calendar.minutesPerDay();
        task.originalDurationMinutes = minutes;
        task.remainingDurationMinutes = minutes;
    }
    const ScheduleResult result = scheduleProject(input, today);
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
        const auto found = byId.find(written[i]->uid);
        if (found == byId.end())
            continue;
        Task task = *written[i];
        task.isCritical = found->second->isCritical;
        task.totalSlackMinutes = found->second->slackDays * minutesPerDay;
        publish(written[i], task);
    }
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
    std::unordered_map<std::string_view, std::string_view> names;
    for (const TaskPtr &task : project.tasks)
        names.emplace(task->uid, task->name);
    const auto title = [&](const std::string &uid) {
        const auto it = names.find(uid);
        return std::string(it == names.end() ? std::string_view(uid) : it->second);
    };

    std::vector<std::string> notes;
    std::unordered_set<std::string> seen;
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
    for (const DeadlineMiss &m : summary.deadlineMisses)
        add(title(m.taskId) + " finishes " + std::to_string(m.daysLate) + " working day"
            + (m.daysLate == 1 ? "" : "s") + " after its deadline.");
    return notes;
}

} // namespace vs::schedule
