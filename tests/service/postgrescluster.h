/*
 * Sets up a throwaway PostgreSQL server for the service tests. postgresBin finds the installed
 * server programs. PrivateCluster::start runs initdb to create a data folder inside its own
 * temporary directory, then starts the server with pg_ctl so that it listens only on a Unix socket
 * in that directory. url builds a connection string that points at that socket, and the destructor
 * stops the server only if start succeeded. Every program goes through run, which wraps it in
 * setpriv to drop to nobody when the test runs as root.
 */
#pragma once

// A private PostgreSQL cluster for the service's tests.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

#include <unistd.h>

namespace vs::service::test {

// The PostgreSQL programs, from Debian's versioned folder.
inline QString postgresBin()
{
    // Version folders are walked in reverse text order of their names, so with folders 15 and 16
    // the 16 programs are taken; a folder without initdb is skipped.
    for (const QString &version :
         QDir(QStringLiteral("/usr/lib/postgresql"))
             .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed))
        if (QFile::exists(QStringLiteral("/usr/lib/postgresql/") + version
                          + QStringLiteral("/bin/initdb")))
            return QStringLiteral("/usr/lib/postgresql/") + version + QStringLiteral("/bin/");
    // Empty when no version folder holds initdb; start turns this into its not-installed message.
    return {};
}

// A cluster of its own in a temporary folder, reached only through its socket
// there, started for the test and stopped after it. PostgreSQL will not run as
// root, so as root the cluster runs as "nobody".
class PrivateCluster
{
public:
    // Returns nullopt on success, otherwise a message for the test to report; for initdb and
    // pg_ctl failures the program's merged output is appended.
    std::optional<QString> start()
    {
        const QString bin = postgresBin();
        if (bin.isEmpty())
            return QStringLiteral("PostgreSQL is not installed");
        // Others get read and traversal rights on the folder, so processes running as a different
        // user can still reach the socket and log in it.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                | QFile::ReadOther | QFile::ExeOther
                                                | QFile::ReadGroup | QFile::ExeGroup);
        m_data = m_dir.filePath(QStringLiteral("data"));
        // As root, every later program runs as nobody:nogroup with supplementary groups cleared,
        // and the folder is chowned first so that nobody can create the data folder inside it.
        if (geteuid() == 0) {
            m_prefix = {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                        QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")};
            if (QProcess::execute(QStringLiteral("chown"),
                                  {QStringLiteral("nobody:nogroup"), m_dir.path()})
                != 0)
                return QStringLiteral("could not hand the folder to nobody");
        }
        // Trust authentication lets the fixed superuser connect without a password, and --no-sync
        // skips flushing to disk because the cluster is discarded afterwards.
        if (!run(bin + QStringLiteral("initdb"),
                 {QStringLiteral("-D"), m_data, QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-U"), QStringLiteral("velmora"), QStringLiteral("--no-sync"),
                  QStringLiteral("-E"), QStringLiteral("UTF8")}))
            return QStringLiteral("initdb failed: ") + m_output;
        m_pgctl = bin + QStringLiteral("pg_ctl");
        // -w waits until the server accepts connections. The options put the socket in the
        // temporary folder and listen on no TCP address, so port 5432 only names the socket file
        // and a server elsewhere on that port does not clash; fsync=off trades durability for
        // speed.
        if (!run(m_pgctl,
                 {QStringLiteral("-D"), m_data, QStringLiteral("-l"),
                  m_dir.filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("-o"),
                  QStringLiteral("-k %1 -c listen_addresses= -p 5432 -c fsync=off")
                      .arg(m_dir.path()),
                  QStringLiteral("start")}))
            return QStringLiteral("pg_ctl start failed: ") + m_output;
        // Set only after pg_ctl start succeeds, so the destructor never tries to stop a server
        // that did not start.
        m_running = true;
        return std::nullopt;
    }

    // The immediate stop skips a clean shutdown; the data goes away with m_dir, which is destroyed
    // after this body runs.
    ~PrivateCluster()
    {
        if (m_running)
            run(m_pgctl,
                {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"),
                 QStringLiteral("-w"), QStringLiteral("stop")});
    }

    // The host query parameter carries the socket folder, percent-encoded, so the client connects
    // through that socket instead of TCP to localhost.
    QString url() const
    {
        return QStringLiteral("postgresql://velmora@localhost:5432/postgres?host=")
               + QString::fromLatin1(QUrl::toPercentEncoding(m_dir.path()));
    }

private:
    // Runs one program to completion, prefixed by m_prefix when it is set, so initdb becomes
    // setpriv --reuid=nobody ... initdb -D .... Stdout and stderr are merged and kept in m_output
    // for the caller's message. Success needs the program to finish within 120 seconds with a
    // normal exit and exit code 0.
    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (m_prefix.isEmpty())
            process.start(program, arguments);
        else
            process.start(m_prefix.first(), m_prefix.mid(1) + QStringList{program} + arguments);
        const bool ok = process.waitForFinished(120000)
                        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        m_output = QString::fromLocal8Bit(process.readAll());
        return ok;
    }

    // Holds the data folder, the log and the socket, and is removed with its contents when the
    // cluster is destroyed.
    QTemporaryDir m_dir;
    QString m_data;
    QString m_pgctl;
    // Stays empty unless the test runs as root.
    QStringList m_prefix;
    QString m_output;
    bool m_running = false;
};

} // namespace vs::service::test
