/*
 * Builds edited copies of a Project that drop a task subtree, a resource or a custom field
 * together with everything that refers to it. Copying the Project copies only its vectors of
 * pointers, so untouched records stay shared. A task that needs a change is copied into a new Task
 * and its pointer replaced in the copy, which leaves the old record unchanged for any other
 * Project that holds it.
 */
#include "model/removal.h"

#include "model/outline.h"

#include <algorithm>
#include <unordered_set>

namespace vs::model {

Project removeTaskAt(const Project &project, std::size_t index)
{
    Project result = project;
    const TaskList &tasks = project.tasks;
    // The range [index, end) is the task followed by its descendants in outline order.
    const std::size_t end = subtreeEnd(tasks, index);

    // The views point into uids owned by the tasks of `project`, which outlive this call.
    std::unordered_set<std::string_view> removed;
    for (std::size_t i = index; i < end; ++i)
        removed.insert(tasks[i]->uid);

    TaskList kept;
    kept.reserve(tasks.size() - (end - index));
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (i >= index && i < end)
            continue;
        const TaskPtr &task = tasks[i];
        const auto pointsAtRemoved
            = [&](const PredecessorLink &link) { return removed.count(link.predecessorUid) != 0; };
        // A task with no link to a removed task keeps its pointer, so callers comparing identity
        // see it as unchanged.
        if (std::none_of(task->predecessorLinks.begin(), task->predecessorLinks.end(),
                         pointsAtRemoved)) {
            kept.push_back(task);
            continue;
        }
        auto changed = std::make_shared<Task>(*task);
        std::erase_if(changed->predecessorLinks, pointsAtRemoved);
        kept.push_back(std::move(changed));
    }
    result.tasks = renumber(kept);

    // Assignments of descendants are dropped too, because the set holds every uid in the subtree.
    std::erase_if(result.assignments,
                  [&](const AssignmentPtr &a) { return removed.count(a->taskUid) != 0; });
    return result;
}

Project removeResource(const Project &project, std::string_view resourceUid)
{
    Project result = project;
    // Any number of resources with the uid are dropped; with no match, the resources and
    // assignments stay as they were.
    std::erase_if(result.resources, [&](const ResourcePtr &r) { return r->uid == resourceUid; });
    std::erase_if(result.assignments,
                  [&](const AssignmentPtr &a) { return a->resourceUid == resourceUid; });
    return result;
}

Project removeCustomField(const Project &project, std::string_view fieldId)
{
    Project result = project;
    std::erase_if(result.extendedAttributes,
                  [&](const CustomFieldPtr &f) { return f->fieldId == fieldId; });
    const auto ofField = [&](const CustomValue &v) { return v.fieldId == fieldId; };
    // The loop takes pointers by reference, so the replacement happens only in `result`.
    for (TaskPtr &task : result.tasks) {
        if (std::none_of(task->extendedValues.begin(), task->extendedValues.end(), ofField))
            continue;
        auto changed = std::make_shared<Task>(*task);
        std::erase_if(changed->extendedValues, ofField);
        task = std::move(changed);
    }
    return result;
}

} // namespace vs::model
