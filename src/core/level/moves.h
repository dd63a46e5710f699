#pragma once

#include "edit/edit_op.h"
#include "model/project.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The leveler's answer as the application uses it: which suggested moves can
// be applied to the plan in hand, the one batch of edits they become, and the
// dialog's words.
namespace vs::level {

// A later start the leveler suggests, as the service reports it (dates are
// text, YYYY-MM-DD first).
struct Move
{
    std::string taskId;
    std::string taskTitle;
    std::string assigneeName;
    std::string currentStart;
    std::string currentEnd;
    std::string suggestedStart;
    std::string suggestedEnd;
    double daysShifted = 0;
    std::string reason;
};

struct BookedWeek
{
    std::string userName;
    std::string weekStart;
    double allocatedHours = 0;
    double capacityHours = 0;
    double overageHours = 0;
};

// Why a move cannot be applied to this plan, the first rule that fails: the
// task is gone, is a summary, has started, is scheduled by hand, or the date
// does not read. None when it can be.
std::optional<std::string_view> cannotApply(const model::Project &project, const Move &move);

// The chosen moves as one batch of start dates, in the order given, labelled
// "Apply <n> leveling move[s]".
edit::Batch movesBatch(const std::vector<Move> &chosen);

// "Applied <n> leveling move[s]."
std::string appliedLine(std::size_t moves);
// "<k> resource is booked past capacity." / "<k> resources are ..." (k distinct names).
std::string overbookedLine(const std::vector<BookedWeek> &weeks);
// The three weeks with the largest overage, most first.
std::vector<BookedWeek> worstWeeks(const std::vector<BookedWeek> &weeks);
// "<user>, week of <Mon D>: <allocated> h booked against <capacity> h".
std::string weekLine(const BookedWeek &week);
// "<assignee>. Start <Mon D> moves to <Mon D> (+<n> days)".
std::string moveLine(const Move &move);
// "<chosen> of <n> moves chosen (<m> cannot be applied)", or "None of these
// moves can be applied here."
std::string chosenLine(std::size_t chosen, std::size_t total, std::size_t cannot);
// "Apply <n> move[s]".
std::string applyLabel(std::size_t chosen);

inline constexpr std::string_view kPlanChanged
    = "The plan has changed since these moves were suggested. Level resources again.";
inline constexpr std::string_view kNothingToLevel
    = "Nobody in this plan is booked past capacity, so there is nothing to level.";
inline constexpr std::string_view kNoMoveFound
    = "The leveler found no move that fixes this without breaking a dependency or a fixed date.";
inline constexpr std::string_view kMovesNote
    = "Each move becomes a start-no-earlier-than date. One Undo takes them all back.";

} // namespace vs::level
