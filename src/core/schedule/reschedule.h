#pragma once

#include "model/project.h"
#include "schedule/engine.h"

#include <string>
#include <vector>

namespace vs::schedule {

struct ScheduleSummary
{
    std::string projectStart; // YYYY-MM-DD
    std::string projectFinish;
    std::vector<std::string> warnings;
    std::vector<ConstraintViolation> constraintViolations;
    std::vector<DeadlineMiss> deadlineMisses;
    bool cyclic = false;
    std::size_t criticalCount = 0;
};

struct Rescheduled
{
    model::Project project;
    ScheduleSummary summary;
};

// Recomputes every leaf's dates, slack and critical flag, rolls them up into the
// summaries and sets the project's dates. Times of day are kept. A loop leaves
// the plan as it was and says so. Untouched records keep their identity.
Rescheduled reschedule(const model::Project &project, Day today);

struct CriticalRecomputed
{
    model::Project project;
    std::size_t criticalCount = 0;
    std::size_t fileCriticalCount = 0;
    bool fellBack = false;
};

// On open: critical flags and slack from the dates the file already has; no
// date moves. Dated tasks are pinned; only undated ones and milestones follow
// their links.
CriticalRecomputed recomputeCritical(const model::Project &project, Day today);

// The status line's notes, de-duplicated: the document's open warnings, the
// summary's warnings, constraint violations and deadline misses, with task names.
std::vector<std::string> scheduleNotes(const std::vector<std::string> &openWarnings,
                                       const ScheduleSummary &summary,
                                       const model::Project &project);

inline constexpr std::string_view kCriticalFromFileNote
    = " Critical path worked out here from this file's dates. Completed work is not on it.";

} // namespace vs::schedule
