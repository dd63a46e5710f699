/*
 * Converts the model's enumerations to and from their display names and Project XML file codes,
 * and derives a resource's kind and a task's status from stored fields. Each name lookup walks the
 * kind's list of values and compares against that kind's own name function, so names and lookups
 * cannot drift apart. An unknown link file code reads as FS, but an unknown constraint code and
 * any unmatched name give nullopt.
 */
#include "model/project.h"

namespace vs::model {

std::string_view linkTypeName(LinkType type)
{
    switch (type) {
    case LinkType::SS: return "SS";
    case LinkType::FF: return "FF";
    case LinkType::SF: return "SF";
    // FS is also the fallback after the switch, so an out-of-range enumeration value is named "FS"
    // too.
    case LinkType::FS: break;
    }
    return "FS";
}

std::string_view dependencyTypeName(LinkType type)
{
    switch (type) {
    case LinkType::SS: return "START_TO_START";
    case LinkType::FF: return "FINISH_TO_FINISH";
    case LinkType::SF: return "START_TO_FINISH";
    case LinkType::FS: break;
    }
    return "FINISH_TO_START";
}

// File codes do not follow declaration order: FF is 0, FS 1, SF 2 and SS 3.
int linkTypeXmlCode(LinkType type)
{
    switch (type) {
    case LinkType::FF: return 0;
    case LinkType::SF: return 2;
    case LinkType::SS: return 3;
    case LinkType::FS: break;
    }
    return 1;
}

// The inverse of linkTypeXmlCode; any other code, such as 7 or -1, reads as FS instead of failing.
LinkType linkTypeFromXmlCode(int code)
{
    switch (code) {
    case 0: return LinkType::FF;
    case 2: return LinkType::SF;
    case 3: return LinkType::SS;
    default: return LinkType::FS;
    }
}

std::optional<LinkType> linkTypeFromName(std::string_view name)
{
    // Only the short names match, so "START_TO_START" or a lowercase "ss" gives nullopt.
    for (LinkType type : kLinkTypes) {
        if (linkTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

std::string_view constraintTypeName(ConstraintType type)
{
    switch (type) {
    case ConstraintType::ASAP: return "ASAP";
    case ConstraintType::ALAP: return "ALAP";
    case ConstraintType::MSO: return "MSO";
    case ConstraintType::MFO: return "MFO";
    case ConstraintType::SNET: return "SNET";
    case ConstraintType::SNLT: return "SNLT";
    case ConstraintType::FNET: return "FNET";
    case ConstraintType::FNLT: return "FNLT";
    }
    return "ASAP";
}

int constraintTypeXmlCode(ConstraintType type)
{
    return static_cast<int>(type); // the enumeration follows the file codes 0..7
}

std::optional<ConstraintType> constraintTypeFromXmlCode(int code)
{
    // The eight enumerators cover codes 0 to 7, so code 8 or -1 gives nullopt.
    if (code < 0 || code > 7)
        return std::nullopt;
    return static_cast<ConstraintType>(code);
}

std::optional<ConstraintType> constraintTypeFromName(std::string_view name)
{
    for (ConstraintType type : kConstraintTypes) {
        if (constraintTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

// Every type other than ASAP and ALAP comes with a date.
bool constraintNeedsDate(ConstraintType type)
{
    return type != ConstraintType::ASAP && type != ConstraintType::ALAP;
}

bool isStartConstraint(ConstraintType type)
{
    return type == ConstraintType::MSO || type == ConstraintType::SNET
           || type == ConstraintType::SNLT;
}

std::string_view customFieldTypeName(CustomFieldType type)
{
    switch (type) {
    case CustomFieldType::TEXT: return "TEXT";
    case CustomFieldType::NUMBER: return "NUMBER";
    case CustomFieldType::DATE: return "DATE";
    case CustomFieldType::CHECKBOX: return "CHECKBOX";
    case CustomFieldType::DROPDOWN: return "DROPDOWN";
    }
    return "TEXT";
}

std::optional<CustomFieldType> customFieldTypeFromName(std::string_view name)
{
    for (CustomFieldType type : kCustomFieldTypes) {
        if (customFieldTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

ResourceKind resourceKind(const Resource &resource)
{
    // The comparison is against the optional text, so a missing type, or any other text such as
    // "Material", counts as Work.
    if (resource.type == "material")
        return ResourceKind::Material;
    if (resource.type == "cost")
        return ResourceKind::Cost;
    return ResourceKind::Work;
}

TaskStatus taskStatus(const Task &task)
{
    if (task.percentComplete >= 100)
        return TaskStatus::DONE;
    if (task.percentComplete > 0)
        return TaskStatus::IN_PROGRESS;
    return TaskStatus::TODO;
}

} // namespace vs::model
