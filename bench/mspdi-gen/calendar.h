#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vs::bench {

// Days since 1970-01-01 in the proleptic Gregorian calendar.
using Day = std::int64_t;

struct CivilDate
{
    int year;
    int month; // 1..12
    int day;   // 1..31
};

Day daysFromCivil(int year, int month, int day);
CivilDate civilFromDays(Day day);
int weekday(Day day); // 0 = Sunday .. 6 = Saturday

struct CalendarException
{
    std::string name;
    Day from = 0;
    Day to = 0; // inclusive; for a yearly exception, the day of the last occurrence
    bool working = false;
    bool yearly = false; // repeats every year on the month and day of `from`
    int occurrences = 1;
};

// The project calendar: Monday to Friday, public holidays, one working Saturday and one
// holiday that repeats every year. Plans are scheduled in working-day indices; this turns an
// index into a date, honouring every exception the way Microsoft Project does.
class WorkCalendar
{
public:
    // Index 0 is the first working day on or after `firstDay`. Dates exist for indices
    // 0..lastIndex. The working Saturday falls soon after the day of `saturdayNearIndex`.
    WorkCalendar(Day firstDay, int lastIndex, int saturdayNearIndex);

    Day day(int index) const { return m_days[static_cast<std::size_t>(index)]; }
    const std::vector<CalendarException> &exceptions() const { return m_exceptions; }

private:
    void build(Day firstDay, int years, int saturdayNearIndex);

    std::vector<Day> m_days;
    std::vector<CalendarException> m_exceptions;
};

} // namespace vs::bench
