// Version compare on a large plan: the plan against a copy in which about 5 %
// of the leaves changed (dates moved, durations, names, links, a few tasks
// removed and added), beside reading the plan from its file, measured in the
// same run. Compare indexes both versions and explains both, so it should cost
// a small multiple of one read, and grow linearly with the plan.
//
//   bench_compare PLAN-100k.xml

#include "analysis/compare.h"
#include "model/outline.h"
#include "mspdi/decode.h"
#include "mspdi/reader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <malloc.h>

namespace {

std::string readBytes(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

vs::model::Project parse(const std::string &bytes)
{
    auto project = vs::mspdi::readProject(vs::mspdi::decodeFileBytes(bytes));
    if (!project) {
        std::fprintf(stderr, "%s\n", project.error().message.c_str());
        std::exit(1);
    }
    return std::move(project).value();
}

// Every 20th leaf changes one way or another, in turn.
vs::model::Project edited(const vs::model::Project &plan)
{
    vs::model::Project copy = plan;
    vs::model::TaskList tasks;
    std::size_t leaf = 0;
    for (std::size_t i = 0; i < plan.tasks.size(); ++i) {
        const auto &task = plan.tasks[i];
        if (vs::model::isSummaryAt(plan.tasks, i) || leaf++ % 20 != 0) {
            tasks.push_back(task);
            continue;
        }
        auto changed = std::make_shared<vs::model::Task>(*task);
        switch ((leaf / 20) % 5) {
        case 0:
            if (changed->finish && changed->finish->size() >= 10)
                changed->finish = "2031-01-06" + std::string(changed->finish->substr(10));
            break;
        case 1: changed->estimatedHours = changed->estimatedHours.value_or(8) + 8; break;
        case 2: changed->name += " (revised)"; break;
        case 3: changed->predecessorLinks.clear(); break;
        case 4:
            changed->uid = "new-" + changed->uid; // removed and added
            break;
        }
        tasks.push_back(std::move(changed));
    }
    copy.tasks = std::move(tasks);
    return copy;
}

} // namespace

int main(int argc, char **argv)
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_compare PLAN-100k.xml\n");
        return 2;
    }
    static const std::string bytes = readBytes(argv[1]);
    static const vs::model::Project a = parse(bytes);
    static const vs::model::Project b = edited(a);

    benchmark::RegisterBenchmark("readProject", [](benchmark::State &s) {
        for (auto _ : s) {
            auto project = parse(bytes);
            benchmark::DoNotOptimize(project.tasks.data());
        }
    })->Unit(benchmark::kMillisecond);
    for (const auto method :
         {vs::analysis::MatchMethod::Uid, vs::analysis::MatchMethod::OutlinePathAndName}) {
        const std::string name
            = "compareVersions/" + std::string(vs::analysis::matchMethodName(method));
        benchmark::RegisterBenchmark(name.c_str(), [method](benchmark::State &s) {
            for (auto _ : s) {
                auto result = vs::analysis::compareVersions(a, b, method);
                benchmark::DoNotOptimize(result.tasks.data());
            }
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("baselineSpansFromVersion", [](benchmark::State &s) {
        for (auto _ : s) {
            auto spans
                = vs::analysis::baselineSpansFromVersion(a, b, vs::analysis::MatchMethod::Uid);
            benchmark::DoNotOptimize(spans.size());
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
