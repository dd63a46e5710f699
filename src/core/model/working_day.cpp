/*
 * Derives a project's working-day blocks from its minutes per day and its start time, and formats
 * minute counts as clock text.
 */
#include "model/working_day.h"

#include "model/project.h"

#include <algorithm>

namespace vs::model {

WorkingDay workingDayOf(const Project &project)
{
    WorkingDay day;
    // Zero or a negative count is ignored: minutesPerDay stays empty and dayMinutes takes the
    // default.
    if (project.minutesPerDay && *project.minutesPerDay > 0)
        day.minutesPerDay = *project.minutesPerDay;
    day.dayMinutes = day.minutesPerDay.value_or(kDefaultMinutesPerDay);

    int start = 8 * 60;
    if (const auto second = secondOfDay(project.startDate))
        start = *second / 60;
    const int length = std::clamp(day.dayMinutes, 15, 840);
    // The fit check counts the hour's break even for a one-block day. For example, 480 minutes
    // from 08:00 gives 08:00 to 12:00 and 13:00 to 17:00.
    if (start < 0 || start + length + 60 > 1440)
        start = 8 * 60;

    const int first = std::min(length, 240);
    day.bounds[0] = start;
    day.bounds[1] = start + first;
    if (length > first) {
        day.blockCount = 2;
        day.bounds[2] = day.bounds[1] + 60;
        day.bounds[3] = day.bounds[2] + (length - first);
    }
    return day;
}

std::array<char, 8> clockText(int minutes)
{
    minutes %= 1440;
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    // Seconds are always written as "00".
    return {static_cast<char>('0' + hours / 10),
            static_cast<char>('0' + hours % 10),
            ':',
            static_cast<char>('0' + rest / 10),
            static_cast<char>('0' + rest % 10),
            ':',
            '0',
            '0'};
}

} // namespace vs::model
