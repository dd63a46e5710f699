// Resource leveling against building and scheduling the same plan once, which
// any leveler pays at least twice over: before it places anything and again to
// check what its moves leave.
//
//   bench_level PLAN-10k.xml

#include "level/leveler.h"
#include "schedule/engine.h"

#include "plan_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr vs::schedule::Day kToday = 20500;

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_level PLAN-10k.xml\n");
        return 2;
    }
    static const vs::model::Project plan = loadPlan(argv[1]);
    const auto leveling = vs::level::levelResources(plan, kToday);
    std::printf("%zu tasks: %zu resource-weeks past capacity, %zu moves, %zu weeks remain%s\n",
                plan.tasks.size(), leveling.overallocations.size(), leveling.suggestions.size(),
                leveling.remaining.size(), leveling.declined ? " (declined)" : "");

    benchmark::RegisterBenchmark("buildAndSchedule", [](benchmark::State &s) {
        for (auto _ : s) {
            auto result = vs::schedule::scheduleProject(
                vs::schedule::buildScheduleInput(plan, vs::schedule::workCalendarOf(plan)), kToday);
            benchmark::DoNotOptimize(result.tasks.data());
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("levelResources", [](benchmark::State &s) {
        for (auto _ : s) {
            auto result = vs::level::levelResources(plan, kToday);
            benchmark::DoNotOptimize(result.suggestions.data());
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
