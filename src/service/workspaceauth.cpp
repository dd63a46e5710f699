/*
 * Checks bearer tokens on API requests and works out the origin this service is reached at.
 * authenticate looks the token up, then its account, then its scope. It returns either the account
 * or a ready error response the caller sends as it is. serviceOrigin prefers the configured public
 * origin and otherwise rebuilds it from the request URL.
 */
#include "service/workspaceauth.h"

#include "service/oauth.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonObject>
#include <QUrl>

namespace vs::service {

std::variant<OAuthStore::Account, QHttpServerResponse>
authenticate(OAuthStore &oauth, const QString &origin, const QHttpServerRequest &request)
{
    using Status = QHttpServerResponse::StatusCode;
    const QByteArray header = request.value("Authorization");
    // The header must start with "Bearer " exactly, case included, and be at most 512 bytes; the
    // rest is trimmed.
    const QString token = header.startsWith("Bearer ") && header.size() <= 512
                              ? QString::fromLatin1(header.mid(7).trimmed())
                              : QString();
    // An empty token skips the store, and token() judges the grant against the current time.
    const auto grant
        = token.isEmpty() ? std::nullopt : oauth.token(token, QDateTime::currentDateTimeUtc());
    const auto account = grant ? oauth.accountById(grant->userId) : std::nullopt;
    // An unknown or expired token, or a grant whose account is gone, gets 401. Its header points
    // clients at the protected-resource metadata under this origin.
    if (!account) {
        QHttpServerResponse response(
            QJsonObject{
                {QStringLiteral("error"), QStringLiteral("invalid_token")},
                {QStringLiteral("error_description"), QStringLiteral("Sign in to Velmora again.")}},
            Status::Unauthorized);
        response.setHeader("WWW-Authenticate",
                           "Bearer error=\"invalid_token\", resource_metadata=\"" + origin.toUtf8()
                               + "/.well-known/oauth-protected-resource\"");
        return response;
    }
    // Scope is a space-separated list and must contain kScope as a whole word; a valid token
    // without it gets 403.
    if (!grant->scope.split(u' ').contains(QLatin1String(kScope)))
        return QHttpServerResponse(
            QJsonObject{{QStringLiteral("error"), QStringLiteral("insufficient_scope")},
                        {QStringLiteral("error_description"),
                         QStringLiteral("This sign-in does not reach schedules.")},
                        // The code the application's reconnect advice keys on.
                        {QStringLiteral("code"), QStringLiteral("SCOPE_DENIED")}},
            Status::Forbidden);
    return *account;
}

QString serviceOrigin(const QString &publicOrigin, const QHttpServerRequest &request)
{
    QString text = publicOrigin;
    if (text.isEmpty()) {
        const QUrl url = request.url();
        text = url.scheme() + QStringLiteral("://") + url.authority(QUrl::FullyEncoded);
    }
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace vs::service
