// The whole window with its real parts: the frame, the Gantt view with its
// grid and chart, and the document session over the in-memory host. What a
// user does with the keyboard and the mouse must reach the file.

#include "../session/support.h"

#include "ui/compare/changesview.h"
#include "ui/export/exportdialog.h"
#include "ui/gantt/ganttview.h"
#include "ui/mainwindow.h"
#include "ui/quality/qualitydrawer.h"

#include "testpage.h"

#include "host/testing/fakehostadapter.h"
#include "session/documentsession.h"

#include "analysis/compare_text.h"
#include "analysis/quality_text.h"
#include "edit/session.h"
#include "model/dates.h"
#include "model/outline.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"
#include "render/chart_rows.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vs::ui::test {
namespace {

using namespace Qt::StringLiterals;
using session::test::drain;
using session::test::finish;
using session::test::waitUntil;

// Two unlinked tasks in the week of Monday 2026-03-02.
const QByteArray kPlan = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project"><Name>Plan</Name><Tasks>
<Task><UID>1</UID><ID>1</ID><Name>Dig</Name><Start>2026-03-02T08:00:00</Start><Finish>2026-03-03T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task>
<Task><UID>2</UID><ID>2</ID><Name>Pour</Name><Start>2026-03-04T08:00:00</Start><Finish>2026-03-05T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task>
</Tasks></Project>)";

// Seven working days, as the file says them.
constexpr const char *kSevenDays = "<Duration>PT56H0M0S</Duration>";

class WindowTest : public ::testing::Test
{
protected:
    WindowTest()
        : clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0)))
    {
        host.setNow(clock.now());
        settings.platform = Platform::Other;
    }
    ~WindowTest() override
    {
        window.reset();
        drain();
    }

    void openPlan(const QString &path = u"/w/plan.xml"_s, const QByteArray &bytes = kPlan)
    {
        if (!window) {
            window = std::make_unique<MainWindow>(page.parts(), settings);
            window->resize(1400, 800);
            window->show();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        host.putFile(path, bytes);
        host.deliverOpen(path);
        ASSERT_TRUE(waitUntil([&] {
            return session().state().status == session::Status::Open
                   && session().state().doc->file.path == path && gantt()
                   && gantt()->grid()->gridModel()->rowCount() > 0;
        }));
        drain();
    }

    session::DocumentSession &session() const { return *window->session(); }
    GanttView *gantt() const { return static_cast<GanttView *>(window->documentView()); }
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
        auto *editor = qobject_cast<QLineEdit *>(grid->gridDelegate()->openEditor());
        if (!editor)
            return nullptr;
        editor->setFocus();
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }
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
    TestPage page{host, clock,
                  [](session::DocumentSession &s, session::Telemetry &telemetry, QWidget *parent) {
                      return new GanttView(s, telemetry, parent);
                  }};
    FrameSettings settings;
    std::unique_ptr<MainWindow> window;
};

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
        EXPECT_EQ(session().hasUnsavedChanges(), c.then == Then::Asked);
        if (c.then == Then::InCopy)
            EXPECT_FALSE(host.fileBytes(path)->contains(kSevenDays));
        if (c.then == Then::Asked)
            session().cancelDiscard();
        // Leave nothing unsaved for the next case's open.
        if (session().hasUnsavedChanges())
            session::test::finish(session().closeDocument(true));
    }
}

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

// The Plan menu's "Schedule quality…" opens the drawer beside the plan.
QualityDrawer *openQualityDrawer(MainWindow &window)
{
    for (const Menu &menu : window.menus())
        if (menu.id == u"plan"_s)
            for (const MenuEntry &entry : menu.entries)
                if (entry.id == u"quality"_s)
                    entry.action();
    QualityDrawer *drawer = nullptr;
    waitUntil([&] {
        drawer = window.findChild<QualityDrawer *>();
        return drawer && drawer->report();
    });
    return drawer;
}

QString cardText(QualityDrawer *drawer, const QString &key)
{
    QStringList texts;
    if (auto *card = drawer->findChild<QWidget *>(u"vs-quality-check-"_s + key))
        for (auto *label : card->findChildren<QLabel *>())
            texts << label->text();
    return texts.join(u'\n');
}

TEST_F(WindowTest, TheQualityDrawerAssessesThePlanAndShowsAChecksTasks)
{
    QFile sample(QStringLiteral(VS_SOURCE_DIR) + u"/samples/Office move.xml"_s);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    openPlan(u"/w/Office move.xml"_s, sample.readAll());
    QualityDrawer *drawer = openQualityDrawer(*window);
    ASSERT_NE(drawer, nullptr);

    // The drawer says what the core's assessment says, in the core's words.
    const auto project = session().state().doc->project();
    const analysis::QualityReport expected
        = analysis::assessQuality(*project, {}, *model::dayNumber("2026-03-01"));
    EXPECT_EQ(drawer->findChild<QLabel *>(u"vs-quality-summary"_s)->text().toStdString(),
              analysis::summaryLine(expected));
    for (const analysis::QualityCheck &check : expected.checks)
        EXPECT_TRUE(cardText(drawer, QString::fromStdString(check.key))
                        .contains(QString::fromStdString(analysis::resultLine(check))))
            << check.key;
    ASSERT_EQ(page.telemetry.events.back().name, u"schedule_quality_checked"_s);
    EXPECT_EQ(page.telemetry.events.back().properties.value(u"passed"_s).toULongLong(),
              expected.summary.passed);

    // Show the tasks of the first check that flags some; then all of them again.
    QPushButton *show = drawer->findChild<QPushButton *>(u"vs-quality-show"_s);
    ASSERT_NE(show, nullptr);
    const int everyRow = gantt()->grid()->gridModel()->rowCount();
    show->click();
    drain();
    EXPECT_EQ(page.telemetry.events.back().name, u"schedule_quality_tasks_shown"_s);
    EXPECT_LT(gantt()->grid()->gridModel()->rowCount(), everyRow);
    ASSERT_FALSE(gantt()->rows().counts.empty());
    EXPECT_NE(gantt()->rows().counts.front().find(" from "), std::string::npos);
    QToolButton *showAll = nullptr;
    for (auto *button : gantt()->barControls()->findChildren<QToolButton *>())
        if (button->text() == u"Show all tasks"_s)
            showAll = button;
    ASSERT_NE(showAll, nullptr);
    showAll->click();
    drain();
    EXPECT_EQ(gantt()->grid()->gridModel()->rowCount(), everyRow);

    // Escape closes the drawer.
    drawer->setFocus();
    QTest::keyClick(drawer, Qt::Key_Escape);
    drain();
    EXPECT_EQ(window->findChild<QualityDrawer *>(), nullptr);
}

TEST_F(WindowTest, TheQualityDrawerFollowsEditsWhileItIsOpen)
{
    openPlan();
    QualityDrawer *drawer = openQualityDrawer(*window);
    ASSERT_NE(drawer, nullptr);
    // Two unlinked tasks: both miss their links; the file has no baseline.
    EXPECT_TRUE(cardText(drawer, u"logic"_s).contains(u"2 of 2 (100%); at most 5% allowed."_s))
        << cardText(drawer, u"logic"_s).toStdString();
    EXPECT_TRUE(cardText(drawer, u"bei"_s).contains(u"The file carries no baseline."_s));
    QStringList lines;
    for (auto *label : drawer->findChildren<QLabel *>())
        lines << label->text();
    EXPECT_TRUE(lines.contains(u"No baseline in the file"_s));

    session().edit(edit::Rename{"1", "Dig deep"});
    EXPECT_TRUE(waitUntil(
        [&] { return cardText(drawer, u"logic"_s).contains(u"Dig deep — No predecessor"_s); }));
}

TEST_F(WindowTest, ALoopLeavesTheChecksThatNeedTheScheduleNotAssessed)
{
    QByteArray looped = kPlan;
    looped.replace("<Name>Dig</Name>",
                   "<Name>Dig</Name><PredecessorLink><PredecessorUID>2</PredecessorUID>"
                   "<Type>1</Type></PredecessorLink>");
    looped.replace("<Name>Pour</Name>",
                   "<Name>Pour</Name><PredecessorLink><PredecessorUID>1</PredecessorUID>"
                   "<Type>1</Type></PredecessorLink>");
    openPlan(u"/w/loop.xml"_s, looped);
    QualityDrawer *drawer = openQualityDrawer(*window);
    ASSERT_NE(drawer, nullptr);
    const QString loop = u"The dependencies form a loop, so the schedule cannot be computed."_s;
    for (const QString &key : {u"highFloat"_s, u"negativeFloat"_s, u"criticalPathTest"_s})
        EXPECT_TRUE(cardText(drawer, key).contains(loop)) << key.toStdString();
    // The checks that read the links as stored still run.
    EXPECT_TRUE(cardText(drawer, u"logic"_s).contains(u"0 of 2"_s))
        << cardText(drawer, u"logic"_s).toStdString();
}

// The chart export dialog over the view's rows.
ExportDialog *openExportDialog(GanttView &view, bool print = false)
{
    view.openExport(print);
    ExportDialog *dialog = view.exportDialog();
    waitUntil([&] { return dialog && dialog->plan(); });
    return dialog;
}

// Chooses an option of the dialog as a user does: a radio button by its id, a
// list by its row.
bool choose(ExportDialog *dialog, const QString &name, int id)
{
    QWidget *panel = dialog->panel();
    if (auto *radio = panel->findChild<QRadioButton *>(u"vs-export-%1-%2"_s.arg(name).arg(id))) {
        radio->click();
        return true;
    }
    if (auto *box = panel->findChild<QComboBox *>(u"vs-export-"_s + name)) {
        box->setCurrentIndex(id);
        Q_EMIT box->activated(id);
        return true;
    }
    return false;
}

// The number of pages pdfinfo reads in a PDF file.
int pdfPages(const QString &path)
{
    QProcess info;
    info.start(u"pdfinfo"_s, {path});
    info.waitForFinished(30000);
    for (const QString &line : QString::fromUtf8(info.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(u"Pages:"_s))
            return line.section(u':', 1).trimmed().toInt();
    return -1;
}

TEST_F(WindowTest, TheExportDialogLaysTheViewOutAsTheRendererDoes)
{
    openPlan();
    ExportDialog *dialog = openExportDialog(*gantt());
    ASSERT_NE(dialog, nullptr);
    // What the core says of the same rows and choices.
    const auto expected = [&](auto change) {
        render::ExportOptions options = gantt()->exportOptions();
        change(options);
        const auto model = session().state().doc->model;
        chart::RowContext context;
        const auto input = render::exportInputOf(
            *model, chart::buildRows(*model, chart::ViewState{}, context).rows);
        return QString::fromStdString(
            render::summarySentence(render::layOut(input.rows, input.links, options)));
    };
    EXPECT_EQ(dialog->summary(), expected([](render::ExportOptions &) {}));
    EXPECT_EQ(dialog->summary(), u"1 page, in days."_s);

    const struct
    {
        const char *what;
        const char *control;
        int choice;
    } choices[] = {
        {"six pages wide", "pagesWide", 5},
        {"the table only", "content", 1},
        {"a picture", "format", 1},
    };
    for (const auto &c : choices) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(choose(dialog, QString::fromLatin1(c.control), c.choice));
        ASSERT_TRUE(waitUntil([&] {
            return dialog->plan() && dialog->summary() == expected([](auto &) {});
        })) << dialog->summary().toStdString();
    }
}

TEST_F(WindowTest, TheChartIsExportedAsAPdfAndCopiedAsAPicture)
{
    QFile sample(QStringLiteral(VS_SOURCE_DIR) + u"/samples/Office move.xml"_s);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    openPlan(u"/w/Office move.xml"_s, sample.readAll());
    ExportDialog *dialog = openExportDialog(*gantt());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(choose(dialog, u"pagesWide"_s, 1)); // two pages wide
    ASSERT_TRUE(waitUntil([&] { return dialog->plan() && dialog->plan()->pagesWide == 2; }));
    const int pages = dialog->plan()->pageCount;

    host.answerNextPick(host::FileHandle{u"/w/chart.pdf"_s, u"chart.pdf"_s, std::nullopt});
    finish(dialog->exportFile());
    ASSERT_TRUE(host.fileBytes(u"/w/chart.pdf"_s).has_value());
    QTemporaryDir folder;
    QFile pdf(folder.filePath(u"chart.pdf"_s));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(*host.fileBytes(u"/w/chart.pdf"_s));
    pdf.close();
    EXPECT_EQ(pdfPages(pdf.fileName()), pages);
    EXPECT_EQ(host.lastSuggestedName(), u"Office move.pdf"_s);
    auto *confirmation = window->findChild<QLabel *>(u"vs-export-confirmation"_s);
    EXPECT_EQ(confirmation->text(), u"Exported chart.pdf"_s);
    EXPECT_EQ(page.telemetry.events.back().name, u"schedule_chart_exported"_s);

    // Printing to a PDF file gives the layout's pages too.
    dialog = openExportDialog(*gantt(), true);
    ASSERT_NE(dialog, nullptr);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath(u"printed.pdf"_s));
    ASSERT_TRUE(ExportDialog::printPages(*dialog->plan(), printer));
    EXPECT_EQ(pdfPages(printer.outputFileName()), dialog->plan()->pageCount);

    // The picture on the clipboard.
    dialog->panel()->finish();
    drain();
    QGuiApplication::clipboard()->clear();
    dialog = openExportDialog(*gantt());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(choose(dialog, u"format"_s, 1));
    ASSERT_TRUE(waitUntil([&] { return dialog->plan() && dialog->plan()->picture; }));
    finish(dialog->copyPicture());
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
    EXPECT_EQ(confirmation->text(), u"Copied the chart to the clipboard"_s);
}

// Another version of the sample: one task renamed, one moved, one gone and one new.
QByteArray otherVersionOfTheSample(const QByteArray &sample)
{
    const auto read = mspdi::readProject(std::string_view(sample.constData(), sample.size()));
    edit::EditSession history(std::make_shared<const model::Project>(read.value()), true,
                              *model::dayNumber("2027-03-01"));
    const auto leaves = [&] {
        std::vector<std::string> uids;
        const auto &tasks = history.project()->tasks;
        for (std::size_t i = 0; i < tasks.size(); ++i)
            if (!model::isSummaryAt(tasks, i) && tasks[i]->percentComplete == 0)
                uids.push_back(tasks[i]->uid);
        return uids;
    }();
    history.edit(edit::Rename{leaves.at(0), "Renamed in the other version"});
    history.edit(edit::SetDuration{leaves.at(1), 9});
    history.edit(edit::Delete{leaves.at(2)});
    history.edit(edit::Insert{leaves.at(3), edit::Placement::After, "Only in the other version"});
    return QByteArray::fromStdString(mspdi::writeProject(*history.project()));
}

TEST_F(WindowTest, ComparingWithAnotherVersionShowsTheBarTheChangesAndTheOverlay)
{
    QFile sample(QStringLiteral(VS_SOURCE_DIR) + u"/samples/Office move.xml"_s);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray bytes = sample.readAll();
    openPlan(u"/w/Office move.xml"_s, bytes);
    ASSERT_FALSE(gantt()->rows().rows.empty());
    const bool baselineBefore = [&] {
        for (const MenuEntry &entry : gantt()->viewMenuEntries())
            if (entry.id == u"baseline"_s)
                return entry.checked;
        return false;
    }();
    ASSERT_FALSE(baselineBefore);

    host.putFile(u"/w/other.xml"_s, otherVersionOfTheSample(bytes));
    host.answerNextPick(host::FileHandle{u"/w/other.xml"_s, u"other.xml"_s, std::nullopt});
    for (const Menu &menu : window->menus())
        for (const MenuEntry &entry : menu.entries)
            if (entry.id == u"compare"_s)
                entry.action();
    ASSERT_TRUE(waitUntil([&] { return session().comparison().result != nullptr; }));
    drain();
    const analysis::ComparisonResult &result = *session().comparison().result;
    EXPECT_EQ(result.counts.added, 1u);
    EXPECT_EQ(result.counts.removed, 1u);
    EXPECT_EQ(result.counts.renamed, 1u);

    // The bar says what the core says.
    const auto label = [&](const char *name) {
        return window->findChild<QLabel *>(QString::fromLatin1(name))->text().toStdString();
    };
    EXPECT_EQ(label("vs-compare-title"), "Comparing with other.xml.");
    EXPECT_EQ(label("vs-compare-finish"), analysis::finishSentence(result, "other.xml"));
    EXPECT_EQ(label("vs-compare-counts"), analysis::countsSentence(result));
    EXPECT_EQ(page.telemetry.events.back().name, u"schedule_compare_opened"_s);

    // The chart: the other version's dates as baselines, under its name.
    QString baselineLabel;
    bool baselineOn = false;
    for (const MenuEntry &entry : gantt()->viewMenuEntries())
        if (entry.id == u"baseline"_s) {
            baselineLabel = entry.label;
            baselineOn = entry.checked;
        }
    EXPECT_EQ(baselineLabel, u"Compare: other.xml"_s);
    EXPECT_TRUE(baselineOn);
    ASSERT_TRUE(gantt()->timeline()->data().comparedName.has_value());

    // The Changes view and its CSV, byte for byte the core's.
    gantt()->setViewKind(ViewKind::Changes);
    EXPECT_GT(gantt()->changesView()->changesModel()->rowCount(), 3);
    host.answerNextPick(host::FileHandle{u"/w/changes.csv"_s, u"changes.csv"_s, std::nullopt});
    gantt()->exportCsv();
    ASSERT_TRUE(waitUntil([&] { return host.fileBytes(u"/w/changes.csv"_s).has_value(); }));
    EXPECT_EQ(host.fileBytes(u"/w/changes.csv"_s)->toStdString(),
              analysis::changesCsv(result, "other.xml"));
    EXPECT_EQ(host.lastSuggestedName(), u"Office move compared with other.csv"_s);

    // Matching by outline and name, then back by the button the bar offers.
    session().setComparisonMatch(u"outlinePathAndName"_s);
    ASSERT_TRUE(waitUntil([&] {
        return session().comparison().result
               && session().comparison().result->matching.method
                      == analysis::MatchMethod::OutlinePathAndName;
    }));
    drain();
    auto *method = window->findChild<QPushButton *>(u"vs-compare-method"_s);
    ASSERT_TRUE(method && method->isVisible());
    EXPECT_EQ(method->text(), u"Match by task ID"_s);
    method->click();
    EXPECT_EQ(session().comparison().method, u"uid"_s);

    // Closing brings the Gantt view back and takes the baseline bars away again.
    window->findChild<QPushButton *>(u"vs-compare-close"_s)->click();
    drain();
    EXPECT_EQ(gantt()->viewKind(), ViewKind::Gantt);
    for (const MenuEntry &entry : gantt()->viewMenuEntries())
        if (entry.id == u"baseline"_s) {
            EXPECT_EQ(entry.label, u"Baseline"_s);
            EXPECT_FALSE(entry.checked);
        }
}

} // namespace
} // namespace vs::ui::test
