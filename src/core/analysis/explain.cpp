#include "analysis/explain.h"

#include "model/outline.h"
#include "model/uid_index.h"
#include "schedule/engine.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace vs::analysis {

using schedule::DependencyType;

std::string_view dateReasonName(DateReason reason)
{
    switch (reason) {
    case DateReason::Summary: return "summary";
    case DateReason::Undated: return "undated";
    case DateReason::Manual: return "manual";
    case DateReason::Started: return "started";
    case DateReason::Alap: return "alap";
    case DateReason::Constraint: return "constraint";
    case DateReason::Predecessors: return "predecessors";
    case DateReason::ProjectStart: return "projectStart";
    case DateReason::OwnDate: return "ownDate";
    case DateReason::Later: return "later";
    case DateReason::Earlier: break;
    }
    return "earlier";
}

std::string_view taskRoleName(TaskRole role)
{
    switch (role) {
    case TaskRole::DrivingPredecessor: return "drivingPredecessor";
    case TaskRole::Predecessor: return "predecessor";
    case TaskRole::DrivenSuccessor: return "drivenSuccessor";
    case TaskRole::Successor: break;
    }
    return "successor";
}

namespace {

model::LinkType linkTypeOf(DependencyType type)
{
    switch (type) {
    case DependencyType::START_TO_START: return model::LinkType::SS;
    case DependencyType::FINISH_TO_FINISH: return model::LinkType::FF;
    case DependencyType::START_TO_FINISH: return model::LinkType::SF;
    case DependencyType::FINISH_TO_START: break;
    }
    return model::LinkType::FS;
}

// A flat map from day numbers (or offsets) to a value worked out once: a plan
// has far fewer distinct dates than it has tasks.
class DayCache
{
public:
    template<typename Compute>
    std::int64_t get(std::int64_t key, Compute compute)
    {
        if ((m_size + 1) * 2 > m_slots.size())
            grow();
        std::size_t i = slotOf(key);
        if (!m_slots[i].used) {
            m_slots[i] = {key, compute(key), true};
            ++m_size;
        }
        return m_slots[i].value;
    }

private:
    struct Slot
    {
        std::int64_t key = 0;
        std::int64_t value = 0;
        bool used = false;
    };

    std::size_t slotOf(std::int64_t key) const
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ull >> 20) & mask;
        while (m_slots[i].used && m_slots[i].key != key)
            i = (i + 1) & mask;
        return i;
    }

    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
        for (const Slot &slot : old) {
            if (slot.used)
                m_slots[slotOf(slot.key)] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
};

// Working-day offsets from the origin and back, each distinct day once.
class Offsets
{
public:
    Offsets(const schedule::WorkCalendar &calendar, Day origin)
        : m_calendar(calendar)
        , m_origin(origin)
    {}

    // The offset of the first working day on or after day.
    std::int64_t of(Day day)
    {
        return m_offsets.get(
            day, [&](Day d) { return m_calendar.between(m_origin, m_calendar.onOrAfter(d)); });
    }

    Day dayAt(std::int64_t offset)
    {
        return m_days.get(offset,
                          [&](std::int64_t n) { return m_calendar.addWorking(m_origin, n); });
    }

private:
    const schedule::WorkCalendar &m_calendar;
    Day m_origin;
    DayCache m_offsets;
    DayCache m_days;
};

// What a leaf's explanation and its successors' need of it, in offsets.
struct LeafDates
{
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> finish; // the last day, inclusive
    std::int64_t duration = 0;
    bool milestone = false;
    bool started = false;
    // A milestone at the end of its day: start is the boundary after that day.
    bool atDayEnd = false;
};

class Outline
{
public:
    explicit Outline(const model::TaskList &tasks)
        : m_tasks(tasks)
        , m_index(tasks.size())
        , m_parent(tasks.size(), kNone)
        , m_end(tasks.size(), tasks.size())
    {
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            m_index.insert(tasks[i]->uid, static_cast<std::uint32_t>(i));
            while (!open.empty() && tasks[open.back()]->outlineLevel >= tasks[i]->outlineLevel) {
                m_end[open.back()] = i;
                open.pop_back();
            }
            if (!open.empty())
                m_parent[i] = open.back();
            open.push_back(i);
        }
    }

    std::optional<std::size_t> find(std::string_view uid) const
    {
        const auto found = m_index.find(uid);
        return found ? std::optional<std::size_t>(*found) : std::nullopt;
    }

    // The summaries a link from leaf p reaches leaf s through (empty when s
    // declares it directly): the first task from s upwards with a link whose
    // declared predecessor holds p tells.
    std::vector<std::string> through(std::size_t s, std::size_t p) const
    {
        const std::string &pUid = m_tasks[p]->uid;
        for (const model::PredecessorLink &link : m_tasks[s]->predecessorLinks) {
            if (link.predecessorUid == pUid)
                return {};
        }
        for (std::size_t w = s; w != kNone; w = m_parent[w]) {
            for (const model::PredecessorLink &link : m_tasks[w]->predecessorLinks) {
                const auto declared = find(link.predecessorUid);
                if (!declared || !(*declared == p || (p > *declared && p < m_end[*declared])))
                    continue;
                std::vector<std::string> list;
                if (*declared != p)
                    list.push_back(link.predecessorUid);
                if (w != s)
                    list.push_back(m_tasks[w]->uid);
                return list;
            }
        }
        return {};
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const model::TaskList &m_tasks;
    model::UidIndex m_index;
    std::vector<std::size_t> m_parent;
    std::vector<std::size_t> m_end;
};

} // namespace

DriverAnalysis::DriverAnalysis(const DriverAnalysis &other)
    : calendar(other.calendar)
    , calendarName(other.calendarName)
    , origin(other.origin)
    , m_explanations(other.m_explanations)
    , m_successors(other.m_successors)
    , m_successorStart(other.m_successorStart)
{
    buildIndex();
}

DriverAnalysis &DriverAnalysis::operator=(const DriverAnalysis &other)
{
    if (this != &other) {
        DriverAnalysis copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The index views the uids held here, so a copy builds its own.
void DriverAnalysis::buildIndex()
{
    m_index = model::UidIndex(m_explanations.size());
    for (std::size_t i = 0; i < m_explanations.size(); ++i)
        m_index.insert(m_explanations[i].uid, static_cast<std::uint32_t>(i));
}

const DateExplanation *DriverAnalysis::drives(std::string_view uid) const
{
    const auto i = m_index.find(uid);
    return i ? &m_explanations[*i] : nullptr;
}

std::span<const SuccessorLink> DriverAnalysis::successorsOf(std::string_view uid) const
{
    const auto i = m_index.find(uid);
    if (!i)
        return {};
    return {m_successors.data() + m_successorStart[*i],
            m_successorStart[*i + 1] - m_successorStart[*i]};
}

DriverAnalysis explainDates(const model::Project &project)
{
    DriverAnalysis analysis;
    analysis.calendar = schedule::workCalendarOf(project);
    const schedule::WorkCalendar &calendar = analysis.calendar;
    const schedule::ScheduleInput input = schedule::buildScheduleInput(project, calendar);
    analysis.calendarName = input.calendarName;
    if (input.projectStart)
        analysis.origin = calendar.onOrAfter(*input.projectStart);

    const model::TaskList &tasks = project.tasks;
    const Outline outline(tasks);
    // The model task of each leaf of the input, which lists leaves in plan order.
    std::vector<std::size_t> modelIndex;
    modelIndex.reserve(input.tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (!model::isSummaryAt(tasks, i))
            modelIndex.push_back(i);
    }
    model::UidIndex leafOf(input.tasks.size());
    for (std::size_t k = 0; k < input.tasks.size(); ++k)
        leafOf.insert(input.tasks[k].id, static_cast<std::uint32_t>(k));

    Offsets offsets(calendar, analysis.origin.value_or(0));
    std::vector<LeafDates> dates(input.tasks.size());
    for (std::size_t k = 0; k < input.tasks.size(); ++k) {
        const schedule::ScheduleTask &task = input.tasks[k];
        LeafDates &d = dates[k];
        d.duration = schedule::taskDurationDays(task, calendar);
        d.milestone = task.isMilestone;
        d.started = task.actualStart || task.status == schedule::TaskState::DONE;
        d.atDayEnd = task.isMilestone && task.atDayEnd;
        if (analysis.origin && task.startDate)
            d.start = offsets.of(*task.startDate) + (d.atDayEnd ? 1 : 0);
        if (analysis.origin && task.dueDate)
            d.finish = offsets.of(*task.dueDate);
    }
    const std::int64_t minutesPerDay = calendar.minutesPerDay();

    analysis.m_explanations.resize(input.tasks.size());
    // Successor links as (predecessor leaf, link), gathered per predecessor below.
    std::vector<std::pair<std::size_t, SuccessorLink>> links;
    for (std::size_t k = 0; k < input.tasks.size(); ++k) {
        const schedule::ScheduleTask &leaf = input.tasks[k];
        const model::Task &task = *tasks[modelIndex[k]];
        DateExplanation &e = analysis.m_explanations[k];
        e.uid = leaf.id;
        const bool dated = dates[k].start.has_value();
        const std::int64_t d = dates[k].duration;
        // A milestone at the end of its day names the day before each offset.
        const std::int64_t shown = dates[k].atDayEnd ? -1 : 0;

        // The start each link allows.
        std::optional<std::int64_t> linksStart;
        std::vector<std::optional<std::int64_t>> allowed;
        for (const schedule::ScheduleLink &link : leaf.predecessors) {
            const std::size_t p = *leafOf.find(link.predecessorId);
            PredecessorExplanation &pe = e.predecessors.emplace_back();
            pe.uid = link.predecessorId;
            pe.type = linkTypeOf(link.type);
            pe.lagDays = link.lagMinutes
                             ? schedule::divideRoundHalfUp(*link.lagMinutes, minutesPerDay)
                             : link.lag;
            pe.through = outline.through(modelIndex[k], modelIndex[p]);
            links.push_back({p, {leaf.id, pe.type, pe.lagDays}});

            std::optional<std::int64_t> start;
            const LeafDates &pd = dates[p];
            if (dated && pd.start) {
                const std::int64_t g = *pd.start;
                // A started milestone ends the day after its start, as the engine places it,
                // unless it stands at the end of its day.
                const std::int64_t j = pd.milestone ? g + (pd.started && !pd.atDayEnd ? 1 : 0)
                                       : pd.finish  ? *pd.finish + 1
                                                    : g + pd.duration;
                switch (link.type) {
                case DependencyType::START_TO_START: start = g + pe.lagDays; break;
                case DependencyType::FINISH_TO_FINISH: start = j + pe.lagDays - d; break;
                case DependencyType::START_TO_FINISH: start = g + pe.lagDays - d; break;
                case DependencyType::FINISH_TO_START: start = j + pe.lagDays; break;
                }
                pe.allowsStart = offsets.dayAt(*start + shown);
                linksStart = std::max(linksStart.value_or(0), *start);
            }
            allowed.push_back(start);
        }
        if (!dated) {
            e.reason = DateReason::Undated;
            continue;
        }
        if (!leaf.predecessors.empty() && !linksStart)
            linksStart = 0;

        const std::int64_t own = *dates[k].start;
        std::optional<std::int64_t> constraintStart;
        bool hard = false;
        if (leaf.constraintType && leaf.constraintDate) {
            const std::int64_t c = offsets.of(*leaf.constraintDate);
            switch (*leaf.constraintType) {
            case model::ConstraintType::MFO:
            case model::ConstraintType::FNET:
                // Without duration a task finishes on the day it starts.
                constraintStart = d == 0 ? c : c + 1 - d;
                break;
            case model::ConstraintType::MSO:
            case model::ConstraintType::SNET: constraintStart = c; break;
            default: break;
            }
            hard = *leaf.constraintType == model::ConstraintType::MSO
                   || *leaf.constraintType == model::ConstraintType::MFO;
        }

        // A must-start-on or must-finish-on date wins; else the latest of what
        // the links (or, without links, the task's own date) and the constraint allow.
        std::int64_t allowedStart = linksStart ? *linksStart : std::max<std::int64_t>(0, own);
        if (constraintStart)
            allowedStart = hard ? *constraintStart : std::max(allowedStart, *constraintStart);
        e.allowedStart = offsets.dayAt(allowedStart + shown);

        if (task.isManual) {
            e.reason = DateReason::Manual;
        } else if (task.percentComplete > 0) {
            e.reason = DateReason::Started;
        } else if (task.constraintType == model::ConstraintType::ALAP) {
            e.reason = DateReason::Alap;
        } else if (own != allowedStart) {
            e.reason = own > allowedStart ? DateReason::Later : DateReason::Earlier;
            e.gapDays = own > allowedStart ? own - allowedStart : allowedStart - own;
        } else if (constraintStart == own
                   && (hard || (linksStart ? *constraintStart > *linksStart : own > 0))) {
            e.reason = DateReason::Constraint;
        } else if (linksStart) {
            bool any = false;
            for (std::size_t i = 0; i < allowed.size(); ++i) {
                if (allowed[i] == own) {
                    e.predecessors[i].driving = true;
                    any = true;
                }
            }
            e.reason = any ? DateReason::Predecessors : DateReason::ProjectStart;
        } else {
            e.reason = own > 0 ? DateReason::OwnDate : DateReason::ProjectStart;
        }
    }

    // Each leaf's successor links in one array, in the order they were met.
    std::vector<std::size_t> &first = analysis.m_successorStart;
    first.assign(input.tasks.size() + 1, 0);
    for (const auto &[p, link] : links)
        ++first[p + 1];
    for (std::size_t i = 1; i < first.size(); ++i)
        first[i] += first[i - 1];
    std::vector<std::size_t> fill(first.begin(), first.end() - 1);
    analysis.m_successors.resize(links.size());
    for (auto &[p, link] : links)
        analysis.m_successors[fill[p]++] = std::move(link);
    analysis.buildIndex();
    return analysis;
}

std::optional<TaskExplanation>
explainTask(const model::Project &project, const DriverAnalysis &analysis, std::string_view uid)
{
    const auto index = model::indexOfUid(project.tasks, uid);
    if (!index)
        return std::nullopt;
    return explainTaskAt(project, analysis, *index);
}

TaskExplanation
explainTaskAt(const model::Project &project, const DriverAnalysis &analysis, std::size_t index)
{
    const model::TaskList &tasks = project.tasks;
    const model::Task &task = *tasks[index];
    const schedule::WorkCalendar &calendar = analysis.calendar;

    TaskExplanation out;
    out.uid = task.uid;
    out.calendarName = analysis.calendarName;
    if (task.constraintType && *task.constraintType != model::ConstraintType::ASAP)
        out.constraint = ConstraintInfo{*task.constraintType, schedule::dayOf(task.constraintDate)};
    if (const auto deadline = schedule::dayOf(task.deadline)) {
        std::int64_t late = 0;
        if (const auto finish = schedule::dayOf(task.finish))
            late = std::max<std::int64_t>(
                0, calendar.between(calendar.onOrAfter(*deadline), calendar.onOrAfter(*finish)));
        out.deadline = DeadlineInfo{*deadline, late};
    }

    if (model::isSummaryAt(tasks, index)) {
        out.reason = DateReason::Summary;
        out.isSummary = true;
        std::optional<std::pair<Day, std::size_t>> first;
        std::optional<std::pair<Day, std::size_t>> last;
        for (const std::size_t leaf : model::leafTasks(tasks, index)) {
            if (const auto start = schedule::dayOf(tasks[leaf]->start);
                start && (!first || *start < first->first))
                first = {{*start, leaf}};
            if (const auto finish = schedule::dayOf(tasks[leaf]->finish);
                finish && (!last || *finish > last->first))
                last = {{*finish, leaf}};
        }
        if (first && last)
            out.span = SummarySpan{tasks[first->second]->uid, tasks[last->second]->uid};
        return out;
    }

    const DateExplanation *entry = analysis.drives(task.uid);
    if (!entry) {
        out.reason = DateReason::Undated;
        return out;
    }
    static_cast<DateExplanation &>(out) = *entry;
    for (const SuccessorLink &link : analysis.successorsOf(task.uid)) {
        const DateExplanation *s = analysis.drives(link.uid);
        const bool driven = s
                            && std::any_of(s->predecessors.begin(), s->predecessors.end(),
                                           [&](const PredecessorExplanation &p) {
                                               return p.driving && p.uid == task.uid;
                                           });
        out.successors.push_back({link.uid, link.type, link.lagDays, driven});
    }
    return out;
}

namespace {

// Every task reached from start by next(task, visit), start itself left out.
template<typename Next>
std::unordered_set<std::string> reach(std::string_view start, Next next)
{
    std::unordered_set<std::string> seen;
    std::deque<std::string> queue{std::string(start)};
    while (!queue.empty()) {
        const std::string task = std::move(queue.front());
        queue.pop_front();
        next(task, [&](const std::string &other) {
            if (other != start && seen.insert(other).second)
                queue.push_back(other);
        });
    }
    return seen;
}

} // namespace

std::unordered_map<std::string, TaskRole> relatedTasks(const DriverAnalysis &analysis,
                                                       std::string_view uid)
{
    std::unordered_map<std::string, TaskRole> roles;
    if (!analysis.drives(uid))
        return roles;

    const auto predecessors = [&analysis](bool drivingOnly) {
        return [&analysis, drivingOnly](const std::string &task, auto &&visit) {
            if (const DateExplanation *e = analysis.drives(task)) {
                for (const PredecessorExplanation &p : e->predecessors) {
                    if (!drivingOnly || p.driving)
                        visit(p.uid);
                }
            }
        };
    };
    const auto isDriven
        = [&analysis](const std::string &successor, const std::string &predecessor) {
              const DateExplanation *e = analysis.drives(successor);
              return e
                     && std::any_of(e->predecessors.begin(), e->predecessors.end(),
                                    [&](const PredecessorExplanation &p) {
                                        return p.driving && p.uid == predecessor;
                                    });
          };
    const auto successors = [&analysis, &isDriven](bool drivenOnly) {
        return [&analysis, &isDriven, drivenOnly](const std::string &task, auto &&visit) {
            for (const SuccessorLink &s : analysis.successorsOf(task)) {
                if (!drivenOnly || isDriven(s.uid, task))
                    visit(s.uid);
            }
        };
    };

    const auto upstream = reach(uid, predecessors(false));
    const auto driving = reach(uid, predecessors(true));
    for (const std::string &task : upstream)
        roles[task] = driving.count(task) ? TaskRole::DrivingPredecessor : TaskRole::Predecessor;
    const auto downstream = reach(uid, successors(false));
    const auto driven = reach(uid, successors(true));
    for (const std::string &task : downstream) {
        if (!roles.count(task))
            roles[task] = driven.count(task) ? TaskRole::DrivenSuccessor : TaskRole::Successor;
    }
    return roles;
}

} // namespace vs::analysis
