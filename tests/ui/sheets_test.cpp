// The resource sheet over a real document session: typed cells become edits,
// refused text leaves the plan as it was, Insert adds a resource ready to name.

#include "../session/support.h"

#include "ui/controls/columnseditor.h"
#include "ui/controls/filtermenu.h"
#include "ui/sheets/resourcesheet.h"

#include "host/testing/fakehostadapter.h"
#include "session/documentsession.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace vs::ui {
namespace {

using namespace Qt::StringLiterals;
using session::test::waitUntil;

// The plan holds one task and one resource assigned to it. MaxUnits 1 therefore shows as "100%",
// and the resource's Tasks column counts 1.
const QByteArray kPlan = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project"><Name>Plan</Name>
<Tasks><Task><UID>1</UID><ID>1</ID><Name>Dig</Name><Start>2026-03-02T08:00:00</Start>
<Finish>2026-03-03T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task></Tasks>
<Resources><Resource><UID>1</UID><ID>1</ID><Name>Ana</Name><Type>1</Type><MaxUnits>1</MaxUnits>
<StandardRate>30</StandardRate><StandardRateFormat>2</StandardRateFormat></Resource></Resources>
<Assignments><Assignment><UID>1</UID><TaskUID>1</TaskUID><ResourceUID>1</ResourceUID></Assignment></Assignments>
</Project>)";

// The constructor puts the file in the fake host, delivers the open and waits for the session to
// report Open before showing the view, so the table has rows to edit. Members are initialised in
// declaration order: session takes host, clock, telemetry and converter, and view takes session.
// Moving either one above its inputs would hand it members that are not yet constructed.
class ResourceSheetTest : public ::testing::Test
{
protected:
    ResourceSheetTest()
    {
        host.putFile(u"/w/a.xml"_s, kPlan);
        host.deliverOpen(u"/w/a.xml"_s);
        session::test::finish(session.start());
        EXPECT_TRUE(waitUntil([&] { return session.state().status == session::Status::Open; }));
        view.resize(1000, 400);
        view.show();
    }

    // Reads the resource from the live document, so checks see the effect of an edit rather than
    // what the table displays.
    const model::Resource &ana() const
    {
        return *session.state().doc->project()->resources.front();
    }
    QModelIndex cell(ResourceSheetModel::Column column, int row = 0)
    {
        return view.model().index(row, view.model().sectionOf(column));
    }
    // Opens the cell's editor, replaces its text, and presses Return to commit. If the table
    // reports no widget for the index, the helper falls back to the focused widget. An ASSERT
    // failure returns from this helper only, so callers carry on afterwards.
    void type(const QModelIndex &index, const QString &text)
    {
        view.table()->setCurrentIndex(index);
        view.table()->edit(index);
        auto *editor = qobject_cast<QLineEdit *>(view.table()->indexWidget(index));
        if (!editor)
            editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_TRUE(editor);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        session::test::drain(); // the view commits on its next turn
    }

    host::FakeHostAdapter host;
    session::ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0))};
    session::RecordingTelemetry telemetry;
    session::NoConverter converter;
    session::DocumentSession session{host, clock, telemetry, converter};
    ResourceSheetView view{session};
};

// Refused text must leave the document, the cell and the message consistent. "lots" sets the error
// and keeps 100% and 1.0. Then "50" clears the error, stores 0.5 and shows "50%": typed
// percentages are divided by 100.
TEST_F(ResourceSheetTest, TypedCellsSendTheirEditAndRefusalsKeepThePlan)
{
    using Column = ResourceSheetModel::Column;
    EXPECT_EQ(view.countLabel(), u"1 resource"_s);
    EXPECT_EQ(cell(Column::MaxUnits).data().toString(), u"100%"_s);
    EXPECT_EQ(cell(Column::Tasks).data().toInt(), 1);

    type(cell(Column::MaxUnits), u"lots"_s);
    EXPECT_EQ(view.errorMessage(), u"Max units are a percentage from 0 to 60000."_s);
    EXPECT_EQ(cell(Column::MaxUnits).data().toString(), u"100%"_s);
    EXPECT_EQ(ana().maxUnits, 1.0);

    type(cell(Column::MaxUnits), u"50"_s);
    EXPECT_TRUE(view.errorMessage().isEmpty());
    EXPECT_EQ(ana().maxUnits, 0.5);
    EXPECT_EQ(cell(Column::MaxUnits).data().toString(), u"50%"_s);

    type(cell(Column::Name), u"Ana Lima"_s);
    EXPECT_EQ(ana().name, "Ana Lima");
}

// Counts delegate children before and after three name edits. Each edit must reuse the existing
// delegate rather than add one. The last edit wins, so the name ends as "Cai".
TEST_F(ResourceSheetTest, EditsKeepOneTypeDelegate)
{
    const auto delegates
        = [&] { return view.table()->findChildren<QAbstractItemDelegate *>().size(); };
    const auto before = delegates();
    for (const char *name : {"Ana", "Bea", "Cai"})
        type(cell(ResourceSheetModel::Column::Name), QString::fromLatin1(name));
    EXPECT_EQ(ana().name, "Cai");
    EXPECT_EQ(delegates(), before);
}

// addResource appends at row 1, makes the Name column current and opens its editor, so the user
// can type a name at once. removeSelected then brings the count back to one.
TEST_F(ResourceSheetTest, InsertAddsAResourceWithTheCaretInItsName)
{
    view.addResource();
    ASSERT_EQ(session.state().doc->project()->resources.size(), 2u);
    EXPECT_EQ(view.table()->currentIndex().row(), 1);
    EXPECT_EQ(view.table()->currentIndex().column(),
              view.model().sectionOf(ResourceSheetModel::Column::Name));
    EXPECT_TRUE(view.table()->findChild<QLineEdit *>()) << "the name is being edited";

    view.removeSelected();
    EXPECT_EQ(session.state().doc->project()->resources.size(), 1u);
}

// Combo boxes are told apart by their first item text, and box returns null when none matches.
// Choosing phase index 1 picks id "7", and level index 2 picks "2". Each choice emits
// filterChanged once, and an active filter adds " •" to the button text. When setChoices drops the
// chosen phase and level, both reset (the level to 0, not 1) and only one more signal is emitted.
TEST_F(ResourceSheetTest, FilterMenuReportsChoicesAndFallsBackWhenOneGoes)
{
    chart::FilterChoices choices;
    choices.phases = {{"7", "Build"}};
    choices.depth = 3;
    choices.levels = {{"1", "Level 1 only"}, {"2", "Levels 1 to 2"}};
    FilterMenu menu;
    menu.setChoices(choices);
    QSignalSpy changed(&menu, &FilterMenu::filterChanged);
    EXPECT_EQ(menu.text(), u"Filter"_s);

    auto boxes = menu.popup()->findChildren<QComboBox *>();
    const auto box = [&](const QString &first) {
        for (QComboBox *b : boxes)
            if (b->itemText(0) == first)
                return b;
        return static_cast<QComboBox *>(nullptr);
    };
    box(u"Every phase"_s)->setCurrentIndex(1);
    box(u"Every level"_s)->setCurrentIndex(2);
    EXPECT_EQ(menu.filter().phaseId, "7");
    EXPECT_EQ(menu.filter().maxLevel, 2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(menu.text(), u"Filter •"_s);

    // The phase is no longer a summary and the plan got flatter.
    choices.phases.clear();
    choices.depth = 2;
    choices.levels = {{"1", "Level 1 only"}};
    menu.setChoices(choices);
    EXPECT_EQ(menu.filter().phaseId, "");
    EXPECT_EQ(menu.filter().maxLevel, 0);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(menu.active());
}

TEST_F(ResourceSheetTest, ColumnsEditorWritesWhatTheUserChanges)
{
    // Initially 8 of 9 columns are shown, and the text column's box is disabled so it can't be
    // hidden. Clicking pct emits columnHidden("pct") and two pref changes. The first pref change
    // writes gridHiddenColumns as a JSON list that keeps the already hidden constraint and adds
    // pct, leaving 7 of 9.
    ColumnsEditor editor(session.state().doc->session->model(), false, {});
    QSignalSpy prefs(&editor, &ColumnsEditor::prefChanged);
    QSignalSpy hidden(&editor, &ColumnsEditor::columnHidden);
    const auto summary = [&] {
        for (QLabel *label : editor.findChildren<QLabel *>())
            if (label->text().startsWith(u"Top to bottom"_s))
                return label->text();
        return QString();
    };
    EXPECT_EQ(summary(), u"Top to bottom is left to right in the grid. 8 of 9 shown."_s);
    EXPECT_FALSE(editor.findChild<QCheckBox *>(u"column-text"_s)->isEnabled());

    editor.findChild<QCheckBox *>(u"column-pct"_s)->click();
    // columnHidden may arrive after click() returns, so the test waits for it before reading the
    // spies.
    ASSERT_TRUE(waitUntil([&] { return hidden.count() == 1; }));
    EXPECT_EQ(hidden.at(0).at(0).toString(), u"pct"_s);
    ASSERT_EQ(prefs.count(), 2);
    EXPECT_EQ(prefs.at(0).at(0).toString(), u"gridHiddenColumns"_s);
    EXPECT_EQ(prefs.at(0).at(1).toString(), uR"(["pct","constraint"])"_s);
    EXPECT_EQ(summary(), u"Top to bottom is left to right in the grid. 7 of 9 shown."_s);
}

} // namespace
} // namespace vs::ui
