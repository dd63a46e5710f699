// Reading speed of schedule files against pugixml's DOM parse of the same bytes,
// measured in the same run so the ratio means the same on a busy machine.
//
//   bench_read FILE...            Google Benchmark over each file
//   bench_read --peak FILE        read once and print peak memory / file size

#include "edit/session.h"
#include "model/dates.h"
#include "model/outline.h"
#include "mspdi/decode.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"
#include "xml/document.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {

std::string fileBytes(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void pugixmlParse(benchmark::State &state, const std::string &bytes)
{
    for (auto _ : state) {
        pugi::xml_document document;
        const auto result = document.load_buffer(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(result.status);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void xmlParse(benchmark::State &state, const std::string &bytes)
{
    for (auto _ : state) {
        auto document = vs::xml::Document::parse(bytes);
        benchmark::DoNotOptimize(document.ok());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void fullRead(benchmark::State &state, const std::string &bytes)
{
    for (auto _ : state) {
        // As the application does: the bytes read from disk become the text.
        state.PauseTiming();
        std::string copy = bytes;
        state.ResumeTiming();
        // The plan keeps the text for its save: handed over, as the application does.
        auto project = vs::mspdi::readProject(vs::mspdi::decodeFileBytes(std::move(copy)));
        benchmark::DoNotOptimize(project.ok());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void writeProject(benchmark::State &state, const std::string &bytes)
{
    // Unedited: every record is written back as the file had it.
    const auto project = vs::mspdi::readProject(vs::mspdi::decodeFileBytes(bytes));
    std::size_t written = 0;
    for (auto _ : state) {
        const std::string text = vs::mspdi::writeProject(*project);
        written = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

// After one change of duration near the start of the plan, and the reschedule: the tasks that
// moved, their assignments and summaries are rebuilt from their markup.
void writeEditedProject(benchmark::State &state, const std::string &bytes)
{
    auto read = vs::mspdi::readProject(vs::mspdi::decodeFileBytes(bytes));
    const auto opened = std::make_shared<const vs::model::Project>(std::move(read).value());
    vs::edit::EditSession session(opened, true, *vs::model::dayNumber("2025-01-06"));
    for (std::size_t i = 0; i < opened->tasks.size(); ++i) {
        if (vs::model::isSummaryAt(opened->tasks, i) || opened->tasks[i]->isMilestone)
            continue;
        session.edit(vs::edit::SetDuration{opened->tasks[i]->uid, 40});
        break;
    }
    std::size_t written = 0;
    for (auto _ : state) {
        const std::string text = vs::mspdi::writeProject(*session.project());
        written = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

int peak(const char *path)
{
    std::string bytes = fileBytes(path);
    const std::size_t size = bytes.size();
    {
        auto project = vs::mspdi::readProject(vs::mspdi::decodeFileBytes(std::move(bytes)));
        if (!project) {
            std::fprintf(stderr, "%s\n", project.error().message.c_str());
            return 1;
        }
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is in KiB and includes the file bytes held in memory.
    std::printf("file %.1f MB, peak resident %.1f MB, ratio %.2f\n", size / 1e6,
                after.ru_maxrss * 1024.0 / 1e6,
                after.ru_maxrss * 1024.0 / static_cast<double>(size));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0)
        return peak(argv[2]);
    // Keep freed memory in the process: otherwise each iteration's first touch of
    // fresh pages dominates, and that cost swings wildly on a virtual machine.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    benchmark::Initialize(&argc, argv);
    static std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        files.push_back(fileBytes(argv[i]));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = std::string(
            std::strrchr(argv[i + 1], '/') ? std::strrchr(argv[i + 1], '/') + 1 : argv[i + 1]);
        const std::string &bytes = files[i];
        benchmark::RegisterBenchmark(("pugixml_parse/" + name).c_str(), [&bytes](
                                                                            benchmark::State &s) {
            pugixmlParse(s, bytes);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("xml_parse/" + name).c_str(), [&bytes](benchmark::State &s) {
            xmlParse(s, bytes);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("write_project/" + name).c_str(), [&bytes](
                                                                            benchmark::State &s) {
            writeProject(s, bytes);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("read_project/" + name).c_str(), [&bytes](
                                                                           benchmark::State &s) {
            fullRead(s, bytes);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("write_edited_project/" + name).c_str(),
            [&bytes](benchmark::State &s) { writeEditedProject(s, bytes); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
