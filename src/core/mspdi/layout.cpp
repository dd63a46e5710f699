/*
 * Maps XML element names to slots for each record kind: project, task, resource, assignment and
 * field. Each slot carries a rank, which is the name's position in that kind's schema-order list,
 * along with its role and derived-data flags. Tables builds one fixed open-addressing Table per
 * kind, once, on first use, and slotOf and rankOf look names up in it. Sequence reads the elements
 * of consecutive records of one kind. It reuses the previous record's names and slots when
 * elements repeat in the same order, and it tracks whether the ranks seen so far ever go
 * backwards. start() must be called before each record's first next().
 */
#include "mspdi/layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace vs::mspdi::layout {
namespace {

// One list entry: the element name, the role it fills (kCarried when none is given), and the flags
// for what its value is derived from.
struct Entry
{
    std::string_view name;
    std::uint8_t role = kCarried;
    std::uint8_t derived = 0;
};

// S marks values that follow the schedule; SL marks ones that also follow slack.
constexpr std::uint8_t S = D_Schedule;
constexpr std::uint8_t SL = D_Schedule | D_Slack;

// Task: the 2007 schema's order, with GUID, Active, Manual, StartText..DurationText,
// ManualStart..ManualDuration, FreeformDurationFormat, DisplayAsSummary, StartSlack and
// FinishSlack and the board and sprint fields where Project 2010 to 2019 write them.
const Entry kTask[] = {
    {"UID", T_UID},
    {"GUID"},
    {"ID", T_ID},
    {"Name", T_Name},
    {"Active"},
    {"Manual", T_Manual},
    {"Type"},
    {"IsNull"},
    {"CreateDate"},
    {"Contact"},
    {"WBS", kCarried, D_Outline},
    {"WBSLevel", kCarried, D_Outline},
    {"OutlineNumber", T_OutlineNumber},
    {"OutlineLevel", T_OutlineLevel},
    {"Priority", T_Priority},
    {"StartText", kCarried, S},
    {"FinishText", kCarried, S},
    {"DurationText", kCarried, S},
    {"Start", T_Start},
    {"Finish", T_Finish},
    {"Duration", T_Duration},
    {"ManualStart", kCarried, S},
    {"ManualFinish", kCarried, S},
    {"ManualDuration", kCarried, S},
    {"DurationFormat", T_Duration},
    {"FreeformDurationFormat", kCarried, S},
    {"Work", kCarried, S},
    {"Stop", kCarried, S},
    {"Resume", kCarried, S},
    {"ResumeValid", kCarried, S},
    {"EffortDriven"},
    {"Recurring"},
    {"OverAllocated", kCarried, S},
    {"Estimated"},
    {"Milestone", T_Milestone},
    {"Summary", T_Summary},
    {"DisplayAsSummary"},
    {"Critical", T_Critical},
    {"IsSubproject"},
    {"IsSubprojectReadOnly"},
    {"SubprojectName"},
    {"ExternalTask"},
    {"ExternalTaskProject"},
    {"EarlyStart", kCarried, S},
    {"EarlyFinish", kCarried, S},
    {"LateStart", kCarried, SL},
    {"LateFinish", kCarried, SL},
    {"StartVariance", kCarried, S},
    {"FinishVariance", kCarried, S},
    {"WorkVariance", kCarried, S},
    {"FreeSlack", kCarried, SL},
    {"TotalSlack", T_TotalSlack},
    {"StartSlack", kCarried, SL},
    {"FinishSlack", kCarried, SL},
    {"FixedCost", T_FixedCost},
    {"FixedCostAccrual"},
    {"PercentComplete", T_PercentComplete},
    {"PercentWorkComplete", kCarried, S},
    {"Cost", T_Cost},
    {"OvertimeCost", kCarried, S},
    {"OvertimeWork", kCarried, S},
    {"ActualStart", T_ActualStart},
    {"ActualFinish", T_ActualFinish},
    {"ActualDuration", kCarried, S},
    {"ActualCost", kCarried, S},
    {"ActualOvertimeCost", kCarried, S},
    {"ActualWork", kCarried, S},
    {"ActualOvertimeWork", kCarried, S},
    {"RegularWork", kCarried, S},
    {"RemainingDuration", kCarried, S},
    {"RemainingCost", kCarried, S},
    {"RemainingWork", kCarried, S},
    {"RemainingOvertimeCost", kCarried, S},
    {"RemainingOvertimeWork", kCarried, S},
    {"ACWP", kCarried, S},
    {"CV", kCarried, S},
    {"ConstraintType", T_ConstraintType},
    {"CalendarUID"},
    {"ConstraintDate", T_ConstraintDate},
    {"Deadline", T_Deadline},
    {"LevelAssignments"},
    {"LevelingCanSplit"},
    {"LevelingDelay"},
    {"LevelingDelayFormat"},
    {"PreLeveledStart", kCarried, S},
    {"PreLeveledFinish", kCarried, S},
    {"Hyperlink"},
    {"HyperlinkAddress"},
    {"HyperlinkSubAddress"},
    {"IgnoreResourceCalendar"},
    {"Notes", T_Notes},
    {"HideBar"},
    {"Rollup"},
    {"BCWS", kCarried, S},
    {"BCWP", kCarried, S},
    {"PhysicalPercentComplete"},
    {"EarnedValueMethod"},
    {"PredecessorLink", T_Links},
    {"ActualWorkProtected"},
    {"ActualOvertimeWorkProtected"},
    {"ExtendedAttribute", T_Custom},
    {"BaselineCost", T_Baseline}, // not Microsoft's; read when a file has it
    {"Baseline"},                 // the writer tells the baseline the model reads from the others
    {"OutlineCode"},
    {"IsPublished"},
    {"StatusManager"},
    {"CommitmentStart"},
    {"CommitmentFinish"},
    {"CommitmentType"},
    {"BoardStatusColumnOrderingID"},
    {"SprintColumnOrderingID"},
    {"NextAvailableBoardStatusColumnOrderingID"},
    {"NextAvailableSprintOrderingID"},
    {"TimephasedData", kCarried, S},
};

// A resource's totals follow its assignments; rates and availability follow the resource's
// own rate and maximum units.
constexpr std::uint8_t RU = D_Rollup | D_Rates | D_Kind;

// As with the other lists, each entry's rank is its position here, counted from 0.
const Entry kResource[] = {
    {"UID", R_UID},
    {"GUID"},
    {"ID", R_ID},
    {"Name", R_Name},
    {"Type", R_Type},
    {"IsNull"},
    {"Initials", R_Initials},
    {"Phonetics"},
    {"NTAccount"},
    {"MaterialLabel", R_MaterialLabel},
    {"Code"},
    {"Group", R_Group},
    {"WorkGroup"},
    {"EmailAddress", R_Email},
    {"Hyperlink"},
    {"HyperlinkAddress"},
    {"HyperlinkSubAddress"},
    {"MaxUnits", R_MaxUnits},
    {"PeakUnits", kCarried, D_Rollup | D_Kind},
    {"OverAllocated", kCarried, D_Rollup | D_Units | D_Kind},
    {"AvailableFrom", kCarried, D_Units | D_Kind},
    {"AvailableTo", kCarried, D_Units | D_Kind},
    {"Start", kCarried, D_Rollup},
    {"Finish", kCarried, D_Rollup},
    {"CanLevel"},
    {"AccrueAt"},
    {"Work", kCarried, D_Rollup | D_Kind},
    {"RegularWork", kCarried, D_Rollup | D_Kind},
    {"OvertimeWork", kCarried, D_Rollup | D_Kind},
    {"ActualWork", kCarried, D_Rollup | D_Kind},
    {"RemainingWork", kCarried, D_Rollup | D_Kind},
    {"ActualOvertimeWork", kCarried, D_Rollup | D_Kind},
    {"RemainingOvertimeWork", kCarried, D_Rollup | D_Kind},
    {"PercentWorkComplete", kCarried, D_Rollup | D_Kind},
    {"StandardRate", R_StandardRate},
    {"StandardRateFormat", R_StandardRateFormat},
    {"Cost", kCarried, RU},
    {"OvertimeRate", R_OvertimeRate},
    {"OvertimeRateFormat", R_OvertimeRateFormat},
    {"OvertimeCost", kCarried, RU},
    {"CostPerUse", R_CostPerUse},
    {"ActualCost", kCarried, RU},
    {"ActualOvertimeCost", kCarried, RU},
    {"RemainingCost", kCarried, RU},
    {"RemainingOvertimeCost", kCarried, RU},
    {"WorkVariance", kCarried, D_Rollup | D_Kind},
    {"CostVariance", kCarried, RU},
    {"SV", kCarried, RU},
    {"CV", kCarried, RU},
    {"ACWP", kCarried, RU},
    {"CalendarUID"},
    {"Notes"},
    {"BCWS", kCarried, RU},
    {"BCWP", kCarried, RU},
    {"IsGeneric"},
    {"IsInactive"},
    {"IsEnterprise"},
    {"BookingType"},
    {"ActualWorkProtected"},
    {"ActualOvertimeWorkProtected"},
    {"ActiveDirectoryGUID"},
    {"CreationDate"},
    {"ExtendedAttribute"},
    {"Baseline"},
    {"OutlineCode"},
    {"IsCostResource", kCarried, D_Kind},
    {"AssnOwner"},
    {"AssnOwnerGuid"},
    {"IsBudget"},
    {"AvailabilityPeriods", kCarried, D_Units | D_Kind},
    {"Rates", kCarried, D_Rates | D_Kind},
    {"TimephasedData", kCarried, RU},
};

// An assignment's figures follow its task's schedule and its own units.
const Entry kAssignmentHead[] = {
    {"UID", A_UID},
    {"GUID"},
    {"TaskUID", A_TaskUID},
    {"ResourceUID", A_ResourceUID},
    {"PercentWorkComplete", kCarried, S},
    {"ActualCost", kCarried, S},
    {"ActualFinish", kCarried, S},
    {"ActualOvertimeCost", kCarried, S},
    {"ActualOvertimeWork", kCarried, S},
    {"ActualStart", kCarried, S},
    {"ActualWork", kCarried, S},
    {"ACWP", kCarried, S},
    {"Confirmed"},
    {"Cost", kCarried, S},
    {"CostRateTable"},
    {"RateScale"},
    {"CostVariance", kCarried, S},
    {"CV", kCarried, S},
    {"Delay"},
    {"Finish", kCarried, S},
    {"FinishVariance", kCarried, S},
    {"Hyperlink"},
    {"HyperlinkAddress"},
    {"HyperlinkSubAddress"},
    {"WorkVariance", kCarried, S},
    {"HasFixedRateUnits"},
    {"FixedMaterial"},
    {"LevelingDelay"},
    {"LevelingDelayFormat"},
    {"LinkedFields"},
    {"Milestone", kCarried, S},
    {"Notes"},
    {"Overallocated", kCarried, S},
    {"OvertimeCost", kCarried, S},
    {"OvertimeWork", kCarried, S},
    {"PeakUnits", kCarried, S},
    {"RegularWork", kCarried, S},
    {"RemainingCost", kCarried, S},
    {"RemainingOvertimeCost", kCarried, S},
    {"RemainingOvertimeWork", kCarried, S},
    {"RemainingWork", kCarried, S},
    {"ResponsePending"},
    {"Start", kCarried, S},
    {"Stop", kCarried, S},
    {"Resume", kCarried, S},
    {"StartVariance", kCarried, S},
    {"Summary"},
    {"SV", kCarried, S},
    {"Units", A_Units},
    {"UpdateNeeded"},
    {"VAC", kCarried, S},
    {"Work", kCarried, S},
    {"WorkContour"},
    {"BCWS", kCarried, S},
    {"BCWP", kCarried, S},
    {"BookingType"},
    {"ActualWorkProtected"},
    {"ActualOvertimeWorkProtected"},
    {"CreationDate"},
    {"AssnOwner"},
    {"AssnOwnerGuid"},
    {"BudgetCost"},
    {"BudgetWork"},
    {"ExtendedAttribute"},
    {"Baseline"},
};
// The schema then lists the assignment fields f404000 to f4040c8, and TimephasedData.

const Entry kField[] = {
    {"FieldID", F_FieldID},
    {"FieldName", F_FieldName},
    {"CFType", F_CFType},
    {"CfType", F_CFType},
    {"Guid"},
    {"ElemType"},
    {"MaxMultiValues"},
    {"UserDef"},
    {"Alias", F_Alias},
    {"SecondaryPID"},
    {"SecondaryGuid"},
    {"AutoRollDown"},
    {"DefaultGuid"},
    {"Ltuid"},
    {"PhoneticAlias"},
    {"RollupType"},
    {"CalculationType"},
    {"Formula"},
    {"RestrictValues"},
    {"ValuelistSortOrder"},
    {"AppendNewValues"},
    {"Default"},
    {"ValueList", F_ValueList},
};

// The project: BuildNumber, GUID, NewTasksAreManual, the two manual-scheduling options and the
// view and report blocks where Project 2010 to 2019 write them.
const Entry kProject[] = {
    {"SaveVersion"},
    {"BuildNumber"},
    {"UID"},
    {"Name", P_Name},
    {"GUID"},
    {"Title"},
    {"Subject"},
    {"Category"},
    {"Company"},
    {"Manager"},
    {"Author"},
    {"CreationDate"},
    {"Revision"},
    {"LastSaved"},
    {"ScheduleFromStart"},
    {"StartDate", P_StartDate},
    {"Start", P_StartDate},
    {"FinishDate", P_FinishDate},
    {"Finish", P_FinishDate},
    {"FYStartDate"},
    {"CriticalSlackLimit"},
    {"CurrencyDigits"},
    {"CurrencySymbol"},
    {"CurrencyCode", P_Currency},
    {"CurrencySymbolPosition"},
    {"CalendarUID"},
    {"DefaultStartTime"},
    {"DefaultFinishTime"},
    {"MinutesPerDay", P_MinutesPerDay},
    {"MinutesPerWeek", P_MinutesPerDay},
    {"DaysPerMonth", P_MinutesPerDay},
    {"DefaultTaskType"},
    {"DefaultFixedCostAccrual"},
    {"DefaultStandardRate"},
    {"DefaultOvertimeRate"},
    {"DurationFormat"},
    {"WorkFormat"},
    {"EditableActualCosts"},
    {"HonorConstraints"},
    {"EarnedValueMethod"},
    {"InsertedProjectsLikeSummary"},
    {"MultipleCriticalPaths"},
    {"NewTasksEffortDriven"},
    {"NewTasksEstimated"},
    {"SplitsInProgressTasks"},
    {"SpreadActualCost"},
    {"SpreadPercentComplete"},
    {"TaskUpdatesResource"},
    {"FiscalYearStart"},
    {"WeekStartDay"},
    {"MoveCompletedEndsBack"},
    {"MoveRemainingStartsBack"},
    {"MoveRemainingStartsForward"},
    {"MoveCompletedEndsForward"},
    {"BaselineForEarnedValue"},
    {"AutoAddNewResourcesAndTasks"},
    {"StatusDate", P_StatusDate},
    {"CurrentDate"},
    {"MicrosoftProjectServerURL"},
    {"Autolink"},
    {"NewTaskStartDate"},
    {"NewTasksAreManual", P_NewTasksAreManual},
    {"DefaultTaskEVMethod"},
    {"ProjectExternallyEdited"},
    {"ExtendedCreationDate"},
    {"ActualsInSync"},
    {"RemoveFileProperties"},
    {"AdminProject"},
    {"UpdateManuallyScheduledTasksWhenEditingLinks"},
    {"KeepTaskOnNearestWorkingTimeWhenMadeAutoScheduled"},
    {"Views"},
    {"Filters"},
    {"Groups"},
    {"Tables"},
    {"Maps"},
    {"Reports"},
    {"Drawings"},
    {"DataLinks"},
    {"VBAProjects"},
    {"OutlineCodes"},
    {"WBSMasks"},
    {"ExtendedAttributes", P_Fields},
    {"Calendars", P_Calendars},
    {"Tasks", P_Tasks},
    {"Resources", P_Resources},
    {"Assignments", P_Assignments},
};

// Names to slots, by open addressing over a hash of the name's length and a few of its
// characters: element names are short and this runs once per element read.
class Table
{
public:
    void add(std::string_view name, Slot slot)
    {
        // Linear probing from the hash. This relies on the table never filling, because the probe
        // only stops at an empty or matching slot. The largest table, assignments, holds its head
        // list plus 202 more names, far under 1024.
        for (std::size_t i = hash(name);; i = (i + 1) & kMask) {
            if (m_names[i].empty()) {
                m_names[i] = name;
                m_slots[i] = slot;
                return;
            }
            // Adding a name already present leaves its first slot.
            if (m_names[i] == name)
                return; // the first spelling wins
        }
    }

    Slot find(std::string_view name) const
    {
        // Returns a default slot for an empty name, and also guards hash(), which reads the name's
        // last character.
        if (name.empty())
            return {};
        for (std::size_t i = hash(name);; i = (i + 1) & kMask) {
            const std::string_view candidate = m_names[i];
            // An empty slot ends the probe chain: the name was never added.
            if (candidate.empty())
                return {};
            if (candidate.size() == name.size()
                && std::memcmp(candidate.data(), name.data(), name.size()) == 0)
                return m_slots[i];
        }
    }

private:
    static constexpr std::size_t kSize = 1024;
    static constexpr std::size_t kMask = kSize - 1;

    static std::size_t hash(std::string_view name)
    {
        const auto at = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
        const std::size_t n = name.size();
        // Mixes the length with the first, last, middle and second characters; a one-character
        // name reads index 0 for all four.
        std::size_t h = n * 0x9E37u;
        h ^= at(0) * 31u + at(n - 1) * 131u + at(n / 2) * 7u + at(n > 1 ? 1 : 0) * 3u;
        h ^= h >> 7;
        // kSize is a power of two, so masking keeps the index in range.
        return h & kMask;
    }

    std::array<std::string_view, kSize> m_names{};
    std::array<Slot, kSize> m_slots{};
};

template<std::size_t N>
void fill(Table &table, const Entry (&entries)[N], std::uint16_t &rank)
{
    // Each entry's rank is its list position, counted on from the `rank` passed in, and the slot
    // is marked as known.
    for (const Entry &entry : entries)
        table.add(entry.name, {rank++, entry.role, entry.derived, true});
}

struct Tables
{
    Table project;
    Table task;
    Table resource;
    Table assignment;
    Table field;
    std::vector<std::string> assignmentFieldNames; // f404000 .. f4040c8

    Tables()
    {
        // Rank restarts at 0 for each kind, except that the generated assignment field names and
        // TimephasedData continue after the assignment head list, in the order the schema gives.
        std::uint16_t rank = 0;
        fill(project, kProject, rank);
        rank = 0;
        fill(task, kTask, rank);
        rank = 0;
        fill(resource, kResource, rank);
        rank = 0;
        fill(assignment, kAssignmentHead, rank);
        assignmentFieldNames.reserve(0xC9);
        // Builds names from "f404000" to "f4040c8" with two lowercase hex digits; for example, i =
        // 0x1A gives "f40401a".
        for (int i = 0; i <= 0xC8; ++i) {
            char name[8];
            static constexpr char kHex[] = "0123456789abcdef";
            std::memcpy(name, "f4040", 5);
            name[5] = kHex[i >> 4];
            name[6] = kHex[i & 15];
            name[7] = 0;
            assignmentFieldNames.emplace_back(name, 7);
        }
        // The names are added only after the vector is complete, because Table keeps views into
        // these strings and a vector still growing could move them.
        for (const std::string &name : assignmentFieldNames)
            assignment.add(name, {rank++, kCarried, 0, true});
        assignment.add("TimephasedData", {rank++, kCarried, D_Schedule, true});
        rank = 0;
        fill(field, kField, rank);
    }

    const Table &of(Kind kind) const
    {
        switch (kind) {
        case Kind::Project: return project;
        case Kind::Task: return task;
        case Kind::Resource: return resource;
        case Kind::Assignment: return assignment;
        case Kind::Field: return field;
        }
        // An out-of-range Kind value falls back to the project table.
        return project;
    }
};

const Tables &tables()
{
    // Built once, on the first call; as a function-local static it lives for the rest of the
    // program.
    static const Tables instance;
    return instance;
}

} // namespace

Slot slotOf(Kind kind, std::string_view name)
{
    return tables().of(kind).find(name);
}

std::uint16_t rankOf(Kind kind, std::string_view name)
{
    // A name not in the list gets the rank of a default Slot.
    return tables().of(kind).find(name).rank;
}

Sequence &Sequence::start()
{
    // The record just read becomes the pattern for this one, and the rank order starts over.
    m_previous.swap(m_current);
    m_current.clear();
    m_cursor = 0;
    m_rank = 0;
    m_inOrder = true;
    return *this;
}

bool Sequence::same(std::size_t at, std::string_view name) const
{
    if (at >= m_previous.size())
        return false;
    const std::string_view seen = m_previous[at].first;
    // Compares the first character before memcmp as a quick rejection; an empty name never
    // matches.
    return seen.size() == name.size() && !name.empty() && seen[0] == name[0]
           && std::memcmp(seen.data(), name.data(), name.size()) == 0;
}

Slot Sequence::next(std::string_view name)
{
    Slot slot;
    // Fast path: the element is the same one as at the same place in the previous record.
    if (same(m_cursor, name)) {
        slot = m_previous[m_cursor++].second;
    } else if (!m_current.empty() && m_current.back().first.size() == name.size()
               && std::memcmp(m_current.back().first.data(), name.data(), name.size()) == 0) {
        // A repeat of the element just read reuses its slot without another lookup.
        slot = m_current.back().second; // one more of the element before (links, values)
    } else {
        slot = slotOf(m_kind, name);
        // Find the place in the last record again: this one lacks some of its elements.
        const std::size_t end = std::min(m_previous.size(), m_cursor + 8);
        // Searches at most 7 positions ahead. For example, if the previous record was A B C D and
        // this one has A C, then at C the cursor on B moves to D, so D takes the fast path again.
        for (std::size_t at = m_cursor + 1; at < end; ++at) {
            if (same(at, name)) {
                m_cursor = at + 1;
                break;
            }
        }
    }
    // The pair kept for the next record holds the slot as it was looked up, before an unknown
    // element takes on the running rank.
    m_current.emplace_back(name, slot);
    // An unknown element takes the current rank, so it never counts as out of order. A known
    // element ranked lower than the one before it marks the record as out of schema order.
    if (!slot.known)
        slot.rank = m_rank;
    else if (slot.rank < m_rank)
        m_inOrder = false;
    m_rank = slot.rank;
    return slot;
}

} // namespace vs::mspdi::layout
