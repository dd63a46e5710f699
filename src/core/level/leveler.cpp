/*
 * Finds weeks in which work resources are booked past their daily capacity, and suggests later
 * starts that level them. The plan is scheduled once. Each leaf's assignments become daily hour
 * loads over working-day offsets from the plan's start, and any day over capacity reports its
 * calendar week. To level, links are expanded leaf to leaf, and a serial pass places leaves by
 * urgency, delaying each to the first days where its resources have room, within its constraint
 * and deadline limits. Delays upstream of a task pushed past its limit are withdrawn and the pass
 * rerun for a bounded number of rounds. Delayed leaves become start-no-earlier-than suggestions,
 * and the plan is rescheduled with them to report what remains.
 */
#include "level/leveler.h"

#include "schedule/calendar.h"

#include <algorithm>
#include <limits>
#include <queue>
#include <unordered_map>

namespace vs::level {
namespace {

using schedule::DependencyType;
using schedule::LeafRange;
using schedule::ScheduleInput;
using schedule::ScheduleResult;
using schedule::WorkCalendar;

// Links spread over pairs of leaves past this many entries are not leveled:
// a plan that links large summaries many times over is not a resource plan.
constexpr std::size_t kMaxLinkEntries = 4'000'000;
// Lets sums of hours that equal capacity, give or take floating error, not count as over it.
constexpr double kTolerance = 1e-6;
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();
// Marks "no resource" in Placed::blockedBy.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// A work resource a leaf uses, in hours per working day.
struct Use
{
    std::uint32_t resource = 0;
    double hours = 0;
};

// Who works on what, and how much each can take in a day.
struct Workload
{
    std::vector<const model::Resource *> resources; // work resources, in plan order
    std::vector<double> capacity;                   // hours per working day
    // Indexed like input.tasks. Assignments to tasks that are not leaves, or to resources that are
    // not work resources, are left out.
    std::vector<std::vector<Use>> uses;             // by leaf
};

Workload
workloadOf(const model::Project &project, const ScheduleInput &input, const WorkCalendar &calendar)
{
    Workload out;
    std::unordered_map<std::string_view, std::uint32_t> resourceByUid;
    for (const auto &resource : project.resources) {
        if (resource->type)
            continue; // material and cost resources have no capacity in hours
        resourceByUid.emplace(resource->uid, static_cast<std::uint32_t>(out.resources.size()));
        out.resources.push_back(resource.get());
        // Example: maxUnits 0.5 on an 8-hour day gives 4 hours; an unset maxUnits counts as full
        // time.
        out.capacity.push_back(resource->maxUnits.value_or(1.0) * calendar.hoursPerDay());
    }
    std::unordered_map<std::string_view, std::uint32_t> leafByUid;
    // Leaves are keyed by their schedule id, which an assignment's taskUid must match.
    for (std::uint32_t i = 0; i < input.tasks.size(); ++i)
        leafByUid.emplace(input.tasks[i].id, i);
    out.uses.resize(input.tasks.size());
    for (const auto &assignment : project.assignments) {
        const auto leaf = leafByUid.find(assignment->taskUid);
        const auto resource = resourceByUid.find(assignment->resourceUid);
        if (leaf == leafByUid.end() || resource == resourceByUid.end())
            continue;
        // Finished work books nobody.
        if (input.tasks[leaf->second].status == schedule::TaskState::DONE)
            continue;
        // Example: unitsPct 50 on an 8-hour day books 4 hours a day, and an unset value counts as
        // 100. Zero or negative units book nothing.
        const double hours = assignment->unitsPct.value_or(100) / 100.0 * calendar.hoursPerDay();
        if (hours > 0)
            out.uses[leaf->second].push_back({resource->second, hours});
    }
    return out;
}

// Hours booked per resource per working day (offsets from the plan's start).
class Profile
{
public:
    explicit Profile(std::size_t resources)
        : m_load(resources)
    {}

    double at(std::uint32_t resource, std::int64_t day) const
    {
        const auto &load = m_load[resource];
        // Days before the plan's start, or past the last booked day, read as zero load.
        return day >= 0 && day < std::int64_t(load.size()) ? load[std::size_t(day)] : 0.0;
    }
    void book(const std::vector<Use> &uses, std::int64_t from, std::int64_t to)
    {
        // Offsets before 0 are dropped, and `to` is exclusive. The load grows to reach `to`, and a
        // range with to <= from books nothing.
        from = std::max<std::int64_t>(0, from);
        for (const Use &use : uses) {
            auto &load = m_load[use.resource];
            if (std::int64_t(load.size()) < to)
                load.resize(std::size_t(to), 0.0);
            for (std::int64_t day = from; day < to; ++day)
                load[std::size_t(day)] += use.hours;
        }
    }
    const std::vector<double> &of(std::uint32_t resource) const { return m_load[resource]; }

private:
    std::vector<std::vector<double>> m_load;
};

std::vector<Overallocation> weeksPastCapacity(const Workload &work,
                                              const Profile &profile,
                                              const WorkCalendar &calendar,
                                              Day origin)
{
    std::vector<Overallocation> out;
    for (std::uint32_t r = 0; r < work.resources.size(); ++r) {
        const std::vector<double> &load = profile.of(r);
        const double capacity = work.capacity[r];
        Day lastWeek = std::numeric_limits<Day>::min();
        for (std::size_t offset = 0; offset < load.size(); ++offset) {
            if (load[offset] <= capacity + kTolerance)
                continue;
            const Day day = calendar.addWorking(origin, std::int64_t(offset));
            // Double modulo keeps negative days in range. Example: day 5 gives (8 % 7) = 1, so the
            // week starts on day 4, a Monday, counting from Thursday as day 0.
            const Day weekStart = day - ((day + 3) % 7 + 7) % 7; // day 0 was a Thursday
            // Over-capacity days come in offset order, so several days in one week give a single
            // entry. lastWeek starts at the minimum, so the first week always counts.
            if (weekStart == lastWeek)
                continue;
            lastWeek = weekStart;
            Overallocation week;
            week.resourceUid = work.resources[r]->uid;
            week.resourceName = work.resources[r]->name;
            week.weekStart = weekStart;
            // Capacity counts every working day of the week, even days before the plan's start.
            // Loads are read only from the origin on, since earlier offsets have no bookings.
            for (Day d = weekStart; d < weekStart + 7; ++d) {
                if (!calendar.isWorking(d))
                    continue;
                week.capacityHours += capacity;
                if (d < origin)
                    continue;
                // Converts the calendar day back into a working-day offset from the origin.
                const double booked = profile.at(r, calendar.between(origin, d));
                week.allocatedHours += booked;
                week.overageHours += std::max(0.0, booked - capacity);
            }
            out.push_back(std::move(week));
        }
    }
    return out;
}

Profile profileOf(const Workload &work, const ScheduleResult &result)
{
    Profile profile(work.resources.size());
    for (std::size_t i = 0; i < result.tasks.size(); ++i)
        profile.book(work.uses[i], result.tasks[i].es, result.tasks[i].ef);
    return profile;
}

// The links between leaves, each with its predecessor leaves spelled out.
struct LeafLinks
{
    struct Link
    {
        std::uint32_t fromBegin = 0;
        std::uint32_t fromEnd = 0;
        LeafRange to;
        DependencyType type = DependencyType::FINISH_TO_START;
        std::int64_t lag = 0;
    };
    std::vector<Link> links;
    // A flat list of predecessor leaves; each link owns the slice from fromBegin to fromEnd.
    std::vector<std::uint32_t> fromLeaves;
    std::vector<std::vector<std::uint32_t>> incoming; // by leaf: links into it
    std::vector<std::vector<std::uint32_t>> outgoing; // by leaf: links out of it
};

std::optional<LeafLinks> leafLinksOf(const ScheduleInput &input, int minutesPerDay)
{
    LeafLinks out;
    out.incoming.resize(input.tasks.size());
    out.outgoing.resize(input.tasks.size());
    // Counts both predecessor and successor leaf entries across all links. Once past the limit,
    // the whole expansion is given up and leveling is declined.
    std::size_t entries = 0;
    for (const schedule::ScheduleLink &link : input.links) {
        LeafLinks::Link leafLink;
        leafLink.fromBegin = static_cast<std::uint32_t>(out.fromLeaves.size());
        for (std::uint32_t k = link.fromFirst; k < link.fromEnd; ++k) {
            const LeafRange run = input.fromRanges[k];
            entries += run.size();
            if (entries > kMaxLinkEntries)
                return std::nullopt;
            for (std::uint32_t leaf = run.first; leaf < run.end; ++leaf) {
                // A leaf at both ends is not its own predecessor.
                if (leaf >= link.to.first && leaf < link.to.end)
                    continue;
                out.fromLeaves.push_back(leaf);
            }
        }
        leafLink.fromEnd = static_cast<std::uint32_t>(out.fromLeaves.size());
        // A link whose predecessors all lie inside its own successor range drops out entirely.
        if (leafLink.fromEnd == leafLink.fromBegin)
            continue;
        entries += link.to.size();
        if (entries > kMaxLinkEntries)
            return std::nullopt;
        leafLink.to = link.to;
        leafLink.type = link.type;
        // A lag given in minutes is divided by the day length into whole days, so 960 minutes on a
        // 480-minute day gives 2. Otherwise the day lag is used.
        leafLink.lag = link.lagMinutes
                           ? schedule::divideRoundHalfUp(*link.lagMinutes, minutesPerDay)
                           : link.lag;
        // Keeps lags within the scheduler's span limit, so offset arithmetic stays bounded.
        leafLink.lag = std::clamp(leafLink.lag, -schedule::kMaxSpanDays, schedule::kMaxSpanDays);
        const auto index = static_cast<std::uint32_t>(out.links.size());
        for (std::uint32_t k = leafLink.fromBegin; k < leafLink.fromEnd; ++k)
            out.outgoing[out.fromLeaves[k]].push_back(index);
        for (std::uint32_t leaf = link.to.first; leaf < link.to.end; ++leaf)
            out.incoming[leaf].push_back(index);
        out.links.push_back(leafLink);
    }
    return out;
}

bool numericUid(const std::string &uid)
{
    return !uid.empty()
           && std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Orders uids as numbers when both are, else as text.
bool uidBefore(const std::string &a, const std::string &b)
{
    // Numeric uids of different lengths compare by length, so "9" comes before "10". Digit strings
    // of equal length already sort numerically as text, and mixed uids compare as text.
    if (numericUid(a) && numericUid(b) && a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// One pass of the serial scheme over the plan, given which leaves may not be
// delayed for their resources.
class Pass
{
public:
    Pass(const ScheduleInput &input,
         const ScheduleResult &result,
         const Workload &work,
         const LeafLinks &links,
         const std::vector<std::uint32_t> &rank,
         const std::vector<std::int64_t> &limit,
         const std::vector<bool> &fixed)
        : m_input(input)
        , m_result(result)
        , m_work(work)
        , m_links(links)
        , m_rank(rank)
        , m_limit(limit)
        , m_fixed(fixed)
        , m_profile(work.resources.size())
    {}

    struct Placed
    {
        std::int64_t es = 0;
        std::uint32_t blockedBy = kNone; // the resource that delayed it, if one did
        bool pushed = false;             // its links put it past a date it had to keep
    };

    // False when the links turn out to loop.
    bool run(const std::vector<bool> &noDelay)
    {
        const std::size_t n = m_input.tasks.size();
        // The profile is not cleared here, so each run needs a fresh Pass; the caller emplaces a
        // new one every round.
        m_placed.assign(n, Placed{});
        for (std::size_t i = 0; i < n; ++i) {
            // Fixed leaves book their scheduled days first, so movable leaves see that load
            // whatever order they come in.
            if (m_fixed[i])
                m_profile.book(m_work.uses[i], m_result.tasks[i].es, m_result.tasks[i].ef);
        }
        // For each link, the latest start and finish among its predecessor leaves placed so far.
        std::vector<std::int64_t> maxStart(m_links.links.size(),
                                           std::numeric_limits<std::int64_t>::min());
        std::vector<std::int64_t> maxFinish(maxStart);
        // waitingFrom counts, per link, the predecessor leaves not yet placed. waitingLinks
        // counts, per leaf, the incoming links not yet complete.
        std::vector<std::uint32_t> waitingFrom(m_links.links.size());
        for (std::size_t l = 0; l < m_links.links.size(); ++l)
            waitingFrom[l] = m_links.links[l].fromEnd - m_links.links[l].fromBegin;
        std::vector<std::uint32_t> waitingLinks(n);

        // priority_queue keeps the greatest on top, so this "last" ordering puts on top the least
        // slack, then the earliest scheduled start, then the lowest uid rank.
        const auto urgentLast = [&](std::uint32_t a, std::uint32_t b) {
            const auto &x = m_result.tasks[a];
            const auto &y = m_result.tasks[b];
            if (x.slackDays != y.slackDays)
                return x.slackDays > y.slackDays;
            if (x.es != y.es)
                return x.es > y.es;
            return m_rank[a] > m_rank[b];
        };
        std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, decltype(urgentLast)> ready(
            urgentLast);
        for (std::uint32_t i = 0; i < n; ++i) {
            waitingLinks[i] = static_cast<std::uint32_t>(m_links.incoming[i].size());
            if (waitingLinks[i] == 0)
                ready.push(i);
        }

        std::size_t done = 0;
        while (!ready.empty()) {
            const std::uint32_t s = ready.top();
            ready.pop();
            ++done;
            const std::int64_t duration = m_result.tasks[s].ef - m_result.tasks[s].es;
            std::int64_t bound = m_result.tasks[s].es;
            // Example: an FS link whose predecessors finish by offset 10, with lag 2, needs a
            // start of at least 12. For FF, with a duration of 3, finish 10 gives a start of at
            // least 7. The scheduled es is the floor, so nothing moves earlier.
            for (const std::uint32_t l : m_links.incoming[s]) {
                const LeafLinks::Link &link = m_links.links[l];
                const bool byFinish = link.type == DependencyType::FINISH_TO_START
                                      || link.type == DependencyType::FINISH_TO_FINISH;
                const bool lessDuration = link.type == DependencyType::FINISH_TO_FINISH
                                          || link.type == DependencyType::START_TO_FINISH;
                bound = std::max(bound, (byFinish ? maxFinish[l] : maxStart[l]) + link.lag
                                            - (lessDuration ? duration : 0));
            }
            Placed &placed = m_placed[s];
            // A fixed leaf stays at its scheduled start. It is marked pushed when its links now
            // need it later, unless its work has begun.
            const bool started = m_input.tasks[s].actualStart.has_value()
                                 || m_input.tasks[s].status == schedule::TaskState::DONE;
            if (m_fixed[s]) {
                placed.es = m_result.tasks[s].es;
                placed.pushed = !started && bound > placed.es;
            } else {
                placed.es = bound;
                // A movable leaf that its links alone put past its limit is marked pushed and is
                // not searched for room.
                placed.pushed = bound > m_limit[s];
                // Leaves barred from delay, zero-length leaves and leaves with no resources stay
                // at their link bound.
                if (!placed.pushed && !noDelay[s] && duration > 0 && !m_work.uses[s].empty())
                    findRoom(s, bound, duration, placed);
                // Booked at its final place, moved or not, so later leaves see its load.
                m_profile.book(m_work.uses[s], placed.es, placed.es + duration);
            }
            for (const std::uint32_t l : m_links.outgoing[s]) {
                maxStart[l] = std::max(maxStart[l], placed.es);
                maxFinish[l] = std::max(maxFinish[l], placed.es + duration);
                // A link releases its successor leaves only once all its predecessor leaves are
                // placed. A leaf becomes ready when every incoming link is released.
                if (--waitingFrom[l] != 0)
                    continue;
                const LeafRange to = m_links.links[l].to;
                for (std::uint32_t leaf = to.first; leaf < to.end; ++leaf) {
                    if (--waitingLinks[leaf] == 0)
                        ready.push(leaf);
                }
            }
        }
        // Leaves on a loop never become ready, so fewer than n are placed.
        return done == n;
    }

    const std::vector<Placed> &placed() const { return m_placed; }

private:
    // The earliest start from `bound` on which every resource of s has room
    // for it through its duration, within its limit; none leaves it at bound.
    void findRoom(std::uint32_t s, std::int64_t bound, std::int64_t duration, Placed &placed)
    {
        const std::vector<Use> &uses = m_work.uses[s];
        for (const Use &use : uses) {
            // A leaf that asks one resource for more than that resource's daily capacity stays at
            // bound, with blockedBy left at kNone.
            if (use.hours > m_work.capacity[use.resource] + kTolerance)
                return; // more than anyone has in a day: moving it cannot help
        }
        std::int64_t start = bound;
        std::uint32_t blockedBy = kNone;
        while (start <= m_limit[s]) {
            std::int64_t clash = -1;
            // Scans the leaf's days in order and stops at the first day on which any of its
            // resources would go over capacity.
            for (std::int64_t day = start; day < start + duration && clash < 0; ++day) {
                for (const Use &use : uses) {
                    if (m_profile.at(use.resource, day) + use.hours
                        > m_work.capacity[use.resource] + kTolerance) {
                        clash = day;
                        blockedBy = use.resource;
                        break;
                    }
                }
            }
            if (clash < 0) {
                placed.es = start;
                // blockedBy keeps the resource of the last clash. A leaf that fits at bound
                // reports none, so only delayed leaves produce suggestions.
                placed.blockedBy = start > bound ? blockedBy : kNone;
                return;
            }
            // Any start up to the clash day would include it, so the search jumps past it. Once
            // start passes the limit, the leaf stays at bound.
            start = clash + 1;
        }
    }

    const ScheduleInput &m_input;
    const ScheduleResult &m_result;
    const Workload &m_work;
    const LeafLinks &m_links;
    const std::vector<std::uint32_t> &m_rank;
    const std::vector<std::int64_t> &m_limit;
    const std::vector<bool> &m_fixed;
    Profile m_profile;
    std::vector<Placed> m_placed;
};

std::string joinedNames(const Workload &work, const std::vector<Use> &uses)
{
    std::string out;
    for (const Use &use : uses) {
        if (!out.empty())
            out += ", ";
        out += work.resources[use.resource]->name;
    }
    return out;
}

} // namespace

std::vector<Overallocation> overallocationsOf(const model::Project &project,
                                              const ScheduleInput &input,
                                              const ScheduleResult &result)
{
    // Sizes differ when the result does not cover every leaf; nothing is reported then.
    if (result.tasks.size() != input.tasks.size())
        return {};
    const Workload work = workloadOf(project, input, input.calendar);
    return weeksPastCapacity(work, profileOf(work, result), input.calendar, result.projectStart);
}

Leveling levelResources(const model::Project &project, Day today)
{
    Leveling out;
    const WorkCalendar calendar = schedule::workCalendarOf(project);
    const ScheduleInput input = schedule::buildScheduleInput(project, calendar);
    const ScheduleResult result = schedule::scheduleProject(input, today);
    const std::size_t n = input.tasks.size();
    // A result that does not cover every leaf is taken as a loop in the links.
    if (result.tasks.size() != n) {
        out.declined = std::string(kLoopDeclined);
        return out;
    }
    const Workload work = workloadOf(project, input, calendar);
    const Day origin = result.projectStart;
    out.overallocations = weeksPastCapacity(work, profileOf(work, result), calendar, origin);
    // Nothing is over capacity, so there is nothing to level and no suggestions.
    if (out.overallocations.empty())
        return out;
    const auto links = leafLinksOf(input, calendar.minutesPerDay());
    if (!links) {
        out.declined = std::string(kTooManyLinksDeclined);
        out.remaining = out.overallocations;
        return out;
    }

    // rank gives each leaf's position in uid order; it is the last tie-break in the pass's queue.
    std::vector<std::uint32_t> byUid(n);
    for (std::uint32_t i = 0; i < n; ++i)
        byUid[i] = i;
    std::sort(byUid.begin(), byUid.end(), [&](std::uint32_t a, std::uint32_t b) {
        return uidBefore(input.tasks[a].id, input.tasks[b].id);
    });
    std::vector<std::uint32_t> rank(n);
    for (std::uint32_t k = 0; k < n; ++k)
        rank[byUid[k]] = k;

    // What each leaf may not move past, and which cannot move at all.
    const auto offsetOf
        = [&](Day day) { return calendar.between(origin, calendar.onOrAfter(day)); };
    std::vector<std::int64_t> limit(n, kNoLimit);
    std::vector<bool> fixed(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const schedule::ScheduleTask &task = input.tasks[i];
        const auto &timing = result.tasks[i];
        const std::int64_t length = std::max<std::int64_t>(1, timing.ef - timing.es);
        const auto type = task.constraintType.value_or(model::ConstraintType::ASAP);
        // A leaf cannot move if it has started, is done, or must start or finish on a given date.
        fixed[i] = task.actualStart.has_value() || task.status == schedule::TaskState::DONE
                   || ((type == model::ConstraintType::MSO || type == model::ConstraintType::MFO)
                       && task.constraintDate);
        if (task.constraintDate && type == model::ConstraintType::SNLT)
            limit[i] = std::min(limit[i], offsetOf(*task.constraintDate));
        if (task.constraintDate && type == model::ConstraintType::FNLT)
            limit[i] = std::min(limit[i], offsetOf(*task.constraintDate) - length + 1);
        if (task.deadline)
            limit[i] = std::min(limit[i], offsetOf(*task.deadline) - length + 1);
        // A date already missed is not made worse, nor used as a reason to stay.
        limit[i] = std::max(limit[i], timing.es);
    }

    std::optional<Pass> pass;
    std::vector<bool> noDelay(n, false);
    // Each round reruns the pass with more leaves barred from delay, until no delay is withdrawn.
    for (int round = 0;; ++round) {
        pass.emplace(input, result, work, *links, rank, limit, fixed);
        if (!pass->run(noDelay)) {
            out.declined = std::string(kLoopDeclined);
            out.remaining = out.overallocations;
            return out;
        }
        const auto &placed = pass->placed();
        // Withdraw the delays upstream of every task pushed past a date it keeps.
        std::vector<std::uint32_t> walk;
        std::vector<bool> seen(n, false);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (placed[i].pushed) {
                walk.push_back(i);
                seen[i] = true;
            }
        }
        bool withdrew = false;
        while (!walk.empty()) {
            const std::uint32_t s = walk.back();
            walk.pop_back();
            for (const std::uint32_t l : links->incoming[s]) {
                const LeafLinks::Link &link = links->links[l];
                for (std::uint32_t k = link.fromBegin; k < link.fromEnd; ++k) {
                    const std::uint32_t p = links->fromLeaves[k];
                    // The walk continues only through predecessors placed later than scheduled.
                    if (seen[p] || placed[p].es <= result.tasks[p].es)
                        continue; // only tasks that moved can have pushed it
                    seen[p] = true;
                    // Only predecessors delayed by a resource are barred from delay next round.
                    // Those moved by links just pass the walk on.
                    if (placed[p].blockedBy != kNone && !noDelay[p]) {
                        noDelay[p] = true;
                        withdrew = true;
                    }
                    walk.push_back(p);
                }
            }
        }
        if (!withdrew)
            break;
        // After nine rounds that still withdraw, every leaf delayed in this round is barred, and
        // that final pass's placement is used as it stands.
        if (round == 8) {
            // Give up on delays that keep pushing others: level without them.
            for (std::uint32_t i = 0; i < n; ++i)
                noDelay[i] = noDelay[i] || placed[i].blockedBy != kNone;
            pass.emplace(input, result, work, *links, rank, limit, fixed);
            pass->run(noDelay);
            break;
        }
    }

    std::unordered_map<std::string_view, const model::Task *> taskByUid;
    for (const auto &task : project.tasks)
        taskByUid.emplace(task->uid, task.get());
    ScheduleInput leveled = input;
    const auto dayAt = [&](std::int64_t offset) { return calendar.addWorking(origin, offset); };
    const auto &placed = pass->placed();
    for (std::uint32_t i = 0; i < n; ++i) {
        // Only leaves delayed for a resource get a suggestion.
        if (placed[i].blockedBy == kNone)
            continue;
        const auto &timing = result.tasks[i];
        const std::int64_t duration = timing.ef - timing.es;
        Suggestion suggestion;
        suggestion.taskUid = input.tasks[i].id;
        const auto task = taskByUid.find(suggestion.taskUid);
        suggestion.taskName = task == taskByUid.end() ? std::string() : task->second->name;
        suggestion.assigneeName = joinedNames(work, work.uses[i]);
        suggestion.currentStart = dayAt(timing.es);
        // The finish is the last working day occupied, es plus duration minus one, or es itself
        // for a zero-length leaf.
        suggestion.currentFinish = dayAt(timing.es + std::max<std::int64_t>(0, duration - 1));
        suggestion.suggestedStart = dayAt(placed[i].es);
        suggestion.suggestedFinish = dayAt(placed[i].es + std::max<std::int64_t>(0, duration - 1));
        suggestion.daysShifted = placed[i].es - timing.es;
        suggestion.reason
            = work.resources[placed[i].blockedBy]->name + " is booked past capacity until then.";
        // Each suggestion is applied to a copy of the input as a start-no-earlier-than, so the
        // reschedule reflects all suggested delays together.
        leveled.tasks[i].constraintType = model::ConstraintType::SNET;
        leveled.tasks[i].constraintDate = suggestion.suggestedStart;
        leveled.tasks[i].startDate = suggestion.suggestedStart;
        out.suggestions.push_back(std::move(suggestion));
    }
    const ScheduleResult after = schedule::scheduleProject(leveled, today);
    // If the leveled schedule does not cover every leaf, the original overallocations are reported
    // as remaining.
    out.remaining = after.tasks.size() == n ? weeksPastCapacity(work, profileOf(work, after),
                                                                calendar, after.projectStart)
                                            : out.overallocations;
    return out;
}

} // namespace vs::level
