// The rules behind the bulk change dialog and the notes after a typed date.

#include "chart/bulk_change.h"
#include "chart/date_feedback.h"

#include "model/dates.h"

#include <gtest/gtest.h>

namespace vs::chart {
namespace {

// 1 Build (summary, its own start-no-earlier-than) > 2 Frame, 3 Roof (start no
// earlier than its start); 4 Hand over, without dates. One number field.
ChartModelPtr plan()
{
    auto project = std::make_shared<model::Project>();
    // Every task gets 16 hours, two 8-hour days, which is where the shared duration "2" below
    // comes from. Task 1's start-no-earlier-than has no date of its own, while task 3's equals its
    // start.
    const auto task
        = [&](std::string uid, std::string name, int level, const char *start, const char *finish) {
              model::Task t;
              t.uid = uid;
              t.id = uid;
              t.name = std::move(name);
              t.outlineLevel = level;
              // A null start or finish leaves the field unset; task 4 relies on this for the notes
              // about tasks with no start or finish.
              if (start)
                  t.start = start;
              if (finish)
                  t.finish = finish;
              t.estimatedHours = 16;
              if (uid == "1")
                  t.constraintType = model::ConstraintType::SNET;
              if (uid == "3") {
                  t.constraintType = model::ConstraintType::SNET;
                  t.constraintDate = "2027-03-03T08:00:00";
              }
              project->tasks.push_back(std::make_shared<const model::Task>(std::move(t)));
          };
    task("1", "Build", 1, "2027-03-01T08:00:00", "2027-03-04T17:00:00");
    task("2", "Frame", 2, "2027-03-01T08:00:00", "2027-03-02T17:00:00");
    task("3", "Roof", 2, "2027-03-03T08:00:00", "2027-03-04T17:00:00");
    task("4", "Hand over", 1, nullptr, nullptr);
    // The field id is both the key for custom values in a change and the field a refusal names; a
    // value of this number field is refused if it is not a number, and "1,5" is sent as "1.5".
    model::CustomField field;
    field.fieldId = "188743767";
    field.name = "Cost code";
    field.fieldType = model::CustomFieldType::NUMBER;
    project->extendedAttributes.push_back(std::make_shared<const model::CustomField>(field));
    return buildChartModel(project);
}

// Turns a missing operation into "none", so each case can expect either nothing or one exact JSON
// text.
std::string text(const std::optional<edit::EditOp> &op)
{
    return op ? edit::toJson(*op).dump() : "none";
}

// By default the mode is OwnDate with no date, so each task's own start or finish, whichever the
// constraint type refers to, supplies the constraint date.
BulkConstraint constraint(model::ConstraintType type,
                          ConstraintDateMode mode = ConstraintDateMode::OwnDate,
                          std::string date = {})
{
    BulkConstraint c;
    c.type = type;
    c.mode = mode;
    c.date = std::move(date);
    return c;
}

// Edits are grouped by task in plan order, whatever the selection order, with fields in the order
// the expected texts show. Making milestones drops a typed duration, and " 3 " is trimmed to 3
// days. The clear yields an edit only for task 1, which has a constraint; task 2 has none. Task 1,
// the summary, takes no percent or resources. The own-finish constraint makes no edit for task 4,
// which has no finish, yet the label still counts 2 tasks. An empty optional deadline sends a null
// date.
TEST(BulkChange, OnlyTheChangedFieldsGoIntoOneBatchInPlanOrder)
{
    const ChartModelPtr model = plan();
    BulkConstraint clear;
    clear.clear = true;
    const struct
    {
        const char *what;
        std::vector<std::string> uids;
        BulkChange change;
        std::string batch;
    } cases[] = {
        {"nothing changed: nothing to send", {"2", "3"}, {}, "none"},
        {"making milestones leaves the duration out",
         {"2", "3"},
         {.duration = "3", .milestone = true},
         R"({"type":"batch","label":"Change 2 tasks","edits":[{"type":"setMilestone","uid":"2","isMilestone":true},{"type":"setMilestone","uid":"3","isMilestone":true}]})"},
        {"selected bottom up, applied in plan order",
         {"3", "2"},
         {.duration = " 3 ", .start = "2027-03-08"},
         R"({"type":"batch","label":"Change 2 tasks","edits":[{"type":"setDuration","uid":"2","days":3.0},{"type":"setStart","uid":"2","date":"2027-03-08"},{"type":"setDuration","uid":"3","days":3.0},{"type":"setStart","uid":"3","date":"2027-03-08"}]})"},
        {"a summary takes only the clearing, the deadline and custom values",
         {"1", "2"},
         {.percent = "50",
          .constraint = clear,
          .deadline = std::optional<std::string>("2027-04-01"),
          .resources = "Ann; Bo",
          .custom = {{"188743767", "1,5"}}},
         R"({"type":"batch","label":"Change 2 tasks","edits":[{"type":"setConstraint","uid":"1","constraintType":null,"constraintDate":null},{"type":"setDeadline","uid":"1","date":"2027-04-01"},{"type":"setCustomValue","uid":"1","fieldId":"188743767","value":"1.5"},{"type":"setPercentComplete","uid":"2","percent":50.0},{"type":"setTaskResources","uid":"2","names":["Ann","Bo"]},{"type":"setDeadline","uid":"2","date":"2027-04-01"},{"type":"setCustomValue","uid":"2","fieldId":"188743767","value":"1.5"}]})"},
        {"own start follows the new start",
         {"2"},
         {.start = "2027-03-08", .constraint = constraint(model::ConstraintType::SNET)},
         R"({"type":"batch","label":"Change 1 task","edits":[{"type":"setStart","uid":"2","date":"2027-03-08"},{"type":"setConstraint","uid":"2","constraintType":"SNET","constraintDate":"2027-03-08"}]})"},
        {"own finish: a task without one keeps its constraint",
         {"2", "4"},
         {.constraint = constraint(model::ConstraintType::FNET)},
         R"({"type":"batch","label":"Change 2 tasks","edits":[{"type":"setConstraint","uid":"2","constraintType":"FNET","constraintDate":"2027-03-02"}]})"},
        {"one date for all, and a deadline cleared",
         {"2", "4"},
         {.constraint
          = constraint(model::ConstraintType::MSO, ConstraintDateMode::OneDate, "2027-03-10"),
          .deadline = std::optional<std::string>()},
         R"({"type":"batch","label":"Change 2 tasks","edits":[{"type":"setConstraint","uid":"2","constraintType":"MSO","constraintDate":"2027-03-10"},{"type":"setDeadline","uid":"2","date":null},{"type":"setConstraint","uid":"4","constraintType":"MSO","constraintDate":"2027-03-10"},{"type":"setDeadline","uid":"4","date":null}]})"},
        {"as late as possible has no date",
         {"3"},
         {.constraint = constraint(model::ConstraintType::ALAP)},
         R"({"type":"batch","label":"Change 1 task","edits":[{"type":"setConstraint","uid":"3","constraintType":"ALAP","constraintDate":null}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case must also pass checkBulkChange, so each batch is built only from input the
        // checks accept.
        EXPECT_EQ(checkBulkChange(*model, c.change), std::nullopt);
        EXPECT_EQ(text(bulkChangeOp(*model, c.uids, c.change)), c.batch);
    }
}

// Each refusal carries the field it belongs under and one sentence; a custom value is refused
// under its field id. A blank start counts as emptied, and 2027-02-30 is not a real day. An empty
// deadline string is refused, while an empty optional means clear. An own-finish constraint is
// refused with kPinOwnFinish when the same change also sets the start, the duration or the
// milestone flag, even to false.
TEST(BulkChange, ChecksRefuseUnderTheirField)
{
    const ChartModelPtr model = plan();
    const auto ownFinish = constraint(model::ConstraintType::FNET);
    const std::string pin(kPinOwnFinish);
    const struct
    {
        const char *what;
        BulkChange change;
        std::string field;
        std::string sentence;
    } cases[] = {
        {"negative duration",
         {.duration = "-1"},
         "duration",
         "A duration is a number of working days, 0 or more."},
        {"duration not a number",
         {.duration = "two"},
         "duration",
         "A duration is a number of working days, 0 or more."},
        {"start emptied", {.start = " "}, "start", "Enter a start date."},
        {"start not a day", {.start = "2027-02-30"}, "start", "Enter a date as YYYY-MM-DD."},
        {"percent over 100",
         {.percent = "101"},
         "percent",
         "Percent complete is a number from 0 to 100."},
        {"one date left empty",
         {.constraint = constraint(model::ConstraintType::MFO, ConstraintDateMode::OneDate)},
         "constraint",
         "Must finish on needs a date."},
        {"deadline emptied without Clear",
         {.deadline = std::optional<std::string>("")},
         "deadline",
         "Enter a date, or clear it."},
        {"a number field given a word",
         {.custom = {{"188743767", "abc"}}},
         "188743767",
         "Cost code takes a number."},
        {"own finish with a new start",
         {.start = "2027-03-08", .constraint = ownFinish},
         "constraint",
         pin},
        {"own finish with a new duration",
         {.duration = "2", .constraint = ownFinish},
         "constraint",
         pin},
        {"own finish with the milestone flag",
         {.milestone = false, .constraint = ownFinish},
         "constraint",
         pin},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto refused = checkBulkChange(*model, c.change);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->field, c.field);
        EXPECT_EQ(refused->sentence, c.sentence);
    }
    // Own start with a new start is fine: the start it takes is the new one.
    EXPECT_EQ(checkBulkChange(*model, {.start = "2027-03-08",
                                       .constraint = constraint(model::ConstraintType::SNET)}),
              std::nullopt);
}

TEST(BulkChange, SharedValuesNotesAndTitle)
{
    const ChartModelPtr model = plan();
    // Tasks 2 and 3 start on different days, so start has no shared value; both have 16 hours, 0
    // percent, no milestone and no deadline. Task 3 has a constraint and task 2 has none, so the
    // type has no shared value either. Custom holds one entry per field, empty because neither
    // task has a value.
    const BulkShared shared = bulkShared(*model, {"2", "3"});
    EXPECT_EQ(shared.start, std::nullopt); // "Mixed"
    EXPECT_EQ(shared.duration, "2");
    EXPECT_EQ(shared.percent, "0");
    EXPECT_EQ(shared.milestone, false);
    EXPECT_EQ(shared.constraintType, std::nullopt);
    EXPECT_EQ(shared.deadline, "");
    ASSERT_EQ(shared.custom.size(), 1u);
    EXPECT_EQ(shared.custom[0].second, "");

    EXPECT_EQ(bulkTitle(1), "Change 1 task");
    EXPECT_EQ(bulkTitle(3), "Change 3 tasks");
    // Of these tasks only task 1 is a summary, so a selection without it gets no note, task 1
    // alone gets the all-summary wording, and a mix gets a count.
    EXPECT_EQ(bulkSummaryNote(*model, {"2", "3"}), "");
    EXPECT_EQ(bulkSummaryNote(*model, {"1"}),
              "These are all summary tasks. Their dates and work come from the tasks inside "
              "them, so only the deadline, custom fields and clearing a constraint change here.");
    EXPECT_EQ(bulkSummaryNote(*model, {"1", "2"}),
              "1 of these 2 is a summary task. Their dates and work come from the tasks inside "
              "them, so only the deadline, custom fields and clearing a constraint change on "
              "them.");

    const BulkChange ownFinish{.constraint = constraint(model::ConstraintType::FNLT)};
    // FNLT takes each task's finish and task 4 has none, so one task is counted; tasks 2 and 3
    // both have finishes, so there is no note. For SNLT the count is of missing starts: task 1 has
    // a start, and task 4 does not.
    EXPECT_EQ(bulkOwnDateNote(*model, {"2", "4"}, ownFinish),
              "1 task has no finish and will keep its constraint as it is.");
    EXPECT_EQ(bulkOwnDateNote(*model, {"2", "3"}, ownFinish), "");
    const BulkChange ownStart{.constraint = constraint(model::ConstraintType::SNLT)};
    EXPECT_EQ(bulkOwnDateNote(*model, {"4", "1"}, ownStart),
              "1 task has no start and will keep its constraint as it is.");
}

// Formats a day number as YYYY-MM-DD text for the note functions.
std::string label(schedule::Day day)
{
    return model::formatDay(day);
}

// Dereferences the parse result directly, so the text given must be a valid date.
schedule::Day day(const char *text)
{
    return *model::dayNumber(text);
}

TEST(DateFeedback, ANonWorkingDayIsNamedWithTheDayTheTaskTakes)
{
    // 2027-03-05 is a Friday, a working day, so it gets no note. Saturday 03-06 moves a start
    // forward to Monday 03-08, and Sunday 03-07 moves a finish back to Friday 03-05.
    const schedule::WorkCalendar calendar({1, 2, 3, 4, 5}, 480, {});
    EXPECT_EQ(nonWorkingDayNote(calendar, DateEnd::Start, day("2027-03-05"), label), "");
    EXPECT_EQ(nonWorkingDayNote(calendar, DateEnd::Start, day("2027-03-06"), label),
              "2027-03-06 is not a working day on this plan’s calendar, so the earliest this "
              "task can start is 2027-03-08.");
    EXPECT_EQ(nonWorkingDayNote(calendar, DateEnd::Finish, day("2027-03-07"), label),
              "2027-03-07 is not a working day on this plan’s calendar, so this task finishes "
              "on 2027-03-05, the working day before.");
}

TEST(DateFeedback, TheLatestPredecessorExplainsALaterDate)
{
    auto project = std::make_shared<model::Project>();
    const auto task = [&](const char *uid, const char *name, const char *start, const char *finish,
                          std::vector<model::PredecessorLink> links = {}) {
        model::Task t;
        t.uid = uid;
        t.id = uid;
        t.name = name;
        t.start = start;
        t.finish = finish;
        t.predecessorLinks = std::move(links);
        if (std::string(uid) == "3") {
            t.constraintType = model::ConstraintType::SNET;
            t.constraintDate = "2027-03-03T08:00:00";
        }
        project->tasks.push_back(std::make_shared<const model::Task>(std::move(t)));
    };
    model::PredecessorLink fromDig;
    fromDig.predecessorUid = "1";
    model::PredecessorLink fromPour;
    fromPour.predecessorUid = "2";
    // fromDig keeps the default link type, and the note below speaks of Dig's finish; fromPour
    // ties Frame's start to Pour's start.
    fromPour.type = model::LinkType::SS;
    task("1", "Dig", "2027-03-01T08:00:00", "2027-03-05T17:00:00");
    task("2", "Pour", "2027-03-04T08:00:00", "2027-03-04T17:00:00");
    task("3", "Frame", "2027-03-08T08:00:00", "2027-03-09T17:00:00", {fromPour, fromDig});

    // Pour starts 03-04, and Dig finishes on Friday 03-05, so Frame starts Monday 03-08. A typed
    // 03-03 is earlier, so the note names Dig, the later predecessor, although Pour is listed
    // first, and mentions the kept start-no-earlier-than.
    EXPECT_EQ(predecessorNote(*project, "3", DateEnd::Start, day("2027-03-03"), label),
              "Frame cannot start before 2027-03-08: Dig finishes 2027-03-05. Kept as start no "
              "earlier than 2027-03-03. Clear it from the row menu.");
    // The day asked for is the day it starts: nothing to say.
    EXPECT_EQ(predecessorNote(*project, "3", DateEnd::Start, day("2027-03-08"), label), "");
    // No predecessor anchored on or after the typed day explains it.
    EXPECT_EQ(predecessorNote(*project, "3", DateEnd::Start, day("2027-03-06"), label), "");
    // Pour has no predecessors, so nothing explains any date for it.
    EXPECT_EQ(predecessorNote(*project, "2", DateEnd::Finish, day("2027-03-03"), label), "");
}

} // namespace
} // namespace vs::chart
