#pragma once

#include "model/project.h"
#include "model/uid_index.h"
#include "schedule/calendar.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

struct DateExplanation
{
    std::string uid;
    DateReason reason = DateReason::Undated;
    std::optional<Day> allowedStart;
    std::int64_t gapDays = 0; // working days, for "later" and "earlier"
    std::vector<PredecessorExplanation> predecessors;
};

struct SuccessorLink
{
    std::string uid;
    model::LinkType type = model::LinkType::FS;
    std::int64_t lagDays = 0;
};

// The explanations of one version of the plan: per leaf, why it starts when it
// does, and per task, the links that leave it. Kept flat, with an index by uid,
// since the view rebuilds it after every change of a plan that may hold
// 100,000 tasks.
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

    // The explanation of a leaf; none for a summary or a uid not in the plan.
    const DateExplanation *drives(std::string_view uid) const;
    // The links from a leaf to its successors, in plan order.
    std::span<const SuccessorLink> successorsOf(std::string_view uid) const;
    // Every leaf's explanation, in plan order.
    const std::vector<DateExplanation> &explanations() const { return m_explanations; }

private:
    friend DriverAnalysis explainDates(const model::Project &project);
    void buildIndex();

    std::vector<DateExplanation> m_explanations;
    model::UidIndex m_index; // uid -> position, viewing the uids above
    // Successor links of leaf i: m_successors[m_successorStart[i] .. m_successorStart[i + 1]).
    std::vector<SuccessorLink> m_successors;
    std::vector<std::size_t> m_successorStart;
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

enum class TaskRole { DrivingPredecessor, Predecessor, DrivenSuccessor, Successor };
std::string_view taskRoleName(TaskRole role); // "drivingPredecessor", ...

// The task path: every task upstream and downstream of uid, and whether the
// path to it runs through driving links only. Empty for a task without an entry.
std::unordered_map<std::string, TaskRole> relatedTasks(const DriverAnalysis &analysis,
                                                       std::string_view uid);

} // namespace vs::analysis
