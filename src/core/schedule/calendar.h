#pragma once

#include "model/project.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Working days for the scheduling engine. Days are day numbers (days since
// 1970-01-01, UTC). Counting and adding working days work in closed form over
// the weekday pattern plus the sorted exception days, so nothing walks the
// calendar day by day except onOrAfter.
namespace vs::schedule {

using Day = std::int64_t;

// At most this many exception days are entered, over all exceptions.
inline constexpr std::size_t kMaxExceptionDays = 20000;

// The longest duration or lag the engine schedules, in working days: as many days
// as a calendar holds exceptions for. Longer ones (a lag of a billion hours) are
// held at it, so no offset can overflow and every date stays on the calendar.
inline constexpr std::int64_t kMaxSpanDays = 20000;

// The days the engine schedules on: 1900-01-01 to 2200-12-31. It holds Project's own
// range (1984 to 2149) with room to spare, and every day in it is written with a
// four-digit year. Dates outside are held at its ends.
inline constexpr Day kFirstDay = -25567;
inline constexpr Day kLastDay = 84370;

class WorkCalendar
{
public:
    struct ExceptionDay
    {
        Day day;
        bool working;
    };

    // Mon-Fri and no exceptions.
    WorkCalendar();
    // workDays: 0 = Sunday .. 6 = Saturday; exceptions later in the list win.
    WorkCalendar(std::vector<int> workDays,
                 int minutesPerDay,
                 std::vector<ExceptionDay> exceptions);

    const std::vector<int> &workDays() const { return m_workDays; }
    double hoursPerDay() const { return m_minutesPerDay / 60.0; }
    int minutesPerDay() const { return m_minutesPerDay; }
    std::size_t exceptionCount() const { return m_exceptionDays.size(); }

    bool isWorking(Day day) const;
    Day onOrAfter(Day day) const;
    // Working days d with a <= d < b.
    std::int64_t countWorking(Day a, Day b) const;
    // Signed count: countWorking(x, y), or -countWorking(y, x) when y < x.
    std::int64_t between(Day x, Day y) const;
    // The day n working days after (or before) day; day itself for 0.
    Day addWorking(Day day, std::int64_t n) const;
    // Inclusive working-day span: 0 when finish is before start, else at least 1.
    std::int64_t spanDays(Day start, Day finish) const;
    std::int64_t minutesToDays(std::int64_t minutes) const;

private:
    bool patternWorking(Day day) const;

    std::vector<int> m_workDays;
    unsigned m_weekdayMask = 0;
    int m_minutesPerDay = 480;
    // The index: exception days ascending, each with its flag and the running
    // sum of how far the exceptions move the count from the weekday pattern.
    std::vector<Day> m_exceptionDays;
    std::vector<bool> m_exceptionWorking;
    std::vector<std::int64_t> m_correctionPrefix; // size + 1
};

// The project's working calendar: its weekdays and the exceptions that apply to
// scheduling, or Mon-Fri with no exceptions when it has none or no working weekday.
WorkCalendar workCalendarOf(const model::Project &project);

// Rounding used throughout scheduling: to nearest, halves up (towards +infinity);
// values beyond the integer range are held at its ends, and NaN gives 0.
std::int64_t roundHalfUp(double value);
// round(numerator / denominator) with halves up, in exact integer arithmetic that
// cannot overflow.
std::int64_t divideRoundHalfUp(std::int64_t numerator, std::int64_t denominator);

// "YYYY-MM-DD" of a day, and a day from a date text's date part.
std::string dayText(Day day);
std::optional<Day> dayOf(const std::optional<std::string> &dateTime);
std::optional<Day> dayOf(const model::OptionalText &dateTime);

} // namespace vs::schedule
