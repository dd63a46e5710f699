#pragma once

#include "host/channel.h"
#include "host/host.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vs::host::test {

// Waits for a command's answer while the GUI thread keeps running, as the
// page's would; a missing answer fails the test after a bound instead of hanging.
Answer waitFor(const QFuture<Answer> &future);

// Processes events until `done` holds or the bound passes; answers `done()`.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000);

QByteArray readBytes(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);
bool exists(const QString &path);
QStringList folderEntries(const QString &folder);

// A host over temporary folders, reached through its real dispatcher.
class HostHarness
{
public:
    HostHarness();
    virtual ~HostHarness();

    // A fresh host over the same folders, as after a restart.
    void restart();

    // The page's request: arguments as a JSON object.
    Answer call(const char *command, const QJsonObject &arguments = {});
    // The page's request as JSON text, exactly as it would arrive.
    Answer callText(const char *command, const char *json);
    Answer callRaw(const char *command,
                   const QByteArray &body,
                   const QMap<QByteArray, QByteArray> &headers);

    // A path under the documents folder (not created).
    QString doc(const QString &relative) const;
    // Creates the file under the documents folder and answers its path.
    QString makeDoc(const QString &relative, const QByteArray &bytes = "<Project/>");

    HostState &state() { return m_host->state(); }
    Host &host() { return *m_host; }

    QTemporaryDir m_root;
    Locations m_locations;
    QString m_docs;
    std::unique_ptr<Host> m_host;
};

class HostTest : public ::testing::Test, public HostHarness
{};

// Expects a JSON answer equal to `expected`.
void expectValue(const Answer &answer, const QJsonValue &expected);
// Expects an error answer with exactly this text.
void expectError(const Answer &answer, const QString &expected);

} // namespace vs::host::test
