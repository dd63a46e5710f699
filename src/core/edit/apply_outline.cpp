/*
 * Changes the order and outline levels of the task list: inserting a new task beside or under an
 * anchor, deleting a task, indenting or outdenting a task with its subtree, and moving a subtree
 * elsewhere. Positions come from model::subtreeEnd, the index just past a task's descendants.
 * Delete hands its work to model::removeTaskAt. The other changes build a new TaskList and pass it
 * through withTasks, which copies the Project and runs model::renumber over the list. Records
 * whose level does not move are shared with the previous list.
 */
#include "edit/editor.h"

#include "model/outline.h"
#include "model/removal.h"

#include <algorithm>

namespace vs::edit::detail {

// Adding, removing, indenting and moving rows of the outline.

namespace {

Project withTasks(const Project &project, TaskList tasks)
{
    Project next = project;
    next.tasks = model::renumber(tasks);
    return next;
}

// A copy of the task with its level moved by delta, or the same record at 0.
TaskPtr shifted(const TaskPtr &task, int delta)
{
    // A delta of 0 returns the same pointer, so untouched records stay shared with the old list.
    if (delta == 0)
        return task;
    auto moved = std::make_shared<Task>(*task);
    moved->outlineLevel += delta;
    return moved;
}

} // namespace

Outcome apply(const Editor &e, const Insert &op)
{
    const Project &project = e.project();
    const TaskList &tasks = project.tasks;
    // Without an anchor the task goes at the end, at the top outline level.
    std::size_t at = tasks.size();
    int level = model::topLevel(tasks);
    if (op.anchorUid) {
        const auto anchor = e.find(*op.anchorUid);
        if (!anchor)
            return Outcome::refuse(std::string(kUnknownTask));
        level = tasks[*anchor]->outlineLevel;
        // Before takes the anchor's place at the anchor's level, and After goes past the anchor's
        // whole subtree at that level. Child goes to the same spot as After but one level deeper,
        // as the last child. Example: anchor at index 2, level 1, with children at 3 and 4: After
        // and Child both insert at 5, at levels 1 and 2.
        switch (op.mode) {
        case Placement::Before: at = *anchor; break;
        case Placement::After: at = model::subtreeEnd(tasks, *anchor); break;
        case Placement::Child:
            at = model::subtreeEnd(tasks, *anchor);
            ++level;
            break;
        }
    }
    static const model::UidSet kNone;
    auto task = std::make_shared<Task>();
    task->uid
        = model::newTaskUid(tasks, e.context().reservedUids ? *e.context().reservedUids : kNone);
    const std::string name = op.name ? trim(*op.name) : std::string();
    task->name = name.empty() ? "New task" : name;
    // The start day falls back in order: the project's start date, then the day the first task
    // starts, then context.today. The task starts and finishes on that one day.
    std::optional<Day> day = model::dayNumber(project.startDate);
    if (!day && !tasks.empty())
        day = schedule::dayOf(tasks.front()->start);
    if (!day)
        day = e.context().today;
    task->start = dateAt(*day, model::kStartTime);
    task->finish = dateAt(*day, model::kFinishTime);
    task->outlineLevel = level;
    // The estimate is one working day in hours, e.g. 480 minutes per day gives 8.0.
    task->estimatedHours = e.minutesPerDay() / 60.0;
    // The uid is copied before the task is moved into the list, and becomes the focus of the
    // result.
    const std::string uid = task->uid;
    TaskList next = tasks;
    next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), std::move(task));
    return Outcome::changed(withTasks(project, std::move(next)), "Insert task", uid);
}

Outcome apply(const Editor &e, const Delete &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    return Outcome::changed(model::removeTaskAt(e.project(), *i), "Delete task");
}

Outcome apply(const Editor &e, const Indent &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    const TaskList &tasks = e.project().tasks;
    const int level = tasks[*i]->outlineLevel;
    bool sibling = false;
    // Walks up from the row above. A row at the same level is a previous sibling to indent under;
    // a lower level is the parent, meaning no sibling came first. The form j-- > 0 stops after
    // index 0 without wrapping round.
    for (std::size_t j = *i; j-- > 0;) {
        if (tasks[j]->outlineLevel == level) {
            sibling = true;
            break;
        }
        if (tasks[j]->outlineLevel < level)
            break;
    }
    if (!sibling)
        return Outcome::refuse(
            inQuotes(tasks[*i]->name)
            + " is the first task under its summary, so there is nothing above it to "
              "indent it under.");
    TaskList next = tasks;
    // The whole subtree moves one level in, so children stay below their task.
    for (std::size_t j = *i; j < model::subtreeEnd(tasks, *i); ++j)
        next[j] = shifted(tasks[j], 1);
    return Outcome::changed(withTasks(e.project(), std::move(next)), "Indent");
}

Outcome apply(const Editor &e, const Outdent &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    const TaskList &tasks = e.project().tasks;
    // The floor is model::topLevel(tasks), the list's own top level, not a fixed number.
    if (tasks[*i]->outlineLevel <= model::topLevel(tasks))
        return Outcome::refuse(inQuotes(tasks[*i]->name) + " is already at the top level.");
    TaskList next = tasks;
    for (std::size_t j = *i; j < model::subtreeEnd(tasks, *i); ++j)
        next[j] = shifted(tasks[j], -1);
    return Outcome::changed(withTasks(e.project(), std::move(next)), "Outdent");
}

Outcome apply(const Editor &e, const Move &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    const auto target = e.find(op.targetUid);
    if (!target)
        return Outcome::refuse(std::string(kUnknownTask));
    const TaskList &tasks = e.project().tasks;
    // The moved block is the task and its descendants, [i, end). A target inside it, the task
    // itself included, would have nowhere to go.
    const std::size_t end = model::subtreeEnd(tasks, *i);
    if (*target >= *i && *target < end)
        return Outcome::refuse("A task cannot be moved inside itself.");

    const TaskList block(tasks.begin() + static_cast<std::ptrdiff_t>(*i),
                         tasks.begin() + static_cast<std::ptrdiff_t>(end));
    TaskList rest;
    rest.reserve(tasks.size() - block.size());
    rest.insert(rest.end(), tasks.begin(), tasks.begin() + static_cast<std::ptrdiff_t>(*i));
    rest.insert(rest.end(), tasks.begin() + static_cast<std::ptrdiff_t>(end), tasks.end());
    // The target is found again in the list without the block, because removing the block shifts
    // indices. It lies outside the block, so the lookup succeeds.
    const std::size_t t = *model::indexOfUid(rest, op.targetUid);
    int level = rest[t]->outlineLevel;
    std::size_t at = t;
    // After and Child both go past the target's subtree; Child is also one level deeper.
    if (op.mode != Placement::Before)
        at = model::subtreeEnd(rest, t);
    if (op.mode == Placement::Child)
        ++level;

    TaskList next = rest;
    // One delta for the whole block keeps its inner levels: a block at levels 2 and 3 placed as a
    // child of a level-2 target becomes levels 3 and 4.
    const int delta = level - block.front()->outlineLevel;
    TaskList moved;
    for (const TaskPtr &task : block)
        moved.push_back(shifted(task, delta));
    next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
    // Only uids are compared, so a move that leaves the order as it was is reported unchanged and
    // the project is not replaced.
    const bool sameOrder
        = std::equal(next.begin(), next.end(), tasks.begin(), tasks.end(),
                     [](const TaskPtr &a, const TaskPtr &b) { return a->uid == b->uid; });
    if (sameOrder)
        return Outcome::unchanged("Move task");
    return Outcome::changed(withTasks(e.project(), std::move(next)), "Move task");
}

} // namespace vs::edit::detail
