// The quality assessment and the date explanations on a large plan, each beside
// one scheduleProject run of the same plan measured in the same run (and one
// that builds its input from the plan first): the assessment schedules the plan
// twice, so it should cost about two of them.
//
//   bench_analysis PLAN-100k.xml

#include "analysis/explain.h"
#include "analysis/quality.h"
#include "mspdi/decode.h"
#include "mspdi/reader.h"
#include "schedule/engine.h"

#include "plan_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <malloc.h>

namespace {

constexpr vs::schedule::Day kToday = 20500;

} // namespace

int main(int argc, char **argv)
{
    // As in bench_schedule: keep freed memory in the process, so that every run
    // is not also a measure of the kernel handing out fresh pages.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_analysis PLAN-100k.xml\n");
        return 2;
    }
    static const vs::model::Project plan = loadPlan(argv[1]);
    static const auto input
        = vs::schedule::buildScheduleInput(plan, vs::schedule::workCalendarOf(plan));

    benchmark::RegisterBenchmark("scheduleProject", [](benchmark::State &s) {
        for (auto _ : s) {
            auto result = vs::schedule::scheduleProject(input, kToday);
            benchmark::DoNotOptimize(result.tasks.data());
        }
    })->Unit(benchmark::kMillisecond);
    // The same with its input built from the plan, as both analyses must.
    benchmark::RegisterBenchmark("buildAndSchedule", [](benchmark::State &s) {
        for (auto _ : s) {
            auto result = vs::schedule::scheduleProject(
                vs::schedule::buildScheduleInput(plan, vs::schedule::workCalendarOf(plan)), kToday);
            benchmark::DoNotOptimize(result.tasks.data());
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("assessQuality", [](benchmark::State &s) {
        for (auto _ : s) {
            auto report = vs::analysis::assessQuality(plan, {}, kToday);
            benchmark::DoNotOptimize(report.checks.data());
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("explainDates", [](benchmark::State &s) {
        for (auto _ : s) {
            auto analysis = vs::analysis::explainDates(plan);
            benchmark::DoNotOptimize(analysis.size());
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
