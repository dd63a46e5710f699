#pragma once

#include "cloud/client.h"
#include "cloud/origins.h"
#include "cloud/signin.h"
#include "session/account.h"

#include <functional>

namespace vs::cloud {

// The page's account: the signed-in organisation's credential from the
// secure store, the browser sign-in, and the bearer token on workspace calls.
class VelmoraAccount : public AccountFacade, public session::AccountService
{
public:
    VelmoraAccount(host::HttpFacility &http,
                   host::SignInHost &host,
                   host::HostAdapter &storage,
                   session::Clock &clock,
                   std::function<Origins()> origins);

    // The configuration for the origins in force now.
    SignInConfig config() const;
    // Runs before each sign-in: brings the origins up to date with the settings.
    void setBeforeSignIn(std::function<QCoro::Task<>()> beforeSignIn)
    {
        m_beforeSignIn = std::move(beforeSignIn);
    }

    QCoro::Task<std::optional<session::AccountSession>> current() override;
    QCoro::Task<std::variant<session::AccountSession, session::SignInFailure>> signIn() override;
    QCoro::Task<> cancelSignIn() override;
    QCoro::Task<> signOut() override;
    // Without a valid credential: 401 {"error":"Not signed in"}, sending nothing.
    QCoro::Task<host::Result<host::HttpResponse>> fetch(host::HttpRequest request) override;

private:
    QCoro::Task<std::optional<host::StoredToken>> validToken();

    host::HttpFacility &m_http;
    host::SignInHost &m_host;
    session::Clock &m_clock;
    std::function<Origins()> m_origins;
    SignInFlow m_flow;
    std::function<QCoro::Task<>()> m_beforeSignIn;
};

} // namespace vs::cloud
