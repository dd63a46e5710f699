// Open, edit, lose the process, reopen and recover, then save: the session
// over the real host dispatcher, with real files in a temporary folder.

#include "support.h"

#include "session/documentsession.h"

#include "host/channeladapter.h"
#include "host/files.h"
#include "host/host.h"
#include "host/store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vs::session::test {
namespace {

using namespace Qt::StringLiterals;

const QByteArray kPlan = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project"><Name>Plan</Name><Tasks>
<Task><UID>1</UID><ID>1</ID><Name>Dig</Name><Start>2026-03-02T08:00:00</Start><Finish>2026-03-03T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task>
</Tasks></Project>)";

QByteArray onDisk(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One run of the application: a host over the folders and a session on it.
struct AppRun
{
    explicit AppRun(const host::Locations &locations, ManualClock &clock)
        : host(locations)
    {
        host.state().setStore(std::make_unique<host::Store>(host::Store::filePathFor(locations)));
        adapter = std::make_unique<host::ChannelHostAdapter>(host.dispatcher(), host.events());
        session = std::make_unique<DocumentSession>(*adapter, clock, telemetry, converter);
        finish(session->start());
    }
    ~AppRun()
    {
        session.reset();
        drain();
        adapter.reset();
    }

    host::Host host;
    std::unique_ptr<host::ChannelHostAdapter> adapter;
    RecordingTelemetry telemetry;
    NoConverter converter;
    std::unique_ptr<DocumentSession> session;
};

TEST(SessionOnTheRealHost, OpenEditRecoverAndSave)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const host::Locations locations{root.path() + u"/config"_s, root.path() + u"/data"_s};
    QDir().mkpath(root.path() + u"/docs"_s);
    const QString path = root.path() + u"/docs/Plan.xml"_s;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPlan);
    }
    ManualClock clock(QDateTime::currentDateTime());
    const auto isOpen = [&](const AppRun &run) {
        return run.session->state().status == Status::Open
               && run.session->state().doc->file.path == path;
    };

    {
        AppRun first(locations, clock);
        host::deliver(first.host.state(), {path});
        ASSERT_TRUE(waitUntil([&] { return isOpen(first); }));
        first.session->edit(edit::EditOp{edit::Rename{"1", "Excavate"}});
        clock.advance(kRecoveryDelayMs);
        // The copy is written off the GUI thread.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(path + u".velmora-recovery.xml"_s); }));
        drain();
        // The process ends here without saving.
    }
    EXPECT_TRUE(onDisk(path).contains("Dig"));

    AppRun second(locations, clock);
    host::deliver(second.host.state(), {path});
    ASSERT_TRUE(waitUntil(
        [&] { return isOpen(second) && second.session->state().dialog == kDialogRecover; }));
    finish(second.session->recover());
    ASSERT_EQ(second.session->state().doc->project()->tasks[0]->name, "Excavate");
    EXPECT_TRUE(second.session->hasUnsavedChanges());

    // A recovered document has no saved value: saving in place needs no picker.
    EXPECT_TRUE(finish(second.session->save()));
    EXPECT_TRUE(onDisk(path).contains("Excavate"));
    EXPECT_FALSE(second.session->hasUnsavedChanges());
    const auto probe = finish(second.adapter->probeRecovery(path));
    ASSERT_TRUE(probe.ok());
    EXPECT_FALSE(probe.value().has_value());
}

} // namespace
} // namespace vs::session::test
