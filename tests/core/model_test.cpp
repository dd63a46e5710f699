/*
 * Exercises the plan model helpers: renumbering, fresh uids, outline navigation, removal of tasks,
 * resources and custom fields, and date text and day-number arithmetic. Each test builds a small
 * task list with makeTasks, calls one family of helpers and checks the returned list or project
 * against a table of expected rows. Several checks compare shared pointers, not values, so they
 * can tell a record that was reused from one that was rebuilt. They also confirm that the input
 * list or project is left as it was.
 */
#include "model/dates.h"
#include "model/outline.h"
#include "model/project.h"
#include "model/removal.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace vs::model;

namespace {

// One row for makeTasks: a uid, an outline level, the two flags (off unless given) and the uids
// this task follows.
struct TaskSpec
{
    std::string uid;
    int level;
    bool summary = false;
    bool milestone = false;
    std::vector<std::string> predecessors = {};
};

// Builds tasks in the given order. Ids run 1, 2, 3… by row, each name is "Task " plus the uid, and
// each listed predecessor becomes an FS link whose two trailing numbers are zero.
TaskList makeTasks(std::initializer_list<TaskSpec> specs)
{
    TaskList tasks;
    int row = 1;
    for (const TaskSpec &given : specs) {
        auto task = std::make_shared<Task>();
        task->uid = given.uid;
        task->id = std::to_string(row++);
        task->name = "Task " + given.uid;
        task->outlineLevel = given.level;
        task->isSummary = given.summary;
        task->isMilestone = given.milestone;
        for (const std::string &p : given.predecessors)
            task->predecessorLinks.push_back({p, LinkType::FS, 0, 0});
        tasks.push_back(std::move(task));
    }
    return tasks;
}

// Joins the uids with commas, for example "4,5"; an empty list gives the empty string.
std::string uids(const TaskList &tasks)
{
    std::string out;
    for (const TaskPtr &t : tasks)
        out += (out.empty() ? "" : ",") + t->uid;
    return out;
}

} // namespace

TEST(Renumber, SetsSummaryIdsAndMilestonesKeepingUnchangedRecords)
{
    // A stale file: wrong ids, a summary flag on a leaf, a milestone flag on a summary.
    TaskList tasks = makeTasks({
        {"10", 1, true},
        {"11", 2, false, true}, // leaf milestone: stays a milestone
        {"12", 2, true},        // not followed by a deeper task: no longer a summary
        {"13", 1, false, true}, // becomes a summary: loses the milestone flag
        {"14", 2},
    });
    // Swaps row 1 for a copy whose id is "7", so renumbering has an id to correct on that record
    // as well as its flags.
    auto stale = std::make_shared<Task>(*tasks[1]);
    stale->id = "7";
    tasks[1] = stale;

    const TaskList result = renumber(tasks);

    struct Expect
    {
        std::string id;
        bool summary;
        bool milestone;
        bool sameRecord;
    };
    // Row 0 already has id "1" and is a summary, so its record is kept. Rows 1 to 3 each have a
    // wrong id or flag, so each must be a new record. Row 4 already has id "5" and is kept.
    const Expect expected[] = {
        {"1", true, false, true},  {"2", false, true, false}, {"3", false, false, false},
        {"4", true, false, false}, {"5", false, false, true},
    };
    ASSERT_EQ(result.size(), std::size(expected));
    for (std::size_t i = 0; i < result.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result[i]->id, expected[i].id);
        EXPECT_EQ(result[i]->isSummary, expected[i].summary);
        EXPECT_EQ(result[i]->isMilestone, expected[i].milestone);
        // Pointer equality: true only when renumber handed back the very same record.
        EXPECT_EQ(result[i] == tasks[i], expected[i].sameRecord);
        EXPECT_EQ(result[i]->uid, tasks[i]->uid);
    }
    // The input snapshot is never touched.
    EXPECT_TRUE(tasks[2]->isSummary);
}

TEST(NewUid, SkipsUidsInUseAndEverUsedInTheSession)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> taskUids;
        UidSet used;
        std::string expected;
    };
    // Together the cases expect the next uid to be one past the largest integer uid among the
    // tasks and the used set, taking unused gaps into account. "x9" and "a" count for nothing, and
    // a used uid below the largest changes nothing.
    const Case cases[] = {
        {"empty plan", {}, {}, "1"},
        {"one past the largest", {"3", "1", "7"}, {}, "8"},
        {"non-integer uids ignored", {"a", "2", "x9"}, {}, "3"},
        {"undone task's uid is not handed out again", {"1", "2"}, {"3"}, "4"},
        {"several used in a row", {"1"}, {"2", "3", "4"}, "5"},
        {"used set below the largest does not matter", {"5"}, {"2"}, "6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskList tasks;
        for (const std::string &uid : c.taskUids) {
            auto task = std::make_shared<Task>();
            task->uid = uid;
            tasks.push_back(task);
        }
        EXPECT_EQ(newTaskUid(tasks, c.used), c.expected);
    }

    std::vector<ResourcePtr> resources;
    EXPECT_EQ(newResourceUid(resources), "1");
    // "r" is not an integer and is passed over, so the largest is 4 and the next resource uid is
    // "5".
    for (const char *uid : {"1", "4", "r"}) {
        auto r = std::make_shared<Resource>();
        r->uid = uid;
        resources.push_back(r);
    }
    EXPECT_EQ(newResourceUid(resources), "5");
}

TEST(Outline, HelpersOnAPlanWhoseTopLevelIsTwo)
{
    // The shallowest level is 2. Index 0 spans indexes 1–4, index 2 spans 3–4, and index 6 spans
    // 7.
    const TaskList tasks = makeTasks({
        {"1", 2, true}, // 0
        {"2", 3},       // 1
        {"3", 3, true}, // 2
        {"4", 4},       // 3
        {"5", 4},       // 4
        {"6", 2},       // 5
        {"7", 2, true}, // 6
        {"8", 3},       // 7
    });
    EXPECT_EQ(topLevel(tasks), 2);
    EXPECT_EQ(topLevel({}), 1);

    struct Case
    {
        std::size_t index;
        std::size_t end;
        bool summary;
        std::vector<std::size_t> leaves;
        std::optional<std::size_t> parent;
    };
    // Each row gives the index one past the subtree, whether the row has deeper rows directly
    // after it, the leaves under it (or the row itself when it is a leaf) and the enclosing
    // summary. Rows at the top level have no parent.
    const Case cases[] = {
        {0, 5, true, {1, 3, 4}, std::nullopt},
        {1, 2, false, {1}, 0},
        {2, 5, true, {3, 4}, 0},
        {3, 4, false, {3}, 2},
        {5, 6, false, {5}, std::nullopt},
        {6, 8, true, {7}, std::nullopt},
        {7, 8, false, {7}, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(subtreeEnd(tasks, c.index), c.end);
        EXPECT_EQ(isSummaryAt(tasks, c.index), c.summary);
        EXPECT_EQ(leafTasks(tasks, c.index), c.leaves);
        EXPECT_EQ(parentIndex(tasks, c.index), c.parent);
    }
    // isInside(tasks, a, b) is expected true only when b lies strictly within a's subtree. Index 5
    // is past the end of index 0's subtree, and no row is inside itself.
    EXPECT_TRUE(isInside(tasks, 0, 4));
    EXPECT_FALSE(isInside(tasks, 0, 5));
    EXPECT_FALSE(isInside(tasks, 2, 2));
    EXPECT_FALSE(isInside(tasks, 3, 2));
    EXPECT_EQ(indexOfUid(tasks, "6"), 5u);
    EXPECT_EQ(indexOfUid(tasks, "99"), std::nullopt);
}

TEST(Removal, KeepsReferencesWholeAndSharesUntouchedRecords)
{
    Project project;
    // Summary 1 holds leaves 2 and 3. Task 4 follows 3 and an unknown 9, and task 5 follows 4.
    project.tasks = makeTasks({
        {"1", 1, true},
        {"2", 2},
        {"3", 2, false, false, {"2"}},
        {"4", 1, false, false, {"3", "9"}}, // 9 is not in the plan: kept
        {"5", 1, false, false, {"4"}},
    });
    // Tasks 2 and 4 are assigned to r1 and task 3 to r2, all at 100.
    for (auto [task, resource] : {std::pair{"2", "r1"}, {"3", "r2"}, {"4", "r1"}})
        project.assignments.push_back(
            std::make_shared<Assignment>(Assignment{task, resource, 100}));
    project.resources.push_back(std::make_shared<Resource>(Resource{.uid = "r1", .name = "Ann"}));
    project.resources.push_back(std::make_shared<Resource>(Resource{.uid = "r2", .name = "Bo"}));

    // Deleting the summary takes its subtree, the links into it and their assignments.
    const Project afterTask = removeTaskAt(project, 0);
    // Removing index 0 drops uids 1–3. Task 4 loses its link to 3 but keeps the one to 9, and is
    // renumbered to id "1". Only the assignment on task 4 survives.
    EXPECT_EQ(uids(afterTask.tasks), "4,5");
    ASSERT_EQ(afterTask.tasks[0]->predecessorLinks.size(), 1u);
    EXPECT_EQ(afterTask.tasks[0]->predecessorLinks[0].predecessorUid, "9");
    EXPECT_EQ(afterTask.tasks[0]->id, "1");
    ASSERT_EQ(afterTask.assignments.size(), 1u);
    EXPECT_EQ(afterTask.assignments[0]->taskUid, "4");
    // The surviving assignment is expected to be the same shared record, not a copy.
    EXPECT_EQ(afterTask.assignments[0], project.assignments[2]);
    EXPECT_EQ(project.tasks.size(), 5u); // the old snapshot is intact

    // Deleting a leaf inside a summary leaves the summary and the rest alone.
    const Project afterLeaf = removeTaskAt(project, 2);
    // Only uid 3 goes. Summary 1 still has leaf 2, and uid 5 moves up to id "4".
    EXPECT_EQ(uids(afterLeaf.tasks), "1,2,4,5");
    EXPECT_EQ(afterLeaf.tasks[0], project.tasks[0]);
    EXPECT_EQ(afterLeaf.tasks[1], project.tasks[1]) << "an untouched task keeps its identity";
    EXPECT_EQ(afterLeaf.tasks[3]->id, "4");

    // Removing r1 is expected to drop both of its assignments, leaving only task 3's assignment to
    // r2.
    const Project afterResource = removeResource(project, "r1");
    ASSERT_EQ(afterResource.resources.size(), 1u);
    ASSERT_EQ(afterResource.assignments.size(), 1u);
    EXPECT_EQ(afterResource.assignments[0]->resourceUid, "r2");

    Project withField = project;
    withField.extendedAttributes.push_back(
        std::make_shared<CustomField>(CustomField{.fieldId = "188743731", .name = "Area"}));
    // The value is put on a copy, so the task shared with project stays without it.
    auto valued = std::make_shared<Task>(*project.tasks[1]);
    valued->extendedValues.push_back({"188743731", "North"});
    withField.tasks[1] = valued;
    const Project afterField = removeCustomField(withField, "188743731");
    EXPECT_TRUE(afterField.extendedAttributes.empty());
    EXPECT_TRUE(afterField.tasks[1]->extendedValues.empty());
    EXPECT_EQ(afterField.tasks[0], withField.tasks[0]);
}

TEST(Dates, DateTextHelpers)
{
    struct Case
    {
        std::string text;
        std::optional<std::string_view> part;
        bool validPlain;
    };
    // Each row gives datePart's expected result and isValidPlainDate's. datePart only checks the
    // YYYY-MM-DD shape of the leading text. isValidPlainDate also requires a bare date with no
    // time and a real calendar day: 2028 is a leap year and 2027 is not.
    const Case cases[] = {
        {"2027-03-01T08:00:00", "2027-03-01", false},
        {"2027-03-01", "2027-03-01", true},
        {"2028-02-29", "2028-02-29", true},
        {"2027-02-29", "2027-02-29", false}, // shaped like a date, but no such day
        {"2027-13-01", "2027-13-01", false},
        {"2027-3-01", std::nullopt, false},
        {"", std::nullopt, false},
        {"20270301", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(datePart(c.text), c.part);
        EXPECT_EQ(isValidPlainDate(c.text), c.validPlain);
    }

    // An existing time of day is kept. With no time, Start is expected to give 08:00:00 and Finish
    // 17:00:00.
    EXPECT_EQ(replaceDateKeepingTime("2027-01-04T13:30:00", "2027-05-06", TimeOfDay::Start),
              "2027-05-06T13:30:00");
    EXPECT_EQ(replaceDateKeepingTime(std::nullopt, "2027-05-06", TimeOfDay::Start),
              "2027-05-06T08:00:00");
    EXPECT_EQ(replaceDateKeepingTime("2027-01-04", "2027-05-06", TimeOfDay::Finish),
              "2027-05-06T17:00:00");

    Project project;
    // An unset or zero minutesPerDay falls back to 480. Any other value is used as it is.
    EXPECT_EQ(dayLengthMinutes(project), 480);
    project.minutesPerDay = 0;
    EXPECT_EQ(dayLengthMinutes(project), 480);
    project.minutesPerDay = 450;
    EXPECT_EQ(dayLengthMinutes(project), 450);
}

TEST(Dates, DayNumbersRoundTripAndKnowTheirWeekday)
{
    struct Case
    {
        std::string day;
        std::int64_t number;
        int weekday;
    };
    // Day 0 is 1970-01-01 and weekday 4 falls on it, so 0 is Sunday. Earlier days are negative,
    // for example 1969-12-27 is −5 with weekday 6.
    const Case cases[] = {
        {"1970-01-01", 0, 4},     {"1969-12-31", -1, 3},    {"1969-12-27", -5, 6},
        {"2000-02-29", 11016, 2}, {"2027-03-01", 20878, 1}, {"1900-03-01", -25508, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(dayNumber(c.day + "T08:00:00"), c.number);
        EXPECT_EQ(formatDay(c.number), c.day);
        EXPECT_EQ(weekday(c.number), c.weekday);
    }
    // About 3600 day numbers, 997 apart, must come back unchanged through formatDay and dayNumber.
    for (std::int64_t d = -700000; d < 2900000; d += 997) // years 0 to 9999
        ASSERT_EQ(dayNumber(formatDay(d)), d);
}
