#pragma once

#include "host/dispatcher.h"
#include "host/hoststate.h"
#include "host/linkreceiver.h"
#include "host/locations.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QApplication;
class QWidget;

namespace vs::host {

class OpenRequestHook;

// The native host of one process: the managed state, the command channel and
// the hooks through which the operating system hands the application files and
// links. The window is the ui layer's; the host only looks after it.
class Host : public QObject
{
    Q_OBJECT

public:
    explicit Host(Locations locations, QObject *parent = nullptr);
    ~Host() override;

    HostState &state() { return m_state; }
    HostEvents &events() { return m_state.events; }
    Dispatcher &dispatcher() { return *m_dispatcher; }

    // Installs the close guard and the drop target on the main window.
    void attachMainWindow(QWidget *window);

    // Runs once after the window exists: opens the settings store, delivers the
    // files named on the command line, starts the link receiver and shows the
    // main window.
    void setup(const QStringList &arguments, const std::optional<QString> &workingDirectory);

    // A later launch handed over its arguments (program path first) and
    // working directory (empty when unknown).
    void handleSecondLaunch(const QStringList &arguments, const QString &workingDirectory);

private:
    void logDelivered(const OpenedFile &file) const;

    HostState m_state;
    std::unique_ptr<Dispatcher> m_dispatcher;
    LinkReceiver m_links;
    OpenRequestHook *m_openRequests; // owned as a child
    QString m_pendingOpensLog;
};

// What the program shows: its main window, and whatever the window is built
// on, kept together for as long as the event loop runs.
class Page
{
public:
    virtual ~Page() = default;
    virtual QWidget &mainWindow() = 0;
};

// The program: single instance, secure store, host, the page with its main
// window, event loop. Answers the process's exit code.
int run(QApplication &application, const std::function<std::unique_ptr<Page>(Host &)> &makePage);

} // namespace vs::host
