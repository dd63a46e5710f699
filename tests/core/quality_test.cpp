/*
 * Exercises assessQuality, which grades a plan against fourteen numbered checks. For each check it
 * reports a pass, a fail or a not-assessed reason, with its metric, denominator, flagged count,
 * listed items and named facts. The file also covers buildAssessmentInput and the text helpers
 * that render a report. Plans come from plan_fixture, so every worked figure rests on its
 * Monday-to-Friday calendar of 480-minute days starting Monday 2027-03-01. assess builds and
 * grades a plan, and check picks one check out by key. outcome and itemsPicture flatten a check
 * into one string, so a whole expectation fits in one comparison.
 */
#include "analysis/quality.h"
#include "analysis/quality_text.h"
#include "plan_fixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace vs;
using namespace fixture;
using analysis::CheckStatus;
using analysis::Gaps;
using analysis::QualityCheck;
using analysis::QualityReport;

namespace {

// The gaps argument says which parts of the plan did not arrive. today is used as the status date
// only when the plan sets none, and its default matches the fixture's start day.
QualityReport assess(const std::vector<fixture::Task> &tasks,
                     const Options &options = {},
                     Gaps gaps = {},
                     const char *today = "2027-03-01")
{
    return analysis::assessQuality(plan(tasks, options), gaps, day(today));
}

// A copy, so that it may outlive the report it came from.
QualityCheck check(const QualityReport &report, std::string_view key)
{
    for (const QualityCheck &c : report.checks) {
        if (c.key == key)
            return c;
    }
    // An unknown key throws, so a mistyped key fails the test instead of checking some other row.
    throw std::logic_error("no check " + std::string(key));
}

// "pass", "fail" or the not-assessed reason.
std::string outcome(const QualityCheck &c)
{
    // Puts the reason of a not-assessed check and the name of a judged one into one string. A
    // table can then expect "pass", "fail" or a reason such as "no_baseline" in the same column.
    // "(none)" marks a missing reason.
    if (c.status == CheckStatus::NotAssessed)
        return c.reason.value_or("(none)");
    return std::string(analysis::checkStatusName(c.status));
}

// "uid:detail=value" for every listed item.
std::string itemsPicture(const QualityCheck &c)
{
    std::string out;
    for (const auto &item : c.items) {
        // Items are joined by single spaces. A value is printed through numberText, so a
        // 720-minute lag on task 2 appears as "2:lag=1.5".
        out += (out.empty() ? "" : " ") + item.taskId + ":" + item.detail;
        if (item.value)
            out += "=" + analysis::numberText(*item.value);
    }
    return out;
}

// Expected key of each check in number order, 1 to 14.
const char *const kKeys[] = {"logic",
                             "leads",
                             "lags",
                             "relationshipTypes",
                             "hardConstraints",
                             "highFloat",
                             "negativeFloat",
                             "highDuration",
                             "invalidDates",
                             "resources",
                             "missedTasks",
                             "criticalPathTest",
                             "cpli",
                             "bei"};

// A finished task: both dates on the given day, 100 percent, otherwise the fixture's eight-hour
// defaults.
fixture::Task
done(const std::string &uid, const char *on, std::vector<model::PredecessorLink> links = {})
{
    return {.uid = uid, .links = links, .start = on, .finish = on, .percent = 100};
}

} // namespace

// Thresholds do not depend on the plan, so any small plan shows them. The summary counts must
// place each of the fourteen checks in exactly one bucket.
TEST(Quality, ChecksComeInNumberOrderWithTheirThresholds)
{
    const QualityReport report = assess(chain(2));
    ASSERT_EQ(report.checks.size(), 14u);
    std::string picture;
    for (std::size_t i = 0; i < 14; ++i) {
        const QualityCheck &c = report.checks[i];
        EXPECT_EQ(c.number, static_cast<int>(i) + 1);
        EXPECT_EQ(c.key, kKeys[i]);
        picture += std::string(analysis::unitName(c.unit)) + " "
                   + std::string(analysis::thresholdOpName(c.threshold.op)) + " "
                   + analysis::numberText(c.threshold.value) + "; ";
    }
    EXPECT_EQ(picture,
              "percent max 5; percent max 0; percent max 5; percent min 90; percent max 5; "
              "percent max 5; percent max 0; percent max 5; percent max 0; percent max 0; "
              "percent max 5; days equals 600; ratio min 0.95; ratio min 0.95; ");
    EXPECT_EQ(report.summary.passed + report.summary.failed + report.summary.notAssessed, 14u);
}

// Each case lists only the checks whose outcome it pins and leaves the rest unexamined. With every
// task done, most checks report no_incomplete, missedTasks and bei report no_baseline, and
// invalidDates still passes.
TEST(Quality, GuardsGiveTheirReasonsInOrder)
{
    // Gives every task the same baseline, starting on the plan's first day and ending on the given
    // day.
    const auto withBaseline = [](std::vector<fixture::Task> tasks, const char *finish) {
        for (auto &t : tasks) {
            t.baselineStart = "2027-03-01";
            t.baselineFinish = finish;
        }
        return tasks;
    };
    struct Case
    {
        const char *name;
        std::vector<fixture::Task> tasks;
        Options options;
        Gaps gaps;
        const char *today;
        std::vector<std::pair<const char *, const char *>> expected;
    };
    // Gaps pairs read constraints first and baselines second. {true, true} turns the
    // constraint-based checks into constraints_not_read. {false, true} still lets criticalPathTest
    // pass while cpli loses its target. A link declared on a summary does not count, so the
    // summary case has no relationships at all. The status-date case runs chain(2), which finishes
    // on 2027-03-02, against a status date of 2027-03-10.
    const Case cases[] = {
        {"every task done",
         {done("1", "2027-03-01"), done("2", "2027-03-02", {link("1")})},
         {},
         {},
         "2027-03-10",
         {{"logic", "no_incomplete"},
          {"leads", "no_incomplete"},
          {"relationshipTypes", "no_incomplete"},
          {"hardConstraints", "no_incomplete"},
          {"highFloat", "no_incomplete"},
          {"highDuration", "no_incomplete"},
          {"invalidDates", "pass"},
          {"resources", "no_incomplete"},
          {"missedTasks", "no_baseline"},
          {"criticalPathTest", "no_incomplete"},
          {"cpli", "no_incomplete"},
          {"bei", "no_baseline"}}},
        {"open tasks without links",
         {{.uid = "1", .resource = "R1"}, {.uid = "2"}},
         {},
         {},
         "2027-03-01",
         {{"logic", "fail"},
          {"leads", "no_relationships"},
          {"lags", "no_relationships"},
          {"relationshipTypes", "no_relationships"},
          {"hardConstraints", "pass"},
          {"highFloat", "pass"},
          {"negativeFloat", "pass"},
          {"resources", "fail"},
          {"criticalPathTest", "pass"},
          {"cpli", "no_target_finish"},
          {"missedTasks", "no_baseline"}}},
        {"a link declared on a summary is no task's dependency",
         {{.uid = "S", .links = {link("2")}}, {.uid = "1", .level = 2}, {.uid = "2"}},
         {},
         {},
         "2027-03-01",
         {{"leads", "no_relationships"}, {"relationshipTypes", "no_relationships"}}},
        {"constraints and baselines did not come with the plan",
         withBaseline(chain(2), "2027-03-02"),
         {},
         {true, true},
         "2027-03-10",
         {{"hardConstraints", "constraints_not_read"},
          {"highFloat", "constraints_not_read"},
          {"negativeFloat", "constraints_not_read"},
          {"highDuration", "pass"},
          {"missedTasks", "baseline_not_read"},
          {"criticalPathTest", "constraints_not_read"},
          {"cpli", "constraints_not_read"},
          {"bei", "baseline_not_read"}}},
        {"baselines did not come with the plan, so CPLI has no target either",
         withBaseline(chain(2), "2027-03-05"),
         {},
         {false, true},
         "2027-03-10",
         {{"missedTasks", "baseline_not_read"},
          {"criticalPathTest", "pass"},
          {"cpli", "baseline_not_read"},
          {"bei", "baseline_not_read"}}},
        {"a loop",
         {{.uid = "1", .links = {link("2")}}, {.uid = "2", .links = {link("1")}}, {.uid = "3"}},
         {},
         {},
         "2027-03-01",
         {{"logic", "fail"},
          {"leads", "pass"},
          {"relationshipTypes", "pass"},
          {"highFloat", "schedule_unavailable"},
          {"negativeFloat", "schedule_unavailable"},
          {"criticalPathTest", "schedule_unavailable"},
          {"cpli", "schedule_unavailable"}}},
        {"nothing was due by the status date",
         withBaseline(chain(2), "2027-03-05"),
         {},
         {},
         "2027-03-01",
         {{"missedTasks", "nothing_due"}, {"cpli", "pass"}, {"bei", "nothing_due"}}},
        {"only a milestone is critical",
         {done("1", "2027-03-01"),
          {.uid = "2", .hours = 0, .links = {link("1")}, .milestone = true}},
         {},
         {},
         "2027-03-01",
         {{"criticalPathTest", "no_critical_path"},
          {"highDuration", "pass"}, // open milestones alone: nothing to measure
          {"resources", "pass"}}},
        {"the status date is after the computed finish",
         withBaseline(chain(2), "2027-03-05"),
         {.statusDate = "2027-03-10"},
         {},
         "2027-03-01",
         {{"cpli", "finish_before_status"}, {"missedTasks", "fail"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QualityReport report = assess(c.tasks, c.options, c.gaps, c.today);
        for (const auto &[key, expected] : c.expected)
            EXPECT_EQ(outcome(check(report, key)), expected) << key;
    }

    // With no tasks at all, nothing can be assessed, and a not-assessed check
    // carries no figures.
    const QualityReport empty = assess({});
    EXPECT_EQ(empty.summary.notAssessed, 14u);
    for (const QualityCheck &c : empty.checks) {
        EXPECT_EQ(outcome(c), "no_activities") << c.key;
        EXPECT_FALSE(c.metric);
        EXPECT_FALSE(c.denominator);
        EXPECT_EQ(c.flagged, 0u);
        EXPECT_TRUE(c.items.empty());
        EXPECT_TRUE(c.facts.empty());
    }
}

// Each case sits on a threshold or next to one. Metrics are percentages of flagged over
// denominator, rounded to one decimal: 2 of 21 is 9.52, kept as 9.5. Limits include their edge.
// One lag in 20 is exactly the 5% maximum and passes, and 9 finish-to-start links in 10 meet the
// 90% minimum.
TEST(Quality, PercentChecksAtTheirThresholds)
{
    // Builds a chain and rewrites the links of `how` tasks from c6 on. Each keeps its predecessor
    // but takes the chosen type and lag. A chain of 11 has 10 links, so one changed link is 10%.
    const auto lagged = [](int count, std::int64_t lag, LinkType type = LinkType::FS, int how = 1) {
        auto tasks = chain(count);
        for (int i = 0; i < how; ++i)
            tasks[static_cast<std::size_t>(5 + i)].links
                = {link("c" + std::to_string(5 + i), type, lag)};
        return tasks;
    };
    // A done task before and after a chain of 19 open ones, and loners beside it.
    const auto anchored = [](int loners) {
        // A done predecessor A and a done successor Z give c1 and c19 their missing ends. Done
        // tasks are not counted, so the denominator is the 19 open chain tasks plus the loners.
        // Each loner is then the only task flagged.
        auto tasks = std::vector<fixture::Task>{done("A", "2027-03-01")} + chain(19);
        tasks[1].links = {link("A")};
        tasks.push_back(done("Z", "2027-03-01", {link("c19")}));
        for (int i = 0; i < loners; ++i)
            tasks.push_back({.uid = "L" + std::to_string(i)});
        return tasks;
    };
    // Pads the special tasks with chain tasks to twenty in all, so one flagged task is 5% and two
    // are 10%.
    const auto open20 = [](std::vector<fixture::Task> special) {
        auto tasks = chain(20 - static_cast<int>(special.size()));
        return tasks + special;
    };
    struct Case
    {
        const char *name;
        std::vector<fixture::Task> tasks;
        const char *key;
        const char *status;
        std::size_t flagged;
        std::size_t denominator;
        double metric;
    };
    // L alone sets the finish, so the unlinked 5-day S has 50 - 5 = 45 days of float and is
    // flagged, while 49 - 5 = 44 is not. The deadline task works 16 hours, two days, from
    // 2027-03-01, ending a day past its deadline. The baseline from 2027-03-01 to 2027-04-30 spans
    // 23 March and 22 April working days, 45 in all, outweighing a 10-day plan. Among constraints,
    // SNET is not hard, and an MFO with no date is not flagged.
    const Case cases[] = {
        {"one lag among ten dependencies", lagged(11, 480), "lags", "fail", 1, 10, 10},
        {"one lag among twenty", lagged(21, 480), "lags", "pass", 1, 20, 5},
        {"any lead fails", lagged(21, -480), "leads", "fail", 1, 20, 5},
        {"90% finish-to-start", lagged(11, 0, LinkType::SS), "relationshipTypes", "pass", 1, 10,
         90},
        {"80% finish-to-start", lagged(11, 0, LinkType::SF, 2), "relationshipTypes", "fail", 2, 10,
         80},
        {"one open task in twenty without links", anchored(1), "logic", "pass", 1, 20, 5},
        {"two in twenty-one", anchored(2), "logic", "fail", 2, 21, 9.5},
        {"45 working days of float",
         {{.uid = "L", .hours = 8 * 50}, {.uid = "S", .hours = 8 * 5}},
         "highFloat",
         "fail",
         1,
         2,
         50},
        {"44 working days of float",
         {{.uid = "L", .hours = 8 * 49}, {.uid = "S", .hours = 8 * 5}},
         "highFloat",
         "pass",
         0,
         2,
         0},
        {"a finish after the deadline",
         {{.uid = "1", .hours = 16, .deadline = "2027-03-01"}},
         "negativeFloat",
         "fail",
         1,
         1,
         100},
        {"45 working days long",
         {{.uid = "1", .hours = 8 * 45}, {.uid = "2"}},
         "highDuration",
         "fail",
         1,
         2,
         50},
        {"44 working days long",
         {{.uid = "1", .hours = 8 * 44}, {.uid = "2"}},
         "highDuration",
         "pass",
         0,
         2,
         0},
        {"a 45-day baseline outweighs a 10-day plan",
         {{.uid = "1", .hours = 80, .baselineStart = "2027-03-01", .baselineFinish = "2027-04-30"}},
         "highDuration",
         "fail",
         1,
         1,
         100},
        {"a resource the plan does not list is no resource",
         {{.uid = "1", .resource = "R1"}, {.uid = "2", .resource = "R9"}},
         "resources",
         "fail",
         1,
         2,
         50},
        {"one hard constraint in twenty",
         open20({{.uid = "h", .constraint = ConstraintType::MSO, .constraintDate = "2027-03-03"},
                 {.uid = "s", .constraint = ConstraintType::SNET, .constraintDate = "2027-03-03"},
                 {.uid = "u", .constraint = ConstraintType::MFO}}),
         "hardConstraints", "pass", 1, 20, 5},
        {"two in twenty",
         open20({{.uid = "h", .constraint = ConstraintType::MSO, .constraintDate = "2027-03-03"},
                 {.uid = "f", .constraint = ConstraintType::FNLT, .constraintDate = "2027-03-09"}}),
         "hardConstraints", "fail", 2, 20, 10},
    };
    // Metrics are compared with exact equality, so each expected figure is written as its rounded
    // value, such as 9.5 for 2 of 21.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QualityCheck result = check(assess(c.tasks), c.key);
        EXPECT_EQ(outcome(result), c.status);
        EXPECT_EQ(result.flagged, c.flagged);
        EXPECT_EQ(result.denominator, c.denominator);
        EXPECT_EQ(result.metric, c.metric);
    }
}

// Expected strings fix both the detail words and their order. In the first case, the dependency on
// summary S gives its subtasks 1 and 2 no predecessor, yet task 3 is not flagged for lacking one.
// Links to a missing uid or to the task itself count for neither end.
TEST(Quality, ItemsCarryTheirDetailsInOrder)
{
    struct Case
    {
        const char *name;
        std::vector<fixture::Task> tasks;
        const char *key;
        std::string items;
    };
    // Lags of 720 and 100 minutes show as 1.5 and 0.2 days, while the -240 and -36 minute links
    // are leads and stay out of the lags list. A -15 minute lead is -0.03 days and prints as 0.
    // With L at 60 days, the 5-day A and C have 55 days of float and the 14-day B has 46. Task 2's
    // 32 hours end on 2027-03-04, three working days past its deadline. The baseline from
    // 2027-03-01 to 2027-05-07 spans 50 working days.
    const Case cases[] = {
        {"a dependency on a summary gives its subtasks no predecessor",
         {{.uid = "S"},
          {.uid = "1", .level = 2},
          {.uid = "2", .level = 2},
          {.uid = "3", .links = {link("S")}}},
         "logic",
         "1:no_links 2:no_links 3:no_successor"},
        {"a chain's ends", chain(3), "logic", "c1:no_predecessor c3:no_successor"},
        {"links to a missing task and to itself count for nothing",
         {{.uid = "1", .links = {link("9"), link("1")}}, {.uid = "2", .links = {link("1")}}},
         "logic",
         "1:no_predecessor 2:no_successor"},
        {"lags in days to one decimal, leads stay negative",
         {{.uid = "1"},
          {.uid = "2", .links = {link("1", LinkType::FS, 720)}},
          {.uid = "3", .links = {link("2", LinkType::FS, 100)}},
          {.uid = "4", .links = {link("3", LinkType::FS, -240)}},
          {.uid = "5", .links = {link("4", LinkType::FS, -36)}}},
         "lags",
         "2:lag=1.5 3:lag=0.2"},
        {"leads, one too short to show",
         {{.uid = "1"},
          {.uid = "2", .links = {link("1", LinkType::FS, -240)}},
          {.uid = "3", .links = {link("2", LinkType::FS, -15)}}},
         "leads",
         "2:lag=-0.5 3:lag=0"},
        {"relationship types name the type",
         {{.uid = "1"}, {.uid = "2", .links = {link("1", LinkType::SS), link("1", LinkType::FF)}}},
         "relationshipTypes",
         "2:START_TO_START 2:FINISH_TO_FINISH"},
        {"hard constraints name the type",
         {{.uid = "1", .constraint = ConstraintType::SNLT, .constraintDate = "2027-03-03"},
          {.uid = "2", .constraint = ConstraintType::MFO, .constraintDate = "2027-03-03"}},
         "hardConstraints",
         "1:SNLT 2:MFO"},
        {"high float, largest first, ties in plan order",
         {{.uid = "L", .hours = 8 * 60},
          {.uid = "A", .hours = 8 * 5},
          {.uid = "B", .hours = 8 * 14},
          {.uid = "C", .hours = 8 * 5}},
         "highFloat",
         "A:float=55 C:float=55 B:float=46"},
        {"negative float, most negative first",
         {{.uid = "1", .hours = 16, .deadline = "2027-03-01"},
          {.uid = "2", .hours = 32, .deadline = "2027-03-01"}},
         "negativeFloat",
         "2:float=-3 1:float=-1"},
        {"high duration, longest first",
         {{.uid = "1", .hours = 8 * 50},
          {.uid = "2", .hours = 8 * 60},
          {.uid = "3", .hours = 8, .baselineStart = "2027-03-01", .baselineFinish = "2027-05-07"}},
         "highDuration",
         "2:current=60 1:current=50 3:baseline=50"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(itemsPicture(check(assess(c.tasks), c.key)), c.items);
    }

    // A link item names the successor and, as its related title, the predecessor.
    const auto lead
        = check(assess({{.uid = "1", .name = "Design"},
                        {.uid = "2", .links = {link("1", LinkType::FS, -480)}, .name = "Build"}}),
                "leads")
              .items.at(0);
    EXPECT_EQ(lead.title, "Build");
    EXPECT_EQ(lead.relatedTitle, "Design");

    // At most fifty items, however many are flagged.
    std::vector<fixture::Task> loners;
    for (int i = 0; i < 60; ++i)
        loners.push_back({.uid = std::to_string(i)});
    const QualityCheck logic = check(assess(loners), "logic");
    EXPECT_EQ(logic.flagged, 60u);
    EXPECT_EQ(logic.items.size(), 50u);
    // All 60 loners are flagged, but only the first 50 in plan order are listed, so the last item
    // is uid 49.
    EXPECT_EQ(logic.items.back().taskId, "49");
}

// Status date 2027-03-10 is a Wednesday. An actual start or finish after it is flagged, done or
// not. An open task is flagged for a finish before it, and a task not yet started for a start
// before it. Several tasks pass: the started task with an earlier start, the task starting on the
// day itself, the done task with a later planned finish but no actual dates, and the undated task.
// All nine still count in the denominator.
TEST(Quality, InvalidDatesAgainstTheStatusDate)
{
    const std::vector<fixture::Task> tasks = {
        {.uid = "doneLate",
         .start = "2027-03-08",
         .finish = "2027-03-09",
         .percent = 100,
         .actualFinish = "2027-03-11"},
        {.uid = "doneStartLate",
         .start = "2027-03-08",
         .finish = "2027-03-09",
         .percent = 100,
         .actualStart = "2027-03-11"},
        {.uid = "doneFine", .start = "2027-03-01", .finish = "2027-03-12", .percent = 100},
        {.uid = "startedLate",
         .start = "2027-03-08",
         .finish = "2027-03-12",
         .percent = 10,
         .actualStart = "2027-03-11"},
        {.uid = "overdue", .start = "2027-03-01", .finish = "2027-03-09"},
        {.uid = "notStarted", .start = "2027-03-09", .finish = "2027-03-12"},
        {.uid = "started", .start = "2027-03-09", .finish = "2027-03-12", .percent = 10},
        {.uid = "onTheDay", .start = "2027-03-10", .finish = "2027-03-12"},
        {.uid = "undated"},
    };
    const QualityCheck c = check(assess(tasks, {.statusDate = "2027-03-10"}), "invalidDates");
    EXPECT_EQ(itemsPicture(c),
              "doneLate:actual_finish_after_status doneStartLate:actual_start_after_status "
              "startedLate:actual_start_after_status overdue:finish_before_status "
              "notStarted:start_before_status");
    EXPECT_EQ(outcome(c), "fail");
    EXPECT_EQ(c.denominator, 9u);
}

// Against a status date of 2027-03-10, a task is due when its baseline finish falls on or before
// that day. onTime, late and open are due, notDue is not, and unplanned has no baseline. late
// finished 2027-03-08, 3 calendar days after its 2027-03-05 baseline. open is 2 days past
// 2027-03-08. That makes 2 missed of 3 due, or 66.7%.
TEST(Quality, MissedTasksAndBaselineExecution)
{
    const Options status{.statusDate = "2027-03-10"};
    const std::vector<fixture::Task> tasks = {
        {.uid = "onTime",
         .start = "2027-03-01",
         .finish = "2027-03-05",
         .percent = 100,
         .baselineFinish = "2027-03-05",
         .actualFinish = "2027-03-05"},
        {.uid = "late",
         .start = "2027-03-01",
         .finish = "2027-03-08",
         .percent = 100,
         .baselineFinish = "2027-03-05"},
        {.uid = "open",
         .start = "2027-03-01",
         .finish = "2027-03-12",
         .percent = 50,
         .baselineFinish = "2027-03-08"},
        {.uid = "notDue",
         .start = "2027-03-01",
         .finish = "2027-03-12",
         .baselineFinish = "2027-03-12"},
        {.uid = "unplanned", .start = "2027-03-01", .finish = "2027-03-04", .percent = 100},
    };
    const QualityReport report = assess(tasks, status);
    const QualityCheck missed = check(report, "missedTasks");
    EXPECT_EQ(itemsPicture(missed), "late:finished_late=3 open:not_done=2");
    EXPECT_EQ(missed.denominator, 3u);
    EXPECT_EQ(missed.metric, 66.7);
    EXPECT_EQ(outcome(missed), "fail");

    // Every completed task counts, baselined or not, so BEI can pass 1.
    const QualityCheck bei = check(report, "bei");
    // Completed are onTime, late and unplanned. Due are the three baselined on or before the
    // status date, so 3 / 3 = 1.
    EXPECT_EQ(bei.metric, 1);
    EXPECT_EQ(bei.denominator, 3u);
    EXPECT_EQ(bei.flagged, 0u);
    EXPECT_EQ(bei.facts, (std::vector<analysis::Fact>{{"completed", std::int64_t{3}},
                                                      {"due", std::int64_t{3}}}));

    // BEI passes on its rounded figure: 18 of 19 is 0.947, shown and judged as 0.95.
    const auto dueTasks = [](int doneCount, int count) {
        std::vector<fixture::Task> list;
        for (int i = 0; i < count; ++i)
            list.push_back({.uid = std::to_string(i),
                            .start = "2027-03-01",
                            .finish = "2027-03-01",
                            .percent = i < doneCount ? 100 : 0,
                            .baselineFinish = "2027-03-01"});
        return list;
    };
    struct Case
    {
        int done;
        int due;
        double metric;
        const char *status;
    };
    // 17 of 19 is 0.8947, shown as 0.89, and fails. 19 of 20 is exactly 0.95 and passes, and 18 of
    // 20 is 0.9 and fails.
    for (const Case &c : {Case{18, 19, 0.95, "pass"}, Case{17, 19, 0.89, "fail"},
                          Case{19, 20, 0.95, "pass"}, Case{18, 20, 0.9, "fail"}}) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.due));
        const QualityCheck b = check(assess(dueTasks(c.done, c.due), status), "bei");
        EXPECT_EQ(b.metric, c.metric);
        EXPECT_EQ(outcome(b), c.status);
    }
}

// The test delays one task by 600 working days and passes only when the computed finish moves by
// all 600. A not-started task is chosen before a started one. Ties go by uid compared as text, so
// "10" comes before "9". A must-finish-on task cannot move, so the finish moves 0 and the check
// fails. The facts record the chosen task, the 600 days added and the move.
TEST(Quality, CriticalPathTest)
{
    struct Case
    {
        const char *name;
        std::vector<fixture::Task> tasks;
        Options options;
        const char *status;
        const char *testTask;
        std::int64_t moved;
    };
    // Started tasks are delayed from the status date when one is given. One with no hours keeps
    // the dates the first scheduling run gave it. Both still move the finish by the full 600.
    const Case cases[] = {
        {"a chain not yet started", chain(3), {}, "pass", "c1", 600},
        {"not started comes before started",
         {{.uid = "1", .hours = 16, .start = "2027-03-01", .finish = "2027-03-02", .percent = 50},
          {.uid = "2", .links = {link("1")}}},
         {},
         "pass",
         "2",
         600},
        {"ties go by uid as text", {{.uid = "9"}, {.uid = "10"}}, {}, "pass", "10", 600},
        {"a started task is delayed from the status date",
         {{.uid = "1", .hours = 80, .start = "2027-03-01", .percent = 50}},
         {.statusDate = "2027-03-03"},
         "pass",
         "1",
         600},
        {"a started task running past its planned span stays critical",
         {{.uid = "1", .hours = 80, .start = "2027-03-01", .percent = 50}},
         {.statusDate = "2027-03-10"},
         "pass",
         "1",
         600},
        {"a started task without duration minutes keeps what the first run left it",
         {{.uid = "1", .hours = 0, .start = "2027-03-01", .finish = "2027-03-10", .percent = 50}},
         {.statusDate = "2027-03-03"},
         "pass",
         "1",
         600},
        {"a must-finish-on task cannot move the finish",
         {{.uid = "1", .constraint = ConstraintType::MFO, .constraintDate = "2027-03-01"},
          {.uid = "2", .links = {link("1")}}},
         {},
         "fail",
         "1",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QualityCheck result = check(assess(c.tasks, c.options), "criticalPathTest");
        EXPECT_EQ(outcome(result), c.status);
        EXPECT_EQ(result.metric, static_cast<double>(c.moved));
        EXPECT_EQ(result.flagged, 1u);
        EXPECT_EQ(result.denominator, 1u);
        ASSERT_EQ(result.items.size(), 1u);
        EXPECT_EQ(result.items[0].taskId, c.testTask);
        EXPECT_EQ(result.items[0].detail, "test_task");
        EXPECT_EQ(result.facts, (std::vector<analysis::Fact>{{"testTaskId", c.testTask},
                                                             {"addedDays", std::int64_t{600}},
                                                             {"finishMovedDays", c.moved}}));
    }
}

// Every case fits CPLI = (critical path length + float to target) / length, rounded to two
// decimals. A 5-day chain with a target a day early gives (5 - 1) / 5 = 0.8. A 20-day chain
// finishing 2027-03-26 against 2027-03-25 gives 19 / 20 = 0.95, which passes. Counted from a
// 2027-03-03 status date the length is 3, so 2 / 3 = 0.67. A target five days late gives 10 / 5 =
// 2.
TEST(Quality, CriticalPathLengthIndex)
{
    // Only the last task of the chain gets a baseline, and its finish is what the facts report as
    // the target.
    const auto planned = [](int count, const char *baselineFinish) {
        auto tasks = chain(count);
        tasks.back().baselineStart = "2027-03-01";
        tasks.back().baselineFinish = baselineFinish;
        return tasks;
    };
    struct Case
    {
        const char *name;
        std::vector<fixture::Task> tasks;
        Options options;
        const char *status;
        double metric;
        std::int64_t length;
        std::int64_t floatDays;
        const char *finish;
        const char *target;
    };
    const Case cases[] = {
        {"on target", planned(5, "2027-03-05"), {}, "pass", 1, 5, 0, "2027-03-05", "2027-03-05"},
        {"a day short of five",
         planned(5, "2027-03-04"),
         {},
         "fail",
         0.8,
         5,
         -1,
         "2027-03-05",
         "2027-03-04"},
        {"a day short of twenty is exactly 0.95",
         planned(20, "2027-03-25"),
         {},
         "pass",
         0.95,
         20,
         -1,
         "2027-03-26",
         "2027-03-25"},
        {"two days short of twenty",
         planned(20, "2027-03-24"),
         {},
         "fail",
         0.9,
         20,
         -2,
         "2027-03-26",
         "2027-03-24"},
        {"counted from the status date, rounded to two decimals",
         planned(5, "2027-03-04"),
         {.statusDate = "2027-03-03"},
         "fail",
         0.67,
         3,
         -1,
         "2027-03-05",
         "2027-03-04"},
        {"float to a later target",
         planned(5, "2027-03-12"),
         {},
         "pass",
         2,
         5,
         5,
         "2027-03-05",
         "2027-03-12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QualityCheck result = check(assess(c.tasks, c.options), "cpli");
        EXPECT_EQ(outcome(result), c.status);
        EXPECT_EQ(result.metric, c.metric);
        // CPLI is a ratio with no denominator, and it flags no task.
        EXPECT_FALSE(result.denominator);
        EXPECT_EQ(result.flagged, 0u);
        EXPECT_EQ(result.facts, (std::vector<analysis::Fact>{{"criticalPathLengthDays", c.length},
                                                             {"floatToTargetDays", c.floatDays},
                                                             {"computedFinish", c.finish},
                                                             {"targetFinish", c.target}}));
    }
}

TEST(Quality, StatusDateAndAssessmentInput)
{
    // The file's status date is used when it has one; else today stands in.
    const QualityReport set = assess(chain(2), {.statusDate = "2027-03-03"});
    // statusDateSet tells whether the date came from the file or from today.
    EXPECT_EQ(set.statusDate, day("2027-03-03"));
    EXPECT_TRUE(set.statusDateSet);
    const QualityReport unset = assess(chain(2), {}, {}, "2027-03-04");
    EXPECT_EQ(unset.statusDate, day("2027-03-04"));
    EXPECT_FALSE(unset.statusDateSet);
    EXPECT_EQ(unset.activityCount, 2u);

    // Started tasks take the file's actual start and what their progress leaves.
    const model::Project project = plan({{.uid = "S"},
                                         {.uid = "1",
                                          .hours = 40,
                                          .level = 2,
                                          .start = "2027-03-02",
                                          .percent = 40,
                                          .actualStart = "2027-03-01",
                                          .resource = "R1"},
                                         {.uid = "2",
                                          .hours = 16,
                                          .level = 2,
                                          .links = {link("1", LinkType::SS, 720)},
                                          .manual = true}},
                                        {.statusDate = "2027-03-03"});
    // Today is 2027-03-09 here, but both inputs carry the file's 2027-03-03 status date.
    const analysis::AssessmentInput input
        = analysis::buildAssessmentInput(project, {}, day("2027-03-09"));
    ASSERT_EQ(input.tasks.size(), 3u);
    EXPECT_FALSE(input.tasks[0].isActivity);
    EXPECT_EQ(input.tasks[1].parentId, "S");
    EXPECT_EQ(input.tasks[1].status, analysis::TaskState::IN_PROGRESS);
    EXPECT_EQ(input.tasks[1].actualStart, day("2027-03-01"));
    EXPECT_EQ(input.tasks[1].assigneeId, "R1");
    EXPECT_FALSE(input.tasks[2].actualStart); // manual, but nothing has started
    // One relationship, whose lag arrives in days: 720 / 480 = 1.5.
    ASSERT_EQ(input.relationships.size(), 1u);
    EXPECT_EQ(input.relationships[0].lag, 1.5);
    EXPECT_EQ(input.scheduleInput.statusDate, day("2027-03-03"));
    // The schedule input has no entry for summary S, so its first task is task 1.
    const auto &started = input.scheduleInput.tasks[0];
    EXPECT_EQ(started.actualStart, day("2027-03-01"));
    EXPECT_EQ(started.remainingDurationMinutes, 1440); // 60% of 2400
    const auto &manual = input.scheduleInput.tasks[1];
    EXPECT_EQ(manual.actualStart, std::nullopt); // no start date to pin it to
    // Nothing has started, so the manual task keeps its whole 16 hours, 960 minutes.
    EXPECT_EQ(manual.remainingDurationMinutes, 960);
    EXPECT_EQ(input.schedule.statusDate, day("2027-03-03"));
}

// Builds a report by hand to fix the wording of the header lines. Once gaps.baseline is set, the
// gap wording replaces the baseline line even with hasBaseline true. The summary triple is passed,
// failed, not assessed. gapsNote gives nothing for a local file with no gaps, and otherwise a
// sentence fitted to the source and the gaps, checked here mostly by its opening.
TEST(QualityText, Lines)
{
    QualityReport report;
    report.statusDate = day("2027-03-05");
    report.statusDateSet = false;
    EXPECT_EQ(analysis::statusDateLine(report),
              "Status date Mar 5, 2027 (today: the file sets none)");
    report.statusDateSet = true;
    EXPECT_EQ(analysis::statusDateLine(report), "Status date Mar 5, 2027");
    EXPECT_EQ(analysis::baselineLine(report), "No baseline in the file");
    report.hasBaseline = true;
    EXPECT_EQ(analysis::baselineLine(report), "Baseline from the file");
    report.gaps.baseline = true;
    EXPECT_EQ(analysis::baselineLine(report), "Baselines did not come with this plan");
    report.summary = {1, 0, 13};
    EXPECT_EQ(analysis::summaryLine(report), "1 passed, 0 failed, 13 not assessed");

    using analysis::PlanSource;
    EXPECT_EQ(analysis::gapsNote(PlanSource::LocalFile, {}), std::nullopt);
    EXPECT_EQ(analysis::gapsNote(PlanSource::Workspace, {true, true})->substr(0, 34),
              "This project came from Velmora, an");
    EXPECT_EQ(analysis::gapsNote(PlanSource::Converted, {true, false})->substr(0, 65),
              "This file was converted on Velmora's servers and arrived without ");
    EXPECT_EQ(analysis::gapsNote(PlanSource::PrimaveraP6, {false, true})->substr(0, 24),
              "A Primavera P6 file keep");
    EXPECT_EQ(analysis::gapsNote(PlanSource::Converted, {false, true}),
              "This file was converted on Velmora's servers without a baseline the converter "
              "could read, so the checks that need one are not assessed.");
}

// make sets just the fields resultLine reads for these checks. The rows fix the wording per check.
// Percent maxima print count, denominator and percent, but a zero maximum prints "none allowed"
// without the percent. relationshipTypes reads as a share that is expected at least, with singular
// and plural nouns. The critical path test gives the move in working days.
TEST(QualityText, ResultLinesAndItems)
{
    const auto make = [](const char *key, CheckStatus status, std::size_t flagged,
                         std::optional<std::size_t> denominator, double metric, double threshold) {
        QualityCheck c;
        c.key = key;
        c.status = status;
        c.flagged = flagged;
        c.denominator = denominator;
        c.metric = metric;
        c.threshold.value = threshold;
        return c;
    };
    QualityCheck cpli = make("cpli", CheckStatus::Fail, 0, std::nullopt, 0.8, 0.95);
    cpli.facts
        = {{"criticalPathLengthDays", std::int64_t{5}}, {"floatToTargetDays", std::int64_t{-1}}};
    QualityCheck bei = make("bei", CheckStatus::Pass, 0, 3, 1, 0.95);
    bei.facts = {{"completed", std::int64_t{3}}, {"due", std::int64_t{3}}};
    QualityCheck notAssessed = make("lags", CheckStatus::NotAssessed, 0, std::nullopt, 0, 5);
    // A not-assessed check has no metric; its line comes from the reason alone.
    notAssessed.metric.reset();
    notAssessed.reason = "no_relationships";

    struct Case
    {
        QualityCheck check;
        const char *line;
    };
    const Case cases[] = {
        {make("lags", CheckStatus::Fail, 1, 10, 10, 5), "1 of 10 (10%); at most 5% allowed."},
        {make("logic", CheckStatus::Pass, 2, 37, 5.4, 5), "2 of 37 (5.4%); at most 5% allowed."},
        {make("leads", CheckStatus::Fail, 1, 48, 2.1, 0), "1 of 48; none allowed."},
        {make("relationshipTypes", CheckStatus::Pass, 0, 1, 100, 90),
         "100% of 1 dependency is finish-to-start; at least 90% expected."},
        {make("relationshipTypes", CheckStatus::Pass, 1, 10, 90, 90),
         "90% of 10 dependencies are finish-to-start; at least 90% expected."},
        {make("criticalPathTest", CheckStatus::Pass, 1, 1, 600, 600),
         "A 600-day delay moved the finish by 600 working days, as an intact critical path "
         "should."},
        {make("criticalPathTest", CheckStatus::Fail, 1, 1, 1, 600),
         "A 600-day delay moved the finish by 1 working day, not 600."},
        {cpli, "0.8: a critical path of 5 working days and -1 working day of float to the baseline "
               "finish; at least 0.95 expected."},
        {bei, "1: 3 done of 3 due by the baseline; at least 0.95 expected."},
        {notAssessed, "No open task has a dependency."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(analysis::resultLine(c.check), c.line);
    }
    EXPECT_EQ(analysis::reasonText(std::nullopt), "Not assessed.");

    using analysis::QualityItem;
    struct Item
    {
        QualityItem item;
        const char *text;
    };
    // The sign of the lag decides the wording, negative zero included: -0.0 reads as a lead and
    // 0.0 as a lag. A detail with no known wording is shown as it is.
    const Item items[] = {
        {{"2", "Build", "lag", -0.5, "Design"}, "Lead of 0.5 working days after Design"},
        {{"2", "Build", "lag", -0.0, "Design"}, "Lead of 0 working days after Design"},
        {{"2", "Build", "lag", 0.0, "Design"}, "Lag of 0 working days after Design"},
        {{"2", "Build", "lag", 1, "Design"}, "Lag of 1 working day after Design"},
        {{"2", "Build", "START_TO_FINISH", std::nullopt, "Design"}, "Start to finish after Design"},
        {{"2", "Build", "float", -1, std::nullopt}, "Total float of -1 working day"},
        {{"2", "Build", "baseline", 50, std::nullopt}, "Baseline duration of 50 working days"},
        {{"2", "Build", "current", 45, std::nullopt}, "Duration of 45 working days"},
        {{"2", "Build", "not_done", 1, std::nullopt}, "Not done, 1 day past its baseline finish"},
        {{"2", "Build", "finished_late", 3, std::nullopt},
         "Finished 3 days after its baseline finish"},
        {{"2", "Build", "test_task", 600, std::nullopt},
         "Delayed in the test; the finish moved 600 working days"},
        {{"2", "Build", "FNLT", std::nullopt, std::nullopt}, "Finish no later than"},
        {{"2", "Build", "no_links", std::nullopt, std::nullopt}, "No predecessor or successor"},
        {{"2", "Build", "start_before_status", std::nullopt, std::nullopt},
         "Not started, with a start before the status date"},
        {{"2", "Build", "SOMETHING_NEW", std::nullopt, std::nullopt}, "SOMETHING_NEW"},
    };
    for (const Item &i : items)
        EXPECT_EQ(analysis::itemDetailText(i.item), i.text);
    // An empty title falls back to "Task " and the id.
    EXPECT_EQ(analysis::itemTitle({"7", "", "no_links", std::nullopt, std::nullopt}), "Task 7");

    // "Show n tasks" counts distinct tasks; "and k more" counts what the card leaves out.
    QualityCheck types = make("relationshipTypes", CheckStatus::Fail, 5, 6, 16.7, 90);
    types.items = {{"2", "B", "START_TO_START", {}, "A"},
                   {"2", "B", "FINISH_TO_FINISH", {}, "A"},
                   {"3", "C", "START_TO_START", {}, "A"},
                   {"4", "D", "START_TO_START", {}, "A"},
                   {"5", "E", "START_TO_START", {}, "A"}};
    EXPECT_EQ(analysis::showTasksLabel(types), "Show 4 tasks");
    EXPECT_EQ(analysis::moreLine(types), "and 2 more");
    // With one item and one flagged, nothing is left out, so there is no more line. A pass with
    // none flagged has no show label.
    types.items.resize(1);
    types.flagged = 1;
    EXPECT_EQ(analysis::showTasksLabel(types), "Show 1 task");
    EXPECT_EQ(analysis::moreLine(types), std::nullopt);
    EXPECT_EQ(analysis::showTasksLabel(make("lags", CheckStatus::Pass, 0, 10, 0, 5)), std::nullopt);

    EXPECT_EQ(analysis::checkName("cpli"), "Critical Path Length Index (CPLI)");
    EXPECT_EQ(analysis::checkDescription("resources"), "Open tasks with no resource assigned.");
    EXPECT_EQ(analysis::statusChip(CheckStatus::NotAssessed).label, "Not assessed");
    EXPECT_EQ(analysis::statusChip(CheckStatus::Fail).color, "#b91c1c");
}
