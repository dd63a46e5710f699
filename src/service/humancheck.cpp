/*
 * Implements a proof-of-work human check for the desktop application. A browser page fetches a
 * signed challenge, searches for the number whose salted SHA-256 matches, and trades that number
 * for a signed token. It then hands the token back through the application's URL scheme. Every
 * challenge field is covered by an HMAC-SHA-256 signature, so nothing is stored while a challenge
 * is outstanding. Only redeem touches the store, passing the challenge id to takeHumanCheck. The
 * HMAC key is kept in a file in the data folder and made by whichever process creates it first.
 */
#include "service/humancheck.h"

#include "service/server.h"
#include "service/store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace vs::service {
namespace {

using Status = QHttpServerResponse::StatusCode;

// Key length in bytes for HMAC-SHA-256.
constexpr qsizetype kSecretBytes = 32;
const char kSecretFile[] = "human-check.key";
const QString kAppScheme = QStringLiteral("velmora-schedule");

// fillRange fills count/4 whole 32-bit words, so callers pass multiples of four: 32, 16 and 12.
QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          count / qsizetype(sizeof(quint32)));
    return bytes;
}

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// AbortOnBase64DecodingErrors makes any character outside the base64url alphabet give nullopt
// instead of a partly decoded value.
std::optional<QByteArray> fromBase64Url(const QByteArray &text)
{
    auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Compares in time that depends only on the lengths, so a forged signature
// learns nothing from how long the refusal took.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // The OR of every byte XOR is zero only when all bytes agree, and the loop never stops early.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Gives 64 lower-case hex digits. solve compares the client's challenge string to this exactly, so
// an upper-case copy fails.
QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The text a challenge's signature covers; every part is base64url, hex or a
// number, so none holds the separator.
QByteArray challengeMessage(const QString &id,
                            const QString &salt,
                            const QString &challenge,
                            qint64 maxNumber,
                            qint64 expires)
{
    // With maxNumber 50000 and expires 123, the message ends in "|50000|123".
    return QByteArrayLiteral("challenge|") + id.toLatin1() + '|' + salt.toLatin1() + '|'
           + challenge.toLatin1() + '|' + QByteArray::number(maxNumber) + '|'
           + QByteArray::number(expires);
}

// A JSON number that is a whole number in [0, 2^53].
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    // Strings such as "5" fail isDouble. Every integer up to 2^53 is exact as a double, so
    // negative, fractional, infinite or larger values are refused and the cast never loses a
    // digit.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || number > 9007199254740992.0
        || std::trunc(number) != number)
        return std::nullopt;
    return qint64(number);
}

// Allows 1 to 128 ASCII letters, digits, '-' or '_', which is the base64url alphabet used by id
// and salt. This keeps '|' out of challengeMessage.
bool safeText(const QString &text)
{
    if (text.isEmpty() || text.size() > 128)
        return false;
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    return true;
}

// --- The bridge page ---------------------------------------------------------

// The return address the page may finish on: the application's own scheme,
// nothing else, so the bridge cannot be used to send a token to another site.
std::optional<QString> returnAddress(const QHttpServerRequest &request)
{
    // The return value is decoded, parsed strictly, and accepted only with the application's
    // scheme, compared without case. It is then re-emitted fully encoded.
    const QUrlQuery query(request.url());
    if (!query.hasQueryItem(QStringLiteral("return")))
        return std::nullopt;
    const QUrl url(query.queryItemValue(QStringLiteral("return"), QUrl::FullyDecoded),
                   QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(kAppScheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

// Joins with '&' when the address already has a query and with '?' otherwise, the same as finish()
// in the script. For example, "x:/a?b=1" becomes "x:/a?b=1&error=cancelled".
QString withPair(const QString &address, const QString &pair)
{
    return address + (address.contains(u'?') ? u'&' : u'?') + pair;
}

const char kStyle[] = R"(
body { font: 15px/1.45 system-ui, sans-serif; color: #1d2330; margin: 0; padding: 48px 32px;
       text-align: center; background: #fff; }
h1 { font-size: 20px; font-weight: 600; margin: 0 0 12px; }
p { margin: 0 0 24px; color: #4a5568; }
.bar { height: 6px; border-radius: 3px; background: #e6e9ef; overflow: hidden; margin: 0 auto 32px;
       max-width: 280px; }
.bar span { display: block; height: 100%; width: 0; background: #2f6fde; transition: width .2s; }
a { color: #2f6fde; }
)";

// Only the title is escaped here; the body goes in as given, so callers escape whatever they put
// into it.
QByteArray page(const QString &title, const QString &body)
{
    return (QStringLiteral("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width\"><title>")
            + title.toHtmlEscaped() + QStringLiteral("</title><style>")
            + QString::fromLatin1(kStyle) + QStringLiteral("</style></head><body>") + body
            + QStringLiteral("</body></html>"))
        .toUtf8();
}

QHttpServerResponse html(const QByteArray &body, Status status = Status::Ok)
{
    QHttpServerResponse response("text/html; charset=utf-8", body, status);
    // The page runs only its own script, talks only to this server, and is
    // never framed by another site.
    response.setHeader("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; connect-src 'self'; "
                       "style-src 'unsafe-inline'; frame-ancestors 'none'; base-uri 'none'; "
                       "form-action 'none'");
    response.setHeader("X-Frame-Options", "DENY");
    // no-referrer keeps this page's address, whose query holds the return address, from being sent
    // onward. no-store stops a browser from reusing the page from a cache.
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setHeader("Cache-Control", "no-store");
    return response;
}

// Finds the number by trying each in turn, then trades it for a token and
// returns to the application. SHA-256 is worked out in the script itself: the
// browser's own digest answers one promise per hash, several times slower,
// and needs a secure context. The work is cut into slices so the progress bar
// moves and "Cancel" answers at once.
const char kScript[] = R"JS('use strict';
(function () {
  const K = new Int32Array([
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
  ]);
  const START = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];
  const W = new Int32Array(64);
  const H = new Int32Array(8);

  // SHA-256 of ASCII text into H.
  function sha256(text) {
    const n = text.length;
    const blocks = ((n + 8) >> 6) + 1;
    const words = new Int32Array(blocks * 16);
    for (let i = 0; i < n; ++i) words[i >> 2] |= text.charCodeAt(i) << (24 - (i & 3) * 8);
    words[n >> 2] |= 0x80 << (24 - (n & 3) * 8);
    words[blocks * 16 - 1] = n * 8;
    for (let i = 0; i < 8; ++i) H[i] = START[i];
    for (let block = 0; block < blocks; ++block) {
      for (let t = 0; t < 16; ++t) W[t] = words[block * 16 + t];
      for (let t = 16; t < 64; ++t) {
        const x = W[t - 15], y = W[t - 2];
        const s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
        const s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
        W[t] = (W[t - 16] + s0 + W[t - 7] + s1) | 0;
      }
      let a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
      for (let t = 0; t < 64; ++t) {
        const s1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
        const t1 = (h + s1 + ((e & f) ^ (~e & g)) + K[t] + W[t]) | 0;
        const s0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
        const t2 = (s0 + ((a & b) ^ (a & c) ^ (b & c))) | 0;
        h = g; g = f; f = e; e = (d + t1) | 0; d = c; c = b; b = a; a = (t1 + t2) | 0;
      }
      H[0] += a; H[1] += b; H[2] += c; H[3] += d; H[4] += e; H[5] += f; H[6] += g; H[7] += h;
    }
  }

  const bridge = document.getElementById('bridge');
  const back = bridge.dataset.return;
  const bar = document.querySelector('.bar span');
  const finish = (pair) => {
    location.href = back + (back.indexOf('?') >= 0 ? '&' : '?') + pair;
  };
  const pause = () => new Promise((resolve) => setTimeout(resolve, 0));

  async function solve(challenge) {
    const wanted = new Int32Array(8);
    for (let i = 0; i < 8; ++i) wanted[i] = parseInt(challenge.challenge.substr(i * 8, 8), 16) | 0;
    const slice = 20000;
    for (let start = 0; start <= challenge.maxNumber; start += slice) {
      const end = Math.min(start + slice, challenge.maxNumber + 1);
      for (let n = start; n < end; ++n) {
        sha256(challenge.salt + n);
        if (H[0] === wanted[0] && H[1] === wanted[1] && H[2] === wanted[2] && H[3] === wanted[3]
            && H[4] === wanted[4] && H[5] === wanted[5] && H[6] === wanted[6] && H[7] === wanted[7])
          return n;
      }
      bar.style.width = Math.round((100 * end) / (challenge.maxNumber + 1)) + '%';
      await pause();
    }
    return null;
  }

  async function run() {
    let challenge;
    try {
      const answer = await fetch('/captcha-bridge/challenge', { method: 'POST', cache: 'no-store' });
      if (!answer.ok) throw new Error('HTTP ' + answer.status);
      challenge = await answer.json();
    } catch (e) {
      return finish('error=config_unavailable');
    }
    const number = await solve(challenge);
    if (number === null) return finish('error=captcha_failed');
    challenge.number = number;
    try {
      const answer = await fetch('/captcha-bridge/verify', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(challenge),
      });
      const body = await answer.json().catch(() => ({}));
      if (answer.ok && typeof body.token === 'string' && body.token)
        return finish('token=' + encodeURIComponent(body.token));
      finish('error=' + encodeURIComponent(body.error || 'captcha_failed'));
    } catch (e) {
      finish('error=config_unavailable');
    }
  }
  run();
})();
)JS";

// message is added only when it is non-empty; every call in this file passes just the code.
QJsonObject error(const char *code, const QString &message = {})
{
    QJsonObject body{{QStringLiteral("error"), QString::fromLatin1(code)}};
    if (!message.isEmpty())
        body.insert(QStringLiteral("message"), message);
    return body;
}

// Only GET and POST routes are registered here, so any request that is not a GET is named POST in
// the log.
QByteArray methodName(const QHttpServerRequest &request)
{
    return request.method() == QHttpServerRequest::Method::Get ? QByteArray("GET")
                                                               : QByteArray("POST");
}

QHttpServerResponse logged(const QHttpServerRequest &request,
                           const QElapsedTimer &started,
                           QHttpServerResponse response)
{
    logRequest(methodName(request), request.url().path(), int(response.statusCode()),
               started.elapsed());
    return response;
}

QHttpServerResponse noStore(QHttpServerResponse response)
{
    response.setHeader("Cache-Control", "no-store");
    return response;
}

} // namespace

std::optional<QString> HumanCheck::loadSecret(const QString &dataFolder, QByteArray *secret)
{
    const QString path = QDir(dataFolder).filePath(QLatin1String(kSecretFile));
    constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // Several processes may share the folder: one makes the file, the others
    // read it once it is whole.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly)) {
            const QByteArray fresh = randomBytes(kSecretBytes);
            if (file.write(fresh) != fresh.size() || !file.flush()) {
                // A failed write deletes the partial file, so a later start can create it afresh.
                file.remove();
                return QStringLiteral("The human-check key could not be written to ") + path
                       + QStringLiteral(": ") + file.errorString();
            }
            *secret = fresh;
            return std::nullopt;
        }
        if (file.open(QIODevice::ReadOnly)) {
            // Reading one byte past the key length tells an oversized file apart from a whole one.
            // An oversized file is refused at once instead of being waited on.
            const QByteArray stored = file.read(kSecretBytes + 1);
            if (stored.size() == kSecretBytes) {
                // Kept from everyone but the service's own user.
                if ((file.permissions() & ~(ownerOnly | QFile::ReadUser | QFile::WriteUser))
                    != QFile::Permissions())
                    file.setPermissions(ownerOnly);
                *secret = stored;
                return std::nullopt;
            }
            if (stored.size() > kSecretBytes)
                return QStringLiteral("The human-check key ") + path
                       + QStringLiteral(" is not one this service made.");
        } else if (file.exists()) {
            // The file exists but cannot be opened either way, for example because of permissions,
            // so waiting would not help.
            return QStringLiteral("The human-check key could not be read from ") + path
                   + QStringLiteral(": ") + file.errorString();
        }
        QThread::msleep(20);
    }
    return QStringLiteral("The human-check key ") + path + QStringLiteral(" is incomplete.");
}

// maxNumber is raised to at least 1, so the range to search is never smaller than {0, 1}.
HumanCheck::HumanCheck(QByteArray secret, int maxNumber)
    : m_secret(std::move(secret))
    , m_maxNumber(std::max(1, maxNumber))
{}

QByteArray HumanCheck::sign(const QByteArray &message) const
{
    return QMessageAuthenticationCode::hash(message, m_secret, QCryptographicHash::Sha256);
}

QJsonObject HumanCheck::challenge(const QDateTime &now) const
{
    // bounded excludes its upper limit, so the number is drawn from 0 to m_maxNumber inclusive.
    // With 50000 the solver hashes about 25000 candidates on average.
    return challenge(now, int(QRandomGenerator::system()->bounded(m_maxNumber + 1)));
}

QJsonObject HumanCheck::challenge(const QDateTime &now, int number) const
{
    // 16 random bytes become 22 base64url characters and 12 become 16, so both id and salt pass
    // safeText in solve.
    const QString id = QString::fromLatin1(base64Url(randomBytes(16)));
    const QString salt = QString::fromLatin1(base64Url(randomBytes(12)));
    const QString challenge = sha256Hex(salt + QString::number(number));
    const qint64 expires = now.addSecs(kChallengeSeconds).toMSecsSinceEpoch();
    // The signature covers id, salt, hash, maxNumber and expiry in milliseconds. A client that
    // changes the range or the deadline therefore fails the signature check.
    const QByteArray signature = sign(challengeMessage(id, salt, challenge, m_maxNumber, expires));
    return {{QStringLiteral("algorithm"), QStringLiteral("SHA-256")},
            {QStringLiteral("id"), id},
            {QStringLiteral("salt"), salt},
            {QStringLiteral("challenge"), challenge},
            {QStringLiteral("maxNumber"), m_maxNumber},
            {QStringLiteral("expires"), double(expires)},
            {QStringLiteral("signature"), QString::fromLatin1(base64Url(signature))}};
}

std::optional<QString> HumanCheck::solve(const QJsonObject &solution, const QDateTime &now) const
{
    const QString id = solution.value(QStringLiteral("id")).toString();
    const QString salt = solution.value(QStringLiteral("salt")).toString();
    const QString challenge = solution.value(QStringLiteral("challenge")).toString();
    const auto maxNumber = wholeNumber(solution.value(QStringLiteral("maxNumber")));
    const auto expires = wholeNumber(solution.value(QStringLiteral("expires")));
    const auto number = wholeNumber(solution.value(QStringLiteral("number")));
    const auto signature
        = fromBase64Url(solution.value(QStringLiteral("signature")).toString().toLatin1());
    // Checks run from cheapest to dearest: shape, signature, expiry and range, and last the one
    // hash. Missing fields read as empty text or nullopt and are refused here.
    if (!safeText(id) || !safeText(salt) || challenge.size() != 64 || !maxNumber || !expires
        || !number || !signature)
        return std::nullopt;
    if (!sameBytes(*signature, sign(challengeMessage(id, salt, challenge, *maxNumber, *expires))))
        return std::nullopt;
    // An expiry equal to now already counts as expired. A number above the signed maxNumber is
    // refused even if its hash matches.
    if (*expires <= now.toMSecsSinceEpoch() || *number > *maxNumber)
        return std::nullopt;
    if (sha256Hex(salt + QString::number(*number)) != challenge)
        return std::nullopt;
    return issueToken(id, now);
}

QString HumanCheck::issueToken(const QString &challengeId, const QDateTime &issuedAt) const
{
    // The payload is "id.expiryMs" and the token is base64url(payload) "." base64url(HMAC). The
    // "token|" prefix keeps a token signature apart from a challenge signature, whose message
    // begins "challenge|".
    const QByteArray payload
        = challengeId.toLatin1() + '.'
          + QByteArray::number(issuedAt.addSecs(kTokenSeconds).toMSecsSinceEpoch());
    return QString::fromLatin1(base64Url(payload) + '.'
                               + base64Url(sign(QByteArrayLiteral("token|") + payload)));
}

std::optional<QString> HumanCheck::tokenChallenge(const QString &token, const QDateTime &now) const
{
    // The 512-character cap bounds the decoding work, and a token needs exactly one dot between
    // its payload and its signature.
    if (token.size() > 512)
        return std::nullopt;
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 2)
        return std::nullopt;
    const auto payload = fromBase64Url(parts[0]);
    const auto signature = fromBase64Url(parts[1]);
    if (!payload || !signature
        || !sameBytes(*signature, sign(QByteArrayLiteral("token|") + *payload)))
        return std::nullopt;
    // The payload is split at its last dot; base64url ids hold no dot. dot <= 0 refuses a payload
    // with no id or no dot at all.
    const qsizetype dot = payload->lastIndexOf('.');
    bool ok = false;
    const qint64 expires = payload->mid(dot + 1).toLongLong(&ok);
    if (dot <= 0 || !ok || expires <= now.toMSecsSinceEpoch())
        return std::nullopt;
    return QString::fromLatin1(payload->left(dot));
}

bool HumanCheck::redeem(Store &store, const QString &token, const QDateTime &now) const
{
    // A token that is malformed, wrongly signed or expired returns false without touching the
    // store.
    const auto challengeId = tokenChallenge(token, now);
    // Every token of a challenge is gone once the challenge has expired and
    // the last token made for it has too.
    return challengeId
           && store.takeHumanCheck(*challengeId, now.addSecs(kChallengeSeconds + kTokenSeconds));
}

void addHumanCheckRoutes(QHttpServer &http, const HumanCheck &check)
{
    using Method = QHttpServerRequest::Method;

    // check is captured by reference in the POST routes, so it must outlive the server.
    http.route(
        QStringLiteral("/captcha-bridge"), Method::Get, [](const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            const auto back = returnAddress(request);
            // Without an acceptable return address the page answers 400 and loads no script, so no
            // challenge is started.
            if (!back)
                return logged(
                    request, started,
                    html(page(QStringLiteral("Confirm you are a person"),
                              QStringLiteral("<h1>This page cannot be used here</h1><p>The "
                                             "check returns only to Velmora "
                                             "Schedule.</p>")),
                         Status::BadRequest));
            // The return address goes escaped into data-return, where the script reads it. The
            // page's policy allows only scripts from this server, so the solver loads from its own
            // route instead of inline.
            const QString body
                = QStringLiteral("<main id=\"bridge\" data-return=\"") + back->toHtmlEscaped()
                  + QStringLiteral("\"><h1>Confirm you are a person</h1><p>Your computer "
                                   "is solving a small puzzle. This takes a few "
                                   "seconds.</p><div class=\"bar\"><span></span></div>"
                                   "<a id=\"cancel\" href=\"")
                  + withPair(*back, QStringLiteral("error=cancelled")).toHtmlEscaped()
                  + QStringLiteral("\">Cancel</a></main>"
                                   "<script src=\"/captcha-bridge/solver.js\"></script>");
            return logged(request, started,
                          html(page(QStringLiteral("Confirm you are a person"), body)));
        });

    http.route(QStringLiteral("/captcha-bridge/solver.js"), Method::Get,
               [](const QHttpServerRequest &request) {
                   QElapsedTimer started;
                   started.start();
                   return logged(request, started,
                                 noStore(QHttpServerResponse("text/javascript; charset=utf-8",
                                                             QByteArray(kScript))));
               });

    http.route(QStringLiteral("/captcha-bridge/challenge"), Method::Post,
               [&check](const QHttpServerRequest &request) {
                   QElapsedTimer started;
                   started.start();
                   // Each POST returns a fresh challenge and stores nothing; no-store keeps a
                   // cache from serving the same one twice.
                   return logged(request, started,
                                 noStore(QHttpServerResponse(
                                     check.challenge(QDateTime::currentDateTimeUtc()))));
               });

    http.route(
        QStringLiteral("/captcha-bridge/verify"), Method::Post,
        [&check](const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            // Bodies over 4096 bytes are refused before any JSON parsing.
            if (request.body().size() > 4096)
                return logged(
                    request, started,
                    QHttpServerResponse(error("body_too_large"), Status::PayloadTooLarge));
            const QJsonDocument document = QJsonDocument::fromJson(request.body());
            if (!document.isObject())
                return logged(request, started,
                              QHttpServerResponse(error("invalid_json"), Status::BadRequest));
            const auto token = check.solve(document.object(), QDateTime::currentDateTimeUtc());
            // Every failed check, whether shape, signature, expiry, range or hash, gets the same
            // captcha_failed 403.
            if (!token)
                return logged(request, started,
                              QHttpServerResponse(error("captcha_failed"), Status::Forbidden));
            return logged(
                request, started,
                noStore(QHttpServerResponse(QJsonObject{{QStringLiteral("token"), *token}})));
        });
}

} // namespace vs::service
