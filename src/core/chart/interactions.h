#pragma once

#include "chart/rows.h"
#include "edit/edit_op.h"
#include "edit/predecessors.h"
#include "model/project.h"
#include "schedule/calendar.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the grid's cell commits and the chart's drags mean as edits. Pure, so
// every rule is tested without widgets; the widgets only hand over the typed
// text or the drag distance and send what comes back.
namespace vs::chart {

// An edit to send, nothing (the value did not change or the cell is
// read-only), or the sentence that refuses the entry (the cell restores).
struct Commit
{
    std::optional<edit::EditOp> op;
    std::string refusal;

    bool refused() const { return !refusal.empty(); }
    static Commit send(edit::EditOp op) { return Commit{std::move(op), {}}; }
    static Commit nothing() { return Commit{}; }
    static Commit refuse(std::string sentence) { return Commit{std::nullopt, std::move(sentence)}; }
};

inline constexpr std::string_view kNeedsName = "A task needs a name.";
inline constexpr std::string_view kBadDuration
    = "A duration is a number of working days, 0 or more.";
inline constexpr std::string_view kBadDate = "Enter a date as YYYY-MM-DD.";
inline constexpr std::string_view kBadPercent = "Percent complete is a number from 0 to 100.";

// What a cell commit needs besides the row.
struct CellContext
{
    const std::vector<model::CustomFieldPtr> *customFields = nullptr;
    edit::RowLookup rowToUid;
    int minutesPerDay = 480;
};

// Whether the column's cell takes typing on this row: ID, constraint and epic
// never; days, dates and % done not on summaries.
bool cellEditable(const ChartRow &row, std::string_view columnId);

// The text an editor opens with (the date cells edit YYYY-MM-DD, not the label).
std::string cellEditText(const ChartRow &row, std::string_view columnId);

// Typed text on Enter or on leaving the cell.
Commit commitCell(const ChartRow &row,
                  std::string_view columnId,
                  std::string_view text,
                  const CellContext &context);

// Number entry of custom fields: "" stays "", "1,5" reads as 1.5, else an
// optional minus with digits and an optional fraction, stored in its shortest
// form; none when the text is not a number.
std::optional<std::string> normaliseNumber(std::string_view text);

// A yes-or-no field's value reads as checked when it is yes, true or 1.
bool checkedValue(std::string_view value);

// Bar drags, in whole steps of the chart's unit.
enum class BarDrag { Move, Resize };

// The day `steps` units away: days, weeks of 7 days, or months keeping the day
// of month but not past the month's end.
schedule::Day stepDays(schedule::Day day, ScaleKind unit, int steps);

// A drag of the whole bar (both ends) or of its right edge (the end only).
Commit dragBar(const ChartRow &row,
               BarDrag drag,
               ScaleKind unit,
               int steps,
               const schedule::WorkCalendar &calendar);

// Links drawn between bar ends.
enum class BarEnd { Start, End };

std::string_view linkTypeFor(BarEnd from, BarEnd to);

// A link drawn from one bar's end to another's; nothing onto the same task.
Commit drawLink(const std::string &fromUid, BarEnd from, const std::string &toUid, BarEnd to);

// A link id "<predecessor uid>-><successor uid>:<type code>" read back into
// its removal; nothing for an id of another form.
std::optional<edit::RemoveLink> removeLinkFor(std::string_view linkId);

} // namespace vs::chart
