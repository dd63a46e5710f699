// The Filter menu's choices for a plan, and choices that no longer apply.

#include "chart/filter_choices.h"

#include <gtest/gtest.h>

namespace vs::chart {
namespace {

// A five-task outline: Build at level 1 holds unnamed task 2 at level 2, which holds Frame and
// Roof at level 3, and Hand over sits at level 1. Every task gets the same dates. Idle, the third
// resource, is never assigned.
model::ProjectPtr plan()
{
    auto project = std::make_shared<model::Project>();
    const auto task = [&](std::string uid, std::string name, int level) {
        model::Task t;
        t.uid = uid;
        t.id = uid;
        t.name = std::move(name);
        t.outlineLevel = level;
        t.start = "2027-03-01T08:00:00";
        t.finish = "2027-03-02T17:00:00";
        project->tasks.push_back(std::make_shared<const model::Task>(std::move(t)));
    };
    task("1", "Build", 1);
    task("2", "", 2);
    task("3", "Frame", 3);
    task("4", "Roof", 3);
    task("5", "Hand over", 1);
    const auto resource = [&](std::string uid, std::string name) {
        model::Resource r;
        r.uid = std::move(uid);
        r.name = std::move(name);
        project->resources.push_back(std::make_shared<const model::Resource>(std::move(r)));
    };
    resource("1", "crew 10");
    resource("2", "crew 9");
    resource("3", "Idle");
    const auto assign = [&](std::string task, std::string who) {
        project->assignments.push_back(std::make_shared<const model::Assignment>(
            model::Assignment{std::move(task), std::move(who), std::nullopt}));
    };
    // crew 10 (uid 1) gets two assignments and crew 9 gets one.
    assign("3", "1");
    assign("4", "1");
    assign("4", "2");
    return project;
}

std::vector<std::string> labels(const std::vector<FilterChoice> &choices)
{
    std::vector<std::string> out;
    for (const FilterChoice &choice : choices)
        out.push_back(choice.label);
    return out;
}

TEST(FilterChoices, ResourcesPhasesAndLevels)
{
    const ChartModelPtr model = buildChartModel(plan());
    const FilterChoices choices = filterChoices(*model);
    // The count in each label is the resource's assignment count, and Idle is left out.
    EXPECT_EQ(labels(choices.resources), (std::vector<std::string>{"crew 9 (1)", "crew 10 (2)"}))
        << "only assigned resources, digits compared as numbers";
    // Only tasks with subtasks are phases, so Hand over is absent. Unnamed task 2 reads as "Task
    // 2", indented two spaces for its level.
    EXPECT_EQ(labels(choices.phases), (std::vector<std::string>{"Build", "  Task 2"}));
    EXPECT_EQ(choices.depth, 3);
    // With depth 3, the level choices run up to one below the depth.
    EXPECT_EQ(labels(choices.levels), (std::vector<std::string>{"Level 1 only", "Levels 1 to 2"}));
}

TEST(FilterChoices, ChoicesThatNoLongerApplyFallBackToAll)
{
    const FilterChoices choices = filterChoices(*buildChartModel(plan()));
    struct Case
    {
        TaskFilter filter;
        std::string phase;
        int level;
    };
    // Phase 2 is a real phase and level 2 is below the depth, so the first filter comes back
    // unchanged.
    const Case cases[] = {
        {{.phaseId = "2", .maxLevel = 2}, "2", 2},
        {{.phaseId = "3", .maxLevel = 3}, "", 0}, // a leaf is no phase; 3 is not below the depth
        {{.phaseId = "", .maxLevel = 1}, "", 1},
    };
    for (const Case &c : cases) {
        const TaskFilter valid = validFilter(c.filter, choices);
        EXPECT_EQ(valid.phaseId, c.phase);
        EXPECT_EQ(valid.maxLevel, c.level);
    }
}

} // namespace
} // namespace vs::chart
