#include "schedule/engine.h"

#include "model/dates.h"
#include "model/uid_index.h"
#include "model/working_day.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <span>
#include <unordered_map>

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

void ScheduleInput::addLink(std::span<const LeafRange> from, ScheduleLink link)
{
    link.fromFirst = static_cast<std::uint32_t>(fromRanges.size());
    fromRanges.insert(fromRanges.end(), from.begin(), from.end());
    link.fromEnd = static_cast<std::uint32_t>(fromRanges.size());
    links.push_back(link);
}

namespace {

// The predecessor leaves already joined, by one link type, to the successors of the
// task being read: the ends of the links declared on it and on its ancestors, which
// reach every leaf of it. The runs are the leaves of single tasks, so any two of them
// are nested or apart; a later link takes only the leaves they leave free.
class ClaimedLeaves
{
public:
    struct Undo
    {
        std::uint8_t type;
        bool added; // else removed
        LeafRange run;
    };

    // The leaves of `run` nobody claimed yet, in order; then all of them are claimed.
    void
    take(std::uint8_t type, LeafRange run, std::vector<LeafRange> &free, std::vector<Undo> &undo)
    {
        free.clear();
        auto &runs = m_runs[type];
        auto it = runs.lower_bound(run.first);
        if (it != runs.begin()) {
            const auto before = std::prev(it);
            if (before->second > run.first)
                return; // inside an earlier run
        }
        if (it != runs.end() && it->first == run.first && it->second >= run.end)
            return;
        std::uint32_t at = run.first;
        while (it != runs.end() && it->first < run.end) {
            if (it->first > at)
                free.push_back({at, it->first});
            at = it->second;
            undo.push_back({type, false, {it->first, it->second}});
            it = runs.erase(it);
        }
        if (at < run.end)
            free.push_back({at, run.end});
        runs.emplace(run.first, run.end);
        undo.push_back({type, true, run});
    }

    void revert(const Undo &step)
    {
        auto &runs = m_runs[step.type];
        if (step.added)
            runs.erase(step.run.first);
        else
            runs.emplace(step.run.first, step.run.end);
    }

private:
    std::map<std::uint32_t, std::uint32_t> m_runs[4]; // per type: first -> end
};

// A day inside the engine's window; notes when it had to move.
Day inWindow(Day day, bool &moved)
{
    const Day held = std::clamp(day, kFirstDay, kLastDay);
    moved = moved || held != day;
    return held;
}

} // namespace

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
    // Summary flags by position, subtree ends, and how many leaves come before each
    // task: a task's leaves are the run of leaves from there to its subtree's end.
    std::vector<bool> summary(n, false);
    std::vector<std::uint32_t> end(n, static_cast<std::uint32_t>(n));
    std::vector<std::uint32_t> open;
    for (std::size_t i = 0; i < n; ++i) {
        summary[i] = i + 1 < n && level[i + 1] > level[i];
        while (!open.empty() && level[open.back()] >= level[i]) {
            end[open.back()] = static_cast<std::uint32_t>(i);
            open.pop_back();
        }
        open.push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::uint32_t> leavesBefore(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        leavesBefore[i + 1] = leavesBefore[i] + (summary[i] ? 0 : 1);
    const auto leavesOf = [&](std::size_t i) {
        return LeafRange{leavesBefore[i], leavesBefore[end[i]]};
    };

    input.tasks.resize(leavesBefore[n]);
    const int dayEndSecond = milestoneTimesOf(project).end * 60;
    std::optional<Day> earliestLeafStart;
    const auto day = [&](const auto &dateTime) -> std::optional<Day> {
        const auto found = dayOf(dateTime);
        return found ? std::optional<Day>(inWindow(*found, input.datesMoved)) : std::nullopt;
    };
    const auto fillLeaf = [&](const model::Task &task, ScheduleTask &leaf) {
        leaf.id = task.uid;
        leaf.startDate = day(task.start);
        leaf.dueDate = day(task.finish);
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
        leaf.constraintDate = day(task.constraintDate);
        leaf.deadline = day(task.deadline);
        if (leaf.startDate && (!earliestLeafStart || *leaf.startDate < *earliestLeafStart))
            earliestLeafStart = leaf.startDate;
    };

    // Links in plan order. Each leaf keeps the first link per (predecessor, type):
    // for the successors of task t, the links met before one declared on t are those
    // on t's ancestors and earlier on t itself, so a link takes the predecessor
    // leaves those left free, and gives them back when the walk leaves t's subtree.
    ClaimedLeaves claimed;
    std::vector<ClaimedLeaves::Undo> undo;
    std::vector<std::pair<std::uint32_t, std::size_t>> ancestors; // task, undo mark
    std::vector<LeafRange> free;
    for (std::size_t t = 0; t < n; ++t) {
        while (!ancestors.empty() && end[ancestors.back().first] <= t) {
            for (std::size_t mark = ancestors.back().second; undo.size() > mark; undo.pop_back())
                claimed.revert(undo.back());
            ancestors.pop_back();
        }
        ancestors.emplace_back(static_cast<std::uint32_t>(t), undo.size());
        if (!summary[t])
            fillLeaf(*tasks[t], input.tasks[leavesBefore[t]]);
        for (const model::PredecessorLink &link : tasks[t]->predecessorLinks) {
            const auto found = indexOfUid.find(link.predecessorUid);
            if (!found)
                continue;
            const DependencyType type = dependencyOf(link.type);
            claimed.take(static_cast<std::uint8_t>(type), leavesOf(*found), free, undo);
            if (free.empty())
                continue;
            ScheduleLink spread;
            spread.to = leavesOf(t);
            spread.type = type;
            spread.lagMinutes
                = link.lagMinutes ? *link.lagMinutes : roundHalfUp(link.lagDays * minutesPerDay);
            spread.lag = roundHalfUp(link.lagDays);
            spread.declaredOn = static_cast<std::uint32_t>(t);
            spread.declaredFrom = *found;
            input.addLink(free, spread);
        }
    }

    std::optional<Day> start = model::dayNumber(project.startDate);
    if (start)
        start = inWindow(*start, input.datesMoved);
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

// The graph the passes walk. Its first nodes are the tasks; a link between two
// tasks is one edge. A link with a run of leaves at an end goes through nodes that
// stand for runs: "up" nodes hold the latest start and finish of a run of
// predecessors, "down" nodes hand a bound on to a run of successors, and a "hub"
// joins the two for a link between two runs. Runs are cut into the nodes of a
// segment tree over the leaves, so a link costs a few edges whatever the runs' sizes,
// and a path through these nodes joins two tasks exactly when the link joins them.
enum EdgeKind : std::uint8_t {
    // A link's type (the DependencyType's order): from a task, an up node or a hub,
    // to a task or a down node.
    kLinkFS = 0,
    kLinkSS = 1,
    kLinkFF = 2,
    kLinkSF = 3,
    kMember = 4, // a task or an up node into an up node or a hub
    kSpread = 5, // a down node to a down node or a task
};

bool isFinishKind(std::uint8_t kind)
{
    return kind == kLinkFS || kind == kLinkFF;
}

bool takesDuration(std::uint8_t kind)
{
    return kind == kLinkFF || kind == kLinkSF;
}

std::uint8_t kindOf(DependencyType type)
{
    switch (type) {
    case DependencyType::START_TO_START: return kLinkSS;
    case DependencyType::FINISH_TO_FINISH: return kLinkFF;
    case DependencyType::START_TO_FINISH: return kLinkSF;
    case DependencyType::FINISH_TO_START: break;
    }
    return kLinkFS;
}

struct Edge
{
    std::uint32_t other; // the node at the other end
    std::uint8_t kind;
    std::int64_t lag;
};

// Every node's edges in one array: node i's run is [start[i], start[i + 1]).
class Edges
{
public:
    void
    build(std::size_t nodes, const std::vector<std::uint32_t> &at, const std::vector<Edge> &edges)
    {
        m_start.assign(nodes + 1, 0);
        for (const std::uint32_t node : at)
            ++m_start[node + 1];
        for (std::size_t i = 1; i < m_start.size(); ++i)
            m_start[i] += m_start[i - 1];
        std::vector<std::size_t> fill(m_start.begin(), m_start.end() - 1);
        m_edges.resize(edges.size());
        for (std::size_t k = 0; k < edges.size(); ++k)
            m_edges[fill[at[k]]++] = edges[k];
    }
    std::span<const Edge> operator[](std::size_t node) const
    {
        return {m_edges.data() + m_start[node], m_start[node + 1] - m_start[node]};
    }

private:
    std::vector<std::size_t> m_start;
    std::vector<Edge> m_edges;
};

enum class NodeKind : std::uint8_t { Up, Hub, Down };

// What a run node carries. Up nodes and hubs: forward, the latest es and ef of their
// members; backward, the bounds their successors put on the members' lf and ls.
// Down nodes: forward, the largest candidate of each link type before a successor's
// duration is taken off; backward, the smallest ls and lf of their successors.
constexpr std::int64_t kNoValue = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();
struct RunNode
{
    NodeKind kind = NodeKind::Up;
    std::int64_t value[4] = {kNoValue, kNoValue, kNoValue, kNoValue};
    std::int64_t ls = kNoBound;
    std::int64_t lf = kNoBound;
};

// Node references before the tree nodes have numbers.
struct NodeRef
{
    enum class Kind : std::uint8_t { Task, Hub, Up, Down } kind;
    std::uint32_t index; // task, hub number, or heap position in the tree
};

// A segment tree over the leaves in heap order: node 1 covers all, node i's
// children are 2i and 2i + 1, and node size + p is leaf p.
class LeafTree
{
public:
    explicit LeafTree(std::uint32_t leaves)
    {
        while (m_size < leaves)
            m_size *= 2;
    }
    std::uint32_t size() const { return m_size; }
    // Heap positions, leaves included.
    std::uint32_t positions() const { return 2 * m_size; }
    // The fewest tree nodes that together cover the run.
    template<typename Visit>
    void cover(LeafRange run, Visit visit)
    {
        for (std::uint32_t l = run.first + m_size, r = run.end + m_size; l < r; l /= 2, r /= 2) {
            if (l & 1)
                visit(l++);
            if (r & 1)
                visit(--r);
        }
    }

private:
    std::uint32_t m_size = 1;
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

std::int64_t durationDays(const ScheduleTask &task, const WorkCalendar &calendar)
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

// The graph of a run: its nodes, edges both ways, and which tasks have a predecessor.
struct Graph
{
    std::vector<RunNode> runs; // node taskCount + k is runs[k]
    Edges incoming;
    Edges outgoing;
    std::vector<bool> hasPredecessor;
    bool anyLink = false;
    bool longLag = false;
};

Graph buildGraph(const ScheduleInput &input, std::int64_t minutesPerDay)
{
    const auto taskCount = static_cast<std::uint32_t>(input.tasks.size());
    Graph graph;
    graph.hasPredecessor.assign(taskCount, false);
    std::vector<std::int32_t> predecessorMarks(taskCount + 1, 0);

    LeafTree tree(taskCount);
    std::vector<bool> usedUp;
    std::vector<bool> usedDown;
    std::uint32_t hubs = 0;
    struct Pending
    {
        NodeRef from;
        NodeRef to;
        std::uint8_t kind;
        std::int64_t lag;
    };
    std::vector<Pending> pending;

    const auto cover = [&](const std::vector<LeafRange> &runs, bool up, auto visit) {
        std::vector<bool> &used = up ? usedUp : usedDown;
        if (used.empty())
            used.assign(tree.positions(), false);
        for (const LeafRange &run : runs) {
            tree.cover(run, [&](std::uint32_t node) {
                if (node >= tree.size()) {
                    visit(NodeRef{NodeRef::Kind::Task, node - tree.size()});
                } else {
                    used[node] = true;
                    visit(NodeRef{up ? NodeRef::Kind::Up : NodeRef::Kind::Down, node});
                }
            });
        }
    };
    const auto count = [](const std::vector<LeafRange> &runs) {
        std::uint64_t total = 0;
        for (const LeafRange &run : runs)
            total += run.size();
        return total;
    };
    // Every leaf of `from` drives every leaf of `to`; no leaf is in both.
    const auto connect = [&](const std::vector<LeafRange> &from, const std::vector<LeafRange> &to,
                             std::uint8_t kind, std::int64_t lag) {
        const std::uint64_t fromSize = count(from);
        const std::uint64_t toSize = count(to);
        if (fromSize == 0 || toSize == 0)
            return;
        graph.anyLink = true;
        for (const LeafRange &run : to) {
            predecessorMarks[run.first] += 1;
            predecessorMarks[run.end] -= 1;
        }
        if (fromSize == 1 && toSize == 1) {
            pending.push_back({{NodeRef::Kind::Task, from.front().first},
                               {NodeRef::Kind::Task, to.front().first},
                               kind,
                               lag});
        } else if (fromSize == 1) {
            cover(to, false, [&](NodeRef target) {
                pending.push_back({{NodeRef::Kind::Task, from.front().first}, target, kind, lag});
            });
        } else if (toSize == 1) {
            cover(from, true, [&](NodeRef source) {
                pending.push_back({source, {NodeRef::Kind::Task, to.front().first}, kind, lag});
            });
        } else {
            const NodeRef hub{NodeRef::Kind::Hub, hubs++};
            cover(from, true, [&](NodeRef source) {
                pending.push_back({source, hub, kMember, 0});
            });
            cover(to, false, [&](NodeRef target) { pending.push_back({hub, target, kind, lag}); });
        }
    };
    // Runs less one leaf.
    const auto without = [](const std::vector<LeafRange> &runs, std::uint32_t leaf) {
        std::vector<LeafRange> out;
        for (const LeafRange &run : runs) {
            if (leaf < run.first || leaf >= run.end) {
                out.push_back(run);
                continue;
            }
            if (run.first < leaf)
                out.push_back({run.first, leaf});
            if (leaf + 1 < run.end)
                out.push_back({leaf + 1, run.end});
        }
        return out;
    };

    std::vector<LeafRange> from;
    for (const ScheduleLink &link : input.links) {
        from.assign(input.fromRanges.begin() + link.fromFirst,
                    input.fromRanges.begin() + link.fromEnd);
        const std::vector<LeafRange> to{link.to};
        std::int64_t lag
            = link.lagMinutes ? divideRoundHalfUp(*link.lagMinutes, minutesPerDay) : link.lag;
        if (lag > kMaxSpanDays || lag < -kMaxSpanDays) {
            lag = std::clamp(lag, -kMaxSpanDays, kMaxSpanDays);
            graph.longLag = true;
        }
        const std::uint8_t kind = kindOf(link.type);
        // A leaf at both ends is not its own predecessor. When only one leaf is at
        // both ends, the link is cut around it; when more are, the link closes a loop
        // among them whichever way it is drawn.
        std::uint64_t shared = 0;
        std::uint32_t sharedLeaf = 0;
        for (const LeafRange &run : from) {
            const std::uint32_t lo = std::max(run.first, link.to.first);
            const std::uint32_t hi = std::min(run.end, link.to.end);
            if (lo < hi) {
                shared += hi - lo;
                sharedLeaf = lo;
            }
        }
        if (shared != 1) {
            connect(from, to, kind, lag);
            continue;
        }
        const std::vector<LeafRange> one{{sharedLeaf, sharedLeaf + 1}};
        connect(without(from, sharedLeaf), to, kind, lag);
        if (count(from) > 1)
            connect(one, without(to, sharedLeaf), kind, lag);
        else
            connect(from, without(to, sharedLeaf), kind, lag);
    }
    std::int32_t marks = 0;
    for (std::uint32_t i = 0; i < taskCount; ++i) {
        marks += predecessorMarks[i];
        graph.hasPredecessor[i] = marks > 0;
    }

    // The tree nodes in use and everything under them.
    const auto number
        = [&](std::vector<bool> &used, NodeKind kind, std::vector<std::uint32_t> &id) {
              if (used.empty())
                  return;
              id.assign(tree.size(), 0);
              for (std::uint32_t node = 1; node < tree.size(); ++node) {
                  if (!used[node] && !(node > 1 && used[node / 2]))
                      continue;
                  // Only nodes that cover a real leaf: the tree is padded to a power of two.
                  std::uint32_t first = node;
                  while (first < tree.size())
                      first *= 2;
                  if (first - tree.size() >= taskCount)
                      continue;
                  used[node] = true;
                  id[node] = taskCount + static_cast<std::uint32_t>(graph.runs.size());
                  graph.runs.push_back(RunNode{kind});
              }
          };
    for (std::uint32_t h = 0; h < hubs; ++h)
        graph.runs.push_back(RunNode{NodeKind::Hub});
    std::vector<std::uint32_t> upId;
    std::vector<std::uint32_t> downId;
    number(usedUp, NodeKind::Up, upId);
    number(usedDown, NodeKind::Down, downId);
    const auto idOf = [&](NodeRef ref) -> std::uint32_t {
        switch (ref.kind) {
        case NodeRef::Kind::Task: return ref.index;
        case NodeRef::Kind::Hub: return taskCount + ref.index;
        case NodeRef::Kind::Up: return upId[ref.index];
        case NodeRef::Kind::Down: break;
        }
        return downId[ref.index];
    };

    std::vector<std::uint32_t> fromNode;
    std::vector<std::uint32_t> toNode;
    std::vector<Edge> edges;
    const auto add = [&](std::uint32_t a, std::uint32_t b, std::uint8_t kind, std::int64_t lag) {
        fromNode.push_back(a);
        toNode.push_back(b);
        edges.push_back({b, kind, lag});
    };
    // The trees' own edges: members up into their parents, bounds down to children.
    const auto child = [&](std::uint32_t node, const std::vector<std::uint32_t> &id,
                           const std::vector<bool> &used) -> std::optional<std::uint32_t> {
        if (node >= tree.size())
            return node - tree.size() < taskCount ? std::optional(node - tree.size())
                                                  : std::nullopt;
        return used[node] ? std::optional(id[node]) : std::nullopt;
    };
    for (std::uint32_t node = 1; !usedUp.empty() && node < tree.size(); ++node) {
        if (!usedUp[node])
            continue;
        for (const std::uint32_t c : {2 * node, 2 * node + 1}) {
            if (const auto member = child(c, upId, usedUp))
                add(*member, upId[node], kMember, 0);
        }
    }
    for (std::uint32_t node = 1; !usedDown.empty() && node < tree.size(); ++node) {
        if (!usedDown[node])
            continue;
        for (const std::uint32_t c : {2 * node, 2 * node + 1}) {
            if (const auto target = child(c, downId, usedDown))
                add(downId[node], *target, kSpread, 0);
        }
    }
    for (const Pending &p : pending)
        add(idOf(p.from), idOf(p.to), p.kind, p.lag);

    const std::size_t nodes = taskCount + graph.runs.size();
    std::vector<Edge> reversed(edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k)
        reversed[k] = {fromNode[k], edges[k].kind, edges[k].lag};
    graph.outgoing.build(nodes, fromNode, edges);
    graph.incoming.build(nodes, toNode, reversed);
    return graph;
}

} // namespace

std::int64_t taskDurationDays(const ScheduleTask &task, const WorkCalendar &calendar)
{
    return std::min(durationDays(task, calendar), kMaxSpanDays);
}

ScheduleResult scheduleProject(const ScheduleInput &input, Day today)
{
    const WorkCalendar &calendar = input.calendar;
    ScheduleResult result;
    result.calendarUsed = input.calendarName;
    bool datesMoved = input.datesMoved;
    bool longSpan = false;
    const auto held = [&](Day day) { return inWindow(day, datesMoved); };
    const Day origin = held(calendar.onOrAfter(held(input.projectStart.value_or(today))));
    const Day statusDay = held(input.statusDate.value_or(today));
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
        = [&](Day day) { return calendar.between(origin, calendar.onOrAfter(held(day))); };
    const auto heldSpan = [&](std::int64_t days) {
        longSpan = longSpan || days > kMaxSpanDays;
        return std::min(days, kMaxSpanDays);
    };

    const std::int64_t minutesPerDay = calendar.minutesPerDay();
    const Graph graph = buildGraph(input, minutesPerDay);
    longSpan = graph.longLag;
    const std::size_t nodes = n + graph.runs.size();

    std::vector<Timing> timing(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ScheduleTask &task = tasks[i];
        Timing &t = timing[i];
        t.done = task.status == TaskState::DONE;
        t.started = task.actualStart.has_value() || t.done;
        t.duration = heldSpan(durationDays(task, calendar));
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
                    const std::int64_t remaining = heldSpan(calendar.minutesToDays(*minutes));
                    t.ef = remaining > 0 ? late + remaining : std::max(late, t.es + 1);
                } else {
                    // Nothing says how much is left: the task keeps its span.
                    t.ef = std::max(late, t.es + std::max<std::int64_t>(1, t.duration));
                }
            }
        } else {
            if (!graph.hasPredecessor[i] && task.startDate) {
                const std::int64_t own = offsetOf(*task.startDate) + (storedAtDayEnd ? 1 : 0);
                t.es = std::max<std::int64_t>(0, own);
                t.atDayEnd = storedAtDayEnd && t.es == own;
            }
            t.ef = t.es + t.duration;
        }
        t.depEs = t.es;
    }

    if (!graph.anyLink) {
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

    // Kahn's method: a first-in first-out queue seeded in node order.
    std::vector<std::uint32_t> order;
    order.reserve(nodes);
    {
        std::vector<std::uint32_t> inDegree(nodes);
        for (std::size_t i = 0; i < nodes; ++i) {
            inDegree[i] = static_cast<std::uint32_t>(graph.incoming[i].size());
            if (inDegree[i] == 0)
                order.push_back(static_cast<std::uint32_t>(i));
        }
        for (std::size_t head = 0; head < order.size(); ++head) {
            for (const Edge &edge : graph.outgoing[order[head]]) {
                if (--inDegree[edge.other] == 0)
                    order.push_back(edge.other);
            }
        }
    }
    if (order.size() < nodes) {
        result.warnings.emplace_back(kLoopWarning);
        return result;
    }

    std::vector<RunNode> runs = graph.runs;
    const auto run = [&](std::size_t node) -> RunNode & { return runs[node - n]; };
    // A predecessor's start and finish: a task's own, or the latest of a run's.
    const auto startOf
        = [&](std::size_t node) { return node < n ? timing[node].es : run(node).value[0]; };
    const auto finishOf
        = [&](std::size_t node) { return node < n ? timing[node].ef : run(node).value[1]; };
    // Every start the links into task s allow, with whether a finish gave it.
    const auto forEachCandidate = [&](std::size_t s, auto visit) {
        const Timing &t = timing[s];
        for (const Edge &edge : graph.incoming[s]) {
            if (edge.kind == kSpread) {
                const RunNode &from = run(edge.other);
                for (std::uint8_t kind = kLinkFS; kind <= kLinkSF; ++kind) {
                    if (from.value[kind] != kNoValue)
                        visit(from.value[kind] - (takesDuration(kind) ? t.duration : 0),
                              isFinishKind(kind));
                }
                continue;
            }
            const std::int64_t base
                = isFinishKind(edge.kind) ? finishOf(edge.other) : startOf(edge.other);
            visit(base + edge.lag - (takesDuration(edge.kind) ? t.duration : 0),
                  isFinishKind(edge.kind));
        }
    };
    const auto linkStart = [&](std::size_t s) {
        Timing &t = timing[s];
        const std::int64_t before = t.es;
        forEachCandidate(s, [&](std::int64_t candidate, bool) {
            if (candidate > t.es) {
                t.es = candidate;
                t.ef = t.es + t.duration;
            }
        });
        if (!t.milestone)
            return;
        // A milestone that a finish placed stands at the end of the day before es; one that a
        // start link gives the same es stands at the start of that day, as does one whose own
        // date or the project start gave it.
        bool byFinish = false;
        bool byStart = false;
        forEachCandidate(s, [&](std::int64_t candidate, bool finishKind) {
            if (candidate == t.es)
                (finishKind ? byFinish : byStart) = true;
        });
        if (t.es > before)
            t.atDayEnd = byFinish && !byStart;
        else if (byStart)
            t.atDayEnd = false;
    };
    // A run node's forward values, from scratch.
    const auto gather = [&](std::size_t node) {
        RunNode &r = run(node);
        std::fill(std::begin(r.value), std::end(r.value), kNoValue);
        for (const Edge &edge : graph.incoming[node]) {
            if (r.kind != NodeKind::Down) {
                r.value[0] = std::max(r.value[0], startOf(edge.other));
                r.value[1] = std::max(r.value[1], finishOf(edge.other));
            } else if (edge.kind == kSpread) {
                const RunNode &from = run(edge.other);
                for (int k = 0; k < 4; ++k)
                    r.value[k] = std::max(r.value[k], from.value[k]);
            } else {
                const std::int64_t base
                    = isFinishKind(edge.kind) ? finishOf(edge.other) : startOf(edge.other);
                r.value[edge.kind] = std::max(r.value[edge.kind], base + edge.lag);
            }
        }
    };

    // Forward pass.
    for (const std::uint32_t s : order) {
        if (s >= n) {
            gather(s);
            continue;
        }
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
    // A successor's late start and finish: a task's own, or the earliest of a run's.
    const auto lateStartOf
        = [&](std::size_t node) { return node < n ? timing[node].ls : run(node).ls; };
    const auto lateFinishOf
        = [&](std::size_t node) { return node < n ? timing[node].lf : run(node).lf; };
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const std::size_t node = *it;
        if (node >= n) {
            RunNode &r = run(node);
            for (const Edge &edge : graph.outgoing[node]) {
                if (r.kind == NodeKind::Down || edge.kind == kMember) {
                    // Down: the successors' own dates. Up: the bounds of the run above.
                    r.ls = std::min(r.ls, lateStartOf(edge.other));
                    r.lf = std::min(r.lf, lateFinishOf(edge.other));
                    continue;
                }
                switch (edge.kind) {
                case kLinkFS: r.lf = std::min(r.lf, lateStartOf(edge.other) - edge.lag); break;
                case kLinkSS: r.ls = std::min(r.ls, lateStartOf(edge.other) - edge.lag); break;
                case kLinkFF: r.lf = std::min(r.lf, lateFinishOf(edge.other) - edge.lag); break;
                case kLinkSF: r.ls = std::min(r.ls, lateFinishOf(edge.other) - edge.lag); break;
                default: break;
                }
            }
            continue;
        }
        Timing &p = timing[node];
        for (const Edge &edge : graph.outgoing[node]) {
            std::int64_t candidate = kNoBound;
            if (edge.kind == kMember) {
                const RunNode &up = run(edge.other);
                if (up.lf != kNoBound)
                    candidate = up.lf;
                if (up.ls != kNoBound)
                    candidate = std::min(candidate, up.ls + p.lateSpan);
            } else {
                const std::int64_t ls = lateStartOf(edge.other);
                const std::int64_t lf = lateFinishOf(edge.other);
                switch (edge.kind) {
                case kLinkFS: candidate = ls - edge.lag; break;
                case kLinkSS: candidate = ls - edge.lag + p.lateSpan; break;
                case kLinkFF: candidate = lf - edge.lag; break;
                case kLinkSF: candidate = lf - edge.lag + p.lateSpan; break;
                default: break;
                }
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
            if (s >= n)
                gather(s);
            else if (!timing[s].started && tasks[s].constraintType != ConstraintType::ALAP)
                linkStart(s);
        }
    }

    OffsetDays days(calendar, origin);
    // Offsets past the window's ends are dated at them, without asking the calendar
    // for a day it may not find.
    const std::int64_t firstOffset = -calendar.countWorking(kFirstDay, origin);
    const std::int64_t lastOffset = calendar.countWorking(origin, kLastDay);
    const auto dayAt = [&](std::int64_t offset) {
        if (offset < firstOffset || offset > lastOffset) {
            datesMoved = true;
            return offset < firstOffset ? kFirstDay : kLastDay;
        }
        return held(days.at(offset));
    };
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
        r.earliestStart = dayAt(startOffset);
        const std::int64_t finishOffset = t.duration == 0 ? startOffset : t.ef - 1;
        r.earliestFinish = dayAt(finishOffset);
        if (r.isCritical)
            result.criticalPath.push_back(task.id);
        result.projectFinish = std::max(result.projectFinish, r.earliestFinish);

        if (t.deadlineOffset && finishOffset > *t.deadlineOffset)
            result.deadlineMisses.push_back({task.id, held(*task.deadline), r.earliestFinish,
                                             finishOffset - *t.deadlineOffset});

        if (!t.constraintOffset)
            continue;
        const std::int64_t c = *t.constraintOffset;
        const Day constraintDay = held(*task.constraintDate);
        const std::string es = shortDate(r.earliestStart);
        const std::string ef = shortDate(r.earliestFinish);
        const std::string cd = shortDate(constraintDay);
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
            result.constraintViolations.push_back({task.id, type, constraintDay,
                                                   startKind ? r.earliestStart : r.earliestFinish,
                                                   std::move(message)});
    }
    result.durationDays = projectEnd;
    if (longSpan)
        result.warnings.emplace_back(kLongSpanWarning);
    if (datesMoved)
        result.warnings.emplace_back(kDateWindowWarning);
    return result;
}

} // namespace vs::schedule
