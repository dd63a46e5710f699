/*
 * Builds the chart's view of a project: one row per task with its days, status, slack and baseline
 * span, plus the drawn and dropped dependency links and each row's resources. A full build makes
 * rows in task order, finds parents from outline levels, then builds links and resources. When the
 * previous model has the same rows, resources, assignments, fields and day length, its rows and
 * indexes are copied and only the replaced task records are refilled. Links are rebuilt only if
 * some replaced record's links changed. `withBaselineSpans` copies a model and replaces its
 * baseline bars.
 */
#include "chart/chart_model.h"

#include "model/dates.h"
#include "model/outline.h"

#include <algorithm>

namespace vs::chart {
namespace {

// The row's facts that come from its own record.
void fillFromRecord(ChartTask &row, const model::TaskPtr &task, int minutesPerDay)
{
    row.task = task;
    // Outline levels of 0 or below are treated as level 1.
    row.outlineLevel = task->outlineLevel > 0 ? task->outlineLevel : 1;
    row.startDate = task->start ? model::dayNumber(*task->start) : std::nullopt;
    row.dueDate = task->finish ? model::dayNumber(*task->finish) : std::nullopt;
    // A milestone with no finish is drawn on its start day.
    if (task->isMilestone && !row.dueDate)
        row.dueDate = row.startDate;
    // Status uses the raw percent, while `progress` is clamped to 0..100.
    row.status = task->percentComplete >= 100 ? "DONE"
                 : task->percentComplete > 0  ? "IN_PROGRESS"
                                              : "TODO";
    row.progress = std::clamp(task->percentComplete, 0, 100);
    row.isCritical = task->isCritical;
    row.slackDays.reset();
    // Slack is shown in days rounded half up to one decimal. For example, 100 minutes on a
    // 480-minute day is 0.208, times 10 is 2.08, rounded to 2, giving 0.2.
    if (task->totalSlackMinutes)
        row.slackDays = static_cast<double>(schedule::roundHalfUp(
                            static_cast<double>(*task->totalSlackMinutes) / minutesPerDay * 10))
                        / 10;
    auto baselineStart
        = task->baselineStart ? model::dayNumber(*task->baselineStart) : std::nullopt;
    auto baselineEnd
        = task->baselineFinish ? model::dayNumber(*task->baselineFinish) : std::nullopt;
    // A milestone with only one baseline date uses it for both ends.
    if (task->isMilestone) {
        if (!baselineStart)
            baselineStart = baselineEnd;
        if (!baselineEnd)
            baselineEnd = baselineStart;
    }
    // The span is reset because reused rows would otherwise keep the old bar when the record lost
    // its baseline.
    row.baselineSpan.reset();
    if (baselineStart && baselineEnd)
        row.baselineSpan = BaselineSpan{*baselineStart, *baselineEnd};
}

// Walks every task's predecessor links in order. The successor's row and link index are stored so
// a later reuse can read the link again from a replaced record. Lag in minutes, when present, wins
// over `lagDays`, converted by the day length.
void buildDependencies(ChartModel &chart, int minutesPerDay)
{
    const model::TaskList &tasks = chart.project->tasks;
    for (std::size_t s = 0; s < tasks.size(); ++s) {
        const model::Task &successor = *tasks[s];
        for (std::size_t l = 0; l < successor.predecessorLinks.size(); ++l) {
            const model::PredecessorLink &link = successor.predecessorLinks[l];
            ChartDependency dependency;
            // For example, "A->B:" followed by the link type's name, so two links between the same
            // tasks with different types get different ids.
            dependency.id = link.predecessorUid + "->" + successor.uid + ":"
                            + std::string(model::linkTypeName(link.type));
            dependency.predecessorUid = link.predecessorUid;
            dependency.successorUid = successor.uid;
            dependency.type = model::dependencyTypeName(link.type);
            dependency.lagDays = link.lagMinutes
                                     ? static_cast<double>(*link.lagMinutes) / minutesPerDay
                                     : link.lagDays;
            dependency.successorRow = static_cast<std::uint32_t>(s);
            dependency.linkIndex = static_cast<std::uint32_t>(l);
            (chart.rowOfUid.find(link.predecessorUid) ? chart.dependencies
                                                      : chart.droppedDependencies)
                .push_back(std::move(dependency));
        }
    }
    // The warning counts links whose predecessor uid is not in `rowOfUid`; those links are kept
    // apart and not drawn.
    if (const std::size_t dropped = chart.droppedDependencies.size()) {
        chart.warnings.push_back(
            std::to_string(dropped)
            + (dropped == 1 ? " dependency pointed at a task the file does not contain and was "
                              "not drawn."
                            : " dependencies pointed at a task the file does not contain and "
                              "were not drawn."));
    }
}

// Needs `rowOfUid` and the rows to be complete. Assignments naming an unknown resource or task are
// skipped, and a resource assigned twice to one task is listed once.
void buildResources(ChartModel &chart)
{
    const model::Project &project = *chart.project;
    for (const model::ResourcePtr &resource : project.resources)
        chart.resourceNameByUid.emplace(resource->uid, resource->name);
    // Every row's resource uids, one run each in a shared store.
    std::vector<std::vector<std::string_view>> perRow(chart.tasks.size());
    for (const model::AssignmentPtr &assignment : project.assignments) {
        const auto resource = chart.resourceNameByUid.find(assignment->resourceUid);
        const auto row = chart.rowOfUid.find(assignment->taskUid);
        if (resource == chart.resourceNameByUid.end() || !row)
            continue;
        std::vector<std::string_view> &uids = perRow[*row];
        // The stored views are of the name map's keys, not of the assignment's text.
        if (std::find(uids.begin(), uids.end(), resource->first) == uids.end())
            uids.push_back(resource->first);
    }
    // Each row's start and length in the store are recorded first, and the spans are only made
    // after every insert, since an insert can reallocate the store and move earlier elements.
    auto store = std::make_shared<std::vector<std::string_view>>();
    std::vector<std::pair<std::size_t, std::size_t>> runs(chart.tasks.size());
    for (std::size_t i = 0; i < perRow.size(); ++i) {
        runs[i] = {store->size(), perRow[i].size()};
        store->insert(store->end(), perRow[i].begin(), perRow[i].end());
    }
    for (std::size_t i = 0; i < perRow.size(); ++i)
        chart.tasks[i].resourceUids
            = std::span<const std::string_view>(store->data() + runs[i].first, runs[i].second);
    // The chart keeps the store alive; every row's `resourceUids` points into it.
    chart.resourceStore = std::move(store);
}

// Whether the rows of `previous` can stand for this plan where records are the
// same: the same rows in the same order and levels, with the same resources,
// assignments, fields and day length.
bool reusable(const model::Project &project, const ChartModel &previous, std::vector<bool> &same)
{
    const model::Project &before = *previous.project;
    const std::size_t n = project.tasks.size();
    // The lists are compared element by element, so for pointer elements they must hold the same
    // records, not just equal ones.
    if (before.tasks.size() != n || before.resources != project.resources
        || before.assignments != project.assignments
        || before.extendedAttributes != project.extendedAttributes
        || model::dayLengthMinutes(before) != model::dayLengthMinutes(project))
        return false;
    // `same[i]` is true when the row's record is the very same one. A replaced record must keep
    // its uid and level, or nothing is reused. `same` is only complete when this returns true.
    same.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (project.tasks[i] == before.tasks[i]) {
            same[i] = true;
            continue;
        }
        const model::Task &now = *project.tasks[i];
        const model::Task &was = *before.tasks[i];
        if (now.uid != was.uid || now.outlineLevel != was.outlineLevel)
            return false;
    }
    return true;
}

} // namespace

// `previous` may be null; the reuse path is only tried when it has a project and `reusable`
// agrees.
ChartModelPtr buildChartModel(const model::ProjectPtr &projectPtr, const ChartModelPtr &previous)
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

    std::vector<bool> same;
    if (previous && previous->project && reusable(project, *previous, same)) {
        // Rows, indexes, the resource store, links and warnings are copied from the previous
        // model; the loop below then refreshes only the rows whose record was replaced.
        chart->tasks = previous->tasks;
        chart->rowOfUid = previous->rowOfUid;
        chart->resourceNameByUid = previous->resourceNameByUid;
        chart->resourceStore = previous->resourceStore;
        chart->dependencies = previous->dependencies;
        chart->droppedDependencies = previous->droppedDependencies;
        chart->warnings = previous->warnings;
        bool linksChanged = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (same[i])
                continue;
            fillFromRecord(chart->tasks[i], tasks[i], minutesPerDay);
            chart->rowOfUid.rebind(tasks[i]->uid);
            // Only replaced records are compared, because an unchanged record has the same links.
            linksChanged
                = linksChanged
                  || tasks[i]->predecessorLinks != previous->project->tasks[i]->predecessorLinks;
        }
        // All links and their warning are rebuilt together, since the dropped count feeds the
        // warning.
        if (linksChanged) {
            chart->dependencies.clear();
            chart->droppedDependencies.clear();
            chart->warnings.clear();
            buildDependencies(*chart, minutesPerDay);
        } else {
            // The same links, now held by the replaced records.
            for (auto *list : {&chart->dependencies, &chart->droppedDependencies}) {
                for (ChartDependency &dependency : *list) {
                    if (same[dependency.successorRow])
                        continue;
                    const model::Task &successor = *tasks[dependency.successorRow];
                    dependency.successorUid = successor.uid;
                    dependency.predecessorUid
                        = successor.predecessorLinks[dependency.linkIndex].predecessorUid;
                }
            }
        }
        return chart;
    }

    chart->tasks.resize(n);
    chart->rowOfUid = model::UidIndex(n);
    // A stack of open ancestors: rows at the same or a deeper level are popped, so the top is the
    // parent. For levels 1, 2, 3, 2 the last row pops rows 2 and 1, and its parent is row 0.
    std::vector<std::size_t> openAt; // the last row seen at each depth, for parents
    for (std::size_t i = 0; i < n; ++i) {
        const model::TaskPtr &task = tasks[i];
        ChartTask &row = chart->tasks[i];
        fillFromRecord(row, task, minutesPerDay);
        // A row is a summary when the next row is deeper. For levels 1, 2, 2, row 0 is the only
        // summary, and the last row never is.
        row.isSummary = i + 1 < n && tasks[i + 1]->outlineLevel > task->outlineLevel;
        while (!openAt.empty() && tasks[openAt.back()]->outlineLevel >= task->outlineLevel)
            openAt.pop_back();
        if (!openAt.empty())
            row.parentIndex = openAt.back();
        openAt.push_back(i);
        chart->rowOfUid.insert(task->uid, static_cast<std::uint32_t>(i));
    }
    // Links and resources come after the loop, because both look up rows in the finished
    // `rowOfUid`.
    buildDependencies(*chart, minutesPerDay);
    buildResources(*chart);
    return chart;
}

// Works on a copy, so the given model is left unchanged. Every row's span is replaced, and rows
// with no entry in `spans` lose their bar.
ChartModelPtr withBaselineSpans(const ChartModel &model,
                                const std::unordered_map<std::string, BaselineSpan> &spans)
{
    auto copy = std::make_shared<ChartModel>(model);
    for (ChartTask &task : copy->tasks) {
        const auto span = spans.find(task.uid());
        task.baselineSpan
            = span == spans.end() ? std::nullopt : std::optional<BaselineSpan>(span->second);
    }
    return copy;
}

} // namespace vs::chart
