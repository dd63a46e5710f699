// Hostile plans at two sizes: each family is timed on a plan and on one twice its
// size in the same run, and the ratio of the two times is printed. Work that follows
// the file's size gives a ratio near 2; work that grows with a product of its parts
// gives 4 or more.
//
//   bench_hostile

#include "analysis/explain.h"
#include "analysis/explain_text.h"
#include "analysis/quality.h"
#include "chart/chart_model.h"
#include "chart/filter_choices.h"
#include "chart/rows.h"
#include "edit/session.h"
#include "mspdi/reader.h"
#include "schedule/reschedule.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <malloc.h>

namespace {

constexpr vs::schedule::Day kToday = 20880; // 2027-03-03

const std::string kHead = "<?xml version=\"1.0\"?>\n<Project "
                          "xmlns=\"http://schemas.microsoft.com/project\"><Name>Hostile</"
                          "Name><StartDate>2027-03-01T08:00:00</StartDate>";

std::string task(std::size_t uid,
                 long long level,
                 const std::string &extra = "",
                 const std::string &day = "2027-03-01")
{
    const std::string id = std::to_string(uid);
    return "<Task><UID>" + id + "</UID><Name>T" + id + "</Name><OutlineLevel>"
           + std::to_string(level) + "</OutlineLevel><Start>" + day + "T08:00:00</Start><Finish>"
           + day + "T17:00:00</Finish><Duration>PT8H0M0S</Duration>" + extra + "</Task>";
}

std::string after(std::size_t uid, const std::string &lag = "")
{
    return "<PredecessorLink><PredecessorUID>" + std::to_string(uid)
           + "</PredecessorUID><Type>1</Type>" + lag + "</PredecessorLink>";
}

std::string plan(const std::string &tasks, const std::string &before = "")
{
    return kHead + before + "<Tasks>" + tasks + "</Tasks></Project>";
}

vs::model::Project read(const std::string &text)
{
    auto project = vs::mspdi::readProject(text);
    if (!project) {
        std::fprintf(stderr, "%s\n", project.error().message.c_str());
        std::exit(1);
    }
    return std::move(project).value();
}

// The families. Each makes its plan for a size n and says what to time on it.
struct Family
{
    const char *name;
    std::size_t size; // the smaller n; the larger is twice it
    std::function<std::string(std::size_t)> make;
    std::function<void(const std::string &)> run;
};

// Tasks that step deep and back, at levels near the ends of the integers: read, then
// the Filter menu and the rows.
std::string outline(std::size_t n)
{
    std::string tasks;
    for (std::size_t i = 0; i < n; ++i)
        tasks += task(i + 1, i % 2 ? 2147483647LL - static_cast<long long>(i % 7) : 1);
    return plan(tasks);
}

void readAndDraw(const std::string &text)
{
    auto project = std::make_shared<const vs::model::Project>(read(text));
    const auto chart = vs::chart::buildChartModel(project);
    const auto choices = vs::chart::filterChoices(*chart);
    vs::chart::ViewState view;
    view.filter.maxLevel = choices.levels.empty() ? 0 : std::stoi(choices.levels.back().id);
    vs::chart::RowContext context;
    benchmark::DoNotOptimize(vs::chart::buildRows(*chart, view, context).rows.size());
}

// Two summaries of n subtasks, one link between them: reschedule, explain every
// task's short reason, assess.
std::string summaryLink(std::size_t n)
{
    std::string tasks = task(1, 1);
    for (std::size_t i = 0; i < n; ++i)
        tasks += task(2 + i, 2);
    tasks += task(n + 2, 1, after(1), "2027-03-02");
    for (std::size_t i = 0; i < n; ++i)
        tasks += task(n + 3 + i, 2, "", "2027-03-02");
    return plan(tasks);
}

void scheduleExplainAssess(const std::string &text)
{
    const vs::model::Project project = read(text);
    benchmark::DoNotOptimize(vs::schedule::reschedule(project, kToday).project.tasks.size());
    const vs::analysis::DriverAnalysis drivers = vs::analysis::explainDates(project);
    const vs::analysis::TaskNames names(project);
    for (const vs::model::TaskPtr &t : project.tasks)
        benchmark::DoNotOptimize(vs::analysis::shortReason(drivers, t->uid, names));
    benchmark::DoNotOptimize(vs::analysis::assessQuality(project, {}, kToday).checks.size());
}

std::string exceptions(std::size_t n)
{
    std::string list;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string day = std::to_string(2000 + i / 336) + "-" + (i / 28 % 12 < 9 ? "0" : "")
                                + std::to_string(i / 28 % 12 + 1) + "-" + (i % 28 < 9 ? "0" : "")
                                + std::to_string(i % 28 + 1);
        list += "<Exception><TimePeriod><FromDate>" + day + "T00:00:00</FromDate><ToDate>" + day
                + "T23:59:00</ToDate></TimePeriod><DayWorking>0</DayWorking></Exception>";
    }
    return plan(task(1, 1), "<Calendars><Calendar><UID>1</UID><Name>Standard</Name><Exceptions>"
                                + list + "</Exceptions></Calendar></Calendars>");
}

std::string valueList(std::size_t n)
{
    std::string values;
    for (std::size_t i = 0; i < n; ++i)
        values += "<Value><ID>" + std::to_string(i) + "</ID><Value>V" + std::to_string(i)
                  + "</Value></Value>";
    return plan(task(1, 1), "<ExtendedAttributes><ExtendedAttribute><FieldID>188743731</"
                            "FieldID><FieldName>Text1</FieldName><ValueList>"
                                + values + "</ValueList></ExtendedAttribute></ExtendedAttributes>");
}

void readOnly(const std::string &text)
{
    benchmark::DoNotOptimize(read(text).tasks.size());
}

// n tasks, all predecessors of one more: explain everything, then that task in full.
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

void explainTheLast(const std::string &text)
{
    const vs::model::Project project = read(text);
    const vs::analysis::DriverAnalysis drivers = vs::analysis::explainDates(project);
    const vs::analysis::TaskNames names(project);
    const auto e = vs::analysis::explainTaskAt(project, drivers, project.tasks.size() - 1);
    benchmark::DoNotOptimize(vs::analysis::headline(e, names));
    benchmark::DoNotOptimize(vs::analysis::relatedTasks(drivers, project.tasks.back()->uid));
}

// A chain of n tasks, each a billion hours long and a lag of centuries after the last.
std::string hugeSpans(std::size_t n)
{
    std::string tasks;
    for (std::size_t i = 1; i <= n; ++i) {
        std::string t
            = task(i, 1, i > 1 ? after(i - 1, "<LinkLag>9223372036854775807</LinkLag>") : "");
        tasks += t.replace(t.find("PT8H0M0S"), 8, "PT999999999H");
    }
    return plan(tasks);
}

void reschedule(const std::string &text)
{
    const vs::model::Project project = read(text);
    benchmark::DoNotOptimize(vs::schedule::reschedule(project, kToday).summary.warnings.size());
}

// A tag name of n bytes that is never closed: the message stays short.
std::string longName(std::size_t n)
{
    return "<Project><" + std::string(n, 'a') + "></b></Project>";
}

void failToRead(const std::string &text)
{
    auto project = vs::mspdi::readProject(text);
    benchmark::DoNotOptimize(project.error().message.size());
}

// n bare tasks, a UID each.
std::string bareTasks(std::size_t n)
{
    std::string tasks;
    for (std::size_t i = 1; i <= n; ++i)
        tasks += "<Task><UID>" + std::to_string(i) + "</UID></Task>";
    return plan(tasks);
}

void readAndReschedule(const std::string &text)
{
    const vs::model::Project project = read(text);
    benchmark::DoNotOptimize(vs::schedule::reschedule(project, kToday).project.tasks.size());
}

// One insert into a plan of n tasks, rescheduled, as each line of an apply script.
void insertOne(const std::string &text)
{
    static std::map<const std::string *, std::shared_ptr<const vs::model::Project>> opened;
    auto &project = opened[&text];
    if (!project)
        project = std::make_shared<const vs::model::Project>(read(text));
    vs::edit::EditSession session(project, true, kToday);
    benchmark::DoNotOptimize(session.edit(vs::edit::EditOp{vs::edit::Insert{}}));
}

const Family kFamilies[] = {
    {"outline levels near 2^31", 20000, outline, readAndDraw},
    {"a link between two summaries", 3000, summaryLink, scheduleExplainAssess},
    {"calendar exceptions", 50000, exceptions, readOnly},
    {"a custom field's value list", 50000, valueList, readOnly},
    {"links into one task", 25000, manyPredecessors, explainTheLast},
    {"huge lags and durations", 20000, hugeSpans, reschedule},
    {"a long tag name", 4 << 20, longName, failToRead},
    {"bare tasks", 250000, bareTasks, readAndReschedule},
    {"one insert, rescheduled", 50000, bareTasks, insertOne},
};

// Keeps each run's time, to print the ratios at the end.
class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    // As in bench_schedule: keep freed memory in the process, so that every run is not
    // also a measure of the kernel handing out fresh pages.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    benchmark::Initialize(&argc, argv);
    // The texts are made once, before any timing.
    static std::map<std::string, std::string> texts;
    for (const Family &family : kFamilies) {
        for (const std::size_t n : {family.size, 2 * family.size}) {
            const std::string name = std::string(family.name) + "/" + std::to_string(n);
            const std::string &text = texts[name] = family.make(n);
            benchmark::RegisterBenchmark(name.c_str(), [&family, &text](benchmark::State &state) {
                for (auto _ : state)
                    family.run(text);
                state.SetBytesProcessed(
                    static_cast<std::int64_t>(state.iterations() * text.size()));
            })->Unit(benchmark::kMillisecond);
        }
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime at twice the size, as a multiple of the time at the size "
                "(2 is linear):\n");
    for (const Family &family : kFamilies) {
        const std::string small = std::string(family.name) + "/" + std::to_string(family.size);
        const std::string large = std::string(family.name) + "/" + std::to_string(2 * family.size);
        if (reporter.times.count(small) && reporter.times.count(large))
            std::printf("  %-32s %6.2f  (%.1f ms -> %.1f ms)\n", family.name,
                        reporter.times[large] / reporter.times[small], reporter.times[small],
                        reporter.times[large]);
    }
    benchmark::Shutdown();
    return 0;
}
