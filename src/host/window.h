#pragma once

#include "host/result.h"

#include <QObject>

#include <functional>

class QWidget;

namespace vs::host {

class HostState;

// Window operations; each runs on the GUI thread.

// The window labelled "main", or null when there is none.
QWidget *findMainWindow();

// Brings the main window forward: un-minimise, show, focus. Does nothing
// without a main window.
void showMain();

// Closes the main window. Succeeds when there is none.
Result<void> closeMainWindow();

// Opens the print dialog for the window as it is; printing itself happens when
// the user confirms.
Result<void> printMainWindow();

// The close guard and the drop target of the main window. While the document
// has unsaved changes a close request is held back and the page is asked
// instead, once per attempt. Dropped files with a schedule extension are
// delivered like files from the command line.
class MainWindowHooks : public QObject
{
    Q_OBJECT

public:
    MainWindowHooks(HostState &state, QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    HostState &m_state;
    QWidget *m_window; // not owned; the filter is its child
};

// The operating system's requests to open files and links (a Finder
// double-click, Open With, a drop on the Dock icon), seen at application level.
class OpenRequestHook : public QObject
{
    Q_OBJECT

public:
    // `onLink` receives every URL that is not a local file.
    OpenRequestHook(HostState &state,
                    std::function<void(const QString &)> onLink,
                    QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    HostState &m_state;
    std::function<void(const QString &)> m_onLink;
};

} // namespace vs::host
