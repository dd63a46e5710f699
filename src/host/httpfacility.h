#pragma once

#include "host/result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vs::host {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body; // none when empty
};

struct HttpResponse
{
    int status = 0;
    QByteArray statusText;
    QUrl finalUrl;
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name, whatever its letter case.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// Lets a caller abandon a request (or a polling loop) at any moment.
class AbortSignal : public QObject
{
    Q_OBJECT
public:
    void abort()
    {
        if (m_aborted)
            return;
        m_aborted = true;
        Q_EMIT aborted();
    }
    bool isAborted() const { return m_aborted; }

Q_SIGNALS:
    void aborted();

private:
    bool m_aborted = false;
};

inline const QString kRequestCancelled = QStringLiteral("Request cancelled");

// The host's HTTP client as the page uses it. A failure is a request that got
// no answer at all (refused, unreachable, cancelled, outside the allowed
// origins); any HTTP status is an answer.
class HttpFacility
{
public:
    virtual ~HttpFacility() = default;
    virtual QCoro::Task<Result<HttpResponse>> send(HttpRequest request,
                                                   std::shared_ptr<AbortSignal> abort = {})
        = 0;
};

} // namespace vs::host
