#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace vs::host {

// One running instance per user. A later launch finds the running one through
// a local socket that only this user may open, hands it its arguments and
// working directory, and exits without building a window.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        Primary,    // this process is the running instance now
        HandedOver, // another instance runs and took the arguments
        Unanswered, // another instance runs but did not confirm
    };

    // In the user's runtime folder (XDG_RUNTIME_DIR), or the per-user
    // temporary folder on macOS.
    static QString defaultServerName();

    explicit SingleInstance(QString serverName, QObject *parent = nullptr);

    Claim claim(const QStringList &arguments, const QString &workingDirectory);

Q_SIGNALS:
    // A later launch's arguments (its program path first) and working
    // directory, which is empty when it could not be read.
    void secondLaunch(const QStringList &arguments, const QString &workingDirectory);

private:
    void listen();
    void readHandOver(QLocalSocket *socket);

    QString m_serverName;
    QLocalServer *m_server = nullptr;
};

} // namespace vs::host
