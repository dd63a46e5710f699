// The verification bridge of a running service: the page, the proof of work
// solved here in C++, and init taking each token once, while it is fresh, for
// the challenge it was made for.

#include "service/humancheck.h"

#include "../support/serviceprocess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace vs::service::test {
namespace {

// Starts a service per test with a fixed proof-of-work bound, then drives the captcha bridge over
// HTTP: it fetches a challenge, finds its number here by brute force, posts the solution to verify
// for a token, and spends the token on schedule init. Every helper goes through send, which pumps
// the Qt event loop until the reply finishes or 30 seconds pass, so token() is challenge, solved
// and verify in that order. Some tests read the service's key file and build a HumanCheck with it,
// so they can issue stale or foreign tokens offline. kMaxNumber is passed as --captcha-difficulty,
// and each challenge must report it back as maxNumber.
constexpr int kMaxNumber = 3000;

// Holds what a reply carried, so tests can inspect it after the QNetworkReply is gone; status
// stays 0 when no HTTP status arrived, as on a timeout.
struct Reply
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    // A body that is not JSON, or is not a JSON object, gives an empty object, so lookups on a
    // broken or refused reply yield empty values instead of failing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class Bridge : public ::testing::Test
{
protected:
    // A service that fails to start aborts setup, so the test body is skipped, and the service log
    // is printed to explain why.
    void SetUp() override
    {
        ASSERT_TRUE(
            service.start({QStringLiteral("--captcha-difficulty"), QString::number(kMaxNumber)}))
            << service.log().toStdString();
    }

    // The manager is asynchronous, so this blocks by running the event loop in 20 ms slices; if 30
    // seconds pass first, the unfinished reply is read as it stands. The JSON content type is set
    // only when there is a body, so a bodiless POST such as challenge goes out without one.
    Reply send(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        QNetworkRequest request(QUrl(service.origin() + path));
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply = network.sendCustomRequest(request, method, body);
        QDeadlineTimer deadline(30000);
        while (!reply->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Reply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        // deleteLater frees the reply on a later event-loop turn rather than deleting it inside
        // code that the manager may still be signalling.
        reply->deleteLater();
        return out;
    }

    // The challenge endpoint takes a POST with no body; its JSON carries at least salt, challenge,
    // maxNumber and expires, which the other helpers use.
    QJsonObject challenge()
    {
        return send("POST", QStringLiteral("/captcha-bridge/challenge")).json();
    }

    // What the bridge page's script does: try each number up to the bound.
    static QJsonObject solved(QJsonObject challenge)
    {
        // Hashes the UTF-8 of the salt followed by the decimal number with SHA-256 and compares
        // the lowercase hex with challenge; for example, salt "ab" and n 12 hash "ab12". The bound
        // is inclusive, so with kMaxNumber 3000 there are at most 3001 tries.
        const QString salt = challenge.value(QStringLiteral("salt")).toString();
        const QString wanted = challenge.value(QStringLiteral("challenge")).toString();
        const int max = challenge.value(QStringLiteral("maxNumber")).toInt();
        for (int n = 0; n <= max; ++n) {
            const QByteArray digest = QCryptographicHash::hash((salt + QString::number(n)).toUtf8(),
                                                               QCryptographicHash::Sha256);
            if (QString::fromLatin1(digest.toHex()) == wanted) {
                // The challenge is returned whole with number added, because verify needs the
                // signed fields sent back unchanged alongside the answer.
                challenge.insert(QStringLiteral("number"), n);
                return challenge;
            }
        }
        // Records a failure but still returns the unsolved challenge, so the caller's verify is
        // refused visibly instead of the test stopping here.
        ADD_FAILURE() << "no number solves the challenge";
        return challenge;
    }

    // The tests expect 200 with a token field on success and 403 with error captcha_failed on any
    // refusal.
    Reply verify(const QJsonObject &solution)
    {
        return send("POST", QStringLiteral("/captcha-bridge/verify"),
                    QJsonDocument(solution).toJson(QJsonDocument::Compact));
    }

    QString token()
    {
        // Gives an empty string when any step fails, since json() and value() fall back to empty
        // values.
        return verify(solved(challenge())).json().value(QStringLiteral("token")).toString();
    }

    Reply init(const QString &captchaToken)
    {
        // The token travels in the JSON body as captchaToken; success is 200 with an uploadToken,
        // and refusal is 403 with captcha_failed.
        return send("POST", QStringLiteral("/api/public/schedule/init"),
                    QJsonDocument(QJsonObject{{QStringLiteral("captchaToken"), captchaToken}})
                        .toJson(QJsonDocument::Compact));
    }

    QByteArray secret()
    {
        // The key file lives in the service's data folder; a missing or unreadable file gives an
        // empty array, which callers check before relying on it.
        QFile file(service.dataFolder() + QStringLiteral("/human-check.key"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order, so the network manager goes before the service
    // process it talks to.
    vs::test::ServiceProcess service;
    QNetworkAccessManager network;
};

TEST_F(Bridge, ASolvedCheckGivesATokenThatInitTakesOnce)
{
    const QJsonObject offered = challenge();
    // The service must advertise exactly the difficulty it was started with.
    EXPECT_EQ(offered.value(QStringLiteral("maxNumber")).toInt(), kMaxNumber);
    const Reply verified = verify(solved(offered));
    ASSERT_EQ(verified.status, 200) << verified.body.toStdString();
    const QString token = verified.json().value(QStringLiteral("token")).toString();
    ASSERT_FALSE(token.isEmpty());

    const Reply first = init(token);
    EXPECT_EQ(first.status, 200);
    EXPECT_FALSE(first.json().value(QStringLiteral("uploadToken")).toString().isEmpty());
    // Sending the same token a second time must be refused, so a token is spent on its first
    // successful init.
    const Reply again = init(token);
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.json().value(QStringLiteral("error")).toString(),
              QStringLiteral("captcha_failed"));
    // The token is never written to the log.
    EXPECT_TRUE(service.logged(QStringLiteral("POST /api/public/schedule/init 403 ")));
    // Searches the whole log, not only the init line, for the raw token text.
    EXPECT_FALSE(service.log().contains(token));
}

TEST_F(Bridge, InitRefusesEveryTokenThatIsNotAFreshUnusedOne)
{
    // Built with the service's own key and difficulty, so tokens it issues carry signatures the
    // service can check, and only the chosen time or pairing makes them fail.
    const HumanCheck sameKey(secret(), kMaxNumber);
    ASSERT_FALSE(secret().isEmpty());
    // Spent at once, so it serves as the reused case below.
    const QString used = token();
    ASSERT_EQ(init(used).status, 200);
    const QString tokenA = token();
    const QString tokenB = token();
    // B's challenge with A's signature.
    const QString otherChallenge = tokenB.section(u'.', 0, 0) + u'.' + tokenA.section(u'.', 1, 1);
    // Decodes A's first part as base64url and keeps the text before its first dot as the challenge
    // id, so the tokens issued below name a real challenge.
    const QString challengeId
        = QString::fromLatin1(QByteArray::fromBase64(tokenA.section(u'.', 0, 0).toLatin1(),
                                                     QByteArray::Base64UrlEncoding))
              .section(u'.', 0, 0);
    // Issued 301 seconds in the past, which the service must treat as no longer fresh.
    const QString expired
        = sameKey.issueToken(challengeId, QDateTime::currentDateTimeUtc().addSecs(-301));
    // A 32-byte key different from the service's, so a token it signs cannot match the service's
    // signature.
    const HumanCheck otherKey(QByteArray(32, 'k'), kMaxNumber);
    const QString foreign = otherKey.issueToken(challengeId, QDateTime::currentDateTimeUtc());

    const struct
    {
        const char *what;
        QString token;
    } cases[] = {
        {"a reused token", used},
        {"an expired token", expired},
        {"a token for another challenge", otherChallenge},
        {"a token signed with another key", foreign},
        {"no token", QString()},
        {"made-up text", QStringLiteral("abc.def")},
    };
    // SCOPED_TRACE labels any failure with the case name; whatever the reason, each refusal must
    // be the same 403 with captcha_failed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply refused = init(c.token);
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.json().value(QStringLiteral("error")).toString(),
                  QStringLiteral("captcha_failed"));
    }
    // The refusals used nothing up: A's own token still passes.
    EXPECT_EQ(init(tokenA).status, 200);
}

TEST_F(Bridge, OnlyTheRightNumberForTheSignedChallengeGivesAToken)
{
    // right is a genuine solution; each case below changes one thing in a copy of it, or carries
    // its answer into another challenge.
    const QJsonObject right = solved(challenge());
    const int number = right.value(QStringLiteral("number")).toInt();
    QJsonObject wrongNumber = right;
    // Any number but the one found: 0 maps to 1, anything else to one less, so a found 7 gives 6.
    wrongNumber.insert(QStringLiteral("number"), number == 0 ? 1 : number - 1);
    // A second challenge's object given the first's challenge, salt and number, so the hash still
    // matches but the remaining fields come from another challenge.
    QJsonObject otherChallenge = solved(challenge());
    otherChallenge.insert(QStringLiteral("number"), number);
    otherChallenge.insert(QStringLiteral("challenge"), right.value(QStringLiteral("challenge")));
    otherChallenge.insert(QStringLiteral("salt"), right.value(QStringLiteral("salt")));
    QJsonObject easier = right;
    // Lowering maxNumber after the challenge was issued must be refused, so the bound is among the
    // fields verify checks.
    easier.insert(QStringLiteral("maxNumber"), 1);
    QJsonObject longer = right;
    // expires is read as a number, and pushing it 1e9 further out must also be refused.
    longer.insert(QStringLiteral("expires"),
                  right.value(QStringLiteral("expires")).toDouble() + 1e9);
    const HumanCheck sameKey(secret(), kMaxNumber);
    // A challenge made with the service's key 301 seconds ago and solved here, so only its age can
    // cause the refusal.
    const QJsonObject stale
        = solved(sameKey.challenge(QDateTime::currentDateTimeUtc().addSecs(-301), 7));
    QJsonObject textNumber = right;
    // The same value as a JSON string instead of a number must not be accepted.
    textNumber.insert(QStringLiteral("number"), QString::number(number));

    const struct
    {
        const char *what;
        QJsonObject solution;
    } cases[] = {
        {"a wrong number", wrongNumber},
        {"the number with another challenge's signature", otherChallenge},
        {"a challenge made easier", easier},
        {"a challenge made to last longer", longer},
        {"an expired challenge", stale},
        {"the number as text", textNumber},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply refused = verify(c.solution);
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.json().value(QStringLiteral("error")).toString(),
                  QStringLiteral("captcha_failed"));
        // A refused verify must not include a token field at all.
        EXPECT_FALSE(refused.json().contains(QStringLiteral("token")));
    }
    // Checked last, after all the altered copies, to show that right itself still verifies.
    EXPECT_EQ(verify(right).status, 200);
}

TEST_F(Bridge, ThePageReturnsOnlyToTheApplication)
{
    // The return address is percent-encoded into the query; the page must embed it unchanged in a
    // data-return attribute and in a Cancel link that adds error=cancelled.
    const Reply page = send("GET", QStringLiteral("/captcha-bridge?return=")
                                       + QString::fromLatin1(QUrl::toPercentEncoding(
                                           QStringLiteral("velmora-schedule://captcha"))));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.contentType.startsWith("text/html"));
    EXPECT_TRUE(page.body.contains("data-return=\"velmora-schedule://captcha\""));
    EXPECT_TRUE(page.body.contains("href=\"velmora-schedule://captcha?error=cancelled\">Cancel<"));
    // The solver script the page loads is served on its own path.
    EXPECT_EQ(send("GET", QStringLiteral("/captcha-bridge/solver.js")).status, 200);

    // Another origin, a javascript: URL, a scheme that only begins the same way, a scheme-relative
    // path and an empty value must each get 400, and the refusal must not load the solver.
    for (const char *address : {"https://elsewhere.example/", "javascript:alert(1)",
                                "velmora-schedule-x://captcha", "//captcha", ""}) {
        SCOPED_TRACE(address);
        const Reply refused = send("GET", QStringLiteral("/captcha-bridge?return=")
                                              + QString::fromLatin1(QUrl::toPercentEncoding(
                                                  QString::fromLatin1(address))));
        EXPECT_EQ(refused.status, 400);
        EXPECT_FALSE(refused.body.contains("solver.js"));
    }
    // A request with no return parameter is refused the same way.
    EXPECT_EQ(send("GET", QStringLiteral("/captcha-bridge")).status, 400);
    // Markup in the address cannot leave the attribute it is written into.
    const Reply quoted
        = send("GET", QStringLiteral("/captcha-bridge?return=")
                          + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral(
                              "velmora-schedule://captcha\"><script>x()</script>"))));
    // Only the absence of the injected tag is checked, so escaping the quote and refusing the
    // address both pass.
    EXPECT_FALSE(quoted.body.contains("<script>x()"));
}

TEST_F(Bridge, TheKeyIsTheOwnersAloneAndOutlivesARestart)
{
    const QString path = service.dataFolder() + QStringLiteral("/human-check.key");
    // Clears the bits Qt reports for the current user, then requires the owner bits to be exactly
    // read and write, so any group or other permission fails the check.
    EXPECT_EQ(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    const QString before = token();
    const QByteArray key = secret();
    // The test expects the restart to keep the same data folder, since secret() reads the key from
    // it again.
    service.stop();
    ASSERT_TRUE(
        service.start({QStringLiteral("--captcha-difficulty"), QString::number(kMaxNumber)}));
    EXPECT_EQ(secret(), key);
    // A token issued before the restart must still pass init, which needs the reloaded key to be
    // the one that signed it.
    EXPECT_EQ(init(before).status, 200);
}

} // namespace
} // namespace vs::service::test
