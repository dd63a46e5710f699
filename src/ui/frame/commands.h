#pragma once

#include "ui/frame/keys.h"
#include "ui/menuentry.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

namespace vs::host {
class HostAdapter;
}
namespace vs::session {
class DocumentSession;
}

namespace vs::ui {

class DocumentView;

// The frame's commands: the File, Edit and View menus built from the
// session's state, and what each keyboard or menu command does. Every command
// is an operation of the session or of the document view.
class FrameCommands : public QObject
{
    Q_OBJECT

public:
    struct FullScreen
    {
        std::function<bool()> active;
        std::function<void()> toggle;
    };

    FrameCommands(session::DocumentSession &session,
                  Platform platform,
                  bool canPrint,
                  FullScreen fullScreen);

    // The document view the commands reach, or none.
    void setView(DocumentView *view) { m_view = view; }

    // The menus as they are now; none unless a document is open.
    QList<Menu> menus();
    void run(Command command);

private:
    QList<MenuEntry> fileMenu();
    QList<MenuEntry> editMenu();
    QList<MenuEntry> viewMenu();
    QList<MenuEntry> planMenu();
    // The leveler's entry's title: why it opens the health check instead.
    QString levelingTitle() const;

    session::DocumentSession &m_session;
    Platform m_platform;
    bool m_canPrint;
    FullScreen m_fullScreen;
    QPointer<DocumentView> m_view;
};

} // namespace vs::ui
