/*
 * Tests the MSPDI writer from several sides. Most tests build a project from `plan()`, `makeTask`
 * and `makeField`, write it with `mspdi::writeProject` and check the text in one of three ways:
 * values pulled out by element path through `valuesAt`, exact substrings, or reading it back with
 * `mspdi::readProject` and comparing models as JSON. Corpus files are decoded, read and written
 * without their carried file data, so only the writer of the model is exercised. Schema checks
 * pass the output to xmllint and skip when it or the schema is absent. The last tests cover the
 * fidelity helpers `elementNames` and `fidelitySentence`.
 */
#include "model/json.h"
#include "mspdi/decode.h"
#include "mspdi/fidelity.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"
#include "xml/document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

using namespace vs;
using namespace vs::model;

namespace {

// Reads the whole file in binary mode so the bytes reach `decodeFileBytes` without newline
// translation; callers either check that the file exists or take it from a directory listing.
std::string fileBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The separator is chosen by whether the output is still empty, so leading empty items leave no
// trace: {"", "a"} gives "a", while {"a", ""} gives "a,". An empty list gives "", which the tests
// read as "no such element".
std::string join(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &item : items)
        out += (out.empty() ? "" : ",") + item;
    return out;
}

// The texts of every element at a slash-separated path below the root, in document order,
// joined by commas.
std::string valuesAt(const std::string &text, const std::string &path)
{
    // A parse failure comes back as text, so a mismatching case shows the parser's message in the
    // test output instead of stopping the run.
    auto document = xml::Document::parse(text);
    if (!document)
        return "error: " + document.error().message;
    // `getline` yields no empty final token, so a path such as "Tasks/Task/ID" gives exactly three
    // steps; an empty path gives none and so returns the root's own text.
    std::vector<std::string> steps;
    std::stringstream stream(path);
    for (std::string step; std::getline(stream, step, '/');)
        steps.push_back(step);
    std::vector<std::string> found;
    // A `std::function` is needed because a lambda cannot name itself to recurse.
    const std::function<void(const xml::Element &, std::size_t)> walk
        = [&](const xml::Element &element, std::size_t depth) {
              // Depth equal to the number of steps means every step has matched, so this element's
              // text is recorded and its children are not searched.
              if (depth == steps.size()) {
                  found.emplace_back(element.text());
                  return;
              }
              // Every child with the step's name is followed, so repeated elements such as seven
              // WeekDay entries are all collected, depth first, in document order.
              for (const xml::Element &child : element.children()) {
                  if (child.name() == steps[depth])
                      walk(child, depth + 1);
              }
          };
    // The root itself is not matched against a step; paths start below it, so "Name" finds the
    // project's own Name element.
    walk(document->root(), 0);
    return join(found);
}

// Base project for the writer tests. The cases that derive default working times (from-times of
// 08:00 and 13:00, the 16:30 finish) rely on this 08:00 start time.
Project plan()
{
    Project project;
    project.name = "Plan";
    project.startDate = "2027-01-04T08:00:00";
    project.endDate = "2027-02-26T17:00:00";
    return project;
}

// The id starts equal to the uid and the name is derived from it; `edit` runs last, so a case can
// override either, as the non-numeric id case does.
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

// `edit` is called without a check, so callers must always pass one.
CustomFieldPtr makeField(const std::function<void(CustomField &)> &edit)
{
    auto field = std::make_shared<CustomField>();
    edit(*field);
    return field;
}

// A read failure is recorded as a non-fatal failure with the reader's message, and an empty
// Project is returned so the calling test can continue to its other checks.
Project readText(const std::string &text)
{
    auto project = mspdi::readProject(text);
    EXPECT_TRUE(project) << project.error().message;
    return project ? std::move(project).value() : Project{};
}

} // namespace

// The prefix up to the first "  <Name>" is compared exactly, so nothing other than the
// declaration, the namespaced root and SaveVersion may be written before the name.
TEST(Writer, DocumentFrame)
{
    const std::string text = mspdi::writeProject(plan());
    EXPECT_EQ(text.substr(0, text.find("  <Name>")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Project xmlns=\"http://schemas.microsoft.com/project\">\n"
              "  <SaveVersion>14</SaveVersion>\n");
    // Even with no tasks, the document closes with a Tasks container directly before the root's
    // end tag.
    EXPECT_TRUE(text.ends_with("  </Tasks>\n</Project>\n"));
    // Empty lists still give the task container but no resource or assignment container.
    EXPECT_EQ(text.find("<Resources>"), std::string::npos);
    EXPECT_EQ(text.find("<Assignments>"), std::string::npos);
    // Likewise, no custom-field container is written when the project defines no extended
    // attributes.
    EXPECT_EQ(text.find("<ExtendedAttributes>"), std::string::npos);
}

// Table-driven: each case edits a fresh `plan()`, writes it, and compares the comma-joined texts
// at one path. An expected "" means no element at that path (or only empty texts at the front).
TEST(Writer, ValuesOfTheFile)
{
    struct Case
    {
        const char *name;
        std::function<void(Project &)> edit;
        std::string path;
        std::string expected;
    };
    // Turns a task edit into a project edit that adds task "1". `edit` is captured by value
    // because the returned lambda is stored in the case table and outlives this call.
    const auto withTask = [](std::function<void(Task &)> edit) {
        return [edit](Project &p) { p.tasks.push_back(makeTask("1", edit)); };
    };
    // A dropdown field with three options. Task 1 picks a listed option and task 2 picks a text
    // not in the list; the cases below expect both written as plain text.
    const auto dropdown = [](Project &p) {
        p.extendedAttributes.push_back(makeField([](CustomField &f) {
            f.fieldId = "188743731";
            f.name = "Risk";
            f.fieldType = CustomFieldType::DROPDOWN;
            f.options = std::vector<std::string>{"Low", "Medium", "High"};
        }));
        p.tasks.push_back(makeTask("1", [](Task &t) {
            t.extendedValues = {{"188743731", "Medium"}};
        }));
        p.tasks.push_back(makeTask("2", [](Task &t) {
            t.extendedValues = {{"188743731", "Other"}};
        }));
    };
    const std::string weekdays = "Calendars/Calendar/WeekDays/WeekDay/";
    const std::string times = weekdays + "WorkingTimes/WorkingTime/";
    // Worked numbers for the calendar cases. A 450-minute day from 08:00 gives 08:00–12:00 (240
    // minutes) and 13:00–16:30 (210 minutes), and 5 × 450 = 2250 minutes per week. A 09:30 start
    // gives 8 hours plus the one-hour break, so the finish is 18:30. A 180-minute day is one block
    // ending at 11:00, listed once for each of five days. A 1440-minute day is clamped to 14
    // hours, so from 08:00 plus the break it ends at 23:00.
    const Case cases[] = {
        // Working day and calendar.
        {"no calendar: Standard", [](Project &) {}, "Calendars/Calendar/Name", "Standard"},
        {"no calendar: Monday to Friday", [](Project &) {}, weekdays + "DayWorking",
         "0,1,1,1,1,1,0"},
        {"8-hour day from 08:00", [](Project &) {}, times + "FromTime",
         "08:00:00,13:00:00,08:00:00,13:00:00,08:00:00,13:00:00,08:00:00,13:00:00,08:00:00,13:"
         "00:00"},
        {"empty weekday list means Monday to Friday",
         [](Project &p) {
             // A calendar with a name but an empty `workDays` must produce the same weekday
             // pattern as having no calendar at all.
             auto calendar = std::make_shared<ProjectCalendar>();
             calendar->name = "Night shift";
             p.calendar = calendar;
         },
         weekdays + "DayWorking", "0,1,1,1,1,1,0"},
        {"calendar weekdays",
         [](Project &p) {
             // `workDays` {0, 6} inverts the default pattern to "1,0,0,0,0,0,1", which shows that
             // workDays index i maps to the i-th WeekDay written.
             auto calendar = std::make_shared<ProjectCalendar>();
             calendar->uid = "7";
             calendar->workDays = {0, 6};
             p.calendar = calendar;
         },
         weekdays + "DayWorking", "1,0,0,0,0,0,1"},
        {"no minutes per day: none written", [](Project &) {}, "MinutesPerDay", ""},
        {"450-minute day", [](Project &p) { p.minutesPerDay = 450; }, "MinutesPerWeek", "2250"},
        {"450-minute day: days per month", [](Project &p) { p.minutesPerDay = 450; },
         "DaysPerMonth", "20"},
        {"450-minute day ends 16:30", [](Project &p) { p.minutesPerDay = 450; }, times + "ToTime",
         "12:00:00,16:30:00,12:00:00,16:30:00,12:00:00,16:30:00,12:00:00,16:30:00,12:00:00,16:"
         "30:00"},
        {"450-minute day: default finish", [](Project &p) { p.minutesPerDay = 450; },
         "DefaultFinishTime", "16:30:00"},
        {"the day starts at the project's start time",
         [](Project &p) { p.startDate = "2027-01-04T09:30:00"; }, "DefaultFinishTime", "18:30:00"},
        {"a 20:00 start with an 8-hour day falls back to 08:00",
         [](Project &p) { p.startDate = "2027-01-04T20:00:00"; }, "DefaultStartTime", "08:00:00"},
        {"short day: one block", [](Project &p) { p.minutesPerDay = 180; },
         "Calendars/Calendar/WeekDays/WeekDay/WorkingTimes/WorkingTime/ToTime",
         "11:00:00,11:00:00,11:00:00,11:00:00,11:00:00"},
        {"day length clamped to 14 hours", [](Project &p) { p.minutesPerDay = 1440; },
         "DefaultFinishTime", "23:00:00"},
        {"exception defaults",
         [](Project &p) {
             // An exception with only its two dates gets a ToDate at 23:59 on its last day.
             auto calendar = std::make_shared<ProjectCalendar>();
             CalendarException holiday;
             holiday.from = "2027-12-24";
             holiday.to = "2027-12-26";
             calendar->exceptions = {holiday};
             p.calendar = calendar;
         },
         "Calendars/Calendar/Exceptions/Exception/TimePeriod/ToDate", "2027-12-26T23:59:00"},
        {"exception recurrence written back",
         [](Project &p) {
             // The recurrence fields are held as strings, and the writer must echo them back, here
             // checked through Occurrences.
             auto calendar = std::make_shared<ProjectCalendar>();
             CalendarException yearly;
             yearly.from = "2027-01-01";
             yearly.to = "2031-01-01";
             yearly.fromDateTime = "2027-01-01T00:00:00";
             yearly.type = "5";
             yearly.period = "1";
             yearly.monthItem = "9";
             yearly.month = "0";
             yearly.monthDay = "1";
             yearly.occurrences = "5";
             calendar->exceptions = {yearly};
             p.calendar = calendar;
         },
         "Calendars/Calendar/Exceptions/Exception/Occurrences", "5"},
        {"exception without an end is left out",
         [](Project &p) {
             // The exception with a start but no end is dropped, so the only FromDate written is
             // the closed one's, at midnight.
             auto calendar = std::make_shared<ProjectCalendar>();
             CalendarException open;
             open.from = "2027-01-01";
             CalendarException closed;
             closed.from = closed.to = "2027-02-01";
             calendar->exceptions = {open, closed};
             p.calendar = calendar;
         },
         "Calendars/Calendar/Exceptions/Exception/TimePeriod/FromDate", "2027-02-01T00:00:00"},
        {"a dated-weekday copy of an exception is written once",
         [](Project &p) {
             // Two exceptions over the same day: one with a type and a name, and a second copy
             // with neither.
             auto calendar = std::make_shared<ProjectCalendar>();
             CalendarException entered;
             entered.from = entered.to = "2027-05-03";
             entered.type = "1";
             entered.name = "Bank holiday";
             CalendarException legacy;
             legacy.from = legacy.to = "2027-05-03";
             calendar->exceptions = {entered, legacy};
             p.calendar = calendar;
         },
         "Calendars/Calendar/Exceptions/Exception/Name", "Bank holiday"},
        {"working exception hours",
         [](Project &p) {
             // A working exception that carries its own hours, checked through the end time of its
             // single block.
             auto calendar = std::make_shared<ProjectCalendar>();
             CalendarException saturday;
             saturday.from = saturday.to = "2027-03-06";
             saturday.working = true;
             saturday.workingTimes = std::vector<WorkingTime>{{"09:00:00", "13:00:00"}};
             calendar->exceptions = {saturday};
             p.calendar = calendar;
         },
         "Calendars/Calendar/Exceptions/Exception/WorkingTimes/WorkingTime/ToTime", "13:00:00"},

        // Header.
        {"currency trimmed and upper-cased", [](Project &p) { p.currency = " eur "; },
         "CurrencyCode", "EUR"},
        {"status date takes the finish time", [](Project &p) { p.statusDate = "2027-01-15"; },
         "StatusDate", "2027-01-15T17:00:00"},
        {"start date keeps its own time", [](Project &p) { p.startDate = "2027-01-04T10:15:00"; },
         "StartDate", "2027-01-04T10:15:00"},
        {"a date text that is no date is left out", [](Project &p) { p.endDate = "next spring"; },
         "FinishDate", ""},

        // Tasks.
        {"non-numeric id: row number",
         [](Project &p) {
             // "10" is numeric and kept; "A5" is not, so it is written as the row number 2.
             p.tasks = {makeTask("10"), makeTask("11", [](Task &t) { t.id = "A5"; })};
         },
         "Tasks/Task/ID", "10,2"},
        {"empty name", withTask([](Task &t) { t.name.clear(); }), "Tasks/Task/Name",
         "Untitled Task"},
        {"name of control characters only", withTask([](Task &t) { t.name = "\x01\x02"; }),
         "Tasks/Task/Name", "Untitled Task"},
        {"outline numbers from relative levels; a jump of two levels is one",
         [](Project &p) {
             // Trace of the levels: 2 → 1, 3 → 1.1, 3 → 1.2, 2 → 2, 4 → 2.1 (the jump from 2 to 4
             // counts as one level), 5 → 2.1.1, 3 → 2.2 (a child of the level-2 task), and 2 → 3.
             int uid = 0;
             for (int level : {2, 3, 3, 2, 4, 5, 3, 2})
                 p.tasks.push_back(
                     makeTask(std::to_string(++uid), [level](Task &t) { t.outlineLevel = level; }));
         },
         "Tasks/Task/OutlineNumber", "1,1.1,1.2,2,2.1,2.1.1,2.2,3"},
        {"priority clamped", withTask([](Task &t) { t.priority = 1200; }), "Tasks/Task/Priority",
         "1000"},
        {"percent complete clamped", withTask([](Task &t) { t.percentComplete = -5; }),
         "Tasks/Task/PercentComplete", "0"},
        {"start without a time", withTask([](Task &t) { t.start = "2027-01-05"; }),
         "Tasks/Task/Start", "2027-01-05T08:00:00"},
        {"finish with a zone: wall clock kept",
         withTask([](Task &t) { t.finish = "2027-01-05T16:00:00Z"; }), "Tasks/Task/Finish",
         "2027-01-05T16:00:00"},
        {"finish with a broken time", withTask([](Task &t) { t.finish = "2027-01-05T17:-0:00"; }),
         "Tasks/Task/Finish", "2027-01-05T17:00:00"},
        {"deadline takes the finish time", withTask([](Task &t) { t.deadline = "2027-02-01"; }),
         "Tasks/Task/Deadline", "2027-02-01T17:00:00"},
        {"duration in whole seconds", withTask([](Task &t) { t.estimatedHours = 7.5; }),
         "Tasks/Task/Duration", "PT7H30M0S"},
        {"duration rounded to the second",
         withTask([](Task &t) { t.estimatedHours = 1.0 / 3 + 0.4 / 3600; }), "Tasks/Task/Duration",
         "PT0H20M0S"},
        {"negative duration", withTask([](Task &t) { t.estimatedHours = -2; }),
         "Tasks/Task/Duration", "PT0H0M0S"},
        {"milestone without a duration", withTask([](Task &t) { t.isMilestone = true; }),
         "Tasks/Task/Duration", "PT0H0M0S"},
        {"no duration", withTask([](Task &) {}), "Tasks/Task/DurationFormat", ""},
        {"cost in hundredths", withTask([](Task &t) { t.plannedCost = 1250.5; }), "Tasks/Task/Cost",
         "125050"},
        {"zero fixed cost left out", withTask([](Task &t) { t.fixedCost = 0.0; }),
         "Tasks/Task/FixedCost", ""},
        {"slack in tenths", withTask([](Task &t) { t.totalSlackMinutes = -45; }),
         "Tasks/Task/TotalSlack", "-450"},
        {"ASAP is code 0", withTask([](Task &) {}), "Tasks/Task/ConstraintType", "0"},
        {"constraint code", withTask([](Task &t) { t.constraintType = ConstraintType::FNLT; }),
         "Tasks/Task/ConstraintType", "7"},
        {"blank notes left out", withTask([](Task &t) { t.notes = " \n\t "; }), "Tasks/Task/Notes",
         ""},
        {"lag minutes in tenths", withTask([](Task &t) {
             // With lag minutes present, the day value 1 is not used: 480 minutes is written in
             // tenths as 4800.
             t.predecessorLinks = {{"9", LinkType::SS, 480, 1}};
         }),
         "Tasks/Task/PredecessorLink/LinkLag", "4800"},
        {"lag days over the project's day",
         [](Project &p) {
             // Without lag minutes, the lag is taken from days: −0.5 × 450 = −225 minutes, written
             // as −2250 tenths.
             p.minutesPerDay = 450;
             p.tasks.push_back(makeTask("1", [](Task &t) {
                 t.predecessorLinks = {{"9", LinkType::FS, std::nullopt, -0.5}};
             }));
         },
         "Tasks/Task/PredecessorLink/LinkLag", "-2250"},
        {"link type codes", withTask([](Task &t) {
             // One link per entry of `kLinkTypes`, in that array's order, so the expected codes
             // follow the order of the array rather than the codes' own order.
             for (LinkType type : kLinkTypes)
                 t.predecessorLinks.push_back({"9", type, 0, 0});
         }),
         "Tasks/Task/PredecessorLink/Type", "1,3,0,2"},
        {"link without a predecessor left out", withTask([](Task &t) {
             // A link whose predecessor uid is empty gets no PredecessorLink element at all.
             t.predecessorLinks = {{"", LinkType::FS, 0, 0}};
         }),
         "Tasks/Task/PredecessorLink", ""},
        {"options numbered from 1", dropdown,
         "ExtendedAttributes/ExtendedAttribute/ValueList/Value/ID", "1,2,3"},
        // The 2007 schema has no value identifier on a task's value: the choice's text alone.
        {"task value: the choice's text", dropdown, "Tasks/Task/ExtendedAttribute/Value",
         "Medium,Other"},
        {"task value: no value identifier", dropdown, "Tasks/Task/ExtendedAttribute/ValueID", ""},
        {"DATE value gets the start time",
         [](Project &p) {
             // A date-only value of a DATE field gets the default start time, 08:00.
             p.extendedAttributes.push_back(makeField([](CustomField &f) {
                 f.fieldId = "188743945";
                 f.name = "Handover";
                 f.fieldType = CustomFieldType::DATE;
             }));
             p.tasks.push_back(makeTask("1", [](Task &t) {
                 t.extendedValues = {{"188743945", "2024-05-01"}};
             }));
         },
         "Tasks/Task/ExtendedAttribute/Value", "2024-05-01T08:00:00"},
        {"a date-looking TEXT value stays as it is",
         [](Project &p) {
             // The field's type is left at its default, so its value is written exactly as given,
             // even though it looks like a date.
             p.extendedAttributes.push_back(makeField([](CustomField &f) {
                 f.fieldId = "188743731";
                 f.name = "Note";
             }));
             p.tasks.push_back(makeTask("1", [](Task &t) {
                 t.extendedValues = {{"188743731", "2024-05-01"}};
             }));
         },
         "Tasks/Task/ExtendedAttribute/Value", "2024-05-01"},
        {"baseline from its dates",
         withTask([](Task &t) { t.baselineFinish = "2027-01-08T17:00:00"; }),
         "Tasks/Task/Baseline/Number", "0"},
        {"no baseline without one", withTask([](Task &t) { t.baselineCost = 0.0; }),
         "Tasks/Task/Baseline", ""},

        // Resources and assignments.
        {"resource kinds and positions",
         [](Project &p) {
             // Resources with types "", material and cost in that order; an empty type is left
             // unset and is expected to be written as 1, with material as 0 and cost as 2.
             for (const char *type : {"", "material", "cost"}) {
                 auto r = std::make_shared<Resource>();
                 r->uid = std::string("r") + type;
                 r->name = "R";
                 if (*type)
                     r->type = type;
                 p.resources.push_back(r);
             }
         },
         "Resources/Resource/Type", "1,0,2"},
        {"rates as short decimals",
         [](Project &p) {
             // A tiny rate must still come out as a plain decimal, with no exponent.
             auto r = std::make_shared<Resource>();
             r->uid = "1";
             r->standardRate = 62.5;
             r->overtimeRate = 1e-7;
             p.resources.push_back(r);
         },
         "Resources/Resource/OvertimeRate", "0.0000001"},
        {"max units for work resources only",
         [](Project &p) {
             // A material resource's max units are not written, even when set.
             auto r = std::make_shared<Resource>();
             r->uid = "1";
             r->type = "material";
             r->maxUnits = 1;
             p.resources.push_back(r);
         },
         "Resources/Resource/MaxUnits", ""},
        {"assignment units as a fraction",
         [](Project &p) {
             // The assignment with an empty resource uid is not written, so Units lists only 29 %
             // as 0.29 and 100 % as 1.
             p.assignments.push_back(std::make_shared<Assignment>(Assignment{"1", "2", 29}));
             p.assignments.push_back(std::make_shared<Assignment>(Assignment{"1", "", 50}));
             p.assignments.push_back(std::make_shared<Assignment>(Assignment{"1", "3", 100}));
         },
         "Assignments/Assignment/Units", "0.29,1"},
        {"assignment uid is its position",
         [](Project &p) {
             // The first assignment is skipped for its empty resource, yet the one written has UID
             // 2: the UID is its position in the model's list, not its rank among the assignments
             // written.
             p.assignments.push_back(std::make_shared<Assignment>(Assignment{"1", "", 50}));
             p.assignments.push_back(std::make_shared<Assignment>(Assignment{"1", "3", 100}));
         },
         "Assignments/Assignment/UID", "2"},
    };
    // Each case starts from a fresh `plan()`, so no edit carries over into the next case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Project project = plan();
        c.edit(project);
        EXPECT_EQ(valuesAt(mspdi::writeProject(project), c.path), c.expected);
    }
}

TEST(Writer, EscapesTextAndDropsWhatXmlCannotCarry)
{
    struct Case
    {
        std::string name;
        std::string written; // between <Name> and </Name>; empty: the element is left out
    };
    // Markup characters are escaped while double quotes stay as they are in element text. The bell
    // is dropped, while tab, CR and LF are kept. The byte sequences in the fourth case are removed
    // and those in the fifth kept unchanged. A name made only of dropped characters leaves nothing
    // to write.
    const Case cases[] = {
        {"R&D <phase 1> \"final\"", "R&amp;D &lt;phase 1&gt; \"final\""},
        {"Bell\x07 here", "Bell here"},
        {"Tab\tand\r\nlines", "Tab\tand\r\nlines"},
        {"Not\xEF\xBF\xBE a char\xEF\xBF\xBF", "Not a char"},
        {"Kept \xEF\xBF\xBD and \xEF\xBC\xA1", "Kept \xEF\xBF\xBD and \xEF\xBC\xA1"},
        {"\x0B\x0C\x1F", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        Project project = plan();
        project.name = c.name;
        const std::string text = mspdi::writeProject(project);
        // The leading newline anchors the search to the project's own Name line at two-space
        // indent, so nested Name elements cannot satisfy it.
        if (c.written.empty())
            EXPECT_EQ(text.find("\n  <Name>"), std::string::npos);
        else
            EXPECT_NE(text.find("  <Name>" + c.written + "</Name>\n"), std::string::npos) << text;
    }
}

// Reading what was written gives the model back, up to what a save deliberately normalises,
// and a second save writes the same text. The plans here have no file to carry through (the
// carry-through has its own tests), so this is the writer of the model alone.
TEST(Writer, CorpusRoundTrip)
{
    const std::filesystem::path corpus(VS_CORPUS_DIR);
    if (!std::filesystem::exists(corpus))
        GTEST_SKIP() << "no corpus beside the project";

    // What one save changes in the model, and nothing else: the one calendar is UID 1 and is
    // always written, exceptions get their default recurrence fields (and so an old-style copy
    // of an entered exception becomes its duplicate), blank names and over-allocations were
    // fixed when read, and row ids that are not numbers become row numbers.
    const auto asSaved = [](nlohmann::ordered_json json) {
        // When the model has no calendar, the writer writes a default one, so the expectation
        // inserts that same calendar.
        if (!json.contains("calendar"))
            json["calendar"] = {{"uid", "1"},
                                {"name", "Standard"},
                                {"workDays", {1, 2, 3, 4, 5}},
                                {"exceptions", nlohmann::ordered_json::array()}};
        auto &calendar = json["calendar"];
        calendar["uid"] = "1";
        if (calendar["workDays"].empty())
            calendar["workDays"] = {1, 2, 3, 4, 5};
        // Exceptions without both dates are dropped, as the writer drops them. Default recurrence
        // fields are filled in before the duplicate key is built, so an old-style copy keys the
        // same as the entered exception. A missing month or monthDay keys as "-".
        nlohmann::ordered_json exceptions = nlohmann::ordered_json::array();
        std::set<std::string> seen;
        for (nlohmann::ordered_json e : calendar["exceptions"]) {
            if (!e.contains("from") || !e.contains("to"))
                continue;
            for (const auto &[key, value] :
                 {std::pair{"enteredByOccurrences", "0"}, std::pair{"occurrences", "1"},
                  std::pair{"type", "1"}}) {
                if (!e.contains(key))
                    e[key] = value;
            }
            const std::string key = e["from"].dump() + e["to"].dump() + e["working"].dump()
                                    + e["type"].dump() + e.value("monthDay", "-")
                                    + e.value("month", "-");
            if (seen.insert(key).second)
                exceptions.push_back(e);
        }
        calendar["exceptions"] = exceptions;
        // The pattern matches warnings about problems the reader fixed on the first read, which a
        // second read will not raise. If none are left, the key is removed so that it is absent on
        // both sides.
        if (json.contains("warnings")) {
            nlohmann::ordered_json kept = nlohmann::ordered_json::array();
            const std::regex fixed("blank name|over-allocated|no working weekdays|alternate");
            for (const auto &w : json["warnings"]) {
                if (!std::regex_search(w.get<std::string>(), fixed))
                    kept.push_back(w);
            }
            if (kept.empty())
                json.erase("warnings");
            else
                json["warnings"] = kept;
        }
        // Rows are counted from 1. An id that is empty or has any non-digit becomes its row
        // number, matching the writer's id rule.
        int row = 0;
        for (auto &task : json["tasks"]) {
            ++row;
            const auto id = task["id"].get<std::string>();
            if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
                task["id"] = std::to_string(row);
            // The expected model drops `notesOriginal` before the comparison.
            task.erase("notesOriginal");
        }
        return json;
    };

    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() != ".xml")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        // The bytes are decoded before reading, and the carried file data is cleared, so the write
        // below works from the model alone.
        Project opened = readText(mspdi::decodeFileBytes(fileBytes(entry.path())));
        opened.carry.reset();
        const std::string first = mspdi::writeProject(opened);
        Project reopened = readText(first);
        reopened.carry.reset();
        // Compared key by key, without regard to the order of keys within an object.
        const auto expected = nlohmann::json::parse(asSaved(model::toJson(opened)).dump());
        const auto actual = nlohmann::json::parse(model::toJson(reopened).dump());
        // A key missing from the reopened model is compared as null, so it fails unless the
        // expected value is null too.
        for (const auto &[key, value] : expected.items())
            EXPECT_EQ(actual.value(key, nlohmann::json()), value) << key;
        // The reverse check ensures the reopened model has no keys the expected model lacks.
        for (const auto &[key, value] : actual.items())
            EXPECT_TRUE(expected.contains(key)) << key;
        // A second save must reproduce the first save byte for byte.
        EXPECT_EQ(mspdi::writeProject(reopened), first);
    }
    // The exact count fails the test if any corpus file goes missing or an extra file appears.
    EXPECT_EQ(files, 90);
}

TEST(Writer, ModelRoundTripOfWhatEditsProduce)
{
    // Values a file never gives the reader but edits do: options without a value list, lags
    // held only in days, dates without a time.
    Project project = plan();
    project.minutesPerDay = 450;
    project.extendedAttributes.push_back(makeField([](CustomField &f) {
        f.fieldId = "188743731";
        f.name = "Risk";
        f.fieldType = CustomFieldType::DROPDOWN;
        // The custom field type code is set here as edits would set it, alongside the options
        // list.
        f.cfType = "21";
        f.options = std::vector<std::string>{"Low", "High"};
    }));
    project.tasks.push_back(makeTask("1", [](Task &t) {
        t.start = "2027-01-04";
        t.extendedValues = {{"188743731", "High"}};
    }));
    project.tasks.push_back(makeTask("2", [](Task &t) {
        // The lag is held only in days: 1.5 × 450 = 675 minutes, expected after the read below.
        t.predecessorLinks = {{"1", LinkType::FF, std::nullopt, 1.5}};
    }));
    const Project back = readText(mspdi::writeProject(project));
    ASSERT_EQ(back.tasks.size(), 2u);
    // A date-only start comes back with the default 08:00 time.
    EXPECT_EQ(back.tasks[0]->start, "2027-01-04T08:00:00");
    EXPECT_EQ(back.tasks[0]->extendedValues, (std::vector<CustomValue>{{"188743731", "High"}}));
    EXPECT_EQ(back.tasks[1]->predecessorLinks[0].lagMinutes, 675);
    ASSERT_EQ(back.extendedAttributes.size(), 1u);
    // Options without a value list come back as a value list numbered from 1 in option order.
    EXPECT_EQ(back.extendedAttributes[0]->valueList,
              (std::vector<ChoiceEntry>{{"1", "Low"}, {"2", "High"}}));
    EXPECT_EQ(back.extendedAttributes[0]->fieldType, CustomFieldType::DROPDOWN);
}

namespace {

// Runs xmllint against the 2007 schema; an empty answer means the text validates.
std::string schemaErrors(const std::string &text, const std::string &name)
{
    // Elements of Project 2010 and later, which that schema predates; the writer writes them on
    // purpose.
    std::istringstream lines(text);
    std::string stripped;
    // Only lines whose first element is one of these three are removed; the match is anchored to
    // the start of the line after indentation, so the same names inside text are untouched.
    const std::regex newer(R"(^\s*<(NewTasksAreManual|Active|Manual)>)");
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_search(line, newer))
            stripped += line + '\n';
    }
    // The process id in the name keeps test processes running at the same time from sharing one
    // file.
    const auto path = std::filesystem::temp_directory_path()
                      / ("velmora-writer-test-" + std::to_string(::getpid()) + ".xml");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // xmllint opens the file.
    std::ofstream(path, std::ios::binary) << stripped;
    // The schema path is fixed at build time; stderr is merged into stdout so xmllint's messages
    // are captured by the pipe.
    const std::string command = "xmllint --noout --schema '" VS_SOURCE_DIR
                                "/../shared/schema/mspdi_pj12.xsd' '"
                                + path.string() + "' 2>&1";
    std::string output;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        // An exit status of 0 from xmllint means the file validated.
        const int status = ::pclose(pipe);
        std::filesystem::remove(path);
        if (status == 0)
            return {};
    }
    // Otherwise the message names the file; with no output captured, for example when the pipe
    // could not be opened, it says xmllint did not run.
    return name + ": " + (output.empty() ? "xmllint did not run" : output);
}

bool canValidate()
{
    // Both the schema file and a runnable xmllint are needed; either missing makes the test skip
    // rather than fail.
    return std::filesystem::exists(VS_SOURCE_DIR "/../shared/schema/mspdi_pj12.xsd")
           && std::system("xmllint --version > /dev/null 2>&1") == 0;
}

} // namespace

TEST(Writer, OutputValidatesAgainstTheSchema)
{
    if (!canValidate())
        GTEST_SKIP() << "xmllint or the MSPDI schema is not available";

    // The model of the sample, and of corpus files with calendars (recurring and working
    // exceptions), resources of every kind, assignments, baselines, custom fields and links,
    // written without the file behind it: what the writer makes of the model alone (the files
    // read and saved are checked in carry_test.cpp). The 2007 schema requires CurrencyCode,
    // which the model has only when the file gave one, so these files all carry a currency.
    const std::vector<std::filesystem::path> files = {
        VS_SOURCE_DIR "/samples/Office move.xml",
        VS_CORPUS_DIR "/mpxj__calendar-recurring-exceptions-project2016-mspdi.xml",
        VS_CORPUS_DIR "/aspose-net__CopyToProjectEmpty.xml",
        VS_CORPUS_DIR "/mpxj__resource-type-project2013-mspdi.xml",
        VS_CORPUS_DIR "/mpxj__assignment-text-project2016-mspdi.xml",
        VS_CORPUS_DIR "/mpxj__task-baselines-project2019-mspdi.xml",
        VS_CORPUS_DIR "/mpxj__task-links-project2019-mspdi.xml",
        VS_CORPUS_DIR "/mpxj__task-durations-project2019-mspdi.xml",
        VS_CORPUS_DIR "/aspose-java__CreateCalendar.xml",
    };
    for (const auto &file : files) {
        // Files that are not present are passed over without a failure.
        if (!std::filesystem::exists(file))
            continue;
        Project project = readText(mspdi::decodeFileBytes(fileBytes(file)));
        // The carried data is cleared so the text checked is what the writer makes from the model.
        project.carry.reset();
        EXPECT_EQ(schemaErrors(mspdi::writeProject(project), file.filename().string()), "");
    }

    // And a plan built the way edits build one, with every optional value set.
    Project project = plan();
    project.currency = "GBP";
    project.minutesPerDay = 450;
    project.statusDate = "2027-01-15";
    // This is written as NewTasksAreManual, one of the elements `schemaErrors` strips before
    // validating.
    project.newTasksAreManual = true;
    auto calendar = std::make_shared<ProjectCalendar>();
    calendar->workDays = {1, 2, 3, 4, 5, 6};
    CalendarException saturday;
    saturday.from = saturday.to = "2027-03-06";
    saturday.working = true;
    saturday.name = "Stocktake";
    saturday.workingTimes = std::vector<WorkingTime>{{"09:00:00", "13:00:00"}};
    calendar->exceptions = {saturday};
    project.calendar = calendar;
    project.extendedAttributes.push_back(makeField([](CustomField &f) {
        f.fieldId = "188743731";
        f.name = "Risk";
        f.fieldName = "Text1";
        f.fieldType = CustomFieldType::DROPDOWN;
        f.options = std::vector<std::string>{"Low", "High"};
    }));
    project.tasks.push_back(makeTask("1", [](Task &t) {
        // A summary task with date-only start and finish values, and notes that need escaping.
        t.isSummary = true;
        t.start = "2027-01-04";
        t.finish = "2027-01-08";
        t.estimatedHours = 37.5;
        t.notes = "Fit-out & <cabling>";
    }));
    project.tasks.push_back(makeTask("2", [](Task &t) {
        t.outlineLevel = 2;
        t.start = "2027-01-04T08:00:00";
        t.finish = "2027-01-08T16:30:00";
        t.actualStart = "2027-01-04";
        t.estimatedHours = 37.5;
        t.percentComplete = 40;
        t.plannedCost = 1200;
        t.fixedCost = 150.25;
        t.baselineCost = 1100;
        t.baselineStart = "2027-01-04";
        t.baselineFinish = "2027-01-08";
        t.constraintType = ConstraintType::SNET;
        t.constraintDate = "2027-01-04";
        t.deadline = "2027-01-20";
        t.totalSlackMinutes = 900;
        t.isCritical = true;
        t.isManual = true;
        t.extendedValues = {{"188743731", "High"}};
    }));
    project.tasks.push_back(makeTask("3", [](Task &t) {
        t.outlineLevel = 2;
        t.isMilestone = true;
        // One link with lag minutes and one held only in days with a negative lag, so both lag
        // paths are validated.
        t.predecessorLinks = {{"2", LinkType::FS, 450, 1}, {"1", LinkType::SF, std::nullopt, -1}};
    }));
    // Cost resources (type 2) came with Project 2010; the 2007 schema knows work and material.
    const char *kinds[] = {"", "material"};
    for (const char *kind : kinds) {
        auto r = std::make_shared<Resource>();
        // UIDs come from the list size, so the two resources get "1" and "2".
        r->uid = std::to_string(project.resources.size() + 1);
        r->name = std::string("Resource ") + kind;
        if (*kind)
            r->type = kind;
        r->initials = "R";
        r->group = "Facilities";
        r->email = "r@example.com";
        r->materialLabel = "crates";
        r->maxUnits = 1.5;
        r->standardRate = 62.5;
        r->standardRateFormat = 2;
        r->overtimeRate = 90;
        r->overtimeRateFormat = 2;
        r->costPerUse = 12.5;
        project.resources.push_back(r);
    }
    project.assignments.push_back(std::make_shared<Assignment>(Assignment{"2", "1", 50}));
    // An assignment with no units value, so the writer must handle an unset units value within the
    // schema.
    project.assignments.push_back(std::make_shared<Assignment>(Assignment{"2", "2", std::nullopt}));
    EXPECT_EQ(schemaErrors(mspdi::writeProject(project), "built plan"), "");
}

TEST(Fidelity, ElementNames)
{
    struct Case
    {
        const char *text;
        const char *names;
    };
    // Expected results: distinct names in first-seen order with prefixes removed. Declarations,
    // comments, CDATA, a DOCTYPE subset and entity text add nothing. Names with dots, hyphens or a
    // leading underscore count; names starting with a digit or hyphen, an empty local name or two
    // colons do not. An unfinished tag is not counted, and empty input gives nothing.
    const Case cases[] = {
        {"<Project><Name>x</Name><Tasks/><Name>y</Name></Project>", "Project,Name,Tasks"},
        {"<p:Project xmlns:p='u'><p:Task>1</p:Task></p:Project>", "Project,Task"},
        {"<?xml version=\"1.0\"?><!-- <Hidden> --><A><![CDATA[<b>bold</b>]]></A>", "A"},
        {"<!DOCTYPE A [<!ENTITY e \"<Fake>\"> <!-- ' --> ]><A>&e;</A>", "A"},
        {"<A\n  b='1'><B.c-d/><_e\t/></A>", "A,B.c-d,_e"},
        {"<A><1B/><-C/><D:/><E:F:G/></A>", "A"},
        {"<A><B", "A"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(join(mspdi::elementNames(c.text)), c.names);
    }
}

TEST(Fidelity, Sentence)
{
    Project project = plan();
    project.tasks.push_back(makeTask("1"));
    // The one-task plan's own element names stand in for what the writer produces; each case adds
    // extras as if the opened file held them too.
    const std::string written = mspdi::writeProject(project);
    const std::vector<std::string> ours = mspdi::elementNames(written);
    struct Case
    {
        const char *name;
        std::vector<std::string> extra; // element names the opened file had beyond ours
        std::optional<std::string> expected;
    };
    // Groups are listed in a fixed table order whatever the order of input, as the three-group
    // case shows. An element outside every group adds "among other settings", or stands alone as a
    // general sentence; from the last two cases, a fifth group is reported the same way. Names the
    // writer itself writes are never counted as missing.
    const Case cases[] = {
        {"nothing missing", {}, std::nullopt},
        {"WBS and actual work",
         {"WBS", "ActualWork"},
         "Saving will not write back work and actuals and WBS codes."},
        {"an unlisted element only",
         {"GUID"},
         "Saving keeps what Velmora Schedule understands. Some settings this file carries will "
         "not be written back."},
        {"one group", {"HideBar"}, "Saving will not write back display options."},
        {"three groups in table order",
         {"FYStartDate", "Work", "EarnedValueMethod"},
         "Saving will not write back work and actuals, earned-value settings and the fiscal year "
         "and week start."},
        {"four groups and other settings",
         {"Work", "WBS", "Masks", "IgnoreResourceCalendar", "GUID"},
         "Saving will not write back work and actuals, WBS codes, custom outline codes and their "
         "lookup lists and per-task calendars, among other settings."},
        {"a fifth group counts as other settings",
         {"Work", "WBS", "Masks", "IgnoreResourceCalendar", "HonorConstraints"},
         "Saving will not write back work and actuals, WBS codes, custom outline codes and their "
         "lookup lists and per-task calendars, among other settings."},
        {"elements we write are not missing",
         {"OutlineNumber", "CalendarUID", "ScheduleFromStart"},
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, so extras from one case do not carry over into the next.
        std::vector<std::string> opened = ours;
        opened.insert(opened.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(mspdi::fidelitySentence(opened, written), c.expected);
    }
}
