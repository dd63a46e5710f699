/*
 * Checks the quality of a project's schedule with fourteen numbered checks and gathers them into
 * one report. buildAssessmentInput flattens the project into AssessmentInput, holding per-task
 * status, dates, parent, assignee and baseline, links with lag in minutes and in days, and a
 * schedule input carrying progress. It then runs the scheduler once. Assessor precomputes sets of
 * activities (leaf tasks, open ones, open non-milestones, those due by the baseline) and the links
 * into open activities. Each check begins in start(), where the first guard that holds marks it
 * not assessed; otherwise it flags tasks or links, settles a percent or ratio with exact integer
 * comparisons and lists the first kMaxItems flags. run() tallies the statuses.
 */
#include "analysis/quality.h"

#include "model/dates.h"
#include "model/uid_index.h"
#include "schedule/calendar.h"

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>
#include <unordered_map>

namespace vs::analysis {

using schedule::dayOf;
using schedule::DependencyType;
using schedule::divideRoundHalfUp;
using schedule::roundHalfUp;

// Status names for the report, with NotAssessed and any unlisted value giving "not_assessed".
std::string_view checkStatusName(CheckStatus status)
{
    switch (status) {
    case CheckStatus::Pass: return "pass";
    case CheckStatus::Fail: return "fail";
    case CheckStatus::NotAssessed: break;
    }
    return "not_assessed";
}

// Unit names, with Percent and any unlisted value giving "percent".
std::string_view unitName(Unit unit)
{
    switch (unit) {
    case Unit::Days: return "days";
    case Unit::Ratio: return "ratio";
    case Unit::Percent: break;
    }
    return "percent";
}

// Threshold operator names, with Max and any unlisted value giving "max".
std::string_view thresholdOpName(ThresholdOp op)
{
    switch (op) {
    case ThresholdOp::Min: return "min";
    case ThresholdOp::Equals: return "equals";
    case ThresholdOp::Max: break;
    }
    return "max";
}

const FactValue *QualityCheck::fact(std::string_view name) const
{
    // A linear search that returns the first fact with the key, or null. The pointer stays valid
    // only while `facts` is unchanged.
    for (const Fact &f : facts) {
        if (f.key == name)
            return &f.value;
    }
    return nullptr;
}

namespace {

// Maps the file's link kind onto the scheduler's. FS and any unlisted value become
// FINISH_TO_START.
DependencyType dependencyOf(model::LinkType type)
{
    switch (type) {
    case model::LinkType::SS: return DependencyType::START_TO_START;
    case model::LinkType::FF: return DependencyType::FINISH_TO_FINISH;
    case model::LinkType::SF: return DependencyType::START_TO_FINISH;
    case model::LinkType::FS: break;
    }
    return DependencyType::FINISH_TO_START;
}

} // namespace

AssessmentInput buildAssessmentInput(const model::Project &project, Gaps gaps, Day today)
{
    AssessmentInput input;
    input.gaps = gaps;
    input.today = today;
    input.minutesPerDay = model::dayLengthMinutes(project);
    const model::TaskList &tasks = project.tasks;
    const std::size_t n = tasks.size();

    model::UidIndex indexOfUid(n);
    for (std::size_t i = 0; i < n; ++i)
        indexOfUid.insert(tasks[i]->uid, static_cast<std::uint32_t>(i));
    model::UidIndex resourceIndex(project.resources.size());
    for (std::size_t i = 0; i < project.resources.size(); ++i)
        resourceIndex.insert(project.resources[i]->uid, static_cast<std::uint32_t>(i));
    // The first assignment whose resource exists names the task's assignee.
    std::vector<const std::string *> assignee(n, nullptr);
    // An assignment is skipped when its task or its resource is not in the plan. Among the
    // remaining ones, the first for a task wins, and later ones never replace it.
    for (const model::AssignmentPtr &a : project.assignments) {
        const auto task = indexOfUid.find(a->taskUid);
        if (task && !assignee[*task] && resourceIndex.find(a->resourceUid))
            assignee[*task] = &a->resourceUid;
    }

    input.tasks.resize(n);
    std::vector<std::size_t> open; // the chain of possible parents
    for (std::size_t i = 0; i < n; ++i) {
        const model::Task &task = *tasks[i];
        AssessmentTask &t = input.tasks[i];
        t.id = task.uid;
        t.title = task.name;
        // `open` holds the chain of tasks that can still be parents. Entries at the same or a
        // deeper outline level are popped, so the top is the nearest earlier shallower task. For
        // levels 1, 2, 3, 2, the fourth task pops the level-3 and level-2 entries and gets the
        // first task as parent.
        while (!open.empty() && tasks[open.back()]->outlineLevel >= task.outlineLevel)
            open.pop_back();
        if (!open.empty())
            t.parentId = tasks[open.back()]->uid;
        open.push_back(i);
        t.isActivity = !model::isSummaryAt(tasks, i);
        const int percent = std::clamp(task.percentComplete, 0, 100);
        t.status = percent >= 100 ? TaskState::DONE
                   : percent > 0  ? TaskState::IN_PROGRESS
                                  : TaskState::TODO;
        t.isMilestone = task.isMilestone;
        t.startDate = dayOf(task.start);
        t.dueDate = dayOf(task.finish);
        t.actualStart = dayOf(task.actualStart);
        // A task with progress but no recorded actual start is treated as started on its planned
        // start.
        if (!t.actualStart && percent > 0)
            t.actualStart = t.startDate;
        if (t.status == TaskState::DONE)
            t.completedAt = dayOf(task.actualFinish);
        // Milestones get zero duration. Other tasks convert estimated hours to minutes rounded
        // half up, so 7.5 h gives 450. Without an estimate the duration stays unset.
        if (task.isMilestone)
            t.originalDurationMinutes = 0;
        else if (task.estimatedHours)
            t.originalDurationMinutes = roundHalfUp(*task.estimatedHours * 60);
        t.estimatedHours = task.estimatedHours;
        if (assignee[i])
            t.assigneeId = *assignee[i];
        t.constraintType = task.constraintType;
        t.constraintDate = dayOf(task.constraintDate);

        // Links as the file stores them, but none to a task the plan lacks and
        // none to the task itself: such links schedule nothing.
        for (const model::PredecessorLink &link : task.predecessorLinks) {
            const auto predecessor = indexOfUid.find(link.predecessorUid);
            // Links to a uid the plan lacks, and links from a task to itself, are dropped before
            // they reach the relationship list.
            if (!predecessor || link.predecessorUid == task.uid)
                continue;
            Relationship &r = input.relationships.emplace_back();
            r.predecessorIndex = *predecessor;
            r.successorIndex = i;
            r.predecessorId = link.predecessorUid;
            r.successorId = task.uid;
            r.type = dependencyOf(link.type);
            // A stored minute lag wins. Otherwise days are converted at the project's day length,
            // so 1.5 days at 480 minutes gives 720 minutes. `lag` is then 720 / 480 = 1.5 days.
            r.lagMinutes = link.lagMinutes ? *link.lagMinutes
                                           : roundHalfUp(link.lagDays * input.minutesPerDay);
            r.lag = static_cast<double>(r.lagMinutes) / input.minutesPerDay;
        }

        const std::optional<Day> baselineStart = dayOf(task.baselineStart);
        const std::optional<Day> baselineFinish = dayOf(task.baselineFinish);
        // A task gets a baseline entry if either baseline date is set. projectEndDate ends up as
        // the latest baseline finish over all tasks, and cpli later uses it as the target finish.
        if (baselineStart || baselineFinish) {
            t.baseline = input.baselineTasks.size();
            input.baselineTasks.push_back({task.uid, baselineStart, baselineFinish});
            if (baselineFinish
                && (!input.projectEndDate || *baselineFinish > *input.projectEndDate))
                input.projectEndDate = baselineFinish;
        }
    }

    const schedule::WorkCalendar calendar = schedule::workCalendarOf(project);
    input.scheduleInput = schedule::buildScheduleInput(project, calendar);
    input.scheduleInput.statusDate = model::dayNumber(project.statusDate.value_or(""));
    // Progress as the file reports it: the actual start, and what is left of the work.
    std::size_t leaf = 0;
    // `leaf` pairs the k-th activity with the k-th entry of scheduleInput.tasks. This relies on
    // the schedule input listing exactly the activities, in task order.
    for (std::size_t i = 0; i < n; ++i) {
        if (!input.tasks[i].isActivity)
            continue;
        schedule::ScheduleTask &s = input.scheduleInput.tasks[leaf++];
        // Only tasks that the schedule input already has as started get the file's actual start
        // and their remaining work.
        if (!s.actualStart)
            continue;
        const model::Task &task = *tasks[i];
        if (const auto actual = dayOf(task.actualStart))
            s.actualStart = actual;
        const int percent = std::clamp(task.percentComplete, 0, 100);
        // Remaining work is the unfinished share of the original duration, rounded half up. For
        // example, 2400 minutes at 25 % complete leaves 2400 × 75 / 100 = 1800.
        if (percent > 0 && s.originalDurationMinutes)
            s.remainingDurationMinutes
                = divideRoundHalfUp(*s.originalDurationMinutes * (100 - percent), 100);
    }
    // This is the only scheduling run made here. criticalPathTest later reschedules a modified
    // copy of the input.
    input.schedule = schedule::scheduleProject(input.scheduleInput, today);
    return input;
}

namespace {

// Conditions under which a check cannot be assessed. start() tries them in the order each check
// lists them.
enum class Guard {
    NoActivities,
    NoIncomplete,
    NoRelationships,
    ConstraintsNotRead,
    ScheduleUnavailable,
    BaselineNotRead,
    NoBaseline,
    NothingDue,
};

std::string_view guardCode(Guard guard)
{
    switch (guard) {
    case Guard::NoActivities: return "no_activities";
    case Guard::NoIncomplete: return "no_incomplete";
    case Guard::NoRelationships: return "no_relationships";
    case Guard::ConstraintsNotRead: return "constraints_not_read";
    case Guard::ScheduleUnavailable: return "schedule_unavailable";
    case Guard::BaselineNotRead: return "baseline_not_read";
    case Guard::NoBaseline: return "no_baseline";
    case Guard::NothingDue: break;
    }
    return "nothing_due";
}

// A value rounded half up to one or two decimals, exactly: numerator /
// denominator × scale, as a whole count of 1 / scale.
double roundedRatio(std::int64_t numerator, std::int64_t denominator, std::int64_t scale)
{
    return static_cast<double>(divideRoundHalfUp(numerator * scale, denominator))
           / static_cast<double>(scale);
}

// Holds a reference to the input, so it must not outlive it. assessQuality uses it only as a
// temporary.
class Assessor
{
public:
    explicit Assessor(const AssessmentInput &input)
        : m_input(input)
    {
        const std::size_t n = input.tasks.size();
        m_statusDay = input.schedule.statusDate;
        // A schedule with no task results counts as unavailable, and every check guarded on it is
        // then not assessed.
        m_scheduleAvailable = !input.schedule.tasks.empty();
        m_resultIndex.assign(n, kNone);
        std::size_t leaf = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const AssessmentTask &t = input.tasks[i];
            if (!t.isActivity)
                continue;
            // A task maps to a schedule result only if the result list is long enough. Otherwise
            // resultOf returns null for it.
            if (m_scheduleAvailable && leaf < input.schedule.tasks.size())
                m_resultIndex[i] = leaf;
            ++leaf;
            m_activities.push_back(i);
            if (t.status != TaskState::DONE) {
                m_open.push_back(i);
                if (!t.isMilestone)
                    m_openWork.push_back(i);
            }
            const auto baseline = baselineOf(i);
            // An activity is due when its baseline finish falls on or before the status day,
            // whether or not it is done.
            if (baseline && baseline->dueDate && *baseline->dueDate <= m_statusDay)
                m_due.push_back(i);
        }
        for (const Relationship &r : input.relationships) {
            // Only links into an open activity are counted for the lag and type checks.
            if (isOpenActivity(r.successorIndex))
                m_dependencies.push_back(&r);
        }
    }

    QualityReport run()
    {
        QualityReport report;
        report.statusDate = m_statusDay;
        // statusDate comes from the schedule result, while statusDateSet records whether the file
        // actually supplied one.
        report.statusDateSet = m_input.scheduleInput.statusDate.has_value();
        report.activityCount = m_activities.size();
        report.gaps = m_input.gaps;
        report.hasBaseline = !m_input.baselineTasks.empty();

        // The checks are run and reported in a fixed order that matches their numbers. The lag and
        // float pairs share a helper and differ only in limit and test.
        report.checks.push_back(logic());
        report.checks.push_back(lagCheck(2, "leads", 0, [](double lag) { return lag < 0; }));
        report.checks.push_back(lagCheck(3, "lags", 5, [](double lag) { return lag > 0; }));
        report.checks.push_back(relationshipTypes());
        report.checks.push_back(hardConstraints());
        report.checks.push_back(floatCheck(6, "highFloat", 5, true));
        report.checks.push_back(floatCheck(7, "negativeFloat", 0, false));
        report.checks.push_back(highDuration());
        report.checks.push_back(invalidDates());
        report.checks.push_back(resources());
        report.checks.push_back(missedTasks());
        report.checks.push_back(criticalPathTest());
        report.checks.push_back(cpli());
        report.checks.push_back(bei());
        for (const QualityCheck &check : report.checks) {
            switch (check.status) {
            case CheckStatus::Pass: ++report.summary.passed; break;
            case CheckStatus::Fail: ++report.summary.failed; break;
            case CheckStatus::NotAssessed: ++report.summary.notAssessed; break;
            }
        }
        return report;
    }

private:
    // A sentinel in m_resultIndex for activities that have no schedule result.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    bool isOpenActivity(std::size_t i) const
    {
        const AssessmentTask &t = m_input.tasks[i];
        return t.isActivity && t.status != TaskState::DONE;
    }

    const BaselineTask *baselineOf(std::size_t i) const
    {
        const auto &b = m_input.tasks[i].baseline;
        return b ? &m_input.baselineTasks[*b] : nullptr;
    }

    const schedule::TaskResult *resultOf(std::size_t i) const
    {
        return m_resultIndex[i] == kNone ? nullptr : &m_input.schedule.tasks[m_resultIndex[i]];
    }

    bool holds(Guard guard) const
    {
        switch (guard) {
        case Guard::NoActivities: return m_activities.empty();
        case Guard::NoIncomplete: return m_open.empty();
        case Guard::NoRelationships: return m_dependencies.empty();
        // The gaps flags mark data that was not read from the file, so checks depending on that
        // data are not assessed.
        case Guard::ConstraintsNotRead: return m_input.gaps.constraints;
        case Guard::ScheduleUnavailable: return !m_scheduleAvailable;
        case Guard::BaselineNotRead: return m_input.gaps.baseline;
        case Guard::NoBaseline: return m_input.baselineTasks.empty();
        case Guard::NothingDue: return m_due.empty();
        }
        return false;
    }

    // The check with its fixed fields; not assessed when a guard holds.
    QualityCheck start(int number,
                       std::string_view key,
                       Unit unit,
                       Threshold threshold,
                       std::initializer_list<Guard> guards) const
    {
        QualityCheck check;
        check.number = number;
        check.key = key;
        check.unit = unit;
        check.threshold = threshold;
        // Only the first guard that holds is reported. A plan with no activities reports
        // no_activities even though no_incomplete also holds.
        for (const Guard guard : guards) {
            if (holds(guard)) {
                check.reason = std::string(guardCode(guard));
                break;
            }
        }
        return check;
    }

    static bool assessed(const QualityCheck &check) { return !check.reason; }

    // A flagged task or link, cheap to gather; only the listed ones become items.
    struct Flag
    {
        // Index of the flagged task. For a link it is the successor.
        std::size_t task;
        std::string_view detail;
        std::optional<double> value = std::nullopt;
        // Set for link flags, so that the item can also carry the predecessor's title.
        const Relationship *link = nullptr;
    };

    Flag linkFlag(const Relationship &r,
                  std::string_view detail,
                  std::optional<double> value = std::nullopt) const
    {
        return {r.successorIndex, detail, value, &r};
    }

    QualityItem item(const Flag &flag) const
    {
        const AssessmentTask &t = m_input.tasks[flag.task];
        QualityItem it{t.id, t.title, std::string(flag.detail), flag.value, std::nullopt};
        if (flag.link)
            it.relatedTitle = m_input.tasks[flag.link->predecessorIndex].title;
        return it;
    }

    void list(QualityCheck &check, const std::vector<Flag> &flags) const
    {
        // `flagged` is the full count, while items stop at kMaxItems.
        check.flagged = flags.size();
        for (std::size_t i = 0; i < flags.size() && i < kMaxItems; ++i)
            check.items.push_back(item(flags[i]));
    }

    // Flagged tasks or links over a denominator, against "at most threshold percent".
    void settlePercent(QualityCheck &check,
                       const std::vector<Flag> &flags,
                       std::size_t denominator) const
    {
        const auto flagged = static_cast<std::int64_t>(flags.size());
        const auto total = static_cast<std::int64_t>(denominator);
        const auto limit = static_cast<std::int64_t>(check.threshold.value);
        check.denominator = denominator;
        // With no denominator the metric is 0, and the check then passes because nothing can be
        // flagged.
        check.metric = total == 0 ? 0.0 : roundedRatio(flagged * 100, total, 10);
        // Exact: flagged / total × 100 <= limit.
        const bool pass = limit == 0 ? flagged == 0 : flagged * 100 <= limit * total;
        check.status = pass ? CheckStatus::Pass : CheckStatus::Fail;
        list(check, flags);
    }

    QualityCheck logic() const
    {
        QualityCheck check = start(1, "logic", Unit::Percent, {ThresholdOp::Max, 5},
                                   {Guard::NoActivities, Guard::NoIncomplete});
        if (!assessed(check))
            return check;
        const std::size_t n = m_input.tasks.size();
        std::vector<bool> hasPredecessor(n, false);
        std::vector<bool> hasSuccessor(n, false);
        // Link presence is taken from every relationship, including those touching done tasks, but
        // only open activities are judged.
        for (const Relationship &r : m_input.relationships) {
            hasPredecessor[r.successorIndex] = true;
            hasSuccessor[r.predecessorIndex] = true;
        }
        std::vector<Flag> items;
        // Each open activity gets at most one flag, and the earlier tests take precedence.
        for (const std::size_t i : m_open) {
            if (!hasPredecessor[i] && !hasSuccessor[i])
                items.push_back({i, "no_links"});
            else if (!hasSuccessor[i])
                items.push_back({i, "no_successor"});
            else if (!hasPredecessor[i])
                items.push_back({i, "no_predecessor"});
        }
        settlePercent(check, items, m_open.size());
        return check;
    }

    // The lag to one decimal. A lead too short to show keeps its sign (-0), so
    // that it still reads as a lead.
    double lagValue(const Relationship &r) const
    {
        const double value = roundedRatio(r.lagMinutes, m_input.minutesPerDay, 10);
        // If rounding to one decimal brings a negative lag to 0, the result is -0.0 rather than 0.
        return value == 0 && r.lagMinutes < 0 ? -0.0 : value;
    }

    QualityCheck lagCheck(int number,
                          std::string_view key,
                          int limit,
                          const std::function<bool(double)> &flags) const
    {
        QualityCheck check
            = start(number, key, Unit::Percent, {ThresholdOp::Max, static_cast<double>(limit)},
                    {Guard::NoActivities, Guard::NoIncomplete, Guard::NoRelationships});
        if (!assessed(check))
            return check;
        std::vector<Flag> items;
        // The predicate tests `lag` in days. Leads (below 0) allow 0 %, lags (above 0) allow 5 %,
        // and zero lags are flagged by neither.
        for (const Relationship *r : m_dependencies) {
            if (flags(r->lag))
                items.push_back(linkFlag(*r, "lag", lagValue(*r)));
        }
        settlePercent(check, items, m_dependencies.size());
        return check;
    }

    QualityCheck relationshipTypes() const
    {
        QualityCheck check
            = start(4, "relationshipTypes", Unit::Percent, {ThresholdOp::Min, 90},
                    {Guard::NoActivities, Guard::NoIncomplete, Guard::NoRelationships});
        if (!assessed(check))
            return check;
        std::vector<Flag> items;
        for (const Relationship *r : m_dependencies) {
            // Every non-FS link is flagged with its type name, while the metric measures the FS
            // share. Passing needs at least 90 %, so 9 FS links of 10 give 90.0 and pass.
            if (r->type != DependencyType::FINISH_TO_START)
                items.push_back(linkFlag(*r, schedule::dependencyTypeName(r->type)));
        }
        const auto total = static_cast<std::int64_t>(m_dependencies.size());
        const std::int64_t finishToStart = total - static_cast<std::int64_t>(items.size());
        check.denominator = m_dependencies.size();
        check.metric = roundedRatio(finishToStart * 100, total, 10);
        check.status = finishToStart * 100 >= 90 * total ? CheckStatus::Pass : CheckStatus::Fail;
        list(check, items);
        return check;
    }

    QualityCheck hardConstraints() const
    {
        QualityCheck check
            = start(5, "hardConstraints", Unit::Percent, {ThresholdOp::Max, 5},
                    {Guard::NoActivities, Guard::NoIncomplete, Guard::ConstraintsNotRead});
        if (!assessed(check))
            return check;
        std::vector<Flag> items;
        for (const std::size_t i : m_open) {
            const AssessmentTask &t = m_input.tasks[i];
            // A constraint type without a date is not flagged. Of the types with a date, only MSO,
            // MFO, SNLT and FNLT count as hard.
            if (!t.constraintType || !t.constraintDate)
                continue;
            switch (*t.constraintType) {
            case model::ConstraintType::MSO:
            case model::ConstraintType::MFO:
            case model::ConstraintType::SNLT:
            case model::ConstraintType::FNLT:
                items.push_back({i, model::constraintTypeName(*t.constraintType)});
                break;
            default: break;
            }
        }
        settlePercent(check, items, m_open.size());
        return check;
    }

    QualityCheck floatCheck(int number, std::string_view key, int limit, bool high) const
    {
        QualityCheck check
            = start(number, key, Unit::Percent, {ThresholdOp::Max, static_cast<double>(limit)},
                    {Guard::NoActivities, Guard::NoIncomplete, Guard::ConstraintsNotRead,
                     Guard::ScheduleUnavailable});
        if (!assessed(check))
            return check;
        std::vector<std::pair<std::int64_t, std::size_t>> flagged;
        for (const std::size_t i : m_open) {
            const schedule::TaskResult *r = resultOf(i);
            // High float means slack above 44 days, and negative float means slack below 0. Open
            // tasks without a schedule result are never flagged, but they still count in the
            // denominator.
            if (r && (high ? r->slackDays > 44 : r->slackDays < 0))
                flagged.emplace_back(r->slackDays, i);
        }
        // Largest first for high float, most negative first for negative float.
        std::stable_sort(flagged.begin(), flagged.end(), [&](const auto &a, const auto &b) {
            return high ? a.first > b.first : a.first < b.first;
        });
        std::vector<Flag> items;
        for (const auto &[slack, i] : flagged)
            items.push_back({i, "float", static_cast<double>(slack)});
        settlePercent(check, items, m_open.size());
        return check;
    }

    QualityCheck highDuration() const
    {
        QualityCheck check = start(8, "highDuration", Unit::Percent, {ThresholdOp::Max, 5},
                                   {Guard::NoActivities, Guard::NoIncomplete});
        if (!assessed(check))
            return check;
        const schedule::WorkCalendar &calendar = m_input.scheduleInput.calendar;
        struct Long
        {
            std::int64_t days;
            std::size_t task;
            bool baseline;
        };
        std::vector<Long> flagged;
        for (const std::size_t i : m_openWork) {
            const AssessmentTask &t = m_input.tasks[i];
            // When the baseline was not read it is ignored. Otherwise a baseline with both dates
            // gives the length; else the length comes from the task's current dates and estimate,
            // measured on the same calendar.
            const BaselineTask *b = m_input.gaps.baseline ? nullptr : baselineOf(i);
            std::int64_t days = 0;
            const bool fromBaseline = b && b->startDate && b->dueDate;
            if (fromBaseline) {
                days = calendar.spanDays(*b->startDate, *b->dueDate);
            } else {
                schedule::ScheduleTask own;
                own.startDate = t.startDate;
                own.dueDate = t.dueDate;
                own.estimatedHours = t.estimatedHours;
                own.originalDurationMinutes = t.originalDurationMinutes;
                own.isMilestone = t.isMilestone;
                days = schedule::taskDurationDays(own, calendar);
            }
            // Tasks longer than 44 working days are flagged, and the item records whether the
            // length came from the baseline or the current plan.
            if (days > 44)
                flagged.push_back({days, i, fromBaseline});
        }
        std::stable_sort(flagged.begin(), flagged.end(),
                         [](const Long &a, const Long &b) { return a.days > b.days; });
        std::vector<Flag> items;
        for (const Long &l : flagged)
            items.push_back(
                {l.task, l.baseline ? "baseline" : "current", static_cast<double>(l.days)});
        settlePercent(check, items, m_openWork.size());
        return check;
    }

    QualityCheck invalidDates() const
    {
        QualityCheck check
            = start(9, "invalidDates", Unit::Percent, {ThresholdOp::Max, 0}, {Guard::NoActivities});
        if (!assessed(check))
            return check;
        const Day status = m_statusDay;
        const auto after = [&](const std::optional<Day> &d) { return d && *d > status; };
        const auto before = [&](const std::optional<Day> &d) { return d && *d < status; };
        std::vector<Flag> items;
        // Every activity is checked, done or not, with at most one flag each. A done task is
        // tested on its actual finish, then its actual start. An open task is tested on its actual
        // start, then a finish before the status day, then an unstarted planned start before it.
        for (const std::size_t i : m_activities) {
            const AssessmentTask &t = m_input.tasks[i];
            if (t.status == TaskState::DONE) {
                if (after(t.completedAt))
                    items.push_back({i, "actual_finish_after_status"});
                else if (after(t.actualStart))
                    items.push_back({i, "actual_start_after_status"});
            } else if (after(t.actualStart)) {
                items.push_back({i, "actual_start_after_status"});
            } else if (before(t.dueDate)) {
                items.push_back({i, "finish_before_status"});
            } else if (!t.actualStart && before(t.startDate)) {
                items.push_back({i, "start_before_status"});
            }
        }
        settlePercent(check, items, m_activities.size());
        return check;
    }

    QualityCheck resources() const
    {
        QualityCheck check = start(10, "resources", Unit::Percent, {ThresholdOp::Max, 0},
                                   {Guard::NoActivities, Guard::NoIncomplete});
        if (!assessed(check))
            return check;
        std::vector<Flag> items;
        // Only open non-milestone tasks need an assignee, and a single one without one fails the
        // check.
        for (const std::size_t i : m_openWork) {
            if (!m_input.tasks[i].assigneeId)
                items.push_back({i, "no_assignee"});
        }
        settlePercent(check, items, m_openWork.size());
        return check;
    }

    // A done task's finish: its actual finish, else its planned one.
    std::optional<Day> doneFinish(std::size_t i) const
    {
        const AssessmentTask &t = m_input.tasks[i];
        return t.completedAt ? t.completedAt : t.dueDate;
    }

    QualityCheck missedTasks() const
    {
        QualityCheck check = start(
            11, "missedTasks", Unit::Percent, {ThresholdOp::Max, 5},
            {Guard::NoActivities, Guard::BaselineNotRead, Guard::NoBaseline, Guard::NothingDue});
        if (!assessed(check))
            return check;
        std::vector<Flag> items;
        for (const std::size_t i : m_due) {
            // Every task in m_due has a baseline finish, so this dereference is covered by how
            // m_due was built.
            const Day baselineFinish = *baselineOf(i)->dueDate;
            if (m_input.tasks[i].status != TaskState::DONE) {
                // For an unfinished task, the value is the number of days between its baseline
                // finish and the status day. For a finished one, it is the number of days its
                // finish passed the baseline finish.
                items.push_back({i, "not_done", static_cast<double>(m_statusDay - baselineFinish)});
            } else if (const auto finish = doneFinish(i); finish && *finish > baselineFinish) {
                items.push_back(
                    {i, "finished_late", static_cast<double>(*finish - baselineFinish)});
            }
        }
        settlePercent(check, items, m_due.size());
        return check;
    }

    QualityCheck criticalPathTest() const
    {
        QualityCheck check = start(12, "criticalPathTest", Unit::Days,
                                   {ThresholdOp::Equals, static_cast<double>(kTestDelayDays)},
                                   {Guard::NoActivities, Guard::NoIncomplete,
                                    Guard::ConstraintsNotRead, Guard::ScheduleUnavailable});
        if (!assessed(check))
            return check;
        const schedule::ScheduleInput &scheduleInput = m_input.scheduleInput;
        // Not started before started, then the earliest start, then the uid.
        std::optional<std::tuple<bool, Day, std::string_view, std::size_t>> best;
        // The candidate tuple orders unstarted tasks first (false < true), then by earliest start,
        // then by uid, and last by index.
        for (const std::size_t i : m_openWork) {
            const schedule::TaskResult *r = resultOf(i);
            if (!r || !r->isCritical)
                continue;
            const bool started = scheduleInput.tasks[m_resultIndex[i]].actualStart.has_value();
            const auto candidate = std::make_tuple(started, r->earliestStart,
                                                   std::string_view(m_input.tasks[i].id), i);
            if (!best || candidate < *best)
                best = candidate;
        }
        if (!best) {
            check.reason = "no_critical_path";
            return check;
        }
        const std::size_t task = std::get<3>(*best);
        const schedule::ScheduleResult &first = m_input.schedule;
        const schedule::TaskResult &timing = *resultOf(task);
        const schedule::WorkCalendar &calendar = scheduleInput.calendar;
        const std::int64_t minutesPerDay = calendar.minutesPerDay();

        // The delay is applied to a copy, so the first run's input is left unchanged.
        schedule::ScheduleInput delayed = scheduleInput;
        schedule::ScheduleTask &changed = delayed.tasks[m_resultIndex[task]];
        if (!changed.actualStart) {
            // An unstarted task has its whole duration lengthened by kTestDelayDays, and its
            // remaining work equals that new duration.
            const std::int64_t days = schedule::taskDurationDays(changed, calendar);
            changed.originalDurationMinutes = (days + kTestDelayDays) * minutesPerDay;
            changed.remainingDurationMinutes = changed.originalDurationMinutes;
        } else {
            // What the first run left of it, counted from the status date.
            const std::int64_t statusOffset
                = calendar.between(first.projectStart, first.statusDate);
            // A started task keeps only what the first run left after the later of the status
            // offset and its early start. With es 10, ef 20 and status offset 14, that is 6 days,
            // plus the delay.
            const std::int64_t remaining = timing.ef - std::max(statusOffset, timing.es);
            changed.remainingDurationMinutes = (remaining + kTestDelayDays) * minutesPerDay;
        }
        const schedule::ScheduleResult second = schedule::scheduleProject(delayed, m_input.today);
        // The check passes only if the project's duration grows by exactly the added days, no more
        // and no fewer.
        const std::int64_t moved = second.durationDays - first.durationDays;

        check.metric = static_cast<double>(moved);
        check.denominator = 1;
        list(check, {{task, "test_task", static_cast<double>(moved)}});
        check.facts = {{"testTaskId", m_input.tasks[task].id},
                       {"addedDays", kTestDelayDays},
                       {"finishMovedDays", moved}};
        check.status = moved == kTestDelayDays ? CheckStatus::Pass : CheckStatus::Fail;
        return check;
    }

    QualityCheck cpli() const
    {
        QualityCheck check
            = start(13, "cpli", Unit::Ratio, {ThresholdOp::Min, 0.95},
                    {Guard::NoActivities, Guard::NoIncomplete, Guard::ConstraintsNotRead,
                     Guard::ScheduleUnavailable, Guard::BaselineNotRead});
        if (!assessed(check))
            return check;
        // The target is the latest baseline finish. Without one there is nothing to measure
        // against.
        if (!m_input.projectEndDate) {
            check.reason = "no_target_finish";
            return check;
        }
        const Day finish = m_input.schedule.projectFinish;
        if (finish < m_statusDay) {
            check.reason = "finish_before_status";
            return check;
        }
        const schedule::WorkCalendar &calendar = m_input.scheduleInput.calendar;
        const Day target = *m_input.projectEndDate;
        const std::int64_t length = calendar.spanDays(m_statusDay, finish); // at least 1 here
        const std::int64_t floatDays = calendar.between(finish, target);
        // For a critical path of 40 days and float to target of −4, the ratio is 36 / 40 = 0.90,
        // and 3600 >= 3800 fails.
        check.metric = roundedRatio(length + floatDays, length, 100);
        // Exact: (L + V) / L >= 0.95.
        check.status
            = (length + floatDays) * 100 >= 95 * length ? CheckStatus::Pass : CheckStatus::Fail;
        check.facts = {{"criticalPathLengthDays", length},
                       {"floatToTargetDays", floatDays},
                       {"computedFinish", schedule::dayText(finish)},
                       {"targetFinish", schedule::dayText(target)}};
        return check;
    }

    QualityCheck bei() const
    {
        QualityCheck check = start(
            14, "bei", Unit::Ratio, {ThresholdOp::Min, 0.95},
            {Guard::NoActivities, Guard::BaselineNotRead, Guard::NoBaseline, Guard::NothingDue});
        if (!assessed(check))
            return check;
        std::int64_t completed = 0;
        // Completed counts every done activity that finished by the status day, or has no finish
        // date, not only those in m_due. The ratio can therefore exceed 1.
        for (const std::size_t i : m_activities) {
            if (m_input.tasks[i].status != TaskState::DONE)
                continue;
            const auto finish = doneFinish(i);
            if (!finish || *finish <= m_statusDay)
                ++completed;
        }
        const auto due = static_cast<std::int64_t>(m_due.size());
        // m_due is non-empty here because of the NothingDue guard. For 37 completed of 39 due,
        // 3700 / 39 rounds to 95, which passes.
        const std::int64_t hundredths = divideRoundHalfUp(completed * 100, due);
        check.metric = static_cast<double>(hundredths) / 100;
        check.denominator = m_due.size();
        // BEI is the rounded figure, so the rounded figure is what passes.
        check.status = hundredths >= 95 ? CheckStatus::Pass : CheckStatus::Fail;
        check.facts = {{"completed", completed}, {"due", due}};
        return check;
    }

    const AssessmentInput &m_input;
    Day m_statusDay = 0;
    bool m_scheduleAvailable = false;
    // Index into input.schedule.tasks for each task, or kNone when the task has no result.
    std::vector<std::size_t> m_resultIndex; // task -> its entry in the schedule
    // Activities, meaning tasks that are not summaries, as indices in task order.
    std::vector<std::size_t> m_activities;
    // Activities not done. This is the denominator for most percent checks.
    std::vector<std::size_t> m_open;
    // Open activities that are not milestones, judged for duration, assignee and the critical-path
    // test.
    std::vector<std::size_t> m_openWork;
    std::vector<std::size_t> m_due; // activities the baseline had finished by the status day
    // Pointers into m_input.relationships for the links whose successor is an open activity.
    std::vector<const Relationship *> m_dependencies;
};

} // namespace

QualityReport assessQuality(const AssessmentInput &input)
{
    return Assessor(input).run();
}

QualityReport assessQuality(const model::Project &project, Gaps gaps, Day today)
{
    // Builds the input, scheduling it once, and assesses it. The input is a temporary that lasts
    // only for this call.
    return assessQuality(buildAssessmentInput(project, gaps, today));
}

} // namespace vs::analysis
