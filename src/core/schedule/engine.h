#pragma once

#include "model/outline.h"
#include "model/project.h"
#include "schedule/calendar.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The critical path method over working days. Pure: plain records in, plain
// records out; "today" is an argument.
namespace vs::schedule {

enum class DependencyType { FINISH_TO_START, START_TO_START, FINISH_TO_FINISH, START_TO_FINISH };
std::string_view dependencyTypeName(DependencyType type);

enum class TaskState { TODO, IN_PROGRESS, DONE };
std::string_view taskStateName(TaskState state);

// A run of leaves: positions [first, end) in ScheduleInput::tasks.
struct LeafRange
{
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    std::uint32_t size() const { return end - first; }
};

// One link as the plan stores it, spread over leaves: each predecessor leaf drives
// each successor leaf, a leaf never itself. A link from or to a summary keeps its
// ends as runs of leaves instead of one link per pair of them, so the engine's work
// follows the links as stored, not the product of the summaries' sizes.
struct ScheduleLink
{
    // The predecessor leaves: input.fromRanges[fromFirst .. fromEnd). A leaf that an
    // earlier link of the same type already joins to these successors is left out,
    // since each leaf keeps only the first link per predecessor and type.
    std::uint32_t fromFirst = 0;
    std::uint32_t fromEnd = 0;
    LeafRange to; // the successor leaves
    DependencyType type = DependencyType::FINISH_TO_START;
    std::int64_t lag = 0; // whole days, used when lagMinutes is unknown
    std::optional<std::int64_t> lagMinutes;
    // Where the plan holds it: the task it is declared on and its predecessor as
    // written, as positions in the plan's task list.
    std::uint32_t declaredOn = 0;
    std::uint32_t declaredFrom = 0;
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
};

struct ScheduleInput
{
    std::optional<Day> projectStart; // none: today
    std::optional<Day> statusDate;   // none: today
    WorkCalendar calendar;
    std::string calendarName;
    std::vector<ScheduleTask> tasks;
    // In the order the plan holds them: by the task they are declared on, then as
    // that task lists them.
    std::vector<ScheduleLink> links;
    std::vector<LeafRange> fromRanges;
    // Some date of the plan lay outside the dates the engine schedules and was moved
    // to the nearest one inside.
    bool datesMoved = false;

    // Adds a link whose predecessor leaves are the given runs.
    void addLink(std::span<const LeafRange> from, ScheduleLink link);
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
inline constexpr std::string_view kLongSpanWarning
    = "Some durations or lags are longer than 20,000 working days; they are scheduled as "
      "20,000 days.";
inline constexpr std::string_view kDateWindowWarning
    = "Some dates lie before 1900 or after 2200, where the editor does not schedule; they are "
      "held at Jan 1, 1900 or Dec 31, 2200.";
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

// Leaves only, links to and from summaries spread over their leaves (as runs of
// leaves), and the project start lowered to the earliest leaf start.
ScheduleInput buildScheduleInput(const model::Project &project, const WorkCalendar &calendar);

ScheduleResult scheduleProject(const ScheduleInput &input, Day today);

// A task's length in working days as the engine reads it: 0 for a milestone,
// else its original minutes, else the span of its dates, else its estimated
// hours, else 1; never more than kMaxSpanDays.
std::int64_t taskDurationDays(const ScheduleTask &task, const WorkCalendar &calendar);

// "Mar 5": the English short month and the day number.
std::string shortDate(Day day);

} // namespace vs::schedule
