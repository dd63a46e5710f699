#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vs::cloud {

// Where the Velmora service lives. The build fixes the defaults; a team that
// runs its own server names it in Settings › "Velmora server" or, for
// scripts, in the environment variable VELMORA_SERVICE. One address serves
// all four then: a self-run server answers the API, its pages and sign-in.
struct Origins
{
    QString api;       // every REST call
    QString app;       // pages opened in the browser
    QString marketing; // the human-verification page and the site exported charts name
    QString mcp;       // sign-in discovery

    friend bool operator==(const Origins &, const Origins &) = default;
};

inline const QString kPrefVelmoraServer = QStringLiteral("velmoraServer");
inline const char *const kServiceEnvironment = "VELMORA_SERVICE";

Origins buildOrigins();
// The four origins of one server address ("https://velmora.example.org",
// "http://127.0.0.1:8080"); none when the text is not an http(s) address.
std::optional<Origins> originsOfServer(const QString &address);
// The environment wins over the setting; the build's defaults when neither
// names a usable server.
Origins configuredOrigins(const std::optional<QString> &setting,
                          const std::optional<QString> &environment);

// VELMORA_SERVICE, when set.
std::optional<QString> environmentServer();

// The host's allow-list for HTTP requests: under the API or the MCP origin,
// or, for development, plain HTTP to the loopback host on port 3001.
bool httpAllowed(const Origins &origins, const QUrl &url);

} // namespace vs::cloud
