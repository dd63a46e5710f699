#pragma once

// A real velmora-service for a test: started on a free loopback port with its
// data in a temporary folder, stopped when the fixture goes.

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace vs::test {

inline QString serviceProgram()
{
    return QStringLiteral(VS_BINARY_DIR "/src/service/velmora-service");
}

class ServiceProcess
{
public:
    // Starts `serve` with `extra` options; false when it did not say where it listens.
    bool start(const QStringList &extra = {QStringLiteral("--no-human-check")})
    {
        m_out.clear(); // a restart must not find the last run's address
        m_process.setProgram(serviceProgram());
        m_process.setArguments(QStringList{QStringLiteral("serve"), QStringLiteral("--data"),
                                           dataFolder(), QStringLiteral("--listen"),
                                           QStringLiteral("127.0.0.1:0")}
                               + extra);
        m_process.start();
        QDeadlineTimer deadline(15000);
        static const QRegularExpression listening(
            QStringLiteral("^listening on (http://127\\.0\\.0\\.1:(\\d+))$"));
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            m_out += QString::fromUtf8(m_process.readAllStandardOutput());
            for (const QString &line : m_out.split(u'\n')) {
                const auto match = listening.match(line.trimmed());
                if (match.hasMatch()) {
                    m_origin = match.captured(1);
                    return true;
                }
            }
        }
        return false;
    }

    ~ServiceProcess() { stop(); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString origin() const { return m_origin; }
    QString dataFolder() const { return m_data.path(); }
    QString databaseFile() const { return m_data.filePath(QStringLiteral("velmora.sqlite3")); }
    // What it logged so far.
    QString log()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }

    // Whether the log says `text`, waiting a little for lines still on their way.
    bool logged(const QString &text)
    {
        QDeadlineTimer deadline(5000);
        while (!log().contains(text)) {
            if (deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(50);
        }
        return true;
    }

    // Runs `velmora-service admin --data ...` with `arguments`; standard output,
    // or none when it failed.
    std::optional<QString> admin(const QStringList &arguments, const QByteArray &input = {})
    {
        QProcess process;
        process.start(serviceProgram(),
                      QStringList{QStringLiteral("admin"), QStringLiteral("--data"), dataFolder()}
                          + arguments);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QString m_out;
    QString m_err;
    QString m_origin;
};

} // namespace vs::test
