// Export speed: a PDF of every page of a large plan, and a PNG of a smaller one.
//
//   bench_export PLAN-10k.xml PLAN-1k.xml

#include "chart/chart_model.h"
#include "mspdi/decode.h"
#include "mspdi/reader.h"
#include "qtrender/picture.h"
#include "render/chart_rows.h"
#include "render/forms.h"
#include "render/layout.h"

#include <QGuiApplication>

#include "plan_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Parses the plan, builds its chart model and turns that into export input; both benchmarks call
// this once per file, before any timing, so loading never counts.
vs::render::ExportInput load(const char *path)
{
    const auto model
        = vs::chart::buildChartModel(std::make_shared<const vs::model::Project>(loadPlan(path)));
    return vs::render::exportInputOf(*model);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the QGuiApplication is built, so Qt renders without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_export PLAN-10k.xml PLAN-1k.xml\n");
        return 2;
    }
    // Qt is shown only the program name, so the plan paths in argv are not read as Qt options.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    // Static so the capture-free benchmark lambdas below can use them.
    static const vs::render::ExportInput large = load(argv[1]);
    static const vs::render::ExportInput small = load(argv[2]);

    benchmark::RegisterBenchmark("pdf/10k", [](benchmark::State &state) {
        vs::render::ExportOptions options;
        options.title = "Plan";
        options.paper = "A3";
        options.margins = "narrow"; // within the 400-page limit
        options.pagesWide = 1;
        std::size_t pages = 0;
        std::size_t bytes = 0;
        for (auto _ : state) {
            // Layout is redone each iteration, so the time covers paging as well as writing the
            // PDF.
            const auto plan = vs::render::layOut(large.rows, large.links, options);
            const std::string pdf = vs::render::toPdf(plan, {2027, 1, 1, 0, 0, 0});
            // Kept from the last iteration and reported as counters after the loop; using the
            // results also keeps the work from being optimized away.
            pages = static_cast<std::size_t>(plan.pageCount);
            bytes = pdf.size();
        }
        state.counters["pages"] = static_cast<double>(pages);
        // Decimal megabytes: 2,500,000 bytes shows as 2.5.
        state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("png/1k-first-800-rows", [](benchmark::State &state) {
        vs::render::ExportOptions options;
        options.title = "Plan";
        options.picture = true;
        // One picture holds at most about 880 rows: take the first 800.
        const std::vector<vs::render::InputRow> rows(
            small.rows.begin(),
            small.rows.begin()
                + std::min<std::ptrdiff_t>(800, static_cast<std::ptrdiff_t>(small.rows.size())));
        // The clipped copy of the rows is made once, above the loop; only layout and PNG encoding
        // are timed.
        for (auto _ : state) {
            const auto plan = vs::render::layOut(rows, small.links, options);
            auto png = vs::qtrender::pngBytes(plan);
            benchmark::DoNotOptimize(png.ok());
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
