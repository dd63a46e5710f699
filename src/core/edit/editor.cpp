/*
 * Helpers the edit operations share: whitespace trimming, ASCII lowercasing, quoting names in
 * messages, decimal rounding and conversion between date text and day numbers. The date helpers
 * build on the model's date functions. placeMilestone puts a milestone's planned dates, and any
 * actual dates it already has, at the plan's milestone start time.
 */
#include "edit/editor.h"

#include "model/dates.h"
#include "schedule/engine.h"

#include <cmath>

namespace vs::edit::detail {

bool isSpace(char c)
{
    // The six characters are listed directly rather than using isspace, so bytes outside ASCII
    // never count as whitespace.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trim(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string trimEnd(std::string_view text)
{
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        // Only ASCII A to Z change; any other byte, such as part of a UTF-8 sequence, passes
        // through unchanged.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

double roundTo(double value, int decimals)
{
    // Example: roundTo(1.25, 1) gives scale 10, 12.5 rounds half up to 13, and the result is 1.3.
    const double scale = std::pow(10.0, decimals);
    return static_cast<double>(schedule::roundHalfUp(value * scale)) / scale;
}

std::optional<Day> plainDate(std::string_view text)
{
    // The text is checked before dayNumber sees it, so anything that is not a plain date gives
    // none.
    if (!model::isValidPlainDate(text))
        return std::nullopt;
    return model::dayNumber(text);
}

std::string withDay(const std::optional<std::string> &old, Day day, model::TimeOfDay kind)
{
    // An absent old value becomes an absent view; otherwise the view points into *old, which
    // outlives the call.
    return model::replaceDateKeepingTime(old ? std::optional<std::string_view>(*old) : std::nullopt,
                                         model::formatDay(day), kind);
}

std::string dateAt(Day day, std::string_view time)
{
    return model::formatDay(day) + "T" + std::string(time);
}

// A milestone given a date stands at the start of that day, whatever time it had.
void placeMilestone(Task &task, Day day, const Project &project)
{
    // The time of day comes from the plan's milestone start time, so a milestone placed on a date
    // always gets that same time.
    const auto clock = model::clockText(schedule::milestoneTimesOf(project).start);
    const std::string at = dateAt(day, std::string_view(clock.data(), clock.size()));
    task.start = at;
    task.finish = at;
    // Actual dates are moved only when already set, so a milestone that has not started gains no
    // actual dates.
    if (task.actualStart)
        task.actualStart = at;
    if (task.actualFinish)
        task.actualFinish = at;
}

} // namespace vs::edit::detail
