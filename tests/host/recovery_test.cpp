/*
 * Exercises the recovery-copy commands and recoveryLocation(), for documents and for workspace
 * keys. A granted document has two possible places: a sibling file named after it with a recovery
 * suffix, and a primary file in the data folder's recovery folder, named by the SHA-256 hex of its
 * canonical path. A write goes beside the document when its folder allows it. Probe and read take
 * the newer of the two copies, discard removes both, and every command refuses paths that were not
 * granted. Workspace keys map to workspace-*.json files in the recovery folder.
 */
#include "support.h"

#include "host/files.h"
#include "host/hoststate.h"
#include "host/recovery.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vs::host::test {
namespace {

using Recovery = HostTest;

// Expected value of commands that succeed with no result.
const QJsonValue kNull(QJsonValue::Null);

// Argument for probe, read and discard: the path or workspace key alone.
QJsonObject key(const QString &path)
{
    return {{QStringLiteral("path"), path}};
}

QJsonObject copy(const QString &path, const QString &contents)
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("contents"), contents}};
}

// Sets a file's modification time to an exact instant.
void touchAt(const QString &path, qint64 seconds, long nanoseconds)
{
    // Entry 0 is the access time and entry 1 the modification time; both get the same instant. The
    // ASSERT below returns only from touchAt.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Hex SHA-256 of the text's UTF-8 bytes, the form used in primary copy names.
QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// In a writable folder the copy goes beside the document, the document keeps its saved bytes, and
// no recovery folder is made in the data folder.
TEST_F(Recovery, ACopyGoesBesideADocumentInAWritableFolder)
{
    const QString plan = makeDoc(QStringLiteral("Plan.xml"), "saved");
    deliver(state(), {plan});
    expectValue(call("recovery_write", copy(plan, QStringLiteral("unsaved"))), kNull);
    EXPECT_EQ(readBytes(plan + QStringLiteral(".velmora-recovery.xml")), "unsaved");
    EXPECT_EQ(readBytes(plan), "saved");
    EXPECT_FALSE(exists(m_locations.dataFolder + QStringLiteral("/recovery")));
    EXPECT_EQ(call("recovery_read", key(plan)).rawBytes(), "unsaved");
}

// A plain path, one with "/./" and one through a symlinked folder all share the primary name built
// from the canonical path. Each keeps a sibling name built from the spelling as given.
TEST_F(Recovery, EverySpellingOfADocumentHasOnePrimaryPlace)
{
    const QString plan = makeDoc(QStringLiteral("Plans/Plan.xml"));
    // "Linked" is a symlink to the "Plans" folder, so Linked/Plan.xml names the same file.
    ASSERT_EQ(::symlink(QFile::encodeName(doc(QStringLiteral("Plans"))).constData(),
                        QFile::encodeName(doc(QStringLiteral("Linked"))).constData()),
              0);
    deliver(state(), {plan});
    const QString canonical = QFileInfo(plan).canonicalFilePath();
    const QString expected = m_locations.dataFolder + QStringLiteral("/recovery/file-")
                             + sha256Hex(canonical) + QStringLiteral(".xml");
    for (const QString &spelling :
         {plan, doc(QStringLiteral("Plans/./Plan.xml")), doc(QStringLiteral("Linked/Plan.xml"))}) {
        SCOPED_TRACE(spelling.toStdString());
        const auto places = recoveryLocation(state(), spelling);
        ASSERT_TRUE(places.ok()) << places.error().toStdString();
        EXPECT_EQ(places->primary, expected);
        EXPECT_EQ(places->sibling, spelling + QStringLiteral(".velmora-recovery.xml"));
    }
}

// Probe reports the newer copy's time and size, and read returns that copy. For example, the
// sibling at 1709287200 s plus 123456789 ns gives writtenAtMs 1709287200123, with the nanoseconds
// cut to whole milliseconds, and size 7 for "sibling".
TEST_F(Recovery, TheNewerOfTwoCopiesWins)
{
    const QString plan = makeDoc(QStringLiteral("Plan.xml"));
    deliver(state(), {plan});
    const auto places = recoveryLocation(state(), plan);
    ASSERT_TRUE(places.ok());
    writeBytes(places->primary, "primary copy");
    writeBytes(*places->sibling, "sibling");

    // 2024-03-01T10:00:00.123Z for the sibling, a minute earlier for the primary.
    touchAt(*places->sibling, 1709287200, 123456789);
    touchAt(places->primary, 1709287140, 0);
    expectValue(call("recovery_probe", key(plan)),
                QJsonObject{{QStringLiteral("writtenAtMs"), 1709287200123.0},
                            {QStringLiteral("sizeBytes"), 7}});
    EXPECT_EQ(call("recovery_read", key(plan)).rawBytes(), "sibling");

    // The primary is now 60 s newer than the sibling, so probe gives 1709287260000 ms and 12 bytes
    // ("primary copy").
    touchAt(places->primary, 1709287260, 0);
    expectValue(call("recovery_probe", key(plan)),
                QJsonObject{{QStringLiteral("writtenAtMs"), 1709287260000.0},
                            {QStringLiteral("sizeBytes"), 12}});
    EXPECT_EQ(call("recovery_read", key(plan)).rawBytes(), "primary copy");

    // Equal times: the primary.
    touchAt(*places->sibling, 1709287260, 0);
    EXPECT_EQ(call("recovery_read", key(plan)).rawBytes(), "primary copy");

    // Discard removes both copies, after which probe reports no copy.
    expectValue(call("recovery_discard", key(plan)), kNull);
    EXPECT_FALSE(exists(places->primary));
    EXPECT_FALSE(exists(*places->sibling));
    expectValue(call("recovery_probe", key(plan)), kNull);
}

// With no copy yet, probe gives null and read gives an error, but discard still succeeds.
TEST_F(Recovery, NoCopyYet)
{
    const QString plan = makeDoc(QStringLiteral("Plan.xml"));
    deliver(state(), {plan});
    expectValue(call("recovery_probe", key(plan)), kNull);
    expectError(call("recovery_read", key(plan)),
                QStringLiteral("There is no recovery copy to read."));
    expectValue(call("recovery_discard", key(plan)), kNull);
}

// For a path that was never granted, all four commands are refused with the same text, and nothing
// is written beside the document.
TEST_F(Recovery, OnlyGrantedDocumentsHaveCopies)
{
    const QString plan = makeDoc(QStringLiteral("Plan.xml"));
    const QString notOpened = QStringLiteral("That file was not opened through the app.");
    expectError(call("recovery_write", copy(plan, QStringLiteral("x"))), notOpened);
    expectError(call("recovery_probe", key(plan)), notOpened);
    expectError(call("recovery_read", key(plan)), notOpened);
    expectError(call("recovery_discard", key(plan)), notOpened);
    EXPECT_EQ(folderEntries(m_docs), QStringList{QStringLiteral("Plan.xml")});
}

// Accepted keys are an id of up to 64 characters (65 is refused), optionally followed by a
// lowercase hex segment of up to 32 characters (33 is refused). In the file name, the '/' between
// them becomes '-'. Escapes such as %2D and %5F are decoded, giving p-1_2. A dot, an escaped '/',
// a bad escape, uppercase hex, an empty segment and a third segment are all refused.
TEST_F(Recovery, WorkspaceKeys)
{
    struct Case
    {
        QString key;
        QString file; // empty: refused
    };
    const QString a64(64, QLatin1Char('a'));
    const Case cases[] = {
        {QStringLiteral("velmora-workspace://project/p_1-A"),
         QStringLiteral("workspace-p_1-A.json")},
        {QStringLiteral("velmora-workspace://project/p1/0af9"),
         QStringLiteral("workspace-p1-0af9.json")},
        {QStringLiteral("velmora-workspace://project/p%2D1%5F2"),
         QStringLiteral("workspace-p-1_2.json")},
        {QStringLiteral("velmora-workspace://project/") + a64,
         QStringLiteral("workspace-") + a64 + QStringLiteral(".json")},
        {QStringLiteral("velmora-workspace://project/p1/") + QString(32, QLatin1Char('f')),
         QStringLiteral("workspace-p1-") + QString(32, QLatin1Char('f')) + QStringLiteral(".json")},
        {QStringLiteral("velmora-workspace://project/") + a64 + QLatin1Char('a'), {}},
        {QStringLiteral("velmora-workspace://project/"), {}},
        {QStringLiteral("velmora-workspace://project/p1/"), {}},
        {QStringLiteral("velmora-workspace://project/p1/0AF9"), {}},
        {QStringLiteral("velmora-workspace://project/p1/") + QString(33, QLatin1Char('f')), {}},
        {QStringLiteral("velmora-workspace://project/p1/0af9/extra"), {}},
        {QStringLiteral("velmora-workspace://project/p.1"), {}},
        {QStringLiteral("velmora-workspace://project/p%2F1"), {}},
        {QStringLiteral("velmora-workspace://project/p%zz"), {}},
        {QStringLiteral("velmora-workspace://project/..%2F..%2Fescape"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // Every key is written. Refused keys must give the fixed error and are skipped; accepted
        // keys must be readable on disk, found by probe and removed by discard.
        const Answer answer = call("recovery_write", copy(c.key, QStringLiteral("{\"format\":1}")));
        if (c.file.isEmpty()) {
            expectError(answer, QStringLiteral("That project cannot keep a recovery copy."));
            continue;
        }
        expectValue(answer, kNull);
        EXPECT_EQ(readBytes(m_locations.dataFolder + QStringLiteral("/recovery/") + c.file),
                  "{\"format\":1}");
        // Checks only that probe found a copy; its time and size are not compared.
        EXPECT_FALSE(call("recovery_probe", key(c.key)).json().isNull());
        expectValue(call("recovery_discard", key(c.key)), kNull);
        EXPECT_FALSE(exists(m_locations.dataFolder + QStringLiteral("/recovery/") + c.file));
    }
}

TEST_F(Recovery, CopiesAreReadableByTheirOwnerOnly)
{
    expectValue(call("recovery_write",
                     copy(QStringLiteral("velmora-workspace://project/p1"), QStringLiteral("{}"))),
                kNull);
    struct stat info;
    const QString folder = m_locations.dataFolder + QStringLiteral("/recovery");
    ASSERT_EQ(
        ::stat(QFile::encodeName(folder + QStringLiteral("/workspace-p1.json")).constData(), &info),
        0);
    // Masks st_mode down to the permission bits: the copy is read-write for its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// An empty data folder, taking effect through restart(), makes even probe fail, with text that
// starts with the fixed prefix.
TEST_F(Recovery, WithoutADataFolder)
{
    m_locations.dataFolder.clear();
    restart();
    const Answer answer
        = call("recovery_probe", key(QStringLiteral("velmora-workspace://project/p1")));
    ASSERT_TRUE(answer.isError());
    EXPECT_TRUE(
        answer.errorText().startsWith(QStringLiteral("The recovery folder could not be found: ")));
}

} // namespace
} // namespace vs::host::test
