/*
 * Turns grid-cell text, bar drags and drawn or removed links into edit commands. Each entry point
 * returns a Commit: nothing when the value is unchanged or the action does not apply, refuse with
 * a sentence for the user, or send with one edit or a named batch. Cell text passes cellEditable,
 * then commitCell, which trims and checks it per column; custom fields go through commitCustom.
 * Bar drags step by the chart's scale, snap to the work calendar and derive a new start and
 * duration.
 */
#include "chart/interactions.h"

#include "analysis/wording.h"
#include "model/dates.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace vs::chart {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole text as a finite number; from_chars alone would accept "3abc".
std::optional<double> wholeNumber(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // from_chars rejects a leading plus, so one is dropped first and "+2" gives 2. "inf" and "nan"
    // parse but fail the finite check.
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

const model::CustomField *fieldOf(const CellContext &context, std::string_view fieldId)
{
    // Without the model's field list, no custom cell can commit.
    if (!context.customFields)
        return nullptr;
    for (const model::CustomFieldPtr &field : *context.customFields)
        if (field->fieldId == fieldId)
            return field.get();
    return nullptr;
}

std::string customValue(const ChartRow &row, std::string_view fieldId)
{
    const auto at = row.custom.find(std::string(fieldId));
    return at == row.custom.end() ? std::string() : at->second;
}

Commit commitCustom(const ChartRow &row,
                    std::string_view fieldId,
                    std::string_view text,
                    const CellContext &context)
{
    const model::CustomField *field = fieldOf(context, fieldId);
    if (!field)
        return Commit::nothing();
    std::string value(trimmed(text));
    // A number is normalised, so "3,5" is stored as 3.5. An empty number or date clears the value,
    // a checkbox becomes Yes or No, and text and dropdown values are stored trimmed.
    switch (field->fieldType) {
    case model::CustomFieldType::NUMBER: {
        const auto number = normaliseNumber(value);
        if (!number)
            return Commit::refuse(field->name + " takes a number.");
        value = *number;
        break;
    }
    case model::CustomFieldType::DATE:
        if (!value.empty() && !model::isValidPlainDate(value))
            return Commit::refuse(std::string(kBadDate));
        break;
    case model::CustomFieldType::CHECKBOX: value = checkedValue(value) ? "Yes" : "No"; break;
    case model::CustomFieldType::TEXT:
    case model::CustomFieldType::DROPDOWN: break;
    }
    // An unchanged value, such as a checkbox already No receiving "maybe", sends nothing.
    if (value == customValue(row, fieldId))
        return Commit::nothing();
    return Commit::send(edit::SetCustomValue{row.id, field->fieldId, value});
}

// The working day on or before the day.
schedule::Day onOrBefore(const schedule::WorkCalendar &calendar, schedule::Day day)
{
    // A calendar always has a working weekday, so a few weeks past the
    // longest run of exception days is enough.
    for (int guard = 0; guard < 40000 && !calendar.isWorking(day); ++guard)
        --day;
    return day;
}

// Dragging left snaps back to the working day on or before the day; dragging right snaps forward.
schedule::Day snap(const schedule::WorkCalendar &calendar, schedule::Day day, bool earlier)
{
    return earlier ? onOrBefore(calendar, day) : calendar.onOrAfter(day);
}

} // namespace

bool cellEditable(const ChartRow &row, std::string_view columnId)
{
    // Row number, constraint and epic cells are never edited. Dates, duration and percent are
    // editable only on non-summary rows, and every other column, custom ones included, is always
    // editable.
    if (columnId == "rowNumber" || columnId == "constraint" || columnId == "epicName")
        return false;
    if (columnId == "dur" || columnId == "startLabel" || columnId == "endLabel"
        || columnId == "pct")
        return !row.isSummary;
    return true;
}

std::string cellEditText(const ChartRow &row, std::string_view columnId)
{
    if (columnId == "text")
        return row.text;
    if (columnId == "dur")
        return analysis::numberText(row.durationDays);
    if (columnId == "startLabel")
        return row.startYmd;
    if (columnId == "endLabel")
        return row.endYmd;
    if (columnId == "preds")
        return row.predecessorText;
    if (columnId == "pct")
        return std::to_string(row.percent);
    if (columnId == "resourceNames")
        return row.resourceNames;
    // After the "cf:" prefix comes the field id, which keys row.custom.
    if (columnId.starts_with("cf:"))
        return customValue(row, columnId.substr(3));
    return {};
}

Commit commitCell(const ChartRow &row,
                  std::string_view columnId,
                  std::string_view text,
                  const CellContext &context)
{
    if (!cellEditable(row, columnId))
        return Commit::nothing();
    const std::string_view entry = trimmed(text);

    if (columnId == "text") {
        if (entry.empty())
            return Commit::refuse(std::string(kNeedsName));
        if (entry == row.text)
            return Commit::nothing();
        return Commit::send(edit::Rename{row.id, std::string(entry)});
    }
    if (columnId == "dur") {
        // Zero is accepted, while negatives and text such as "3 days" are refused; "1e1" reads as
        // 10.
        const auto days = wholeNumber(entry);
        if (!days || *days < 0)
            return Commit::refuse(std::string(kBadDuration));
        if (*days == row.durationDays)
            return Commit::nothing();
        return Commit::send(edit::SetDuration{row.id, *days});
    }
    if (columnId == "startLabel" || columnId == "endLabel") {
        if (!model::isValidPlainDate(entry))
            return Commit::refuse(std::string(kBadDate));
        const bool start = columnId == "startLabel";
        // The typed text is compared with the row's year-month-day text, so re-entering the same
        // date sends nothing.
        if (entry == (start ? row.startYmd : row.endYmd))
            return Commit::nothing();
        if (start)
            return Commit::send(edit::SetStart{row.id, std::string(entry)});
        return Commit::send(edit::SetFinish{row.id, std::string(entry)});
    }
    if (columnId == "preds") {
        if (entry == row.predecessorText)
            return Commit::nothing();
        // The parser returns either a sentence explaining the refusal or the list of links.
        auto parsed = edit::parsePredecessors(entry, context.rowToUid, context.minutesPerDay);
        if (auto *sentence = std::get_if<std::string>(&parsed))
            return Commit::refuse(std::move(*sentence));
        return Commit::send(edit::SetPredecessors{
            row.id, std::get<std::vector<edit::LinkSpec>>(std::move(parsed))});
    }
    if (columnId == "pct") {
        std::string_view number = entry;
        // "75 %" and "75%" both read as 75, and a fraction such as 50.5 passes the range check.
        if (number.ends_with('%'))
            number = trimmed(number.substr(0, number.size() - 1));
        const auto percent = wholeNumber(number);
        if (!percent || *percent < 0 || *percent > 100)
            return Commit::refuse(std::string(kBadPercent));
        if (*percent == row.percent)
            return Commit::nothing();
        return Commit::send(edit::SetPercentComplete{row.id, *percent});
    }
    if (columnId == "resourceNames") {
        if (entry == row.resourceNames)
            return Commit::nothing();
        std::vector<std::string> names;
        std::size_t from = 0;
        // Splits on commas and semicolons and drops empty pieces, so "Ann, ;Bob" gives Ann and
        // Bob. An emptied cell sends an empty list. The loop ends once from passes one beyond the
        // last piece.
        while (from <= entry.size()) {
            const std::size_t to = std::min(entry.find_first_of(",;", from), entry.size());
            const std::string_view name = trimmed(entry.substr(from, to - from));
            if (!name.empty())
                names.emplace_back(name);
            from = to + 1;
        }
        return Commit::send(edit::SetTaskResources{row.id, std::move(names)});
    }
    if (columnId.starts_with("cf:"))
        return commitCustom(row, columnId.substr(3), entry, context);
    return Commit::nothing();
}

std::optional<std::string> normaliseNumber(std::string_view text)
{
    std::string entry(trimmed(text));
    if (entry.empty())
        return std::string();
    // A single comma between digits is read as a decimal comma, so "3,5" becomes "3.5". Text with
    // two commas keeps them and fails the scan below.
    if (std::count(entry.begin(), entry.end(), ',') == 1) {
        const std::size_t comma = entry.find(',');
        if (comma > 0 && comma + 1 < entry.size() && isDigit(entry[comma - 1])
            && isDigit(entry[comma + 1]))
            entry[comma] = '.';
    }
    // The scan accepts an optional minus, digits, then a point with at least one digit after it.
    // ".5" passes; "5.", "+5" and "1e3" fail. Empty text returned above as an empty string is what
    // lets the field be cleared.
    std::size_t at = entry[0] == '-' ? 1 : 0;
    std::size_t digits = 0;
    while (at < entry.size() && isDigit(entry[at]))
        ++at, ++digits;
    if (at < entry.size() && entry[at] == '.') {
        ++at;
        std::size_t fraction = 0;
        while (at < entry.size() && isDigit(entry[at]))
            ++at, ++fraction;
        if (fraction == 0)
            return std::nullopt;
        digits += fraction;
    }
    if (digits == 0 || at != entry.size())
        return std::nullopt;
    const auto value = wholeNumber(entry);
    if (!value)
        return std::nullopt;
    return analysis::numberText(*value);
}

bool checkedValue(std::string_view value)
{
    std::string lower(trimmed(value));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "yes" || lower == "true" || lower == "1";
}

schedule::Day stepDays(schedule::Day day, ScaleKind unit, int steps)
{
    switch (unit) {
    case ScaleKind::Day: return day + steps;
    case ScaleKind::Week: return day + 7 * static_cast<schedule::Day>(steps);
    case ScaleKind::Month: {
        const model::CivilDate date = model::civilFromDays(day);
        const std::int64_t months
            = static_cast<std::int64_t>(date.year) * 12 + (date.month - 1) + steps;
        // Floor division keeps negative month counts right: -1 gives year -1, month 12.
        const int year = static_cast<int>(months >= 0 ? months / 12 : (months - 11) / 12);
        const unsigned month
            = static_cast<unsigned>(months - static_cast<std::int64_t>(year) * 12) + 1;
        const unsigned nextYearMonth = month == 12 ? 1 : month + 1;
        const int nextYear = month == 12 ? year + 1 : year;
        // The month's length is the distance to the first of the next month. The day is clamped to
        // it, so 31 January plus one month lands on the last day of February.
        const auto monthEnd = static_cast<unsigned>(model::daysFromCivil(nextYear, nextYearMonth, 1)
                                                    - model::daysFromCivil(year, month, 1));
        return model::daysFromCivil(year, month, std::min(date.day, monthEnd));
    }
    }
    return day;
}

Commit dragBar(const ChartRow &row,
               BarDrag drag,
               ScaleKind unit,
               int steps,
               const schedule::WorkCalendar &calendar)
{
    if (row.isSummary || steps == 0)
        return Commit::nothing();
    // A move shifts both ends; any other drag keeps the start and moves only the end.
    const schedule::Day start
        = drag == BarDrag::Move ? stepDays(row.start, unit, steps) : row.start;
    const schedule::Day end = stepDays(row.end, unit, steps);
    const schedule::Day startShift = start - row.start;
    const schedule::Day endShift = end - row.end;
    const bool earlier = steps < 0;

    // Equal shifts keep the length, so only the snapped start is sent. A month step can shift the
    // two ends by different amounts when clamping shortens one of them; the case below then
    // handles it.
    if (startShift == endShift) {
        const schedule::Day snapped = snap(calendar, start, earlier);
        if (snapped == row.start)
            return Commit::nothing();
        return Commit::send(edit::SetStart{row.id, schedule::dayText(snapped)});
    }

    std::vector<edit::EditOp> edits;
    // A resize keeps the row's own start even when that day is not a working one.
    const schedule::Day snapped = startShift == 0 ? row.start : snap(calendar, start, earlier);
    if (snapped != row.start)
        edits.emplace_back(edit::SetStart{row.id, schedule::dayText(snapped)});
    // The end is the day after the finish.
    const schedule::Day finish = end - 1;
    // A milestone gets no duration, and neither does an end dragged back past the start. Otherwise
    // the duration is the calendar's day count from start to finish.
    if (row.type != "milestone" && finish >= snapped) {
        const auto span = static_cast<double>(calendar.spanDays(snapped, finish));
        if (span != row.durationDays)
            edits.emplace_back(edit::SetDuration{row.id, span});
    }
    if (edits.empty())
        return Commit::nothing();
    // A single edit goes alone; a start and a duration together are sent as one batch named Change
    // dates.
    if (edits.size() == 1)
        return Commit::send(std::move(edits.front()));
    return Commit::send(edit::Batch{"Change dates", std::move(edits)});
}

std::string_view linkTypeFor(BarEnd from, BarEnd to)
{
    // Dragging from a bar's end makes a finish-based link and from its start a start-based one;
    // the target end sets the second letter.
    if (from == BarEnd::End)
        return to == BarEnd::Start ? "FS" : "FF";
    return to == BarEnd::Start ? "SS" : "SF";
}

Commit drawLink(const std::string &fromUid, BarEnd from, const std::string &toUid, BarEnd to)
{
    // A link needs two different, non-empty uids.
    if (fromUid.empty() || toUid.empty() || fromUid == toUid)
        return Commit::nothing();
    edit::AddLink link;
    link.predecessorUid = fromUid;
    link.successorUid = toUid;
    link.linkType = std::string(linkTypeFor(from, to));
    return Commit::send(std::move(link));
}

std::optional<edit::RemoveLink> removeLinkFor(std::string_view linkId)
{
    const std::size_t arrow = linkId.find("->");
    // Reads "<predecessor>-><successor>:<type>", so "a->b:FS" gives a, b and FS. The last colon is
    // taken, so a colon inside a uid stays there, and a colon that falls before the end of the
    // arrow is refused.
    const std::size_t colon = linkId.rfind(':');
    if (arrow == std::string_view::npos || colon == std::string_view::npos || colon < arrow + 2)
        return std::nullopt;
    edit::RemoveLink link;
    link.predecessorUid = std::string(linkId.substr(0, arrow));
    link.successorUid = std::string(linkId.substr(arrow + 2, colon - arrow - 2));
    link.linkType = std::string(linkId.substr(colon + 1));
    if (link.predecessorUid.empty() || link.successorUid.empty() || link.linkType.empty())
        return std::nullopt;
    return link;
}

} // namespace vs::chart
