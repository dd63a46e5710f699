/*
 * Runs an OAuth authorization server for this service's /mcp resource: discovery documents,
 * registration of public clients, a sign-in and consent page, the code-for-token exchange, and an
 * endpoint reporting the caller's organization. addOAuthRoutes builds one Shared object, holding
 * the store, an OAuthStore over it, the options and a thread pool, and every route captures it. A
 * client registers, then sends the browser to GET /oauth/authorize. The POSTed form checks CSRF,
 * limits failures, verifies the password on the pool and issues a single-use code. The client
 * trades that code and its PKCE verifier at /oauth/token for a bearer token.
 */
#include "service/oauth.h"

#include "service/answers.h"
#include "service/oauthstore.h"
#include "service/passwords.h"
#include "service/workspaceauth.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

#include <memory>

namespace vs::service {
namespace {

using Status = QHttpServerResponse::StatusCode;
using Method = QHttpServerRequest::Method;

// vs_session names the browser's signed-in session for the whole site (path "/"), while vs_csrf
// carries the per-form token and is scoped to /oauth.
const QByteArray kSessionCookie = "vs_session";
const QByteArray kCsrfCookie = "vs_csrf";

// Used only for logging; any method other than GET or POST is logged as "OTHER".
QByteArray methodOf(const QHttpServerRequest &request)
{
    switch (request.method()) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    default: return "OTHER";
    }
}

// The body of every OAuth error answer: a machine code in "error" and a sentence for people in
// "error_description".
QJsonObject oauthError(const char *code, const QString &description)
{
    return {{QStringLiteral("error"), QString::fromLatin1(code)},
            {QStringLiteral("error_description"), description}};
}

// Token and registration answers are never cached by anything in between.
QHttpServerResponse noStore(QHttpServerResponse response)
{
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("Pragma", "no-cache");
    return response;
}

// Everything the routes share, kept alive by the routes that capture it.
struct Shared
{
    Shared(Store &theStore, ServerOptions theOptions, QThreadPool &thePool)
        : store(theStore)
        , oauth(theStore)
        , options(std::move(theOptions))
        , pool(thePool)
    {}

    // A reference: the Store passed to addOAuthRoutes must outlive every route and the purge
    // timer, since they all keep this Shared alive.
    Store &store;
    // Built over the same store in the constructor, so the OAuth data and the rest of the service
    // share one store.
    OAuthStore oauth;
    ServerOptions options;
    // The pool that runs the slow password check in authorizeSubmit.
    QThreadPool &pool;

    // The service's own address: the operator's public origin, else the
    // address the request reached it at.
    QString origin(const QHttpServerRequest &request) const
    {
        return serviceOrigin(options.publicOrigin, request);
    }
    QString resource(const QHttpServerRequest &request) const
    {
        return origin(request) + QStringLiteral("/mcp");
    }
    // Cookies get the Secure flag only when the origin is HTTPS, so a plain-HTTP origin still gets
    // its cookies back from the browser.
    bool secureCookies(const QHttpServerRequest &request) const
    {
        return origin(request).startsWith(QLatin1String("https://"));
    }
};

// Logs the method, path, status and elapsed milliseconds once the response is built, then passes
// the response on unchanged.
QHttpServerResponse logged(const QHttpServerRequest &request,
                           const QElapsedTimer &started,
                           QHttpServerResponse response)
{
    logRequest(methodOf(request), request.url().path(), int(response.statusCode()),
               started.elapsed());
    return response;
}

// A form body (application/x-www-form-urlencoded), where "+" is a space.
QUrlQuery formOf(const QByteArray &body)
{
    // "+" is turned into "%20" before parsing because QUrlQuery does not read "+" as a space. A
    // literal plus sent as "%2B" is decoded only later, so it stays a plus.
    QByteArray text = body;
    text.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(text));
}

// Decodes the value fully. A missing field and an empty one both come back as an empty string.
QString field(const QUrlQuery &form, const char *name)
{
    return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// Lengths must agree first, then libsodium compares the bytes in constant time. An empty first
// value never matches, so an empty cookie can't equal an empty form token.
bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    return !x.isEmpty() && x.size() == y.size()
           && sodium_memcmp(x.constData(), y.constData(), std::size_t(x.size())) == 0;
}

// Unpadded base64url, as PKCE's S256 uses. The 32 bytes of a SHA-256 hash become 43 characters,
// which is the length checkAuthorize demands of a challenge.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// --- Registration ------------------------------------------------------------------------------

// Where a client may send the browser back to: HTTPS anywhere, plain HTTP only
// to this machine, or an application's own scheme; never a script or data URL.
bool acceptableRedirect(const QString &text)
{
    // Length and line breaks are checked before parsing, so a registered URI can never split the
    // Location header it later goes into.
    if (text.size() > 512 || text.contains(u'\n') || text.contains(u'\r'))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    // The URI must be absolute and carry no fragment, because the code and state are appended to
    // its query.
    if (!url.isValid() || url.isRelative() || url.hasFragment())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("http"))
        return url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("::1")
               || url.host() == QLatin1String("localhost");
    static const QStringList refused
        = {QStringLiteral("javascript"), QStringLiteral("data"),  QStringLiteral("file"),
           QStringLiteral("vbscript"),   QStringLiteral("about"), QStringLiteral("blob"),
           QStringLiteral("ftp"),        QStringLiteral("ws"),    QStringLiteral("wss")};
    static const QRegularExpression schemePattern(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    return schemePattern.match(scheme).hasMatch() && !refused.contains(scheme);
}

// Stores the client with scope kScope, whatever scope the metadata asked for, and answers with
// that scope. Only the fields checked below matter; other metadata is ignored.
QHttpServerResponse registerClient(Shared &shared, const QHttpServerRequest &request)
{
    const QByteArray body = request.body();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // An oversized body, or anything that is not a JSON object, is refused before any field is
    // read.
    if (body.size() > kMaxJsonBytes || !document.isObject())
        return QHttpServerResponse(
            oauthError("invalid_client_metadata", QStringLiteral("The body is not a JSON object.")),
            Status::BadRequest);
    const QJsonObject metadata = document.object();
    // Every refusal after this point is marked no-store.
    const auto refuse = [](const char *code, const QString &why) {
        return noStore(QHttpServerResponse(oauthError(code, why), Status::BadRequest));
    };

    const QJsonValue uris = metadata.value(QStringLiteral("redirect_uris"));
    // The list must hold one to ten entries, and every entry must be a string acceptableRedirect
    // allows. A single bad entry refuses the whole registration.
    if (!uris.isArray() || uris.toArray().isEmpty() || uris.toArray().size() > 10)
        return refuse("invalid_redirect_uri",
                      QStringLiteral("redirect_uris must list one to ten addresses."));
    QStringList redirectUris;
    for (const QJsonValue &uri : uris.toArray()) {
        if (!uri.isString() || !acceptableRedirect(uri.toString()))
            return refuse("invalid_redirect_uri",
                          QStringLiteral("A redirect URI is not an address this server sends "
                                         "browsers to."));
        redirectUris << uri.toString();
    }
    const QJsonValue method = metadata.value(QStringLiteral("token_endpoint_auth_method"));
    // An absent method counts as "none". Any other value is refused, including a non-string, which
    // toString turns into an empty string.
    if (!method.isUndefined() && method.toString() != QLatin1String("none"))
        return refuse("invalid_client_metadata",
                      QStringLiteral("Only public clients (token_endpoint_auth_method \"none\") "
                                     "can register."));
    // An absent key is fine. A present key must be an array whose every element is the one allowed
    // value. So ["authorization_code","refresh_token"] fails, while an empty array passes.
    const auto onlyAllows = [&](const char *key, const char *allowed) {
        const QJsonValue value = metadata.value(QLatin1String(key));
        if (value.isUndefined())
            return true;
        if (!value.isArray())
            return false;
        for (const QJsonValue &each : value.toArray())
            if (each.toString() != QLatin1String(allowed))
                return false;
        return true;
    };
    if (!onlyAllows("grant_types", "authorization_code"))
        return refuse("invalid_client_metadata",
                      QStringLiteral("Only the authorization_code grant is offered."));
    if (!onlyAllows("response_types", "code"))
        return refuse("invalid_client_metadata",
                      QStringLiteral("Only the code response type is offered."));
    const QJsonValue nameValue = metadata.value(QStringLiteral("client_name"));
    // The name is trimmed and cut to 200 characters. A non-string name is refused just below. An
    // absent name stays empty, so the sign-in page shows "An application".
    const QString name = nameValue.toString().trimmed().left(200);
    if (!nameValue.isUndefined() && !nameValue.isString())
        return refuse("invalid_client_metadata", QStringLiteral("client_name must be text."));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString scope = QString::fromLatin1(kScope);
    // An empty id means the client could not be stored, which gives a 500.
    const QString id = shared.oauth.addClient(name, redirectUris, scope, now);
    if (id.isEmpty())
        return QHttpServerResponse(
            oauthError("server_error", QStringLiteral("The client could not be stored.")),
            Status::InternalServerError);
    // Echoes what was stored. client_id_issued_at is seconds since the epoch, as a JSON number.
    QJsonObject answer{
        {QStringLiteral("client_id"), id},
        {QStringLiteral("client_id_issued_at"), double(now.toSecsSinceEpoch())},
        {QStringLiteral("redirect_uris"), QJsonArray::fromStringList(redirectUris)},
        {QStringLiteral("token_endpoint_auth_method"), QStringLiteral("none")},
        {QStringLiteral("grant_types"), QJsonArray{QStringLiteral("authorization_code")}},
        {QStringLiteral("response_types"), QJsonArray{QStringLiteral("code")}},
        {QStringLiteral("scope"), scope}};
    if (!name.isEmpty())
        answer.insert(QStringLiteral("client_name"), name);
    return noStore(QHttpServerResponse(answer, Status::Created));
}

// --- The sign-in page --------------------------------------------------------------------------

// An authorization request, checked. Without a known client and one of its
// own redirect URIs the browser is never sent anywhere: the page shows the
// problem instead. Other problems go back to the client as `error`.
struct AuthorizeRequest
{
    QString clientId;
    QString clientName;
    QString redirectUri;
    // The requested scope words after whitespace is collapsed, or the client's whole registered
    // scope when none was asked for.
    QString scope;
    QString state;
    QString codeChallenge;
    // Either empty or exactly shared.resource(request).
    QString resource;
    QString pageError;     // set: show it, send the browser nowhere
    QString redirectError; // set: send it to the client
    QString redirectErrorDescription;
};

// The GET query and the POSTed form both pass through here, so the page and its submit apply the
// same checks. Checking stops at the first problem. Page errors come first, since until the
// redirect URI is confirmed there is nowhere to send an error.
AuthorizeRequest
checkAuthorize(Shared &shared, const QHttpServerRequest &request, const QUrlQuery &params)
{
    AuthorizeRequest out;
    out.clientId = field(params, "client_id");
    out.redirectUri = field(params, "redirect_uri");
    out.state = field(params, "state");
    // Empty ids and ids over 100 characters are treated as unknown without a lookup.
    const auto client = out.clientId.isEmpty() || out.clientId.size() > 100
                            ? std::nullopt
                            : shared.oauth.client(out.clientId);
    if (!client) {
        out.pageError = QStringLiteral("This sign-in link names an application this Velmora "
                                       "server does not know. Start the sign-in again from the "
                                       "application.");
        return out;
    }
    out.clientName = client->name;
    if (!client->redirectUris.contains(out.redirectUri)) {
        out.pageError = QStringLiteral("This sign-in link would send you to an address the "
                                       "application did not register. Start the sign-in again "
                                       "from the application.");
        return out;
    }
    // Fills in the error and returns a copy of out as it stands, so fields checked later are still
    // empty in that copy.
    const auto redirectWith = [&](const char *code, const QString &why) {
        out.redirectError = QString::fromLatin1(code);
        out.redirectErrorDescription = why;
        return out;
    };
    // state is only checked for length; redirectTarget echoes it back unchanged.
    if (out.state.size() > 1024)
        return redirectWith("invalid_request", QStringLiteral("The state is too long."));
    if (field(params, "response_type") != QLatin1String("code"))
        return redirectWith("unsupported_response_type",
                            QStringLiteral("Only the code response type is offered."));
    out.codeChallenge = field(params, "code_challenge");
    // Exactly 43 base64url characters, the length of an unpadded SHA-256. Only S256 is accepted,
    // so a plain challenge is refused.
    static const QRegularExpression challengePattern(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    if (field(params, "code_challenge_method") != QLatin1String("S256")
        || !challengePattern.match(out.codeChallenge).hasMatch())
        return redirectWith("invalid_request",
                            QStringLiteral("A PKCE code challenge with method S256 is required."));
    // Every requested word must be one of the client's registered words. With "a b" registered,
    // asking for "b" passes, while "b c" fails with invalid_scope.
    out.scope = field(params, "scope").simplified();
    if (out.scope.isEmpty())
        out.scope = client->scope;
    for (const QString &word : out.scope.split(u' ', Qt::SkipEmptyParts))
        if (!client->scope.split(u' ').contains(word))
            return redirectWith("invalid_scope",
                                QStringLiteral("The scope asked for is not offered."));
    out.resource = field(params, "resource");
    // When given, the resource must equal this server's origin plus "/mcp" exactly.
    if (!out.resource.isEmpty() && out.resource != shared.resource(request))
        return redirectWith("invalid_target", QStringLiteral("The resource is not this server's."));
    return out;
}

// Adds the items to whatever query the registered URI already has, then adds state last when it is
// present. Values are percent-encoded first and the query is read back FullyEncoded. So a value
// "a&b" arrives as "a%26b" instead of splitting into two parameters.
QString redirectTarget(const AuthorizeRequest &authorize,
                       const QList<QPair<QString, QString>> &items)
{
    QUrl url(authorize.redirectUri);
    QUrlQuery query(url);
    for (const auto &[key, value] : items)
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    if (!authorize.state.isEmpty())
        query.addQueryItem(QStringLiteral("state"),
                           QString::fromLatin1(QUrl::toPercentEncoding(authorize.state)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

// A 302 with an empty body. no-store keeps the code from being cached, and no-referrer asks the
// browser not to send a Referer on the way to the client.
QHttpServerResponse redirectTo(const QString &location)
{
    QHttpServerResponse response(QByteArray("text/plain; charset=utf-8"), QByteArray(),
                                 Status::Found);
    response.setHeader("Location", location.toUtf8());
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("Referrer-Policy", "no-referrer");
    return response;
}

// Sends redirectError and its description to the client's redirect URI. Every caller reaches this
// only after checkAuthorize has found no pageError, so the URI is one the client registered.
QHttpServerResponse errorRedirect(const AuthorizeRequest &authorize)
{
    return redirectTo(redirectTarget(
        authorize, {{QStringLiteral("error"), authorize.redirectError},
                    {QStringLiteral("error_description"), authorize.redirectErrorDescription}}));
}

// title is escaped here, but content is inserted as given, so callers must escape anything they
// put in it. The policy below blocks scripts, frames and outside resources; only inline styles
// load.
QHttpServerResponse htmlPage(const QString &title, const QString &content, Status status)
{
    const QString page
        = QStringLiteral("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                         "<title>%1</title><style>"
                         "body{font-family:system-ui,sans-serif;background:#f4f5f7;margin:0}"
                         "main{max-width:360px;margin:12vh auto;background:#fff;padding:28px 32px;"
                         "border-radius:10px;box-shadow:0 2px 12px rgba(0,0,0,.08)}"
                         "h1{font-size:20px;margin:0 0 16px}label{display:block;margin:12px 0 4px}"
                         "input[type=email],input[type=password]{width:100%;box-sizing:border-box;"
                         "padding:8px;font-size:15px}"
                         ".actions{margin-top:20px;display:flex;gap:8px}"
                         "button{padding:8px 16px;font-size:15px}.error{color:#b00020}"
                         "</style></head><body><main><h1>%1</h1>%2</main></body></html>")
              .arg(title.toHtmlEscaped(), content);
    QHttpServerResponse response(QByteArray("text/html; charset=utf-8"), page.toUtf8(), status);
    response.setHeader("Content-Security-Policy",
                       "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'; "
                       "base-uri 'none'");
    response.setHeader("X-Frame-Options", "DENY");
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("Referrer-Policy", "no-referrer");
    return response;
}

// The sign-in form, or, for a browser already signed in here, the question
// whether to let the application in. Every form carries the authorization
// request and a CSRF token that must match the cookie set with it.
QHttpServerResponse signInPage(Shared &,
                               bool secure,
                               const AuthorizeRequest &authorize,
                               const std::optional<OAuthStore::Account> &signedIn,
                               const QString &message,
                               const QString &email,
                               Status status)
{
    // A fresh secret each time the page is rendered. The same value goes into the hidden field and
    // the vs_csrf cookie, so only the form rendered last in a browser can be submitted.
    const QString csrf = OAuthStore::newSecret();
    QString hidden;
    // Each value is HTML-escaped, so text taken from the query cannot close the hidden input.
    const auto keep = [&](const char *name, const QString &value) {
        hidden += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                      .arg(QLatin1String(name), value.toHtmlEscaped());
    };
    // The hidden fields carry the whole checked request, so the POST can run checkAuthorize on it
    // again.
    keep("client_id", authorize.clientId);
    keep("redirect_uri", authorize.redirectUri);
    keep("response_type", QStringLiteral("code"));
    keep("scope", authorize.scope);
    keep("state", authorize.state);
    keep("code_challenge", authorize.codeChallenge);
    keep("code_challenge_method", QStringLiteral("S256"));
    keep("resource", authorize.resource);
    keep("csrf_token", csrf);

    const QString application
        = authorize.clientName.isEmpty() ? QStringLiteral("An application") : authorize.clientName;
    // Anyone may register a client under any name, so the page also says
    // where the browser goes next.
    const QUrl next(authorize.redirectUri);
    // For http and https the page shows only the host. For any other scheme it shows the scheme,
    // for example "com.app: (an application on this computer)".
    const QString destination
        = next.scheme() == QLatin1String("https") || next.scheme() == QLatin1String("http")
              ? next.host()
              : next.scheme()
                    + QStringLiteral(": (an application on this "
                                     "computer)");
    QString content = QStringLiteral("<p>%1 asks to reach your Velmora workspace. After you "
                                     "sign in, it continues at <strong>%2</strong>.</p>")
                          .arg(application.toHtmlEscaped(), destination.toHtmlEscaped());
    if (!message.isEmpty())
        content += QStringLiteral("<p class=\"error\" role=\"alert\">%1</p>")
                       .arg(message.toHtmlEscaped());
    content += QStringLiteral("<form method=\"post\" action=\"/oauth/authorize\">") + hidden;
    // A signed-in browser gets only a Continue button (action "allow"). Otherwise the page shows
    // an e-mail and password form whose button sends action "signin".
    if (signedIn) {
        content += QStringLiteral("<p>Signed in as %1.</p><div class=\"actions\">"
                                  "<button type=\"submit\" name=\"action\" value=\"allow\">"
                                  "Continue</button>")
                       .arg(signedIn->email.toHtmlEscaped());
    } else {
        content += QStringLiteral("<label for=\"email\">E-mail</label>"
                                  "<input id=\"email\" type=\"email\" name=\"email\" value=\"%1\" "
                                  "autocomplete=\"username\" required autofocus>"
                                  "<label for=\"password\">Password</label>"
                                  "<input id=\"password\" type=\"password\" name=\"password\" "
                                  "autocomplete=\"current-password\" required>"
                                  "<div class=\"actions\"><button type=\"submit\" name=\"action\" "
                                  "value=\"signin\">Sign in</button>")
                       .arg(email.toHtmlEscaped());
    }
    // Cancel sends action "deny". formnovalidate lets it submit even when the required inputs are
    // empty.
    content += QStringLiteral("<button type=\"submit\" name=\"action\" value=\"deny\" "
                              "formnovalidate>Cancel</button></div></form>");
    QHttpServerResponse response = htmlPage(QStringLiteral("Sign in to Velmora"), content, status);
    // The cookie lasts kSessionSeconds and is sent only to paths under /oauth, which covers the
    // form's POST.
    response.addHeader("Set-Cookie",
                       setCookie(kCsrfCookie, csrf, "/oauth", kSessionSeconds, secure));
    return response;
}

// Gives the account of the browser's live session. A missing or overlong cookie, a session not
// valid at the current time, or a user with no account all give none.
std::optional<OAuthStore::Account> sessionAccount(Shared &shared, const QHttpServerRequest &request)
{
    const auto session = cookie(request, kSessionCookie);
    if (!session || session->size() > 100)
        return std::nullopt;
    const auto user = shared.oauth.sessionUser(*session, QDateTime::currentDateTimeUtc());
    return user ? shared.oauth.accountById(*user) : std::nullopt;
}

// Issues the code and sends the browser back to the application.
QHttpServerResponse
grantCode(Shared &shared, const AuthorizeRequest &authorize, const QString &userId)
{
    // The grant binds the code to its client, redirect URI, user, PKCE challenge, scope and
    // resource. exchangeCode checks these when the code is redeemed.
    OAuthStore::CodeGrant grant;
    grant.clientId = authorize.clientId;
    grant.redirectUri = authorize.redirectUri;
    grant.userId = userId;
    grant.codeChallenge = authorize.codeChallenge;
    grant.scope = authorize.scope;
    grant.resource = authorize.resource;
    // Expiry is stored in milliseconds since the epoch, kCodeSeconds from now.
    grant.expiresAt = QDateTime::currentDateTimeUtc().addSecs(kCodeSeconds).toMSecsSinceEpoch();
    const QString code = shared.oauth.issueCode(grant);
    // An empty code means it could not be stored. The browser goes back to the client with
    // server_error instead of seeing a page.
    if (code.isEmpty()) {
        AuthorizeRequest failed = authorize;
        failed.redirectError = QStringLiteral("server_error");
        failed.redirectErrorDescription = QStringLiteral("The sign-in could not be stored.");
        return errorRedirect(failed);
    }
    return redirectTo(redirectTarget(authorize, {{QStringLiteral("code"), code}}));
}

QHttpServerResponse authorizePage(Shared &shared, const QHttpServerRequest &request)
{
    const AuthorizeRequest authorize = checkAuthorize(shared, request, request.query());
    if (!authorize.pageError.isEmpty())
        return htmlPage(QStringLiteral("This sign-in cannot go on"),
                        QStringLiteral("<p>%1</p>").arg(authorize.pageError.toHtmlEscaped()),
                        Status::BadRequest);
    if (!authorize.redirectError.isEmpty())
        return errorRedirect(authorize);
    // Passes whichever account the session cookie names, so a browser that is already signed in
    // sees the Continue page.
    return signInPage(shared, shared.secureCookies(request), authorize,
                      sessionAccount(shared, request), {}, {}, Status::Ok);
}

// Failure counters are keyed by normalized e-mail and, below, by remote address. "A@X " and "a@x"
// share one counter.
QString accountSubject(const QString &email)
{
    return QStringLiteral("account:") + email.trimmed().toLower();
}

QString addressSubject(const QHttpServerRequest &request)
{
    return QStringLiteral("address:") + request.remoteAddress().toString();
}

// Quick outcomes are answered at once as finished futures. Only the password check runs on the
// pool. Every path logs its answer, through ready here or through done inside the task.
QFuture<QHttpServerResponse> authorizeSubmit(const std::shared_ptr<Shared> &shared,
                                             const QHttpServerRequest &request)
{
    QElapsedTimer started;
    started.start();
    // Logs the response and wraps it in a finished future, so quick answers have the same type as
    // the pooled one.
    const auto ready = [&](QHttpServerResponse response) {
        return service::ready(logged(request, started, std::move(response)));
    };
    // The body is cut to kMaxJsonBytes before parsing.
    const QUrlQuery form = formOf(request.body().left(kMaxJsonBytes));
    const AuthorizeRequest authorize = checkAuthorize(*shared, request, form);
    if (!authorize.pageError.isEmpty())
        return ready(htmlPage(QStringLiteral("This sign-in cannot go on"),
                              QStringLiteral("<p>%1</p>").arg(authorize.pageError.toHtmlEscaped()),
                              Status::BadRequest));
    if (!authorize.redirectError.isEmpty())
        return ready(errorRedirect(authorize));
    // A form another site posted cannot carry the cookie's token.
    const auto csrfCookie = cookie(request, kCsrfCookie);
    // A missing or mismatched token brings back a fresh form, with a new token and cookie, under
    // 403 instead of redirecting anywhere.
    if (!csrfCookie || !sameSecret(*csrfCookie, field(form, "csrf_token")))
        return ready(signInPage(*shared, shared->secureCookies(request), authorize, std::nullopt,
                                QStringLiteral("The form had expired. Sign in again."), {},
                                Status::Forbidden));
    const QString action = field(form, "action");
    // Cancelling needs only a valid CSRF token; the client receives access_denied.
    if (action == QLatin1String("deny")) {
        AuthorizeRequest denied = authorize;
        denied.redirectError = QStringLiteral("access_denied");
        denied.redirectErrorDescription = QStringLiteral("The sign-in was cancelled.");
        return ready(errorRedirect(denied));
    }
    // "allow" grants a code only while the session cookie still names an account; otherwise the
    // sign-in form comes back. Any other action, "signin" or none, falls through to the password
    // check.
    if (action == QLatin1String("allow")) {
        if (const auto account = sessionAccount(*shared, request))
            return ready(grantCode(*shared, authorize, account->userId));
        return ready(signInPage(*shared, shared->secureCookies(request), authorize, std::nullopt,
                                QStringLiteral("Your session here ended. Sign in again."), {},
                                Status::Ok));
    }

    // The e-mail is trimmed and cut to 254 characters. Failures for the account and for the
    // address are counted since `since`, kFailureWindowSeconds ago.
    const QString email = field(form, "email").trimmed().left(254);
    const QString password = field(form, "password");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime since = now.addSecs(-kFailureWindowSeconds);
    const QString byAccount = accountSubject(email);
    const QString byAddress = addressSubject(request);
    // Over the limit the password is not even checked, right or wrong.
    if (shared->oauth.failuresSince(byAccount, since) >= kFailuresPerAccount
        || shared->oauth.failuresSince(byAddress, since) >= kFailuresPerAddress)
        return ready(signInPage(
            *shared, shared->secureCookies(request), authorize, std::nullopt,
            QStringLiteral("Too many sign-in attempts. Wait 15 minutes, then try again."), email,
            Status::TooManyRequests));
    // Empty fields, or passwords over 4096 characters, are refused before any hashing, and they
    // count as no failure.
    if (email.isEmpty() || password.isEmpty() || password.size() > 4096)
        return ready(signInPage(*shared, shared->secureCookies(request), authorize, std::nullopt,
                                QStringLiteral("Enter your e-mail and password."), email,
                                Status::Ok));

    // Everything the pooled task needs is computed here and captured by value. The request itself
    // is not captured.
    const bool secure = shared->secureCookies(request);
    const QByteArray method = methodOf(request);
    const QString path = request.url().path();
    // Argon2id takes its time on purpose: on the pool, never on the event loop.
    return QtConcurrent::run(&shared->pool, [shared, authorize, email, password, byAccount,
                                             byAddress, secure, now, method, path, started]() {
        // Logs with the captured method, path and timer, because the task has no request to give
        // logged.
        const auto done = [&](QHttpServerResponse response) {
            logRequest(method, path, int(response.statusCode()), started.elapsed());
            return response;
        };
        const auto account = shared->oauth.accountByEmail(email);
        // An unknown address costs as much as a wrong password, so the timing
        // does not tell which e-mails have accounts.
        static const std::optional<QByteArray> decoy
            = hashPassword(OAuthStore::newSecret().toLatin1());
        // The decoy hash is made once, from a random secret, the first time any sign-in reaches
        // here. When there is no account, the password is checked against the decoy, and the
        // sign-in still fails.
        const QByteArray hash = account ? account->passwordHash : decoy.value_or(QByteArray());
        if (!passwordMatches(hash, password.toUtf8()) || !account) {
            // A failure counts against both the e-mail and the remote address. The form comes back
            // under 401 with the e-mail filled in.
            shared->oauth.recordFailure(byAccount, now);
            shared->oauth.recordFailure(byAddress, now);
            return done(signInPage(*shared, secure, authorize, std::nullopt,
                                   QStringLiteral("The e-mail or password is not right."), email,
                                   Status::Unauthorized));
        }
        // Success clears only the e-mail's counter. The address keeps its failures until purge
        // drops them.
        shared->oauth.clearFailures(byAccount);
        // The new session lasts kSessionSeconds. If it cannot be stored the code is still issued,
        // just without a session cookie.
        const QString session = shared->oauth.startSession(
            account->userId, now.addSecs(kSessionSeconds).toMSecsSinceEpoch());
        // grantCode may itself answer with a server_error redirect. The session cookie is added to
        // whichever redirect it returns.
        QHttpServerResponse response = grantCode(*shared, authorize, account->userId);
        if (!session.isEmpty())
            response.addHeader("Set-Cookie",
                               setCookie(kSessionCookie, session, "/", kSessionSeconds, secure));
        return done(std::move(response));
    });
}

// --- Token exchange ----------------------------------------------------------------------------

QHttpServerResponse exchangeCode(Shared &shared, const QHttpServerRequest &request)
{
    // Every token-endpoint error is no-store, with 400 unless a status is given.
    const auto refuse
        = [](const char *code, const QString &why, Status status = Status::BadRequest) {
              return noStore(QHttpServerResponse(oauthError(code, why), status));
          };
    // The content type is compared by lowercased prefix, so "application/x-www-form-urlencoded;
    // charset=utf-8" passes.
    if (!request.value("Content-Type").toLower().startsWith("application/x-www-form-urlencoded"))
        return refuse("invalid_request", QStringLiteral("The token request must be form-encoded."));
    // Bodies over 64 KiB are refused before parsing.
    if (request.body().size() > 64 * 1024)
        return refuse("invalid_request", QStringLiteral("The token request is too large."));
    const QUrlQuery form = formOf(request.body());
    if (field(form, "grant_type") != QLatin1String("authorization_code"))
        return refuse("unsupported_grant_type",
                      QStringLiteral("Only the authorization_code grant is offered."));
    const QString clientId = field(form, "client_id");
    const QString code = field(form, "code");
    const QString redirectUri = field(form, "redirect_uri");
    const QString verifier = field(form, "code_verifier");
    const QString resource = field(form, "resource");
    if (clientId.isEmpty() || code.isEmpty())
        return refuse("invalid_request", QStringLiteral("client_id and code are required."));
    // This runs before the code is taken, so an unknown or overlong client_id does not spend a
    // code. It answers invalid_client with 401.
    if (clientId.size() > 100 || !shared.oauth.client(clientId))
        return refuse("invalid_client", QStringLiteral("The client is not registered here."),
                      Status::Unauthorized);
    // Overlong codes are refused without touching the store.
    if (code.size() > 100)
        return refuse("invalid_grant", QStringLiteral("The authorization code is not valid."));

    // Taken before any other check: a code tried once is spent, right or wrong.
    OAuthStore::CodeGrant grant;
    switch (shared.oauth.takeCode(code, &grant)) {
    case OAuthStore::CodeState::Unknown:
        return refuse("invalid_grant", QStringLiteral("The authorization code is not valid."));
    case OAuthStore::CodeState::Reused:
        return refuse("invalid_grant", QStringLiteral("The authorization code was already used."));
    case OAuthStore::CodeState::Taken: break;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The code counts as expired when expiresAt is at or before now, both in milliseconds since
    // the epoch.
    if (grant.expiresAt <= now.toMSecsSinceEpoch())
        return refuse("invalid_grant", QStringLiteral("The authorization code has expired."));
    // The code must be redeemed by the client it was issued to and with the same redirect URI. An
    // omitted redirect_uri reads as empty and fails.
    if (grant.clientId != clientId)
        return refuse("invalid_grant",
                      QStringLiteral("The authorization code was issued to another client."));
    if (grant.redirectUri != redirectUri)
        return refuse("invalid_grant",
                      QStringLiteral("The redirect URI is not the one the code was sent to."));
    // The verifier must be 43 to 128 unreserved characters. Its SHA-256, as unpadded base64url,
    // must equal the stored challenge, compared in constant time.
    static const QRegularExpression verifierPattern(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    const QString challenge
        = base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
    if (!verifierPattern.match(verifier).hasMatch() || !sameSecret(challenge, grant.codeChallenge))
        return refuse("invalid_grant",
                      QStringLiteral("The code verifier does not match the code challenge."));
    // resource may be left out; when given it must be this server's.
    if (!resource.isEmpty() && resource != shared.resource(request))
        return refuse("invalid_target", QStringLiteral("The resource is not this server's."));
    // If the account was removed after the code was issued, no token is issued.
    if (!shared.oauth.accountById(grant.userId))
        return refuse("invalid_grant", QStringLiteral("The account no longer exists."));

    // The token lasts kTokenSeconds, and expires_in reports the same number. An empty result means
    // it could not be stored.
    const QString token = shared.oauth.issueToken(code, clientId, grant.userId, grant.scope,
                                                  now.addSecs(kTokenSeconds).toMSecsSinceEpoch());
    if (token.isEmpty())
        return refuse("server_error", QStringLiteral("The token could not be stored."),
                      Status::InternalServerError);
    return noStore(
        QHttpServerResponse(QJsonObject{{QStringLiteral("access_token"), token},
                                        {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                        {QStringLiteral("expires_in"), double(kTokenSeconds)},
                                        {QStringLiteral("scope"), grant.scope}}));
}

// --- Workspace ---------------------------------------------------------------------------------

QHttpServerResponse currentOrganization(Shared &shared, const QHttpServerRequest &request)
{
    // authenticate gives either a finished refusal, which is returned as is, or the account the
    // bearer token belongs to.
    auto checked = authenticate(shared.oauth, shared.origin(request), request);
    if (auto *refused = std::get_if<QHttpServerResponse>(&checked))
        return std::move(*refused);
    const OAuthStore::Account &account = std::get<OAuthStore::Account>(checked);
    // Answers with the account's organization and the calling user's id, e-mail and role.
    return QHttpServerResponse(QJsonObject{
        {QStringLiteral("id"), account.orgId},
        {QStringLiteral("name"), account.orgName},
        {QStringLiteral("currentUser"), QJsonObject{{QStringLiteral("id"), account.userId},
                                                    {QStringLiteral("email"), account.email},
                                                    {QStringLiteral("role"), account.role}}}});
}

} // namespace

void addOAuthRoutes(QHttpServer &http,
                    Store &store,
                    const ServerOptions &options,
                    QThreadPool &pool)
{
    // One Shared serves every route. Each lambda and the purge slot hold a shared_ptr copy, and
    // the options are copied in.
    auto shared = std::make_shared<Shared>(store, options, pool);

    // Names this server as its own authorization server, and announces bearer tokens in the
    // Authorization header only.
    const auto protectedResource = [shared](const QHttpServerRequest &request) {
        QElapsedTimer started;
        started.start();
        return logged(
            request, started,
            QHttpServerResponse(QJsonObject{
                {QStringLiteral("resource"), shared->resource(request)},
                {QStringLiteral("authorization_servers"), QJsonArray{shared->origin(request)}},
                {QStringLiteral("scopes_supported"), QJsonArray{QString::fromLatin1(kScope)}},
                {QStringLiteral("bearer_methods_supported"), QJsonArray{QStringLiteral("header")}},
                {QStringLiteral("resource_name"), QStringLiteral("Velmora")}}));
    };
    // The same metadata handler answers on both paths.
    http.route(QStringLiteral("/.well-known/oauth-protected-resource"), Method::Get,
               protectedResource);
    // The form that names the resource's path after the well-known part.
    http.route(QStringLiteral("/.well-known/oauth-protected-resource/mcp"), Method::Get,
               protectedResource);

    // Every endpoint is built from the same origin as the issuer, which is also the origin
    // resource() and the redirects use.
    http.route(QStringLiteral("/.well-known/oauth-authorization-server"), Method::Get,
               [shared](const QHttpServerRequest &request) {
                   QElapsedTimer started;
                   started.start();
                   const QString issuer = shared->origin(request);
                   return logged(request, started,
                                 QHttpServerResponse(QJsonObject{
                                     {QStringLiteral("issuer"), issuer},
                                     {QStringLiteral("authorization_endpoint"),
                                      issuer + QStringLiteral("/oauth/authorize")},
                                     {QStringLiteral("token_endpoint"),
                                      issuer + QStringLiteral("/oauth/token")},
                                     {QStringLiteral("registration_endpoint"),
                                      issuer + QStringLiteral("/oauth/register")},
                                     {QStringLiteral("response_types_supported"),
                                      QJsonArray{QStringLiteral("code")}},
                                     {QStringLiteral("grant_types_supported"),
                                      QJsonArray{QStringLiteral("authorization_code")}},
                                     {QStringLiteral("code_challenge_methods_supported"),
                                      QJsonArray{QStringLiteral("S256")}},
                                     {QStringLiteral("token_endpoint_auth_methods_supported"),
                                      QJsonArray{QStringLiteral("none")}},
                                     {QStringLiteral("scopes_supported"),
                                      QJsonArray{QString::fromLatin1(kScope)}}}));
               });

    http.route(QStringLiteral("/oauth/register"), Method::Post,
               [shared](const QHttpServerRequest &request) {
                   QElapsedTimer started;
                   started.start();
                   return logged(request, started, registerClient(*shared, request));
               });
    http.route(QStringLiteral("/oauth/authorize"), Method::Get,
               [shared](const QHttpServerRequest &request) {
                   QElapsedTimer started;
                   started.start();
                   return logged(request, started, authorizePage(*shared, request));
               });
    // authorizeSubmit returns a future and logs inside itself, so it is not wrapped in logged
    // here.
    http.route(
        QStringLiteral("/oauth/authorize"), Method::Post,
        [shared](const QHttpServerRequest &request) { return authorizeSubmit(shared, request); });
    http.route(QStringLiteral("/oauth/token"), Method::Post,
               [shared](const QHttpServerRequest &request) {
                   QElapsedTimer started;
                   started.start();
                   return logged(request, started, exchangeCode(*shared, request));
               });
    http.route(QStringLiteral("/api/organizations/current"), Method::Get,
               [shared](const QHttpServerRequest &request) {
                   QElapsedTimer started;
                   started.start();
                   return logged(request, started, currentOrganization(*shared, request));
               });

    // Expired codes, tokens and sessions, and old failed attempts, go hourly.
    const auto purge = [shared] {
        // Drops whatever expired before now, and failures older than the start of the failure
        // window.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        shared->oauth.purge(now, now.addSecs(-kFailureWindowSeconds));
    };
    // Runs once at startup, then every hour. The timer is a child of http, so it and its slot,
    // which holds shared, go when the server does.
    purge();
    auto *timer = new QTimer(&http);
    QObject::connect(timer, &QTimer::timeout, &http, purge);
    timer->start(60 * 60 * 1000);
}

} // namespace vs::service
