// The verification window as the application builds it: the real web view on
// the real service's bridge page, reached through the real host command, and
// a conversion that needs the check opening the plan or going back quietly.

#include "cloud/captcha.h"
#include "cloud/client.h"
#include "cloud/serviceconverter.h"
#include "host/captcha.h"
#include "host/host.h"
#include "host/networkhttp.h"
#include "host/testing/fakehostadapter.h"
#include "mspdi/csv.h"
#include "mspdi/reader.h"
#include "session/documentsession.h"
#include "ui/captcha/captchawindow.h"

#include "../support/serviceprocess.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vs::cloud::test {
namespace {

// The web view's first start takes a few seconds on a loaded machine.
template<typename Pred>
bool waitUntil(Pred done, int ms = 60000)
{
    // Pumps the event loop in slices of at most 20 ms, so the web view, network replies and
    // coroutine continuations can advance on this thread. Returns false once the deadline passes
    // with done() still false, and leaves it to the caller's assertion to report that.
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Drives a QCoro task to its end on the test thread. The continuation stores the value, and
// waitUntil pumps events until the value arrives. If the wait times out, the optional comes back
// empty, which callers assert against.
template<typename T>
std::optional<T> finish(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    // The continuation captures result by reference, so the wait below must finish before this
    // frame returns; done is kept in scope for the same span.
    auto done = std::move(task).then([&](T value) { result = std::move(value); });
    waitUntil([&] { return result.has_value(); });
    return result;
}

// Picks the first shown top-level widget named "captcha". Returns null when none is visible, or
// when that widget is not a QWebEngineView, because qobject_cast then yields null.
QWebEngineView *captchaWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("captcha") && window->isVisible())
            return qobject_cast<QWebEngineView *>(window);
    return nullptr;
}

// Counts shown captcha windows. The comparison adds 1 or 0, so two shown windows give 2. The tests
// use this to check that a finished check leaves none and that a second check leaves exactly one.
int captchaWindows()
{
    int count = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        count += window->objectName() == QLatin1String("captcha") && window->isVisible();
    return count;
}

// The bridge page has loaded in the window and its "Cancel" link is there.
bool bridgeShown(QWebEngineView *view)
{
    // The title and the path must both match, so a window still loading or showing another page
    // does not count; a null view answers false.
    return view && view->title() == QStringLiteral("Confirm you are a person")
           && view->url().path() == QStringLiteral("/captcha-bridge");
}

// Where a return would land if it left the window for the operating system,
// as deep links do.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL of the program's scheme that was handed to QDesktopServices during a test, in the
    // order it arrived; TearDown expects the list to be empty.
    QList<QUrl> caught;
public Q_SLOTS:
    // setUrlHandler names this method by string, so it must stay a slot with this exact signature.
    void catchLink(const QUrl &url) { caught.append(url); }
};

class CaptchaWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts a service process with the captcha-difficulty option set to 500. If it does not
        // start, the test fails and prints the process log.
        ASSERT_TRUE(quick.start({QStringLiteral("--captcha-difficulty"), QStringLiteral("500")}))
            << quick.log().toStdString();
        site = quick.origin();
        // The window factory reads site through the captured this on every call. That lets
        // VerifiedConversion::open point later windows at the service it was given.
        ui::registerCaptchaWindow([this] { return site; });
        // Sends any attempt to open the program's scheme to links rather than to the operating
        // system.
        QDesktopServices::setUrlHandler(QStringLiteral("velmora-schedule"), &links, "catchLink");
    }

    void TearDown() override
    {
        // Deletes captcha windows whether shown or hidden, so none of them carries over into the
        // next test.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("captcha"))
                delete window;
        // The hold and tamper scripts live on the shared default profile; clearing them here keeps
        // them from reaching later tests' pages.
        QWebEngineProfile::defaultProfile()->scripts()->clear();
        // Unregisters the window maker that SetUp installed, before the fixture and its site
        // member go away.
        host::setCaptchaWindowMaker({});
        QDesktopServices::unsetUrlHandler(QStringLiteral("velmora-schedule"));
        // No return ever reached the operating system's handler of the scheme.
        EXPECT_TRUE(links.caught.isEmpty());
    }

    // Holds the bridge's script before it asks for a challenge, so the check
    // can only end by the user's hand, whatever number it would have found.
    static void holdTheCheck()
    {
        QWebEngineScript hold;
        hold.setName(QStringLiteral("hold"));
        // Injecting at document creation in the main world puts the replaced fetch in place before
        // the bridge page's own script runs.
        hold.setInjectionPoint(QWebEngineScript::DocumentCreation);
        hold.setWorldId(QWebEngineScript::MainWorld);
        // A fetch whose URL ends in /challenge gets a promise that never settles, so the page
        // waits forever. Every other request goes to the real fetch.
        hold.setSourceCode(QStringLiteral(R"(
            const realFetch = window.fetch;
            window.fetch = (url, init) => String(url).endsWith('/challenge')
                ? new Promise(() => {}) : realFetch(url, init);)"));
        // Stays installed until TearDown clears the profile's scripts, so every bridge page the
        // test opens after this call is held.
        QWebEngineProfile::defaultProfile()->scripts()->insert(hold);
    }

    QString bridgeOf(const vs::test::ServiceProcess &service)
    {
        // Unwraps the optional from originsOfServer without checking it, so the service's origin
        // must give a value.
        return bridgeAddress(*originsOfServer(service.origin()));
    }

    // The token the service's init takes, as the conversion sends it.
    int init(const vs::test::ServiceProcess &service, const QString &token)
    {
        // Posts {"captchaToken": token} as JSON to the service's init endpoint, the way the
        // conversion sends it.
        QNetworkRequest request(
            QUrl(service.origin() + QStringLiteral("/api/public/schedule/init")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply = network.post(
            request, QJsonDocument(QJsonObject{{QStringLiteral("captchaToken"), token}}).toJson());
        // If this wait times out, the reply has no status attribute yet, so the function returns 0
        // rather than an HTTP code.
        waitUntil([&] { return reply->isFinished(); });
        // deleteLater only takes effect on a later turn of the event loop, so reading the
        // attribute on the next line is still valid.
        reply->deleteLater();
        // Gives 0 when the reply carries no HTTP status.
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    QTemporaryDir folder;
    // Members are built in declaration order, so the temporary folder exists before the host
    // places its config and data folders inside it, and the host exists before captcha takes its
    // dispatcher.
    host::Host host{host::Locations{folder.path() + QStringLiteral("/config"),
                                    folder.path() + QStringLiteral("/data")}};
    host::ChannelCaptchaHost captcha{host.dispatcher()};
    vs::test::ServiceProcess quick;
    QString site;
    QNetworkAccessManager network;
    LinkCatcher links;
};

TEST_F(CaptchaWindow, TheBridgeSolvedInTheWindowGivesATokenTheServiceTakes)
{
    // A real solve in the window on the fixture's service, run to completion.
    const auto answer = finish(solveCaptcha(captcha, bridgeOf(quick)));
    ASSERT_TRUE(answer);
    const QString *token = std::get_if<QString>(&*answer);
    // On failure, prints the CaptchaError message, or "cancelled" when the answer holds neither a
    // token nor an error.
    ASSERT_TRUE(token) << (std::holds_alternative<CaptchaError>(*answer)
                               ? std::get<CaptchaError>(*answer).message.toStdString()
                               : "cancelled");
    EXPECT_FALSE(token->isEmpty());
    // The window closes by itself once a token comes back.
    EXPECT_TRUE(waitUntil([] { return captchaWindows() == 0; }));
    // The service accepts the token the first time and refuses the same token the second time, so
    // each token works only once.
    EXPECT_EQ(init(quick, *token), 200);
    EXPECT_EQ(init(quick, *token), 403);
}

TEST_F(CaptchaWindow, ARefusedSolutionEndsInTheFailureSentence)
{
    // The page's script as a tampered one would send it: a number that is
    // not the answer. The service refuses it and the page returns the error.
    QWebEngineScript tamper;
    tamper.setName(QStringLiteral("wrong-number"));
    tamper.setInjectionPoint(QWebEngineScript::DocumentCreation);
    tamper.setWorldId(QWebEngineScript::MainWorld);
    // Adds 1 to the number in the /verify request body before it is sent, so the service receives
    // a wrong answer. All other requests pass through unchanged.
    tamper.setSourceCode(QStringLiteral(R"(
        const realFetch = window.fetch;
        window.fetch = (url, init) => {
            if (String(url).endsWith('/verify')) {
                const body = JSON.parse(init.body);
                body.number = body.number + 1;
                init.body = JSON.stringify(body);
            }
            return realFetch(url, init);
        };)"));
    // Sits on the default profile until TearDown clears it, so it affects only this test's pages.
    QWebEngineProfile::defaultProfile()->scripts()->insert(tamper);

    // The refusal has to come back as a CaptchaError carrying the user-facing sentence, not as a
    // cancellation.
    const auto answer = finish(solveCaptcha(captcha, bridgeOf(quick)));
    ASSERT_TRUE(answer);
    ASSERT_TRUE(std::holds_alternative<CaptchaError>(*answer));
    EXPECT_EQ(std::get<CaptchaError>(*answer).message,
              QStringLiteral("The check that you are a person did not pass. Try again."));
    EXPECT_TRUE(waitUntil([] { return captchaWindows() == 0; }));
}

TEST_F(CaptchaWindow, TheCancelLinkAndClosingTheWindowCancel)
{
    // Without the hold, the check could finish by itself before the cancel link or the close gets
    // a chance to act.
    holdTheCheck();
    {
        SCOPED_TRACE("the Cancel link");
        auto task = solveCaptcha(captcha, bridgeOf(quick));
        std::optional<CaptchaAnswer> answer;
        // The task is moved into the continuation, and done keeps it alive until the end of this
        // scope.
        auto done = std::move(task).then([&](CaptchaAnswer value) { answer = value; });
        ASSERT_TRUE(waitUntil([] { return bridgeShown(captchaWindow()); }));
        // The window opens at 440 by 560 pixels, with the bridge page's title as its window title.
        EXPECT_EQ(captchaWindow()->size(), QSize(440, 560));
        EXPECT_EQ(captchaWindow()->windowTitle(), QStringLiteral("Confirm you are a person"));
        // Clicks the page's element with id "cancel", as the user would.
        captchaWindow()->page()->runJavaScript(
            QStringLiteral("document.getElementById('cancel').click()"));
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_TRUE(std::holds_alternative<CaptchaCancelledError>(*answer));
        EXPECT_TRUE(waitUntil([] { return captchaWindows() == 0; }));
    }
    {
        SCOPED_TRACE("the window closed by hand");
        auto task = solveCaptcha(captcha, bridgeOf(quick));
        std::optional<CaptchaAnswer> answer;
        auto done = std::move(task).then([&](CaptchaAnswer value) { answer = value; });
        ASSERT_TRUE(waitUntil([] { return bridgeShown(captchaWindow()); }));
        // Closes the window the way a user closing it by hand would, rather than through the page.
        captchaWindow()->close();
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_TRUE(std::holds_alternative<CaptchaCancelledError>(*answer));
    }
}

TEST_F(CaptchaWindow, ASecondCheckClosesTheFirstWindow)
{
    holdTheCheck();
    std::optional<CaptchaAnswer> first;
    // Both continuations write into locals, so the test must not return while either check is
    // still pending.
    auto firstDone
        = solveCaptcha(captcha, bridgeOf(quick)).then([&](CaptchaAnswer value) { first = value; });
    ASSERT_TRUE(waitUntil([] { return bridgeShown(captchaWindow()); }));
    // The QPointer turns null once the first window is deleted, which the wait below relies on.
    QPointer<QWebEngineView> firstWindow = captchaWindow();

    std::optional<CaptchaAnswer> second;
    auto secondDone
        = solveCaptcha(captcha, bridgeOf(quick)).then([&](CaptchaAnswer value) { second = value; });
    // Starting the second check cancels the first one, and the first resolves as cancelled.
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(std::holds_alternative<CaptchaCancelledError>(*first));
    // Waits until the old window is gone and the new bridge page is showing in its place.
    ASSERT_TRUE(waitUntil([&] { return firstWindow.isNull() && bridgeShown(captchaWindow()); }));
    EXPECT_EQ(captchaWindows(), 1);
    // The second check stays pending, because the hold keeps it from finishing, until its own
    // cancel link is clicked.
    EXPECT_FALSE(second.has_value());
    captchaWindow()->page()->runJavaScript(
        QStringLiteral("document.getElementById('cancel').click()"));
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    EXPECT_TRUE(std::holds_alternative<CaptchaCancelledError>(*second));
}

TEST_F(CaptchaWindow, AsRootWithTheSandboxOnTheCheckFailsInsteadOfEndingTheProgram)
{
    // This runs only for root, because only root meets the web view's refusal to run with its
    // sandbox on.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the root user meets the web view's refusal";
    // Saves both environment variables so they can be put back after the check, whatever the
    // outcome.
    const QByteArray disabled = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // Leaves out the --no-sandbox flag that main sets, so the web view starts with its sandbox on.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    const auto answer = finish(solveCaptcha(captcha, bridgeOf(quick)));
    // Puts the saved values back before the assertions, so a failing assertion cannot leave the
    // sandbox on for later tests.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", disabled);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(std::holds_alternative<CaptchaError>(*answer));
    EXPECT_EQ(std::get<CaptchaError>(*answer).message,
              QStringLiteral("The captcha window could not open: its web view cannot run as the "
                             "root user with its sandbox on."));
    // A window that could not open must not stay behind among the shown windows.
    EXPECT_EQ(captchaWindows(), 0);
}

// Opening a task table the service converts, with verification required.
class VerifiedConversion : public CaptchaWindow
{
protected:
    // Builds a task-table CSV from the sample plan. EXPECT is used instead of ASSERT because
    // ASSERT cannot be used in a function that returns a value.
    QByteArray csv()
    {
        QFile file(QStringLiteral(VS_SOURCE_DIR "/samples/Office move.xml"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        auto read = mspdi::readProject(file.readAll().toStdString());
        EXPECT_TRUE(read.ok());
        return QByteArray::fromStdString(mspdi::taskTableCsv(read.value()));
    }

    void open(session::DocumentSession &opener,
              const vs::test::ServiceProcess &service,
              const QString &path,
              const QByteArray &bytes)
    {
        // Points the origins, the client and the window's site at the given service before
        // anything is sent there.
        origins = *originsOfServer(service.origin());
        client.setOrigins(origins);
        site = service.origin();
        // Places the bytes in the fake host under path and delivers an open request for it.
        files.putFile(path, bytes);
        files.deliverOpen(path);
        // Sets the privacy-dismissed preference through the fake host and waits until that has
        // finished, before the open starts.
        finish(files.prefSet(session::kPrefPrivacyDismissed, QStringLiteral("1")));
        // The open runs as a coroutine; keeping its task in pending holds it for the whole test,
        // while waitUntil pumps it along.
        pending.push_back(
            opener.openFile(session::FileHandle{path, path.section(u'/', -1), std::nullopt}, true));
    }

    Origins origins;
    // Allows only URLs that httpAllowed accepts for the current origins; the lambda reads the
    // origins on each call, so open's update takes effect.
    host::NetworkHttpFacility http{[this](const QUrl &url) { return httpAllowed(origins, url); }};
    // A fixed clock, so the session's notion of the current time is the same on every run.
    session::ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
    SignedOutAccount account;
    // Its fourth argument is a lambda that always returns "desk-7".
    ServiceClient client{http, clock, origins, [] { return QStringLiteral("desk-7"); }, account};
    // Reads the current origins on each call, through the lambda, rather than a copy taken at
    // construction.
    BridgeHumanCheck check{captcha, [this] { return origins; }};
    // Declared after client and check, so both already exist when the converter is built from
    // them.
    ServiceConverter converter{client, check};
    host::FakeHostAdapter files;
    session::RecordingTelemetry telemetry;
    // Tasks from each open call, kept here so they outlive the call.
    std::vector<QCoro::Task<>> pending;
};

TEST_F(VerifiedConversion, AVerifiedConversionOpensThePlan)
{
    session::DocumentSession opener(files, clock, telemetry, converter);
    open(opener, quick, QStringLiteral("/w/Office move.csv"), csv());
    ASSERT_TRUE(waitUntil([&] { return opener.state().status == session::Status::Open; }))
        << opener.state().message.toStdString();
    // A source of "csv" shows that the plan came through the service's conversion and not from
    // reading the file directly.
    EXPECT_EQ(opener.state().doc->source, QStringLiteral("csv"));
    EXPECT_EQ(captchaWindows(), 0);
}

TEST_F(VerifiedConversion, ClosingTheWindowGoesBackToThePreviousDocumentWithoutAnError)
{
    session::DocumentSession opener(files, clock, telemetry, converter);
    QFile sample(QStringLiteral(VS_SOURCE_DIR "/samples/Office move.xml"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    // An XML plan opens directly, without the check, so it becomes the document that the later
    // steps fall back to.
    open(opener, quick, QStringLiteral("/w/Office move.xml"), sample.readAll());
    ASSERT_TRUE(waitUntil([&] { return opener.state().status == session::Status::Open; }));
    // Held only after the first open, so the check during the CSV open can end only when the
    // window is closed.
    holdTheCheck();

    open(opener, quick, QStringLiteral("/w/Office move.csv"), csv());
    ASSERT_TRUE(waitUntil([] { return bridgeShown(captchaWindow()); }));
    // While the window is up, the session stays in Loading and shows the step sentence.
    EXPECT_EQ(opener.state().status, session::Status::Loading);
    EXPECT_EQ(opener.state().step, QStringLiteral("Confirming you are a person"));
    captchaWindow()->close();
    // Closing the window cancels the check, and the session must leave Loading.
    ASSERT_TRUE(waitUntil([&] { return opener.state().status != session::Status::Loading; }));
    ASSERT_EQ(opener.state().status, session::Status::Open) << opener.state().message.toStdString();
    // The previous XML document is open again, and the message stays empty because a cancel is not
    // reported as an error.
    EXPECT_EQ(opener.state().doc->file.name, QStringLiteral("Office move.xml"));
    EXPECT_TRUE(opener.state().message.isEmpty());
}

} // namespace
} // namespace vs::cloud::test

#include "captcha_window_test.moc"
