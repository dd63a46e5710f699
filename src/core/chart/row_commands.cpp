/*
 * Turns the grid's row commands into edit operations over the chart model. outermostSelected is
 * the shared first step: it drops each selected task that lies under another selected one and puts
 * the rest in plan order, so delete, indent, outdent and the delete prompt act once per subtree.
 * Several operations are wrapped by oneOrBatch into one labelled batch, and the insert builders
 * only choose an anchor uid and a placement before or after it.
 */
#include "chart/row_commands.h"

#include "model/outline.h"

#include <algorithm>
#include <unordered_set>

namespace vs::chart {

namespace {

// Labels such as "Indent 1 task" or "Outdent 3 tasks", with the count between the verb and the
// noun.
std::string counted(std::size_t n, std::string_view verb)
{
    return std::string(verb) + " " + std::to_string(n) + (n == 1 ? " task" : " tasks");
}

// One operation alone, several as a labelled batch.
std::optional<edit::EditOp> oneOrBatch(std::vector<edit::EditOp> edits, std::string label)
{
    // An empty list gives no operation, so callers send nothing when no selected uid is in the
    // chart.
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
    // A set for the ancestor test, so each step up the outline is one hash lookup instead of a
    // scan of the selection.
    const std::unordered_set<std::string> chosen(selected.begin(), selected.end());
    std::vector<std::string> out;
    for (const std::string &uid : selected) {
        bool inner = false;
        // Parents come earlier in the plan, so the walk up ends.
        for (const ChartTask *task = model.row(uid); task && task->parentIndex && !inner;) {
            task = &model.tasks[*task->parentIndex];
            inner = chosen.count(task->uid()) > 0;
        }
        // Uids the chart no longer has are dropped here, which is what lets the sort below
        // dereference its rowOfUid lookups.
        if (!inner && model.row(uid))
            out.push_back(uid);
    }
    // Rows may be sorted; outline commands act in plan order, so that a batch
    // means the same whatever the sort.
    std::sort(out.begin(), out.end(), [&model](const std::string &a, const std::string &b) {
        // rowOfUid gives each uid's index in plan order; both lookups find a row because only uids
        // with a row were kept.
        return *model.rowOfUid.find(a) < *model.rowOfUid.find(b);
    });
    return out;
}

std::optional<DeletePrompt> deletePrompt(const ChartModel &model,
                                         const std::vector<std::string> &selected,
                                         std::string_view undoShortcut)
{
    const std::vector<std::string> outermost = outermostSelected(model, selected);
    // Counts the tasks under each outermost one: subtreeEnd is one past the last descendant, so a
    // summary at index 4 whose subtree ends at 8 holds 8 - 4 - 1 = 3 tasks.
    std::size_t inside = 0;
    for (const std::string &uid : outermost) {
        const std::size_t at = *model.rowOfUid.find(uid);
        inside += model::subtreeEnd(model.project->tasks, at) - at - 1;
    }
    // No prompt when nothing in the chart is selected or one plain task is deleted; two plain
    // tasks still ask.
    if (outermost.empty() || (outermost.size() == 1 && inside == 0))
        return std::nullopt;
    const auto tasks = [](std::size_t n) { return n == 1 ? " task" : " tasks"; };
    DeletePrompt prompt;
    if (outermost.size() == 1) {
        const model::Task &task = *model.row(outermost.front())->task;
        // An unnamed task is named by its uid, as "Task 12".
        const std::string name = task.name.empty() ? "Task " + task.uid : task.name;
        prompt.title = "Delete " + name + " and the " + std::to_string(inside) + tasks(inside)
                       + " inside it?";
        prompt.text = "Deleting a summary task deletes everything inside it, their links included.";
    } else if (inside == 0) {
        prompt.title = "Delete " + std::to_string(outermost.size()) + " tasks?";
        prompt.text = "The selected tasks go with their links.";
    } else {
        prompt.title = "Delete " + std::to_string(outermost.size()) + " tasks and the "
                       + std::to_string(inside) + tasks(inside) + " inside them?";
        prompt.text = "The selected tasks go with their links, and a summary task takes "
                      "everything inside it.";
    }
    // The shortcut appears in brackets only when the caller passes one; otherwise the sentence
    // names Undo alone.
    prompt.text += undoShortcut.empty()
                       ? std::string(" Undo brings them back.")
                       : " Undo (" + std::string(undoShortcut) + ") brings them back.";
    return prompt;
}

edit::Insert insertTask(const std::vector<std::string> &selected)
{
    // With a selection the new task goes before the first selected uid; with none, the Insert
    // keeps its default anchor and mode.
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
    // A summary's new task becomes its first child by going before the row that follows it; a
    // summary at the plan's end, or a uid the chart lacks, keeps placement right after the row.
    if (at && model.tasks[*at].isSummary && *at + 1 < model.tasks.size()) {
        op.anchorUid = model.tasks[*at + 1].uid();
        op.mode = edit::Placement::Before;
    }
    return op;
}

edit::Insert addTaskAtEnd(const model::Project &project, std::string name)
{
    edit::Insert op;
    // An empty plan leaves the anchor unset, with the mode still After.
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
    // The label always says "tasks", and it only matters for two or more, since a single delete is
    // sent alone.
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
    // Unlike delete and shift this takes the selection as given, so a task inside a selected
    // summary is cleared too; tasks without a constraint and uids outside the chart are skipped,
    // and both type and date are cleared.
    std::vector<edit::EditOp> edits;
    for (const std::string &uid : selected)
        if (const ChartTask *task = model.row(uid); task && task->task->constraintType)
            edits.emplace_back(edit::SetConstraint{uid, std::nullopt, std::nullopt});
    return oneOrBatch(std::move(edits), "Change constraint");
}

} // namespace vs::chart
