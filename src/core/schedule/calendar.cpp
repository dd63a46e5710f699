/*
 * Implements WorkCalendar as a weekday bitmask plus a sorted index of exception days carrying a
 * running correction sum. Counting working days in a range is then arithmetic over the weekday
 * pattern plus one difference of that sum. addWorking builds on countWorking by doubling a search
 * window and then binary-searching it, while onOrAfter steps through the days one at a time.
 * workCalendarOf turns a project's calendar into this form, expanding exception ranges into single
 * days up to kMaxExceptionDays. The file also holds the rounding helpers and the date text
 * conversions used by scheduling.
 */
#include "schedule/calendar.h"

#include "model/dates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace vs::schedule {

namespace {

int weekdayOf(Day day)
{
    return model::weekday(day);
}

} // namespace

WorkCalendar::WorkCalendar()
    : WorkCalendar({1, 2, 3, 4, 5}, model::kDefaultMinutesPerDay, {})
{}

WorkCalendar::WorkCalendar(std::vector<int> workDays,
                           int minutesPerDay,
                           std::vector<ExceptionDay> exceptions)
    : m_workDays(std::move(workDays))
    , m_minutesPerDay(minutesPerDay > 0 ? minutesPerDay : model::kDefaultMinutesPerDay)
{
    // Sorting, removing duplicates and dropping values outside 0..6 leave the mask with only bits
    // 0 to 6 set.
    std::sort(m_workDays.begin(), m_workDays.end());
    m_workDays.erase(std::unique(m_workDays.begin(), m_workDays.end()), m_workDays.end());
    std::erase_if(m_workDays, [](int d) { return d < 0 || d > 6; });
    for (int d : m_workDays)
        m_weekdayMask |= 1u << d;

    // A later exception overwrites an earlier one on the same day.
    std::map<Day, bool> byDay;
    for (const ExceptionDay &e : exceptions)
        byDay[e.day] = e.working;
    // The leading 0 makes entry i the summed correction of the first i exception days.
    m_correctionPrefix.push_back(0);
    for (const auto &[day, working] : byDay) {
        m_exceptionDays.push_back(day);
        m_exceptionWorking.push_back(working);
        const bool pattern = patternWorking(day);
        // An exception that agrees with the weekday pattern changes no count. A working Saturday
        // in a Mon-Fri calendar adds 1, and a non-working Monday subtracts 1.
        const std::int64_t delta = working == pattern ? 0 : (working ? 1 : -1);
        m_correctionPrefix.push_back(m_correctionPrefix.back() + delta);
    }
}

bool WorkCalendar::patternWorking(Day day) const
{
    return (m_weekdayMask >> weekdayOf(day)) & 1u;
}

bool WorkCalendar::isWorking(Day day) const
{
    // An exception on the day overrides the weekday pattern.
    const auto it = std::lower_bound(m_exceptionDays.begin(), m_exceptionDays.end(), day);
    if (it != m_exceptionDays.end() && *it == day)
        return m_exceptionWorking[static_cast<std::size_t>(it - m_exceptionDays.begin())];
    return patternWorking(day);
}

Day WorkCalendar::onOrAfter(Day day) const
{
    // With no working weekday, a day with no working exception on or after it is returned as it
    // is, even though it is not a working day.
    if (m_weekdayMask == 0) {
        // Only exceptions can work: take the first working one, if any.
        auto it = std::lower_bound(m_exceptionDays.begin(), m_exceptionDays.end(), day);
        for (; it != m_exceptionDays.end(); ++it) {
            if (m_exceptionWorking[static_cast<std::size_t>(it - m_exceptionDays.begin())])
                return *it;
        }
        return day;
    }
    // Ends within a week past the last exception day.
    while (!isWorking(day))
        ++day;
    return day;
}

std::int64_t WorkCalendar::countWorking(Day a, Day b) const
{
    if (b <= a)
        return 0;
    const std::int64_t length = b - a;
    const int first = weekdayOf(a);
    std::int64_t count = 0;
    for (int w : m_workDays) {
        // u is the number of days from a to the first occurrence of weekday w, and each later
        // occurrence is 7 days on. When a is a Monday and length is 10, Wednesday has u = 2 and
        // counts (10 - 2 - 1) / 7 + 1 = 2 days, offsets 2 and 9.
        const std::int64_t u = ((w - first) % 7 + 7) % 7;
        if (u < length)
            count += (length - u - 1) / 7 + 1;
    }
    // The exception days in [a, b) form one index range, so their net correction is one prefix
    // difference.
    const auto lo = std::lower_bound(m_exceptionDays.begin(), m_exceptionDays.end(), a);
    const auto hi = std::lower_bound(lo, m_exceptionDays.end(), b);
    const auto loIndex = static_cast<std::size_t>(lo - m_exceptionDays.begin());
    const auto hiIndex = static_cast<std::size_t>(hi - m_exceptionDays.begin());
    return count + m_correctionPrefix[hiIndex] - m_correctionPrefix[loIndex];
}

std::int64_t WorkCalendar::between(Day x, Day y) const
{
    return y >= x ? countWorking(x, y) : -countWorking(y, x);
}

Day WorkCalendar::addWorking(Day day, std::int64_t n) const
{
    if (n == 0)
        return day;
    const std::int64_t k = n < 0 ? -n : n;
    const auto found = [&](std::int64_t f) {
        // Going forward, the count starts the day after day; going back, it stops before day. Day
        // itself is therefore never counted, and found grows with f.
        return n > 0 ? countWorking(day + 1, day + f + 1) : countWorking(day - f, day);
    };
    // If about four million days of doubling still find fewer than k working days, as with a
    // calendar that has none, day is returned unchanged.
    std::int64_t f = std::max<std::int64_t>(7, 2 * k);
    while (f < 4000000 && found(f) < k)
        f *= 2;
    if (found(f) < k)
        return day;
    std::int64_t lo = 1;
    std::int64_t hi = f;
    // Finds the smallest f that reaches k working days. From a Friday with n = 1 in Mon-Fri,
    // found(1) and found(2) are 0 and found(3) is 1, giving day + 3.
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (found(mid) >= k)
            hi = mid;
        else
            lo = mid + 1;
    }
    return n > 0 ? day + lo : day - lo;
}

std::int64_t WorkCalendar::spanDays(Day start, Day finish) const
{
    if (finish < start)
        return 0;
    // The count is made inclusive by adding one to finish, and it is held at least 1, so a span of
    // one Saturday still counts 1.
    return std::max<std::int64_t>(1, countWorking(start, finish + 1));
}

std::int64_t WorkCalendar::minutesToDays(std::int64_t minutes) const
{
    if (minutes <= 0)
        return 0;
    const std::int64_t perDay = m_minutesPerDay;
    // Ceiling division: 500 minutes with 480 per day gives 2 days.
    return std::max<std::int64_t>(1, minutes / perDay + (minutes % perDay != 0 ? 1 : 0));
}

WorkCalendar workCalendarOf(const model::Project &project)
{
    const int minutesPerDay = model::dayLengthMinutes(project);
    const model::ProjectCalendar *calendar = project.calendar.get();
    // A project with no calendar, or with no working weekdays, gets Mon-Fri at its own day length,
    // and its exceptions are ignored.
    if (!calendar || calendar->workDays.empty())
        return WorkCalendar({1, 2, 3, 4, 5}, minutesPerDay, {});

    std::vector<WorkCalendar::ExceptionDay> days;
    for (const model::CalendarException &e : calendar->exceptions) {
        if (days.size() >= kMaxExceptionDays)
            break;
        // An exception is skipped when it lacks either bound, or when it has a type or period
        // other than "1".
        if (!e.from || !e.to || (e.type && *e.type != "1") || (e.period && *e.period != "1"))
            continue;
        const auto from = model::dayNumber(*e.from);
        const auto to = model::dayNumber(*e.to);
        if (!from || !to || *to < *from)
            continue;
        // Each date in the range becomes its own exception day. The cap is checked inside the loop
        // as well, so a long range can stop partway.
        for (Day d = *from; d <= *to && days.size() < kMaxExceptionDays; ++d)
            days.push_back({d, e.working});
    }
    return WorkCalendar(calendar->workDays, minutesPerDay, std::move(days));
}

std::int64_t roundHalfUp(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63, exactly: anything at or past it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    // floor(x + 0.5) goes wrong next to a half (0.49999999999999994 + 0.5 == 1.0);
    // the fractional part of a double is exact.
    const double whole = std::floor(value);
    if (whole + 1 >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    // 2.5 gives 3, and -2.5 (whole -3, fraction 0.5) gives -2.
    return static_cast<std::int64_t>(value - whole >= 0.5 ? whole + 1 : whole);
}

std::int64_t divideRoundHalfUp(std::int64_t numerator, std::int64_t denominator)
{
    if (denominator == 0)
        return 0;
    // Floor division, then up one when the remainder is at least half the divisor.
    // Working on the remainder keeps every step inside the integer range.
    if (denominator < 0) {
        // Negating the minimum overflows, so both values are halved first.
        if (numerator == std::numeric_limits<std::int64_t>::min()
            || denominator == std::numeric_limits<std::int64_t>::min())
            return divideRoundHalfUp(numerator / 2, denominator / 2);
        numerator = -numerator;
        denominator = -denominator;
    }
    std::int64_t q = numerator / denominator;
    std::int64_t r = numerator % denominator;
    // Integer division truncates toward zero, so a negative remainder is turned into floor
    // division. For -7 / 2, q = -3 and r = -1 become -4 and 1, and then round up to -3.
    if (r < 0) {
        --q;
        r += denominator;
    }
    // Comparing r with denominator - r tests 2r >= denominator without doubling r.
    return r >= denominator - r ? q + 1 : q;
}

std::string dayText(Day day)
{
    return model::formatDay(day);
}

std::optional<Day> dayOf(const std::optional<std::string> &dateTime)
{
    if (!dateTime)
        return std::nullopt;
    return model::dayNumber(*dateTime);
}

std::optional<Day> dayOf(const model::OptionalText &dateTime)
{
    if (!dateTime)
        return std::nullopt;
    return model::dayNumber(*dateTime);
}

} // namespace vs::schedule
