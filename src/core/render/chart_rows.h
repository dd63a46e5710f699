#pragma once

#include "chart/chart_model.h"
#include "render/layout.h"

#include <vector>

namespace vs::render {

struct ExportInput
{
    std::vector<InputRow> rows;
    std::vector<InputLink> links;
};

// The rows a plain Gantt view shows: every dated task in plan order, every
// summary open, nothing filtered, the critical path coloured.
ExportInput exportInputOf(const chart::ChartModel &model);

} // namespace vs::render
