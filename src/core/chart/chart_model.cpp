#include "chart/chart_model.h"

#include "model/dates.h"
#include "model/outline.h"

#include <algorithm>

namespace vs::chart {

ChartModelPtr buildChartModel(const model::ProjectPtr &projectPtr)
{
    const model::Project &project = *projectPtr;
    auto chart = std::make_shared<ChartModel>();
    chart->project = projectPtr;
    chart->name = project.name;
    chart->startDate = model::dayNumber(project.startDate);
    chart->endDate = model::dayNumber(project.endDate);
    chart->customFields = project.extendedAttributes;
    const int minutesPerDay = model::dayLengthMinutes(project);

    const model::TaskList &tasks = project.tasks;
    const std::size_t n = tasks.size();
    chart->tasks.resize(n);
    chart->rowOfUid = model::UidIndex(n);
    std::vector<std::size_t> openAt; // the last row seen at each depth, for parents
    for (std::size_t i = 0; i < n; ++i) {
        const model::TaskPtr &task = tasks[i];
        ChartTask &row = chart->tasks[i];
        row.task = task;
        row.outlineLevel = task->outlineLevel > 0 ? task->outlineLevel : 1;
        row.isSummary = i + 1 < n && tasks[i + 1]->outlineLevel > task->outlineLevel;
        row.startDate = task->start ? model::dayNumber(*task->start) : std::nullopt;
        row.dueDate = task->finish ? model::dayNumber(*task->finish) : std::nullopt;
        if (task->isMilestone && !row.dueDate)
            row.dueDate = row.startDate;
        row.status = task->percentComplete >= 100 ? "DONE"
                     : task->percentComplete > 0  ? "IN_PROGRESS"
                                                  : "TODO";
        row.progress = std::clamp(task->percentComplete, 0, 100);
        while (!openAt.empty() && tasks[openAt.back()]->outlineLevel >= task->outlineLevel)
            openAt.pop_back();
        if (!openAt.empty())
            row.parentIndex = openAt.back();
        openAt.push_back(i);
        chart->rowOfUid.insert(task->uid, static_cast<std::uint32_t>(i));

        row.isCritical = task->isCritical;
        if (task->totalSlackMinutes)
            row.slackDays = static_cast<double>(schedule::roundHalfUp(
                                static_cast<double>(*task->totalSlackMinutes) / minutesPerDay * 10))
                            / 10;
        auto baselineStart
            = task->baselineStart ? model::dayNumber(*task->baselineStart) : std::nullopt;
        auto baselineEnd
            = task->baselineFinish ? model::dayNumber(*task->baselineFinish) : std::nullopt;
        if (task->isMilestone) {
            if (!baselineStart)
                baselineStart = baselineEnd;
            if (!baselineEnd)
                baselineEnd = baselineStart;
        }
        if (baselineStart && baselineEnd)
            row.baselineSpan = BaselineSpan{*baselineStart, *baselineEnd};
    }

    for (std::size_t s = 0; s < n; ++s) {
        const model::Task &successor = *tasks[s];
        for (const model::PredecessorLink &link : successor.predecessorLinks) {
            ChartDependency dependency;
            dependency.id = link.predecessorUid + "->" + successor.uid + ":"
                            + std::string(model::linkTypeName(link.type));
            dependency.predecessorUid = link.predecessorUid;
            dependency.successorUid = successor.uid;
            dependency.type = model::dependencyTypeName(link.type);
            dependency.lagDays = link.lagMinutes
                                     ? static_cast<double>(*link.lagMinutes) / minutesPerDay
                                     : link.lagDays;
            (chart->rowOfUid.find(link.predecessorUid) ? chart->dependencies
                                                       : chart->droppedDependencies)
                .push_back(std::move(dependency));
        }
    }
    if (const std::size_t dropped = chart->droppedDependencies.size()) {
        chart->warnings.push_back(
            std::to_string(dropped)
            + (dropped == 1 ? " dependency pointed at a task the file does not contain and "
                              "was not drawn."
                            : " dependencies pointed at a task the file does not contain "
                              "and were not drawn."));
    }

    for (const model::ResourcePtr &resource : project.resources)
        chart->resourceNameByUid.emplace(resource->uid, resource->name);
    for (const model::AssignmentPtr &assignment : project.assignments) {
        const auto resource = chart->resourceNameByUid.find(assignment->resourceUid);
        const auto row = chart->rowOfUid.find(assignment->taskUid);
        if (resource == chart->resourceNameByUid.end() || !row)
            continue;
        std::vector<std::string_view> &uids = chart->tasks[*row].resourceUids;
        if (std::find(uids.begin(), uids.end(), resource->first) == uids.end())
            uids.push_back(resource->first);
    }
    return chart;
}

} // namespace vs::chart
