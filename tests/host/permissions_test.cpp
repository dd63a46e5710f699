// Folders and files that refuse the program, with the subject running as an
// unprivileged user (see unprivileged.h).

#include "support.h"
#include "unprivileged.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>

#include <sys/stat.h>

namespace vs::host::test {
namespace {

// Fixture that builds a temporary tree with config, data and locked folders, whose paths are
// passed to the helper as it runs under the unprivileged user. SetUp must run before folder() or
// lockedFile(), because both build their paths on m_root.
class Permissions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The root is canonicalised so that the paths handed to the helper, and the paths compared
        // with its answers, are spelled the same way it spells them.
        m_root = QFileInfo(m_dir.path()).canonicalFilePath();
        // Mode 0755 gives other users read and search on the root, so the unprivileged subject can
        // reach the folders below it.
        ASSERT_EQ(::chmod(QFile::encodeName(m_root).constData(), 0755), 0);
        m_config = folder(QStringLiteral("config"), 0755);
        m_data = folder(QStringLiteral("data"), 0755);
        m_locked = m_root + QStringLiteral("/locked");
        // The locked folder starts out open; lockedFile() has to be called before lock(), since
        // after lock() the folder is meant to refuse new files.
        QDir().mkpath(m_locked);
    }

    // Runs after every test, whether it passed or failed. Tests that change m_config put it back
    // to the base path before they return, so this resets the real folder.
    void TearDown() override
    {
        // Give folders back their write permission so the fixture can be removed.
        for (const QString &path : {m_locked, m_config})
            ::chmod(QFile::encodeName(path).constData(), 0755);
    }

    // Creates name under the root and passes it to handOver with mode, then returns the full path;
    // folder("config", 0755) gives m_root + "/config".
    QString folder(const QString &name, int mode)
    {
        const QString path = m_root + QLatin1Char('/') + name;
        QDir().mkpath(path);
        handOver(path, mode);
        return path;
    }

    // A file of the helper's user inside the locked folder.
    QString lockedFile(const QString &name, const QByteArray &bytes, int mode)
    {
        const QString path = m_locked + QLatin1Char('/') + name;
        writeBytes(path, bytes);
        handOver(path, mode);
        return path;
    }

    // Makes the locked folder refuse new files to the helper's user.
    void lock() { handOver(m_locked, 0555); }

    // Builds the helper's command line: the config and data folders first, then one --grant per
    // path, then extra as given. For example, grants {plan} and extra {"write_schedule_file",
    // "{…}"} give --config C --data D --grant plan write_schedule_file {…}.
    QStringList helperArgs(const QStringList &grants, const QStringList &extra = {}) const
    {
        QStringList args{QStringLiteral("--config"), m_config, QStringLiteral("--data"), m_data};
        for (const QString &path : grants)
            args << QStringLiteral("--grant") << path;
        return args + extra;
    }

    // Compact JSON text, used as the single argument that follows a command name.
    static QString json(const QJsonObject &object)
    {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // Owns the whole tree and deletes it when the fixture is destroyed, which happens after
    // TearDown has restored the write bits.
    QTemporaryDir m_dir;
    QString m_root;
    QString m_config;
    QString m_data;
    QString m_locked;
};

// Expected answer of a command that succeeds with no result: a lone "value" key holding JSON null.
QJsonObject ok()
{
    return {{QStringLiteral("value"), QJsonValue(QJsonValue::Null)}};
}

// Expected answer of a failed command: only an "error" key holding the helper's message.
QJsonObject failed(const QString &message)
{
    return {{QStringLiteral("error"), message}};
}

TEST_F(Permissions, SavingInAFolderThatRefusesNewFilesWritesTheFileItself)
{
    // The file is 0644, so the subject may still rewrite it even after lock() makes the folder
    // refuse new files.
    const QString plan = lockedFile(QStringLiteral("Plan.xml"), "old bytes, a little longer", 0644);
    lock();
    const auto answers = runUnprivileged(
        helperArgs({plan}, {QStringLiteral("write_schedule_file"),
                            json({{QStringLiteral("path"), plan},
                                  {QStringLiteral("contents"), QStringLiteral("new")}})}));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0), ok());
    // The old bytes are longer than "new", so this also checks that the file was cut to the new
    // length.
    EXPECT_EQ(readBytes(plan), "new");
    // No temporary or backup file is left beside the document.
    EXPECT_EQ(folderEntries(m_locked), QStringList{QStringLiteral("Plan.xml")});
}

// A read-only existing file and a granted name that does not exist yet both get the same
// permission error, and neither the old bytes nor the folder listing change.
TEST_F(Permissions, ARefusedTargetIsLeftAsItWas)
{
    const QString plan = lockedFile(QStringLiteral("Plan.xml"), "old", 0444);
    // Granted below but never created, so writing it would need a new entry in the locked folder.
    const QString fresh = m_locked + QStringLiteral("/New.xml");
    lock();
    const auto answers = runUnprivileged(
        helperArgs({plan, fresh}, {QStringLiteral("write_schedule_file"),
                                   json({{QStringLiteral("path"), plan},
                                         {QStringLiteral("contents"), QStringLiteral("new")}}),
                                   QStringLiteral("write_schedule_file"),
                                   json({{QStringLiteral("path"), fresh},
                                         {QStringLiteral("contents"), QStringLiteral("new")}})}));
    ASSERT_EQ(answers.size(), 2);
    const QJsonObject denied
        = failed(QStringLiteral("The file could not be written: Permission denied (os error 13)"));
    EXPECT_EQ(answers.at(0), denied);
    EXPECT_EQ(answers.at(1), denied);
    EXPECT_EQ(readBytes(plan), "old");
    EXPECT_EQ(folderEntries(m_locked), QStringList{QStringLiteral("Plan.xml")});
}

// The write in place stops half-way (the file-size limit cuts it off): the old
// bytes are put back.
TEST_F(Permissions, AFailedWriteInPlaceRestoresTheOldBytes)
{
    // The 1000-byte limit passed below is smaller than the 4096-byte payload, so the write into
    // the existing file fails part-way and old must come back intact.
    const QByteArray old = "<Project>the saved plan</Project>";
    const QString plan = lockedFile(QStringLiteral("Plan.xml"), old, 0644);
    lock();
    const QString big(4096, QLatin1Char('x'));
    const auto answers = runUnprivileged(helperArgs(
        {plan}, {QStringLiteral("--file-size-limit"), QStringLiteral("1000"),
                 QStringLiteral("write_schedule_file"),
                 json({{QStringLiteral("path"), plan}, {QStringLiteral("contents"), big}})}));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0), failed(QStringLiteral(
                                 "The file could not be written: File too large (os error 27)")));
    EXPECT_EQ(readBytes(plan), old);
}

TEST_F(Permissions, AFailedTemporaryWriteLeavesTargetAndNoTemporaryFile)
{
    // A fresh folder the subject may write to, so its listing holds only this test's file and
    // would show any temporary file left behind.
    const QString open = folder(QStringLiteral("open"), 0755);
    const QString plan = open + QStringLiteral("/Plan.xml");
    writeBytes(plan, "old");
    handOver(plan, 0644);
    const auto answers = runUnprivileged(helperArgs(
        {plan}, {QStringLiteral("--file-size-limit"), QStringLiteral("1000"),
                 QStringLiteral("write_schedule_file"),
                 json({{QStringLiteral("path"), plan},
                       {QStringLiteral("contents"), QString(4096, QLatin1Char('y'))}})}));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0), failed(QStringLiteral(
                                 "The file could not be written: File too large (os error 27)")));
    EXPECT_EQ(readBytes(plan), "old");
    EXPECT_EQ(folderEntries(open), QStringList{QStringLiteral("Plan.xml")});
}

// When the document's folder refuses new files, recovery_write still succeeds. The copy lands in
// the data folder's recovery folder as file-<digest>.xml, and recovery_read hands back its bytes
// in base64.
TEST_F(Permissions, RecoveryCopiesGoToTheRecoveryFolderWhenTheDocumentsFolderRefusesThem)
{
    const QString plan = lockedFile(QStringLiteral("Plan.xml"), "saved", 0644);
    lock();
    // The digest covers the UTF-8 path exactly as granted; it matches the helper's name only
    // because m_root was canonicalised.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(plan.toUtf8(), QCryptographicHash::Sha256).toHex());
    const auto answers = runUnprivileged(helperArgs(
        {plan}, {QStringLiteral("recovery_write"),
                 json({{QStringLiteral("path"), plan},
                       {QStringLiteral("contents"), QStringLiteral("unsaved")}}),
                 QStringLiteral("recovery_read"), json({{QStringLiteral("path"), plan}})}));
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(0), ok());
    // The bytes come back base64-encoded under "bytes", the same encoding toBase64 gives for
    // "unsaved".
    EXPECT_EQ(answers.at(1),
              (QJsonObject{{QStringLiteral("bytes"),
                            QString::fromLatin1(QByteArray("unsaved").toBase64())}}));
    EXPECT_EQ(folderEntries(m_locked), QStringList{QStringLiteral("Plan.xml")});
    EXPECT_EQ(folderEntries(m_data + QStringLiteral("/recovery")),
              QStringList{QStringLiteral("file-") + digest + QStringLiteral(".xml")});
    EXPECT_EQ(
        readBytes(m_data + QStringLiteral("/recovery/file-") + digest + QStringLiteral(".xml")),
        "unsaved");
}

// With the config folder at 0555, store_set reports that the write failed, yet store_get still
// returns the value within the same run, and nothing is created in the folder.
TEST_F(Permissions, AReadOnlyConfigurationFolderKeepsTheValueForTheRun)
{
    handOver(m_config, 0555);
    const auto answers = runUnprivileged(
        helperArgs({}, {QStringLiteral("store_set"),
                        json({{QStringLiteral("key"), QStringLiteral("autosaveProjectXml")},
                              {QStringLiteral("value"), QStringLiteral("true")}}),
                        QStringLiteral("store_get"),
                        json({{QStringLiteral("key"), QStringLiteral("autosaveProjectXml")}})}));
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(0),
              failed(QStringLiteral("settings write: Permission denied (os error 13)")));
    EXPECT_EQ(answers.at(1), (QJsonObject{{QStringLiteral("value"), QStringLiteral("true")}}));
    EXPECT_TRUE(folderEntries(m_config).isEmpty());
}

TEST_F(Permissions, AConfigurationFolderThatCannotBeMade)
{
    handOver(m_config, 0555);
    // The config path now points at a child of a read-only folder, so the helper cannot create it
    // and fails at the folder step instead of the write step.
    m_config += QStringLiteral("/nested");
    const auto answers = runUnprivileged(helperArgs(
        {}, {QStringLiteral("store_set"), json({{QStringLiteral("key"), QStringLiteral("k")},
                                                {QStringLiteral("value"), QStringLiteral("v")}})}));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0),
              failed(QStringLiteral("settings folder: Permission denied (os error 13)")));
    // Restores the base path so that TearDown gives write permission back to the real config
    // folder.
    m_config.chop(QStringLiteral("/nested").size());
}

} // namespace
} // namespace vs::host::test
