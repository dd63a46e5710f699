/*
 * Tests the chart helpers that turn what a user does in the grid and on the bars into edits:
 * typing in a cell, dragging a bar by whole scale steps, and drawing or removing a link. Cell
 * commits, drags and drawn links return a Commit that holds an edit, a refusal sentence or
 * neither, and outcome() folds those three into one comparable string, with edits in their JSON
 * form. Most cases start from the same five-day task row and the three custom fields defined here.
 * It also covers reading typed numbers and check-box text, and stepping a day by scale units.
 */
#include "chart/interactions.h"

#include "model/dates.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vs::chart::BarDrag;
using vs::chart::BarEnd;
using vs::chart::ChartRow;
using vs::chart::Commit;
using vs::chart::ScaleKind;
using vs::schedule::Day;

// 2027-03-01 is a Monday.
Day day(const char *text)
{
    // The optional is dereferenced unchecked because every text passed in here is a valid date.
    return *vs::model::dayNumber(text);
}

// A five-day task, Mon 2027-03-01 to Fri 2027-03-05.
ChartRow taskRow()
{
    ChartRow row;
    row.id = "7";
    row.text = "Pour slab";
    row.type = "task";
    row.start = day("2027-03-01");
    // row.end is the day after the last day shown, Saturday 2027-03-06 for a Friday finish, while
    // endYmd shows the Friday itself.
    row.end = day("2027-03-06");
    row.startYmd = "2027-03-01";
    row.endYmd = "2027-03-05";
    row.durationDays = 5;
    row.percent = 20;
    // Row 3 as typed text; the rowToUid mapping below resolves only rows 3 and 4.
    row.predecessorText = "3";
    // NumberFieldSame types 12.50 against this stored 12.5, and the check box starts as No.
    row.custom = {{"f-num", "12.5"}, {"f-flag", "No"}};
    return row;
}

ChartRow summaryRow()
{
    // The summary row carries the same data as the task row, and only the type and the summary
    // flag differ, so summary cases test read-only handling alone.
    ChartRow row = taskRow();
    row.type = "summary";
    row.isSummary = true;
    return row;
}

// Defines one field of each kind the cell cases type into: a number field whose name, Cost code,
// appears in its refusal, a check box, and a date field that has no value on the task row.
std::vector<vs::model::CustomFieldPtr> fields()
{
    auto number = std::make_shared<vs::model::CustomField>();
    number->fieldId = "f-num";
    number->name = "Cost code";
    number->fieldType = vs::model::CustomFieldType::NUMBER;
    auto flag = std::make_shared<vs::model::CustomField>();
    flag->fieldId = "f-flag";
    flag->name = "Signed off";
    flag->fieldType = vs::model::CustomFieldType::CHECKBOX;
    auto date = std::make_shared<vs::model::CustomField>();
    date->fieldId = "f-date";
    date->name = "Handover";
    date->fieldType = vs::model::CustomFieldType::DATE;
    return {number, flag, date};
}

vs::chart::CellContext context(const std::vector<vs::model::CustomFieldPtr> &defined)
{
    vs::chart::CellContext result;
    // The context keeps a pointer, so the vector must outlive it; the test holds `defined` in a
    // local for that reason.
    result.customFields = &defined;
    // Only rows 3 and 4 resolve, to uid3 and uid4. Any other row, such as 9 in UnknownRow, gives
    // the "no task has the row number" refusal.
    result.rowToUid = [](std::string_view row) -> std::optional<std::string> {
        if (row == "3" || row == "4")
            return "uid" + std::string(row);
        return std::nullopt;
    };
    return result;
}

// The edit as its JSON form, or the refusal, or "nothing": one comparable text.
std::string outcome(const Commit &commit)
{
    // The refusal is tested before the op, so a refused commit reads as refused whatever op holds.
    if (commit.refused())
        return "refused: " + commit.refusal;
    if (!commit.op)
        return "nothing";
    return vs::edit::toJson(*commit.op).dump();
}

// One typed edit. column names the grid column, with custom fields written as cf: plus the field
// id; text is what was typed, and expected is the outcome string.
struct CellCase
{
    const char *name;
    bool summary;
    const char *column;
    const char *text;
    std::string expected;

    // Lets gtest print a failing case by its name instead of as raw bytes.
    friend void PrintTo(const CellCase &c, std::ostream *os) { *os << c.name; }
};

class CellCommit : public testing::TestWithParam<CellCase>
{};

TEST_P(CellCommit, TurnsTypingIntoAnEditOrASentence)
{
    const CellCase &c = GetParam();
    const auto defined = fields();
    const ChartRow row = c.summary ? summaryRow() : taskRow();
    EXPECT_EQ(outcome(vs::chart::commitCell(row, c.column, c.text, context(defined))), c.expected);
}

// Sample traces: the rename trims the spaces around the name. Typing the same name, 5 days or
// 12.50 gives nothing, because nothing changes. In Predecessors, +2d becomes 2.0 lag days and 960
// lag minutes, 480 per day. In NumberField, " 1,50 " takes the comma as a decimal point and stores
// 1.5. An unknown field id gives nothing rather than a refusal.
INSTANTIATE_TEST_SUITE_P(
    Cells,
    CellCommit,
    testing::Values(
        CellCase{"Rename", false, "text", "  Pour the slab ",
                 R"({"type":"rename","uid":"7","name":"Pour the slab"})"},
        CellCase{"EmptyName", false, "text", "   ", "refused: A task needs a name."},
        CellCase{"SameName", false, "text", "Pour slab", "nothing"},
        CellCase{"Days", false, "dur", "2.5", R"({"type":"setDuration","uid":"7","days":2.5})"},
        CellCase{"ZeroDays", false, "dur", "0", R"({"type":"setDuration","uid":"7","days":0.0})"},
        CellCase{"NegativeDays", false, "dur", "-3",
                 "refused: A duration is a number of working days, 0 or more."},
        CellCase{"WordsForDays", false, "dur", "3 days",
                 "refused: A duration is a number of working days, 0 or more."},
        CellCase{"SameDays", false, "dur", "5", "nothing"},
        CellCase{"SummaryDaysReadOnly", true, "dur", "9", "nothing"},
        CellCase{"Start", false, "startLabel", "2027-03-08",
                 R"({"type":"setStart","uid":"7","date":"2027-03-08"})"},
        CellCase{"Finish", false, "endLabel", "2027-03-09",
                 R"({"type":"setFinish","uid":"7","date":"2027-03-09"})"},
        CellCase{"SlashDate", false, "startLabel", "03/08/2027",
                 "refused: Enter a date as YYYY-MM-DD."},
        CellCase{"ImpossibleDate", false, "endLabel", "2027-02-30",
                 "refused: Enter a date as YYYY-MM-DD."},
        CellCase{"SummaryStartReadOnly", true, "startLabel", "2027-03-08", "nothing"},
        CellCase{
            "Predecessors", false, "preds", "3FS+2d, 4SS",
            R"({"type":"setPredecessors","uid":"7","links":[{"predecessorUid":"uid3","type":"FS","lagDays":2.0,"lagMinutes":960},{"predecessorUid":"uid4","type":"SS","lagDays":0.0,"lagMinutes":0}]})"},
        CellCase{"UnknownRow", false, "preds", "9", "refused: No task has the row number 9."},
        CellCase{"Percent", false, "pct", "55",
                 R"({"type":"setPercentComplete","uid":"7","percent":55.0})"},
        CellCase{"PercentSign", false, "pct", "100%",
                 R"({"type":"setPercentComplete","uid":"7","percent":100.0})"},
        CellCase{"PercentOver", false, "pct", "101",
                 "refused: Percent complete is a number from 0 to 100."},
        CellCase{"SummaryPercentReadOnly", true, "pct", "50", "nothing"},
        CellCase{"IdReadOnly", false, "rowNumber", "12", "nothing"},
        CellCase{"Resources", false, "resourceNames", "Ana; Ben ,,",
                 R"({"type":"setTaskResources","uid":"7","names":["Ana","Ben"]})"},
        CellCase{"NumberField", false, "cf:f-num", " 1,50 ",
                 R"({"type":"setCustomValue","uid":"7","fieldId":"f-num","value":"1.5"})"},
        CellCase{"NumberFieldText", false, "cf:f-num", "about 3",
                 "refused: Cost code takes a number."},
        CellCase{"NumberFieldSame", false, "cf:f-num", "12.50", "nothing"},
        CellCase{"CheckBox", false, "cf:f-flag", "true",
                 R"({"type":"setCustomValue","uid":"7","fieldId":"f-flag","value":"Yes"})"},
        CellCase{"DateFieldCleared", false, "cf:f-date", "", "nothing"},
        CellCase{"DateFieldBad", false, "cf:f-date", "soon",
                 "refused: Enter a date as YYYY-MM-DD."},
        CellCase{"UnknownField", false, "cf:gone", "x", "nothing"}),
    [](const auto &info) { return std::string(info.param.name); });

// A nullopt expected means the entry is refused; an empty string means a blank cell.
struct NumberCase
{
    const char *text;
    std::optional<std::string> expected;

    friend void PrintTo(const NumberCase &c, std::ostream *os) { *os << c.text; }
};

class NumberEntry : public testing::TestWithParam<NumberCase>
{};

TEST_P(NumberEntry, ReadsDecimalsAndStoresTheShortestForm)
{
    EXPECT_EQ(vs::chart::normaliseNumber(GetParam().text), GetParam().expected) << GetParam().text;
}

// One comma counts as a decimal point, but 1,000,5 is refused rather than read as thousands. A
// leading comma, a trailing point, an exponent or a plus sign is refused too. A leading point
// gains a 0, leading zeros drop, and -0 becomes 0.
INSTANTIATE_TEST_SUITE_P(Numbers,
                         NumberEntry,
                         testing::Values(NumberCase{"", ""},
                                         NumberCase{"   ", ""},
                                         NumberCase{"42", "42"},
                                         NumberCase{"007", "7"},
                                         NumberCase{"-3.50", "-3.5"},
                                         NumberCase{".25", "0.25"},
                                         NumberCase{"-0", "0"},
                                         NumberCase{"3,75", "3.75"},
                                         NumberCase{"1,000,5", std::nullopt},
                                         NumberCase{",5", std::nullopt},
                                         NumberCase{"2.", std::nullopt},
                                         NumberCase{"1e3", std::nullopt},
                                         NumberCase{"+4", std::nullopt},
                                         NumberCase{"-", std::nullopt},
                                         NumberCase{"1.2.3", std::nullopt}));

TEST(CheckedValue, ReadsYesTrueAndOneInAnyCase)
{
    // Spaces are trimmed and case is ignored, but only yes, true and 1 count as checked, so y and
    // checked read as unchecked.
    for (const char *yes : {"Yes", "TRUE", " 1 ", "yes"})
        EXPECT_TRUE(vs::chart::checkedValue(yes)) << yes;
    for (const char *no : {"No", "", "0", "y", "checked"})
        EXPECT_FALSE(vs::chart::checkedValue(no)) << no;
}

struct StepCase
{
    const char *from;
    ScaleKind unit;
    int steps;
    const char *to;

    friend void PrintTo(const StepCase &c, std::ostream *os) { *os << c.from; }
};

class ScaleStep : public testing::TestWithParam<StepCase>
{};

TEST_P(ScaleStep, MovesByWholeUnits)
{
    const StepCase &c = GetParam();
    EXPECT_EQ(vs::model::formatDay(vs::chart::stepDays(day(c.from), c.unit, c.steps)), c.to);
}

// Month steps keep the day of the month when that day exists and clamp to the month's last day
// otherwise. Jan 31 plus one month is Feb 28 in 2027 but Feb 29 in 2028, and May 31 minus 13
// months lands on April 30, 2026.
INSTANTIATE_TEST_SUITE_P(Steps,
                         ScaleStep,
                         testing::Values(StepCase{"2027-03-01", ScaleKind::Day, 3, "2027-03-04"},
                                         StepCase{"2027-03-01", ScaleKind::Week, -2, "2027-02-15"},
                                         StepCase{"2027-01-31", ScaleKind::Month, 1, "2027-02-28"},
                                         StepCase{"2028-01-31", ScaleKind::Month, 1, "2028-02-29"},
                                         StepCase{"2027-03-15", ScaleKind::Month, -3, "2026-12-15"},
                                         StepCase{"2027-05-31", ScaleKind::Month, -13,
                                                  "2026-04-30"}));

struct DragCase
{
    const char *name;
    BarDrag drag;
    ScaleKind unit;
    int steps;
    std::string expected;
    const char *type = "task";

    friend void PrintTo(const DragCase &c, std::ostream *os) { *os << c.name; }
};

class BarDragging : public testing::TestWithParam<DragCase>
{};

TEST_P(BarDragging, SendsTheEditsOfWholeSteps)
{
    const DragCase &c = GetParam();
    // Every drag starts from the standard task row, retyped. A milestone gets a zero span by
    // moving its end back onto its start.
    ChartRow row = taskRow();
    row.type = c.type;
    row.isSummary = row.type == "summary";
    if (row.type == "milestone") {
        row.end = row.start;
        row.durationDays = 0;
    }
    const vs::schedule::WorkCalendar calendar; // Mon-Fri
    EXPECT_EQ(outcome(vs::chart::dragBar(row, c.drag, c.unit, c.steps, calendar)), c.expected);
}

// Resize traces from the Friday Mar 5 finish: three days later is Monday Mar 8, which makes six
// working days. One week later is Friday Mar 12, which makes ten. One day later is a Saturday,
// which adds no working day, so nothing is sent. A week earlier puts the end before the Mar 1
// start, and that also sends nothing. The milestone moved two days starts on Wednesday Mar 3.
INSTANTIATE_TEST_SUITE_P(
    Drags,
    BarDragging,
    testing::Values(
        DragCase{"MoveOneDay", BarDrag::Move, ScaleKind::Day, 1,
                 R"({"type":"setStart","uid":"7","date":"2027-03-02"})"},
        // Monday minus two days is a Saturday: dragged earlier, the Friday before.
        DragCase{"EarlierOntoSaturday", BarDrag::Move, ScaleKind::Day, -2,
                 R"({"type":"setStart","uid":"7","date":"2027-02-26"})"},
        // Monday plus five days is a Saturday: dragged later, the Monday after.
        DragCase{"LaterOntoSaturday", BarDrag::Move, ScaleKind::Day, 5,
                 R"({"type":"setStart","uid":"7","date":"2027-03-08"})"},
        DragCase{"MoveOneWeek", BarDrag::Move, ScaleKind::Week, 1,
                 R"({"type":"setStart","uid":"7","date":"2027-03-08"})"},
        // March 1 and March 6 both move 31 days: a plain move.
        DragCase{"MoveOneMonth", BarDrag::Move, ScaleKind::Month, 1,
                 R"({"type":"setStart","uid":"7","date":"2027-04-01"})"},
        DragCase{"NoSteps", BarDrag::Move, ScaleKind::Day, 0, "nothing"},
        DragCase{"ResizeLonger", BarDrag::Resize, ScaleKind::Day, 3,
                 R"({"type":"setDuration","uid":"7","days":6.0})"},
        DragCase{"ResizeOntoWeekendKeepsSpan", BarDrag::Resize, ScaleKind::Day, 1, "nothing"},
        DragCase{"ResizeShorter", BarDrag::Resize, ScaleKind::Week, -1, "nothing"},
        DragCase{"ResizeOneWeek", BarDrag::Resize, ScaleKind::Week, 1,
                 R"({"type":"setDuration","uid":"7","days":10.0})"},
        DragCase{"SummaryStays", BarDrag::Move, ScaleKind::Day, 3, "nothing", "summary"},
        DragCase{"MilestoneMoves", BarDrag::Move, ScaleKind::Day, 2,
                 R"({"type":"setStart","uid":"7","date":"2027-03-03"})", "milestone"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BarDragging, ResizeOfAStartOnAWeekendSendsNoStart)
{
    // A task starting on a Sunday keeps that start when only its end is dragged.
    ChartRow row = taskRow();
    row.start = day("2027-02-28");
    row.durationDays = 5;
    const vs::schedule::WorkCalendar calendar;
    // Even from a Sunday start, the last day lands on Monday Mar 8, and Mar 1 to 5 plus Mar 8 give
    // six working days, so only the duration is sent.
    EXPECT_EQ(outcome(vs::chart::dragBar(row, BarDrag::Resize, ScaleKind::Day, 3, calendar)),
              R"({"type":"setDuration","uid":"7","days":6.0})");
}

TEST(BarDragging, MonthMoveThatChangesTheSpanSendsStartAndDuration)
{
    // Mon Jan 4 .. Sun Jan 31 (20 working days). A month later the start is
    // Thu Feb 4 (31 days on) but the end clamps to Feb 28 (28 days on): not a
    // plain move, so the start and the new span (17 working days) are sent
    // as one step.
    ChartRow row = taskRow();
    row.start = day("2027-01-04");
    // The end is the day after Sunday Jan 31, the same one-past-the-last-day form as the task row.
    row.end = day("2027-02-01");
    row.durationDays = 20;
    const vs::schedule::WorkCalendar calendar;
    const Commit commit = vs::chart::dragBar(row, BarDrag::Move, ScaleKind::Month, 1, calendar);
    EXPECT_EQ(
        outcome(commit),
        R"({"type":"batch","label":"Change dates","edits":[{"type":"setStart","uid":"7","date":"2027-02-04"},{"type":"setDuration","uid":"7","days":17.0}]})");
}

struct LinkCase
{
    BarEnd from;
    BarEnd to;
    const char *type;

    friend void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.type; }
};

class LinkDrawing : public testing::TestWithParam<LinkCase>
{};

TEST_P(LinkDrawing, MapsTheEndsToTheLinkType)
{
    const LinkCase &c = GetParam();
    // The four cases cover every pair of ends: the predecessor's end to the successor's start is
    // FS, start to start is SS, end to end is FF, and start to end is SF.
    const Commit commit = vs::chart::drawLink("2", c.from, "5", c.to);
    EXPECT_EQ(
        outcome(commit),
        std::string(R"({"type":"addLink","predecessorUid":"2","successorUid":"5","linkType":")")
            + c.type + R"("})");
}

INSTANTIATE_TEST_SUITE_P(Ends,
                         LinkDrawing,
                         testing::Values(LinkCase{BarEnd::End, BarEnd::Start, "FS"},
                                         LinkCase{BarEnd::Start, BarEnd::Start, "SS"},
                                         LinkCase{BarEnd::End, BarEnd::End, "FF"},
                                         LinkCase{BarEnd::Start, BarEnd::End, "SF"}));

TEST(LinkDrawing, OntoTheSameTaskIsNothing)
{
    // A link from a task to itself gives neither an edit nor a refusal.
    EXPECT_EQ(outcome(vs::chart::drawLink("2", BarEnd::End, "2", BarEnd::Start)), "nothing");
}

TEST(LinkRemoval, ReadsTheEndsAndTypeBackFromTheId)
{
    struct Case
    {
        const char *id;
        std::optional<std::string> expected;
    };
    // As the cases show, the type is read after the last colon, so colons inside uids survive, as
    // in a:b->c:d:FF. A missing arrow, an empty side or a missing type gives no link.
    for (
        const Case &c : std::vector<Case>{
            {"12->40:SS",
             R"({"type":"removeLink","predecessorUid":"12","successorUid":"40","linkType":"SS"})"},
            {"a:b->c:d:FF",
             R"({"type":"removeLink","predecessorUid":"a:b","successorUid":"c:d","linkType":"FF"})"},
            {"12-40:FS", std::nullopt},
            {"->40:FS", std::nullopt},
            {"12->:FS", std::nullopt},
            {"12->40", std::nullopt}}) {
        const auto link = vs::chart::removeLinkFor(c.id);
        const std::optional<std::string> read
            = link ? std::optional(vs::edit::toJson(*link).dump()) : std::nullopt;
        EXPECT_EQ(read, c.expected) << c.id;
    }
}

} // namespace
