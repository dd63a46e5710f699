/*
 * Converts edit records to and from JSON. editOpFromJson hands the object to decode, which reads
 * "type" and builds the matching record through Fields; Fields throws DecodeError with a message
 * naming the bad key, and both that and nlohmann exceptions are caught at the top and turned into
 * an Error. toJson writes "type" from typeName first and then the record's own fields into
 * ordered_json, so keys come out in a fixed order, and batches recurse through both directions.
 * reschedules reports whether an edit can move dates, looking inside batches.
 */
#include "edit/edit_op.h"

#include <stdexcept>

namespace vs::edit {

namespace {

// Merges several lambdas into one callable so std::visit can pick the one matching the variant's
// held type.
template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// The deduction guide lets Overloaded{...} be written without naming the lambda types.
template<class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A separate exception type lets editOpFromJson catch decoding failures by name alongside
// nlohmann's own exceptions.
struct DecodeError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Reads the fields of one operation, naming the field that is wrong.
class Fields
{
public:
    // Only a reference is kept, so the JSON object must outlive the Fields reader.
    explicit Fields(const Json &json)
        : m_json(json)
    {}

    // Returns a pointer into the object for a present key, or nullptr when the key is absent.
    const Json *find(const char *key) const
    {
        const auto it = m_json.find(key);
        return it == m_json.end() ? nullptr : &*it;
    }
    // A required text: an absent key gives "it needs" with the key, and a value that is not a
    // string gives "must be text".
    std::string text(const char *key) const
    {
        const Json *value = find(key);
        if (!value)
            throw DecodeError(std::string("it needs \"") + key + "\"");
        return asText(key, *value);
    }
    // Absent and null both mean no value; any other non-string value still throws.
    std::optional<std::string> optionalText(const char *key) const
    {
        const Json *value = find(key);
        if (!value || value->is_null())
            return std::nullopt;
        return asText(key, *value);
    }
    // Any JSON number, integer or floating, is accepted and read as a double.
    double number(const char *key) const
    {
        const Json *value = find(key);
        if (!value)
            throw DecodeError(std::string("it needs \"") + key + "\"");
        if (!value->is_number())
            throw DecodeError(std::string("\"") + key + "\" must be a number");
        return value->get<double>();
    }
    std::optional<double> optionalNumber(const char *key) const
    {
        // Absent or null gives no value; otherwise number looks the key up again and checks its
        // type.
        const Json *value = find(key);
        if (!value || value->is_null())
            return std::nullopt;
        return number(key);
    }
    // Absent: not set. Null: set to nothing.
    std::optional<std::optional<double>> patchNumber(const char *key) const
    {
        // Three outcomes: an absent key gives an empty outer optional, {"maxUnits": null} gives a
        // set outer optional holding an empty inner one, and a number fills both.
        const Json *value = find(key);
        if (!value)
            return std::nullopt;
        if (value->is_null())
            return std::optional<double>();
        return std::optional<double>(number(key));
    }
    std::optional<std::int64_t> optionalInteger(const char *key) const
    {
        const auto value = optionalNumber(key);
        if (!value)
            return std::nullopt;
        // The cast truncates toward zero, so a lagMinutes of 90.7 becomes 90.
        return static_cast<std::int64_t>(*value);
    }
    bool boolean(const char *key) const
    {
        // An absent key and a non-boolean value get the same message.
        const Json *value = find(key);
        if (!value || !value->is_boolean())
            throw DecodeError(std::string("\"") + key + "\" must be true or false");
        return value->get<bool>();
    }
    std::vector<std::string> texts(const char *key) const
    {
        const Json *value = find(key);
        // Each list item must be a string; a wrong item throws with the list's key in the message.
        if (!value || !value->is_array())
            throw DecodeError(std::string("\"") + key + "\" must be a list of texts");
        std::vector<std::string> out;
        for (const Json &item : *value)
            out.push_back(asText(key, item));
        return out;
    }
    // Matching is exact and case-sensitive, so "Before" is refused.
    Placement placement(const char *key) const
    {
        const std::string mode = text(key);
        if (mode == "before")
            return Placement::Before;
        if (mode == "after")
            return Placement::After;
        if (mode == "child")
            return Placement::Child;
        throw DecodeError(std::string("\"") + key
                          + "\" must be \"before\", \"after\" or \"child\"");
    }

private:
    static std::string asText(const char *key, const Json &value)
    {
        if (!value.is_string())
            throw DecodeError(std::string("\"") + key + "\" must be text");
        return value.get<std::string>();
    }
    // Held by reference; see the constructor.
    const Json &m_json;
};

EditOp decode(const Json &json, bool insideBatch);

// Missing "type" defaults to FS, missing "lagDays" to 0, and "lagMinutes" stays absent unless
// given.
LinkSpec decodeLink(const Json &json)
{
    if (!json.is_object())
        throw DecodeError("each link must be an object");
    const Fields f(json);
    LinkSpec link;
    link.predecessorUid = f.text("predecessorUid");
    link.type = f.optionalText("type").value_or("FS");
    link.lagDays = f.optionalNumber("lagDays").value_or(0);
    link.lagMinutes = f.optionalInteger("lagMinutes");
    return link;
}

EditOp decode(const Json &json, bool insideBatch)
{
    if (!json.is_object())
        throw DecodeError("an edit is a JSON object");
    const Fields f(json);
    // Each kind is tested in turn; a string matching none of them falls through to the error
    // below, which quotes it.
    const std::string type = f.text("type");
    if (type == "rename")
        return Rename{f.text("uid"), f.text("name")};
    if (type == "setDuration")
        return SetDuration{f.text("uid"), f.number("days")};
    if (type == "setStart")
        return SetStart{f.text("uid"), f.text("date")};
    if (type == "setFinish")
        return SetFinish{f.text("uid"), f.text("date")};
    if (type == "setPercentComplete")
        return SetPercentComplete{f.text("uid"), f.number("percent")};
    if (type == "setPredecessors") {
        // Every link is decoded in order, and one bad link throws, so no partial list is returned.
        SetPredecessors op{f.text("uid"), {}};
        const Json *links = f.find("links");
        if (!links || !links->is_array())
            throw DecodeError("\"links\" must be a list");
        for (const Json &link : *links)
            op.links.push_back(decodeLink(link));
        return op;
    }
    // Here "linkType" is required in the JSON, although the record itself defaults to FS.
    if (type == "addLink")
        return AddLink{f.text("predecessorUid"), f.text("successorUid"), f.text("linkType"),
                       f.optionalInteger("lagMinutes")};
    if (type == "removeLink")
        return RemoveLink{f.text("predecessorUid"), f.text("successorUid"), f.text("linkType")};
    if (type == "setConstraint")
        return SetConstraint{f.text("uid"), f.optionalText("constraintType"),
                             f.optionalText("constraintDate")};
    if (type == "setDeadline")
        return SetDeadline{f.text("uid"), f.optionalText("date")};
    if (type == "setMilestone")
        return SetMilestone{f.text("uid"), f.boolean("isMilestone")};
    if (type == "setNotes")
        return SetNotes{f.text("uid"), f.text("notes")};
    if (type == "setCustomValue")
        return SetCustomValue{f.text("uid"), f.text("fieldId"), f.text("value")};
    if (type == "addCustomField") {
        AddCustomField op{f.text("name"), f.text("fieldType"), std::nullopt};
        // Absent or null choices leave the field empty; otherwise every entry must be text.
        if (const Json *choices = f.find("choices"); choices && !choices->is_null())
            op.choices = f.texts("choices");
        return op;
    }
    if (type == "renameCustomField")
        return RenameCustomField{f.text("fieldId"), f.text("name")};
    if (type == "removeCustomField")
        return RemoveCustomField{f.text("fieldId")};
    if (type == "insert") {
        // The mode defaults to After when "mode" is absent; when present it must be one of the
        // three words.
        Insert op{f.optionalText("anchorUid"), Placement::After, f.optionalText("name")};
        if (f.find("mode"))
            op.mode = f.placement("mode");
        return op;
    }
    if (type == "delete")
        return Delete{f.text("uid")};
    if (type == "indent")
        return Indent{f.text("uid")};
    if (type == "outdent")
        return Outdent{f.text("uid")};
    // Unlike insert, move requires "mode".
    if (type == "move")
        return Move{f.text("uid"), f.text("targetUid"), f.placement("mode")};
    if (type == "addResource")
        return AddResource{f.optionalText("name")};
    if (type == "updateResource") {
        const Json *patch = f.find("patch");
        if (!patch || !patch->is_object())
            throw DecodeError("\"patch\" must be an object");
        const Fields p(*patch);
        // A null text field removes it, which applying reads as empty text.
        const auto patchText = [&](const char *key) -> std::optional<std::string> {
            const Json *value = p.find(key);
            if (!value)
                return std::nullopt;
            return value->is_null() ? std::string() : p.text(key);
        };
        ResourcePatch out;
        out.name = patchText("name");
        out.kind = patchText("kind");
        out.materialLabel = patchText("materialLabel");
        out.initials = patchText("initials");
        out.group = patchText("group");
        out.email = patchText("email");
        // Numbers keep null apart from absent through patchNumber rather than turning null into a
        // value.
        out.maxUnits = p.patchNumber("maxUnits");
        out.standardRate = p.patchNumber("standardRate");
        return UpdateResource{f.text("resourceUid"), out};
    }
    if (type == "deleteResource")
        return DeleteResource{f.text("resourceUid")};
    if (type == "setTaskResources")
        return SetTaskResources{f.text("uid"), f.texts("names")};
    if (type == "batch") {
        // The label defaults to empty text. Members go through decode again, so batches may nest,
        // and any failing member fails the whole batch.
        Batch op{f.optionalText("label").value_or(""), {}};
        const Json *edits = f.find("edits");
        if (!edits || !edits->is_array())
            throw DecodeError("\"edits\" must be a list");
        for (const Json &member : *edits)
            op.edits.push_back(decode(member, true));
        return op;
    }
    (void)insideBatch;
    throw DecodeError("\"" + type + "\" is not a kind of edit");
}

// Type and lagDays are always written, so a link decoded without them comes back with "FS" and 0;
// lagMinutes is written only when set.
OrderedJson linkJson(const LinkSpec &link)
{
    OrderedJson json{
        {"predecessorUid", link.predecessorUid}, {"type", link.type}, {"lagDays", link.lagDays}};
    if (link.lagMinutes)
        json["lagMinutes"] = *link.lagMinutes;
    return json;
}

// After, and any value that is neither Before nor Child, falls through to "after".
std::string_view placementName(Placement placement)
{
    switch (placement) {
    case Placement::Before: return "before";
    case Placement::Child: return "child";
    case Placement::After: break;
    }
    return "after";
}

// An empty optional becomes JSON null, which optionalText reads back as absent.
template<typename T>
OrderedJson orNull(const std::optional<T> &value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

} // namespace

// The tags match the strings decode accepts, so the "type" that toJson writes decodes back to the
// same kind.
std::string_view typeName(const EditOp &op)
{
    return std::visit(Overloaded{
                          [](const Rename &) { return "rename"; },
                          [](const SetDuration &) { return "setDuration"; },
                          [](const SetStart &) { return "setStart"; },
                          [](const SetFinish &) { return "setFinish"; },
                          [](const SetPercentComplete &) { return "setPercentComplete"; },
                          [](const SetPredecessors &) { return "setPredecessors"; },
                          [](const AddLink &) { return "addLink"; },
                          [](const RemoveLink &) { return "removeLink"; },
                          [](const SetConstraint &) { return "setConstraint"; },
                          [](const SetDeadline &) { return "setDeadline"; },
                          [](const SetMilestone &) { return "setMilestone"; },
                          [](const SetNotes &) { return "setNotes"; },
                          [](const SetCustomValue &) { return "setCustomValue"; },
                          [](const AddCustomField &) { return "addCustomField"; },
                          [](const RenameCustomField &) { return "renameCustomField"; },
                          [](const RemoveCustomField &) { return "removeCustomField"; },
                          [](const Insert &) { return "insert"; },
                          [](const Delete &) { return "delete"; },
                          [](const Indent &) { return "indent"; },
                          [](const Outdent &) { return "outdent"; },
                          [](const Move &) { return "move"; },
                          [](const AddResource &) { return "addResource"; },
                          [](const UpdateResource &) { return "updateResource"; },
                          [](const DeleteResource &) { return "deleteResource"; },
                          [](const SetTaskResources &) { return "setTaskResources"; },
                          [](const Batch &) { return "batch"; },
                      },
                      op.kind);
}

// The listed kinds never move dates; the generic lambda answers true for every other kind, since
// std::visit prefers the exact overloads over the template.
bool reschedules(const EditOp &op)
{
    return std::visit(Overloaded{
                          [](const Rename &) { return false; },
                          [](const SetNotes &) { return false; },
                          [](const SetCustomValue &) { return false; },
                          [](const AddCustomField &) { return false; },
                          [](const RenameCustomField &) { return false; },
                          [](const RemoveCustomField &) { return false; },
                          [](const AddResource &) { return false; },
                          [](const UpdateResource &) { return false; },
                          [](const DeleteResource &) { return false; },
                          [](const SetTaskResources &) { return false; },
                          [](const Batch &batch) {
                              // A batch reschedules if any member does, checked recursively; an
                              // empty batch does not.
                              for (const EditOp &member : batch.edits) {
                                  if (reschedules(member))
                                      return true;
                              }
                              return false;
                          },
                          [](const auto &) { return true; },
                      },
                      op.kind);
}

Result<EditOp> editOpFromJson(const nlohmann::json &json)
{
    try {
        // Decoding starts outside any batch.
        return decode(json, false);
    } catch (const DecodeError &e) {
        return Error{e.what()};
    } catch (const nlohmann::json::exception &e) {
        // Errors raised by nlohmann while reading values are returned as an Error too, carrying
        // the library's message.
        return Error{e.what()};
    }
}

nlohmann::ordered_json toJson(const EditOp &op)
{
    // "type" is inserted first, and update appends the kind's keys after it in ordered_json's
    // insertion order.
    OrderedJson json{{"type", typeName(op)}};
    std::visit(
        Overloaded{
            [&](const Rename &o) {
                json.update({{"uid", o.uid}, {"name", o.name}});
            },
            [&](const SetDuration &o) {
                json.update({{"uid", o.uid}, {"days", o.days}});
            },
            [&](const SetStart &o) {
                json.update({{"uid", o.uid}, {"date", o.date}});
            },
            [&](const SetFinish &o) {
                json.update({{"uid", o.uid}, {"date", o.date}});
            },
            [&](const SetPercentComplete &o) {
                json.update({{"uid", o.uid}, {"percent", o.percent}});
            },
            [&](const SetPredecessors &o) {
                OrderedJson links = OrderedJson::array();
                for (const LinkSpec &l : o.links)
                    links.push_back(linkJson(l));
                json.update({{"uid", o.uid}, {"links", links}});
            },
            [&](const AddLink &o) {
                json.update({{"predecessorUid", o.predecessorUid},
                             {"successorUid", o.successorUid},
                             {"linkType", o.linkType}});
                if (o.lagMinutes)
                    json["lagMinutes"] = *o.lagMinutes;
            },
            [&](const RemoveLink &o) {
                json.update({{"predecessorUid", o.predecessorUid},
                             {"successorUid", o.successorUid},
                             {"linkType", o.linkType}});
            },
            [&](const SetConstraint &o) {
                // Absent type or date is written as null rather than left out.
                json.update({{"uid", o.uid},
                             {"constraintType", orNull(o.constraintType)},
                             {"constraintDate", orNull(o.constraintDate)}});
            },
            [&](const SetDeadline &o) {
                json.update({{"uid", o.uid}, {"date", orNull(o.date)}});
            },
            [&](const SetMilestone &o) {
                json.update({{"uid", o.uid}, {"isMilestone", o.isMilestone}});
            },
            [&](const SetNotes &o) {
                json.update({{"uid", o.uid}, {"notes", o.notes}});
            },
            [&](const SetCustomValue &o) {
                json.update({{"uid", o.uid}, {"fieldId", o.fieldId}, {"value", o.value}});
            },
            [&](const AddCustomField &o) {
                json.update({{"name", o.name}, {"fieldType", o.fieldType}});
                // Choices are written only when present, matching decode's treatment of absent and
                // null.
                if (o.choices)
                    json["choices"] = *o.choices;
            },
            [&](const RenameCustomField &o) {
                json.update({{"fieldId", o.fieldId}, {"name", o.name}});
            },
            [&](const RemoveCustomField &o) { json["fieldId"] = o.fieldId; },
            [&](const Insert &o) {
                // anchorUid is null when absent, mode is always written, and name is left out when
                // absent.
                json.update({{"anchorUid", orNull(o.anchorUid)}, {"mode", placementName(o.mode)}});
                if (o.name)
                    json["name"] = *o.name;
            },
            [&](const Delete &o) { json["uid"] = o.uid; },
            [&](const Indent &o) { json["uid"] = o.uid; },
            [&](const Outdent &o) { json["uid"] = o.uid; },
            [&](const Move &o) {
                json.update(
                    {{"uid", o.uid}, {"targetUid", o.targetUid}, {"mode", placementName(o.mode)}});
            },
            [&](const AddResource &o) {
                if (o.name)
                    json["name"] = *o.name;
            },
            [&](const UpdateResource &o) {
                // Text fields are written only when set; a null that decode turned into empty text
                // comes back as "". For the numbers, a set outer optional is written, as null when
                // its inner value is empty, so absent and null stay apart.
                OrderedJson patch = OrderedJson::object();
                const auto text = [&](const char *key, const std::optional<std::string> &v) {
                    if (v)
                        patch[key] = *v;
                };
                text("name", o.patch.name);
                text("kind", o.patch.kind);
                text("materialLabel", o.patch.materialLabel);
                text("initials", o.patch.initials);
                text("group", o.patch.group);
                text("email", o.patch.email);
                if (o.patch.maxUnits)
                    patch["maxUnits"] = orNull(*o.patch.maxUnits);
                if (o.patch.standardRate)
                    patch["standardRate"] = orNull(*o.patch.standardRate);
                json.update({{"resourceUid", o.resourceUid}, {"patch", patch}});
            },
            [&](const DeleteResource &o) { json["resourceUid"] = o.resourceUid; },
            [&](const SetTaskResources &o) {
                json.update({{"uid", o.uid}, {"names", o.names}});
            },
            [&](const Batch &o) {
                // Members are written through toJson recursively, and the label is always written,
                // even when empty.
                OrderedJson edits = OrderedJson::array();
                for (const EditOp &member : o.edits)
                    edits.push_back(toJson(member));
                json.update({{"label", o.label}, {"edits", edits}});
            },
        },
        op.kind);
    return json;
}

} // namespace vs::edit
