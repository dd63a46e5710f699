/*
 * Runs test subjects in a helper process under an unprivileged account so that permission refusals
 * can be seen. When the tests run as root, handOver gives a fixture path to nobody, and
 * runUnprivileged starts the helper through setpriv as nobody with its supplementary groups
 * cleared. Otherwise both act as the current user. Fixtures must be handed over before the helper
 * runs so that its user can reach them. Each non-empty output line is parsed as one answer object.
 */
#include "unprivileged.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vs::host::test {

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

void handOver(const QString &path, int mode)
{
    const QByteArray native = QFile::encodeName(path);
    if (runningAsRoot()) {
        const struct passwd *nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(native.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(::chmod(native.constData(), static_cast<mode_t>(mode)), 0);
}

QList<QJsonObject> runUnprivileged(const QStringList &arguments)
{
    QProcess process;
    if (runningAsRoot()) {
        process.setProgram(QStringLiteral("setpriv"));
        process.setArguments(
            QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                        QStringLiteral("--clear-groups"), QStringLiteral(HOST_HELPER_BIN)}
            + arguments);
    } else {
        process.setProgram(QStringLiteral(HOST_HELPER_BIN));
        process.setArguments(arguments);
    }
    process.start();
    // A helper still running after 60 seconds is killed and given 5 more seconds to exit. The test
    // then fails and gets no answers.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << "the helper did not finish";
        return {};
    }
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QList<QJsonObject> answers;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            answers.append(QJsonDocument::fromJson(line).object());
    }
    return answers;
}

} // namespace vs::host::test
