// The grid's row commands as edit operations, and the day a user types.

#include "chart/row_commands.h"

#include "model/dates.h"

#include <gtest/gtest.h>

namespace vs::chart {
namespace {

// 1 Build (summary) > 2 Frame, 3 Roof (constrained); 4 Hand over.
ChartModelPtr plan()
{
    auto project = std::make_shared<model::Project>();
    // Every task gets the same start and finish, so only the outline levels, the summary flag and
    // the one constraint tell them apart.
    const auto task = [&](std::string uid, std::string name, int level, bool constrained = false) {
        model::Task t;
        t.uid = uid;
        t.id = uid;
        t.name = std::move(name);
        t.outlineLevel = level;
        // Summary status is set by uid alone, so only task 1 is a summary.
        t.isSummary = uid == "1";
        if (constrained)
            t.constraintType = model::ConstraintType::SNET;
        t.start = "2027-03-01T08:00:00";
        t.finish = "2027-03-02T17:00:00";
        project->tasks.push_back(std::make_shared<const model::Task>(std::move(t)));
    };
    task("1", "Build", 1);
    task("2", "Frame", 2);
    task("3", "Roof", 2, true);
    task("4", "Hand over", 1);
    return buildChartModel(project);
}

// The operation as its JSON form, which names its kind and fields.
std::string text(const std::optional<edit::EditOp> &op)
{
    // Turning the result into one string lets each case compare kind and fields at once, with none
    // meaning no operation.
    return op ? edit::toJson(*op).dump() : "none";
}

TEST(RowCommands, SelectionsBecomeOneOperationOrALabelledBatch)
{
    const ChartModelPtr model = plan();
    // A single task yields a bare operation and several yield a labelled batch. A selected summary
    // absorbs its selected subtask, and batches follow plan order whatever the selection order.
    // Clearing constraints yields an operation only for tasks that have one, so here the lone
    // constrained task gives a single setConstraint with both fields null.
    const struct
    {
        const char *what;
        std::vector<std::string> selected;
        std::string deleted;
        std::string indented;
        std::string cleared;
    } cases[] = {
        {"nothing selected", {}, "none", "none", "none"},
        {"one task",
         {"2"},
         R"({"type":"delete","uid":"2"})",
         R"({"type":"indent","uid":"2"})",
         "none"},
        {"a summary with its own subtask: the summary only",
         {"1", "2"},
         R"({"type":"delete","uid":"1"})",
         R"({"type":"indent","uid":"1"})",
         "none"},
        {"two outermost tasks",
         {"3", "4"},
         R"({"type":"batch","label":"Delete 2 tasks","edits":[{"type":"delete","uid":"3"},{"type":"delete","uid":"4"}]})",
         R"({"type":"batch","label":"Indent 2 tasks","edits":[{"type":"indent","uid":"3"},{"type":"indent","uid":"4"}]})",
         R"({"type":"setConstraint","uid":"3","constraintType":null,"constraintDate":null})"},
        {"rows sorted the other way: still in plan order",
         {"4", "3"},
         R"({"type":"batch","label":"Delete 2 tasks","edits":[{"type":"delete","uid":"3"},{"type":"delete","uid":"4"}]})",
         R"({"type":"batch","label":"Indent 2 tasks","edits":[{"type":"indent","uid":"3"},{"type":"indent","uid":"4"}]})",
         R"({"type":"setConstraint","uid":"3","constraintType":null,"constraintDate":null})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The same selection runs through all three commands; passing true to shiftTasks gives
        // indent.
        EXPECT_EQ(text(deleteTasks(*model, c.selected)), c.deleted);
        EXPECT_EQ(text(shiftTasks(*model, c.selected, true)), c.indented);
        EXPECT_EQ(text(clearConstraints(*model, c.selected)), c.cleared);
    }
}

TEST(RowCommands, DeletingASummaryOrSeveralTasksAsksFirst)
{
    const ChartModelPtr model = plan();
    // One leaf gets no prompt. A summary's title counts the tasks inside it, and selecting one of
    // those as well does not count it twice. The shortcut is shown in parentheses after Undo, and
    // an empty shortcut drops the parentheses.
    const struct
    {
        const char *what;
        std::vector<std::string> selected;
        const char *shortcut;
        std::optional<std::string> title;
        std::string text;
    } cases[] = {
        {"one leaf goes at once", {"2"}, "Ctrl+Z", std::nullopt, ""},
        {"a summary names what is inside it",
         {"1"},
         "Ctrl+Z",
         "Delete Build and the 2 tasks inside it?",
         "Deleting a summary task deletes everything inside it, their links included. Undo "
         "(Ctrl+Z) brings them back."},
        {"a summary with its own subtask counts once",
         {"1", "3"},
         "⌘Z",
         "Delete Build and the 2 tasks inside it?",
         "Deleting a summary task deletes everything inside it, their links included. Undo (⌘Z) "
         "brings them back."},
        {"several leaves",
         {"2", "4"},
         "",
         "Delete 2 tasks?",
         "The selected tasks go with their links. Undo brings them back."},
        {"several with a summary among them",
         {"4", "1"},
         "Ctrl+Z",
         "Delete 2 tasks and the 2 tasks inside them?",
         "The selected tasks go with their links, and a summary task takes everything inside it. "
         "Undo (Ctrl+Z) brings them back."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto prompt = deletePrompt(*model, c.selected, c.shortcut);
        ASSERT_EQ(prompt.has_value(), c.title.has_value());
        if (prompt) {
            EXPECT_EQ(prompt->title, *c.title);
            EXPECT_EQ(prompt->text, c.text);
        }
    }
}

TEST(RowCommands, WhereANewTaskGoes)
{
    const ChartModelPtr model = plan();
    // insertTask sees only the selection, so its anchor is the first uid as given, not the first
    // in plan order; with no selection the task goes after the end. insertBelow places the task
    // before the first subtask when given a summary, and right after the task when given a leaf.
    // addTaskAtEnd anchors after the plan's last task.
    const struct
    {
        const char *what;
        edit::Insert op;
        std::optional<std::string> anchor;
        edit::Placement mode;
    } cases[] = {
        {"insert with nothing selected: at the end", insertTask({}), std::nullopt,
         edit::Placement::After},
        {"insert: before the first selected", insertTask({"3", "2"}), "3", edit::Placement::Before},
        {"below a summary: its first task", insertBelow(*model, "1"), "2", edit::Placement::Before},
        {"below a task: right after it", insertBelow(*model, "2"), "2", edit::Placement::After},
        {"the Add a task row: after the last task", addTaskAtEnd(*model->project, "Snag"), "4",
         edit::Placement::After},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.op.anchorUid, c.anchor);
        EXPECT_EQ(c.op.mode, c.mode);
    }
    // The name passed in becomes the new task's name.
    EXPECT_EQ(addTaskAtEnd(*model->project, "Snag").name, "Snag");
}

TEST(TypedDay, ShortFormsReadAsTheDayTheyName)
{
    // A typed day is year, month and day, where month and day may have one or two digits and
    // surrounding spaces are trimmed; the output is zero-padded. The 29th of February passes only
    // in a leap year. Days past the month's end, month 13, two-digit years, trailing characters,
    // three-digit months, words and empty text all fail.
    const struct
    {
        const char *typed;
        std::optional<std::string> day;
    } cases[] = {
        {"2027-04-05", "2027-04-05"}, {"2027-4-5", "2027-04-05"},  {" 2027-12-31 ", "2027-12-31"},
        {"2028-2-29", "2028-02-29"},  {"2027-2-29", std::nullopt}, {"2027-4-31", std::nullopt},
        {"2027-13-1", std::nullopt},  {"27-4-5", std::nullopt},    {"2027-4-5x", std::nullopt},
        {"2027-004-5", std::nullopt}, {"soon", std::nullopt},      {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(model::readTypedDay(c.typed), c.day);
    }
}

} // namespace
} // namespace vs::chart
