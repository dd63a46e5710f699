#pragma once

#include "session/account.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace vs::ui {

// The account control in the title bar: nothing while the account is
// unavailable or loading; "Waiting for your browser" with Cancel while
// signing in; "Sign in" (after a failed sign-in with "Sign-in did not
// finish" before it); signed in, a button with the initial, the e-mail (or
// the organisation) and a chevron that opens the Account menu.
class AccountControl : public QWidget
{
    Q_OBJECT
public:
    AccountControl(session::AccountModel &account, QWidget *parent = nullptr);

    // The Account menu, while it is open.
    QMenu *menu() const { return m_menu; }

private:
    void rebuild();
    void openMenu(QWidget *button);

    session::AccountModel &m_account;
    QHBoxLayout *m_layout;
    QPointer<QMenu> m_menu;
};

} // namespace vs::ui
