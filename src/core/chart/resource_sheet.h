#pragma once

#include "chart/chart_model.h"
#include "edit/edit_op.h"
#include "model/project.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The resource sheet's rows and the rules for what its cells show and take.
namespace vs::chart {

enum class RateUnit { Minute, Hour, Day };

// The unit a rate is shown in, from the file's rate-format code.
RateUnit rateUnit(std::optional<int> format);
std::string_view rateSuffix(RateUnit unit); // "/min", "/hr", "/day"

// The per-hour amount in the rate's own unit, and back.
double fromHourly(double hourly, RateUnit unit, int minutesPerDay);
double toHourly(double amount, RateUnit unit, int minutesPerDay);

// At most `decimals` decimals, no trailing zeros: 12.5, 0.3333, 40.
std::string plainAmount(double amount, int decimals);

struct ResourceRow
{
    model::ResourcePtr resource;
    int position = 0;      // from 1
    std::string typeLabel; // "Work", "Material" or "Cost"
    bool work = true;
    bool material = false;
    bool cost = false;
    std::string maxUnits;     // "100%", or empty; work resources only
    std::string standardRate; // "12.5/hr"; the plain amount for material; empty for cost
    std::optional<double> overtimeAmount; // in its own unit
    std::string overtimeSuffix;
    std::optional<double> costPerUse;
    int taskCount = 0;
    std::optional<schedule::Day> start;  // earliest start of its tasks
    std::optional<schedule::Day> finish; // latest finish of its tasks
};

struct ResourceSheet
{
    std::vector<ResourceRow> rows;
    bool showOvertime = false;
    bool showCostPerUse = false;
};

ResourceSheet buildResourceSheet(const model::Project &project, const ChartModel &model);

// "Show the 3 tasks for Ana on the Gantt".
std::string tasksButtonLabel(int count, std::string_view name);
// "4 resources" for the view bar.
std::string resourceCountLabel(std::size_t count);

// A cell's typed text turned into the patch it sends, or the sentence that
// refuses it.
using ResourceEntry = std::variant<edit::ResourcePatch, std::string>;

enum class ResourceField {
    Name,
    Type,
    MaterialLabel,
    Initials,
    Group,
    MaxUnits,
    StandardRate,
    Email
};
ResourceEntry resourceEntry(const ResourceRow &row,
                            ResourceField field,
                            std::string_view text,
                            int minutesPerDay);

} // namespace vs::chart
