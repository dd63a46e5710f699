// Reading the task table back, and the plan's JSON form back into a Project.

#include "model/json.h"
#include "mspdi/csv.h"
#include "mspdi/csv_read.h"
#include "mspdi/reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vs;
using namespace vs::model;

namespace {

// Reads the whole sample plan as raw bytes, in binary mode so its line ends reach the reader
// unchanged; the round-trip tests below start from it.
std::string sampleText()
{
    std::ifstream in(VS_SOURCE_DIR "/samples/Office move.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Worked numbers: the survey's 2.5 days come back as 20 hours, so a day counts 8 hours here. A
// bare date takes 08:00 as a start and 17:00 as a finish, and the unpadded 2026-3-2 still reads.
// Predecessors name rows, so "2FS+1" points at the task on row 2 with a lag of 1 day. Sign-off's 0
// days makes it a milestone that finishes at its start. Ann and Bob become two resources and three
// assignments: both on the survey, and Bob on row 3.
TEST(TaskTableCsv, ReadsWhatASpreadsheetMayHaveMadeOfIt)
{
    // Columns reordered, the derived ones dropped, no byte-order mark, LF line
    // ends, quoted cells with commas and line breaks, the writer's apostrophe.
    const std::string table = "Name,Row,Outline level,Duration (days),Start,Finish,% complete,"
                              "Predecessors,Resources\n"
                              "\"Design, phase 1\",1,1,,2026-03-02,2026-03-06,50,,\n"
                              "'=Survey,2,2,2.5,2026-3-2,2026-03-04,100,,Ann; Bob; Ann\n"
                              "\"Two\nlines\",3,2,3,,,0,\"2FS+1, 2SS\",Bob\n"
                              "Sign-off,4,1,0,2026-03-09,,0,3,\n";
    auto read = mspdi::readTaskTableCsv(table);
    // ASSERT rather than EXPECT: on failure the test stops before *read is taken, and prints the
    // reader's message.
    ASSERT_TRUE(read.ok()) << read.error().message;
    const Project &plan = *read;
    ASSERT_EQ(plan.tasks.size(), 4u);
    EXPECT_EQ(plan.tasks[0]->name, "Design, phase 1");
    EXPECT_EQ(plan.tasks[0]->percentComplete, 50);
    EXPECT_EQ(plan.tasks[0]->start, "2026-03-02T08:00:00");
    EXPECT_EQ(plan.tasks[0]->finish, "2026-03-06T17:00:00");
    EXPECT_EQ(plan.tasks[1]->name, "=Survey");
    EXPECT_EQ(plan.tasks[1]->outlineLevel, 2);
    EXPECT_EQ(plan.tasks[1]->estimatedHours, 20.0);
    EXPECT_EQ(plan.tasks[1]->start, "2026-03-02T08:00:00");
    EXPECT_EQ(plan.tasks[2]->name, "Two\nlines");
    ASSERT_EQ(plan.tasks[2]->predecessorLinks.size(), 2u);
    EXPECT_EQ(plan.tasks[2]->predecessorLinks[0].predecessorUid, plan.tasks[1]->uid);
    EXPECT_EQ(plan.tasks[2]->predecessorLinks[0].lagDays, 1);
    EXPECT_EQ(plan.tasks[2]->predecessorLinks[1].type, LinkType::SS);
    EXPECT_TRUE(plan.tasks[3]->isMilestone);
    EXPECT_EQ(plan.tasks[3]->finish, plan.tasks[3]->start);
    ASSERT_EQ(plan.resources.size(), 2u);
    EXPECT_EQ(plan.resources[0]->name, "Ann");
    EXPECT_EQ(plan.assignments.size(), 3u) << "a name twice in one cell is one assignment";
    EXPECT_EQ(plan.startDate, "2026-03-02T08:00:00");
}

// Each broken table must be refused with a message that begins with the given sentence;
// starts_with leaves room for the predecessor parser's own reason after the colon. Where the table
// has no Row column, the first data row is still called row 1. In the last case, 7 names no row in
// the table.
TEST(TaskTableCsv, RefusesWhatIsNoTaskTableInWords)
{
    const struct
    {
        const char *table;
        const char *sentence;
    } cases[] = {
        {"", "The table is empty."},
        {"Task,Start\r\nDig,2026-03-02\r\n",
         "Its first row names no \"Name\" column, so it is not a task table."},
        {"Row,Name\r\n1,Dig\r\n1,Fill\r\n", "Row 1 appears twice."},
        {"Name,Outline level\r\nDig,1.5\r\n",
         "The outline level on row 1 is not a whole number from 1 to 100."},
        {"Name,Duration (days)\r\nDig,-2\r\n", "The duration on row 1 is not a number of days."},
        {"Name,Start\r\nDig,next week\r\n", "The date \"next week\" on row 1 is not a day."},
        {"Name,% complete\r\nDig,140\r\n", "The % complete on row 1 is not from 0 to 100."},
        {"Row,Name,Predecessors\r\n1,Dig,7\r\n", "The predecessors on row 1 could not be read: "},
    };
    for (const auto &c : cases) {
        auto read = mspdi::readTaskTableCsv(c.table);
        ASSERT_FALSE(read.ok()) << c.table;
        EXPECT_TRUE(read.error().message.starts_with(c.sentence)) << read.error().message;
    }
}

// Read the sample, write its table, read that back and write it again: the second text must equal
// the first, byte for byte.
TEST(TaskTableCsv, TheWrittenTableReadsBackToTheSameTable)
{
    auto original = mspdi::readProject(sampleText());
    ASSERT_TRUE(original.ok());
    const std::string table = mspdi::taskTableCsv(*original);
    auto back = mspdi::readTaskTableCsv(table);
    ASSERT_TRUE(back.ok()) << back.error().message;
    // Total float and Critical are the scheduler's; the rest is what the table said.
    Project again = std::move(back).value();
    for (std::size_t i = 0; i < again.tasks.size(); ++i) {
        // Tasks are held as pointers to const, so each is copied, given the original's float and
        // critical flag, and put back in its slot. The loop pairs tasks by index, so it relies on
        // the read-back keeping the original order and count.
        auto task = std::make_shared<Task>(*again.tasks[i]);
        task->totalSlackMinutes = original->tasks[i]->totalSlackMinutes;
        task->isCritical = original->tasks[i]->isCritical;
        again.tasks[i] = task;
    }
    EXPECT_EQ(mspdi::taskTableCsv(again), table);
}

// The written JSON is dumped and parsed into a plain nlohmann::json, whose objects keep keys
// sorted, so the reader must not depend on the writer's key order; writing the result again must
// give the same text.
TEST(ProjectJson, ReadsBackWhatItWrote)
{
    auto original = mspdi::readProject(sampleText());
    ASSERT_TRUE(original.ok());
    const nlohmann::ordered_json written = toJson(*original);
    auto read = projectFromJson(nlohmann::json::parse(written.dump()));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(toJson(*read).dump(), written.dump());
}

// Each document holds one value of the wrong kind, and the refusal must name that key in double
// quotes. 1e12 is a number but not an outline level, and 9223372036854775808.0 is one past the
// largest signed 64-bit integer. A top-level array is refused under the name "project".
TEST(ProjectJson, RefusesKeysOfTheWrongKind)
{
    const struct
    {
        const char *json;
        const char *key;
    } cases[] = {
        {R"([])", "project"},
        {R"({"tasks":{}})", "tasks"},
        {R"({"tasks":[{"name":"no uid"}]})", "uid"},
        {R"({"tasks":[{"uid":"1","percentComplete":"half"}]})", "percentComplete"},
        {R"({"tasks":[{"uid":"1","outlineLevel":1e12}]})", "outlineLevel"},
        {R"({"tasks":[{"uid":"1","totalSlackMinutes":9223372036854775808.0}]})",
         "totalSlackMinutes"},
        {R"({"tasks":[{"uid":"1","predecessorLinks":[{"predecessorUid":"2","type":"XX"}]}]})",
         "type"},
        {R"({"tasks":[{"uid":"1","constraintType":"SOON"}]})", "constraintType"},
        {R"({"calendar":{"workDays":[7]}})", "workDays"},
        {R"({"minutesPerDay":0})", "minutesPerDay"},
        {R"({"assignments":[{"taskUid":"1"}]})", "resourceUid"},
    };
    for (const auto &c : cases) {
        auto read = projectFromJson(nlohmann::json::parse(c.json));
        ASSERT_FALSE(read.ok()) << c.json;
        EXPECT_NE(read.error().message.find(std::string("\"") + c.key + "\""), std::string::npos)
            << read.error().message;
    }
}

} // namespace
