/*
 * Tests the editing layer: applyEdit turning JSON edit operations into a new project or a refusal,
 * parsePredecessors reading typed predecessor text, and EditSession keeping undo and redo history.
 * Every test starts from basePlan, a five-task plan frozen behind a const shared pointer. The
 * table-driven tests apply each operation to that same base and reduce the result to a string: a
 * refusal message, "unchanged", or "applied" plus the edit's label. Pointer identity of the
 * returned project tells an unchanged result from an applied one. Lags and durations are converted
 * at 480 minutes per working day.
 */
#include "edit/apply.h"
#include "edit/predecessors.h"
#include "edit/session.h"
#include "model/dates.h"
#include "model/json.h"
#include "model/outline.h"
#include "mspdi/predecessors_text.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vs;
using model::LinkType;

namespace {

// Design (summary) > Sketch, Review; Build after Design; Launch milestone after Build.
model::ProjectPtr basePlan()
{
    // Built as a mutable value, then moved into a const shared pointer at the end.
    model::Project project;
    project.name = "Plan";
    project.startDate = "2027-03-01T08:00:00";
    // Every task starts at 08:00 and finishes at 17:00 on the given days. A zero hours argument
    // leaves estimatedHours without a value, which is how Launch is built.
    const auto task
        = [](std::string uid, std::string name, int level, double hours, const char *start,
             const char *finish, std::vector<model::PredecessorLink> links = {}) {
              auto t = std::make_shared<model::Task>();
              t->uid = std::move(uid);
              t->name = std::move(name);
              t->outlineLevel = level;
              if (hours > 0)
                  t->estimatedHours = hours;
              t->start = std::string(start) + "T08:00:00";
              t->finish = std::string(finish) + "T17:00:00";
              t->predecessorLinks = std::move(links);
              return t;
          };
    // Design (level 1) holds Sketch and Review (level 2); Build and Launch are top level. All
    // links are FS with zero lag: Review after Sketch, Build after Design, and Launch after Build.
    model::TaskList tasks = {
        task("1", "Design", 1, 24, "2027-03-01", "2027-03-03"),
        task("2", "Sketch", 2, 8, "2027-03-01", "2027-03-01"),
        task("3", "Review", 2, 16, "2027-03-02", "2027-03-03", {{"2", LinkType::FS, 0, 0}}),
        task("4", "Build", 1, 24, "2027-03-04", "2027-03-08", {{"1", LinkType::FS, 0, 0}}),
        task("5", "Launch", 1, 0, "2027-03-09", "2027-03-09", {{"4", LinkType::FS, 0, 0}}),
    };
    // The lambda has no milestone parameter, so element 4 is replaced by a copy of Launch marked
    // as a milestone.
    auto launch = std::make_shared<model::Task>(*tasks[4]);
    launch->isMilestone = true;
    tasks[4] = launch;
    // The cases rely on the renumbered result for row ids and summary flags. The insert check
    // expects id "4" at index 3, and Design is refused as a summary task.
    project.tasks = model::renumber(tasks);
    project.resources.push_back(
        std::make_shared<model::Resource>(model::Resource{.uid = "1", .name = "Ana"}));
    // Resource 2 has an empty name. The refusal for renaming Ana to "resource 2" shows that the
    // duplicate check compares, ignoring case, against a fallback name "Resource 2" for this
    // resource.
    project.resources.push_back(
        std::make_shared<model::Resource>(model::Resource{.uid = "2", .name = ""}));
    // Ties Review (task 3) to Ana (resource 1). Deleting Design or Ana must remove this
    // assignment.
    project.assignments.push_back(
        std::make_shared<model::Assignment>(model::Assignment{"3", "1", 100}));
    // The single defined field uses Text1, so a new text-like field added later must take Text2.
    project.extendedAttributes.push_back(std::make_shared<model::CustomField>(model::CustomField{
        .fieldId = "188743731", .name = "Area", .fieldName = "Text1", .cfType = "21"}));
    // Frozen so that every case in a table starts from the same value, and so that an edit which
    // changes nothing can hand back this very pointer.
    return std::make_shared<const model::Project>(std::move(project));
}

// Precondition: the uid must be in the project, because the optional index is dereferenced without
// a check. The checks only ask for tasks the case expects to exist.
const model::Task &taskOf(const model::Project &project, const char *uid)
{
    return *project.tasks[*model::indexOfUid(project.tasks, uid)];
}

// Parses one operation for a case. A parse failure records a test failure with the parser's
// message and returns an empty Batch, which applyEdit refuses with "There is nothing to apply."
edit::EditOp op(const char *json)
{
    auto parsed = edit::editOpFromJson(nlohmann::json::parse(json));
    EXPECT_TRUE(parsed) << json << ": " << parsed.error().message;
    return parsed ? std::move(parsed).value() : edit::EditOp(edit::Batch{});
}

} // namespace

// Each case pairs an operation with its expected outcome string and, optionally, checks on the
// changed project.
TEST(ApplyEdit, OperationsAndRefusals)
{
    using Check = std::function<void(const model::Project &)>;
    struct Case
    {
        const char *op;
        std::string expected; // "applied <label>", "unchanged" or the refusal
        // Runs only when the edit produced a new project, so refusal and unchanged cases leave it
        // null.
        Check check = nullptr;
    };
    // Cases do not build on each other: each applies to the untouched base. For example, the
    // delete case still sees Design's subtasks, and the percent case turns 50.5 into 51 on the
    // original Sketch.
    const Case cases[] = {
        {R"({"type":"rename","uid":"2","name":"  Sketch again "})", "applied Rename",
         [](const auto &p) { EXPECT_EQ(taskOf(p, "2").name, "Sketch again"); }},
        {R"({"type":"rename","uid":"2","name":"  "})", "A task needs a name."},
        {R"({"type":"rename","uid":"2","name":"Sketch"})", "unchanged"},
        {R"({"type":"rename","uid":"9","name":"x"})", "That task is not in this schedule."},
        {R"({"type":"setDuration","uid":"1","days":2})",
         "\"Design\" is a summary task. Its duration comes from its subtasks."},
        {R"({"type":"setDuration","uid":"2","days":-1})",
         "A duration is a number of working days, 0 or more."},
        {R"({"type":"setDuration","uid":"2","days":0.004})", "applied Change duration",
         [](const auto &p) {
             // 0.004 days is about 1.9 minutes at 480 minutes a day. The edit treats it as zero,
             // so Sketch becomes a milestone with no estimated hours. By contrast, 1.5 days gives
             // 720 minutes, which is 12 hours.
             EXPECT_TRUE(taskOf(p, "2").isMilestone);
             EXPECT_EQ(taskOf(p, "2").estimatedHours, 0.0);
         }},
        {R"({"type":"setDuration","uid":"2","days":1.5})", "applied Change duration",
         [](const auto &p) { EXPECT_EQ(taskOf(p, "2").estimatedHours, 12.0); }},
        {R"({"type":"setStart","uid":"2","date":"2027-02-30"})", "Enter a date as YYYY-MM-DD."},
        {R"({"type":"setStart","uid":"1","date":"2027-03-02"})",
         "\"Design\" is a summary task. Its dates come from its subtasks."},
        {R"({"type":"setStart","uid":"4","date":"2027-03-10"})", "applied Change start",
         [](const auto &p) {
             // 2027-03-10 is a Wednesday, so no shift happens. The start moves to 08:00 that day,
             // and a start-no-earlier-than constraint is pinned to the same moment.
             EXPECT_EQ(taskOf(p, "4").start, "2027-03-10T08:00:00");
             EXPECT_EQ(taskOf(p, "4").constraintType, model::ConstraintType::SNET);
             EXPECT_EQ(taskOf(p, "4").constraintDate, "2027-03-10T08:00:00");
         }},
        {R"({"type":"setFinish","uid":"4","date":"2027-03-14"})", "applied Change finish",
         [](const auto &p) {
             // A Sunday: the Friday before, with the constraint on that Friday.
             EXPECT_EQ(taskOf(p, "4").finish, "2027-03-12T17:00:00");
             // The finish edit pins a finish-no-earlier-than constraint to the shifted Friday, not
             // to the Sunday typed.
             EXPECT_EQ(taskOf(p, "4").constraintType, model::ConstraintType::FNET);
             EXPECT_EQ(taskOf(p, "4").constraintDate, "2027-03-12T17:00:00");
             // After a finish edit, Build carries no estimated hours.
             EXPECT_FALSE(taskOf(p, "4").estimatedHours);
         }},
        {R"({"type":"setFinish","uid":"4","date":"2027-03-01"})",
         "A task cannot finish before it starts."},
        {R"({"type":"setStart","uid":"5","date":"2027-03-12"})", "applied Change start",
         [](const auto &p) {
             // A milestone moves whole, to the start of the day typed.
             EXPECT_EQ(taskOf(p, "5").start, "2027-03-12T08:00:00");
             // The milestone's finish equals its start, both at 08:00, so the constraint date
             // lands on that same moment.
             EXPECT_EQ(taskOf(p, "5").finish, "2027-03-12T08:00:00");
             EXPECT_EQ(taskOf(p, "5").constraintDate, "2027-03-12T08:00:00");
         }},
        {R"({"type":"setFinish","uid":"5","date":"2027-03-14"})", "applied Change finish",
         [](const auto &p) {
             // A Sunday finish on the milestone moves it to Friday the 12th at 08:00. The FNET
             // constraint date, however, uses Friday's 17:00 end of day, unlike the start edit
             // above.
             EXPECT_EQ(taskOf(p, "5").start, "2027-03-12T08:00:00");
             EXPECT_EQ(taskOf(p, "5").finish, "2027-03-12T08:00:00");
             EXPECT_EQ(taskOf(p, "5").constraintType, model::ConstraintType::FNET);
             EXPECT_EQ(taskOf(p, "5").constraintDate, "2027-03-12T17:00:00");
         }},
        {R"({"type":"setPercentComplete","uid":"2","percent":101})",
         "Percent complete is a number from 0 to 100."},
        {R"({"type":"setPercentComplete","uid":"1","percent":10})",
         "\"Design\" is a summary task. Its percent complete comes from its subtasks."},
        {R"({"type":"setPercentComplete","uid":"2","percent":50.5})",
         "applied Change percent complete",
         [](const auto &p) { EXPECT_EQ(taskOf(p, "2").percentComplete, 51); }},
        {R"({"type":"setMilestone","uid":"1","isMilestone":true})",
         "\"Design\" is a summary task, so it cannot be a milestone."},
        {R"({"type":"setMilestone","uid":"5","isMilestone":true})", "unchanged"},
        {R"({"type":"setMilestone","uid":"5","isMilestone":false})", "applied Make task",
         [](const auto &p) {
             // Turning the milestone off gives Launch one working day of estimated hours, 480
             // minutes or 8 hours.
             EXPECT_FALSE(taskOf(p, "5").isMilestone);
             EXPECT_EQ(taskOf(p, "5").estimatedHours, 8.0);
         }},
        {R"({"type":"setConstraint","uid":"2","constraintType":"XYZ"})",
         "\"XYZ\" is not a constraint type. Use one of ASAP, ALAP, MSO, MFO, SNET, SNLT, FNET, "
         "FNLT."},
        {R"({"type":"setConstraint","uid":"1","constraintType":"SNET","constraintDate":"2027-03-02"})",
         "\"Design\" is a summary task. Constraints go on its subtasks."},
        {R"({"type":"setConstraint","uid":"2","constraintType":"SNET"})",
         "A SNET constraint needs a date, as YYYY-MM-DD."},
        {R"({"type":"setConstraint","uid":"2","constraintType":"FNLT","constraintDate":"2027-03-05"})",
         "applied Change constraint",
         [](const auto &p) { EXPECT_EQ(taskOf(p, "2").constraintDate, "2027-03-05T17:00:00"); }},
        {R"({"type":"setConstraint","uid":"1","constraintType":"ASAP"})", "unchanged"},
        {R"({"type":"setDeadline","uid":"2","date":"5 March"})", "Enter a date as YYYY-MM-DD."},
        {R"({"type":"setDeadline","uid":"1","date":"2027-03-05"})", "applied Change deadline",
         [](const auto &p) { EXPECT_EQ(taskOf(p, "1").deadline, "2027-03-05T17:00:00"); }},
        {R"({"type":"setNotes","uid":"2","notes":"  \n"})", "unchanged"},
        {R"({"type":"setCustomValue","uid":"2","fieldId":"1","value":"x"})",
         "That field is not one this plan defines."},
        {R"({"type":"setCustomValue","uid":"2","fieldId":"188743731","value":" North "})",
         "applied Change custom field",
         [](const auto &p) { EXPECT_EQ(taskOf(p, "2").extendedValues.back().value, "North"); }},
        {R"({"type":"addLink","predecessorUid":"1","successorUid":"2","linkType":"FS"})",
         "\"Sketch\" is inside \"Design\", so it cannot depend on it."},
        {R"({"type":"addLink","predecessorUid":"3","successorUid":"1","linkType":"SS"})",
         "\"Review\" is inside \"Design\", so it cannot come before it."},
        {R"({"type":"addLink","predecessorUid":"2","successorUid":"2","linkType":"FS"})",
         "A task cannot depend on itself."},
        {R"({"type":"addLink","predecessorUid":"5","successorUid":"2","linkType":"FS"})",
         "That would create a loop: \"Launch\" already waits on \"Sketch\"."},
        {R"({"type":"addLink","predecessorUid":"2","successorUid":"3","linkType":"FS"})",
         "Those tasks are already linked that way."},
        {R"({"type":"addLink","predecessorUid":"2","successorUid":"3","linkType":"XX"})",
         "\"XX\" is not a link type."},
        {R"({"type":"addLink","predecessorUid":"2","successorUid":"4","linkType":"SS","lagMinutes":240})",
         "applied Link tasks",
         [](const auto &p) {
             // A 240 minute SS lag is stored both in minutes and as 240 / 480 = 0.5 days.
             const auto &link = taskOf(p, "4").predecessorLinks.back();
             EXPECT_EQ(link.lagMinutes, 240);
             EXPECT_EQ(link.lagDays, 0.5);
         }},
        {R"({"type":"removeLink","predecessorUid":"3","successorUid":"4","linkType":"FS"})",
         "Those tasks are not linked."},
        {R"({"type":"setPredecessors","uid":"4","links":[{"predecessorUid":"2","type":"FS"},{"predecessorUid":"2","type":"FS"}]})",
         "The same predecessor is listed twice with the same type."},
        {R"({"type":"setPredecessors","uid":"2","links":[{"predecessorUid":"4","type":"FS"}]})",
         "That would create a loop: \"Build\" already waits on \"Sketch\"."},
        {R"({"type":"insert","anchorUid":"3","mode":"after","name":" Test "})",
         "applied Insert task",
         [](const auto &p) {
             // Inserted right after Review at index 3. It gets uid 6, the first past the reserved
             // 1 to 5, and takes Review's outline level 2. Its row id is "4", its one-based
             // position, and its start is 2027-03-01, which is both the project start and the
             // context's day.
             EXPECT_EQ(p.tasks[3]->uid, "6");
             EXPECT_EQ(p.tasks[3]->name, "Test");
             EXPECT_EQ(p.tasks[3]->outlineLevel, 2);
             EXPECT_EQ(p.tasks[3]->id, "4");
             EXPECT_EQ(p.tasks[3]->start, "2027-03-01T08:00:00");
         }},
        {R"({"type":"insert","anchorUid":null,"mode":"after"})", "applied Insert task",
         [](const auto &p) { EXPECT_EQ(p.tasks.back()->name, "New task"); }},
        {R"({"type":"indent","uid":"2"})", "\"Sketch\" is the first task under its summary, so "
                                           "there is nothing above it to indent it under."},
        {R"({"type":"outdent","uid":"1"})", "\"Design\" is already at the top level."},
        {R"({"type":"outdent","uid":"2"})", "applied Outdent",
         [](const auto &p) {
             // Review, the sibling after it, becomes its child.
             EXPECT_EQ(taskOf(p, "2").outlineLevel, 1);
             // Outdenting Sketch makes Review its child. Design is left with no subtasks and stops
             // being a summary.
             EXPECT_TRUE(taskOf(p, "2").isSummary);
             EXPECT_FALSE(taskOf(p, "1").isSummary);
         }},
        {R"({"type":"indent","uid":"4"})", "applied Indent",
         [](const auto &p) { EXPECT_EQ(taskOf(p, "4").outlineLevel, 2); }},
        {R"({"type":"move","uid":"1","targetUid":"3","mode":"after"})",
         "A task cannot be moved inside itself."},
        {R"({"type":"move","uid":"5","targetUid":"1","mode":"before"})", "applied Move task",
         [](const auto &p) { EXPECT_EQ(p.tasks[0]->uid, "5"); }},
        {R"({"type":"move","uid":"4","targetUid":"5","mode":"before"})", "unchanged"},
        {R"({"type":"delete","uid":"1"})", "applied Delete task",
         [](const auto &p) {
             // Deleting Design removes it and its two subtasks (5 - 3 = 2 tasks). It also drops
             // Build's link to Design and Review's assignment to Ana.
             EXPECT_EQ(p.tasks.size(), 2u);
             EXPECT_TRUE(taskOf(p, "4").predecessorLinks.empty());
             EXPECT_TRUE(p.assignments.empty());
         }},
        {R"({"type":"addResource","name":" ana "})", "Another resource is already called \"ana\"."},
        {R"({"type":"addResource","name":"Crew, North"})",
         "A resource name cannot contain a comma or a semicolon: the Resource names column "
         "separates names with them."},
        {R"({"type":"addResource"})", "applied Add resource",
         [](const auto &p) {
             // With no name given, the new resource gets a default name and the next uid after 1
             // and 2.
             EXPECT_EQ(p.resources.back()->name, "New resource");
             EXPECT_EQ(p.resources.back()->uid, "3");
         }},
        {R"({"type":"updateResource","resourceUid":"2","patch":{"name":"Resource 1"}})",
         "applied Change resource"},
        {R"({"type":"updateResource","resourceUid":"1","patch":{"name":"resource 2"}})",
         "Another resource is already called \"resource 2\"."},
        {R"({"type":"updateResource","resourceUid":"1","patch":{"maxUnits":601}})",
         "Max units are a percentage from 0 to 60000."},
        {R"({"type":"updateResource","resourceUid":"1","patch":{"kind":"cost","standardRate":5}})",
         "A cost resource has no rate: its cost is entered on each task."},
        {R"({"type":"updateResource","resourceUid":"1","patch":{"email":"ana at work"}})",
         "Enter an e-mail address, like ana.lopez@example.com."},
        {R"({"type":"updateResource","resourceUid":"1","patch":{"materialLabel":"box"}})",
         "A material label applies to a material resource only."},
        {R"({"type":"updateResource","resourceUid":"1","patch":{"initials":""}})", "unchanged"},
        {R"({"type":"updateResource","resourceUid":"9","patch":{}})",
         "That resource is not in this schedule."},
        {R"({"type":"deleteResource","resourceUid":"1"})", "applied Delete resource",
         [](const auto &p) { EXPECT_TRUE(p.assignments.empty()); }},
        {R"({"type":"setTaskResources","uid":"3","names":["ANA"]})", "unchanged"},
        {R"({"type":"setTaskResources","uid":"3","names":["Bo","ana","bo",""]})",
         "applied Assign resources",
         [](const auto &p) {
             // Of the four names, "bo" repeats "Bo" ignoring case and "" is blank, so two
             // assignments remain, in the order typed. Bo is created as resource 3 and appended,
             // and Ana keeps uid 1.
             ASSERT_EQ(p.assignments.size(), 2u);
             EXPECT_EQ(p.assignments[0]->resourceUid, "3");
             EXPECT_EQ(p.assignments[1]->resourceUid, "1");
             EXPECT_EQ(p.resources.back()->name, "Bo");
         }},
        {R"({"type":"addCustomField","name":"Cost code","fieldType":"Text"})",
         "\"Text\" is not a field type this app can add."},
        {R"({"type":"addCustomField","name":"area","fieldType":"TEXT"})",
         "This plan already has a field called \"area\"."},
        {R"({"type":"addCustomField","name":"Risk","fieldType":"DROPDOWN","choices":[" ",""]})",
         "A choice list needs at least one choice."},
        {R"({"type":"addCustomField","name":"Risk","fieldType":"DROPDOWN","choices":["High"," Low","High"]})",
         "applied Add field",
         [](const auto &p) {
             // Text1 is taken by Area, so the field takes Text2. The choices are trimmed and the
             // repeated "High" is kept once.
             const auto &field = *p.extendedAttributes.back();
             EXPECT_EQ(field.fieldId, "188743734"); // Text1 is taken
             EXPECT_EQ(field.fieldName, "Text2");
             EXPECT_EQ(field.cfType, "21");
             EXPECT_EQ(field.options, (std::vector<std::string>{"High", "Low"}));
         }},
        {R"({"type":"addCustomField","name":"Done by","fieldType":"CHECKBOX"})",
         "applied Add field",
         [](const auto &p) { EXPECT_EQ(p.extendedAttributes.back()->fieldId, "188743752"); }},
        {R"({"type":"renameCustomField","fieldId":"188743731","name":"Area"})", "unchanged"},
        {R"({"type":"removeCustomField","fieldId":"x"})",
         "That field is not one this plan defines."},
        {R"({"type":"batch","label":"Nothing","edits":[]})", "There is nothing to apply."},
        {R"({"type":"batch","label":"Two","edits":[{"type":"indent","uid":"4"},{"type":"indent","uid":"2"}]})",
         "\"Sketch\" is the first task under its summary, so there is nothing above it to indent "
         "it under."},
        {R"({"type":"batch","label":"Both","edits":[{"type":"rename","uid":"2","name":"A"},{"type":"rename","uid":"3","name":"B"}]})",
         "applied Both", [](const auto &p) { EXPECT_EQ(taskOf(p, "3").name, "B"); }},
    };
    // One base for all cases. Pointer equality against it is the test for "unchanged".
    const model::ProjectPtr base = basePlan();
    // Uids 1 to 5 count as used, so the first inserted task or other new uid starts at 6.
    const model::UidSet reserved = {"1", "2", "3", "4", "5"};
    // 480 minutes per working day: 1.5 days is 720 minutes (12 h) and a 240 minute lag is 0.5 d.
    // The last argument is the day number of 2027-03-01.
    const edit::ApplyContext context{480, &reserved, *model::dayNumber("2027-03-01")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        // The result is a variant of Refused (with a reason) or Accepted (with a project and
        // label).
        const edit::ApplyResult result = edit::applyEdit(base, op(c.op), context);
        std::string outcome;
        if (const auto *refused = std::get_if<edit::Refused>(&result)) {
            outcome = refused->reason;
        } else {
            const auto &accepted = std::get<edit::Accepted>(result);
            // An accepted edit that returns the same pointer as base counts as "unchanged".
            // Otherwise the label is reported, such as "Rename" or a batch's own label.
            outcome = accepted.project == base ? "unchanged" : "applied " + accepted.label;
            // Checks run only on a changed project, so a case expecting a refusal never runs its
            // check.
            if (c.check && accepted.project != base)
                c.check(*accepted.project);
        }
        EXPECT_EQ(outcome, c.expected);
    }
}

// Moving the start of a finished task keeps its working-day length and carries its actual dates
// along.
TEST(ApplyEdit, SetStartOfACompletedTaskKeepsItsLength)
{
    // A copy of the base, so that Build can be replaced by a completed version.
    auto plan = std::make_shared<model::Project>(*basePlan());
    // Build is marked 100% done, with actual dates equal to its planned ones, before being put
    // back at index 3.
    auto done = std::make_shared<model::Task>(*plan->tasks[3]);
    done->percentComplete = 100;
    done->actualStart = done->start;
    done->actualFinish = done->finish;
    plan->tasks[3] = done;
    const model::ProjectPtr base = plan;
    // No reserved uids and a zero day are enough for a start edit.
    const edit::ApplyContext context{480, nullptr, 0};
    // Build ran Thu 4th to Mon 8th (3 working days); started on Sat 13th it runs Mon 15th to Wed
    // 17th.
    const auto result = edit::applyEdit(
        base, op(R"({"type":"setStart","uid":"4","date":"2027-03-13"})"), context);
    // std::get throws if the edit was refused, which fails the test.
    const auto &project = *std::get<edit::Accepted>(result).project;
    EXPECT_EQ(taskOf(project, "4").start, "2027-03-15T08:00:00");
    EXPECT_EQ(taskOf(project, "4").finish, "2027-03-17T17:00:00");
    // The actual finish follows the new planned finish, three working days after Monday.
    EXPECT_EQ(taskOf(project, "4").actualFinish, "2027-03-17T17:00:00");
    // The constraint keeps the Saturday typed, even though the start itself moves to Monday.
    EXPECT_EQ(taskOf(project, "4").constraintDate, "2027-03-13T08:00:00");
}

// Each text is parsed against a row lookup, and the result is flattened to "uid TYPE lagMinutes"
// items or to the refusal.
TEST(ParsePredecessors, ItemsTypesLagsAndRefusals)
{
    // Only rows 3, 4 and 7 exist. They map to uids "u3", "u4" and "u7", so any other row number is
    // refused.
    const edit::RowLookup rows = [](std::string_view row) -> std::optional<std::string> {
        if (row == "3" || row == "4" || row == "7")
            return "u" + std::string(row);
        return std::nullopt;
    };
    struct Case
    {
        const char *text;
        std::string expected; // links as "uid TYPE lagMinutes", or the refusal
    };
    // Worked values at 480 minutes a day: 1w = 5 days = 2400, -1.5h = -90, 2d = 960. A later item
    // repeating the same predecessor and type is dropped even with a different lag, and "07" reads
    // as row 7.
    const Case cases[] = {
        {"3, 3FS", "u3 FS 0"},
        {"3FS+1w", "u3 FS 2400"},
        {" 4 ss - 1.5 h ; 7ff+2d ;; ", "u4 SS -90 | u7 FF 960"},
        {"3SF+30m, 3sf-1", "u3 SF 30"},
        {"07", "u7 FS 0"},
        {"", ""},
        {"3XX", "\"3XX\" is not a predecessor. Use the row number, an optional type (FS, SS, FF, "
                "SF) and an optional lag, like 3FS+2d."},
        {"3FS2d", "\"3FS2d\" is not a predecessor. Use the row number, an optional type (FS, SS, "
                  "FF, SF) and an optional lag, like 3FS+2d."},
        {"9", "No task has the row number 9."},
        {"3+2q", "\"q\" is not a lag unit. Use d, h, w or m."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The result is either a refusal string or the list of parsed links.
        const auto result = edit::parsePredecessors(c.text, rows, 480);
        std::string outcome;
        if (const auto *reason = std::get_if<std::string>(&result)) {
            outcome = *reason;
        } else {
            // A link without a lag is shown as lag 0.
            for (const edit::LinkSpec &link : std::get<std::vector<edit::LinkSpec>>(result))
                outcome += (outcome.empty() ? "" : " | ") + link.predecessorUid + " " + link.type
                           + " " + std::to_string(link.lagMinutes.value_or(0));
        }
        EXPECT_EQ(outcome, c.expected);
    }
}

// Covers dirty tracking, undo and redo returning the exact same project pointers, refusal
// reporting, and uids that are never reused.
TEST(EditSession, HistoryIdentityAndUids)
{
    const model::ProjectPtr opened = basePlan();
    // The second argument true gives a clean session; the recovered copy in the next test passes
    // false and starts dirty.
    edit::EditSession session(opened, true, *model::dayNumber("2027-03-01"));
    EXPECT_FALSE(session.dirty());

    EXPECT_EQ(session.edit(op(R"({"type":"setDuration","uid":"2","days":3})")),
              edit::EditSession::Outcome::Applied);
    const model::ProjectPtr afterFirst = session.project();
    EXPECT_TRUE(session.dirty());
    // After an applied edit the session has a schedule to report.
    ASSERT_TRUE(session.schedule());
    // Review follows Sketch, and Build and Launch follow Design: all moved, Sketch itself is not
    // listed.
    std::vector<std::string> moved;
    // Lengthening Sketch to 3 days pushes its whole successor chain. The moved list names the
    // pushed tasks, but not the edited task.
    for (const auto &m : session.moved())
        moved.push_back(m.uid);
    EXPECT_EQ(moved, (std::vector<std::string>{"3", "4", "5"}));

    // Renaming to the current name is Unchanged, and an empty name is Refused. Neither replaces
    // the current project pointer.
    EXPECT_EQ(session.edit(op(R"({"type":"rename","uid":"2","name":"Sketch"})")),
              edit::EditSession::Outcome::Unchanged);
    EXPECT_EQ(session.edit(op(R"({"type":"rename","uid":"2","name":""})")),
              edit::EditSession::Outcome::Refused);
    EXPECT_EQ(session.refusal(), "A task needs a name.");
    EXPECT_EQ(session.project(), afterFirst);

    // Undo hands back the very pointer opened with, and dirty is false again because that matches
    // the opened state.
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.project(), opened); // the very same value
    EXPECT_FALSE(session.dirty());
    // Undo clears the previous refusal.
    EXPECT_FALSE(session.refusal());
    ASSERT_TRUE(session.redo());
    EXPECT_EQ(session.project(), afterFirst);
    // Redo consumes the only future step.
    EXPECT_EQ(session.future().size(), 0u);

    // An undone insert's uid is not handed out again.
    session.edit(op(R"({"type":"insert","anchorUid":"5","mode":"after"})"));
    // The focus is the inserted task's uid, handed out once, then empty.
    EXPECT_EQ(session.consumeFocus(), "6");
    EXPECT_FALSE(session.consumeFocus());
    session.undo();
    session.edit(op(R"({"type":"insert","anchorUid":"5","mode":"after"})"));
    // Uid 6 was spent by the undone insert, so the next insert gets 7.
    EXPECT_EQ(session.project()->tasks.back()->uid, "7");

    // After markSaved the current project is the clean one. Jumping back to the opened project
    // with undoTo makes the session dirty.
    session.markSaved();
    EXPECT_FALSE(session.dirty());
    EXPECT_TRUE(session.undoTo(opened));
    EXPECT_EQ(session.project(), opened);
    EXPECT_TRUE(session.dirty());
    // A project that is not in the history cannot be jumped to, so undoTo returns false.
    EXPECT_FALSE(session.undoTo(std::make_shared<const model::Project>()));
}

// History keeps at most 100 past steps and drops the oldest first.
TEST(EditSession, KeepsAHundredSteps)
{
    edit::EditSession session(basePlan(), false, 0);
    EXPECT_TRUE(session.dirty()); // a recovered copy starts dirty
    // 101 renames alternate B (even i) and A (odd i), starting with B. Each one differs from the
    // current name, so every edit applies.
    for (int i = 0; i < 101; ++i)
        session.edit(op(i % 2 ? R"({"type":"rename","uid":"2","name":"A"})"
                              : R"({"type":"rename","uid":"2","name":"B"})"));
    // 101 applied edits leave 100 past entries, so the opened plan has fallen out.
    EXPECT_EQ(session.past().size(), 100u);
    while (session.undo()) {
    }
    // The first step was dropped: undoing everything ends one step after the opened plan.
    EXPECT_EQ(session.project()->tasks[1]->name, "B");
}

// Text built by predecessorsText must parse back to the same links, types and lags.
TEST(ParsePredecessors, RoundTripsWithTheDisplayedText)
{
    auto plan = std::make_shared<model::Project>(*basePlan());
    auto launch = std::make_shared<model::Task>(*plan->tasks[4]);
    // Each lag is given in minutes and in days, consistent at 480 minutes a day: 960 = 2 d and
    // -240 = -0.5 d.
    launch->predecessorLinks = {{"4", LinkType::FS, 0, 0},
                                {"2", LinkType::SS, 960, 2},
                                {"3", LinkType::FF, -240, -0.5},
                                {"1", LinkType::SF, 0, 0}};
    plan->tasks[4] = launch;
    // The displayed text uses row ids and shows lags in days. A plain FS link with no lag is just
    // the row number, and SF with no lag shows no lag.
    const std::string text = mspdi::predecessorsText(*plan, *launch);
    EXPECT_EQ(text, "4, 2SS+2d, 3FF-0.5d, 1SF");
    // Maps a displayed row id back to its uid by scanning the tasks in order.
    const edit::RowLookup rows = [&](std::string_view row) -> std::optional<std::string> {
        for (const auto &task : plan->tasks) {
            if (task->id == row)
                return task->uid;
        }
        return std::nullopt;
    };
    const auto parsed
        = std::get<std::vector<edit::LinkSpec>>(edit::parsePredecessors(text, rows, 480));
    ASSERT_EQ(parsed.size(), launch->predecessorLinks.size());
    // Lags are compared in minutes, so the day figures in the text must convert back exactly.
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        EXPECT_EQ(parsed[i].predecessorUid, launch->predecessorLinks[i].predecessorUid);
        EXPECT_EQ(parsed[i].type, model::linkTypeName(launch->predecessorLinks[i].type));
        EXPECT_EQ(parsed[i].lagMinutes, launch->predecessorLinks[i].lagMinutes);
    }
}
