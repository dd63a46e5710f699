// The account control in the title bar of a real window, over the real
// account: a running service, the host's sign-in commands and keychain (on a
// private Secret Service), and a browser the test plays.

#include "../session/support.h"
#include "../support/playedbrowser.h"
#include "../support/secretservice.h"
#include "../support/serviceprocess.h"

#include "ui/frame/accountcontrol.h"
#include "ui/frame/settingsdialog.h"
#include "ui/mainwindow.h"

#include "testpage.h"

#include "cloud/account.h"
#include "host/signinchannel.h"
#include "host/testing/fakehostadapter.h"
#include "session/account.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vs::ui::test {
namespace {

using vs::session::test::drain;
using vs::session::test::finish;
using vs::session::test::waitUntil;
using Status = session::AccountState::Status;

class AccountWindow : public ::testing::Test
{
protected:
    // Fails instead of skipping when the private keyring cannot start. It then registers, on the
    // running service, an organisation and a member whose e-mail and password are the ones the
    // played browser types; the admin command reads the password from standard input, hence the
    // trailing newline.
    void SetUp() override
    {
        if (!vs::test::SecretService::instance().problem().isEmpty())
            GTEST_FAIL() << vs::test::SecretService::instance().problem().toStdString();
        ASSERT_TRUE(service.start()) << service.log().toStdString();
        const auto org = service.admin(
            {QStringLiteral("org"), QStringLiteral("add"), QStringLiteral("Acme Works")});
        // The trimmed output of org add is passed as the --org value below.
        ASSERT_TRUE(org);
        ASSERT_TRUE(service.admin({QStringLiteral("user"), QStringLiteral("add"), vs::test::kEmail,
                                   QStringLiteral("--org"), *org, QStringLiteral("--role"),
                                   QStringLiteral("member")},
                                  vs::test::kPassword + '\n'));
        // The http filter and the account read this member through their lambdas, so it has to be
        // set before any request goes out.
        origins = *cloud::originsOfServer(service.origin());
        // Signing out first keeps a credential stored by an earlier test from carrying over, since
        // the private keyring lasts for the whole run.
        finish(account.signOut());

        // The window gets the test page's parts with the account swapped for this model, so the
        // title-bar control follows the real account.
        WindowParts parts = page.parts();
        parts.account = &model;
        window = std::make_unique<MainWindow>(parts);
        window->resize(1200, 820);
        window->show();
        drain();
    }

    template<typename W>
    W *find(const char *name)
    {
        // Drains pending events first so the search sees the widgets of the latest state. Only
        // children visible within the window count, so a widget hidden by a state change reads as
        // absent.
        drain();
        for (W *each : window->findChildren<W *>(QLatin1String(name)))
            if (each->isVisibleTo(window.get()))
                return each;
        return nullptr;
    }

    bool waitFor(Status status)
    {
        // False when waitUntil gives up before the model reaches the status.
        return waitUntil([&] { return model.state().status == status; });
    }

    void click(const char *name)
    {
        QPushButton *button = find<QPushButton>(name);
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    vs::test::ServiceProcess service;
    cloud::Origins origins;
    QTemporaryDir root;
    host::Host host{host::Locations{root.filePath(QStringLiteral("config")),
                                    root.filePath(QStringLiteral("data"))}};
    // Members are built in declaration order and several take the ones above them: channel needs
    // the host's dispatcher, browser wraps channel and host, and account takes http, browser,
    // storage and clock.
    host::ChannelSignInHost channel{host.dispatcher()};
    vs::test::PlayedBrowser browser{channel, host};
    // The allow-list lambda reads origins on each request, so it follows what SetUp stores after
    // construction.
    vs::test::ServiceHttp http{
        [this](const QUrl &url) { return cloud::httpAllowed(origins, url); }};
    host::FakeHostAdapter storage;
    session::ManualClock clock{QDateTime::currentDateTimeUtc()};
    cloud::VelmoraAccount account{http, browser, storage, clock, [this] { return origins; }};
    session::AccountModel model{&account};
    // The view factory builds no document view for any session.
    TestPage page{storage, clock,
                  [](session::DocumentSession &,
                     session::Telemetry &,
                     QWidget *) -> DocumentView * { return nullptr; }};
    // Declared last, so it is destroyed first, before the model, account and page its parts point
    // at.
    std::unique_ptr<MainWindow> window;
};

TEST_F(AccountWindow, EveryStateOfTheControl)
{
    // Loading (before the stored credential is read): nothing.
    AccountControl *control = window->findChild<AccountControl *>();
    ASSERT_TRUE(control);
    EXPECT_FALSE(control->isVisible());
    finish(model.start());
    // Reading the stored credential through start is what makes the control appear.
    EXPECT_TRUE(control->isVisible());

    // Signed out.
    QPushButton *signIn = find<QPushButton>("vs-account-btn");
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->text(), QStringLiteral("Sign in"));
    EXPECT_EQ(signIn->toolTip(),
              QStringLiteral("Sign in to Velmora to publish into your workspace"));
    EXPECT_FALSE(find<QLabel>("vs-account-error"));

    // Cancelled while the browser is open: back to "Sign in", no error.
    browser.user = vs::test::User::Nothing;
    click("vs-account-btn");
    // With the browser doing nothing, no redirect ever arrives, so the model stays in signing in
    // until Cancel is pressed.
    ASSERT_TRUE(waitFor(Status::SigningIn));
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.empty(); }));
    QLabel *wait = find<QLabel>("vs-account-wait");
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->text(), QStringLiteral("Waiting for your browser"));
    QPushButton *cancel = find<QPushButton>("vs-account-cancel");
    ASSERT_TRUE(cancel);
    // The cancel control is a push button styled as a link through its class property.
    EXPECT_EQ(cancel->property("class").toString(), QStringLiteral("vs-link"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitFor(Status::SignedOut));
    EXPECT_TRUE(find<QPushButton>("vs-account-btn"));
    EXPECT_FALSE(find<QLabel>("vs-account-error"));

    // A failed sign-in: the alert, with the whole sentence as its tooltip.
    browser.user = vs::test::User::AltersState;
    click("vs-account-btn");
    // The played browser swaps the state in the redirect for another value, so the return fails
    // its security check. The label shows the short text and the tooltip shows the full sentence
    // with the reason.
    ASSERT_TRUE(waitUntil([&] { return model.state().error.has_value(); }));
    QLabel *error = find<QLabel>("vs-account-error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("Sign-in did not finish"));
    EXPECT_EQ(error->toolTip(),
              QStringLiteral("Sign-in did not finish. Sign-in failed a security check (state "
                             "mismatch)."));

    // Signed in.
    browser.user = vs::test::User::SignsIn;
    click("vs-account-btn");
    // This time the browser posts the sign-in form with the e-mail and password SetUp registered,
    // and the redirect it hands over completes the sign-in.
    ASSERT_TRUE(waitFor(Status::SignedIn));
    QPushButton *menuButton = find<QPushButton>("vs-account-menu-button");
    ASSERT_TRUE(menuButton);
    EXPECT_EQ(menuButton->toolTip(), QStringLiteral("Signed in to Acme Works"));
    EXPECT_EQ(find<QLabel>("vs-account-badge")->text(), QStringLiteral("A"));
    EXPECT_EQ(find<QLabel>("vs-account-email")->text(), vs::test::kEmail);
    EXPECT_FALSE(find<QLabel>("vs-account-error"));
}

TEST_F(AccountWindow, TheAccountMenuClosesOnEscapeAndOnAPressOutsideAndSignsOut)
{
    browser.user = vs::test::User::SignsIn;
    finish(model.start());
    // Signs in through the model directly, without the button flow tested above.
    finish(model.signIn());
    ASSERT_EQ(model.state().status, Status::SignedIn);
    AccountControl *control = window->findChild<AccountControl *>();

    // Uses EXPECT, not ASSERT, because the lambda returns a pointer; a missing button yields null,
    // which the caller's ASSERT then catches.
    const auto open = [&]() -> QMenu * {
        QPushButton *button = find<QPushButton>("vs-account-menu-button");
        EXPECT_TRUE(button);
        if (!button)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        waitUntil([&] { return control->menu() && control->menu()->isVisible(); });
        return control->menu();
    };

    QMenu *menu = open();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("Account"));
    EXPECT_EQ(menu->property("class").toString(), QStringLiteral("vs-menu vs-menu-right"));
    QLabel *note = menu->findChild<QLabel *>(QStringLiteral("vs-account-note"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QStringLiteral("Signed in as ") + vs::test::kEmail
                                + QStringLiteral("\nWorkspace: Acme Works"));
    QTest::keyClick(menu, Qt::Key_Escape);
    // The menu counts as closed whether it is gone or only hidden.
    EXPECT_TRUE(waitUntil([&] { return !control->menu() || !control->menu()->isVisible(); }));

    menu = open();
    ASSERT_TRUE(menu);
    // Through the window system, as a real press arrives.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(600, 400));
    // The press lands in the middle of the 1200 by 820 window set in SetUp.
    EXPECT_TRUE(waitUntil([&] { return !control->menu() || !control->menu()->isVisible(); }));

    menu = open();
    ASSERT_TRUE(menu);
    QAction *signOut = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Sign out"))
            signOut = action;
    ASSERT_TRUE(signOut);
    signOut->trigger();
    ASSERT_TRUE(waitFor(Status::SignedOut));
    EXPECT_TRUE(find<QPushButton>("vs-account-btn"));
    // Having no current account after sign-out shows that the stored credential went too, not just
    // the model's state.
    EXPECT_EQ(finish(account.current()), std::nullopt);
}

TEST_F(AccountWindow, AWorkspaceCallAnswering401SignsOutWithItsMessage)
{
    browser.user = vs::test::User::SignsIn;
    finish(model.start());
    finish(model.signIn());
    ASSERT_EQ(model.state().status, Status::SignedIn);
    const QString message
        = QStringLiteral("Your sign-in has expired. Sign in again to open a project.");
    // signInRequired carries the message a workspace call gives on 401. The model signs out, shows
    // the message as the error tooltip and drops the stored credential.
    finish(model.signInRequired(message));
    EXPECT_EQ(model.state().status, Status::SignedOut);
    QLabel *error = find<QLabel>("vs-account-error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->toolTip(), message);
    EXPECT_EQ(finish(account.current()), std::nullopt);
}

TEST_F(AccountWindow, ChangingTheVelmoraServerSignsOut)
{
    browser.user = vs::test::User::SignsIn;
    finish(model.start());
    finish(model.signIn());
    ASSERT_EQ(model.state().status, Status::SignedIn);

    click("vs-settings-button");
    SettingsContent *settings = nullptr;
    // The lambda stores the dialog's content while it polls, so settings is set once the dialog
    // exists.
    ASSERT_TRUE(waitUntil([&] { return (settings = window->findChild<SettingsContent *>()); }));
    drain();
    // The same server again keeps the sign-in.
    settings->serverField()->setText(QString());
    // setText does not emit editingFinished, so the signal is emitted by hand to make the settings
    // act on the field.
    Q_EMIT settings->serverField()->editingFinished();
    drain();
    EXPECT_EQ(model.state().status, Status::SignedIn);

    // A server with another origin signs out and leaves no current account.
    settings->serverField()->setText(QStringLiteral("https://velmora.other.example"));
    Q_EMIT settings->serverField()->editingFinished();
    EXPECT_TRUE(waitFor(Status::SignedOut));
    EXPECT_EQ(finish(account.current()), std::nullopt);
}

} // namespace
} // namespace vs::ui::test
