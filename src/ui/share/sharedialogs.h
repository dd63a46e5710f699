#pragma once

#include <QObject>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;

namespace vs::session {
class AccountModel;
class DocumentSession;
} // namespace vs::session

namespace vs::ui {

class DialogPanel;

// The three dialogs that take a plan to the workspace: "Publish to Velmora",
// "Share this plan" and "Copy a read-only link". Each draws itself again
// from the session's and the account's state whenever either changes.
class SharingDialog : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Publish, Share, Link };

    SharingDialog(Kind kind,
                  QWidget *window,
                  session::DocumentSession &session,
                  session::AccountModel *account);
    ~SharingDialog() override;

    DialogPanel *panel() const { return m_panel; }

Q_SIGNALS:
    void closed();
    // The share dialog's "Or copy a read-only link".
    void linkWanted();

private:
    void refresh();
    void buildPublish(QVBoxLayout *layout);
    void buildShare(QVBoxLayout *layout);
    void buildLink(QVBoxLayout *layout);
    // Signed out or signing in: the sign-in offer the dialog shows instead.
    bool buildSignIn(QVBoxLayout *layout, const QString &buttonText);
    void sendInvitations();

    Kind m_kind;
    session::DocumentSession &m_session;
    session::AccountModel *m_account;
    QPointer<DialogPanel> m_panel;
    QWidget *m_content = nullptr;
    // The share dialog keeps what was typed and the last result across redraws.
    QString m_addresses;
    QString m_role = QStringLiteral("MEMBER");
    QString m_result;
    QString m_error;
    bool m_copied = false;
    bool m_includeQuality = false;
};

} // namespace vs::ui
