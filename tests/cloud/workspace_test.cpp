// Workspace projects against a running service on loopback: the home
// screen's list, opening a project with its link data, project links from
// the host, an expired sign-in, cloud baselines, epics and the recovery copy
// that only its own account is offered.

#include "cloud/serviceworkspace.h"
#include "host/networkhttp.h"
#include "host/testing/fakehostadapter.h"
#include "service/oauthstore.h"
#include "service/store.h"
#include "session/documentsession.h"
#include "session/errorlog.h"
#include "session/localstorage.h"
#include "session/projectlinks.h"
#include "ui/compare/baselinesdialog.h"
#include "ui/frame/workspacesection.h"
#include "ui/gantt/ganttview.h"
#include "ui/gantt/taskgrid.h"
#include "ui/mainwindow.h"

#include "../session/support.h"
#include "../support/serviceprocess.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vs::cloud::test {
namespace {

using session::AccountSession;
using session::test::drain;
using session::test::finish;
using session::test::waitUntil;

// Two tasks under the project's own summary, the second after the first.
QByteArray plan(const QString &name)
{
    // Fills both %1 slots, the project name and its summary task's name, from one HTML-escaped
    // argument. The task with UID 1 is "Piles", which the epic and rename steps below refer to.
    // "Deck" has UID 7 but ID 2, so anything that keyed it by row number instead of UID would miss
    // it.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project">
  <Name>%1</Name>
  <StartDate>2027-03-01T08:00:00</StartDate>
  <Tasks>
    <Task><UID>0</UID><ID>0</ID><Name>%1</Name><OutlineLevel>0</OutlineLevel><Summary>1</Summary></Task>
    <Task><UID>1</UID><ID>1</ID><Name>Piles</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-03-01T08:00:00</Start><Finish>2027-03-05T17:00:00</Finish><Duration>PT40H0M0S</Duration></Task>
    <Task><UID>7</UID><ID>2</ID><Name>Deck</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-03-08T08:00:00</Start><Finish>2027-03-12T17:00:00</Finish><Duration>PT40H0M0S</Duration>
      <PredecessorLink><PredecessorUID>1</PredecessorUID><Type>1</Type></PredecessorLink></Task>
  </Tasks>
</Project>
)")
        .arg(name.toHtmlEscaped())
        .toUtf8();
}

// Who the account says is signed in; signing in always succeeds as `who`.
class FixedAccount : public session::AccountService
{
public:
    // The session that current() and signIn() hand back; tests change its email, then sign out and
    // in again, to switch person.
    AccountSession who;
    // False makes current() report nobody signed in; signIn() sets it back to true and signOut()
    // clears it.
    bool signedIn = true;

    QCoro::Task<std::optional<AccountSession>> current() override
    {
        // Built into a local before co_return, so the coroutine returns a copy and the member
        // stays intact.
        const auto session = signedIn ? std::optional<AccountSession>(who) : std::nullopt;
        co_return session;
    }
    // Never yields the SignInFailure alternative, so every sign-in attempt succeeds as `who`.
    QCoro::Task<std::variant<AccountSession, session::SignInFailure>> signIn() override
    {
        signedIn = true;
        const AccountSession session = who; // QCoro would move from the member
        co_return session;
    }
    // Has nothing to cancel because signIn() finishes at once.
    QCoro::Task<> cancelSignIn() override { co_return; }
    QCoro::Task<> signOut() override
    {
        signedIn = false;
        co_return;
    }
};

// Sends workspace calls with a bearer token the service issued.
class BearerAccount : public AccountFacade
{
public:
    // Keeps a reference to the facility, which must outlive this object; in the fixture `network`
    // is declared before `bearer`, so it is built first and destroyed last.
    explicit BearerAccount(host::HttpFacility &http)
        : m_http(http)
    {}
    // Read on every fetch, so assigning a new value between calls switches the identity of the
    // next request; the expired-sign-in test sets a value the service never issued.
    QString token;
    QCoro::Task<host::Result<host::HttpResponse>> fetch(host::HttpRequest request) override
    {
        // `request` is taken by value, so the header goes on this call's copy only and does not
        // pile up across calls.
        request.headers.append(
            qMakePair(QByteArray("Authorization"), "Bearer " + token.toLatin1()));
        // The facility's result, success or failure, is passed back as it is, with no retry.
        auto answer = co_await m_http.send(request);
        co_return answer;
    }

private:
    host::HttpFacility &m_http;
};

// Each test starts a fresh service with two organisations, one imported project in each, and a
// token for a manager of the first.
class WorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The service log is printed only on failure; an ASSERT here ends SetUp alone, which is
        // why the window fixture checks HasFatalFailure afterwards.
        ASSERT_TRUE(service.start()) << service.log().toStdString();
        service::DatabaseTarget target;
        target.sqliteFile = service.databaseFile();
        // Store::open reports only an error, so an empty result means success; `opened->` is
        // evaluated only when the assertion fails.
        const auto opened = service::Store::open(store, target);
        ASSERT_FALSE(opened) << opened->toStdString();
        // The admin command's output is kept as the organisation id, so the organisations must
        // exist before any user or project that names them.
        acme = admin({QStringLiteral("org"), QStringLiteral("add"), QStringLiteral("Acme Works")});
        birch = admin({QStringLiteral("org"), QStringLiteral("add"), QStringLiteral("Birch")});
        annToken = userToken(acme, QStringLiteral("ann@acme.example"));
        bearer.token = annToken;
        harbour = importPlan(QStringLiteral("Harbour"), acme);
        quay = importPlan(QStringLiteral("Quay"), birch);
        // `network`'s filter reads the `origins` member through `this` on every request, so
        // assigning it here also governs calls made later.
        origins = *originsOfServer(service.origin());
        client.setOrigins(origins);
        // Matches the organisation id and email that ann's token was issued for, so the account
        // model and the bearer token agree on who is signed in.
        account.who = AccountSession{acme, QStringLiteral("Acme Works"),
                                     QStringLiteral("ann@acme.example")};
    }

    // EXPECT rather than ASSERT lets the test go on; a failed command yields an empty string.
    QString admin(const QStringList &arguments, const QByteArray &input = {})
    {
        const auto out = service.admin(arguments, input);
        EXPECT_TRUE(out) << arguments.join(u' ').toStdString();
        return out.value_or(QString());
    }
    // A manager of `org`, signed in: a bearer token issued for them.
    QString userToken(const QString &org, const QString &email)
    {
        // Adds the user as a manager of `org`, writing the password to the command's input with a
        // trailing newline.
        const QString user
            = admin({QStringLiteral("user"), QStringLiteral("add"), email, QStringLiteral("--org"),
                     org, QStringLiteral("--role"), QStringLiteral("manager")},
                    "a long enough password\n");
        // Works on the fixture's own Store opened on the service's database file, so the service
        // can check the client and token written here.
        service::OAuthStore oauth(store);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Registers a new OAuth client on every call, so each user gets a client of their own.
        const QString clientId = oauth.addClient(QStringLiteral("Velmora Schedule"),
                                                 {QStringLiteral("velmora-schedule://oauth")},
                                                 QStringLiteral("schedule"), now);
        // The expiry is an hour after the real current time, not the ManualClock's, so the token
        // stays valid however far the test advances `clock`.
        return oauth.issueToken(service::OAuthStore::newSecret(), clientId, user,
                                QStringLiteral("schedule"), now.addSecs(3600).toMSecsSinceEpoch());
    }
    QString importPlan(const QString &name, const QString &org, const QStringList &extra = {})
    {
        // The pre-increment gives each import its own file, plan-1.xml, plan-2.xml and so on, in
        // the temporary folder.
        QFile file(folder.filePath(QStringLiteral("plan-%1.xml").arg(++m_imported)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(plan(name));
        file.close();
        // `extra` is appended to the command, for example {"--status", "PLANNING"}.
        return admin(QStringList{QStringLiteral("project"), QStringLiteral("import"),
                                 file.fileName(), QStringLiteral("--org"), org}
                     + extra);
    }
    // Every session is wired to the one shared workspace and account model, so several sessions
    // can exist together and see the same sign-in.
    std::unique_ptr<session::DocumentSession> makeSession()
    {
        auto made = std::make_unique<session::DocumentSession>(host, clock, telemetry, converter);
        made->setWorkspace(&workspace, &accountModel);
        return made;
    }

    vs::test::ServiceProcess service;
    service::Store store;
    QString acme, birch, harbour, quay, annToken;
    int m_imported = 0;
    QTemporaryDir folder;
    // Members are built in declaration order: `origins` before `network`, `network` before
    // `bearer` and `client`, `client` before `workspace`, and `account` before `accountModel`,
    // each of which takes the one before it.
    Origins origins;
    host::NetworkHttpFacility network{
        [this](const QUrl &url) { return httpAllowed(origins, url); }};
    // Time stands still at 16 December 2026, 09:00, and moves only when a test calls
    // clock.advance.
    session::ManualClock clock{QDateTime(QDate(2026, 12, 16), QTime(9, 0))};
    BearerAccount bearer{network};
    // The device-id callback always returns "desk-7".
    ServiceClient client{network, clock, origins, [] { return QStringLiteral("desk-7"); }, bearer};
    ServiceWorkspace workspace{client};
    session::NoConverter converter;
    FixedAccount account;
    session::AccountModel accountModel{&account};
    host::FakeHostAdapter host;
    session::RecordingTelemetry telemetry;
};

class WorkspaceWindow : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // Skips building a window when the base SetUp has already failed an assertion.
        if (HasFatalFailure())
            return;
        // The window creates its session through makeSession() and shows each document in a
        // GanttView.
        window = std::make_unique<ui::MainWindow>(ui::WindowParts{
            host, clock, telemetry, errorLog, [this] { return makeSession(); },
            [](session::DocumentSession &s, session::Telemetry &t,
               QWidget *parent) -> ui::DocumentView * { return new ui::GanttView(s, t, parent); },
            &accountModel});
        window->resize(1400, 800);
        window->show();
    }
    // The window is dropped first and queued events are drained while host, service and the other
    // base members still exist.
    void TearDown() override
    {
        window.reset();
        drain();
    }

    session::DocumentSession &session() { return *window->session(); }
    std::optional<QString> pref(const QString &key)
    {
        // Gives nullopt when reading the preference fails, so it compares unequal to any expected
        // string.
        const auto value = finish(host.prefGet(key));
        return value.ok() ? value.value() : std::nullopt;
    }
    ui::WorkspaceSection *section() { return window->findChild<ui::WorkspaceSection *>(); }
    QStringList rowNames()
    {
        QStringList names;
        for (QPushButton *row : section()->rows())
            names << row->accessibleName();
        return names;
    }
    QString sectionMessage()
    {
        auto *message = section()->findChild<QLabel *>(QStringLiteral("vs-workspace-message"));
        // Returns an empty string while the message label is hidden, so a stale text is never
        // reported.
        return message->isVisible() ? message->text() : QString();
    }
    // Waits for an open document whose file name matches, since opening finishes asynchronously.
    bool openAs(const QString &name)
    {
        return waitUntil([&] {
            return session().state().status == session::Status::Open
                   && session().state().doc->file.name == name;
        });
    }
    QString link(const QString &project, const QString &org = {})
    {
        return QStringLiteral("velmora-schedule://project/") + project
               + (org.isEmpty() ? QString() : QStringLiteral("?org=") + org);
    }
    // Runs the action of every entry with this id in every menu whose id is "plan".
    void chooseFromPlanMenu(const QString &id)
    {
        for (const ui::Menu &menu : window->menus())
            if (menu.id == QLatin1String("plan"))
                for (const ui::MenuEntry &entry : menu.entries)
                    if (entry.id == id)
                        entry.action();
    }
    QStringList headers()
    {
        // The cast holds because the window's view factory always builds a GanttView.
        auto *gantt = static_cast<ui::GanttView *>(window->documentView());
        QAbstractItemModel *model = gantt->grid()->gridModel();
        QStringList out;
        for (int c = 0; c < model->columnCount(); ++c)
            out << model->headerData(c, Qt::Horizontal).toString();
        return out;
    }

    // Declared before `storage`, and `storage` before `errorLog`, because each is built from the
    // one before it.
    QTemporaryDir logFolder;
    session::LocalStorage storage{logFolder.path()};
    session::ErrorLog errorLog{storage};
    std::unique_ptr<ui::MainWindow> window;
};

TEST_F(WorkspaceWindow, TheHomeScreenListsTheWorkspaceAndOpensAProjectWithItsLinks)
{
    // A second Acme project; sorted by name it lands before Harbour, and Birch's Quay stays out of
    // the list, giving the count of 2 in the title.
    importPlan(QStringLiteral("Annex / east"), acme);
    // The epic covers task UID 1 of Harbour.
    admin({QStringLiteral("epic"), QStringLiteral("add"), QStringLiteral("--project"), harbour,
           QStringLiteral("--name"), QStringLiteral("Foundations"), QStringLiteral("--tasks"),
           QStringLiteral("1")});
    // Starting the account model signs in as `account.who`, which fills the home screen.
    finish(accountModel.start());
    ASSERT_TRUE(waitUntil([&] { return section()->rows().size() == 2; }));
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Annex / east"), QStringLiteral("Harbour")}))
        << "only this workspace's projects, by name";
    auto *title = section()->findChildren<QLabel *>().first();
    EXPECT_EQ(title->text(), QStringLiteral("Projects in Acme Works (2)"));
    // Index 1 is Harbour because the rows are sorted by name.
    QPushButton *harbourRow = section()->rows().at(1);
    EXPECT_EQ(harbourRow->toolTip(), QStringLiteral("Open Harbour as a schedule"));

    harbourRow->click();
    ASSERT_TRUE(openAs(QStringLiteral("Harbour.xml")));
    const session::OpenDocument &doc = *session().state().doc;
    EXPECT_TRUE(doc.linked());
    EXPECT_EQ(doc.workspaceLink->projectId, harbour);
    EXPECT_EQ(doc.file.path, QStringLiteral("velmora-workspace://project/") + harbour);
    // The last telemetry event is expected to be the open itself.
    const auto &opened = telemetry.events.back();
    EXPECT_EQ(opened.name, QStringLiteral("schedule_workspace_project_opened"));
    EXPECT_EQ(opened.properties.value(QStringLiteral("linked")).toBool(), true);
    // The workspace's epics give the grid its Epic column.
    ASSERT_TRUE(waitUntil([&] {
        return !headers().filter(QRegularExpression(QStringLiteral("^Epic\\b"))).isEmpty();
    }));
    const auto epics = session().epics();
    ASSERT_TRUE(epics);
    EXPECT_EQ(epics->byTask.size(), 1u);
    // byTask is keyed by task UID string, so "1" is Piles.
    EXPECT_EQ(epics->names.at(epics->byTask.at("1")), QStringLiteral("Foundations"));
}

TEST_F(WorkspaceWindow, ALongListOffersSearchStatusAndSortAndRemembersTheChoice)
{
    // Three ACTIVE entries here plus Harbour, imported without a status, make the expected "Active
    // (4)"; eight imports plus Harbour give 9 rows.
    const char *statuses[] = {"ACTIVE", "PLANNING", "ON_HOLD",  "COMPLETED",
                              "ACTIVE", "ACTIVE",   "PLANNING", "CANCELLED"};
    int n = 0;
    for (const char *status : statuses)
        importPlan(QStringLiteral("Site %1").arg(++n), acme,
                   {QStringLiteral("--status"), QString::fromLatin1(status)});
    finish(accountModel.start());
    ASSERT_TRUE(waitUntil([&] { return section()->rows().size() == 9; }));
    auto *status = section()->findChild<QComboBox *>(QStringLiteral("vs-workspace-status"));
    auto *sort = section()->findChild<QComboBox *>(QStringLiteral("vs-workspace-sort"));
    auto *search = section()->findChild<QLineEdit *>(QStringLiteral("vs-workspace-search"));
    ASSERT_TRUE(status->isVisible());
    QStringList entries;
    for (int i = 0; i < status->count(); ++i)
        entries << status->itemText(i);
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("All statuses (9)"), QStringLiteral("Active (4)"),
                           QStringLiteral("Planning (2)"), QStringLiteral("On hold (1)"),
                           QStringLiteral("Completed (1)"), QStringLiteral("Cancelled (1)")}));

    // Index 2 is "Planning (2)"; setCurrentIndex does not emit `activated`, so the signal is sent
    // by hand as a user choice would send it.
    status->setCurrentIndex(2);
    Q_EMIT status->activated(2);
    // Sites 2 and 7 are the two PLANNING entries, at positions 2 and 7 of the array.
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Site 2"), QStringLiteral("Site 7")}));
    // Sort index 1 orders names descending and is stored as "nameDesc".
    sort->setCurrentIndex(1);
    Q_EMIT sort->activated(1);
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Site 7"), QStringLiteral("Site 2")}));
    // Preferences are written asynchronously, so the test waits for both.
    ASSERT_TRUE(waitUntil([&] {
        return pref(session::kPrefProjectSort) == QStringLiteral("nameDesc")
               && pref(session::kPrefProjectStatus) == QStringLiteral("PLANNING");
    }));

    // Typing keeps the focus in the field while the rows follow.
    search->setFocus();
    // "zz" matches no project name, which brings up the empty-result message.
    QTest::keyClicks(search, QStringLiteral("zz"));
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(sectionMessage(), QStringLiteral("No project matches."));
    // Clicking "Show all projects" is expected to clear the search text and restore all 9 rows.
    for (QPushButton *button : section()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Show all projects"))
            button->click();
    EXPECT_EQ(rowNames().size(), 9);
    EXPECT_TRUE(search->text().isEmpty());
}

TEST_F(WorkspaceWindow, ALinkWaitsForSignInAndIsCheckedAgainstTheWorkspace)
{
    // Signed out before start, so the account model comes up with nobody.
    account.signedIn = false;
    finish(accountModel.start());
    // While signed out the link is held rather than opened.
    host.deliverLink(link(harbour, acme));
    drain();
    EXPECT_EQ(session().state().status, session::Status::Home) << "nothing opens signed out";

    // Signing in releases the held link, which then opens Harbour.
    finish(accountModel.signIn());
    ASSERT_TRUE(openAs(QStringLiteral("Harbour.xml")));

    // A link naming another organisation and a link to a project outside the workspace are refused
    // with different messages.
    const struct
    {
        const char *name;
        QString url;
        QString message;
    } refused[] = {
        {"another organisation's link", link(harbour, birch),
         QStringLiteral("That link is for a different workspace. You are signed in to Acme "
                        "Works.")},
        {"a project of another workspace", link(quay),
         QStringLiteral("That project is not in this workspace, or you do not have access to "
                        "it.")},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        host.deliverLink(c.url);
        ASSERT_TRUE(waitUntil([&] { return session().state().status == session::Status::Error; }));
        EXPECT_EQ(session().state().message, c.message);
        // A refused link reports the generic name "Velmora project" rather than any project's own
        // name.
        EXPECT_EQ(session().state().file.name, QStringLiteral("Velmora project"));
        // Dismissing the error returns to the document that was open before.
        session().dismissError();
        EXPECT_EQ(session().state().doc->file.name, QStringLiteral("Harbour.xml"))
            << "back to the open schedule";
    }

    // Two links in quick succession: only the last one opens.
    const QString annex = importPlan(QStringLiteral("Annex"), acme);
    // The link handler is a child object of the session and is fed directly to deliver two links
    // back to back.
    auto *links = session().findChild<session::ProjectLinks *>();
    ASSERT_NE(links, nullptr);
    // The Quay link would fail, but the Annex link overtakes it; the drain afterwards shows no
    // error from the first one.
    links->receive(link(quay));
    links->receive(link(annex));
    ASSERT_TRUE(openAs(QStringLiteral("Annex.xml")));
    drain();
    EXPECT_EQ(session().state().status, session::Status::Open)
        << "the overtaken link showed no failure";
}

TEST_F(WorkspaceWindow, AnExpiredSignInWhileOpeningSignsOut)
{
    finish(accountModel.start());
    // A token the service never issued makes the open fail as an expired sign-in.
    bearer.token = QStringLiteral("expired");
    const session::WorkspaceProject project{harbour, QStringLiteral("Harbour"), {}, {}, {}};
    finish(session().openWorkspaceProject(project));
    // Once the open task has finished, the session already shows the error; the sign-out follows
    // asynchronously.
    ASSERT_EQ(session().state().status, session::Status::Error);
    ASSERT_TRUE(waitUntil(
        [&] { return accountModel.state().status == session::AccountState::Status::SignedOut; }));
    // The account model's sign-out error carries the same text as the session's error.
    EXPECT_EQ(accountModel.state().error, session().state().message);
    EXPECT_FALSE(session().state().message.isEmpty());
}

TEST_F(WorkspaceWindow, ABaselineTakenInVelmoraIsComparedWithThePlanHere)
{
    finish(accountModel.start());
    const session::WorkspaceProject project{harbour, QStringLiteral("Harbour"), {}, {}, {}};
    finish(session().openWorkspaceProject(project));
    ASSERT_TRUE(openAs(QStringLiteral("Harbour.xml")));
    // Opens the baselines dialog through the "baselines" entry of the plan menu.
    chooseFromPlanMenu(QStringLiteral("baselines"));
    ui::BaselinesDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = window->findChild<ui::BaselinesDialog *>()); }));
    QWidget *panel = reinterpret_cast<QWidget *>(dialog->panel());
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel *label : panel->findChildren<QLabel *>())
            if (label->text()
                == QStringLiteral("No baselines have been taken of this project yet."))
                return true;
        return false;
    }));

    // The name field is prefilled with a default name that begins "Baseline ".
    auto *name = panel->findChild<QLineEdit *>(QStringLiteral("vs-baseline-name"));
    EXPECT_TRUE(name->text().startsWith(QStringLiteral("Baseline ")));
    // The colon is expected to be dropped from the comparison file name, which becomes "Before the
    // piling.xml".
    name->setText(QStringLiteral("Before: the piling"));
    panel->findChild<QPushButton *>(QStringLiteral("vs-baseline-take"))->click();
    QPushButton *compare = nullptr;
    // The compare button exists only after the service has stored a baseline.
    ASSERT_TRUE(waitUntil([&] {
        compare = panel->findChild<QPushButton *>(QStringLiteral("vs-baseline-compare"));
        return compare != nullptr;
    }));
    EXPECT_TRUE(name->text().startsWith(QStringLiteral("Baseline "))) << "the name starts over";
    compare->click();
    // Comparing loads the baseline and closes the dialog, so both are waited for.
    ASSERT_TRUE(waitUntil([&] {
        return session().comparison().status == session::Comparison::Status::Loaded
               && !window->findChild<ui::BaselinesDialog *>();
    }));
    EXPECT_EQ(session().comparison().file.name, QStringLiteral("Before the piling.xml"));
    EXPECT_TRUE(session().comparison().file.path.startsWith(QStringLiteral("velmora-baseline://")));
    QStringList names;
    for (const auto &event : telemetry.events)
        names << event.name;
    EXPECT_TRUE(names.contains(QStringLiteral("schedule_baseline_captured")));
    EXPECT_TRUE(names.contains(QStringLiteral("schedule_baseline_compared")));
}

TEST_F(WorkspaceTest, ARecoveryCopyIsOfferedOnlyToTheAccountItWasWrittenUnder)
{
    // Uses no window; sessions are created and destroyed directly to mimic a program quitting and
    // starting again.
    finish(accountModel.start());
    const session::WorkspaceProject project{harbour, QStringLiteral("Harbour"), {}, {}, {}};
    {
        auto first = makeSession();
        finish(first->openWorkspaceProject(project));
        ASSERT_EQ(first->state().status, session::Status::Open);
        // Renames task UID 1 without saving, so the edit exists only locally.
        first->edit(edit::EditOp{edit::Rename{"1", "Piles, driven"}});
        // Advancing the manual clock by the recovery delay is what allows the recovery copy to be
        // written.
        clock.advance(session::kRecoveryDelayMs);
        // The recovery key combines the document path, organisation id and email, so another
        // person gets a different key.
        ASSERT_TRUE(waitUntil([&] {
            return host
                .recoveryBytes(session::workspaceRecoveryKey(first->state().doc->file.path, acme,
                                                             QStringLiteral("ann@acme.example")))
                .has_value();
        }));
        // The program ends here with the edit unsent; the copy stays.
    }

    // Another person of the same workspace opening the project is not offered it.
    bearer.token = userToken(acme, QStringLiteral("bob@acme.example"));
    // Signing out and in again makes the account model read the new `who`.
    account.who.email = QStringLiteral("bob@acme.example");
    finish(accountModel.signOut());
    finish(accountModel.signIn());
    {
        auto other = makeSession();
        finish(other->openWorkspaceProject(project));
        drain();
        // Bob's session finds no recovery copy and does not offer the recover dialog.
        EXPECT_FALSE(other->state().doc->recovery);
        EXPECT_NE(other->state().dialog, session::kDialogRecover);
    }

    // The same account is, and gets its edit and links back.
    bearer.token = annToken;
    // The test expects ann's copy, stored under the trimmed lowercase address, to be offered for
    // this address with spaces and capitals.
    account.who.email = QStringLiteral(" Ann@Acme.example ");
    finish(accountModel.signOut());
    finish(accountModel.signIn());
    const QString annKey
        = session::workspaceRecoveryKey(QStringLiteral("velmora-workspace://project/") + harbour,
                                        acme, QStringLiteral("ann@acme.example"));
    ASSERT_TRUE(host.recoveryBytes(annKey)) << "the other account left the copy alone";
    auto same = makeSession();
    finish(same->openWorkspaceProject(project));
    // On failure prints status, message and dialog to show how far the open got.
    ASSERT_TRUE(waitUntil([&] { return same->state().dialog == session::kDialogRecover; }))
        << int(same->state().status) << same->state().message.toStdString() << " dialog "
        << same->state().dialog.toStdString();
    // Recovery restores the rename, and since it was never sent the document counts as unsaved.
    finish(same->recover());
    const session::OpenDocument &doc = *same->state().doc;
    EXPECT_TRUE(same->hasUnsavedChanges());
    const auto &tasks = doc.project()->tasks;
    EXPECT_TRUE(std::any_of(tasks.cbegin(), tasks.cend(), [](const auto &task) {
        return task->uid == "1" && task->name == "Piles, driven";
    }));
    // The recovered document still carries its workspace link.
    EXPECT_TRUE(doc.linked()) << "the link came back with the copy";
}

} // namespace
} // namespace vs::cloud::test
