/*
 * Tests the host's persisted store of preferences and recent files through the page's commands,
 * and checks the exact bytes written to schedule.json in the configuration folder. Each test runs
 * over fresh temporary folders. restart() builds a new host over the same file, which is how
 * persistence and load-time handling are checked. Recent entries are accepted only for files
 * granted in the current run, so the entry helper first delivers and takes a pending open for the
 * path. Broken or oddly shaped files are written to disk directly to check what loading keeps,
 * drops or sets aside.
 */
#include "support.h"

#include "host/files.h"
#include "host/hoststate.h"
#include "host/store.h"

#include <QJsonArray>

namespace vs::host::test {
namespace {

class StoreFile : public HostTest
{
protected:
    QString storePath() const
    {
        return m_locations.configFolder + QStringLiteral("/schedule.json");
    }

    // A granted file and its recent entry as the page sends it.
    QJsonObject entry(const QString &name, const QString &openedAt)
    {
        // The grant comes from delivering the path as an open and then taking pending opens, as
        // the page would. Without it, recent_add refuses the entry.
        const QString path = makeDoc(name);
        deliver(state(), {path});
        call("take_pending_opens");
        return {{QStringLiteral("path"), path},
                {QStringLiteral("name"), name},
                {QStringLiteral("openedAt"), openedAt}};
    }

    Answer add(const QJsonObject &file)
    {
        return call("recent_add", {{QStringLiteral("file"), file}});
    }
    Answer set(const QString &key, const QString &value)
    {
        return call("store_set", {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
    }
    Answer get(const QString &key) { return call("store_get", {{QStringLiteral("key"), key}}); }
};

// The null JSON value that commands with no result answer on success.
const QJsonValue kNull(QJsonValue::Null);

TEST_F(StoreFile, TheFileIsWrittenExactly)
{
    QJsonObject plan
        = entry(QStringLiteral("Plan.xml"), QStringLiteral("2024-05-01T09:00:00.000Z"));
    // location is kept in the written entry, while bookmark does not appear in the expected file
    // below.
    plan.insert(QStringLiteral("location"), QStringLiteral("work / docs"));
    plan.insert(QStringLiteral("bookmark"), QStringLiteral("cGFnZSBzZW50IHRoaXM="));
    expectValue(add(plan), kNull);
    expectValue(add(entry(QStringLiteral("Other \"quoted\".xml"),
                          QStringLiteral("2024-05-02T10:30:00.000Z"))),
                kNull);
    expectValue(set(QStringLiteral("gridPaneWidth"), QStringLiteral("420")), kNull);
    expectValue(set(QStringLiteral("autosaveProjectXml"), QStringLiteral("true")), kNull);
    expectValue(set(QStringLiteral("Zeta"), QStringLiteral("caf\u00E9\n")), kNull);

    // The expected layout uses two-space indentation. Prefs keys are sorted by byte, so uppercase
    // Zeta comes before lowercase keys. Recent is newest first, with keys in path, name, openedAt,
    // location order. Quotes and the newline are escaped, and there is no trailing newline.
    const QByteArray expected = QStringLiteral("{\n"
                                               "  \"prefs\": {\n"
                                               "    \"Zeta\": \"caf\u00E9\\n\",\n"
                                               "    \"autosaveProjectXml\": \"true\",\n"
                                               "    \"gridPaneWidth\": \"420\"\n"
                                               "  },\n"
                                               "  \"recent\": [\n"
                                               "    {\n"
                                               "      \"path\": \"%1/Other \\\"quoted\\\".xml\",\n"
                                               "      \"name\": \"Other \\\"quoted\\\".xml\",\n"
                                               "      \"openedAt\": \"2024-05-02T10:30:00.000Z\"\n"
                                               "    },\n"
                                               "    {\n"
                                               "      \"path\": \"%1/Plan.xml\",\n"
                                               "      \"name\": \"Plan.xml\",\n"
                                               "      \"openedAt\": \"2024-05-01T09:00:00.000Z\",\n"
                                               "      \"location\": \"work / docs\"\n"
                                               "    }\n"
                                               "  ]\n"
                                               "}")
                                    .arg(m_docs)
                                    .toUtf8();
    EXPECT_EQ(readBytes(storePath()).toStdString(), expected.toStdString());
    // Only schedule.json is in the folder afterwards, so writing leaves no temporary or extra file
    // behind.
    EXPECT_EQ(folderEntries(m_locations.configFolder),
              QStringList{QStringLiteral("schedule.json")});
}

TEST_F(StoreFile, AnEmptyStoreIsWrittenWithEmptyBrackets)
{
    // Removing a path that is not there still rewrites the file.
    expectValue(call("recent_remove", {{QStringLiteral("path"), QStringLiteral("/nowhere.xml")}}),
                kNull);
    // An empty store still writes both keys, with empty braces and brackets kept on their key's
    // line.
    EXPECT_EQ(readBytes(storePath()), "{\n  \"prefs\": {},\n  \"recent\": []\n}");
}

TEST_F(StoreFile, TheRecentList)
{
    const QJsonObject first
        = entry(QStringLiteral("First.xml"), QStringLiteral("2024-01-01T00:00:00.000Z"));
    expectValue(add(first), kNull);
    // Twelve entries in all: First, then File 2 to File 12. The day is padded to two digits, so i
    // = 2 gives day 02.
    for (int i = 2; i <= 12; ++i)
        expectValue(
            add(entry(QStringLiteral("File %1.xml").arg(i),
                      QStringLiteral("2024-01-%1T00:00:00.000Z").arg(i, 2, 10, QLatin1Char('0')))),
            kNull);
    // Twelve fit without anything being dropped.
    EXPECT_EQ(call("recent_list").json().toArray().size(), 12);

    // Adding the same path again moves it to the front with the newer time.
    QJsonObject again = first;
    again.insert(QStringLiteral("openedAt"), QStringLiteral("2024-02-01T00:00:00.000Z"));
    // Re-adding a path already listed keeps the count at 12 rather than storing a duplicate.
    expectValue(add(again), kNull);
    QJsonArray list = call("recent_list").json().toArray();
    ASSERT_EQ(list.size(), 12);
    EXPECT_EQ(list.at(0).toObject(), again);
    EXPECT_EQ(list.at(1).toObject().value(QStringLiteral("name")), QStringLiteral("File 12.xml"));

    // A thirteenth distinct file drops the oldest.
    expectValue(
        add(entry(QStringLiteral("Thirteenth.xml"), QStringLiteral("2024-03-01T00:00:00.000Z"))),
        kNull);
    list = call("recent_list").json().toArray();
    ASSERT_EQ(list.size(), 12);
    EXPECT_EQ(list.at(0).toObject().value(QStringLiteral("name")),
              QStringLiteral("Thirteenth.xml"));
    // Trace: after the re-add the order is First, File 12 … File 2. Adding Thirteenth puts it in
    // front and drops File 2 from the tail, leaving File 3 at index 11.
    EXPECT_EQ(list.at(11).toObject().value(QStringLiteral("name")), QStringLiteral("File 3.xml"));

    // Removal compares the text exactly.
    expectValue(
        call("recent_remove", {{QStringLiteral("path"), doc(QStringLiteral("./Thirteenth.xml"))}}),
        kNull);
    // The ./ form names the same file but is different text, so nothing was removed.
    EXPECT_EQ(call("recent_list").json().toArray().size(), 12);
    expectValue(
        call("recent_remove", {{QStringLiteral("path"), doc(QStringLiteral("Thirteenth.xml"))}}),
        kNull);
    // The exact text matches, so one entry goes.
    EXPECT_EQ(call("recent_list").json().toArray().size(), 11);
}

TEST_F(StoreFile, OnlyThisRunsGrantsMayAddToRecent)
{
    const QString refused
        = QStringLiteral("Only a file opened through the app can be added to Recent.");
    const QJsonObject stranger{
        {QStringLiteral("path"), makeDoc(QStringLiteral("Stranger.xml"))},
        {QStringLiteral("name"), QStringLiteral("Stranger.xml")},
        {QStringLiteral("openedAt"), QStringLiteral("2024-01-01T00:00:00.000Z")}};
    // The file exists on disk but was never opened through the app, so recent_add answers this
    // exact error.
    expectError(add(stranger), refused);

    // In the list from an earlier run, but not opened in this one.
    const QJsonObject plan
        = entry(QStringLiteral("Plan.xml"), QStringLiteral("2024-01-01T00:00:00.000Z"));
    expectValue(add(plan), kNull);
    // The new host has no grants from this run, so the same entry is refused even though it was
    // accepted before the restart.
    restart();
    expectError(add(plan), refused);
}

TEST_F(StoreFile, BookmarksAreTheHostsAlone)
{
    QJsonObject plan
        = entry(QStringLiteral("Plan.xml"), QStringLiteral("2024-01-01T00:00:00.000Z"));
    // Both fields come from the page. The stored entry keeps neither, and a null location is
    // dropped rather than stored as null.
    plan.insert(QStringLiteral("bookmark"), QStringLiteral("ZnJvbSB0aGUgcGFnZQ=="));
    plan.insert(QStringLiteral("location"), kNull);
    expectValue(add(plan), kNull);
    const QJsonObject stored = call("recent_list").json().toArray().at(0).toObject();
    EXPECT_FALSE(stored.contains(QStringLiteral("bookmark")));
    EXPECT_FALSE(stored.contains(QStringLiteral("location")));
}

TEST_F(StoreFile, PreferencesSurviveARestart)
{
    // A key that was never set answers null, not an error.
    expectValue(get(QStringLiteral("installId")), kNull);
    expectValue(set(QStringLiteral("installId"), QStringLiteral("abc")), kNull);
    // The second set replaces the first, and the restarted host reads the last value back from the
    // file.
    expectValue(set(QStringLiteral("installId"), QStringLiteral("def")), kNull);
    restart();
    expectValue(get(QStringLiteral("installId")), QStringLiteral("def"));
}

TEST_F(StoreFile, ValuesThatAreNotTextAreKeptButNotAnswered)
{
    // Prefs holding objects, numbers, booleans and null, plus an unknown top-level key, still load
    // as a valid store.
    writeBytes(
        storePath(),
        R"({"prefs": {"gridColumnWidths": {"name": 240, "duration": 80.5}, "count": 7, "big": 18446744073709551615, "flag": true, "none": null}, "recent": [], "later": "ignored"})");
    restart();
    // store_get answers null for each value that is not a string.
    for (const char *key : {"gridColumnWidths", "count", "big", "flag", "none"})
        expectValue(get(QString::fromLatin1(key)), kNull);
    expectValue(set(QStringLiteral("count"), QStringLiteral("8")), kNull);
    // After one change, the values that are not text are written back unchanged. Keys are sorted
    // inside the nested object too. The integer too large for a signed 64-bit value keeps all its
    // digits. The unknown top-level key is not written.
    EXPECT_EQ(readBytes(storePath()).toStdString(), "{\n"
                                                    "  \"prefs\": {\n"
                                                    "    \"big\": 18446744073709551615,\n"
                                                    "    \"count\": \"8\",\n"
                                                    "    \"flag\": true,\n"
                                                    "    \"gridColumnWidths\": {\n"
                                                    "      \"duration\": 80.5,\n"
                                                    "      \"name\": 240\n"
                                                    "    },\n"
                                                    "    \"none\": null\n"
                                                    "  },\n"
                                                    "  \"recent\": []\n"
                                                    "}");
}

TEST_F(StoreFile, ABrokenStoreStartsEmptyAndIsSetAside)
{
    // Each text is rejected as a whole: cut-off JSON, a top level that is not an object, a recent
    // entry missing openedAt or with a numeric one, a duplicate key in an entry or at top level,
    // prefs that is not an object, recent that is not an array, a location that is neither text
    // nor null, and invalid UTF-8.
    const char *broken[] = {
        "{\"prefs\": {\"a\": \"b\"}, \"recent\": [",
        "[]",
        "\"text\"",
        R"({"prefs": {"a": "b"}, "recent": [{"path": "/p.xml", "name": "p.xml"}]})",
        R"({"prefs": {"a": "b"}, "recent": [{"path": "/p.xml", "name": "p.xml", "openedAt": 5}]})",
        R"({"prefs": {"a": "b"}, "recent": [{"path": "/p.xml", "path": "/q.xml", "name": "p.xml", "openedAt": "t"}]})",
        R"({"prefs": {"a": "b"}, "prefs": {"a": "c"}, "recent": []})",
        R"({"prefs": ["a"], "recent": []})",
        R"({"prefs": null, "recent": []})",
        R"({"prefs": {"a": "b"}, "recent": {}})",
        R"({"prefs": {"a": "b"}, "recent": [{"path": "/p.xml", "name": "p.xml", "openedAt": "t", "location": 1}]})",
        "{\"prefs\": {\"a\": \"\xff\"}, \"recent\": []}",
    };
    for (const char *text : broken) {
        SCOPED_TRACE(text);
        writeBytes(storePath(), text);
        // Removes the previous case's set-aside copy so the check below sees only this case's
        // bytes.
        QFile::remove(storePath() + QStringLiteral(".broken"));
        restart();
        expectValue(get(QStringLiteral("a")), kNull);
        expectValue(call("recent_list"), QJsonArray());
        // Left in place until the next change, then kept aside.
        EXPECT_EQ(readBytes(storePath()), QByteArray(text));
        expectValue(set(QStringLiteral("x"), QStringLiteral("y")), kNull);
        // The first write keeps the broken bytes in a .broken file beside the store, then writes
        // the new contents in place.
        EXPECT_EQ(readBytes(storePath() + QStringLiteral(".broken")), QByteArray(text));
        EXPECT_EQ(readBytes(storePath()),
                  "{\n  \"prefs\": {\n    \"x\": \"y\"\n  },\n  \"recent\": []\n}");
    }
}

TEST_F(StoreFile, DuplicatesInsidePreferencesAreNotAFault)
{
    // Unlike duplicates at top level or inside an entry, a repeated pref key is accepted and the
    // last value wins. Unknown entry keys and a null location are left out of the listed entry.
    writeBytes(
        storePath(),
        R"({"prefs": {"a": "first", "a": "second"}, "recent": [{"path": "/p.xml", "name": "p.xml", "openedAt": "t", "extra": 1, "location": null}]})");
    restart();
    expectValue(get(QStringLiteral("a")), QStringLiteral("second"));
    expectValue(call("recent_list"),
                QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("/p.xml")},
                                       {QStringLiteral("name"), QStringLiteral("p.xml")},
                                       {QStringLiteral("openedAt"), QStringLiteral("t")}}});
}

TEST_F(StoreFile, WithoutAConfigurationFolderTheStoreLivesInTheTemporaryFolder)
{
    // An empty Locations has no configuration folder, so the path falls back to a folder under the
    // system temporary folder.
    EXPECT_EQ(Store::filePathFor(Locations{}),
              QDir::tempPath() + QStringLiteral("/velmora-schedule/schedule.json"));
    EXPECT_EQ(Store::filePathFor(m_locations), storePath());
}

} // namespace
} // namespace vs::host::test
