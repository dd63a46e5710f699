/*
 * Turns server addresses into the four service origins and decides which URLs the host may fetch
 * over plain HTTP. A configured address, taken from the environment before the setting, becomes
 * one origin shared by all four roles through originsOfServer and originText. When no address is
 * usable, the build's defaults apply. httpAllowed checks a URL against the API and MCP origins
 * with under, which matches scheme, host, effective port and path prefix.
 */
#include "cloud/origins.h"

#include <QtGlobal>

#include "vs_config.h"

namespace vs::cloud {
namespace {

// An origin as text: scheme, host, port when not the scheme's own, and the
// path a proxy may put the server under, never a trailing slash.
QString originText(const QUrl &url)
{
    QString text = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo
                                | QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

bool under(const QString &origin, const QUrl &url)
{
    if (origin.isEmpty())
        return false;
    const QUrl base(origin);
    if (url.scheme() != base.scheme() || url.host() != base.host()
        || url.port(url.scheme() == QLatin1String("https") ? 443 : 80)
               != base.port(base.scheme() == QLatin1String("https") ? 443 : 80)
        || !url.userInfo().isEmpty())
        return false;
    const QString basePath = base.path();
    const QString path = url.path(QUrl::FullyEncoded);
    // The appended slash keeps a base path "/proxy" from matching "/proxyx/plans" while
    // "/proxy/plans" matches; an empty or root base path accepts any path on that host.
    return basePath.isEmpty() || basePath == QLatin1String("/") || path.startsWith(basePath + u'/');
}

} // namespace

Origins buildOrigins()
{
    return Origins{QStringLiteral(VS_API_ORIGIN), QStringLiteral(VS_APP_ORIGIN),
                   QStringLiteral(VS_SITE_ORIGIN), QStringLiteral(VS_MCP_ORIGIN)};
}

std::optional<Origins> originsOfServer(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString origin = originText(url);
    return Origins{origin, origin, origin, origin};
}

Origins configuredOrigins(const std::optional<QString> &setting,
                          const std::optional<QString> &environment)
{
    // An environment address that does not parse falls through to the setting rather than straight
    // to the defaults; blank text counts as unset.
    for (const auto &address : {environment, setting})
        if (address && !address->trimmed().isEmpty())
            if (const auto origins = originsOfServer(*address))
                return *origins;
    return buildOrigins();
}

std::optional<QString> environmentServer()
{
    const QByteArray value = qgetenv(kServiceEnvironment);
    return value.isEmpty() ? std::nullopt : std::optional(QString::fromLocal8Bit(value));
}

bool httpAllowed(const Origins &origins, const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (under(origins.api, url) || under(origins.mcp, url))
        return true;
    return url.scheme() == QLatin1String("http") && url.port() == 3001
           && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost")
               || url.host() == QLatin1String("::1"));
}

} // namespace vs::cloud
