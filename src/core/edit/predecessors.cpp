/*
 * Turns the grid's predecessor text into links. Items are split on commas or semicolons, and each
 * is read as a row number, an optional two-letter link type and an optional signed lag with a
 * unit. The row is mapped to a task uid through the caller's lookup, and the lag becomes whole
 * minutes using the plan's day length. The first bad item ends the parse with a sentence that
 * names it. Repeats of the same predecessor and type are dropped.
 */
#include "edit/predecessors.h"

#include "schedule/calendar.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vs::edit {
namespace {

bool isSpace(char c)
{
    // Only four characters count here; form feed and vertical tab do not.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Returns a view into the caller's text, so the result is valid only while that text is.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Minutes in one unit of lag; none for a word that is not a unit.
std::optional<double> unitMinutes(std::string_view unit, int minutesPerDay)
{
    const std::string u = lower(unit);
    // An empty unit means days, so "3FS+2" lags two working days; a week is five working days.
    // Example with a 480-minute day: "w" gives 2400 minutes.
    if (u.empty() || u == "d" || u == "day" || u == "days")
        return minutesPerDay;
    if (u == "h" || u == "hr" || u == "hrs" || u == "hour" || u == "hours")
        return 60;
    if (u == "w" || u == "wk" || u == "wks" || u == "week" || u == "weeks")
        return 5.0 * minutesPerDay;
    if (u == "m" || u == "min" || u == "mins" || u == "minute" || u == "minutes")
        return 1;
    return std::nullopt;
}

} // namespace

std::variant<std::vector<LinkSpec>, std::string>
parsePredecessors(std::string_view text, const RowLookup &rowToUid, int minutesPerDay)
{
    std::vector<LinkSpec> links;
    std::size_t from = 0;
    // The `<=` lets the last item after the final separator be read; from passes the end only
    // after it. Example: "3," yields "3" and then an empty item, which is skipped. Empty text
    // yields no links.
    while (from <= text.size()) {
        std::size_t to = text.find_first_of(",;", from);
        if (to == std::string_view::npos)
            to = text.size();
        const std::string_view item = trim(text.substr(from, to - from));
        from = to + 1;
        if (item.empty())
            continue;
        const std::string notAPredecessor
            = "\"" + std::string(item)
              + "\" is not a predecessor. Use the row number, an optional "
                "type (FS, SS, FF, SF) and an optional lag, like 3FS+2d.";
        std::size_t i = 0;
        const auto skipSpaces = [&] {
            while (i < item.size() && isSpace(item[i]))
                ++i;
        };
        const std::size_t rowStart = i;
        while (i < item.size() && isDigit(item[i]))
            ++i;
        if (i == rowStart)
            return notAPredecessor;
        const std::string_view row = item.substr(rowStart, i - rowStart);
        skipSpaces();
        std::string type = "FS";
        // A type is read only when exactly two letters follow. A third letter makes this test
        // fail, and the lag check below then refuses the letter because it is not a sign.
        if (i + 1 < item.size() && isLetter(item[i]) && isLetter(item[i + 1])
            && (i + 2 >= item.size() || !isLetter(item[i + 2]))) {
            std::string code(item.substr(i, 2));
            for (char &c : code)
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            if (code != "FS" && code != "SS" && code != "FF" && code != "SF")
                return notAPredecessor;
            type = code;
            i += 2;
            skipSpaces();
        }
        std::int64_t lagMinutes = 0;
        // Anything left after the type must begin a lag with a sign, so "3 2d" is refused.
        if (i < item.size()) {
            if (item[i] != '+' && item[i] != '-')
                return notAPredecessor;
            const bool negative = item[i] == '-';
            ++i;
            skipSpaces();
            const std::size_t numberStart = i;
            while (i < item.size() && isDigit(item[i]))
                ++i;
            if (i == numberStart)
                return notAPredecessor;
            // A decimal point needs at least one digit after it: "2." is refused and "1.5" is
            // accepted.
            if (i < item.size() && item[i] == '.') {
                const std::size_t fraction = ++i;
                while (i < item.size() && isDigit(item[i]))
                    ++i;
                if (i == fraction)
                    return notAPredecessor;
            }
            double number = 0;
            // from_chars sees only the digits and fraction checked above. The sign was consumed
            // earlier and is applied after rounding.
            std::from_chars(item.data() + numberStart, item.data() + i, number);
            skipSpaces();
            const std::size_t unitStart = i;
            while (i < item.size() && isLetter(item[i]))
                ++i;
            const std::string_view unit = item.substr(unitStart, i - unitStart);
            skipSpaces();
            // Text after the unit, as in "+2d x", is refused.
            if (i != item.size())
                return notAPredecessor;
            const auto perUnit = unitMinutes(unit, minutesPerDay);
            if (!perUnit)
                return "\"" + std::string(unit) + "\" is not a lag unit. Use d, h, w or m.";
            // Example: "4SS-1.5h" gives 1.5 × 60 = 90, negated to -90 minutes.
            lagMinutes = schedule::roundHalfUp(number * *perUnit);
            if (negative)
                lagMinutes = -lagMinutes;
        }
        std::string_view number = row; // "07" is row 7
        // Leading zeros are stripped, but a lone "0" stays, so the lookup gets the plain row
        // number.
        while (number.size() > 1 && number.front() == '0')
            number.remove_prefix(1);
        const auto uid = rowToUid(number);
        if (!uid)
            return "No task has the row number " + std::string(number) + ".";
        // A repeat of the same predecessor and type keeps the first item's lag. The same
        // predecessor with another type is a separate link.
        const bool repeat = std::any_of(links.begin(), links.end(), [&](const LinkSpec &l) {
            return l.predecessorUid == *uid && l.type == type;
        });
        if (repeat)
            continue;
        // The lag is stored both in days, taken from the rounded minutes (-90 minutes on a
        // 480-minute day is -0.1875), and in whole minutes.
        links.push_back({*uid, type, static_cast<double>(lagMinutes) / minutesPerDay, lagMinutes});
    }
    return links;
}

} // namespace vs::edit
