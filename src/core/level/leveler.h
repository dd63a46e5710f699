#pragma once

#include "model/project.h"
#include "schedule/engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Resource leveling: later starts for tasks so that nobody is booked past
// capacity, found without moving anything. Pure: a plan in, suggestions out.
//
// The rule is the serial schedule generation scheme of the textbooks. Every
// leaf is scheduled in turn once its predecessors are, the most urgent first
// (least total float, then earliest start, then uid); each goes at the earliest
// working day its links allow on which every work resource it uses has room for
// it all through its duration. Tasks that cannot move (started, scheduled by
// hand, pinned by a must-start-on or must-finish-on date) keep their days and
// their load is booked first. A task is not delayed past its start-no-later-
// than or finish-no-later-than date or its deadline; and when a delay would push
// a successor past one of those, or past a task that cannot move, the delays
// that push it are withdrawn and the plan scheduled again. Each delay becomes a
// start-no-earlier-than date; the engine then schedules the plan with them, and
// what is still booked past capacity is reported as remaining.
namespace vs::level {

using schedule::Day;

struct Suggestion
{
    std::string taskUid;
    std::string taskName;
    std::string assigneeName; // the task's work resources, joined by ", "
    Day currentStart = 0;
    Day currentFinish = 0;
    Day suggestedStart = 0;
    Day suggestedFinish = 0;
    std::int64_t daysShifted = 0; // working days
    std::string reason;
};

// One resource's week (from Monday) in which it is booked past capacity on
// some working day.
struct Overallocation
{
    std::string resourceUid;
    std::string resourceName;
    Day weekStart = 0;
    double allocatedHours = 0;
    double capacityHours = 0;
    double overageHours = 0; // the hours past capacity, day by day

    bool operator==(const Overallocation &) const = default;
};

struct Leveling
{
    std::vector<Suggestion> suggestions; // in plan order
    // As the plan is scheduled now, and as it would be with every suggestion.
    std::vector<Overallocation> overallocations;
    std::vector<Overallocation> remaining;
    // Why the plan could not be leveled at all, when it could not.
    std::optional<std::string> declined;
};

Leveling levelResources(const model::Project &project, Day today);

// The weeks in which a scheduled plan books someone past capacity, by
// resource in plan order, then by week.
std::vector<Overallocation> overallocationsOf(const model::Project &project,
                                              const schedule::ScheduleInput &input,
                                              const schedule::ScheduleResult &result);

inline constexpr std::string_view kLoopDeclined
    = "The plan's links form a loop, so it cannot be leveled until the loop is broken.";
inline constexpr std::string_view kTooManyLinksDeclined
    = "This plan links too many tasks through summary tasks to be leveled here.";

} // namespace vs::level
