#pragma once

#include "analysis/explain.h"
#include "analysis/explain_text.h"
#include "model/project.h"

#include <memory>

namespace vs::ui {

// Why each task of one version of the plan starts when it does: worked out
// once per version on the worker pool and shared by the chart's tooltips, the
// task path and the task details.
struct PlanExplanations
{
    model::ProjectPtr project;
    analysis::DriverAnalysis drivers;
    std::unique_ptr<analysis::TaskNames> names; // views the project above
};

} // namespace vs::ui
