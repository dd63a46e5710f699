/*
 * Checks the MSPDI reader by building small XML documents in memory, or loading fixture and corpus
 * files, and running them through mspdi::readProject. Results are compared either as the JSON that
 * model::toJson produces or as model fields. Files on disk first pass through
 * mspdi::decodeFileBytes, the same step TextDecoding tests directly. The read helper records a
 * failed parse and then carries on with an empty Project. taskJson puts a UID 0 summary task ahead
 * of the task under test; the reader leaves the summary task out, so exactly one task should
 * remain.
 */
#include "model/json.h"
#include "mspdi/decode.h"
#include "mspdi/reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace vs;
using model::Project;

namespace {

std::string fileBytes(const std::filesystem::path &path)
{
    // Opened in binary mode so byte-order marks, UTF-16 byte pairs and invalid sequences reach the
    // decoder unchanged.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

Project read(const std::string &text)
{
    auto project = mspdi::readProject(text);
    // A failed read is recorded with the reader's own message, but the test keeps going.
    EXPECT_TRUE(project) << project.error().message;
    // Falling back to a default Project lets later expectations fail one by one instead of the
    // test stopping on a missing value.
    return project ? std::move(project).value() : Project{};
}

Project readFixture(const char *name)
{
    // VS_FIXTURES_DIR is supplied at build time; fixtures are decoded exactly as the corpus files
    // are, so encoding handling is part of what they exercise.
    return read(
        mspdi::decodeFileBytes(fileBytes(std::filesystem::path(VS_FIXTURES_DIR) / "mspdi" / name)));
}

std::string wrap(const std::string &projectBody)
{
    // Every inline fragment gets this root, so the reader finds the Project element and its
    // children directly.
    return "<Project xmlns=\"http://schemas.microsoft.com/project\">" + projectBody + "</Project>";
}

// One task's record as JSON, read from the given child elements.
nlohmann::ordered_json taskJson(const std::string &taskBody, const std::string &header = "")
{
    // The header goes before Tasks, so extended-attribute definitions are declared ahead of the
    // task values that refer to them.
    const Project project = read(
        wrap(header + "<Tasks><Task><UID>0</UID><Name>Summary</Name></Task><Task><UID>7</UID>"
             + taskBody + "</Task></Tasks>"));
    // Returning empty JSON when the count is not one makes every key lookup fail its comparison
    // instead of indexing a missing task.
    if (project.tasks.size() != 1)
        return {};
    return model::toJson(*project.tasks[0]);
}

} // namespace

TEST(Reader, TaskFieldRules)
{
    // One row per reader rule: it names the task element to add and the JSON key to inspect.
    struct Case
    {
        const char *name;
        std::string body;
        const char *key;
        nlohmann::ordered_json expected; // null: the key is absent
    };
    // Defines three fields for the cases below. Text1 has a value list whose IDs 3 and 5 share the
    // text High and whose ID 4 is padded. Number1 backs the number-normalising cases, and Date1,
    // with its CFType, backs the date-cutting case.
    const std::string dropdown
        = "<ExtendedAttributes><ExtendedAttribute><FieldID>188743731</FieldID><FieldName>Text1</"
          "FieldName>"
          "<Alias>Risk</Alias><ValueList><Value><ID>3</ID><Value>High</Value></Value>"
          "<Value><ID>4</ID><Value> Low "
          "</Value></Value><Value><ID>5</ID><Value>High</Value></Value>"
          "</ValueList></ExtendedAttribute>"
          "<ExtendedAttribute><FieldID>188743767</FieldID><FieldName>Number1</FieldName></"
          "ExtendedAttribute>"
          "<ExtendedAttribute><FieldID>188743945</FieldID><FieldName>Date1</FieldName><CFType>4</"
          "CFType>"
          "</ExtendedAttribute></ExtendedAttributes>";
    const auto value = [](const char *field, const char *text) {
        // A task-level value with no ValueID, so the reader works only from the raw text.
        return std::string("<ExtendedAttribute><FieldID>") + field + "</FieldID><Value>" + text
               + "</Value></ExtendedAttribute>";
    };
    // Worked numbers. PT7H30M0S gives 7 + 30/60 = 7.5 hours. Cost 125050 hundredths gives 1250.5,
    // and baseline Cost 900 gives 9. TotalSlack -25 gives -2.5, which rounds half up to -2.
    // LinkLag 4800 gives 480 minutes or 1.0 day, and -2400 gives -240 minutes or -0.5 day, which
    // puts 480 minutes in a day. Link type 9 is unknown and falls back to FS. The link without a
    // PredecessorUID is dropped.
    const Case cases[] = {
        {"blank name", "<Name> </Name>", "name", "Untitled Task"},
        {"integer reads its leading digits", "<PercentComplete>42.9%</PercentComplete>",
         "percentComplete", 42},
        {"integer default", "<Priority>high</Priority>", "priority", 500},
        {"outline level default", "", "outlineLevel", 1},
        {"flags are exactly 1", "<Milestone>true</Milestone>", "isMilestone", false},
        {"duration hours and minutes", "<Duration>PT7H30M0S</Duration>", "estimatedHours", 7.5},
        {"duration seconds", "<Duration>PT0H0M5400.5S</Duration>", "estimatedHours", 5400.5 / 3600},
        {"zero duration", "<Duration>PT0H0M0S</Duration>", "estimatedHours", nullptr},
        {"day part refused", "<Duration>P1D</Duration>", "estimatedHours", nullptr},
        {"cost in hundredths", "<Cost>125050</Cost>", "plannedCost", 1250.5},
        {"zero cost absent", "<FixedCost>0</FixedCost>", "fixedCost", nullptr},
        {"baseline 0 preferred",
         "<Baseline><Number>1</Number><Start>2027-01-01T08:00:00</Start></Baseline>"
         "<Baseline><Number>0</Number><Start>2027-02-01T08:00:00</Start><Cost>900</Cost></"
         "Baseline>",
         "baselineStart", "2027-02-01T08:00:00"},
        {"baseline cost from baseline 0", "<Baseline><Number>0</Number><Cost>900</Cost></Baseline>",
         "baselineCost", 9},
        {"first baseline otherwise", "<Baseline><Number>2</Number><Finish>F</Finish></Baseline>",
         "baselineFinish", "F"},
        {"constraint code", "<ConstraintType>4</ConstraintType>", "constraintType", "SNET"},
        {"ASAP is no constraint", "<ConstraintType>0</ConstraintType>", "constraintType", nullptr},
        {"unknown constraint", "<ConstraintType>9</ConstraintType>", "constraintType", nullptr},
        {"slack rounds halves up", "<TotalSlack>-25</TotalSlack>", "totalSlackMinutes", -2},
        {"slack that does not read", "<TotalSlack>n/a</TotalSlack>", "totalSlackMinutes", nullptr},
        {"lag and lead",
         "<PredecessorLink><PredecessorUID>3</PredecessorUID><Type>3</Type><LinkLag>4800</"
         "LinkLag></PredecessorLink>"
         "<PredecessorLink><PredecessorUID>4</PredecessorUID><Type>9</Type><LinkLag>-2400</"
         "LinkLag></PredecessorLink>"
         "<PredecessorLink><Type>1</Type></PredecessorLink>",
         "predecessorLinks",
         nlohmann::ordered_json::parse(
             R"([{"predecessorUid":"3","type":"SS","lagMinutes":480,"lagDays":1.0},)"
             R"({"predecessorUid":"4","type":"FS","lagMinutes":-240,"lagDays":-0.5}])")},
        {"choice id wins over the value",
         "<ExtendedAttribute><FieldID>188743731</FieldID><ValueID>3</ValueID><Value>Other</Value></"
         "ExtendedAttribute>",
         "extendedValues",
         nlohmann::ordered_json::parse(R"([{"fieldId":"188743731","value":"High"}])")},
        {"numbers normalised", value("188743767", "$1,250.50") + value("188743767", "12 days"),
         "extendedValues",
         nlohmann::ordered_json::parse(
             R"([{"fieldId":"188743767","value":"1250.50"},{"fieldId":"188743767","value":"12"}])")},
        {"unreadable number kept", value("188743767", "about 5"), "extendedValues",
         nlohmann::ordered_json::parse(R"([{"fieldId":"188743767","value":"about 5"}])")},
        {"dates cut to the day; empty values dropped",
         value("188743945", "2027-03-04T08:00:00") + value("188743945", "") + value("", "x"),
         "extendedValues",
         nlohmann::ordered_json::parse(R"([{"fieldId":"188743945","value":"2027-03-04"}])")},
        {"undefined field is text", value("999", "12 days"), "extendedValues",
         nlohmann::ordered_json::parse(R"([{"fieldId":"999","value":"12 days"}])")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reads its own fresh document, so no case's values can leak into another.
        const auto json = taskJson(c.body, dropdown);
        // A null expectation means the reader must leave the key out altogether, not write it as
        // null.
        if (c.expected.is_null())
            EXPECT_FALSE(json.contains(c.key)) << json[c.key];
        else
            EXPECT_EQ(json[c.key], c.expected);
    }
}

TEST(Reader, HeaderFieldsAndResources)
{
    // One document covers the header, five field definitions (one with an empty FieldID), an
    // outline code, three resources, five assignments and three tasks, one of which has an empty
    // UID.
    const Project project = read(wrap(
        "<Title>Fallback title</Title><Start>2027-01-04T08:00:00</Start><CurrencyCode> gbp "
        "</CurrencyCode>"
        "<MinutesPerDay>0</MinutesPerDay><NewTasksAreManual>1</NewTasksAreManual><Cost>100</Cost>"
        "<ExtendedAttributes>"
        "<ExtendedAttribute><FieldID>1</FieldID><FieldName>Flag3</FieldName></ExtendedAttribute>"
        "<ExtendedAttribute><FieldID>2</FieldID><FieldName>Cost2</FieldName><CFType>21</CFType></"
        "ExtendedAttribute>"
        "<ExtendedAttribute><FieldID>3</FieldID><Alias>No "
        "name</Alias><FieldName>Start4</FieldName></ExtendedAttribute>"
        "<ExtendedAttribute><FieldID></FieldID><FieldName>Text9</FieldName></ExtendedAttribute>"
        "<ExtendedAttribute><FieldID>4</FieldID><FieldName>Outline1</FieldName></ExtendedAttribute>"
        "</ExtendedAttributes>"
        "<OutlineCodes><OutlineCode><FieldID>4</FieldID><Values><Value><ValueID>11</"
        "ValueID><Value>North</Value>"
        "</Value></Values></OutlineCode></OutlineCodes>"
        "<Resources><Resource><UID>0</UID><Name>Unassigned</Name></Resource>"
        "<Resource><UID>1</UID><Name>Crates</Name><Type>0</Type><MaterialLabel>set</MaterialLabel>"
        "<MaxUnits>1</MaxUnits><StandardRate>0</StandardRate><CostPerUse>2500</CostPerUse></"
        "Resource>"
        "<Resource><UID>2</UID><Type>1</Type><MaxUnits>0.5</MaxUnits><MaterialLabel>x</"
        "MaterialLabel>"
        "<StandardRateFormat>2</StandardRateFormat></Resource></Resources>"
        "<Assignments>"
        "<Assignment><TaskUID>1</TaskUID><ResourceUID>1</ResourceUID><Units>1.5</Units></"
        "Assignment>"
        "<Assignment><TaskUID>1</TaskUID><ResourceUID>2</ResourceUID><Units>0.5</Units></"
        "Assignment>"
        "<Assignment><TaskUID>1</TaskUID><ResourceUID>-65535</ResourceUID><Units>0</Units></"
        "Assignment>"
        "<Assignment><TaskUID>1</TaskUID><ResourceUID>0</ResourceUID></Assignment>"
        "<Assignment><TaskUID></TaskUID><ResourceUID>2</ResourceUID></Assignment>"
        "</Assignments>"
        "<Tasks><Task><UID>1</UID></Task><Task><UID></UID><Name></Name></Task><Task><UID>2</UID></"
        "Task></Tasks>"));
    // Converted once, so the header, resources, assignments and warnings are all checked against
    // the same JSON.
    auto json = model::toJson(project);
    // With no Name element, the Title supplies the project name.
    EXPECT_EQ(json["name"], "Fallback title");
    EXPECT_EQ(json["startDate"], "2027-01-04T08:00:00");
    // A missing finish date still appears as an empty string, not as an absent key.
    EXPECT_EQ(json["endDate"], "");
    // " gbp " is trimmed and upper-cased.
    EXPECT_EQ(json["currency"], "GBP");
    // A MinutesPerDay of 0 is left out rather than stored.
    EXPECT_FALSE(json.contains("minutesPerDay"));
    EXPECT_EQ(json["newTasksAreManual"], true);
    // Header Cost 100 is in hundredths, giving 1.0.
    EXPECT_EQ(json["projectCost"], 1.0);

    // Only four fields survive, because the one with an empty FieldID is dropped. Flag maps to
    // CHECKBOX, Start to DATE (taking the Alias as its name), and Cost2 with CFType 21 to TEXT.
    // The Outline1 field becomes a DROPDOWN whose options come from the matching OutlineCode
    // values.
    EXPECT_EQ(json["extendedAttributes"], nlohmann::ordered_json::parse(R"([
        {"fieldId":"1","name":"Flag3","fieldType":"CHECKBOX","fieldName":"Flag3"},
        {"fieldId":"2","name":"Cost2","fieldType":"TEXT","fieldName":"Cost2","cfType":"21"},
        {"fieldId":"3","name":"No name","fieldType":"DATE","fieldName":"Start4"},
        {"fieldId":"4","name":"Outline1","fieldType":"DROPDOWN","fieldName":"Outline1",
         "options":["North"],"valueList":[{"id":"11","text":"North"}]}])"));
    // Resource UID 0 is left out. CostPerUse 2500 gives 25.0. MaxUnits 1 and StandardRate 0
    // produce no keys. Resource 2 is type 1 and gets no materialLabel even though the source has
    // one.
    EXPECT_EQ(json["resources"], nlohmann::ordered_json::parse(R"([
        {"uid":"1","name":"Crates","type":"material","materialLabel":"set","costPerUse":25.0},
        {"uid":"2","name":"","maxUnits":0.5,"standardRateFormat":2}])"));
    // Units 1.5 is clamped to 100 and Units 0.5 becomes 50. Resource -65535 is kept but has no
    // unitsPct because its Units is 0. The ResourceUID 0 assignment and the one with an empty
    // TaskUID are dropped.
    EXPECT_EQ(json["assignments"], nlohmann::ordered_json::parse(R"([
        {"taskUid":"1","resourceUid":"1","unitsPct":100},
        {"taskUid":"1","resourceUid":"2","unitsPct":50},
        {"taskUid":"1","resourceUid":"-65535"}])"));
    // The task without a uid is dropped, and with it its blank name.
    EXPECT_EQ(project.tasks.size(), 2u);
    // Both kept tasks lack a name, giving a count of 2. The 1.5-unit assignment is the one
    // over-allocation.
    EXPECT_EQ(json["warnings"], nlohmann::ordered_json::parse(R"([
        "2 tasks had a blank name in the source file and were imported as \"Untitled Task\". Search the project's task list to rename them.",
        "1 assignment had over-allocated resources in the source (>100%); clamped to 100%."])"));
    // Without a Calendars element no calendar key is written.
    EXPECT_FALSE(json.contains("calendar"));
}

TEST(Reader, CalendarWithBaseCalendar)
{
    // The fixture's project calendar takes its week from a base calendar and adds its own
    // exceptions.
    const Project project = readFixture("base-calendar.xml");
    ASSERT_TRUE(project.calendar);
    const auto json = model::toJson(project);
    EXPECT_EQ(json["calendar"]["uid"], "3");
    EXPECT_EQ(json["calendar"]["name"], "Site team");
    // The base's Monday to Friday, then the site team's own Friday off and Saturday on.
    EXPECT_EQ(json["calendar"]["workDays"], nlohmann::ordered_json::parse("[1,2,3,4,6]"));
    std::vector<std::string> names;
    // An exception with no name is labelled by its start date, and "?" marks one that has neither.
    for (const auto &e : project.calendar->exceptions)
        names.push_back(e.name.value_or(e.from.value_or("?")));
    // The expected order puts the base calendar's exceptions alongside the site team's own.
    EXPECT_EQ(names, (std::vector<std::string>{"Christmas", "2027-12-24", "Stocktake Saturday",
                                               "New Year"}));
    // The third exception is the working Saturday, with one morning period.
    EXPECT_EQ(json["calendar"]["exceptions"][2]["workingTimes"],
              nlohmann::ordered_json::parse(R"([["08:00:00","12:00:00"]])"));
    // The fourth exception repeats on a day of the month, which produces the repeat warning below.
    EXPECT_EQ(json["calendar"]["exceptions"][3]["monthDay"], "1");
    EXPECT_EQ(project.warnings,
              (std::vector<std::string>{
                  "1 calendar exception repeats (yearly, monthly or on set weekdays), which the "
                  "editor does not "
                  "apply when it reschedules. It is kept in the file when you save.",
                  "The calendar has alternate work weeks, which the editor does not apply and a "
                  "save does not keep."}));
}

TEST(Reader, CalendarWarningsInTheirPluralAndEmptyWeek)
{
    std::string weekDays;
    // All seven day types are marked non-working, which leaves the week empty.
    for (int d = 1; d <= 7; ++d)
        weekDays += "<WeekDay><DayType>" + std::to_string(d)
                    + "</DayType><DayWorking>0</DayWorking></WeekDay>";
    // The three exceptions have, in turn, an end date before its start, a Period of 2, and an
    // unreadable start date; the expected warning counts all three as repeating.
    const Project project = read(wrap(
        "<Calendars><Calendar><UID>5</UID><WeekDays>" + weekDays
        + "</WeekDays><Exceptions>"
          "<Exception><TimePeriod><FromDate>2027-05-03T00:00:00</"
          "FromDate><ToDate>2027-05-01T00:00:00</ToDate></TimePeriod></Exception>"
          "<Exception><TimePeriod><FromDate>2027-05-03T00:00:00</"
          "FromDate><ToDate>2027-05-04T00:00:00</ToDate></TimePeriod><Period>2</Period></Exception>"
          "<Exception><TimePeriod><FromDate>x</FromDate></TimePeriod></Exception>"
          "</Exceptions></Calendar></Calendars><Tasks><Task><UID>1</UID><Name>A</Name></Task></"
          "Tasks>"));
    ASSERT_TRUE(project.calendar);
    EXPECT_TRUE(project.calendar->workDays.empty());
    // A calendar with no Name element is called "Standard".
    EXPECT_EQ(project.calendar->name, "Standard");
    // This checks the plural wording and the warning that the editor falls back to Monday to
    // Friday.
    EXPECT_EQ(project.warnings,
              (std::vector<std::string>{
                  "3 calendar exceptions repeat (yearly, monthly or on set weekdays), which the "
                  "editor does not "
                  "apply when it reschedules. They are kept in the file when you save.",
                  "The calendar has no working weekdays, so the editor reschedules on Monday to "
                  "Friday instead."}));
}

TEST(Reader, EntitiesAndNotes)
{
    // The fixture declares entities in its DOCTYPE; declared ones are expanded in names, while
    // "&payload;" stays literal in the notes.
    const Project project = readFixture("hostile-doctype.xml");
    EXPECT_EQ(project.name, "Harbour Interiors Ltd fit-out");
    ASSERT_EQ(project.tasks.size(), 1u);
    EXPECT_EQ(project.tasks[0]->name, "Brief Harbour Interiors Ltd");
    EXPECT_EQ(project.tasks[0]->notes, "Call &payload; first");

    // The first task has RTF notes and the second has plain text with an escaped character.
    const Project rtf
        = read(wrap("<Tasks><Task><UID>1</UID><Notes>{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}Hello "
                    "{\\b world}\\par Next}</Notes></Task><Task><UID>2</UID><Notes>a &lt; b</Notes>"
                    "</Task></Tasks>"));
    ASSERT_EQ(rtf.tasks.size(), 2u);
    // The font table is dropped, the bold group becomes **world**, and \par becomes a newline.
    EXPECT_EQ(rtf.tasks[0]->notes, "Hello **world**\nNext");
    // The raw RTF is kept beside the converted text.
    EXPECT_EQ(rtf.tasks[0]->notesOriginal,
              "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}Hello {\\b world}\\par Next}");
    EXPECT_EQ(rtf.tasks[1]->notes, "a < b");
    // Plain notes keep no original copy.
    EXPECT_FALSE(rtf.tasks[1]->notesOriginal);
}

TEST(Reader, FailuresAndOddRoots)
{
    auto system
        = mspdi::readProject("<!DOCTYPE Project [<!ENTITY x SYSTEM "
                             "\"file:///etc/passwd\">]><Project><Name>&x;</Name></Project>");
    ASSERT_FALSE(system);
    // A rfind at position 0 checks that the message starts with this text.
    EXPECT_EQ(system.error().message.rfind("External entities are not supported", 0), 0u);

    auto broken = mspdi::readProject("<Project><Tasks></Project>");
    ASSERT_FALSE(broken);
    // A parse error gives its location in the message.
    EXPECT_NE(broken.error().message.find("line 1"), std::string::npos);

    // Only the project summary task: no tasks (the caller refuses it).
    EXPECT_TRUE(read(wrap("<Tasks><Task><UID>0</UID><Name>P</Name></Task></Tasks>")).tasks.empty());
    // No Project element anywhere: an empty project.
    const Project other = read("<Schedule><Name>x</Name></Schedule>");
    // A document with no Project element still reads successfully, using a default name.
    EXPECT_EQ(other.name, "Imported Project");
    EXPECT_TRUE(other.tasks.empty());
    // A lower-case root, or one inside a wrapper, is still found.
    EXPECT_EQ(read("<wrap><project><Name>lower</Name></project></wrap>").name, "lower");
}

TEST(Reader, TextDecoding)
{
    // The name holds é (two bytes) and one four-byte character, which UTF-16 writes as a surrogate
    // pair.
    const std::string utf8
        = wrap("<Name>Caf\xC3\xA9 \xF0\x9F\x9A\x80</Name><Tasks><Task><UID>1</UID></Task></Tasks>");
    std::string le = "\xFF\xFE";
    std::string be = "\xFE\xFF";
    // The text is ASCII plus three code points; widen it by hand.
    std::u16string wide;
    // The lead byte alone is enough to tell the three character kinds apart: ASCII, 0xC3 and the
    // four-byte sequence.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            wide += static_cast<char16_t>(c);
            ++i;
        } else if (c == 0xC3) {
            wide += static_cast<char16_t>(0xE9);
            i += 2;
        } else {
            wide += u"\xD83D\xDE80";
            i += 4;
        }
    }
    // Little-endian writes the low byte of each unit first and big-endian the high byte first;
    // each output starts with its own byte-order mark.
    for (char16_t u : wide) {
        le += static_cast<char>(u & 0xFF);
        le += static_cast<char>(u >> 8);
        be += static_cast<char>(u >> 8);
        be += static_cast<char>(u & 0xFF);
    }
    EXPECT_EQ(mspdi::decodeFileBytes(le), utf8);
    EXPECT_EQ(mspdi::decodeFileBytes(be), utf8);
    // A UTF-8 byte-order mark is stripped and the rest passes through unchanged.
    EXPECT_EQ(mspdi::decodeFileBytes("\xEF\xBB\xBF" + utf8), utf8);

    struct Case
    {
        std::string bytes;
        std::string text;
    };
    // U+FFFD, the replacement character, in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    // Counts matter here. A truncated sequence becomes one replacement, while an encoded surrogate
    // or an overlong form replaces each of its bytes. An odd trailing byte or an unpaired
    // surrogate in UTF-16 also becomes one replacement.
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xC3", fffd}, // truncated
        {"\xE2\x82"
         "x",
         fffd + "x"},                         // one replacement for a cut-off sequence
        {"\xED\xA0\x80", fffd + fffd + fffd}, // an encoded surrogate
        {"\xC0\xAF", fffd + fffd},            // overlong
        {"\xF0\x9F\x98", fffd},
        {std::string("\xFF\xFE"
                     "A",
                     3),
         fffd},                                     // UTF-16 with a lone byte
        {std::string("\xFF\xFE\x3D\xD8", 4), fffd}, // unpaired high surrogate
    };
    for (const Case &c : cases)
        EXPECT_EQ(mspdi::decodeFileBytes(c.bytes), c.text);
}

TEST(Reader, EveryCorpusFileReads)
{
    const std::filesystem::path corpus(VS_CORPUS_DIR);
    // The corpus directory is optional, so the test is skipped rather than failed when it is
    // missing.
    if (!std::filesystem::exists(corpus))
        GTEST_SKIP() << "no corpus beside the project";
    // The five sentences the reader can say, with their counts.
    const std::regex warning(
        R"(\d+ tasks? had a blank name in the source file and were imported as "Untitled Task"\. Search the project's task list to rename them\.)"
        R"(|\d+ assignments? had over-allocated resources in the source \(>100%\); clamped to 100%\.)"
        R"(|(1 calendar exception repeats|\d+ calendar exceptions repeat) \(yearly, monthly or on set weekdays\), which the editor does not apply when it reschedules\. (It is|They are) kept in the file when you save\.)"
        R"(|The calendar has alternate work weeks, which the editor does not apply and a save does not keep\.)"
        R"(|The calendar has no working weekdays, so the editor reschedules on Monday to Friday instead\.)");
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        // Only .xml files are read, and only those are counted toward the total below.
        if (entry.path().extension() != ".xml")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const std::string text = mspdi::decodeFileBytes(fileBytes(entry.path()));
        auto project = mspdi::readProject(text);
        ASSERT_TRUE(project) << project.error().message;
        // Some files hold only the project summary task (UID 0), which is not a task.
        const auto count = [&](const std::regex &pattern) {
            return std::distance(std::sregex_iterator(text.begin(), text.end(), pattern),
                                 std::sregex_iterator());
        };
        // A file with no <Task> elements also counts as summary-only, since both counts are zero.
        const bool onlySummary
            = count(std::regex("<Task>")) == count(std::regex(R"(<Task>\s*<UID>0</UID>)"));
        EXPECT_EQ(project->tasks.empty(), onlySummary);
        EXPECT_FALSE(project->name.empty());
        // Any warning outside the five known sentences fails the test.
        for (const std::string &w : project->warnings)
            EXPECT_TRUE(std::regex_match(w, warning)) << w;
        for (const auto &task : project->tasks) {
            EXPECT_FALSE(task->uid.empty());
            // The summary task must never appear among the reader's tasks.
            EXPECT_NE(task->uid, "0");
        }
    }
    // The corpus is expected to hold exactly 90 XML files, so any added or removed file changes
    // this count.
    EXPECT_EQ(files, 90);
}
