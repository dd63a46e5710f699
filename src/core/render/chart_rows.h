#pragma once

#include "chart/chart_model.h"
#include "chart/rows.h"
#include "render/layout.h"

#include <vector>

namespace vs::render {

struct ExportInput
{
    std::vector<InputRow> rows;
    std::vector<InputLink> links;
};

// The rows the view shows, as the renderer takes them (collapsed summaries are
// opened: an export shows every row the filters keep).
ExportInput exportInputOf(const chart::ChartModel &model, const std::vector<chart::ChartRow> &rows);

// The rows a plain Gantt view shows: every dated task in plan order, nothing
// filtered, the critical path coloured.
ExportInput exportInputOf(const chart::ChartModel &model);

} // namespace vs::render
