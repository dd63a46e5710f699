/*
 * Reads and writes the plan's "YYYY-MM-DDTHH:MM:SS" text and converts calendar dates to and from
 * day counts where 1970-01-01 is day 0. The parsers check characters at fixed positions and return
 * nullopt on any mismatch instead of throwing. dayNumber and formatDay are the inverse pair
 * between text and day numbers, both built on daysFromCivil and civilFromDays; weekday works on
 * the same day numbers. No state is shared between calls.
 */
#include "model/dates.h"

#include "model/project.h"

#include <cstdio>

namespace vs::model {

int dayLengthMinutes(std::optional<int> minutesPerDay)
{
    // An absent, zero or negative length falls back to the default.
    return minutesPerDay && *minutesPerDay > 0 ? *minutesPerDay : kDefaultMinutesPerDay;
}

int dayLengthMinutes(const Project &project)
{
    return dayLengthMinutes(project.minutesPerDay);
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::optional<std::string_view> datePart(std::string_view dateTime)
{
    if (dateTime.size() < 10)
        return std::nullopt;
    for (int i = 0; i < 10; ++i) {
        // Checks shape only: dashes at 4 and 7, digits elsewhere, so a month of 13 still passes
        // here.
        const bool dash = i == 4 || i == 7;
        if (dash ? dateTime[i] != '-' : !isDigit(dateTime[i]))
            return std::nullopt;
    }
    return dateTime.substr(0, 10);
}

static int twoDigits(std::string_view text, std::size_t at)
{
    // The caller must already have checked that both characters are digits.
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

std::optional<std::string_view> timeOfDay(std::string_view dateTime)
{
    // The date part is not checked here, and anything after the nineteenth character, such as a
    // zone or fraction, is ignored.
    if (dateTime.size() < 19 || dateTime[10] != 'T' || dateTime[13] != ':' || dateTime[16] != ':')
        return std::nullopt;
    for (std::size_t i : {11u, 12u, 14u, 15u, 17u, 18u}) {
        if (!isDigit(dateTime[i]))
            return std::nullopt;
    }
    // A leap second of 60 is rejected along with hour 24.
    if (twoDigits(dateTime, 11) > 23 || twoDigits(dateTime, 14) > 59
        || twoDigits(dateTime, 17) > 59)
        return std::nullopt;
    return dateTime.substr(11, 8);
}

std::optional<int> secondOfDay(std::string_view dateTime)
{
    const auto time = timeOfDay(dateTime);
    if (!time)
        return std::nullopt;
    // Offsets are within the eight-character time: "13:05:30" gives 13 * 3600 + 5 * 60 + 30 =
    // 47130.
    return twoDigits(*time, 0) * 3600 + twoDigits(*time, 3) * 60 + twoDigits(*time, 6);
}

std::string replaceDateKeepingTime(std::optional<std::string_view> oldValue,
                                   std::string_view day,
                                   TimeOfDay defaultTime)
{
    // The old value's text after 'T' is kept as is; without a 'T', or with nothing after it, the
    // start or finish default is used.
    std::string result(day.substr(0, 10));
    result += 'T';
    if (oldValue) {
        const auto t = oldValue->find('T');
        if (t != std::string_view::npos && t + 1 < oldValue->size()) {
            result += oldValue->substr(t + 1);
            return result;
        }
    }
    result += defaultTime == TimeOfDay::Start ? kStartTime : kFinishTime;
    return result;
}

// Howard Hinnant's closed-form conversions between civil dates and day counts.
std::int64_t daysFromCivil(int year, unsigned month, unsigned day)
{
    // Years are counted from March so a leap day falls last; January and February belong to the
    // previous year.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Floors for negative years: y = -1 gives (-1 - 399) / 400 = -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days from March 1: a January day 1 gives (153 * 10 + 2) / 5 + 0 = 306.
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate civilFromDays(std::int64_t days)
{
    // Shifts day 0 back to March 1 of year 0 so the steps mirror daysFromCivil.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February of the next civil year,
    // hence the year bump below.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2 ? 1 : 0)), m, d};
}

std::optional<std::int64_t> dayNumber(std::string_view dateTime)
{
    // Read in one pass: this runs for every date of every reschedule.
    if (dateTime.size() < 10 || dateTime[4] != '-' || dateTime[7] != '-')
        return std::nullopt;
    const char *p = dateTime.data();
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isDigit(p[i]))
            return std::nullopt;
    }
    const int year = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
    const int month = (p[5] - '0') * 10 + (p[6] - '0');
    const int day = (p[8] - '0') * 10 + (p[9] - '0');
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month 00 or 13 and day 00 are rejected before the table is indexed.
    if (month < 1 || month > 12 || day < 1)
        return std::nullopt;
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

bool isValidPlainDate(std::string_view text)
{
    // Exactly ten characters, so unlike dayNumber a trailing time is rejected.
    return text.size() == 10 && dayNumber(text).has_value();
}

std::string formatDay(std::int64_t days)
{
    const CivilDate c = civilFromDays(days);
    // Years outside 0 to 9999 do not fit four hand-written digits; negative years print with a
    // minus sign.
    if (c.year < 0 || c.year > 9999) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", c.year, c.month, c.day);
        return buffer;
    }
    // Written by hand: this runs for every date of every reschedule.
    const auto y = static_cast<unsigned>(c.year);
    const char text[10] = {static_cast<char>('0' + y / 1000),
                           static_cast<char>('0' + y / 100 % 10),
                           static_cast<char>('0' + y / 10 % 10),
                           static_cast<char>('0' + y % 10),
                           '-',
                           static_cast<char>('0' + c.month / 10),
                           static_cast<char>('0' + c.month % 10),
                           '-',
                           static_cast<char>('0' + c.day / 10),
                           static_cast<char>('0' + c.day % 10)};
    return std::string(text, 10);
}

// Returns 0 for Sunday through 6 for Saturday: day 0 gives 4, Thursday, and day -1 gives (-1 + 11)
// % 7 = 3.
int weekday(std::int64_t days)
{
    // 1970-01-01 was a Thursday; the extra 7 keeps earlier days non-negative.
    return static_cast<int>((days % 7 + 11) % 7);
}

} // namespace vs::model
