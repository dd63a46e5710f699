#pragma once

#include "model/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Every change a user makes is one of these small records. Views and dialogs
// build them; only the edit session applies them. Codes that a view might send
// wrong (link and constraint types) stay text, so that applying can refuse them
// in words.
namespace vs::edit {

enum class Placement { Before, After, Child };

struct Rename
{
    std::string uid;
    std::string name;
};
struct SetDuration
{
    std::string uid;
    double days = 0;
};
struct SetStart
{
    std::string uid;
    std::string date;
};
struct SetFinish
{
    std::string uid;
    std::string date;
};
struct SetPercentComplete
{
    std::string uid;
    double percent = 0;
};
struct LinkSpec
{
    std::string predecessorUid;
    std::string type = "FS";
    double lagDays = 0;
    std::optional<std::int64_t> lagMinutes;
};
struct SetPredecessors
{
    std::string uid;
    std::vector<LinkSpec> links;
};
struct AddLink
{
    std::string predecessorUid;
    std::string successorUid;
    std::string linkType = "FS";
    std::optional<std::int64_t> lagMinutes;
};
struct RemoveLink
{
    std::string predecessorUid;
    std::string successorUid;
    std::string linkType = "FS";
};
struct SetConstraint
{
    std::string uid;
    std::optional<std::string> constraintType;
    std::optional<std::string> constraintDate;
};
struct SetDeadline
{
    std::string uid;
    std::optional<std::string> date;
};
struct SetMilestone
{
    std::string uid;
    bool isMilestone = false;
};
struct SetNotes
{
    std::string uid;
    std::string notes;
};
struct SetCustomValue
{
    std::string uid;
    std::string fieldId;
    std::string value;
};
struct AddCustomField
{
    std::string name;
    std::string fieldType;
    std::optional<std::vector<std::string>> choices;
};
struct RenameCustomField
{
    std::string fieldId;
    std::string name;
};
struct RemoveCustomField
{
    std::string fieldId;
};
struct Insert
{
    std::optional<std::string> anchorUid;
    Placement mode = Placement::After;
    std::optional<std::string> name;
};
struct Delete
{
    std::string uid;
};
struct Indent
{
    std::string uid;
};
struct Outdent
{
    std::string uid;
};
struct Move
{
    std::string uid;
    std::string targetUid;
    Placement mode = Placement::Before;
};
struct AddResource
{
    std::optional<std::string> name;
};
// Each field is optional; a present but empty (null) value removes it where the
// field allows that.
struct ResourcePatch
{
    std::optional<std::string> name;
    std::optional<std::string> kind; // "work", "material", "cost"
    std::optional<std::string> materialLabel;
    std::optional<std::string> initials;
    std::optional<std::string> group;
    std::optional<std::string> email;
    std::optional<std::optional<double>> maxUnits;
    std::optional<std::optional<double>> standardRate;
};
struct UpdateResource
{
    std::string resourceUid;
    ResourcePatch patch;
};
struct DeleteResource
{
    std::string resourceUid;
};
struct SetTaskResources
{
    std::string uid;
    std::vector<std::string> names;
};

struct EditOp;
struct Batch
{
    std::string label;
    std::vector<EditOp> edits;
};

struct EditOp
{
    using Kind = std::variant<Rename,
                              SetDuration,
                              SetStart,
                              SetFinish,
                              SetPercentComplete,
                              SetPredecessors,
                              AddLink,
                              RemoveLink,
                              SetConstraint,
                              SetDeadline,
                              SetMilestone,
                              SetNotes,
                              SetCustomValue,
                              AddCustomField,
                              RenameCustomField,
                              RemoveCustomField,
                              Insert,
                              Delete,
                              Indent,
                              Outdent,
                              Move,
                              AddResource,
                              UpdateResource,
                              DeleteResource,
                              SetTaskResources,
                              Batch>;
    Kind kind;

    template<typename T>
    EditOp(T op)
        : kind(std::move(op))
    {}
};

// The `type` tag of each kind ("rename", "setDuration", ...).
std::string_view typeName(const EditOp &op);
// Whether applying it can move dates, so the session reschedules afterwards.
bool reschedules(const EditOp &op);

// The JSON form: {"type": "setDuration", "uid": "4", "days": 3}.
Result<EditOp> editOpFromJson(const nlohmann::json &json);
nlohmann::ordered_json toJson(const EditOp &op);

} // namespace vs::edit
