// Hostile plans, made here: each small in the file and extreme in one way. Every
// case runs the whole pipeline a document goes through when it is opened, edited,
// checked and drawn, and holds it to the exact sentence it must say and to a bound
// on the work it may do, counted as the bytes it allocates, against the file's size.

#include "analysis/explain.h"
#include "analysis/explain_text.h"
#include "analysis/quality.h"
#include "chart/chart_model.h"
#include "chart/filter_choices.h"
#include "chart/rows.h"
#include "mspdi/reader.h"
#include "schedule/engine.h"
#include "schedule/reschedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace {

// Bytes allocated by the whole program since the counter was last read. Sanitizer
// builds keep their own allocator and count nothing; the bounds are then not checked.
std::atomic<std::size_t> g_allocated{0};

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// GCC announces an AddressSanitizer build with this macro; Clang is asked through __has_feature in
// the branch below, and either one turns off the counting operators.
#define VS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VS_SANITIZED 1
#endif
#endif

#ifndef VS_SANITIZED
// Only builds that replace the global allocation functions define this, and only those builds
// check each case's byte bound at the end of the test.
#define VS_COUNTS_ALLOCATIONS 1
// Every scalar new in the process passes through here, so the count includes the pipeline, gtest
// and the standard library alike. It adds the requested size, not what malloc reserves. A
// zero-size request still gets a one-byte block, because operator new must return a distinct
// non-null pointer.
void *operator new(std::size_t size)
{
    // Relaxed order is enough, because the counter is only summed and read and never orders other
    // memory.
    g_allocated.fetch_add(size, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    // Failure is reported as bad_alloc, which is what callers of new expect, never as a null
    // pointer.
    throw std::bad_alloc();
}
// Array new goes through scalar new, so it is counted exactly once.
void *operator new[](std::size_t size)
{
    return operator new(size);
}
// The deletes only free what malloc gave; they do not subtract, so the bound measures total bytes
// allocated during a run, not bytes still live at its end.
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
// The sized forms are replaced too, so every form of delete ends in free; the size is ignored.
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
#endif

using namespace vs;

namespace {

// Every generated plan starts with this header. Its StartDate is two days before the fixed today
// that the pipeline uses.
const std::string kHead = "<?xml version=\"1.0\"?>\n<Project "
                          "xmlns=\"http://schemas.microsoft.com/project\"><Name>Hostile</"
                          "Name><StartDate>2027-03-01T08:00:00</StartDate>";

// Builds one task that works eight hours on a single day. extra is spliced in just before </Task>,
// which is where predecessor links and extended attribute values go; for uid 5 at level 2 the name
// is T5.
std::string task(std::size_t uid,
                 int level,
                 const std::string &extra = "",
                 const std::string &day = "2027-03-01")
{
    const std::string id = std::to_string(uid);
    return "<Task><UID>" + id + "</UID><Name>T" + id + "</Name><OutlineLevel>"
           + std::to_string(level) + "</OutlineLevel><Start>" + day + "T08:00:00</Start><Finish>"
           + day + "T17:00:00</Finish><Duration>PT8H0M0S</Duration>" + extra + "</Task>";
}

// Builds one predecessor link with Type 1. extra lands inside the link, which is how the cases add
// a LinkLag.
std::string after(std::size_t uid, const std::string &extra = "")
{
    return "<PredecessorLink><PredecessorUID>" + std::to_string(uid)
           + "</PredecessorUID><Type>1</Type>" + extra + "</PredecessorLink>";
}

// before goes between the header and <Tasks>, the place where calendars and extended attribute
// definitions sit.
std::string plan(const std::string &tasks, const std::string &before = "")
{
    return kHead + before + "<Tasks>" + tasks + "</Tasks></Project>";
}

// Two summaries of n subtasks each, the second after the first: every subtask of the
// second is driven by every subtask of the first.
std::string summaryLink(std::size_t n)
{
    // The first summary is uid 1 and its subtasks are 2 to n+1. The second summary is n+2, linked
    // to uid 1 and dated a day later, and its subtasks are n+3 to 2n+2. For n = 3000 that puts uid
    // 3003 at index 3002 and makes 6002 the last subtask.
    std::string tasks = task(1, 1);
    for (std::size_t i = 0; i < n; ++i)
        tasks += task(2 + i, 2);
    tasks += task(n + 2, 1, after(1), "2027-03-02");
    for (std::size_t i = 0; i < n; ++i)
        tasks += task(n + 3 + i, 2, "", "2027-03-02");
    return plan(tasks);
}

// A plan cut right inside its first closing tag, and what the reader says of it.
std::pair<std::string, std::string> cutInsideAClosingTag()
{
    // The cut keeps four characters of </Name>, so the text ends in "</Na" with no closing
    // bracket.
    const std::string whole = plan(task(1, 1));
    const std::size_t at = whole.find("</Name>");
    const std::size_t lineStart = whole.rfind('\n', at) + 1;
    return {whole.substr(0, at + 4), "The file ends inside a tag (line 2, column "
                                         + std::to_string(at - lineStart + 1) + ")"};
}

// Entry i gets day 2000-01-01 plus i/2, so i = 0 and 1 share 2000-01-01 and i = 2 and 3 share
// 2000-01-02. n entries therefore name n/2 distinct non-working days.
std::string exceptions(std::size_t n)
{
    std::string list;
    for (std::size_t i = 0; i < n; ++i) {
        // Each day twice: the repeat is dropped.
        const std::string day
            = model::formatDay(*model::dayNumber("2000-01-01") + static_cast<std::int64_t>(i / 2));
        list += "<Exception><TimePeriod><FromDate>" + day + "T00:00:00</FromDate><ToDate>" + day
                + "T23:59:00</ToDate></TimePeriod><DayWorking>0</DayWorking></Exception>";
    }
    return plan(task(1, 1), "<Calendars><Calendar><UID>1</UID><Name>Standard</Name><Exceptions>"
                                + list + "</Exceptions></Calendar></Calendars>");
}

// Value IDs run from 0 to n-1 while the texts go V0, V0, V1, V1 and so on, so ID 6 carries V3. The
// task picks ValueID 6, and the check expects V3 back and 50,000 options from 100,000 entries.
std::string valueList(std::size_t n)
{
    std::string values;
    for (std::size_t i = 0; i < n; ++i)
        values += "<Value><ID>" + std::to_string(i) + "</ID><Value>V" + std::to_string(i / 2)
                  + "</Value></Value>";
    return plan(task(1, 1,
                     "<ExtendedAttribute><FieldID>188743731</FieldID><ValueID>6</ValueID>"
                     "</ExtendedAttribute>"),
                "<ExtendedAttributes><ExtendedAttribute><FieldID>188743731</FieldID><FieldName>"
                "Text1</FieldName><ValueList>"
                    + values + "</ValueList></ExtendedAttribute></ExtendedAttributes>");
}

// Tasks 1 to n all sit on the first day. Task n+1 comes a day later with one link to each of them,
// so a single task carries n predecessor links.
std::string manyPredecessors(std::size_t n)
{
    std::string tasks;
    std::string links;
    for (std::size_t i = 1; i <= n; ++i) {
        tasks += task(i, 1);
        links += after(i);
    }
    return plan(tasks + task(n + 1, 1, links, "2027-03-02"));
}

// Holds what one pipeline run leaves for a case's checks. After a read failure only failure is
// set, and both projects keep their default state.
struct Outcome
{
    std::optional<std::string> failure; // the reader's message
    std::vector<std::string> warnings;  // the reader's, then the reschedule's
    model::Project project;
    model::Project rescheduled;
};

// What opening, editing, checking and drawing a document does.
Outcome runPipeline(const std::string &text)
{
    Outcome out;
    auto read = mspdi::readProject(text);
    if (!read) {
        out.failure = read.error().message;
        return out;
    }
    // The reader's warnings are copied first, so the reschedule's warnings follow them in the
    // order Outcome documents.
    out.project = std::move(read).value();
    out.warnings = out.project.warnings;
    // A fixed today keeps every run identical, whatever the calendar date of the run.
    const schedule::Day today = *model::dayNumber("2027-03-03");
    const auto opened = std::make_shared<const model::Project>(
        schedule::recomputeCritical(out.project, today).project);
    const schedule::Rescheduled rescheduled = schedule::reschedule(*opened, today);
    out.warnings.insert(out.warnings.end(), rescheduled.summary.warnings.begin(),
                        rescheduled.summary.warnings.end());
    out.rescheduled = rescheduled.project;

    const analysis::DriverAnalysis drivers = analysis::explainDates(*opened);
    const analysis::TaskNames names(*opened);
    // Samples the first, middle and last task. On an empty plan, size() - 1 wraps to the largest
    // size_t, so the check below skips all three indices; with one task, all three are index 0.
    for (std::size_t i : {std::size_t{0}, opened->tasks.size() / 2, opened->tasks.size() - 1}) {
        if (i >= opened->tasks.size())
            continue;
        const std::string &uid = opened->tasks[i]->uid;
        const analysis::TaskExplanation e = analysis::explainTaskAt(*opened, drivers, i);
        // These results are thrown away; the calls are made so that their work happens inside the
        // counted run.
        analysis::headline(e, names);
        analysis::shortReason(drivers, uid, names);
        analysis::relatedTasks(drivers, uid);
    }
    // Every task's reason is built as well, so the cost of explaining the whole plan is counted,
    // not only the three samples.
    for (const model::TaskPtr &t : opened->tasks)
        analysis::shortReason(drivers, t->uid, names);
    analysis::assessQuality(*opened, {}, today);

    const chart::ChartModelPtr chart = chart::buildChartModel(opened);
    const chart::FilterChoices choices = chart::filterChoices(*chart);
    chart::ViewState view;
    // The last level choice, read as a number, becomes the level limit, or 0 when no levels are
    // offered. The last phase, if there is one, becomes the phase filter.
    view.filter.maxLevel = choices.levels.empty() ? 0 : std::stoi(choices.levels.back().id);
    if (!choices.phases.empty())
        view.filter.phaseId = choices.phases.back().id;
    chart::RowContext context;
    chart::buildRows(*chart, view, context);
    return out;
}

bool has(const std::vector<std::string> &list, const std::string &text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// For each case, the file is built, the counter is zeroed and the pipeline is run. Then the
// message, the case's own check and the byte bound are tested, in that order.
TEST(HostilePlans, CostFollowsTheFileAndEachSaysWhatItDid)
{
    struct Case
    {
        const char *name;
        std::function<std::string()> file;
        // The reader's failure, or a warning that must be among the open and schedule ones.
        std::string said;
        // At most this many bytes allocated per byte of the file, plus 4 MB.
        std::size_t perByte;
        // The check defaults to doing nothing, so cases that only test the message and the cost
        // leave it out.
        std::function<void(const Outcome &)> check = [](const Outcome &) {};
    };
    // The one-megabyte tag name lives outside the lambdas so that the expected message can measure
    // its column.
    const std::string longName(1 << 20, 'a');
    const Case cases[] = {
        {"outline levels at the ends of the integers",
         [] {
             // Task 1 has only a UID and the lowest int as its level. Tasks 2 and 4 go past the
             // top, so three of the four tasks are clamped: the lowest to 0 and the highest to
             // kMaxOutlineLevel.
             return plan("<Task><UID>1</UID><OutlineLevel>-2147483648</OutlineLevel></Task>"
                         + task(2, 2147483647) + task(3, 1) + task(4, 2147483646));
         },
         "3 tasks had an outline level outside 0 to 100 in the source; clamped to that range.", 0,
         [](const Outcome &o) {
             ASSERT_EQ(o.project.tasks.size(), 4u);
             EXPECT_EQ(o.project.tasks[0]->outlineLevel, 0);
             EXPECT_EQ(o.project.tasks[1]->outlineLevel, model::kMaxOutlineLevel);
         }},
        {"a link between two summaries of 3,000 subtasks", [] { return summaryLink(3000); }, "", 60,
         [](const Outcome &o) {
             // The second summary's subtasks wait for the whole first summary, which
             // drives each of them.
             const model::Task &first = *o.rescheduled.tasks[3002];
             EXPECT_EQ(first.uid, "3003");
             EXPECT_EQ(first.start, "2027-03-02T08:00:00");
             const analysis::DriverAnalysis drivers = analysis::explainDates(o.project);
             EXPECT_EQ(drivers.drives("6002")->reason, analysis::DateReason::Predecessors);
             const analysis::Drivers driving = drivers.drivingPredecessors("6002", 2);
             // With 3,000 driving predecessors and two asked for by name, the sentence names T2
             // and T3 and counts the rest as 3000 - 2 = 2998.
             EXPECT_EQ(driving.count, 3000u);
             EXPECT_EQ(driving.first, (std::vector<std::string>{"2", "3"}));
             EXPECT_EQ(analysis::shortReason(drivers, "6002", analysis::TaskNames(o.project)),
                       "Driven by T2, T3 and 2998 more.");
         }},
        {"100,000 calendar exceptions, each day twice", [] { return exceptions(100000); }, "", 24,
         [](const Outcome &o) { EXPECT_EQ(o.project.calendar->exceptions.size(), 50000u); }},
        {"a value list of 100,000 entries, each text twice", [] { return valueList(100000); }, "",
         24,
         [](const Outcome &o) {
             ASSERT_EQ(o.project.extendedAttributes.size(), 1u);
             EXPECT_EQ(o.project.extendedAttributes[0]->options->size(), 50000u);
             ASSERT_EQ(o.project.tasks[0]->extendedValues.size(), 1u);
             EXPECT_EQ(o.project.tasks[0]->extendedValues[0].value, "V3");
         }},
        {"50,000 links into one task", [] { return manyPredecessors(50000); }, "", 100,
         [](const Outcome &o) {
             const analysis::DriverAnalysis drivers = analysis::explainDates(o.project);
             const analysis::Drivers driving = drivers.drivingPredecessors("50001", 2);
             EXPECT_EQ(driving.count, 50000u);
             EXPECT_EQ(driving.first, (std::vector<std::string>{"1", "2"}));
         }},
        {"lags and durations of billions of hours",
         [] {
             // Task 1's eight hours become 999,999,999 hours, and the two lags sit at the positive
             // and negative ends of int64. The check then requires every rescheduled start and
             // finish to read as a day from kFirstDay to kLastDay.
             return plan(task(1, 1).replace(task(1, 1).find("PT8H0M0S"), 8, "PT999999999H")
                         + task(2, 1, after(1, "<LinkLag>9223372036854775807</LinkLag>"))
                         + task(3, 1, after(2, "<LinkLag>-9223372036854775807</LinkLag>")));
         },
         std::string(schedule::kLongSpanWarning), 0,
         [](const Outcome &o) {
             for (const model::TaskPtr &t : o.rescheduled.tasks) {
                 for (const model::OptionalText *date : {&t->start, &t->finish}) {
                     ASSERT_TRUE(date->has_value()) << t->uid;
                     const auto day = model::dayNumber(**date);
                     ASSERT_TRUE(day) << **date;
                     EXPECT_GE(*day, schedule::kFirstDay);
                     EXPECT_LE(*day, schedule::kLastDay);
                 }
             }
         }},
        {"dates far outside the calendar",
         [] {
             std::string early = task(1, 1);
             // Replaces the ten characters of task 1's start date with 1066-10-14 and keeps the
             // time. The case expects that start to come back as 1900-01-01.
             early.replace(early.find("2027-03-01T08"), 10, "1066-10-14");
             std::string late = task(2, 1, after(1, "<LinkLag>1920000</LinkLag>"));
             // The 17 characters "<Start>2027-03-01" become "<Start>9999-12-31", and task 2 also
             // carries a large lag, yet no finish may pass kLastDay.
             late.replace(late.find("<Start>2027-03-01"), 17, "<Start>9999-12-31");
             return plan(early + late);
         },
         std::string(schedule::kDateWindowWarning), 0,
         [](const Outcome &o) {
             EXPECT_EQ(o.rescheduled.tasks[0]->start, "1900-01-01T08:00:00");
             for (const model::TaskPtr &t : o.rescheduled.tasks)
                 EXPECT_LE(*model::dayNumber(*t->finish), schedule::kLastDay);
         }},
        {"a tag name of a megabyte that is not closed",
         [&] { return "<Project><" + longName + "></b></Project>"; },
         "Expected </" + std::string(64, 'a') + "\xE2\x80\xA6> but found </b> (line 1, column "
             + std::to_string(("<Project><" + longName + ">").size() + 1) + ")",
         4},
        {"a file cut inside a closing tag", [] { return cutInsideAClosingTag().first; },
         cutInsideAClosingTag().second, 0},
        {"two tasks with one UID", [] { return plan(task(1, 1) + task(1, 1) + task(2, 1)); },
         "1 task had the UID of an earlier task in the source file; links and assignments to that "
         "UID go to the first task that has it.",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is built before the counter is reset, so making the text is not charged to the
        // pipeline.
        const std::string text = c.file();
        g_allocated = 0;
        const Outcome outcome = runPipeline(text);
        // The counter is read straight after the run, before the checks below allocate anything.
        const std::size_t allocated = g_allocated;
        // A read failure must equal said exactly. Otherwise said must be one of the warnings, or,
        // when said is empty, no warning may appear at all.
        if (outcome.failure) {
            EXPECT_EQ(*outcome.failure, c.said);
        } else if (!c.said.empty()) {
            EXPECT_TRUE(has(outcome.warnings, c.said))
                << ::testing::PrintToString(outcome.warnings);
        } else {
            EXPECT_TRUE(outcome.warnings.empty()) << ::testing::PrintToString(outcome.warnings);
        }
        c.check(outcome);
#ifdef VS_COUNTS_ALLOCATIONS
        // The bound is perByte times the file size plus a fixed 4 MB, so a perByte of 0 allows
        // only the fixed part. For the megabyte tag, 4 per byte allows about 4 MB on top of it.
        EXPECT_LE(allocated, c.perByte * text.size() + (std::size_t{4} << 20))
            << allocated << " bytes for a file of " << text.size();
#else
        (void)allocated;
#endif
    }
}

} // namespace
