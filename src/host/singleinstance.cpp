#include "host/singleinstance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

#include "vs_config.h"

namespace vs::host {

namespace {

// A hand-over is one JSON line; anything longer than this is not ours.
constexpr qsizetype kMaxHandOver = 1 << 20;
constexpr int kConnectMs = 2000;
constexpr int kAnswerMs = 10000;

} // namespace

QString SingleInstance::defaultServerName()
{
#if defined(Q_OS_MACOS)
    QString folder = QDir::tempPath(); // per user on macOS
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
    if (folder.isEmpty())
        return QStringLiteral(VS_APP_ID "-%1").arg(::getuid());
    return folder + QStringLiteral("/" VS_APP_ID ".instance");
}

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{}

SingleInstance::Claim SingleInstance::claim(const QStringList &arguments,
                                            const QString &workingDirectory)
{
    // Two launches at the same moment must not both become the running one.
    QLockFile startLock(m_serverName + QStringLiteral(".lock"));
    startLock.tryLock(kAnswerMs);

    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(kConnectMs)) {
        listen();
        return Claim::Primary;
    }

    const QJsonObject handOver{
        {QStringLiteral("args"), QJsonArray::fromStringList(arguments)},
        {QStringLiteral("cwd"),
         workingDirectory.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(workingDirectory)},
    };
    socket.write(QJsonDocument(handOver).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kAnswerMs))
            return Claim::Unanswered;
    }
    return socket.readLine().trimmed() == "ok" ? Claim::HandedOver : Claim::Unanswered;
}

void SingleInstance::listen()
{
    // Nobody answered: a socket file left by a crashed instance is stale.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // Without the rendezvous a later launch simply runs on its own.
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this,
                    [this, socket] { readHandOver(socket); });
            readHandOver(socket);
        }
    });
}

void SingleInstance::readHandOver(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxHandOver)
            socket->abort();
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(socket->readLine());
    const QJsonObject handOver = document.object();
    QStringList arguments;
    for (const QJsonValue &argument : handOver.value(QStringLiteral("args")).toArray())
        arguments.append(argument.toString());
    const QString workingDirectory = handOver.value(QStringLiteral("cwd")).toString();
    // Acted on before the answer, so the later launch ends only once its files arrived.
    if (!arguments.isEmpty())
        Q_EMIT secondLaunch(arguments, workingDirectory);
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace vs::host
