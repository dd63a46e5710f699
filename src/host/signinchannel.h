/*
 * Declares the SignInHost that forwards each call to the host's command dispatcher, holding only a
 * reference to it.
 */
#pragma once

#include "host/signinhost.h"

namespace vs::host {

class Dispatcher;

// The sign-in commands over the real command channel; the browser is the
// desktop's default one.
class ChannelSignInHost : public SignInHost
{
public:
    explicit ChannelSignInHost(Dispatcher &dispatcher);

    QCoro::Task<Result<RedirectHandle>> startOAuthListener() override;
    QCoro::Task<Result<QString>> awaitOAuthRedirect() override;
    QCoro::Task<Result<void>> cancelOAuthListener() override;
    QCoro::Task<Result<void>> saveToken(StoredToken token) override;
    QCoro::Task<Result<std::optional<StoredToken>>> loadToken(QString orgId) override;
    QCoro::Task<Result<void>> clearToken(QString orgId) override;
    QCoro::Task<Result<std::optional<QString>>> getActiveOrg() override;
    QCoro::Task<Result<void>> setActiveOrg(QString orgId) override;
    QCoro::Task<Result<void>> clearActiveOrg() override;
    QCoro::Task<Result<void>> openInBrowser(QUrl url) override;

private:
    // Not owned: the Dispatcher must outlive this object, since each coroutine uses it across its
    // suspension.
    Dispatcher &m_dispatcher;
};

} // namespace vs::host
