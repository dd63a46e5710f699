#include "render/chart_rows.h"

#include "model/dates.h"
#include "mspdi/predecessors_text.h"
#include "render/draw.h"

#include <cmath>
#include <cstdio>

namespace vs::render {
namespace {

// The bar colour of a row with the critical path shown.
std::string barColour(const chart::ChartTask &row)
{
    if (row.isSummary)
        return "#334155";
    if (row.isCritical)
        return "#ef4444";
    if (!row.slackDays || *row.slackDays <= 0)
        return "#64748b";
    if (*row.slackDays <= 3)
        return "#f59e0b";
    if (*row.slackDays <= 7)
        return "#3b82f6";
    return "#22c55e";
}

std::string daysLabel(double days)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f",
                  static_cast<double>(schedule::roundHalfUp(days * 100)) / 100);
    std::string text = buffer;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text + "d";
}

std::string_view linkKind(std::string_view type)
{
    if (type == "START_TO_START")
        return "s2s";
    if (type == "FINISH_TO_FINISH")
        return "e2e";
    if (type == "START_TO_FINISH")
        return "s2e";
    return "e2s";
}

} // namespace

ExportInput exportInputOf(const chart::ChartModel &model)
{
    ExportInput input;
    const model::Project &project = *model.project;
    const int minutesPerDay = model::dayLengthMinutes(project);
    const mspdi::TaskIdsByUid rowIds = mspdi::taskIdsByUid(project);
    for (const chart::ChartTask &row : model.tasks) {
        if (!row.startDate || !row.dueDate)
            continue;
        const model::Task &task = *row.task;
        InputRow out;
        out.id = task.uid;
        if (row.parentIndex)
            out.parentId = model.tasks[*row.parentIndex].uid();
        out.type = row.isSummary      ? RowType::Summary
                   : task.isMilestone ? RowType::Milestone
                                      : RowType::Task;
        out.start = model::formatDay(*row.startDate);
        out.finish = model::formatDay(*row.dueDate);
        out.rowNumber = task.id;
        out.name = task.name;
        out.color = barColour(row);
        out.progress = task.percentComplete;
        const double days
            = task.isMilestone ? 0 : task.estimatedHours.value_or(0) * 60 / minutesPerDay;
        out.durationLabel = daysLabel(days);
        out.startLabel = footerDate(*row.startDate);
        out.finishLabel = footerDate(*row.dueDate);
        out.predecessors = mspdi::predecessorsText(task, rowIds, minutesPerDay);
        for (std::string_view uid : row.resourceUids) {
            const auto name = model.resourceNameByUid.find(uid);
            std::string shown = name == model.resourceNameByUid.end() || name->second.empty()
                                    ? "Resource " + std::string(uid)
                                    : std::string(name->second);
            out.resourceNames += (out.resourceNames.empty() ? "" : ", ") + shown;
        }
        input.rows.push_back(std::move(out));
    }
    for (const chart::ChartDependency &dependency : model.dependencies)
        input.links.push_back({std::string(dependency.predecessorUid),
                               std::string(dependency.successorUid),
                               std::string(linkKind(dependency.type))});
    return input;
}

} // namespace vs::render
