// The error log kept in local storage: what is recorded, what is dropped on
// reading, and the report text.

#include "session/errorlog.h"
#include "session/localstorage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vs::session::test {
namespace {

using namespace Qt::StringLiterals;

class ErrorLogTest : public ::testing::Test
{
protected:
    // Builds a fixed UTC time on one day with only the minute varying, so records get distinct,
    // known times; at(3) gives 10:03 UTC, which CutsMessageAndStack expects back as ISO text with
    // milliseconds and a Z suffix.
    QDateTime at(int minute) const
    {
        return QDateTime(QDate(2026, 12, 15), QTime(10, minute), Qt::UTC);
    }

    // Members are built in declaration order, so the folder exists before storage takes its path
    // and storage exists before the log is given it; reordering these three would hand each an
    // unbuilt object.
    QTemporaryDir folder;
    LocalStorage storage{folder.path()};
    ErrorLog log{storage};
};

TEST_F(ErrorLogTest, StorageKeepsTextValuesAcrossInstances)
{
    ASSERT_TRUE(storage.set(u"a"_s, u"1"_s));
    ASSERT_TRUE(storage.set(u"b"_s, u"2"_s));
    // A second instance over the same folder sees what the first wrote, and a removal made through
    // it is seen by the first, so reads do not come from a copy held by one instance.
    LocalStorage again(folder.path());
    EXPECT_EQ(again.get(u"a"_s), u"1"_s);
    ASSERT_TRUE(again.remove(u"a"_s));
    EXPECT_EQ(storage.get(u"a"_s), std::nullopt);
    EXPECT_EQ(storage.get(u"b"_s), u"2"_s);
    EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath(u"localstorage.json"_s)));
}

TEST_F(ErrorLogTest, StorageOnAnUnwritableFolderFailsQuietly)
{
    // A plain file is created so that a path beneath it cannot be a folder; the storage built
    // there must report failure from set and find nothing on get, rather than throw.
    QFile blocker(QDir(folder.path()).filePath(u"file"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LocalStorage blocked(blocker.fileName() + u"/inside"_s);
    EXPECT_FALSE(blocked.set(u"a"_s, u"1"_s));
    EXPECT_EQ(blocked.get(u"a"_s), std::nullopt);
    // This line has no expectation and passes as long as record returns; note that it uses the
    // fixture's working storage, not the blocked one.
    log.record(kErrorKindError, u"still fine"_s, std::nullopt, at(0));
}

TEST_F(ErrorLogTest, RecordsNewestFirstAndDropsRepeatsOfTheNewest)
{
    struct Case
    {
        const char *name;
        QList<QPair<QString, QString>> records; // kind, message
        QStringList expected;                   // messages, newest first
    };
    // Only a repeat of the newest entry with the same kind and message is dropped. The alternating
    // case records seven entries and reads back five, the newest five, so older entries fall off
    // once five are held.
    const QList<Case> cases = {
        {"the same error ten times",
         QList<QPair<QString, QString>>(10, {kErrorKindError, u"boom"_s}),
         {u"boom"_s}},
        {"two errors alternating",
         {{kErrorKindError, u"a"_s},
          {kErrorKindError, u"b"_s},
          {kErrorKindError, u"a"_s},
          {kErrorKindError, u"b"_s},
          {kErrorKindError, u"a"_s},
          {kErrorKindError, u"b"_s},
          {kErrorKindError, u"a"_s}},
         {u"a"_s, u"b"_s, u"a"_s, u"b"_s, u"a"_s}},
        {"same message, other kind",
         {{kErrorKindError, u"a"_s}, {kErrorKindRender, u"a"_s}},
         {u"a"_s, u"a"_s}},
        {"a repeat of an older entry",
         {{kErrorKindError, u"a"_s}, {kErrorKindError, u"b"_s}, {kErrorKindError, u"a"_s}},
         {u"a"_s, u"b"_s, u"a"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log and storage live across loop iterations, so each case clears the log's key to
        // start empty.
        storage.remove(kErrorLogKey);
        int minute = 0;
        for (const auto &[kind, message] : c.records)
            log.record(kind, message, std::nullopt, at(minute++));
        QStringList messages;
        for (const ErrorEntry &entry : log.entries())
            messages << entry.message;
        EXPECT_EQ(messages, c.expected);
    }
}

TEST_F(ErrorLogTest, CutsMessageAndStack)
{
    // A 1500-character message is cut to its first 1000 characters and a 5000-character stack to
    // its first 4000; the render kind constant is stored as the text "render".
    log.record(kErrorKindRender, QString(1500, u'm'), QString(5000, u's'), at(3));
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].message, QString(1000, u'm'));
    EXPECT_EQ(entries[0].stack, QString(4000, u's'));
    EXPECT_EQ(entries[0].at, u"2026-12-15T10:03:00.000Z"_s);
    EXPECT_EQ(entries[0].kind, u"render"_s);
}

TEST_F(ErrorLogTest, DropsMalformedStoredValues)
{
    struct Case
    {
        const char *stored;
        int kept;
    };
    // Text that is not JSON keeps nothing, and neither does a single object where an array is
    // expected. In the mixed array only the first element has a string at and a string message;
    // the numeric at, the missing at, the null message and the non-object elements are each
    // dropped. Kind may be absent, and a stack of the wrong type does not drop its entry.
    const QList<Case> cases = {
        {"not json", 0},
        {R"({"at":"x","message":"y"})", 0},
        {R"([{"at":"x","message":"y"},{"at":1,"message":"y"},{"message":"y"},)"
         R"({"at":"x","message":null},3,"text"])",
         1},
        {R"([{"at":"x","kind":"error","message":"y","stack":7}])", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(storage.set(kErrorLogKey, QString::fromUtf8(c.stored)));
        const auto entries = log.entries();
        EXPECT_EQ(entries.size(), c.kept);
        // No case stores a string stack, so every kept entry must read it as absent, the numeric
        // stack included.
        for (const ErrorEntry &entry : entries)
            EXPECT_EQ(entry.stack, std::nullopt);
    }
    // Recording over a bad value starts a fresh log.
    ASSERT_TRUE(storage.set(kErrorLogKey, u"{broken"_s));
    // Recording over an unreadable stored value replaces it instead of failing, leaving just the
    // new entry.
    log.record(kErrorKindError, u"new"_s, std::nullopt, at(0));
    EXPECT_EQ(log.entries().size(), 1);
}

TEST_F(ErrorLogTest, Report)
{
    // An empty log still yields this fixed sentence rather than an empty string.
    EXPECT_EQ(log.report(), u"No errors recorded."_s);
    log.record(kErrorKindError, u"TypeError: x is undefined"_s, u"at f\nat g"_s, at(1));
    log.record(kErrorKindRejection, u"offline"_s, std::nullopt, at(2));
    // Entries are listed newest first as "[at] (kind) message", a stack on the lines after its
    // message, with a blank line between entries; the rejection kind prints as
    // "unhandledrejection".
    EXPECT_EQ(log.report(), u"[2026-12-15T10:02:00.000Z] (unhandledrejection) offline\n\n"
                            "[2026-12-15T10:01:00.000Z] (error) TypeError: x is undefined\n"
                            "at f\nat g"_s);
}

} // namespace
} // namespace vs::session::test
