#pragma once

#include "chart/chart_model.h"
#include "edit/edit_op.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The bulk change dialog's rules: what the selected tasks share, which checks
// a change must pass, and the one batch that applies it. The dialog only
// says which fields the user changed and what they typed.
namespace vs::chart {

// What every selected task shares, field by field; none where they differ
// ("Mixed"). Texts as the dialog's fields show them (dates `YYYY-MM-DD`, an
// empty text for "no value").
struct BulkShared
{
    std::optional<std::string> duration;
    std::optional<std::string> start;
    std::optional<std::string> percent;
    std::optional<bool> milestone;
    // The constraint code ("" for none) and its date.
    std::optional<std::string> constraintType;
    std::optional<std::string> constraintDate;
    std::optional<std::string> deadline;
    std::optional<std::string> resources;                                   // names joined by ", "
    std::vector<std::pair<std::string, std::optional<std::string>>> custom; // field id
};
BulkShared bulkShared(const ChartModel &model, const std::vector<std::string> &uids);

enum class ConstraintDateMode { OwnDate, OneDate };

struct BulkConstraint
{
    bool clear = false; // "Clear constraint"
    model::ConstraintType type = model::ConstraintType::ASAP;
    ConstraintDateMode mode = ConstraintDateMode::OwnDate; // dated kinds
    std::string date;                                      // OneDate
};

// The fields the user changed, as typed; absent fields keep each task's value.
struct BulkChange
{
    std::optional<std::string> duration;
    std::optional<std::string> start;
    std::optional<std::string> percent;
    std::optional<bool> milestone;
    std::optional<BulkConstraint> constraint;
    std::optional<std::optional<std::string>> deadline; // an empty inner value clears it
    std::optional<std::string> resources;
    std::vector<std::pair<std::string, std::string>> custom; // field id, value
};

// The field a check refused: "duration", "start", "percent", "constraint",
// "deadline", or a custom field's id.
struct BulkRefusal
{
    std::string field;
    std::string sentence;
};

inline constexpr std::string_view kPinOwnFinish
    = "Pin each task to its own finish in a separate change from moving its start or its "
      "work, so the finish it keeps is the one you see.";

// The first check the change fails, or none.
std::optional<BulkRefusal> checkBulkChange(const ChartModel &model, const BulkChange &change);

// The batch "Change <n> task[s]": per task in plan order, for summaries only a
// constraint clearing, the deadline and custom values; for other tasks the
// milestone flag, duration, start, percent, constraint, resources, deadline
// and custom values. None when nothing would be sent. The change must pass
// `checkBulkChange`.
std::optional<edit::EditOp> bulkChangeOp(const ChartModel &model,
                                         const std::vector<std::string> &uids,
                                         const BulkChange &change);

// "Change <n> task[s]".
std::string bulkTitle(std::size_t n);
// The note when summaries are among the tasks; empty when there are none.
std::string bulkSummaryNote(const ChartModel &model, const std::vector<std::string> &uids);
// How many tasks lack the date an own-date constraint needs, as the note
// says it; empty when none do or no such constraint is chosen.
std::string bulkOwnDateNote(const ChartModel &model,
                            const std::vector<std::string> &uids,
                            const BulkChange &change);

} // namespace vs::chart
