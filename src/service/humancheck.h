#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

class QHttpServer;

namespace vs::service {

class Store;

// The check that a person is at the keyboard, run on our own servers: a
// proof of work. A challenge names a salt and the SHA-256 of the salt and a
// secret number below `maxNumber`; the browser finds the number by trying
// them in turn (about half of `maxNumber` hashes on average, never more), and
// the service hands out a token for it. Challenges and tokens are HMAC-signed
// with the server's secret, so the service keeps nothing until a token is
// redeemed, once.
class HumanCheck
{
public:
    static constexpr int kChallengeSeconds = 5 * 60;
    static constexpr int kTokenSeconds = 5 * 60;
    // Half of it, the average, takes about a second in a laptop's browser
    // (the bridge's script tries roughly 1.5 million numbers a second there).
    static constexpr int kDefaultMaxNumber = 3000000;

    // The secret in `dataFolder`, made on first use and readable by the owner
    // only; an error sentence when it can be neither read nor made.
    static std::optional<QString> loadSecret(const QString &dataFolder, QByteArray *secret);

    HumanCheck(QByteArray secret, int maxNumber);

    int maxNumber() const { return m_maxNumber; }

    // A fresh signed challenge: id, salt, challenge, maxNumber, expires, signature.
    QJsonObject challenge(const QDateTime &now) const;
    // The challenge made with a given secret number, for tests that need to
    // know the answer.
    QJsonObject challenge(const QDateTime &now, int number) const;

    // The token for a solved challenge: the signed challenge as handed out
    // with the number the browser found. None when the challenge is not ours,
    // has expired, or the number is not its answer.
    std::optional<QString> solve(const QJsonObject &solution, const QDateTime &now) const;

    // A token bound to the challenge `challengeId`, issued at `issuedAt`.
    QString issueToken(const QString &challengeId, const QDateTime &issuedAt) const;

    // The challenge a token is for, when it is signed by this server and fresh.
    // Taking it once is the caller's part (see `redeem`).
    std::optional<QString> tokenChallenge(const QString &token, const QDateTime &now) const;

    // True once per valid, fresh token: the store remembers each challenge
    // whose token was used until that token could no longer be valid.
    bool redeem(Store &store, const QString &token, const QDateTime &now) const;

private:
    QByteArray sign(const QByteArray &message) const;

    QByteArray m_secret;
    int m_maxNumber;
};

// The bridge page "/captcha-bridge?return=…" on the site origin, its script,
// and the two calls it makes (a challenge, and the solution for a token).
void addHumanCheckRoutes(QHttpServer &http, const HumanCheck &check);

} // namespace vs::service
