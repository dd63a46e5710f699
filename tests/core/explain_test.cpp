/*
 * Tests the date explanations. A task table is turned into a fixture plan, and explainDates
 * analyses the whole project once. explainTask or relatedTasks then reads one task's reason,
 * predecessors, successors, summary span, deadline and constraint from that analysis. The text
 * functions that turn an explanation into sentences are tested separately, on explanations
 * assembled by hand, so their wording is checked without building a plan. Most tests loop over a
 * case table under SCOPED_TRACE, so a failure names the case it came from.
 */
#include "analysis/explain.h"
#include "analysis/explain_text.h"
#include "plan_fixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace vs;
using namespace fixture;
using analysis::DateReason;
using analysis::TaskExplanation;

namespace {

// Drops the first five characters of the formatted day, so 2027-03-04 becomes 03-04. Every case
// lies in 2027, so the year would only lengthen the expected strings.
std::string monthDay(schedule::Day d)
{
    return model::formatDay(d).substr(5);
}

// "<reason> <allowed start> [+gap] [<uid>@<allows>[*]]...", * for driving.
std::string picture(const analysis::DateExplanation &e)
{
    // Worked example: a Later explanation with allowed start 2027-03-02, a gap of 2 and
    // predecessor 1 allowing 2027-03-02 without driving gives "later 03-02 +2 1@03-02". A missing
    // date prints as "-", and a zero gap is left out entirely.
    std::string out = std::string(analysis::dateReasonName(e.reason)) + " "
                      + (e.allowedStart ? monthDay(*e.allowedStart) : "-");
    if (e.gapDays != 0)
        out += " +" + std::to_string(e.gapDays);
    for (const auto &p : e.predecessors)
        out += " " + p.uid + "@" + (p.allowsStart ? monthDay(*p.allowsStart) : "-")
               + (p.driving ? "*" : "");
    return out;
}

TaskExplanation explain(const model::Project &project, const char *uid)
{
    // Each call runs the full analysis of the given project before picking out one task, so each
    // lookup reads an analysis of exactly that plan.
    const auto e = analysis::explainTask(project, analysis::explainDates(project), uid);
    // explainTask answers an unknown uid with an empty optional. Throwing here makes a mistyped
    // uid in a case table fail with the uid in the message, instead of dereferencing nothing.
    if (!e)
        throw std::logic_error(std::string("no task ") + uid);
    return *e;
}

} // namespace

TEST(Explain, ReasonsFromTheSavedDates)
{
    const auto ss = LinkType::SS;
    // Each case is a plan, the task to explain and the picture its explanation must produce.
    struct Case
    {
        const char *name;
        std::vector<fixture::Task> tasks;
        const char *uid;
        // Manual tasks still report what their links allow, as in "manual 03-02 0@03-02", but the
        // reason names the override instead of judging the link.
        std::string expected;
        // Left at the fixture defaults except in the case with nothing dated, which sets start to
        // nullptr so the plan carries no start option.
        Options options = {};
    };
    // 2027-03-01 is a Monday, and links count working days on a Mon-Fri calendar. A
    // finish-to-start link from a task finishing Monday 03-01 therefore allows Tuesday 03-02, and
    // a saved start of 03-04 is 2 working days later. Lags use 480 per working day: 720 is 1.5
    // days and rounds up to 2, so 03-02 plus 2 gives 03-04. A lead of -480 from a 03-01 start
    // reaches Friday 02-26, before the first day. The reason then becomes projectStart, while the
    // predecessor still reports 02-26.
    const Case cases[] = {
        {"its own date",
         {{.uid = "0", .start = "2027-03-01"}, {.uid = "1", .start = "2027-03-04"}},
         "1",
         "ownDate 03-04"},
        {"on the first day",
         {{.uid = "0", .start = "2027-03-01"}, {.uid = "1", .start = "2027-03-04"}},
         "0",
         "projectStart 03-01"},
        {"a start-no-earlier-than on that day",
         {{.uid = "0", .start = "2027-03-01"},
          {.uid = "1",
           .start = "2027-03-04",
           .constraint = ConstraintType::SNET,
           .constraintDate = "2027-03-04"}},
         "1",
         "constraint 03-04"},
        {"an earlier start-no-earlier-than holds nothing",
         {{.uid = "0", .start = "2027-03-01"},
          {.uid = "1",
           .start = "2027-03-04",
           .constraint = ConstraintType::SNET,
           .constraintDate = "2027-03-02"}},
         "1",
         "ownDate 03-04"},
        {"a start on a Saturday reads as the Monday",
         {{.uid = "0", .start = "2027-03-01"}, {.uid = "1", .start = "2027-03-06"}},
         "1",
         "ownDate 03-08"},
        {"later than its link needs",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-01"},
          {.uid = "2", .links = {link("1")}, .start = "2027-03-04"}},
         "2",
         "later 03-02 +2 1@03-02"},
        {"earlier than its link allows",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-03"},
          {.uid = "2", .links = {link("1")}, .start = "2027-03-02"}},
         "2",
         "earlier 03-04 +2 1@03-04"},
        {"two predecessors both set the start",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-02"},
          {.uid = "2", .start = "2027-03-01", .finish = "2027-03-02"},
          {.uid = "3", .links = {link("1"), link("2")}, .start = "2027-03-03"}},
         "3",
         "predecessors 03-03 1@03-03* 2@03-03*"},
        {"one of two sets the start",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-02"},
          {.uid = "2", .start = "2027-03-01", .finish = "2027-03-01"},
          {.uid = "3", .links = {link("1"), link("2")}, .start = "2027-03-03"}},
         "3",
         "predecessors 03-03 1@03-03* 2@03-02"},
        {"a lag of 1.5 days counts as 2",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-01"},
          {.uid = "2", .links = {link("1", LinkType::FS, 720)}, .start = "2027-03-04"}},
         "2",
         "predecessors 03-04 1@03-04*"},
        {"start to start with a lag",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-05"},
          {.uid = "2", .links = {link("1", ss, 480)}, .start = "2027-03-02"}},
         "2",
         "predecessors 03-02 1@03-02*"},
        {"finish to finish",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-05"},
          {.uid = "2",
           .hours = 16,
           .links = {link("1", LinkType::FF)},
           .start = "2027-03-04",
           .finish = "2027-03-05"}},
         "2",
         "predecessors 03-04 1@03-04*"},
        {"start to finish",
         {{.uid = "1", .start = "2027-03-03", .finish = "2027-03-05"},
          {.uid = "2", .links = {link("1", LinkType::SF)}, .start = "2027-03-02"}},
         "2",
         "predecessors 03-02 1@03-02*"},
        {"must start on, before what its link allows",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-03"},
          {.uid = "2",
           .links = {link("1")},
           .start = "2027-03-02",
           .constraint = ConstraintType::MSO,
           .constraintDate = "2027-03-02"}},
         "2",
         "constraint 03-02 1@03-04"},
        {"must start on, moved off its date",
         {{.uid = "0", .start = "2027-03-01"},
          {.uid = "1",
           .start = "2027-03-04",
           .constraint = ConstraintType::MSO,
           .constraintDate = "2027-03-02"}},
         "1",
         "later 03-02 +2"},
        {"a milestone on its must-finish-on date",
         {{.uid = "0", .start = "2027-03-01"},
          {.uid = "1",
           .hours = 0,
           .start = "2027-03-03",
           .finish = "2027-03-03",
           .milestone = true,
           .constraint = ConstraintType::MFO,
           .constraintDate = "2027-03-03"}},
         "1",
         "constraint 03-03"},
        {"a two-day task on its must-finish-on date",
         {{.uid = "0", .start = "2027-03-01"},
          {.uid = "1",
           .hours = 16,
           .start = "2027-03-03",
           .finish = "2027-03-04",
           .constraint = ConstraintType::MFO,
           .constraintDate = "2027-03-04"}},
         "1",
         "constraint 03-03"},
        {"a finish-no-earlier-than already met",
         {{.uid = "0", .start = "2027-03-01"},
          {.uid = "1",
           .hours = 16,
           .start = "2027-03-03",
           .finish = "2027-03-04",
           .constraint = ConstraintType::FNET,
           .constraintDate = "2027-03-03"}},
         "1",
         "ownDate 03-03"},
        {"after a done milestone, the next day",
         {{.uid = "1",
           .hours = 0,
           .start = "2027-03-02",
           .finish = "2027-03-02",
           .percent = 100,
           .milestone = true},
          {.uid = "2", .links = {link("1")}, .start = "2027-03-03"}},
         "2",
         "predecessors 03-03 1@03-03*"},
        {"after a milestone not yet reached, the same day",
         {{.uid = "1",
           .hours = 0,
           .start = "2027-03-02",
           .finish = "2027-03-02",
           .milestone = true},
          {.uid = "2", .links = {link("1")}, .start = "2027-03-02"}},
         "2",
         "predecessors 03-02 1@03-02*"},
        {"a milestone at the end of its predecessor's last day",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-05"},
          {.uid = "2",
           .hours = 0,
           .links = {link("1")},
           .start = "2027-03-05",
           .finish = "2027-03-05",
           .milestone = true,
           .atDayEnd = true}},
         "2",
         "predecessors 03-05 1@03-05*"},
        {"a milestone at the start of the next day reads the same",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-05"},
          {.uid = "2",
           .hours = 0,
           .links = {link("1")},
           .start = "2027-03-08",
           .finish = "2027-03-08",
           .milestone = true}},
         "2",
         "predecessors 03-08 1@03-08*"},
        {"a milestone at the end of the day two days after what its link needs",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-03"},
          {.uid = "2",
           .hours = 0,
           .links = {link("1")},
           .start = "2027-03-05",
           .finish = "2027-03-05",
           .milestone = true,
           .atDayEnd = true}},
         "2",
         "later 03-03 +2 1@03-03"},
        {"a milestone at the end of its own day",
         {{.uid = "0", .start = "2027-03-01"},
          {.uid = "1",
           .hours = 0,
           .start = "2027-03-04",
           .finish = "2027-03-04",
           .milestone = true,
           .atDayEnd = true}},
         "1",
         "ownDate 03-04"},
        {"after a milestone at the end of Friday, Monday",
         {{.uid = "1",
           .hours = 0,
           .start = "2027-03-05",
           .finish = "2027-03-05",
           .milestone = true,
           .atDayEnd = true},
          {.uid = "2", .links = {link("1")}, .start = "2027-03-08"}},
         "2",
         "predecessors 03-08 1@03-08*"},
        {"after a done milestone at the end of Friday, Monday",
         {{.uid = "1",
           .hours = 0,
           .start = "2027-03-05",
           .finish = "2027-03-05",
           .percent = 100,
           .milestone = true,
           .atDayEnd = true},
          {.uid = "2", .links = {link("1")}, .start = "2027-03-08"}},
         "2",
         "predecessors 03-08 1@03-08*"},
        {"a lead that reaches before the project start",
         {{.uid = "1", .start = "2027-03-01", .finish = "2027-03-01"},
          {.uid = "2", .links = {link("1", ss, -480)}, .start = "2027-03-01"}},
         "2",
         "projectStart 03-01 1@02-26"},
        {"an undated predecessor",
         {{.uid = "1"}, {.uid = "2", .links = {link("1")}, .start = "2027-03-01"}},
         "2",
         "projectStart 03-01 1@-"},
        {"no start of its own",
         {{.uid = "0", .start = "2027-03-01"}, {.uid = "1", .links = {link("0")}}},
         "1",
         "undated - 0@-"},
        {"nothing in the plan is dated", {{.uid = "1"}}, "1", "undated -", {.start = nullptr}},
        {"manually scheduled, links not judged",
         {{.uid = "0", .start = "2027-03-01", .finish = "2027-03-01"},
          {.uid = "1", .links = {link("0")}, .start = "2027-03-03", .manual = true}},
         "1",
         "manual 03-02 0@03-02"},
        {"started",
         {{.uid = "0", .start = "2027-03-01"}, {.uid = "1", .start = "2027-03-03", .percent = 10}},
         "1",
         "started 03-03"},
        {"as late as possible",
         {{.uid = "0", .start = "2027-03-01"},
          {.uid = "1", .start = "2027-03-05", .constraint = ConstraintType::ALAP}},
         "1",
         "alap 03-05"},
    };
    // Milestone cases turn on the time of day. A done milestone on 03-02 lets its successor start
    // 03-03, while an unreached one lets it start the same day. One at the end of Friday 03-05
    // allows Monday 03-08, done or not. Constraints count only when they bind: a
    // start-no-earlier-than of 03-02 under a 03-04 start reads as ownDate. A two-day
    // must-finish-on 03-04 reads as constraint 03-03, its start counted back from the finish.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The plan is rebuilt for every case, so no case sees another's tasks.
        EXPECT_EQ(picture(explain(plan(c.tasks, c.options), c.uid)), c.expected);
    }
}

TEST(Explain, ThroughNamesTheSummariesALinkPassesThrough)
{
    // nestedP is the same predecessor placed at outline level 2, so it falls under whichever
    // summary precedes it in a case's table.
    const fixture::Task p{.uid = "P", .start = "2027-03-01", .finish = "2027-03-01"};
    const fixture::Task nestedP{
        .uid = "P", .level = 2, .start = "2027-03-01", .finish = "2027-03-01"};
    struct Case
    {
        const char *name;
        std::vector<fixture::Task> tasks;
        // The summaries the resolved link passes through, predecessor side first: the case from T
        // to S expects T before S.
        std::vector<std::string> through;
    };
    // Table order and outline level decide nesting: a level-2 entry belongs to the level-1 entry
    // before it. A link declared on that summary therefore reaches the nested task, or is resolved
    // down to the nested predecessor. With a direct link to P as well, the single reported
    // predecessor has no through names. Two levels up, only A is named because B declares no link.
    const Case cases[] = {
        {"declared on the task's summary",
         {p, {.uid = "S", .links = {link("P")}}, {.uid = "1", .level = 2, .start = "2027-03-02"}},
         {"S"}},
        {"declared from the predecessor's summary",
         {{.uid = "T"}, nestedP, {.uid = "1", .links = {link("T")}, .start = "2027-03-02"}},
         {"T"}},
        {"from one summary to another, whatever the type",
         {{.uid = "T"},
          nestedP,
          {.uid = "S", .links = {link("T", LinkType::SS)}},
          {.uid = "1", .level = 2, .start = "2027-03-01"}},
         {"T", "S"}},
        {"a direct link as well",
         {p,
          {.uid = "S", .links = {link("P")}},
          {.uid = "1", .level = 2, .links = {link("P")}, .start = "2027-03-02"}},
         {}},
        {"two levels up",
         {p,
          {.uid = "A", .links = {link("P")}},
          {.uid = "B", .level = 2},
          {.uid = "1", .level = 3, .start = "2027-03-02"}},
         {"A"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TaskExplanation e = explain(plan(c.tasks), "1");
        // Every case must resolve to exactly one predecessor, P, whether it is reached through one
        // summary, two summaries or two routes. That link must also drive the start.
        ASSERT_EQ(e.predecessors.size(), 1u);
        EXPECT_EQ(e.predecessors[0].uid, "P");
        EXPECT_EQ(e.predecessors[0].through, c.through);
        EXPECT_TRUE(e.predecessors[0].driving);
    }
}

TEST(Explain, SuccessorsAndTheTaskPath)
{
    // P drives a, b, c and d; e starts later than P allows; a also has a second link.
    const model::Project fan = plan({
        {.uid = "P", .start = "2027-03-01", .finish = "2027-03-01"},
        {.uid = "a", .links = {link("P"), link("P", LinkType::SS, 480)}, .start = "2027-03-02"},
        {.uid = "b", .links = {link("P")}, .start = "2027-03-02"},
        {.uid = "c", .links = {link("P")}, .start = "2027-03-02"},
        {.uid = "d", .links = {link("P")}, .start = "2027-03-02"},
        {.uid = "e", .links = {link("P", LinkType::FS, 960)}, .start = "2027-03-05"},
    });
    const TaskExplanation p = explain(fan, "P");
    std::string successors;
    // Each link is a separate entry, in task order, written as uid, type name, lag in days and a
    // star when the link drives the successor.
    for (const auto &s : p.successors)
        successors += s.uid + std::string(model::linkTypeName(s.type)) + std::to_string(s.lagDays)
                      + (s.driven ? "* " : " ");
    // The SS link adds one day to P's 03-01 start, giving 03-02, which matches a's start, so it
    // drives. e's FS lag of 960 is two working days, allowing 03-04, and e starts 03-05, so it
    // carries no star.
    EXPECT_EQ(successors, "aFS0* aSS1* bFS0* cFS0* dFS0* eFS2 ");
    const analysis::TaskNames names(fan);
    // The sentence counts distinct driven tasks, not links. a appears once despite two driving
    // links, and e is left out as undriven. After three names, the remaining task d collapses into
    // "1 more".
    EXPECT_EQ(analysis::successorLine(p, names),
              "If it slips, Task a, Task b, Task c and 1 more move with it.");
    const model::Project pair = plan(
        {{.uid = "P", .start = "2027-03-01", .finish = "2027-03-01"},
         {.uid = "a", .links = {link("P"), link("P", LinkType::SS, 480)}, .start = "2027-03-02"}});
    // With a single driven task, the verb is singular and no count follows.
    EXPECT_EQ(analysis::successorLine(explain(pair, "P"), analysis::TaskNames(pair)),
              "If it slips, Task a moves with it.");
    // A task that drives nothing gets no sentence at all.
    EXPECT_EQ(analysis::successorLine(explain(pair, "a"), analysis::TaskNames(pair)), std::nullopt);

    // w drives a, which drives b; x is linked to b but does not drive it. b drives c,
    // which drives e; d follows b but later than it needs to, and f follows d.
    const model::Project path = plan({
        {.uid = "w", .start = "2027-03-01", .finish = "2027-03-01"},
        {.uid = "a", .links = {link("w")}, .start = "2027-03-02", .finish = "2027-03-03"},
        {.uid = "x", .start = "2027-03-01", .finish = "2027-03-01"},
        {.uid = "b",
         .links = {link("a"), link("x")},
         .start = "2027-03-04",
         .finish = "2027-03-04"},
        {.uid = "c", .links = {link("b")}, .start = "2027-03-05", .finish = "2027-03-05"},
        {.uid = "d", .links = {link("b")}, .start = "2027-03-08", .finish = "2027-03-08"},
        {.uid = "e", .links = {link("c")}, .start = "2027-03-08"},
        {.uid = "f", .links = {link("d")}, .start = "2027-03-09"},
        {.uid = "S"},
        {.uid = "s1", .level = 2, .start = "2027-03-01"},
    });
    // Computed once and shared by every relatedTasks query below.
    const analysis::DriverAnalysis analysis = analysis::explainDates(path);
    std::map<std::string, std::string> roles;
    for (const auto &[uid, role] : analysis::relatedTasks(analysis, "b"))
        roles[uid] = analysis::taskRoleName(role);
    // Upstream, only the chain of driving links counts as driving: w drives a, and a, finishing
    // 03-03, drives b on 03-04. x finishes 03-01, allows 03-02 and stays a plain predecessor.
    // Downstream, c is driven, and so is e, from Friday 03-05 to Monday 03-08. d starts 03-08
    // though b allows 03-05, so d is a plain successor, and so is f, reached only through d. b
    // itself is not listed.
    EXPECT_EQ(roles, (std::map<std::string, std::string>{{"w", "drivingPredecessor"},
                                                         {"a", "drivingPredecessor"},
                                                         {"x", "predecessor"},
                                                         {"c", "drivenSuccessor"},
                                                         {"e", "drivenSuccessor"},
                                                         {"d", "successor"},
                                                         {"f", "successor"}}));
    // A summary, an unknown uid and a task with no links each give an empty result.
    EXPECT_TRUE(analysis::relatedTasks(analysis, "S").empty());
    EXPECT_TRUE(analysis::relatedTasks(analysis, "nope").empty());
    EXPECT_EQ(analysis::relatedTasks(analysis, "s1").size(), 0u);
}

TEST(Explain, SummariesDeadlinesAndConstraints)
{
    struct Span
    {
        const char *name;
        std::vector<fixture::Task> leaves;
        // The expected first and last leaf uids, or nullopt when no span can be formed, as with a
        // leaf that has a start but no finish.
        std::optional<std::pair<std::string, std::string>> span;
    };
    // In the tie case, leaves 1 and 3 both start 03-01 and 1 is taken as first. Leaves 2 and 3
    // both finish 03-05, and 2, earlier in table order, is taken as last.
    const Span spans[] = {
        {"one dated leaf",
         {{.uid = "1", .level = 2, .start = "2027-03-01", .finish = "2027-03-02"},
          {.uid = "2", .level = 2}},
         std::pair<std::string, std::string>{"1", "1"}},
        {"first to start, last to finish, ties to the first",
         {{.uid = "1", .level = 2, .start = "2027-03-01", .finish = "2027-03-02"},
          {.uid = "2", .level = 2, .start = "2027-03-02", .finish = "2027-03-05"},
          {.uid = "3", .level = 2, .start = "2027-03-01", .finish = "2027-03-05"}},
         std::pair<std::string, std::string>{"1", "2"}},
        {"a start without a finish is not enough",
         {{.uid = "1", .level = 2, .start = "2027-03-01"}, {.uid = "2", .level = 2}},
         std::nullopt},
    };
    for (const Span &s : spans) {
        SCOPED_TRACE(s.name);
        // S declares a link to X, and X comes last at the default level after the level-2 leaves.
        // The checks below show that a summary's explanation reports neither that link nor an
        // allowed start, whatever its leaves are.
        std::vector<fixture::Task> tasks{{.uid = "S", .links = {link("X")}}};
        tasks.insert(tasks.end(), s.leaves.begin(), s.leaves.end());
        tasks.push_back({.uid = "X", .start = "2027-03-01", .finish = "2027-03-01"});
        const TaskExplanation e = explain(plan(tasks), "S");
        EXPECT_EQ(e.reason, DateReason::Summary);
        EXPECT_TRUE(e.isSummary);
        EXPECT_TRUE(e.predecessors.empty());
        EXPECT_TRUE(e.successors.empty());
        EXPECT_FALSE(e.allowedStart);
        ASSERT_EQ(e.span.has_value(), s.span.has_value());
        if (s.span) {
            EXPECT_EQ(e.span->firstUid, s.span->first);
            EXPECT_EQ(e.span->lastUid, s.span->second);
        }
    }

    struct Deadline
    {
        const char *finish;
        const char *deadline;
        std::int64_t daysLate;
    };
    // Finishing Monday 03-08 against a Saturday 03-06 deadline counts as 0 days late, and 03-09 as
    // 1. A task with no finish still reports its deadline, with 0 days late.
    for (const Deadline &d :
         {Deadline{"2027-03-03", "2027-03-02", 1}, Deadline{"2027-03-03", "2027-03-05", 0},
          Deadline{"2027-03-08", "2027-03-06", 0}, // on the Monday after
          Deadline{"2027-03-09", "2027-03-06", 1}, Deadline{nullptr, "2027-03-01", 0}}) {
        SCOPED_TRACE(d.deadline);
        const TaskExplanation e = explain(
            plan({{.uid = "1", .start = "2027-03-01", .finish = d.finish, .deadline = d.deadline}}),
            "1");
        ASSERT_TRUE(e.deadline);
        EXPECT_EQ(e.deadline->date, day(d.deadline));
        EXPECT_EQ(e.deadline->daysLate, d.daysLate);
    }

    const model::Project project
        = plan({{.uid = "1",
                 .start = "2027-03-01",
                 .constraint = ConstraintType::SNET,
                 .constraintDate = "2027-03-01"},
                {.uid = "2", .start = "2027-03-01", .constraint = ConstraintType::ALAP},
                {.uid = "3", .start = "2027-03-01", .constraint = ConstraintType::ASAP}});
    const auto first = explain(project, "1");
    ASSERT_TRUE(first.constraint);
    EXPECT_EQ(first.constraint->type, ConstraintType::SNET);
    EXPECT_EQ(first.constraint->date, day("2027-03-01"));
    // ALAP keeps a constraint entry with no date, while ASAP produces no entry at all.
    EXPECT_FALSE(explain(project, "2").constraint->date);
    EXPECT_FALSE(explain(project, "3").constraint);
    EXPECT_FALSE(explain(project, "1").deadline);
    EXPECT_EQ(first.calendarName, "Mon-Fri, 8h");
    // Called directly, an unknown uid gives nullopt rather than a throw, which is what the explain
    // helper checks for.
    EXPECT_EQ(analysis::explainTask(project, analysis::explainDates(project), "9"), std::nullopt);
}

TEST(ExplainText, Sentences)
{
    const model::Project project = plan({{.uid = "1", .name = "Design"},
                                         {.uid = "2", .name = "Build"},
                                         {.uid = "3", .name = "Test"},
                                         {.uid = "4", .name = ""},
                                         {.uid = "S", .name = "Phase"},
                                         {.uid = "T", .name = "Stage"}});
    const analysis::TaskNames names(project);
    // An empty name and a uid not in the plan both fall back to "Task" followed by the uid.
    EXPECT_EQ(names("4"), "Task 4");
    EXPECT_EQ(names("99"), "Task 99");

    using analysis::PredecessorExplanation;
    // Builds a predecessor with no allowsStart date. The through entries are summary uids, which
    // the text resolves to names.
    const auto pred = [](const char *uid, LinkType type, std::int64_t lag,
                         std::vector<std::string> through = {}, bool driving = false) {
        PredecessorExplanation p;
        p.uid = uid;
        p.type = type;
        p.lagDays = lag;
        p.through = std::move(through);
        p.driving = driving;
        return p;
    };
    struct Description
    {
        PredecessorExplanation p;
        const char *text;
    };
    // The sign of the lag chooses "lag" or "lead" and its magnitude is printed, with "day"
    // singular for 1. Two through names are joined with "and".
    const Description descriptions[] = {
        {pred("1", LinkType::FS, 0), "Design (finish to start)"},
        {pred("1", LinkType::SS, 2), "Design (start to start, 2 working days lag)"},
        {pred("1", LinkType::FF, -1), "Design (finish to finish, 1 working day lead)"},
        {pred("1", LinkType::SF, 0, {"S"}), "Design (start to finish, through Phase)"},
        {pred("4", LinkType::FS, 1, {"S", "T"}),
         "Task 4 (finish to start, 1 working day lag, through Phase and Stage)"},
    };
    for (const Description &d : descriptions)
        EXPECT_EQ(analysis::predecessorDescription(d.p, names), d.text);

    PredecessorExplanation allows = pred("1", LinkType::FS, 0);
    // Without an allowed date the state is "No dates". With one it shows the date in long form,
    // and once driving is set the state reads "Sets the start" even though a date is present.
    EXPECT_EQ(analysis::predecessorState(allows), "No dates");
    allows.allowsStart = day("2027-03-05");
    EXPECT_EQ(analysis::predecessorState(allows), "Allows Mar 5, 2027");
    allows.driving = true;
    EXPECT_EQ(analysis::predecessorState(allows), "Sets the start");

    const auto make = [](DateReason reason) {
        // Only the uid, reason and calendar are filled; every other part stays at its default, so
        // each headline case adds just what it needs.
        TaskExplanation e;
        e.uid = "2";
        e.reason = reason;
        e.calendarName = "Standard";
        return e;
    };
    struct Headline
    {
        TaskExplanation e;
        const char *headline;
        // The one-line form, or nullopt for summaries and undated tasks, which get no short
        // reason.
        std::optional<std::string> shortForm;
    };
    TaskExplanation oneLeaf = make(DateReason::Summary);
    oneLeaf.span = analysis::SummarySpan{"1", "1"};
    TaskExplanation twoLeaves = make(DateReason::Summary);
    twoLeaves.span = analysis::SummarySpan{"1", "3"};
    TaskExplanation constraint = make(DateReason::Constraint);
    constraint.constraint = analysis::ConstraintInfo{ConstraintType::SNET, day("2027-03-04")};
    TaskExplanation oneDriver = make(DateReason::Predecessors);
    // Only driving predecessors are named, so the undriving link from 3 does not appear.
    oneDriver.predecessors = {pred("1", LinkType::FS, 0, {}, true), pred("3", LinkType::FS, 0)};
    TaskExplanation threeDrivers = make(DateReason::Predecessors);
    // Four driving links over three tasks. The headline lists every link, while the short form
    // names distinct tasks, Design and Test, and counts Task 4 as "1 more".
    threeDrivers.predecessors
        = {pred("1", LinkType::FS, 0, {}, true), pred("1", LinkType::SS, 2, {}, true),
           pred("3", LinkType::FS, 0, {}, true), pred("4", LinkType::FF, 0, {}, true)};
    TaskExplanation later = make(DateReason::Later);
    later.gapDays = 2;
    later.allowedStart = day("2027-03-02");
    TaskExplanation earlier = make(DateReason::Earlier);
    earlier.gapDays = 1;
    earlier.allowedStart = day("2027-03-04");
    // A constraint with its info shows type and date; without it, the headline falls back to the
    // plain wording. Later and Earlier quote the gap in working days and the allowed date.
    const Headline headlines[] = {
        {make(DateReason::Summary),
         "A summary task spans its subtasks, and none of them has dates yet.", std::nullopt},
        {oneLeaf, "A summary task spans its subtasks, so its dates are those of Design.",
         std::nullopt},
        {twoLeaves,
         "A summary task spans its subtasks: it starts when Design starts and finishes when Test "
         "finishes.",
         std::nullopt},
        {make(DateReason::Undated),
         "This task has no start date in the file, so there is nothing to explain yet.",
         std::nullopt},
        {make(DateReason::Manual),
         "It is manually scheduled, so it stays where it was put. Its links and constraints do "
         "not move it.",
         "Manually scheduled: held where it was put."},
        {make(DateReason::Started),
         "It has started, so its start is a fact. Its predecessors no longer move it.",
         "Started: its predecessors no longer move it."},
        {make(DateReason::Alap),
         "It is set to start as late as possible, so it waits as long as it can without moving "
         "the tasks after it.",
         "Scheduled as late as possible."},
        {constraint, "Its constraint, start no earlier than Mar 4, 2027, sets its start.",
         "Its constraint sets its start."},
        {make(DateReason::Constraint), "Its constraint sets its start.",
         "Its constraint sets its start."},
        {oneDriver, "Its start is set by Design (finish to start).", "Driven by Design."},
        {threeDrivers,
         "Its start is set by Design (finish to start), Design (start to start, 2 working days "
         "lag), Test (finish to start) and Task 4 (finish to finish).",
         "Driven by Design, Test and 1 more."},
        {make(DateReason::ProjectStart),
         "Nothing holds it back, so it starts when the project starts.",
         "Starts when the project starts."},
        {make(DateReason::OwnDate), "It has no predecessors, so it starts on the date set for it.",
         "No predecessors: starts on its own date."},
        {later,
         "It starts 2 working days later than its links and constraints need (they allow Mar 2, "
         "2027). The file sets this date: it may have been levelled, or typed in by hand.",
         "Starts 2 working days later than its links need."},
        {earlier,
         "It starts 1 working day earlier than its links allow (Mar 4, 2027). The file was saved "
         "without rescheduling, and an edit that moves a date reschedules the plan.",
         "Starts 1 working day earlier than its links allow."},
    };
    for (const Headline &h : headlines) {
        SCOPED_TRACE(h.headline);
        EXPECT_EQ(analysis::headline(h.e, names), h.headline);
        EXPECT_EQ(analysis::shortReason(h.e, names), h.shortForm);
    }

    TaskExplanation e = make(DateReason::OwnDate);
    EXPECT_EQ(analysis::deadlineLine(e), std::nullopt);
    // With daysLate 0 the line reports the deadline as met. 1 gives a singular "day" and 3 a
    // plural.
    e.deadline = analysis::DeadlineInfo{day("2027-03-05"), 0};
    EXPECT_EQ(analysis::deadlineLine(e), "It finishes by its deadline, Mar 5, 2027.");
    e.deadline->daysLate = 1;
    EXPECT_EQ(analysis::deadlineLine(e),
              "It finishes 1 working day after its deadline, Mar 5, 2027.");
    e.deadline->daysLate = 3;
    EXPECT_EQ(analysis::deadlineLine(e),
              "It finishes 3 working days after its deadline, Mar 5, 2027.");
    EXPECT_EQ(analysis::calendarLine(e), "Calendar: Standard");
    EXPECT_EQ(analysis::constraintLabel(ConstraintType::ASAP), "As soon as possible");
    EXPECT_EQ(analysis::constraintLabel(ConstraintType::FNLT), "Finish no later than");
}
