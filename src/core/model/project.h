#pragma once

#include "model/optional_text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vs::mspdi {
// What the opened file said beyond the model; made by the Project XML reader and used only by
// its writer (mspdi/carry.h).
struct Carry;
} // namespace vs::mspdi

// The in-memory schedule. Records are immutable once published: an edit builds a
// new Project that shares every untouched record, so "changed" is pointer identity.
namespace vs::model {

// A record's place among the records of its kind that were read from the opened file, so that
// a save can write back what the file said about it beyond the model. Records an edit makes
// have none; copies of a record keep it.
inline constexpr std::uint32_t kNoSource = UINT32_MAX;

enum class LinkType { FS, SS, FF, SF };
inline constexpr LinkType kLinkTypes[] = {LinkType::FS, LinkType::SS, LinkType::FF, LinkType::SF};

// ASAP exists for lists and file codes; a task stores it as no constraint at all.
enum class ConstraintType { ASAP, ALAP, MSO, MFO, SNET, SNLT, FNET, FNLT };
inline constexpr ConstraintType kConstraintTypes[]
    = {ConstraintType::ASAP, ConstraintType::ALAP, ConstraintType::MSO,  ConstraintType::MFO,
       ConstraintType::SNET, ConstraintType::SNLT, ConstraintType::FNET, ConstraintType::FNLT};

enum class CustomFieldType { TEXT, NUMBER, DATE, CHECKBOX, DROPDOWN };
inline constexpr CustomFieldType kCustomFieldTypes[]
    = {CustomFieldType::TEXT, CustomFieldType::NUMBER, CustomFieldType::DATE,
       CustomFieldType::CHECKBOX, CustomFieldType::DROPDOWN};

enum class ResourceKind { Work, Material, Cost };

enum class TaskStatus { TODO, IN_PROGRESS, DONE };

struct PredecessorLink
{
    std::string predecessorUid;
    LinkType type = LinkType::FS;
    std::optional<std::int64_t> lagMinutes;
    double lagDays = 0;

    bool operator==(const PredecessorLink &) const = default;
};

struct CustomValue
{
    std::string fieldId;
    std::string value;

    bool operator==(const CustomValue &) const = default;
};

// Optional texts are OptionalText: a bare task stays small, and a date costs its
// characters rather than a string object.
struct Task
{
    std::string uid;
    std::string id;
    std::string name;
    OptionalText notes;
    OptionalText notesOriginal;
    OptionalText start;
    OptionalText finish;
    OptionalText actualStart;
    OptionalText actualFinish;
    int percentComplete = 0;
    int priority = 500;
    int outlineLevel = 1;
    bool isMilestone = false;
    bool isSummary = false;
    std::optional<double> estimatedHours;
    std::optional<double> plannedCost;
    std::optional<double> fixedCost;
    std::optional<double> baselineCost;
    std::optional<ConstraintType> constraintType;
    OptionalText constraintDate;
    OptionalText deadline;
    bool isCritical = false;
    std::optional<std::int64_t> totalSlackMinutes;
    bool isManual = false;
    OptionalText baselineStart;
    OptionalText baselineFinish;
    std::vector<CustomValue> extendedValues;
    std::vector<PredecessorLink> predecessorLinks;
    std::uint32_t sourceIndex = kNoSource;

    bool operator==(const Task &) const = default;
};

struct Resource
{
    std::string uid;
    std::string name;
    std::optional<std::string> type; // "material" or "cost"; none for a work resource
    std::optional<std::string> materialLabel;
    std::optional<std::string> initials;
    std::optional<std::string> group;
    std::optional<std::string> email;
    std::optional<double> maxUnits;
    std::optional<double> standardRate;
    std::optional<double> overtimeRate;
    std::optional<int> standardRateFormat;
    std::optional<int> overtimeRateFormat;
    std::optional<double> costPerUse;
    std::uint32_t sourceIndex = kNoSource;

    bool operator==(const Resource &) const = default;
};

struct Assignment
{
    std::string taskUid;
    std::string resourceUid;
    std::optional<int> unitsPct;
    std::uint32_t sourceIndex = kNoSource;

    bool operator==(const Assignment &) const = default;
};

struct WorkingTime
{
    std::string from; // HH:MM:SS
    std::string to;

    bool operator==(const WorkingTime &) const = default;
};

struct CalendarException
{
    std::optional<std::string> from; // YYYY-MM-DD
    std::optional<std::string> to;
    bool working = false;
    std::optional<std::string> name;
    std::optional<std::string> fromDateTime;
    std::optional<std::string> toDateTime;
    std::optional<std::string> enteredByOccurrences;
    std::optional<std::string> occurrences;
    std::optional<std::string> type;
    std::optional<std::string> period;
    std::optional<std::string> daysOfWeek;
    std::optional<std::string> monthItem;
    std::optional<std::string> monthPosition;
    std::optional<std::string> month;
    std::optional<std::string> monthDay;
    std::optional<std::vector<WorkingTime>> workingTimes;

    bool operator==(const CalendarException &) const = default;
};

struct ProjectCalendar
{
    std::string uid = "1";
    std::string name = "Standard";
    std::vector<int> workDays; // 0 = Sunday .. 6 = Saturday, ascending
    std::vector<CalendarException> exceptions;

    bool operator==(const ProjectCalendar &) const = default;
};

struct ChoiceEntry
{
    std::string id;
    std::string text;

    bool operator==(const ChoiceEntry &) const = default;
};

struct CustomField
{
    std::string fieldId;
    std::string name;
    CustomFieldType fieldType = CustomFieldType::TEXT;
    std::optional<std::string> fieldName;
    std::optional<std::string> cfType;
    std::optional<std::vector<std::string>> options;
    std::optional<std::vector<ChoiceEntry>> valueList;
    std::uint32_t sourceIndex = kNoSource;

    bool operator==(const CustomField &) const = default;
};

using TaskPtr = std::shared_ptr<const Task>;
using ResourcePtr = std::shared_ptr<const Resource>;
using AssignmentPtr = std::shared_ptr<const Assignment>;
using CustomFieldPtr = std::shared_ptr<const CustomField>;
using CalendarPtr = std::shared_ptr<const ProjectCalendar>;

struct Project
{
    std::string name;
    std::string startDate;
    std::string endDate;
    CalendarPtr calendar;       // null when the file has no calendar
    std::vector<TaskPtr> tasks; // outline order
    std::vector<ResourcePtr> resources;
    std::vector<AssignmentPtr> assignments;
    std::vector<CustomFieldPtr> extendedAttributes;
    bool newTasksAreManual = false;
    std::optional<std::string> statusDate;
    std::optional<std::string> currency;
    std::optional<double> projectCost;
    std::optional<int> minutesPerDay;
    std::vector<std::string> warnings; // import sentences; empty when there are none
    // What the opened file held beyond the model, written back by a save; null for a plan
    // that was not read from Project XML.
    std::shared_ptr<const mspdi::Carry> carry;
};

using ProjectPtr = std::shared_ptr<const Project>;

// Names and file codes of the enumerations.
std::string_view linkTypeName(LinkType type);       // "FS"
std::string_view dependencyTypeName(LinkType type); // "FINISH_TO_START"
int linkTypeXmlCode(LinkType type);                 // FS -> 1
LinkType linkTypeFromXmlCode(int code);             // unknown -> FS
std::optional<LinkType> linkTypeFromName(std::string_view name);

std::string_view constraintTypeName(ConstraintType type); // "SNET"
int constraintTypeXmlCode(ConstraintType type);
std::optional<ConstraintType> constraintTypeFromXmlCode(int code);
std::optional<ConstraintType> constraintTypeFromName(std::string_view name);
bool constraintNeedsDate(ConstraintType type);
bool isStartConstraint(ConstraintType type); // MSO, SNET, SNLT

std::string_view customFieldTypeName(CustomFieldType type);
std::optional<CustomFieldType> customFieldTypeFromName(std::string_view name);

ResourceKind resourceKind(const Resource &resource);
TaskStatus taskStatus(const Task &task);

} // namespace vs::model
