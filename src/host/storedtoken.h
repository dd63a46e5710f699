#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vs::host {

// The credential of one organisation, as the page and the secure store hold it.
struct StoredToken
{
    QString accessToken;
    qint64 expiresAt = 0; // milliseconds since the Unix epoch
    QString orgId;
    QString orgName;
    QString userId; // empty when the service named none
    QString email;  // empty when the service named none
    QString clientId;

    friend bool operator==(const StoredToken &, const StoredToken &) = default;
};

// Compact JSON with the keys in the order access_token, expires_at, org_id,
// org_name, user_id, email, client_id.
QByteArray encodeStoredToken(const StoredToken &token);
// Unknown keys are ignored; text that is not JSON, or lacks one of the seven
// keys, is no credential.
std::optional<StoredToken> decodeStoredToken(const QByteArray &json);
std::optional<StoredToken> storedTokenFromJson(const QJsonObject &object);
QJsonObject toJson(const StoredToken &token);

} // namespace vs::host
