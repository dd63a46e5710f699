/*
 * Derives the Filter menu's resource, phase and level choices from a chart model in one pass over
 * its rows, then checks a chosen filter against them. filterChoices counts assignments per
 * resource uid, collects summaries and records each row's level. validFilter clears what the
 * current choices no longer offer.
 */
#include "chart/filter_choices.h"

#include "model/outline.h"

#include <algorithm>
#include <unordered_map>

namespace vs::chart {

FilterChoices filterChoices(const ChartModel &model)
{
    FilterChoices choices;
    std::unordered_map<std::string_view, int> counts;
    std::vector<int> levels; // each task's, so nothing below runs once per level number
    levels.reserve(model.tasks.size());
    for (const ChartTask &task : model.tasks) {
        choices.depth = std::max(choices.depth, task.outlineLevel);
        levels.push_back(task.outlineLevel);
        // A row lists each resource once, so a count is the number of tasks assigned.
        for (const std::string_view uid : task.resourceUids)
            ++counts[uid];
        if (task.isSummary) {
            const std::string name
                = task.title().empty() ? "Task " + task.rowNumber() : task.title();
            // Level 1 gets no indent and level 3 gets four spaces, with the level clamped to the
            // outline maximum.
            const int indent
                = 2 * std::clamp(task.outlineLevel - 1, 0, vs::model::kMaxOutlineLevel - 1);
            choices.phases.push_back({task.uid(), std::string(std::size_t(indent), ' ') + name});
        }
    }

    struct Assigned
    {
        std::string_view uid;
        std::string_view name;
        int count;
    };
    std::vector<Assigned> assigned;
    // The counts map has no order, so the list is sorted by name with natural comparison, then by
    // uid. A uid with no known name shows the uid itself.
    for (const auto &[uid, count] : counts) {
        const auto name = model.resourceNameByUid.find(uid);
        assigned.push_back(
            {uid, name == model.resourceNameByUid.end() ? uid : name->second, count});
    }
    std::sort(assigned.begin(), assigned.end(), [](const Assigned &a, const Assigned &b) {
        const int byName = naturalCompare(a.name, b.name);
        return byName != 0 ? byName < 0 : naturalCompare(a.uid, b.uid) < 0;
    });
    for (const Assigned &a : assigned)
        choices.resources.push_back(
            {std::string(a.uid), std::string(a.name) + " (" + std::to_string(a.count) + ")"});

    // The levels the plan uses below its depth: a level no task has would show the
    // same rows as the one above it.
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    for (const int level : levels) {
        // Levels 1, 2 and 4 give depth 4 and the choices "Level 1 only" and "Levels 1 to 2".
        if (level < 1 || level >= choices.depth)
            continue;
        choices.levels.push_back(
            {std::to_string(level),
             level == 1 ? std::string("Level 1 only") : "Levels 1 to " + std::to_string(level)});
    }
    return choices;
}

TaskFilter validFilter(const TaskFilter &filter, const FilterChoices &choices)
{
    TaskFilter valid = filter;
    if (!valid.phaseId.empty()
        && std::none_of(choices.phases.begin(), choices.phases.end(),
                        [&](const FilterChoice &phase) { return phase.id == valid.phaseId; }))
        valid.phaseId.clear();
    // A level at or past the depth would hide nothing, so it resets to 0.
    if (valid.maxLevel >= choices.depth)
        valid.maxLevel = 0;
    return valid;
}

} // namespace vs::chart
