// A save writes back what the opened file said beyond the model, and leaves out exactly what an
// edit made stale.

#include "edit/session.h"
#include "model/dates.h"
#include "model/outline.h"
#include "mspdi/carry.h"
#include "mspdi/decode.h"
#include "mspdi/fidelity.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"
#include "mspdi_facts.h"
#include "schedule/reschedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vs;
using vs::test::Facts;

namespace {

// Collects every .xml file directly in the corpus directory, sorted by path, then appends the
// sample plan last. The sample is always present and always last, so a list of size one means
// there is no corpus, and the last entry of any result list indexed like this one belongs to the
// sample.
std::vector<std::filesystem::path> corpusAndSample()
{
    std::vector<std::filesystem::path> files;
    // Without a corpus directory nothing is gathered here, and the result holds only the sample.
    if (std::filesystem::exists(VS_CORPUS_DIR)) {
        for (const auto &entry : std::filesystem::directory_iterator(VS_CORPUS_DIR)) {
            if (entry.path().extension() == ".xml")
                files.push_back(entry.path());
        }
    }
    // The directory iterator gives no set order, so sorting keeps runs and failure traces stable.
    // The sample is appended after the sort so that it stays the final entry.
    std::sort(files.begin(), files.end());
    files.emplace_back(VS_SOURCE_DIR "/samples/Office move.xml");
    return files;
}

// Parses MSPDI text into a model. A failure is recorded with the reader's message but does not
// stop the test: an empty Project is returned, and the later comparisons report what went missing.
model::Project read(std::string text)
{
    auto project = mspdi::readProject(std::move(text));
    EXPECT_TRUE(project) << project.error().message;
    return project ? std::move(project).value() : model::Project{};
}

// Renders at most `most` items, one per line, and counts the rest. With 15 items and the default
// of 12, it prints twelve lines and then "... and 3 more". An empty list gives an empty string, so
// EXPECT_EQ(join(x), "") passes only when x is empty and otherwise shows the first offenders.
std::string join(const std::vector<std::string> &items, std::size_t most = 12)
{
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < most; ++i)
        out += items[i] + "\n";
    if (items.size() > most)
        out += "... and " + std::to_string(items.size() - most) + " more\n";
    return out;
}

} // namespace

// Every value of every file survives a save that changes nothing, and a second save writes the
// very same text; the save asks nothing.
TEST(CarryThrough, AnUneditedSaveKeepsEveryValue)
{
    const auto files = corpusAndSample();
    // The sample alone gives one file, so fewer than two means the corpus is missing and the test
    // is skipped rather than run on the sample only.
    if (files.size() < 2)
        GTEST_SKIP() << "no corpus beside the project";
    for (const auto &file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string text = mspdi::decodeFileBytes(test::fileBytes(file));
        // A save straight after reading, with no edit in between, so every difference between
        // input and output is a loss made by the save itself.
        const mspdi::WriteResult first = mspdi::writeProjectFile(read(text));
        // Facts of the input that the output no longer holds. The joined text names the first
        // twelve of them if any are lost.
        EXPECT_EQ(join(test::lost(test::factsOf(text), test::factsOf(first.text))), "");
        EXPECT_TRUE(first.dropped.empty());
        // With nothing dropped and nothing lost, the fidelity check must produce no sentence at
        // all for this file.
        EXPECT_EQ(mspdi::fidelitySentence(mspdi::elementNames(text), first.text, first.dropped),
                  std::nullopt);
        // The first output is read and saved again; the text must be byte for byte the same, so a
        // save is a fixed point after one round.
        const std::string second = mspdi::writeProject(read(first.text));
        EXPECT_EQ(second, first.text);
    }
}

// A save never makes a file that validates against the 2007 schema fail it (both compared
// without the elements of Project 2010 and later, which that schema predates).
TEST(CarryThrough, ValidStaysValid)
{
    // Validation needs an external checker and the schema; without them the test is skipped
    // instead of failing.
    if (!test::canValidate())
        GTEST_SKIP() << "xmllint or the MSPDI schema is not available";
    const auto files = corpusAndSample();
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    for (const auto &file : files) {
        const std::string text = mspdi::decodeFileBytes(test::fileBytes(file));
        // Input and output are both stripped of post-2007 elements, so the 2007 schema judges only
        // what it knows, and both sides are judged alike.
        inputs.push_back(test::withoutNewerElements(text));
        outputs.push_back(test::withoutNewerElements(mspdi::writeProject(read(text))));
    }
    // One batch check returns an error text per input in the same order, where an empty text means
    // the file validated. The indices of files, inputs, outputs and before all line up.
    const std::vector<std::string> before = test::schemaErrors(inputs);
    std::vector<std::string> valid;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Only files that validated as read are held to validating after the save; a file that was
        // already invalid proves nothing either way.
        if (before[i].empty()) {
            valid.push_back(outputs[i]);
            names.push_back(files[i].filename().string());
        }
    }
    // The last entry is the sample, because corpusAndSample appends it after sorting the corpus.
    EXPECT_EQ(before.back(), "") << "the sample itself validates";
    // At least twenty valid files are required, so unlike the first test this one does not pass on
    // the sample alone; without the corpus it fails here.
    EXPECT_GE(valid.size(), 20u);
    // The saved forms of the valid files are checked in one batch, and names[i] labels any that
    // now fail.
    const std::vector<std::string> after = test::schemaErrors(valid);
    for (std::size_t i = 0; i < valid.size(); ++i)
        EXPECT_EQ(after[i], "") << names[i];
}

namespace {

// What the edit table expects, from the documented lists (docs/ARCHITECTURE.md): the
// elements a save leaves out of a record whose inputs changed.
const std::set<std::string> kTaskDerived = {"StartText",
                                            "FinishText",
                                            "DurationText",
                                            "ManualStart",
                                            "ManualFinish",
                                            "ManualDuration",
                                            "FreeformDurationFormat",
                                            "Work",
                                            "Stop",
                                            "Resume",
                                            "ResumeValid",
                                            "OverAllocated",
                                            "EarlyStart",
                                            "EarlyFinish",
                                            "LateStart",
                                            "LateFinish",
                                            "StartVariance",
                                            "FinishVariance",
                                            "WorkVariance",
                                            "FreeSlack",
                                            "StartSlack",
                                            "FinishSlack",
                                            "PercentWorkComplete",
                                            "OvertimeCost",
                                            "OvertimeWork",
                                            "ActualDuration",
                                            "ActualCost",
                                            "ActualOvertimeCost",
                                            "ActualWork",
                                            "ActualOvertimeWork",
                                            "RegularWork",
                                            "RemainingDuration",
                                            "RemainingCost",
                                            "RemainingWork",
                                            "RemainingOvertimeCost",
                                            "RemainingOvertimeWork",
                                            "ACWP",
                                            "CV",
                                            "PreLeveledStart",
                                            "PreLeveledFinish",
                                            "BCWS",
                                            "BCWP",
                                            "TimephasedData"};
// Elements that follow a task's total slack and critical flag. They are dropped whenever those two
// values change, even for a task whose own dates and work stayed the same.
const std::set<std::string> kSlackDerived
    = {"LateStart", "LateFinish", "FreeSlack", "StartSlack", "FinishSlack"};
// Dropped when a task's outline number moves, except a WBS code that equalled the outline number,
// which may be rewritten instead.
const std::set<std::string> kOutlineDerived = {"WBS", "WBSLevel"};
// Consulted only for the project summary task (uid 0), together with kTaskDerived, once anything
// in the plan changed.
const std::set<std::string> kSummaryTotals
    = {"Duration", "DurationFormat", "Cost", "TotalSlack", "Critical"};
// Dropped from every assignment whose task is in the scheduled set.
const std::set<std::string> kAssignmentDerived = {"PercentWorkComplete",
                                                  "ActualCost",
                                                  "ActualFinish",
                                                  "ActualOvertimeCost",
                                                  "ActualOvertimeWork",
                                                  "ActualStart",
                                                  "ActualWork",
                                                  "ACWP",
                                                  "Cost",
                                                  "CostVariance",
                                                  "CV",
                                                  "Finish",
                                                  "FinishVariance",
                                                  "WorkVariance",
                                                  "Milestone",
                                                  "Overallocated",
                                                  "OvertimeCost",
                                                  "OvertimeWork",
                                                  "PeakUnits",
                                                  "RegularWork",
                                                  "RemainingCost",
                                                  "RemainingOvertimeCost",
                                                  "RemainingOvertimeWork",
                                                  "RemainingWork",
                                                  "Start",
                                                  "Stop",
                                                  "Resume",
                                                  "StartVariance",
                                                  "SV",
                                                  "VAC",
                                                  "Work",
                                                  "BCWS",
                                                  "BCWP",
                                                  "TimephasedData"};
// Dropped from a resource that has an assignment on a scheduled or deleted task.
const std::set<std::string> kResourceTotals = {"PeakUnits",
                                               "OverAllocated",
                                               "Start",
                                               "Finish",
                                               "Work",
                                               "RegularWork",
                                               "OvertimeWork",
                                               "ActualWork",
                                               "RemainingWork",
                                               "ActualOvertimeWork",
                                               "RemainingOvertimeWork",
                                               "PercentWorkComplete",
                                               "Cost",
                                               "OvertimeCost",
                                               "ActualCost",
                                               "ActualOvertimeCost",
                                               "RemainingCost",
                                               "RemainingOvertimeCost",
                                               "WorkVariance",
                                               "CostVariance",
                                               "SV",
                                               "CV",
                                               "ACWP",
                                               "BCWS",
                                               "BCWP",
                                               "TimephasedData"};
// The elements the model writes for a record it changed.
const std::set<std::string> kTaskModel = {"UID",
                                          "ID",
                                          "Name",
                                          "Notes",
                                          "Start",
                                          "Finish",
                                          "ActualStart",
                                          "ActualFinish",
                                          "PercentComplete",
                                          "Priority",
                                          "OutlineLevel",
                                          "OutlineNumber",
                                          "Milestone",
                                          "Summary",
                                          "Critical",
                                          "Manual",
                                          "Duration",
                                          "DurationFormat",
                                          "Cost",
                                          "FixedCost",
                                          "ConstraintType",
                                          "ConstraintDate",
                                          "Deadline",
                                          "TotalSlack",
                                          "PredecessorLink",
                                          "ExtendedAttribute"};
// The only resource elements that may legitimately differ after an edit; every other resource
// element must be kept unless it is a total.
const std::set<std::string> kResourceModel = {"Name", "ID"};

// A fact's record ("/Tasks/Task[7]") and the record's element it lies in ("Work").
struct Place
{
    // The fact's path up to and including the record's closing bracket, for example
    // "/Tasks/Task[7]". It is empty for facts outside the task, resource and assignment lists.
    std::string record;
    // The first path step inside the record, or for a fact outside the lists the first step under
    // the root.
    std::string element;
};

// Splits a fact of the form "path = value". For "/Tasks/Task[7]/Work = PT8H0M0S", the first ']' is
// at index 13, so the record is "/Tasks/Task[7]" and the element runs from index 15 up to the
// space, giving "Work". For "/StartDate = ...", the record is empty and the element is
// "StartDate".
Place placeOf(const std::string &fact)
{
    for (const char *list : {"/Tasks/Task[", "/Resources/Resource[", "/Assignments/Assignment["}) {
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (fact.rfind(list, 0) != 0)
            continue;
        // The prefix ends with the record's '[', so the first ']' in the fact closes that record's
        // index.
        const std::size_t close = fact.find(']');
        // The element name ends at the next path step '/', at an index '[', or at the space before
        // " = ", whichever comes first; close + 2 skips the ']' and the '/'.
        const std::size_t end = fact.find_first_of("/[ ", close + 2);
        return {fact.substr(0, close + 1), fact.substr(close + 2, end - close - 2)};
    }
    // A fact outside the three lists, such as a project-level element or an extended attribute
    // definition, is keyed by its top-level element only.
    const std::size_t second = fact.find_first_of("/[ ", 1);
    return {"", fact.substr(1, second - 1)};
}

// Takes the text between the record's '[' and its final ']'; "/Tasks/Task[7]" gives "7". Callers
// pass the result as a task or resource uid, and the record must end with ']'.
std::string uidOf(const std::string &record)
{
    const std::size_t open = record.find('[');
    return record.substr(open + 1, record.size() - open - 2);
}

// Returns null when the plan has no task with that uid. Callers use this to tell inserted tasks
// (absent before) and deleted tasks (absent after) apart from kept ones.
const model::Task *taskOf(const model::Project &project, const std::string &uid)
{
    const auto i = model::indexOfUid(project.tasks, uid);
    return i ? project.tasks[*i].get() : nullptr;
}

// Describes a task's staffing as one "resource uid/units" entry per assignment. Units left unset
// are written as -1, so that setting them later counts as a change. A multiset keeps repeated
// pairs, so comparing the before and after values catches added, removed and re-unitised
// assignments.
std::multiset<std::string> resourcesOf(const model::Project &project, const std::string &taskUid)
{
    std::multiset<std::string> out;
    for (const model::AssignmentPtr &a : project.assignments) {
        if (a->taskUid == taskUid)
            out.insert(a->resourceUid + "/" + std::to_string(a->unitsPct.value_or(-1)));
    }
    return out;
}

// The uids inside each task's subtree.
std::map<std::string, std::set<std::string>> subtreesOf(const model::Project &project)
{
    // Each task gets an entry, leaves included (with an empty set), so subtreesOf(...).at(uid)
    // later never throws for a task of the same plan.
    std::map<std::string, std::set<std::string>> out;
    const model::TaskList &tasks = project.tasks;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        std::set<std::string> &inside = out[tasks[i]->uid];
        // The tasks from i + 1 up to subtreeEnd(tasks, i) are taken as task i's descendants. This
        // relies on the list being in outline order, with every task's descendants directly after
        // it.
        for (std::size_t j = i + 1; j < model::subtreeEnd(tasks, i); ++j)
            inside.insert(tasks[j]->uid);
    }
    return out;
}

// Maps each task uid to the outline number the writer gives it from the model alone. Comparing the
// maps of two plans shows whose number moved. The written text is expected to have a Tasks list
// whose tasks each hold UID and OutlineNumber, since those children are dereferenced unchecked.
std::map<std::string, std::string> outlineNumbersOf(const model::Project &project)
{
    // Written by the writer of a plan without a file; read back per uid.
    model::Project bare = project;
    // With the carried file content removed, the writer cannot echo the opened file's
    // OutlineNumber, so the numbers reflect the current structure.
    bare.carry.reset();
    const std::string text = mspdi::writeProject(bare);
    std::map<std::string, std::string> out;
    auto document = xml::Document::parse(text);
    for (const xml::Element &task : document->root().child("Tasks")->children())
        out[std::string(task.child("UID")->text())]
            = std::string(task.child("OutlineNumber")->text());
    return out;
}

// The app's way of opening: the critical path worked out from the file's dates, taken as what
// the file said.
model::ProjectPtr opened(const std::filesystem::path &file)
{
    // Read the same way as in the other tests; a read failure gives an empty plan.
    const model::Project project = read(mspdi::decodeFileBytes(test::fileBytes(file)));
    // The critical path is worked out on a fixed day, the same day the edit sessions below use, so
    // results do not depend on the clock.
    const auto critical = schedule::recomputeCritical(project, *model::dayNumber("2027-01-04"));
    // Marking the recomputed plan as what the file said means the opening work itself is not seen
    // by a later save as a change; WhatOpeningWorksOutIsNotAnEdit checks this separately.
    return std::make_shared<const model::Project>(mspdi::takeAsOpened(critical.project));
}

} // namespace

// Each edit, with the reschedule the application runs after it: every record the edit and the
// reschedule left alone keeps all its facts, and one they changed loses exactly the elements
// worked out from what changed.
TEST(CarryThrough, EditsDropWhatTheyMadeStaleAndNothingElse)
{
    const std::string legacy = VS_CORPUS_DIR "/mpxj__legacy-sample.xml";
    const std::string actuals = VS_CORPUS_DIR "/mpxj__assignment-assignments-project2019-mspdi.xml";
    const std::string sample = VS_SOURCE_DIR "/samples/Office move.xml";
    const std::string texts = VS_CORPUS_DIR "/mpxj__task-text-project2019-mspdi.xml";
    // Only the legacy file is checked for presence; the other corpus paths are assumed to come
    // with it.
    if (!std::filesystem::exists(legacy))
        GTEST_SKIP() << "no corpus beside the project";
    struct Case
    {
        const char *name;
        std::string file;
        const char *edit;
        // A lower bound: each named element must appear in the save's dropped list, and further
        // names there are allowed.
        std::vector<std::string> dropped; // what the fidelity report names at least
    };
    const Case cases[] = {
        {"rename", legacy, R"({"type":"rename","uid":"10","name":"Related task one"})", {}},
        {"set duration",
         legacy,
         R"({"type":"setDuration","uid":"10","days":3})",
         {"EarlyStart", "Work"}},
        {"set duration, with actual work and timephased data",
         actuals,
         R"({"type":"setDuration","uid":"1","days":4})",
         {"ActualWork", "TimephasedData"}},
        {"set start", actuals, R"({"type":"setStart","uid":"2","date":"2016-01-11"})", {"Work"}},
        {"set start",
         legacy,
         R"({"type":"setStart","uid":"9","date":"2003-01-14"})",
         {"EarlyStart"}},
        {"link",
         legacy,
         R"({"type":"addLink","predecessorUid":"11","successorUid":"13","linkType":"FS"})",
         {}},
        {"unlink",
         legacy,
         R"({"type":"removeLink","predecessorUid":"9","successorUid":"10","linkType":"FS"})",
         {}},
        {"insert", legacy, R"({"type":"insert","anchorUid":"3","mode":"after","name":"Snag"})", {}},
        {"delete", legacy, R"({"type":"delete","uid":"2"})", {}},
        {"indent", legacy, R"({"type":"indent","uid":"8"})", {"Work"}},
        {"custom field rename",
         sample,
         R"({"type":"renameCustomField","fieldId":"188743731","name":"Office"})",
         {}},
        {"custom field rename, no alias before",
         texts,
         R"({"type":"renameCustomField","fieldId":"188743731","name":"Trade"})",
         {}},
        {"custom field remove",
         sample,
         R"({"type":"removeCustomField","fieldId":"188743734"})",
         {}},
        {"resource rename",
         sample,
         R"({"type":"updateResource","resourceUid":"1","patch":{"name":"Priya Shah-Ellis"}})",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in "
                     + std::filesystem::path(c.file).filename().string());
        // The plan as the app holds it right after opening, so any difference from it comes from
        // the edit and its reschedule.
        const model::ProjectPtr before = opened(c.file);
        // The session uses the same fixed day as opened(), so rescheduling does not shift dates
        // because of the clock.
        edit::EditSession session(before, true, *model::dayNumber("2027-01-04"));
        auto op = edit::editOpFromJson(nlohmann::json::parse(c.edit));
        ASSERT_TRUE(op) << op.error().message;
        // A refused edit would make the rest meaningless, so this stops the case and prints the
        // session's refusal text.
        ASSERT_EQ(session.edit(*op), edit::EditSession::Outcome::Applied) << *session.refusal();
        const model::Project &after = *session.project();

        const std::string source = mspdi::decodeFileBytes(test::fileBytes(c.file));
        const mspdi::WriteResult written = mspdi::writeProjectFile(after);
        const Facts in = test::factsOf(source);
        // The facts of the original file, not of a save of it, are the reference; what the edit
        // should not have touched must match the file itself.
        const Facts out = test::factsOf(written.text);

        // Which records the edit and its reschedule changed, by the documented rules.
        const auto subtreesBefore = subtreesOf(*before);
        const auto subtreesAfter = subtreesOf(after);
        const auto numbersBefore = outlineNumbersOf(*before);
        const auto numbersAfter = outlineNumbersOf(after);
        std::set<std::string> scheduled; // tasks whose figures follow what changed
        // A change in task count alone marks the plan's structure as changed; the loop below also
        // catches an insert paired with a delete.
        bool structure = before->tasks.size() != after.tasks.size();
        for (const model::TaskPtr &task : after.tasks) {
            // A task missing before was inserted by the edit; it has no "before" to compare with,
            // so it only marks the structure.
            const model::Task *was = taskOf(*before, task->uid);
            if (!was) {
                structure = true;
                continue;
            }
            // A milestone without an estimate is counted as zero hours. A milestone going from no
            // estimate to 0.0 therefore compares equal and is not taken as rescheduled.
            const auto hours = [](const model::Task &t) {
                return t.isMilestone && !t.estimatedHours ? std::optional<double>(0.0)
                                                          : t.estimatedHours;
            };
            // Any change to dates, work, milestone or summary flags, progress, actual dates or
            // staffing puts the task among those whose derived figures went stale.
            if (was->start != task->start || was->finish != task->finish
                || hours(*was) != hours(*task) || was->isMilestone != task->isMilestone
                || was->isSummary != task->isSummary
                || was->percentComplete != task->percentComplete
                || was->actualStart != task->actualStart || was->actualFinish != task->actualFinish
                || resourcesOf(*before, task->uid) != resourcesOf(after, task->uid))
                scheduled.insert(task->uid);
        }
        // A second pass for tasks with children: a parent is marked when it is new, when the set
        // of uids under it changed (an indent, insert or delete there), or when any task anywhere
        // below it, not only a direct child, was marked or inserted.
        for (const model::TaskPtr &task : after.tasks) {
            const auto &inside = subtreesAfter.at(task->uid);
            // A leaf's figures were already decided by the first pass.
            if (inside.empty())
                continue;
            const auto was = subtreesBefore.find(task->uid);
            const bool changed
                = was == subtreesBefore.end() || was->second != inside
                  || std::any_of(inside.begin(), inside.end(), [&](const std::string &uid) {
                         return scheduled.count(uid) || !taskOf(*before, uid);
                     });
            if (changed)
                scheduled.insert(task->uid);
        }
        // The project summary task (uid 0) rolls up the whole plan. Its figures count as changed
        // when any task was marked, the structure changed, or the plan's start or end date moved.
        const bool projectTouched = !scheduled.empty() || structure
                                    || before->startDate != after.startDate
                                    || before->endDate != after.endDate;
        std::map<std::string, std::string> assignmentTask;
        std::map<std::string, std::string> assignmentResource;
        std::map<std::string, std::string> outlineNumberIn; // by task record
        std::map<std::string, std::string> wbsIn;
        // One pass over the input facts records each task's OutlineNumber and WBS values and each
        // assignment's task and resource uids, for the rules below. A value is the text after " =
        // ".
        for (const std::string &fact : in) {
            const Place place = placeOf(fact);
            if (place.element == "OutlineNumber")
                outlineNumberIn[place.record] = fact.substr(fact.find(" = ") + 3);
            if (place.element == "WBS")
                wbsIn[place.record] = fact.substr(fact.find(" = ") + 3);
            if (place.record.rfind("/Assignments/", 0) == 0) {
                const std::string value = fact.substr(fact.find(" = ") + 3);
                if (place.element == "TaskUID")
                    assignmentTask[place.record] = value;
                else if (place.element == "ResourceUID")
                    assignmentResource[place.record] = value;
            }
        }
        // A resource whose assignment sits on a marked task, or on a task the edit removed, has
        // stale totals.
        std::set<std::string> totalled; // resources whose totals follow what changed
        for (const auto &[record, task] : assignmentTask) {
            // A task missing from the edited plan was deleted, and its assignments take the
            // resource's totals with them.
            if (scheduled.count(task) || !taskOf(after, task))
                totalled.insert(assignmentResource[record]);
        }

        const auto expectation = [&](const Place &place) -> char {
            // 'k' kept, 'd' dropped, '?' may change (the model's own), '-' gone with its record
            const std::string &e = place.element;
            // Task rules apply in order, and the first that matches wins. The summary task comes
            // first, then deletion, then rescheduling, then slack, then outline numbering, and
            // last the model's own elements.
            if (place.record.rfind("/Tasks/", 0) == 0) {
                const std::string uid = uidOf(place.record);
                // Uid 0 is the project summary task, which is judged by the whole plan rather than
                // by its own record.
                if (uid == "0") {
                    if (!projectTouched)
                        return 'k';
                    if (kTaskDerived.count(e) || kSummaryTotals.count(e))
                        return 'd';
                    // The summary's dates are rewritten by the model, so they may differ; all else
                    // on it is kept.
                    return (e == "Start" || e == "Finish") ? '?' : 'k';
                }
                const model::Task *now = taskOf(after, uid);
                const model::Task *was = taskOf(*before, uid);
                // The task was deleted, so all its facts leave with it and are not checked.
                if (!now)
                    return '-';
                if (scheduled.count(uid) && kTaskDerived.count(e))
                    return 'd';
                // A change in slack or critical flag, as worked out after the reschedule, makes
                // the slack elements stale even on a task not in the scheduled set.
                if (was
                    && (was->totalSlackMinutes != now->totalSlackMinutes
                        || was->isCritical != now->isCritical)
                    && kSlackDerived.count(e))
                    return 'd';
                const auto numberBefore = numbersBefore.find(uid);
                // Only tasks that existed before can have a moved number. For example, inserting a
                // task before task 1 moves it from 1 to 2: a WBS of "1" equal to the old outline
                // number is rewritten to "2", while a WBS of "A.2" is left out.
                if (numberBefore != numbersBefore.end()
                    && numberBefore->second != numbersAfter.at(uid) && kOutlineDerived.count(e))
                    // A WBS code that was the outline number follows it.
                    return e == "WBS" && wbsIn[place.record] == outlineNumberIn[place.record] ? '?'
                                                                                              : 'd';
                // The elements the model writes itself may change for a new task or for one whose
                // model record differs in any way; an unchanged task must keep them exactly.
                if (kTaskModel.count(e) && (!was || !(*was == *now)))
                    return '?';
                return 'k';
            }
            if (place.record.rfind("/Assignments/", 0) == 0) {
                const std::string &task = assignmentTask[place.record];
                // An assignment is gone with its task only when the task existed before and not
                // after. An assignment without a TaskUID fact gets an empty task here and falls
                // through to be kept.
                if (!task.empty() && !taskOf(after, task) && taskOf(*before, task))
                    return '-';
                // Assignments of marked tasks lose their derived figures; everything else on an
                // assignment must survive.
                return scheduled.count(task) && kAssignmentDerived.count(e) ? 'd' : 'k';
            }
            if (place.record.rfind("/Resources/", 0) == 0) {
                const std::string uid = uidOf(place.record);
                if (totalled.count(uid) && kResourceTotals.count(e))
                    return 'd';
                // Name and ID come from the model and may differ; every other resource element
                // outside the totals is kept.
                return kResourceModel.count(e) ? '?' : 'k';
            }
            // Project-level facts: the plan's dates and the extended attribute definitions are the
            // model's and may change, and everything else is carried through.
            if (e == "StartDate" || e == "FinishDate" || e == "ExtendedAttributes")
                return '?'; // the plan's dates; definitions are the model's
            return 'k';
        };

        std::vector<std::string> missing;
        std::vector<std::string> stale;
        // Every record and element pair present anywhere in the output. A 'd' fact counts as stale
        // if its element is still in that record with any value, not only the same value.
        std::set<std::string> outRecordsElements;
        for (const std::string &fact : out) {
            const Place place = placeOf(fact);
            outRecordsElements.insert(place.record + "/" + place.element);
        }
        // The input facts form a multiset; upper_bound steps past the copies of a fact, so each
        // distinct fact is judged once while its count is compared below.
        for (auto it = in.begin(); it != in.end(); it = in.upper_bound(*it)) {
            const Place place = placeOf(*it);
            switch (expectation(place)) {
            case 'k':
                // A kept fact must occur at least as often in the output. A value present twice in
                // the file and once in the save counts as missing.
                if (out.count(*it) < in.count(*it))
                    missing.push_back(*it);
                break;
            case 'd':
                if (outRecordsElements.count(place.record + "/" + place.element))
                    stale.push_back(*it);
                break;
            // '?' facts may change and '-' facts left with their record, so neither is checked.
            default: break;
            }
        }
        EXPECT_EQ(join(missing), "") << "kept";
        EXPECT_EQ(join(stale), "") << "left out";
        // Each element the case names must be reported in the save's dropped list, which feeds the
        // fidelity report.
        for (const std::string &name : c.dropped)
            EXPECT_NE(std::find(written.dropped.begin(), written.dropped.end(), name),
                      written.dropped.end())
                << name;
        // With no expected drops, no marked tasks and no change to the project as a whole, the
        // save must report no drops at all.
        if (c.dropped.empty() && scheduled.empty() && !projectTouched)
            EXPECT_TRUE(written.dropped.empty()) << join(written.dropped);

        // The plan reads back as the edit left it, and the next save is the same text.
        const model::Project back = read(written.text);
        ASSERT_EQ(back.tasks.size(), after.tasks.size());
        for (std::size_t i = 0; i < back.tasks.size(); ++i) {
            const model::Task &a = *after.tasks[i];
            const model::Task &b = *back.tasks[i];
            EXPECT_EQ(b.uid, a.uid);
            EXPECT_EQ(b.name, a.name);
            EXPECT_EQ(b.start, a.start) << a.uid;
            EXPECT_EQ(b.finish, a.finish) << a.uid;
            EXPECT_EQ(b.outlineLevel, a.outlineLevel) << a.uid;
            EXPECT_EQ(b.predecessorLinks.size(), a.predecessorLinks.size()) << a.uid;
            EXPECT_EQ(b.extendedValues, a.extendedValues) << a.uid;
        }
        ASSERT_EQ(back.extendedAttributes.size(), after.extendedAttributes.size());
        for (std::size_t i = 0; i < back.extendedAttributes.size(); ++i)
            EXPECT_EQ(back.extendedAttributes[i]->name, after.extendedAttributes[i]->name);
        ASSERT_EQ(back.resources.size(), after.resources.size());
        for (std::size_t i = 0; i < back.resources.size(); ++i)
            EXPECT_EQ(back.resources[i]->name, after.resources[i]->name);
        EXPECT_EQ(back.assignments.size(), after.assignments.size());
        // A second save of the read-back plan must give the same text, so carried and edited
        // content settle after one round.
        EXPECT_EQ(mspdi::writeProject(back), written.text);
    }
}

namespace {

// Wraps a body in a minimal MSPDI root with the schema's namespace, a project name and a start
// date. An optional DOCTYPE is placed between the XML declaration and the root, where entity
// declarations must go.
std::string document(const std::string &body, const std::string &doctype = "")
{
    return "<?xml version=\"1.0\"?>" + doctype
           + "<Project xmlns=\"http://schemas.microsoft.com/project\"><Name>P</Name>"
             "<StartDate>2027-01-04T08:00:00</StartDate>"
           + body + "</Project>";
}

// Two one-day tasks with uids 1 and 2 on the same day, with no links; cases add resources,
// assignments or calendars around them.
const std::string kTwoTasks
    = "<Tasks><Task><UID>1</UID><ID>1</ID><Name>One</Name><Start>2027-01-04T08:00:00</Start>"
      "<Finish>2027-01-04T17:00:00</Finish><Duration>PT8H0M0S</Duration></Task>"
      "<Task><UID>2</UID><ID>2</ID><Name>Two</Name><Start>2027-01-04T08:00:00</Start>"
      "<Finish>2027-01-04T17:00:00</Finish><Duration>PT8H0M0S</Duration></Task></Tasks>";

// The elements of one kind in the text, in order: "<UID>5</UID>" and so on.
std::vector<std::string> elements(const std::string &text, const std::string &name)
{
    // Despite the description above, only the text between the tags is collected: for
    // "<UID>5</UID>" the result holds "5". The search is plain text, so tags with attributes or
    // nested same-name elements are not handled, and a closing tag must follow each opening one.
    std::vector<std::string> found;
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    // Searching again from at + 1 finds the next opening tag after the current one.
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t end = text.find(close, at);
        found.push_back(text.substr(at + open.size(), end - at - open.size()));
    }
    return found;
}

} // namespace

// What a save does with particular things a file may hold.
TEST(CarryThrough, FileDetails)
{
    using Edit = std::function<void(edit::EditSession &)>;
    // Builds a case's edit from a JSON literal; the pointer it captures refers to a string
    // literal, which lives for the whole run.
    const auto apply = [](const char *json) -> Edit {
        return [json](edit::EditSession &session) {
            auto op = edit::editOpFromJson(nlohmann::json::parse(json));
            // A failed ASSERT inside the lambda ends only the lambda, so the case still writes and
            // checks its output, and the failure is recorded.
            ASSERT_TRUE(op);
            ASSERT_EQ(session.edit(*op), edit::EditSession::Outcome::Applied)
                << session.refusal().value_or("");
        };
    };
    // contains lists texts that must appear in the save; absent lists texts that must not appear
    // anywhere in it.
    struct Case
    {
        const char *name;
        std::string text;
        Edit edit;
        std::vector<std::string> contains;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"entities the file declared are written out, loose ampersands escaped",
         document("<Author>&who; &amp; co</Author><Company>R&D</Company><Tasks><Task><UID>1</UID>"
                  "<Name>T</Name><Contact>&who;</Contact></Task></Tasks>",
                  "<!DOCTYPE Project [<!ENTITY who \"Ana Lopez\">]>"),
         {},
         {"<Author>Ana Lopez &amp; co</Author>", "<Company>R&amp;D</Company>",
          "<Contact>Ana Lopez</Contact>"},
         {"&who;"}},
        {"a reference to a character XML forbids is left out",
         document("<Company>A&#1;B</Company>" + kTwoTasks),
         {},
         {"<Company>AB</Company>"},
         {"&#1;"}},
        {"the project calendar keeps its identifier",
         document("<CalendarUID>3</CalendarUID><Calendars><Calendar><UID>3</UID><Name>Shifts</Name>"
                  "<IsBaseCalendar>1</IsBaseCalendar><BaseCalendarUID>-1</BaseCalendarUID>"
                  "</Calendar></Calendars>"
                  + kTwoTasks),
         apply(R"({"type":"setDuration","uid":"1","days":2})"),
         {"<CalendarUID>3</CalendarUID>", "<UID>3</UID>"},
         {"<CalendarUID>1</CalendarUID>"}},
        {"a new assignment is numbered past the file's",
         document(kTwoTasks
                  + "<Resources><Resource><UID>1</UID><Name>Ana</Name></Resource><Resource><UID>2"
                    "</UID><Name>Bo</Name></Resource></Resources><Assignments><Assignment><UID>5"
                    "</UID><TaskUID>1</TaskUID><ResourceUID>1</ResourceUID><Units>1.5</Units>"
                    "</Assignment><Assignment><UID>9</UID><TaskUID>2</TaskUID><ResourceUID>1"
                    "</ResourceUID></Assignment></Assignments>"),
         [](edit::EditSession &session) {
             // The edit type is built directly rather than from JSON. Task 1 already has
             // assignment 5 for the first resource; the new assignment must take uid 10, one past
             // the file's highest uid of 9, and no assignment may be numbered 3.
             ASSERT_EQ(session.edit(edit::SetTaskResources{"1", {"Ana", "Bo"}}),
                       edit::EditSession::Outcome::Applied);
         },
         {"<UID>5</UID>", "<UID>9</UID>", "<UID>10</UID>", "<Units>1.5</Units>"},
         {"<UID>3</UID>"}},
        {"a field without an alias gets one when renamed, and keeps the rest",
         document("<ExtendedAttributes><ExtendedAttribute><FieldID>188743731</FieldID><FieldName>"
                  "Text1</FieldName><Guid>000039B7-8BBE-4CEB-82C4-FA8C0B400033</Guid>"
                  "</ExtendedAttribute></ExtendedAttributes>"
                  + kTwoTasks),
         apply(R"({"type":"renameCustomField","fieldId":"188743731","name":"Trade"})"),
         {"<Guid>000039B7-8BBE-4CEB-82C4-FA8C0B400033</Guid>", "<Alias>Trade</Alias>",
          "<FieldName>Text1</FieldName>"},
         {}},
        {"elements out of Microsoft's order are put in it",
         document("<Tasks><Task><UID>1</UID><Name>T</Name><IsPublished>1</IsPublished>"
                  "<ExtendedAttribute><FieldID>188743731</FieldID><Value>x</Value>"
                  "</ExtendedAttribute></Task></Tasks>"),
         {},
         {"</ExtendedAttribute>\n      <IsPublished>1</IsPublished>"},
         {}},
        {"a deleted task takes its assignments, also those the plan skips",
         document(kTwoTasks
                  + "<Assignments><Assignment><UID>1</UID><TaskUID>2</TaskUID><ResourceUID>-65535"
                    "</ResourceUID></Assignment><Assignment><UID>2</UID><TaskUID>2</TaskUID>"
                    "<ResourceUID>0</ResourceUID></Assignment><Assignment><UID>3</UID><TaskUID>1"
                    "</TaskUID><ResourceUID>0</ResourceUID></Assignment></Assignments>"),
         apply(R"({"type":"delete","uid":"2"})"),
         {"<TaskUID>1</TaskUID>"},
         {"<TaskUID>2</TaskUID>"}},
        {"an inserted task is written as the model has it",
         document(kTwoTasks),
         apply(R"({"type":"insert","anchorUid":"1","mode":"after","name":"New"})"),
         {"<Name>New</Name>\n      <Active>1</Active>\n      <Manual>0</Manual>"},
         {}},
        {"a WBS code that is the outline number follows it, another is left out",
         document("<Tasks><Task><UID>1</UID><Name>One</Name><WBS>1</WBS><OutlineNumber>1"
                  "</OutlineNumber><OutlineLevel>1</OutlineLevel></Task><Task><UID>2</UID><Name>"
                  "Two</Name><WBS>A.2</WBS><OutlineNumber>2</OutlineNumber><OutlineLevel>1"
                  "</OutlineLevel></Task></Tasks>"),
         apply(R"({"type":"insert","anchorUid":"1","mode":"before","name":"Zero"})"),
         {"<UID>1</UID>\n      <ID>2</ID>\n      <Name>One</Name>\n      <WBS>2</WBS>\n"
          "      <OutlineNumber>2</OutlineNumber>",
          "<OutlineNumber>3</OutlineNumber>"},
         {"<WBS>A.2</WBS>", "<WBS>3</WBS>"}},
        {"the file's notes stay as written until they are edited",
         document("<Tasks><Task><UID>1</UID><Name>T</Name><Notes>{\\rtf1 \\b Bold\\b0}</Notes>"
                  "</Task></Tasks>"),
         apply(R"({"type":"rename","uid":"1","name":"Renamed"})"),
         {"<Notes>{\\rtf1 \\b Bold\\b0}</Notes>"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Read plainly rather than through opened(), so the only change before the save is the
        // case's own edit, if any.
        edit::EditSession session(std::make_shared<const model::Project>(read(c.text)), true,
                                  *model::dayNumber("2027-01-04"));
        // Cases with an empty edit test a save of the file as read.
        if (c.edit)
            c.edit(session);
        const std::string out = mspdi::writeProject(*session.project());
        for (const std::string &piece : c.contains)
            EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
        for (const std::string &piece : c.absent)
            EXPECT_EQ(out.find(piece), std::string::npos) << piece << "\n" << out;
        // What was written stands on its own: it reads, and writes itself again.
        EXPECT_EQ(mspdi::writeProject(read(out)), out);
    }
}

// The checks the application runs on opening (the critical path from the file's dates) are not
// edits: the file's own slack and critical flags are written back until the plan changes.
TEST(CarryThrough, WhatOpeningWorksOutIsNotAnEdit)
{
    // The file's own slack of 123 and its LateStart are the values that must survive a save while
    // only the opening work differs.
    const std::string text
        = document("<Tasks><Task><UID>1</UID><ID>1</ID><Name>One</Name><Start>2027-01-04T08:00:00"
                   "</Start><Finish>2027-01-04T17:00:00</Finish><Duration>PT8H0M0S</Duration>"
                   "<Critical>0</Critical><TotalSlack>123</TotalSlack><LateStart>2027-01-05T08:00:"
                   "00</LateStart></Task></Tasks>");
    const model::Project project = read(text);
    const auto critical = schedule::recomputeCritical(project, *model::dayNumber("2027-01-04"));
    // The test only means something if recomputing the critical path really gives a different
    // slack from the file's.
    ASSERT_NE(critical.project.tasks[0]->totalSlackMinutes, project.tasks[0]->totalSlackMinutes);

    // Taken as opened, the recomputed plan still writes the file's slack and LateStart, because
    // opening is not an edit.
    const std::string asOpened = mspdi::writeProject(mspdi::takeAsOpened(critical.project));
    EXPECT_EQ(elements(asOpened, "TotalSlack"), std::vector<std::string>{"123"});
    EXPECT_EQ(elements(asOpened, "LateStart"), std::vector<std::string>{"2027-01-05T08:00:00"});

    // Without takeAsOpened, the recomputed slack counts as a change to the plan.
    const mspdi::WriteResult changed = mspdi::writeProjectFile(critical.project);
    // The new slack is written as ten times the model's minutes: 480 minutes would appear as 4800.
    EXPECT_EQ(elements(changed.text, "TotalSlack"),
              std::vector<std::string>{
                  std::to_string(*critical.project.tasks[0]->totalSlackMinutes * 10)});
    // LateStart follows the slack (kSlackDerived), so once the slack changes it is left out, and
    // it is the only element the save reports as dropped.
    EXPECT_TRUE(elements(changed.text, "LateStart").empty()) << "worked out from the slack";
    EXPECT_EQ(changed.dropped, std::vector<std::string>{"LateStart"});
}

// Markup that is legal but unusual stays legal, loses no value, and a second save changes
// nothing.
TEST(CarryThrough, UnusualMarkup)
{
    // A task with a Work element, a value the model's task elements do not include, so keeping it
    // shows carried content survived.
    const std::string task = "<Task><UID>1</UID><Name>One</Name><Work>PT8H0M0S</Work></Task>";
    struct Case
    {
        const char *name;
        std::string text;
        // Facts are compared by path, so they only match when the Project element is still the
        // root.
        bool sameFacts; // false: the root moved, so paths differ
    };
    const Case cases[] = {
        {"comments and processing instructions between and inside records",
         document("<Tasks><!-- first --><Task><UID>1</UID><!-- inside --><Name>One</Name></Task>"
                  "<?note x?>\n  <!-- between -->\n<Task><UID>2</UID><Name>Two</Name></Task>"
                  "<!-- last --></Tasks><!-- after -->"),
         true},
        {"quoted '>' and '/' in attributes of records",
         document("<Tasks><Task a=\"x>y/\" b='/>'><UID>1</UID><Name>One</Name></Task></Tasks>"),
         true},
        {"a CDATA section holding an end tag",
         document("<Tasks><Task><UID>1</UID><Name>One</Name><Notes><![CDATA[see </Task> <b>]]>"
                  "</Notes></Task></Tasks>"),
         true},
        {"empty-element tags for lists and records",
         document("<Calendars/><ExtendedAttributes/><Tasks>" + task
                  + "<Task/></Tasks><Resources/>"),
         true},
        {"a second task list", document("<Tasks>" + task + "</Tasks><Tasks>" + task + "</Tasks>"),
         true},
        {"an unknown element first in a record",
         document("<Tasks><Task><Mine>m</Mine><UID>1</UID><Name>One</Name></Task></Tasks>"), true},
        {"a lower-case root",
         "<project><Name>P</Name><Tasks>" + task + "</Tasks><Extra>e</Extra></project>", true},
        {"the project inside another element",
         "<Wrapper><Before/><Project xmlns=\"http://schemas.microsoft.com/project\"><Name>P</Name>"
         "<Tasks>"
             + task + "</Tasks></Project><After/></Wrapper>",
         false},
        {"the root's end tag followed by comments",
         document("<Tasks>" + task + "</Tasks>") + "\n<!-- trailing -->\n<?pi?>\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = mspdi::writeProject(read(c.text));
        // Whatever the input's layout, the output must parse as XML.
        ASSERT_TRUE(xml::Document::parse(out)) << out;
        if (c.sameFacts) {
            // Where the root stayed in place, every fact of the input must be in the output.
            EXPECT_EQ(join(test::lost(test::factsOf(c.text), test::factsOf(out))), "") << out;
        } else {
            // With the project unwrapped, paths no longer match, so only the carried Work value is
            // looked for.
            EXPECT_NE(out.find("<Work>PT8H0M0S</Work>"), std::string::npos) << out;
        }
        // As in the other tests, a second save of the output must reproduce it exactly.
        EXPECT_EQ(mspdi::writeProject(read(out)), out);
    }
}
