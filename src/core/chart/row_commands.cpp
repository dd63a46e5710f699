#include "chart/row_commands.h"

#include <unordered_set>

namespace vs::chart {

namespace {

std::string counted(std::size_t n, std::string_view verb)
{
    return std::string(verb) + " " + std::to_string(n) + (n == 1 ? " task" : " tasks");
}

// One operation alone, several as a labelled batch.
std::optional<edit::EditOp> oneOrBatch(std::vector<edit::EditOp> edits, std::string label)
{
    if (edits.empty())
        return std::nullopt;
    if (edits.size() == 1)
        return std::move(edits.front());
    return edit::EditOp{edit::Batch{std::move(label), std::move(edits)}};
}

} // namespace

std::vector<std::string> outermostSelected(const ChartModel &model,
                                           const std::vector<std::string> &selected)
{
    const std::unordered_set<std::string> chosen(selected.begin(), selected.end());
    std::vector<std::string> out;
    for (const std::string &uid : selected) {
        bool inner = false;
        // Parents come earlier in the plan, so the walk up ends.
        for (const ChartTask *task = model.row(uid); task && task->parentIndex && !inner;) {
            task = &model.tasks[*task->parentIndex];
            inner = chosen.count(task->uid()) > 0;
        }
        if (!inner)
            out.push_back(uid);
    }
    return out;
}

edit::Insert insertTask(const std::vector<std::string> &selected)
{
    edit::Insert op;
    if (!selected.empty()) {
        op.anchorUid = selected.front();
        op.mode = edit::Placement::Before;
    }
    return op;
}

edit::Insert insertBelow(const ChartModel &model, const std::string &uid)
{
    edit::Insert op;
    op.anchorUid = uid;
    op.mode = edit::Placement::After;
    // The task right after a summary in plan order is its first child.
    const auto at = model.rowOfUid.find(uid);
    if (at && model.tasks[*at].isSummary && *at + 1 < model.tasks.size()) {
        op.anchorUid = model.tasks[*at + 1].uid();
        op.mode = edit::Placement::Before;
    }
    return op;
}

edit::Insert addTaskAtEnd(const model::Project &project, std::string name)
{
    edit::Insert op;
    if (!project.tasks.empty())
        op.anchorUid = project.tasks.back()->uid;
    op.mode = edit::Placement::After;
    op.name = std::move(name);
    return op;
}

std::optional<edit::EditOp> deleteTasks(const ChartModel &model,
                                        const std::vector<std::string> &selected)
{
    std::vector<edit::EditOp> edits;
    for (const std::string &uid : outermostSelected(model, selected))
        edits.emplace_back(edit::Delete{uid});
    const std::size_t n = edits.size();
    return oneOrBatch(std::move(edits), "Delete " + std::to_string(n) + " tasks");
}

std::optional<edit::EditOp>
shiftTasks(const ChartModel &model, const std::vector<std::string> &selected, bool indent)
{
    std::vector<edit::EditOp> edits;
    for (const std::string &uid : outermostSelected(model, selected)) {
        if (indent)
            edits.emplace_back(edit::Indent{uid});
        else
            edits.emplace_back(edit::Outdent{uid});
    }
    const std::size_t n = edits.size();
    return oneOrBatch(std::move(edits), counted(n, indent ? "Indent" : "Outdent"));
}

std::optional<edit::EditOp> clearConstraints(const ChartModel &model,
                                             const std::vector<std::string> &selected)
{
    std::vector<edit::EditOp> edits;
    for (const std::string &uid : selected)
        if (const ChartTask *task = model.row(uid); task && task->task->constraintType)
            edits.emplace_back(edit::SetConstraint{uid, std::nullopt, std::nullopt});
    return oneOrBatch(std::move(edits), "Change constraint");
}

} // namespace vs::chart
