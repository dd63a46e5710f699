/*
 * Tests the file commands against the fixture's temporary documents folder. Delivering paths
 * queues them for take_pending_opens, announces each through HostEvents::openFile and grants it.
 * Read and write commands refuse any path without a grant, and a grant matches every spelling that
 * resolves to the same file, even one that does not exist yet. A save replaces the whole file
 * while keeping its permission bits and any symbolic link in front of it, and it leaves no stray
 * files. Byte exports take their destination from a percent-encoded header rather than the body.
 */
#include "support.h"

#include "host/files.h"
#include "host/hoststate.h"
#include "host/paths.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

namespace vs::host::test {
namespace {

using Files = HostTest;

// The exact refusal for a path without a grant; the tests compare the whole text.
const QString kNotOpened = QStringLiteral("That file was not opened through the app.");

// Builds the argument object that read_schedule_file decodes by its "path" key.
QJsonObject pathArg(const QString &path)
{
    return {{QStringLiteral("path"), path}};
}

// Builds the two keys that write_schedule_file requires; either one missing is refused.
QJsonObject writeArgs(const QString &path, const QString &contents)
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("contents"), contents}};
}

// An ASSERT in a void helper only returns from the helper, but the test is still marked failed.
void makeLink(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
}

// Five paths are delivered. The missing file and the folder are dropped, while the duplicate
// Plan.xml is kept. That gives 3 announcements and 3 queued entries in delivery order, with sizes
// 5 and 2 taken from the files' bytes.
TEST_F(Files, DeliveredFilesAreQueuedAnnouncedAndGranted)
{
    const QString plan = makeDoc(QStringLiteral("Plan.xml"), "12345");
    const QString other = makeDoc(QStringLiteral("Other.mpp"), "ab");
    QDir().mkpath(doc(QStringLiteral("Folder.xml")));
    QSignalSpy announced(&host().events(), &HostEvents::openFile);

    deliver(state(), {plan, doc(QStringLiteral("missing.xml")), doc(QStringLiteral("Folder.xml")),
                      other, plan});

    ASSERT_EQ(announced.size(), 3);
    EXPECT_EQ(announced.at(0).at(0).value<OpenedFile>().path, plan);
    const QJsonArray expected = {
        QJsonObject{{QStringLiteral("path"), plan},
                    {QStringLiteral("name"), QStringLiteral("Plan.xml")},
                    {QStringLiteral("sizeBytes"), 5}},
        QJsonObject{{QStringLiteral("path"), other},
                    {QStringLiteral("name"), QStringLiteral("Other.mpp")},
                    {QStringLiteral("sizeBytes"), 2}},
        QJsonObject{{QStringLiteral("path"), plan},
                    {QStringLiteral("name"), QStringLiteral("Plan.xml")},
                    {QStringLiteral("sizeBytes"), 5}},
    };
    // Taking empties the queue, so the second take answers an empty array.
    expectValue(call("take_pending_opens"), expected);
    expectValue(call("take_pending_opens"), QJsonArray());
    // Delivery granted them.
    EXPECT_EQ(call("read_schedule_file", pathArg(other)).rawBytes(), "ab");
}

// The grant is made under a "./" spelling. The canonical path, a ".." detour and a path through
// the Linked symbolic link must all read the same file.
TEST_F(Files, AnyWayOfWritingAGrantedPathIsGranted)
{
    const QString plan = makeDoc(QStringLiteral("Plans/Plan.xml"), "plan");
    makeLink(doc(QStringLiteral("Plans")), doc(QStringLiteral("Linked")));
    deliver(state(), {doc(QStringLiteral("Plans/./Plan.xml"))});

    for (const QString &spelling : {plan, doc(QStringLiteral("Plans/../Plans/Plan.xml")),
                                    doc(QStringLiteral("Linked/Plan.xml"))}) {
        SCOPED_TRACE(spelling.toStdString());
        const Answer answer = call("read_schedule_file", pathArg(spelling));
        EXPECT_TRUE(answer.isBytes()) << answer.errorText().toStdString();
        EXPECT_EQ(answer.rawBytes(), "plan");
    }
}

// The grant is given before the file exists and through the Out link. The write goes through Out,
// and the read then goes through the real Exports folder.
TEST_F(Files, ASaveTargetCanBeGrantedBeforeItExists)
{
    QDir().mkpath(doc(QStringLiteral("Exports")));
    makeLink(doc(QStringLiteral("Exports")), doc(QStringLiteral("Out")));
    // As the save dialog does with the path the user typed.
    state().grants.grant(doc(QStringLiteral("Out/./New plan.xml")));

    expectValue(call("write_schedule_file",
                     writeArgs(doc(QStringLiteral("Out/New plan.xml")), QStringLiteral("v1"))),
                QJsonValue(QJsonValue::Null));
    // Now that it exists, its canonical path still matches the grant.
    const Answer read
        = call("read_schedule_file", pathArg(doc(QStringLiteral("Exports/New plan.xml"))));
    EXPECT_EQ(read.rawBytes(), "v1");
}

// Refusal happens before any I/O: the file keeps "keep", no New.xml appears, and the byte export
// is refused the same way.
TEST_F(Files, NeverOpenedFilesAreRefusedAndUntouched)
{
    const QString plan = makeDoc(QStringLiteral("Plan.xml"), "keep");
    expectError(call("read_schedule_file", pathArg(plan)), kNotOpened);
    expectError(call("write_schedule_file", writeArgs(plan, QStringLiteral("lost"))), kNotOpened);
    expectError(
        call("write_schedule_file", writeArgs(doc(QStringLiteral("New.xml")), QStringLiteral("x"))),
        kNotOpened);
    EXPECT_EQ(readBytes(plan), "keep");
    EXPECT_EQ(folderEntries(m_docs), QStringList{QStringLiteral("Plan.xml")});
    expectError(
        callRaw("write_schedule_bytes", "bytes", {{"x-schedule-path", percentEncodePath(plan)}}),
        kNotOpened);
}

// The recent list outlives a restart while the grants do not. Reading a path that is on the list
// succeeds and grants it again, while a file never added to the list stays refused.
TEST_F(Files, TheRecentListGrantsAfterARestart)
{
    const QString plan = makeDoc(QStringLiteral("Plan.xml"), "recent");
    const QString other = makeDoc(QStringLiteral("Other.xml"), "other");
    deliver(state(), {plan});
    const QJsonObject entry{
        {QStringLiteral("path"), plan},
        {QStringLiteral("name"), QStringLiteral("Plan.xml")},
        {QStringLiteral("openedAt"), QStringLiteral("2024-05-01T09:00:00.000Z")}};
    expectValue(call("recent_add", {{QStringLiteral("file"), entry}}),
                QJsonValue(QJsonValue::Null));

    restart();
    EXPECT_FALSE(state().grants.isGranted(plan));
    EXPECT_EQ(call("read_schedule_file", pathArg(doc(QStringLiteral("./Plan.xml")))).rawBytes(),
              "recent");
    EXPECT_TRUE(state().grants.isGranted(plan));
    expectError(call("read_schedule_file", pathArg(other)), kNotOpened);
}

// A granted file that has been removed gets an error naming its path. A granted folder fails at
// read time, and the error carries the system's message and error number.
TEST_F(Files, ReadingAFileThatWentAway)
{
    const QString plan = makeDoc(QStringLiteral("Plan.xml"));
    deliver(state(), {plan});
    QFile::remove(plan);
    expectError(call("read_schedule_file", pathArg(plan)),
                QStringLiteral("It is no longer at %1. It may have been moved, renamed or deleted.")
                    .arg(plan));

    const QString folder = doc(QStringLiteral("Folder.xml"));
    QDir().mkpath(folder);
    state().grants.grant(folder);
    expectError(call("read_schedule_file", pathArg(folder)),
                QStringLiteral("The file could not be read: Is a directory (os error 21)"));
}

// The old contents are longer than the new, so any leftover tail would show. Checking the folder's
// entries also proves no temporary file is left behind.
TEST_F(Files, SavingReplacesTheFileWhole)
{
    const QString plan
        = makeDoc(QStringLiteral("Plan.xml"), "old contents that are longer than the new ones");
    deliver(state(), {plan});
    const QString text = QStringLiteral(
        "<Project>\r\n  <Name>Gr\u00FC\u00DFe \u2014 \U0001F4C5</Name>\r\n</Project>");

    expectValue(call("write_schedule_file", writeArgs(plan, text)), QJsonValue(QJsonValue::Null));

    // UTF-8, no byte-order mark, line ends as given.
    EXPECT_EQ(readBytes(plan), text.toUtf8());
    EXPECT_EQ(folderEntries(m_docs), QStringList{QStringLiteral("Plan.xml")});

    // An empty string is a valid save and leaves an empty file.
    expectValue(call("write_schedule_file", writeArgs(plan, QString())),
                QJsonValue(QJsonValue::Null));
    EXPECT_EQ(readBytes(plan), QByteArray());
}

// The 0600 mode set before the save must survive it, so the file is not recreated with default
// permissions.
TEST_F(Files, SavingKeepsWhoMayReadTheFile)
{
    const QString plan = makeDoc(QStringLiteral("Private.xml"), "secret");
    ASSERT_EQ(::chmod(QFile::encodeName(plan).constData(), 0600), 0);
    deliver(state(), {plan});
    expectValue(call("write_schedule_file", writeArgs(plan, QStringLiteral("still secret"))),
                QJsonValue(QJsonValue::Null));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(plan).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Saving through the link must update its target and leave the link itself in place. Shared must
// end up holding only Plan.xml.
TEST_F(Files, SavingThroughASymbolicLinkUpdatesTheLinkedFile)
{
    const QString real = makeDoc(QStringLiteral("Shared/Plan.xml"), "v1");
    const QString link = doc(QStringLiteral("Plan link.xml"));
    makeLink(real, link);
    deliver(state(), {link});
    expectValue(call("write_schedule_file", writeArgs(link, QStringLiteral("v2"))),
                QJsonValue(QJsonValue::Null));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readBytes(real), "v2");
    EXPECT_TRUE(folderEntries(doc(QStringLiteral("Shared")))
                == QStringList{QStringLiteral("Plan.xml")});
}

// A non-empty folder cannot be replaced by a file, so the replace step itself fails. The error
// carries that prefix, the folder stays, and no temporary file remains.
TEST_F(Files, AFailedReplaceLeavesTheTargetAndNoTemporaryFile)
{
    // A folder under the target's name cannot be replaced by a file.
    const QString target = doc(QStringLiteral("Taken.xml"));
    QDir().mkpath(target + QStringLiteral("/inside"));
    state().grants.grant(target);
    const Answer answer = call("write_schedule_file", writeArgs(target, QStringLiteral("x")));
    ASSERT_TRUE(answer.isError());
    EXPECT_TRUE(answer.errorText().startsWith(QStringLiteral("The file could not be replaced: ")))
        << answer.errorText().toStdString();
    EXPECT_EQ(folderEntries(m_docs), QStringList{QStringLiteral("Taken.xml")});
    EXPECT_TRUE(QFileInfo(target).isDir());
}

// The first call spells the header name in mixed case and later ones in lower case, and both are
// accepted.
TEST_F(Files, ByteExportsTravelWithAPercentEncodedPath)
{
    QDir().mkpath(doc(QStringLiteral("Exports")));
    const QString target = doc(QStringLiteral("Exports/Gr\u00FC\u00DFe Plan (final).pdf"));
    state().grants.grant(target);
    // The length 20 is given explicitly so the embedded zero byte does not cut the data short.
    const QByteArray pdf("%PDF-1.7\n\x00\x01\xff binary", 20);

    expectValue(
        callRaw("write_schedule_bytes", pdf, {{"X-Schedule-Path", percentEncodePath(target)}}),
        QJsonValue(QJsonValue::Null));
    EXPECT_EQ(readBytes(target), pdf);

    struct Case
    {
        QMap<QByteArray, QByteArray> headers;
        QString error;
    };
    const QString noPlace = QStringLiteral("The export did not say where to write.");
    // A missing header, raw non-ASCII bytes or a line break all count as no destination. A broken
    // escape or bytes that are not UTF-8 count as an unreadable destination.
    const Case cases[] = {
        {{}, noPlace},
        {{{"x-schedule-path", target.toUtf8()}}, noPlace}, // raw non-ASCII bytes
        {{{"x-schedule-path", "%2Ftmp%0A\nx"}}, noPlace},
        {{{"x-schedule-path", "%2Ftmp%2Fx%"}},
         QStringLiteral("The export's destination could not be read.")},
        {{{"x-schedule-path", "%2Ftmp%2F%FF.pdf"}},
         QStringLiteral("The export's destination could not be read.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        expectError(callRaw("write_schedule_bytes", "x", c.headers), c.error);
    }
    // A JSON body instead of raw bytes.
    Request json = Request::json({{QStringLiteral("bytes"), QStringLiteral("x")}});
    json.headers.insert("x-schedule-path", percentEncodePath(target));
    expectError(waitFor(host().dispatcher().dispatch(QStringLiteral("write_schedule_bytes"), json)),
                QStringLiteral("The export arrived without its bytes."));
    // After all the refusals, the earlier export is still intact.
    EXPECT_EQ(readBytes(target), pdf);
}

} // namespace
} // namespace vs::host::test
