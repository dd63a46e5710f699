// A link to or from a summary reaches every leaf of it. The engine and the
// explanations keep such a link as runs of leaves; these tests hold them to the
// plain reading, where the link is spread into one link per pair of leaves, on
// random plans that mix summaries, nested links, repeated links and loops.

#include "analysis/explain.h"
#include "model/dates.h"
#include "model/outline.h"
#include "schedule/calendar.h"
#include "schedule/engine.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace vs;
using model::LinkType;

namespace {

// The plan with every link spread the plain way: each leaf lists, in the order the
// plan declares them, one link per predecessor leaf, keeping the first link per
// predecessor and type; summaries list none.
model::Project spreadPairwise(const model::Project &project)
{
    const model::TaskList &tasks = project.tasks;
    const std::size_t n = tasks.size();
    const int minutesPerDay = model::dayLengthMinutes(project);
    std::vector<bool> summary(n);
    for (std::size_t i = 0; i < n; ++i)
        summary[i] = model::isSummaryAt(tasks, i);
    const auto leaves = [&](std::size_t i) {
        std::vector<std::size_t> out;
        for (std::size_t j = i; j < model::subtreeEnd(tasks, i); ++j) {
            if (!summary[j])
                out.push_back(j);
        }
        return out;
    };

    std::vector<std::vector<model::PredecessorLink>> kept(n);
    std::vector<std::set<std::pair<std::string, LinkType>>> seen(n);
    for (std::size_t t = 0; t < n; ++t) {
        for (const model::PredecessorLink &link : tasks[t]->predecessorLinks) {
            const auto found = model::indexOfUid(tasks, link.predecessorUid);
            if (!found)
                continue;
            const std::int64_t minutes = link.lagMinutes
                                             ? *link.lagMinutes
                                             : schedule::roundHalfUp(link.lagDays * minutesPerDay);
            for (const std::size_t p : leaves(*found)) {
                for (const std::size_t s : leaves(t)) {
                    if (p == s || !seen[s].insert({tasks[p]->uid, link.type}).second)
                        continue;
                    kept[s].push_back({tasks[p]->uid, link.type, minutes, link.lagDays});
                }
            }
        }
    }
    model::Project out = project;
    for (std::size_t i = 0; i < n; ++i) {
        auto task = std::make_shared<model::Task>(*tasks[i]);
        task->predecessorLinks = summary[i] ? std::vector<model::PredecessorLink>{} : kept[i];
        out.tasks[i] = std::move(task);
    }
    return out;
}

std::string dateText(int dayOffset, const char *time)
{
    return model::formatDay(*model::dayNumber("2027-03-01") + dayOffset) + "T" + time;
}

// Outlines with jumps and deep runs, dated and undated tasks of every kind, and
// links between any two tasks: summaries, a summary and its own subtasks, a task
// and itself, the same pair twice with other lags, and some to no task at all.
model::Project randomPlan(std::mt19937 &random, std::size_t n)
{
    const auto chance
        = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    const auto pick
        = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    model::Project project;
    project.name = "Random";
    project.startDate = dateText(pick(-3, 3), "08:00:00");
    model::TaskList tasks;
    int level = 1;
    for (std::size_t i = 0; i < n; ++i) {
        auto task = std::make_shared<model::Task>();
        task->uid = std::to_string(i + 1);
        task->name = "T" + task->uid;
        level = i == 0 ? 1 : std::max(1, level + pick(-2, chance(10) ? 2 : 1));
        task->outlineLevel = level;
        if (!chance(10)) {
            const int start = pick(0, 40);
            task->start = dateText(start, chance(10) ? "17:00:00" : "08:00:00");
            if (!chance(15))
                task->finish = dateText(start + pick(0, 8), "17:00:00");
        }
        if (chance(70))
            task->estimatedHours = 4.0 * pick(0, 10);
        task->isMilestone = chance(12);
        task->percentComplete = chance(12) ? (chance(50) ? 100 : 40) : 0;
        task->isManual = chance(5);
        if (chance(15)) {
            task->constraintType = model::kConstraintTypes[pick(1, 7)];
            task->constraintDate = dateText(pick(0, 45), "08:00:00");
        }
        if (chance(10))
            task->deadline = dateText(pick(5, 50), "17:00:00");
        tasks.push_back(std::move(task));
    }
    const int links = pick(0, static_cast<int>(n * 3 / 2));
    for (int l = 0; l < links; ++l) {
        const auto s = static_cast<std::size_t>(pick(0, static_cast<int>(n) - 1));
        // Mostly forward, so that many plans have no loop.
        std::size_t p = static_cast<std::size_t>(pick(0, static_cast<int>(n) - 1));
        if (p > s && chance(80))
            p = static_cast<std::size_t>(pick(0, static_cast<int>(s)));
        model::PredecessorLink link;
        link.predecessorUid = chance(3) ? "missing" : tasks[p]->uid;
        link.type = model::kLinkTypes[pick(0, 3)];
        if (chance(70))
            link.lagMinutes = 240 * pick(-4, 6);
        link.lagDays = pick(-2, 3) * 0.5;
        auto successor = std::make_shared<model::Task>(*tasks[s]);
        successor->predecessorLinks.push_back(link);
        // The same pair again, with another lag.
        if (chance(15)) {
            link.lagMinutes = 240 * pick(-4, 6);
            successor->predecessorLinks.push_back(link);
        }
        tasks[s] = std::move(successor);
    }
    project.tasks = model::renumber(tasks);
    return project;
}

schedule::ScheduleResult schedule(const model::Project &project)
{
    return schedule::scheduleProject(
        schedule::buildScheduleInput(project, schedule::workCalendarOf(project)),
        *model::dayNumber("2027-03-03"));
}

void expectSameSchedule(const schedule::ScheduleResult &runs, const schedule::ScheduleResult &pairs)
{
    EXPECT_EQ(runs.projectStart, pairs.projectStart);
    EXPECT_EQ(runs.projectFinish, pairs.projectFinish);
    EXPECT_EQ(runs.durationDays, pairs.durationDays);
    EXPECT_EQ(runs.warnings, pairs.warnings);
    EXPECT_EQ(runs.criticalPath, pairs.criticalPath);
    ASSERT_EQ(runs.tasks.size(), pairs.tasks.size());
    for (std::size_t i = 0; i < runs.tasks.size(); ++i) {
        const schedule::TaskResult &a = runs.tasks[i];
        const schedule::TaskResult &b = pairs.tasks[i];
        SCOPED_TRACE(a.id);
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.es, b.es);
        EXPECT_EQ(a.ef, b.ef);
        EXPECT_EQ(a.earliestStart, b.earliestStart);
        EXPECT_EQ(a.earliestFinish, b.earliestFinish);
        EXPECT_EQ(a.slackDays, b.slackDays);
        EXPECT_EQ(a.isCritical, b.isCritical);
        EXPECT_EQ(a.atDayEnd, b.atDayEnd);
    }
    ASSERT_EQ(runs.constraintViolations.size(), pairs.constraintViolations.size());
    for (std::size_t i = 0; i < runs.constraintViolations.size(); ++i)
        EXPECT_EQ(runs.constraintViolations[i].message, pairs.constraintViolations[i].message);
    ASSERT_EQ(runs.deadlineMisses.size(), pairs.deadlineMisses.size());
    for (std::size_t i = 0; i < runs.deadlineMisses.size(); ++i)
        EXPECT_EQ(runs.deadlineMisses[i].daysLate, pairs.deadlineMisses[i].daysLate);
}

// Everything an explanation says but the summaries a link came through, which only
// the plan as written knows.
void expectSameExplanations(const model::Project &project, const model::Project &spread)
{
    const analysis::DriverAnalysis runs = analysis::explainDates(project);
    const analysis::DriverAnalysis pairs = analysis::explainDates(spread);
    for (const model::TaskPtr &task : project.tasks) {
        SCOPED_TRACE("task " + task->uid);
        const auto a = runs.explanation(task->uid);
        const auto b = pairs.explanation(task->uid);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (!a)
            continue;
        EXPECT_EQ(analysis::dateReasonName(a->reason), analysis::dateReasonName(b->reason));
        EXPECT_EQ(a->allowedStart, b->allowedStart);
        EXPECT_EQ(a->gapDays, b->gapDays);
        ASSERT_EQ(a->predecessors.size(), b->predecessors.size());
        for (std::size_t i = 0; i < a->predecessors.size(); ++i) {
            analysis::PredecessorExplanation pa = a->predecessors[i];
            pa.through.clear();
            analysis::PredecessorExplanation pb = b->predecessors[i];
            pb.through.clear();
            EXPECT_EQ(pa, pb) << "predecessor " << i;
        }
        const auto sa = runs.successorsOf(task->uid);
        const auto sb = pairs.successorsOf(task->uid);
        ASSERT_EQ(sa.size(), sb.size());
        for (std::size_t i = 0; i < sa.size(); ++i) {
            EXPECT_EQ(sa[i].uid, sb[i].uid);
            EXPECT_EQ(sa[i].type, sb[i].type);
            EXPECT_EQ(sa[i].lagDays, sb[i].lagDays);
            EXPECT_EQ(sa[i].driven, sb[i].driven);
        }
        const analysis::Drivers da = runs.drivingPredecessors(task->uid, 2);
        const analysis::Drivers db = pairs.drivingPredecessors(task->uid, 2);
        EXPECT_EQ(da.first, db.first);
        EXPECT_EQ(da.count, db.count);
        EXPECT_EQ(analysis::relatedTasks(runs, task->uid),
                  analysis::relatedTasks(pairs, task->uid));
    }
}

TEST(SummaryLinks, ScheduleAndExplanationsAreThoseOfTheLinksSpreadPairwise)
{
    std::mt19937 random(20270301);
    int scheduled = 0;
    int withLoops = 0;
    for (int round = 0; round < 400; ++round) {
        const std::size_t n = round < 380 ? 2 + round % 30 : 150;
        const model::Project project = randomPlan(random, n);
        const model::Project spread = spreadPairwise(project);
        SCOPED_TRACE("round " + std::to_string(round));
        const schedule::ScheduleResult runs = schedule(project);
        expectSameSchedule(runs, schedule(spread));
        (runs.tasks.empty() ? withLoops : scheduled) += 1;
        expectSameExplanations(project, spread);
        if (HasFailure())
            return;
    }
    // Both kinds of plan came up often enough to mean something.
    EXPECT_GT(scheduled, 150);
    EXPECT_GT(withLoops, 20);
}

} // namespace
