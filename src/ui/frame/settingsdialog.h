#pragma once

#include "ui/frame/keys.h"

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vs::host {
class HostAdapter;
}
namespace vs::session {
class DocumentSession;
}

namespace vs::ui {

class DialogPanel;

// One row of the shortcut table: the label and its key caps.
struct ShortcutRow
{
    QString label;
    QStringList keys;
};

// The rows of the "Keyboard shortcuts" table on the platform.
QList<ShortcutRow> shortcutRows(Platform platform);

// The sections of the "Settings and about" dialog.
class SettingsContent : public QWidget
{
    Q_OBJECT

public:
    SettingsContent(session::DocumentSession &session,
                    host::HostAdapter &host,
                    Platform platform,
                    QWidget *parent = nullptr);

    QCheckBox *autosaveBox() const { return m_autosave; }
    QLineEdit *serverField() const { return m_server; }
    QLabel *serverNote() const { return m_serverNote; }

Q_SIGNALS:
    // A different Velmora server was stored: the sign-in was for the old one.
    void serverChanged();

private:
    QCoro::Task<> readServer();
    // Stores the typed address (empty: the build's own) when it is one.
    QCoro::Task<> storeServer(QString address);
    void showServer(const QString &address);
    QCoro::Task<> readPrivacy();
    QCoro::Task<> askAgain();
    void showPrivacy(bool dismissed);

    session::DocumentSession &m_session;
    host::HostAdapter &m_host;
    QCheckBox *m_autosave;
    QLineEdit *m_server;
    QLabel *m_serverNote;
    QString m_storedServer; // as read or last stored
    QWidget *m_privacy;
};

// Opens the dialog over the window; it closes itself when dismissed.
DialogPanel *openSettingsDialog(QWidget *window,
                                session::DocumentSession &session,
                                host::HostAdapter &host,
                                Platform platform);

} // namespace vs::ui
