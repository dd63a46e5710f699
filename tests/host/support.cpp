/*
 * Implements the shared test helpers: polling waits that keep the Qt event loop running, small
 * file helpers, and HostHarness. HostHarness owns temporary config, data and docs folders and a
 * Host built over them. Commands go through the host's own dispatcher, and waitFor awaits their
 * futures, so tests follow the same path the page uses. restart() replaces the host and gives it a
 * Store on the file Store::filePathFor picks, which lets tests see persisted state across runs.
 */
#include "support.h"

#include "host/store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace vs::host::test {

Answer waitFor(const QFuture<Answer> &future)
{
    const bool finished = waitUntil([&] { return future.isFinished(); });
    if (!finished) {
        ADD_FAILURE() << "the command did not answer";
        // Returning an error answer lets the caller's checks run and fail instead of reading the
        // result of an unfinished future.
        return Answer::error(QStringLiteral("(no answer)"));
    }
    return future.result();
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // The deadline is checked only after done() is false, so a condition that already holds
        // passes even with a zero bound.
        if (deadline.hasExpired())
            return false;
        // Each pass processes events for at most 20 ms before done() is checked again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("(unreadable)");
    return file.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // Parent folders are created first, so a store file can be written before any host has made
    // the config folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

HostHarness::HostHarness()
{
    EXPECT_TRUE(m_root.isValid());
    m_locations = Locations{m_root.path() + QStringLiteral("/config"),
                            m_root.path() + QStringLiteral("/data")};
    m_docs = m_root.path() + QStringLiteral("/docs");
    QDir().mkpath(m_docs);
    restart();
}

HostHarness::~HostHarness()
{
    // Destroying the host here, before any member is destroyed, means it never outlives the
    // temporary folders it works in.
    m_host.reset();
}

void HostHarness::restart()
{
    // The old host is destroyed before the new one is built, so two hosts never exist at once over
    // the same folders.
    m_host.reset();
    m_host = std::make_unique<Host>(m_locations);
    m_host->state().setStore(std::make_unique<Store>(Store::filePathFor(m_locations)));
}

Answer HostHarness::call(const char *command, const QJsonObject &arguments)
{
    return waitFor(
        m_host->dispatcher().dispatch(QString::fromLatin1(command), Request::json(arguments)));
}

Answer HostHarness::callText(const char *command, const char *json)
{
    // JSON text that is not an object fails the check, but an empty object is still sent so the
    // command's answer can be examined.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    EXPECT_TRUE(document.isObject()) << json;
    return call(command, document.object());
}

Answer HostHarness::callRaw(const char *command,
                            const QByteArray &body,
                            const QMap<QByteArray, QByteArray> &headers)
{
    return waitFor(
        m_host->dispatcher().dispatch(QString::fromLatin1(command), Request::raw(body, headers)));
}

QString HostHarness::doc(const QString &relative) const
{
    return m_docs + QLatin1Char('/') + relative;
}

QString HostHarness::makeDoc(const QString &relative, const QByteArray &bytes)
{
    const QString path = doc(relative);
    writeBytes(path, bytes);
    return path;
}

void expectValue(const Answer &answer, const QJsonValue &expected)
{
    EXPECT_FALSE(answer.isError()) << answer.errorText().toStdString();
    EXPECT_EQ(answer.json(), expected)
        << QJsonDocument(QJsonObject{{QStringLiteral("got"), answer.json()}})
               .toJson()
               .toStdString();
}

void expectError(const Answer &answer, const QString &expected)
{
    EXPECT_TRUE(answer.isError());
    EXPECT_EQ(answer.errorText().toStdString(), expected.toStdString());
}

} // namespace vs::host::test
