#pragma once

// The browser of a sign-in, played by a test against a running service: it
// follows the authorization URL, posts the sign-in form and hands the
// redirect to the host as a second launch of the program would. Everything
// else goes to the real host's sign-in commands.

#include "host/host.h"
#include "host/networkhttp.h"
#include "host/signinhost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <vector>

namespace vs::test {

inline const QString kEmail = QStringLiteral("ada@acme.example");
inline const QByteArray kPassword = "correct horse battery";

// What the user does in the browser the sign-in opens.
enum class User {
    SignsIn,      // enters e-mail and password
    Cancels,      // presses Cancel on the service's page
    Nothing,      // leaves the browser open
    AltersState,  // the return carries another state
    ReturnsError, // the return carries only `error` (set in `errorCode`)
};

// The real host's sign-in commands; the browser is this test's.
class PlayedBrowser : public host::SignInHost
{
public:
    PlayedBrowser(host::SignInHost &inner, host::Host &host)
        : m_inner(inner)
        , m_host(host)
    {}

    User user = User::SignsIn;
    QString errorCode;
    std::vector<QUrl> opened;

    QCoro::Task<host::Result<host::RedirectHandle>> startOAuthListener() override
    {
        co_return co_await m_inner.startOAuthListener();
    }
    QCoro::Task<host::Result<QString>> awaitOAuthRedirect() override
    {
        co_return co_await m_inner.awaitOAuthRedirect();
    }
    QCoro::Task<host::Result<void>> cancelOAuthListener() override
    {
        co_return co_await m_inner.cancelOAuthListener();
    }
    QCoro::Task<host::Result<void>> saveToken(host::StoredToken token) override
    {
        co_return co_await m_inner.saveToken(token);
    }
    QCoro::Task<host::Result<std::optional<host::StoredToken>>> loadToken(QString orgId) override
    {
        co_return co_await m_inner.loadToken(orgId);
    }
    QCoro::Task<host::Result<void>> clearToken(QString orgId) override
    {
        co_return co_await m_inner.clearToken(orgId);
    }
    QCoro::Task<host::Result<std::optional<QString>>> getActiveOrg() override
    {
        co_return co_await m_inner.getActiveOrg();
    }
    QCoro::Task<host::Result<void>> setActiveOrg(QString orgId) override
    {
        co_return co_await m_inner.setActiveOrg(orgId);
    }
    QCoro::Task<host::Result<void>> clearActiveOrg() override
    {
        co_return co_await m_inner.clearActiveOrg();
    }

    QCoro::Task<host::Result<void>> openInBrowser(QUrl url) override
    {
        opened.push_back(url);
        // The browser goes its own way while the page waits for the return.
        QTimer::singleShot(0, [this, url] { browse(url); });
        co_return host::Result<void>();
    }

private:
    QNetworkReply *fetch(const QUrl &url, const QByteArray &form = {})
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = nullptr;
        if (form.isNull()) {
            reply = m_network.get(request);
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/x-www-form-urlencoded"));
            reply = m_network.post(request, form);
        }
        QDeadlineTimer deadline(30000);
        while (!reply->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return reply;
    }

    // As the operating system does: a second launch of the program with the URL.
    void handOver(const QString &url)
    {
        m_host.handleSecondLaunch({QStringLiteral("velmora-schedule"), url}, QString());
    }

    void browse(const QUrl &authorize)
    {
        const QString state
            = QUrlQuery(authorize).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        const QString redirect = QUrlQuery(authorize).queryItemValue(QStringLiteral("redirect_uri"),
                                                                     QUrl::FullyDecoded);
        if (user == User::Nothing)
            return;
        if (user == User::ReturnsError) {
            handOver(redirect + QStringLiteral("?error=") + errorCode + QStringLiteral("&state=")
                     + state);
            return;
        }
        QNetworkReply *page = fetch(authorize);
        const QString html = QString::fromUtf8(page->readAll());
        page->deleteLater();
        QUrlQuery form;
        static const QRegularExpression hidden(
            QStringLiteral("<input type=\"hidden\" name=\"([^\"]+)\" value=\"([^\"]*)\">"));
        for (auto match = hidden.globalMatch(html); match.hasNext();) {
            const auto m = match.next();
            form.addQueryItem(m.captured(1),
                              QString::fromLatin1(QUrl::toPercentEncoding(m.captured(2).replace(
                                  QStringLiteral("&amp;"), QStringLiteral("&")))));
        }
        form.addQueryItem(QStringLiteral("email"),
                          QString::fromLatin1(QUrl::toPercentEncoding(kEmail)));
        form.addQueryItem(QStringLiteral("password"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                          QString::fromUtf8(kPassword))));
        form.addQueryItem(QStringLiteral("action"), user == User::Cancels
                                                        ? QStringLiteral("deny")
                                                        : QStringLiteral("signin"));
        QNetworkReply *sent = fetch(QUrl(authorize.adjusted(QUrl::RemoveQuery)),
                                    form.query(QUrl::FullyEncoded).toUtf8());
        QString location = QString::fromUtf8(sent->rawHeader("Location"));
        sent->deleteLater();
        if (user == User::AltersState)
            location.replace(QStringLiteral("state=") + state, QStringLiteral("state=forged"));
        handOver(location);
    }

    host::SignInHost &m_inner;
    host::Host &m_host;
    QNetworkAccessManager m_network;
};

// The real facility; the token answer can lose its expires_in on the way.
class ServiceHttp : public host::HttpFacility
{
public:
    explicit ServiceHttp(std::function<bool(const QUrl &)> allowed)
        : m_network(std::move(allowed))
    {}
    bool dropExpiresIn = false;
    std::vector<host::HttpRequest> sent;

    QCoro::Task<host::Result<host::HttpResponse>>
    send(host::HttpRequest request, std::shared_ptr<host::AbortSignal> abort) override
    {
        sent.push_back(request);
        auto answer = co_await m_network.send(request, abort);
        if (answer && dropExpiresIn && request.url.path() == QLatin1String("/oauth/token")) {
            QJsonObject body = QJsonDocument::fromJson(answer.value().body).object();
            body.remove(QStringLiteral("expires_in"));
            answer.value().body = QJsonDocument(body).toJson();
        }
        co_return answer;
    }

private:
    host::NetworkHttpFacility m_network;
};

} // namespace vs::test
