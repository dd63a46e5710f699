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

constexpr qsizetype kSecretBytes = 32;
const char kSecretFile[] = "human-check.key";
const QString kAppScheme = QStringLiteral("velmora-schedule");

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
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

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
    return QByteArrayLiteral("challenge|") + id.toLatin1() + '|' + salt.toLatin1() + '|'
           + challenge.toLatin1() + '|' + QByteArray::number(maxNumber) + '|'
           + QByteArray::number(expires);
}

// A JSON number that is a whole number in [0, 2^53].
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || number > 9007199254740992.0
        || std::trunc(number) != number)
        return std::nullopt;
    return qint64(number);
}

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
    const QUrlQuery query(request.url());
    if (!query.hasQueryItem(QStringLiteral("return")))
        return std::nullopt;
    const QUrl url(query.queryItemValue(QStringLiteral("return"), QUrl::FullyDecoded),
                   QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(kAppScheme, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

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
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setHeader("Cache-Control", "no-store");
    return response;
}

// Finds the number with the browser's own SHA-256, many digests in flight at
// once, then trades it for a token and returns to the application.
const char kScript[] = R"JS('use strict';
(function () {
  const bridge = document.getElementById('bridge');
  const back = bridge.dataset.return;
  const bar = document.querySelector('.bar span');
  const finish = (pair) => {
    location.href = back + (back.indexOf('?') >= 0 ? '&' : '?') + pair;
  };
  const bytesOfHex = (hex) => {
    const out = new Uint8Array(hex.length / 2);
    for (let i = 0; i < out.length; ++i) out[i] = parseInt(hex.substr(i * 2, 2), 16);
    return out;
  };
  const same = (buffer, wanted) => {
    const bytes = new Uint8Array(buffer);
    for (let i = 0; i < wanted.length; ++i) if (bytes[i] !== wanted[i]) return false;
    return true;
  };
  async function solve(challenge) {
    const encoder = new TextEncoder();
    const wanted = bytesOfHex(challenge.challenge);
    const batch = 2000;
    for (let start = 0; start <= challenge.maxNumber; start += batch) {
      const end = Math.min(start + batch, challenge.maxNumber + 1);
      const tries = [];
      for (let n = start; n < end; ++n)
        tries.push(crypto.subtle.digest('SHA-256', encoder.encode(challenge.salt + n)));
      const digests = await Promise.all(tries);
      for (let i = 0; i < digests.length; ++i) if (same(digests[i], wanted)) return start + i;
      bar.style.width = Math.round((100 * end) / (challenge.maxNumber + 1)) + '%';
    }
    return null;
  }
  async function run() {
    if (!window.crypto || !crypto.subtle) return finish('error=unsupported_browser');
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

QJsonObject error(const char *code, const QString &message = {})
{
    QJsonObject body{{QStringLiteral("error"), QString::fromLatin1(code)}};
    if (!message.isEmpty())
        body.insert(QStringLiteral("message"), message);
    return body;
}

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
                file.remove();
                return QStringLiteral("The human-check key could not be written to ") + path
                       + QStringLiteral(": ") + file.errorString();
            }
            *secret = fresh;
            return std::nullopt;
        }
        if (file.open(QIODevice::ReadOnly)) {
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
            return QStringLiteral("The human-check key could not be read from ") + path
                   + QStringLiteral(": ") + file.errorString();
        }
        QThread::msleep(20);
    }
    return QStringLiteral("The human-check key ") + path + QStringLiteral(" is incomplete.");
}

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
    return challenge(now, int(QRandomGenerator::system()->bounded(m_maxNumber + 1)));
}

QJsonObject HumanCheck::challenge(const QDateTime &now, int number) const
{
    const QString id = QString::fromLatin1(base64Url(randomBytes(16)));
    const QString salt = QString::fromLatin1(base64Url(randomBytes(12)));
    const QString challenge = sha256Hex(salt + QString::number(number));
    const qint64 expires = now.addSecs(kChallengeSeconds).toMSecsSinceEpoch();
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
    if (!safeText(id) || !safeText(salt) || challenge.size() != 64 || !maxNumber || !expires
        || !number || !signature)
        return std::nullopt;
    if (!sameBytes(*signature, sign(challengeMessage(id, salt, challenge, *maxNumber, *expires))))
        return std::nullopt;
    if (*expires <= now.toMSecsSinceEpoch() || *number > *maxNumber)
        return std::nullopt;
    if (sha256Hex(salt + QString::number(*number)) != challenge)
        return std::nullopt;
    return issueToken(id, now);
}

QString HumanCheck::issueToken(const QString &challengeId, const QDateTime &issuedAt) const
{
    const QByteArray payload
        = challengeId.toLatin1() + '.'
          + QByteArray::number(issuedAt.addSecs(kTokenSeconds).toMSecsSinceEpoch());
    return QString::fromLatin1(base64Url(payload) + '.'
                               + base64Url(sign(QByteArrayLiteral("token|") + payload)));
}

std::optional<QString> HumanCheck::tokenChallenge(const QString &token, const QDateTime &now) const
{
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
    const qsizetype dot = payload->lastIndexOf('.');
    bool ok = false;
    const qint64 expires = payload->mid(dot + 1).toLongLong(&ok);
    if (dot <= 0 || !ok || expires <= now.toMSecsSinceEpoch())
        return std::nullopt;
    return QString::fromLatin1(payload->left(dot));
}

bool HumanCheck::redeem(Store &store, const QString &token, const QDateTime &now) const
{
    const auto challengeId = tokenChallenge(token, now);
    // Every token of a challenge is gone once the challenge has expired and
    // the last token made for it has too.
    return challengeId
           && store.takeHumanCheck(*challengeId, now.addSecs(kChallengeSeconds + kTokenSeconds));
}

void addHumanCheckRoutes(QHttpServer &http, const HumanCheck &check)
{
    using Method = QHttpServerRequest::Method;

    http.route(
        QStringLiteral("/captcha-bridge"), Method::Get, [](const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            const auto back = returnAddress(request);
            if (!back)
                return logged(
                    request, started,
                    html(page(QStringLiteral("Confirm you are a person"),
                              QStringLiteral("<h1>This page cannot be used here</h1><p>The "
                                             "check returns only to Velmora "
                                             "Schedule.</p>")),
                         Status::BadRequest));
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
                   return logged(request, started,
                                 noStore(QHttpServerResponse(
                                     check.challenge(QDateTime::currentDateTimeUtc()))));
               });

    http.route(
        QStringLiteral("/captcha-bridge/verify"), Method::Post,
        [&check](const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            if (request.body().size() > 4096)
                return logged(
                    request, started,
                    QHttpServerResponse(error("body_too_large"), Status::PayloadTooLarge));
            const QJsonDocument document = QJsonDocument::fromJson(request.body());
            if (!document.isObject())
                return logged(request, started,
                              QHttpServerResponse(error("invalid_json"), Status::BadRequest));
            const auto token = check.solve(document.object(), QDateTime::currentDateTimeUtc());
            if (!token)
                return logged(request, started,
                              QHttpServerResponse(error("captcha_failed"), Status::Forbidden));
            return logged(
                request, started,
                noStore(QHttpServerResponse(QJsonObject{{QStringLiteral("token"), *token}})));
        });
}

} // namespace vs::service
