// The authorization server of a running service, driven the way a browser and
// a public client drive it: discovery, registration, the sign-in form, the
// code exchange with PKCE, and the workspace call with the bearer token.

#include "../support/serviceprocess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

namespace vs::service::test {
namespace {

// Drives the service's OAuth authorization-code flow with PKCE, as a browser and a public native
// client would. SetUp starts a service and uses admin commands to create an organisation and a
// member with a known password. Tests then register a client, load the authorize page, post its
// form back through submit, trade the code at the token endpoint, and call the organisation API
// with the bearer token. One QNetworkAccessManager plays the browser, so its cookie jar carries
// the session and form cookies from request to request. execute edits the service's SQLite file
// directly so that codes and tokens look expired.
const QString kEmail = QStringLiteral("ada@acme.example");
const QByteArray kPassword = "correct horse battery";
// The custom-scheme redirect used by default; several checks compare Location against this exact
// text.
const QString kAppRedirect = QStringLiteral("velmora-schedule://oauth");

// A snapshot of one response, including Location and each Set-Cookie line, because redirects are
// not followed and cookies are checked as text.
struct Answer
{
    int status = 0;
    QByteArray body;
    QJsonObject json;
    QByteArray location;
    QList<QByteArray> cookies; // the Set-Cookie lines
};

// Base64url without padding, the form PKCE uses for both the verifier and the challenge.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

struct Pkce
{
    // Two random UUIDs give 32 bytes, which encode to 43 characters, the shortest verifier PKCE
    // allows.
    QString verifier = base64Url(QUuid::createUuid().toRfc4122() + QUuid::createUuid().toRfc4122());
    QString challenge() const
    {
        // The S256 method: the challenge is the base64url form of the SHA-256 of the verifier's
        // ASCII, matching code_challenge_method in authorizeUrl.
        return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
    }
};

class OAuth : public ::testing::Test
{
public:
    void SetUp() override
    {
        // A failed start aborts setup and prints the service log.
        ASSERT_TRUE(service.start()) << service.log().toStdString();
        // admin returns an optional id; for the user, the password is passed as the command's
        // input, followed by a newline.
        const auto org = service.admin(
            {QStringLiteral("org"), QStringLiteral("add"), QStringLiteral("Acme Works")});
        ASSERT_TRUE(org);
        orgId = *org;
        const auto user = service.admin({QStringLiteral("user"), QStringLiteral("add"), kEmail,
                                         QStringLiteral("--org"), orgId, QStringLiteral("--role"),
                                         QStringLiteral("member")},
                                        kPassword + '\n');
        ASSERT_TRUE(user);
        userId = *user;
    }

    // One request as a browser or client sends it; redirects are not followed.
    Answer send(const QByteArray &method,
                const QString &url,
                const QByteArray &body = {},
                const QByteArray &contentType = {},
                const QByteArray &authorization = {})
    {
        // ManualRedirectPolicy keeps each 302 as it is, so tests read Location rather than Qt
        // trying to follow a custom-scheme address.
        QNetworkRequest request{QUrl(url)};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        if (!contentType.isEmpty())
            request.setRawHeader("Content-Type", contentType);
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        QNetworkReply *reply = browser.sendCustomRequest(request, method, body);
        QDeadlineTimer deadline(30000);
        // Waits up to 30 seconds in 20 ms event-loop slices; a timeout leaves status 0 and
        // whatever body has arrived.
        while (!reply->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.json = QJsonDocument::fromJson(answer.body).object();
        answer.location = reply->rawHeader("Location");
        // Qt joins repeated Set-Cookie headers with newlines, so they are split back into one
        // entry per cookie.
        for (const auto &[name, value] : reply->rawHeaderPairs())
            if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                answer.cookies += value.split('\n');
        reply->deleteLater();
        return answer;
    }

    // Registers a public client with no secret and the code grant only; any status other than 201
    // is recorded as a failure, and the returned id is then empty.
    QString registerClient(const QStringList &redirects = {kAppRedirect})
    {
        const QJsonObject metadata{
            {QStringLiteral("client_name"), QStringLiteral("Velmora Schedule (Windows)")},
            {QStringLiteral("redirect_uris"), QJsonArray::fromStringList(redirects)},
            {QStringLiteral("token_endpoint_auth_method"), QStringLiteral("none")},
            {QStringLiteral("grant_types"), QJsonArray{QStringLiteral("authorization_code")}},
            {QStringLiteral("response_types"), QJsonArray{QStringLiteral("code")}},
            {QStringLiteral("scope"), QStringLiteral("schedule")}};
        const Answer answer = send("POST", service.origin() + QStringLiteral("/oauth/register"),
                                   QJsonDocument(metadata).toJson(), "application/json");
        EXPECT_EQ(answer.status, 201) << answer.body.toStdString();
        EXPECT_EQ(answer.json.value(QStringLiteral("scope")).toString(),
                  QStringLiteral("schedule"));
        return answer.json.value(QStringLiteral("client_id")).toString();
    }

    // Builds an authorize request with S256 PKCE and a resource at the service's /mcp. It is
    // returned FullyEncoded, so a test can edit the query text, as the plain-method case does.
    QString authorizeUrl(const QString &clientId,
                         const QString &redirect,
                         const Pkce &pkce,
                         const QString &state)
    {
        QUrl url(service.origin() + QStringLiteral("/oauth/authorize"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("client_id"), clientId);
        query.addQueryItem(QStringLiteral("redirect_uri"), redirect);
        query.addQueryItem(QStringLiteral("scope"), QStringLiteral("schedule"));
        query.addQueryItem(QStringLiteral("state"), state);
        query.addQueryItem(QStringLiteral("code_challenge"), pkce.challenge());
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        query.addQueryItem(QStringLiteral("resource"), service.origin() + QStringLiteral("/mcp"));
        url.setQuery(query);
        return url.toString(QUrl::FullyEncoded);
    }

    // Posts the page's form back as a browser does: every field it holds,
    // with `changes` over them.
    Answer submit(const QByteArray &page, const QMap<QString, QString> &changes)
    {
        QUrlQuery form;
        QMap<QString, QString> fields;
        // Matches hidden inputs only in this exact attribute order and quoting, then turns &amp;
        // back into &; other entities stay as written.
        static const QRegularExpression hidden(
            QStringLiteral("<input type=\"hidden\" name=\"([^\"]+)\" value=\"([^\"]*)\">"));
        for (auto match = hidden.globalMatch(QString::fromUtf8(page)); match.hasNext();) {
            const auto m = match.next();
            fields[m.captured(1)]
                = m.captured(2).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        }
        // changes replace or add fields, which lets a test override the CSRF token or choose the
        // action.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            fields[it.key()] = it.value();
        // Values are percent-encoded before they are added, and the query is read back
        // FullyEncoded to form the request body.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            form.addQueryItem(it.key(), QString::fromLatin1(QUrl::toPercentEncoding(it.value())));
        return send("POST", service.origin() + QStringLiteral("/oauth/authorize"),
                    form.query(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded");
    }

    // Loads the authorize page, expects a password field, and posts the credentials with action
    // signin; it returns the answer to that post, a 302 to the redirect on success.
    Answer signIn(const QString &clientId,
                  const Pkce &pkce,
                  const QString &state = QStringLiteral("s-1"),
                  const QString &redirect = kAppRedirect,
                  const QByteArray &password = kPassword)
    {
        const Answer page = send("GET", authorizeUrl(clientId, redirect, pkce, state));
        EXPECT_EQ(page.status, 200) << page.body.toStdString();
        EXPECT_TRUE(page.body.contains("type=\"password\""));
        return submit(page.body, {{QStringLiteral("email"), kEmail},
                                  {QStringLiteral("password"), QString::fromUtf8(password)},
                                  {QStringLiteral("action"), QStringLiteral("signin")}});
    }

    // The code of a successful sign-in.
    QString code(const QString &clientId, const Pkce &pkce, const QString &redirect = kAppRedirect)
    {
        // Records a failure, without stopping, unless the answer redirects to redirect with a
        // query that echoes state s-1; the code is fully decoded so it can be sent back as it is.
        const Answer answer = signIn(clientId, pkce, QStringLiteral("s-1"), redirect);
        EXPECT_EQ(answer.status, 302) << answer.body.toStdString();
        const QUrl location(QString::fromUtf8(answer.location));
        EXPECT_TRUE(answer.location.startsWith(redirect.toUtf8() + '?')) << answer.location.data();
        EXPECT_EQ(QUrlQuery(location).queryItemValue(QStringLiteral("state")),
                  QStringLiteral("s-1"));
        return QUrlQuery(location).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }

    // A token request as a public client: no Authorization header, client_id and code_verifier in
    // the form, and the same resource as the authorize request.
    Answer exchange(const QString &code,
                    const QString &clientId,
                    const QString &redirect,
                    const QString &verifier)
    {
        QUrlQuery form;
        const auto add = [&](const char *key, const QString &value) {
            form.addQueryItem(QLatin1String(key),
                              QString::fromLatin1(QUrl::toPercentEncoding(value)));
        };
        add("grant_type", QStringLiteral("authorization_code"));
        add("code", code);
        add("redirect_uri", redirect);
        add("client_id", clientId);
        add("code_verifier", verifier);
        add("resource", service.origin() + QStringLiteral("/mcp"));
        return send("POST", service.origin() + QStringLiteral("/oauth/token"),
                    form.query(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded");
    }

    // Sends the token as a Bearer header; an empty token still sends the header, with only "Bearer
    // " in it.
    Answer organization(const QString &token)
    {
        return send("GET", service.origin() + QStringLiteral("/api/organizations/current"), {}, {},
                    "Bearer " + token.toLatin1());
    }

    // Changes the service's database behind its back, as time passing would.
    void execute(const QString &sql)
    {
        {
            // The inner block destroys the QSqlDatabase handle before removeDatabase runs, which
            // Qt needs to drop the named connection while nothing uses it.
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("aside"));
            db.setDatabaseName(service.databaseFile());
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(sql));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("aside"));
    }

    vs::test::ServiceProcess service;
    // One manager serves every request, so cookies set by the authorize page come back with the
    // form post, as in a browser.
    QNetworkAccessManager browser;
    QString orgId;
    QString userId;
};

TEST_F(OAuth, DiscoveryPointsAtThisServer)
{
    const QString origin = service.origin();
    // The protected-resource metadata must name /mcp as the resource and this origin as its
    // authorization server.
    const Answer resource
        = send("GET", origin + QStringLiteral("/.well-known/oauth-protected-resource"));
    ASSERT_EQ(resource.status, 200);
    EXPECT_EQ(resource.json.value(QStringLiteral("resource")).toString(),
              origin + QStringLiteral("/mcp"));
    EXPECT_EQ(
        resource.json.value(QStringLiteral("authorization_servers")).toArray().at(0).toString(),
        origin);

    const Answer metadata
        = send("GET", origin + QStringLiteral("/.well-known/oauth-authorization-server"));
    ASSERT_EQ(metadata.status, 200);
    EXPECT_EQ(metadata.json.value(QStringLiteral("issuer")).toString(), origin);
    // Each endpoint must sit under this origin, and S256 must be the only PKCE method offered.
    for (const char *key : {"authorization_endpoint", "token_endpoint", "registration_endpoint"})
        EXPECT_TRUE(metadata.json.value(QLatin1String(key)).toString().startsWith(origin + u'/'))
            << key;
    EXPECT_EQ(metadata.json.value(QStringLiteral("code_challenge_methods_supported")).toArray(),
              QJsonArray{QStringLiteral("S256")});
}

TEST_F(OAuth, SignInGivesATokenForTheUsersOrganisation)
{
    const QString client = registerClient();
    const Pkce pkce;
    const Answer signedIn = signIn(client, pkce);
    ASSERT_EQ(signedIn.status, 302);
    // The browser session for the service's own pages.
    QByteArray session;
    // Keeps the last Set-Cookie line for vs_session; its attributes are checked as substrings of
    // that raw line.
    for (const QByteArray &line : signedIn.cookies)
        if (line.startsWith("vs_session="))
            session = line;
    EXPECT_TRUE(session.contains("HttpOnly")) << session.data();
    EXPECT_TRUE(session.contains("SameSite=Lax")) << session.data();

    // The code is read straight from the 302 Location and fully decoded.
    const QString code = QUrlQuery(QUrl(QString::fromUtf8(signedIn.location)))
                             .queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    const Answer token = exchange(code, client, kAppRedirect, pkce.verifier);
    ASSERT_EQ(token.status, 200) << token.body.toStdString();
    const QString accessToken = token.json.value(QStringLiteral("access_token")).toString();
    EXPECT_FALSE(accessToken.isEmpty());
    EXPECT_EQ(token.json.value(QStringLiteral("scope")).toString(), QStringLiteral("schedule"));
    EXPECT_GT(token.json.value(QStringLiteral("expires_in")).toDouble(), 0);

    const Answer org = organization(accessToken);
    ASSERT_EQ(org.status, 200) << org.body.toStdString();
    EXPECT_EQ(org.json.value(QStringLiteral("id")).toString(), orgId);
    EXPECT_EQ(org.json.value(QStringLiteral("name")).toString(), QStringLiteral("Acme Works"));
    const QJsonObject user = org.json.value(QStringLiteral("currentUser")).toObject();
    EXPECT_EQ(user.value(QStringLiteral("id")).toString(), userId);
    EXPECT_EQ(user.value(QStringLiteral("email")).toString(), kEmail);

    // Stored only as its hash.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
    db.setDatabaseName(service.databaseFile());
    ASSERT_TRUE(db.open());
    QSqlQuery stored(db);
    ASSERT_TRUE(stored.exec(QStringLiteral("SELECT token_hash FROM oauth_tokens")));
    ASSERT_TRUE(stored.next());
    EXPECT_EQ(
        stored.value(0).toString(),
        QString::fromLatin1(
            QCryptographicHash::hash(accessToken.toUtf8(), QCryptographicHash::Sha256).toHex()));
    // Closing the connection and dropping the handle first lets removeDatabase drop the connection
    // while it is no longer in use.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));

    // The session signs the next authorization in without a password, once the user agrees.
    const Pkce again;
    // The session cookie from the first sign-in is still in the jar, so the page must show the
    // user's e-mail and no password field.
    const Answer page
        = send("GET", authorizeUrl(client, kAppRedirect, again, QStringLiteral("s-2")));
    EXPECT_FALSE(page.body.contains("type=\"password\""));
    EXPECT_TRUE(page.body.contains(kEmail.toUtf8()));
    // allow needs only the hidden fields the page already holds, such as its CSRF token.
    const Answer allowed = submit(page.body, {{QStringLiteral("action"), QStringLiteral("allow")}});
    EXPECT_EQ(allowed.status, 302);
    EXPECT_TRUE(allowed.location.contains("code="));
}

TEST_F(OAuth, TheTokenEndpointRefusesWhatTheCodeWasNotIssuedFor)
{
    // Registered with two redirects, so a code obtained for one can be tried with the other and
    // must still be refused.
    const QString client
        = registerClient({kAppRedirect, QStringLiteral("http://127.0.0.1:5555/cb")});
    const QString other = registerClient();
    const struct
    {
        const char *what;
        // Each case gets the fixture, a fresh code and the Pkce it was made with, and changes one
        // thing in the exchange.
        std::function<Answer(OAuth &, const QString &code, const Pkce &)> exchange;
        const char *error;
    } cases[] = {
        {"a wrong verifier",
         [&](OAuth &t, const QString &code, const Pkce &) {
             // A new Pkce's verifier does not hash to the challenge this code was issued for.
             return t.exchange(code, client, kAppRedirect, Pkce().verifier);
         },
         "invalid_grant"},
        {"a code for another client",
         [&](OAuth &t, const QString &code, const Pkce &pkce) {
             return t.exchange(code, other, kAppRedirect, pkce.verifier);
         },
         "invalid_grant"},
        {"another redirect URI",
         [&](OAuth &t, const QString &code, const Pkce &pkce) {
             return t.exchange(code, client, QStringLiteral("http://127.0.0.1:5555/cb"),
                               pkce.verifier);
         },
         "invalid_grant"},
        {"an expired code",
         [&](OAuth &t, const QString &code, const Pkce &pkce) {
             // Sets every stored code's expiry to 1, a value the service must treat as past,
             // before the exchange.
             t.execute(QStringLiteral("UPDATE oauth_codes SET expires_at = 1"));
             return t.exchange(code, client, kAppRedirect, pkce.verifier);
         },
         "invalid_grant"},
        {"an unregistered client",
         [&](OAuth &t, const QString &code, const Pkce &pkce) {
             return t.exchange(code, QStringLiteral("client_made_up"), kAppRedirect, pkce.verifier);
         },
         "invalid_client"},
        {"no verifier",
         [&](OAuth &t, const QString &code, const Pkce &) {
             return t.exchange(code, client, kAppRedirect, QString());
         },
         "invalid_grant"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new jar drops the session left by earlier cases, so every code comes from a full
        // password sign-in; the manager takes ownership of the jar.
        browser.setCookieJar(new QNetworkCookieJar); // a browser signed in nowhere
        const Pkce pkce;
        const QString code = this->code(client, pkce);
        ASSERT_FALSE(code.isEmpty());
        const Answer refused = c.exchange(*this, code, pkce);
        // Only the class of the status is fixed (any 4xx), while the error code must match exactly
        // and no access token may appear.
        EXPECT_GE(refused.status, 400);
        EXPECT_LT(refused.status, 500);
        EXPECT_EQ(refused.json.value(QStringLiteral("error")).toString(), QLatin1String(c.error));
        EXPECT_TRUE(refused.json.value(QStringLiteral("access_token")).isUndefined());
    }
}

TEST_F(OAuth, AReusedCodeIsRefusedAndWithdrawsItsToken)
{
    const QString client = registerClient();
    const Pkce pkce;
    const QString code = this->code(client, pkce);
    const Answer first = exchange(code, client, kAppRedirect, pkce.verifier);
    ASSERT_EQ(first.status, 200);
    const QString token = first.json.value(QStringLiteral("access_token")).toString();
    ASSERT_EQ(organization(token).status, 200);

    // Redeeming the code again fails and also withdraws the token the first exchange gave, so the
    // API then answers 401.
    const Answer second = exchange(code, client, kAppRedirect, pkce.verifier);
    EXPECT_EQ(second.status, 400);
    EXPECT_EQ(second.json.value(QStringLiteral("error")).toString(),
              QStringLiteral("invalid_grant"));
    EXPECT_EQ(organization(token).status, 401);
}

TEST_F(OAuth, AnExpiredOrUnknownTokenIsRefused)
{
    const QString client = registerClient();
    const Pkce pkce;
    const Answer token = exchange(code(client, pkce), client, kAppRedirect, pkce.verifier);
    const QString accessToken = token.json.value(QStringLiteral("access_token")).toString();
    ASSERT_EQ(organization(accessToken).status, 200);

    // Expires every stored token; it, an unknown token and an empty one must each get 401 with
    // invalid_token.
    execute(QStringLiteral("UPDATE oauth_tokens SET expires_at = 1"));
    for (const QString &each : {accessToken, QStringLiteral("made-up"), QString()}) {
        const Answer refused = organization(each);
        EXPECT_EQ(refused.status, 401) << each.toStdString();
        EXPECT_EQ(refused.json.value(QStringLiteral("error")).toString(),
                  QStringLiteral("invalid_token"));
    }
}

TEST_F(OAuth, TheSignInPageSendsTheBrowserOnlyWhereItShould)
{
    const QString client = registerClient();
    const Pkce pkce;

    // An address the client did not register: the page says so and redirects nowhere.
    const Answer foreign
        = send("GET", authorizeUrl(client, QStringLiteral("https://evil.example/cb"), pkce,
                                   QStringLiteral("s")));
    EXPECT_EQ(foreign.status, 400);
    EXPECT_TRUE(foreign.location.isEmpty());
    const Answer unknown = send("GET", authorizeUrl(QStringLiteral("client_made_up"), kAppRedirect,
                                                    pkce, QStringLiteral("s")));
    EXPECT_EQ(unknown.status, 400);
    EXPECT_TRUE(unknown.location.isEmpty());

    // No PKCE: back to the client with an error and its state.
    QString plain = authorizeUrl(client, kAppRedirect, pkce, QStringLiteral("s-9"));
    plain.replace(QStringLiteral("code_challenge_method=S256"),
                  QStringLiteral("code_challenge_method=plain"));
    const Answer noPkce = send("GET", plain);
    EXPECT_EQ(noPkce.status, 302);
    const QUrlQuery noPkceQuery(QUrl(QString::fromUtf8(noPkce.location)));
    EXPECT_EQ(noPkceQuery.queryItemValue(QStringLiteral("error")),
              QStringLiteral("invalid_request"));
    EXPECT_EQ(noPkceQuery.queryItemValue(QStringLiteral("state")), QStringLiteral("s-9"));

    // A form without the cookie's CSRF token is refused without a redirect.
    const Answer page = send("GET", authorizeUrl(client, kAppRedirect, pkce, QStringLiteral("s")));
    const Answer forged
        = submit(page.body, {{QStringLiteral("csrf_token"), QStringLiteral("x")},
                             {QStringLiteral("email"), kEmail},
                             {QStringLiteral("password"), QString::fromUtf8(kPassword)},
                             {QStringLiteral("action"), QStringLiteral("signin")}});
    EXPECT_EQ(forged.status, 403);
    EXPECT_TRUE(forged.location.isEmpty());

    // Cancel: back to the client with access_denied.
    const Answer again
        = send("GET", authorizeUrl(client, kAppRedirect, pkce, QStringLiteral("s-3")));
    // deny on a fresh page returns to the client with access_denied and state s-3.
    const Answer denied = submit(again.body, {{QStringLiteral("action"), QStringLiteral("deny")}});
    EXPECT_EQ(denied.status, 302);
    const QUrlQuery deniedQuery(QUrl(QString::fromUtf8(denied.location)));
    EXPECT_EQ(deniedQuery.queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
    EXPECT_EQ(deniedQuery.queryItemValue(QStringLiteral("state")), QStringLiteral("s-3"));
}

TEST_F(OAuth, FailedPasswordsAreLimitedPerAccount)
{
    const QString client = registerClient();
    const Pkce pkce;
    // Five wrong passwords each get 401 with the same message, which names neither field.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Answer wrong = signIn(client, pkce, QStringLiteral("s"), kAppRedirect, "wrong");
        EXPECT_EQ(wrong.status, 401) << attempt;
        EXPECT_TRUE(wrong.body.contains("The e-mail or password is not right."));
    }
    // Now even the right password is not checked.
    const Answer limited = signIn(client, pkce);
    EXPECT_EQ(limited.status, 429);
    EXPECT_TRUE(limited.location.isEmpty());
    EXPECT_TRUE(limited.body.contains("Too many sign-in attempts."));
}

TEST_F(OAuth, RegistrationTakesOnlyPublicClientsWithSafeRedirects)
{
    // Each metadata object breaks one rule: no redirects, a javascript: URL, plain HTTP to a host
    // other than loopback, a secret-based auth method, or a grant other than the code grant.
    const struct
    {
        const char *what;
        QJsonObject metadata;
    } cases[] = {
        {"no redirect URIs", {{QStringLiteral("client_name"), QStringLiteral("x")}}},
        {"a script URL",
         {{QStringLiteral("redirect_uris"), QJsonArray{QStringLiteral("javascript:alert(1)")}}}},
        {"plain HTTP to another host",
         {{QStringLiteral("redirect_uris"), QJsonArray{QStringLiteral("http://evil.example/cb")}}}},
        {"a confidential client",
         {{QStringLiteral("redirect_uris"), QJsonArray{kAppRedirect}},
          {QStringLiteral("token_endpoint_auth_method"), QStringLiteral("client_secret_basic")}}},
        {"another grant",
         {{QStringLiteral("redirect_uris"), QJsonArray{kAppRedirect}},
          {QStringLiteral("grant_types"), QJsonArray{QStringLiteral("client_credentials")}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Answer refused = send("POST", service.origin() + QStringLiteral("/oauth/register"),
                                    QJsonDocument(c.metadata).toJson(), "application/json");
        EXPECT_EQ(refused.status, 400);
        // A refused registration must not include a client_id.
        EXPECT_TRUE(refused.json.value(QStringLiteral("client_id")).isUndefined());
    }
}

} // namespace
} // namespace vs::service::test
