// The "Schedule health" drawer in the whole window, against a real service on
// loopback: Plan › Check health…, the check, and the report's findings
// marking tasks in the chart.

#include "cloud/serviceconverter.h"
#include "host/networkhttp.h"
#include "host/testing/fakehostadapter.h"
#include "level/moves.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"
#include "session/documentsession.h"
#include "session/errorlog.h"
#include "session/localstorage.h"
#include "ui/frame/frametexts.h"
#include "ui/gantt/ganttview.h"
#include "ui/mainwindow.h"
#include "ui/quality/healthdrawer.h"

#include "../session/support.h"
#include "../support/serviceprocess.h"
#include "plans.h"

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

class HealthWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start({QStringLiteral("--no-human-check")}))
            << service.log().toStdString();
        origins = *originsOfServer(service.origin());
        client.setOrigins(origins);
        window = std::make_unique<ui::MainWindow>(
            ui::WindowParts{host, clock, telemetry, errorLog,
                            [this] {
                                auto made = std::make_unique<session::DocumentSession>(
                                    host, clock, telemetry, converter);
                                made->setHealthReports(&reports);
                                made->setResourceLeveler(&leveler);
                                return made;
                            },
                            [](session::DocumentSession &s, session::Telemetry &t, QWidget *parent)
                                -> ui::DocumentView * { return new ui::GanttView(s, t, parent); }},
            settings);
        window->resize(1400, 800);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        drain();
    }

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
    host::FakeHostAdapter host;
    session::RecordingTelemetry telemetry;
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
    ASSERT_TRUE(waitUntil([&] {
        drawer = window->findChild<ui::HealthDrawer *>();
        rating = drawer ? drawer->findChild<QLabel *>(QStringLiteral("vs-health-rating")) : nullptr;
        return rating != nullptr;
    }));
    const QJsonObject teaser
        = QJsonDocument::fromJson(session.state().doc->health.teaser.toUtf8()).object();
    const int score = teaser.value(QStringLiteral("overallScore")).toInt();
    EXPECT_EQ(rating->text(), score >= 80   ? QStringLiteral("Good")
                              : score >= 60 ? QStringLiteral("Fair")
                                            : QStringLiteral("Needs work"));
    EXPECT_EQ(drawer->findChild<QLabel *>(QStringLiteral("vs-health-line"))->text(),
              QStringLiteral("Office move.xml, %1 tasks, checked just now.")
                  .arg(teaser.value(QStringLiteral("taskCount")).toInt()));
    EXPECT_EQ(ui::saveTooltip(*session.state().doc), QStringLiteral("Save this file"))
        << "the file is still the one read here, though a copy went up";
    const auto cards = drawer->findChildren<QFrame *>(QStringLiteral("vs-health-finding"));
    EXPECT_EQ(cards.size(), teaser.value(QStringLiteral("topFindings")).toArray().size());

    auto *gantt = static_cast<ui::GanttView *>(window->documentView());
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
    const std::size_t moves = session.leveling().moves.size();
    EXPECT_EQ(apply->text(), QString::fromStdString(level::applyLabel(moves)));
    apply->click();
    drain();

    EXPECT_TRUE(waitUntil(
        [&] { return !window->findChild<QPushButton *>(QStringLiteral("vs-leveling-apply")); }));
    const auto &past = session.state().doc->session->past();
    ASSERT_FALSE(past.empty());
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
