/*
 * Converts StoredToken to and from JSON text. encodeStoredToken builds the text by hand so the
 * seven keys always come out in a fixed order, using Qt's JSON writer only to escape each string.
 * decodeStoredToken parses with QJsonDocument and hands the object to storedTokenFromJson, which
 * checks every field. toJson reuses the encoder and parses its output back into a QJsonObject.
 */
#include "host/storedtoken.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace vs::host {

namespace {

// One JSON string literal, escaped as the JSON writer escapes it.
QByteArray quoted(const QString &text)
{
    // Wrapping the text in a one-element array and dropping the brackets leaves the quoted,
    // escaped literal. Example: a"b becomes ["a\"b"], and mid(1, size - 2) keeps "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

// expiresAt is written by QByteArray::number as a plain integer, with no exponent or fraction.
QByteArray encodeStoredToken(const StoredToken &token)
{
    // Written by hand: the JSON writer sorts keys, and the order is part of the format.
    return "{\"access_token\":" + quoted(token.accessToken) + ",\"expires_at\":"
           + QByteArray::number(token.expiresAt) + ",\"org_id\":" + quoted(token.orgId)
           + ",\"org_name\":" + quoted(token.orgName) + ",\"user_id\":" + quoted(token.userId)
           + ",\"email\":" + quoted(token.email) + ",\"client_id\":" + quoted(token.clientId) + '}';
}

std::optional<StoredToken> storedTokenFromJson(const QJsonObject &object)
{
    const QJsonValue expires = object.value(QStringLiteral("expires_at"));
    // JSON numbers arrive as doubles, so a fractional value such as 1.5 is refused. Whole numbers
    // up to 2^53 convert exactly, which covers millisecond timestamps.
    if (!expires.isDouble() || std::trunc(expires.toDouble()) != expires.toDouble())
        return std::nullopt;
    StoredToken token;
    token.expiresAt = qint64(expires.toDouble());
    const std::pair<const char *, QString *> texts[] = {{"access_token", &token.accessToken},
                                                        {"org_id", &token.orgId},
                                                        {"org_name", &token.orgName},
                                                        {"user_id", &token.userId},
                                                        {"email", &token.email},
                                                        {"client_id", &token.clientId}};
    // Every text key is required. An absent key yields an undefined value, which is not a string,
    // so the token is refused. Empty strings are accepted.
    for (const auto &[key, out] : texts) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        *out = value.toString();
    }
    return token;
}

std::optional<StoredToken> decodeStoredToken(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Both a syntax error and a top level that is not an object, such as an array, are refused.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return storedTokenFromJson(document.object());
}

QJsonObject toJson(const StoredToken &token)
{
    // QJsonObject keeps its keys sorted, so the encoder's key order does not survive in the
    // returned object.
    return QJsonDocument::fromJson(encodeStoredToken(token)).object();
}

} // namespace vs::host
