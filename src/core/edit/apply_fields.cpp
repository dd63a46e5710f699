/*
 * Adds, renames and removes the plan's custom fields, each of which takes a numbered slot from a
 * fixed family chosen by its type. familyOf maps a field type to a table of slot prefix, type
 * code, noun and field ids. freeSlot picks the first slot whose field id and slot name are both
 * unused. AddCustomField and nextFieldSlot both go through freeSlot, so the preview and the added
 * field agree. Add and rename copy the Project and put new field records in it rather than
 * changing the records the previous project holds.
 */
#include "edit/editor.h"

#include "model/removal.h"
#include "model/utf8.h"

#include <algorithm>
#include <unordered_set>

namespace vs::edit::detail {

// Custom fields: Microsoft Project's numbered slots, named by the user.

namespace {

// One family of slots: slot i is named slotPrefix followed by i + 1 and stores fieldIds[i] as its
// field id; code goes into cfType of a new field, and noun goes into the refusal when the family
// is full.
struct Family
{
    const char *slotPrefix;
    const char *code;
    const char *noun;
    std::vector<std::string> fieldIds;
};

// Decimal strings of count numbers counting up from first, e.g. consecutive(5, 3) gives "5", "6",
// "7".
std::vector<std::string> consecutive(long long first, int count)
{
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(std::to_string(first + i));
    return ids;
}

const Family &familyOf(model::CustomFieldType type)
{
    // The tables are built once, on the first call, and returned by reference; text ends with 30
    // ids, number with 20, date with 10 and flag with 20, so the slots run Text1 to Text30,
    // Number1 to Number20, Date1 to Date10 and Flag1 to Flag20.
    static const Family text = [] {
        Family f{"Text",
                 "21",
                 "text",
                 {"188743731", "188743734", "188743737", "188743740", "188743743", "188743746",
                  "188743747", "188743748", "188743749", "188743750"}};
        for (std::string id : consecutive(188743997, 20))
            f.fieldIds.push_back(id);
        return f;
    }();
    static const Family number = [] {
        Family f{"Number", "15", "number", consecutive(188743767, 5)};
        for (std::string id : consecutive(188743982, 15))
            f.fieldIds.push_back(id);
        return f;
    }();
    static const Family date{"Date", "4", "date", consecutive(188743945, 10)};
    static const Family flag = [] {
        Family f{"Flag", "17", "yes-or-no", consecutive(188743752, 10)};
        for (std::string id : consecutive(188743972, 10))
            f.fieldIds.push_back(id);
        return f;
    }();
    // Any type not named here, the choice list among them, takes a text slot.
    switch (type) {
    case model::CustomFieldType::NUMBER: return number;
    case model::CustomFieldType::DATE: return date;
    case model::CustomFieldType::CHECKBOX: return flag;
    default: return text;
    }
}

// The first slot of the family whose field id is not defined and whose slot
// name no definition uses.
std::optional<std::size_t> freeSlot(const Project &project, const Family &family)
{
    // A slot counts as taken if any definition holds its id or its name, so a field that carries
    // only one of the two still blocks the slot. Example: with Text1 in use, slot 0 is taken and
    // the result is 1, which names Text2.
    for (std::size_t slot = 0; slot < family.fieldIds.size(); ++slot) {
        const std::string slotName = family.slotPrefix + std::to_string(slot + 1);
        const std::string &fieldId = family.fieldIds[slot];
        const bool taken
            = std::any_of(project.extendedAttributes.begin(), project.extendedAttributes.end(),
                          [&](const model::CustomFieldPtr &f) {
                              return f->fieldId == fieldId || f->fieldName == slotName;
                          });
        if (!taken)
            return slot;
    }
    return std::nullopt;
}

std::optional<std::string>
checkFieldName(const Project &project, const std::string &name, std::string_view exceptId = {})
{
    // Checks run in order and the first failure is the sentence returned; nullopt means the name
    // is acceptable.
    if (name.empty())
        return std::string("A field needs a name.");
    // Length is measured with characterCount, not name.size().
    if (model::characterCount(name) > 100)
        return std::string("A field name is 100 characters at most.");
    for (const model::CustomFieldPtr &field : project.extendedAttributes) {
        // The duplicate test ignores case, so "Cost" and "cost" clash; exceptId lets a rename skip
        // the field being renamed.
        if (field->fieldId != exceptId && lower(field->name) == lower(name))
            return "This plan already has a field called " + inQuotes(name) + ".";
    }
    return std::nullopt;
}

} // namespace

Outcome apply(const Editor &e, const AddCustomField &op)
{
    const Project &project = e.project();
    // An unknown type name is refused before the name or choices are looked at.
    const auto type = model::customFieldTypeFromName(op.fieldType);
    if (!type)
        return Outcome::refuse(inQuotes(op.fieldType) + " is not a field type this app can add.");
    const std::string name = trim(op.name);
    if (const auto refusal = checkFieldName(project, name))
        return Outcome::refuse(*refusal);
    std::vector<std::string> choices;
    // Choices are read only for a choice list and are ignored for every other type. They are
    // trimmed, blanks are dropped, and exact repeats are dropped after their first occurrence, so
    // ["a", " a ", ""] becomes ["a"]; the 1 to 100 count is checked after that cleanup.
    if (*type == model::CustomFieldType::DROPDOWN) {
        std::unordered_set<std::string> seen;
        for (const std::string &raw : op.choices.value_or(std::vector<std::string>{})) {
            const std::string choice = trim(raw);
            if (!choice.empty() && seen.insert(choice).second)
                choices.push_back(choice);
        }
        if (choices.empty())
            return Outcome::refuse("A choice list needs at least one choice.");
        if (choices.size() > 100)
            return Outcome::refuse("A choice list holds 100 choices at most.");
        if (std::any_of(choices.begin(), choices.end(),
                        [](const std::string &c) { return model::characterCount(c) > 200; }))
            return Outcome::refuse("A choice is 200 characters at most.");
    }
    const Family &family = familyOf(*type);
    // The slot is looked up only after all validation; a full family is refused using its noun,
    // e.g. "Every yes-or-no field".
    if (const auto slot = freeSlot(project, family)) {
        auto field = std::make_shared<model::CustomField>();
        field->fieldId = family.fieldIds[*slot];
        field->name = name;
        field->fieldType = *type;
        field->fieldName = family.slotPrefix + std::to_string(*slot + 1);
        field->cfType = family.code;
        if (!choices.empty())
            field->options = choices;
        // Copying the Project copies the vector of shared pointers, so the prior project keeps its
        // list and only next gains the field.
        Project next = project;
        next.extendedAttributes.push_back(std::move(field));
        return Outcome::changed(std::move(next), "Add field");
    }
    return Outcome::refuse(
        "Every " + std::string(family.noun)
        + " field Microsoft Project has is already used in this plan. Remove one first.");
}

Outcome apply(const Editor &e, const RenameCustomField &op)
{
    const Project &project = e.project();
    const auto it
        = std::find_if(project.extendedAttributes.begin(), project.extendedAttributes.end(),
                       [&](const model::CustomFieldPtr &f) { return f->fieldId == op.fieldId; });
    if (it == project.extendedAttributes.end())
        return Outcome::refuse(std::string(kUnknownField));
    const std::string name = trim(op.name);
    // A trimmed name equal to the current one is reported unchanged before any name check runs.
    if (name == (*it)->name)
        return Outcome::unchanged("Rename field");
    if (const auto refusal = checkFieldName(project, name, op.fieldId))
        return Outcome::refuse(*refusal);
    // A fresh record is built from the old one rather than edited in place, because the previous
    // project still points at the old record.
    auto field = std::make_shared<model::CustomField>(**it);
    field->name = name;
    Project next = project;
    next.extendedAttributes[static_cast<std::size_t>(it - project.extendedAttributes.begin())]
        = std::move(field);
    return Outcome::changed(std::move(next), "Rename field");
}

Outcome apply(const Editor &e, const RemoveCustomField &op)
{
    const Project &project = e.project();
    // Unknown ids are refused here; model::removeCustomField does the removal itself.
    if (std::none_of(project.extendedAttributes.begin(), project.extendedAttributes.end(),
                     [&](const model::CustomFieldPtr &f) { return f->fieldId == op.fieldId; }))
        return Outcome::refuse(std::string(kUnknownField));
    return Outcome::changed(model::removeCustomField(project, op.fieldId), "Remove field");
}

} // namespace vs::edit::detail

namespace vs::edit {

// Gives the slot name AddCustomField would pick for a new field of this type right now, by the
// same freeSlot search, e.g. "Number3" when Number1 and Number2 are taken.
std::optional<std::string> nextFieldSlot(const model::Project &project, model::CustomFieldType type)
{
    const auto &family = detail::familyOf(type);
    const auto slot = detail::freeSlot(project, family);
    if (!slot)
        return std::nullopt;
    return family.slotPrefix + std::to_string(*slot + 1);
}

} // namespace vs::edit
