/*
 * Turns a model::Project into Microsoft Project XML text. Without a source file carried from
 * reading, every header element and record is built from the model in the fixed order of the kHead
 * and k*Elements tables. With one, write() first runs analyse(), which matches each plan record to
 * its original through sourceIndex. It records which layout roles an edit changed and which file
 * elements now follow from changed inputs (the Derived bits). Each list is then written record by
 * record: a record that is untouched and in order is copied verbatim, and any other is rebuilt by
 * rebuild(), which merges the file's surviving child elements with newly made ones, sorted by
 * layout rank. Elements left out because their value would be stale are collected in m_dropped and
 * returned with the text by writeProjectFile.
 */
#include "mspdi/writer.h"

#include "model/dates.h"
#include "model/working_day.h"
#include "mspdi/carry.h"
#include "mspdi/layout.h"
#include "xml/document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace vs::mspdi {
namespace {

using namespace vs::model;

// Written once by write() before kRootStart; every child of the root is then emitted at indent
// level 1 and kRootEnd closes it.
constexpr std::string_view kDeclaration
    = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kRootStart
    = "<Project xmlns=\"http://schemas.microsoft.com/project\">\n";
constexpr std::string_view kRootEnd = "</Project>\n";

// Bytes the escaper has to look at: control characters, the three markup characters and the
// lead byte of U+FFFE and U+FFFF.
constexpr std::array<bool, 256> kSpecialBytes = [] {
    // Value-initialised to all false, so only the bytes set below send appendEscaped off its fast
    // path.
    std::array<bool, 256> table{};
    // Control characters below 0x20 are flagged except tab, newline and carriage return, which XML
    // 1.0 allows. A flagged control byte keeps an empty replacement in appendEscaped and so
    // disappears from the output.
    for (int c = 0; c < 0x20; ++c)
        table[static_cast<std::size_t>(c)] = c != '\t' && c != '\n' && c != '\r';
    table['&'] = table['<'] = table['>'] = true;
    // Only the lead byte is flagged; appendEscaped checks the two bytes after it itself.
    table[0xEF] = true;
    return table;
}();

// Characters XML 1.0 cannot carry are dropped; the writer writes no attributes, so quotation
// marks stay as they are.
void appendEscaped(std::string &out, std::string_view text)
{
    // `run` marks the start of the pending stretch of unchanged bytes, which is appended in one
    // piece when a special byte is met or at the end. For "a<b", reaching i = 1 appends "a" then
    // "&lt;" and sets run to 2, and the tail append adds "b".
    const char *data = text.data();
    const std::size_t size = text.size();
    std::size_t run = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (!kSpecialBytes[byte])
            continue;
        // Stays empty for control characters and for the two dropped code points, so those bytes
        // are removed rather than replaced.
        std::string_view replacement;
        std::size_t length = 1;
        if (byte == '&') {
            replacement = "&amp;";
        } else if (byte == '<') {
            replacement = "&lt;";
        } else if (byte == '>') {
            replacement = "&gt;";
        } else if (byte == 0xEF) {
            // U+FFFE and U+FFFF are EF BF BE and EF BF BF; other characters of that block stay.
            if (i + 2 >= size || static_cast<unsigned char>(data[i + 1]) != 0xBF
                || (static_cast<unsigned char>(data[i + 2]) & 0xFE) != 0xBE)
                continue;
            // The whole three-byte sequence goes, with nothing in its place.
            length = 3;
        }
        out.append(data + run, i - run);
        out += replacement;
        // Skips the rest of the sequence; the loop's own increment then moves past its last byte.
        i += length - 1;
        run = i + 1;
    }
    // Appends whatever followed the last special byte, or the whole text when none was found.
    out.append(data + run, size - run);
}

// Halves go up, towards positive infinity; far out-of-range values stop at the int64 limits.
std::int64_t roundHalfUp(double value)
{
    // floor(x + 0.5): 2.5 gives 3 and -2.5 gives floor(-2.0) = -2.
    const double rounded = std::floor(value + 0.5);
    // The negated comparison is also true for NaN, which fails `rounded < 0` and so returns 0. The
    // ±9.2e18 bounds sit just inside the int64 range, so the cast below cannot overflow.
    if (!(rounded > -9.2e18))
        return rounded < 0 ? std::numeric_limits<std::int64_t>::min() : 0; // also NaN -> 0
    if (rounded > 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An empty text is not all digits, so emitTask falls back to the task's position for an empty id.
bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// The view spans all eight characters of the array; no terminator is looked for.
std::string_view view(const std::array<char, 8> &clock)
{
    return {clock.data(), clock.size()};
}

// The choices a custom field offers in the file: its value list, else its options numbered
// from 1.
std::vector<ChoiceEntry> choicesOf(const CustomField &field)
{
    // A non-empty value list wins. An empty one falls through to the options, so options {"Low",
    // "High"} give the entries ("1", "Low") and ("2", "High"). Neither present gives an empty
    // list, and emitField then writes no ValueList.
    if (field.valueList && !field.valueList->empty())
        return *field.valueList;
    std::vector<ChoiceEntry> choices;
    if (field.options) {
        int number = 0;
        for (const std::string &option : *field.options)
            choices.push_back({std::to_string(++number), option});
    }
    return choices;
}

// What emitTask needs to know about a custom field when writing a task's value for it, looked up
// by field id in m_fields.
struct FieldInfo
{
    bool isDate = false;
};

// ---- What an edit changed ----------------------------------------------------------------

constexpr std::uint32_t bit(unsigned role)
{
    // The role must be below 32 to fit the uint32_t masks used throughout.
    return 1u << role;
}

// One bit per layout role whose model value differs between the plan's task and its original.
// T_OutlineNumber is not compared here; analyse adds it from recomputed outline numbers.
std::uint32_t taskChanges(const Task &now, const Task &was)
{
    using namespace layout;
    std::uint32_t changed = 0;
    const auto mark = [&](bool differs, unsigned role) {
        if (differs)
            changed |= bit(role);
    };
    mark(now.uid != was.uid, T_UID);
    mark(now.id != was.id, T_ID);
    mark(now.name != was.name, T_Name);
    // A change to notesOriginal alone also marks Notes for rewriting.
    mark(now.notes != was.notes || now.notesOriginal != was.notesOriginal, T_Notes);
    mark(now.start != was.start, T_Start);
    mark(now.finish != was.finish, T_Finish);
    mark(now.actualStart != was.actualStart, T_ActualStart);
    mark(now.actualFinish != was.actualFinish, T_ActualFinish);
    mark(now.percentComplete != was.percentComplete, T_PercentComplete);
    mark(now.priority != was.priority, T_Priority);
    mark(now.outlineLevel != was.outlineLevel, T_OutlineLevel);
    mark(now.isMilestone != was.isMilestone, T_Milestone);
    mark(now.isSummary != was.isSummary, T_Summary);
    mark(now.isCritical != was.isCritical, T_Critical);
    mark(now.isManual != was.isManual, T_Manual);
    // A milestone without a duration is written as one of 0 hours.
    const auto hours = [](const Task &t) {
        return t.isMilestone && !t.estimatedHours ? std::optional<double>(0.0) : t.estimatedHours;
    };
    // Toggling the milestone flag alone also marks Duration, because emitTask writes or omits
    // Duration and DurationFormat depending on it.
    mark(hours(now) != hours(was) || now.isMilestone != was.isMilestone, T_Duration);
    mark(now.plannedCost != was.plannedCost, T_Cost);
    mark(now.fixedCost != was.fixedCost, T_FixedCost);
    // The three baseline values share one role because emitTask writes them together as a single
    // Baseline element.
    mark(now.baselineCost != was.baselineCost || now.baselineStart != was.baselineStart
             || now.baselineFinish != was.baselineFinish,
         T_Baseline);
    mark(now.constraintType != was.constraintType, T_ConstraintType);
    mark(now.constraintDate != was.constraintDate, T_ConstraintDate);
    mark(now.deadline != was.deadline, T_Deadline);
    mark(now.totalSlackMinutes != was.totalSlackMinutes, T_TotalSlack);
    // Whole-vector comparisons; writeTask later works out which individual custom values differ so
    // that only those are remade.
    mark(now.predecessorLinks != was.predecessorLinks, T_Links);
    mark(now.extendedValues != was.extendedValues, T_Custom);
    return changed;
}

// What a task's work, cost, progress and dates are worked out from.
constexpr std::uint32_t kScheduleInputs
    = bit(layout::T_Start) | bit(layout::T_Finish) | bit(layout::T_Duration)
      | bit(layout::T_Milestone) | bit(layout::T_Summary) | bit(layout::T_PercentComplete)
      | bit(layout::T_ActualStart) | bit(layout::T_ActualFinish);
// A change to these alone drops slack-derived file elements; it does not mark the task's schedule
// as changed.
constexpr std::uint32_t kSlackInputs = bit(layout::T_TotalSlack) | bit(layout::T_Critical);

// R_ID is not compared; analyse adds it when the resource's position in the list moved, since the
// ID is written from the position.
std::uint32_t resourceChanges(const Resource &now, const Resource &was)
{
    using namespace layout;
    std::uint32_t changed = 0;
    const auto mark = [&](bool differs, unsigned role) {
        if (differs)
            changed |= bit(role);
    };
    mark(now.uid != was.uid, R_UID);
    mark(now.name != was.name, R_Name);
    mark(now.type != was.type, R_Type);
    mark(now.initials != was.initials, R_Initials);
    mark(now.materialLabel != was.materialLabel, R_MaterialLabel);
    mark(now.group != was.group, R_Group);
    mark(now.email != was.email, R_Email);
    mark(now.maxUnits != was.maxUnits, R_MaxUnits);
    mark(now.standardRate != was.standardRate, R_StandardRate);
    mark(now.standardRateFormat != was.standardRateFormat, R_StandardRateFormat);
    mark(now.overtimeRate != was.overtimeRate, R_OvertimeRate);
    mark(now.overtimeRateFormat != was.overtimeRateFormat, R_OvertimeRateFormat);
    mark(now.costPerUse != was.costPerUse, R_CostPerUse);
    return changed;
}

// Only three roles can change for an assignment. Its UID has role 0 and is never rewritten for one
// matched to the file.
std::uint32_t assignmentChanges(const Assignment &now, const Assignment &was)
{
    using namespace layout;
    std::uint32_t changed = 0;
    if (now.taskUid != was.taskUid)
        changed |= bit(A_TaskUID);
    if (now.resourceUid != was.resourceUid)
        changed |= bit(A_ResourceUID);
    if (now.unitsPct != was.unitsPct)
        changed |= bit(A_Units);
    return changed;
}

// Options and value list fold into one role because emitField writes both through choicesOf as a
// single ValueList.
std::uint32_t fieldChanges(const CustomField &now, const CustomField &was)
{
    using namespace layout;
    std::uint32_t changed = 0;
    if (now.fieldId != was.fieldId)
        changed |= bit(F_FieldID);
    if (now.fieldName != was.fieldName)
        changed |= bit(F_FieldName);
    if (now.cfType != was.cfType)
        changed |= bit(F_CFType);
    if (now.name != was.name)
        changed |= bit(F_Alias);
    if (now.options != was.options || now.valueList != was.valueList)
        changed |= bit(F_ValueList);
    return changed;
}

// Only these seven header roles are ever rewritten; every other header element is copied from the
// file as it was.
std::uint32_t headerChanges(const Project &now, const Project &was)
{
    using namespace layout;
    std::uint32_t changed = 0;
    const auto mark = [&](bool differs, unsigned role) {
        if (differs)
            changed |= bit(role);
    };
    mark(now.name != was.name, P_Name);
    mark(now.startDate != was.startDate, P_StartDate);
    mark(now.endDate != was.endDate, P_FinishDate);
    mark(now.currency != was.currency, P_Currency);
    mark(now.minutesPerDay != was.minutesPerDay, P_MinutesPerDay);
    mark(now.newTasksAreManual != was.newTasksAreManual, P_NewTasksAreManual);
    mark(now.statusDate != was.statusDate, P_StatusDate);
    return changed;
}

// The record of the original plan a current record comes from, when it has one.
template<typename Record>
const Record *originalOf(const Record &record,
                         const std::vector<std::shared_ptr<const Record>> &list)
{
    // A new record, or one whose sourceIndex is past the original list, has no original.
    // Assignments are matched by index alone; fields must also keep their fieldId and the other
    // records their uid, so a record whose key was edited counts as new.
    const std::uint32_t index = record.sourceIndex;
    if (index >= list.size())
        return nullptr;
    const Record *original = list[index].get();
    if constexpr (std::is_same_v<Record, Assignment>)
        return original;
    else if constexpr (std::is_same_v<Record, CustomField>)
        return original->fieldId == record.fieldId ? original : nullptr;
    else
        return original->uid == record.uid ? original : nullptr;
}

// Outline numbers: each task's level relative to the top of the outline; a jump of more than
// one level deeper counts as one, so every number names an existing parent.
std::vector<std::string> outlineNumbers(const std::vector<TaskPtr> &tasks)
{
    // The smallest level becomes depth 1. With no tasks the loop below never runs, so `top`
    // staying at its maximum does no harm.
    std::int64_t top = std::numeric_limits<std::int64_t>::max();
    for (const TaskPtr &task : tasks)
        top = std::min<std::int64_t>(top, task->outlineLevel);
    std::vector<std::string> numbers;
    numbers.reserve(tasks.size());
    std::vector<std::int64_t> counters;
    std::string number;
    for (const TaskPtr &task : tasks) {
        // Levels 1, 3, 2, 1 give "1", "1.1", "1.2", "2". The 3 is clamped to one below the current
        // depth, and the later 2 then continues that same counter.
        const std::int64_t relative = std::int64_t{task->outlineLevel} - top + 1;
        const auto depth = static_cast<std::size_t>(
            std::clamp<std::int64_t>(relative, 1, static_cast<std::int64_t>(counters.size()) + 1));
        // Shrinking drops the counters of deeper levels, so a new branch restarts its numbering.
        // Growing adds a 0 that the increment below turns into 1.
        counters.resize(depth, 0);
        ++counters[depth - 1];
        number.clear();
        for (std::size_t d = 0; d < depth; ++d) {
            if (d > 0)
                number += '.';
            char buffer[24];
            // 24 bytes hold any int64 in decimal, so to_chars cannot fail here.
            number.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, counters[d]).ptr);
        }
        numbers.push_back(number);
    }
    return numbers;
}

// For each task with tasks inside it: how many, a sum that tells which, and whether any of
// them is marked.
struct Subtree
{
    // Number of descendants, not only direct children.
    std::uint64_t count = 0;
    // Sum of the descendants' keys, so replacing one descendant with another of a different key
    // changes it even when the count stays the same.
    std::uint64_t sum = 0;
    // Whether any descendant satisfies the `marked` predicate.
    bool marked = false;
};

template<typename Key, typename Marked>
std::vector<Subtree> subtrees(const std::vector<TaskPtr> &tasks, Key key, Marked marked)
{
    // `open` is the stack of the current task's ancestors. Entries at the same or a deeper level
    // are popped, so each task adds itself to every open ancestor. Levels 1, 2, 3, 2 give task 0 a
    // count of 3, task 1 a count of 1, and 0 for the other two.
    std::vector<Subtree> out(tasks.size());
    std::vector<std::size_t> open;
    for (std::size_t j = 0; j < tasks.size(); ++j) {
        const int level = tasks[j]->outlineLevel;
        while (!open.empty() && tasks[open.back()]->outlineLevel >= level)
            open.pop_back();
        for (std::size_t a : open) {
            ++out[a].count;
            out[a].sum += key(j);
            out[a].marked = out[a].marked || marked(j);
        }
        open.push_back(j);
    }
    return out;
}

// ---- The elements the writer makes -------------------------------------------------------

enum class Head : std::uint8_t {
    // The header elements the writer can make, in the order kHead lists them.
    SaveVersion,
    Name,
    Title,
    ScheduleFromStart,
    StartDate,
    FinishDate,
    CurrencyCode,
    CalendarUID,
    DefaultStartTime,
    DefaultFinishTime,
    MinutesPerDay, // with MinutesPerWeek and DaysPerMonth
    DurationFormat,
    StatusDate,
    NewTasksAreManual,
    Fields,
    Calendars,
    Tasks,
    Resources,
    Assignments,
};

struct HeadElement
{
    Head element;
    std::string_view name;
    // A role of 0 ties the element to no header role: with a file it is only ever copied, never
    // made; without one it is always written.
    std::uint8_t role;
};

// Without a file, this is the order of the root's children. With a file, writeRoot uses it only to
// find what to make, and the layout rank decides the placement.
constexpr HeadElement kHead[] = {
    {Head::SaveVersion, "SaveVersion", 0},
    {Head::Name, "Name", layout::P_Name},
    {Head::Title, "Title", 0},
    {Head::ScheduleFromStart, "ScheduleFromStart", 0},
    {Head::StartDate, "StartDate", layout::P_StartDate},
    {Head::FinishDate, "FinishDate", layout::P_FinishDate},
    {Head::CurrencyCode, "CurrencyCode", layout::P_Currency},
    {Head::CalendarUID, "CalendarUID", 0},
    {Head::DefaultStartTime, "DefaultStartTime", 0},
    {Head::DefaultFinishTime, "DefaultFinishTime", 0},
    {Head::MinutesPerDay, "MinutesPerDay", layout::P_MinutesPerDay},
    {Head::DurationFormat, "DurationFormat", 0},
    {Head::StatusDate, "StatusDate", layout::P_StatusDate},
    {Head::NewTasksAreManual, "NewTasksAreManual", layout::P_NewTasksAreManual},
    {Head::Fields, "ExtendedAttributes", layout::P_Fields},
    {Head::Calendars, "Calendars", layout::P_Calendars},
    {Head::Tasks, "Tasks", layout::P_Tasks},
    {Head::Resources, "Resources", layout::P_Resources},
    {Head::Assignments, "Assignments", layout::P_Assignments},
};

enum class TaskElement : std::uint8_t {
    UID,
    ID,
    Name,
    Active,
    Manual,
    OutlineNumber,
    OutlineLevel,
    Priority,
    Start,
    Finish,
    Duration,
    DurationFormat,
    Milestone,
    Summary,
    Critical,
    TotalSlack,
    FixedCost,
    PercentComplete,
    Cost,
    ActualStart,
    ActualFinish,
    ConstraintType,
    ConstraintDate,
    Deadline,
    Notes,
    Links,
    Values,
    Baseline,
    // A WBS code that follows the outline number.
    WBS,
    // The project summary task's dates, from the project's.
    ProjectStart,
    ProjectFinish,
};

struct TaskElementInfo
{
    TaskElement element;
    std::string_view name;
    std::uint8_t role; // 0: written for a new task only
};

// The order in which a new task's elements are written. DurationFormat shares T_Duration, so the
// two are always rewritten together. WBS, ProjectStart and ProjectFinish have no entry here and
// are only made from inside writeTask's and writeProjectSummary's rebuilds.
constexpr TaskElementInfo kTaskElements[] = {
    {TaskElement::UID, "UID", layout::T_UID},
    {TaskElement::ID, "ID", layout::T_ID},
    {TaskElement::Name, "Name", layout::T_Name},
    {TaskElement::Active, "Active", 0},
    {TaskElement::Manual, "Manual", layout::T_Manual},
    {TaskElement::OutlineNumber, "OutlineNumber", layout::T_OutlineNumber},
    {TaskElement::OutlineLevel, "OutlineLevel", layout::T_OutlineLevel},
    {TaskElement::Priority, "Priority", layout::T_Priority},
    {TaskElement::Start, "Start", layout::T_Start},
    {TaskElement::Finish, "Finish", layout::T_Finish},
    {TaskElement::Duration, "Duration", layout::T_Duration},
    {TaskElement::DurationFormat, "DurationFormat", layout::T_Duration},
    {TaskElement::Milestone, "Milestone", layout::T_Milestone},
    {TaskElement::Summary, "Summary", layout::T_Summary},
    {TaskElement::Critical, "Critical", layout::T_Critical},
    {TaskElement::TotalSlack, "TotalSlack", layout::T_TotalSlack},
    {TaskElement::FixedCost, "FixedCost", layout::T_FixedCost},
    {TaskElement::PercentComplete, "PercentComplete", layout::T_PercentComplete},
    {TaskElement::Cost, "Cost", layout::T_Cost},
    {TaskElement::ActualStart, "ActualStart", layout::T_ActualStart},
    {TaskElement::ActualFinish, "ActualFinish", layout::T_ActualFinish},
    {TaskElement::ConstraintType, "ConstraintType", layout::T_ConstraintType},
    {TaskElement::ConstraintDate, "ConstraintDate", layout::T_ConstraintDate},
    {TaskElement::Deadline, "Deadline", layout::T_Deadline},
    {TaskElement::Notes, "Notes", layout::T_Notes},
    {TaskElement::Links, "PredecessorLink", layout::T_Links},
    {TaskElement::Values, "ExtendedAttribute", layout::T_Custom},
    {TaskElement::Baseline, "Baseline", layout::T_Baseline},
};

enum class ResourceElement : std::uint8_t {
    UID,
    ID,
    Name,
    Type,
    IsNull,
    Initials,
    MaterialLabel,
    Group,
    Email,
    MaxUnits,
    StandardRate,
    StandardRateFormat,
    OvertimeRate,
    OvertimeRateFormat,
    CostPerUse,
};

struct ResourceElementInfo
{
    ResourceElement element;
    std::string_view name;
    std::uint8_t role;
};

// IsNull has role 0 and is written for new resources only. The model's email is written under the
// file's element name EmailAddress.
constexpr ResourceElementInfo kResourceElements[] = {
    {ResourceElement::UID, "UID", layout::R_UID},
    {ResourceElement::ID, "ID", layout::R_ID},
    {ResourceElement::Name, "Name", layout::R_Name},
    {ResourceElement::Type, "Type", layout::R_Type},
    {ResourceElement::IsNull, "IsNull", 0},
    {ResourceElement::Initials, "Initials", layout::R_Initials},
    {ResourceElement::MaterialLabel, "MaterialLabel", layout::R_MaterialLabel},
    {ResourceElement::Group, "Group", layout::R_Group},
    {ResourceElement::Email, "EmailAddress", layout::R_Email},
    {ResourceElement::MaxUnits, "MaxUnits", layout::R_MaxUnits},
    {ResourceElement::StandardRate, "StandardRate", layout::R_StandardRate},
    {ResourceElement::StandardRateFormat, "StandardRateFormat", layout::R_StandardRateFormat},
    {ResourceElement::OvertimeRate, "OvertimeRate", layout::R_OvertimeRate},
    {ResourceElement::OvertimeRateFormat, "OvertimeRateFormat", layout::R_OvertimeRateFormat},
    {ResourceElement::CostPerUse, "CostPerUse", layout::R_CostPerUse},
};

enum class AssignmentElement : std::uint8_t { UID, TaskUID, ResourceUID, Units };

struct AssignmentElementInfo
{
    AssignmentElement element;
    std::string_view name;
    std::uint8_t role;
};

// The UID has role 0, so a rebuilt assignment keeps the file's UID and only a new one gets a
// number from emitAssignment.
constexpr AssignmentElementInfo kAssignmentElements[] = {
    {AssignmentElement::UID, "UID", 0},
    {AssignmentElement::TaskUID, "TaskUID", layout::A_TaskUID},
    {AssignmentElement::ResourceUID, "ResourceUID", layout::A_ResourceUID},
    {AssignmentElement::Units, "Units", layout::A_Units},
};

enum class FieldElement : std::uint8_t { FieldID, FieldName, CFType, Alias, ValueList };

struct FieldElementInfo
{
    FieldElement element;
    std::string_view name;
    std::uint8_t role;
};

constexpr FieldElementInfo kFieldElements[] = {
    {FieldElement::FieldID, "FieldID", layout::F_FieldID},
    {FieldElement::FieldName, "FieldName", layout::F_FieldName},
    {FieldElement::CFType, "CFType", layout::F_CFType},
    {FieldElement::Alias, "Alias", layout::F_Alias},
    {FieldElement::ValueList, "ValueList", layout::F_ValueList},
};

// One element of a record being rebuilt: the file's markup, or one the writer makes.
struct Item
{
    // Items sort by this layout rank first. At equal rank, made items come before the file's, and
    // `order` then keeps the insertion order among either kind.
    std::uint16_t rank = 0;
    bool made = false; // made by the writer: goes before the file's at the same place
    std::uint32_t order = 0;
    std::uint32_t a = 0; // the file's: span; made: element and detail
    // The file's: end of the span. Made: a detail for emit, which for a task's ExtendedAttribute
    // is the index of the value.
    std::uint32_t b = 0;
};

// The comparison std::sort uses in rebuild and writeRoot to interleave copied and made elements.
bool before(const Item &x, const Item &y)
{
    if (x.rank != y.rank)
        return x.rank < y.rank;
    if (x.made != y.made)
        return x.made;
    return x.order < y.order;
}

// The text of an element without child elements, for the few values the writer looks at
// (identifiers and codes, which hold no references).
std::string_view textOf(std::string_view text, const xml::Markup &element)
{
    // Takes the raw inner text, with no entity decoding, and trims XML whitespace at both ends.
    std::string_view inner = text.substr(element.inner, element.innerEnd - element.inner);
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!inner.empty() && space(inner.front()))
        inner.remove_prefix(1);
    while (!inner.empty() && space(inner.back()))
        inner.remove_suffix(1);
    return inner;
}

// The text of the first element of that name inside `element`.
std::string_view childText(std::string_view text, const xml::Markup &element, std::string_view name)
{
    // Returns an empty view when no child of that name is found, so a record without a FieldID or
    // TaskUID compares as an empty key.
    std::vector<xml::Markup> children;
    xml::elementsIn(text, element.inner, element.innerEnd, children);
    for (const xml::Markup &child : children) {
        if (child.name == name)
            return textOf(text, child);
    }
    return {};
}

// Used once per save: construct, call write() once, then read dropped(). It holds references to
// the project and the output buffer, which must outlive it.
class Writer
{
public:
    // The initialisers use m_day and m_carry, which are declared before the members that need
    // them, so member order matters. m_carry is null when the project was not read from a file,
    // and m_file is then null too.
    Writer(const Project &project, std::string &out)
        : m_project(project)
        , m_out(out)
        , m_day(workingDayOf(project))
        , m_defaultStart(clockText(m_day.startMinute()))
        , m_defaultFinish(clockText(m_day.finishMinute()))
        , m_carry(project.carry.get())
        , m_file(m_carry ? m_carry->file.get() : nullptr)
    {}

    void write();
    // Copies out the names of the left-out elements, sorted by std::set and each listed once.
    std::vector<std::string> dropped() const { return {m_dropped.begin(), m_dropped.end()}; }

private:
    void analyse();

    void writeRoot();
    void emitHead(int level, Head element);
    void writeFields(int level);
    void writeField(int level, std::size_t i);
    void emitField(int level, const CustomField &field, FieldElement element);
    void writeCalendars(int level);
    void writeModelCalendar(int level, std::string_view uid);
    void writeWorkingTimes(int level);
    void writeException(int level, const CalendarException &exception);
    void writeTasks(int level);
    void writeTask(int level, std::size_t i);
    void emitTask(int level, const Task &task, TaskElement element, std::uint32_t detail);
    void writeProjectSummary(int level, Span span);
    void writeResources(int level);
    void writeResource(int level, std::size_t i);
    void emitResource(int level, const Resource &resource, ResourceElement element);
    void writeAssignments(int level);
    void writeAssignment(int level, std::size_t i);
    void emitAssignment(int level, const Assignment &assignment, AssignmentElement element);

    // The records of a list in the plan's order, each followed by the file's elements of that
    // list that came after it in the file.
    template<typename WriteRecord, typename WriteExtra>
    void writeList(std::size_t count,
                   const std::vector<ExtraRecord> *extras,
                   WriteRecord writeRecord,
                   WriteExtra writeExtra);

    // A record the plan changed, or whose elements are out of order: the file's elements `keep`
    // accepts, and the writer's `items`, in the record's order.
    template<typename Keep, typename Emit>
    void rebuild(int level,
                 std::string_view name,
                 Span record,
                 layout::Kind kind,
                 std::vector<Item> items,
                 Keep keep,
                 Emit emit);
    void copy(int level, Span span);
    // The transparent std::less<> lets find take a string_view without building a string; a copy
    // is made only for a new name.
    void drop(std::string_view name)
    {
        if (m_dropped.find(name) == m_dropped.end())
            m_dropped.emplace(name);
    }

    // Two spaces per nesting level.
    void indent(int level) { m_out.append(static_cast<std::size_t>(level) * 2, ' '); }
    void startTag(int level, std::string_view name)
    {
        indent(level);
        m_out += '<';
        m_out += name;
        m_out += '>';
    }
    void endTag(std::string_view name)
    {
        m_out += "</";
        m_out += name;
        m_out += ">\n";
    }
    void open(int level, std::string_view name)
    {
        startTag(level, name);
        m_out += '\n';
    }
    void close(int level, std::string_view name)
    {
        indent(level);
        endTag(name);
    }

    // A value that needs no escaping (numbers, codes, dates built here).
    void raw(int level, std::string_view name, std::string_view value)
    {
        startTag(level, name);
        m_out += value;
        endTag(name);
    }

    // Text is left out when nothing remains of it after escaping.
    void text(int level, std::string_view name, std::string_view value)
    {
        if (value.empty())
            return;
        // The mark lets the start tag be rolled back when escaping left nothing, for example a
        // value made only of control characters, so no empty element is written.
        const std::size_t mark = m_out.size();
        startTag(level, name);
        const std::size_t body = m_out.size();
        appendEscaped(m_out, value);
        if (m_out.size() == body) {
            m_out.resize(mark);
            return;
        }
        endTag(name);
    }

    void optionalText(int level, std::string_view name, const std::optional<std::string> &value)
    {
        if (value)
            text(level, name, *value);
    }

    void integer(int level, std::string_view name, std::int64_t value)
    {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        raw(level, name, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }

    // Booleans go out as "1" or "0".
    void flag(int level, std::string_view name, bool value) { raw(level, name, value ? "1" : "0"); }

    // The shortest decimal text that reads back as the same number, never in exponent form.
    void decimal(int level, std::string_view name, double value)
    {
        // NaN and infinities are left out entirely.
        if (!std::isfinite(value))
            return;
        char buffer[400]; // the longest fixed form of a double is about 330 characters
        // to_chars in fixed format without a precision gives the shortest text that reads back
        // exactly: 0.1 gives "0.1" and 1e20 gives twenty-one digits.
        const auto result
            = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        raw(level, name, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }

    void decimal(int level, std::string_view name, const std::optional<double> &value)
    {
        if (value)
            decimal(level, name, *value);
    }

    // Hundredths of the currency unit, for amounts above zero.
    void cost(int level, std::string_view name, const std::optional<double> &amount)
    {
        // An amount of 0.125 becomes 12.5 hundredths, which rounds up to 13. Zero, negative or
        // absent amounts write nothing.
        if (amount && *amount > 0)
            integer(level, name, roundHalfUp(*amount * 100));
    }

    // The date with its own time of day, else the given default; nothing for a text that does
    // not start with a date.
    void dateTime(int level,
                  std::string_view name,
                  std::string_view value,
                  const std::array<char, 8> &defaultTime)
    {
        // A text with no leading date writes no element at all. When it has a date but no time,
        // the given default (the working day's start or finish) fills in the time.
        const auto day = datePart(value);
        if (!day)
            return;
        startTag(level, name);
        m_out += *day;
        m_out += 'T';
        if (const auto time = timeOfDay(value))
            m_out += *time;
        else
            m_out += view(defaultTime);
        endTag(name);
    }

    void optionalDateTime(int level,
                          std::string_view name,
                          const std::optional<std::string> &value,
                          const std::array<char, 8> &defaultTime)
    {
        if (value)
            dateTime(level, name, *value, defaultTime);
    }

    // Hours as "PT<h>H<m>M<s>S" in whole seconds, never below zero.
    void duration(int level, std::string_view name, double hours)
    {
        // 1.5 hours gives 5400 seconds, written as "PT1H30M0S". Negative values, NaN and
        // infinities all become "PT0H0M0S".
        std::int64_t seconds = std::isfinite(hours) ? roundHalfUp(hours * 3600) : 0;
        seconds = std::max<std::int64_t>(seconds, 0);
        startTag(level, name);
        m_out += "PT";
        const auto number = [&](std::int64_t n, char unit) {
            char buffer[24];
            m_out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
            m_out += unit;
        };
        number(seconds / 3600, 'H');
        number(seconds % 3600 / 60, 'M');
        number(seconds % 60, 'S');
        endTag(name);
    }

    const Project &m_project;
    std::string &m_out;
    const WorkingDay m_day;
    const std::array<char, 8> m_defaultStart;
    const std::array<char, 8> m_defaultFinish;
    const Carry *m_carry;
    const SourceFile *m_file;
    // Keyed by views into the project's field ids, so entries stay valid only while the project
    // does.
    std::unordered_map<std::string_view, FieldInfo> m_fields;
    std::set<std::string, std::less<>> m_dropped;
    // The order of the elements of rebuilt records, one per kind of record.
    std::array<layout::Sequence, 5> m_sequences{
        layout::Sequence{layout::Kind::Project}, layout::Sequence{layout::Kind::Task},
        layout::Sequence{layout::Kind::Resource}, layout::Sequence{layout::Kind::Assignment},
        layout::Sequence{layout::Kind::Field}};

    // Per record of the plan, when the plan came from a file: the original record, what an
    // edit changed (bits of layout roles) and what the file's elements that follow from it
    // must be left out (layout::Derived bits).
    std::uint32_t m_headChanged = 0;
    // These per-record vectors are indexed by position in the plan and are filled only by analyse,
    // so every reader checks m_file before indexing them.
    std::vector<const Task *> m_taskOriginal;
    std::vector<std::uint32_t> m_taskChanged;
    std::vector<std::uint8_t> m_taskDerived;
    std::vector<std::string> m_outline;
    std::vector<const Resource *> m_resourceOriginal;
    std::vector<std::uint32_t> m_resourceChanged;
    std::vector<std::uint8_t> m_resourceDerived;
    std::vector<const Assignment *> m_assignmentOriginal;
    std::vector<std::uint32_t> m_assignmentChanged;
    std::vector<std::uint8_t> m_assignmentDerived;
    std::vector<const CustomField *> m_fieldOriginal;
    std::vector<std::uint32_t> m_fieldChanged;
    // Uids of original tasks and resources the plan no longer has, viewing strings owned by the
    // original project; assignments left over in the file for them are not written back.
    std::unordered_set<std::string_view> m_goneTasks;
    std::unordered_set<std::string_view> m_goneResources;
    // Whether the file's project summary task must be rebuilt rather than copied, and whether its
    // Start and Finish take the project's own dates.
    bool m_summaryTouched = false;
    bool m_summaryStart = false;
    bool m_summaryFinish = false;
    // Starts at the largest assignment UID the file held and is raised once per new assignment
    // written.
    long long m_lastAssignmentUid = 0;

    // The task being written.
    std::size_t m_position = 0;
    // Views into m_outline, which write() fills before any task is written.
    std::string_view m_outlineNumber;
};

// The steps run in this order: analyse compares against m_outline, and the writers use m_fields
// and what analyse produced.
void Writer::write()
{
    for (const CustomFieldPtr &field : m_project.extendedAttributes) {
        // Task values look their field up by id; the first definition of an id wins.
        if (!field->fieldId.empty())
            m_fields.try_emplace(field->fieldId,
                                 FieldInfo{field->fieldType == CustomFieldType::DATE});
    }
    // Computed from the plan even without a file, since new tasks write OutlineNumber from it.
    m_outline = outlineNumbers(m_project.tasks);
    if (m_file)
        analyse();
    m_out += kDeclaration;
    m_out += kRootStart;
    writeRoot();
    m_out += kRootEnd;
}

// Fills the per-record vectors from a comparison of the plan with the original project kept in the
// carry. Resources go first, then assignments, then tasks, then assignments and resources again,
// because each step's derived bits feed on sets the earlier steps built.
void Writer::analyse()
{
    using namespace layout;
    const Project &was = m_carry->original;
    const Project &now = m_project;
    m_headChanged = headerChanges(now, was);
    m_lastAssignmentUid = m_file->largestAssignmentUid;

    // No original gives every bit set, which marks a new record. The same shared pointer means the
    // record was never edited, so no comparison is needed.
    for (const CustomFieldPtr &field : now.extendedAttributes) {
        const CustomField *original = originalOf(*field, was.extendedAttributes);
        m_fieldOriginal.push_back(original);
        m_fieldChanged.push_back(!original                 ? ~0u
                                 : original == field.get() ? 0u
                                                           : fieldChanges(*field, *original));
    }

    // Resources first: a changed rate or kind changes the figures of their assignments' tasks.
    std::vector<bool> resourcePresent(was.resources.size(), false);
    // Uids of resources whose rates or kind changed, so the tasks of their assignments count as
    // having changed inputs.
    std::unordered_set<std::string_view> repriced;
    for (std::size_t r = 0; r < now.resources.size(); ++r) {
        const Resource &resource = *now.resources[r];
        const Resource *original = originalOf(resource, was.resources);
        m_resourceOriginal.push_back(original);
        // A resource without an original keeps every bit set and is written as a new record.
        std::uint32_t changed = ~0u;
        if (original) {
            // Marks the original as still in the plan; the ones never marked are gone.
            resourcePresent[resource.sourceIndex] = true;
            changed = original == &resource ? 0u : resourceChanges(resource, *original);
            // emitResource writes the ID from the position, so a moved resource needs its ID
            // rewritten.
            if (r != resource.sourceIndex)
                changed |= bit(R_ID);
        }
        m_resourceChanged.push_back(changed);
        std::uint8_t derived = 0;
        if (original) {
            constexpr std::uint32_t rates = bit(R_StandardRate) | bit(R_StandardRateFormat)
                                            | bit(R_OvertimeRate) | bit(R_OvertimeRateFormat)
                                            | bit(R_CostPerUse);
            // A rate change makes the file's rate-derived figures stale, a MaxUnits change the
            // units-derived ones, and a kind change the kind-derived ones.
            if (changed & rates)
                derived |= D_Rates;
            if (changed & bit(R_MaxUnits))
                derived |= D_Units;
            if (changed & bit(R_Type))
                derived |= D_Kind;
            if (derived & (D_Rates | D_Kind))
                repriced.insert(resource.uid);
        }
        m_resourceDerived.push_back(derived);
    }
    // Originals no one matched were removed from the plan.
    for (std::size_t k = 0; k < was.resources.size(); ++k) {
        if (!resourcePresent[k])
            m_goneResources.insert(was.resources[k]->uid);
    }

    // Assignments: one made, removed or changed changes its task's and resource's figures.
    std::unordered_set<std::string_view> taskInputs;
    // Uids whose figures depend on assignments that were added, removed or changed.
    std::unordered_set<std::string_view> resourceInputs;
    std::vector<bool> assignmentPresent(was.assignments.size(), false);
    for (const AssignmentPtr &assignment : now.assignments) {
        const Assignment *original = originalOf(*assignment, was.assignments);
        // The first plan record matching an original takes it; later ones pointing at the same
        // source index are written as new records.
        if (original && assignmentPresent[assignment->sourceIndex])
            original = nullptr; // a second copy of one record is a new one
        std::uint32_t changed = ~0u;
        if (original) {
            assignmentPresent[assignment->sourceIndex] = true;
            changed = original == assignment.get() ? 0u : assignmentChanges(*assignment, *original);
        }
        m_assignmentOriginal.push_back(original);
        m_assignmentChanged.push_back(changed);
        // A new assignment has every bit set, so its task and resource count as changed inputs.
        // For a changed one, the task and resource it used to have count as well, since they lost
        // it.
        if (changed) {
            taskInputs.insert(assignment->taskUid);
            resourceInputs.insert(assignment->resourceUid);
            if (original) {
                taskInputs.insert(original->taskUid);
                resourceInputs.insert(original->resourceUid);
            }
        }
        // A repriced resource changes the cost of each task it is assigned to, even when the
        // assignment itself is untouched.
        if (repriced.count(assignment->resourceUid))
            taskInputs.insert(assignment->taskUid);
    }
    // A removed assignment changes the figures of the task and resource it belonged to.
    for (std::size_t k = 0; k < was.assignments.size(); ++k) {
        if (!assignmentPresent[k]) {
            taskInputs.insert(was.assignments[k]->taskUid);
            resourceInputs.insert(was.assignments[k]->resourceUid);
        }
    }

    // Tasks.
    const std::size_t n = now.tasks.size();
    // Stays true only when the counts match and every task is an original at its old index with
    // its old level; the outline numbers then cannot differ, and the comparison below is skipped.
    bool sameOutline = n == was.tasks.size();
    bool added = false;
    std::vector<bool> taskPresent(was.tasks.size(), false);
    m_taskOriginal.resize(n, nullptr);
    m_taskChanged.resize(n, ~0u);
    m_taskDerived.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Task &task = *now.tasks[i];
        const Task *original = originalOf(task, was.tasks);
        // A second copy of one original task is written as a new task.
        if (original && taskPresent[task.sourceIndex])
            original = nullptr;
        // New tasks keep every bit set; any new task also forces the project summary to be
        // rebuilt.
        if (!original) {
            sameOutline = false;
            added = true;
            continue;
        }
        taskPresent[task.sourceIndex] = true;
        m_taskOriginal[i] = original;
        // Tasks untouched by an edit share the original's pointer and get 0 without a
        // field-by-field comparison.
        m_taskChanged[i] = original == &task ? 0u : taskChanges(task, *original);
        sameOutline
            = sameOutline && task.sourceIndex == i && task.outlineLevel == original->outlineLevel;
    }
    for (std::size_t k = 0; k < was.tasks.size(); ++k) {
        if (!taskPresent[k])
            m_goneTasks.insert(was.tasks[k]->uid);
    }
    // Outline numbers of the original tasks are compared through each task's source index, so only
    // tasks whose number really moved are marked.
    if (!sameOutline) {
        const std::vector<std::string> before = outlineNumbers(was.tasks);
        for (std::size_t i = 0; i < n; ++i) {
            if (m_taskOriginal[i] && m_outline[i] != before[now.tasks[i]->sourceIndex])
                m_taskChanged[i] |= bit(T_OutlineNumber);
        }
    }

    // What each task's figures are worked out from changed: its own schedule, its
    // assignments, or for a summary the tasks inside it.
    std::vector<bool> inputs(n, false);
    bool anyInputs = false;
    for (std::size_t i = 0; i < n; ++i) {
        // New tasks, edits to schedule inputs and assignment changes all make a task's own figures
        // stale.
        inputs[i] = !m_taskOriginal[i] || (m_taskChanged[i] & kScheduleInputs)
                    || taskInputs.count(now.tasks[i]->uid);
        anyInputs = anyInputs || inputs[i];
    }
    std::vector<bool> rollup(n, false);
    // Summary roll-ups can only change when some task's inputs changed or the outline moved.
    if (anyInputs || !sameOutline) {
        const std::vector<Subtree> current = subtrees(
            now.tasks,
            [&](std::size_t j) -> std::uint64_t {
                // Original tasks are keyed by source index plus 1, matching the keys of
                // `previous`, so an unchanged subtree gets equal sums. New tasks are keyed from
                // 2^40 upward so they stay apart from those keys.
                return m_taskOriginal[j] ? now.tasks[j]->sourceIndex + 1ull : (1ull << 40) + j;
            },
            [&](std::size_t j) { return bool(inputs[j]); });
        const std::vector<Subtree> previous = subtrees(
            was.tasks, [](std::size_t k) -> std::uint64_t { return k + 1; },
            [](std::size_t) { return false; });
        for (std::size_t i = 0; i < n; ++i) {
            // New tasks are skipped. So are tasks with no descendants now that were not summaries
            // before; a former summary that lost all its tasks is still compared, for example a
            // count of 3 then against 0 now.
            if (!m_taskOriginal[i] || (current[i].count == 0 && !m_taskOriginal[i]->isSummary))
                continue;
            const Subtree &then = previous[now.tasks[i]->sourceIndex];
            // A summary must be redone when a task under it changed, or when the set of tasks
            // under it changed in number or in membership.
            rollup[i]
                = current[i].marked || current[i].count != then.count || current[i].sum != then.sum;
        }
    }
    std::unordered_set<std::string_view> rescheduled;
    bool anyRescheduled = false;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t derived = 0;
        // Rescheduled tasks also lose their slack; a change to slack inputs alone affects only
        // slack.
        if (inputs[i] || rollup[i])
            derived |= D_Schedule | D_Slack;
        if (m_taskChanged[i] & kSlackInputs)
            derived |= D_Slack;
        if (m_taskOriginal[i] && (m_taskChanged[i] & bit(T_OutlineNumber)))
            derived |= D_Outline;
        m_taskDerived[i] = derived;
        // The set is used below to mark the assignments of these tasks.
        if (derived & D_Schedule) {
            rescheduled.insert(now.tasks[i]->uid);
            anyRescheduled = true;
        }
    }

    // Assignments follow their task's schedule and their own units; resources total their
    // assignments.
    for (std::size_t j = 0; j < now.assignments.size(); ++j) {
        const Assignment &assignment = *now.assignments[j];
        // An assignment's figures follow its task's schedule, so one that is unchanged itself
        // still loses its derived elements when its task was rescheduled; its resource's totals
        // then follow.
        const bool derived = m_assignmentChanged[j] || rescheduled.count(assignment.taskUid);
        m_assignmentDerived.push_back(derived ? D_Schedule : 0);
        if (derived)
            resourceInputs.insert(assignment.resourceUid);
    }
    // Resources only roll up once all assignment changes are known, which is why this pass comes
    // last.
    for (std::size_t r = 0; r < now.resources.size(); ++r) {
        if (m_resourceOriginal[r] && resourceInputs.count(now.resources[r]->uid))
            m_resourceDerived[r] |= D_Rollup;
    }

    // The project summary task takes the project's dates only where the header's own dates
    // changed; any other change touches only its totals.
    m_summaryStart = (m_headChanged & bit(P_StartDate)) != 0;
    m_summaryFinish = (m_headChanged & bit(P_FinishDate)) != 0;
    m_summaryTouched
        = anyRescheduled || added || !m_goneTasks.empty() || m_summaryStart || m_summaryFinish;
}

// Copies a span of the source text as one line at the given indent. When the file needs cleaning,
// the markup goes through xml::cleanMarkup with the file's entities instead of verbatim.
void Writer::copy(int level, Span span)
{
    indent(level);
    if (m_file->needsCleaning)
        xml::cleanMarkup(m_out, m_file->at(span), m_file->entities);
    else
        m_out += m_file->at(span);
    m_out += '\n';
}

template<typename Keep, typename Emit>
void Writer::rebuild(int level,
                     std::string_view name,
                     Span record,
                     layout::Kind kind,
                     std::vector<Item> items,
                     Keep keep,
                     Emit emit)
{
    // Re-reads the record's child elements from the source text and walks them through the layout
    // sequence of its kind. `keep` decides which to copy and may push further made items; all
    // items are then sorted with `before` and written inside a fresh start and end tag.
    const std::string_view text = *m_file->text;
    const xml::Markup markup = xml::elementAt(text, record.begin, record.end);
    std::vector<xml::Markup> children;
    xml::elementsIn(text, markup.inner, markup.innerEnd, children);
    // One Sequence per kind is reused across records; start() is called for each record so the
    // walk begins afresh.
    layout::Sequence &sequence = m_sequences[static_cast<std::size_t>(kind)].start();
    std::uint32_t order = 0;
    for (const xml::Markup &child : children) {
        const layout::Slot slot = sequence.next(child.name);
        if (!keep(children, child, slot, items))
            continue;
        // File items are numbered in the order they are kept, so at equal rank they stay in the
        // file's order.
        items.push_back({slot.rank, false, order++, static_cast<std::uint32_t>(child.begin),
                         static_cast<std::uint32_t>(child.end)});
    }
    std::sort(items.begin(), items.end(), before);
    Writer::open(level, name);
    for (const Item &item : items) {
        if (item.made)
            emit(level + 1, item);
        else
            copy(level + 1, {item.a, item.b});
    }
    Writer::close(level, name);
}

// `extras` must be sorted by `after`, which equal_range needs: 0 means before the first record, k
// + 1 means after source record k. writeRecord returns the source index it wrote, or kNoSource for
// a new record. With extras at 0 and 3, the first goes before every record and the second right
// after whichever plan record came from source 2.
template<typename WriteRecord, typename WriteExtra>
void Writer::writeList(std::size_t count,
                       const std::vector<ExtraRecord> *extras,
                       WriteRecord writeRecord,
                       WriteExtra writeExtra)
{
    if (!extras || extras->empty()) {
        for (std::size_t i = 0; i < count; ++i)
            writeRecord(i);
        return;
    }
    std::vector<bool> written(extras->size(), false);
    // The flags stop an extra from being written twice when two plan records return the same
    // source.
    const auto writeAfter = [&](std::uint32_t after) {
        const auto range = std::equal_range(
            extras->begin(), extras->end(), ExtraRecord{{}, after},
            [](const ExtraRecord &a, const ExtraRecord &b) { return a.after < b.after; });
        for (auto it = range.first; it != range.second; ++it) {
            const auto e = static_cast<std::size_t>(it - extras->begin());
            if (!written[e]) {
                written[e] = true;
                writeExtra(e);
            }
        }
    };
    writeAfter(0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t source = writeRecord(i);
        if (source != kNoSource)
            writeAfter(source + 1);
    }
    // What followed a record the plan no longer has goes last.
    for (std::size_t e = 0; e < extras->size(); ++e) {
        if (!written[e])
            writeExtra(e);
    }
}

// ---- The project -------------------------------------------------------------------------

void Writer::writeRoot()
{
    // Without a file, every kHead element is emitted in table order.
    if (!m_file) {
        for (const HeadElement &element : kHead)
            emitHead(1, element.element);
        return;
    }
    using namespace layout;
    std::vector<Item> items;
    std::uint32_t order = 0;
    // Which list containers the file's header already had, so they are not made a second time.
    std::array<bool, P_RoleCount> present{};
    for (const HeaderPiece &piece : m_file->header) {
        // List containers are always remade at the file's rank, because their contents are written
        // record by record and not copied whole.
        if (piece.role >= P_Fields) {
            const auto element
                = std::find_if(std::begin(kHead), std::end(kHead),
                               [&](const HeadElement &h) { return h.role == piece.role; });
            items.push_back(
                {piece.rank, true, order++, static_cast<std::uint32_t>(element->element), 0});
            present[piece.role] = true;
            continue;
        }
        // A changed header value's element is dropped here, and the loop below makes the plan's
        // value.
        if (piece.role != 0 && (m_headChanged & bit(piece.role)))
            continue; // the plan's value replaces it
        // Unchanged values and role-0 pieces are copied as they were, at their own rank.
        items.push_back({piece.rank, false, order++, piece.span.begin, piece.span.end});
    }
    // A list is needed when the plan has records of it, or when the file had extra elements in it
    // to carry.
    const bool fields = !m_project.extendedAttributes.empty() || !m_file->fieldExtras.empty();
    const bool resources = !m_project.resources.empty() || !m_file->resourceExtras.empty();
    const bool assignments = !m_project.assignments.empty() || !m_file->assignmentExtras.empty();
    for (const HeadElement &element : kHead) {
        bool wanted = false;
        // Calendars and Tasks are always written, even when empty; the other lists only when
        // needed.
        if (element.role >= P_Fields)
            wanted = !present[element.role]
                     && (element.role == P_Calendars || element.role == P_Tasks
                         || (element.role == P_Fields && fields)
                         || (element.role == P_Resources && resources)
                         || (element.role == P_Assignments && assignments));
        else if (element.role != 0)
            wanted = (m_headChanged & bit(element.role)) != 0;
        // Made elements take the rank the layout gives their name, so they land where the format
        // expects them among the copied ones.
        if (wanted)
            items.push_back({rankOf(Kind::Project, element.name), true, order++,
                             static_cast<std::uint32_t>(element.element), 0});
    }
    std::sort(items.begin(), items.end(), before);
    for (const Item &item : items) {
        if (item.made)
            emitHead(1, static_cast<Head>(item.a));
        else
            copy(1, {item.a, item.b});
    }
}

// With a file, writeRoot only asks for a list that is needed, so `plain` gates the empty-list
// checks to the no-file case.
void Writer::emitHead(int level, Head element)
{
    const bool plain = !m_file;
    switch (element) {
    case Head::SaveVersion: integer(level, "SaveVersion", 14); break;
    case Head::Name: text(level, "Name", m_project.name); break;
    case Head::Title: text(level, "Title", m_project.name); break;
    case Head::ScheduleFromStart: flag(level, "ScheduleFromStart", true); break;
    case Head::StartDate: dateTime(level, "StartDate", m_project.startDate, m_defaultStart); break;
    case Head::FinishDate: dateTime(level, "FinishDate", m_project.endDate, m_defaultFinish); break;
    // Trims XML whitespace and upper-cases ASCII letters, so " usd " becomes "USD". A code empty
    // after trimming writes nothing.
    case Head::CurrencyCode:
        if (m_project.currency) {
            std::string code = *m_project.currency;
            const auto space
                = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
            code.erase(code.begin(), std::find_if_not(code.begin(), code.end(), space));
            code.erase(std::find_if_not(code.rbegin(), code.rend(), space).base(), code.end());
            for (char &c : code) {
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            }
            text(level, "CurrencyCode", code);
        }
        break;
    // Matches the uid "1" that writeCalendars gives the calendar it builds for a project without a
    // file calendar.
    case Head::CalendarUID: integer(level, "CalendarUID", 1); break;
    case Head::DefaultStartTime: raw(level, "DefaultStartTime", view(m_defaultStart)); break;
    case Head::DefaultFinishTime: raw(level, "DefaultFinishTime", view(m_defaultFinish)); break;
    case Head::MinutesPerDay:
        // All three are omitted when the working day has no length; 480 minutes per day gives 2400
        // per week.
        if (m_day.minutesPerDay) {
            integer(level, "MinutesPerDay", *m_day.minutesPerDay);
            integer(level, "MinutesPerWeek", std::int64_t{*m_day.minutesPerDay} * 5);
            integer(level, "DaysPerMonth", 20);
        }
        break;
    case Head::DurationFormat: integer(level, "DurationFormat", 7); break;
    case Head::StatusDate:
        // A status date without its own time takes the end of the working day.
        optionalDateTime(level, "StatusDate", m_project.statusDate, m_defaultFinish);
        break;
    case Head::NewTasksAreManual:
        flag(level, "NewTasksAreManual", m_project.newTasksAreManual);
        break;
    case Head::Fields:
        if (!plain || !m_project.extendedAttributes.empty())
            writeFields(level);
        break;
    case Head::Calendars: writeCalendars(level); break;
    case Head::Tasks: writeTasks(level); break;
    case Head::Resources:
        if (!plain || !m_project.resources.empty())
            writeResources(level);
        break;
    case Head::Assignments:
        if (!plain || !m_project.assignments.empty())
            writeAssignments(level);
        break;
    }
}

// ---- Custom field definitions ------------------------------------------------------------

void Writer::writeFields(int level)
{
    open(level, "ExtendedAttributes");
    writeList(
        m_project.extendedAttributes.size(), m_file ? &m_file->fieldExtras : nullptr,
        [&](std::size_t i) {
            writeField(level + 1, i);
            const CustomField *original = m_file ? m_fieldOriginal[i] : nullptr;
            return original ? m_project.extendedAttributes[i]->sourceIndex : kNoSource;
        },
        [&](std::size_t e) { copy(level + 1, m_file->fieldExtras[e].span); });
    close(level, "ExtendedAttributes");
}

void Writer::writeField(int level, std::size_t i)
{
    const CustomField &field = *m_project.extendedAttributes[i];
    // A field without an id writes nothing, but writeFields still returns its source, so extras
    // that followed it keep their place.
    if (field.fieldId.empty())
        return;
    const CustomField *original = m_file ? m_fieldOriginal[i] : nullptr;
    // New fields are written whole, in kFieldElements order.
    if (!original) {
        open(level, "ExtendedAttribute");
        for (const FieldElementInfo &element : kFieldElements)
            emitField(level + 1, field, element.element);
        close(level, "ExtendedAttribute");
        return;
    }
    const std::uint32_t changed = m_fieldChanged[i];
    const SourceRecord &record = m_file->fields[field.sourceIndex];
    // Untouched and already in layout order: copied verbatim.
    if (changed == 0 && record.inOrder) {
        copy(level, record.span);
        return;
    }
    std::vector<Item> items;
    std::uint32_t order = 0;
    // Only the roles an edit changed are made anew; everything else comes from the file.
    for (const FieldElementInfo &element : kFieldElements) {
        if (changed & bit(element.role))
            items.push_back({layout::rankOf(layout::Kind::Field, element.name), true, order++,
                             static_cast<std::uint32_t>(element.element), 0});
    }
    rebuild(
        level, "ExtendedAttribute", record.span, layout::Kind::Field, std::move(items),
        [&](const std::vector<xml::Markup> &, const xml::Markup &, layout::Slot slot,
            std::vector<Item> &) { return slot.role == 0 || !(changed & bit(slot.role)); },
        [&](int at, const Item &item) { emitField(at, field, static_cast<FieldElement>(item.a)); });
}

void Writer::emitField(int level, const CustomField &field, FieldElement element)
{
    switch (element) {
    case FieldElement::FieldID: text(level, "FieldID", field.fieldId); break;
    case FieldElement::FieldName: optionalText(level, "FieldName", field.fieldName); break;
    case FieldElement::CFType: optionalText(level, "CFType", field.cfType); break;
    case FieldElement::Alias: text(level, "Alias", field.name); break;
    // Nothing is written when the field has neither a value list nor options.
    case FieldElement::ValueList: {
        const std::vector<ChoiceEntry> choices = choicesOf(field);
        if (choices.empty())
            break;
        open(level, "ValueList");
        for (const ChoiceEntry &choice : choices) {
            open(level + 1, "Value");
            text(level + 2, "ID", choice.id);
            text(level + 2, "Value", choice.text);
            close(level + 1, "Value");
        }
        close(level, "ValueList");
        break;
    }
    }
}

// ---- Calendars ---------------------------------------------------------------------------

void Writer::writeCalendars(int level)
{
    open(level, "Calendars");
    // Whether the file's header had a Calendars element; if not, one calendar is built from the
    // model.
    const bool fileHasCalendars = m_file
                                  && std::any_of(m_file->header.begin(), m_file->header.end(),
                                                 [](const HeaderPiece &piece) {
                                                     return piece.role == layout::P_Calendars;
                                                 });
    if (fileHasCalendars) {
        // The file's calendars keep their identifiers, so every reference to one still holds.
        for (std::size_t k = 0; k < m_file->calendars.size(); ++k) {
            // Only the project calendar is replaced, and only when the plan's calendar object
            // differs from the original's. Every other calendar is copied, and the replacement
            // keeps the model calendar's uid.
            if (k == m_file->projectCalendar && m_project.calendar
                && m_project.calendar != m_carry->original.calendar)
                writeModelCalendar(level + 1, m_project.calendar->uid);
            else
                copy(level + 1, m_file->calendars[k]);
        }
    } else {
        // Uses the uid that the header's CalendarUID points at.
        writeModelCalendar(level + 1, "1");
    }
    close(level, "Calendars");
}

void Writer::writeWorkingTimes(int level)
{
    open(level, "WorkingTimes");
    // Block k spans bounds[2k] to bounds[2k + 1]; every working weekday gets the same blocks.
    for (int block = 0; block < m_day.blockCount; ++block) {
        open(level + 1, "WorkingTime");
        raw(level + 2, "FromTime",
            view(clockText(m_day.bounds[static_cast<std::size_t>(block * 2)])));
        raw(level + 2, "ToTime",
            view(clockText(m_day.bounds[static_cast<std::size_t>(block * 2 + 1)])));
        close(level + 1, "WorkingTime");
    }
    close(level, "WorkingTimes");
}

void Writer::writeModelCalendar(int level, std::string_view uid)
{
    // A missing calendar still produces a complete one named "Standard" with the default weekdays.
    const ProjectCalendar *calendar = m_project.calendar.get();
    open(level, "Calendar");
    text(level + 1, "UID", uid);
    text(level + 1, "Name",
         calendar && !calendar->name.empty() ? std::string_view(calendar->name)
                                             : std::string_view("Standard"));
    flag(level + 1, "IsBaseCalendar", true);
    integer(level + 1, "BaseCalendarUID", -1);

    // An empty weekday list means Monday to Friday, as everywhere else in the program.
    std::array<bool, 7> working{false, true, true, true, true, true, false};
    if (calendar && !calendar->workDays.empty()) {
        working.fill(false);
        for (int day : calendar->workDays) {
            // Day numbers outside 0 to 6 are skipped, so a list holding only such numbers leaves
            // every day non-working.
            if (day >= 0 && day <= 6)
                working[static_cast<std::size_t>(day)] = true;
        }
    }
    open(level + 1, "WeekDays");
    for (int day = 0; day < 7; ++day) {
        open(level + 2, "WeekDay");
        // DayType runs from 1 to 7 over indexes 0 to 6.
        integer(level + 3, "DayType", day + 1);
        flag(level + 3, "DayWorking", working[static_cast<std::size_t>(day)]);
        // Working times are written only for working days.
        if (working[static_cast<std::size_t>(day)])
            writeWorkingTimes(level + 3);
        close(level + 2, "WeekDay");
    }
    close(level + 1, "WeekDays");

    if (calendar && !calendar->exceptions.empty()) {
        open(level + 1, "Exceptions");
        // A file may hold one exception twice, once in the old dated-weekday form without a
        // type. Written with the default type they would be duplicates, which reading drops;
        // leaving them out here keeps a second save identical to the first.
        std::unordered_set<std::string> written;
        std::string key;
        for (const CalendarException &exception : calendar->exceptions) {
            // Exceptions without both dates are skipped; writeException relies on this, since it
            // reads from and to when no full date-time is set.
            if (!exception.from || !exception.to)
                continue;
            key.clear();
            // Each part is followed by a separator, and an absent part gets a marker of its own,
            // so an absent value and an empty one give different keys.
            for (const std::optional<std::string> *part :
                 {&exception.from, &exception.to, &exception.monthDay, &exception.month}) {
                key += *part ? **part : std::string_view("\x1E");
                key += '\x1F';
            }
            // Uses the same default type as writeException, so a typeless exception and one of
            // type "1" give the same key.
            key += exception.type.value_or("1");
            key += exception.working ? '1' : '0';
            if (!written.insert(key).second)
                continue;
            writeException(level + 2, exception);
        }
        close(level + 1, "Exceptions");
    }
    close(level, "Calendar");
}

void Writer::writeException(int level, const CalendarException &e)
{
    open(level, "Exception");
    text(level + 1, "EnteredByOccurrences", e.enteredByOccurrences.value_or("0"));
    open(level + 1, "TimePeriod");
    // A full date-time wins. Otherwise the day runs from midnight to 23:59 of the given dates.
    text(level + 2, "FromDate", e.fromDateTime ? *e.fromDateTime : *e.from + "T00:00:00");
    text(level + 2, "ToDate", e.toDateTime ? *e.toDateTime : *e.to + "T23:59:00");
    close(level + 1, "TimePeriod");
    text(level + 1, "Occurrences", e.occurrences.value_or("1"));
    optionalText(level + 1, "Name", e.name);
    text(level + 1, "Type", e.type.value_or("1"));
    optionalText(level + 1, "Period", e.period);
    optionalText(level + 1, "DaysOfWeek", e.daysOfWeek);
    optionalText(level + 1, "MonthItem", e.monthItem);
    optionalText(level + 1, "MonthPosition", e.monthPosition);
    optionalText(level + 1, "Month", e.month);
    optionalText(level + 1, "MonthDay", e.monthDay);
    flag(level + 1, "DayWorking", e.working);
    // Times are written only for a working exception that has at least one.
    if (e.working && e.workingTimes && !e.workingTimes->empty()) {
        open(level + 1, "WorkingTimes");
        for (const WorkingTime &time : *e.workingTimes) {
            open(level + 2, "WorkingTime");
            text(level + 3, "FromTime", time.from);
            text(level + 3, "ToTime", time.to);
            close(level + 2, "WorkingTime");
        }
        close(level + 1, "WorkingTimes");
    }
    close(level, "Exception");
}

// ---- Tasks -------------------------------------------------------------------------------

void Writer::writeTasks(int level)
{
    // The task extras include the file's project summary task, at index projectSummary.
    open(level, "Tasks");
    writeList(
        m_project.tasks.size(), m_file ? &m_file->taskExtras : nullptr,
        [&](std::size_t i) {
            writeTask(level + 1, i);
            return m_file && m_taskOriginal[i] ? m_project.tasks[i]->sourceIndex : kNoSource;
        },
        [&](std::size_t e) {
            // The summary task is copied verbatim unless analyse found something that makes its
            // dates or totals stale.
            if (e == m_file->projectSummary && m_summaryTouched)
                writeProjectSummary(level + 1, m_file->taskExtras[e].span);
            else
                copy(level + 1, m_file->taskExtras[e].span);
        });
    close(level, "Tasks");
}

void Writer::writeTask(int level, std::size_t i)
{
    using namespace layout;
    const Task &task = *m_project.tasks[i];
    // Set before any element is emitted, since emitTask reads both for ID, OutlineNumber and WBS.
    m_position = i + 1;
    m_outlineNumber = m_outline[i];
    const Task *original = m_file ? m_taskOriginal[i] : nullptr;
    // New tasks are written whole, with one ExtendedAttribute per custom value.
    if (!original) {
        open(level, "Task");
        for (const TaskElementInfo &element : kTaskElements) {
            if (element.element == TaskElement::Values) {
                for (std::size_t v = 0; v < task.extendedValues.size(); ++v)
                    emitTask(level + 1, task, TaskElement::Values, static_cast<std::uint32_t>(v));
            } else {
                emitTask(level + 1, task, element.element, 0);
            }
        }
        close(level, "Task");
        return;
    }
    const std::uint32_t changed = m_taskChanged[i];
    const std::uint8_t derived = m_taskDerived[i];
    const SourceRecord &record = m_file->tasks[task.sourceIndex];
    // Copied verbatim only when nothing changed, nothing derived went stale, and the elements are
    // in layout order.
    if (changed == 0 && derived == 0 && record.inOrder) {
        copy(level, record.span);
        return;
    }

    // The custom fields whose value an edit changed.
    std::unordered_set<std::string_view> values;
    if (changed & bit(T_Custom)) {
        const auto valueOf = [](const Task &t, std::string_view fieldId) -> const std::string * {
            for (const CustomValue &v : t.extendedValues) {
                if (v.fieldId == fieldId)
                    return &v.value;
            }
            return nullptr;
        };
        for (const Task *side : {&task, original}) {
            for (const CustomValue &v : side->extendedValues) {
                const std::string *a = valueOf(task, v.fieldId);
                const std::string *b = valueOf(*original, v.fieldId);
                if (!a || !b || *a != *b)
                    values.insert(v.fieldId);
            }
        }
    }

    std::vector<Item> items;
    std::uint32_t order = 0;
    for (const TaskElementInfo &element : kTaskElements) {
        // Role-0 elements such as Active are never remade for a task matched to the file.
        if (element.role == 0 || !(changed & bit(element.role)))
            continue;
        const std::uint16_t rank = rankOf(Kind::Task, element.name);
        if (element.element == TaskElement::Values) {
            for (std::size_t v = 0; v < task.extendedValues.size(); ++v) {
                // Only the changed custom values are remade; unchanged ones stay as the file's
                // elements.
                if (values.count(task.extendedValues[v].fieldId))
                    items.push_back({rank, true, order++,
                                     static_cast<std::uint32_t>(TaskElement::Values),
                                     static_cast<std::uint32_t>(v)});
            }
        } else {
            items.push_back({rank, true, order++, static_cast<std::uint32_t>(element.element), 0});
        }
    }

    // The baseline the model reads: the first numbered 0, else the first.
    const std::string_view text = *m_file->text;
    // Found once, at the first Baseline child, and points into the sibling vector that rebuild
    // keeps alive for the whole walk.
    const xml::Markup *baseline = nullptr;
    bool baselineFound = false;
    rebuild(
        level, "Task", record.span, Kind::Task, std::move(items),
        [&](const std::vector<xml::Markup> &siblings, const xml::Markup &child, Slot slot,
            std::vector<Item> &made) {
            std::uint8_t role = slot.role;
            // Only the chosen Baseline takes the T_Baseline role, so it follows the model's
            // baseline; other Baselines stay carried.
            if (role == kCarried && child.name == "Baseline") {
                if (!baselineFound) {
                    baselineFound = true;
                    for (const xml::Markup &candidate : siblings) {
                        if (candidate.name != "Baseline")
                            continue;
                        if (childText(text, candidate, "Number") == "0") {
                            baseline = &candidate;
                            break;
                        }
                        if (!baseline)
                            baseline = &candidate;
                    }
                }
                if (&child == baseline)
                    role = T_Baseline;
            }
            // A file custom value is kept unless its field's value changed.
            if (role == T_Custom)
                return !values.count(childText(text, child, "FieldID"));
            // Modelled elements are kept unless an edit changed their role.
            if (role != kCarried)
                return !(changed & bit(role));
            // A carried element derived from changed inputs is left out and reported. The
            // exception is a WBS equal to the file's OutlineNumber whose outline moved: it is
            // remade from the new outline number.
            if (slot.derived & derived) {
                // A WBS code that is the outline number follows it; any other is left out.
                const auto outlineNumber
                    = std::find_if(siblings.begin(), siblings.end(),
                                   [](const xml::Markup &m) { return m.name == "OutlineNumber"; });
                if ((derived & D_Outline) && child.name == "WBS" && outlineNumber != siblings.end()
                    && textOf(text, child) == textOf(text, *outlineNumber))
                    made.push_back(
                        {slot.rank, true, 0, static_cast<std::uint32_t>(TaskElement::WBS), 0});
                else
                    drop(child.name);
                return false;
            }
            // Carried elements not affected by any change are copied unchanged.
            return true;
        },
        [&](int at, const Item &item) {
            emitTask(at, task, static_cast<TaskElement>(item.a), item.b);
        });
}

// The file's project summary task, rebuilt. Start and Finish take the project's dates when those
// changed, and schedule-derived elements and totals are dropped and reported, since they would no
// longer match the tasks.
void Writer::writeProjectSummary(int level, Span span)
{
    using namespace layout;
    std::vector<Item> items;
    if (m_summaryStart)
        items.push_back({rankOf(Kind::Task, "Start"), true, 0,
                         static_cast<std::uint32_t>(TaskElement::ProjectStart), 0});
    if (m_summaryFinish)
        items.push_back({rankOf(Kind::Task, "Finish"), true, 1,
                         static_cast<std::uint32_t>(TaskElement::ProjectFinish), 0});
    // The project's totals and dates come from its tasks.
    static const std::unordered_set<std::string_view> totals
        = {"Duration", "DurationFormat", "Cost", "TotalSlack", "Critical"};
    rebuild(
        level, "Task", span, Kind::Task, std::move(items),
        [&](const std::vector<xml::Markup> &, const xml::Markup &child, Slot slot,
            std::vector<Item> &) {
            const std::string_view name = child.name;
            if ((name == "Start" && m_summaryStart) || (name == "Finish" && m_summaryFinish))
                return false;
            // Roll-up totals are dropped whatever their layout slot says.
            if ((slot.derived & D_Schedule) || totals.count(name)) {
                drop(name);
                return false;
            }
            return true;
        },
        [&](int at, const Item &item) {
            if (static_cast<TaskElement>(item.a) == TaskElement::ProjectStart)
                dateTime(at, "Start", m_project.startDate, m_defaultStart);
            else
                dateTime(at, "Finish", m_project.endDate, m_defaultFinish);
        });
}

void Writer::emitTask(int level, const Task &task, TaskElement element, std::uint32_t detail)
{
    const auto &start = m_defaultStart;
    const auto &finish = m_defaultFinish;
    switch (element) {
    case TaskElement::UID: text(level, "UID", task.uid); break;
    case TaskElement::ID:
        // A numeric id is kept as it is; any other becomes the task's 1-based position.
        if (allDigits(task.id))
            raw(level, "ID", task.id);
        else
            integer(level, "ID", static_cast<std::int64_t>(m_position));
        break;
    case TaskElement::Name: {
        // A name that is empty, or empty after escaping, becomes "Untitled Task", so every task
        // has a Name.
        const std::size_t mark = m_out.size();
        text(level, "Name", task.name);
        if (m_out.size() == mark)
            raw(level, "Name", "Untitled Task");
        break;
    }
    case TaskElement::Active: flag(level, "Active", true); break;
    case TaskElement::Manual: flag(level, "Manual", task.isManual); break;
    case TaskElement::OutlineNumber: raw(level, "OutlineNumber", m_outlineNumber); break;
    case TaskElement::OutlineLevel: integer(level, "OutlineLevel", task.outlineLevel); break;
    case TaskElement::Priority:
        // Priority is clamped to 0..1000 and percent complete, below, to 0..100.
        integer(level, "Priority", std::clamp(task.priority, 0, 1000));
        break;
    case TaskElement::Start: optionalDateTime(level, "Start", task.start, start); break;
    case TaskElement::Finish: optionalDateTime(level, "Finish", task.finish, finish); break;
    case TaskElement::Duration:
    case TaskElement::DurationFormat: {
        // Duration and DurationFormat share this test, so they appear together or not at all. A
        // milestone with no duration gets PT0H0M0S.
        const bool hasDuration = task.estimatedHours && std::isfinite(*task.estimatedHours);
        if (!hasDuration && !task.isMilestone)
            break;
        if (element == TaskElement::Duration)
            duration(level, "Duration", hasDuration ? *task.estimatedHours : 0.0);
        else
            integer(level, "DurationFormat", 7);
        break;
    }
    case TaskElement::Milestone: flag(level, "Milestone", task.isMilestone); break;
    case TaskElement::Summary: flag(level, "Summary", task.isSummary); break;
    case TaskElement::Critical: flag(level, "Critical", task.isCritical); break;
    case TaskElement::TotalSlack:
        // Written in tenths of a minute, so 30 minutes becomes 300.
        if (task.totalSlackMinutes)
            integer(level, "TotalSlack", *task.totalSlackMinutes * 10);
        break;
    case TaskElement::FixedCost: cost(level, "FixedCost", task.fixedCost); break;
    case TaskElement::PercentComplete:
        integer(level, "PercentComplete", std::clamp(task.percentComplete, 0, 100));
        break;
    case TaskElement::Cost: cost(level, "Cost", task.plannedCost); break;
    case TaskElement::ActualStart:
        optionalDateTime(level, "ActualStart", task.actualStart, start);
        break;
    case TaskElement::ActualFinish:
        optionalDateTime(level, "ActualFinish", task.actualFinish, finish);
        break;
    case TaskElement::ConstraintType:
        // A task without a constraint writes 0.
        integer(level, "ConstraintType",
                task.constraintType ? constraintTypeXmlCode(*task.constraintType) : 0);
        break;
    case TaskElement::ConstraintDate:
        optionalDateTime(level, "ConstraintDate", task.constraintDate, start);
        break;
    case TaskElement::Deadline: optionalDateTime(level, "Deadline", task.deadline, finish); break;
    case TaskElement::Notes:
        // Notes made only of whitespace are left out.
        if (task.notes && task.notes->find_first_not_of(" \t\r\n") != std::string::npos)
            text(level, "Notes", *task.notes);
        break;
    case TaskElement::Links:
        for (const PredecessorLink &link : task.predecessorLinks) {
            // Links without a predecessor uid are skipped.
            if (link.predecessorUid.empty())
                continue;
            open(level, "PredecessorLink");
            text(level + 1, "PredecessorUID", link.predecessorUid);
            integer(level + 1, "Type", linkTypeXmlCode(link.type));
            integer(level + 1, "CrossProject", 0);
            // Minutes win when set. Otherwise 1.5 lag days on a 480-minute day give 1.5 × 480 × 10
            // = 7200 tenths of a minute.
            const std::int64_t tenths = link.lagMinutes
                                            ? *link.lagMinutes * 10
                                            : roundHalfUp(link.lagDays * m_day.dayMinutes * 10);
            integer(level + 1, "LinkLag", tenths);
            integer(level + 1, "LagFormat", 7);
            close(level, "PredecessorLink");
        }
        break;
    case TaskElement::Values: {
        // `detail` comes from an Item, so it is checked against the current values.
        if (detail >= task.extendedValues.size())
            break;
        const CustomValue &value = task.extendedValues[detail];
        if (value.fieldId.empty() || value.value.empty())
            break;
        // The choice's text alone: the 2007 schema has no value identifier here, and a
        // reader finds the choice by its text.
        const auto field = m_fields.find(value.fieldId);
        const bool isDate = field != m_fields.end() && field->second.isDate;
        open(level, "ExtendedAttribute");
        text(level + 1, "FieldID", value.fieldId);
        // A 10-character date in a date field is written as a full date-time at the day's start;
        // anything else goes out as plain text.
        if (isDate && value.value.size() == 10 && datePart(value.value))
            dateTime(level + 1, "Value", value.value, start);
        else
            text(level + 1, "Value", value.value);
        close(level, "ExtendedAttribute");
        break;
    }
    case TaskElement::Baseline: {
        // Written as number 0, the baseline the model reads, and only when it holds a positive
        // cost or either date.
        const bool hasBaselineCost = task.baselineCost && *task.baselineCost > 0;
        if (hasBaselineCost || task.baselineStart || task.baselineFinish) {
            open(level, "Baseline");
            integer(level + 1, "Number", 0);
            optionalDateTime(level + 1, "Start", task.baselineStart, start);
            optionalDateTime(level + 1, "Finish", task.baselineFinish, finish);
            cost(level + 1, "Cost", task.baselineCost);
            close(level, "Baseline");
        }
        break;
    }
    // Writes the current outline number.
    case TaskElement::WBS: raw(level, "WBS", m_outlineNumber); break;
    case TaskElement::ProjectStart:
    // Made only inside writeProjectSummary, whose own emit writes the dates.
    case TaskElement::ProjectFinish: break;
    }
}

// ---- Resources ---------------------------------------------------------------------------

void Writer::writeResources(int level)
{
    open(level, "Resources");
    writeList(
        m_project.resources.size(), m_file ? &m_file->resourceExtras : nullptr,
        [&](std::size_t r) {
            writeResource(level + 1, r);
            return m_file && m_resourceOriginal[r] ? m_project.resources[r]->sourceIndex
                                                   : kNoSource;
        },
        [&](std::size_t e) { copy(level + 1, m_file->resourceExtras[e].span); });
    close(level, "Resources");
}

void Writer::writeResource(int level, std::size_t r)
{
    const Resource &resource = *m_project.resources[r];
    // Resources without a uid are not written.
    if (resource.uid.empty())
        return;
    m_position = r + 1;
    const Resource *original = m_file ? m_resourceOriginal[r] : nullptr;
    if (!original) {
        open(level, "Resource");
        for (const ResourceElementInfo &element : kResourceElements)
            emitResource(level + 1, resource, element.element);
        close(level, "Resource");
        return;
    }
    const std::uint32_t changed = m_resourceChanged[r];
    const std::uint8_t derived = m_resourceDerived[r];
    const SourceRecord &record = m_file->resources[resource.sourceIndex];
    // Copied verbatim only when unchanged, not stale and in order.
    if (changed == 0 && derived == 0 && record.inOrder) {
        copy(level, record.span);
        return;
    }
    std::vector<Item> items;
    std::uint32_t order = 0;
    for (const ResourceElementInfo &element : kResourceElements) {
        // IsNull has role 0 and is never remade for a resource matched to the file.
        if (element.role != 0 && (changed & bit(element.role)))
            items.push_back({layout::rankOf(layout::Kind::Resource, element.name), true, order++,
                             static_cast<std::uint32_t>(element.element), 0});
    }
    rebuild(
        level, "Resource", record.span, layout::Kind::Resource, std::move(items),
        [&](const std::vector<xml::Markup> &, const xml::Markup &child, layout::Slot slot,
            std::vector<Item> &) {
            // Modelled elements are kept unless changed; carried ones are dropped and reported
            // when derived from changed rates, units, kind or assignments.
            if (slot.role != 0)
                return !(changed & bit(slot.role));
            if (slot.derived & derived) {
                drop(child.name);
                return false;
            }
            return true;
        },
        [&](int at, const Item &item) {
            emitResource(at, resource, static_cast<ResourceElement>(item.a));
        });
}

void Writer::emitResource(int level, const Resource &resource, ResourceElement element)
{
    // Several elements below depend on the kind, so it is worked out once.
    const ResourceKind kind = resourceKind(resource);
    switch (element) {
    case ResourceElement::UID: text(level, "UID", resource.uid); break;
    case ResourceElement::ID: integer(level, "ID", static_cast<std::int64_t>(m_position)); break;
    case ResourceElement::Name: text(level, "Name", resource.name); break;
    case ResourceElement::Type:
        integer(level, "Type",
                kind == ResourceKind::Material ? 0
                : kind == ResourceKind::Cost   ? 2
                                               : 1);
        break;
    case ResourceElement::IsNull: integer(level, "IsNull", 0); break;
    case ResourceElement::Initials: optionalText(level, "Initials", resource.initials); break;
    case ResourceElement::MaterialLabel:
        // MaterialLabel is written only for material resources and MaxUnits only for work
        // resources; for other kinds these elements are omitted.
        if (kind == ResourceKind::Material)
            optionalText(level, "MaterialLabel", resource.materialLabel);
        break;
    case ResourceElement::Group: optionalText(level, "Group", resource.group); break;
    case ResourceElement::Email: optionalText(level, "EmailAddress", resource.email); break;
    case ResourceElement::MaxUnits:
        if (kind == ResourceKind::Work)
            decimal(level, "MaxUnits", resource.maxUnits);
        break;
    case ResourceElement::StandardRate:
        decimal(level, "StandardRate", resource.standardRate);
        break;
    case ResourceElement::StandardRateFormat:
        if (resource.standardRateFormat)
            integer(level, "StandardRateFormat", *resource.standardRateFormat);
        break;
    case ResourceElement::OvertimeRate:
        decimal(level, "OvertimeRate", resource.overtimeRate);
        break;
    case ResourceElement::OvertimeRateFormat:
        if (resource.overtimeRateFormat)
            integer(level, "OvertimeRateFormat", *resource.overtimeRateFormat);
        break;
    case ResourceElement::CostPerUse: cost(level, "CostPerUse", resource.costPerUse); break;
    }
}

// ---- Assignments -------------------------------------------------------------------------

void Writer::writeAssignments(int level)
{
    open(level, "Assignments");
    writeList(
        m_project.assignments.size(), m_file ? &m_file->assignmentExtras : nullptr,
        [&](std::size_t j) {
            writeAssignment(level + 1, j);
            return m_file && m_assignmentOriginal[j] ? m_project.assignments[j]->sourceIndex
                                                     : kNoSource;
        },
        [&](std::size_t e) {
            // Extras are parsed only when some task or resource was removed.
            const Span span = m_file->assignmentExtras[e].span;
            if (!m_goneTasks.empty() || !m_goneResources.empty()) {
                // An assignment of a task or resource the plan no longer has goes with it.
                const std::string_view text = *m_file->text;
                const xml::Markup assignment = xml::elementAt(text, span.begin, span.end);
                if (m_goneTasks.count(childText(text, assignment, "TaskUID"))
                    || m_goneResources.count(childText(text, assignment, "ResourceUID")))
                    return;
            }
            copy(level + 1, span);
        });
    close(level, "Assignments");
}

void Writer::writeAssignment(int level, std::size_t j)
{
    const Assignment &assignment = *m_project.assignments[j];
    // Assignments missing their task or resource uid are not written.
    if (assignment.taskUid.empty() || assignment.resourceUid.empty())
        return;
    m_position = j + 1;
    const Assignment *original = m_file ? m_assignmentOriginal[j] : nullptr;
    if (!original) {
        open(level, "Assignment");
        for (const AssignmentElementInfo &element : kAssignmentElements)
            emitAssignment(level + 1, assignment, element.element);
        close(level, "Assignment");
        return;
    }
    const std::uint32_t changed = m_assignmentChanged[j];
    const std::uint8_t derived = m_assignmentDerived[j];
    const SourceRecord &record = m_file->assignments[assignment.sourceIndex];
    if (changed == 0 && derived == 0 && record.inOrder) {
        copy(level, record.span);
        return;
    }
    std::vector<Item> items;
    std::uint32_t order = 0;
    for (const AssignmentElementInfo &element : kAssignmentElements) {
        if (element.role != 0 && (changed & bit(element.role)))
            items.push_back({layout::rankOf(layout::Kind::Assignment, element.name), true, order++,
                             static_cast<std::uint32_t>(element.element), 0});
    }
    rebuild(
        level, "Assignment", record.span, layout::Kind::Assignment, std::move(items),
        [&](const std::vector<xml::Markup> &, const xml::Markup &child, layout::Slot slot,
            std::vector<Item> &) {
            if (slot.role != 0)
                return !(changed & bit(slot.role));
            if (slot.derived & derived) {
                drop(child.name);
                return false;
            }
            return true;
        },
        [&](int at, const Item &item) {
            emitAssignment(at, assignment, static_cast<AssignmentElement>(item.a));
        });
}

void Writer::emitAssignment(int level, const Assignment &assignment, AssignmentElement element)
{
    switch (element) {
    case AssignmentElement::UID:
        // A new assignment is numbered past every one the opened file had, so none shares
        // an identifier with one written back from the file.
        integer(level, "UID",
                m_file ? ++m_lastAssignmentUid : static_cast<std::int64_t>(m_position));
        break;
    case AssignmentElement::TaskUID: text(level, "TaskUID", assignment.taskUid); break;
    case AssignmentElement::ResourceUID: text(level, "ResourceUID", assignment.resourceUid); break;
    case AssignmentElement::Units:
        // Percent is clamped to 0..100 and written as a fraction: 50 becomes 0.5.
        if (assignment.unitsPct)
            decimal(level, "Units", std::clamp(*assignment.unitsPct, 0, 100) / 100.0);
        break;
    }
}

// A little over what a typical record takes, so large plans grow the buffer rarely.
std::size_t expectedSize(const Project &project)
{
    // With a carried file, its size plus an eighth plus 4096. Otherwise 4096 plus a per-record
    // estimate for each list, links, values, notes and exceptions.
    if (project.carry)
        return project.carry->file->text->size() + project.carry->file->text->size() / 8 + 4096;
    std::size_t size = 4096;
    size += project.tasks.size() * 1100;
    for (const TaskPtr &task : project.tasks) {
        size += task->predecessorLinks.size() * 200 + task->extendedValues.size() * 120;
        if (task->notes)
            size += task->notes->size();
    }
    size += project.resources.size() * 400 + project.assignments.size() * 160;
    if (project.calendar)
        size += project.calendar->exceptions.size() * 500;
    return size;
}

} // namespace

// Keeps only the text; the list of left-out elements is discarded.
std::string writeProject(const model::Project &project)
{
    return writeProjectFile(project).text;
}

// Reserves the estimated size first, so the buffer is rarely reallocated while the writer appends
// to it.
WriteResult writeProjectFile(const model::Project &project)
{
    WriteResult result;
    result.text.reserve(expectedSize(project));
    Writer writer(project, result.text);
    writer.write();
    result.dropped = writer.dropped();
    return result;
}

} // namespace vs::mspdi
