/*
 * Runs a browser-based OAuth sign-in with PKCE against the configured resource, in seven stages:
 * discovery, local listener, client registration, browser, redirect, token exchange and workspace
 * lookup. SignInFlow::run builds a Run that holds references to the HTTP, host and clock seams and
 * to a ClientRegistrationCache keyed by the product key. It awaits Run::discover, then
 * Run::stages, and turns the internal Failure into a session::SignInFailure. The cache keeps the
 * registered client id, the redirect kind it was registered for and a failure count. After a
 * failed run, applyCachePolicy decides whether to keep that id, count a failure against it or drop
 * it.
 */
#include "cloud/signin.h"

#include "session/seams.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace vs::cloud {

namespace {

// Written under the redirect-kind key and returned by redirectKind; these two values separate
// http(s) loopback redirects from custom-scheme ones.
const QString kLoopback = QStringLiteral("loopback");
const QString kScheme = QStringLiteral("scheme");

// A failure inside the stages: a sentence, or a service error record.
struct Failure
{
    // An empty message with record false; run() uses this as a placeholder result, and stages()
    // replaces it whenever discovery succeeds.
    Failure() = default;
    explicit Failure(QString text, bool isRecord = false)
        : message(std::move(text))
        , record(isRecord)
    {}

    QString message;
    // True when the text came from the service, as an error record or a discovery HTTP status,
    // rather than being composed here. It is passed through as the third field of
    // session::SignInFailure.
    bool record = false;
    std::optional<QString> code; // a record's `error`
};

// How far a run got, for the client cache policy.
struct Progress
{
    // Set when stage 3 reuses a cached client id instead of registering a new one.
    bool fromCache = false;
    // Set just before the browser is asked to open, even if opening then fails. Together with
    // fromCache it marks a run that actually tried the cached client.
    bool browserOpened = false;
};

// Writes a tagged, unquoted line to the Qt debug log; the data part is appended only when it is
// non-empty.
void debug(const QString &text, const QString &data = {})
{
    if (data.isEmpty())
        qDebug().noquote() << "[velmora]" << text;
    else
        qDebug().noquote() << "[velmora]" << text << data;
}

// Any 2xx status counts as success; everything below 200 or from 300 up does not.
bool succeeded(const host::HttpResponse &response)
{
    return response.status >= 200 && response.status < 300;
}

// A body that is not a JSON object, or not JSON at all, yields an empty object, so later value()
// lookups return undefined values instead of failing.
QJsonObject objectOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// The service error record of a refused request.
Failure serviceError(const host::HttpResponse &response)
{
    // The message is chosen in this order: error_description, then the error code, then the HTTP
    // status text, then a fixed sentence. The code is set only when error is a string, and
    // applyCachePolicy searches both the code and the message.
    const QJsonObject body = objectOf(response.body);
    Failure failure;
    failure.record = true;

    const QJsonValue error = body.value(QStringLiteral("error"));
    const QJsonValue description = body.value(QStringLiteral("error_description"));
    if (error.isString())
        failure.code = error.toString();
    if (description.isString())
        failure.message = description.toString();
    else if (error.isString())
        failure.message = error.toString();
    else if (!response.statusText.isEmpty())
        failure.message = QString::fromUtf8(response.statusText);
    else
        failure.message = QStringLiteral("Request failed");
    return failure;
}

// scheme://host[:port], the port only when it is not the scheme's own.
QString originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Scheme and host are lower-cased so that origins compare without regard to case. Example:
    // https with port 443 gives no port suffix, while port 8443 appends ":8443". A scheme other
    // than http or https keeps any explicit port.
    const int defaultPort = scheme == QLatin1String("https")  ? 443
                            : scheme == QLatin1String("http") ? 80
                                                              : -1;
    QString origin = scheme + QStringLiteral("://") + url.host().toLower();
    // port() is -1 when the URL names no port, so an absent port and the scheme's default port
    // produce the same origin.
    if (url.port() != -1 && url.port() != defaultPort)
        origin += u':' + QString::number(url.port());
    return origin;
}

bool wellFormed(const QUrl &url)
{
    // A parse failure, a missing scheme or an empty host fails, and discover() reports that as a
    // malformed endpoint.
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

QString base64Url(const QByteArray &bytes)
{
    // Base64url without '=' padding, the form used for the verifier, challenge and state; 32 bytes
    // become 43 characters and 16 bytes become 22.
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray randomBytes(int count)
{
    // Each byte is drawn separately from the system random generator; bounded(256) yields 0 to
    // 255.
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

bool scopeHas(const QJsonValue &scope, const QString &wanted)
{
    // Static, so the pattern is compiled once. The scope is split on runs of whitespace and must
    // contain the wanted token exactly. A missing or non-string value reads as empty and never
    // matches. Example: "read schedule" matches "schedule", but "schedules" does not.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return scope.toString().split(space, Qt::SkipEmptyParts).contains(wanted);
}

QString serverUpdateMessage(const SignInConfig &config)
{
    // Used when registration or the token lacks the configured scope, and when the workspace call
    // answers 403.
    return config.productLabel
           + QStringLiteral(" needs a server update on this workspace before it can connect. If "
                            "it was just updated, sign in again.");
}

QByteArray formEncoded(const QList<QPair<QString, QString>> &fields)
{
    // Builds an application/x-www-form-urlencoded body: each key and value is percent-encoded, and
    // the pairs are joined by '&' in list order. An empty list gives an empty body.
    QByteArray body;
    for (const auto &[key, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// Empty strings stand for entries the server metadata did not contain.
struct AuthServerMetadata
{
    QString issuer;
    QString authorizationEndpoint;
    QString tokenEndpoint;
    QString registrationEndpoint;
    QStringList codeChallengeMethodsSupported;
    QStringList scopesSupported;
};

// Keeps only the string elements of a JSON array, in order; a non-array value gives an empty list.
QStringList textList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &each : value.toArray())
        if (each.isString())
            out << each.toString();
    return out;
}

} // namespace

// Chosen at compile time: macOS builds get one name, and every other platform gets the Windows
// one.
QString signInClientName()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("Velmora Schedule (macOS)");
#else
    return QStringLiteral("Velmora Schedule (Windows)");
#endif
}

QString redirectKind(const QString &redirectUri)
{
    static const QRegularExpression loopback(QStringLiteral("^https?://"),
                                             QRegularExpression::CaseInsensitiveOption);
    return loopback.match(redirectUri).hasMatch() ? kLoopback : kScheme;
}

// --- The client registration cache -------------------------------------------------------------

ClientRegistrationCache::ClientRegistrationCache(host::HostAdapter &storage, QString productKey)
    : m_storage(storage)
    , m_key(QStringLiteral("velmora.clientId.") + productKey)
{}

// Gives none when the preference read fails, holds no value, or holds an empty string; a removed
// key is stored as empty.
QCoro::Task<std::optional<QString>> ClientRegistrationCache::get(QString key)
{
    const auto value = co_await m_storage.prefGet(key);
    if (!value || !value.value() || value.value()->isEmpty())
        co_return std::nullopt;
    co_return *value.value();
}

QCoro::Task<> ClientRegistrationCache::put(QString key, QString value)
{
    co_await m_storage.prefSet(key, value);
}

QCoro::Task<std::optional<QString>>
ClientRegistrationCache::getCachedClientId(std::optional<QString> redirectUri)
{
    // With no redirect URI, the stored id is returned without checking which kind it was
    // registered for.
    const std::optional<QString> id = co_await get(m_key);
    if (!id || !redirectUri)
        co_return id;
    // A missing kind entry is read as loopback.
    const QString stored
        = (co_await get(m_key + QStringLiteral(".redirectKind"))).value_or(kLoopback);
    if (stored == redirectKind(*redirectUri))
        co_return id;
    // Registered for another kind of redirect: the service would refuse it.
    co_await clearCachedClientId();
    co_return std::nullopt;
}

QCoro::Task<> ClientRegistrationCache::setCachedClientId(QString clientId,
                                                         std::optional<QString> redirectUri)
{
    co_await put(m_key, clientId);
    // The kind is recorded only when a redirect URI is given; otherwise any earlier kind entry
    // stays as it was.
    if (redirectUri)
        co_await put(m_key + QStringLiteral(".redirectKind"), redirectKind(*redirectUri));
}

QCoro::Task<> ClientRegistrationCache::clearCachedClientId()
{
    // All three entries are blanked, and get() reads blanks as absent, so clearing the client also
    // resets its failure count.
    co_await put(m_key, QString());
    co_await put(m_key + QStringLiteral(".failCount"), QString());
    co_await put(m_key + QStringLiteral(".redirectKind"), QString());
}

QCoro::Task<int> ClientRegistrationCache::getClientFailures()
{
    const std::optional<QString> text = co_await get(m_key + QStringLiteral(".failCount"));
    bool ok = false;
    // A missing, non-numeric or non-positive count reads as 0.
    const int count = text ? text->toInt(&ok) : 0;
    co_return ok &&count > 0 ? count : 0;
}

QCoro::Task<int> ClientRegistrationCache::recordClientFailure()
{
    // Returns the new count, for example 1 after the first recorded failure.
    const int count = co_await getClientFailures() + 1;
    co_await put(m_key + QStringLiteral(".failCount"), QString::number(count));
    co_return count;
}

QCoro::Task<> ClientRegistrationCache::clearClientFailures()
{
    co_await put(m_key + QStringLiteral(".failCount"), QString());
}

// --- The flow ----------------------------------------------------------------------------------

SignInFlow::SignInFlow(host::HttpFacility &http,
                       host::SignInHost &host,
                       host::HostAdapter &storage,
                       session::Clock &clock)
    : m_http(http)
    , m_host(host)
    , m_storage(storage)
    , m_clock(clock)
{}

namespace {

// Everything one run needs, so the stages can be plain steps of one coroutine.
struct Run
{
    // References only: a Run must not outlive run(), whose frame owns the cache and the config
    // these point to.
    host::HttpFacility &http;
    host::SignInHost &host;
    ClientRegistrationCache &cache;
    session::Clock &clock;
    const SignInConfig &config;
    // Filled in by stages() and read afterwards by applyCachePolicy().
    Progress progress;

    // A GET with only an Accept header; callers check both the transport result and the HTTP
    // status.
    QCoro::Task<host::Result<host::HttpResponse>> getJson(QUrl url)
    {
        host::HttpRequest request;
        request.url = url;
        request.headers = {{"Accept", "application/json"}};
        co_return co_await http.send(request);
    }

    QCoro::Task<std::variant<AuthServerMetadata, Failure>> discover()
    {
        using Out = std::variant<AuthServerMetadata, Failure>;
        debug(QStringLiteral("oauth 1/7: discovering"), config.resource);
        // The resource origin is where the lookup starts and the fallback authorization server,
        // and every endpoint found later must share it.
        const QString resourceOrigin = originOf(QUrl(config.resource));
        QString server = resourceOrigin;
        const auto resource = co_await getJson(
            QUrl(resourceOrigin + QStringLiteral("/.well-known/oauth-protected-resource")));
        // Protected-resource metadata is optional: a transport failure, a non-2xx status or an
        // empty list leaves the server at the resource origin. Only the first listed server is
        // used, with one trailing slash removed so the well-known path is not joined with a double
        // slash.
        if (resource && succeeded(resource.value())) {
            const QJsonValue servers
                = objectOf(resource.value().body).value(QStringLiteral("authorization_servers"));
            const QString first = servers.toArray().at(0).toString();
            if (servers.isArray() && !first.isEmpty())
                server = first.endsWith(u'/') ? first.chopped(1) : first;
        }
        const QUrl metadataUrl(server + QStringLiteral("/.well-known/oauth-authorization-server"));
        const auto answer = co_await getJson(metadataUrl);
        // Unlike the protected-resource lookup, failure to fetch the server metadata ends the run.
        // A non-2xx status is reported as a service record that names the URL.
        if (!answer)
            co_return Out(Failure{answer.error()});
        if (!succeeded(answer.value())) {
            Failure failure{QStringLiteral("Discovery failed (")
                                + QString::number(answer.value().status) + QStringLiteral(") for ")
                                + metadataUrl.toString(),
                            true};
            co_return Out(failure);
        }
        const QJsonObject document = objectOf(answer.value().body);
        AuthServerMetadata metadata;
        // The issuer falls back to the server used for the lookup when it is absent or not a
        // string.
        metadata.issuer = document.value(QStringLiteral("issuer")).toString(server);
        metadata.authorizationEndpoint
            = document.value(QStringLiteral("authorization_endpoint")).toString();
        metadata.tokenEndpoint = document.value(QStringLiteral("token_endpoint")).toString();
        metadata.registrationEndpoint
            = document.value(QStringLiteral("registration_endpoint")).toString();
        metadata.codeChallengeMethodsSupported
            = textList(document.value(QStringLiteral("code_challenge_methods_supported")));
        metadata.scopesSupported = textList(document.value(QStringLiteral("scopes_supported")));

        // Pointers into metadata let the loop recognise the two required endpoints by address.
        const std::pair<QString, const QString *> checks[]
            = {{QStringLiteral("the issuer"), &metadata.issuer},
               {QStringLiteral("the authorization endpoint"), &metadata.authorizationEndpoint},
               {QStringLiteral("the token endpoint"), &metadata.tokenEndpoint},
               {QStringLiteral("the registration endpoint"), &metadata.registrationEndpoint}};
        for (const auto &[what, value] : checks) {
            // Without these two there is nothing to sign in with.
            const bool required
                = value == &metadata.authorizationEndpoint || value == &metadata.tokenEndpoint;
            // Optional entries that are empty are skipped; required ones that are empty reach the
            // well-formed check and fail it.
            if (value->isEmpty() && !required)
                continue;
            const QUrl url(*value, QUrl::StrictMode);
            if (!wellFormed(url))
                co_return Out(Failure{
                    QStringLiteral("Sign-in blocked: the server sent a malformed ") + what + u'.'});
            // Every endpoint present must have the resource's scheme, host and port. Registration,
            // authorization and token requests therefore go only to the resource's own origin.
            if (originOf(url) != resourceOrigin)
                co_return Out(Failure{QStringLiteral("Sign-in blocked: the server pointed ") + what
                                      + QStringLiteral(" at ") + originOf(url)
                                      + QStringLiteral(", which is not ") + resourceOrigin + u'.'});
        }
        debug(QStringLiteral("oauth 1/7: discovery ok"),
              QStringLiteral("authorize=%1 token=%2 register=%3")
                  .arg(metadata.authorizationEndpoint, metadata.tokenEndpoint,
                       metadata.registrationEndpoint));
        co_return Out(metadata);
    }

    QCoro::Task<std::variant<SignedIn, Failure>> stages(AuthServerMetadata metadata)
    {
        using Out = std::variant<SignedIn, Failure>;
        // 2. Listener.
        const auto handle = co_await host.startOAuthListener();
        // The listener supplies the redirect URI that registration, authorization and token
        // exchange all repeat; an empty URI ends the run.
        if (!handle)
            co_return Out(Failure{handle.error()});
        const QString redirectUri = handle.value().redirectUri;
        debug(QStringLiteral("oauth 2/7: loopback listening"),
              QStringLiteral("redirectUri=%1 port=%2").arg(redirectUri).arg(handle.value().port));
        if (redirectUri.isEmpty())
            co_return Out(Failure{QStringLiteral("Sign-in could not start its local listener "
                                                 "correctly. Please report this.")});

        // 3. Client.
        QString clientId;
        // A cached id is reused only if it was registered for the same redirect kind. Otherwise
        // getCachedClientId has already cleared it, and a new client is registered.
        if (const auto cached = co_await cache.getCachedClientId(redirectUri)) {
            clientId = *cached;
            progress.fromCache = true;
        } else {
            // Without a cached id, dynamic registration is the only way to obtain one.
            if (metadata.registrationEndpoint.isEmpty())
                co_return Out(Failure{QStringLiteral(
                    "The authorization server does not support dynamic registration.")});
            host::HttpRequest request;
            request.method = "POST";
            request.url = QUrl(metadata.registrationEndpoint);
            request.headers
                = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
            // Registers a public client with no secret (token_endpoint_auth_method none) for the
            // authorization-code grant, with exactly this redirect URI and the configured scope.
            const QJsonObject registration{
                {QStringLiteral("client_name"), config.clientName},
                {QStringLiteral("redirect_uris"), QJsonArray{redirectUri}},
                {QStringLiteral("token_endpoint_auth_method"), QStringLiteral("none")},
                {QStringLiteral("grant_types"), QJsonArray{QStringLiteral("authorization_code")}},
                {QStringLiteral("response_types"), QJsonArray{QStringLiteral("code")}},
                {QStringLiteral("scope"), config.scope}};
            request.body = QJsonDocument(registration).toJson(QJsonDocument::Compact);
            const auto answer = co_await http.send(request);
            if (!answer)
                co_return Out(Failure{answer.error()});
            if (!succeeded(answer.value()))
                co_return Out(serviceError(answer.value()));
            const QJsonObject registered = objectOf(answer.value().body);
            // If registration did not grant the configured scope, the id is not cached, and the
            // run ends with the server-update message.
            if (!scopeHas(registered.value(QStringLiteral("scope")), config.scope))
                co_return Out(Failure{serverUpdateMessage(config)});
            const QJsonValue id = registered.value(QStringLiteral("client_id"));
            // A numeric client_id becomes text with 17 significant digits so integers keep every
            // digit; 12345 becomes "12345". Any other non-string value gives an empty id.
            clientId = id.isDouble() ? QString::number(id.toDouble(), 'g', 17) : id.toString();
            // The new id is cached before the browser step. Because fromCache stays false, a later
            // failure drops it only when the service rejects the client.
            co_await cache.setCachedClientId(clientId, redirectUri);
            debug(QStringLiteral("oauth 3/7: client registered"),
                  QStringLiteral("clientId=") + clientId);
        }

        // 4. Browser.
        const QString verifier = base64Url(randomBytes(32));
        const QString challenge
            = base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
        const QString state = base64Url(randomBytes(16));
        QUrl authorize(metadata.authorizationEndpoint);
        QUrlQuery query(authorize);
        const QList<QPair<QString, QString>> parameters
            = {{QStringLiteral("response_type"), QStringLiteral("code")},
               {QStringLiteral("client_id"), clientId},
               {QStringLiteral("redirect_uri"), redirectUri},
               {QStringLiteral("scope"), config.scope},
               {QStringLiteral("state"), state},
               {QStringLiteral("code_challenge"), challenge},
               {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
               {QStringLiteral("resource"), config.resource}};
        // Any item of the same name already in the endpoint URL's query is removed first, so each
        // parameter appears once.
        for (const auto &[key, value] : parameters) {
            query.removeAllQueryItems(key);
            query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        authorize.setQuery(query);
        // Set before the call, so a failure to open the browser still counts as a run that tried
        // the client.
        progress.browserOpened = true;
        const auto opened = co_await host.openInBrowser(authorize);
        if (!opened)
            co_return Out(Failure{opened.error()});
        debug(QStringLiteral("oauth 4/7: browser opened (") + QStringLiteral("signin")
                  + QStringLiteral("), awaiting redirect on"),
              redirectUri);

        // 5. Redirect.
        const auto redirect = co_await host.awaitOAuthRedirect();
        if (!redirect)
            co_return Out(Failure{redirect.error()});
        debug(QStringLiteral("oauth 5/7: redirect received"));
        const QUrl returned(redirect.value());
        // As a browser reads a query: "+" is a space.
        const QUrlQuery returnedQuery(
            returned.query(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%20")));
        // Returns none for an absent parameter, which keeps it apart from a parameter that is
        // present but empty.
        const auto item = [&](const char *key) -> std::optional<QString> {
            if (!returnedQuery.hasQueryItem(QLatin1String(key)))
                return std::nullopt;
            return returnedQuery.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
        };
        // An error parameter takes precedence over everything else, and its description is
        // preferred when present.
        if (const auto error = item("error")) {
            const auto description = item("error_description");
            co_return Out(Failure{description ? *description : *error});
        }
        // A missing state reads as empty and fails, since the generated state is 22 characters
        // long.
        if (item("state").value_or(QString()) != state)
            co_return Out(
                Failure{QStringLiteral("Sign-in failed a security check (state mismatch).")});
        const auto code = item("code");
        if (!code)
            co_return Out(Failure{QStringLiteral("Sign-in did not return an authorization code.")});

        // 6. Token.
        host::HttpRequest tokenRequest;
        tokenRequest.method = "POST";
        tokenRequest.url = QUrl(metadata.tokenEndpoint);
        tokenRequest.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                                {"Accept", "application/json"}};
        // The token request repeats the redirect URI and the resource, and proves the code's
        // origin with the verifier. client_id goes in the body because the client has no secret.
        tokenRequest.body
            = formEncoded({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                           {QStringLiteral("code"), *code},
                           {QStringLiteral("redirect_uri"), redirectUri},
                           {QStringLiteral("client_id"), clientId},
                           {QStringLiteral("code_verifier"), verifier},
                           {QStringLiteral("resource"), config.resource}});
        const auto tokenAnswer = co_await http.send(tokenRequest);
        if (!tokenAnswer)
            co_return Out(Failure{tokenAnswer.error()});
        if (!succeeded(tokenAnswer.value()))
            co_return Out(serviceError(tokenAnswer.value()));
        const QJsonObject token = objectOf(tokenAnswer.value().body);
        debug(QStringLiteral("oauth 6/7: token received"),
              QStringLiteral("scope=") + token.value(QStringLiteral("scope")).toString());
        // A token without the configured scope also drops the cached client, so the next run
        // registers a new one.
        if (!scopeHas(token.value(QStringLiteral("scope")), config.scope)) {
            co_await cache.clearCachedClientId();
            co_return Out(Failure{serverUpdateMessage(config)});
        }
        const QString accessToken = token.value(QStringLiteral("access_token")).toString();
        const QJsonValue expiresIn = token.value(QStringLiteral("expires_in"));
        // expires_in is read in seconds when numeric. A missing or string value falls back to
        // kDefaultTokenSeconds, 7,776,000 seconds.
        const qint64 lifetime
            = expiresIn.isDouble() ? qint64(expiresIn.toDouble()) : kDefaultTokenSeconds;

        // 7. Workspace.
        host::HttpRequest workspace;
        // Stage 7 uses the new token against the REST base to find the current workspace. A
        // transport failure, a 403 and any other non-2xx status each get their own message.
        workspace.url = QUrl(config.restBase + QStringLiteral("/organizations/current"));
        workspace.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()}};
        const auto org = co_await http.send(workspace);
        if (!org)
            co_return Out(Failure{QStringLiteral("Signed in, but could not reach Velmora to finish "
                                                 "setting up. Check your connection and try "
                                                 "again.")});
        if (org.value().status == 403)
            co_return Out(Failure{serverUpdateMessage(config)});
        if (!succeeded(org.value()))
            co_return Out(Failure{QStringLiteral(
                "Signed in, but Velmora did not return your workspace. Please try again.")});
        const QJsonObject orgBody = objectOf(org.value().body);
        const QJsonValue id = orgBody.value(QStringLiteral("id"));
        // Uses the same numeric-to-text rule as client_id. An absent id, or one that is neither
        // string nor number, is empty and ends the run.
        const QString orgId
            = id.isDouble() ? QString::number(id.toDouble(), 'g', 17) : id.toString();
        if (orgId.isEmpty())
            co_return Out(Failure{QStringLiteral(
                "Signed in, but Velmora did not identify the workspace. Please try again.")});
        const QJsonObject user = orgBody.value(QStringLiteral("currentUser")).toObject();
        SignedIn out;
        out.session.orgId = orgId;
        // A missing workspace name falls back to a fixed label, while a missing email or user id
        // stays empty.
        out.session.orgName
            = orgBody.value(QStringLiteral("name")).toString(QStringLiteral("Velmora"));
        out.session.email = user.value(QStringLiteral("email")).toString();
        debug(QStringLiteral("oauth 7/7: workspace resolved"),
              QStringLiteral("orgId=%1 orgName=%2").arg(orgId, out.session.orgName));
        out.token.accessToken = accessToken;
        // Absolute expiry in epoch milliseconds, taken from the clock seam: expires_in 3600 gives
        // now plus 3,600,000.
        out.token.expiresAt = clock.now().toMSecsSinceEpoch() + lifetime * 1000;
        out.token.orgId = orgId;
        out.token.orgName = out.session.orgName;
        out.token.userId = user.value(QStringLiteral("id")).toString();
        out.token.email = out.session.email;
        out.token.clientId = clientId;
        // The token is saved before the workspace is made active. A failure in either goes through
        // applyCachePolicy like any other stage failure.
        const auto saved = co_await host.saveToken(out.token);
        if (!saved)
            co_return Out(Failure{saved.error()});
        const auto active = co_await host.setActiveOrg(orgId);
        if (!active)
            co_return Out(Failure{active.error()});
        // Only a fully successful run resets the failure count.
        co_await cache.clearClientFailures();
        co_return Out(out);
    }

    // What the cache keeps after a failed run.
    QCoro::Task<> applyCachePolicy(const Failure &failure)
    {
        // The code is appended so that invalid_client or unauthorized_client is found whether it
        // arrived as the code or inside the message; that test ignores case.
        const QString text = failure.message + u' ' + failure.code.value_or(QString());
        const bool cancelled = text.contains(kSignInCancelledText);
        const QString lower = text.toLower();
        const bool rejected = lower.contains(QLatin1String("invalid_client"))
                              || lower.contains(QLatin1String("unauthorized_client"));
        const bool usedCached = progress.fromCache && progress.browserOpened;
        // A rejected client is always dropped. Otherwise, only a run that was not cancelled,
        // reused a cached id and reached the browser counts. With a threshold of 2, the first such
        // failure stores count 1. The second sees 1 + 1 >= 2 and clears the id and the count
        // together.
        if (rejected) {
            co_await cache.clearCachedClientId();
        } else if (cancelled || !usedCached) {
            co_return;
        } else if (co_await cache.getClientFailures() + 1 >= kClientFailureThreshold) {
            co_await cache.clearCachedClientId();
        } else {
            co_await cache.recordClientFailure();
        }
    }
};

} // namespace

QCoro::Task<std::variant<SignedIn, session::SignInFailure>> SignInFlow::run(SignInConfig config)
{
    using Out = std::variant<SignedIn, session::SignInFailure>;
    // A second concurrent run is refused without touching the first; the failure is marked as
    // neither a cancellation nor a service record.
    if (m_running)
        co_return Out(session::SignInFailure{
            QStringLiteral("A sign-in is already in progress. Finish it in your browser, or "
                           "cancel it, then try again."),
            false, false});
    m_running = true;
    // Each run takes a new generation number, so when an older run finishes late, after
    // clearRunning() let a newer one start, it cannot clear the newer run's guard.
    const quint64 generation = ++m_generation;
    // The cache and config live in this coroutine frame, which outlives every await on run.
    ClientRegistrationCache cache(m_storage, config.productKey);
    Run run{m_http, m_host, cache, m_clock, config, {}};

    const auto metadata = co_await run.discover();
    // Holds discovery's failure, or an empty placeholder that stages() replaces when discovery
    // succeeds.
    std::variant<SignedIn, Failure> result
        = std::get_if<Failure>(&metadata)
              ? std::variant<SignedIn, Failure>(std::get<Failure>(metadata))
              : std::variant<SignedIn, Failure>(Failure{});
    if (const auto *found = std::get_if<AuthServerMetadata>(&metadata)) {
        result = co_await run.stages(*found);
        if (const auto *failure = std::get_if<Failure>(&result)) {
            qWarning().noquote() << "[velmora]"
                                 << QStringLiteral("sign-in") + QStringLiteral(" failed:")
                                 << failure->message;
            // Only stage failures cancel the listener and apply the cache policy; a discovery
            // failure happens before the listener is started.
            co_await m_host.cancelOAuthListener();
            co_await run.applyCachePolicy(*failure);
        }
    }
    // A cancelled run may end after the next one started: that one keeps the guard.
    if (generation == m_generation)
        m_running = false;
    // The cancelled flag comes from the message text alone, and the record flag is passed through
    // unchanged.
    if (const auto *failure = std::get_if<Failure>(&result))
        co_return Out(session::SignInFailure{
            failure->message, failure->message.contains(kSignInCancelledText), failure->record});
    co_return Out(std::get<SignedIn>(result));
}

} // namespace vs::cloud
