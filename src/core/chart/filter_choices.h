#pragma once

#include "chart/chart_model.h"
#include "chart/rows.h"

#include <string>
#include <vector>

// What the Filter menu offers for a plan: the assigned resources, the phases
// and the outline levels, with their labels.
namespace vs::chart {

struct FilterChoice
{
    std::string id; // resource uid, summary uid, or the level as text
    std::string label;
};

struct FilterChoices
{
    // "<resource> (<task count>)", by name then uid; empty when nobody is assigned.
    std::vector<FilterChoice> resources;
    // Every summary by name ("Task <row number>" when unnamed), indented by two
    // spaces per level below 1, in plan order.
    std::vector<FilterChoice> phases;
    // "Level 1 only", "Levels 1 to <n>" for each level below the depth that some task
    // has; empty for a flat plan.
    std::vector<FilterChoice> levels;
    int depth = 1;
};

FilterChoices filterChoices(const ChartModel &model);

// A chosen phase that is no longer a summary, or a level no longer below the
// depth, falls back to every phase or every level.
TaskFilter validFilter(const TaskFilter &filter, const FilterChoices &choices);

} // namespace vs::chart
