/*
 * Runs the built vschedule binary as a child process, the way a user's shell would, and checks its
 * exit code, stdout and stderr against tables of cases for each command. runProgram forks, pipes
 * both streams and waits; vschedule wraps it and, when the tests run as root, can drop to the user
 * "nobody" through setpriv. The cases expect 0 for success, 1 for a file or data failure and 2 for
 * a usage error. Written files are checked by dumping them again with the same binary. The later
 * tests build small XML plans, plant links and lock folders to check how the writer behaves.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// exitCode stays -1 when the pipes could not be made, or when the child did not exit normally.
struct CliRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads until end of file; a read error also ends the loop, returning whatever was read so far.
std::string readAll(int fd)
{
    std::string text;
    std::array<char, 4096> buffer;
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0)
        text.append(buffer.data(), static_cast<std::size_t>(n));
    return text;
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

// Runs a program, as a user's shell would.
CliRun runProgram(const std::string &program, std::vector<std::string> args)
{
    int outPipe[2];
    int errPipe[2];
    // A pipe failure returns a default CliRun, so the case fails on its exit code of -1.
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        // execv takes non-const char pointers, so the arguments point into copies owned by this
        // frame.
        std::vector<char *> argv;
        std::string bin = program;
        argv.push_back(bin.data());
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // execv does not search PATH, so program must be a full or relative path.
        execv(bin.c_str(), argv.data());
        // _exit ends the child with 127 when exec fails, without running the parent's exit
        // handlers or test framework teardown in the forked copy.
        _exit(127);
    }
    // Closing the parent's write ends lets read see end of file once the child exits; without
    // this, readAll would wait forever.
    close(outPipe[1]);
    close(errPipe[1]);
    CliRun run;
    // stderr is small in every case here, so reading stdout first cannot dead-lock.
    run.out = readAll(outPipe[0]);
    run.err = readAll(errPipe[0]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// What a case expects on stderr: empty means nothing at all, else a part of it.
void expectStderr(const std::string &err, const std::string &expected)
{
    // The expected value is a substring. The empty string is special: it demands that stderr be
    // exactly empty, not merely that it contain nothing in particular.
    if (expected.empty())
        EXPECT_EQ(err, "");
    else
        EXPECT_NE(err.find(expected), std::string::npos) << err;
}

// Runs the real vschedule binary, as a user's shell would. With `asNobody`, when the
// tests run as root (as CI does, and root is refused nothing), it runs as the user
// "nobody" through setpriv; an ordinary user runs it directly.
CliRun vschedule(std::vector<std::string> args, bool asNobody = false)
{
    // setpriv gets its own options and the binary path ahead of the command's arguments, so they
    // all move one place along.
    if (asNobody && runningAsRoot()) {
        args.insert(args.begin(),
                    {"--reuid=nobody", "--regid=nogroup", "--clear-groups", VSCHEDULE_BIN});
        return runProgram("/usr/bin/setpriv", std::move(args));
    }
    return runProgram(VSCHEDULE_BIN, std::move(args));
}

} // namespace

TEST(Cli, VersionHelpAndUsageErrors)
{
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string outContains;
        std::string errContains;
    };
    // A bare help answers 0, an unknown command name given to help answers 1, and malformed
    // command lines answer 2.
    const Case cases[] = {
        {{"--version"}, 0, "0.1.22\n", ""},
        {{"help"}, 0, "Commands:", ""},
        {{"help", "help"}, 0, "usage: vschedule help", ""},
        {{}, 2, "", "usage: vschedule"},
        {{"frobnicate"}, 2, "", "unknown command \"frobnicate\""},
        {{"help", "a", "b"}, 2, "", "usage: vschedule help [COMMAND]"},
        {{"help", "frobnicate"}, 1, "", "There is no command named \"frobnicate\"."},
    };
    for (const Case &c : cases) {
        // Joins the arguments with spaces to label the case; an empty argument list gives an empty
        // label.
        std::string name;
        for (const auto &a : c.args)
            name += a + " ";
        SCOPED_TRACE(name);
        const CliRun run = vschedule(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // An empty outContains matches any output, because find("") returns 0, never npos.
        EXPECT_NE(run.out.find(c.outContains), std::string::npos) << run.out;
        expectStderr(run.err, c.errContains);
        // A successful run must write nothing to stderr, whatever errContains says.
        if (c.exitCode == 0)
            EXPECT_EQ(run.err, "");
    }
    // The containment check above would accept extra text, so this pins the exact version output,
    // newline included.
    EXPECT_EQ(vschedule({"--version"}).out, "0.1.22\n");
}

TEST(Cli, InfoAndDump)
{
    const std::string sample = std::string(VS_SOURCE_DIR) + "/samples/Office move.xml";
    const std::string broken = std::string(VS_BINARY_DIR) + "/cli-broken.xml";
    std::ofstream(broken) << "<Project>\n  <Tasks>\n</Project>\n";
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string outContains;
        std::string errContains;
    };
    const Case cases[] = {
        {{"info", sample}, 0, "Tasks:          53 (13 summaries, 5 milestones)", ""},
        {{"info", "--json", sample}, 0, "\"assignments\": 41", ""},
        {{"dump", sample}, 0, "\"name\": \"Office move\"", ""},
        {{"info", "/no/such/plan.xml"},
         1,
         "",
         "The file \"/no/such/plan.xml\" could not be opened: No such file or directory."},
        {{"dump", broken},
         1,
         "",
         "This file could not be read as a Microsoft Project schedule. Expected </Tasks> but found "
         "</Project> (line 3, column 1)"},
        {{"info"}, 2, "", "usage: vschedule info [--json] FILE"},
        {{"dump", "--json", sample}, 2, "", "unknown option --json"},
        {{"schedule", "--today", "2027-04-15", sample},
         0,
         "45        New office open for staff           2027-05-28  2027-05-28  0d      yes\n",
         ""},
        {{"schedule", "--today", "2027-02-30", sample},
         2,
         "",
         "--today takes a date as YYYY-MM-DD"},
        {{"schedule", "--today"}, 2, "", "--today needs a value"},
        {{"schedule", broken},
         1,
         "",
         "This file could not be read as a Microsoft Project schedule."},
    };
    for (const Case &c : cases) {
        // Labels each case by its first and last argument, which keeps cases with the same command
        // apart.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const CliRun run = vschedule(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // The failure message shows only the first 500 characters of output, because dump output
        // is long.
        EXPECT_NE(run.out.find(c.outContains), std::string::npos) << run.out.substr(0, 500);
        expectStderr(run.err, c.errContains);
    }
}

TEST(Cli, ScheduleJsonHasTheThreeRuns)
{
    const std::string sample = std::string(VS_SOURCE_DIR) + "/samples/Office move.xml";
    // Passing --today fixes the day the run treats as current, so the dates in the output are the
    // same on every run.
    const CliRun run = vschedule({"schedule", "--json", "--today", "2027-04-15", sample});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    const auto &result = json["scheduleProject"];
    EXPECT_EQ(result["projectStart"], "2027-04-05");
    EXPECT_EQ(result["calendarUsed"], "Standard");
    // 40 entries are the leaf tasks; the reschedule and recompute parts below list all 53 tasks.
    EXPECT_EQ(result["tasks"].size(), 40u); // the leaves
    EXPECT_EQ(result["tasks"][0]["id"], "3");
    // "New office open for staff" stands at the end of its deadline day, as the file has it.
    EXPECT_TRUE(result["deadlineMisses"].empty()) << result["deadlineMisses"];
    for (const auto &task : result["tasks"]) {
        // The assertion runs only for the task whose id is "44"; a missing task 44 would pass
        // silently.
        if (task["id"] == "44")
            EXPECT_EQ(task["earliestStart"], "2027-05-28");
    }
    const auto &rescheduled = json["reschedule"];
    EXPECT_EQ(rescheduled["summary"]["cyclic"], false);
    EXPECT_EQ(rescheduled["project"]["tasks"].size(), 53u);
    EXPECT_TRUE(rescheduled["project"]["tasks"][0].contains("totalSlackMinutes"));
    const auto &critical = json["recomputeCritical"];
    EXPECT_EQ(critical["fellBack"], false);
    EXPECT_EQ(critical["tasks"].size(), 53u);
}

TEST(Cli, ConvertAndRescheduleWriteFilesAtomically)
{
    const std::string sample = std::string(VS_SOURCE_DIR) + "/samples/Office move.xml";
    const std::string corpusFile = std::string(VS_CORPUS_DIR) + "/mpxj__legacy-sample.xml";
    const std::string dir = std::string(VS_BINARY_DIR) + "/cli-write";
    // The folder is emptied first, so files left by an earlier run cannot satisfy the existence
    // checks.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string errContains;
        std::string written;
    };
    const Case cases[] = {
        {{"convert", sample, dir + "/copy.xml"}, 0, "", "copy.xml"},
        // Everything the file says beyond the plan is carried through...
        {{"convert", corpusFile, dir + "/legacy.xml"}, 0, "", "legacy.xml"},
        // ... but what a reschedule makes stale is left out, and said.
        {{"reschedule", "--today", "2027-04-15", corpusFile, dir + "/legacy-next.xml"},
         0,
         "Saving will not write back work and actuals",
         "legacy-next.xml"},
        {{"convert", sample, dir + "/table.CSV"}, 0, "", "table.CSV"},
        {{"convert", sample, dir + "/table.txt"}, 2, "must end in .xml", ""},
        {{"convert", sample, dir + "/no/such/folder/x.xml"}, 1, "could not be written", ""},
        {{"reschedule", "--today", "2027-04-15", sample, dir + "/next.xml"},
         0,
         "Saving will not write back work and actuals",
         "next.xml"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        // A case that uses the corpus file is skipped when the corpus folder is missing, so the
        // test still runs with the sample alone.
        if (std::find(c.args.begin(), c.args.end(), corpusFile) != c.args.end()
            && !std::filesystem::exists(corpusFile))
            continue; // no corpus beside this checkout
        const CliRun run = vschedule(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        expectStderr(run.err, c.errContains);
        if (!c.written.empty())
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + c.written));
    }
    // A name containing ".velmora-tmp" means a temporary file was not renamed or removed,
    // including after the failed writes.
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".velmora-tmp"), std::string::npos)
            << "a temporary file was left behind";
    // What was written reads back as the same plan.
    const CliRun original = vschedule({"dump", sample});
    const CliRun copy = vschedule({"dump", dir + "/copy.xml"});
    // Only the tasks arrays are compared, so the copy only has to keep the plan's tasks the same.
    EXPECT_EQ(nlohmann::json::parse(copy.out)["tasks"],
              nlohmann::json::parse(original.out)["tasks"]);
}

TEST(Cli, RescheduleKeepsEveryMilestoneWhereProjectSavedIt)
{
    // The sample, and the corpus files Project 2010 to 2019 saved that hold milestones.
    std::vector<std::filesystem::path> plans{std::filesystem::path(VS_SOURCE_DIR) / "samples"
                                             / "Office move.xml"};
    const std::filesystem::path corpus(VS_CORPUS_DIR);
    if (std::filesystem::exists(corpus)) {
        for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            // A corpus file is taken only when it has SaveVersion 14, a LastSaved element, a
            // milestone, and not the excluded marker string.
            if (text.find("<SaveVersion>14</SaveVersion>") != std::string::npos
                && text.find("<LastSaved>") != std::string::npos
                && text.find("Aspose") == std::string::npos
                && text.find("<Milestone>1</Milestone>") != std::string::npos)
                plans.push_back(entry.path());
        }
    }
    const std::string dir = std::string(VS_BINARY_DIR) + "/cli-milestones";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    int milestones = 0;
    for (const std::filesystem::path &plan : plans) {
        SCOPED_TRACE(plan.filename().string());
        const std::string out = dir + "/" + plan.filename().string();
        // Reschedules each plan with a fixed day into the build folder, then dumps both the input
        // and the output.
        const CliRun run = vschedule({"reschedule", "--today", "2027-04-15", plan.string(), out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // A rescheduled milestone must not be reported as finishing after its deadline.
        EXPECT_EQ(run.err.find("after its deadline"), std::string::npos) << run.err;
        const auto before = nlohmann::json::parse(vschedule({"dump", plan.string()}).out)["tasks"];
        const auto after = nlohmann::json::parse(vschedule({"dump", out}).out)["tasks"];
        ASSERT_EQ(after.size(), before.size());
        // Entries are paired by index, which holds because the sizes were asserted equal and dump
        // lists tasks in file order.
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!before[i]["isMilestone"].get<bool>())
                continue;
            ++milestones;
            EXPECT_EQ(after[i]["start"], before[i]["start"]) << before[i]["name"];
            EXPECT_EQ(after[i]["finish"], before[i]["finish"]) << before[i]["name"];
        }
    }
    // The sample alone has 5 milestones, as its info line says, so this bound holds even without
    // the corpus.
    EXPECT_GE(milestones, 5);
}

TEST(Cli, ApplyEditsFromAScript)
{
    const std::string sample = std::string(VS_SOURCE_DIR) + "/samples/Office move.xml";
    const std::string dir = std::string(VS_BINARY_DIR) + "/cli-apply";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/edits.jsonl")
        << R"({"type":"setDuration","uid":"22","days":20})"
           "\n"
        << R"({"type":"rename","uid":"3","name":""})"
           "\n\n"
        << R"({"type":"setMilestone","uid":"3","isMilestone":false})"
           "\n";
    std::ofstream(dir + "/broken.jsonl") << R"({"type":"rename","uid":"3"})"
                                            "\n";

    const CliRun run = vschedule(
        {"apply", "--today", "2027-04-15", sample, dir + "/edits.jsonl", "-o", dir + "/out.xml"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // rfind with position 0 equal to 0 means the output starts with the first edit's line.
    EXPECT_EQ(run.out.rfind("1: applied Change duration\n", 0), 0u) << run.out;
    EXPECT_NE(
        run.out.find(
            "   moved \"Install furniture\": 2027-05-19..2027-05-21 -> 2027-05-26..2027-05-28\n"),
        std::string::npos)
        << run.out;
    // Results are numbered by line in the file, so the blank third line is skipped but still
    // counted, and the last edit is reported as 4.
    EXPECT_NE(run.out.find("2: refused: A task needs a name.\n4: no change\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("New office open for staff finishes 5 working days after its deadline."),
              std::string::npos);
    const auto written = nlohmann::json::parse(vschedule({"dump", dir + "/out.xml"}).out);
    // 20 days at 160 hours gives 8 hours a day for task 22, the 22nd entry of the dump.
    EXPECT_EQ(written["tasks"][21]["estimatedHours"], 160.0);

    const CliRun json
        = vschedule({"apply", "--json", "--today", "2027-04-15", sample, dir + "/edits.jsonl"});
    const auto results = nlohmann::json::parse(json.out)["results"];
    // The JSON holds one result per non-blank line, so three.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1]["outcome"], "refused");
    EXPECT_EQ(results[1]["moved"].size(), 0u);

    const CliRun broken
        = vschedule({"apply", sample, dir + "/broken.jsonl", "-o", dir + "/never.xml"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(
        broken.err.find("Line 1 of " + dir + "/broken.jsonl is not an edit: it needs \"name\"."),
        std::string::npos)
        << broken.err;
    // A script that does not parse stops the run before anything is written.
    EXPECT_FALSE(std::filesystem::exists(dir + "/never.xml"));
}

namespace {

std::string writePlan(const std::string &name, const std::string &tasks)
{
    const std::string path = std::string(VS_BINARY_DIR) + "/" + name;
    // A minimal plan: a name, a project start, and whatever Task elements it is given.
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n"
                           "<Project xmlns=\"http://schemas.microsoft.com/project\">\n"
                           "<Name>Small plan</Name><StartDate>2027-03-01T08:00:00</StartDate>\n"
                           "<Tasks>\n"
                        << tasks << "</Tasks></Project>\n";
    return path;
}

std::string task(const char *uid,
                 const char *name,
                 int level,
                 const char *start,
                 const char *finish,
                 const char *extra = "")
{
    // The UID doubles as the ID. Every task runs from 08:00 to 17:00 on its own days with an
    // 8-hour duration, and extra goes inside the Task element.
    return std::string("<Task><UID>") + uid + "</UID><ID>" + uid + "</ID><Name>" + name
           + "</Name><OutlineLevel>" + std::to_string(level) + "</OutlineLevel><Start>" + start
           + "T08:00:00</Start><Finish>" + finish
           + "T17:00:00</Finish><Duration>PT8H0M0S</Duration>" + extra + "</Task>\n";
}

std::string after(const char *uid)
{
    // A link of Type 1; explain reports links built this way as "FS".
    return std::string("<PredecessorLink><PredecessorUID>") + uid
           + "</PredecessorUID><Type>1</Type></PredecessorLink>";
}

// ordered_json keeps keys in the order they were parsed, so the list shows the order the program
// wrote them in.
std::vector<std::string> keys(const nlohmann::ordered_json &object)
{
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.push_back(it.key());
    return out;
}

} // namespace

TEST(Cli, CheckReportsTheAssessment)
{
    std::string loners;
    // Five unlinked tasks, all at outline level 1, so every one of them lacks both predecessor and
    // successor.
    for (const char *uid : {"1", "2", "3", "4", "5"})
        loners += task(uid, (std::string("Task ") + uid).c_str(), 1, "2027-03-01", "2027-03-01");
    const std::string plan = writePlan("cli-check.xml", loners);

    // Failing checks are a result, not an error.
    const CliRun text = vschedule({"check", "--today", "2027-03-01", plan});
    // Exit code 0, even though checks fail.
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // Logic flags 5 of 5 tasks, which is 100% against a 5% limit. The text names the first three
    // tasks and sums up the remaining two as "and 2 more".
    for (const char *line :
         {"Schedule quality\nSmall plan\n\nThe DCMA 14-point assessment, run on this plan as it "
          "stands, on this computer. Nothing is uploaded.\n",
          "\nStatus date Mar 1, 2027 (today: the file sets none)\nNo baseline in the file\n\n",
          "\n[Fail]          1. Logic\n"
          "                5 of 5 (100%); at most 5% allowed.\n"
          "                Open tasks missing a predecessor or a successor.\n"
          "                - Task 1: No predecessor or successor\n"
          "                - Task 2: No predecessor or successor\n"
          "                - Task 3: No predecessor or successor\n"
          "                  and 2 more\n",
          "[Not assessed]  2. Leads\n                No open task has a dependency.\n",
          "[Pass]          12. Critical path test\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n---\n" << text.out;
    }

    const CliRun json = vschedule({"check", "--json", "--today", "2027-03-01", plan});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // Field order as written; values compared as plain JSON.
    const auto ordered = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(keys(ordered), (std::vector<std::string>{"statusDate", "statusDateSet",
                                                       "activityCount", "summary", "checks"}));
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["statusDate"], "2027-03-01");
    EXPECT_EQ(report["statusDateSet"], false);
    EXPECT_EQ(report["activityCount"], 5);
    const auto &summary = report["summary"];
    EXPECT_EQ(keys(ordered["summary"]),
              (std::vector<std::string>{"passed", "failed", "notAssessed"}));
    // Every one of the 14 checks falls in exactly one of the three counts.
    EXPECT_EQ(summary["passed"].get<int>() + summary["failed"].get<int>()
                  + summary["notAssessed"].get<int>(),
              14);
    ASSERT_EQ(report["checks"].size(), 14u);
    for (const auto &check : ordered["checks"])
        EXPECT_EQ(keys(check), (std::vector<std::string>{"number", "key", "status", "reason",
                                                         "metric", "unit", "threshold", "flagged",
                                                         "denominator", "items", "facts"}));
    // Checks are indexed from zero, so index 0 is check 1, index 11 is check 12 and index 12 is
    // check 13.
    const auto &logic = report["checks"][0];
    EXPECT_EQ(logic["status"], "fail");
    EXPECT_EQ(logic["reason"], nullptr);
    // The threshold is written as an operator and a value; max 5 matches the 5% shown in the text
    // report.
    EXPECT_EQ(logic["threshold"], nlohmann::json::parse(R"({"op":"max","value":5})"));
    EXPECT_EQ(logic["items"][0], nlohmann::json::parse(R"({"taskId":"1","title":"Task 1",
        "detail":"no_links","value":null,"relatedTitle":null})"));
    const auto &leads = report["checks"][1];
    EXPECT_EQ(leads["status"], "not_assessed");
    EXPECT_EQ(leads["reason"], "no_relationships");
    EXPECT_EQ(leads["metric"], nullptr);
    EXPECT_EQ(leads["denominator"], nullptr);
    const auto &test = report["checks"][11];
    EXPECT_EQ(test["facts"],
              nlohmann::json::parse(R"({"testTaskId":"1","addedDays":600,"finishMovedDays":600})"));
    EXPECT_EQ(report["checks"][12]["reason"], "no_target_finish");

    // The sample plan carries a baseline and a status date.
    const std::string sample = std::string(VS_SOURCE_DIR) + "/samples/Office move.xml";
    const CliRun office = vschedule({"check", "--json", sample});
    ASSERT_EQ(office.exitCode, 0) << office.err;
    const auto officeReport = nlohmann::json::parse(office.out);
    EXPECT_EQ(officeReport["statusDateSet"], true);
    // A target finish in the form YYYY-MM-DD is 10 characters long.
    EXPECT_EQ(officeReport["checks"][12]["facts"]["targetFinish"].get<std::string>().size(), 10u);
    // An extra argument after the file is a usage error.
    EXPECT_EQ(vschedule({"check", sample, "extra"}).exitCode, 2);
}

TEST(Cli, ExplainTellsWhyTasksStartWhenTheyDo)
{
    // Design is linked to the summary Phase, which holds Build one level down. Ship follows Build
    // but has its own later start.
    const std::string plan = writePlan(
        "cli-explain.xml",
        task("1", "Design", 1, "2027-03-01", "2027-03-01")
            + "<Task><UID>2</UID><ID>2</ID><Name>Phase</Name><OutlineLevel>1</OutlineLevel>"
              "<Summary>1</Summary>"
            + after("1") + "</Task>\n" + task("3", "Build", 2, "2027-03-02", "2027-03-02")
            + task("4", "Ship", 1, "2027-03-05", "2027-03-05", after("3").c_str()));

    const CliRun all = vschedule({"explain", "--json", plan});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const auto list = nlohmann::json::parse(all.out);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(keys(nlohmann::ordered_json::parse(all.out)[0]),
              (std::vector<std::string>{"uid", "reason", "allowedStart", "gapDays", "isSummary",
                                        "predecessors", "successors", "constraint", "deadline",
                                        "span", "calendarName"}));
    std::string reasons;
    for (const auto &e : list)
        reasons += e["uid"].get<std::string>() + ":" + e["reason"].get<std::string>() + " ";
    // Each task's reason in file order: the project start, a summary, a link inherited through
    // Phase, and a start later than its links need.
    EXPECT_EQ(reasons, "1:projectStart 2:summary 3:predecessors 4:later ");
    // A summary has no allowed start of its own; its span covers its first and last child, here
    // both Build.
    EXPECT_EQ(list[1]["span"], nlohmann::json::parse(R"({"firstUid":"3","lastUid":"3"})"));
    EXPECT_EQ(list[1]["allowedStart"], nullptr);
    EXPECT_EQ(list[2]["predecessors"][0],
              nlohmann::json::parse(R"({"uid":"1","type":"FS","lagDays":0,
                  "allowsStart":"2027-03-02","driving":true,"through":["2"]})"));
    EXPECT_EQ(list[0]["successors"][0],
              nlohmann::json::parse(R"({"uid":"3","type":"FS","lagDays":0,"driven":true})"));
    // Ship's links allow it to start the day after Build, but it starts 2 working days later than
    // that.
    EXPECT_EQ(list[3]["allowedStart"], "2027-03-03");
    EXPECT_EQ(list[3]["gapDays"], 2);
    EXPECT_EQ(list[3]["calendarName"], "Mon-Fri, 8h");

    const CliRun one = vschedule({"explain", "--json", plan, "4"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    // Asking for one UID gives the same object as that task's entry in the full list.
    EXPECT_EQ(nlohmann::json::parse(one.out), list[3]);

    const CliRun section = vschedule({"explain", plan, "3"});
    ASSERT_EQ(section.exitCode, 0) << section.err;
    EXPECT_EQ(section.out, "Build\n\nWhy these dates\n"
                           "Its start is set by Design (finish to start, through Phase).\n\n"
                           "Predecessors\n"
                           "  Design (finish to start, through Phase)   Sets the start\n\n"
                           "Calendar: Mon-Fri, 8h\n");

    const CliRun table = vschedule({"explain", "--today", "2027-03-01", plan});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("4       Ship                                    2027-03-05  "
                             "Starts 2 working days later than its links need.\n"),
              std::string::npos)
        << table.out;

    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string errContains;
    };
    // An unknown UID is a data failure (1); a missing file, too many arguments or a bad date are
    // usage errors (2).
    const Case cases[] = {
        {{"explain", plan, "99"}, 1, "This plan has no task with UID \"99\"."},
        {{"explain"}, 2, "usage: vschedule explain"},
        {{"explain", plan, "1", "2"}, 2, "wrong number of arguments"},
        {{"explain", "--today", "soon", plan}, 2, "--today takes a date as YYYY-MM-DD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliRun run = vschedule(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        expectStderr(run.err, c.errContains);
    }
}

TEST(Cli, ExportsPdfSvgAndPng)
{
    const std::string sample = std::string(VS_SOURCE_DIR) + "/samples/Office move.xml";
    const std::string dir = std::string(VS_BINARY_DIR) + "/cli-export";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
        // Compared as a prefix of the file written; an empty value matches any file.
        std::string magic; // the first bytes of the file written
    };
    const Case cases[] = {
        {{"export", "--today", "2027-04-15", sample, dir + "/plan.pdf"},
         0,
         "2 pages, in weeks. 6 links cross a page edge and are not drawn.\n",
         "",
         "%PDF-1.4"},
        {{"export", "--table", "--paper", "A3", "--portrait", sample, dir + "/table.pdf"},
         0,
         "1 page, the table only.\n",
         "",
         "%PDF"},
        {{"export", "--pages-wide", "3", "--scale", "day", sample, dir + "/wide.svg"},
         0,
         "3 across and 2 down, in days.",
         "",
         "<svg"},
#ifdef VS_HAVE_QTRENDER
        {{"export", "--today", "2027-04-15", sample, dir + "/plan.png"},
         0,
         "One picture, ",
         "",
         "\x89PNG"},
#else
        // A build of the tool without QtGui draws no pictures, and says so.
        {{"export", "--today", "2027-04-15", sample, dir + "/plan.png"},
         1,
         "",
         "cannot draw pictures: export a PDF or SVG instead.",
         ""},
#endif
        {{"export", "--paper", "B5", sample, dir + "/x.pdf"},
         2,
         "",
         "--paper takes one of A4, A3, Letter, Tabloid",
         ""},
        {{"export", sample, dir + "/x.gif"}, 2, "", "must end in .pdf, .svg or .png", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliRun run = vschedule(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        // An empty err always matches, so the successful cases here do not require an empty
        // stderr.
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // Reads exactly as many bytes as the magic has from the file named by the last argument;
        // failing cases skip this check.
        if (c.exitCode == 0) {
            std::ifstream written(c.args.back(), std::ios::binary);
            std::string head(c.magic.size(), '\0');
            written.read(head.data(), static_cast<std::streamsize>(head.size()));
            EXPECT_EQ(head, c.magic);
        }
    }
}

TEST(Cli, CompareTellsWhatChangedBetweenTwoVersions)
{
    const std::string sample = std::string(VS_SOURCE_DIR) + "/samples/Office move.xml";
    const std::string dir = std::string(VS_BINARY_DIR) + "/cli-compare";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/edits.jsonl")
        << R"({"type":"setDuration","uid":"22","days":20})"
           "\n"
        << R"({"type":"rename","uid":"3","name":"Pick the new site"})"
           "\n";
    // The new version changes task 22's duration and renames task 3, so the comparison has one
    // change of each kind.
    ASSERT_EQ(vschedule({"apply", "--today", "2027-04-15", sample, dir + "/edits.jsonl", "-o",
                         dir + "/new.xml"})
                  .exitCode,
              0);

    const CliRun run = vschedule(
        {"compare", "--today", "2027-04-15", "--csv", dir + "/c.csv", sample, dir + "/new.xml"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char *line :
         {"Comparing with Office move.xml.\n",
          "Finishes 5 working days later than Office move.xml (7 calendar "
          "days).\n",
          "  1 duration changed\n  1 task renamed\n", "100% matched by task ID\n",
          "  Furniture manufacture and delivery (22)\n"
          "    Finish: May 18, 2027 → May 25, 2027 (+5d)\n"
          "    Duration: 15d → 20d\n",
          "    Previous name: Kick-off meeting with leadership team\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;

    std::ifstream csvFile(dir + "/c.csv", std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(csvFile)), {});
    // The CSV must begin with those three bytes followed directly by the header.
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBF"
                        "Change,Task,",
                        0),
              0u);
    // Rows are separated by CRLF; the changed finish and the duration from 15 to 20 appear in the
    // row for task 22.
    EXPECT_NE(csv.find("\r\nChanged,Furniture manufacture and delivery,22,22,Unique ID,,,,"
                       "2027-05-18,2027-05-25,5,15.00,20.00,"),
              std::string::npos)
        << csv;

    const auto json = nlohmann::json::parse(
        vschedule({"compare", "--json", "--match", "outline", sample, dir + "/new.xml"}).out);
    // With outline matching, the renamed task no longer pairs with its old self, so it is counted
    // once as added and once as removed.
    EXPECT_EQ(json["matching"]["method"], "outlinePathAndName");
    EXPECT_EQ(json["finish"]["workingDays"], 5);
    // Renamed tasks have another outline key, so by outline one is removed and one added.
    EXPECT_EQ(json["counts"]["added"], 1);
    EXPECT_EQ(json["counts"]["removed"], 1);

    const CliRun unchanged = vschedule({"compare", sample, sample});
    EXPECT_NE(
        unchanged.out.find("Finishes on the same day as Office move.xml.\nNo task changed.\n"),
        std::string::npos)
        << unchanged.out;
    // name is not one of the accepted --match values, so this is a usage error.
    const CliRun bad = vschedule({"compare", "--match", "name", sample, sample});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--match takes uid, activityId or outline"), std::string::npos);
}

namespace {

// A folder for one test, empty, with a mode that lets "nobody" in.
std::string freshFolder(const std::string &name, mode_t mode)
{
    // The mode is set after creation because create_directories applies the umask, which could
    // narrow 01777 or 0755.
    const std::string dir = std::string(VS_BINARY_DIR) + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    chmod(dir.c_str(), mode);
    return dir;
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes a path belong to "nobody" when the tests run as root.
void giveToNobody(const std::string &path)
{
    // This changes ownership only when running as root and a "nobody" entry exists. lchown changes
    // a link itself, not the file it points to.
    if (const struct passwd *nobody = getpwnam("nobody"); runningAsRoot() && nobody)
        ASSERT_EQ(lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
}

// Another user plants a link: "nobody" when the tests run as root.
void plantLink(const std::string &target, const std::string &link)
{
    // Under root the link is made as "nobody", so in a sticky folder it belongs to someone other
    // than the runner.
    const CliRun planted
        = runningAsRoot()
              ? runProgram("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup",
                                                "--clear-groups", "/bin/ln", "-s", target, link})
              : runProgram("/bin/ln", {"-s", target, link});
    ASSERT_EQ(planted.exitCode, 0) << planted.err;
}

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // The names are sorted, so comparisons do not depend on the order the directory lists them in.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Every file vschedule writes goes through the atomic writer: a link planted under a
// temporary name redirects nothing, a linked target is written through, a folder that
// refuses new files still lets a writable file be saved, and a file keeps its mode.
TEST(Cli, WritesFilesSafely)
{
    const std::string sample = std::string(VS_SOURCE_DIR) + "/samples/Office move.xml";
    const std::string expected = "<Name>Office move</Name>";

    // A shared sticky folder, as /tmp is: another user plants links under the names a
    // write might pick, pointing at a file of the runner's.
    {
        // 01777 makes the folder world-writable with the sticky bit set.
        const std::string shared = freshFolder("cli-shared", 01777);
        const std::string victim = std::string(VS_BINARY_DIR) + "/cli-victim.txt";
        std::ofstream(victim) << "precious";
        // The planted links include a name with a -0 suffix, as well as the plain temporary name
        // for each output.
        for (const char *name : {"/out.xml.velmora-tmp", "/out.pdf.velmora-tmp",
                                 "/out.csv.velmora-tmp", "/out.xml.velmora-tmp-0"})
            plantLink(victim, shared + name);
        const CliRun convert = vschedule({"convert", sample, shared + "/out.xml"});
        EXPECT_EQ(convert.exitCode, 0) << convert.err;
        const CliRun csv = vschedule({"convert", sample, shared + "/out.csv"});
        EXPECT_EQ(csv.exitCode, 0) << csv.err;
        const CliRun pdf = vschedule({"export", sample, shared + "/out.pdf"});
        EXPECT_EQ(pdf.exitCode, 0) << pdf.err;
        // If a write had followed any planted link, the victim's text would have changed.
        EXPECT_EQ(fileText(victim), "precious");
        for (const char *name : {"/out.xml", "/out.csv", "/out.pdf"}) {
            struct stat info;
            // lstat does not follow links, so a link left at an output name would fail the
            // regular-file check.
            ASSERT_EQ(lstat((shared + name).c_str(), &info), 0) << name;
            EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
        }
        EXPECT_NE(fileText(shared + "/out.xml").find(expected), std::string::npos);
        // Seven entries means three outputs plus four links, with no temporary file left behind.
        EXPECT_EQ(entries(shared).size(), 7u) << "only the three files and the four links";

        // A link that someone else left in such a folder under the target's own name is
        // not followed, as the kernel would not follow it either.
        if (runningAsRoot()) {
            plantLink(victim, shared + "/report.xml");
            const CliRun refused = vschedule({"convert", sample, shared + "/report.xml"});
            EXPECT_EQ(refused.exitCode, 1);
            // The error must be exact: one sentence for the refused write, naming the path and the
            // system's reason.
            EXPECT_EQ(refused.err,
                      "The file \"" + shared
                          + "/report.xml\" could not be written: Permission denied.\n");
            EXPECT_EQ(fileText(victim), "precious");
        }
    }

    // The user's own link to the target: the file it points at gets the new bytes.
    {
        const std::string dir = freshFolder("cli-linked", 0755);
        std::ofstream(dir + "/real.xml") << "old";
        std::filesystem::create_symlink(dir + "/real.xml", dir + "/plan.xml");
        const CliRun convert = vschedule({"convert", sample, dir + "/plan.xml"});
        EXPECT_EQ(convert.exitCode, 0) << convert.err;
        // The link itself is still there, and the file it points to now holds the plan.
        EXPECT_TRUE(std::filesystem::is_symlink(dir + "/plan.xml"));
        EXPECT_NE(fileText(dir + "/real.xml").find(expected), std::string::npos);
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"plan.xml", "real.xml"}));
    }

    // A folder that refuses new files, with a file in it its user may write: written in
    // place. The file's mode stays as it was.
    {
        const std::string open = freshFolder("cli-open", 0755);
        const std::string input = open + "/in.xml";
        // The input sits in an open folder with mode 0644, so "nobody" can read it.
        std::filesystem::copy_file(sample, input);
        chmod(input.c_str(), 0644);
        const std::string locked = freshFolder("cli-locked", 0755);
        const std::string target = locked + "/plan.xml";
        std::ofstream(target) << "old";
        // Under root the target belongs to "nobody", so the unprivileged run may write it.
        giveToNobody(target);
        chmod(target.c_str(), 0640);
        // Mode 0555 lets no one create files in the folder, which rules out writing to a new file
        // and renaming it into place.
        chmod(locked.c_str(), 0555);
        // With true, a root run drops to "nobody", because root could create files in the folder
        // anyway.
        const CliRun convert = vschedule({"convert", input, target}, true);
        EXPECT_EQ(convert.exitCode, 0) << convert.err;
        EXPECT_NE(fileText(target).find(expected), std::string::npos);
        // The file was written in place, and no temporary file appeared.
        EXPECT_EQ(entries(locked), std::vector<std::string>{"plan.xml"});
        struct stat info;
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        // The folder's mode is restored, so later runs of freshFolder can remove it.
        chmod(locked.c_str(), 0755);
    }

    // A replaced file keeps its mode too.
    {
        const std::string dir = freshFolder("cli-mode", 0755);
        std::ofstream(dir + "/plan.xml") << "old";
        // 0600 differs from what a new file would usually get, so the mode check below shows that
        // it was carried over.
        chmod((dir + "/plan.xml").c_str(), 0600);
        const CliRun convert = vschedule({"convert", sample, dir + "/plan.xml"});
        EXPECT_EQ(convert.exitCode, 0) << convert.err;
        struct stat info;
        ASSERT_EQ(stat((dir + "/plan.xml").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
}

// Inputs that never end or are no file at all: one sentence, exit 1, and no wait
// for a pipe's writer.
TEST(Cli, RefusesWhatIsNotARegularFile)
{
    const std::string dir = freshFolder("cli-inputs", 0755);
    const std::string pipe = dir + "/pipe.xml";
    // Reading a FIFO with no writer would block, which is the wait the program must not fall into.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {{"info", "/dev/zero"},
         1,
         "The file \"/dev/zero\" could not be read: it is a device, not a file.\n"},
        {{"schedule", "/dev/urandom"},
         1,
         "The file \"/dev/urandom\" could not be read: it is a device, not a file.\n"},
        {{"info", pipe},
         1,
         "The file \"" + pipe + "\" could not be read: it is a pipe, not a file.\n"},
        {{"explain", dir},
         1,
         "The file \"" + dir + "\" could not be read: it is a folder, not a file.\n"},
        {{"convert", std::string(VS_SOURCE_DIR) + "/samples/Office move.xml", pipe},
         1,
         "The file \"" + pipe + "\" could not be written: it is a pipe, not a file.\n"},
        {{"export", std::string(VS_SOURCE_DIR) + "/samples/Office move.xml", dir + "/x.pdf",
          "--pages-wide", "-1"},
         2,
         "--pages-wide takes a number from 1 to 6"},
    };
    for (const Case &c : cases) {
        // The first two arguments name the case: the command and its first operand.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const CliRun run = vschedule(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    // The negative --pages-wide value is refused before anything is written, so no PDF appears.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.pdf"));
}
