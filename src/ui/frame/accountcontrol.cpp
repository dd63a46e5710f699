/*
 * Builds the title bar's account control from the account model's state, and rebuilds it from
 * scratch whenever the model signals a change. The constructor connects the model's changed signal
 * to rebuild and then runs it once, so the widgets always follow the current status. Each rebuild
 * empties the layout and then adds one of three sets of widgets: a spinner with Cancel while
 * signing in, a Sign in button (with an error label after a failed attempt) while signed out, or a
 * menu button while signed in with a session. openMenu builds a new popup on each click and keeps
 * it in a guarded pointer for as long as it is open.
 */
#include "ui/frame/accountcontrol.h"

#include "ui/frame/launch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QWidgetAction>

namespace vs::ui {

namespace {

using Status = session::AccountState::Status;

// The button gets a style class through the "class" property. setAutoDefault(false) keeps it from
// becoming a default button that Enter would press.
QPushButton *
flatButton(const QString &text, const QString &name, const QString &classes, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setProperty("class", classes);
    button->setAutoDefault(false);
    return button;
}

} // namespace

AccountControl::AccountControl(session::AccountModel &account, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("vs-account"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    connect(&m_account, &session::AccountModel::changed, this, &AccountControl::rebuild);
    rebuild();
}

void AccountControl::rebuild()
{
    // An open Account menu is closed first, because it shows the state read when it opened. Being
    // delete-on-close, it then frees itself.
    if (m_menu)
        m_menu->close();
    // Every item is taken out of the layout. Its widget is freed with deleteLater rather than at
    // once, so a button stays alive if this rebuild runs inside that button's own clicked handler.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const session::AccountState &state = m_account.state();
    // The control is hidden while the account is unavailable or loading. A SignedIn state without
    // a session matches no branch below, so the layout stays empty.
    setVisible(state.status != Status::Unavailable && state.status != Status::Loading);

    if (state.status == Status::SigningIn) {
        auto *spinner = new QProgressBar(this);
        spinner->setObjectName(QStringLiteral("vs-account-spinner"));
        // A range of 0 to 0 makes the progress bar show a busy animation instead of a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        auto *wait = new QLabel(tr("Waiting for your browser"), this);
        wait->setObjectName(QStringLiteral("vs-account-wait"));
        wait->setProperty("class", QStringLiteral("vs-account-wait"));
        wait->setAccessibleDescription(tr("status"));
        QPushButton *cancel = flatButton(tr("Cancel"), QStringLiteral("vs-account-cancel"),
                                         QStringLiteral("vs-link"), this);
        cancel->setFlat(true);
        connect(cancel, &QPushButton::clicked, this,
                [this] { launch(m_account.cancelSignIn(), this); });
        m_layout->addWidget(spinner);
        m_layout->addWidget(wait);
        m_layout->addWidget(cancel);
    } else if (state.status == Status::SignedOut) {
        // The cause of the failure is not printed. It is only the tooltip of a fixed sentence.
        if (state.error) {
            auto *error = new QLabel(tr("Sign-in did not finish"), this);
            error->setObjectName(QStringLiteral("vs-account-error"));
            error->setProperty("class", QStringLiteral("vs-account-error"));
            error->setToolTip(*state.error);
            error->setAccessibleDescription(tr("alert"));
            m_layout->addWidget(error);
        }
        QPushButton *signIn = flatButton(tr("Sign in"), QStringLiteral("vs-account-btn"),
                                         QStringLiteral("vs-btn vs-account-btn"), this);
        signIn->setToolTip(tr("Sign in to Velmora to publish into your workspace"));
        connect(signIn, &QPushButton::clicked, this, [this] { launch(m_account.signIn(), this); });
        m_layout->addWidget(signIn);
    } else if (state.status == Status::SignedIn && state.session) {
        const session::AccountSession &who = *state.session;
        // The e-mail is shown when present, otherwise the organisation name. Its first character,
        // upper-cased, becomes the badge; if both are empty, the badge is blank.
        const QString label = who.email.isEmpty() ? who.orgName : who.email;
        QPushButton *button = flatButton(QString(), QStringLiteral("vs-account-menu-button"),
                                         QStringLiteral("vs-account-menu-button"), this);
        button->setFlat(true);
        button->setToolTip(tr("Signed in to %1").arg(who.orgName));
        button->setAccessibleName(label);
        auto *inside = new QHBoxLayout(button);
        inside->setContentsMargins(6, 0, 6, 0);
        auto *badge = new QLabel(label.left(1).toUpper(), button);
        badge->setObjectName(QStringLiteral("vs-account-badge"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(20, 20);
        badge->setStyleSheet(
            QStringLiteral("border-radius:10px;background:#3b6fd8;color:white;font-weight:bold;"));
        auto *name = new QLabel(label, button);
        name->setObjectName(QStringLiteral("vs-account-email"));
        name->setProperty("class", QStringLiteral("vs-account-email"));
        auto *chevron = new QLabel(QStringLiteral("\u25BE"), button);
        // The labels let mouse events pass through, so a click anywhere on them reaches the button
        // and opens the menu.
        for (QLabel *part : {badge, name, chevron}) {
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            inside->addWidget(part);
        }
        // The button has no text of its own, so its own size hint would not count the labels
        // inside. The width therefore comes from the inner layout.
        button->setMinimumWidth(inside->sizeHint().width());
        button->setMinimumHeight(24);
        connect(button, &QPushButton::clicked, this, [this, button] { openMenu(button); });
        m_layout->addWidget(button);
    }
}

void AccountControl::openMenu(QWidget *button)
{
    const session::AccountState &state = m_account.state();
    // A click after the session is gone opens nothing.
    if (!state.session)
        return;
    // A QMenu closes by itself on a press outside it and on Escape.
    auto *menu = new QMenu(this);
    // Each open builds a new menu, which frees itself on close. Because m_menu is a QPointer, it
    // then reads as null.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("vs-account-popup"));
    menu->setProperty("class", QStringLiteral("vs-menu vs-menu-right"));
    menu->setAccessibleName(tr("Account"));
    menu->setTitle(tr("Account"));
    auto *note = new QLabel(
        tr("Signed in as %1").arg(state.session->email.isEmpty() ? tr("you") : state.session->email)
            + QStringLiteral("\n") + tr("Workspace: %1").arg(state.session->orgName),
        menu);
    note->setObjectName(QStringLiteral("vs-account-note"));
    note->setContentsMargins(10, 6, 10, 6);
    auto *noteAction = new QWidgetAction(menu);
    noteAction->setDefaultWidget(note);
    menu->addAction(noteAction);
    menu->addSeparator();
    QAction *signOut = menu->addAction(tr("Sign out"));
    signOut->setObjectName(QStringLiteral("vs-account-signout"));
    connect(signOut, &QAction::triggered, this, [this] { launch(m_account.signOut(), this); });
    m_menu = menu;
    // Opens below the button, its right edge on the button's.
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height()));
    menu->popup(QPoint(corner.x() - menu->sizeHint().width(), corner.y()));
}

} // namespace vs::ui
