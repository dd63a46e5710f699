// The edit dialogs in the whole window, over the real session and grid: the
// delete question, the task details, the bulk change and the notes after a
// typed date, reached by the keyboard, the menus, the rows and the chart.

#include "../session/support.h"

#include "ui/edit/bulkchange.h"
#include "ui/edit/fieldmanager.h"
#include "ui/edit/taskdetails.h"
#include "ui/frame/dialogpanel.h"
#include "ui/gantt/ganttview.h"
#include "ui/mainwindow.h"

#include "testpage.h"

#include "host/testing/fakehostadapter.h"
#include "session/documentsession.h"

#include "edit/session.h"
#include "model/dates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vs::ui::test {
namespace {

using namespace Qt::StringLiterals;
using session::test::drain;
using session::test::waitUntil;

// Site; Build (summary) over Dig and Pour (Pour after Dig); Cure. The week of
// Monday 2026-03-02, no calendar: Monday to Friday.
const QByteArray kPlan = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project"><Name>Plan</Name><Tasks>
<Task><UID>1</UID><ID>1</ID><Name>Site</Name><OutlineLevel>1</OutlineLevel><Start>2026-03-02T08:00:00</Start><Finish>2026-03-02T17:00:00</Finish><Duration>PT8H0M0S</Duration></Task>
<Task><UID>2</UID><ID>2</ID><Name>Build</Name><OutlineLevel>1</OutlineLevel><Summary>1</Summary><Start>2026-03-02T08:00:00</Start><Finish>2026-03-05T17:00:00</Finish></Task>
<Task><UID>3</UID><ID>3</ID><Name>Dig</Name><OutlineLevel>2</OutlineLevel><Start>2026-03-02T08:00:00</Start><Finish>2026-03-03T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task>
<Task><UID>4</UID><ID>4</ID><Name>Pour</Name><OutlineLevel>2</OutlineLevel><Start>2026-03-04T08:00:00</Start><Finish>2026-03-05T17:00:00</Finish><Duration>PT16H0M0S</Duration><PredecessorLink><PredecessorUID>3</PredecessorUID><Type>1</Type></PredecessorLink></Task>
<Task><UID>5</UID><ID>5</ID><Name>Cure</Name><OutlineLevel>1</OutlineLevel><Start>2026-03-02T08:00:00</Start><Finish>2026-03-06T17:00:00</Finish><Duration>PT40H0M0S</Duration></Task>
</Tasks></Project>)";

class EditDialogsTest : public ::testing::Test
{
public:
    EditDialogsTest()
        : clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0)))
    {
        host.setNow(clock.now());
        settings.platform = Platform::Other;
        window = std::make_unique<MainWindow>(page.parts(), settings);
        window->resize(1400, 900);
        window->show();
        window->activateWindow();
        opened = QTest::qWaitForWindowActive(window.get());
        host.putFile(u"/w/plan.xml"_s, kPlan);
        host.deliverOpen(u"/w/plan.xml"_s);
        opened = opened && waitUntil([&] {
                     return session().state().status == session::Status::Open && gantt()
                            && gantt()->grid()->gridModel()->rowCount() > 0;
                 });
        drain();
    }
    ~EditDialogsTest() override
    {
        window.reset();
        drain();
    }

    session::DocumentSession &session() const { return *window->session(); }
    GanttView *gantt() const { return static_cast<GanttView *>(window->documentView()); }
    model::ProjectPtr plan() const { return session().state().doc->project(); }
    const edit::EditSession &history() const { return *session().state().doc->session; }
    const model::Task *task(const char *uid) const
    {
        for (const auto &task : plan()->tasks)
            if (task->uid == uid)
                return task.get();
        return nullptr;
    }
    std::string names() const
    {
        std::string out;
        for (const auto &task : plan()->tasks)
            out += (out.empty() ? "" : ",") + task->name;
        return out;
    }
    QModelIndex cell(const char *uid, const char *column) const
    {
        auto *model = gantt()->grid()->gridModel();
        return model->index(model->rowOf(uid), model->columnOf(column));
    }
    void select(std::initializer_list<const char *> uids)
    {
        auto *selection = gantt()->grid()->selectionModel();
        selection->setCurrentIndex(cell(*uids.begin(), "text"), QItemSelectionModel::NoUpdate);
        selection->clearSelection();
        for (const char *uid : uids)
            selection->select(cell(uid, "text"),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        gantt()->grid()->setFocus();
        drain();
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(gantt()->grid(), static_cast<Qt::Key>(key), modifiers);
        drain();
    }
    void runMenu(const QString &id)
    {
        for (const Menu &menu : window->menus())
            for (const MenuEntry &entry : menu.entries)
                if (entry.id == id && entry.action) {
                    entry.action();
                    drain();
                    return;
                }
        ADD_FAILURE() << "no menu entry " << id.toStdString();
    }
    template<typename T = QPushButton>
    T *in(QWidget *panel, const QString &name) const
    {
        return panel ? panel->findChild<T *>(name) : nullptr;
    }
    // Types into a line edit and leaves it, as the Tab key does.
    void typeInto(QLineEdit *edit, const QString &text)
    {
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        drain();
    }
    QString message() const { return window->findChild<QLabel *>(u"vs-message"_s)->text(); }
    QString day(const char *text) const
    {
        return QLocale().toString(QDate::fromString(QString::fromLatin1(text), Qt::ISODate),
                                  u"ddd, MMM d"_s);
    }

    host::FakeHostAdapter host;
    session::ManualClock clock;
    TestPage page{host, clock,
                  [](session::DocumentSession &s, session::Telemetry &telemetry, QWidget *parent) {
                      return new GanttView(s, telemetry, parent);
                  }};
    FrameSettings settings;
    std::unique_ptr<MainWindow> window;
    bool opened = false;
};

// Four routes are tried, each with Build selected. Build is a summary over Dig and Pour, so each
// route must stop at the question. Then a single leaf goes at once, and two leaves still ask, with
// a count.
TEST_F(EditDialogsTest, EveryWayToDeleteAsksBeforeASummaryGoesButNotBeforeALeaf)
{
    ASSERT_TRUE(opened);
    // Each route only starts the delete. The target comes from the current selection, except the
    // row button, which names its row itself.
    const struct
    {
        const char *way;
        std::function<void(EditDialogsTest &)> run;
    } ways[] = {
        {"Delete key", [](EditDialogsTest &t) { t.key(Qt::Key_Delete); }},
        {"Edit > Delete", [](EditDialogsTest &t) { t.runMenu(u"remove"_s); }},
        {"row ✕",
         [](EditDialogsTest &t) {
             // The row command carries uid "2" itself, as the row's own delete button does, and
             // does not read the selection.
             Q_EMIT t.gantt()->grid()->rowCommand(RowCommand::Delete, "2");
             drain();
         }},
        {"context menu", [](EditDialogsTest &t) { t.gantt()->remove(); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        // Taken again on each pass, because the undo at the end of the pass must bring back this
        // exact project pointer before the next route starts.
        const model::ProjectPtr before = plan();
        select({"2"});
        way.run(*this);
        // The first QLabel in the panel is the headline. The count of 2 is Dig and Pour, the tasks
        // under Build.
        DialogPanel *question = gantt()->deleteQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->findChild<QLabel *>()->text(),
                  u"Delete Build and the 2 tasks inside it?"_s);
        const auto labels = question->findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
            return label->text()
                   == u"Deleting a summary task deletes everything inside it, their links "
                      "included. Undo (Ctrl+Z) brings them back."_s;
        }));
        // Enter answers "Cancel": nothing goes.
        ASSERT_TRUE(in(question, u"Cancel"_s)->isDefault());
        // The key goes to the Cancel button itself. The check above ensures this is also what
        // Enter anywhere in the panel would answer.
        QTest::keyClick(in(question, u"Cancel"_s), Qt::Key_Return);
        drain();
        // A pointer comparison: any applied edit would have replaced the project, so an equal
        // pointer means nothing was sent.
        EXPECT_EQ(plan(), before);
        EXPECT_EQ(gantt()->deleteQuestion(), nullptr);

        // The same route is run again, this time to answer Delete.
        way.run(*this);
        ASSERT_NE(gantt()->deleteQuestion(), nullptr);
        in(gantt()->deleteQuestion(), u"Delete"_s)->click();
        drain();
        // Build goes with both of its subtasks, so only the two top-level leaves remain, in plan
        // order.
        EXPECT_EQ(names(), "Site,Cure");
        // The whole summary with its subtasks and their link is one history step.
        EXPECT_EQ(history().past().back().label, "Delete task");
        // Undo restores the earlier project pointer itself, so the next route starts from the same
        // plan.
        session().undo();
        drain();
        EXPECT_EQ(plan(), before);
    }

    // One task without subtasks goes at once.
    select({"5"});
    // Cure has no subtasks, so it is deleted without a question.
    key(Qt::Key_Delete);
    EXPECT_EQ(gantt()->deleteQuestion(), nullptr);
    EXPECT_EQ(names(), "Site,Build,Dig,Pour");
    session().undo();
    drain();

    // Several go as one batch.
    select({"1", "5"});
    // Neither Site nor Cure has subtasks, yet two at once still ask. The headline counts them, and
    // the history step carries the same count.
    key(Qt::Key_Delete);
    ASSERT_NE(gantt()->deleteQuestion(), nullptr);
    EXPECT_EQ(gantt()->deleteQuestion()->findChild<QLabel *>()->text(), u"Delete 2 tasks?"_s);
    in(gantt()->deleteQuestion(), u"Delete"_s)->click();
    drain();
    EXPECT_EQ(names(), "Build,Dig,Pour");
    EXPECT_EQ(history().past().back().label, "Delete 2 tasks");
}

// Selecting both Build and its own first subtask indents only Build. Dig and Pour move with it as
// its children, so they end one level deeper than Build, and the change is a single step.
TEST_F(EditDialogsTest, IndentingASummaryWithItsOwnSubtaskIndentsTheSummaryOnly)
{
    ASSERT_TRUE(opened);
    select({"2", "3"});
    key(Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(task("2")->outlineLevel, 2);
    EXPECT_EQ(task("3")->outlineLevel, 3);
    EXPECT_EQ(task("4")->outlineLevel, 3);
    EXPECT_EQ(history().past().size(), 1u);
    EXPECT_EQ(history().past().back().label, "Indent");
}

// Shift+F2 on Pour opens its details. Each change made in the dialog applies at once as its own
// step, and Cancel must put back the project pointer the dialog opened on.
TEST_F(EditDialogsTest, TaskDetailsExplainTheDatesAndCancelPutsEveryChangeBack)
{
    ASSERT_TRUE(opened);
    const model::ProjectPtr before = plan();
    select({"4"});
    key(Qt::Key_F2, Qt::ShiftModifier);
    TaskDetailsDialog *details = gantt()->detailsDialog();
    ASSERT_NE(details, nullptr);
    DialogPanel *panel = details->panel();
    // "Why these dates", worked out in the background.
    ASSERT_TRUE(waitUntil([&] { return details->why() != nullptr; }));
    // Pour is linked after Dig with a finish-to-start link and has no constraint of its own, so
    // Dig is named as what sets its start.
    EXPECT_EQ(details->why()->headline, u"Its start is set by Dig (finish to start)."_s);
    ASSERT_EQ(details->why()->predecessors.size(), 1u);
    EXPECT_EQ(details->why()->predecessors[0].first, u"Dig (finish to start)"_s);
    EXPECT_EQ(details->why()->predecessors[0].second, u"Sets the start"_s);

    // Three changes, each applied as it is made.
    in<QCheckBox>(panel, u"vs-details-milestone"_s)->click();
    drain();
    EXPECT_TRUE(task("4")->isMilestone);
    // The deadline is typed and then committed by Return, through typeInto.
    typeInto(in<QLineEdit>(panel, u"vs-details-deadline"_s), u"2026-03-20"_s);
    EXPECT_EQ(model::datePart(*task("4")->deadline), "2026-03-20");
    auto *constraint = in<QComboBox>(panel, u"vs-details-constraint"_s);
    // setCurrentIndex alone does not emit activated, the signal for a user's choice, so the test
    // emits it to make the dialog apply the constraint.
    constraint->setCurrentIndex(constraint->findText(u"Start no earlier than"_s));
    Q_EMIT constraint->activated(constraint->currentIndex());
    drain();
    EXPECT_EQ(task("4")->constraintType, model::ConstraintType::SNET);
    // A milestone after Dig stands at the end of Dig's last day: the start it takes.
    EXPECT_EQ(model::datePart(*task("4")->constraintDate), "2026-03-03");
    // One step for each of the milestone flag, the deadline and the constraint.
    EXPECT_EQ(history().past().size(), 3u);
    // The explanation follows the plan as it changes.
    ASSERT_TRUE(waitUntil([&] { return details->why() && details->why()->project == plan(); }));

    // A refusal stays in the dialog and applies nothing.
    const model::ProjectPtr edited = plan();
    // The date has day 30 in February, which does not exist, so the constraint date is refused.
    typeInto(in<QLineEdit>(panel, u"vs-details-constraint-date"_s), u"2026-02-30"_s);
    EXPECT_EQ(plan(), edited);
    EXPECT_EQ(details->refusal(), u"A SNET constraint needs a date, as YYYY-MM-DD."_s);
    // After the refusal, the field shows the last applied constraint date again, not the rejected
    // text.
    EXPECT_EQ(in<QLineEdit>(panel, u"vs-details-constraint-date"_s)->text(), u"2026-03-03"_s);
    // The refusal stays inside the dialog and is not recorded as a refusal on the edit session.
    EXPECT_FALSE(history().refusal().has_value());

    // Cancel takes back all three applied steps, and the plan returns to the very pointer captured
    // before the dialog opened.
    in(panel, u"Cancel"_s)->click();
    drain();
    EXPECT_EQ(plan(), before); // the very version it opened on
    EXPECT_EQ(gantt()->detailsDialog(), nullptr);

    // Done keeps what was changed.
    runMenu(u"details"_s);
    ASSERT_NE(gantt()->detailsDialog(), nullptr);
    panel = gantt()->detailsDialog()->panel();
    in<QPlainTextEdit>(panel, u"vs-details-notes"_s)->setPlainText(u"Check the forms."_s);
    // The note text is checked only after Done, which keeps the change and closes the dialog.
    in(panel, u"Done"_s)->click();
    drain();
    EXPECT_EQ(*task("4")->notes, "Check the forms.");
    EXPECT_EQ(gantt()->detailsDialog(), nullptr);
}

// A double click on Build's bar opens its details. Because Build is a summary, the milestone flag
// and the constraint are disabled, with a visible note saying why, and the explanation names the
// subtasks its dates come from.
TEST_F(EditDialogsTest, DetailsOpenFromABarAndKeepASummarysOwnFieldsClosed)
{
    ASSERT_TRUE(opened);
    Timeline *chart = gantt()->timeline();
    // barRect gives the bar in viewport coordinates, and its centre is a point inside the bar.
    QTest::mouseDClick(chart->viewport(), Qt::LeftButton, {}, chart->barRect("2").center());
    drain();
    TaskDetailsDialog *details = gantt()->detailsDialog();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->uid(), "2");
    QWidget *panel = details->panel();
    EXPECT_FALSE(in<QCheckBox>(panel, u"vs-details-milestone"_s)->isEnabled());
    EXPECT_FALSE(in<QComboBox>(panel, u"vs-details-constraint"_s)->isEnabled());
    const auto labels = panel->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
        return label->text()
                   == u"A summary task's dates come from its subtasks, so its constraint and the "
                      "milestone flag are set on those."_s
               && label->isVisible();
    }));
    ASSERT_TRUE(waitUntil([&] { return details->why() != nullptr; }));
    EXPECT_EQ(details->why()->headline,
              u"A summary task spans its subtasks: it starts when Dig starts and finishes when "
              "Pour finishes."_s);
}

TEST_F(EditDialogsTest, ClosingThePlanTakesTheOpenDetailsWithIt)
{
    ASSERT_TRUE(opened);
    select({"5"});
    key(Qt::Key_F2, Qt::ShiftModifier);
    ASSERT_NE(gantt()->detailsDialog(), nullptr);
    // The panel is deleted when the plan closes, so a QPointer is used. It turns null on deletion,
    // where a raw pointer would dangle.
    QPointer<DialogPanel> panel = gantt()->detailsDialog()->panel();
    // An applied change is made first, so the close happens while the dialog holds an edit.
    in<QCheckBox>(panel, u"vs-details-milestone"_s)->click();
    drain();
    // finish waits for the close operation that closeDocument returns to complete.
    session::test::finish(session().closeDocument(true));
    drain();
    EXPECT_TRUE(panel.isNull());
    EXPECT_EQ(session().state().status, session::Status::Home);
}

// With two tasks selected, the "details" entry opens the bulk dialog. Apply sends one step
// covering only the fields whose value differs from what the tasks share.
TEST_F(EditDialogsTest, BulkChangeAppliesOnlyWhatChangedAsOneStep)
{
    ASSERT_TRUE(opened);
    const model::ProjectPtr before = plan();
    const auto open = [&] {
        // Dig and Cure start on the same day but have different durations: 16 hours against 40.
        select({"3", "5"});
        runMenu(u"details"_s);
        return gantt()->bulkDialog();
    };
    BulkChangeDialog *bulk = open();
    ASSERT_NE(bulk, nullptr);
    QWidget *panel = bulk->panel();
    auto *apply = in(panel, u"Apply"_s);
    EXPECT_EQ(apply->text(), u"Apply to 2 tasks"_s);
    // What the two share, and "Mixed" where they differ.
    EXPECT_EQ(in<QLineEdit>(panel, u"start"_s)->text(), u"2026-03-02"_s);
    // The durations differ, so the field is left empty, with "Mixed" as its placeholder.
    EXPECT_EQ(in<QLineEdit>(panel, u"duration"_s)->text(), QString());
    EXPECT_EQ(in<QLineEdit>(panel, u"duration"_s)->placeholderText(), u"Mixed"_s);
    // Untouched: Apply waits.
    EXPECT_FALSE(apply->isEnabled());
    // Touched and put back to the shared value: nothing is applied for it.
    auto *percent = in<QLineEdit>(panel, u"percent"_s);
    EXPECT_EQ(percent->text(), u"0"_s);
    // Typing 50 and then 0 marks the field as touched, which enables Apply. The final value equals
    // the shared 0, so nothing is applied: the history stays empty, the plan is unchanged, and the
    // dialog still closes.
    percent->setFocus();
    percent->selectAll();
    QTest::keyClicks(percent, u"50"_s);
    percent->selectAll();
    QTest::keyClicks(percent, u"0"_s);
    EXPECT_TRUE(apply->isEnabled());
    apply->click();
    drain();
    EXPECT_EQ(plan(), before);
    EXPECT_TRUE(history().past().empty());
    EXPECT_EQ(gantt()->bulkDialog(), nullptr);

    // Each task's own finish with a new start: refused under the constraint.
    bulk = open();
    ASSERT_NE(bulk, nullptr);
    panel = bulk->panel();
    auto *constraint = in<QComboBox>(panel, u"constraint"_s);
    constraint->setCurrentIndex(constraint->findText(u"Finish no earlier than"_s));
    // activated is emitted by hand, as the constraint test above does, so the dialog reacts as to
    // a user's choice.
    Q_EMIT constraint->activated(constraint->currentIndex());
    // Choosing "Finish no earlier than" sets the date mode to each task's own finish.
    EXPECT_EQ(in<QComboBox>(panel, u"constraintMode"_s)->currentText(),
              u"Each task's own finish"_s);
    auto *start = in<QLineEdit>(panel, u"start"_s);
    start->setFocus();
    start->selectAll();
    // A new start is typed in the same change as the pin to each task's own finish. The dialog
    // refuses that combination.
    QTest::keyClicks(start, u"2026-03-09"_s);
    in(panel, u"Apply"_s)->click();
    drain();
    // The refusal is stored under the "constraint" field. The dialog stays open, shown by
    // bulkDialog still returning it, and the plan is unchanged.
    EXPECT_EQ(bulk->refusal("constraint"),
              u"Pin each task to its own finish in a separate change from moving its start or "
              "its work, so the finish it keeps is the one you see."_s);
    EXPECT_EQ(plan(), before);
    ASSERT_EQ(gantt()->bulkDialog(), bulk);
    in(panel, u"Cancel"_s)->click();
    drain();

    // A real change: one step that one Undo takes back.
    bulk = open();
    ASSERT_NE(bulk, nullptr);
    panel = bulk->panel();
    auto *duration = in<QLineEdit>(panel, u"duration"_s);
    duration->setFocus();
    // The duration field starts empty because it shows "Mixed". Typing 3 means 3 working days,
    // which at 8 hours a day, as Site's one-day duration shows, gives 24 hours for both tasks.
    QTest::keyClicks(duration, u"3"_s);
    QTest::keyClick(duration, Qt::Key_Return); // Enter applies
    drain();
    // Both tasks change in a single step, and one Undo restores the earlier pointer.
    ASSERT_EQ(history().past().size(), 1u);
    EXPECT_EQ(history().past().back().label, "Change 2 tasks");
    EXPECT_EQ(task("3")->estimatedHours, 24.0);
    EXPECT_EQ(task("5")->estimatedHours, 24.0);
    session().undo();
    drain();
    EXPECT_EQ(plan(), before);
}

TEST_F(EditDialogsTest, ATypedDateThatDidNotHoldSaysWhyAndOffersUndo)
{
    ASSERT_TRUE(opened);
    const model::ProjectPtr before = plan();
    // The info bar's undo button is found by its object name. It shows only while a note about a
    // typed date stands.
    auto *undo = window->findChild<QPushButton *>(u"vs-info-undo"_s);
    ASSERT_NE(undo, nullptr);
    // The grid's own date editor is opened on the start column. Its date is set and committed with
    // Return, so the edit goes through the grid delegate as typing would.
    const auto typeStart = [&](const char *uid, const QDate &date) {
        TaskGrid *grid = gantt()->grid();
        grid->setFocus();
        grid->setCurrentIndex(cell(uid, "startLabel"));
        grid->edit(cell(uid, "startLabel"));
        auto *editor = qobject_cast<QDateEdit *>(grid->gridDelegate()->openEditor());
        ASSERT_NE(editor, nullptr);
        editor->setDate(date);
        QTest::keyClick(editor, Qt::Key_Return);
        drain();
    };

    // A Saturday: the task starts on the Monday after.
    typeStart("5", QDate(2026, 3, 7));
    EXPECT_EQ(message(), day("2026-03-07")
                             + u" is not a working day on this plan’s calendar, so the earliest "
                               "this task can start is "_s
                             + day("2026-03-09") + u"."_s);
    EXPECT_TRUE(undo->isVisible());
    // Undo on the info bar takes back that start edit, returns the plan to the earlier pointer and
    // hides the button.
    undo->click();
    drain();
    EXPECT_EQ(plan(), before);
    EXPECT_FALSE(undo->isVisible());

    // Before its predecessor allows: the predecessor and the constraint kept are named.
    typeStart("4", QDate(2026, 3, 2));
    EXPECT_EQ(message(), u"Pour cannot start before "_s + day("2026-03-04") + u": Dig finishes "_s
                             + day("2026-03-03") + u". Kept as start no earlier than "_s
                             + day("2026-03-02") + u". Clear it from the row menu."_s);
    EXPECT_TRUE(undo->isVisible());
    // Another edit ends the note.
    session().edit(edit::Rename{"1", "Site works"});
    drain();
    EXPECT_FALSE(undo->isVisible());
    EXPECT_FALSE(message().contains(u"cannot start"_s));
}

// The field manager checks each add, rename and remove against the field rules before it sends an
// edit. A refusal is shown under the form and leaves the plan unchanged.
TEST_F(EditDialogsTest, TheFieldManagerChecksEachActionBeforeSendingIt)
{
    ASSERT_TRUE(opened);
    const model::ProjectPtr before = plan();
    // The columns dialog is opened through the view's own menu entry with the id "columns".
    for (const MenuEntry &entry : gantt()->viewMenuEntries())
        if (entry.id == u"columns"_s)
            entry.action();
    drain();
    // The first QDialog under the Gantt view is taken to be the columns dialog.
    auto *dialog = gantt()->findChild<QDialog *>();
    ASSERT_NE(dialog, nullptr);
    auto *fields = dialog->findChild<FieldManager *>();
    ASSERT_NE(fields, nullptr);
    // The add button, found by its text, switches the dialog to the tab that holds the field
    // manager.
    for (QToolButton *button : dialog->findChildren<QToolButton *>())
        if (button->text() == u"Add a column of your own…"_s)
            button->click();
    drain();
    EXPECT_EQ(dialog->findChild<QTabWidget *>()->currentWidget(), fields);
    auto *name = in<QLineEdit>(fields, u"vs-field-name"_s);
    auto *type = in<QComboBox>(fields, u"vs-field-type"_s);
    ASSERT_TRUE(name->isVisible());

    // Refused by the field rules: shown under the form, nothing sent.
    in(fields, u"Add field"_s)->click();
    drain();
    EXPECT_EQ(fields->refusal(), u"A field needs a name."_s);
    // A choice list with a name but no choices is refused by the next rule, and still nothing is
    // sent.
    type->setCurrentIndex(type->findText(u"Choice list"_s));
    name->setText(u"Phase"_s);
    in(fields, u"Add field"_s)->click();
    drain();
    EXPECT_EQ(fields->refusal(), u"A choice list needs at least one choice."_s);
    EXPECT_EQ(plan(), before);

    // Added, with the slot it takes in the file.
    in<QPlainTextEdit>(fields, u"vs-field-choices"_s)->setPlainText(u"Early\nLate\n"_s);
    // The slot label names the file field the new field will be stored in: the first text slot for
    // a choice list.
    EXPECT_EQ(in<QLabel>(fields, u"vs-field-slot"_s)->text(),
              u"Kept in the file as Microsoft Project’s Text1."_s);
    in(fields, u"Add field"_s)->click();
    drain();
    // One attribute is added, as a single step labelled "Add field".
    ASSERT_EQ(plan()->extendedAttributes.size(), 1u);
    EXPECT_EQ(plan()->extendedAttributes[0]->options, (std::vector<std::string>{"Early", "Late"}));
    EXPECT_EQ(history().past().back().label, "Add field");
    // startAdding resets the form for the next field. Picking Number moves the slot to the first
    // number slot.
    fields->startAdding();
    type->setCurrentIndex(type->findText(u"Number"_s));
    EXPECT_EQ(in<QLabel>(fields, u"vs-field-slot"_s)->text(),
              u"Kept in the file as Microsoft Project’s Number1."_s);
    name->setText(u"Cost code"_s);
    in(fields, u"Add field"_s)->click();
    drain();
    ASSERT_EQ(plan()->extendedAttributes.size(), 2u);
    // The field ids are kept because rows are named "field:<id>" and detail editors are named
    // "cf:<id>".
    const std::string phase = plan()->extendedAttributes[0]->fieldId;
    const std::string cost = plan()->extendedAttributes[1]->fieldId;

    // Renamed inline: a name another field has is refused.
    QWidget *row = fields->findChild<QWidget *>(u"field:"_s + QString::fromStdString(phase));
    ASSERT_NE(row, nullptr);
    in(row, u"Rename"_s)->click();
    drain();
    auto *rename = in<QLineEdit>(fields, u"vs-field-rename"_s);
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->maxLength(), 120);
    // "cost code" differs from the existing "Cost code" only in case and is still refused, so the
    // name Phase stays.
    rename->setText(u"cost code"_s);
    QTest::keyClick(rename, Qt::Key_Return);
    drain();
    EXPECT_EQ(fields->refusal(), u"This plan already has a field called \"cost code\"."_s);
    EXPECT_EQ(plan()->extendedAttributes[0]->name, "Phase");

    // The task details refuse a word in a number field, in place.
    session().edit(edit::SetCustomValue{"5", cost, "12"});
    drain();
    // The columns dialog is closed before the details open, so the keys reach the grid.
    dialog->close();
    drain();
    select({"5"});
    key(Qt::Key_F2, Qt::ShiftModifier);
    ASSERT_NE(gantt()->detailsDialog(), nullptr);
    QWidget *panel = gantt()->detailsDialog()->panel();
    const model::ProjectPtr valued = plan();
    // A word in a number field is refused inside the dialog, and the plan keeps the pointer it had
    // with the value 12.
    typeInto(in<QLineEdit>(panel, u"cf:"_s + QString::fromStdString(cost)), u"twelve"_s);
    EXPECT_EQ(gantt()->detailsDialog()->refusal(), u"Cost code takes a number."_s);
    EXPECT_EQ(plan(), valued);
    // "12,5" is accepted and stored as "12.5", with the comma read as the decimal separator. The
    // cost code value is the last one on Cure.
    typeInto(in<QLineEdit>(panel, u"cf:"_s + QString::fromStdString(cost)), u"12,5"_s);
    EXPECT_EQ(task("5")->extendedValues.back().value, "12.5");
    in(panel, u"Done"_s)->click();
    drain();

    // Removing a field with values says so.
    for (const MenuEntry &entry : gantt()->viewMenuEntries())
        if (entry.id == u"columns"_s)
            entry.action();
    drain();
    dialog = gantt()->findChild<QDialog *>();
    ASSERT_NE(dialog, nullptr);
    fields = dialog->findChild<FieldManager *>();
    row = fields->findChild<QWidget *>(u"field:"_s + QString::fromStdString(cost));
    ASSERT_NE(row, nullptr);
    // Remove asks first. Only Cure holds a value, so the question counts 1 task.
    in(row, u"Remove"_s)->click();
    drain();
    auto *question = fields->findChild<QLabel *>(u"vs-field-remove-question"_s);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(),
              u"Remove Cost code and its value on 1 task? Undo brings both back."_s);
    // Confirming removes the field and Cure's value with it, leaving the Phase field.
    in(fields, u"Remove field"_s)->click();
    drain();
    ASSERT_EQ(plan()->extendedAttributes.size(), 1u);
    EXPECT_TRUE(task("5")->extendedValues.empty());
}

} // namespace
} // namespace vs::ui::test
