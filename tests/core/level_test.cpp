// Resource leveling: which task waits, for how long, what it may not break,
// and, on generated plans, that applying every suggestion leaves nobody booked
// past capacity except where the report says so.

#include "edit/apply.h"
#include "level/leveler.h"
#include "level/moves.h"
#include "schedule/reschedule.h"

#include "plan_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace vs::level::test {
namespace {

using fixture::day;
using fixture::link;
using model::ConstraintType;

// A Monday. Leveling, applying and every check here use this one today, so they all schedule from
// the same day.
const schedule::Day kToday = day("2027-03-01");

// Each resource is copied before its limit changes, so the Resource objects the caller's plan
// still points to stay as they were.
model::Project withCapacity(model::Project project, double maxUnits)
{
    for (auto &resource : project.resources) {
        auto changed = std::make_shared<model::Resource>(*resource);
        changed->maxUnits = maxUnits;
        resource = changed;
    }
    return project;
}

std::string dayText(schedule::Day d)
{
    return schedule::dayText(d);
}

// Each suggestion as the window applies it: one batch of start dates, then
// the plan rescheduled.
model::Project applied(const model::Project &project, const Leveling &leveling)
{
    // All the moves go into one batch, applied in a single step and followed by one reschedule. A
    // refused batch throws its reason, so the test fails with that sentence.
    edit::Batch batch{"Apply leveling moves", {}};
    for (const Suggestion &s : leveling.suggestions)
        batch.edits.push_back(edit::SetStart{s.taskUid, dayText(s.suggestedStart)});
    const auto base = std::make_shared<const model::Project>(project);
    const edit::ApplyContext context{480, nullptr, kToday};
    const auto result = edit::applyEdit(base, edit::EditOp(batch), context);
    if (!std::holds_alternative<edit::Accepted>(result))
        throw std::runtime_error(std::get<edit::Refused>(result).reason);
    return schedule::reschedule(*std::get<edit::Accepted>(result).project, kToday).project;
}

// Overallocations are computed from a fresh schedule of the plan, using its own calendar and
// kToday.
std::vector<Overallocation> overallocationsNow(const model::Project &project)
{
    const auto calendar = schedule::workCalendarOf(project);
    const auto input = schedule::buildScheduleInput(project, calendar);
    return overallocationsOf(project, input, schedule::scheduleProject(input, kToday));
}

TEST(Leveling, TheLessUrgentTaskWaitsForItsResource)
{
    // Each case puts two tasks on R1 at the same time, and the waiting task starts after the
    // other's hours, at eight hours a working day. Forty hours push it to Monday Mar 8, a shift of
    // 5; 16 hours push it to Wednesday Mar 3, a shift of 2; 24 hours push it to Thursday Mar 4, a
    // shift of 3.
    const struct
    {
        const char *name;
        std::vector<fixture::Task> tasks;
        const char *moved;    // uid of the task that waits, or "" for none
        const char *newStart; // its suggested start
        // The shift is counted in working days, which is why Mar 1 to Mar 8 is 5.
        std::int64_t shift;
    } cases[] = {
        {"same float and start: the higher uid waits",
         {{.uid = "1", .hours = 40, .resource = "R1"}, {.uid = "2", .hours = 40, .resource = "R1"}},
         "2",
         "2027-03-08",
         5},
        {"the task that drives a long chain goes first",
         {{.uid = "1", .hours = 16, .resource = "R1"},
          {.uid = "2", .hours = 16, .resource = "R1"},
          {.uid = "3", .hours = 80, .links = {link("2")}}},
         "1",
         "2027-03-03",
         2},
        {"a started task keeps its days, so the other waits",
         {{.uid = "1", .hours = 16, .resource = "R1"},
          {.uid = "2",
           .hours = 16,
           .start = "2027-03-01",
           .finish = "2027-03-02",
           .percent = 50,
           .actualStart = "2027-03-01",
           .resource = "R1"}},
         "1",
         "2027-03-03",
         2},
        {"a task pinned to its start keeps it",
         {{.uid = "1",
           .hours = 16,
           .constraint = ConstraintType::MSO,
           .constraintDate = "2027-03-01",
           .resource = "R1"},
          {.uid = "2", .hours = 8, .resource = "R1"}},
         "2",
         "2027-03-03",
         2},
        {"a successor keeps its place after the task that waits",
         {{.uid = "1", .hours = 24, .resource = "R1"},
          {.uid = "2", .hours = 8, .resource = "R1"},
          {.uid = "3", .hours = 8, .links = {link("2")}}},
         "2",
         "2027-03-04",
         3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const model::Project project = fixture::plan(c.tasks);
        const Leveling leveling = levelResources(project, kToday);
        ASSERT_FALSE(leveling.declined);
        ASSERT_FALSE(leveling.overallocations.empty());
        ASSERT_EQ(leveling.suggestions.size(), 1u);
        const Suggestion &s = leveling.suggestions[0];
        EXPECT_EQ(s.taskUid, c.moved);
        EXPECT_EQ(dayText(s.suggestedStart), c.newStart);
        EXPECT_EQ(s.daysShifted, c.shift);
        EXPECT_EQ(s.assigneeName, "Resource R1");
        EXPECT_EQ(s.reason, "Resource R1 is booked past capacity until then.");
        EXPECT_TRUE(leveling.remaining.empty());
        // Applying the single suggestion and rescheduling must leave no week past capacity, which
        // matches the empty remaining list.
        EXPECT_TRUE(overallocationsNow(applied(project, leveling)).empty());
    }
}

TEST(Leveling, AWeekPastCapacityReadsInHours)
{
    const model::Project project = fixture::plan(
        {{.uid = "1", .hours = 40, .resource = "R1"}, {.uid = "2", .hours = 16, .resource = "R1"}});
    const Leveling leveling = levelResources(project, kToday);
    ASSERT_EQ(leveling.overallocations.size(), 1u);
    const Overallocation &week = leveling.overallocations[0];
    EXPECT_EQ(week.resourceName, "Resource R1");
    EXPECT_EQ(dayText(week.weekStart), "2027-03-01");
    // R1 holds 40 + 16 = 56 hours in the week of Mar 1 against 40 hours of capacity, so it is 16
    // hours over.
    EXPECT_DOUBLE_EQ(week.allocatedHours, 56);
    EXPECT_DOUBLE_EQ(week.capacityHours, 40);
    EXPECT_DOUBLE_EQ(week.overageHours, 16);
    // The shorter, later-numbered task waits for the long one: into next week.
    ASSERT_EQ(leveling.suggestions.size(), 1u);
    EXPECT_EQ(leveling.suggestions[0].taskUid, "2");
    EXPECT_EQ(dayText(leveling.suggestions[0].suggestedStart), "2027-03-08");
    // Task 2's 16 hours take two working days, Mar 8 and Mar 9.
    EXPECT_EQ(dayText(leveling.suggestions[0].suggestedFinish), "2027-03-09");
}

TEST(Leveling, NothingMovesWhereMovingWouldBreakADateOrCannotHelp)
{
    const struct
    {
        // Each plan either fits or could only be fixed by breaking a date. At 2.0 units, two
        // eight-hour tasks on one day fit. At 0.5 units, one eight-hour day is more than the
        // resource has, so no move can help. In the must-start-on case, task 1 waiting a day would
        // push task 3 off Mar 2.
        const char *name;
        std::vector<fixture::Task> tasks;
        double maxUnits;
    } cases[] = {
        {"enough capacity for both",
         {{.uid = "1", .hours = 8, .resource = "R1"}, {.uid = "2", .hours = 8, .resource = "R1"}},
         2.0},
        {"either would miss its deadline",
         {{.uid = "1", .hours = 16, .deadline = "2027-03-02", .resource = "R1"},
          {.uid = "2", .hours = 16, .deadline = "2027-03-02", .resource = "R1"}},
         1.0},
        {"either would start after its latest start",
         {{.uid = "1",
           .hours = 8,
           .constraint = ConstraintType::SNLT,
           .constraintDate = "2027-03-01",
           .resource = "R1"},
          {.uid = "2",
           .hours = 8,
           .constraint = ConstraintType::SNLT,
           .constraintDate = "2027-03-01",
           .resource = "R1"}},
         1.0},
        {"the wait would push a successor past its must-start-on date",
         {{.uid = "1", .hours = 8, .resource = "R1"},
          {.uid = "2",
           .hours = 8,
           .constraint = ConstraintType::MSO,
           .constraintDate = "2027-03-01",
           .resource = "R1"},
          {.uid = "3",
           .hours = 8,
           .links = {link("1")},
           .constraint = ConstraintType::MSO,
           .constraintDate = "2027-03-02"}},
         1.0},
        {"a task needs more than anyone has in a day",
         {{.uid = "1", .hours = 8, .resource = "R1"}},
         0.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const model::Project project = withCapacity(fixture::plan(c.tasks), c.maxUnits);
        const Leveling leveling = levelResources(project, kToday);
        EXPECT_TRUE(leveling.suggestions.empty());
        // With no suggestion, everything found overallocated must be reported as remaining.
        EXPECT_EQ(leveling.remaining, leveling.overallocations);
    }
}

TEST(Leveling, ALoopIsDeclinedInWords)
{
    const model::Project project
        = fixture::plan({{.uid = "1", .hours = 8, .links = {link("2")}, .resource = "R1"},
                         {.uid = "2", .hours = 8, .links = {link("1")}, .resource = "R1"}});
    // Tasks 1 and 2 each follow the other, so leveling is declined with the kLoopDeclined
    // sentence.
    EXPECT_EQ(levelResources(project, kToday).declined, std::string(kLoopDeclined));
}

// Plans of linked tasks on a few resources, with the dates a planner sets.
model::Project generated(unsigned seed)
{
    // A fixed seed gives the same plan every run, so a failing seed can be replayed.
    std::mt19937 random(seed);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(random); };
    std::vector<fixture::Task> tasks;
    static const char *resources[] = {"R1", "R2", "R3"};
    static std::vector<std::string> deadlines;
    for (int i = 1; i <= 60; ++i) {
        // Each task works 8 to 48 hours, in 8-hour steps.
        fixture::Task task{std::to_string(i), 8.0 * pick(1, 6)};
        // About two in three later tasks get one link to one of the twelve tasks before them, and
        // one in six of those links is SS.
        if (i > 1 && pick(0, 2) > 0)
            task.links = {link(std::to_string(pick(std::max(1, i - 12), i - 1)),
                               pick(0, 5) == 0 ? model::LinkType::SS : model::LinkType::FS)};
        // Four in five tasks get one of the three resources. One in ten gets a deadline, one in
        // fifteen an SNLT constraint, and one in twenty becomes a zero-hour milestone.
        if (pick(0, 4) > 0)
            task.resource = resources[pick(0, 2)];
        if (pick(0, 9) == 0)
            task.deadline = "2027-04-15";
        if (pick(0, 14) == 0) {
            task.constraint = ConstraintType::SNLT;
            task.constraintDate = "2027-03-22";
        }
        if (pick(0, 19) == 0) {
            task.milestone = true;
            task.hours = 0;
        }
        tasks.push_back(task);
    }
    fixture::Options options;
    // Every resource a task can name is listed in the plan's options.
    options.resources = {"R1", "R2", "R3"};
    return fixture::plan(tasks, options);
}

// Names each constraint violation and deadline miss by its task, so the plans before and after
// leveling can be compared as sets.
std::set<std::string> brokenDates(const model::Project &project)
{
    const auto summary = schedule::reschedule(project, kToday).summary;
    std::set<std::string> out;
    for (const auto &violation : summary.constraintViolations)
        out.insert("constraint " + violation.taskId);
    for (const auto &miss : summary.deadlineMisses)
        out.insert("deadline " + miss.taskId);
    return out;
}

TEST(Leveling, AppliedSuggestionsLeaveOnlyWhatTheReportSaysAndBreakNoDate)
{
    int leveledSomething = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        const model::Project project = generated(seed);
        const Leveling leveling = levelResources(project, kToday);
        ASSERT_FALSE(leveling.declined);
        const model::Project after = applied(project, leveling);
        EXPECT_EQ(overallocationsNow(after), leveling.remaining);
        const auto before = brokenDates(project);
        // Dates already broken before leveling may stay broken; only a newly broken one fails the
        // test.
        for (const std::string &broken : brokenDates(after))
            EXPECT_TRUE(before.count(broken)) << "newly broken: " << broken;
        for (const Suggestion &s : leveling.suggestions)
            EXPECT_GT(s.suggestedStart, s.currentStart);
        // Counts the seeds where leveling left fewer overallocations than it found.
        leveledSomething += leveling.remaining.size() < leveling.overallocations.size();
    }
    // More than 20 of the 30 seeds must show that progress.
    EXPECT_GT(leveledSomething, 20) << "the generated plans should mostly be levelable";
}

} // namespace
} // namespace vs::level::test

#include "analysis/teaser.h"

namespace vs::analysis::test {
namespace {

TEST(HealthTeaser, ScoresTheAssessedChecksAndPutsWhatMovesTheFinishFirst)
{
    QualityReport report;
    report.summary = {3, 7, 4};
    // Seven checks fail, each naming task 7, and R1 is over capacity in two weeks. The teaser
    // shows kTopFindings of the findings and counts 3 more as hidden, with the critical-path
    // finding first.
    for (const char *key : {"logic", "lags", "resources", "negativeFloat", "hardConstraints",
                            "highDuration", "bei"}) {
        QualityCheck check;
        check.key = key;
        check.status = CheckStatus::Fail;
        check.items = {{"7", "Task 7", "no_links"}};
        report.checks.push_back(check);
    }
    model::Project project = fixture::plan({{.uid = "1"}, {.uid = "2"}});
    const std::vector<level::Overallocation> weeks
        = {{"R1", "Ana", 0, 50, 40, 10}, {"R1", "Ana", 7, 48, 40, 8}};
    const HealthTeaser teaser = healthTeaser(project, report, weeks);
    EXPECT_EQ(teaser.overallScore, 30);
    EXPECT_EQ(teaser.overallSeverity, "critical");
    EXPECT_EQ(teaser.taskCount, 2u);
    ASSERT_EQ(teaser.topFindings.size(), kTopFindings);
    EXPECT_EQ(teaser.hiddenCount, 3u);
    EXPECT_EQ(teaser.topFindings[0].analyzer, "criticalPath");
    EXPECT_EQ(teaser.topFindings[0].affectedTaskUids, std::vector<std::string>{"7"});
    for (std::size_t i = 1; i < teaser.topFindings.size(); ++i)
        EXPECT_EQ(teaser.topFindings[i].severity, "warning") << i;

    // With no checks the score is 100 and only the resource finding is left: one resource, over
    // capacity in two weeks.
    report.summary = {0, 0, 14};
    report.checks.clear();
    const HealthTeaser unassessed = healthTeaser(project, report, weeks);
    EXPECT_EQ(unassessed.overallScore, 100);
    EXPECT_EQ(unassessed.overallSeverity, "ok");
    ASSERT_EQ(unassessed.topFindings.size(), 1u);
    EXPECT_EQ(unassessed.topFindings[0].message,
              "1 resource is booked past capacity, in 2 weeks in all. The Resource Leveler can "
              "suggest later starts.");
}

} // namespace
} // namespace vs::analysis::test

namespace vs::analysis::test {
namespace {

TEST(HealthTeaser, WordsForScoresSeveritiesAndAnalyzers)
{
    // The rating bands break at 80 and 60, and the bounds belong to the higher band.
    EXPECT_EQ(healthRating(80), "Good");
    EXPECT_EQ(healthRating(79), "Fair");
    EXPECT_EQ(healthRating(60), "Fair");
    EXPECT_EQ(healthRating(59), "Needs work");
    EXPECT_EQ(severityChip("critical").label, "High");
    EXPECT_EQ(severityChip("warning").label, "Medium");
    EXPECT_EQ(severityChip("anything").hint, "Low: for information.");
    const struct
    {
        const char *name;
        const char *label;
    } cases[] = {{"complexityScore", "Complexity"},
                 {"resourceCoverage", "Resource coverage"},
                 {"p6ImportCheck", "P6 import check"},
                 {"ABCTest", "Abctest"},
                 {"", ""}};
    // Labels split camelCase into words and capitalize only the first letter, so ABCTest becomes
    // Abctest and p6ImportCheck becomes P6 import check; an empty name stays empty.
    for (const auto &c : cases)
        EXPECT_EQ(analyzerLabel(c.name), c.label) << c.name;
}

} // namespace
} // namespace vs::analysis::test

namespace vs::level::test {
namespace {

TEST(LevelingMoves, WhichMovesApplyAndTheirWords)
{
    // Uid 1 at level 1 above uid 2 at level 2 makes uid 1 a summary. Uid 3 has started at 10
    // percent, uid 4 is manual, and uid 5 is a plain task that can take a move.
    const model::Project project
        = fixture::plan({{.uid = "1", .level = 1},
                         {.uid = "2", .level = 2},
                         {.uid = "3", .start = "2027-03-01", .finish = "2027-03-01", .percent = 10},
                         {.uid = "4", .manual = true},
                         {.uid = "5"}});
    const struct
    {
        const char *uid;
        const char *date;
        const char *reason; // none when it applies
    } cases[] = {
        {"9", "2027-03-08", "Not in this plan"},
        {"1", "2027-03-08", "A summary task, so its dates come from its subtasks"},
        {"3", "2027-03-08", "Already started, so its start stays where it is"},
        {"4", "2027-03-08", "Scheduled by hand, so it stays where it is"},
        {"5", "soon", "The suggested date does not read"},
        {"5", "2027-03-08T08:00:00", nullptr},
    };
    for (const auto &c : cases) {
        Move move;
        move.taskId = c.uid;
        move.suggestedStart = c.date;
        const auto reason = cannotApply(project, move);
        // A date with a time still reads, so the last case for uid 5 gives no reason.
        EXPECT_EQ(reason ? std::string(*reason) : std::string(), c.reason ? c.reason : "") << c.uid;
    }

    Move move{
        "5",          "Pour", "Crew A",          "2027-03-01", "2027-03-02", "2027-03-08T08:00:00",
        "2027-03-09", 5,      "Crew A is booked"};
    // Dates are shown as month and day, and the shift in days. When the assignee and the shift are
    // cleared, those parts drop out of the line.
    EXPECT_EQ(moveLine(move), "Crew A. Start Mar 1 moves to Mar 8 (+5 days)");
    move.assigneeName.clear();
    move.daysShifted = 0;
    EXPECT_EQ(moveLine(move), "Start Mar 1 moves to Mar 8");
    // Each move becomes one SetStart edit with the date part of the suggested start, 2027-03-08
    // from 2027-03-08T08:00:00.
    const edit::Batch batch = movesBatch({move, move});
    EXPECT_EQ(batch.label, "Apply 2 leveling moves");
    ASSERT_EQ(batch.edits.size(), 2u);
    EXPECT_EQ(std::get<edit::SetStart>(batch.edits[0].kind).date, "2027-03-08");
    EXPECT_EQ(appliedLine(1), "Applied 1 leveling move.");
    EXPECT_EQ(chosenLine(2, 3, 1), "2 of 3 moves chosen (1 cannot be applied)");
    EXPECT_EQ(chosenLine(0, 2, 2), "None of these moves can be applied here.");
    EXPECT_EQ(applyLabel(1), "Apply 1 move");

    const std::vector<BookedWeek> weeks = {{"Ana", "2027-03-01", 50, 40, 10},
                                           {"Ana", "2027-03-08", 60, 40, 20},
                                           {"Ben", "2027-03-01", 44.25, 40, 4.25},
                                           {"Ben", "2027-03-15", 41, 40, 1}};
    // Ana and Ben are counted once each, however many weeks they are over.
    EXPECT_EQ(overbookedLine(weeks), "2 resources are booked past capacity.");
    // Three of the four weeks come back, from most to least over: Ana's 20 hours, Ana's 10 and
    // Ben's 4.25. Ben's 44.25 booked hours print to one decimal as 44.3.
    const auto worst = worstWeeks(weeks);
    ASSERT_EQ(worst.size(), 3u);
    EXPECT_EQ(weekLine(worst[0]), "Ana, week of Mar 8: 60.0 h booked against 40.0 h");
    EXPECT_EQ(worst[2].userName, "Ben");
    EXPECT_EQ(weekLine(worst[2]), "Ben, week of Mar 1: 44.3 h booked against 40.0 h");
}

} // namespace
} // namespace vs::level::test
