#pragma once

#include "model/project.h"
#include "schedule/calendar.h"

#include <functional>
#include <string>

// The notes that follow a date typed into a cell or set by dragging a bar:
// the day was not a working one, or a predecessor held the task later than
// the day asked for. `DayLabel` writes a day as the user reads it.
namespace vs::chart {

using DayLabel = std::function<std::string(schedule::Day)>;

enum class DateEnd { Start, Finish };

// When `typed` is not a working day: where the task can start, or the working
// day before on which it finishes. Empty for a working day.
std::string nonWorkingDayNote(const schedule::WorkCalendar &calendar,
                              DateEnd end,
                              schedule::Day typed,
                              const DayLabel &label);

// After the reschedule, when the task's start (or finish) in `after` is not
// the typed day and the latest-anchored predecessor not before that day
// explains it; with the task's dated constraint named. Empty otherwise.
std::string predecessorNote(const model::Project &after,
                            const std::string &uid,
                            DateEnd end,
                            schedule::Day typed,
                            const DayLabel &label);

} // namespace vs::chart
