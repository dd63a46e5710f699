#pragma once

#include "service/store.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace vs::service {

// The sign-in records in the service's database: registered public clients,
// one-time authorization codes, bearer tokens, browser sessions and failed
// password attempts. Codes, tokens and sessions are kept only as their
// SHA-256, so a copy of the database grants nothing.
class OAuthStore
{
public:
    explicit OAuthStore(Store &store)
        : m_store(store)
    {}

    struct Client
    {
        QString id;
        QString name;
        QStringList redirectUris;
        QString scope;
    };
    // The new client's id, or empty text when it could not be stored.
    QString addClient(const QString &name,
                      const QStringList &redirectUris,
                      const QString &scope,
                      const QDateTime &now);
    std::optional<Client> client(const QString &id);

    struct Account
    {
        QString userId;
        QString email;
        QString role;
        QString orgId;
        QString orgName;
        QByteArray passwordHash;
    };
    std::optional<Account> accountByEmail(const QString &email);
    std::optional<Account> accountById(const QString &userId);

    struct CodeGrant
    {
        QString clientId;
        QString redirectUri;
        QString userId;
        QString codeChallenge;
        QString scope;
        QString resource;
        qint64 expiresAt = 0; // milliseconds since the epoch
    };
    // A new one-time code for `grant`; empty text when it could not be stored.
    QString issueCode(const CodeGrant &grant);

    enum class CodeState { Taken, Unknown, Reused };
    // Marks the code used and answers what it was issued for. A code is taken
    // once: a second use finds it `Reused` and revokes every token it gave.
    CodeState takeCode(const QString &code, CodeGrant *grant);

    // A new bearer token; empty text when it could not be stored.
    QString issueToken(const QString &code,
                       const QString &clientId,
                       const QString &userId,
                       const QString &scope,
                       qint64 expiresAt);
    struct TokenGrant
    {
        QString userId;
        QString clientId;
        QString scope;
    };
    std::optional<TokenGrant> token(const QString &token, const QDateTime &now);

    // A browser session for the service's own pages.
    QString startSession(const QString &userId, qint64 expiresAt);
    std::optional<QString> sessionUser(const QString &session, const QDateTime &now);

    // Failed password attempts by subject ("account:<e-mail>" or "address:<ip>").
    void recordFailure(const QString &subject, const QDateTime &now);
    int failuresSince(const QString &subject, const QDateTime &since);
    void clearFailures(const QString &subject);

    // Forgets expired codes, tokens and sessions and attempts older than `since`.
    void purge(const QDateTime &now, const QDateTime &failuresBefore);

    static QString hashOf(const QString &secret);
    static QString newSecret();

private:
    Store &m_store;
};

} // namespace vs::service
