#pragma once

#include "host/hostadapter.h"
#include "host/httpfacility.h"
#include "host/signinhost.h"
#include "session/account.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

namespace vs::session {
class Clock;
}

namespace vs::cloud {

inline constexpr qint64 kValidityMarginMs = 300'000;
inline constexpr qint64 kDefaultTokenSeconds = 7'776'000;
inline constexpr int kClientFailureThreshold = 2;

inline const QString kSignInCancelledText = QStringLiteral("SIGN_IN_CANCELLED");

// What a build signs in to and as.
struct SignInConfig
{
    QString resource;   // the MCP origin + "/mcp"
    QString clientName; // "Velmora Schedule (macOS)" or "Velmora Schedule (Windows)"
    QString scope = QStringLiteral("schedule");
    QString restBase; // the API origin + "/api"
    QString appOrigin;
    QString productLabel = QStringLiteral("Velmora Schedule");
    QString productKey = QStringLiteral("schedule");
};

// The client name the service records for this build.
QString signInClientName();

// "loopback" for an http(s) redirect URI, else "scheme".
QString redirectKind(const QString &redirectUri);

// The client id registered with the service, kept in the settings store
// (standing in for the web view's local storage) under "velmora.clientId." +
// the product key, with its failure count and the kind of redirect it was
// registered for. A removed key is stored empty.
class ClientRegistrationCache
{
public:
    ClientRegistrationCache(host::HostAdapter &storage, QString productKey);

    QCoro::Task<std::optional<QString>> getCachedClientId(std::optional<QString> redirectUri);
    QCoro::Task<> setCachedClientId(QString clientId, std::optional<QString> redirectUri);
    QCoro::Task<> clearCachedClientId();
    QCoro::Task<int> recordClientFailure();
    QCoro::Task<> clearClientFailures();
    QCoro::Task<int> getClientFailures();

private:
    QCoro::Task<std::optional<QString>> get(QString key);
    QCoro::Task<> put(QString key, QString value);

    host::HostAdapter &m_storage;
    QString m_key;
};

// What a successful sign-in hands back.
struct SignedIn
{
    session::AccountSession session;
    host::StoredToken token;
};

// The seven stages of the browser sign-in (discovery, listener, client,
// browser, redirect, token, workspace), with their checks and messages.
class SignInFlow
{
public:
    SignInFlow(host::HttpFacility &http,
               host::SignInHost &host,
               host::HostAdapter &storage,
               session::Clock &clock);

    QCoro::Task<std::variant<SignedIn, session::SignInFailure>> run(SignInConfig config);
    bool running() const { return m_running; }
    // Lets a new sign-in start while the cancelled one winds down.
    void clearRunning() { m_running = false; }

private:
    host::HttpFacility &m_http;
    host::SignInHost &m_host;
    host::HostAdapter &m_storage;
    session::Clock &m_clock;
    bool m_running = false;
    quint64 m_generation = 0;
};

} // namespace vs::cloud
