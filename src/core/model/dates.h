#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Dates stay text in the model ("YYYY-MM-DDTHH:MM:SS", wall clock, no zone).
// Arithmetic happens on day numbers: days since 1970-01-01 in the proleptic
// Gregorian calendar, so no time zone or daylight saving rule can shift a day.
namespace vs::model {

struct Project;

inline constexpr int kDefaultMinutesPerDay = 480;
inline constexpr std::string_view kStartTime = "08:00:00";
inline constexpr std::string_view kFinishTime = "17:00:00";

// Which default time of day a written day takes when the old value had none.
enum class TimeOfDay { Start, Finish };

int dayLengthMinutes(const Project &project);
int dayLengthMinutes(std::optional<int> minutesPerDay);

// The "YYYY-MM-DD" prefix when the first ten characters have that shape.
std::optional<std::string_view> datePart(std::string_view dateTime);

// "HH:MM:SS" right after the date's "T", when the text has a real time of day there.
std::optional<std::string_view> timeOfDay(std::string_view dateTime);
// That time of day in seconds after midnight.
std::optional<int> secondOfDay(std::string_view dateTime);

// The date with the old value's time of day kept (the HH:MM:SS after the T),
// else the default for the kind of field.
std::string replaceDateKeepingTime(std::optional<std::string_view> oldValue,
                                   std::string_view day,
                                   TimeOfDay defaultTime);

// Exactly "YYYY-MM-DD" naming a real calendar day.
bool isValidPlainDate(std::string_view text);

std::int64_t daysFromCivil(int year, unsigned month, unsigned day);
struct CivilDate
{
    int year;
    unsigned month;
    unsigned day;
};
CivilDate civilFromDays(std::int64_t days);

// Day number of a text's date part; none when it has no valid date part.
std::optional<std::int64_t> dayNumber(std::string_view dateTime);
std::string formatDay(std::int64_t days); // "YYYY-MM-DD"
int weekday(std::int64_t days);           // 0 = Sunday .. 6 = Saturday

} // namespace vs::model
