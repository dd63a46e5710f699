/*
 * Checks the task table CSV writer and the predecessors text. Helpers build one- or two-task
 * plans, and rows() cuts the written text into data rows, so each case compares a single row
 * string. The cases cover the frame, quoting, and the apostrophe guard on formula-looking cells.
 * They also cover hours and minutes turned into days by the project's day length, the resources
 * cell, and predecessors written with row ids.
 */
#include "mspdi/csv.h"
#include "mspdi/predecessors_text.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vs;
using namespace vs::model;

namespace {

// Sets uid and id to the same text and names the task after it, so the Row cell and name follow
// the uid unless edit, which runs last, changes them.
TaskPtr makeTask(const std::string &uid, const std::function<void(Task &)> &edit = {})
{
    auto task = std::make_shared<Task>();
    task->uid = uid;
    task->id = uid;
    task->name = "Task " + uid;
    if (edit)
        edit(*task);
    return task;
}

ResourcePtr makeResource(const std::string &uid, const std::string &name)
{
    auto resource = std::make_shared<Resource>();
    resource->uid = uid;
    resource->name = name;
    return resource;
}

// The CSV rows after the byte-order mark and the header, each without its CRLF.
std::vector<std::string> rows(const std::string &csv)
{
    std::vector<std::string> out;
    // The first CRLF ends the header line, and the byte-order mark sits at that line's front, so
    // both are skipped together.
    std::size_t at = csv.find("\r\n") + 2;
    // Only CRLF splits rows, so a quoted cell holding a bare LF stays inside one row.
    while (at < csv.size()) {
        const std::size_t end = csv.find("\r\n", at);
        out.push_back(csv.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

} // namespace

// Unset dates, duration and float give empty cells, percent complete 0 and the three flags No; the
// LF inside the second name is quoted, while the rows themselves end in CRLF.
TEST(Csv, FrameHeaderAndLineEnds)
{
    Project project;
    project.tasks = {makeTask("1"), makeTask("2", [](Task &t) { t.name = "Two\nlines"; })};
    const std::string csv = mspdi::taskTableCsv(project);
    EXPECT_EQ(csv, "\xEF\xBB\xBF"
                   "Row,Outline level,Name,Duration (days),Start,Finish,% complete,Predecessors,"
                   "Total float (days),Critical,Milestone,Summary,Resources\r\n"
                   "1,1,Task 1,,,,0,,,No,No,No,\r\n"
                   "2,1,\"Two\nlines\",,,,0,,,No,No,No,\r\n");
}

// Text starting with =, +, -, @, tab or carriage return gets a leading apostrophe, so a
// spreadsheet will not take it as a formula. Quoting is decided afterwards, for a comma, a line
// break or a space at either edge. A guarded tab is no longer at an edge and needs no quotes, but
// a carriage return still does. Inner quotes are doubled, and the Row cell is guarded the same
// way.
TEST(Csv, Cells)
{
    struct Case
    {
        const char *name;
        std::function<void(Task &)> edit;
        std::string row;
    };
    // Float is minutes over the day length, 480 when unset: -240 / 480 gives -0.5, and 100 / 480 =
    // 0.2083 rounds to 0.21. A start like "soon" that holds no date leaves its cell empty.
    const Case cases[] = {
        {"formula-looking name", [](Task &t) { t.name = "=SUM(A1:A9)"; },
         "1,1,'=SUM(A1:A9),,,,0,,,No,No,No,"},
        {"plus, minus and at signs", [](Task &t) { t.name = "+1"; }, "1,1,'+1,,,,0,,,No,No,No,"},
        {"minus sign", [](Task &t) { t.name = "-cmd|' /C calc'!A0"; },
         "1,1,'-cmd|' /C calc'!A0,,,,0,,,No,No,No,"},
        {"at sign", [](Task &t) { t.name = "@risk"; }, "1,1,'@risk,,,,0,,,No,No,No,"},
        {"leading tab: guarded, no longer at an edge", [](Task &t) { t.name = "\tx"; },
         "1,1,'\tx,,,,0,,,No,No,No,"},
        {"leading carriage return: guarded and quoted", [](Task &t) { t.name = "\rx"; },
         "1,1,\"'\rx\",,,,0,,,No,No,No,"},
        {"guarded and quoted", [](Task &t) { t.name = "=A1, \"quoted\""; },
         "1,1,\"'=A1, \"\"quoted\"\"\",,,,0,,,No,No,No,"},
        {"comma", [](Task &t) { t.name = "Pack, label"; }, "1,1,\"Pack, label\",,,,0,,,No,No,No,"},
        {"space at an edge", [](Task &t) { t.name = "Pack "; }, "1,1,\"Pack \",,,,0,,,No,No,No,"},
        {"inner space only", [](Task &t) { t.name = "Pack boxes"; },
         "1,1,Pack boxes,,,,0,,,No,No,No,"},
        {"formula-looking row id", [](Task &t) { t.id = "-1"; }, "'-1,1,Task 1,,,,0,,,No,No,No,"},
        {"duration and dates",
         [](Task &t) {
             // 20 hours at the default 8-hour day is 2.5 days; the date cells keep only the day
             // part.
             t.estimatedHours = 20;
             t.start = "2027-01-04T08:00:00";
             t.finish = "2027-01-06T12:00:00";
         },
         "1,1,Task 1,2.5,2027-01-04,2027-01-06,0,,,No,No,No,"},
        {"milestone lasts 0 days",
         [](Task &t) {
             // A milestone writes 0 days even with 8 hours of work.
             t.isMilestone = true;
             t.estimatedHours = 8;
         },
         "1,1,Task 1,0,,,0,,,No,Yes,No,"},
        {"negative float stays a number", [](Task &t) { t.totalSlackMinutes = -240; },
         "1,1,Task 1,,,,0,,-0.5,No,No,No,"},
        {"float rounded to hundredths", [](Task &t) { t.totalSlackMinutes = 100; },
         "1,1,Task 1,,,,0,,0.21,No,No,No,"},
        {"flags",
         [](Task &t) {
             t.isCritical = true;
             t.isSummary = true;
             t.outlineLevel = 2;
             t.percentComplete = 45;
         },
         "1,2,Task 1,,,,45,,,Yes,No,Yes,"},
        {"date text without a date", [](Task &t) { t.start = "soon"; },
         "1,1,Task 1,,,,0,,,No,No,No,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Project project;
        project.tasks = {makeTask("1", c.edit)};
        const auto table = rows(mspdi::taskTableCsv(project));
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table[0], c.row);
    }
}

TEST(Csv, DaysFollowTheProjectDay)
{
    Project project;
    project.minutesPerDay = 450;
    project.tasks = {makeTask("1", [](Task &t) {
        t.estimatedHours = 7.5;
        t.totalSlackMinutes = 675;
    })};
    EXPECT_EQ(rows(mspdi::taskTableCsv(project))[0], "1,1,Task 1,1,,,0,,1.5,No,No,No,");
}

// Resources are listed in assignment order, joined by "; ". A nameless resource shows as
// "Resource" plus its uid, an unknown uid is dropped, a repeated assignment appears once, and a
// formula-looking name is guarded.
TEST(Csv, ResourcesOfATask)
{
    Project project;
    project.tasks = {makeTask("1"), makeTask("2")};
    project.resources
        = {makeResource("10", "Priya Shah"), makeResource("11", ""), makeResource("12", "=Emma")};
    const auto assign = [&](const char *task, const char *resource) {
        project.assignments.push_back(
            std::make_shared<Assignment>(Assignment{task, resource, 100}));
    };
    assign("1", "11");
    assign("1", "10");
    assign("1", "99"); // unknown resource
    assign("1", "10"); // again
    assign("2", "12");
    const auto table = rows(mspdi::taskTableCsv(project));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0], "1,1,Task 1,,,,0,,,No,No,No,Resource 11; Priya Shah");
    EXPECT_EQ(table[1], "2,1,Task 2,,,,0,,,No,No,No,'=Emma");
}

TEST(Csv, PredecessorsText)
{
    struct Case
    {
        const char *name;
        std::vector<PredecessorLink> links;
        std::optional<int> minutesPerDay;
        const char *text;
    };
    const Case cases[] = {
        {"finish to start", {{"3", LinkType::FS, 0, 0}}, std::nullopt, "3"},
        {"start to start", {{"3", LinkType::SS, 0, 0}}, std::nullopt, "3SS"},
        {"lag in days", {{"3", LinkType::FS, 960, 2}}, std::nullopt, "3FS+2d"},
        {"lead", {{"4", LinkType::FF, -240, -0.5}}, std::nullopt, "4FF-0.5d"},
        {"start to finish", {{"3", LinkType::SF, 0, 0}}, std::nullopt, "3SF"},
        {"minutes win over days", {{"3", LinkType::FS, 480, 5}}, std::nullopt, "3FS+1d"},
        {"days when no minutes", {{"3", LinkType::FS, std::nullopt, 1.5}}, 450, "3FS+1.5d"},
        {"the project's day length", {{"3", LinkType::SS, 450, 0}}, 450, "3SS+1d"},
        {"hundredths, halves up", {{"3", LinkType::FS, 1284, 0}}, std::nullopt, "3FS+2.68d"},
        {"trailing zero dropped", {{"3", LinkType::FS, 48, 0}}, std::nullopt, "3FS+0.1d"},
        {"several",
         {{"3", LinkType::FS, 0, 0}, {"4", LinkType::FF, -240, 0}},
         std::nullopt,
         "3, 4FF-0.5d"},
        {"links outside the project left out",
         {{"99", LinkType::FS, 0, 0}, {"4", LinkType::SS, 0, 0}},
         std::nullopt,
         "4SS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Project project;
        project.minutesPerDay = c.minutesPerDay;
        project.tasks = {makeTask("3"), makeTask("4"),
                         makeTask("5", [&](Task &t) { t.predecessorLinks = c.links; })};
        EXPECT_EQ(mspdi::predecessorsText(project, *project.tasks[2]), c.text);
    }
}

// The link names uid 30, but the Predecessors cell of the second row shows 1, that task's Row id.
TEST(Csv, PredecessorsUseRowIds)
{
    Project project;
    project.tasks = {makeTask("30", [](Task &t) { t.id = "1"; }), makeTask("31", [](Task &t) {
                         t.id = "2";
                         t.predecessorLinks = {{"30", LinkType::FS, 0, 0}};
                     })};
    EXPECT_EQ(rows(mspdi::taskTableCsv(project))[1], "2,1,Task 31,,,,0,1,,No,No,No,");
}
