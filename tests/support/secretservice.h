#pragma once

// A real Secret Service for tests: gnome-keyring on a private D-Bus session
// that this fixture starts, unlocked with a known password, in a temporary
// home, so the user's own keyring is never touched.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace vs::test {

// One private session for the whole run: the D-Bus client libraries keep
// their first connection, so it must outlive every test that uses it.
class SecretService
{
public:
    static SecretService &instance()
    {
        static SecretService service;
        return service;
    }

    const QString &problem() const { return m_problem; }

    ~SecretService()
    {
        m_session.closeWriteChannel();
        if (!m_session.waitForFinished(5000))
            m_session.kill();
        m_session.waitForFinished(5000);
    }

private:
    SecretService()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            m_problem = QStringLiteral("dbus-run-session or gnome-keyring-daemon is missing");
            return;
        }
        const QString home = m_home.path();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        m_session.setProcessEnvironment(environment);
        // The session lives while its shell waits on standard input.
        m_session.start(
            QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mkdir -p \"$XDG_DATA_HOME\" \"$XDG_RUNTIME_DIR\" && "
                            "chmod 700 \"$XDG_RUNTIME_DIR\" && "
                            "printf test | gnome-keyring-daemon --unlock --components=secrets "
                            ">/dev/null && echo \"bus=$DBUS_SESSION_BUS_ADDRESS\" && cat")});
        QByteArray out;
        while (m_session.waitForReadyRead(15000)) {
            out += m_session.readAllStandardOutput();
            const qsizetype at = out.indexOf("bus=");
            const qsizetype end = out.indexOf('\n', at);
            if (at >= 0 && end > at) {
                qputenv("DBUS_SESSION_BUS_ADDRESS", out.mid(at + 4, end - at - 4));
                return;
            }
        }
        m_problem = QStringLiteral("the private keyring did not start: ")
                    + QString::fromLocal8Bit(m_session.readAllStandardError());
    }

    QTemporaryDir m_home;
    QProcess m_session;
    QString m_problem;
};

} // namespace vs::test
