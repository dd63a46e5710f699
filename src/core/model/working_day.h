#pragma once

#include "model/dates.h"

#include <array>
#include <optional>
#include <string_view>

// The hours of a project's working day as Project XML states them: one block of up to four
// hours from the day's start, and the rest after a one-hour break. The writer writes them as
// the calendar's working times; the first block's start and the last block's end are the
// default start and finish times, at which the scheduler writes milestones.
namespace vs::model {

struct Project;

struct WorkingDay
{
    std::optional<int> minutesPerDay; // the project's own, when it has one
    int dayMinutes = kDefaultMinutesPerDay;
    int blockCount = 1;
    std::array<int, 4> bounds{}; // from, to, from, to (minutes after midnight)

    int startMinute() const { return bounds[0]; }
    int finishMinute() const { return bounds[static_cast<std::size_t>(blockCount * 2 - 1)]; }
};

// From the project's minutes per day and the time of day of its start (08:00 without one, or
// when the day would not fit before midnight).
WorkingDay workingDayOf(const Project &project);

// "HH:MM:00"; the end of the day (1440) is written 00:00:00, as Project writes a midnight end.
std::array<char, 8> clockText(int minutes);

} // namespace vs::model
