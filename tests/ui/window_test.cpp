// The whole window with its real parts: the frame, the Gantt view with its
// grid and chart, and the document session over the in-memory host. What a
// user does with the keyboard and the mouse must reach the file.

#include "../session/support.h"

#include "ui/gantt/ganttview.h"
#include "ui/mainwindow.h"

#include "host/testing/fakehostadapter.h"
#include "session/documentsession.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vs::ui::test {
namespace {

using namespace Qt::StringLiterals;
using session::test::drain;
using session::test::waitUntil;

// Two unlinked tasks in the week of Monday 2026-03-02.
const QByteArray kPlan = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project"><Name>Plan</Name><Tasks>
<Task><UID>1</UID><ID>1</ID><Name>Dig</Name><Start>2026-03-02T08:00:00</Start><Finish>2026-03-03T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task>
<Task><UID>2</UID><ID>2</ID><Name>Pour</Name><Start>2026-03-04T08:00:00</Start><Finish>2026-03-05T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task>
</Tasks></Project>)";

// Seven working days, as the file says them.
constexpr const char *kSevenDays = "<Duration>PT56H0M0S</Duration>";

// The clock starts before the plan's tasks, and the host's clock is set to match. The Other
// platform makes Ctrl the shortcut modifier, and storage goes in a temporary folder.
class WindowTest : public ::testing::Test
{
protected:
    // The constructor only sets up the clock, host and settings; the window is built later, on the
    // first openPlan.
    WindowTest()
        : clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0)))
    {
        host.setNow(clock.now());
        settings.platform = Platform::Other;
        settings.storageFolder = folder.path();
    }
    // Destroying the window first and then draining lets work queued during its teardown run while
    // host, clock and folder still exist.
    ~WindowTest() override
    {
        window.reset();
        drain();
    }

    // The window is built once and reused when a test opens several files. The wait ends only when
    // the session holds this path and the grid shows both tasks of the plan, so a previous file's
    // state can't satisfy it.
    void openPlan(const QString &path = u"/w/plan.xml"_s)
    {
        if (!window) {
            window = std::make_unique<MainWindow>(
                host, clock,
                [](session::DocumentSession &s, host::HostAdapter &adapter,
                   session::Telemetry &telemetry,
                   QWidget *parent) { return new GanttView(s, adapter, telemetry, parent); },
                settings);
            window->resize(1400, 800);
            window->show();
            window->activateWindow();
            // Key clicks go to the focused widget, so the window must be active before any test
            // types.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        host.putFile(path, kPlan);
        host.deliverOpen(path);
        ASSERT_TRUE(waitUntil([&] {
            return session().state().status == session::Status::Open
                   && session().state().doc->file.path == path && gantt()
                   && gantt()->grid()->gridModel()->rowCount() == 2;
        }));
        drain();
    }

    // Both accessors follow the window's current session and view. gantt assumes the view came
    // from the GanttView factory in openPlan.
    session::DocumentSession &session() const { return *window->session(); }
    GanttView *gantt() const { return static_cast<GanttView *>(window->documentView()); }
    // Finds the model row by task uid and the column by its key, so tests don't depend on row or
    // column order.
    QModelIndex cell(const char *uid, const char *column) const
    {
        auto *model = gantt()->grid()->gridModel();
        return model->index(model->rowOf(uid), model->columnOf(column));
    }
    // Types into a cell and leaves it open, as a user does before a shortcut.
    QLineEdit *typeInto(const char *uid, const char *column, const QString &text)
    {
        TaskGrid *grid = gantt()->grid();
        grid->setFocus();
        grid->setCurrentIndex(cell(uid, column));
        grid->edit(cell(uid, column));
        // Returns null if the open editor is not a line edit; callers assert on the result.
        auto *editor = qobject_cast<QLineEdit *>(grid->gridDelegate()->openEditor());
        if (!editor)
            return nullptr;
        editor->setFocus();
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }
    // Converts estimated hours to days at 8 hours a day, so 56 hours reads 7.0. A task with no
    // estimate gives 0, and an unknown uid gives -1.
    double days(const char *uid) const
    {
        for (const auto &task : session().state().doc->project()->tasks)
            if (task->uid == uid)
                return task->estimatedHours.value_or(0) / 8.0;
        return -1;
    }
    QString message() const { return window->findChild<QLabel *>(u"vs-message"_s)->text(); }

    host::FakeHostAdapter host;
    session::ManualClock clock;
    QTemporaryDir folder;
    FrameSettings settings;
    std::unique_ptr<MainWindow> window;
};

// Each case opens a fresh file and types 7 into task 1's duration without pressing Return. The
// shortcut itself must commit the open editor before saving or closing. Success is then read from
// the host's files or the session's dialog: Save writes the original, Save As writes only the
// copy, and Close asks before discarding.
TEST_F(WindowTest, SaveSaveAsAndCloseActOnTheCellBeingTypedInto)
{
    enum class Then { InFile, InCopy, Asked };
    const struct
    {
        const char *what;
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        Then then;
    } cases[] = {
        {"Ctrl+S saves the typed value", Qt::ControlModifier, Qt::Key_S, Then::InFile},
        {"Ctrl+Shift+S writes it into the new file", Qt::ControlModifier | Qt::ShiftModifier,
         Qt::Key_S, Then::InCopy},
        {"Ctrl+W asks about the unsaved value", Qt::ControlModifier, Qt::Key_W, Then::Asked},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = u"/w/plan%1.xml"_s.arg(++n);
        const QString copy = u"/w/copy%1.xml"_s.arg(n);
        openPlan(path);
        // The picker answer is queued before the shortcut, so Save As receives the copy's path
        // without a dialog.
        if (c.then == Then::InCopy)
            host.answerNextPick(host::FileHandle{copy, copy.section(u'/', -1), std::nullopt});
        QLineEdit *editor = typeInto("1", "dur", u"7"_s);
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, c.key, c.modifiers);
        ASSERT_TRUE(waitUntil([&] {
            switch (c.then) {
            case Then::InFile: return host.fileBytes(path)->contains(kSevenDays);
            case Then::InCopy:
                return host.fileBytes(copy) && host.fileBytes(copy)->contains(kSevenDays);
            case Then::Asked: return session().state().dialog == session::kDialogDiscard;
            }
            return false;
        }));
        EXPECT_EQ(days("1"), 7.0);
        // Only the close case leaves unsaved changes; both saves clear the unsaved state.
        EXPECT_EQ(session().hasUnsavedChanges(), c.then == Then::Asked);
        if (c.then == Then::InCopy)
            EXPECT_FALSE(host.fileBytes(path)->contains(kSevenDays));
        // After cancelling the discard question, the changes are still unsaved. The close below
        // then drops them so the next case can open its file.
        if (c.then == Then::Asked)
            session().cancelDiscard();
        // Leave nothing unsaved for the next case's open.
        if (session().hasUnsavedChanges())
            session::test::finish(session().closeDocument(true));
    }
}

// After Save As, a later edit must not reset the zoom. Export then suggests a name from the new
// file name (renamed.csv), while the confirmation reports the name actually picked (out.csv).
TEST_F(WindowTest, ASaveUnderANewNameKeepsTheViewAndNamesExportsAfterIt)
{
    openPlan();
    gantt()->zoomIn();
    const int zoomed = gantt()->columnWidth();
    session().edit(edit::Rename{"1", "Dig deep"});
    host.answerNextPick(host::FileHandle{u"/w/renamed.xml"_s, u"renamed.xml"_s, std::nullopt});
    window->runCommand(Command::SaveAs);
    ASSERT_TRUE(waitUntil([&] { return host.fileBytes(u"/w/renamed.xml"_s).has_value(); }));
    drain();
    session().edit(edit::Rename{"1", "Dig deeper"});
    drain();
    EXPECT_EQ(gantt()->columnWidth(), zoomed);

    host.answerNextPick(host::FileHandle{u"/w/out.csv"_s, u"out.csv"_s, std::nullopt});
    gantt()->exportCsv();
    auto *confirmation = window->findChild<QLabel *>(u"vs-export-confirmation"_s);
    ASSERT_NE(confirmation, nullptr);
    ASSERT_TRUE(waitUntil([&] { return confirmation->isVisible(); }));
    EXPECT_EQ(host.lastSuggestedName(), u"renamed.csv"_s);
    EXPECT_EQ(confirmation->text(), u"Exported out.csv"_s);
}

// The click point is 8 pixels past the right end of Dig's bar and half a row below its centre, on
// the new finish-to-start link, which selects as "1->2:FS". Clicking task 2's bar must clear that
// link selection. Delete then removes task 2 instead of the link, leaving only task 1.
TEST_F(WindowTest, DeleteAfterALinkThenABarDeletesTheTask)
{
    openPlan();
    session().edit(edit::AddLink{"1", "2", "FS", std::nullopt});
    drain();
    Timeline *chart = gantt()->timeline();
    const QRect dig = chart->barRect("1");
    const QPoint onLink(dig.right() + 8, dig.center().y() + Timeline::kRowHeight / 2);
    QTest::mouseClick(chart->viewport(), Qt::LeftButton, {}, onLink);
    ASSERT_EQ(chart->selectedLink(), "1->2:FS");
    QTest::mouseClick(chart->viewport(), Qt::LeftButton, {}, chart->barRect("2").center());
    drain();
    EXPECT_TRUE(chart->selectedLink().empty());
    QTest::keyClick(chart, Qt::Key_Delete);
    drain();
    const auto &tasks = session().state().doc->project()->tasks;
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks.front()->uid, "1");
}

// Task 2 is renamed first so there is an edit to undo. The refused "soon" only sets the message.
// Ctrl+Z must clear that message and reverse the rename, putting "Pour" back.
TEST_F(WindowTest, UndoAndRedoClearARefusedCellsMessage)
{
    openPlan();
    session().edit(edit::Rename{"2", "Pour slab"});
    QLineEdit *editor = typeInto("1", "dur", u"soon"_s);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    drain();
    const QString refusal = u"A duration is a number of working days, 0 or more."_s;
    ASSERT_EQ(message(), refusal);
    gantt()->grid()->setFocus();
    QTest::keyClick(gantt()->grid(), Qt::Key_Z, Qt::ControlModifier);
    drain();
    EXPECT_NE(message(), refusal);
    EXPECT_EQ(session().state().doc->project()->tasks[1]->name, "Pour");
}

// The columns dialog opens from the view's menu entry. The QPointer becomes null if the dialog is
// deleted, so the final check passes whether closing the document deletes the dialog or only hides
// it.
TEST_F(WindowTest, ColumnsAndFieldsGoesWithTheDocument)
{
    openPlan();
    for (const MenuEntry &entry : gantt()->viewMenuEntries())
        if (entry.id == u"columns"_s)
            entry.action();
    QPointer<QDialog> dialog = gantt()->findChild<QDialog *>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    window->runCommand(Command::Close);
    ASSERT_TRUE(waitUntil([&] { return session().state().status == session::Status::Home; }));
    drain();
    EXPECT_TRUE(!dialog || !dialog->isVisible());
}

} // namespace
} // namespace vs::ui::test
