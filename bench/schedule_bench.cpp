// Scheduling speed against the floor any critical-path pass pays: a plain Kahn
// topological sort of the same task graph, measured in the same run.
//
//   bench_schedule PLAN-100k.xml PLAN-10k.xml

#include "chart/chart_model.h"
#include "edit/session.h"
#include "mspdi/decode.h"
#include "mspdi/reader.h"
#include "schedule/engine.h"
#include "schedule/reschedule.h"

#include "plan_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <malloc.h>

namespace {

// A fixed day used by every schedule, reschedule and edit session, so every run computes against
// the same date.
constexpr vs::schedule::Day kToday = 20500;

// The graph as the engine sees it, one edge per pair of leaves a link joins,
// then sorted.
void kahn(benchmark::State &state, const vs::schedule::ScheduleInput &input)
{
    // The adjacency lists are rebuilt inside the timed loop, so each iteration pays for building
    // the graph as well as sorting it.
    for (auto _ : state) {
        const std::size_t n = input.tasks.size();
        std::vector<std::vector<std::uint32_t>> successors(n);
        std::vector<std::uint32_t> inDegree(n, 0);
        for (const auto &link : input.links) {
            // Each link owns a run of fromRanges entries, each naming a run of predecessor task
            // indices, and every predecessor pairs with every task in link.to: two predecessors
            // and three successors give six edges.
            for (std::uint32_t r = link.fromFirst; r < link.fromEnd; ++r) {
                for (std::uint32_t p = input.fromRanges[r].first; p < input.fromRanges[r].end;
                     ++p) {
                    for (std::uint32_t s = link.to.first; s < link.to.end; ++s) {
                        // Where the two ranges overlap, the self pair is skipped, since a
                        // self-edge would keep that task's in-degree above zero for good.
                        if (p == s)
                            continue;
                        successors[p].push_back(s);
                        ++inDegree[s];
                    }
                }
            }
        }
        std::vector<std::uint32_t> order;
        order.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (inDegree[i] == 0)
                order.push_back(static_cast<std::uint32_t>(i));
        }
        // order serves as the queue: head walks forward while newly freed tasks are appended, and
        // tasks on a cycle never reach zero, so they are left out.
        for (std::size_t head = 0; head < order.size(); ++head) {
            for (const std::uint32_t s : successors[order[head]]) {
                if (--inDegree[s] == 0)
                    order.push_back(s);
            }
        }
        benchmark::DoNotOptimize(order.data());
    }
}

void scheduleProject(benchmark::State &state, const vs::schedule::ScheduleInput &input)
{
    for (auto _ : state) {
        // The input is built once outside the loop, so only the engine's pass is timed.
        auto result = vs::schedule::scheduleProject(input, kToday);
        benchmark::DoNotOptimize(result.tasks.data());
    }
}

// The interactive case: the plan as the editor holds it (already rescheduled),
// one task's duration changed, then the whole plan rescheduled.
void rescheduleAfterEdit(benchmark::State &state, const vs::model::Project &settled)
{
    // The copied task list holds the same task pointers as settled, so the chosen task is copied
    // and its pointer replaced, which leaves settled unchanged; a task with no estimate goes from
    // 8 to 24 hours.
    vs::model::Project edited = settled;
    for (auto &task : edited.tasks) {
        if (!task->isSummary && !task->isMilestone && task->percentComplete == 0) {
            auto longer = std::make_shared<vs::model::Task>(*task);
            longer->estimatedHours = longer->estimatedHours.value_or(8) + 16;
            task = longer;
            break;
        }
    }
    // Each iteration reschedules the same edited plan, so every pass sees identical input.
    for (auto _ : state) {
        auto result = vs::schedule::reschedule(edited, kToday);
        benchmark::DoNotOptimize(result.project.tasks.data());
    }
}

// What the user waits for after typing a duration: the edit, the reschedule,
// the list of moved tasks and the chart model, through the edit session.
void editDuration(benchmark::State &state, const vs::model::Project &settled)
{
    // The first leaf that has not started and has a predecessor, so the edit can push later tasks
    // along.
    std::string uid;
    for (const auto &task : settled.tasks) {
        if (!task->isSummary && !task->isMilestone && task->percentComplete == 0
            && !task->predecessorLinks.empty()) {
            uid = task->uid;
            break;
        }
    }
    vs::edit::EditSession session(std::make_shared<const vs::model::Project>(settled), true,
                                  kToday);
    // Built before timing so that the first iteration, like every later one, has a previous model
    // to pass in.
    vs::chart::ChartModelPtr model = vs::chart::buildChartModel(session.project());
    int days = 3;
    for (auto _ : state) {
        // Alternates between 3 and 7 days, so each edit sets a value different from the one before
        // it.
        days = days == 3 ? 7 : 3;
        session.edit(vs::edit::SetDuration{uid, static_cast<double>(days)});
        // What the window derives of each version.
        model = vs::chart::buildChartModel(session.project(), model);
        benchmark::DoNotOptimize(model.get());
    }
}

void reschedule(benchmark::State &state, const vs::model::Project &project)
{
    for (auto _ : state) {
        auto result = vs::schedule::reschedule(project, kToday);
        benchmark::DoNotOptimize(result.project.tasks.data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Keeps freed memory inside the process, so iterations do not pay for fresh pages each time
    // they allocate.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    benchmark::Initialize(&argc, argv);
    // Checked after Initialize, which removes the library's own flags from argv, so only the two
    // plan paths remain.
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_schedule PLAN-100k.xml PLAN-10k.xml\n");
        return 2;
    }
    // Static so that the capture-free lambdas below can refer to them while the benchmarks run.
    static const vs::model::Project large = loadPlan(argv[1]);
    static const vs::model::Project small = loadPlan(argv[2]);
    static const auto largeInput
        = vs::schedule::buildScheduleInput(large, vs::schedule::workCalendarOf(large));
    static const auto smallInput
        = vs::schedule::buildScheduleInput(small, vs::schedule::workCalendarOf(small));
    std::printf("large plan: %zu leaves, %zu links\n", largeInput.tasks.size(),
                largeInput.links.size());

    benchmark::RegisterBenchmark("kahn/large", [](benchmark::State &s) {
        kahn(s, largeInput);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scheduleProject/large", [](benchmark::State &s) {
        scheduleProject(s, largeInput);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("kahn/small", [](benchmark::State &s) {
        kahn(s, smallInput);
    })->Unit(benchmark::kMillisecond);
    // Times only the preparation of the engine's input, on the small plan.
    benchmark::RegisterBenchmark("buildScheduleInput/small", [](benchmark::State &s) {
        for (auto _ : s) {
            auto input
                = vs::schedule::buildScheduleInput(small, vs::schedule::workCalendarOf(small));
            benchmark::DoNotOptimize(input.tasks.data());
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scheduleProject/small", [](benchmark::State &s) {
        scheduleProject(s, smallInput);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("reschedule/small", [](benchmark::State &s) {
        reschedule(s, small);
    })->Unit(benchmark::kMillisecond);
    // Rescheduled once, so the edit benchmarks start from a plan that is already settled.
    static const vs::model::Project settled = vs::schedule::reschedule(small, kToday).project;
    benchmark::RegisterBenchmark("rescheduleAfterEdit/small", [](benchmark::State &s) {
        rescheduleAfterEdit(s, settled);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("chartModel/small", [](benchmark::State &s) {
        // The shared project is made once outside the loop, so only building the model is timed.
        const auto project = std::make_shared<const vs::model::Project>(settled);
        for (auto _ : s)
            benchmark::DoNotOptimize(vs::chart::buildChartModel(project).get());
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("editDuration/small", [](benchmark::State &s) {
        editDuration(s, settled);
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
