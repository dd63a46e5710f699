/*
 * Builds the short text pieces the analysis sentences are made from: dates, numbers, counted nouns
 * and name lists. `counted` and `workingDaysText` depend on `numberText`.
 */
#include "analysis/wording.h"

#include "model/dates.h"
#include "schedule/engine.h"

#include <charconv>
#include <cmath>

namespace vs::analysis {

std::string longDate(schedule::Day day)
{
    return schedule::shortDate(day) + ", " + std::to_string(model::civilFromDays(day).year);
}

std::string numberText(double value)
{
    if (value == 0)
        return "0"; // never "-0"
    // Fixed notation: a plain to_chars writes 100000 as "1e+05".
    char buffer[400];
    const auto result
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string counted(double n, std::string_view singular, std::string_view plural)
{
    // Uses the absolute value, so -1 also takes the singular; 0.5 and 0 take the plural.
    return numberText(n) + " " + std::string(std::fabs(n) == 1 ? singular : plural);
}

std::string workingDaysText(double days)
{
    return counted(days, "working day", "working days");
}

std::string joinNames(const std::vector<std::string> &names)
{
    std::string out;
    // Joins ["A","B","C"] as "A", then ", B", then " and C", because only the last name gets " and
    // ". An empty list gives "".
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

} // namespace vs::analysis
