#pragma once

#include "chart/chart_model.h"
#include "edit/edit_op.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The grid's row commands as edit operations: what insert, insert below, the
// "Add a task" row, delete, indent, outdent and "Clear the constraint" mean
// for the selected tasks. The selection comes in row order.
namespace vs::chart {

// The selected tasks less those inside another selected task, in plan order:
// a command on a summary carries what is inside it.
std::vector<std::string> outermostSelected(const ChartModel &model,
                                           const std::vector<std::string> &selected);

// Insert: a new task before the first selected one, or after the last task
// when nothing is selected.
edit::Insert insertTask(const std::vector<std::string> &selected);
// "Insert a task below": the first task inside a summary, else right after the row.
edit::Insert insertBelow(const ChartModel &model, const std::string &uid);
// The "Add a task" row: a task with that name after the plan's last task.
edit::Insert addTaskAtEnd(const model::Project &project, std::string name);

// What deleting the selection asks first: nothing for one task without
// subtasks, else the title and the text of the confirmation. `undoShortcut`
// is the undo command's key as the platform shows it, or empty.
struct DeletePrompt
{
    std::string title;
    std::string text;
};
std::optional<DeletePrompt> deletePrompt(const ChartModel &model,
                                         const std::vector<std::string> &selected,
                                         std::string_view undoShortcut);

// Delete, indent and outdent of the outermost selected tasks: one operation
// for one task, else a batch labelled "Delete <n> tasks", "Indent <n> tasks",
// "Outdent <n> tasks". None for an empty selection.
std::optional<edit::EditOp> deleteTasks(const ChartModel &model,
                                        const std::vector<std::string> &selected);
std::optional<edit::EditOp>
shiftTasks(const ChartModel &model, const std::vector<std::string> &selected, bool indent);

// "Clear the constraint" on every selected task that has one ("Change
// constraint" for several); none when no selected task has a constraint.
std::optional<edit::EditOp> clearConstraints(const ChartModel &model,
                                             const std::vector<std::string> &selected);

} // namespace vs::chart
