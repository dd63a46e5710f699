/*
 * Checks that opening each plan saved by Project, as the app does, and then making an edit that
 * should move nothing really moves nothing. plansSavedByProject gathers the bundled sample plus
 * matching corpus files, and fileBytes reads each one. The test decodes and reads each plan, then
 * recomputes critical flags against a fixed today. It then requires that no milestone is explained
 * as Later or Earlier. Finally it opens an EditSession, applies editThatMovesNothing, and fails on
 * any moved task or any deadline miss in the new schedule.
 */
#include "analysis/explain.h"
#include "edit/session.h"
#include "model/dates.h"
#include "model/outline.h"
#include "mspdi/decode.h"
#include "mspdi/reader.h"
#include "schedule/reschedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vs;

namespace {

std::string fileBytes(const std::filesystem::path &path)
{
    // Binary mode hands the decoder the file's bytes unchanged, so it sees the file's own
    // encoding.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The sample, and the corpus files that Project 2010 to 2019 saved: the 2010 schema, a save
// time, and no other writer's mark.
std::vector<std::filesystem::path> plansSavedByProject()
{
    // The sample always comes first, so the test still has a plan when there is no corpus.
    std::vector<std::filesystem::path> plans{std::filesystem::path(VS_SOURCE_DIR) / "samples"
                                             / "Office move.xml"};
    const std::filesystem::path corpus(VS_CORPUS_DIR);
    // With no corpus directory, the sample is the only plan.
    if (!std::filesystem::exists(corpus))
        return plans;
    std::vector<std::filesystem::path> saved;
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() != ".xml")
            continue;
        const std::string text = fileBytes(entry.path());
        // This is a text match, not a parse: a file qualifies when it contains a SaveVersion 14
        // element and a LastSaved element, and "Aspose" appears nowhere in it.
        if (text.find("<SaveVersion>14</SaveVersion>") != std::string::npos
            && text.find("<LastSaved>") != std::string::npos
            && text.find("Aspose") == std::string::npos)
            saved.push_back(entry.path());
    }
    // directory_iterator gives no fixed order, so sorting keeps the run order and the trace names
    // repeatable.
    std::sort(saved.begin(), saved.end());
    plans.insert(plans.end(), saved.begin(), saved.end());
    return plans;
}

// An edit that moves no date: a completed task's duration, else a deadline long after the plan.
edit::EditOp editThatMovesNothing(const model::Project &project)
{
    // The first choice is a leaf, non-milestone task that is complete and has an estimate. Its
    // duration is set from its hours: for example, 16 hours on a 480-minute day gives 16 * 60 /
    // 480 + 1 = 3.
    for (std::size_t i = 0; i < project.tasks.size(); ++i) {
        const model::Task &task = *project.tasks[i];
        if (!model::isSummaryAt(project.tasks, i) && !task.isMilestone
            && task.percentComplete >= 100 && task.estimatedHours)
            return {edit::SetDuration{
                task.uid, *task.estimatedHours * 60 / model::dayLengthMinutes(project) + 1}};
    }
    // The fallback is the first leaf task, given a deadline far past any plan date.
    for (std::size_t i = 0; i < project.tasks.size(); ++i) {
        if (!model::isSummaryAt(project.tasks, i))
            return {edit::SetDeadline{project.tasks[i]->uid, "2099-12-31"}};
    }
    // An empty Batch means no task could be edited; the test skips the edit for that plan.
    return {edit::Batch{}};
}

} // namespace

TEST(SavedByProject, AnEditThatMovesNothingMovesNoTaskAndNoMilestoneReadsLate)
{
    // A fixed today keeps the results independent of the day the test runs.
    const schedule::Day today = *model::dayNumber("2027-04-15");
    int milestones = 0;
    for (const std::filesystem::path &path : plansSavedByProject()) {
        SCOPED_TRACE(path.filename().string());
        auto read = mspdi::readProject(mspdi::decodeFileBytes(fileBytes(path)));
        ASSERT_TRUE(read) << read.error().message;
        // As a document opens: critical flags from the file's dates, then an edit session.
        const model::Project opened = schedule::recomputeCritical(*read, today).project;

        const analysis::DriverAnalysis analysis = analysis::explainDates(opened);
        for (const model::TaskPtr &task : opened.tasks) {
            // drives returns null for tasks with no explanation, so only milestones that have one
            // are counted and checked.
            const analysis::LeafReason *e = analysis.drives(task->uid);
            if (!task->isMilestone || !e)
                continue;
            ++milestones;
            EXPECT_NE(e->reason, analysis::DateReason::Later) << task->name;
            EXPECT_NE(e->reason, analysis::DateReason::Earlier) << task->name;
        }

        edit::EditSession session(std::make_shared<const model::Project>(opened), true, today);
        const edit::EditOp op = editThatMovesNothing(opened);
        // Only the empty Batch from editThatMovesNothing lands here.
        if (std::holds_alternative<edit::Batch>(op.kind))
            continue; // no task to edit
        ASSERT_EQ(session.edit(op), edit::EditSession::Outcome::Applied);
        // Every moved task is a failure, printed with its old and new start; a missing date prints
        // as day 0.
        for (const edit::MovedTask &moved : session.moved())
            ADD_FAILURE() << moved.name
                          << " moved: " << model::formatDay(moved.fromStart.value_or(0)) << " -> "
                          << model::formatDay(moved.toStart.value_or(0));
        // A schedule must exist after the edit before its deadline misses can be read.
        ASSERT_TRUE(session.schedule());
        EXPECT_TRUE(session.schedule()->deadlineMisses.empty());
    }
    // The sample alone has five.
    EXPECT_GE(milestones, 5);
}
