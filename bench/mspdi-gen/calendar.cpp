/*
 * Turns working-day indices into dates for a generated project calendar and keeps the list of its
 * exceptions. The constructor calls build with a growing number of whole years until enough
 * working days exist, then trims the list. build records holidays as exceptions and marks them in
 * a per-day table. It then collects the Monday-to-Friday days that are not marked, adds one
 * working Saturday and collects again, and leaves the exceptions sorted by start day.
 */
#include "calendar.h"

#include <algorithm>
#include <utility>

namespace vs::bench {

// Howard Hinnant's closed-form conversions between civil dates and day counts.
Day daysFromCivil(int year, int month, int day)
{
    // Years are counted from March, so a leap day falls at the end of one; e.g. 1970-01-01 gives y
    // 1969, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 = 0.
    const Day y = static_cast<Day>(year) - (month <= 2 ? 1 : 0);
    const Day era = (y >= 0 ? y : y - 399) / 400;
    const Day yoe = y - era * 400;
    const Day doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const Day doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civilFromDays(Day day)
{
    const Day z = day + 719468;
    // Floor division into 400-year eras of 146097 days, so negative counts still land in the right
    // era.
    const Day era = (z >= 0 ? z : z - 146096) / 146097;
    const Day doe = z - era * 146097;
    const Day yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const Day doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const Day mp = (5 * doy + 2) / 153;
    const Day d = doy - (153 * mp + 2) / 5 + 1;
    const Day m = mp < 10 ? mp + 3 : mp - 9;
    const Day y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

int weekday(Day day)
{
    // The check below maps negative remainders into 0..6: day −5 gives −1, so 6, a Saturday.
    const Day w = (day + 4) % 7; // 1970-01-01 was a Thursday
    return static_cast<int>(w < 0 ? w + 7 : w);
}

namespace {

// The anonymous Gregorian algorithm (Meeus/Jones/Butcher).
Day easterSunday(int year)
{
    const int a = year % 19;
    const int b = year / 100;
    const int c = year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return daysFromCivil(year, month, day);
}

constexpr int kFoundersMonth = 6;
constexpr int kFoundersDay = 12;

} // namespace

WorkCalendar::WorkCalendar(Day firstDay, int lastIndex, int saturdayNearIndex)
{
    // About 250 working days a year; the margin keeps the loop to one pass in practice.
    int years = lastIndex / 230 + 2;
    for (;;) {
        build(firstDay, years, saturdayNearIndex);
        if (m_days.size() > static_cast<std::size_t>(lastIndex)) {
            // Drops the days past lastIndex, so day(i) is valid for 0..lastIndex.
            m_days.resize(static_cast<std::size_t>(lastIndex) + 1);
            return;
        }
        ++years;
    }
}

void WorkCalendar::build(Day firstDay, int years, int saturdayNearIndex)
{
    const int firstYear = civilFromDays(firstDay).year;
    const int lastYear = firstYear + years - 1;
    const Day begin = daysFromCivil(firstYear, 1, 1);
    const Day end = daysFromCivil(lastYear + 1, 1, 1);

    // Cleared because the constructor may call build more than once.
    m_exceptions.clear();
    auto add = [this](std::string name, Day from, Day to) {
        CalendarException e;
        e.name = std::move(name);
        e.from = from;
        e.to = to;
        e.occurrences = static_cast<int>(to - from + 1);
        m_exceptions.push_back(std::move(e));
    };
    for (int year = firstYear; year <= lastYear; ++year) {
        const Day easter = easterSunday(year);
        const Day newYear = daysFromCivil(year, 1, 1);
        const Day labourDay = daysFromCivil(year, 5, 1);
        add("New Year's Day", newYear, newYear);
        add("Good Friday", easter - 2, easter - 2);
        add("Easter Monday", easter + 1, easter + 1);
        add("Labour Day", labourDay, labourDay);
        // One exception of 8 days, from 24 to 31 December.
        add("Christmas break", daysFromCivil(year, 12, 24), daysFromCivil(year, 12, 31));
    }
    CalendarException founders;
    founders.name = "Founders' Day";
    founders.from = daysFromCivil(firstYear, kFoundersMonth, kFoundersDay);
    founders.to = daysFromCivil(lastYear, kFoundersMonth, kFoundersDay);
    founders.yearly = true;
    // Stored once, with from and to at the first and last occurrence, so occurrences is the year
    // count.
    founders.occurrences = years;
    m_exceptions.push_back(founders);

    // One flag per day from 1 January of the first year to the end of the last; days before
    // firstDay may be marked but are never collected.
    std::vector<char> closed(static_cast<std::size_t>(end - begin), 0);
    auto at = [&](Day d) -> char & { return closed[static_cast<std::size_t>(d - begin)]; };
    for (const auto &e : m_exceptions) {
        if (e.yearly) {
            for (int year = firstYear; year <= lastYear; ++year)
                at(daysFromCivil(year, kFoundersMonth, kFoundersDay)) = 1;
        } else {
            for (Day d = e.from; d <= e.to; ++d)
                at(d) = 1;
        }
    }

    Day workingSaturday = -1;
    auto collect = [&] {
        m_days.clear();
        for (Day d = firstDay; d < end; ++d) {
            const int w = weekday(d);
            if ((w >= 1 && w <= 5 && !at(d)) || d == workingSaturday)
                m_days.push_back(d);
        }
    };
    collect();
    if (m_days.empty())
        return;

    // The Saturday goes in after the weekdays are known, so that it lands near the index
    // asked for, on a Saturday that is not itself a holiday.
    const auto near
        = std::min(static_cast<std::size_t>(std::max(saturdayNearIndex, 0)), m_days.size() - 1);
    // Moves to the Saturday of that week, e.g. +3 days from a Wednesday (3); a Saturday that is a
    // holiday is skipped a week at a time, and none is added past the last year.
    Day saturday = m_days[near] + (6 - weekday(m_days[near]));
    while (saturday < end && at(saturday))
        saturday += 7;
    if (saturday < end) {
        workingSaturday = saturday;
        add("Weekend cut-over", saturday, saturday);
        m_exceptions.back().working = true;
        // Collected again so the Saturday takes its place among the dates in order.
        collect();
    }

    // Stable, so exceptions with the same start keep their insertion order.
    std::stable_sort(
        m_exceptions.begin(), m_exceptions.end(),
        [](const CalendarException &a, const CalendarException &b) { return a.from < b.from; });
}

} // namespace vs::bench
