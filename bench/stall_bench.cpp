// How long the window stops answering while it opens a large plan and while
// it saves it: the whole application (the real host and its dispatcher, the
// session, the frame and the Gantt view) on the offscreen platform. A timer
// asks the GUI thread for a turn every millisecond; the longest gap between
// two turns is the longest single piece of work the GUI thread did. The
// reference is the whole open, from the file handed over to the rows shown.
//
//   bench_stall PLAN.xml

#include "host/channeladapter.h"
#include "host/files.h"
#include "host/host.h"
#include "host/store.h"
#include "session/documentsession.h"
#include "session/errorlog.h"
#include "session/localstorage.h"
#include "session/seams.h"
#include "ui/gantt/ganttview.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {

// The longest time the event loop went without a turn while `done` was false.
struct StallMeter
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticks;

    StallMeter()
    {
        ticks.setInterval(1);
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }

    // Runs the event loop until `done` holds; answers the total time in ms.
    qint64 run(const std::function<void()> &start, const std::function<bool()> &done)
    {
        clock.start();
        last = 0;
        longest = 0;
        ticks.start();
        start();
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            5);
        ticks.stop();
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        return now;
    }
};

// Times every event the GUI thread handles at the top level, to name the
// longest: what the window was busy with while it did not answer.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth++ > 0 || QThread::currentThread() != thread()) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 took = timer.elapsed();
        if (took > longest) {
            longest = took;
            what = QString::fromLatin1(receiver->metaObject()->className()) + QStringLiteral(" / ")
                   + QString::number(int(event->type()));
        }
        --m_depth;
        return handled;
    }

    qint64 longest = 0;
    QString what;

private:
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the application does: freed memory stays in the process.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    TimedApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_stall PLAN.xml\n");
        return 2;
    }
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/plan.xml");
    if (!QFile::copy(QString::fromLocal8Bit(argv[1]), path)) {
        std::fprintf(stderr, "cannot copy %s\n", argv[1]);
        return 1;
    }
    const vs::host::Locations locations{root.path() + QStringLiteral("/config"),
                                        root.path() + QStringLiteral("/data")};
    vs::host::Host host(locations);
    host.state().setStore(
        std::make_unique<vs::host::Store>(vs::host::Store::filePathFor(locations)));
    vs::host::ChannelHostAdapter adapter(host.dispatcher(), host.events());
    vs::session::SystemClock clock;
    vs::session::NoTelemetry telemetry;
    vs::session::NoConverter converter;
    vs::session::LocalStorage storage(root.path() + QStringLiteral("/data"));
    vs::session::ErrorLog errorLog(storage);
    vs::ui::MainWindow window(vs::ui::WindowParts{
        adapter, clock, telemetry, errorLog,
        [&] {
            return std::make_unique<vs::session::DocumentSession>(adapter, clock, telemetry,
                                                                  converter);
        },
        [](vs::session::DocumentSession &session, vs::session::Telemetry &events, QWidget *parent)
            -> vs::ui::DocumentView * { return new vs::ui::GanttView(session, events, parent); }});
    window.resize(1600, 1000);
    window.show();
    StallMeter meter;
    // Settle the window first.
    meter.run([] {}, [&] { return meter.clock.elapsed() > 200; });

    vs::session::DocumentSession &session = *window.session();
    const auto gantt = [&] { return static_cast<vs::ui::GanttView *>(window.documentView()); };
    const qint64 openTotal
        = meter.run([&] { vs::host::deliver(host.state(), {path}); },
                    [&] {
                        return session.state().status == vs::session::Status::Open && gantt()
                               && gantt()->grid()->gridModel()->rowCount() > 0;
                    });
    const qint64 openStall = meter.longest;
    std::printf("  longest event while opening: %lld ms (%s)\n",
                static_cast<long long>(app.longest), qPrintable(app.what));
    app.longest = 0;

    const std::string firstUid = session.state().doc->project()->tasks.front()->uid;
    session.edit(vs::edit::Rename{firstUid, "Renamed for the benchmark"});
    bool saved = false;
    const qint64 saveTotal = meter.run(
        [&] {
            QCoro::connect(session.save(vs::session::SaveMode::Save, true), &session,
                           [&](bool) { saved = true; });
        },
        [&] { return saved; });
    const qint64 saveStall = meter.longest;
    std::printf("  longest event while saving: %lld ms (%s)\n", static_cast<long long>(app.longest),
                qPrintable(app.what));

    std::printf("Opening: longest GUI-thread stall %lld ms (%.0f%% of the whole open, %lld ms)\n",
                static_cast<long long>(openStall), 100.0 * double(openStall) / double(openTotal),
                static_cast<long long>(openTotal));
    std::printf("Saving: longest GUI-thread stall %lld ms (%.0f%% of the whole save, %lld ms)\n",
                static_cast<long long>(saveStall), 100.0 * double(saveStall) / double(saveTotal),
                static_cast<long long>(saveTotal));
    return 0;
}
