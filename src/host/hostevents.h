#pragma once

#include "host/records.h"

#include <QObject>

namespace vs::host {

// The host's events to the page. Each signal is one host event; a listener that
// is not connected yet loses nothing, because the pending queues keep what the
// events announced (PendingOpens for files, PendingLink for project links).
class HostEvents : public QObject
{
    Q_OBJECT

public:
    // The event names as the page knows them.
    static constexpr char kOpenFile[] = "schedule:open-file";
    static constexpr char kProjectLink[] = "schedule:project-link";
    static constexpr char kCloseRequested[] = "schedule:close-requested";

    using QObject::QObject;

Q_SIGNALS:
    // A file arrived: command line, a drop on the window, the system's open
    // request or a second launch. One signal per file.
    void openFile(const vs::host::OpenedFile &file);
    // A project link was accepted and stored; the page takes it with take_pending_link.
    void projectLink();
    // The user tried to close the main window while the document had unsaved changes.
    void closeRequested();
};

} // namespace vs::host
