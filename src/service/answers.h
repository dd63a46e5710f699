#pragma once

#include <QFuture>
#include <QFutureInterface>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QString>

#include <optional>

// What the service's routes share: the JSON failure, the already-finished
// answer, and the browser session's cookies.
namespace vs::service {

// {error: sentence, code}, never cached.
inline QHttpServerResponse
failure(QHttpServerResponse::StatusCode status, const QString &sentence, const char *code)
{
    QHttpServerResponse response(QJsonObject{{QStringLiteral("error"), sentence},
                                             {QStringLiteral("code"), QLatin1String(code)}},
                                 status);
    response.setHeader("Cache-Control", "no-store");
    return response;
}

// An answer a route that may work on the pool gives at once.
inline QFuture<QHttpServerResponse> ready(QHttpServerResponse response)
{
    QFutureInterface<QHttpServerResponse> promise;
    promise.reportStarted();
    promise.reportAndMoveResult(std::move(response));
    promise.reportFinished();
    return promise.future();
}

// A cookie the browser sent, by name.
inline std::optional<QString> cookie(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const QByteArray &part : request.value("Cookie").split(';')) {
        const QByteArray pair = part.trimmed();
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0 && pair.left(equals) == name)
            return QString::fromLatin1(pair.mid(equals + 1));
    }
    return std::nullopt;
}

// A Set-Cookie value the page's scripts cannot read and other sites do not send.
inline QByteArray setCookie(const QByteArray &name,
                            const QString &value,
                            const QByteArray &path,
                            qint64 maxAge,
                            bool secure)
{
    return name + '=' + value.toLatin1() + "; Path=" + path + "; Max-Age="
           + QByteArray::number(maxAge) + "; HttpOnly; SameSite=Lax" + (secure ? "; Secure" : "");
}

} // namespace vs::service
