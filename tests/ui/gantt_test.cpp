// The Gantt view against a real document session on the in-memory host:
// typing into cells, dragging bars and drawing links end in edits of the plan.

#include "../session/support.h"

#include "ui/gantt/ganttview.h"

#include "session/documentsession.h"

#include "host/testing/fakehostadapter.h"
#include "model/dates.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDialog>
#include <QHeaderView>
#include <QHoverEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;
using vs::session::test::drain;
using vs::session::test::finish;
using vs::session::test::waitUntil;
using vs::ui::GanttView;

// Three unlinked tasks in the week of Monday 2026-03-02: a short span, so
// the chart opens in the Day scale.
const QByteArray kPlan = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project"><Name>Plan</Name><Tasks>
<Task><UID>1</UID><ID>1</ID><Name>Dig</Name><Start>2026-03-02T08:00:00</Start><Finish>2026-03-03T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task>
<Task><UID>2</UID><ID>2</ID><Name>Pour</Name><Start>2026-03-04T08:00:00</Start><Finish>2026-03-05T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task>
<Task><UID>3</UID><ID>3</ID><Name>Cure</Name><Start>2026-03-02T08:00:00</Start><Finish>2026-03-06T17:00:00</Finish><Duration>PT40H0M0S</Duration></Task>
</Tasks></Project>)";

// Each test gets its own fake host, a manual clock fixed at 1 March 2026 09:00, a recording
// telemetry sink and a session built from them. The constructor has the session open kPlan before
// the view exists, so every test starts from the three tasks on screen.
class GanttViewTest : public ::testing::Test
{
protected:
    // The steps run in a fixed order. The session starts first, then the file is placed on the
    // host and its open is delivered, and only after the session reports Open is the view built on
    // it.
    GanttViewTest()
        : clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0)))
    {
        // The host's notion of now is set to the session clock's, so both sides see the same
        // moment.
        host.setNow(clock.now());
        bool started = false;
        // The continuation only flips started; waitUntil pumps events until it has run.
        auto start = session->start().then([&] { started = true; });
        waitUntil([&] { return started; });
        // The file's bytes must be on the host before the open is delivered, or the open would
        // find nothing to read.
        host.putFile(u"/w/plan.xml"_s, kPlan);
        host.deliverOpen(u"/w/plan.xml"_s);
        // opened stays false if the session never reaches Open; each test asserts it before
        // touching the plan.
        opened = waitUntil([&] { return session->state().status == vs::session::Status::Open; });
        // The view takes the session by reference, so the session must outlive it; the destructor
        // keeps that order.
        view = std::make_unique<GanttView>(*session, telemetry);
        // Every change of the grid's model keeps the item-model contract, or the test stops.
        modelTester = std::make_unique<QAbstractItemModelTester>(
            view->grid()->gridModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // A fixed window size gives the timeline a known layout, so bar rectangles and the pixel
        // offsets the drag tests add to them stay stable.
        view->resize(1600, 900);
        view->show();
        // Lets queued work from showing the view settle before the test body runs.
        drain();
    }
    // Teardown runs in dependency order. The model tester goes first because it watches the grid's
    // model, which the view owns; then the view, which refers to the session; then the session.
    // The final drain runs whatever deferred work the deletions left behind.
    ~GanttViewTest() override
    {
        modelTester.reset();
        view.reset();
        session.reset();
        drain();
    }

    // Reads a stored preference through the host's asynchronous API and blocks until the answer
    // arrives. A failed read comes back as no value, the same as a missing key.
    std::optional<QString> pref(const QString &key)
    {
        // The outer optional records whether the read has answered at all; the inner one holds the
        // value.
        std::optional<std::optional<QString>> value;
        auto read = host.prefGet(key).then(
            [&](auto result) { value = result.ok() ? result.value() : std::nullopt; });
        waitUntil([&] { return value.has_value(); });
        // If the wait runs out before any answer, value_or turns that into "no value" instead of
        // throwing.
        return value.value_or(std::nullopt);
    }

    // Linear search by uid over the session's current plan; an unknown uid throws, so a mistyped
    // uid fails loudly. The reference points into the current document state, so take it after
    // drain rather than across an edit.
    const vs::model::Task &task(const char *uid) const
    {
        for (const auto &task : session->state().doc->project()->tasks)
            if (task->uid == uid)
                return *task;
        throw std::runtime_error("no such task");
    }
    // The first ten characters of the start string are its date part, so "2026-03-02T08:00:00"
    // gives "2026-03-02".
    std::string startDay(const char *uid) const
    {
        return std::string(task(uid).start->substr(0, 10));
    }

    // Maps a task uid and a column key to a grid index. A column that is not shown has columnOf
    // -1, so the index comes out invalid.
    QModelIndex cell(const char *uid, const char *column) const
    {
        auto *model = view->grid()->gridModel();
        return model->index(model->rowOf(uid), model->columnOf(column));
    }

    // Types into a cell and presses Enter.
    void type(const QModelIndex &index, const QString &text)
    {
        // The current index is set before editing so that Enter's move-down starts from this cell.
        view->grid()->setCurrentIndex(index);
        view->grid()->edit(index);
        // The cast yields null when this column opens a different editor, such as a QDateEdit. The
        // ASSERT then leaves only this helper, and the calling test goes on.
        auto *editor = qobject_cast<QLineEdit *>(view->grid()->gridDelegate()->openEditor());
        ASSERT_NE(editor, nullptr);
        // Selecting everything first makes the typed text replace the shown value instead of
        // adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Gives the commit time to reach the session before the test reads the plan.
        drain();
    }

    // Presses, makes one move and releases on the timeline's viewport, so the points are in
    // viewport coordinates, the same ones barRect and endHandle return.
    void drag(QPoint from, QPoint to)
    {
        QWidget *viewport = view->timeline()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        drain();
    }

    // The in-memory host: files, preferences and file-pick answers used below all go through it.
    vs::host::FakeHostAdapter host;
    // Time only moves when the test moves it, so the dates a test sees are fixed.
    vs::session::ManualClock clock;
    // Keeps every telemetry event in order; the tests read the last one.
    vs::session::RecordingTelemetry telemetry;
    vs::session::NoConverter converter;
    // Declared after host, clock, telemetry and converter so those already exist when this
    // initializer runs.
    std::unique_ptr<vs::session::DocumentSession> session
        = std::make_unique<vs::session::DocumentSession>(host, clock, telemetry, converter);
    std::unique_ptr<GanttView> view;
    // Declared last, so the default destruction order would also drop it first, the same order the
    // destructor makes explicit.
    std::unique_ptr<QAbstractItemModelTester> modelTester;
    // Set by the constructor; a test that starts with it false cannot rely on the plan being
    // loaded.
    bool opened = false;
};

// Dig runs Monday and Tuesday. Four working days from Monday end on Thursday 5 March, and Enter
// moves to the same column one row down.
TEST_F(GanttViewTest, TypedDaysChangeThePlanAndEnterMovesDown)
{
    ASSERT_TRUE(opened);
    type(cell("1", "dur"), u"4"_s);
    EXPECT_EQ(task("1").finish->substr(0, 10), "2026-03-05");
    EXPECT_TRUE(view->errorMessage().isEmpty());
    EXPECT_EQ(view->grid()->currentIndex(), cell("2", "dur"));
}

// A negative day count is refused. The plan stays the same object, the message is shown and the
// cell shows its old text again.
TEST_F(GanttViewTest, RefusedDaysRestoreTheCellAndSaySo)
{
    ASSERT_TRUE(opened);
    // Holds the project as it was, so the later equality check can show that the refused edit left
    // it alone.
    const auto before = session->state().doc->project();
    const QString shown = cell("1", "dur").data().toString();
    type(cell("1", "dur"), u"-3"_s);
    EXPECT_EQ(view->errorMessage(), u"A duration is a number of working days, 0 or more."_s);
    EXPECT_EQ(session->state().doc->project(), before);
    EXPECT_EQ(cell("1", "dur").data().toString(), shown);
}

// Snapping follows the drag's direction: a move to the right that lands on a weekend goes on to
// the next Monday, and a move to the left goes back to the Friday before.
TEST_F(GanttViewTest, BarDraggedOntoASaturdaySnapsToAWorkingDay)
{
    ASSERT_TRUE(opened);
    ASSERT_EQ(view->scale(), vs::chart::ScaleKind::Day);
    // Truncated to whole pixels, so the offsets below are whole multiples of one day column.
    const int day = static_cast<int>(view->timeline()->pixelsPerDay());

    // Dig starts Monday 2 March; five days later is Saturday 7 March.
    const QRect dig = view->timeline()->barRect("1");
    // Grabbed half a day in from the left end, well away from the right edge, which resizes the
    // bar instead of moving it.
    const QPoint grip(dig.left() + day / 2, dig.center().y());
    drag(grip, grip + QPoint(5 * day, 0));
    // Saturday 7 March moves on to Monday 9 March.
    EXPECT_EQ(startDay("1"), "2026-03-09");

    // Pour starts Wednesday 4 March; four days earlier is Saturday 28 February.
    const QRect pour = view->timeline()->barRect("2");
    const QPoint pourGrip(pour.left() + day / 2, pour.center().y());
    drag(pourGrip, pourGrip - QPoint(4 * day, 0));
    // Saturday 28 February goes back to Friday 27 February.
    EXPECT_EQ(startDay("2"), "2026-02-27");
}

// Pulling the end by two days adds two working days: Tuesday plus two is Thursday 5 March, while
// the start stays on Monday.
TEST_F(GanttViewTest, BarRightEdgeDraggedChangesTheDuration)
{
    ASSERT_TRUE(opened);
    const int day = static_cast<int>(view->timeline()->pixelsPerDay());
    // Dig, Monday and Tuesday; its end moved two days on ends on Thursday.
    const QRect dig = view->timeline()->barRect("1");
    // One pixel inside the right end, so the press lands on the bar's own edge.
    const QPoint edge(dig.right() - 1, dig.center().y());
    drag(edge, edge + QPoint(2 * day, 0));
    EXPECT_EQ(startDay("1"), "2026-03-02");
    EXPECT_EQ(task("1").finish->substr(0, 10), "2026-03-05");
}

// The start column opens a date editor; setting its date and pressing Enter commits that day as
// Pour's start.
TEST_F(GanttViewTest, DateCellCommitsTheChosenDay)
{
    ASSERT_TRUE(opened);
    const QModelIndex start = cell("2", "startLabel");
    view->grid()->setCurrentIndex(start);
    view->grid()->edit(start);
    auto *editor = qobject_cast<QDateEdit *>(view->grid()->gridDelegate()->openEditor());
    ASSERT_NE(editor, nullptr);
    // The editor's tooltip tells what it is for.
    EXPECT_EQ(editor->toolTip(), u"Choose a date"_s);
    editor->setDate(QDate(2026, 3, 10));
    QTest::keyClick(editor, Qt::Key_Return);
    drain();
    EXPECT_EQ(startDay("2"), "2026-03-10");
}

// A date committed keystroke by keystroke: with the day section selected, "0" alone leaves the day
// unfinished and nothing is committed, and "09" completes it as 9 March. Later, Down in an empty
// resource cell opens the list of names already in the plan.
TEST_F(GanttViewTest, ADateTypedInFullCommitsWithoutEnterAndDownOpensTheResourceList)
{
    ASSERT_TRUE(opened);
    const QModelIndex start = cell("2", "startLabel");
    view->grid()->setCurrentIndex(start);
    view->grid()->edit(start);
    auto *date = qobject_cast<QDateEdit *>(view->grid()->gridDelegate()->openEditor());
    ASSERT_NE(date, nullptr);
    date->setFocus();
    // Selects the day section so that typed digits replace the day.
    date->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClick(date, Qt::Key_0);
    drain();
    EXPECT_EQ(startDay("2"), "2026-03-04"); // half a day is not a date yet
    QTest::keyClick(date, Qt::Key_9);
    drain();
    EXPECT_EQ(startDay("2"), "2026-03-09");

    // Gives the plan one resource, Bea, so the list has something to offer.
    session->edit(vs::edit::SetTaskResources{"2", {"Bea"}});
    drain();
    const QModelIndex names = cell("1", "resourceNames");
    view->grid()->setCurrentIndex(names);
    view->grid()->edit(names);
    auto *line = qobject_cast<QLineEdit *>(view->grid()->gridDelegate()->openEditor());
    ASSERT_NE(line, nullptr);
    line->setFocus();
    // Down with nothing typed opens the completer's popup with every known name.
    QTest::keyClick(line, Qt::Key_Down);
    auto *completer = line->findChild<QCompleter *>();
    ASSERT_NE(completer, nullptr);
    EXPECT_TRUE(completer->popup()->isVisible());
    EXPECT_EQ(completer->model()->index(0, 0).data().toString(), u"Bea"_s);
}

// Hovering a name cell shows row buttons. "Insert a task below" on a summary adds its first child,
// one outline level deeper; on a plain task it adds a row right after that task. The remaining
// buttons are a menu of outline and detail commands and a delete.
TEST_F(GanttViewTest, AHoveredNameCellOffersRowCommands)
{
    ASSERT_TRUE(opened);
    // After the indent, Dig is a summary and Pour is its child.
    session->edit(vs::edit::Indent{"2"}); // Dig becomes a summary over Pour
    drain();
    QWidget *viewport = view->grid()->viewport();
    // Sends a synthetic hover move to the grid's viewport at the centre of the task's name cell,
    // which is what makes that row's buttons appear.
    const auto hover = [&](const char *uid) {
        const QPoint at = view->grid()->visualRect(cell(uid, "text")).center();
        QHoverEvent event(QEvent::HoverMove, at, viewport->mapToGlobal(at), at);
        QApplication::sendEvent(viewport, &event);
    };
    // Looks for the button by tooltip among the viewport's children. Only a visible one counts,
    // since buttons for other rows may still exist.
    const auto button = [&](const QString &tip) -> QToolButton * {
        for (auto *b : viewport->findChildren<QToolButton *>())
            if (b->toolTip() == tip && b->isVisible())
                return b;
        return nullptr;
    };
    // Joins the task names in plan order with commas, so a whole outline can be checked in one
    // comparison.
    const auto names = [&] {
        std::string out;
        for (const auto &task : session->state().doc->project()->tasks)
            out += (out.empty() ? "" : ",") + task->name;
        return out;
    };

    // Below a summary: its first child. Below a task: right after it.
    hover("1");
    ASSERT_NE(button(u"Insert a task below"_s), nullptr);
    button(u"Insert a task below"_s)->click();
    drain();
    EXPECT_EQ(names(), "Dig,New task,Pour,Cure");
    // The new row sits under the summary at level 2, one below Dig.
    EXPECT_EQ(session->state().doc->project()->tasks[1]->outlineLevel, 2);
    hover("3");
    ASSERT_NE(button(u"Insert a task below"_s), nullptr);
    button(u"Insert a task below"_s)->click();
    drain();
    EXPECT_EQ(names(), "Dig,New task,Pour,Cure,New task");

    // Cure is hovered again after the insert, because the rows changed under the pointer.
    hover("3");
    QToolButton *more = button(u"Outdent, indent and task details"_s);
    ASSERT_NE(more, nullptr);
    QMenu *menu = more->menu();
    // The menu is filled when it is about to show, so the signal is emitted by hand without
    // opening a popup.
    Q_EMIT menu->aboutToShow();
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList{u"Indent"_s, u"Outdent"_s, u"Task details"_s}));

    hover("3");
    ASSERT_NE(button(u"Delete task"_s), nullptr);
    // Deleting Cure leaves the "New task" that had been inserted after it.
    button(u"Delete task"_s)->click();
    drain();
    EXPECT_EQ(names(), "Dig,New task,Pour,New task");
}

// Typing a name that no resource has makes the completer's first row an offer to create it; Enter
// accepts the offer, adds the resource and assigns it to the task.
TEST_F(GanttViewTest, ResourceNamesOfferToCreateANewNameAndAssignIt)
{
    ASSERT_TRUE(opened);
    // Bea exists first, so the new name becomes the plan's second resource.
    session->edit(vs::edit::SetTaskResources{"2", {"Bea"}});
    drain();
    const QModelIndex names = cell("1", "resourceNames");
    ASSERT_TRUE(names.isValid());
    view->grid()->setCurrentIndex(names);
    view->grid()->edit(names);
    auto *editor = qobject_cast<QLineEdit *>(view->grid()->gridDelegate()->openEditor());
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTest::keyClicks(editor, u"Ana"_s);
    auto *completer = editor->findChild<QCompleter *>();
    ASSERT_NE(completer, nullptr);
    EXPECT_EQ(completer->model()->index(0, 0).data().toString(), u"Create “Ana”"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    drain();
    const auto &resources = session->state().doc->project()->resources;
    // Bea is the first resource and Ana the second.
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[1]->name, "Ana");
}

// Clicking a bar selects it and shows its link handles. Dragging its end handle onto another bar's
// start then draws a finish-to-start link.
TEST_F(GanttViewTest, LinkDrawnFromABarsEndToAnotherBarsStartIsFinishToStart)
{
    ASSERT_TRUE(opened);
    // A click selects the bar and shows its link handles.
    const QRect dig = view->timeline()->barRect("1");
    QTest::mouseClick(view->timeline()->viewport(), Qt::LeftButton, {}, dig.center());
    drain();
    ASSERT_EQ(view->selectedUids(), std::vector<std::string>{"1"});

    const QRect pour = view->timeline()->barRect("2");
    // The drop point is four pixels inside Pour's left end, which the view reads as Pour's start.
    drag(view->timeline()->endHandle("1"), QPoint(pour.left() + 4, pour.center().y()));
    ASSERT_EQ(task("2").predecessorLinks.size(), 1u);
    EXPECT_EQ(task("2").predecessorLinks[0].predecessorUid, "1");
    EXPECT_EQ(task("2").predecessorLinks[0].type, vs::model::LinkType::FS);
}

// A click on a drawn link selects it, and Delete on the timeline removes it from the successor's
// predecessors.
TEST_F(GanttViewTest, AClickedLinkGoesWithTheDeleteKey)
{
    ASSERT_TRUE(opened);
    // Adds a finish-to-start link from Dig to Pour, and passes no value for the link's last
    // argument.
    session->edit(vs::edit::AddLink{"1", "2", "FS", std::nullopt});
    drain();
    ASSERT_EQ(task("2").predecessorLinks.size(), 1u);

    // The link leaves Dig's end and turns down between the two lanes.
    const QRect dig = view->timeline()->barRect("1");
    // Eight pixels past Dig's end and half a row lower lands on the link's downward turn between
    // Dig's lane and Pour's.
    const QPoint onLink(dig.right() + 8, dig.center().y() + vs::ui::Timeline::kRowHeight / 2);
    QTest::mouseClick(view->timeline()->viewport(), Qt::LeftButton, {}, onLink);
    // The selected link's id is given as predecessor, successor and type.
    ASSERT_EQ(view->timeline()->selectedLink(), "1->2:FS");
    QTest::keyClick(view->timeline(), Qt::Key_Delete);
    drain();
    EXPECT_TRUE(task("2").predecessorLinks.empty());
}

// Find shows the rows whose name contains the text. Typing "u" leaves Pour and Cure, since Dig has
// no u, and the bar gets one count line; Escape empties the search and all three rows come back.
TEST_F(GanttViewTest, FindCountsMatchesAndEscapeClearsIt)
{
    ASSERT_TRUE(opened);
    auto *search = view->barControls()->findChild<QLineEdit *>();
    ASSERT_NE(search, nullptr);
    // Makes the search field active before keys are typed into it.
    view->find();
    QTest::keyClicks(search, u"u"_s);
    EXPECT_EQ(view->grid()->gridModel()->rowCount(), 2); // Pour, Cure
    ASSERT_EQ(view->rows().counts.size(), 1u);
    EXPECT_EQ(view->rows().counts.front(), "2 matches");
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(view->grid()->gridModel()->rowCount(), 3);
}

// A row dropped before another moves its task there in the plan, but only while the grid is
// unsorted; a sorted grid refuses the drop and keeps the plan as it was.
TEST_F(GanttViewTest, ARowDroppedBeforeAnotherMovesItUnlessSorted)
{
    ASSERT_TRUE(opened);
    auto *model = view->grid()->gridModel();
    // Drives the model's own drag data and drop handling: the target's row is the insert row, at
    // column 0 with no parent.
    const auto dropBefore = [&](const char *uid, const char *target) {
        std::unique_ptr<QMimeData> dragged(model->mimeData({cell(uid, "text")}));
        model->dropMimeData(dragged.get(), Qt::MoveAction, model->rowOf(target), 0, {});
        drain();
    };
    dropBefore("3", "1");
    EXPECT_EQ(session->state().doc->project()->tasks.front()->uid, "3");

    // Sorted by name, dragging is refused and nothing moves.
    view->grid()->header()->sectionClicked(model->columnOf("text"));
    const auto before = session->state().doc->project();
    dropBefore("2", "3");
    EXPECT_EQ(view->errorMessage(), u"Clear the sort to move rows by dragging."_s);
    EXPECT_EQ(session->state().doc->project(), before);
}

// Resizing a column stores a JSON object keyed by column key, so dur set to 90 is saved as 90.
// Moving the splitter stores the grid pane's width.
TEST_F(GanttViewTest, ColumnAndPaneWidthsAreSaved)
{
    ASSERT_TRUE(opened);
    const int days = view->grid()->gridModel()->columnOf("dur");
    view->grid()->header()->resizeSection(days, 90);
    drain();
    const auto widths = pref(u"gridColumnWidths"_s);
    ASSERT_TRUE(widths);
    EXPECT_EQ(QJsonDocument::fromJson(widths->toUtf8()).object().value(u"dur"_s).toInt(), 90);

    auto *splitter = view->findChild<QSplitter *>();
    ASSERT_NE(splitter, nullptr);
    splitter->setSizes({500, 1100});
    // The move signal is emitted by hand so that the view's save is triggered.
    Q_EMIT splitter->splitterMoved(500, 1);
    // Each poll is itself a full preference read with its own wait.
    ASSERT_TRUE(waitUntil([&] { return pref(u"gridPaneWidth"_s).has_value(); }));
    // Compared with the size the splitter actually applied, which need not be the 500 asked for.
    EXPECT_EQ(pref(u"gridPaneWidth"_s), QString::number(splitter->sizes().front()));
}

// The fake host answers the next file pick with out.csv. The export writes the task table there
// and signals a confirmation that names the file.
TEST_F(GanttViewTest, CsvExportWritesTheTaskTableAndConfirms)
{
    ASSERT_TRUE(opened);
    host.answerNextPick(vs::host::FileHandle{u"/w/out.csv"_s, u"out.csv"_s, std::nullopt});
    QString confirmation;
    QObject::connect(view.get(), &vs::ui::DocumentView::exported,
                     [&](const QString &text) { confirmation = text; });
    view->exportCsv();
    // The export finishes asynchronously, so the test waits for the confirmation.
    ASSERT_TRUE(waitUntil([&] { return !confirmation.isEmpty(); }));
    EXPECT_EQ(confirmation, u"Exported out.csv"_s);
    const auto bytes = host.fileBytes(u"/w/out.csv"_s);
    ASSERT_TRUE(bytes);
    // The file starts with the UTF-8 byte order mark.
    EXPECT_TRUE(bytes->startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes->contains("Pour"));
}

// A summary whose children are hidden by a search still gets its dates from them, so its start and
// day cells stay read-only while its name stays editable.
TEST_F(GanttViewTest, ASummaryFoundAloneKeepsItsDatesReadOnly)
{
    ASSERT_TRUE(opened);
    session->edit(vs::edit::Indent{"2"});
    drain();
    ASSERT_TRUE(task("1").isSummary);
    auto *search = view->barControls()->findChild<QLineEdit *>();
    QTest::keyClicks(search, u"Dig"_s);
    ASSERT_EQ(view->grid()->gridModel()->rowCount(), 1);
    EXPECT_FALSE(cell("1", "startLabel").flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(cell("1", "dur").flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(cell("1", "text").flags() & Qt::ItemIsEditable);
}

// The filter menu's "Level 1 only" keeps Dig and Cure, because Pour became level 2. The bar shows
// the count, the button label gains a dot, a telemetry event records the level, and "Clear the
// filter" appears until it is used.
TEST_F(GanttViewTest, FilterMenuKeepsOutlineLevelsAndSaysSo)
{
    ASSERT_TRUE(opened);
    session->edit(vs::edit::Indent{"2"});
    drain();
    QToolButton *button = nullptr;
    // The loop keeps the last bar control that has a menu, and that one is taken as the filter
    // button.
    for (auto *candidate : view->barControls()->findChildren<QToolButton *>())
        if (candidate->menu())
            button = candidate;
    ASSERT_NE(button, nullptr);
    // The menu is built when it is about to show, so the signal is emitted by hand.
    Q_EMIT button->menu()->aboutToShow();
    QAction *levelOne = nullptr;
    for (QAction *action : button->menu()->actions())
        if (action->menu() && action->text() == u"Outline levels"_s)
            for (QAction *level : action->menu()->actions())
                if (level->text() == u"Level 1 only"_s)
                    levelOne = level;
    ASSERT_NE(levelOne, nullptr);
    levelOne->trigger();
    EXPECT_EQ(view->grid()->gridModel()->rowCount(), 2); // Dig and Cure
    EXPECT_EQ(view->rows().counts, std::vector<std::string>{"2 tasks match the filter"});
    EXPECT_EQ(button->text(), u"Filter •"_s);
    ASSERT_FALSE(telemetry.events.empty());
    EXPECT_EQ(telemetry.events.back().name, u"schedule_tasks_filtered"_s);
    EXPECT_EQ(telemetry.events.back().properties.value(u"levels"_s).toInt(), 1);

    // Beside the count, the way back.
    QToolButton *clear = nullptr;
    for (auto *candidate : view->barControls()->findChildren<QToolButton *>())
        if (candidate->text() == u"Clear the filter"_s)
            clear = candidate;
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisibleTo(view->barControls()));
    // Clearing the filter brings all three rows back and empties the count line.
    clear->click();
    drain();
    EXPECT_EQ(view->grid()->gridModel()->rowCount(), 3);
    EXPECT_TRUE(view->rows().counts.empty());
    // The clear button hides once there is nothing left to clear.
    EXPECT_FALSE(clear->isVisibleTo(view->barControls()));
}

// "Show tasks for" lists Everyone first, then each person once, ordered by name without regard to
// case, with how many tasks they have. Ann is on two tasks, so she appears once as "Ann (2)",
// before "bob" and "carl".
TEST_F(GanttViewTest, ShowTasksForListsPeopleByNameWhateverTheirCase)
{
    ASSERT_TRUE(opened);
    session->edit(vs::edit::SetTaskResources{"1", {"bob", "Ann"}});
    session->edit(vs::edit::SetTaskResources{"2", {"carl", "Ann"}});
    drain();
    QToolButton *button = nullptr;
    for (auto *candidate : view->barControls()->findChildren<QToolButton *>())
        if (candidate->menu())
            button = candidate;
    ASSERT_NE(button, nullptr);
    Q_EMIT button->menu()->aboutToShow();
    QStringList people;
    for (QAction *action : button->menu()->actions())
        if (action->menu() && action->text() == u"Show tasks for"_s)
            for (QAction *person : action->menu()->actions())
                people << person->text();
    EXPECT_EQ(people, (QStringList{u"Everyone"_s, u"Ann (2)"_s, u"bob (1)"_s, u"carl (1)"_s}));
}

// Each change of view records a "schedule_view_changed" event whose view property names the new
// kind.
TEST_F(GanttViewTest, EachViewIsNamedInItsUsageEvent)
{
    ASSERT_TRUE(opened);
    QStringList named;
    for (const auto kind :
         {vs::ui::ViewKind::TaskSheet, vs::ui::ViewKind::ResourceSheet, vs::ui::ViewKind::Gantt}) {
        // The last event is read after each switch, so each kind must produce its own event.
        view->setViewKind(kind);
        ASSERT_FALSE(telemetry.events.empty());
        EXPECT_EQ(telemetry.events.back().name, u"schedule_view_changed"_s);
        named << telemetry.events.back().properties.value(u"view"_s).toString();
    }
    EXPECT_EQ(named, (QStringList{u"taskSheet"_s, u"resourceSheet"_s, u"gantt"_s}));
}

// The "Add a task" line appends a task at the end of the plan. If an active search hides the new
// row, the task is still added and the view says the filter is hiding it.
TEST_F(GanttViewTest, AddATaskRowAppendsAndWarnsWhenAFilterHidesIt)
{
    ASSERT_TRUE(opened);
    QLineEdit *add = nullptr;
    for (auto *line : view->findChildren<QLineEdit *>())
        if (line->placeholderText() == u"Add a task"_s)
            add = line;
    ASSERT_NE(add, nullptr);
    QTest::keyClicks(add, u"Strip forms"_s);
    QTest::keyClick(add, Qt::Key_Return);
    drain();
    EXPECT_EQ(session->state().doc->project()->tasks.back()->name, "Strip forms");
    EXPECT_TRUE(view->errorMessage().isEmpty());

    // A search for "Dig" is active before the second add, so "Backfill" does not match and stays
    // hidden.
    view->find();
    QTest::keyClicks(view->barControls()->findChild<QLineEdit *>(), u"Dig"_s);
    QTest::keyClicks(add, u"Backfill"_s);
    QTest::keyClick(add, Qt::Key_Return);
    drain();
    EXPECT_EQ(session->state().doc->project()->tasks.back()->name, "Backfill");
    EXPECT_EQ(view->errorMessage(),
              u"Task added. A filter is hiding it: clear the filter to see it."_s);
}

// The filter button inside a header cell opens a pop-over. "At least 3" on Days keeps only Cure,
// at five days, since Dig and Pour have two each. The header marks the column as filtered, and
// "Clear filters" brings every row back.
TEST_F(GanttViewTest, ColumnFilterKeepsTheRowsWithinItsRange)
{
    ASSERT_TRUE(opened);
    vs::ui::GridHeader *header = view->grid()->gridHeader();
    const int days = view->grid()->gridModel()->columnOf("dur");
    // The filter button at the right end of the header cell opens the pop-over.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, header->filterRect(days).center());
    QMenu *popover = nullptr;
    for (auto *menu : view->findChildren<QMenu *>())
        if (menu->title() == u"Filter Days"_s)
            popover = menu;
    ASSERT_NE(popover, nullptr);
    QLineEdit *atLeast = nullptr;
    for (auto *line : popover->findChildren<QLineEdit *>())
        if (line->placeholderText() == u"At least"_s)
            atLeast = line;
    ASSERT_NE(atLeast, nullptr);
    atLeast->setText(u"3"_s);
    // Enter in the field applies the bound.
    QTest::keyClick(atLeast, Qt::Key_Return);
    drain();
    EXPECT_EQ(view->grid()->gridModel()->rowCount(), 1); // Cure, five days
    EXPECT_EQ(view->rows().counts, std::vector<std::string>{"1 match"});
    // The header says so, and the click did not sort.
    const QAbstractItemModel *model = view->grid()->gridModel();
    EXPECT_TRUE(model->headerData(days, Qt::Horizontal, vs::ui::kFilteredRole).toBool());
    EXPECT_EQ(model->headerData(days, Qt::Horizontal, vs::ui::kFilterTipRole).toString(),
              u"Filter Days (on)"_s);
    // The display text still ends with the unsorted mark, so the click did not sort.
    EXPECT_TRUE(
        model->headerData(days, Qt::Horizontal, Qt::DisplayRole).toString().endsWith(u"⇅"_s));

    QToolButton *clear = nullptr;
    for (auto *candidate : view->barControls()->findChildren<QToolButton *>())
        if (candidate->text() == u"Clear filters"_s)
            clear = candidate;
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isVisibleTo(view->barControls()));
    clear->click();
    drain();
    EXPECT_EQ(view->grid()->gridModel()->rowCount(), 3);
    EXPECT_FALSE(model->headerData(days, Qt::Horizontal, vs::ui::kFilteredRole).toBool());
}

// With the task path on, selecting a task marks the tasks that drive it or that it drives, and bar
// tooltips give the reason. Dig drives Pour, so selecting Pour rings Dig and selecting Dig rings
// Pour.
TEST_F(GanttViewTest, TheTaskPathRingsWhatDrivesTheSelectedTaskAndTooltipsSayWhy)
{
    ASSERT_TRUE(opened);
    session->edit(vs::edit::AddLink{"1", "2"}); // Dig drives Pour
    drain();
    // The timeline's roles map, keyed by task uid, read fresh on each call.
    const auto roles = [&] { return *view->timeline()->data().roles; };
    view->grid()->setCurrentIndex(cell("2", "text"));
    // Until the task path is turned on, selecting a task marks nothing.
    EXPECT_TRUE(roles().empty()); // the task path is off
    for (const auto &entry : view->viewMenuEntries())
        if (entry.id == u"taskPath"_s)
            entry.action();
    drain();
    // The plan's explanations are worked out in the background.
    view->grid()->setCurrentIndex(cell("2", "text"));
    ASSERT_TRUE(waitUntil([&] { return !roles().empty(); }));
    ASSERT_EQ(roles().size(), 1u);
    EXPECT_EQ(roles().at("1"), vs::analysis::TaskRole::DrivingPredecessor);
    view->grid()->setCurrentIndex(cell("1", "text"));
    // No wait here: once the analysis is done, the test expects the new selection's roles straight
    // away.
    ASSERT_EQ(roles().size(), 1u);
    EXPECT_EQ(roles().at("2"), vs::analysis::TaskRole::DrivenSuccessor);

    const QRect pour = view->timeline()->barRect("2");
    EXPECT_TRUE(view->timeline()->tooltipAt(pour.center()).contains(u"Driven by Dig."_s))
        << view->timeline()->tooltipAt(pour.center()).toStdString();
}

// The start-date filter reads a short form such as "2026-3-4" as 4 March, which keeps only Pour.
// Text that is not a date sets no bound, so all three rows come back.
TEST_F(GanttViewTest, ADateFilterReadsShortDatesAndIgnoresWhatIsNotADate)
{
    ASSERT_TRUE(opened);
    vs::ui::GridHeader *header = view->grid()->gridHeader();
    const int start = view->grid()->gridModel()->columnOf("startLabel");
    // Opens the pop-over fresh each time. Only a visible one with the right title counts, since
    // earlier pop-overs may still be children of the view. The ASSERT returns only from this
    // lambda.
    const auto filterWith = [&](const QString &after) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          header->filterRect(start).center());
        QMenu *popover = nullptr;
        for (auto *menu : view->findChildren<QMenu *>())
            if (menu->title() == u"Filter Start"_s && menu->isVisible())
                popover = menu;
        ASSERT_NE(popover, nullptr);
        for (auto *line : popover->findChildren<QLineEdit *>())
            if (line->placeholderText() == u"On or after"_s)
                line->setText(after);
        for (auto *button : popover->findChildren<QToolButton *>())
            if (button->text() == u"Done"_s)
                button->click();
        drain();
    };
    filterWith(u"2026-3-4"_s);
    EXPECT_EQ(view->grid()->gridModel()->rowCount(), 1); // Pour
    filterWith(u"soon"_s);
    EXPECT_EQ(view->grid()->gridModel()->rowCount(), 3);
}

// Columns hidden by default on first use, such as constraint, stay hidden. Unchecking dur in the
// Columns dialog hides it as well, and both keys are saved in the hidden list. The view then
// reports itself changed from its defaults.
TEST_F(GanttViewTest, ColumnsDialogHidesAColumnAndRemembersIt)
{
    ASSERT_TRUE(opened);
    EXPECT_EQ(view->grid()->gridModel()->columnOf("constraint"), -1); // hidden on first use
    EXPECT_FALSE(view->viewChanged());
    for (const auto &entry : view->viewMenuEntries())
        if (entry.id == u"columns"_s)
            entry.action();
    auto *dialog = view->findChild<QDialog *>();
    ASSERT_NE(dialog, nullptr);
    auto *list = dialog->findChild<QListWidget *>();
    ASSERT_NE(list, nullptr);
    // Each list item carries its column key in the user role, so dur is found by key rather than
    // by its shown label.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == u"dur"_s)
            list->item(i)->setCheckState(Qt::Unchecked);
    drain();
    EXPECT_EQ(view->grid()->gridModel()->columnOf("dur"), -1);
    EXPECT_EQ(view->grid()->gridModel()->columnOf("constraint"), -1);
    const auto hidden = pref(u"gridHiddenColumns"_s);
    ASSERT_TRUE(hidden);
    // The hidden list is stored with each key as a quoted string.
    EXPECT_TRUE(hidden->contains(u"\"dur\""_s));
    EXPECT_TRUE(hidden->contains(u"\"constraint\""_s));
    // The seen list records that constraint has been offered, which is what keeps it hidden after
    // first use.
    EXPECT_TRUE(pref(u"gridSeenColumns"_s)->contains(u"\"constraint\""_s));
    EXPECT_TRUE(view->viewChanged());
}

// The Day scale opens at 40px per column and one zoom step in gives 55px. Zooming out stops at
// 20px however many steps are taken, and switching to Week starts at Week's own 70px, or 70 / 7 =
// 10 pixels per day.
TEST_F(GanttViewTest, ZoomStepsTheColumnAndANewScaleStartsAtItsOwnWidth)
{
    ASSERT_TRUE(opened);
    QLabel *readout = nullptr;
    for (auto *label : view->barControls()->findChildren<QLabel *>())
        if (label->toolTip() == u"Width of one timeline column"_s)
            readout = label;
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->text(), u"40px"_s);
    view->zoomIn();
    EXPECT_EQ(readout->text(), u"55px"_s);
    // Thirty steps are more than the range holds, so this checks the lower limit.
    for (int i = 0; i < 30; ++i)
        view->zoomOut();
    EXPECT_EQ(readout->text(), u"20px"_s);
    view->setScale(vs::chart::ScaleKind::Week);
    EXPECT_EQ(readout->text(), u"70px"_s);
    EXPECT_DOUBLE_EQ(view->timeline()->pixelsPerDay(), 10.0);
}

// Switching to the task sheet hides the timeline and leaves the grid, and switching back to Gantt
// shows the timeline again.
TEST_F(GanttViewTest, TaskSheetIsTheGridAlone)
{
    ASSERT_TRUE(opened);
    view->setViewKind(vs::ui::ViewKind::TaskSheet);
    EXPECT_EQ(view->viewKind(), vs::ui::ViewKind::TaskSheet);
    EXPECT_FALSE(view->timeline()->isVisible());
    EXPECT_TRUE(view->grid()->isVisible());
    view->setViewKind(vs::ui::ViewKind::Gantt);
    EXPECT_TRUE(view->timeline()->isVisible());
}

// Commands act on the grid's selection. Indent on Pour makes Dig a summary. Insert with Cure
// selected puts "New task" just before Cure, giving Dig, Pour, New task, Cure, and leaves the new
// name open for typing.
TEST_F(GanttViewTest, CommandsOnTheSelectionBecomeEdits)
{
    ASSERT_TRUE(opened);
    // Selects the whole row holding the cell, replacing any earlier selection.
    view->grid()->selectionModel()->select(cell("2", "text"), QItemSelectionModel::ClearAndSelect
                                                                  | QItemSelectionModel::Rows);
    view->indent();
    drain();
    EXPECT_EQ(task("2").outlineLevel, 2);
    EXPECT_TRUE(task("1").isSummary);

    // Insert goes before the first selected task.
    view->grid()->selectionModel()->select(cell("3", "text"), QItemSelectionModel::ClearAndSelect
                                                                  | QItemSelectionModel::Rows);
    view->insert();
    drain();
    // The tasks are read after the insert's drain, so the list includes the new task.
    const auto &tasks = session->state().doc->project()->tasks;
    ASSERT_EQ(tasks.size(), 4u);
    EXPECT_EQ(tasks[2]->name, "New task");
    EXPECT_EQ(tasks[3]->uid, "3");
    // The caret waits in the new task's name.
    EXPECT_EQ(view->grid()->currentIndex(), cell(tasks[2]->uid.c_str(), "text"));
    EXPECT_NE(view->grid()->gridDelegate()->openEditor(), nullptr);
}

} // namespace
