#pragma once

#include "edit/edit_op.h"
#include "model/outline.h"
#include "model/project.h"
#include "schedule/calendar.h"

#include <optional>
#include <string>
#include <variant>

namespace vs::edit {

struct ApplyContext
{
    int minutesPerDay = 480;
    const model::UidSet *reservedUids = nullptr; // every task uid seen in this editing session
    schedule::Day today = 0;                     // where a new task has nowhere else to start
};

struct Accepted
{
    model::ProjectPtr project; // the very same pointer when nothing changed
    std::string label;
    std::optional<std::string> focusUid;
};

struct Refused
{
    std::string reason;
};

using ApplyResult = std::variant<Accepted, Refused>;

// Applies one operation: the new model with its history label, or a refusal in
// a sentence the status line shows as it comes. Pure.
ApplyResult
applyEdit(const model::ProjectPtr &project, const EditOp &op, const ApplyContext &context);

// The Microsoft Project slot ("Text1", "Number6", ...) a new field of the type
// would take now, or none when every slot of its family is used.
std::optional<std::string> nextFieldSlot(const model::Project &project,
                                         model::CustomFieldType type);

} // namespace vs::edit
