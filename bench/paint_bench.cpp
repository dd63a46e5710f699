// Drawing speed of the Gantt view on a large plan: building the rows, and one
// whole frame of the chart and of the grid at 1600 x 1000. The reference is a
// plain loop that writes every pixel of the same image once, so the figures
// read as "so many image fills".
//
//   bench_paint PLAN-100k.xml

#include "chart/chart_model.h"
#include "chart/columns.h"
#include "chart/rows.h"
#include "model/dates.h"
#include "ui/gantt/taskgrid.h"
#include "ui/gantt/timeline.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "plan_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

struct Plan
{
    vs::chart::ChartModelPtr model;
    vs::schedule::WorkCalendar calendar;
    vs::chart::RowContext context;
    vs::chart::Rows rows;
    std::vector<const vs::chart::ChartRow *> visible;
};

Plan &plan()
{
    static Plan loaded;
    return loaded;
}

// The view defers the rows' texts until a row is drawn; with a sort or a
// column filter every row is labelled up front.
vs::chart::Rows build(const Plan &p, bool deferLabels)
{
    vs::chart::RowContext context = p.context;
    context.deferLabels = deferLabels;
    return vs::chart::buildRows(*p.model, vs::chart::ViewState{}, context);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the application does (see app/main.cpp): a rebuild of 100k rows
    // would otherwise fault in fresh pages every time.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_paint PLAN-100k.xml\n");
        return 2;
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    Plan &p = plan();
    p.model
        = vs::chart::buildChartModel(std::make_shared<const vs::model::Project>(loadPlan(argv[1])));
    p.calendar = vs::schedule::workCalendarOf(*p.model->project);
    p.context.calendar = &p.calendar;
    p.context.dateLabel = [](vs::schedule::Day day) { return vs::model::formatDay(day); };
    p.rows = build(p, false);
    for (const auto &row : p.rows.rows)
        p.visible.push_back(&row);

    for (const bool defer : {true, false}) {
        benchmark::RegisterBenchmark(defer ? "buildRows" : "buildRows (every label)",
                                     [defer](benchmark::State &state) {
                                         for (auto _ : state) {
                                             auto rows = build(plan(), defer);
                                             benchmark::DoNotOptimize(rows.rows.data());
                                         }
                                         state.counters["rows"]
                                             = static_cast<double>(plan().rows.rows.size());
                                     })
            ->Unit(benchmark::kMillisecond);
    }

    benchmark::RegisterBenchmark("fillImage (reference)", [](benchmark::State &state) {
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        for (auto _ : state) {
            for (int y = 0; y < kHeight; ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < kWidth; ++x)
                    line[x] = qRgb(x & 0xff, y & 0xff, 0x80);
            }
            benchmark::DoNotOptimize(image.constBits());
        }
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark("timelineFrame", [](benchmark::State &state) {
        vs::ui::Timeline timeline;
        timeline.resize(kWidth, kHeight);
        vs::ui::TimelineData data;
        data.rows = &plan().visible;
        data.model = plan().model.get();
        data.calendar = &plan().calendar;
        data.scale = vs::chart::ScaleKind::Week;
        timeline.setData(data);
        // Somewhere in the middle of the plan, where links cross the view.
        timeline.setVerticalOffset(static_cast<int>(plan().visible.size() / 2)
                                   * vs::ui::Timeline::kRowHeight);
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        for (auto _ : state) {
            QPainter painter(&image);
            timeline.paintFrame(painter, QRect(0, 0, kWidth, kHeight));
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        }
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark("gridFrame", [](benchmark::State &state) {
        vs::ui::TaskGrid grid;
        grid.resize(kWidth, kHeight);
        const auto columns = vs::chart::gridColumns(*plan().model, false, {});
        grid.gridModel()->reset(&plan().visible, columns.shown, &plan().model->customFields);
        grid.scrollTo(grid.gridModel()->index(static_cast<int>(plan().visible.size() / 2), 0));
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        for (auto _ : state) {
            grid.render(&image);
            benchmark::DoNotOptimize(image.constBits());
        }
    })->Unit(benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
