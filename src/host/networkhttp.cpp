/*
 * Sends one HTTP request through a QNetworkAccessManager once the allow list admits its URL,
 * streams the reply body under a size cap, and turns the finished reply into an HttpResponse. An
 * abort signal, the reply's deletion, an oversized body or a reply with no HTTP status all end as
 * failures.
 */
#include "host/networkhttp.h"

#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

namespace vs::host {

NetworkHttpFacility::NetworkHttpFacility(AllowList allowed)
    : m_allowed(std::move(allowed))
{
    // Redirects are followed, except those that drop from HTTPS to HTTP.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QCoro::Task<Result<HttpResponse>> NetworkHttpFacility::send(HttpRequest request,
                                                            std::shared_ptr<AbortSignal> abort)
{
    using Out = Result<HttpResponse>;
    if (!m_allowed(request.url))
        co_return Out::failure(QStringLiteral("The address ") + request.url.toDisplayString()
                               + QStringLiteral(" is not one this program may reach."));
    if (abort && abort->isAborted())
        co_return Out::failure(kRequestCancelled);

    QNetworkRequest outgoing(request.url);
    for (const auto &[name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    QNetworkReply *reply = m_network.sendCustomRequest(outgoing, request.method, request.body);
    // Becomes null if the reply object is deleted while the coroutine waits.
    QPointer<QNetworkReply> guard(reply);

    QByteArray body;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&body, &tooLarge, reply] {
        // Chunks as they arrive, so a large answer is never held twice.
        while (reply->bytesAvailable() > 0 && !tooLarge) {
            // Each read takes at most 1 << 20 bytes (1 MiB). Once the body passes kMaxAnswerBytes,
            // reading stops and the reply is aborted.
            body += reply->read(std::min<qint64>(reply->bytesAvailable(), 1 << 20));
            if (body.size() > kMaxAnswerBytes) {
                tooLarge = true;
                reply->abort();
            }
        }
    });
    QMetaObject::Connection cancel;
    if (abort)
        cancel = QObject::connect(abort.get(), &AbortSignal::aborted, reply,
                                  [reply] { reply->abort(); });

    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    // Disconnects the abort hook so a later abort cannot reach this reply.
    QObject::disconnect(cancel);
    if (!guard)
        co_return Out::failure(kRequestCancelled);
    // From here, every return schedules the reply for deletion.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(
        reply, [](QNetworkReply *r) { r->deleteLater(); });

    if (tooLarge)
        co_return Out::failure(QStringLiteral("The answer was larger than this program reads."));
    if (abort && abort->isAborted())
        co_return Out::failure(kRequestCancelled);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no HTTP answer arrived; an abort shows as OperationCanceledError.
    if (!status.isValid())
        co_return Out::failure(reply->error() == QNetworkReply::OperationCanceledError
                                   ? kRequestCancelled
                                   : reply->errorString());
    // Picks up bytes that arrived after the last readyRead.
    body += reply->readAll();
    HttpResponse response;
    response.status = status.toInt();
    response.statusText
        = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.finalUrl = reply->url();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    // These statuses carry no body, so anything read is dropped.
    switch (response.status) {
    case 101:
    case 103:
    case 204:
    case 205:
    case 304: break;
    default: response.body = std::move(body); break;
    }
    co_return response;
}

} // namespace vs::host
