// The workspace's rules as the session reads them: project links, the link
// data of a snapshot, the pseudo files, and the home screen's list.

#include "session/workspace.h"

#include "mspdi/reader.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vs::session {
namespace {

// The scheme and path prefix match without regard to case, while the id keeps its case. The org is
// read only from a lowercase org key, and an empty org counts as none. An id holds at most 64
// characters and no dot. The prefix is 27 characters, so the last case totals 541, over the 512
// limit even though the excess sits in the fragment.
TEST(ProjectLink, IsReadOnlyWhenWellFormed)
{
    const QString prefix = QStringLiteral("velmora-schedule://project/");
    const struct
    {
        const char *name;
        QString url;
        std::optional<ProjectLinkRequest> expected;
    } cases[] = {
        {"plain", prefix + QStringLiteral("abc"), ProjectLinkRequest{QStringLiteral("abc"), {}}},
        {"upper case", QStringLiteral("VELMORA-SCHEDULE://PROJECT/ABC?ORG=X"),
         ProjectLinkRequest{QStringLiteral("ABC"), {}}},
        {"slash, query and fragment", prefix + QStringLiteral("abc/?org=x1#gantt"),
         ProjectLinkRequest{QStringLiteral("abc"), QStringLiteral("x1")}},
        {"surrounding spaces", QStringLiteral("  ") + prefix + QStringLiteral("a_b-9?org=o "),
         ProjectLinkRequest{QStringLiteral("a_b-9"), QStringLiteral("o")}},
        {"an empty org", prefix + QStringLiteral("abc?org="),
         ProjectLinkRequest{QStringLiteral("abc"), {}}},
        {"a dotted org", prefix + QStringLiteral("abc?org=x.1"), std::nullopt},
        {"64 characters", prefix + QString(64, u'a'), ProjectLinkRequest{QString(64, u'a'), {}}},
        {"65 characters", prefix + QString(65, u'a'), std::nullopt},
        {"the bare prefix", prefix, std::nullopt},
        {"a path after the id", prefix + QStringLiteral("abc/tasks"), std::nullopt},
        {"a dot in the id", prefix + QStringLiteral("a.c"), std::nullopt},
        {"the verification return", QStringLiteral("velmora-schedule://captcha?t=1"), std::nullopt},
        {"over 512 characters", prefix + QStringLiteral("abc#") + QString(510, u'f'), std::nullopt},
    };
    // Each case compares the whole optional, so a wrongly accepted link fails as much as a wrong
    // id or org.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseProjectLink(c.url), c.expected);
    }
}

// Returns the top-level object. Text that does not parse to an object gives an empty object.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// A task is usable only if its uid is a whole number, or a string, and its taskId is non-empty. A
// single bad task, a tasks value that is not an array, or an answer that is not an object makes
// the whole link unusable.
TEST(WorkspaceLinkData, IsUnusableWhenATaskCannotBeTiedToItsRecord)
{
    // A UTC moment, so capturedAt below is written with milliseconds and a trailing Z.
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc());
    const struct
    {
        const char *name;
        QJsonValue answer;
        bool usable;
    } cases[] = {
        {"numbers as uids",
         json(R"({"tasks":[{"uid":1,"taskId":"t1"},{"uid":"2","taskId":"t2"}]})"), true},
        {"no tasks list", json(R"({"tasks":{}})"), false},
        {"a task without its id", json(R"({"tasks":[{"uid":1,"taskId":""}]})"), false},
        {"a fractional uid", json(R"({"tasks":[{"uid":1.5,"taskId":"t"}]})"), false},
        {"not an object", QJsonValue(QStringLiteral("tasks")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readWorkspaceLink(c.answer, QStringLiteral("p1"), now).has_value(), c.usable);
    }

    const auto link = readWorkspaceLink(
        json(R"({"projectId":"","tasks":[{"uid":3,"taskId":"t3","updateRevision":4,"epicId":"e1"}],
                 "fieldRights":{"project":true,"shared":false},
                 "fields":[{"slot":"Text1","definitionId":"d1"},{"slot":"Text2"}],
                 "fieldsLeftOut":["Cost","", "Owner"]})"),
        QStringLiteral("p1"), now);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->projectId, QStringLiteral("p1"))
        << "an empty id falls back to the one asked for";
    EXPECT_EQ(link->capturedAt, QStringLiteral("2026-12-16T09:00:00.000Z"));
    // The numeric uid 3 becomes the string "3", and updateRevision is kept as the double 4.0.
    EXPECT_EQ(link->tasks, (std::vector<TaskLink>{{QStringLiteral("3"), QStringLiteral("t3"), 4.0,
                                                   QStringLiteral("e1")}}));
    // A rights record lacking a field is dropped, but that does not make the link unusable.
    EXPECT_FALSE(link->fieldRights) << "a rights record missing a field is dropped";
    EXPECT_FALSE(link->fields) << "a fields list with a bad entry is dropped whole";
    // Empty names are dropped from the list of fields left out.
    EXPECT_EQ(link->fieldsLeftOut, (QStringList{QStringLiteral("Cost"), QStringLiteral("Owner")}));
    // What a recovery copy keeps reads back the same.
    EXPECT_EQ(readWorkspaceLink(toJson(*link), QStringLiteral("other"), now), link);
}

// The link must name the same set of UIDs as the plan: order is free, but nothing may be missing,
// extra or repeated.
TEST(WorkspaceLinkData, IsKeptOnlyWhenItNamesExactlyTheProjectsTasks)
{
    const std::string xml = R"(<Project xmlns="http://schemas.microsoft.com/project"><Tasks>
        <Task><UID>1</UID><ID>1</ID><Name>A</Name></Task>
        <Task><UID>2</UID><ID>2</ID><Name>B</Name></Task></Tasks></Project>)";
    const auto project = mspdi::readProject(xml);
    ASSERT_TRUE(project);
    // Builds a link holding only the given UIDs, each with taskId "t".
    const auto linkOf = [](std::initializer_list<const char *> uids) {
        WorkspaceLink link;
        for (const char *uid : uids)
            link.tasks.push_back({QString::fromLatin1(uid), QStringLiteral("t"), {}, {}});
        return link;
    };
    EXPECT_TRUE(linkFits(linkOf({"2", "1"}), *project));
    EXPECT_FALSE(linkFits(linkOf({"1"}), *project)) << "a task missing";
    EXPECT_FALSE(linkFits(linkOf({"1", "3"}), *project)) << "a task of another plan";
    EXPECT_FALSE(linkFits(linkOf({"1", "2", "2"}), *project)) << "one task twice";
}

// Characters that common file systems refuse are dropped and the gaps collapse to single spaces,
// with the ends trimmed. A name with nothing left gets a default name. The project id is
// percent-encoded into one path segment, and workspaceProjectId reverses that. Malformed escapes,
// a lone percent sign, or an empty id give no id.
TEST(WorkspaceFiles, AreNamedAfterTheProjectInWordsEveryFileSystemTakes)
{
    const struct
    {
        QString name;
        QString file;
    } cases[] = {
        {QStringLiteral("Harbour: phase 2"), QStringLiteral("Harbour phase 2.xml")},
        {QStringLiteral("///"), QStringLiteral("Velmora project.xml")},
        {QStringLiteral("  a\\b*?\"<>|c  d "), QStringLiteral("a b c d.xml")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(workspaceHandle(QStringLiteral("p 1/é"), c.name).name, c.file);
    }
    const host::FileHandle handle = workspaceHandle(QStringLiteral("p 1/é"), QStringLiteral("x"));
    EXPECT_EQ(handle.path, QStringLiteral("velmora-workspace://project/p%201%2F%C3%A9"));
    EXPECT_EQ(workspaceProjectId(handle.path), QStringLiteral("p 1/é"));
    EXPECT_EQ(workspaceProjectId(kWorkspacePrefix + QStringLiteral("%E2%28")), std::nullopt);
    EXPECT_EQ(workspaceProjectId(kWorkspacePrefix + QStringLiteral("50%")), std::nullopt);
    EXPECT_EQ(workspaceProjectId(kWorkspacePrefix), std::nullopt);
    // A blank baseline name falls back to Baseline.xml.
    EXPECT_EQ(baselineHandle(QStringLiteral("b1"), QStringLiteral(" ")).name,
              QStringLiteral("Baseline.xml"));
}

TEST(WorkspaceList, FiltersAndSortsAsTheHomeScreenShowsIt)
{
    // Id and name are the same text. A null updated value leaves updatedAt unset.
    const auto project = [](const char *name, const char *status, std::optional<qint64> tasks,
                            const char *updated) {
        WorkspaceProject p;
        p.id = QString::fromLatin1(name);
        p.name = QString::fromLatin1(name);
        p.status = QString::fromLatin1(status);
        p.taskCount = tasks;
        if (updated)
            p.updatedAt = QString::fromLatin1(updated);
        return p;
    };
    const std::vector<WorkspaceProject> projects{
        project("Plan 10", "ACTIVE", 5, "2026-12-01T10:00:00.000Z"),
        project("plan 9", "ON_HOLD", std::nullopt, nullptr),
        project("Annex", "ACTIVE", 40, "2026-12-10T10:00:00.000Z"),
        project("Zeta", "COMPLETED", 5, "2026-11-01T10:00:00.000Z"),
    };
    // Joins the filtered, sorted names so each case compares one string, and no match gives an
    // empty one.
    const auto names = [&](const QString &query, const QString &status, const QString &sort) {
        QStringList out;
        for (const WorkspaceProject &p : filterAndSortProjects(projects, query, status, sort))
            out << p.name;
        return out.join(QStringLiteral(", "));
    };
    // Name sorting ignores case and orders numbers by value, so plan 9 comes before Plan 10. The
    // updated and tasks sorts put the newest or largest first and a project lacking the value
    // last. The query matches without regard to case, and the status filter is exact except for
    // all.
    const struct
    {
        QString query, status, sort, expected;
    } cases[] = {
        {{},
         QStringLiteral("all"),
         QStringLiteral("name"),
         QStringLiteral("Annex, plan 9, Plan 10, Zeta")},
        {{},
         QStringLiteral("all"),
         QStringLiteral("nameDesc"),
         QStringLiteral("Zeta, Plan 10, plan 9, Annex")},
        {{},
         QStringLiteral("all"),
         QStringLiteral("updated"),
         QStringLiteral("Annex, Plan 10, Zeta, plan 9")},
        {{},
         QStringLiteral("all"),
         QStringLiteral("tasks"),
         QStringLiteral("Annex, Plan 10, Zeta, plan 9")},
        {QStringLiteral("PLAN"), QStringLiteral("all"), QStringLiteral("name"),
         QStringLiteral("plan 9, Plan 10")},
        {{}, QStringLiteral("ACTIVE"), QStringLiteral("name"), QStringLiteral("Annex, Plan 10")},
        {QStringLiteral("x"), QStringLiteral("COMPLETED"), QStringLiteral("name"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.query + u'/' + c.status + u'/' + c.sort).toStdString());
        EXPECT_EQ(names(c.query, c.status, c.sort), c.expected);
    }
    // The detail line joins the task count, singular for one, with the status in words. Without a
    // count only the status is shown.
    EXPECT_EQ(projectRowDetail(projects[0]), QStringLiteral("5 tasks · Active"));
    EXPECT_EQ(projectRowDetail(project("One", "ON_HOLD", 1, nullptr)),
              QStringLiteral("1 task · On hold"));
    EXPECT_EQ(projectRowDetail(projects[1]), QStringLiteral("On hold"));
}

} // namespace
} // namespace vs::session

namespace vs::session {
namespace {

// Addresses are split on newlines, semicolons and commas. The part inside the first angle brackets
// is taken and lowercased, and repeats and empty parts are dropped, keeping first occurrences in
// order.
TEST(Sharing, AddressesAreSplitCleanedAndKeptOnce)
{
    EXPECT_EQ(
        parseAddresses(QStringLiteral("ana@example.com\nAna <ANA@EXAMPLE.COM>; li@example.com,,")),
        (QStringList{QStringLiteral("ana@example.com"), QStringLiteral("li@example.com")}));
    EXPECT_EQ(parseAddresses(QStringLiteral(" \n , ; ")), QStringList());
    EXPECT_EQ(parseAddresses(QStringLiteral("Bo <bo@x.org> <other@x.org>")),
              QStringList{QStringLiteral("bo@x.org")})
        << "the first pair of angle brackets";
}

// The four counts are sent, added at once as existing accounts, held back as too many for now, and
// already having access. Zero counts are left out and plurals follow each count. A message with
// nothing sent yields Nothing was sent followed by that message.
TEST(Sharing, TheResultLineSaysWhatTheInvitationDid)
{
    const struct
    {
        Invitation invitation;
        QString line;
    } cases[] = {
        {{1, 0, 0, 0, {}}, QStringLiteral("1 invitation sent.")},
        {{2, 1, 0, 0, {}},
         QStringLiteral(
             "2 invitations sent. 1 already had an account and was added straight away.")},
        {{0, 2, 3, 1, {}},
         QStringLiteral("2 already had an account and were added straight away. 3 were not sent "
                        "yet: too many for now. 1 already had access.")},
        {{0, 0, 0, 0, QStringLiteral("Mail is not set up on this server.")},
         QStringLiteral("Nothing was sent. Mail is not set up on this server.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(invitationLine(c.invitation), c.line);
}

// Time left is rounded up to whole days, and anything up to now reads as today. For example 3600
// seconds gives one day, which is tomorrow, and 30 hours rounds up to 2 days.
TEST(Sharing, ALinksExpiryIsSaidInWholeDaysRoundedUp)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc());
    const struct
    {
        qint64 secondsLeft;
        QString words;
    } cases[] = {
        {-3600, QStringLiteral("today")},           {0, QStringLiteral("today")},
        {3600, QStringLiteral("tomorrow")},         {30 * 3600, QStringLiteral("in 2 days")},
        {30 * 86400, QStringLiteral("in 30 days")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(linkExpiryWords(now.addSecs(c.secondsLeft), now), c.words) << c.secondsLeft;
}

} // namespace
} // namespace vs::session
