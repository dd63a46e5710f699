// The resource sheet: what its cells show and what typed text they send.

#include "chart/resource_sheet.h"

#include "model/dates.h"

#include <gtest/gtest.h>

namespace vs::chart {
namespace {

// Resources are held as shared pointers to const, so each one is built whole first and then
// wrapped.
model::ResourcePtr resource(model::Resource r)
{
    return std::make_shared<const model::Resource>(std::move(r));
}

model::ProjectPtr plan()
{
    auto project = std::make_shared<model::Project>();
    // 480 minutes is an 8-hour day, the factor between per-hour amounts and the per-day ones the
    // sheet shows and reads.
    project->minutesPerDay = 480;
    model::Resource ana{.uid = "1", .name = "Ana"};
    ana.maxUnits = 0.5;
    ana.standardRate = 30;
    ana.standardRateFormat = 3; // per day
    ana.overtimeRate = 60;
    // Overtime of 60 an hour shown per minute is 60 / 60 = 1, the amount the sheet is expected to
    // show.
    ana.overtimeRateFormat = 1; // per minute
    model::Resource bricks{.uid = "2", .name = "Bricks", .type = "material"};
    bricks.standardRate = 0.35;
    model::Resource fee{.uid = "3", .name = "Permit fee", .type = "cost"};
    fee.costPerUse = 250;
    project->resources = {resource(ana), resource(bricks), resource(fee)};
    const auto task = [](std::string uid, const char *start, const char *finish) {
        model::Task t;
        t.uid = uid;
        t.id = uid;
        t.name = "Task " + uid;
        t.start = start;
        t.finish = finish;
        return std::make_shared<const model::Task>(std::move(t));
    };
    project->tasks = {task("1", "2027-03-01T08:00:00", "2027-03-03T17:00:00"),
                      task("2", "2027-03-02T08:00:00", "2027-03-09T17:00:00"),
                      task("3", "2027-03-10T08:00:00", "2027-03-10T17:00:00")};
    const auto assign = [](std::string task, std::string who) {
        return std::make_shared<const model::Assignment>(
            model::Assignment{std::move(task), std::move(who), std::nullopt});
    };
    // Resource 1 has tasks 1 and 2, resource 2 has task 3, and the cost resource has none.
    project->assignments = {assign("1", "1"), assign("2", "1"), assign("3", "2")};
    return project;
}

TEST(ResourceSheet, RowsShowEachResourceInItsOwnUnits)
{
    const model::ProjectPtr project = plan();
    const ChartModelPtr model = buildChartModel(project);
    const ResourceSheet sheet = buildResourceSheet(*project, *model);
    ASSERT_EQ(sheet.rows.size(), 3u);
    // The plan gives one resource an overtime rate and another a cost per use, and both columns
    // are expected to show.
    EXPECT_TRUE(sheet.showOvertime);
    EXPECT_TRUE(sheet.showCostPerUse);

    const ResourceRow &ana = sheet.rows[0];
    EXPECT_EQ(ana.position, 1);
    EXPECT_EQ(ana.typeLabel, "Work");
    EXPECT_EQ(ana.maxUnits, "50%");
    EXPECT_EQ(ana.standardRate, "240/day"); // 30 an hour over 8 hours
    EXPECT_DOUBLE_EQ(*ana.overtimeAmount, 1);
    EXPECT_EQ(ana.overtimeSuffix, "/min");
    EXPECT_EQ(ana.taskCount, 2);
    // Start and finish are the earliest start and the latest finish of the resource's tasks, given
    // as day numbers.
    EXPECT_EQ(ana.start, model::dayNumber("2027-03-01"));
    EXPECT_EQ(ana.finish, model::dayNumber("2027-03-09"));

    EXPECT_EQ(sheet.rows[1].typeLabel, "Material");
    EXPECT_EQ(sheet.rows[1].standardRate, "0.35") << "material shows the plain amount";
    EXPECT_EQ(sheet.rows[1].maxUnits, "") << "max units are for work resources";
    EXPECT_EQ(sheet.rows[2].standardRate, "") << "a cost resource has no rate";
    EXPECT_EQ(sheet.rows[2].taskCount, 0);
    // A resource with no tasks has no start.
    EXPECT_FALSE(sheet.rows[2].start);
}

TEST(ResourceSheet, TypedTextBecomesOnePatchFieldOrARefusal)
{
    const model::ProjectPtr project = plan();
    const ResourceSheet sheet = buildResourceSheet(*project, *buildChartModel(project));
    const ResourceRow &ana = sheet.rows[0];
    const ResourceRow &bricks = sheet.rows[1];

    struct Case
    {
        const ResourceRow *row;
        ResourceField field;
        const char *typed;
        std::optional<double> maxUnits = std::nullopt;
        std::optional<double> rate = std::nullopt;
        const char *refusal = nullptr;
        bool clears = false;
    };
    // Max units are typed as a percentage and stored as a fraction: 150 is 1.5, and 12,5 is read
    // with a comma decimal as 0.125. Spaces and a percent sign are ignored. A rate typed with /day
    // is per day and stored per hour, so 480 / 8 = 60. A bare rate takes the work resource's shown
    // per-day unit, so 240 becomes 30, while the material's 0.4 stays as it is.
    const Case cases[] = {
        {&ana, ResourceField::MaxUnits, "150", 1.5},
        {&ana, ResourceField::MaxUnits, " 75.5 % ", 0.755},
        {&ana, ResourceField::MaxUnits, "12,5", 0.125},
        {&ana, ResourceField::MaxUnits, "", std::nullopt, std::nullopt, nullptr, true},
        {&ana,
         ResourceField::MaxUnits,
         "lots",
         {},
         {},
         "Max units are a percentage from 0 to 60000."},
        {&ana,
         ResourceField::MaxUnits,
         "60001",
         {},
         {},
         "Max units are a percentage from 0 to 60000."},
        {&ana, ResourceField::StandardRate, "480/day", std::nullopt, 60.0},
        {&ana, ResourceField::StandardRate, "240", std::nullopt, 30.0},
        {&bricks, ResourceField::StandardRate, "0.4", std::nullopt, 0.4},
        {&ana, ResourceField::StandardRate, "-1", {}, {}, "A rate is an amount, 0 or more."},
        {&ana, ResourceField::StandardRate, "ten", {}, {}, "A rate is an amount, 0 or more."},
        {&ana, ResourceField::StandardRate, "", std::nullopt, std::nullopt, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // The last argument is the project's minutes per day.
        const ResourceEntry entry = resourceEntry(*c.row, c.field, c.typed, 480);
        if (c.refusal) {
            ASSERT_TRUE(std::holds_alternative<std::string>(entry));
            EXPECT_EQ(std::get<std::string>(entry), c.refusal);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<edit::ResourcePatch>(entry));
        const edit::ResourcePatch &patch = std::get<edit::ResourcePatch>(entry);
        // Each patch field is an optional of an optional: the outer one is set when the field
        // changes at all, and an empty inner value means the field is cleared.
        const auto &value
            = c.field == ResourceField::MaxUnits ? patch.maxUnits : patch.standardRate;
        ASSERT_TRUE(value.has_value());
        if (c.clears) {
            EXPECT_FALSE(value->has_value());
        } else {
            const double expected = c.field == ResourceField::MaxUnits ? *c.maxUnits : *c.rate;
            // A tolerance is used because typed decimals such as 75.5 % are not exact in binary.
            EXPECT_NEAR(**value, expected, 1e-9);
        }
    }

    // A name of only spaces counts as empty.
    const ResourceEntry empty = resourceEntry(ana, ResourceField::Name, "  ", 480);
    EXPECT_EQ(std::get<std::string>(empty), "A resource needs a name.");
    const ResourceEntry type = resourceEntry(ana, ResourceField::Type, "Material", 480);
    // The type is sent as the lowercase kind, not as the shown label.
    EXPECT_EQ(std::get<edit::ResourcePatch>(type).kind, "material");
}

TEST(ResourceSheet, CountedLabels)
{
    // The singular is used only for 1; 0 takes the plural.
    EXPECT_EQ(tasksButtonLabel(1, "Ana"), "Show the 1 task for Ana on the Gantt");
    EXPECT_EQ(tasksButtonLabel(3, "Ana"), "Show the 3 tasks for Ana on the Gantt");
    EXPECT_EQ(resourceCountLabel(1), "1 resource");
    EXPECT_EQ(resourceCountLabel(0), "0 resources");
}

} // namespace
} // namespace vs::chart
