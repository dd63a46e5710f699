/*
 * Writes a generated Plan as project XML through an XmlWriter, one element at a time, with every
 * open and close given its nesting depth. DocumentWriter holds the plan, the options, the writer
 * and a WorkCalendar built from a seed-chosen first day; the calendar turns schedule boundaries
 * (integer working-day indices) into calendar days. write() emits the sections in a fixed order:
 * header, custom field definitions, the base calendar, tasks, resources and assignments. The
 * project summary goes first among the tasks. Every date passes through startAt or finishAt, so a
 * boundary always appears as 08:00 when it is a start and 17:00 when it is a finish.
 */
#include "mspdi.h"

#include "calendar.h"
#include "random.h"
#include "text.h"
#include "xmlwriter.h"

#include <array>
#include <string>
#include <string_view>

namespace vs::bench {

namespace {

// Used three ways: the project Title, the file Name with ".xml" appended, and the name of the
// project summary task.
constexpr std::string_view kTitle = "Riverside Campus Expansion";
// Slack and link lag are written in tenths of a minute, so one working day of them is
// kMinutesPerDay times 10.
constexpr std::int64_t kTenthsPerDay = kMinutesPerDay * 10;

// The custom fields, by field identifier.
enum Field { Area, Risk, Contractor, ClientHold, LongLead, Quantity, CrewSize, PermitDue };

// One custom task field: id is written as FieldID and also forms the tail of its GUID, fieldName
// is the slot it occupies and alias the label shown for it.
struct FieldDefinition
{
    std::uint32_t id;
    std::string_view fieldName;
    std::string_view alias;
};

// Entries follow the order of the Field enum, because writeCustomValues indexes kFields by
// enumerator and writeFieldDefinitions compares its loop index with Risk; reordering one without
// the other attaches values to the wrong field.
constexpr std::array<FieldDefinition, 8> kFields = {{
    {188743731, "Text1", "Area"},
    {188743734, "Text2", "Risk"},
    {188743737, "Text3", "Contractor"},
    {188743752, "Flag1", "Client hold point"},
    {188743753, "Flag2", "Long lead item"},
    {188743767, "Number1", "Quantity"},
    {188743768, "Number2", "Crew size"},
    {188743945, "Date1", "Permit due"},
}};

class DocumentWriter
{
public:
    // The calendar is sized by plan.lastBoundary, which the plan builder sets one past the latest
    // boundary any task date, deadline, constraint or baseline uses.
    DocumentWriter(const Plan &plan, const WriteOptions &options, std::FILE *file)
        : m_plan(plan)
        , m_options(options)
        , m_out(file)
        , m_calendar(firstDay(options.seed), plan.lastBoundary, plan.lastBoundary / 3)
    {}

    // Each section closes at the depth it opened, so the sections must keep this nesting; the
    // result is whatever finish() reports about the output file.
    bool write()
    {
        m_out.declaration();
        m_out.openWithNamespace(0, "Project", "http://schemas.microsoft.com/project");
        writeHeader();
        writeFieldDefinitions();
        writeCalendar();
        m_out.open(1, "Tasks");
        // The project summary is written with UID 0 and ID 0; plan tasks get ID equal to their
        // position plus one, while their UIDs come from the plan and may have gaps.
        writeTask(m_plan.summary, 0, 0);
        for (std::size_t i = 0; i < m_plan.tasks.size(); ++i)
            writeTask(m_plan.tasks[i], m_plan.tasks[i].uid, static_cast<std::int64_t>(i) + 1);
        m_out.close(1, "Tasks");
        writeResources();
        writeAssignments();
        m_out.close(0, "Project");
        return m_out.finish();
    }

private:
    // A Monday in the first half of 2025, by seed.
    static Day firstDay(std::uint64_t seed)
    {
        // A separate aspect stream, so choosing the start week does not alter any draw made for
        // the plan itself.
        Rng rng = Rng::forAspect(seed, 100);
        // Adding whole weeks keeps the weekday of the base date; there are 26 possible weeks.
        return daysFromCivil(2025, 1, 6) + 7 * rng.below(26);
    }

    // Converts a day count to a civil date and formats it with the given time of day.
    Formatted at(Day day, int hour, int minute = 0) const
    {
        const CivilDate c = civilFromDays(day);
        return Formatted::dateTime(c.year, c.month, c.day, hour, minute);
    }
    // A boundary seen as a start: 08:00 on the working day that begins there.
    Formatted startAt(int boundary) const { return at(m_calendar.day(boundary), 8); }
    // A boundary seen as a finish: 17:00 on the working day that ends there. Milestones
    // sit there too, as Project places a milestone right after its predecessor finishes.
    Formatted finishAt(int boundary) const
    {
        // Boundary b is the end of working day b minus one, so ef = 5 finishes at 17:00 on working
        // day 4; boundary 0 has no day before it and falls back to the project start.
        return boundary > 0 ? at(m_calendar.day(boundary - 1), 17) : startAt(0);
    }
    // A zero-length span such as a milestone with es = ef = 5 starts and finishes at 17:00 on
    // working day 4, instead of starting on a later day than it finishes.
    Formatted startOf(int start, int finish) const
    {
        return start == finish ? finishAt(start) : startAt(start);
    }
    // Seventeen calendar days before the first working day, at 09:24; the same stamp is reused for
    // the project, every task, resource and assignment.
    Formatted creationDate() const { return at(m_calendar.day(0) - 17, 9, 24); }

    void writeHeader()
    {
        // Aspect 101 is used only for the revision number.
        Rng rng = Rng::forAspect(m_options.seed, 101);
        const Task &p = m_plan.summary;
        auto &o = m_out;
        o.raw(1, "SaveVersion", "14");
        o.text(1, "Name", std::string(kTitle) + ".xml");
        o.text(1, "Title", kTitle);
        o.text(1, "Company", "Riverside Builders Ltd");
        o.text(1, "Author", "Maria Jensen");
        o.raw(1, "CreationDate", creationDate());
        o.number(1, "Revision", rng.range(12, 140));
        // LastSaved is 17:42 on the working day before the status boundary.
        o.raw(1, "LastSaved", at(m_calendar.day(m_plan.statusAt - 1), 17, 42));
        o.flag(1, "ScheduleFromStart", true);
        o.raw(1, "StartDate", startAt(0));
        o.raw(1, "FinishDate", finishAt(p.ef));
        o.raw(1, "FYStartDate", "1");
        o.raw(1, "CriticalSlackLimit", "0");
        o.raw(1, "CurrencyDigits", "2");
        o.text(1, "CurrencySymbol", "€");
        o.raw(1, "CurrencyCode", "EUR");
        o.raw(1, "CurrencySymbolPosition", "3");
        o.raw(1, "CalendarUID", "1");
        o.raw(1, "DefaultStartTime", "08:00:00");
        o.raw(1, "DefaultFinishTime", "17:00:00");
        o.number(1, "MinutesPerDay", kMinutesPerDay);
        o.number(1, "MinutesPerWeek", 5 * kMinutesPerDay);
        o.raw(1, "DaysPerMonth", "20");
        o.raw(1, "DefaultTaskType", "0");
        o.raw(1, "DefaultFixedCostAccrual", "3");
        o.raw(1, "DefaultStandardRate", "0");
        o.raw(1, "DefaultOvertimeRate", "0");
        o.raw(1, "DurationFormat", "7");
        o.raw(1, "WorkFormat", "2");
        o.flag(1, "EditableActualCosts", false);
        o.flag(1, "HonorConstraints", false);
        o.flag(1, "InsertedProjectsLikeSummary", true);
        o.flag(1, "MultipleCriticalPaths", false);
        o.flag(1, "NewTasksEffortDriven", false);
        o.flag(1, "NewTasksEstimated", true);
        o.flag(1, "SplitsInProgressTasks", true);
        o.flag(1, "SpreadActualCost", false);
        o.flag(1, "SpreadPercentComplete", false);
        o.flag(1, "TaskUpdatesResource", true);
        o.flag(1, "FiscalYearStart", false);
        o.raw(1, "WeekStartDay", "1");
        o.flag(1, "MoveCompletedEndsBack", false);
        o.flag(1, "MoveRemainingStartsBack", false);
        o.flag(1, "MoveRemainingStartsForward", false);
        o.flag(1, "MoveCompletedEndsForward", false);
        o.raw(1, "BaselineForEarnedValue", "0");
        o.flag(1, "AutoAddNewResourcesAndTasks", true);
        // StatusDate is the end of the day before the status boundary and CurrentDate the start of
        // the status boundary's own day.
        o.raw(1, "StatusDate", finishAt(m_plan.statusAt));
        o.raw(1, "CurrentDate", startAt(m_plan.statusAt));
        o.flag(1, "MicrosoftProjectServerURL", true);
        o.flag(1, "Autolink", false);
        o.raw(1, "NewTaskStartDate", "0");
        // Written only with extras; see WriteOptions for the schema consequence.
        if (m_options.extras)
            o.flag(1, "NewTasksAreManual", false);
        o.raw(1, "DefaultTaskEVMethod", "0");
        o.flag(1, "ProjectExternallyEdited", false);
        o.raw(1, "ExtendedCreationDate", "1984-01-01T00:00:00");
        o.flag(1, "ActualsInSync", false);
        o.flag(1, "RemoveFileProperties", false);
        o.flag(1, "AdminProject", false);
        o.empty(1, "OutlineCodes");
        o.empty(1, "WBSMasks");
    }

    void writeFieldDefinitions()
    {
        auto &o = m_out;
        o.open(1, "ExtendedAttributes");
        for (std::size_t f = 0; f < kFields.size(); ++f) {
            const FieldDefinition &field = kFields[f];
            o.open(2, "ExtendedAttribute");
            o.number(3, "FieldID", field.id);
            o.raw(3, "FieldName", field.fieldName);
            // Project derives these GUIDs from the field identifier.
            std::string guid = "000039B7-8BBE-4CEB-82C4-FA8C";
            guid += Formatted::hex8(field.id).view();
            o.raw(3, "Guid", guid);
            o.text(3, "Alias", field.alias);
            // Only the Risk field carries a value list; writeCustomValues later refers to its
            // entries by text and, with extras, by id.
            if (f == Risk) {
                o.open(3, "ValueList");
                for (const auto &value : kRiskLevels) {
                    o.open(4, "Value");
                    o.number(5, "ID", value.id);
                    o.text(5, "Value", value.text);
                    o.text(5, "Description", value.description);
                    o.close(4, "Value");
                }
                o.close(3, "ValueList");
            }
            o.close(2, "ExtendedAttribute");
        }
        o.close(1, "ExtendedAttributes");
    }

    // Two working periods with a gap between them, shared by the working weekdays and by any
    // exception that is a working day.
    void writeWorkingTimes(int depth)
    {
        auto &o = m_out;
        o.open(depth, "WorkingTimes");
        static constexpr std::array<std::array<std::string_view, 2>, 2> periods = {{
            {"08:00:00", "12:00:00"},
            {"13:00:00", "17:00:00"},
        }};
        for (const auto &[from, to] : periods) {
            o.open(depth + 1, "WorkingTime");
            o.raw(depth + 2, "FromTime", from);
            o.raw(depth + 2, "ToTime", to);
            o.close(depth + 1, "WorkingTime");
        }
        o.close(depth, "WorkingTimes");
    }

    void writeCalendar()
    {
        auto &o = m_out;
        o.open(1, "Calendars");
        o.open(2, "Calendar");
        o.raw(3, "UID", "1");
        o.raw(3, "Name", "Standard");
        o.flag(3, "IsBaseCalendar", true);
        o.raw(3, "BaseCalendarUID", "-1");
        o.open(3, "WeekDays");
        for (int dayType = 1; dayType <= 7; ++dayType) {
            // Day types 2 through 6 are working and get hours; types 1 and 7 are written as
            // non-working with no WorkingTimes.
            const bool working = dayType >= 2 && dayType <= 6;
            o.open(4, "WeekDay");
            o.number(5, "DayType", dayType);
            o.flag(5, "DayWorking", working);
            if (working)
                writeWorkingTimes(5);
            o.close(4, "WeekDay");
        }
        o.close(3, "WeekDays");
        o.open(3, "Exceptions");
        // Each exception spans from 00:00 on its first day to 23:59 on its last, both taken from
        // the calendar's own day numbers.
        for (const auto &e : m_calendar.exceptions()) {
            o.open(4, "Exception");
            o.flag(5, "EnteredByOccurrences", e.yearly);
            o.open(5, "TimePeriod");
            o.raw(6, "FromDate", at(e.from, 0));
            o.raw(6, "ToDate", at(e.to, 23, 59));
            o.close(5, "TimePeriod");
            o.number(5, "Occurrences", e.occurrences);
            o.text(5, "Name", e.name);
            if (e.yearly) {
                // Yearly on a day of the month; Project counts months from 0.
                const CivilDate c = civilFromDays(e.from);
                o.raw(5, "Type", "2");
                o.number(5, "Month", c.month - 1);
                o.number(5, "MonthDay", c.day);
            } else {
                o.raw(5, "Type", "1");
            }
            o.flag(5, "DayWorking", e.working);
            if (e.working)
                writeWorkingTimes(5);
            o.close(4, "Exception");
        }
        o.close(3, "Exceptions");
        o.close(2, "Calendar");
        o.close(1, "Calendars");
    }

    // Earned value figures in hundredths, like the costs they come from.
    std::int64_t plannedValue(const Task &t) const
    {
        // Prorates the baseline cost linearly by how much of the baseline span lies before the
        // status boundary: baseStart 10, baseFinish 20, statusAt 14 and baseCost 1000 give 1000 *
        // 4 / 10 = 400. The two early returns also cover a zero-length baseline, so the division
        // never sees zero.
        if (!t.hasBaseline || t.baseStart >= m_plan.statusAt)
            return 0;
        if (t.baseFinish <= m_plan.statusAt)
            return t.baseCost;
        return t.baseCost * (m_plan.statusAt - t.baseStart) / (t.baseFinish - t.baseStart);
    }

    void writeTask(const Task &t, std::uint32_t uid, std::int64_t id)
    {
        auto &o = m_out;
        // The summary is recognised by address, since it is the only task not stored in
        // m_plan.tasks.
        const bool isProject = &t == &m_plan.summary;
        // Durations are whole days; the actual share and the earned value round down, so 3 days at
        // 50 percent gives half of 3 * kMinutesPerDay.
        const std::int64_t durationMinutes = static_cast<std::int64_t>(t.duration) * kMinutesPerDay;
        const std::int64_t actualMinutes = durationMinutes * t.percent / 100;
        const std::int64_t earned = t.baseCost * t.percent / 100;

        o.open(2, "Task");
        o.number(3, "UID", uid);
        o.number(3, "ID", id);
        o.text(3, "Name", isProject ? kTitle : std::string_view(t.name));
        if (m_options.extras) {
            o.flag(3, "Active", true);
            o.flag(3, "Manual", false);
        }
        o.raw(3, "Type", isProject ? "1" : "0");
        o.flag(3, "IsNull", false);
        o.raw(3, "CreateDate", creationDate());
        o.raw(3, "WBS", t.outlineNumber);
        o.raw(3, "OutlineNumber", t.outlineNumber);
        o.number(3, "OutlineLevel", t.level);
        o.number(3, "Priority", t.priority);
        // startOf is used so a milestone's Start matches its Finish.
        o.raw(3, "Start", startOf(t.es, t.ef));
        o.raw(3, "Finish", finishAt(t.ef));
        o.raw(3, "Duration", Formatted::duration(durationMinutes));
        o.raw(3, "DurationFormat", isProject ? "53" : "7");
        o.raw(3, "Work", Formatted::duration(t.work));
        o.flag(3, "ResumeValid", false);
        o.flag(3, "EffortDriven", false);
        o.flag(3, "Recurring", false);
        o.flag(3, "OverAllocated", false);
        o.flag(3, "Estimated", false);
        o.flag(3, "Milestone", t.milestone);
        o.flag(3, "Summary", t.summary);
        // Zero or negative total slack marks a task critical; the project summary always qualifies
        // because the plan gives it zero slack.
        o.flag(3, "Critical", t.totalSlack <= 0);
        o.flag(3, "IsSubproject", false);
        o.flag(3, "IsSubprojectReadOnly", false);
        o.flag(3, "ExternalTask", false);
        o.raw(3, "EarlyStart", startOf(t.es, t.ef));
        o.raw(3, "EarlyFinish", finishAt(t.ef));
        o.raw(3, "LateStart", startOf(t.ls, t.lf));
        o.raw(3, "LateFinish", finishAt(t.lf));
        // Variances count minutes times 1000; slack counts tenths of a minute.
        const std::int64_t startVariance = t.hasBaseline ? t.es - t.baseStart : 0;
        const std::int64_t finishVariance = t.hasBaseline ? t.ef - t.baseFinish : 0;
        o.number(3, "StartVariance", startVariance * kMinutesPerDay * 1000);
        o.number(3, "FinishVariance", finishVariance * kMinutesPerDay * 1000);
        // Work is in minutes; multiplying by 100000 and formatting as hundredths yields the
        // difference in minutes times 1000, matching the other variances.
        o.raw(3, "WorkVariance", Formatted::hundredths((t.work - t.baseWork) * 100000, false));
        o.number(3, "FreeSlack", t.freeSlack * kTenthsPerDay);
        o.number(3, "TotalSlack", t.totalSlack * kTenthsPerDay);
        o.number(3, "FixedCost", t.fixedCost);
        o.raw(3, "FixedCostAccrual", "3");
        o.number(3, "PercentComplete", t.percent);
        // A task with no assigned work, such as a milestone, reports its duration percent instead.
        o.number(3, "PercentWorkComplete", t.work > 0 ? t.actualWork * 100 / t.work : t.percent);
        o.number(3, "Cost", t.cost);
        o.raw(3, "OvertimeCost", "0");
        o.raw(3, "OvertimeWork", "PT0H0M0S");
        // actualStart is negative until a task has started; a started milestone is placed at its
        // finish time, as startOf does.
        if (t.actualStart >= 0)
            o.raw(3, "ActualStart", t.milestone ? finishAt(t.actualStart) : startAt(t.actualStart));
        // Only a complete task gets an ActualFinish, and it is the scheduled early finish.
        if (t.percent == 100)
            o.raw(3, "ActualFinish", finishAt(t.ef));
        o.raw(3, "ActualDuration", Formatted::duration(actualMinutes));
        o.number(3, "ActualCost", t.actualCost);
        o.raw(3, "ActualOvertimeCost", "0");
        o.raw(3, "ActualWork", Formatted::duration(t.actualWork));
        o.raw(3, "ActualOvertimeWork", "PT0H0M0S");
        o.raw(3, "RegularWork", Formatted::duration(t.work));
        o.raw(3, "RemainingDuration", Formatted::duration(durationMinutes - actualMinutes));
        o.number(3, "RemainingCost", t.cost - t.actualCost);
        o.raw(3, "RemainingWork", Formatted::duration(t.work - t.actualWork));
        o.raw(3, "RemainingOvertimeCost", "0");
        o.raw(3, "RemainingOvertimeWork", "PT0H0M0S");
        o.raw(3, "ACWP", Formatted::hundredths(t.actualCost * 100, false));
        o.raw(3, "CV", Formatted::hundredths((earned - t.actualCost) * 100, false));
        o.number(3, "ConstraintType", static_cast<int>(t.constraint));
        o.raw(3, "CalendarUID", "-1");
        // Start-type constraints use 08:00 of the boundary's day; all other non-ASAP types use
        // 17:00 of the day before.
        switch (t.constraint) {
        case Constraint::AsSoonAsPossible: break;
        case Constraint::MustStartOn:
        case Constraint::StartNoEarlierThan:
        case Constraint::StartNoLaterThan:
            o.raw(3, "ConstraintDate", startAt(t.constraintAt));
            break;
        default: o.raw(3, "ConstraintDate", finishAt(t.constraintAt)); break;
        }
        // A negative deadline means none.
        if (t.deadline >= 0)
            o.raw(3, "Deadline", finishAt(t.deadline));
        o.flag(3, "LevelAssignments", true);
        o.flag(3, "LevelingCanSplit", true);
        o.raw(3, "LevelingDelay", "0");
        o.raw(3, "LevelingDelayFormat", "8");
        o.flag(3, "IgnoreResourceCalendar", false);
        if (!t.notes.empty())
            o.text(3, "Notes", t.notes);
        o.flag(3, "HideBar", false);
        o.flag(3, "Rollup", false);
        o.raw(3, "BCWS", Formatted::hundredths(plannedValue(t) * 100, false));
        o.raw(3, "BCWP", Formatted::hundredths(earned * 100, false));
        o.raw(3, "PhysicalPercentComplete", "0");
        o.raw(3, "EarnedValueMethod", "0");
        // A task's links occupy links[firstLink, firstLink + linkCount); each stores the
        // predecessor's index, which is written as that task's UID.
        for (std::uint32_t k = 0; k < t.linkCount; ++k) {
            const Link &link = m_plan.links[t.firstLink + k];
            o.open(3, "PredecessorLink");
            o.number(4, "PredecessorUID", m_plan.tasks[static_cast<std::size_t>(link.pred)].uid);
            o.number(4, "Type", static_cast<int>(link.type));
            o.flag(4, "CrossProject", false);
            // Lag is held in whole days and written in tenths of a minute; a negative lag is a
            // lead.
            o.number(4, "LinkLag", link.lagDays * kTenthsPerDay);
            o.raw(4, "LagFormat", "7");
            o.close(3, "PredecessorLink");
        }
        writeCustomValues(t);
        // Baseline duration is the baseline span in days, so a baseline that was shortened shows a
        // shorter duration than the task.
        if (t.hasBaseline) {
            o.open(3, "Baseline");
            o.raw(4, "Number", "0");
            o.raw(4, "Start", startOf(t.baseStart, t.baseFinish));
            o.raw(4, "Finish", finishAt(t.baseFinish));
            o.raw(4, "Duration",
                  Formatted::duration(static_cast<std::int64_t>(t.baseFinish - t.baseStart)
                                      * kMinutesPerDay));
            o.raw(4, "DurationFormat", "7");
            o.flag(4, "EstimatedDuration", false);
            o.raw(4, "Work", Formatted::duration(t.baseWork));
            o.number(4, "Cost", t.baseCost);
            o.close(3, "Baseline");
        }
        o.close(2, "Task");
    }

    // valueId defaults to -1, so only a caller that passes a list entry id, which is just the Risk
    // field, can emit a ValueID, and then only with extras.
    void writeValue(const FieldDefinition &field, std::string_view value, int valueId = -1)
    {
        auto &o = m_out;
        o.open(3, "ExtendedAttribute");
        o.number(4, "FieldID", field.id);
        o.text(4, "Value", value);
        if (m_options.extras && valueId >= 0)
            o.number(4, "ValueID", valueId);
        o.close(3, "ExtendedAttribute");
    }

    // A negative value in any custom slot means unset, and the field is left out of the task.
    void writeCustomValues(const Task &t)
    {
        const CustomValues &c = t.custom;
        if (c.area >= 0)
            writeValue(kFields[Area], kAreas[static_cast<std::size_t>(c.area)]);
        if (c.risk >= 0) {
            const ListValue &v = kRiskLevels[static_cast<std::size_t>(c.risk)];
            writeValue(kFields[Risk], v.text, v.id);
        }
        if (c.contractor >= 0)
            writeValue(kFields[Contractor], kContractors[static_cast<std::size_t>(c.contractor)]);
        // clientHold has three states: 1, an explicit 0, or negative for absent.
        if (c.clientHold >= 0)
            writeValue(kFields[ClientHold], c.clientHold ? "1" : "0");
        if (c.longLead >= 0)
            writeValue(kFields[LongLead], c.longLead ? "1" : "0");
        if (c.quantity >= 0)
            writeValue(kFields[Quantity], Formatted::hundredths(c.quantity, true));
        if (c.crewSize >= 0)
            writeValue(kFields[CrewSize], Formatted::integer(c.crewSize));
        if (c.permitDue >= 0)
            writeValue(kFields[PermitDue], startAt(c.permitDue));
    }

    // Shared by the placeholder resource 0, written from a default Resource, and by every real
    // resource. OverAllocated follows from the peak units computed by the plan exceeding its
    // maximum; a Baseline element appears only when baseline work is positive.
    void writeResourceCommon(const Resource &r)
    {
        auto &o = m_out;
        o.raw(3, "MaxUnits", Formatted::hundredths(r.maxUnits, false));
        o.raw(3, "PeakUnits", Formatted::hundredths(r.peakUnits, false));
        o.flag(3, "OverAllocated", r.peakUnits > r.maxUnits);
        o.flag(3, "CanLevel", true);
        o.raw(3, "AccrueAt", "3");
        o.raw(3, "Work", Formatted::duration(r.work));
        o.raw(3, "RegularWork", Formatted::duration(r.work));
        o.raw(3, "OvertimeWork", "PT0H0M0S");
        o.raw(3, "ActualWork", Formatted::duration(r.actualWork));
        o.raw(3, "RemainingWork", Formatted::duration(r.work - r.actualWork));
        o.raw(3, "ActualOvertimeWork", "PT0H0M0S");
        o.raw(3, "RemainingOvertimeWork", "PT0H0M0S");
        // Resources with no work report 0 rather than dividing by zero.
        o.number(3, "PercentWorkComplete", r.work > 0 ? r.actualWork * 100 / r.work : 0);
        o.raw(3, "StandardRate", Formatted::hundredths(r.rate, true));
        o.raw(3, "StandardRateFormat", "2");
        o.number(3, "Cost", r.cost);
        o.raw(3, "OvertimeRate", Formatted::hundredths(r.overtimeRate, true));
        o.raw(3, "OvertimeRateFormat", "2");
        o.raw(3, "OvertimeCost", "0");
        o.number(3, "CostPerUse", r.costPerUse);
        o.number(3, "ActualCost", r.actualCost);
        o.raw(3, "ActualOvertimeCost", "0");
        o.number(3, "RemainingCost", r.cost - r.actualCost);
        o.raw(3, "RemainingOvertimeCost", "0");
        o.raw(3, "WorkVariance", Formatted::hundredths((r.work - r.baseWork) * 100000, false));
        o.number(3, "CostVariance", r.cost - r.baseCost);
        o.raw(3, "SV", "0.00");
        o.raw(3, "CV", "0.00");
        o.raw(3, "ACWP", Formatted::hundredths(r.actualCost * 100, false));
        o.raw(3, "BCWS", "0.00");
        o.raw(3, "BCWP", "0.00");
        o.flag(3, "IsGeneric", false);
        o.flag(3, "IsInactive", false);
        o.flag(3, "IsEnterprise", false);
        o.raw(3, "BookingType", "0");
        o.raw(3, "CreationDate", creationDate());
        if (r.baseWork > 0) {
            o.open(3, "Baseline");
            o.raw(4, "Number", "0");
            o.raw(4, "Work", Formatted::duration(r.baseWork));
            o.number(4, "Cost", r.baseCost);
            o.close(3, "Baseline");
        }
        o.flag(3, "IsCostResource", false);
        o.flag(3, "IsBudget", false);
    }

    void writeResources()
    {
        auto &o = m_out;
        o.open(1, "Resources");
        // Project always writes an unnamed resource 0.
        o.open(2, "Resource");
        o.raw(3, "UID", "0");
        o.raw(3, "ID", "0");
        o.raw(3, "Type", "1");
        o.flag(3, "IsNull", false);
        writeResourceCommon(Resource{});
        o.close(2, "Resource");
        for (std::size_t i = 0; i < m_plan.resources.size(); ++i) {
            const Resource &r = m_plan.resources[i];
            o.open(2, "Resource");
            o.number(3, "UID", static_cast<std::int64_t>(i) + 1);
            o.number(3, "ID", static_cast<std::int64_t>(i) + 1);
            o.text(3, "Name", r.name);
            o.raw(3, "Type", "1");
            o.flag(3, "IsNull", false);
            o.text(3, "Initials", r.initials);
            // group is an index into kResourceGroups.
            o.text(3, "Group", kResourceGroups[static_cast<std::size_t>(r.group)]);
            if (!r.email.empty())
                o.text(3, "EmailAddress", r.email);
            writeResourceCommon(r);
            o.close(2, "Resource");
        }
        o.close(1, "Resources");
    }

    void writeAssignments()
    {
        auto &o = m_out;
        o.open(1, "Assignments");
        for (std::size_t i = 0; i < m_plan.assignments.size(); ++i) {
            // Assignments take UIDs 1 to n in plan order; progress, dates and variances all come
            // from the assigned task.
            const Assignment &a = m_plan.assignments[i];
            const Task &t = m_plan.tasks[static_cast<std::size_t>(a.task)];
            // Earned value here uses the assignment's own baseline cost with the task's percent
            // complete.
            const std::int64_t earned = a.baseCost * t.percent / 100;
            o.open(2, "Assignment");
            o.number(3, "UID", static_cast<std::int64_t>(i) + 1);
            o.number(3, "TaskUID", t.uid);
            o.number(3, "ResourceUID", a.resource + 1);
            o.number(3, "PercentWorkComplete", t.percent);
            o.number(3, "ActualCost", a.actualCost);
            if (t.percent == 100)
                o.raw(3, "ActualFinish", finishAt(t.ef));
            o.raw(3, "ActualOvertimeCost", "0");
            o.raw(3, "ActualOvertimeWork", "PT0H0M0S");
            // Any started task gives its assignments an ActualStart at the task's early start.
            if (t.percent > 0)
                o.raw(3, "ActualStart", startAt(t.es));
            o.raw(3, "ActualWork", Formatted::duration(a.actualWork));
            o.raw(3, "ACWP", Formatted::hundredths(a.actualCost * 100, false));
            o.flag(3, "Confirmed", false);
            o.number(3, "Cost", a.cost);
            o.raw(3, "CostRateTable", "0");
            o.number(3, "CostVariance", a.cost - a.baseCost);
            o.raw(3, "CV", Formatted::hundredths((earned - a.actualCost) * 100, false));
            o.raw(3, "Delay", "0");
            o.raw(3, "Finish", finishAt(t.ef));
            const std::int64_t finishVariance = t.hasBaseline ? t.ef - t.baseFinish : 0;
            o.number(3, "FinishVariance", finishVariance * kMinutesPerDay * 1000);
            o.raw(3, "WorkVariance", Formatted::hundredths((a.work - a.baseWork) * 100000, false));
            o.flag(3, "HasFixedRateUnits", true);
            o.flag(3, "FixedMaterial", false);
            o.raw(3, "LevelingDelay", "0");
            o.raw(3, "LevelingDelayFormat", "7");
            o.flag(3, "LinkedFields", false);
            o.flag(3, "Milestone", false);
            o.flag(3, "Overallocated", false);
            o.raw(3, "OvertimeCost", "0");
            o.raw(3, "OvertimeWork", "PT0H0M0S");
            o.raw(3, "RegularWork", Formatted::duration(a.work));
            o.number(3, "RemainingCost", a.cost - a.actualCost);
            o.raw(3, "RemainingOvertimeCost", "0");
            o.raw(3, "RemainingOvertimeWork", "PT0H0M0S");
            o.raw(3, "RemainingWork", Formatted::duration(a.work - a.actualWork));
            o.flag(3, "ResponsePending", false);
            o.raw(3, "Start", startAt(t.es));
            const std::int64_t startVariance = t.hasBaseline ? t.es - t.baseStart : 0;
            o.number(3, "StartVariance", startVariance * kMinutesPerDay * 1000);
            o.raw(3, "Units", Formatted::hundredths(a.units, true));
            o.flag(3, "UpdateNeeded", false);
            o.raw(3, "VAC", Formatted::hundredths((a.baseCost - a.cost) * 100, false));
            o.raw(3, "Work", Formatted::duration(a.work));
            o.raw(3, "WorkContour", "0");
            o.raw(3, "BCWS", Formatted::hundredths(0, false));
            o.raw(3, "BCWP", Formatted::hundredths(earned * 100, false));
            o.raw(3, "BookingType", "0");
            o.raw(3, "CreationDate", creationDate());
            o.raw(3, "BudgetCost", "0");
            o.raw(3, "BudgetWork", "PT0H0M0S");
            if (t.hasBaseline) {
                o.open(3, "Baseline");
                o.raw(4, "Number", "0");
                o.raw(4, "Start", startAt(t.baseStart));
                o.raw(4, "Finish", finishAt(t.baseFinish));
                o.raw(4, "Work", Formatted::duration(a.baseWork));
                o.number(4, "Cost", a.baseCost);
                o.close(3, "Baseline");
            }
            o.close(2, "Assignment");
        }
        o.close(1, "Assignments");
    }

    const Plan &m_plan;
    const WriteOptions &m_options;
    XmlWriter m_out;
    WorkCalendar m_calendar;
};

} // namespace

// Builds a single writer over the file and writes the whole document once; false means
// XmlWriter::finish reported a failure.
bool writeMspdi(const Plan &plan, const WriteOptions &options, std::FILE *file)
{
    return DocumentWriter(plan, options, file).write();
}

} // namespace vs::bench
