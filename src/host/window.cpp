/*
 * Finds the top-level widget named "main" and acts on it for the host: bringing it forward,
 * closing it, and printing a scaled render of it through a print dialog. MainWindowHooks filters
 * that window's events. It refuses a close while there are unsaved changes and announces it on
 * HostState's events, and it passes dropped local files to deliver. OpenRequestHook filters the
 * application's FileOpen events. It sends local files to deliver and other URLs to its link
 * callback, then raises the window.
 */
#include "host/window.h"

#include "host/files.h"
#include "host/hoststate.h"
#include "host/paths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFileOpenEvent>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

namespace vs::host {

namespace {

// Only URLs that localPathOf turns into a local path are kept; a null mime payload yields an empty
// list.
QStringList droppedPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl &url : data->urls()) {
        if (const auto path = localPathOf(url))
            paths.append(*path);
    }
    return paths;
}

} // namespace

QWidget *findMainWindow()
{
    // Top-level widgets exist only under a QApplication, so a core or GUI-only application has no
    // main window.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() == QLatin1String("main"))
            return window;
    }
    return nullptr;
}

void showMain()
{
    QWidget *window = findMainWindow();
    if (!window)
        return;
    // Clearing only the minimised bit restores the window while keeping a maximised or full-screen
    // state.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

Result<void> closeMainWindow()
{
    QWidget *window = findMainWindow();
    if (!window)
        return {};
    // close() returns false when the close event was ignored, which MainWindowHooks does while the
    // document is dirty.
    if (!window->close()) {
        return Result<void>::failure(
            QStringLiteral("The window could not be closed: the window turned the request down."));
    }
    return {};
}

Result<void> printMainWindow()
{
    QWidget *window = findMainWindow();
    if (!window)
        return Result<void>::failure(QStringLiteral("The window is not open."));
    // The printer is shared so that the accepted handler can keep it after this function returns;
    // the dialog only borrows it.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    if (!printer->isValid()) {
        return Result<void>::failure(QStringLiteral(
            "The print dialog could not be opened: no printing system is available."));
    }
    auto *dialog = new QPrintDialog(printer.get(), window);
    // The dialog frees itself once closed, and open() shows it without blocking. So this function
    // reports success before the user has chosen anything.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The connection holds the printer, which the dialog uses, for the dialog's lifetime.
    QObject::connect(dialog, &QDialog::accepted, window, [printer, window] {
        // The window as it is now, scaled to fit the page and keeping its proportions.
        QPainter painter(printer.get());
        const QRectF page = printer->pageLayout().paintRectPixels(printer->resolution());
        // The smaller of the two ratios keeps the whole window on the page. A 4000×6000 page and a
        // 1000×500 window give min(4, 12) = 4.
        const qreal scale
            = std::min(page.width() / window->width(), page.height() / window->height());
        painter.scale(scale, scale);
        window->render(&painter);
    });
    dialog->open();
    return {};
}

MainWindowHooks::MainWindowHooks(HostState &state, QWidget *window)
    : QObject(window)
    , m_state(state)
    , m_window(window)
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

bool MainWindowHooks::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    // With no unsaved changes the event passes on and the window closes. Otherwise the event is
    // ignored and consumed, and closeRequested is emitted once for this attempt so the page can
    // decide.
    case QEvent::Close:
        if (!m_state.dirty.get())
            return false;
        event->ignore();
        Q_EMIT m_state.events.closeRequested();
        return true;
    case QEvent::DragEnter:
    // A drag is accepted only if it carries at least one local path, so other drags get no drop
    // cue.
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (!droppedPaths(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        QStringList paths = droppedPaths(drop->mimeData());
        // Paths without an openable extension are dropped silently; the drop is still accepted
        // even when none remain.
        paths.removeIf([](const QString &path) { return !hasOpenableExtension(path); });
        if (!paths.isEmpty())
            deliver(m_state, paths);
        drop->acceptProposedAction();
        return true;
    }
    default: return false;
    }
}

OpenRequestHook::OpenRequestHook(HostState &state,
                                 std::function<void(const QString &)> onLink,
                                 QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_onLink(std::move(onLink))
{}

bool OpenRequestHook::eventFilter(QObject *watched, QEvent *event)
{
    // Only FileOpen events sent to the application object are handled; every other event goes on
    // unchanged.
    if (event->type() != QEvent::FileOpen || watched != QCoreApplication::instance())
        return false;
    const QUrl url = static_cast<QFileOpenEvent *>(event)->url();
    if (const auto path = localPathOf(url)) {
        // No extension test here: the user chose this file in the system's own
        // "Open With"; delivery still skips anything that is not a regular file.
        deliver(m_state, {*path});
    } else if (m_onLink) {
        // A non-file URL is passed on fully encoded, and only when a link callback was given.
        m_onLink(url.toString(QUrl::FullyEncoded));
    }
    // The window is raised for files and links alike, even when no callback took the link.
    showMain();
    return true;
}

} // namespace vs::host
