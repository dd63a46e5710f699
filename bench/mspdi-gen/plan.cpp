/*
 * Generates a deterministic synthetic plan from a task count and a seed. Builder runs fixed stages
 * in build(), each needing the results of the ones before: outline, UIDs, durations, forward pass,
 * backward pass, constraint and deadline placement, progress, baseline, resources, assignments,
 * custom fields and roll-up. Tasks are stored in outline preorder, and each records in end the
 * index just past its subtree. Links only ever point to earlier indices, so single passes in index
 * order, forwards and backwards, compute early and late dates. Time is counted in integer
 * boundaries, one per working day, and each aspect draws from its own random stream.
 */
#include "plan.h"

#include "random.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <set>
#include <tuple>
#include <utility>

namespace vs::bench {

namespace {

// Outline levels run from 1 to this depth; splitSizes makes everything at this level a leaf.
constexpr int kMaxLevel = 5;

// Each aspect draws from its own stream (see Rng::forAspect).
enum Aspect : std::uint64_t {
    // Each value seeds one stream; the writer uses 100 and 101 for its own draws, so these must
    // stay distinct from those.
    OutlineAspect = 1,
    NameAspect,
    DurationAspect,
    LinkAspect,
    ProgressAspect,
    BaselineAspect,
    ResourceAspect,
    AssignmentAspect,
    CustomAspect,
    NotesAspect,
};

int isqrt(int n)
{
    int r = 0;
    // Floor square root by counting up, so 10 gives 3; the cost grows only with the square root of
    // n.
    while ((r + 1) * (r + 1) <= n)
        ++r;
    return r;
}

// A comfortable subtree size for a task at `level`: one at the deepest level, and about a
// dozen children per summary above it. Larger plans get more children per summary rather
// than more levels.
int capacity(int level)
{
    // Grows as 1, 13, 157, 1885, 22621 from level 5 up to level 1.
    int cap = 1;
    for (int l = kMaxLevel; l > level; --l)
        cap = 1 + 12 * cap;
    return cap;
}

// Where a link lets its successor start, for a successor of `duration` days.
int earliestStart(const Task &pred, const Link &link, int duration)
{
    // FF and SF subtract the successor's own duration: pred.ef 10, lag 2, duration 5 under FF
    // gives 7. The result can be negative; linkedStart floors it at 0.
    switch (link.type) {
    case LinkType::FS: return pred.ef + link.lagDays;
    case LinkType::SS: return pred.es + link.lagDays;
    case LinkType::FF: return pred.ef + link.lagDays - duration;
    case LinkType::SF: return pred.es + link.lagDays - duration;
    }
    return 0;
}

class Builder
{
public:
    Builder(int taskCount, std::uint64_t seed)
        : m_taskCount(taskCount)
        , m_outline(Rng::forAspect(seed, OutlineAspect))
        , m_names(Rng::forAspect(seed, NameAspect))
        , m_durations(Rng::forAspect(seed, DurationAspect))
        , m_linkRng(Rng::forAspect(seed, LinkAspect))
        , m_progress(Rng::forAspect(seed, ProgressAspect))
        , m_baseline(Rng::forAspect(seed, BaselineAspect))
        , m_resourceRng(Rng::forAspect(seed, ResourceAspect))
        , m_assignmentRng(Rng::forAspect(seed, AssignmentAspect))
        , m_custom(Rng::forAspect(seed, CustomAspect))
        , m_notes(Rng::forAspect(seed, NotesAspect))
    {}

    Plan build()
    {
        // All task counts sum to m_taskCount, so this reservation means the recursive emplace_back
        // in addChildren never reallocates.
        m_plan.tasks.reserve(static_cast<std::size_t>(m_taskCount));
        addChildren(1, m_taskCount, -1, std::string());
        assignUids();
        assignDurations();
        scheduleForward();
        scheduleBackward();
        placeConstraintsAndDeadlines();
        recordProgress();
        recordBaseline();
        createResources();
        assignResources();
        fillCustomFields();
        rollUp();
        return std::move(m_plan);
    }

private:
    std::vector<Task> &tasks() { return m_plan.tasks; }
    Task &task(int i) { return m_plan.tasks[static_cast<std::size_t>(i)]; }
    int taskCount() const { return static_cast<int>(m_plan.tasks.size()); }

    // Children of one parent as subtree sizes; a size of 1 is a leaf.
    std::vector<int> splitSizes(int count, int level)
    {
        Rng &rng = m_outline;
        // A fresh threshold is drawn on every call, so a small group may stay all leaves or be
        // split.
        if (level >= kMaxLevel || count <= rng.range(4, 9))
            return std::vector<int>(static_cast<std::size_t>(count), 1);
        const int cap = capacity(level);
        // At least ceil(count / cap) children, so no child subtree needs to exceed the capacity of
        // the level below.
        int k = std::max(level == 1 ? rng.range(4, 10) : rng.range(3, 8), (count + cap - 1) / cap);
        k = std::min(k, count);
        std::vector<int> weights(static_cast<std::size_t>(k));
        int total = 0;
        // Weight 0 keeps a plain leaf among the summaries.
        for (auto &w : weights) {
            w = rng.percent(20) ? 0 : rng.range(1, 6);
            total += w;
        }
        // Guarantees some positive weight, which the rounding loop below needs in order to
        // terminate.
        if (total == 0) {
            weights[static_cast<std::size_t>(rng.below(k))] = 1;
            total = 1;
        }
        std::vector<int> sizes(static_cast<std::size_t>(k), 1);
        const int extra = count - k;
        int given = 0;
        // Each child keeps its own slot of 1 plus a weighted share of the rest; with weights 2, 0,
        // 4 and extra 27 the sizes become 10, 1, 19 and the total stays count.
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const auto share
                = static_cast<int>(static_cast<std::int64_t>(extra) * weights[i] / total);
            sizes[i] += share;
            given += share;
        }
        // Hands out the remainder left by rounding down, one at a time from a random start,
        // skipping zero-weight children so they stay leaves.
        for (int i = rng.below(k); given < extra; i = (i + 1) % k) {
            if (weights[static_cast<std::size_t>(i)] > 0) {
                ++sizes[static_cast<std::size_t>(i)];
                ++given;
            }
        }
        // A subtree of two would be a summary with a single child; make it two leaves.
        std::vector<int> result;
        for (const int size : sizes) {
            if (size == 2)
                result.push_back(1);
            // Together with the push above, a size of 2 becomes two entries of 1, so the sum of
            // sizes is unchanged.
            result.push_back(size == 2 ? 1 : size);
        }
        return result;
    }

    void addChildren(int level, int count, int parent, const std::string &parentNumber)
    {
        // Large plans open with a kick-off and end with a completion milestone.
        const bool framed = parent < 0 && count >= 30;
        // The two framing milestones are taken from the count before splitting and put back at
        // either end.
        std::vector<int> sizes = splitSizes(framed ? count - 2 : count, level);
        if (framed) {
            sizes.insert(sizes.begin(), 1);
            sizes.push_back(1);
        }
        int prev = -1;
        int summaryOrdinal = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // Tasks are appended in preorder, and index is used after the recursive call because
            // the recursion appends the children right after this task.
            const int index = taskCount();
            std::string number = parentNumber.empty() ? std::to_string(i + 1)
                                                      : parentNumber + '.' + std::to_string(i + 1);
            tasks().emplace_back();
            m_closing.push_back(0);
            Task &t = tasks().back();
            t.parent = parent;
            t.prevSibling = prev;
            t.level = level;
            t.outlineNumber = number;
            // Priority is 500 in 85 percent of tasks, otherwise a multiple of 100.
            t.priority = m_outline.percent(85) ? 500 : 100 * m_outline.range(1, 10);
            const bool last = i + 1 == sizes.size();
            if (sizes[i] > 1) {
                t.summary = true;
                t.name = summaryName(level, summaryOrdinal++);
                // The size includes the summary itself, so it has sizes[i] - 1 descendants.
                addChildren(level + 1, sizes[i] - 1, index, number);
            } else if (framed && i == 0) {
                t.milestone = true;
                t.name = "Project kick-off";
            } else if (framed && last) {
                t.milestone = true;
                t.name = "Project complete";
                m_closing.back() = 1;
            } else if (last && parent >= 0 && m_outline.percent(40)) {
                t.milestone = true;
                t.name = task(parent).name + " complete";
                m_closing.back() = 1;
            } else if (m_outline.perMille(25)) {
                t.milestone = true;
                t.name = innerMilestoneName(m_names);
            } else {
                t.name = activityName(m_names);
            }
            // One past the last descendant, set after the recursion so it covers the whole
            // subtree.
            task(index).end = taskCount();
            prev = index;
        }
    }

    // UIDs as a plan that has lived a while has them: gaps where tasks were deleted, and
    // high numbers for tasks inserted late into the outline.
    void assignUids()
    {
        // UIDs rise strictly in outline order, skipping 1 to 3 numbers now and then; late
        // additions are numbered after all others in a second pass, still in outline order.
        std::uint32_t next = 1;
        for (auto &t : tasks()) {
            if (m_outline.perMille(10)) {
                t.lateAddition = true;
                continue;
            }
            if (m_outline.perMille(15))
                next += static_cast<std::uint32_t>(m_outline.range(1, 3));
            t.uid = next++;
        }
        for (auto &t : tasks()) {
            if (t.lateAddition)
                t.uid = next++;
        }
    }

    void assignDurations()
    {
        for (auto &t : tasks()) {
            // Summaries get their duration from their children and milestones keep zero.
            if (t.summary || t.milestone)
                continue;
            const int r = m_durations.below(100);
            // About 45 percent short, 35 percent medium, 15 percent long and 5 percent very long
            // tasks.
            t.duration = r < 45   ? m_durations.range(1, 5)
                         : r < 80 ? m_durations.range(5, 15)
                         : r < 95 ? m_durations.range(15, 30)
                                  : m_durations.range(30, 60);
        }
    }

    // A leaf that finishes by boundary `by`: first among a few recent leaves of the outline,
    // else any leaf finishing in the month before.
    int findFinishedBy(int by)
    {
        Rng &rng = m_linkRng;
        int best = -1;
        const int window = std::min(200, static_cast<int>(m_leafOrder.size()));
        // Samples six of the most recent 200 scheduled leaves and keeps the one finishing latest
        // without passing by.
        for (int k = 0; k < 6 && window > 0; ++k) {
            const int j
                = m_leafOrder[m_leafOrder.size() - 1 - static_cast<std::size_t>(rng.below(window))];
            if (task(j).ef <= by && (best < 0 || task(j).ef > task(best).ef))
                best = j;
        }
        // With no sample found, scans finish buckets downward from by, at most 30 boundaries back,
        // and picks a random leaf from the first nonempty one; -1 means nothing fits.
        if (best >= 0 || m_byFinish.empty() || by < 0)
            return best;
        const int top = std::min(by, static_cast<int>(m_byFinish.size()) - 1);
        for (int d = top; d >= std::max(0, by - 30); --d) {
            const auto &bucket = m_byFinish[static_cast<std::size_t>(d)];
            if (!bucket.empty())
                return rng.pick(bucket);
        }
        return -1;
    }

    void addLink(Task &t, int pred, LinkType type, int lag)
    {
        // A second link to the same predecessor is dropped, keeping the first type and lag.
        for (std::uint32_t k = 0; k < t.linkCount; ++k) {
            if (m_plan.links[t.firstLink + k].pred == pred)
                return;
        }
        m_plan.links.push_back({pred, type, lag});
        ++t.linkCount;
    }

    int linkedStart(const Task &t)
    {
        // Starts at 0, so a task with no links, or with only links that would place it before the
        // project start, starts at boundary 0.
        int es = 0;
        for (std::uint32_t k = 0; k < t.linkCount; ++k) {
            const Link &link = m_plan.links[t.firstLink + k];
            es = std::max(es, earliestStart(task(link.pred), link, t.duration));
        }
        return es;
    }

    // Links go only to earlier tasks, so one pass in outline order schedules the plan. To keep
    // a large plan a few years long instead of one endless chain, a leaf that opens a group
    // follows a task that finishes by the leaf's share of the target span.
    void scheduleForward()
    {
        int leafCount = 0;
        for (const auto &t : tasks())
            leafCount += t.summary ? 0 : 1;
        // Target span grows with the square root of the leaf count: 10000 leaves give 40 + 4 * 100
        // = 440 boundaries.
        m_span = 40 + 4 * isqrt(leafCount);

        std::vector<int> open;
        int ordinal = 0;
        for (int i = 0; i < taskCount(); ++i) {
            // Summaries close once the scan passes their end; the stack closes inner ones before
            // outer, so a summary's dates exist before any later leaf links to it.
            while (!open.empty() && task(open.back()).end <= i) {
                closeSummary(open.back());
                open.pop_back();
            }
            if (task(i).summary) {
                open.push_back(i);
                continue;
            }
            // Each leaf's proportional share of the span: leaf 50 of 100 in a span of 440 targets
            // boundary 220.
            const int target = static_cast<int>(static_cast<std::int64_t>(m_span) * ordinal
                                                / std::max(1, leafCount));
            scheduleLeaf(i, target);
            const auto ef = static_cast<std::size_t>(task(i).ef);
            // Leaves are bucketed by early finish, and m_leafOrder records scheduling order, both
            // for findFinishedBy.
            if (m_byFinish.size() <= ef)
                m_byFinish.resize(ef + 1);
            m_byFinish[ef].push_back(i);
            m_leafOrder.push_back(i);
            ++ordinal;
        }
        while (!open.empty()) {
            closeSummary(open.back());
            open.pop_back();
        }
        m_finish = 0;
        for (const auto &t : tasks())
            m_finish = std::max(m_finish, t.ef);
    }

    void closeSummary(int s)
    {
        Task &t = task(s);
        t.es = INT_MAX;
        t.ef = 0;
        // Steps over direct children only, jumping each child's subtree through its end index.
        for (int c = s + 1; c < t.end; c = task(c).end) {
            t.es = std::min(t.es, task(c).es);
            t.ef = std::max(t.ef, task(c).ef);
        }
        t.duration = t.ef - t.es;
    }

    void scheduleLeaf(int i, int target)
    {
        Rng &rng = m_linkRng;
        Task &t = task(i);
        // Every addLink for this task happens within this call, which keeps its links contiguous
        // from firstLink.
        t.firstLink = static_cast<std::uint32_t>(m_plan.links.size());
        const int prev = i - 1;
        // True only when the previous index is a leaf with the same parent, meaning the previous
        // sibling is itself a leaf.
        const bool followsSibling
            = prev >= 0 && task(prev).parent == t.parent && !task(prev).summary;

        if (m_closing[static_cast<std::size_t>(i)]) {
            // Closes its parent: follows the latest-finishing leaves before it in the parent.
            int best = -1;
            int second = -1;
            // Scans every earlier leaf under the parent, nested ones included, or the whole plan
            // for the root-level closing milestone, keeping the two with the latest finishes.
            for (int j = t.parent < 0 ? 0 : t.parent + 1; j < i; ++j) {
                if (task(j).summary)
                    continue;
                if (best < 0 || task(j).ef > task(best).ef) {
                    second = best;
                    best = j;
                } else if (second < 0 || task(j).ef > task(second).ef) {
                    second = j;
                }
            }
            if (best >= 0)
                addLink(t, best, LinkType::FS, 0);
            if (second >= 0 && rng.percent(70))
                addLink(t, second, LinkType::FS, 0);
        } else if (followsSibling && rng.percent(88)) {
            chainToSibling(t, task(prev), prev);
            if (rng.percent(15)) {
                const int other = findFinishedBy(linkedStart(t));
                if (other >= 0)
                    addLink(t, other, LinkType::FS, 0);
            }
            if (rng.percent(3))
                linkToEarlierSummary(t, i);
        } else if (target > 0 && rng.percent(3)) {
            // No predecessor; a date holds it back instead.
            t.constraint = Constraint::StartNoEarlierThan;
            t.constraintAt = target;
        } else {
            const int pred = findFinishedBy(target);
            if (pred >= 0) {
                crossLink(t, task(pred), pred, target);
            } else if (target > 0) {
                t.constraint = Constraint::StartNoEarlierThan;
                t.constraintAt = target;
            }
        }

        // Early start is the latest of the link starts, raised to a Start No Earlier Than date
        // when one is set; early finish adds the duration.
        t.es = linkedStart(t);
        if (t.constraint == Constraint::StartNoEarlierThan)
            t.es = std::max(t.es, t.constraintAt);
        t.ef = t.es + t.duration;

        // A few linked non-milestone tasks get hard constraints pinned to their own dates, so
        // those never move them.
        if (t.constraint == Constraint::AsSoonAsPossible && !t.milestone && t.linkCount > 0) {
            const int r = rng.below(1000);
            if (r < 3) {
                t.constraint = Constraint::MustStartOn;
                t.constraintAt = t.es;
            } else if (r < 5) {
                t.constraint = Constraint::MustFinishOn;
                t.constraintAt = t.ef;
            } else if (r < 30) {
                // Dates that do not bind; they are placed once the late dates are known.
                static constexpr std::array<Constraint, 4> loose
                    = {Constraint::StartNoEarlierThan, Constraint::StartNoLaterThan,
                       Constraint::FinishNoEarlierThan, Constraint::FinishNoLaterThan};
                t.constraint = rng.pick(loose);
                // -1 marks a loose constraint date still to be placed by
                // placeConstraintsAndDeadlines once late dates exist.
                t.constraintAt = -1;
            }
        }
    }

    void chainToSibling(Task &t, const Task &p, int pred)
    {
        Rng &rng = m_linkRng;
        const int r = rng.below(100);
        // 70 percent FS, mostly without lag, sometimes with a 1 to 5 day lag, or with a lead
        // shorter than the predecessor; then 14 percent SS, 11 percent FF, 5 percent SF.
        if (r < 70) {
            int lag = 0;
            const int l = rng.below(100);
            if (l < 12)
                lag = rng.range(1, 5);
            else if (l < 20 && p.duration >= 2)
                lag = -rng.range(1, std::min(2, p.duration - 1));
            addLink(t, pred, LinkType::FS, lag);
        } else if (r < 84) {
            addLink(t, pred, LinkType::SS, rng.range(0, std::max(0, p.duration - 1)));
        } else if (r < 95) {
            addLink(t, pred, LinkType::FF, rng.range(0, 2));
        } else {
            addLink(t, pred, LinkType::SF, rng.range(1, 5));
        }
    }

    void crossLink(Task &t, const Task &p, int pred, int target)
    {
        Rng &rng = m_linkRng;
        const int r = rng.below(100);
        if (r < 75) {
            // A positive lag is at most the room between the predecessor's finish and the target,
            // and at most 5.
            const int room = target - p.ef;
            const int lag = room >= 1 && rng.percent(30) ? rng.range(1, std::min(5, room)) : 0;
            addLink(t, pred, LinkType::FS, lag);
        } else if (r < 85) {
            addLink(t, pred, LinkType::FS, p.duration >= 3 ? -rng.range(1, 2) : 0);
        } else if (r < 95) {
            // The SS lag is capped at 10 and by how far the target lies past the predecessor's
            // start.
            addLink(t, pred, LinkType::SS, rng.range(0, std::max(0, std::min(10, target - p.es))));
        } else {
            addLink(t, pred, LinkType::FF, std::min(rng.range(0, 2), t.duration));
        }
    }

    // A link from the summary just before this leaf or one of its ancestors, when that
    // summary is already finished by the time the leaf can start.
    void linkToEarlierSummary(Task &t, int i)
    {
        // Walks up from the leaf itself and stops at the first level whose previous sibling is a
        // summary, whether or not the link is added there.
        for (int a = i; a >= 0; a = task(a).parent) {
            const int s = task(a).prevSibling;
            if (s >= 0 && task(s).summary) {
                if (task(s).ef <= linkedStart(t))
                    addLink(t, s, LinkType::FS, 0);
                return;
            }
        }
    }

    // Late dates in reverse outline order: every successor of a task comes after it, and
    // every successor of a summary comes after the summary's last descendant.
    void scheduleBackward()
    {
        const auto n = static_cast<std::size_t>(taskCount());
        // Per task, the tightest late finish its successors allow; INT_MAX until a successor sets
        // one.
        std::vector<int> lateBound(n, INT_MAX);
        // Per task, the smallest gap its successors leave before they would be delayed; INT_MAX
        // until one sets it.
        std::vector<int> freeBound(n, INT_MAX);
        for (int i = taskCount() - 1; i >= 0; --i) {
            Task &t = task(i);
            if (t.summary)
                continue;
            int lf = std::min(m_finish, lateBound[static_cast<std::size_t>(i)]);
            // Links into a summary bound all of its descendants, so each leaf also takes the
            // bounds of its ancestors.
            for (int a = t.parent; a >= 0; a = task(a).parent)
                lf = std::min(lf, lateBound[static_cast<std::size_t>(a)]);
            // Hard constraints pin the late finish to the early finish, giving zero slack.
            if (t.constraint == Constraint::MustStartOn || t.constraint == Constraint::MustFinishOn)
                lf = std::min(lf, t.ef);
            t.lf = lf;
            t.ls = lf - t.duration;
            t.totalSlack = t.lf - t.ef;
            for (std::uint32_t k = 0; k < t.linkCount; ++k) {
                const Link &link = m_plan.links[t.firstLink + k];
                const Task &p = task(link.pred);
                const int pd = p.ef - p.es;
                int bound = 0;
                int margin = 0;
                // bound converts the successor's late date into a late finish for the predecessor,
                // adding the predecessor's duration pd for start-based links. margin is how far
                // the predecessor could slip before the successor moves: FS with t.es 12, lag 2
                // and p.ef 8 gives 2.
                switch (link.type) {
                case LinkType::FS:
                    bound = t.ls - link.lagDays;
                    margin = t.es - link.lagDays - p.ef;
                    break;
                case LinkType::SS:
                    bound = t.ls - link.lagDays + pd;
                    margin = t.es - link.lagDays - p.es;
                    break;
                case LinkType::FF:
                    bound = t.lf - link.lagDays;
                    margin = t.ef - link.lagDays - p.ef;
                    break;
                case LinkType::SF:
                    bound = t.lf - link.lagDays + pd;
                    margin = t.ef - link.lagDays - p.es;
                    break;
                }
                auto &lb = lateBound[static_cast<std::size_t>(link.pred)];
                auto &fb = freeBound[static_cast<std::size_t>(link.pred)];
                lb = std::min(lb, bound);
                fb = std::min(fb, margin);
            }
            // Free slack is limited by the project finish and by total slack, and never falls
            // below zero.
            const int free = std::min(freeBound[static_cast<std::size_t>(i)], m_finish - t.ef);
            t.freeSlack = std::max(0, std::min(free, t.totalSlack));
        }
    }

    void placeConstraintsAndDeadlines()
    {
        Rng &rng = m_linkRng;
        for (auto &t : tasks()) {
            if (t.summary)
                continue;
            // Only the loose constraints drawn in scheduleLeaf still hold -1 here; each is set so
            // it does not move the task: SNET at or before es, SNLT at or after ls, FNET within
            // the task, others after the late finish.
            if (t.constraintAt < 0) {
                switch (t.constraint) {
                case Constraint::StartNoEarlierThan:
                    t.constraintAt = std::max(0, t.es - rng.range(0, 5));
                    break;
                case Constraint::StartNoLaterThan: t.constraintAt = t.ls + rng.range(0, 5); break;
                case Constraint::FinishNoEarlierThan:
                    t.constraintAt = std::max(t.es + 1, t.ef - rng.range(0, 5));
                    break;
                default: t.constraintAt = t.lf + rng.range(0, 10); break;
                }
            }
            // At or after the late finish, so a deadline never changes the slack.
            if (rng.perMille(t.milestone ? 250 : 20))
                t.deadline = t.lf + rng.range(0, 10);
        }
    }

    void recordProgress()
    {
        // Status falls 25 to 45 percent of the way through the target span, clamped to lie between
        // 1 and the project finish.
        m_plan.statusAt
            = std::clamp(m_span * m_progress.range(25, 45) / 100, 1, std::max(1, m_finish));
        const int status = m_plan.statusAt;
        for (auto &t : tasks()) {
            if (t.summary)
                continue;
            // Milestones are all or nothing; a task straddling the status gets its elapsed share,
            // clamped to 1 to 99: es 120, duration 20, status 132 gives 60.
            if (t.duration == 0)
                t.percent = t.es <= status ? 100 : 0;
            else if (t.ef <= status)
                t.percent = 100;
            else if (t.es < status)
                t.percent = std::clamp((status - t.es) * 100 / t.duration, 1, 99);
            if (t.percent > 0)
                t.actualStart = t.es;
            // Duration in minutes and its done part weight the summary percent in rollUpInto.
            t.leafMinutes = static_cast<std::int64_t>(t.duration) * kMinutesPerDay;
            t.leafDoneMinutes = t.leafMinutes * t.percent / 100;
        }
    }

    void recordBaseline()
    {
        Rng &rng = m_baseline;
        for (auto &t : tasks()) {
            // Late additions never get a baseline, and 3 percent of other leaves randomly lack
            // one.
            if (t.summary || t.lateAddition || rng.percent(3))
                continue;
            t.hasBaseline = true;
            t.baseStart = t.es;
            t.baseFinish = t.ef;
            if (rng.percent(30)) {
                // Slipped since the baseline was saved, and sometimes grown too.
                t.baseStart = std::max(0, t.es - rng.range(1, 8));
                int baseDuration = t.duration;
                if (t.duration >= 3 && rng.percent(25))
                    baseDuration -= rng.range(1, t.duration / 3);
                t.baseFinish = t.baseStart + baseDuration;
            }
        }
    }

    int teamKey(int i)
    {
        // Climbs to the ancestor at level 2, or stops at the task itself when its level is 1 or 2,
        // so tasks under one top-level branch share a key.
        int key = i;
        while (task(key).level > 2)
            key = task(key).parent;
        return key;
    }

    // People's names repeat in a large pool; a middle initial, then a number, tells them apart.
    Person uniquePerson(Rng &rng)
    {
        Person p = personName(rng);
        const auto space = p.name.find(' ');
        // q is rebuilt from p on every attempt: first a middle initial A. to Z. with a matching
        // letter in the email, then a suffix starting at (2); the loop ends at the first unused
        // name.
        for (int attempt = 0; m_peopleNames.count(p.name) > 0; ++attempt) {
            Person q = p;
            if (attempt < 26) {
                q.name.insert(space, std::string(" ") + static_cast<char>('A' + attempt) + '.');
                q.email.insert(q.email.find('.') + 1,
                               std::string(1, static_cast<char>('a' + attempt)) + '.');
            } else {
                q.name += " (" + std::to_string(attempt - 24) + ')';
                q.email.insert(q.email.find('@'), std::to_string(attempt - 24));
            }
            if (m_peopleNames.count(q.name) == 0) {
                p = std::move(q);
                break;
            }
        }
        m_peopleNames.insert(p.name);
        return p;
    }

    void createResources()
    {
        struct Trade
        {
            std::string_view name;
            int group;
        };
        static constexpr std::array<Trade, 10> trades = {{
            {"Concrete gang", 2},
            {"Steel erectors", 3},
            {"Electricians", 5},
            {"Pipefitters", 4},
            {"Drylining team", 6},
            {"Painters", 6},
            {"Ductwork fitters", 4},
            {"General labourers", 2},
            {"Scaffolders", 3},
            {"Survey team", 2},
        }};
        Rng &rng = m_resourceRng;
        // One resource per 20 tasks, with at least 3.
        const int count = std::max(3, m_taskCount / 20);
        std::array<int, trades.size()> crewNumbers{};
        m_plan.resources.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            Resource res;
            if (rng.percent(45)) {
                Person p = uniquePerson(rng);
                res.name = std::move(p.name);
                res.initials = std::move(p.initials);
                res.email = std::move(p.email);
                res.group = rng.below(static_cast<int>(kResourceGroups.size()));
                res.rate = 50 * rng.range(110, 280); // 55.00 to 140.00 an hour
                if (rng.percent(30))
                    res.overtimeRate = res.rate * 3 / 2;
            } else {
                const int t = rng.below(static_cast<int>(trades.size()));
                // Crews are numbered per trade, so the second concrete crew is named with 2 and
                // its initials are the trade's first letter followed by 2.
                const int number = ++crewNumbers[static_cast<std::size_t>(t)];
                res.name = std::string(trades[static_cast<std::size_t>(t)].name) + ' '
                           + std::to_string(number);
                res.initials = std::string(1, trades[static_cast<std::size_t>(t)].name[0])
                               + std::to_string(number);
                res.group = trades[static_cast<std::size_t>(t)].group;
                // maxUnits is in percent, so crews may run 2 to 6 units at once.
                res.maxUnits = 100 * rng.range(2, 6);
                res.rate = 100 * rng.range(40, 90);
                res.overtimeRate = res.rate * 3 / 2;
            }
            if (rng.percent(5))
                res.costPerUse = 100 * rng.range(50, 250);
            m_plan.resources.push_back(std::move(res));
        }
    }

    void assignResources()
    {
        Rng &rng = m_assignmentRng;
        const int resourceCount = static_cast<int>(m_plan.resources.size());
        auto assign = [&](int i, int r) {
            const Task &t = task(i);
            const Resource &res = m_plan.resources[static_cast<std::size_t>(r)];
            Assignment a;
            a.task = i;
            a.resource = r;
            // Crews allowed more than one unit sometimes work at 200 percent; others mostly work
            // full time, or at 50, 75 or 25 percent.
            if (res.maxUnits > 100) {
                a.units = rng.percent(6) ? 200 : 100; // a crew working double
            } else {
                const int u = rng.below(100);
                a.units = u < 60 ? 100 : u < 80 ? 50 : u < 90 ? 75 : 25;
            }
            // Work in minutes scales the duration by units; cost rounds minutes times the hourly
            // rate in hundredths to the nearest unit, so 480 minutes at 5500 gives (2640000 + 30)
            // / 60 = 44000, plus any cost per use.
            a.work = static_cast<std::int64_t>(t.duration) * kMinutesPerDay * a.units / 100;
            a.cost = (a.work * res.rate + 30) / 60 + res.costPerUse;
            a.actualWork = a.work * t.percent / 100;
            a.actualCost = a.cost * t.percent / 100;
            // Baseline work uses the baseline span, so a baseline that was shortened costs less
            // than the current plan.
            if (t.hasBaseline) {
                a.baseWork = static_cast<std::int64_t>(t.baseFinish - t.baseStart) * kMinutesPerDay
                             * a.units / 100;
                a.baseCost = (a.baseWork * res.rate + 30) / 60 + res.costPerUse;
            }
            m_plan.assignments.push_back(a);
        };
        for (int i = 0; i < taskCount(); ++i) {
            const Task &t = task(i);
            if (t.summary || t.milestone || rng.percent(8))
                continue;
            // The leaves of one work package draw from the same handful of resources.
            const auto key = static_cast<std::uint64_t>(t.parent + 1);
            const int base
                = static_cast<int>(key * 2654435761ULL % static_cast<std::uint64_t>(resourceCount));
            const int first = (base + rng.below(std::min(resourceCount, 6))) % resourceCount;
            assign(i, first);
            if (rng.percent(15))
                assign(i, (first + 1 + rng.below(std::min(resourceCount - 1, 5))) % resourceCount);
        }

        // Task and resource totals are sums over assignments; before this loop they hold only
        // their defaults.
        for (const auto &a : m_plan.assignments) {
            Task &t = task(a.task);
            t.work += a.work;
            t.actualWork += a.actualWork;
            t.cost += a.cost;
            t.actualCost += a.actualCost;
            t.baseWork += a.baseWork;
            t.baseCost += a.baseCost;
            Resource &res = m_plan.resources[static_cast<std::size_t>(a.resource)];
            res.work += a.work;
            res.actualWork += a.actualWork;
            res.cost += a.cost;
            res.actualCost += a.actualCost;
            res.baseWork += a.baseWork;
            res.baseCost += a.baseCost;
        }
        for (auto &t : tasks()) {
            // The same stream continues after the assignments, so the draws here depend on every
            // draw made above.
            if (t.summary || t.milestone || !rng.percent(8))
                continue;
            t.fixedCost = 100 * rng.range(50, 5000);
            t.cost += t.fixedCost;
            t.actualCost += t.fixedCost * t.percent / 100;
            if (t.hasBaseline)
                t.baseCost += t.fixedCost;
        }
        // Needs every assignment in place and the early dates from the forward pass.
        computePeakUnits();
    }

    void computePeakUnits()
    {
        // (resource, boundary, change); at equal boundaries the ends come first, since a
        // task that finishes at a boundary does not overlap one that starts there.
        std::vector<std::tuple<int, int, int>> events;
        events.reserve(m_plan.assignments.size() * 2);
        for (const auto &a : m_plan.assignments) {
            const Task &t = task(a.task);
            events.emplace_back(a.resource, t.es, a.units);
            events.emplace_back(a.resource, t.ef, -a.units);
        }
        // Tuples sort by resource, then boundary, then change, so negative changes come first at a
        // boundary: a task ending at 10 and another starting at 10 never add up.
        std::sort(events.begin(), events.end());
        int current = -1;
        int units = 0;
        for (const auto &[resource, at, change] : events) {
            if (resource != current) {
                current = resource;
                units = 0;
            }
            units += change;
            auto &peak = m_plan.resources[static_cast<std::size_t>(resource)].peakUnits;
            peak = std::max(peak, units);
        }
    }

    void fillCustomFields()
    {
        Rng &rng = m_custom;
        for (int i = 0; i < taskCount(); ++i) {
            Task &t = task(i);
            CustomValues &c = t.custom;
            const int areas = static_cast<int>(kAreas.size());
            if (t.summary) {
                if (t.level <= 2 && rng.percent(50))
                    c.area = static_cast<std::int16_t>((teamKey(i) * 7) % areas);
            } else {
                if (rng.percent(60))
                    c.area = static_cast<std::int16_t>((teamKey(i) * 7 + rng.below(2)) % areas);
                if (rng.percent(40)) {
                    const int r = rng.below(100);
                    // Risk index 0 to 3, weighted 45, 35, 15 and 5 percent.
                    c.risk = static_cast<std::int16_t>(r < 45 ? 0 : r < 80 ? 1 : r < 95 ? 2 : 3);
                }
                if (rng.percent(30))
                    c.contractor = static_cast<std::int16_t>(
                        rng.below(static_cast<int>(kContractors.size())));
                const int hold = rng.below(100);
                // 20 percent hold, 3 percent explicit no, and the rest leave the field unset.
                c.clientHold = static_cast<std::int8_t>(hold < 20 ? 1 : hold < 23 ? 0 : -1);
                if (rng.percent(10))
                    c.longLead = 1;
                if (rng.percent(35))
                    c.quantity = rng.percent(60) ? 100 * rng.range(1, 5000) : rng.range(50, 500000);
                if (rng.percent(15))
                    c.crewSize = rng.range(1, 12);
                if (rng.percent(8))
                    c.permitDue = std::max(0, t.es - rng.range(5, 20));
            }
            // Notes use their own stream and may go on any task, summaries included.
            if (m_notes.percent(12))
                t.notes = taskNotes(m_notes);
        }
    }

    // Summary values from their children, deepest first, then the project summary.
    void rollUp()
    {
        // Descending index rolls inner summaries up before outer ones, since children always come
        // after their parent.
        for (int s = taskCount() - 1; s >= 0; --s) {
            if (task(s).summary)
                rollUpInto(task(s), s + 1, task(s).end, true);
        }
        Task &p = m_plan.summary;
        p.summary = true;
        p.level = 0;
        p.outlineNumber = "0";
        // The project summary spans the top-level tasks and is forced onto the critical path with
        // late dates equal to early ones.
        rollUpInto(p, 0, taskCount(), false);
        p.es = 0;
        p.ls = 0;

        // One past every boundary any task date uses, so the calendar covers them all.
        m_plan.lastBoundary = m_finish + 1;
        for (const auto &t : tasks()) {
            m_plan.lastBoundary = std::max({m_plan.lastBoundary, t.lf + 1, t.deadline + 1,
                                            t.constraintAt + 1, t.baseFinish + 1});
        }
    }

    // The project summary (lateDates false) is critical from end to end by definition.
    void rollUpInto(Task &s, int first, int end, bool lateDates)
    {
        // Sentinels for min and max; every summary has at least one child, so they are always
        // replaced, apart from baseline dates when no child has a baseline.
        s.es = INT_MAX;
        s.ef = 0;
        s.ls = INT_MAX;
        s.lf = 0;
        s.totalSlack = INT_MAX;
        s.freeSlack = INT_MAX;
        s.baseStart = INT_MAX;
        s.baseFinish = 0;
        bool allDone = true;
        // Direct children only; sums work because nested summaries already hold their subtree
        // totals.
        for (int c = first; c < end; c = task(c).end) {
            const Task &t = task(c);
            s.es = std::min(s.es, t.es);
            s.ef = std::max(s.ef, t.ef);
            s.ls = std::min(s.ls, t.ls);
            s.lf = std::max(s.lf, t.lf);
            s.totalSlack = std::min(s.totalSlack, t.totalSlack);
            s.freeSlack = std::min(s.freeSlack, t.freeSlack);
            s.leafMinutes += t.leafMinutes;
            s.leafDoneMinutes += t.leafDoneMinutes;
            s.work += t.work;
            s.actualWork += t.actualWork;
            s.cost += t.cost;
            s.actualCost += t.actualCost;
            allDone = allDone && t.percent == 100;
            if (t.actualStart >= 0 && (s.actualStart < 0 || t.actualStart < s.actualStart))
                s.actualStart = t.actualStart;
            if (t.hasBaseline) {
                s.hasBaseline = true;
                s.baseStart = std::min(s.baseStart, t.baseStart);
                s.baseFinish = std::max(s.baseFinish, t.baseFinish);
                s.baseWork += t.baseWork;
                s.baseCost += t.baseCost;
            }
        }
        if (!lateDates) {
            s.ls = s.es;
            s.lf = s.ef;
            s.totalSlack = 0;
            s.freeSlack = 0;
        }
        s.duration = s.ef - s.es;
        // Percent is weighted by leaf duration: 10 days complete and 30 days untouched give 25;
        // progress that rounds down to 0 shows as 1. Summaries of milestones only are 100 when all
        // are done, else 0.
        if (s.leafMinutes > 0) {
            s.percent = static_cast<int>(s.leafDoneMinutes * 100 / s.leafMinutes);
            if (s.percent == 0 && s.leafDoneMinutes > 0)
                s.percent = 1;
        } else {
            s.percent = allDone ? 100 : 0;
        }
        // Without any child baseline the INT_MAX sentinel would remain, so the dates are reset to
        // 0.
        if (!s.hasBaseline) {
            s.baseStart = 0;
            s.baseFinish = 0;
        }
    }

    int m_taskCount;
    Rng m_outline, m_names, m_durations, m_linkRng, m_progress, m_baseline, m_resourceRng,
        m_assignmentRng, m_custom, m_notes;
    Plan m_plan;
    // Indexed in step with tasks; set when the task is created in addChildren.
    std::vector<char> m_closing; // per task: a milestone that closes its parent
    std::set<std::string> m_peopleNames;
    // Leaves in scheduling order; findFinishedBy samples from its tail.
    std::vector<int> m_leafOrder;
    std::vector<std::vector<int>> m_byFinish; // leaves by early finish boundary
    // Target length of the plan in boundaries, set by scheduleForward.
    int m_span = 0;
    // Latest early finish of any task; the default late finish for the backward pass.
    int m_finish = 0;
};

} // namespace

// Runs a single Builder over the count and seed; equal inputs produce the same plan.
Plan generatePlan(int taskCount, std::uint64_t seed)
{
    return Builder(taskCount, seed).build();
}

} // namespace vs::bench
