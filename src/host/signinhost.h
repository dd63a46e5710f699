#pragma once

#include "host/result.h"
#include "host/storedtoken.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vs::host {

// What start_oauth_listener answers: the redirect comes by URL scheme, so the
// port is always 0.
struct RedirectHandle
{
    QString redirectUri;
    quint16 port = 0;
};

// The host commands sign-in uses, as the page calls them. Failures are the
// host's rejection texts.
class SignInHost
{
public:
    virtual ~SignInHost() = default;

    virtual QCoro::Task<Result<RedirectHandle>> startOAuthListener() = 0;
    virtual QCoro::Task<Result<QString>> awaitOAuthRedirect() = 0;
    virtual QCoro::Task<Result<void>> cancelOAuthListener() = 0;

    virtual QCoro::Task<Result<void>> saveToken(StoredToken token) = 0;
    virtual QCoro::Task<Result<std::optional<StoredToken>>> loadToken(QString orgId) = 0;
    virtual QCoro::Task<Result<void>> clearToken(QString orgId) = 0;
    virtual QCoro::Task<Result<std::optional<QString>>> getActiveOrg() = 0;
    virtual QCoro::Task<Result<void>> setActiveOrg(QString orgId) = 0;
    virtual QCoro::Task<Result<void>> clearActiveOrg() = 0;

    // Opens `url` in the user's default browser.
    virtual QCoro::Task<Result<void>> openInBrowser(QUrl url) = 0;
};

} // namespace vs::host
