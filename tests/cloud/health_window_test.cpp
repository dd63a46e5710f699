// The "Schedule health" drawer in the whole window, against a real service on
// loopback: Plan › Check health…, the check, and the report's findings
// marking tasks in the chart.

#include "cloud/serviceconverter.h"
#include "cloud/serviceoptimizer.h"
#include "host/networkhttp.h"
#include "host/testing/fakehostadapter.h"
#include "level/moves.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"
#include "session/documentsession.h"
#include "session/errorlog.h"
#include "session/localstorage.h"
#include "session/optimizer.h"
#include "ui/frame/frametexts.h"
#include "ui/gantt/ganttview.h"
#include "ui/mainwindow.h"
#include "ui/quality/healthdrawer.h"

#include "../session/support.h"
#include "../support/serviceprocess.h"
#include "plans.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vs::cloud::test {
namespace {

using session::test::drain;
using session::test::waitUntil;

// Fixture that starts the service with the flag --no-human-check and builds the whole main window
// on the fake host. The window's session factory wires the converter, health reports, leveler and
// optimizer into every session it makes.
class HealthWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start({QStringLiteral("--no-human-check")}))
            << service.log().toStdString();
        origins = *originsOfServer(service.origin());
        client.setOrigins(origins);
        // Each session the window creates gets the fixture's reports, leveler and optimizer, and
        // its document view is a GanttView.
        window = std::make_unique<ui::MainWindow>(
            ui::WindowParts{host, clock, telemetry, errorLog,
                            [this] {
                                auto made = std::make_unique<session::DocumentSession>(
                                    host, clock, telemetry, converter);
                                made->setHealthReports(&reports);
                                made->setResourceLeveler(&leveler);
                                made->setPlanOptimizer(&optimizer);
                                return made;
                            },
                            [](session::DocumentSession &s, session::Telemetry &t, QWidget *parent)
                                -> ui::DocumentView * { return new ui::GanttView(s, t, parent); }},
            settings);
        // The window is sized and shown so its widgets have a layout and the isVisible checks can
        // hold; in Qt a child is only visible once its window is shown.
        window->resize(1400, 800);
        window->show();
    }
    // The window is destroyed first, and queued events are drained while the fixture's members
    // still exist.
    void TearDown() override
    {
        window.reset();
        drain();
    }

    // Runs the action of each plan-menu entry with the given id. If no entry matches, nothing
    // happens.
    void chooseFromPlanMenu(const QString &id)
    {
        for (const ui::Menu &menu : window->menus())
            if (menu.id == QLatin1String("plan"))
                for (const ui::MenuEntry &entry : menu.entries)
                    if (entry.id == id)
                        entry.action();
    }

    vs::test::ServiceProcess service;
    Origins origins;
    host::NetworkHttpFacility network{
        [this](const QUrl &url) { return httpAllowed(origins, url); }};
    session::ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
    SignedOutAccount account;
    ServiceClient client{network, clock, origins, [] { return QStringLiteral("desk-7"); }, account};
    NoHumanCheck noCheck;
    ServiceConverter converter{client, noCheck};
    ServiceHealthReports reports{client};
    ServiceLeveler leveler{client};
    ServiceOptimizer optimizer{client};
    host::FakeHostAdapter host;
    session::RecordingTelemetry telemetry;
    // The error log stores into a temporary folder that is removed with the fixture.
    QTemporaryDir folder;
    session::LocalStorage storage{folder.path()};
    session::ErrorLog errorLog{storage};
    ui::FrameSettings settings;
    std::unique_ptr<ui::MainWindow> window;
};

TEST_F(HealthWindow, CheckingHealthShowsTheReportAndMarksAFindingsTasks)
{
    QFile sample(QStringLiteral(VS_SOURCE_DIR "/samples/Office move.xml"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QString path = QStringLiteral("/w/Office move.xml");
    host.putFile(path, sample.readAll());
    // The privacy flag is set before the open, so no consent prompt stands between the open and
    // the check.
    session::test::finish(host.prefSet(session::kPrefPrivacyDismissed, QStringLiteral("1")));
    host.deliverOpen(path);
    session::DocumentSession &session = *window->session();
    ASSERT_TRUE(waitUntil([&] { return session.state().status == session::Status::Open; }));

    chooseFromPlanMenu(QStringLiteral("health"));
    ui::HealthDrawer *drawer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (drawer = window->findChild<ui::HealthDrawer *>()); }));
    auto *check = drawer->findChild<QPushButton *>(QStringLiteral("vs-health-check"));
    ASSERT_NE(check, nullptr) << "an unchecked plan offers the check";
    check->click();

    QLabel *rating = nullptr;
    // Looks up the drawer again on every poll and returns true once it holds the rating label.
    ASSERT_TRUE(waitUntil([&] {
        drawer = window->findChild<ui::HealthDrawer *>();
        rating = drawer ? drawer->findChild<QLabel *>(QStringLiteral("vs-health-rating")) : nullptr;
        return rating != nullptr;
    }));
    const QJsonObject teaser
        = QJsonDocument::fromJson(session.state().doc->health.teaser.toUtf8()).object();
    const int score = teaser.value(QStringLiteral("overallScore")).toInt();
    // Scores of 80 and up rate Good, 60 to 79 rate Fair, and lower scores rate Needs work; a score
    // of 72, for example, shows Fair.
    EXPECT_EQ(rating->text(), score >= 80   ? QStringLiteral("Good")
                              : score >= 60 ? QStringLiteral("Fair")
                                            : QStringLiteral("Needs work"));
    EXPECT_EQ(drawer->findChild<QLabel *>(QStringLiteral("vs-health-line"))->text(),
              QStringLiteral("Office move.xml, %1 tasks, checked just now.")
                  .arg(teaser.value(QStringLiteral("taskCount")).toInt()));
    // The save tooltip stays the plain one, since the open file is still the local one.
    EXPECT_EQ(ui::saveTooltip(*session.state().doc), QStringLiteral("Save this file"))
        << "the file is still the one read here, though a copy went up";
    const auto cards = drawer->findChildren<QFrame *>(QStringLiteral("vs-health-finding"));
    // One finding card is shown for each entry in topFindings.
    EXPECT_EQ(cards.size(), teaser.value(QStringLiteral("topFindings")).toArray().size());

    auto *gantt = static_cast<ui::GanttView *>(window->documentView());
    // The row count before Show, so the test can check that showing the findings' tasks leaves
    // fewer rows in the grid.
    const int everyRow = gantt->grid()->gridModel()->rowCount();
    auto *show = drawer->findChild<QPushButton *>(QStringLiteral("vs-health-show"));
    ASSERT_NE(show, nullptr) << "the sample has findings that name tasks";
    show->click();
    drain();
    EXPECT_LT(gantt->grid()->gridModel()->rowCount(), everyRow);
    EXPECT_EQ(telemetry.events.back().name, QStringLiteral("schedule_health_tasks_shown"));
}

} // namespace
} // namespace vs::cloud::test

namespace vs::cloud::test {
namespace {

TEST_F(HealthWindow, LevelingAppliesTheChosenMovesAsOneUndoableStep)
{
    // The sample with every task on one resource, so some must wait.
    QFile sample(QStringLiteral(VS_SOURCE_DIR "/samples/Office move.xml"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    auto read = mspdi::readProject(sample.readAll().toStdString());
    ASSERT_TRUE(read.ok());
    const model::Project plan = oneCrew(std::move(read).value());
    const QString path = QStringLiteral("/w/One crew.xml");
    host.putFile(path, QByteArray::fromStdString(mspdi::writeProject(plan)));
    session::test::finish(host.prefSet(session::kPrefPrivacyDismissed, QStringLiteral("1")));
    host.deliverOpen(path);
    session::DocumentSession &session = *window->session();
    ASSERT_TRUE(waitUntil([&] { return session.state().status == session::Status::Open; }));
    session::test::finish(session.requestHealthCheck());
    ASSERT_TRUE(waitUntil(
        [&] { return session.state().doc->health.status == session::Health::Status::Ready; }));
    // The plan as it stood before leveling, kept to compare with the plan after Undo.
    const model::ProjectPtr before = session.state().doc->project();

    QPushButton *level = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (level = window->findChild<QPushButton *>(QStringLiteral("vs-health-level")));
    }));
    ASSERT_TRUE(level->isEnabled());
    level->click();
    QPushButton *apply = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (apply = window->findChild<QPushButton *>(QStringLiteral("vs-leveling-apply")));
    })) << "the leveler answered with moves: "
        << session.leveling().message.toStdString();
    ASSERT_TRUE(apply->isEnabled());
    // The number of moves sets the apply button's label through applyLabel and the message through
    // appliedLine.
    const std::size_t moves = session.leveling().moves.size();
    EXPECT_EQ(apply->text(), QString::fromStdString(level::applyLabel(moves)));
    apply->click();
    drain();

    EXPECT_TRUE(waitUntil(
        [&] { return !window->findChild<QPushButton *>(QStringLiteral("vs-leveling-apply")); }));
    const auto &past = session.state().doc->session->past();
    ASSERT_FALSE(past.empty());
    // The newest undo entry carries the batch label, so all the moves went in as one step.
    EXPECT_EQ(QString::fromStdString(past.back().label),
              QString::fromStdString(level::movesBatch(session.leveling().moves).label));
    auto *message = window->findChild<QLabel *>(QStringLiteral("vs-message"));
    EXPECT_EQ(message->text(), QString::fromStdString(level::appliedLine(moves)));
    auto *undo = window->findChild<QPushButton *>(QStringLiteral("vs-info-undo"));
    ASSERT_TRUE(undo && undo->isVisible());
    undo->click();
    drain();
    EXPECT_EQ(session.state().doc->project(), before) << "one Undo takes every move back";

    // After an edit the moves are for another plan: the dialog says so.
    session.showDialog(session::kDialogLeveling);
    ASSERT_TRUE(waitUntil([&] {
        return (apply = window->findChild<QPushButton *>(QStringLiteral("vs-leveling-apply")));
    }));
    std::string leaf;
    for (const auto &task : session.state().doc->project()->tasks)
        if (!task->isSummary)
            leaf = task->uid;
    session.edit(edit::SetDuration{leaf, 9});
    // The edit came after the dialog opened, so clicking apply shows the changed notice instead of
    // applying, and the newest undo entry stays the duration change.
    apply->click();
    auto *changed = window->findChild<QLabel *>(QStringLiteral("vs-leveling-changed"));
    ASSERT_NE(changed, nullptr);
    EXPECT_TRUE(changed->isVisible());
    EXPECT_EQ(QString::fromStdString(session.state().doc->session->past().back().label),
              QStringLiteral("Change duration"))
        << "nothing applied";
}

} // namespace
} // namespace vs::cloud::test

namespace vs::cloud::test {
namespace {

TEST_F(HealthWindow, TheOptimizedPlanOpensOnTopAndGoesBack)
{
    QFile sample(QStringLiteral(VS_SOURCE_DIR "/samples/Office move.xml"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    auto read = mspdi::readProject(sample.readAll().toStdString());
    ASSERT_TRUE(read.ok());
    const model::Project plan = oneCrew(std::move(read).value());
    const QString path = QStringLiteral("/w/One crew.xml");
    host.putFile(path, QByteArray::fromStdString(mspdi::writeProject(plan)));
    session::test::finish(host.prefSet(session::kPrefPrivacyDismissed, QStringLiteral("1")));
    host.deliverOpen(path);
    session::DocumentSession &session = *window->session();
    ASSERT_TRUE(waitUntil([&] { return session.state().status == session::Status::Open; }));
    const auto planEntry = [&](const char *id) -> std::optional<ui::MenuEntry> {
        for (const ui::Menu &menu : window->menus())
            if (menu.id == QLatin1String("plan"))
                for (const ui::MenuEntry &entry : menu.entries)
                    if (entry.id == QLatin1String(id))
                        return entry;
        return std::nullopt;
    };
    // Unchecked, the entry leads to the health check first.
    chooseFromPlanMenu(QStringLiteral("optimize"));
    EXPECT_EQ(session.state().dialog, session::kDialogHealth);
    session.closeDialog();
    session::test::finish(session.requestHealthCheck());
    ASSERT_TRUE(waitUntil(
        [&] { return session.state().doc->health.status == session::Health::Status::Ready; }));
    ASSERT_EQ(planEntry("optimize")->tooltip,
              QStringLiteral("Velmora’s AI plan optimizer, run on the plan you checked"));

    // From the health drawer's "Optimize with AI".
    QPushButton *fromDrawer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (fromDrawer
                = window->findChild<QPushButton *>(QStringLiteral("vs-health-optimize")));
    }));
    ASSERT_TRUE(fromDrawer->isEnabled());
    fromDrawer->click();
    QPushButton *run = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (run = window->findChild<QPushButton *>(QStringLiteral("vs-optimizer-run")));
    }));
    EXPECT_EQ(run->text(), QStringLiteral("Optimize"));
    // The level-resources focus is checked by default.
    auto *focus = window->findChild<QAbstractButton *>(
        QStringLiteral("vs-optimizer-focus-level-resources"));
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->isChecked()) << "the default focus";
    run->click();
    QLabel *running = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (running = window->findChild<QLabel *>(QStringLiteral("vs-optimizer-running")));
    }));
    EXPECT_EQ(running->text(), QStringLiteral("Rewriting the plan: Level resources"));
    // Closed while it runs: the run goes on.
    window->findChild<QPushButton *>(QStringLiteral("vs-optimizer-close"))->click();
    drain();
    EXPECT_EQ(window->findChild<QPushButton *>(QStringLiteral("vs-optimizer-close")), nullptr);
    // The job runs on the service's pool while the client waits on this
    // clock: it moves on a poll at a time, slowly enough for the job.
    QElapsedTimer paced;
    paced.start();
    // Moves the clock one poll interval every 50 ms of real time until the status leaves Running.
    ASSERT_TRUE(waitUntil([&] {
        if (paced.elapsed() >= 50) {
            clock.advance(kOptimizePollMs);
            paced.restart();
        }
        return session.optimizing().status != session::DocumentSession::Optimizing::Status::Running;
    }));
    ASSERT_EQ(session.optimizing().status, session::DocumentSession::Optimizing::Status::Ready)
        << session.optimizing().message.toStdString();

    chooseFromPlanMenu(QStringLiteral("optimize"));
    QLabel *ready = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (ready = window->findChild<QLabel *>(QStringLiteral("vs-optimizer-ready")));
    }));
    const std::size_t tasks = session.optimizing().result.project->tasks.size();
    EXPECT_EQ(ready->text(),
              QStringLiteral("Level resources: a plan of %1 tasks is ready.").arg(tasks));
    auto *reasoning = window->findChild<QLabel *>(QStringLiteral("vs-optimizer-reasoning"));
    ASSERT_NE(reasoning, nullptr);
    EXPECT_TRUE(reasoning->text().startsWith(QStringLiteral("Moved "))) << "the leveler's moves";
    window->findChild<QPushButton *>(QStringLiteral("vs-optimizer-open"))->click();
    ASSERT_TRUE(waitUntil([&] {
        return session.state().status == session::Status::Open && session.state().doc->optimized();
    }));
    drain();
    const session::OpenDocument &optimized = *session.state().doc;
    // The copy's name is the original's base name with the focus label in parentheses, keeping the
    // .xml extension: One crew.xml becomes One crew (Level resources).xml.
    EXPECT_EQ(optimized.file.name, QStringLiteral("One crew (Level resources).xml"));
    EXPECT_EQ(optimized.project()->tasks.size(), tasks);
    EXPECT_EQ(window->findChild<QPushButton *>(QStringLiteral("vs-optimizer-open")), nullptr);
    auto *bar = window->findChild<QFrame *>(QStringLiteral("vs-held-bar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->findChild<QLabel *>(QStringLiteral("vs-held-text"))->text(),
              QStringLiteral("An AI-optimized copy of One crew.xml."));
    auto *back = bar->findChild<QPushButton *>(QStringLiteral("vs-held-back"));
    EXPECT_EQ(back->text(), QStringLiteral("Back to One crew.xml"));
    auto *message = window->findChild<QLabel *>(QStringLiteral("vs-message"));
    EXPECT_TRUE(message->text().endsWith(QStringLiteral(
        "Rewritten by Velmora's AI plan optimizer. It is not on disk until you save it.")))
        << message->text().toStdString();

    // Saved under a name of the user's choosing, it says so, and still leads back.
    host.answerNextPick(host::FileHandle{QStringLiteral("/w/One crew (Level resources).xml"),
                                         QStringLiteral("One crew (Level resources).xml"),
                                         std::nullopt});
    ASSERT_TRUE(session::test::finish(session.save()));
    drain();
    EXPECT_TRUE(message->text().endsWith(
        QStringLiteral("Rewritten by Velmora's AI plan optimizer, and saved on this machine.")))
        << message->text().toStdString();
    EXPECT_TRUE(bar->isVisible());

    // Back reopens the original path, and the bar disappears once the original file is showing.
    back->click();
    ASSERT_TRUE(waitUntil([&] {
        return session.state().status == session::Status::Open
               && session.state().doc->file.path == path;
    }));
    drain();
    EXPECT_FALSE(bar->isVisible());
}

} // namespace
} // namespace vs::cloud::test
