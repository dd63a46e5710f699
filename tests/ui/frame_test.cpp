// The frame over the in-memory host: menus by keyboard, keyboard commands and
// the focus rules, the save indicator, the recent list and the crash screen.

#include "../session/support.h"

#include "ui/documentview.h"
#include "ui/frame/dialogpanel.h"
#include "ui/frame/homescreen.h"
#include "ui/frame/menubar.h"
#include "ui/mainwindow.h"

#include "testpage.h"

#include "edit/edit_op.h"
#include "host/testing/fakehostadapter.h"
#include "session/documentsession.h"
#include "session/errorlog.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "vs_config.h"

namespace vs::ui::test {
namespace {

using namespace Qt::StringLiterals;
using vs::session::test::drain;
using vs::session::test::finish;
using vs::session::test::waitUntil;

// A one-task plan: Dig, two working days long.
const QByteArray kPlan = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project"><Name>Plan</Name><Tasks><Task><UID>1</UID><ID>1</ID><Name>Dig</Name><Start>2026-03-02T08:00:00</Start><Finish>2026-03-03T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task></Tasks></Project>)";

// A stand-in for the Gantt view: one text cell that, while typed into,
// commits its text as the first task's new name, and a find box.
class CellView : public DocumentView
{
public:
    // findBox has no parent here because it is handed to the frame through barControls(). The
    // destructor deletes it through the QPointer, which is null if it is already gone.
    CellView(session::DocumentSession &session, QWidget *parent)
        : DocumentView(parent)
        , m_session(session)
        , cell(new QLineEdit(this))
        , findBox(new QLineEdit)
    {
        cell->setObjectName(u"cell"_s);
        findBox->setObjectName(u"find"_s);
        (new QVBoxLayout(this))->addWidget(cell);
    }
    ~CellView() override { delete findBox.data(); }

    // Reports the Gantt kind, so the frame treats this view as it would the real chart.
    ViewKind viewKind() const override { return ViewKind::Gantt; }
    QWidget *barControls() override { return findBox; }
    QWidget *statusWidget() override { return nullptr; }
    QList<MenuEntry> viewMenuEntries() override { return {}; }
    bool viewChanged() const override { return false; }
    // Fixed at one selected task, whatever is focused.
    int selectionCount() const override { return 1; }
    bool firstSelectedHasConstraint() const override { return false; }
    QString errorMessage() const override { return {}; }
    void clearMessages() override {}
    void insert() override {}
    void remove() override {}
    void indent() override {}
    void outdent() override {}
    void details() override {}
    void selectAll() override {}
    // Moves the focus into the find box, so tests can check which keys the frame leaves to a text
    // field.
    void find() override { findBox->setFocus(); }
    void clearConstraint() override {}
    void exportCsv() override {}
    void showFinding(const chart::Finding &) override {}
    // Print and export requests are counted apart, so a test can tell whether Mod+P reached the
    // view.
    void openExport(bool print) override { (print ? printRequests : exportRequests)++; }
    // Commits only while typing is set. The flag is cleared first, so a second call returns false.
    // The cell's text becomes task 1's name, and true tells the caller an edit was sent.
    bool commitTyping() override
    {
        if (!typing)
            return false;
        typing = false;
        m_session.edit(edit::EditOp{edit::Rename{"1", cell->text().toStdString()}});
        return true;
    }
    // Only the cell counts as part of the grid. The find box and the menu buttons fall under the
    // frame's rules for other widgets.
    bool isInGrid(const QWidget *widget) const override { return widget == cell; }

    session::DocumentSession &m_session;
    QLineEdit *cell;
    QPointer<QLineEdit> findBox;
    // Set by the tests directly, in place of real typing, to mark the cell as being typed into.
    bool typing = false;
    int printRequests = 0;
    int exportRequests = 0;
};

// The window is not built in the constructor, so a test can first change settings or seed recent
// files. Then makeWindow, or openPlan, builds it.
class FrameTest : public ::testing::Test
{
protected:
    // The clock is set to 10:00 on a December day. The recent-file labels, such as "today" and
    // "Yesterday", are worked out from this time.
    FrameTest()
        : clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0)))
    {
        host.setNow(clock.now());
        settings.platform = Platform::Other;
    }
    // The window goes first, and the events it leaves are drained while the host and the page
    // still exist.
    ~FrameTest() override
    {
        window.reset();
        drain();
    }

    void makeWindow()
    {
        // page.parts() supplies the host, the clock and the factory that builds CellView for an
        // opened plan.
        window = std::make_unique<MainWindow>(page.parts(), settings);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void openPlan()
    {
        makeWindow();
        host.putFile(u"/w/a.xml"_s, kPlan);
        host.deliverOpen(u"/w/a.xml"_s);
        // Waits both for the session to report Open and for the view to exist, since the view
        // appears only once the plan is open.
        ASSERT_TRUE(waitUntil(
            [&] { return window->session()->state().status == session::Status::Open && view(); }));
    }

    // The page's factory builds a CellView, so the cast holds for any opened plan.
    CellView *view() const { return static_cast<CellView *>(window->documentView()); }
    std::string firstName() const
    {
        return window->session()->state().doc->project()->tasks[0]->name;
    }
    void rename(const char *name)
    {
        // Renames task 1 straight through the session, without the cell.
        window->session()->edit(edit::EditOp{edit::Rename{"1", name}});
    }
    QString focusName() const
    {
        // Empty when no widget has the focus, so an expected step can fail on the name alone.
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    }
    QString saveLabel() const
    {
        return window->findChild<QLabel *>(u"vs-save-status-label"_s)->text();
    }
    QString saveTooltip() const
    {
        return window->findChild<QWidget *>(u"vs-save-status"_s)->toolTip();
    }

    host::FakeHostAdapter host;
    session::ManualClock clock;
    TestPage page{host, clock,
                  [](session::DocumentSession &s, session::Telemetry &, QWidget *parent) {
                      return new CellView(s, parent);
                  }};
    FrameSettings settings;
    std::unique_ptr<MainWindow> window;
};

TEST_F(FrameTest, MenusOpenMoveAndCloseByKeyboard)
{
    openPlan();
    // The rename gives Undo something to do, so Edit opens with Undo as its first focusable entry.
    rename("Edited"); // something to undo
    MenuBar *bar = window->frameMenuBar();
    // Four menus in this order: File, Edit, View and Plan, as indices 0 to 3 in the steps below.
    ASSERT_EQ(bar->menuCount(), 4);

    // Each step is a key with its modifiers, followed by the menu expected open and the object
    // name expected to have the focus.
    struct Step
    {
        const char *what;
        int key;
        Qt::KeyboardModifiers modifiers;
        int openMenu;      // -1: none
        const char *focus; // object name of the focused widget
    };
    const QList<Step> steps = {
        {"Alt+E opens Edit on Undo", Qt::Key_E, Qt::AltModifier, 1, "undo"},
        {"a letter jumps to the next entry with it", Qt::Key_S, {}, 1, "selectAll"},
        {"Down skips separators", Qt::Key_Down, {}, 1, "indent"},
        {"Up goes back", Qt::Key_Up, {}, 1, "selectAll"},
        {"End", Qt::Key_End, {}, 1, "details"},
        {"Down wraps past disabled entries", Qt::Key_Down, {}, 1, "undo"},
        {"Up wraps", Qt::Key_Up, {}, 1, "details"},
        {"Home", Qt::Key_Home, {}, 1, "undo"},
        {"Right switches menus", Qt::Key_Right, {}, 2, "fullScreen"},
        {"Right to the Plan menu", Qt::Key_Right, {}, 3, "compare"},
        {"Right wraps to File", Qt::Key_Right, {}, 0, "open"},
        {"Left wraps to Plan", Qt::Key_Left, {}, 3, "compare"},
        {"Left back to View", Qt::Key_Left, {}, 2, "fullScreen"},
        {"Escape closes and refocuses the button", Qt::Key_Escape, {}, -1, "view"},
        {"Left on a button moves along", Qt::Key_Left, {}, -1, "edit"},
        {"Down opens", Qt::Key_Down, {}, 1, "undo"},
        {"Tab closes", Qt::Key_Tab, {}, -1, "edit"},
        {"Right then Right", Qt::Key_Right, {}, -1, "view"},
        {"", Qt::Key_Right, {}, -1, "plan"},
        {"and Right again wraps the buttons", Qt::Key_Right, {}, -1, "file"},
        {"Enter opens", Qt::Key_Return, {}, 0, "open"},
        {"Escape", Qt::Key_Escape, {}, -1, "file"},
        {"Space opens", Qt::Key_Space, {}, 0, "open"},
        {"Escape once more", Qt::Key_Escape, {}, -1, "file"},
    };
    // The steps run in order, each starting from where the last one left the focus.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Each key goes to the focused widget, or to the window if nothing has the focus, just as
        // a real key press would.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key(step.key), step.modifiers);
        drain();
        // openIndex is -1 while no menu is open.
        EXPECT_EQ(bar->openIndex(), step.openMenu);
        EXPECT_EQ(focusName(), QString::fromUtf8(step.focus));
    }

    // Holding Alt underlines the access letters until it is let go.
    view()->cell->setFocus();
    // While Alt is held, the access letter in each button is followed by U+0332, a combining
    // underline. Releasing Alt restores the plain text.
    QTest::keyPress(view()->cell, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(bar->button(1)->text(), u"E\u0332dit"_s);
    QTest::keyRelease(view()->cell, Qt::Key_Alt);
    EXPECT_EQ(bar->button(1)->text(), u"Edit"_s);

    // F10 reaches the bar; a press outside closes an open menu.
    view()->cell->setFocus();
    // F10 moves the focus to the first menu button, "file".
    QTest::keyClick(view()->cell, Qt::Key_F10);
    EXPECT_EQ(focusName(), u"file"_s);
    // The second argument to openMenu is the same one the full-screen test passes, where the focus
    // then lands on the first entry. A mouse press elsewhere closes the menu.
    bar->openMenu(1, true);
    QTest::mouseClick(view()->cell, Qt::LeftButton);
    drain();
    EXPECT_EQ(bar->openIndex(), -1);
}

// openMenu on index 2 focuses "fullScreen", View's first entry. Return chooses it, which must both
// close the menu and enter full screen. Escape on the View button then leaves full screen.
TEST_F(FrameTest, ChoosingFullScreenClosesTheMenu)
{
    openPlan();
    MenuBar *bar = window->frameMenuBar();
    bar->openMenu(2, true);
    ASSERT_EQ(focusName(), u"fullScreen"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    drain();
    EXPECT_EQ(bar->openIndex(), -1);
    EXPECT_TRUE(window->fullScreenMode());
    QTest::keyClick(window->frameMenuBar()->button(2), Qt::Key_Escape);
    drain();
    EXPECT_FALSE(window->fullScreenMode());
}

// Mod+S while the cell is being typed into first calls commitTyping and then saves. So the written
// bytes already hold the new name, and nothing is left unsaved.
TEST_F(FrameTest, ModSWhileACellIsTypedIntoCommitsItThenSaves)
{
    openPlan();
    view()->cell->setFocus();
    view()->typing = true;
    view()->cell->setText(u"Renamed"_s);
    QTest::keyClick(view()->cell, Qt::Key_S, Qt::ControlModifier);
    // The save runs through the host, so the test polls the fake file's bytes until the new name
    // appears.
    ASSERT_TRUE(waitUntil(
        [&] { return host.fileBytes(u"/w/a.xml"_s).value_or(QByteArray()).contains("Renamed"); }));
    EXPECT_EQ(firstName(), "Renamed");
    EXPECT_FALSE(window->session()->hasUnsavedChanges());
}

// In the find box, Mod+Z undoes the typing in the box and leaves the plan's rename in place. Mod+S
// still reaches the frame and saves.
TEST_F(FrameTest, InTheFindBoxModZUndoesTypingAndModSStillSaves)
{
    openPlan();
    rename("Edited");
    QLineEdit *find = view()->findBox;
    find->setFocus();
    QTest::keyClicks(find, u"abc"_s);
    QTest::keyClick(find, Qt::Key_Z, Qt::ControlModifier);
    drain();
    EXPECT_NE(find->text(), u"abc"_s);
    EXPECT_EQ(firstName(), "Edited");

    QTest::keyClick(find, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil(
        [&] { return host.fileBytes(u"/w/a.xml"_s).value_or(QByteArray()).contains("Edited"); }));
}

// With the focus on a menu button, outside any field, Mod+Z undoes the rename. It is checked with
// no drain, so the undo takes effect within the key handling.
TEST_F(FrameTest, OutsideFieldsModZUndoesTheEdit)
{
    openPlan();
    rename("Edited");
    window->frameMenuBar()->button(0)->setFocus();
    QTest::keyClick(window->frameMenuBar()->button(0), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(firstName(), "Dig");
}

// Printing is allowed here, yet Mod+P does nothing while the settings panel holds the focus. After
// Escape closes the panel, the same key from the cell reaches the view once.
TEST_F(FrameTest, WithADialogOpenModPDoesNothing)
{
    settings.canPrint = true;
    openPlan();
    window->openSettings();
    drain();
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // containing finds the dialog panel that holds the focused widget. The QPointer lets the later
    // check accept a panel that was deleted as well as one that was hidden.
    const QPointer<DialogPanel> panel = DialogPanel::containing(focus);
    ASSERT_NE(panel, nullptr);
    QTest::keyClick(focus, Qt::Key_P, Qt::ControlModifier);
    drain();
    EXPECT_EQ(view()->printRequests, 0);

    // Escape closes the dialog and the focus goes back; then Mod+P opens printing.
    QTest::keyClick(focus, Qt::Key_Escape);
    drain();
    EXPECT_TRUE(!panel || panel->isHidden());
    QTest::keyClick(view()->cell, Qt::Key_P, Qt::ControlModifier);
    drain();
    EXPECT_EQ(view()->printRequests, 1);
}

// Without a printer, Mod+P sends no request, and every menu entry with the id "print" is disabled.
TEST_F(FrameTest, WithoutAPrinterPrintIsNotOffered)
{
    settings.canPrint = false;
    openPlan();
    QTest::keyClick(view()->cell, Qt::Key_P, Qt::ControlModifier);
    drain();
    EXPECT_EQ(view()->printRequests, 0);
    for (const Menu &menu : window->menus())
        for (const MenuEntry &entry : menu.entries)
            if (entry.id == u"print"_s)
                EXPECT_TRUE(entry.disabled);
}

// The save indicator shows "No changes" at first, then "Unsaved changes" after an edit, then "Not
// saved" after a failed write, with the host's reason in its tooltip. The next edit brings back
// "Unsaved changes".
TEST_F(FrameTest, SaveIndicatorAfterAFailedSaveAndTheNextEdit)
{
    openPlan();
    EXPECT_EQ(window->findChild<QWidget *>(u"vs-save-status"_s)->accessibleName(), u"No changes"_s);
    rename("Edited");
    EXPECT_EQ(saveLabel(), u"Unsaved changes"_s);
    EXPECT_EQ(saveTooltip(),
              u"Save with Ctrl+S. A recovery copy is kept beside the file meanwhile."_s);

    // Only the next call to write_schedule_bytes fails, with this text as the host's reason.
    host.failNext(u"write_schedule_bytes"_s, u"The disk is full."_s);
    window->runCommand(Command::Save);
    ASSERT_TRUE(waitUntil(
        [&] { return window->session()->saveStatus().kind == session::SaveStatus::Kind::Failed; }));
    EXPECT_EQ(saveLabel(), u"Not saved"_s);
    // The tooltip carries the session's own failure message, which includes the host's text.
    EXPECT_EQ(saveTooltip(), window->session()->saveStatus().message);
    EXPECT_TRUE(saveTooltip().contains(u"The disk is full."_s));

    rename("Edited again");
    EXPECT_EQ(saveLabel(), u"Unsaved changes"_s);
}

// Six recent files are seeded before the window exists: one now, one late yesterday, two on the
// same day of the year in this year and last year, and two three and four days back. The home
// screen shows five of them, then all six on request.
TEST_F(FrameTest, HomeScreenListsFiveRecentFilesThenAll)
{
    const QDateTime now = clock.now();
    const QList<QDateTime> opened = {
        now,
        QDateTime(now.date().addDays(-1), QTime(23, 59)),
        QDateTime(QDate(2026, 3, 2), QTime(12, 0)),
        QDateTime(QDate(2025, 3, 2), QTime(12, 0)),
        now.addDays(-3),
        now.addDays(-4),
    };
    // Oldest first, so that the list ends newest first.
    for (qsizetype i = opened.size() - 1; i >= 0; --i) {
        const QString path = u"/w/plan%1.xml"_s.arg(i);
        host.putFile(path, kPlan);
        // Each file is first picked through the host, with the answer set up ahead, and only then
        // added to the recent list.
        host.answerNextPick(host::FileHandle{path, path.section(u'/', -1), std::nullopt});
        finish(host.pickFile(std::nullopt));
        host::RecentFile entry;
        entry.path = path;
        entry.name = path.section(u'/', -1);
        // The opened time is stored as UTC ISO text with milliseconds. The home screen turns it
        // back into a label relative to the clock.
        entry.openedAt = opened[i].toUTC().toString(Qt::ISODateWithMs);
        ASSERT_TRUE(finish(host.recentAdd(entry)).ok());
    }
    makeWindow();
    auto *home = window->findChild<HomeScreen *>();
    ASSERT_TRUE(waitUntil([&] { return home->recentRows().size() == 5; }));
    EXPECT_TRUE(home->showAllButton()->isVisible());
    EXPECT_EQ(home->showAllButton()->text(), u"Show all 6"_s);

    // US English is set so the labels match the expected text. A date in this year leaves out the
    // year, and last year's date keeps it. The system locale is restored afterwards.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    home->showAllButton()->click();
    ASSERT_EQ(home->recentRows().size(), 6);
    EXPECT_EQ(home->showAllButton()->text(), u"Show fewer"_s);
    QStringList when;
    for (QPushButton *row : home->recentRows())
        when << row->findChild<QLabel *>(u"vs-opened-when"_s)->text();
    EXPECT_EQ(when, (QStringList{u"Opened today"_s, u"Yesterday"_s, u"Mar 2"_s, u"Mar 2, 2025"_s,
                                 u"Dec 12"_s, u"Dec 11"_s}));
    QLocale::setDefault(QLocale::system());

    // A second click collapses the list back to five rows.
    home->showAllButton()->click();
    EXPECT_EQ(home->recentRows().size(), 5);

    // The whole list lasts only while the home screen shows.
    home->showAllButton()->click();
    ASSERT_EQ(home->recentRows().size(), 6);
    // Opening a plan and closing it again resets the expanded list: on return, the home screen
    // shows five rows and the "Show all" button once more.
    host.deliverOpen(u"/w/plan0.xml"_s);
    ASSERT_TRUE(
        waitUntil([&] { return window->session()->state().status == session::Status::Open; }));
    window->runCommand(Command::Close);
    ASSERT_TRUE(
        waitUntil([&] { return window->session()->state().status == session::Status::Home; }));
    EXPECT_EQ(home->recentRows().size(), 5);
    EXPECT_EQ(home->showAllButton()->text(), u"Show all 6"_s);
#ifdef Q_OS_LINUX
    // On Linux, the status line ends with the words "for Linux".
    EXPECT_EQ(window->findChild<QLabel *>(u"vs-home-status"_s)->text().section(u' ', -2),
              u"for Linux"_s);
#endif
}

// On the home screen, Mod+O picks a file through the host, answered here ahead of time with b.xml,
// and opens it.
TEST_F(FrameTest, ModOOnTheHomeScreenPicksAFile)
{
    makeWindow();
    host.putFile(u"/w/b.xml"_s, kPlan);
    host.answerNextPick(host::FileHandle{u"/w/b.xml"_s, u"b.xml"_s, std::nullopt});
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(
        waitUntil([&] { return window->session()->state().status == session::Status::Open; }));
}

TEST_F(FrameTest, AFileThatCannotBeReadShowsTheErrorScreen)
{
    makeWindow();
    // The truncated XML cannot be read, so the session ends in the Error state, not Open.
    host.putFile(u"/w/bad.xml"_s, "<Project");
    host.deliverOpen(u"/w/bad.xml"_s);
    ASSERT_TRUE(
        waitUntil([&] { return window->session()->state().status == session::Status::Error; }));
    // The title uses the file's name, and the message below repeats the session's own error text.
    EXPECT_EQ(window->findChild<QLabel *>(u"vs-error-title"_s)->text(),
              u"bad.xml could not be opened"_s);
    EXPECT_EQ(window->findChild<QLabel *>(u"vs-error-message"_s)->text(),
              window->session()->state().message);
    auto *back = window->findChild<QPushButton *>(u"vs-error-back"_s);
    EXPECT_EQ(back->text(), u"Back"_s);
    // Back returns to the home screen, checked with no drain.
    back->click();
    EXPECT_EQ(window->session()->state().status, session::Status::Home);
}

// Mod+W with unsaved changes asks the discard question, with the focus inside it. "Keep editing"
// and Escape keep the plan open, and "Don't save" closes it. The question is gone after each
// answer. The order matters, because the last case closes the plan.
TEST_F(FrameTest, TheUnsavedChangesQuestionAnswersTheSession)
{
    openPlan();
    rename("Edited");
    struct Case
    {
        const char *answer; // a button, or "Escape"
        session::Status after;
        bool dialogLeft;
    };
    const QList<Case> cases = {
        {"Keep editing", session::Status::Open, false},
        {"Escape", session::Status::Open, false},
        {"Don't save", session::Status::Home, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        QTest::keyClick(view()->cell, Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return window->sessionDialog() != nullptr; }));
        DialogPanel *dialog = window->sessionDialog();
        EXPECT_EQ(dialog->objectName(), u"vs-dialog-discard"_s);
        ASSERT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
        if (QByteArray(c.answer) == "Escape") {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            auto *button = dialog->findChild<QPushButton *>(QString::fromUtf8(c.answer));
            ASSERT_NE(button, nullptr);
            button->click();
        }
        drain();
        EXPECT_EQ(window->session()->state().status, c.after);
        EXPECT_EQ(window->sessionDialog() != nullptr, c.dialogLeft);
    }
}

// After a crash, the host's dirty flag is cleared and the error is logged as a render error. Copy
// puts the details, marked "(render)", on the clipboard. A close request then closes the window
// with no unsaved-changes question.
TEST_F(FrameTest, AfterACrashTheWindowClosesWithoutTheQuestion)
{
    openPlan();
    rename("Edited");
    // The rename must reach the host as dirty first, so that clearing it after the crash is what
    // gets tested.
    ASSERT_TRUE(waitUntil([&] { return host.dirty(); }));

    window->showCrash(u"std::runtime_error: boom"_s, u"    in CellView"_s);
    drain();
    EXPECT_FALSE(host.dirty());
    ASSERT_FALSE(window->errorLog().entries().isEmpty());
    EXPECT_EQ(window->errorLog().entries().front().kind, session::kErrorKindRender);
    EXPECT_EQ(window->errorLog().entries().front().message, u"std::runtime_error: boom"_s);

    auto *copy = window->findChild<QPushButton *>(u"vs-copy-details"_s);
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(copy->text(), u"Copied"_s);
    EXPECT_TRUE(
        QGuiApplication::clipboard()->text().contains(u"(render) std::runtime_error: boom"_s));

    host.requestClose();
    drain();
    EXPECT_TRUE(host.windowClosed());
    EXPECT_EQ(window->sessionDialog(), nullptr);
}

// The crash screen drops the session. Reload builds a new one, clears the crashed state, removes
// the reload button and shows the home screen.
TEST_F(FrameTest, ReloadStartsOver)
{
    openPlan();
    window->showCrash(u"Error: boom"_s, QString());
    drain();
    EXPECT_EQ(window->session(), nullptr);
    window->findChild<QPushButton *>(u"vs-reload"_s)->click();
    drain();
    ASSERT_NE(window->session(), nullptr);
    EXPECT_FALSE(window->crashed());
    EXPECT_EQ(window->findChild<QPushButton *>(u"vs-reload"_s), nullptr);
    EXPECT_NE(window->findChild<HomeScreen *>(), nullptr);
}

// The conversion server field refuses text without an http or https scheme and stores nothing for
// it. A valid address is stored as typed, and the note shows it without the trailing slash.
// Default stores an empty string, empties the field and names VS_API_ORIGIN in the note.
TEST_F(FrameTest, VelmoraServerTakesAnAddressAndDefaultGoesBackToTheBuilds)
{
    openPlan();
    window->openSettings();
    drain();
    auto *field = window->findChild<QLineEdit *>(u"vs-velmora-server"_s);
    auto *note = window->findChild<QLabel *>(u"vs-velmora-server-note"_s);
    ASSERT_TRUE(field && note);
    // prefGet yields nullopt while nothing has been stored, and an empty string after Default.
    const auto stored = [&] { return finish(host.prefGet(u"velmoraServer"_s)).value(); };

    field->setText(u"velmora.acme.example"_s);
    Q_EMIT field->editingFinished();
    drain();
    EXPECT_EQ(note->text(),
              u"That is not a web address. Give one that starts with https:// or http://."_s);
    EXPECT_EQ(stored(), std::nullopt);

    field->setText(u"https://velmora.acme.example/"_s);
    Q_EMIT field->editingFinished();
    ASSERT_TRUE(waitUntil([&] { return stored() == u"https://velmora.acme.example/"_s; }));
    EXPECT_TRUE(note->text().startsWith(
        u"Files are converted by the Velmora service at https://velmora.acme.example."_s));

    window->findChild<QPushButton *>(u"vs-velmora-server-default"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return stored() == QString(); }));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(note->text().startsWith(u"Files are converted by the Velmora service at "_s
                                        + QStringLiteral(VS_API_ORIGIN) + u'.'));
}

} // namespace
} // namespace vs::ui::test
