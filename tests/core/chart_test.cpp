/*
 * Checks that buildChartModel turns a project into chart rows, drawn and dropped dependencies, and
 * warnings, and that a build which reuses a previous chart gives the same result as a full build.
 * The first test gives a four-task plan awkward inputs and checks the facts on each row: a percent
 * over 100, negative slack, a baseline with one end, links to tasks that do not exist, and
 * assignments to an unknown task or resource. The second test builds a base chart, changes two
 * tasks in three ways, and compares the incremental and full builds through one text summary. It
 * also checks that the string views in the chart point into the new plan.
 */
#include "chart/chart_model.h"
#include "model/dates.h"
#include "model/outline.h"

#include <gtest/gtest.h>

using namespace vs;

TEST(ChartModel, RowsDependenciesAndPerTaskFacts)
{
    // A 450-minute working day is the divisor that turns slack and lag minutes into the day values
    // asserted below.
    model::Project project;
    project.name = "Plan";
    project.startDate = "2027-03-01T08:00:00";
    project.minutesPerDay = 450;
    // Makes a task with only a uid, the name "Task <uid>" and an outline level, so each test sets
    // just the fields it checks.
    const auto task = [](std::string uid, int level) {
        auto t = std::make_shared<model::Task>();
        t->uid = std::move(uid);
        t->name = "Task " + t->uid;
        t->outlineLevel = level;
        return t;
    };
    auto summary = task("1", 1);
    auto leaf = task("2", 2);
    leaf->start = "2027-03-01T08:00:00";
    leaf->finish = "2027-03-02T17:00:00";
    // 140 percent checks that progress is capped at 100 and that the status then reads DONE.
    leaf->percentComplete = 140;
    leaf->isCritical = true;
    leaf->totalSlackMinutes = -675; // -1.5 days of 450 minutes
    leaf->baselineStart = "2027-02-26T08:00:00";
    leaf->baselineFinish = "2027-03-01T17:00:00";
    auto milestone = task("3", 2);
    milestone->isMilestone = true;
    milestone->start = "2027-03-03T08:00:00";
    milestone->baselineFinish = "2027-03-04T17:00:00"; // alone it serves as both ends
    milestone->totalSlackMinutes = 100;
    // 225 minutes is half of a 450-minute day, which matches the 0.5 lag days expected for the
    // drawn link. Uid 99 is not in the plan, so that link is dropped.
    milestone->predecessorLinks
        = {{"2", model::LinkType::SS, 225, 0.5}, {"99", model::LinkType::FS, 0, 0}};
    auto lonely = task("4", 1);
    // Only the baseline start is set, so no baseline span is expected for this row.
    lonely->baselineStart = "2027-03-01T08:00:00"; // a task needs both ends
    // No lag in minutes is given, yet the dropped link still reports 2 lag days, which come from
    // the last value.
    lonely->predecessorLinks = {{"98", model::LinkType::FF, std::nullopt, 2}};
    // The tasks become rows 0 to 3 in this order. With levels 1, 2, 2, 1, row 0 is the parent of
    // rows 1 and 2, and row 3 has no parent.
    project.tasks = model::renumber({summary, leaf, milestone, lonely});
    project.resources
        = {std::make_shared<model::Resource>(model::Resource{.uid = "r", .name = "Ana"})};
    // Task 2 is assigned to "r" twice and uid 77 matches no task; row 1 still expects just one
    // "r", so duplicates collapse.
    for (const char *uid : {"2", "2", "3", "77"})
        project.assignments.push_back(
            std::make_shared<model::Assignment>(model::Assignment{uid, "r", 100}));
    // This assignment names a resource that the project does not list.
    project.assignments.push_back(
        std::make_shared<model::Assignment>(model::Assignment{"3", "gone", 100}));

    const auto chart = chart::buildChartModel(std::make_shared<const model::Project>(project));
    ASSERT_EQ(chart->tasks.size(), 4u);
    const chart::ChartTask &row2 = chart->tasks[1];
    EXPECT_EQ(row2.parentIndex, 0u);
    EXPECT_EQ(row2.progress, 100);
    EXPECT_EQ(row2.status, "DONE");
    EXPECT_TRUE(row2.isCritical);
    EXPECT_EQ(row2.slackDays, -1.5);
    ASSERT_TRUE(row2.baselineSpan);
    EXPECT_EQ(model::formatDay(row2.baselineSpan->start), "2027-02-26");
    EXPECT_EQ(std::vector<std::string_view>(row2.resourceUids.begin(), row2.resourceUids.end()),
              (std::vector<std::string_view>{"r"}));

    const chart::ChartTask &row3 = chart->tasks[2];
    EXPECT_EQ(row3.dueDate, row3.startDate); // a milestone's due date falls back to its start
    // 100 / 450 is 0.222…, and the exact 0.2 expected means slack days are rounded to one decimal
    // place.
    EXPECT_EQ(row3.slackDays, 0.2);
    ASSERT_TRUE(row3.baselineSpan);
    EXPECT_EQ(row3.baselineSpan->start, row3.baselineSpan->end);
    EXPECT_FALSE(chart->tasks[3].baselineSpan);
    EXPECT_FALSE(chart->tasks[3].parentIndex);
    EXPECT_TRUE(chart->tasks[0].isSummary);

    // Only 2->3 is drawn. The links to 99 and 98 point at missing tasks and go to
    // droppedDependencies, with one warning that counts both.
    ASSERT_EQ(chart->dependencies.size(), 1u);
    // The id joins predecessor uid, successor uid and the short link type.
    EXPECT_EQ(chart->dependencies[0].id, "2->3:SS");
    EXPECT_EQ(chart->dependencies[0].type, "START_TO_START");
    EXPECT_EQ(chart->dependencies[0].lagDays, 0.5);
    ASSERT_EQ(chart->droppedDependencies.size(), 2u);
    EXPECT_EQ(chart->droppedDependencies[1].lagDays, 2);
    EXPECT_EQ(
        chart->warnings,
        (std::vector<std::string>{
            "2 dependencies pointed at a task the file does not contain and were not drawn."}));
    // row() returns the address of the element in tasks, or nullptr for an unknown uid.
    EXPECT_EQ(chart->row("3"), &row3);
    EXPECT_EQ(chart->row("nope"), nullptr);
}

TEST(ChartModel, ReusedRowsMatchAFullBuildAndOutliveTheOldPlan)
{
    // Every task gets the same dates and name pattern, so only the change under test tells the
    // plans apart.
    const auto task
        = [](std::string uid, int level, std::vector<model::PredecessorLink> links = {}) {
              auto t = std::make_shared<model::Task>();
              t->uid = std::move(uid);
              t->name = "Task " + t->uid;
              t->outlineLevel = level;
              t->start = "2027-03-01T08:00:00";
              t->finish = "2027-03-02T17:00:00";
              t->predecessorLinks = std::move(links);
              return t;
          };
    auto before = std::make_shared<model::Project>();
    // Task 1 is the summary over 2 and 3, 3 follows 2, and 4 follows 1 and the missing uid 9,
    // which gives a dropped link and a warning.
    before->tasks = model::renumber(
        {task("1", 1), task("2", 2), task("3", 2, {{"2", model::LinkType::FS, 0, 0}}),
         task("4", 1, {{"1", model::LinkType::SS, 0, 0}, {"9", model::LinkType::FS, 0, 0}})});
    before->resources
        = {std::make_shared<model::Resource>(model::Resource{.uid = "r", .name = "Ana"})};
    before->assignments = {std::make_shared<model::Assignment>(model::Assignment{"3", "r", 100})};
    // This chart is the reuse source for every case below, so it must stay valid while each new
    // plan is built.
    auto previous = chart::buildChartModel(before);

    // Reduces a chart to one string: uid, start day, parent, summary mark and resource count per
    // row, then drawn links, dropped links and the warning count. Two builds then compare with a
    // single EXPECT_EQ.
    const auto describe = [](const chart::ChartModel &m) {
        std::string out;
        for (const auto &row : m.tasks) {
            out += row.uid() + "@" + (row.startDate ? model::formatDay(*row.startDate) : "-") + "/"
                   + (row.parentIndex ? std::to_string(*row.parentIndex) : "top")
                   + (row.isSummary ? "S" : "") + "/" + std::to_string(row.resourceUids.size())
                   + " ";
        }
        for (const auto &d : m.dependencies)
            out += std::string(d.predecessorUid) + ">" + std::string(d.successorUid) + " ";
        for (const auto &d : m.droppedDependencies)
            out += std::string(d.predecessorUid) + "?" + std::string(d.successorUid) + " ";
        return out + std::to_string(m.warnings.size());
    };
    struct Case
    {
        const char *name;
        std::function<void(model::Task &)> change;
    };
    const Case cases[] = {
        {"dates moved", [](model::Task &t) { t.start = "2027-03-05T08:00:00"; }},
        {"a link added",
         [](model::Task &t) {
             t.predecessorLinks.push_back({"2", model::LinkType::FF, 0, 0});
         }},
        {"a level changed", [](model::Task &t) { t.outlineLevel = 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Copying the project copies the task pointers, so tasks "3" and "4" (indexes 2 and 3) get
        // changed copies, and the other tasks stay shared with the old plan.
        auto after = std::make_shared<model::Project>(*before);
        for (std::size_t i : {2u, 3u}) {
            auto changed = std::make_shared<model::Task>(*after->tasks[i]);
            c.change(*changed);
            after->tasks[i] = changed;
        }
        const model::ProjectPtr next = after;
        // The incremental build takes the previous chart, and the full build below takes none; any
        // stale reused row shows up as a difference in the describe strings.
        const auto incremental = chart::buildChartModel(next, previous);
        EXPECT_EQ(describe(*incremental), describe(*chart::buildChartModel(next)));
        // Every view now points into the new plan's records.
        for (const auto &d : incremental->dependencies)
            EXPECT_EQ(d.successorUid.data(), next->tasks[d.successorRow]->uid.data());
        // row() must look in the new tasks vector, not return an address inside the previous
        // chart.
        EXPECT_EQ(incremental->row("4"), &incremental->tasks[3]);
    }
}
