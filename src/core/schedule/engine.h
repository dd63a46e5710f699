#pragma once

#include "model/outline.h"
#include "model/project.h"
#include "schedule/calendar.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The critical path method over working days. Pure: plain records in, plain
// records out; "today" is an argument.
namespace vs::schedule {

enum class DependencyType { FINISH_TO_START, START_TO_START, FINISH_TO_FINISH, START_TO_FINISH };
std::string_view dependencyTypeName(DependencyType type);

enum class TaskState { TODO, IN_PROGRESS, DONE };
std::string_view taskStateName(TaskState state);

struct ScheduleLink
{
    std::string predecessorId;
    DependencyType type = DependencyType::FINISH_TO_START;
    std::int64_t lag = 0; // whole days, used when lagMinutes is unknown
    std::optional<std::int64_t> lagMinutes;
};

struct ScheduleTask
{
    std::string id;
    std::optional<Day> startDate;
    std::optional<Day> dueDate;
    std::optional<double> estimatedHours;
    std::optional<std::int64_t> originalDurationMinutes;
    std::optional<std::int64_t> remainingDurationMinutes;
    std::optional<Day> actualStart;
    TaskState status = TaskState::TODO;
    bool isMilestone = false;
    // A milestone stored at or after the day's finish time: it stands on the boundary after
    // its start day, as Project writes one that a finish drives.
    bool atDayEnd = false;
    std::optional<model::ConstraintType> constraintType;
    std::optional<Day> constraintDate;
    std::optional<Day> deadline;
    std::vector<ScheduleLink> predecessors;
};

struct ScheduleInput
{
    std::optional<Day> projectStart; // none: today
    std::optional<Day> statusDate;   // none: today
    WorkCalendar calendar;
    std::string calendarName;
    std::vector<ScheduleTask> tasks;
};

struct TaskResult
{
    std::string id;
    Day earliestStart = 0;
    Day earliestFinish = 0;
    std::int64_t slackDays = 0;
    bool isCritical = false;
    // The run's working-day offsets from projectStart: the task occupies es .. ef - 1.
    std::int64_t es = 0;
    std::int64_t ef = 0;
    // A milestone at the end of the day before es, which its dates name.
    bool atDayEnd = false;
};

struct ConstraintViolation
{
    std::string taskId;
    model::ConstraintType constraintType = model::ConstraintType::ASAP;
    Day constraintDate = 0;
    Day computedDate = 0;
    std::string message;
};

struct DeadlineMiss
{
    std::string taskId;
    Day deadline = 0;
    Day computedFinish = 0;
    std::int64_t daysLate = 0;
};

struct ScheduleResult
{
    Day projectStart = 0;
    Day projectFinish = 0;
    std::int64_t durationDays = 0;
    std::string calendarUsed;
    Day statusDate = 0;
    std::vector<TaskResult> tasks; // input order; empty after a loop
    std::vector<std::string> criticalPath;
    std::vector<std::string> warnings;
    std::vector<ConstraintViolation> constraintViolations;
    std::vector<DeadlineMiss> deadlineMisses;
};

inline constexpr std::string_view kNoTasksWarning = "Project has no tasks";
inline constexpr std::string_view kLoopWarning
    = "Circular dependency detected - schedule may be incomplete";
inline constexpr std::string_view kNoLinksWithDataWarning
    = "No task in this project depends on another, so the critical path is only the tasks that "
      "finish last, not a chain of work. Link tasks to see the real critical path.";
inline constexpr std::string_view kNoLinksNoDataWarning
    = "No task in this project has dates, a duration or a dependency, so every task is placed on "
      "the first day and all of them read as critical. The critical path means nothing until tasks "
      "have dates or are linked.";

// The times of day at which milestones stand, in minutes after midnight: the start of the
// working day, and its finish, from which a stored milestone is at the end of its day (23:59
// for a day that ends at midnight, which would read as the start of the next).
struct MilestoneTimes
{
    int start = 8 * 60;
    int end = 17 * 60;
};
MilestoneTimes milestoneTimesOf(const model::Project &project);

// Leaves only, links to and from summaries spread over their leaves, and the
// project start lowered to the earliest leaf start.
ScheduleInput buildScheduleInput(const model::Project &project, const WorkCalendar &calendar);

ScheduleResult scheduleProject(const ScheduleInput &input, Day today);

// A task's length in working days as the engine reads it: 0 for a milestone,
// else its original minutes, else the span of its dates, else its estimated
// hours, else 1.
std::int64_t taskDurationDays(const ScheduleTask &task, const WorkCalendar &calendar);

// "Mar 5": the English short month and the day number.
std::string shortDate(Day day);

} // namespace vs::schedule
