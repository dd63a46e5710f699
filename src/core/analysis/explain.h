#pragma once

#include "model/project.h"
#include "model/uid_index.h"
#include "schedule/calendar.h"
#include "schedule/engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Why each task starts when it does, read from the dates the plan holds now:
// nothing is moved. The engine's input and working-day helpers give the
// offsets; a task whose saved start is not what its links allow says so.
namespace vs::analysis {

using schedule::Day;

enum class DateReason {
    Summary,
    Undated,
    Manual,
    Started,
    Alap,
    Constraint,
    Predecessors,
    ProjectStart,
    OwnDate,
    Later,
    Earlier,
};
std::string_view dateReasonName(DateReason reason); // "summary", "projectStart", ...

struct PredecessorExplanation
{
    std::string uid;
    model::LinkType type = model::LinkType::FS;
    std::int64_t lagDays = 0; // whole working days
    std::optional<Day> allowsStart;
    bool driving = false;
    // The summaries through which the link reaches the task: the summary it
    // is declared from, then the one it is declared on, as they apply.
    std::vector<std::string> through;

    bool operator==(const PredecessorExplanation &) const = default;
};

enum class TaskRole { DrivingPredecessor, Predecessor, DrivenSuccessor, Successor };
std::string_view taskRoleName(TaskRole role); // "drivingPredecessor", ...

// Why a leaf starts when it does, without the list of its predecessors.
struct LeafReason
{
    std::string uid;
    DateReason reason = DateReason::Undated;
    std::optional<Day> allowedStart;
    std::int64_t gapDays = 0; // working days, for "later" and "earlier"
};

struct DateExplanation : LeafReason
{
    std::vector<PredecessorExplanation> predecessors;
};

struct SuccessorLink
{
    std::string uid;
    model::LinkType type = model::LinkType::FS;
    std::int64_t lagDays = 0;
    bool driven = false; // the successor's start is set by this task
};

// The first few driving predecessors of a leaf, each once, in its list's order, and
// how many there are in all.
struct Drivers
{
    std::vector<std::string> first;
    std::size_t count = 0;
};

// The explanations of one version of the plan, computed in one pass and kept
// compact: per leaf why it starts when it does, and the links as the plan stores
// them. A link to or from a summary reaches every leaf of it, so the lists of
// predecessors and successors are only spelled out for the leaf asked about, and
// the task path walks the links as stored: none of it grows with the product of two
// summaries' sizes.
class DriverAnalysis
{
public:
    schedule::WorkCalendar calendar;
    std::string calendarName;
    std::optional<Day> origin; // the first working day of the plan; none when nothing is dated

    DriverAnalysis() = default;
    DriverAnalysis(const DriverAnalysis &other);
    DriverAnalysis &operator=(const DriverAnalysis &other);
    DriverAnalysis(DriverAnalysis &&) = default;
    DriverAnalysis &operator=(DriverAnalysis &&) = default;

    // Why a leaf starts when it does; none for a summary or a uid not in the plan.
    const LeafReason *drives(std::string_view uid) const;
    // The same with the leaf's predecessors spelled out.
    std::optional<DateExplanation> explanation(std::string_view uid) const;
    // The links from a leaf to its successors: by successor in plan order, then as
    // that successor lists its predecessors.
    std::vector<SuccessorLink> successorsOf(std::string_view uid) const;
    // The first `shown` driving predecessors of a leaf and their number.
    Drivers drivingPredecessors(std::string_view uid, std::size_t shown) const;
    // The number of leaves explained.
    std::size_t size() const { return m_leaves.size(); }

private:
    friend DriverAnalysis explainDates(const model::Project &project);
    friend std::unordered_map<std::string, TaskRole> relatedTasks(const DriverAnalysis &,
                                                                  std::string_view);
    // What a leaf's explanation and its neighbours' need of it, in offsets.
    struct Leaf
    {
        LeafReason why;
        std::optional<std::int64_t>
            start; // a milestone at the end of its day: the boundary after it
        std::optional<std::int64_t> finish; // the last day, inclusive
        std::int64_t duration = 0;
        bool milestone = false;
        bool started = false;
        bool atDayEnd = false; // its dates name the day before each offset
        // The offset a finish link reads from it.
        std::optional<std::int64_t> end() const;
    };
    struct Lookup;
    void buildIndex();
    std::optional<std::uint32_t> leafIndex(std::string_view uid) const;
    // Helpers over leaves by position (see explain.cpp).
    std::int64_t lagOf(const schedule::ScheduleLink &link) const;
    std::optional<std::int64_t> allowedBy(const schedule::ScheduleLink &link,
                                          std::uint32_t predecessor,
                                          std::uint32_t successor) const;
    bool drivesLeaf(const schedule::ScheduleLink &link,
                    std::uint32_t predecessor,
                    std::uint32_t successor) const;
    template<typename Visit>
    void forEachLinkInto(std::uint32_t leaf, Visit visit) const;
    template<typename Visit>
    void forEachLinkFrom(std::uint32_t leaf, Visit visit) const;
    // `asked`, when given, holds the (link, value) pairs looked up before: a walk over
    // many leaves asks each once.
    template<typename Visit>
    void forEachDriver(std::uint32_t leaf,
                       Visit visit,
                       std::set<std::pair<std::uint32_t, std::int64_t>> *asked = nullptr) const;
    template<typename Visit>
    void forEachDriven(std::uint32_t leaf,
                       Visit visit,
                       std::set<std::pair<std::uint32_t, std::int64_t>> *asked = nullptr) const;
    std::vector<std::string> through(std::uint32_t successor, std::uint32_t predecessor) const;

    std::vector<Leaf> m_leaves;
    model::UidIndex m_index;                     // uid -> leaf, viewing the uids in m_leaves
    std::vector<schedule::ScheduleLink> m_links; // as the engine's input holds them
    std::vector<schedule::LeafRange> m_fromRanges;
    std::int64_t m_minutesPerDay = 480;
    // The plan's outline, by task position: parents, subtree ends, uids, which leaf a
    // task is (none for a summary), the links declared on each task (a run of
    // m_links), those leaving each task, and every predecessor each task names.
    std::vector<std::uint32_t> m_parent;
    std::vector<std::uint32_t> m_end;
    std::vector<std::string> m_uids;
    std::vector<std::uint32_t> m_leafOf;
    std::vector<std::uint32_t> m_modelOf; // leaf -> task position
    std::vector<std::uint32_t> m_linksOn;
    std::vector<std::uint32_t> m_linksFromStart;
    std::vector<std::uint32_t> m_linksFrom;
    std::vector<std::uint32_t> m_namedStart;
    std::vector<std::uint32_t> m_named;
    // Leaves by the offset a link reads from them and by the start their driving
    // links must allow: present when a link has runs of leaves at an end.
    std::shared_ptr<const Lookup> m_lookup;
};

// One pass over the plan; the view keeps it until the plan changes.
DriverAnalysis explainDates(const model::Project &project);

struct SuccessorExplanation
{
    std::string uid;
    model::LinkType type = model::LinkType::FS;
    std::int64_t lagDays = 0;
    bool driven = false; // the successor's start is set by this task

    bool operator==(const SuccessorExplanation &) const = default;
};

struct ConstraintInfo
{
    model::ConstraintType type = model::ConstraintType::ASAP;
    std::optional<Day> date;
};

struct DeadlineInfo
{
    Day date = 0;
    std::int64_t daysLate = 0; // working days, 0 when on time
};

struct SummarySpan
{
    std::string firstUid; // the leaf that starts first
    std::string lastUid;  // the leaf that finishes last
};

struct TaskExplanation : DateExplanation
{
    bool isSummary = false;
    std::vector<SuccessorExplanation> successors;
    std::optional<ConstraintInfo> constraint; // none for "as soon as possible"
    std::optional<DeadlineInfo> deadline;
    std::optional<SummarySpan> span; // summaries with dated leaves only
    std::string calendarName;
};

// Everything the task details show; none when the uid is not in the plan.
std::optional<TaskExplanation>
explainTask(const model::Project &project, const DriverAnalysis &analysis, std::string_view uid);
// The same for the task at a position of the plan, for callers walking every task.
TaskExplanation
explainTaskAt(const model::Project &project, const DriverAnalysis &analysis, std::size_t index);

// The task path: every task upstream and downstream of uid, and whether the
// path to it runs through driving links only. Empty for a task without an entry.
std::unordered_map<std::string, TaskRole> relatedTasks(const DriverAnalysis &analysis,
                                                       std::string_view uid);

} // namespace vs::analysis
