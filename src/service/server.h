#pragma once

#include "service/chatmodel.h"
#include "service/mailer.h"
#include "service/store.h"

#include <QFuture>
#include <QHostAddress>
#include <QHttpServerResponse>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class QHttpServer;
class QTimer;

class QHttpServerRequest;

namespace vs::service {

class HumanCheck;

inline constexpr qint64 kMaxUploadBytes = 50 * 1024 * 1024;
inline constexpr qint64 kMaxJsonBytes = 1024 * 1024;

struct ServerOptions
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    QString publicOrigin;
    bool humanCheck = true;
    // The key that signs human checks, and how hard one is; without a key
    // there is no bridge page and no token passes.
    QByteArray humanCheckSecret;
    int humanCheckMaxNumber = 0;
    // The language model behind the optimizer's other focuses; none leaves them paused.
    std::optional<ChatModel> chatModel;
    // Free uses a day per address.
    int optimizerDailyLimit = 20;
    int levelerDailyLimit = 50;
    // Whether people without an account may sign up to publish a checked plan.
    bool signUp = true;
    // The SMTP server invitations go through; none: invitations are refused.
    std::optional<MailSettings> mail;
};

// The HTTP side: routes, bounded bodies, JSON errors, one log line per
// request. Slow work (reading an upload) runs on a pool of its own so it never
// holds up the event loop that answers everyone else.
class Server : public QObject
{
    Q_OBJECT
public:
    Server(Store &store, ServerOptions options, QObject *parent = nullptr);
    ~Server() override;

    // Starts listening; the port actually taken (for port 0), or an error sentence.
    std::optional<QString> start();
    quint16 port() const { return m_port; }

private:
    void addRoutes();
    // Answers `request` from the worker pool with what `work` makes, logged
    // as every answer is.
    QFuture<QHttpServerResponse> onPool(const QHttpServerRequest &request,
                                        std::function<QHttpServerResponse()> work);

    Store &m_store;
    ServerOptions m_options;
    std::unique_ptr<HumanCheck> m_humanCheck;
    std::unique_ptr<QHttpServer> m_http;
    QThreadPool m_pool;
    // Model calls mostly wait on the network, so they wait here, not in m_pool.
    QThreadPool m_modelPool;
    QTimer *m_purge = nullptr;
    quint16 m_port = 0;
};

// The one log line of a request: method, path, status, time. Never a header,
// a query or a body, so no token or password reaches the log.
void logRequest(const QByteArray &method, const QString &path, int status, qint64 ms);

} // namespace vs::service
