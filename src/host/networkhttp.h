#pragma once

#include "host/httpfacility.h"

#include <QNetworkAccessManager>

#include <functional>

namespace vs::host {

// The HTTP facility over QNetworkAccessManager. Only URLs the allow-list
// accepts are sent; the answer's body is read as it arrives, in chunks, and
// bounded. Answers whose status carries no body (101, 103, 204, 205, 304)
// have none.
class NetworkHttpFacility : public HttpFacility
{
public:
    using AllowList = std::function<bool(const QUrl &)>;
    explicit NetworkHttpFacility(AllowList allowed);

    QCoro::Task<Result<HttpResponse>> send(HttpRequest request,
                                           std::shared_ptr<AbortSignal> abort = {}) override;

    static constexpr qint64 kMaxAnswerBytes = 256 * 1024 * 1024;

private:
    AllowList m_allowed;
    QNetworkAccessManager m_network;
};

} // namespace vs::host
