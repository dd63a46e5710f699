#pragma once

#include "session/dialogs.h"

#include <QObject>
#include <QPointer>

namespace vs::session {
class DocumentSession;
}

namespace vs::ui {

class DialogPanel;

// Draws the session's dialog of the moment (the unsaved-changes, field-loss,
// recovery and upload questions) from its words, and hands the user's answer
// back to the session. Nothing is decided here: the session's state says
// which dialog shows and what each answer does.
class DialogHost : public QObject
{
    Q_OBJECT

public:
    DialogHost(QWidget *window, session::DocumentSession &session);
    ~DialogHost() override;

    // Shows the session's dialog, replacing one whose words changed.
    void refresh();
    // Closes what is shown without answering (the window is going).
    void finish();
    DialogPanel *panel() const { return m_panel; }
    bool isShowing() const;

private:
    void answer(const session::DialogText &text, const QString &button, bool ticked);
    void dismiss(const QString &id);

    QWidget *m_window;
    session::DocumentSession &m_session;
    QPointer<DialogPanel> m_panel;
    QString m_key;
};

} // namespace vs::ui
