#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// Where each element goes in a record of Microsoft Project XML, what the model holds of it and
// what it is worked out from. The order is the one of Microsoft's 2007 schema; elements added
// by Project 2010 and later sit where those versions write them.
namespace vs::mspdi::layout {

enum class Kind : std::uint8_t { Project, Task, Resource, Assignment, Field };

// The model's part of a record, one role per group of elements the model reads and writes
// together. Zero is an element the model does not hold: it is carried through.
enum TaskRole : std::uint8_t {
    kCarried = 0,
    T_UID,
    T_ID,
    T_Name,
    T_Notes,
    T_Start,
    T_Finish,
    T_ActualStart,
    T_ActualFinish,
    T_PercentComplete,
    T_Priority,
    T_OutlineLevel,
    T_OutlineNumber,
    T_Milestone,
    T_Summary,
    T_Critical,
    T_Manual,
    T_Duration, // Duration and DurationFormat
    T_Cost,
    T_FixedCost,
    T_Baseline, // BaselineCost, and the baseline the model reads
    T_ConstraintType,
    T_ConstraintDate,
    T_Deadline,
    T_TotalSlack,
    T_Links,
    T_Custom,
    T_RoleCount
};

enum ResourceRole : std::uint8_t {
    R_UID = 1,
    R_ID,
    R_Name,
    R_Type,
    R_Initials,
    R_MaterialLabel,
    R_Group,
    R_Email,
    R_MaxUnits,
    R_StandardRate,
    R_StandardRateFormat,
    R_OvertimeRate,
    R_OvertimeRateFormat,
    R_CostPerUse,
    R_RoleCount
};

enum AssignmentRole : std::uint8_t { A_UID = 1, A_TaskUID, A_ResourceUID, A_Units, A_RoleCount };

enum FieldRole : std::uint8_t {
    F_FieldID = 1,
    F_FieldName,
    F_CFType,
    F_Alias,
    F_ValueList,
    F_RoleCount
};

enum ProjectRole : std::uint8_t {
    P_Name = 1,
    P_StartDate,
    P_FinishDate,
    P_Currency,
    P_MinutesPerDay, // MinutesPerDay, and MinutesPerWeek and DaysPerMonth worked out from it
    P_NewTasksAreManual,
    P_StatusDate,
    P_Fields, // the containers the writer fills with records
    P_Calendars,
    P_Tasks,
    P_Resources,
    P_Assignments,
    P_RoleCount
};

// What an element is worked out from, as bits: a carried element with one of these bits is
// left out of a record whose inputs an edit or a reschedule changed, so the file never states
// something the plan no longer says. The lists are in docs/ARCHITECTURE.md.
enum Derived : std::uint8_t {
    D_Schedule = 1 << 0, // a task's or assignment's dates, duration, progress, work and cost
    D_Slack = 1 << 1,    // a task's late dates and slack
    D_Outline = 1 << 2,  // a task's place in the outline (WBS codes)
    D_Rollup = 1 << 3,   // a resource's totals over its assignments
    D_Rates = 1 << 4,    // a resource's rates (its rate tables)
    D_Units = 1 << 5,    // a resource's maximum units (its availability)
    D_Kind = 1 << 6,     // a resource's kind
};

struct Slot
{
    std::uint16_t rank = 0; // place in the record's order
    std::uint8_t role = kCarried;
    std::uint8_t derived = 0;
    bool known = false; // false: a name this table does not know; it keeps its place after
                        // the element before it
};

// The slot of an element name in a record of the kind. Fast: called for every element read.
Slot slotOf(Kind kind, std::string_view name);

// The rank of a name the table knows (for the elements the writer writes).
std::uint16_t rankOf(Kind kind, std::string_view name);

// The slots of one record's elements after another, and whether they come in the order of the
// record's kind; an unknown name takes the rank of the element before it. Files are written by
// programs, so a record mostly repeats the names of the one before in the same order: those are
// matched against the names seen there before the table is asked.
class Sequence
{
public:
    explicit Sequence(Kind kind)
        : m_kind(kind)
    {}

    // Starts the next record of the kind.
    Sequence &start();
    Slot next(std::string_view name);
    bool inOrder() const { return m_inOrder; }

private:
    bool same(std::size_t at, std::string_view name) const;

    Kind m_kind;
    std::vector<std::pair<std::string_view, Slot>> m_previous;
    std::vector<std::pair<std::string_view, Slot>> m_current;
    std::size_t m_cursor = 0;
    std::uint16_t m_rank = 0;
    bool m_inOrder = true;
};

} // namespace vs::mspdi::layout
