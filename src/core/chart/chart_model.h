#pragma once

#include "model/project.h"
#include "model/uid_index.h"
#include "schedule/calendar.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What the grid and the chart draw, derived from the plan after every change.
// Texts are views into the plan's records, which the model keeps alive, so
// building it copies no names.
namespace vs::chart {

struct BaselineSpan
{
    schedule::Day start;
    schedule::Day end;
};

struct ChartTask
{
    model::TaskPtr
        task; // uid, row number (id), title (name), notes, constraint, links, custom values
    std::optional<schedule::Day> startDate;
    std::optional<schedule::Day> dueDate; // a milestone's falls back to its start
    std::string_view status;              // "TODO", "IN_PROGRESS" or "DONE"
    int progress = 0;                     // percent, rounded and clamped to 0..100
    int outlineLevel = 1;
    bool isSummary = false;
    std::optional<std::size_t> parentIndex; // the nearest earlier row with a smaller level
    // Kept per row rather than in maps keyed by uid: the critical ids, the
    // slack days by task, the baseline spans and the resource uids by task.
    bool isCritical = false;
    std::optional<double> slackDays; // round(total slack / day length, 1 decimal)
    std::optional<BaselineSpan> baselineSpan;
    std::span<const std::string_view> resourceUids; // assigned, each once

    const std::string &uid() const { return task->uid; }
    const std::string &rowNumber() const { return task->id; }
    const std::string &title() const { return task->name; }
};

struct ChartDependency
{
    std::string id; // "<predecessor uid>-><successor uid>:<type code>"
    std::string_view predecessorUid;
    std::string_view successorUid;
    std::string_view type; // "FINISH_TO_START" and so on
    double lagDays = 0;
    std::uint32_t successorRow = 0;
    std::uint32_t linkIndex = 0; // in the successor's links
};

struct ChartModel
{
    model::ProjectPtr project; // keeps every view below alive
    std::string_view name;
    std::optional<schedule::Day> startDate;
    std::optional<schedule::Day> endDate;
    std::vector<ChartTask> tasks;
    model::UidIndex rowOfUid;
    std::vector<ChartDependency> dependencies;
    std::vector<ChartDependency> droppedDependencies;
    std::unordered_map<std::string_view, std::string_view> resourceNameByUid;
    std::shared_ptr<const std::vector<std::string_view>>
        resourceStore; // behind the rows' resourceUids
    std::vector<model::CustomFieldPtr> customFields;
    std::vector<std::string> warnings;

    const ChartTask *row(std::string_view uid) const
    {
        const auto at = rowOfUid.find(uid);
        return at ? &tasks[*at] : nullptr;
    }
};

using ChartModelPtr = std::shared_ptr<const ChartModel>;

// With the model of the plan before an edit, rows whose task record is the same
// are reused instead of rebuilt: an edit usually moves a few tasks of thousands.
ChartModelPtr buildChartModel(const model::ProjectPtr &project,
                              const ChartModelPtr &previous = nullptr);

// The same model with other baseline bars: another version's dates while a
// comparison is loaded (task uid -> span; a task not listed has none).
ChartModelPtr withBaselineSpans(const ChartModel &model,
                                const std::unordered_map<std::string, BaselineSpan> &spans);

} // namespace vs::chart
