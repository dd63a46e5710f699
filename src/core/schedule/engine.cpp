#include "schedule/engine.h"

#include "model/dates.h"
#include "model/uid_index.h"
#include "model/working_day.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace vs::schedule {

using model::ConstraintType;

std::string_view dependencyTypeName(DependencyType type)
{
    switch (type) {
    case DependencyType::START_TO_START: return "START_TO_START";
    case DependencyType::FINISH_TO_FINISH: return "FINISH_TO_FINISH";
    case DependencyType::START_TO_FINISH: return "START_TO_FINISH";
    case DependencyType::FINISH_TO_START: break;
    }
    return "FINISH_TO_START";
}

std::string_view taskStateName(TaskState state)
{
    switch (state) {
    case TaskState::IN_PROGRESS: return "IN_PROGRESS";
    case TaskState::DONE: return "DONE";
    case TaskState::TODO: break;
    }
    return "TODO";
}

std::string shortDate(Day day)
{
    static constexpr const char *kMonths[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const model::CivilDate date = model::civilFromDays(day);
    return std::string(kMonths[date.month - 1]) + " " + std::to_string(date.day);
}

namespace {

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

std::string shortestNumber(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

MilestoneTimes milestoneTimesOf(const model::Project &project)
{
    const model::WorkingDay day = model::workingDayOf(project);
    return {day.startMinute(), std::min(day.finishMinute(), 23 * 60 + 59)};
}

ScheduleInput buildScheduleInput(const model::Project &project, const WorkCalendar &calendar)
{
    ScheduleInput input;
    input.calendar = calendar;
    const int minutesPerDay = model::dayLengthMinutes(project);
    input.calendarName = project.calendar
                             ? project.calendar->name
                             : "Mon-Fri, " + shortestNumber(minutesPerDay / 60.0) + "h";

    const model::TaskList &tasks = project.tasks;
    const std::size_t n = tasks.size();

    // One pass over the records for what the outline needs; the rest works on
    // these arrays, since every record touched is a likely cache miss.
    std::vector<int> level(n);
    model::UidIndex indexOfUid(n);
    for (std::size_t i = 0; i < n; ++i) {
        level[i] = tasks[i]->outlineLevel;
        indexOfUid.insert(tasks[i]->uid, static_cast<std::uint32_t>(i));
    }
    // Summary flags by position and subtree ends.
    std::vector<bool> summary(n, false);
    std::vector<std::size_t> end(n, n);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < n; ++i) {
        summary[i] = i + 1 < n && level[i + 1] > level[i];
        while (!open.empty() && level[open.back()] >= level[i]) {
            end[open.back()] = i;
            open.pop_back();
        }
        open.push_back(i);
    }
    const auto forEachLeaf = [&](std::size_t i, auto &&visit) {
        if (!summary[i]) {
            visit(i);
            return;
        }
        for (std::size_t j = i + 1; j < end[i]; ++j) {
            if (!summary[j])
                visit(j);
        }
    };

    constexpr std::size_t kNotLeaf = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> inputIndex(n, kNotLeaf);
    std::size_t leafCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!summary[i])
            inputIndex[i] = leafCount++;
    }
    input.tasks.resize(leafCount);
    const int dayEndSecond = milestoneTimesOf(project).end * 60;
    std::optional<Day> earliestLeafStart;
    const auto fillLeaf = [&](const model::Task &task, ScheduleTask &leaf) {
        leaf.id = task.uid;
        leaf.startDate = dayOf(task.start);
        leaf.dueDate = dayOf(task.finish);
        leaf.estimatedHours = task.estimatedHours;
        if (task.isMilestone)
            leaf.originalDurationMinutes = 0;
        else if (task.estimatedHours)
            leaf.originalDurationMinutes = roundHalfUp(*task.estimatedHours * 60);
        leaf.remainingDurationMinutes = leaf.originalDurationMinutes;
        // Manually scheduled tasks are pinned like started ones.
        if (task.percentComplete > 0 || task.isManual)
            leaf.actualStart = leaf.startDate;
        leaf.status = task.percentComplete >= 100 ? TaskState::DONE
                      : task.percentComplete > 0  ? TaskState::IN_PROGRESS
                                                  : TaskState::TODO;
        leaf.isMilestone = task.isMilestone;
        if (task.isMilestone && task.start) {
            const auto second = model::secondOfDay(*task.start);
            leaf.atDayEnd = leaf.startDate && second && *second >= dayEndSecond;
        }
        leaf.constraintType = task.constraintType;
        leaf.constraintDate = dayOf(task.constraintDate);
        leaf.deadline = dayOf(task.deadline);
        if (leaf.startDate && (!earliestLeafStart || *leaf.startDate < *earliestLeafStart))
            earliestLeafStart = leaf.startDate;
    };

    // Links, spread over leaf pairs; each leaf keeps the first link per
    // (predecessor, type). Leaves have few links, so a scan of those kept so far
    // finds a repeat; a long list moves to a set.
    std::unordered_set<std::uint64_t> seen;
    const auto key = [](std::size_t successor, std::size_t predecessor, DependencyType type) {
        return (static_cast<std::uint64_t>(successor) << 34)
               | (static_cast<std::uint64_t>(predecessor) << 2) | static_cast<std::uint64_t>(type);
    };
    const auto firstOfItsKind = [&](std::size_t successor, std::size_t predecessor,
                                    DependencyType type) {
        const std::vector<ScheduleLink> &kept = input.tasks[inputIndex[successor]].predecessors;
        if (kept.size() < 16) {
            return std::none_of(kept.begin(), kept.end(), [&](const ScheduleLink &l) {
                return l.type == type && l.predecessorId == tasks[predecessor]->uid;
            });
        }
        if (kept.size() == 16
            && !seen.count(key(successor, *indexOfUid.find(kept[0].predecessorId), kept[0].type))) {
            for (const ScheduleLink &l : kept)
                seen.insert(key(successor, *indexOfUid.find(l.predecessorId), l.type));
        }
        return seen.insert(key(successor, predecessor, type)).second;
    };
    for (std::size_t t = 0; t < n; ++t) {
        if (!summary[t])
            fillLeaf(*tasks[t], input.tasks[inputIndex[t]]);
        for (const model::PredecessorLink &link : tasks[t]->predecessorLinks) {
            const auto found = indexOfUid.find(link.predecessorUid);
            if (!found)
                continue;
            const std::int64_t lagMinutes
                = link.lagMinutes ? *link.lagMinutes : roundHalfUp(link.lagDays * minutesPerDay);
            const std::int64_t lagDays = roundHalfUp(link.lagDays);
            const DependencyType type = dependencyOf(link.type);
            forEachLeaf(*found, [&](std::size_t predecessor) {
                forEachLeaf(t, [&](std::size_t successor) {
                    if (predecessor == successor || !firstOfItsKind(successor, predecessor, type))
                        return;
                    input.tasks[inputIndex[successor]].predecessors.push_back(
                        {tasks[predecessor]->uid, type, lagDays, lagMinutes});
                });
            });
        }
    }

    std::optional<Day> start = model::dayNumber(project.startDate);
    if (earliestLeafStart && (!start || *earliestLeafStart < *start))
        start = earliestLeafStart;
    input.projectStart = start;
    input.statusDate = start;
    return input;
}

namespace {

struct Timing
{
    std::int64_t duration = 0;
    std::int64_t es = 0;
    std::int64_t ef = 0;
    std::int64_t ls = 0;
    std::int64_t lf = 0;
    std::optional<std::int64_t> constraintOffset;
    std::optional<std::int64_t> deadlineOffset;
    bool started = false;
    bool done = false;
    bool milestone = false;
    // A milestone at the end of the day before es: it stands where a finish put it.
    bool atDayEnd = false;
    std::int64_t depEs = 0;
    std::int64_t lateSpan = 0; // what the backward pass takes as the task's length
};

struct Edge
{
    std::uint32_t other; // predecessor on incoming edges, successor on outgoing
    DependencyType type;
    std::int64_t lag;
};

// Every task's edges in one array: task i's run is [start[i], start[i + 1]),
// in the order they were added.
class Edges
{
public:
    explicit Edges(std::size_t n)
        : m_start(n + 1, 0)
    {}
    void count(std::uint32_t task) { ++m_start[task + 1]; }
    void finishCounting()
    {
        for (std::size_t i = 1; i < m_start.size(); ++i)
            m_start[i] += m_start[i - 1];
        m_fill.assign(m_start.begin(), m_start.end() - 1);
        m_edges.resize(m_start.back());
    }
    void add(std::uint32_t task, Edge edge) { m_edges[m_fill[task]++] = edge; }
    std::span<const Edge> operator[](std::size_t task) const
    {
        return {m_edges.data() + m_start[task], m_start[task + 1] - m_start[task]};
    }

private:
    std::vector<std::size_t> m_start;
    std::vector<std::size_t> m_fill;
    std::vector<Edge> m_edges;
};

bool needsDate(std::optional<ConstraintType> type)
{
    return type && model::constraintNeedsDate(*type);
}

// Caches addWorking(origin, offset): plans have far fewer distinct offsets than tasks.
class OffsetDays
{
public:
    OffsetDays(const WorkCalendar &calendar, Day origin)
        : m_calendar(calendar)
        , m_origin(origin)
    {}
    Day at(std::int64_t offset)
    {
        auto [it, inserted] = m_days.try_emplace(offset, 0);
        if (inserted)
            it->second = m_calendar.addWorking(m_origin, offset);
        return it->second;
    }

private:
    const WorkCalendar &m_calendar;
    Day m_origin;
    std::unordered_map<std::int64_t, Day> m_days;
};

} // namespace

std::int64_t taskDurationDays(const ScheduleTask &task, const WorkCalendar &calendar)
{
    if (task.isMilestone)
        return 0;
    if (task.originalDurationMinutes && *task.originalDurationMinutes > 0)
        return calendar.minutesToDays(*task.originalDurationMinutes);
    if (task.startDate && task.dueDate)
        return calendar.spanDays(*task.startDate, *task.dueDate);
    if (task.estimatedHours && *task.estimatedHours != 0)
        return calendar.minutesToDays(roundHalfUp(*task.estimatedHours * 60));
    return 1;
}

ScheduleResult scheduleProject(const ScheduleInput &input, Day today)
{
    const WorkCalendar &calendar = input.calendar;
    ScheduleResult result;
    result.calendarUsed = input.calendarName;
    const Day origin = calendar.onOrAfter(input.projectStart.value_or(today));
    const Day statusDay = input.statusDate.value_or(today);
    const std::int64_t statusOffset = calendar.between(origin, statusDay);
    result.projectStart = origin;
    result.projectFinish = origin;
    result.statusDate = statusDay;

    const std::vector<ScheduleTask> &tasks = input.tasks;
    const std::size_t n = tasks.size();
    if (n == 0) {
        result.warnings.emplace_back(kNoTasksWarning);
        return result;
    }
    const auto offsetOf
        = [&](Day day) { return calendar.between(origin, calendar.onOrAfter(day)); };

    std::vector<Timing> timing(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ScheduleTask &task = tasks[i];
        Timing &t = timing[i];
        t.done = task.status == TaskState::DONE;
        t.started = task.actualStart.has_value() || t.done;
        t.duration = taskDurationDays(task, calendar);
        if (needsDate(task.constraintType) && task.constraintDate)
            t.constraintOffset = offsetOf(*task.constraintDate);
        if (task.deadline)
            t.deadlineOffset = offsetOf(*task.deadline);

        t.milestone = task.isMilestone;
        // A milestone at the end of its day stands on the boundary after that day.
        const bool storedAtDayEnd = task.isMilestone && task.atDayEnd;
        if (t.started) {
            const std::optional<Day> startDay
                = task.actualStart ? task.actualStart : task.startDate;
            t.es = startDay ? offsetOf(*startDay) : 0;
            if (startDay && storedAtDayEnd) {
                t.es += 1;
                t.ef = t.es;
                t.atDayEnd = true;
            } else if (t.done) {
                const std::optional<Day> finishDay = task.dueDate ? task.dueDate : startDay;
                t.ef = std::max(t.es, finishDay ? offsetOf(*finishDay) : t.es) + 1;
            } else {
                const std::int64_t late = std::max(statusOffset, t.es);
                const auto minutes = task.remainingDurationMinutes ? task.remainingDurationMinutes
                                                                   : task.originalDurationMinutes;
                if (minutes) {
                    const std::int64_t remaining = calendar.minutesToDays(*minutes);
                    t.ef = remaining > 0 ? late + remaining : std::max(late, t.es + 1);
                } else {
                    // Nothing says how much is left: the task keeps its span.
                    t.ef = std::max(late, t.es + std::max<std::int64_t>(1, t.duration));
                }
            }
        } else {
            if (task.predecessors.empty() && task.startDate) {
                const std::int64_t own = offsetOf(*task.startDate) + (storedAtDayEnd ? 1 : 0);
                t.es = std::max<std::int64_t>(0, own);
                t.atDayEnd = storedAtDayEnd && t.es == own;
            }
            t.ef = t.es + t.duration;
        }
        t.depEs = t.es;
    }

    // Links whose predecessor is a task of this run.
    model::UidIndex indexOfId(n);
    for (std::size_t i = 0; i < n; ++i)
        indexOfId.insert(tasks[i].id, static_cast<std::uint32_t>(i));
    const std::int64_t minutesPerDay = calendar.minutesPerDay();
    // Both directions of every kept link, each in one array in task order.
    std::vector<Edge> kept;
    std::vector<std::uint32_t> keptSuccessor;
    for (std::size_t s = 0; s < n; ++s) {
        for (const ScheduleLink &link : tasks[s].predecessors) {
            const auto p = indexOfId.find(link.predecessorId);
            if (!p)
                continue;
            const std::int64_t lag
                = link.lagMinutes ? divideRoundHalfUp(*link.lagMinutes, minutesPerDay) : link.lag;
            kept.push_back({*p, link.type, lag});
            keptSuccessor.push_back(static_cast<std::uint32_t>(s));
        }
    }
    const std::size_t linkCount = kept.size();
    Edges incoming(n);
    Edges outgoing(n);
    for (std::size_t k = 0; k < linkCount; ++k) {
        incoming.count(keptSuccessor[k]);
        outgoing.count(kept[k].other);
    }
    incoming.finishCounting();
    outgoing.finishCounting();
    for (std::size_t k = 0; k < linkCount; ++k) {
        incoming.add(keptSuccessor[k], kept[k]);
        outgoing.add(kept[k].other, {keptSuccessor[k], kept[k].type, kept[k].lag});
    }

    if (linkCount == 0) {
        std::size_t open = 0;
        bool anyData = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (timing[i].done)
                continue;
            ++open;
            const ScheduleTask &task = tasks[i];
            anyData = anyData || task.startDate || task.dueDate || task.actualStart
                      || task.constraintDate
                      || (!task.isMilestone
                          && ((task.originalDurationMinutes && *task.originalDurationMinutes > 0)
                              || (task.estimatedHours && *task.estimatedHours > 0)));
        }
        if (open > 1)
            result.warnings.emplace_back(anyData ? kNoLinksWithDataWarning : kNoLinksNoDataWarning);
    }

    // Kahn's method: a first-in first-out queue seeded in input order.
    std::vector<std::uint32_t> order;
    order.reserve(n);
    {
        std::vector<std::uint32_t> inDegree(n);
        for (std::size_t i = 0; i < n; ++i)
            inDegree[i] = static_cast<std::uint32_t>(incoming[i].size());
        for (std::size_t i = 0; i < n; ++i) {
            if (inDegree[i] == 0)
                order.push_back(static_cast<std::uint32_t>(i));
        }
        for (std::size_t head = 0; head < order.size(); ++head) {
            for (const Edge &edge : outgoing[order[head]]) {
                if (--inDegree[edge.other] == 0)
                    order.push_back(edge.other);
            }
        }
    }
    if (order.size() < n) {
        result.warnings.emplace_back(kLoopWarning);
        return result;
    }

    const auto candidateOf = [&](const Timing &t, const Edge &edge) {
        const Timing &p = timing[edge.other];
        switch (edge.type) {
        case DependencyType::START_TO_START: return p.es + edge.lag;
        case DependencyType::FINISH_TO_FINISH: return p.ef + edge.lag - t.duration;
        case DependencyType::START_TO_FINISH: return p.es + edge.lag - t.duration;
        case DependencyType::FINISH_TO_START: break;
        }
        return p.ef + edge.lag;
    };
    const auto linkStart = [&](std::size_t s) {
        Timing &t = timing[s];
        const std::int64_t before = t.es;
        for (const Edge &edge : incoming[s]) {
            const std::int64_t candidate = candidateOf(t, edge);
            if (candidate > t.es) {
                t.es = candidate;
                t.ef = t.es + t.duration;
            }
        }
        if (!t.milestone)
            return;
        // A milestone that a finish placed stands at the end of the day before es; one that a
        // start link gives the same es stands at the start of that day, as does one whose own
        // date or the project start gave it.
        bool byFinish = false;
        bool byStart = false;
        for (const Edge &edge : incoming[s]) {
            if (candidateOf(t, edge) != t.es)
                continue;
            const bool finishKind = edge.type == DependencyType::FINISH_TO_START
                                    || edge.type == DependencyType::FINISH_TO_FINISH;
            (finishKind ? byFinish : byStart) = true;
        }
        if (t.es > before)
            t.atDayEnd = byFinish && !byStart;
        else if (byStart)
            t.atDayEnd = false;
    };

    // Forward pass.
    for (const std::uint32_t s : order) {
        Timing &t = timing[s];
        if (!t.started)
            linkStart(s);
        t.depEs = t.es;
        if (t.started || !t.constraintOffset)
            continue;
        const std::int64_t c = *t.constraintOffset;
        // A milestone a constraint places, or holds on the same day, stands at the start of it.
        switch (*tasks[s].constraintType) {
        case ConstraintType::SNET:
            if (t.es <= c)
                t.atDayEnd = false;
            t.es = std::max(t.es, c);
            t.ef = t.es + t.duration;
            break;
        case ConstraintType::MSO:
            t.es = c;
            t.ef = t.es + t.duration;
            t.atDayEnd = false;
            break;
        case ConstraintType::FNET:
            // A task without duration finishes on the day it starts.
            if (t.duration == 0) {
                if (t.es <= c) {
                    t.es = t.ef = c;
                    t.atDayEnd = false;
                }
            } else if (t.ef < c + 1) {
                t.ef = c + 1;
                t.es = t.ef - t.duration;
            }
            break;
        case ConstraintType::MFO:
            if (t.duration == 0) {
                t.es = t.ef = c;
                t.atDayEnd = false;
            } else {
                t.ef = c + 1;
                t.es = t.ef - t.duration;
            }
            break;
        default: break;
        }
    }

    std::int64_t projectEnd = std::numeric_limits<std::int64_t>::min();
    for (const Timing &t : timing)
        projectEnd = std::max(projectEnd, t.ef);

    // Backward pass. A started task's remaining work was placed from the status
    // date, so its late dates keep the span the forward pass gave it; its
    // planned duration would turn its schedule variance into float.
    for (Timing &t : timing) {
        if (t.started && !t.done && t.duration > 0)
            t.lateSpan = t.ef - t.es;
        else
            t.lateSpan = t.duration;
    }
    for (std::size_t i = 0; i < n; ++i) {
        Timing &t = timing[i];
        // A finish limit of day c means lf = c + 1, or c itself without duration, unless the
        // milestone stands at the end of its day.
        const std::int64_t finishSlot = t.duration == 0 && !t.atDayEnd ? 0 : 1;
        t.lf = projectEnd;
        if (t.deadlineOffset)
            t.lf = std::min(t.lf, *t.deadlineOffset + finishSlot);
        if (t.constraintOffset) {
            const std::int64_t c = *t.constraintOffset;
            switch (*tasks[i].constraintType) {
            case ConstraintType::FNLT:
            case ConstraintType::MFO: t.lf = std::min(t.lf, c + finishSlot); break;
            case ConstraintType::SNLT:
            case ConstraintType::MSO: t.lf = std::min(t.lf, c + t.lateSpan); break;
            default: break;
            }
        }
        t.ls = t.lf - t.lateSpan;
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Timing &p = timing[*it];
        for (const Edge &edge : outgoing[*it]) {
            const Timing &s = timing[edge.other];
            std::int64_t candidate = 0;
            switch (edge.type) {
            case DependencyType::FINISH_TO_START: candidate = s.ls - edge.lag; break;
            case DependencyType::START_TO_START: candidate = s.ls - edge.lag + p.lateSpan; break;
            case DependencyType::FINISH_TO_FINISH: candidate = s.lf - edge.lag; break;
            case DependencyType::START_TO_FINISH: candidate = s.lf - edge.lag + p.lateSpan; break;
            }
            if (candidate < p.lf) {
                p.lf = candidate;
                p.ls = p.lf - p.lateSpan;
            }
        }
    }

    // As late as possible: move such tasks to their late start, then let their
    // successors follow through the links again.
    const auto isAlap = [&](std::size_t i) {
        return !timing[i].started && tasks[i].constraintType == ConstraintType::ALAP;
    };
    bool anyAlap = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!isAlap(i))
            continue;
        anyAlap = true;
        Timing &t = timing[i];
        if (t.ls > t.es) {
            t.es = t.ls;
            t.ef = t.es + t.duration;
            t.atDayEnd = false;
        }
    }
    if (anyAlap) {
        for (const std::uint32_t s : order) {
            if (!timing[s].started && tasks[s].constraintType != ConstraintType::ALAP)
                linkStart(s);
        }
    }

    OffsetDays days(calendar, origin);
    result.tasks.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ScheduleTask &task = tasks[i];
        const Timing &t = timing[i];
        TaskResult &r = result.tasks.emplace_back();
        r.id = task.id;
        r.slackDays = t.ls - t.es;
        r.isCritical = !t.done && r.slackDays <= 0;
        r.es = t.es;
        r.ef = t.ef;
        r.atDayEnd = t.atDayEnd;
        // A milestone at the end of a day is dated that day, the one before es.
        const std::int64_t startOffset = t.atDayEnd ? t.es - 1 : t.es;
        r.earliestStart = days.at(startOffset);
        const std::int64_t finishOffset = t.duration == 0 ? startOffset : t.ef - 1;
        r.earliestFinish = days.at(finishOffset);
        if (r.isCritical)
            result.criticalPath.push_back(task.id);
        result.projectFinish = std::max(result.projectFinish, r.earliestFinish);

        if (t.deadlineOffset && finishOffset > *t.deadlineOffset)
            result.deadlineMisses.push_back(
                {task.id, *task.deadline, r.earliestFinish, finishOffset - *t.deadlineOffset});

        if (!t.constraintOffset)
            continue;
        const std::int64_t c = *t.constraintOffset;
        const std::string es = shortDate(r.earliestStart);
        const std::string ef = shortDate(r.earliestFinish);
        const std::string cd = shortDate(*task.constraintDate);
        const ConstraintType type = *task.constraintType;
        const bool startKind = model::isStartConstraint(type);
        std::string message;
        switch (type) {
        case ConstraintType::SNET:
            if (t.es < c)
                message = "Started " + es + ", before the \"start no earlier than " + cd
                          + "\" constraint";
            break;
        case ConstraintType::SNLT:
            if (t.es > c)
                message = "Scheduled to start " + es + " but must start no later than " + cd;
            break;
        case ConstraintType::MSO:
            if (t.es != c)
                message = "Scheduled to start " + es + " but must start on " + cd;
            break;
        case ConstraintType::FNET:
            if (finishOffset < c)
                message = "Scheduled to finish " + ef + ", before the \"finish no earlier than "
                          + cd + "\" constraint";
            break;
        case ConstraintType::FNLT:
            if (finishOffset > c)
                message = "Scheduled to finish " + ef + " but must finish no later than " + cd;
            break;
        case ConstraintType::MFO:
            if (finishOffset != c)
                message = "Scheduled to finish " + ef + " but must finish on " + cd;
            break;
        default: break;
        }
        if (!message.empty())
            result.constraintViolations.push_back({task.id, type, *task.constraintDate,
                                                   startKind ? r.earliestStart : r.earliestFinish,
                                                   std::move(message)});
    }
    result.durationDays = projectEnd;
    return result;
}

} // namespace vs::schedule
