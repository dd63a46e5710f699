/*
 * Tests the work calendar's day arithmetic, the scheduling engine, the write-back done by
 * reschedule, critical recomputation and the assembly of notes, mostly with small hand-worked
 * plans. TaskRow describes a task in one line, and plan turns the rows into a model::Project,
 * appending times of day and renumbering the tasks. run builds the calendar and schedule input
 * from that project and schedules it against a today. picture flattens the result into one string,
 * so a whole schedule is compared in a single expectation. A seeded random test checks calendar
 * counts against a day-by-day walk, plus basic invariants on random plans.
 */
#include "analysis/explain.h"
#include "model/dates.h"
#include "model/outline.h"
#include "schedule/calendar.h"
#include "schedule/engine.h"
#include "schedule/reschedule.h"

#include <gtest/gtest.h>

#include <random>

using namespace vs;
using model::ConstraintType;
using model::LinkType;
using schedule::Day;

namespace {

Day day(const char *text)
{
    // Dereferences without a check, so every date written in these tests must parse.
    return *model::dayNumber(text);
}

std::string text(Day d)
{
    return model::formatDay(d);
}

// A compact task for hand-worked plans. Dates are days (times added here).
struct TaskRow
{
    std::string uid;
    // plan sets estimatedHours only when this is above zero, so 0 leaves the estimate unset rather
    // than zero.
    double hours = 8; // 0: none
    // Rows at a deeper level under a shallower row make that row a summary; summaries do not
    // appear in the engine's result.
    int level = 1;
    std::vector<model::PredecessorLink> links = {};
    // Day strings only; plan appends 08:00, or 17:00 when atDayEnd is set.
    const char *start = nullptr;
    // Always written at 17:00.
    const char *finish = nullptr;
    int percent = 0;
    bool milestone = false;
    std::optional<ConstraintType> constraint = std::nullopt;
    // Written at 08:00.
    const char *constraintDate = nullptr;
    // Written at 17:00.
    const char *deadline = nullptr;
    bool atDayEnd = false; // a milestone saved at 17:00, as Project saves one a finish drives
};

model::PredecessorLink
link(const std::string &uid, LinkType type = LinkType::FS, std::int64_t lagMinutes = 0)
{
    // The last field is the same lag expressed over a 480-minute day, so 720 minutes gives 1.5.
    return {uid, type, lagMinutes, lagMinutes / 480.0};
}

model::Project plan(std::vector<TaskRow> specs, const char *projectStart = "2027-03-01T08:00:00")
{
    model::Project project;
    project.name = "Plan";
    // A null projectStart gives an empty start date.
    project.startDate = projectStart ? projectStart : "";
    model::TaskList tasks;
    for (const TaskRow &s : specs) {
        auto task = std::make_shared<model::Task>();
        task->uid = s.uid;
        task->name = "Task " + s.uid;
        task->outlineLevel = s.level;
        if (s.hours > 0)
            task->estimatedHours = s.hours;
        task->predecessorLinks = s.links;
        if (s.start)
            task->start = std::string(s.start) + (s.atDayEnd ? "T17:00:00" : "T08:00:00");
        if (s.finish)
            task->finish = std::string(s.finish) + "T17:00:00";
        task->percentComplete = s.percent;
        task->isMilestone = s.milestone;
        task->constraintType = s.constraint;
        if (s.constraintDate)
            task->constraintDate = std::string(s.constraintDate) + "T08:00:00";
        if (s.deadline)
            task->deadline = std::string(s.deadline) + "T17:00:00";
        tasks.push_back(std::move(task));
    }
    // Tasks are stored only after model::renumber has processed the list.
    project.tasks = model::renumber(tasks);
    return project;
}

// The default today is the default project start day, 2027-03-01.
schedule::ScheduleResult run(const model::Project &project, const char *today = "2027-03-01")
{
    const schedule::WorkCalendar calendar = schedule::workCalendarOf(project);
    return schedule::scheduleProject(schedule::buildScheduleInput(project, calendar), day(today));
}

// "uid:start..finish/slack*" for every task, * for critical.
std::string picture(const schedule::ScheduleResult &result)
{
    std::string out;
    for (const auto &t : result.tasks) {
        // substr(5) drops the year, so a critical two-day task starting the 1st reads
        // "1:03-01..03-02/0*".
        out += (out.empty() ? "" : " ") + t.id + ":" + text(t.earliestStart).substr(5) + ".."
               + text(t.earliestFinish).substr(5) + "/" + std::to_string(t.slackDays)
               + (t.isCritical ? "*" : "");
    }
    return out;
}

} // namespace

TEST(WorkCalendar, ClosedFormArithmetic)
{
    // Mon-Fri; Wed 2027-03-03 off, Sat 2027-03-06 worked.
    const schedule::WorkCalendar calendar({1, 2, 3, 4, 5}, 480,
                                          {{day("2027-03-03"), false}, {day("2027-03-06"), true}});
    struct Count
    {
        const char *from;
        const char *to;
        std::int64_t expected;
    };
    // countWorking counts the half-open range [from, to). From 03-01 to 03-08 the count is Mon,
    // Tue, Thu, Fri and the worked Saturday, which is 5 because Wednesday is off. A reversed range
    // counts 0, and the year from 2027-03-01 counts 262.
    const Count counts[] = {
        {"2027-03-01", "2027-03-01", 0}, {"2027-03-01", "2027-03-02", 1},
        {"2027-03-01", "2027-03-08", 5}, {"2027-03-08", "2027-03-15", 5},
        {"2027-03-04", "2027-03-01", 0}, {"2027-03-01", "2028-03-01", 262},
    };
    for (const Count &c : counts) {
        SCOPED_TRACE(std::string(c.from) + " " + c.to);
        EXPECT_EQ(calendar.countWorking(day(c.from), day(c.to)), c.expected);
    }
    // Unlike countWorking, between is signed: the reversed week gives -5.
    EXPECT_EQ(calendar.between(day("2027-03-08"), day("2027-03-01")), -5);

    struct Add
    {
        const char *from;
        std::int64_t n;
        const char *expected;
    };
    // addWorking steps over days that are off. 03-02 + 1 skips Wednesday to land on 03-04, and
    // Friday + 1 is the worked Saturday 03-06. Going back, 03-08 - 2 passes Saturday 03-06 to
    // reach Friday 03-05. Adding 0 returns the day unchanged.
    const Add adds[] = {
        {"2027-03-01", 0, "2027-03-01"},   {"2027-03-06", 0, "2027-03-06"},
        {"2027-03-01", 1, "2027-03-02"},   {"2027-03-02", 1, "2027-03-04"},
        {"2027-03-05", 1, "2027-03-06"},   {"2027-03-05", 2, "2027-03-08"},
        {"2027-03-04", -1, "2027-03-02"},  {"2027-03-08", -2, "2027-03-05"},
        {"2027-03-01", 262, "2028-03-01"},
    };
    for (const Add &a : adds) {
        SCOPED_TRACE(std::string(a.from) + " " + std::to_string(a.n));
        EXPECT_EQ(text(calendar.addWorking(day(a.from), a.n)), a.expected);
    }
    EXPECT_EQ(text(calendar.onOrAfter(day("2027-03-03"))), "2027-03-04");
    EXPECT_EQ(text(calendar.onOrAfter(day("2027-03-07"))), "2027-03-08"); // Sunday
    // spanDays counts both ends: 03-01 to 03-08 is Mon, Tue, Thu, Fri, Sat and Mon, which is 6. A
    // reversed span gives 0.
    EXPECT_EQ(calendar.spanDays(day("2027-03-05"), day("2027-03-01")), 0);
    EXPECT_EQ(calendar.spanDays(day("2027-03-07"), day("2027-03-07")),
              1); // a Sunday still lasts a day
    EXPECT_EQ(calendar.spanDays(day("2027-03-01"), day("2027-03-08")), 6);
    // Minutes are rounded up to whole 480-minute days: 960 is 2 days and 961 is 3.
    EXPECT_EQ(calendar.minutesToDays(0), 0);
    EXPECT_EQ(calendar.minutesToDays(1), 1);
    EXPECT_EQ(calendar.minutesToDays(960), 2);
    EXPECT_EQ(calendar.minutesToDays(961), 3);

    // The largest double below 0.5 must give 0, and halves go toward positive infinity: -0.5 gives
    // 0 and -1.5 gives -1.
    EXPECT_EQ(schedule::roundHalfUp(0.49999999999999994), 0);
    EXPECT_EQ(schedule::roundHalfUp(-0.5), 0);
    EXPECT_EQ(schedule::roundHalfUp(-1.5), -1);
    EXPECT_EQ(schedule::roundHalfUp(2.5), 3);
    // 720 / 480 = 1.5 rounds to 2 and -1.5 rounds to -1. -721 / 480 is just below -1.5, so it
    // gives -2.
    EXPECT_EQ(schedule::divideRoundHalfUp(720, 480), 2);
    EXPECT_EQ(schedule::divideRoundHalfUp(-720, 480), -1);
    EXPECT_EQ(schedule::divideRoundHalfUp(-721, 480), -2);
}

TEST(WorkCalendar, FromTheProjectCalendar)
{
    model::Project project;
    // A project with no calendar gets Monday to Friday.
    EXPECT_EQ(schedule::workCalendarOf(project).workDays(), (std::vector<int>{1, 2, 3, 4, 5}));

    auto calendar = std::make_shared<model::ProjectCalendar>();
    calendar->workDays = {1, 2, 3, 4, 5, 6};
    model::CalendarException holiday{.from = "2027-03-02", .to = "2027-03-03"};
    model::CalendarException yearly{.from = "2027-03-04", .to = "2027-03-04", .type = "5"};
    model::CalendarException reversed{.from = "2027-03-09", .to = "2027-03-08"};
    model::CalendarException working{.from = "2027-03-07", .to = "2027-03-07", .working = true};
    calendar->exceptions = {holiday, yearly, reversed, working};
    project.calendar = calendar;
    project.minutesPerDay = 450;
    const schedule::WorkCalendar work = schedule::workCalendarOf(project);
    EXPECT_EQ(work.minutesPerDay(), 450);
    // Over 03-01 to 03-09, the worked days are the 1st, 4th to 6th (Saturday is in workDays), the
    // 7th (a working exception) and the 8th and 9th. The count is 7 because the holiday takes away
    // the 2nd and 3rd. The reversed exception takes no day off, since the 9th still counts.
    EXPECT_EQ(work.countWorking(day("2027-03-01"), day("2027-03-10")),
              7);                                   // all but the Tue-Wed holiday
    EXPECT_TRUE(work.isWorking(day("2027-03-04"))); // the yearly one is not applied

    // No working weekday: Mon-Fri and the exceptions are dropped with it.
    auto empty = std::make_shared<model::ProjectCalendar>(*calendar);
    // An empty workDays list brings back Monday to Friday, and this fallback keeps no exceptions.
    empty->workDays.clear();
    project.calendar = empty;
    const schedule::WorkCalendar fallback = schedule::workCalendarOf(project);
    EXPECT_EQ(fallback.workDays(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(fallback.exceptionCount(), 0u);

    // Sixty years of one-day exceptions: only the first 20,000 day entries count.
    auto daily = std::make_shared<model::ProjectCalendar>();
    daily->workDays = {1, 2, 3, 4, 5};
    // Sixty years of daily exceptions is far more than kMaxExceptionDays entries; the dates below
    // assume the cap is 20,000 days from the first.
    for (Day d = day("2000-01-01"); d < day("2060-01-01"); ++d)
        daily->exceptions.push_back({.from = text(d), .to = text(d), .working = false});
    project.calendar = daily;
    const schedule::WorkCalendar capped = schedule::workCalendarOf(project);
    EXPECT_EQ(capped.exceptionCount(), schedule::kMaxExceptionDays);
    const Day lastCovered = day("2000-01-01") + 19999;
    // A default calendar's onOrAfter picks a weekday, so one probe falls just inside the capped
    // range, where it must be off, and the other falls just past it, where it must be worked.
    EXPECT_FALSE(capped.isWorking(schedule::WorkCalendar().onOrAfter(lastCovered - 6)));
    EXPECT_TRUE(capped.isWorking(schedule::WorkCalendar().onOrAfter(lastCovered + 1)));
}

TEST(Engine, HandWorkedPlans)
{
    const auto snet = ConstraintType::SNET;
    // messages lists constraint violations first, then deadline misses formatted as "uid misses by
    // n".
    struct Case
    {
        const char *name;
        std::vector<TaskRow> tasks;
        std::string expected;
        std::vector<std::string> messages = {}; // violations and deadline misses
    };
    // In the first case, task 1 takes 16 hours, which is 03-01 to 03-02. Task 2 follows it on
    // 03-03, task 3 starts with 1 and runs three days to 03-03, and task 4 finishes with 2 on
    // 03-03. In the lag case, 720 minutes is 1.5 days and rounds to 2, so task 2 starts two
    // working days after 03-02, on 03-04. The -720 lag rounds to -1, which pulls task 3 back from
    // 03-05 to 03-04.
    const Case cases[] = {
        {"a chain with an SS and an FF link",
         {{"1", 16},
          {"2", 8, 1, {link("1")}},
          {"3", 24, 1, {link("1", LinkType::SS)}},
          {"4", 8, 1, {link("2", LinkType::FF)}}},
         "1:03-01..03-02/0* 2:03-03..03-03/0* 3:03-01..03-03/0* 4:03-03..03-03/0*"},
        {"lag minutes round halves up both ways",
         {{"1"},
          {"2", 8, 1, {link("1", LinkType::FS, 720)}},
          {"3", 8, 1, {link("2", LinkType::FS, -720)}}},
         "1:03-01..03-01/0* 2:03-04..03-04/0* 3:03-04..03-04/0*"},
        {"a start on a Saturday moves to Monday",
         {{"1", 8, 1, {}, "2027-03-06"}},
         "1:03-08..03-08/0*"},
        {"start no earlier than",
         {{"1"}, {"2", 8, 1, {link("1")}, nullptr, nullptr, 0, false, snet, "2027-03-04"}},
         "1:03-01..03-01/2 2:03-04..03-04/0*"},
        {"must start on before a later predecessor",
         {{"1", 24},
          {"2", 8, 1, {link("1")}, nullptr, nullptr, 0, false, ConstraintType::MSO, "2027-03-02"}},
         "1:03-01..03-03/-2* 2:03-02..03-02/0*"},
        {"must start on, moved by links again next to an ALAP task",
         {{"1", 24},
          {"2", 8, 1, {link("1")}, nullptr, nullptr, 0, false, ConstraintType::MSO, "2027-03-02"},
          {"3", 8, 1, {}, nullptr, nullptr, 0, false, ConstraintType::ALAP}},
         "1:03-01..03-03/-2* 2:03-04..03-04/-2* 3:03-03..03-03/0*",
         {"Scheduled to start Mar 4 but must start on Mar 2"}},
        {"finish no later than and start no later than",
         {{"1", 24},
          {"2", 8, 1, {link("1")}, nullptr, nullptr, 0, false, ConstraintType::FNLT, "2027-03-03"},
          {"3", 8, 1, {link("1")}, nullptr, nullptr, 0, false, ConstraintType::SNLT, "2027-03-05"}},
         "1:03-01..03-03/-1* 2:03-04..03-04/-1* 3:03-04..03-04/0*",
         {"Scheduled to finish Mar 4 but must finish no later than Mar 3"}},
        {"must finish on and finish no earlier than",
         {{"1", 16, 1, {}, nullptr, nullptr, 0, false, ConstraintType::MFO, "2027-03-05"},
          {"2", 8, 1, {}, nullptr, nullptr, 0, false, ConstraintType::FNET, "2027-03-03"},
          {"3", 0, 1, {}, nullptr, nullptr, 0, true, ConstraintType::MFO, "2027-03-04"},
          {"4", 0, 1, {}, nullptr, nullptr, 0, true, ConstraintType::FNET, "2027-03-05"}},
         "1:03-04..03-05/0* 2:03-03..03-03/2 3:03-04..03-04/0* 4:03-05..03-05/1"},
        {"a milestone on its deadline has no spare day",
         {{"1", 24},
          {"2", 0, 1, {link("1")}, nullptr, nullptr, 0, true, std::nullopt, nullptr, "2027-03-03"}},
         "1:03-01..03-03/0* 2:03-03..03-03/0*"},
        {"a deadline missed",
         {{"1", 24},
          {"2",
           16,
           1,
           {link("1")},
           nullptr,
           nullptr,
           0,
           false,
           std::nullopt,
           nullptr,
           "2027-03-04"}},
         "1:03-01..03-03/-1* 2:03-04..03-05/-1*",
         {"2 misses by 1"}},
        {"as late as possible",
         {{"1", 24},
          {"2", 8, 1, {}, nullptr, nullptr, 0, false, ConstraintType::ALAP},
          {"3", 8, 1, {link("2")}}},
         "1:03-01..03-03/0* 2:03-02..03-02/0* 3:03-03..03-03/0*"},
        {"done and in-progress tasks keep their dates",
         {{"1", 16, 1, {}, "2027-03-01", "2027-03-02", 100},
          {"2", 24, 1, {link("1")}, "2027-03-02", "2027-03-04", 50},
          {"3", 8, 1, {link("2")}}},
         "1:03-01..03-02/-1 2:03-02..03-04/0* 3:03-05..03-05/0*"},
        {"a started task without duration keeps its span",
         {{"1", 0, 1, {}, "2027-03-01", "2027-03-03", 10}, {"2", 8, 1, {link("1")}}},
         "1:03-01..03-03/0* 2:03-04..03-04/0*"},
        {"links to a summary reach every leaf; a link to its own leaf binds the others",
         {{"1", 8, 1, {link("2")}},
          {"2", 8, 2},
          {"3", 16, 2},
          {"4", 8, 1, {link("1", LinkType::FS)}}},
         "2:03-01..03-01/0* 3:03-02..03-03/0* 4:03-04..03-04/0*"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the MSO case, task 2 stays on its 03-02 date, so predecessor 1, which needs until
        // 03-03, shows -2 slack. In the summary case, task 1 is a summary over tasks 2 and 3, and
        // only 2, 3 and 4 appear in the picture.
        const schedule::ScheduleResult result = run(plan(c.tasks));
        EXPECT_EQ(picture(result), c.expected);
        std::vector<std::string> messages;
        for (const auto &v : result.constraintViolations)
            messages.push_back(v.message);
        for (const auto &m : result.deadlineMisses)
            messages.push_back(m.taskId + " misses by " + std::to_string(m.daysLate));
        EXPECT_EQ(messages, c.messages);
    }
}

TEST(Engine, MilestonesStandWhereProjectPutsThem)
{
    // P works Monday 1st to Friday 5th, W starts on Wednesday 3rd; M is the milestone.
    const TaskRow p{"P", 40};
    const TaskRow w{"W", 8, 1, {}, "2027-03-03"};
    // Builds the zero-hour milestone M, with optional constraint and deadline days.
    const auto m = [](std::vector<model::PredecessorLink> links,
                      std::optional<ConstraintType> constraint = std::nullopt,
                      const char *constraintDate = nullptr, const char *deadline = nullptr) {
        return TaskRow{"M", 0,    1,          std::move(links), nullptr, nullptr,
                       0,   true, constraint, constraintDate,   deadline};
    };
    struct Case
    {
        const char *name;
        std::vector<TaskRow> tasks;
        const char *uid; // the task whose start and finish are checked
        // The expected start, and also the expected finish when the checked task is a milestone.
        const char *written;
        std::vector<std::string> messages = {}; // violations and deadline misses
    };
    // A milestone after a finish stands at 17:00 on that finish day, so after P it is Friday 17:00
    // rather than Monday 08:00. A task linked after it starts Monday 08:00. FS+960 minutes is two
    // working days after Friday, which gives Tuesday 9th at 17:00. An SNET constraint later than
    // the finish day moves the milestone to 08:00 of the constraint day, while an SNET on the
    // finish day keeps 17:00.
    const Case cases[] = {
        {"after FS from a task whose last day is Friday",
         {p, m({link("P")})},
         "M",
         "2027-03-05T17:00:00"},
        {"after FS+2d", {p, m({link("P", LinkType::FS, 960)})}, "M", "2027-03-09T17:00:00"},
        {"after FS-1d", {p, m({link("P", LinkType::FS, -480)})}, "M", "2027-03-04T17:00:00"},
        {"after FF", {p, m({link("P", LinkType::FF)})}, "M", "2027-03-05T17:00:00"},
        {"after SS from a task starting Wednesday",
         {w, m({link("W", LinkType::SS)})},
         "M",
         "2027-03-03T08:00:00"},
        {"no predecessor, the project starts Monday", {m({})}, "M", "2027-03-01T08:00:00"},
        {"start no earlier than Thursday",
         {m({}, ConstraintType::SNET, "2027-03-04")},
         "M",
         "2027-03-04T08:00:00"},
        {"a task after the Friday-17:00 milestone",
         {p, m({link("P")}), {"T", 8, 1, {link("M")}}},
         "T",
         "2027-03-08T08:00:00"},
        {"its deadline is Friday",
         {p, m({link("P")}, std::nullopt, nullptr, "2027-03-05")},
         "M",
         "2027-03-05T17:00:00"},
        {"its deadline is Thursday",
         {p, m({link("P")}, std::nullopt, nullptr, "2027-03-04")},
         "M",
         "2027-03-05T17:00:00",
         {"M misses by 1"}},
        {"a start-to-start link giving the same day",
         {p, {"W", 8, 1, {}, "2027-03-08"}, m({link("P"), link("W", LinkType::SS)})},
         "M",
         "2027-03-08T08:00:00"},
        {"start no earlier than the day a finish gives",
         {{"P", 24}, m({link("P")}, ConstraintType::SNET, "2027-03-04")},
         "M",
         "2027-03-04T08:00:00"},
        {"start no earlier than the day of the finish",
         {{"P", 24}, m({link("P")}, ConstraintType::SNET, "2027-03-03")},
         "M",
         "2027-03-03T17:00:00"},
        {"finish no later than the day of the finish",
         {p, m({link("P")}, ConstraintType::FNLT, "2027-03-05")},
         "M",
         "2027-03-05T17:00:00"},
        {"must finish on Friday",
         {m({}, ConstraintType::MFO, "2027-03-05")},
         "M",
         "2027-03-05T08:00:00"},
        {"saved at the end of its day, with nothing before it",
         {{"M",
           0,
           1,
           {},
           "2027-03-04",
           "2027-03-04",
           0,
           true,
           std::nullopt,
           nullptr,
           nullptr,
           true}},
         "M",
         "2027-03-04T17:00:00"},
        {"a start-to-start link from a done milestone at the end of Friday",
         {{"D",
           0,
           1,
           {},
           "2027-03-05",
           "2027-03-05",
           100,
           true,
           std::nullopt,
           nullptr,
           nullptr,
           true},
          {"T", 8, 1, {link("D", LinkType::SS)}}},
         "T",
         "2027-03-08T08:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const model::Project project = plan(c.tasks);
        const auto out = schedule::reschedule(project, day("2027-03-01"));
        // The uid is taken from the case's own rows, so the index is dereferenced without a check.
        const model::Task &task = *out.project.tasks[*model::indexOfUid(out.project.tasks, c.uid)];
        EXPECT_EQ(task.start, c.written);
        if (task.isMilestone)
            EXPECT_EQ(task.finish, c.written);
        std::vector<std::string> messages;
        for (const auto &v : out.summary.constraintViolations)
            messages.push_back(v.message);
        for (const auto &miss : out.summary.deadlineMisses)
            messages.push_back(miss.taskId + " misses by " + std::to_string(miss.daysLate));
        EXPECT_EQ(messages, c.messages);

        // What was written reads back as the same schedule, and the explanations allow what
        // the engine gave.
        const auto again = schedule::reschedule(out.project, day("2027-03-01"));
        for (std::size_t i = 0; i < out.project.tasks.size(); ++i)
            EXPECT_EQ(again.project.tasks[i], out.project.tasks[i]) << out.project.tasks[i]->uid;
        const auto why
            = analysis::explainTask(out.project, analysis::explainDates(out.project), c.uid);
        ASSERT_TRUE(why);
        EXPECT_NE(why->reason, analysis::DateReason::Later);
        EXPECT_NE(why->reason, analysis::DateReason::Earlier);
        // The allowed start must match the day part of the date that was written.
        EXPECT_EQ(why->allowedStart, day(c.written));
    }
}

TEST(Engine, AMilestoneAtTheWorkingDaysFinishIsAtTheEndOfItsDay)
{
    // An unlinked milestone on Wednesday 3rd, read and written back by a reschedule.
    struct Case
    {
        const char *projectStart;
        int minutesPerDay;
        const char *stored;
        bool atDayEnd;
        const char *written;
    };
    // atDayEnd holds only when the stored time is the end of the working day implied by the
    // project start and minutesPerDay. Starting at 08:00, 480 minutes ends at 17:00 after an
    // hour's break, and 450 minutes ends at 16:30. Starting at 09:30 the day ends at 18:30, so
    // 17:00 is not the end and the milestone is written at 09:30. Starting at 09:00, 840 minutes
    // ends at midnight, which is shown as 23:59. A date with no time is not at the day's end.
    const Case cases[] = {
        {"2027-03-01T08:00:00", 480, "2027-03-03T17:00:00", true, "2027-03-03T17:00:00"},
        {"2027-03-01T08:00:00", 480, "2027-03-03T16:59:59", false, "2027-03-03T08:00:00"},
        // 08:00 to 12:00 and 13:00 to 16:30.
        {"2027-03-01T08:00:00", 450, "2027-03-03T16:30:00", true, "2027-03-03T16:30:00"},
        // The day runs to 18:30.
        {"2027-03-01T09:30:00", 480, "2027-03-03T17:00:00", false, "2027-03-03T09:30:00"},
        // Too late in the day to start one: 08:00 to 17:00.
        {"2027-03-01T20:00:00", 480, "2027-03-03T17:00:00", true, "2027-03-03T17:00:00"},
        // A day that ends at midnight ends at 23:59 for milestones.
        {"2027-03-01T09:00:00", 840, "2027-03-03T23:59:00", true, "2027-03-03T23:59:00"},
        {"2027-03-01T08:00:00", 480, "2027-03-03", false, "2027-03-03T08:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.projectStart) + " " + std::to_string(c.minutesPerDay) + " "
                     + c.stored);
        model::Project project
            = plan({{"M", 0, 1, {}, "2027-03-03", "2027-03-03", 0, true}}, c.projectStart);
        project.minutesPerDay = c.minutesPerDay;
        // A copy replaces the row so that start and finish carry the stored text exactly, without
        // plan's appended times.
        auto milestone = std::make_shared<model::Task>(*project.tasks[0]);
        milestone->start = c.stored;
        milestone->finish = c.stored;
        project.tasks[0] = milestone;
        const auto input = schedule::buildScheduleInput(project, schedule::workCalendarOf(project));
        // The flag is checked on the schedule input before any reschedule.
        EXPECT_EQ(input.tasks[0].atDayEnd, c.atDayEnd);
        const auto out = schedule::reschedule(project, day("2027-03-01"));
        EXPECT_EQ(out.project.tasks[0]->start, c.written);
        EXPECT_EQ(out.project.tasks[0]->finish, c.written);
    }
}

TEST(Engine, Warnings)
{
    struct Case
    {
        const char *name;
        std::vector<TaskRow> tasks;
        std::vector<std::string> warnings;
    };
    // A single open task draws no warning; two unlinked tasks draw one, worded by whether they
    // carry durations.
    const Case cases[] = {
        {"no tasks", {}, {"Project has no tasks"}},
        {"one open task needs no links", {{"1"}}, {}},
        {"unlinked tasks with durations",
         {{"1"}, {"2"}},
         {std::string(schedule::kNoLinksWithDataWarning)}},
        {"unlinked tasks without anything",
         {{"1", 0}, {"2", 0}},
         {std::string(schedule::kNoLinksNoDataWarning)}},
        {"a loop",
         {{"1", 8, 1, {link("2")}}, {"2", 8, 1, {link("1")}}},
         {std::string(schedule::kLoopWarning)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(plan(c.tasks));
        EXPECT_EQ(result.warnings, c.warnings);
    }
    // A loop between two tasks leaves no result at all, even for the unrelated task 3.
    const auto looped = run(plan({{"1", 8, 1, {link("2")}}, {"2", 8, 1, {link("1")}}, {"3"}}));
    EXPECT_TRUE(looped.tasks.empty());
    EXPECT_TRUE(looped.criticalPath.empty());
}

TEST(Reschedule, WritesBackKeepingTimesAndRollsUp)
{
    // The project day starts at 09:30, so a full 480-minute day with an hour's break ends at
    // 18:30.
    model::Project project = plan({{"1", 0, 1},
                                   {"2", 16, 2},
                                   {"3", 8, 2, {link("2")}},
                                   {"4", 0, 1, {link("1")}, nullptr, nullptr, 0, true}},
                                  "2027-03-01T09:30:00");
    auto first = std::make_shared<model::Task>(*project.tasks[1]);
    // Task 2 is started at 50% and set a month before the project start, on 2027-02-01 at 10:15.
    first->start = "2027-02-01T10:15:00";
    first->percentComplete = 50;
    project.tasks[1] = first;
    auto untouched = std::make_shared<model::Task>(*project.tasks[2]);
    project.tasks[2] = untouched;

    const auto out = schedule::reschedule(project, day("2027-03-01"));
    const auto &tasks = out.project.tasks;
    // The started task keeps its start; times of day survive the move.
    EXPECT_EQ(tasks[1]->start, "2027-02-01T10:15:00");
    // Task 2's 16 hours run two days, 02-01 and 02-02, and task 3 follows it on 02-03.
    EXPECT_EQ(tasks[1]->finish, "2027-02-02T17:00:00");
    EXPECT_EQ(tasks[2]->start, "2027-02-03T08:00:00");
    // Summary 1 rolls up its leaves: it spans from the first leaf's start to the last leaf's
    // finish, and its hours are 16 + 8 = 24.
    EXPECT_EQ(tasks[0]->start, "2027-02-01T08:00:00");
    EXPECT_EQ(tasks[0]->finish, "2027-02-03T17:00:00");
    EXPECT_EQ(tasks[0]->estimatedHours, 24.0);
    EXPECT_EQ(tasks[0]->percentComplete, 33); // (16 x 50 + 8 x 0) / 24, rounded
    EXPECT_EQ(tasks[3]->estimatedHours, 0.0);
    // The milestone stands at the end of the day its predecessor finishes: 18:30 in a working
    // day that starts at 09:30.
    EXPECT_EQ(tasks[3]->start, "2027-02-03T18:30:00");
    EXPECT_EQ(tasks[3]->finish, "2027-02-03T18:30:00");
    // The project start moves to the earliest task day but keeps its own 09:30 time.
    EXPECT_EQ(out.project.startDate, "2027-02-01T09:30:00");
    EXPECT_EQ(out.project.endDate, "2027-02-03T17:00:00");
    EXPECT_EQ(out.summary.projectStart, "2027-02-01");
    EXPECT_FALSE(out.summary.cyclic);
    EXPECT_EQ(tasks[2]->totalSlackMinutes, 0);

    // A second run changes nothing, and every record keeps its identity.
    const auto again = schedule::reschedule(out.project, day("2027-03-01"));
    for (std::size_t i = 0; i < tasks.size(); ++i)
        EXPECT_EQ(again.project.tasks[i], tasks[i]) << i;

    // A loop leaves the plan untouched.
    const model::Project looped = plan({{"1", 8, 1, {link("2")}}, {"2", 8, 1, {link("1")}}});
    const auto stuck = schedule::reschedule(looped, day("2027-03-01"));
    EXPECT_TRUE(stuck.summary.cyclic);
    EXPECT_EQ(stuck.summary.criticalCount, 0u);
    // The same task objects come back when the plan loops.
    EXPECT_EQ(stuck.project.tasks, looped.tasks);
}

TEST(RecomputeCritical, PinsFileDatesAndFallsBackOnLoops)
{
    model::Project project = plan({{"1", 8, 1, {}, "2027-03-01", "2027-03-05"},
                                   {"2", 8, 1, {link("1")}, "2027-03-02", "2027-03-02"},
                                   {"3", 0, 1, {link("2")}, nullptr, nullptr, 0, true}});
    // The file marks only task 2 critical, which is what fileCriticalCount reports.
    auto critical = std::make_shared<model::Task>(*project.tasks[1]);
    critical->isCritical = true;
    project.tasks[1] = critical;
    const auto out = schedule::recomputeCritical(project, day("2027-03-01"));
    EXPECT_EQ(out.fileCriticalCount, 1u);
    EXPECT_FALSE(out.fellBack);
    // Dates stay as the file has them; the milestone follows task 2's pinned finish.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out.project.tasks[i]->start, project.tasks[i]->start);
        EXPECT_EQ(out.project.tasks[i]->finish, project.tasks[i]->finish);
    }
    // The file's dates break the link 1 -> 2, which shows as negative slack on 1.
    EXPECT_EQ(out.project.tasks[0]->totalSlackMinutes, -480);
    EXPECT_TRUE(out.project.tasks[0]->isCritical);
    EXPECT_EQ(out.project.tasks[1]->totalSlackMinutes, 3 * 480);
    EXPECT_FALSE(out.project.tasks[1]->isCritical);
    EXPECT_EQ(out.criticalCount, 1u);

    // In the loop case, fellBack is set and criticalCount equals the one flag set by hand in the
    // file.
    model::Project looped = plan({{"1", 8, 1, {link("2")}}, {"2", 8, 1, {link("1")}}});
    auto flagged = std::make_shared<model::Task>(*looped.tasks[0]);
    flagged->isCritical = true;
    looped.tasks[0] = flagged;
    const auto fell = schedule::recomputeCritical(looped, day("2027-03-01"));
    EXPECT_TRUE(fell.fellBack);
    EXPECT_EQ(fell.criticalCount, 1u);
}

TEST(ScheduleNotes, DeduplicatedInOrder)
{
    const model::Project project = plan({{"1"}, {"2"}});
    schedule::ScheduleSummary summary;
    summary.warnings = {"Shared", "Own"};
    summary.constraintViolations.push_back(
        {"1", ConstraintType::MSO, 0, 0, "Scheduled to start Mar 4 but must start on Mar 2"});
    summary.deadlineMisses.push_back({"2", 0, 0, 1});
    summary.deadlineMisses.push_back({"9", 0, 0, 3});
    // Notes keep the order of the first list, then add summary warnings not already present, so
    // "Shared" appears once. Violations follow, prefixed with the task's name. Misses come last,
    // naming the task when its uid is found and using the bare uid "9" when it is not, with "day"
    // or "days" chosen by the count.
    EXPECT_EQ(schedule::scheduleNotes({"Open", "Shared"}, summary, project),
              (std::vector<std::string>{"Open", "Shared", "Own",
                                        "Task 1: Scheduled to start Mar 4 but must start on Mar 2",
                                        "Task 2 finishes 1 working day after its deadline.",
                                        "9 finishes 3 working days after its deadline."}));
}

TEST(Engine, PropertiesOnRandomPlans)
{
    // A fixed seed makes every round repeatable, so a failure can be reproduced by its round
    // number.
    std::mt19937 random(20271);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const auto pick
            = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        // A random calendar, checked against a day-by-day count.
        std::vector<int> weekdays;
        for (int w = 0; w < 7; ++w) {
            // Each weekday is kept two times in three, so a round may build a calendar with no
            // working weekday.
            if (pick(3) != 0)
                weekdays.push_back(w);
        }
        std::vector<schedule::WorkCalendar::ExceptionDay> exceptions;
        // Up to 29 exceptions fall within 200 days of 03-01, each randomly worked or off; the same
        // day may appear more than once.
        for (int e = pick(30); e > 0; --e)
            exceptions.push_back({day("2027-03-01") + pick(200), pick(2) == 0});
        const schedule::WorkCalendar calendar(weekdays, 480, exceptions);
        for (int probe = 0; probe < 20; ++probe) {
            const Day a = day("2027-02-01") + pick(300);
            const Day b = a + pick(120);
            std::int64_t walked = 0;
            // The walk counts the same half-open range as countWorking.
            for (Day d = a; d < b; ++d)
                walked += calendar.isWorking(d) ? 1 : 0;
            ASSERT_EQ(calendar.countWorking(a, b), walked);
        }

        // A random plan: links only to earlier tasks, some constraints and progress.
        std::vector<TaskRow> specs;
        const int count = 5 + pick(25);
        for (int i = 0; i < count; ++i) {
            // Durations range from 0 to 28 hours in 4-hour steps.
            TaskRow s{std::to_string(i + 1), static_cast<double>(pick(4) * 8 + pick(2) * 4)};
            // Links point only to earlier tasks, so the plan cannot loop. Lags range from -480 to
            // 480 minutes in 240-minute steps.
            for (int l = pick(3); l > 0 && i > 0; --l)
                s.links.push_back(link(std::to_string(pick(i) + 1), model::kLinkTypes[pick(4)],
                                       (pick(5) - 2) * 240));
            s.milestone = pick(8) == 0;
            if (pick(6) == 0) {
                s.constraint = model::kConstraintTypes[pick(8)];
                s.constraintDate = "2027-03-10";
            }
            specs.push_back(s);
        }
        const auto result = run(plan(specs));
        for (const auto &t : result.tasks) {
            // Whatever the input, a task never finishes before it starts, and a critical task has
            // no positive slack.
            EXPECT_GE(t.earliestFinish, t.earliestStart) << t.id;
            if (t.isCritical)
                EXPECT_LE(t.slackDays, 0) << t.id;
        }
    }
}

TEST(Engine, StartedTaskFloatDoesNotDependOnTheStatusDate)
{
    // A half-done 10-day task, with what is left of it placed from the status
    // date, drives the finish alone: its float is 0 whatever the status date,
    // and so is that of a start-to-start successor that ends with it.
    const model::Project project = plan({{"1", 80, 1, {}, "2027-03-01", nullptr, 50},
                                         {"2", 8, 1, {link("1")}},
                                         {"3", 8, 1, {link("1", LinkType::SS, 4 * 480)}}});
    // 2027-03-01 is a Monday, so Monday to Friday gives two five-day weeks from there.
    const schedule::WorkCalendar calendar = schedule::workCalendarOf(project);
    struct Case
    {
        const char *statusDate;
        std::string expected;
    };
    const Case cases[] = {
        {"2027-03-01", "1:03-01..03-05/0* 2:03-08..03-08/0* 3:03-05..03-05/1"},
        {"2027-03-03", "1:03-01..03-09/0* 2:03-10..03-10/0* 3:03-05..03-05/3"},
        {"2027-03-10", "1:03-01..03-16/0* 2:03-17..03-17/0* 3:03-05..03-05/8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statusDate);
        // The input is rebuilt for each case, so the status date and remaining time set on it do
        // not carry over between cases.
        schedule::ScheduleInput input = schedule::buildScheduleInput(project, calendar);
        input.statusDate = day(c.statusDate);
        input.tasks[0].remainingDurationMinutes = 2400;
        EXPECT_EQ(picture(schedule::scheduleProject(input, day("2027-03-01"))), c.expected);
    }
}
