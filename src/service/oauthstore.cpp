/*
 * Keeps the OAuth and sign-in rows in the service's SQL database through prepared statements on
 * the shared Store. Every secret it makes (code, token, session) comes from newSecret and is
 * handed to the caller once in plain form. Only its hashOf is stored, so each lookup hashes what
 * it is given before matching. takeCode and purge run their statements together inside
 * Store::transaction, while the other calls run one statement each. Storage failures come back as
 * empty text, std::nullopt, zero or CodeState::Unknown, not as exceptions.
 */
#include "service/oauthstore.h"

#include "service/sql.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace vs::service {
namespace {

using sql::prepared;

// Redirect URIs never hold a line break (registration refuses them), so one
// line each keeps the list in one column.
QString joined(const QStringList &list)
{
    // An empty list may join to a null string; it is replaced by empty text so the value bound to
    // the column is never a null string.
    QString text = list.join(u'\n');
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

} // namespace

// Lowercase hex of the SHA-256 of the UTF-8 text, always 64 characters; the same input always
// gives the same text, which is what lets a lookup find the row stored for a secret.
QString OAuthStore::hashOf(const QString &secret)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Eight random 32-bit words from the system generator make 32 bytes, which base64url without
// padding turns into 43 characters made only of letters, digits, - and _.
QString OAuthStore::newSecret()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof words)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString OAuthStore::addClient(const QString &name,
                              const QStringList &redirectUris,
                              const QString &scope,
                              const QDateTime &now)
{
    // Id128 prints the UUID as 32 hex digits with no braces or dashes, so an id is client_
    // followed by 32 characters.
    const QString id = QStringLiteral("client_") + QUuid::createUuid().toString(QUuid::Id128);
    QSqlDatabase db = m_store.db();
    QSqlQuery query = prepared(db,
                               QStringLiteral("INSERT INTO oauth_clients (id, name, redirect_uris, "
                                              "scope, created_at) VALUES (?, ?, ?, ?, ?)"),
                               {id, name.isNull() ? QStringLiteral("") : name, joined(redirectUris),
                                scope, now.toMSecsSinceEpoch()});
    return query.exec() ? id : QString();
}

std::optional<OAuthStore::Client> OAuthStore::client(const QString &id)
{
    QSqlDatabase db = m_store.db();
    QSqlQuery query = prepared(
        db, QStringLiteral("SELECT name, redirect_uris, scope FROM oauth_clients WHERE id = ?"),
        {id});
    if (!query.exec() || !query.next())
        return std::nullopt;
    // The redirect URIs are split back on line breaks, undoing joined; stored empty text comes
    // back as a list holding one empty string.
    return Client{id, query.value(0).toString(), query.value(1).toString().split(u'\n'),
                  query.value(2).toString()};
}

namespace {

// Select list shared by both account lookups; each caller appends its own WHERE condition with one
// bound value, and account() reads the columns in this order.
const QString kAccountColumns
    = QStringLiteral("SELECT u.id, u.email, u.role, u.org_id, o.name, u.password_hash "
                     "FROM users u JOIN orgs o ON o.id = u.org_id WHERE ");

std::optional<OAuthStore::Account> account(QSqlQuery &query)
{
    if (!query.exec() || !query.next())
        return std::nullopt;
    // The password hash is kept as bytes for passwordMatches; toLatin1 keeps its ASCII text as it
    // is.
    return OAuthStore::Account{query.value(0).toString(), query.value(1).toString(),
                               query.value(2).toString(), query.value(3).toString(),
                               query.value(4).toString(), query.value(5).toString().toLatin1()};
}

} // namespace

std::optional<OAuthStore::Account> OAuthStore::accountByEmail(const QString &email)
{
    QSqlDatabase db = m_store.db();
    // The given address is lowercased before it is bound, so Ann@Example and ann@example make the
    // same lookup.
    QSqlQuery query
        = prepared(db, kAccountColumns + QStringLiteral("u.email = ?"), {email.toLower()});
    return account(query);
}

std::optional<OAuthStore::Account> OAuthStore::accountById(const QString &userId)
{
    QSqlDatabase db = m_store.db();
    QSqlQuery query = prepared(db, kAccountColumns + QStringLiteral("u.id = ?"), {userId});
    return account(query);
}

QString OAuthStore::issueCode(const CodeGrant &grant)
{
    const QString code = newSecret();
    QSqlDatabase db = m_store.db();
    QSqlQuery query = prepared(
        db,
        QStringLiteral("INSERT INTO oauth_codes (code_hash, client_id, redirect_uri, user_id, "
                       "code_challenge, scope, resource, expires_at, used) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)"),
        {hashOf(code), grant.clientId, grant.redirectUri, grant.userId, grant.codeChallenge,
         grant.scope, grant.resource.isNull() ? QStringLiteral("") : grant.resource,
         grant.expiresAt});
    return query.exec() ? code : QString();
}

OAuthStore::CodeState OAuthStore::takeCode(const QString &code, CodeGrant *grant)
{
    // Only hashes are stored, so the incoming code is hashed once here and that hash is used by
    // every statement below.
    const QString hash = hashOf(code);
    // Stays Unknown when a statement fails before the row is read, or when no row has this hash.
    CodeState state = CodeState::Unknown;
    m_store.transaction([&](QSqlDatabase &tx) {
        // One statement decides who takes it: two exchanges racing with one
        // code cannot both see it unused.
        QSqlQuery take = prepared(
            tx, QStringLiteral("UPDATE oauth_codes SET used = 1 WHERE code_hash = ? AND used = 0"),
            {hash});
        if (!take.exec())
            return false;
        // One affected row means this call flipped used from 0 to 1; zero means the code was
        // already used or was never issued, which the read below tells apart.
        const bool first = take.numRowsAffected() == 1;
        QSqlQuery read = prepared(tx,
                                  QStringLiteral("SELECT client_id, redirect_uri, user_id, "
                                                 "code_challenge, scope, resource, expires_at "
                                                 "FROM oauth_codes WHERE code_hash = ?"),
                                  {hash});
        if (!read.exec())
            return false;
        if (!read.next())
            return true; // never issued
        // On reuse the grant is left untouched and every token whose code_hash matches is deleted,
        // which is why issueToken records the hash of the code it was given.
        if (!first) {
            // A code seen twice may have been stolen: what it gave is withdrawn.
            state = CodeState::Reused;
            QSqlQuery revoke = prepared(
                tx, QStringLiteral("DELETE FROM oauth_tokens WHERE code_hash = ?"), {hash});
            return revoke.exec();
        }
        // Expiry is not checked here: expiresAt is handed back in the grant for the caller to
        // compare.
        state = CodeState::Taken;
        *grant = CodeGrant{read.value(0).toString(),  read.value(1).toString(),
                           read.value(2).toString(),  read.value(3).toString(),
                           read.value(4).toString(),  read.value(5).toString(),
                           read.value(6).toLongLong()};
        return true;
    });
    return state;
}

QString OAuthStore::issueToken(const QString &code,
                               const QString &clientId,
                               const QString &userId,
                               const QString &scope,
                               qint64 expiresAt)
{
    // Recording hashOf(code) ties the token to the code it came from, so that takeCode can revoke
    // it when that code is replayed.
    const QString token = newSecret();
    QSqlDatabase db = m_store.db();
    QSqlQuery query
        = prepared(db,
                   QStringLiteral("INSERT INTO oauth_tokens (token_hash, client_id, user_id, "
                                  "code_hash, scope, expires_at) VALUES (?, ?, ?, ?, ?, ?)"),
                   {hashOf(token), clientId, userId, hashOf(code), scope, expiresAt});
    return query.exec() ? token : QString();
}

std::optional<OAuthStore::TokenGrant> OAuthStore::token(const QString &token, const QDateTime &now)
{
    QSqlDatabase db = m_store.db();
    // A token counts only while expires_at is strictly after now; one expiring at exactly this
    // millisecond is already refused, though purge keeps its row until later.
    QSqlQuery query = prepared(db,
                               QStringLiteral("SELECT user_id, client_id, scope FROM oauth_tokens "
                                              "WHERE token_hash = ? AND expires_at > ?"),
                               {hashOf(token), now.toMSecsSinceEpoch()});
    if (!query.exec() || !query.next())
        return std::nullopt;
    return TokenGrant{query.value(0).toString(), query.value(1).toString(),
                      query.value(2).toString()};
}

QString OAuthStore::startSession(const QString &userId, qint64 expiresAt)
{
    const QString session = newSecret();
    QSqlDatabase db = m_store.db();
    QSqlQuery query = prepared(db,
                               QStringLiteral("INSERT INTO web_sessions (session_hash, user_id, "
                                              "expires_at) VALUES (?, ?, ?)"),
                               {hashOf(session), userId, expiresAt});
    return query.exec() ? session : QString();
}

std::optional<QString> OAuthStore::sessionUser(const QString &session, const QDateTime &now)
{
    QSqlDatabase db = m_store.db();
    // Sessions follow the same rule as tokens: they are found by hash and honoured only while
    // expires_at is strictly after now.
    QSqlQuery query = prepared(db,
                               QStringLiteral("SELECT user_id FROM web_sessions "
                                              "WHERE session_hash = ? AND expires_at > ?"),
                               {hashOf(session), now.toMSecsSinceEpoch()});
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toString();
}

void OAuthStore::recordFailure(const QString &subject, const QDateTime &now)
{
    QSqlDatabase db = m_store.db();
    QSqlQuery query = prepared(
        db, QStringLiteral("INSERT INTO sign_in_failures (subject, failed_at) VALUES (?, ?)"),
        {subject, now.toMSecsSinceEpoch()});
    // Nothing is reported back; a failed insert only leaves the count lower.
    query.exec();
}

int OAuthStore::failuresSince(const QString &subject, const QDateTime &since)
{
    QSqlDatabase db = m_store.db();
    // Counts attempts strictly after since; a failed query counts as zero.
    QSqlQuery query = prepared(
        db,
        QStringLiteral("SELECT COUNT(*) FROM sign_in_failures WHERE subject = ? AND failed_at > ?"),
        {subject, since.toMSecsSinceEpoch()});
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

void OAuthStore::clearFailures(const QString &subject)
{
    QSqlDatabase db = m_store.db();
    QSqlQuery query
        = prepared(db, QStringLiteral("DELETE FROM sign_in_failures WHERE subject = ?"), {subject});
    query.exec();
}

void OAuthStore::purge(const QDateTime &now, const QDateTime &failuresBefore)
{
    const qint64 at = now.toMSecsSinceEpoch();
    // All four deletes share one transaction; && stops at the first failing statement, so the
    // later ones do not run after it.
    m_store.transaction([&](QSqlDatabase &tx) {
        // Used codes stay until they expire, so a replay is still recognised.
        QSqlQuery codes
            = prepared(tx, QStringLiteral("DELETE FROM oauth_codes WHERE expires_at < ?"), {at});
        QSqlQuery tokens
            = prepared(tx, QStringLiteral("DELETE FROM oauth_tokens WHERE expires_at < ?"), {at});
        QSqlQuery sessions
            = prepared(tx, QStringLiteral("DELETE FROM web_sessions WHERE expires_at < ?"), {at});
        QSqlQuery failures
            = prepared(tx, QStringLiteral("DELETE FROM sign_in_failures WHERE failed_at < ?"),
                       {failuresBefore.toMSecsSinceEpoch()});
        return codes.exec() && tokens.exec() && sessions.exec() && failures.exec();
    });
}

} // namespace vs::service
