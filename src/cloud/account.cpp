/*
 * The account behind workspace calls. validToken reads the active organisation and its stored
 * token from the sign-in host, accepting the token only while more than the validity margin
 * remains. current and fetch both build on validToken. signIn runs the optional hook and then
 * SignInFlow, with a config built from the origins in force. signOut clears the stored token and
 * the active organisation.
 */
#include "cloud/account.h"

#include "session/seams.h"

namespace vs::cloud {

// The storage adapter is passed only to the sign-in flow and is not kept here.
VelmoraAccount::VelmoraAccount(host::HttpFacility &http,
                               host::SignInHost &host,
                               host::HostAdapter &storage,
                               session::Clock &clock,
                               std::function<Origins()> origins)
    : m_http(http)
    , m_host(host)
    , m_clock(clock)
    , m_origins(std::move(origins))
    , m_flow(http, host, storage, clock)
{}

SignInConfig VelmoraAccount::config() const
{
    // The origins are read on every call, so each config follows the latest settings; the resource
    // is the mcp origin followed by "/mcp".
    const Origins origins = m_origins();
    SignInConfig config;
    config.resource = origins.mcp + QStringLiteral("/mcp");
    config.clientName = signInClientName();
    config.restBase = origins.api + QStringLiteral("/api");
    config.appOrigin = origins.app;
    return config;
}

QCoro::Task<std::optional<host::StoredToken>> VelmoraAccount::validToken()
{
    // An unreachable store or an unreadable credential is being signed out.
    const auto active = co_await m_host.getActiveOrg();
    // A failed read and a missing active organisation both count as signed out.
    if (!active || !active.value())
        co_return std::nullopt;
    const auto token = co_await m_host.loadToken(*active.value());
    if (!token || !token.value())
        co_return std::nullopt;
    // Counted as expired five minutes early; an expired one stays in the store.
    if (token.value()->expiresAt - kValidityMarginMs <= m_clock.now().toMSecsSinceEpoch())
        co_return std::nullopt;
    co_return token.value();
}

QCoro::Task<std::optional<session::AccountSession>> VelmoraAccount::current()
{
    const std::optional<host::StoredToken> token = co_await validToken();
    if (!token)
        co_return std::nullopt;
    co_return session::AccountSession{token->orgId, token->orgName, token->email};
}

QCoro::Task<std::variant<session::AccountSession, session::SignInFailure>> VelmoraAccount::signIn()
{
    using Out = std::variant<session::AccountSession, session::SignInFailure>;
    // The hook is awaited in full before config() runs, so any origins it updates take effect for
    // this sign-in.
    if (m_beforeSignIn)
        co_await m_beforeSignIn();
    const auto result = co_await m_flow.run(config());
    if (const auto *signedIn = std::get_if<SignedIn>(&result))
        co_return Out(signedIn->session);
    co_return Out(std::get<session::SignInFailure>(result));
}

QCoro::Task<> VelmoraAccount::cancelSignIn()
{
    // The flow's running state is cleared before the listener is cancelled.
    m_flow.clearRunning();
    co_await m_host.cancelOAuthListener();
}

QCoro::Task<> VelmoraAccount::signOut()
{
    const auto active = co_await m_host.getActiveOrg();
    // The token is cleared only when an active organisation is known; the active organisation is
    // cleared in every case.
    if (active && active.value())
        co_await m_host.clearToken(*active.value());
    co_await m_host.clearActiveOrg();
}

QCoro::Task<host::Result<host::HttpResponse>> VelmoraAccount::fetch(host::HttpRequest request)
{
    const std::optional<host::StoredToken> token = co_await validToken();
    if (!token) {
        host::HttpResponse refused;
        refused.status = 401;
        refused.statusText = "Unauthorized";
        refused.finalUrl = request.url;
        refused.headers = {{"Content-Type", "application/json"}};
        refused.body = R"({"error":"Not signed in"})";
        co_return refused;
    }
    // Any Authorization header from the caller, matched without regard to case, is removed, so
    // exactly one bearer header goes out.
    request.headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
        return header.first.compare("Authorization", Qt::CaseInsensitive) == 0;
    });
    request.headers.append({"Authorization", "Bearer " + token->accessToken.toUtf8()});
    // The transport's result, failures included, is passed back unchanged.
    co_return co_await m_http.send(request);
}

} // namespace vs::cloud
