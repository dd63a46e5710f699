// The whole sign-in against a running service: the test plays the browser
// (follows the authorization URL, posts the sign-in form, takes the redirect
// to velmora-schedule://oauth and hands it to the host as a second launch of
// the program would), the host is the real one with its keychain on a private
// Secret Service.

#include "cloud/account.h"
#include "host/host.h"
#include "host/networkhttp.h"
#include "host/signinchannel.h"
#include "host/testing/fakehostadapter.h"
#include "session/account.h"
#include "session/seams.h"

#include "../session/support.h"
#include "../support/playedbrowser.h"
#include "../support/secretservice.h"
#include "../support/serviceprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace vs::cloud::test {
namespace {

using session::test::finish;
using session::test::waitUntil;

// Pref key of the cached client id for the "schedule" client. The ".failCount" and ".redirectKind"
// suffixes hold its failure count and the redirect kind it was registered for.
const QString kClientKey = QStringLiteral("velmora.clientId.schedule");

using vs::test::kEmail;
using vs::test::kPassword;
using vs::test::PlayedBrowser;
using vs::test::ServiceHttp;
using vs::test::User;

// Each test gets a freshly started service with one organisation and one member user, a temporary
// root for the host's config and data, and a storage adapter for prefs. Members are built in
// declaration order: root before host, and host and channel before the browser that drives them.
class SignIn : public ::testing::Test
{
protected:
    // Stops the test at once if the keychain service reported a problem, because tokens are stored
    // there.
    void SetUp() override
    {
        if (!vs::test::SecretService::instance().problem().isEmpty())
            GTEST_FAIL() << vs::test::SecretService::instance().problem().toStdString();
        ASSERT_TRUE(service.start()) << service.log().toStdString();
        // The admin command's result is the new organisation's id, which later checks compare
        // against the signed-in session.
        const auto org = service.admin(
            {QStringLiteral("org"), QStringLiteral("add"), QStringLiteral("Acme Works")});
        ASSERT_TRUE(org);
        orgId = *org;
        // The password goes in the second argument with a trailing newline, not among the
        // command's arguments.
        ASSERT_TRUE(service.admin({QStringLiteral("user"), QStringLiteral("add"), kEmail,
                                   QStringLiteral("--org"), orgId, QStringLiteral("--role"),
                                   QStringLiteral("member")},
                                  kPassword + '\n'));
        // Origins are filled only here, once the service is up. http and account read them through
        // lambdas, so they see these values and not the empty ones from construction.
        origins = *originsOfServer(service.origin());
        // Nobody signed in from an earlier test.
        finish(account.signOut());
    }

    // Gives the pref value, or nullopt both when the key is unset and when the storage call fails.
    std::optional<QString> pref(const QString &key)
    {
        const auto value = finish(storage.prefGet(key));
        return value ? value.value() : std::nullopt;
    }
    // True when the client id, its fail count and its redirect kind are all unset or empty; an
    // empty string counts as cleared.
    bool cacheEmpty()
    {
        for (const QString &suffix :
             {QString(), QStringLiteral(".failCount"), QStringLiteral(".redirectKind")})
            if (!pref(kClientKey + suffix).value_or(QString()).isEmpty())
                return false;
        return true;
    }
    // A client the service knows, registered for the scheme redirect.
    QString registeredClient()
    {
        // Registers a client directly with the service, outside any sign-in, so a test can seed
        // the cache with an id the service accepts.
        host::HttpRequest request;
        request.method = "POST";
        request.url = QUrl(service.origin() + QStringLiteral("/oauth/register"));
        request.headers = {{"Content-Type", "application/json"}};
        request.body = R"({"client_name":"x","redirect_uris":["velmora-schedule://oauth"]})";
        // value() assumes the request succeeded; a reply without client_id yields an empty string.
        const auto answer = finish(http.send(request, {}));
        return QJsonDocument::fromJson(answer.value().body)
            .object()
            .value(QStringLiteral("client_id"))
            .toString();
    }
    std::variant<session::AccountSession, session::SignInFailure> signIn()
    {
        return finish(account.signIn());
    }
    // Gives the failure message, or "(signed in)" so an unexpected success still prints something
    // in the assertion output.
    QString failureOf(const std::variant<session::AccountSession, session::SignInFailure> &result)
    {
        const auto *failure = std::get_if<session::SignInFailure>(&result);
        return failure ? failure->message : QStringLiteral("(signed in)");
    }

    vs::test::ServiceProcess service;
    QString orgId;
    Origins origins;
    QTemporaryDir root;
    // Keeps the host's config and data under the temporary root, so no test touches real settings.
    host::Host host{host::Locations{root.filePath(QStringLiteral("config")),
                                    root.filePath(QStringLiteral("data"))}};
    // Tests read the stored token and the active organisation through this channel to check what a
    // sign-in left behind.
    host::ChannelSignInHost channel{host.dispatcher()};
    PlayedBrowser browser{channel, host};
    // The predicate reads origins when called, after SetUp has filled them.
    ServiceHttp http{[this](const QUrl &url) { return httpAllowed(origins, url); }};
    host::FakeHostAdapter storage;
    // Set once and never advanced, so the expiry checks below compare against this fixed moment.
    session::ManualClock clock{QDateTime::currentDateTimeUtc()};
    // The origins lambda defers reading origins until the account needs them.
    VelmoraAccount account{http, browser, storage, clock, [this] { return origins; }};
};

TEST_F(SignIn, TheBrowserSignInEndsSignedInToTheUsersWorkspace)
{
    const auto result = signIn();
    ASSERT_TRUE(std::holds_alternative<session::AccountSession>(result))
        << failureOf(result).toStdString();
    const session::AccountSession expected{orgId, QStringLiteral("Acme Works"), kEmail};
    EXPECT_EQ(std::get<session::AccountSession>(result), expected);

    // The authorization URL carried PKCE and the resource.
    ASSERT_EQ(browser.opened.size(), 1u);
    // Reads the parameters of the one authorization URL the browser was asked to open.
    const QUrlQuery query(browser.opened[0]);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")),
              QStringLiteral("S256"));
    // An S256 challenge is a SHA-256 digest in unpadded base64url, which is always 43 characters.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state")).size(), 22);
    // FullyDecoded because the resource is a URL carried percent-encoded inside the query.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("resource"), QUrl::FullyDecoded),
              origins.mcp + QStringLiteral("/mcp"));

    // Kept in the keychain under the organisation, which is now the active one.
    const auto active = finish(channel.getActiveOrg());
    EXPECT_EQ(active.value(), orgId);
    // expiresAt is in milliseconds since the epoch. Thirty days is 2,592,000,000 ms, and the check
    // below allows a minute either way against the fixed clock.
    const auto stored = finish(channel.loadToken(orgId)).value();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->email, kEmail);
    EXPECT_FALSE(stored->clientId.isEmpty());
    // The service's 30 days.
    EXPECT_NEAR(double(stored->expiresAt - clock.now().toMSecsSinceEpoch()),
                30.0 * 24 * 3600 * 1000, 60'000.0);
    // The client id cached for reuse is the same one the stored token records, and it is marked as
    // registered for the scheme redirect.
    EXPECT_EQ(pref(kClientKey), stored->clientId);
    EXPECT_EQ(pref(kClientKey + QStringLiteral(".redirectKind")), QStringLiteral("scheme"));

    // Still signed in for the next start, and workspace calls carry the token.
    EXPECT_EQ(finish(account.current()), expected);
    host::HttpRequest request;
    request.url = QUrl(service.origin() + QStringLiteral("/api/organizations/current"));
    // Sent through the account, not http directly; a 200 from this endpoint shows the service
    // accepted the request as signed in.
    const auto answer = finish(account.fetch(request));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer.value().status, 200);

    // Signing out removes both the session and the organisation's stored token.
    finish(account.signOut());
    EXPECT_EQ(finish(account.current()), std::nullopt);
    EXPECT_EQ(finish(channel.loadToken(orgId)).value(), std::nullopt);
}

TEST_F(SignIn, ReturnsThatCannotBeTrustedOrCarryAnErrorFail)
{
    const struct
    {
        const char *what;
        User user;
        QString errorCode;
        QString message;
    } cases[] = {
        {"another state",
         User::AltersState,
         {},
         QStringLiteral("Sign-in failed a security check (state mismatch).")},
        {"the user cancels on the page",
         User::Cancels,
         {},
         QStringLiteral("The sign-in was cancelled.")},
        {"an error code without a description", User::ReturnsError, QStringLiteral("access_denied"),
         QStringLiteral("access_denied")},
    };
    // The cases share the fixture's service and storage, so each one must start from a known
    // cache.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing first forces a fresh registration in every case, even after an earlier case
        // cached one.
        finish(ClientRegistrationCache(storage, QStringLiteral("schedule")).clearCachedClientId());
        // The browser plays the user's choice and, for ReturnsError, the error code the redirect
        // carries.
        browser.user = c.user;
        browser.errorCode = c.errorCode;
        const auto result = signIn();
        // With no error description, the bare code access_denied is the whole message.
        EXPECT_EQ(failureOf(result), c.message);
        // None of these results is marked cancelled, not even the cancel on the page; cancelling
        // from the app is covered by the next test.
        EXPECT_FALSE(std::get<session::SignInFailure>(result).cancelled);
        // A failed sign-in leaves nobody signed in.
        EXPECT_EQ(finish(account.current()), std::nullopt);
        // The client registered for this sign-in stays, and no failure is counted
        // against it: it did not come from the cache.
        EXPECT_FALSE(pref(kClientKey).value_or(QString()).isEmpty());
        EXPECT_TRUE(pref(kClientKey + QStringLiteral(".failCount")).value_or(QString()).isEmpty());
    }
}

TEST_F(SignIn, CancellingWhileTheBrowserIsOpenEndsQuietly)
{
    // With User::Nothing the browser opens the URL but does not complete the sign-in, so it stays
    // pending until cancelled.
    browser.user = User::Nothing;
    session::AccountModel model(&account);
    // SetUp signed everyone out, so the model starts in SignedOut.
    finish(model.start());
    EXPECT_EQ(model.state().status, session::AccountState::Status::SignedOut);
    // The task is kept without awaiting it, so the test can act while the sign-in is underway.
    auto running = model.signIn();
    // Waits for the authorization URL to be opened; from that point the model must report
    // SigningIn.
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.empty(); }));
    EXPECT_EQ(model.state().status, session::AccountState::Status::SigningIn);
    finish(model.cancelSignIn());
    // The pending task is still finished after the cancel. The expected state then has both
    // optional fields empty.
    finish(std::move(running));
    EXPECT_EQ(model.state(), (session::AccountState{session::AccountState::Status::SignedOut,
                                                    std::nullopt, std::nullopt}));
    // The host is free for the next sign-in.
    browser.user = User::SignsIn;
    // A complete sign-in right after the cancel shows the cancelled one left nothing that would
    // block it.
    finish(model.signIn());
    EXPECT_EQ(model.state().status, session::AccountState::Status::SignedIn);
}

TEST_F(SignIn, TheCachedClientIsDroppedAfterTwoFailuresOrWhenRefused)
{
    // Two failures with the cached client (the browser opened each time).
    const QString client = registeredClient();
    // Seeds the cache with a client the service really knows, so each sign-in reuses it and its
    // failures are counted.
    finish(ClientRegistrationCache(storage, QStringLiteral("schedule"))
               .setCachedClientId(client, QStringLiteral("velmora-schedule://oauth")));
    browser.user = User::ReturnsError;
    browser.errorCode = QStringLiteral("server_error");
    signIn();
    EXPECT_EQ(pref(kClientKey), client);
    // One server_error keeps the client and records a count of 1.
    EXPECT_EQ(pref(kClientKey + QStringLiteral(".failCount")), QStringLiteral("1"));
    signIn();
    // The second failure in a row clears the id, the count and the redirect kind together.
    EXPECT_TRUE(cacheEmpty());

    // A refusal naming invalid_client drops it at once.
    finish(ClientRegistrationCache(storage, QStringLiteral("schedule"))
               .setCachedClientId(client, QStringLiteral("velmora-schedule://oauth")));
    browser.errorCode = QStringLiteral("invalid_client");
    signIn();
    EXPECT_TRUE(cacheEmpty());

    // A cancel changes nothing.
    finish(ClientRegistrationCache(storage, QStringLiteral("schedule"))
               .setCachedClientId(client, QStringLiteral("velmora-schedule://oauth")));
    browser.errorCode = QStringLiteral("SIGN_IN_CANCELLED");
    signIn();
    // The cached client is kept and its fail count stays empty rather than becoming 1.
    EXPECT_EQ(pref(kClientKey), client);
    EXPECT_TRUE(pref(kClientKey + QStringLiteral(".failCount")).value_or(QString()).isEmpty());
}

TEST_F(SignIn, AClientRegisteredForALoopbackRedirectIsReplaced)
{
    // Covers an explicit "loopback" kind and a missing kind, which is written as an empty string.
    for (const std::optional<QString> kind :
         {std::optional<QString>(QStringLiteral("loopback")), std::optional<QString>()}) {
        SCOPED_TRACE(kind.value_or(QStringLiteral("no kind")).toStdString());
        // client_old was never registered with the service. The sign-in succeeds and the pref
        // changes, so a new client replaced it.
        finish(storage.prefSet(kClientKey, QStringLiteral("client_old")));
        finish(storage.prefSet(kClientKey + QStringLiteral(".redirectKind"),
                               kind.value_or(QString())));
        const auto result = signIn();
        ASSERT_TRUE(std::holds_alternative<session::AccountSession>(result))
            << failureOf(result).toStdString();
        EXPECT_NE(pref(kClientKey), QStringLiteral("client_old"));
        EXPECT_EQ(pref(kClientKey + QStringLiteral(".redirectKind")), QStringLiteral("scheme"));
        // Signs out so the next iteration also starts with nobody signed in.
        finish(account.signOut());
    }
}

TEST_F(SignIn, ACredentialThatExpiresWithinFiveMinutesIsSignedOut)
{
    // 4 × 60,000 ms puts the expiry four minutes after the fixed clock, inside the five-minute
    // margin the test name gives. The token is written to the keychain by hand, with no sign-in.
    host::StoredToken token{QStringLiteral("at"),
                            clock.now().toMSecsSinceEpoch() + 4 * 60'000,
                            orgId,
                            QStringLiteral("Acme Works"),
                            QString(),
                            kEmail,
                            QStringLiteral("client_1")};
    ASSERT_TRUE(finish(channel.saveToken(token)));
    ASSERT_TRUE(finish(channel.setActiveOrg(orgId)));
    // The account treats this as signed out, even though the token is stored and not yet past its
    // expiry.
    EXPECT_EQ(finish(account.current()), std::nullopt);

    host::HttpRequest request;
    request.url = QUrl(service.origin() + QStringLiteral("/api/organizations/current"));
    http.sent.clear();
    // The account answers this itself: a 401 with a JSON error body, built without sending
    // anything, as the empty sent list shows.
    const auto answer = finish(account.fetch(request));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer.value().status, 401);
    EXPECT_EQ(answer.value().header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(QJsonDocument::fromJson(answer.value().body).object().value(QStringLiteral("error")),
              QStringLiteral("Not signed in"));
    EXPECT_TRUE(http.sent.empty());
    // Left in the store.
    EXPECT_TRUE(finish(channel.loadToken(orgId)).value());

    // Six minutes ahead is still valid.
    token.expiresAt = clock.now().toMSecsSinceEpoch() + 6 * 60'000;
    // Six minutes clears the margin and the same token now counts, so the cut-off lies between
    // four and six minutes.
    ASSERT_TRUE(finish(channel.saveToken(token)));
    EXPECT_TRUE(finish(account.current()));
}

TEST_F(SignIn, ATokenAnswerWithoutExpiresInLastsNinetyDays)
{
    // The test name says the token answer lacks expires_in; the lifetime expected below is 90
    // days.
    http.dropExpiresIn = true;
    const auto result = signIn();
    ASSERT_TRUE(std::holds_alternative<session::AccountSession>(result))
        << failureOf(result).toStdString();
    const auto stored = finish(channel.loadToken(orgId)).value();
    ASSERT_TRUE(stored);
    // 7,776,000 s is 90 × 86,400. The equality can be exact because the clock never moves during
    // the test.
    EXPECT_EQ(stored->expiresAt, clock.now().toMSecsSinceEpoch() + 7'776'000LL * 1000);
}

} // namespace
} // namespace vs::cloud::test

namespace vs::cloud::test {
namespace {

// Answers from a table by URL; anything else is refused as unreachable.
class ScriptedHttp : public host::HttpFacility
{
public:
    // Keyed by the full URL string, so a request matches only if its URL prints exactly as the
    // key. Each value is the status and body to answer with.
    std::map<QString, std::pair<int, QByteArray>> answers;
    // Every URL asked, in order, including unmapped ones.
    std::vector<QString> asked;
    bool slow = false; // each answer takes a while, as over a network

    QCoro::Task<host::Result<host::HttpResponse>> send(host::HttpRequest request,
                                                       std::shared_ptr<host::AbortSignal>) override
    {
        const QString url = request.url.toString();
        asked.push_back(url);
        // The sleep runs in real time on the event loop, so another call can start while this one
        // is suspended.
        if (slow)
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        const auto found = answers.find(url);
        // An unmapped URL fails as a transport error, not as an HTTP status.
        if (found == answers.end())
            co_return host::Result<host::HttpResponse>::failure(QStringLiteral("unreachable"));
        host::HttpResponse response;
        response.status = found->second.first;
        response.body = found->second.second;
        co_return response;
    }
};

// Discovery never reaches the host: every command fails loudly.
class UnusedHost : public host::SignInHost
{
    // Records a non-fatal test failure and returns a failed Result. Any host call therefore marks
    // the test failed while still letting the flow finish.
    template<typename T>
    static host::Result<T> no()
    {
        ADD_FAILURE() << "the host was asked";
        return host::Result<T>::failure(QStringLiteral("unused"));
    }

public:
    // Every override returns no<T>() for its own result type.
    QCoro::Task<host::Result<host::RedirectHandle>> startOAuthListener() override
    {
        co_return no<host::RedirectHandle>();
    }
    QCoro::Task<host::Result<QString>> awaitOAuthRedirect() override { co_return no<QString>(); }
    QCoro::Task<host::Result<void>> cancelOAuthListener() override { co_return no<void>(); }
    QCoro::Task<host::Result<void>> saveToken(host::StoredToken) override { co_return no<void>(); }
    QCoro::Task<host::Result<std::optional<host::StoredToken>>> loadToken(QString) override
    {
        co_return no<std::optional<host::StoredToken>>();
    }
    QCoro::Task<host::Result<void>> clearToken(QString) override { co_return no<void>(); }
    QCoro::Task<host::Result<std::optional<QString>>> getActiveOrg() override
    {
        co_return no<std::optional<QString>>();
    }
    QCoro::Task<host::Result<void>> setActiveOrg(QString) override { co_return no<void>(); }
    QCoro::Task<host::Result<void>> clearActiveOrg() override { co_return no<void>(); }
    QCoro::Task<host::Result<void>> openInBrowser(QUrl) override { co_return no<void>(); }
};

// Each case gives a fresh flow only the documents it needs; every other URL is unreachable. The
// first four cases leave the resource document out and expect the flow to read the
// authorization-server metadata at the resource's own origin.
TEST(SignInDiscovery, EndpointsOutsideTheResourcesOriginBlockTheSignIn)
{
    const QString origin = QStringLiteral("https://mcp.velmora.example");
    const QString resourceDocument
        = origin + QStringLiteral("/.well-known/oauth-protected-resource");
    const QString metadataDocument
        = origin + QStringLiteral("/.well-known/oauth-authorization-server");
    // Builds metadata with a fixed authorization endpoint on the origin; only the issuer, token
    // and registration endpoints vary per case.
    const auto metadata = [&](const QString &issuer, const QString &token,
                              const QString &registration) {
        return QJsonDocument(QJsonObject{{QStringLiteral("issuer"), issuer},
                                         {QStringLiteral("authorization_endpoint"),
                                          origin + QStringLiteral("/oauth/authorize")},
                                         {QStringLiteral("token_endpoint"), token},
                                         {QStringLiteral("registration_endpoint"), registration}})
            .toJson();
    };
    const QString token = origin + QStringLiteral("/oauth/token");
    const QString registration = origin + QStringLiteral("/oauth/register");
    const struct
    {
        const char *what;
        std::map<QString, std::pair<int, QByteArray>> answers;
        QString message;
        // The expected serviceRecord: true only for the missing metadata, false for every endpoint
        // that is blocked.
        bool record;
    } cases[] = {
        {"no metadata",
         {{metadataDocument, {404, "{}"}}},
         QStringLiteral("Discovery failed (404) for ") + metadataDocument,
         true},
        {"a malformed issuer",
         {{metadataDocument, {200, metadata(QStringLiteral("not a URL"), token, registration)}}},
         QStringLiteral("Sign-in blocked: the server sent a malformed the issuer."),
         false},
        {"the token endpoint elsewhere",
         {{metadataDocument,
           {200, metadata(origin, QStringLiteral("https://evil.example/token"), registration)}}},
         QStringLiteral("Sign-in blocked: the server pointed the token endpoint at "
                        "https://evil.example, which is not https://mcp.velmora.example."),
         false},
        {"the registration endpoint on another port",
         {{metadataDocument,
           {200, metadata(origin, token, QStringLiteral("https://mcp.velmora.example:8443/r"))}}},
         QStringLiteral("Sign-in blocked: the server pointed the registration endpoint at "
                        "https://mcp.velmora.example:8443, which is not "
                        "https://mcp.velmora.example."),
         false},
        {"an authorization server of another origin",
         {{resourceDocument,
           {200, R"({"authorization_servers":["https://auth.velmora.example/"]})"}},
          {QStringLiteral("https://auth.velmora.example/.well-known/oauth-authorization-server"),
           {200, metadata(QStringLiteral("https://auth.velmora.example"), token, registration)}}},
         QStringLiteral("Sign-in blocked: the server pointed the issuer at "
                        "https://auth.velmora.example, which is not https://mcp.velmora.example."),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh http, host, storage and clock per case, so no case sees another's state.
        ScriptedHttp http;
        http.answers = c.answers;
        UnusedHost host;
        host::FakeHostAdapter storage;
        session::ManualClock clock{QDateTime::currentDateTimeUtc()};
        // The flow is driven directly, without an account, so only discovery runs before the
        // expected failure.
        SignInFlow flow(http, host, storage, clock);
        SignInConfig config;
        // The resource's origin is what every discovered endpoint is compared against; the port
        // counts too, as the 8443 case shows.
        config.resource = origin + QStringLiteral("/mcp");
        config.clientName = signInClientName();
        config.restBase = QStringLiteral("https://api.velmora.example/api");
        const auto result = session::test::finish(flow.run(config));
        ASSERT_TRUE(std::holds_alternative<session::SignInFailure>(result));
        const auto &failure = std::get<session::SignInFailure>(result);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.serviceRecord, c.record);
        // A failure in discovery leaves the flow not running, so a later sign-in can start.
        EXPECT_FALSE(flow.running());
    }
}

TEST(SignInDiscovery, ASecondSignInWhileOneRunsIsRefused)
{
    ScriptedHttp http;
    // Keeps the first run suspended in its first request, so the flow is still running when the
    // second run is called.
    http.slow = true; // the first run is still discovering when the second starts
    UnusedHost host;
    host::FakeHostAdapter storage;
    session::ManualClock clock{QDateTime::currentDateTimeUtc()};
    SignInFlow flow(http, host, storage, clock);
    SignInConfig config;
    config.resource = QStringLiteral("https://mcp.velmora.example/mcp");
    // Kept as an unawaited task so it stays in progress.
    auto first = flow.run(config);
    EXPECT_TRUE(flow.running());
    // The second run completes at once with a failure, before the first has finished.
    const auto second = session::test::finish(flow.run(config));
    EXPECT_EQ(std::get<session::SignInFailure>(second).message,
              QStringLiteral("A sign-in is already in progress. Finish it in your browser, or "
                             "cancel it, then try again."));
    // The first run is still finished, so no task outlives the test; its requests all go unmapped
    // and fail.
    session::test::finish(std::move(first));
}

} // namespace
} // namespace vs::cloud::test
