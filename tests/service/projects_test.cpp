// Workspace projects of a running service, on SQLite and on PostgreSQL: the
// administrator's import, the project list, the plan and its snapshot with
// task links, epics and baselines, each scoped to the token's organisation.

#include "workspacefixture.h"

namespace vs::service::test {
namespace {

// The list is sorted by name ascending, and alder yard must still come before Harbour, so names
// compare without regard to case; by code point, H sorts before a.
TEST_P(Workspace, ListsOnlyTheOrganisationsProjectsByName)
{
    const QString alder = importPlan(plan(QStringLiteral("alder yard")), acme,
                                     {QStringLiteral("--status"), QStringLiteral("ON_HOLD")});
    // PAUSED is not an accepted status, so this import must fail and add nothing; the count of two
    // below checks that.
    EXPECT_FALSE(
        service.admin(QStringList{QStringLiteral("project"), QStringLiteral("import"),
                                  files.filePath(QStringLiteral("1.xml")), QStringLiteral("--org"),
                                  acme, QStringLiteral("--status"), QStringLiteral("PAUSED")}
                      + database));
    const Answer list
        = get(QStringLiteral("/api/projects?appContainers=hide&sortBy=name&sortDir=asc"),
              tokens[QStringLiteral("viewer")]);
    ASSERT_EQ(list.status, 200) << list.body.toStdString();
    ASSERT_TRUE(list.json.isArray());
    const QJsonArray projects = list.json.array();
    ASSERT_EQ(projects.size(), 2);
    EXPECT_EQ(projects[0][QStringLiteral("id")].toString(), alder);
    EXPECT_EQ(projects[0][QStringLiteral("status")].toString(), QStringLiteral("ON_HOLD"));
    EXPECT_EQ(projects[1][QStringLiteral("id")].toString(), harbour);
    const QJsonObject first = projects[1].toObject();
    EXPECT_EQ(first[QStringLiteral("name")].toString(), QStringLiteral("Harbour"));
    EXPECT_EQ(first[QStringLiteral("status")].toString(), QStringLiteral("ACTIVE"));
    // Harbour's task count comes back as a number, two for the fixture's plan.
    EXPECT_EQ(first[QStringLiteral("_count")][QStringLiteral("tasks")].toInt(), 2);
    const QString updated = first[QStringLiteral("updatedAt")].toString();
    // updatedAt must be UTC with a Z suffix and must parse with milliseconds.
    EXPECT_TRUE(updated.endsWith(u'Z')) << updated.toStdString();
    EXPECT_TRUE(QDateTime::fromString(updated, Qt::ISODateWithMs).isValid());

    // The other organisation's token sees only its own single project, quay, so none of acme's
    // projects show up in its list.
    const Answer other = get(QStringLiteral("/api/projects"), birchToken);
    ASSERT_EQ(other.status, 200);
    ASSERT_EQ(other.json.array().size(), 1);
    EXPECT_EQ(other.json.array()[0][QStringLiteral("id")].toString(), quay);
}

TEST_P(Workspace, AnotherOrganisationsProjectIsNotFoundAnywhere)
{
    // A baseline of quay is taken first so that the outsider's request for its frozen export at
    // the end has a real id to ask for.
    ASSERT_EQ(takeBaseline(birchToken, quay, QStringLiteral("Quay start")).status, 201);
    const QString quayBaseline = get(QStringLiteral("/api/baselines?projectId=") + quay, birchToken)
                                     .json.array()[0][QStringLiteral("id")]
                                     .toString();
    ASSERT_FALSE(quayBaseline.isEmpty());
    // Each route is tried for another organisation's project and for an id that exists nowhere,
    // and both must give the same 404 with an error string and no trace of the name, so the answer
    // does not reveal whether the project exists.
    for (const QString &project : {quay, QStringLiteral("prj_unknown")}) {
        const struct
        {
            QByteArray method;
            QString path;
        } calls[] = {
            {"GET", QStringLiteral("/api/projects/") + project + QStringLiteral("/mspdi")},
            {"GET",
             QStringLiteral("/api/projects/") + project + QStringLiteral("/schedule-snapshot")},
            {"GET", QStringLiteral("/api/baselines?projectId=") + project},
            {"GET", QStringLiteral("/api/epics?projectId=") + project},
            {"POST", QStringLiteral("/api/baselines")},
        };
        for (const auto &call : calls) {
            // Only the POST carries a body: a baseline request with a name that would otherwise be
            // accepted, so the 404 has to come from the project check.
            const QByteArray body
                = call.method == "POST"
                      ? QJsonDocument(QJsonObject{{QStringLiteral("projectId"), project},
                                                  {QStringLiteral("name"), QStringLiteral("x")}})
                            .toJson()
                      : QByteArray();
            const Answer answer
                = send(call.method, call.path, tokens[QStringLiteral("owner")], body);
            EXPECT_EQ(answer.status, 404) << call.path.toStdString();
            EXPECT_FALSE(answer.body.contains("Quay")) << call.path.toStdString();
            EXPECT_TRUE(answer.json.object().value(QStringLiteral("error")).isString());
        }
    }
    // Even an existing baseline's id is not found through another organisation's token.
    const Answer frozen
        = get(QStringLiteral("/api/baselines/") + quayBaseline + QStringLiteral("/mspdi"),
              tokens[QStringLiteral("owner")]);
    EXPECT_EQ(frozen.status, 404);
    EXPECT_FALSE(frozen.body.contains("Quay"));
}

TEST_P(Workspace, EveryCallNeedsAValidToken)
{
    const QString paths[] = {
        QStringLiteral("/api/projects"),
        QStringLiteral("/api/projects/") + harbour + QStringLiteral("/mspdi"),
        QStringLiteral("/api/projects/") + harbour + QStringLiteral("/schedule-snapshot"),
        QStringLiteral("/api/baselines?projectId=") + harbour,
        QStringLiteral("/api/epics?projectId=") + harbour,
    };
    // On every read route, both a missing token and an unknown one must get 401 with a Bearer
    // challenge and none of the project's content.
    for (const QString &path : paths)
        for (const QString &token : {QString(), QStringLiteral("not-a-token")}) {
            const Answer answer = get(path, token);
            EXPECT_EQ(answer.status, 401) << path.toStdString();
            EXPECT_TRUE(answer.header("WWW-Authenticate").startsWith("Bearer "));
            EXPECT_FALSE(answer.body.contains("Harbour"));
        }
}

TEST_P(Workspace, TheSnapshotLinksEveryTaskOfItsXml)
{
    // The epic covers task UID 7, so the links can be checked for which tasks carry an epic id.
    const QString epic
        = admin({QStringLiteral("epic"), QStringLiteral("add"), QStringLiteral("--project"),
                 harbour, QStringLiteral("--name"), QStringLiteral("Marine works"),
                 QStringLiteral("--tasks"), QStringLiteral("7")});
    ASSERT_FALSE(epic.isEmpty());
    // Every role may read the snapshot, but only owner, manager and member may edit fields, and
    // fieldRights.project must report exactly that.
    const struct
    {
        const char *role;
        bool editsFields;
    } roles[] = {{"owner", true},
                 {"manager", true},
                 {"member", true},
                 {"contributor", false},
                 {"viewer", false}};
    for (const auto &role : roles) {
        const Answer answer
            = get(QStringLiteral("/api/projects/") + harbour + QStringLiteral("/schedule-snapshot"),
                  tokens[QLatin1String(role.role)]);
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        const QJsonObject snapshot = answer.json.object();
        EXPECT_EQ(snapshot[QStringLiteral("projectId")].toString(), harbour);
        EXPECT_EQ(snapshot[QStringLiteral("projectName")].toString(), QStringLiteral("Harbour"));
        EXPECT_TRUE(QDateTime::fromString(snapshot[QStringLiteral("capturedAt")].toString(),
                                          Qt::ISODateWithMs)
                        .isValid());
        const QJsonObject rights = snapshot[QStringLiteral("fieldRights")].toObject();
        EXPECT_EQ(rights[QStringLiteral("project")].toBool(), role.editsFields) << role.role;
        EXPECT_TRUE(rights[QStringLiteral("shared")].isBool());
        EXPECT_TRUE(rights[QStringLiteral("sharedFieldIds")].isArray());
        EXPECT_FALSE(snapshot.contains(QStringLiteral("fieldsLeftOut")));

        // The links name exactly the tasks the XML holds, as the reader sees them.
        const auto read
            = mspdi::readProject(snapshot[QStringLiteral("xml")].toString().toStdString());
        ASSERT_TRUE(read.ok());
        QStringList xmlUids;
        for (const auto &task : read->tasks)
            xmlUids << QString::fromStdString(task->uid);
        QStringList linkUids;
        QSet<QString> taskIds;
        for (const QJsonValue &task : snapshot[QStringLiteral("tasks")].toArray()) {
            ASSERT_TRUE(task[QStringLiteral("uid")].isString());
            linkUids << task[QStringLiteral("uid")].toString();
            taskIds << task[QStringLiteral("taskId")].toString();
            // Freshly imported tasks are at revision 1.
            EXPECT_EQ(task[QStringLiteral("updateRevision")].toInt(), 1);
            // Only UID 7 is in the epic; every other task must carry a JSON null epicId, not an
            // empty string.
            const bool inEpic = task[QStringLiteral("uid")].toString() == QLatin1String("7");
            EXPECT_EQ(task[QStringLiteral("epicId")].toString(), inEpic ? epic : QString());
            EXPECT_EQ(task[QStringLiteral("epicId")].isNull(), !inEpic);
        }
        EXPECT_EQ(linkUids, xmlUids);
        // As many distinct, non-empty task ids as XML tasks, so no two links share an id.
        EXPECT_EQ(taskIds.size(), xmlUids.size());
        EXPECT_FALSE(taskIds.contains(QString()));

        const QJsonArray fields = snapshot[QStringLiteral("fields")].toArray();
        // The plan has exactly one custom field slot, and its definition id is filled in.
        ASSERT_EQ(fields.size(), 1);
        EXPECT_EQ(fields[0][QStringLiteral("slot")].toString(), QStringLiteral("Risk owner"));
        EXPECT_FALSE(fields[0][QStringLiteral("definitionId")].toString().isEmpty());
    }

    // The plain export is the same XML.
    const Answer xml = get(QStringLiteral("/api/projects/") + harbour + QStringLiteral("/mspdi"),
                           tokens[QStringLiteral("viewer")]);
    ASSERT_EQ(xml.status, 200);
    EXPECT_TRUE(xml.header("Content-Type").startsWith("application/xml"));
    EXPECT_TRUE(mspdi::readProject(xml.body.toStdString()).ok());
    EXPECT_TRUE(xml.body.contains("<Name>Harbour</Name>"));
}

TEST_P(Workspace, EpicsAreListedWithTheirColours)
{
    // Marine covers tasks 1 and 7 and has a colour; Paperwork has neither tasks nor a colour.
    const QString marine = admin(
        {QStringLiteral("epic"), QStringLiteral("add"), QStringLiteral("--project"), harbour,
         QStringLiteral("--name"), QStringLiteral("Marine"), QStringLiteral("--color"),
         QStringLiteral("#1f77b4"), QStringLiteral("--tasks"), QStringLiteral("1,7")});
    const QString plain
        = admin({QStringLiteral("epic"), QStringLiteral("add"), QStringLiteral("--project"),
                 harbour, QStringLiteral("--name"), QStringLiteral("Paperwork")});
    // An epic for a task the plan does not have, or a colour that is none, is refused.
    EXPECT_FALSE(service.admin(QStringList{QStringLiteral("epic"), QStringLiteral("add"),
                                           QStringLiteral("--project"), harbour,
                                           QStringLiteral("--name"), QStringLiteral("Ghost"),
                                           QStringLiteral("--tasks"), QStringLiteral("99")}
                               + database));
    EXPECT_FALSE(service.admin(QStringList{QStringLiteral("epic"), QStringLiteral("add"),
                                           QStringLiteral("--project"), harbour,
                                           QStringLiteral("--name"), QStringLiteral("Red"),
                                           QStringLiteral("--color"), QStringLiteral("red")}
                               + database));
    const Answer answer
        = get(QStringLiteral("/api/epics?projectId=") + harbour, tokens[QStringLiteral("viewer")]);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QJsonArray epics = answer.json.array();
    // Only the two accepted epics are listed, so the refused calls left nothing behind; a missing
    // colour comes back as JSON null.
    ASSERT_EQ(epics.size(), 2);
    EXPECT_EQ(epics[0].toObject(),
              (QJsonObject{{QStringLiteral("id"), marine},
                           {QStringLiteral("name"), QStringLiteral("Marine")},
                           {QStringLiteral("color"), QStringLiteral("#1f77b4")}}));
    EXPECT_EQ(epics[1].toObject(),
              (QJsonObject{{QStringLiteral("id"), plain},
                           {QStringLiteral("name"), QStringLiteral("Paperwork")},
                           {QStringLiteral("color"), QJsonValue()}}));
}

TEST_P(Workspace, ABaselineIsAFrozenCopyOnlyOwnersAndManagersTake)
{
    // The viewer's export is kept so it can be compared with the baseline's copy after the plan
    // changes.
    const QString before = QString::fromUtf8(
        get(QStringLiteral("/api/projects/") + harbour + QStringLiteral("/mspdi"),
            tokens[QStringLiteral("viewer")])
            .body);
    const Answer taken
        = takeBaseline(tokens[QStringLiteral("manager")], harbour, QStringLiteral("  Contract  "));
    ASSERT_EQ(taken.status, 201) << taken.body.toStdString();
    const QString id = taken.json[QStringLiteral("id")].toString();
    EXPECT_EQ(taken.json[QStringLiteral("name")].toString(), QStringLiteral("Contract"));
    EXPECT_TRUE(
        QDateTime::fromString(taken.json[QStringLiteral("takenAt")].toString(), Qt::ISODateWithMs)
            .isValid());

    // Maps each task UID to its link object from a fresh snapshot, so it can be called both before
    // and after the re-import.
    const auto taskLinks = [&] {
        QHash<QString, QJsonObject> byUid;
        for (const QJsonValue &task :
             get(QStringLiteral("/api/projects/") + harbour + QStringLiteral("/schedule-snapshot"),
                 tokens[QStringLiteral("viewer")])
                 .json[QStringLiteral("tasks")]
                 .toArray())
            byUid.insert(task[QStringLiteral("uid")].toString(), task.toObject());
        return byUid;
    };
    const auto linksBefore = taskLinks();

    // The plan changes in the service (a task added in front, one renamed);
    // the baseline keeps what it froze.
    const QString survey = QStringLiteral(
        "<Task><UID>9</UID><ID>1</ID><Name>Survey</Name><OutlineLevel>1</OutlineLevel>"
        "<Start>2027-02-22T08:00:00</Start><Finish>2027-02-26T17:00:00</Finish>"
        "<Duration>PT40H0M0S</Duration></Task>");
    // Importing with --project must update harbour in place and return the same id.
    ASSERT_EQ(importPlan(plan(QStringLiteral("Harbour"), QStringLiteral("Deck and rails"), survey),
                         acme, {QStringLiteral("--project"), harbour}),
              harbour);
    const Answer now = get(QStringLiteral("/api/projects/") + harbour + QStringLiteral("/mspdi"),
                           tokens[QStringLiteral("viewer")]);
    EXPECT_TRUE(now.body.contains("Deck and rails"));
    const Answer frozen = get(QStringLiteral("/api/baselines/") + id + QStringLiteral("/mspdi"),
                              tokens[QStringLiteral("viewer")]);
    ASSERT_EQ(frozen.status, 200);
    // The frozen copy must be byte for byte the export taken before the change, and a header marks
    // that its task links were recorded.
    EXPECT_EQ(QString::fromUtf8(frozen.body), before);
    EXPECT_EQ(frozen.header("X-Velmora-Baseline-Links"), "recorded");
    EXPECT_TRUE(frozen.header("Content-Type").startsWith("application/xml"));

    // Kept tasks keep their service ids; only the changed one goes up a revision.
    const auto linksAfter = taskLinks();
    // There are three tasks now. UIDs linked before must keep their taskId, while UID 9 is new and
    // only needs a non-empty one.
    ASSERT_EQ(linksAfter.size(), 3);
    const struct
    {
        const char *uid;
        int revision;
    } revisions[] = {{"1", 1}, {"7", 2}, {"9", 1}};
    for (const auto &r : revisions) {
        const QJsonObject link = linksAfter.value(QLatin1String(r.uid));
        EXPECT_EQ(link[QStringLiteral("updateRevision")].toInt(), r.revision) << r.uid;
        if (linksBefore.contains(QLatin1String(r.uid)))
            EXPECT_EQ(link[QStringLiteral("taskId")],
                      linksBefore.value(QLatin1String(r.uid))[QStringLiteral("taskId")])
                << r.uid;
        else
            EXPECT_FALSE(link[QStringLiteral("taskId")].toString().isEmpty());
    }

    const struct
    {
        const char *role;
        QString name;
        int status;
    } cases[] = {
        {"member", QStringLiteral("Mine"), 403}, {"contributor", QStringLiteral("Mine"), 403},
        {"viewer", QStringLiteral("Mine"), 403}, {"owner", QStringLiteral("   "), 400},
        {"owner", QString(121, u'n'), 400},      {"owner", QString(120, u'n'), 201},
    };
    for (const auto &c : cases) {
        const Answer answer = takeBaseline(tokens[QLatin1String(c.role)], harbour, c.name);
        EXPECT_EQ(answer.status, c.status) << c.role << " " << c.name.size();
        if (c.status == 403)
            EXPECT_EQ(answer.json[QStringLiteral("error")].toString(),
                      QStringLiteral("Only an owner or a manager can take a baseline of this "
                                     "project."));
        if (c.status == 400)
            EXPECT_FALSE(answer.json[QStringLiteral("error")].toString().isEmpty());
    }

    // A contributor may list baselines though not take them. There are two, and the contract is
    // expected second, after the 120-character one taken later.
    const Answer list = get(QStringLiteral("/api/baselines?projectId=") + harbour,
                            tokens[QStringLiteral("contributor")]);
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.json.array().size(), 2);
    const QJsonObject contract = list.json.array()[1].toObject();
    EXPECT_EQ(contract[QStringLiteral("id")].toString(), id);
    EXPECT_EQ(contract[QStringLiteral("name")].toString(), QStringLiteral("Contract"));
    // takenBy.name must equal the manager token's email.
    EXPECT_EQ(contract[QStringLiteral("takenBy")][QStringLiteral("name")].toString(),
              tokenEmail[tokens[QStringLiteral("manager")]]);
}

TEST_P(Workspace, TheAdministratorImportsAPlanAndRefusesABrokenFile)
{
    // The name: --name, else the plan's own, else the file's.
    const QString named = importPlan(plan(QStringLiteral("Inner")), acme,
                                     {QStringLiteral("--name"), QStringLiteral("Outer")});
    const QString titled = importPlan(plan(QStringLiteral("Inner")), acme);
    // With no name in the plan, the expected project name is fileCount as text, the name of the
    // file the fixture wrote.
    const QString untitled = importPlan(plan(QString()), acme);
    QStringList lines
        = admin({QStringLiteral("project"), QStringLiteral("list"), QStringLiteral("--org"), acme})
              .split(u'\n');
    // Both sides are sorted, so the order of the listing does not matter to the check.
    lines.sort();
    QStringList expected{harbour + QStringLiteral("\tHarbour"), named + QStringLiteral("\tOuter"),
                         titled + QStringLiteral("\tInner"),
                         untitled + u'\t' + QString::number(fileCount)};
    expected.sort();
    EXPECT_EQ(lines.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    // Project ids are 1 to 64 letters, digits, underscores or dashes.
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    EXPECT_TRUE(idPattern.match(named).hasMatch()) << named.toStdString();

    const struct
    {
        QByteArray bytes;
        const char *what;
    } broken[] = {{"this is no XML at all", "text"},
                  {"<Project xmlns=\"http://schemas.microsoft.com/project\"><Tasks>", "cut short"}};
    // Each broken file is imported by running the service program directly, so its exit code,
    // stdout and stderr can be checked separately; stderr must start with the fixed message that
    // the file could not be read.
    for (const auto &c : broken) {
        const QString file = files.filePath(QStringLiteral("broken.xml"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        QProcess process;
        process.start(vs::test::serviceProgram(),
                      QStringList{QStringLiteral("admin"), QStringLiteral("--data"),
                                  service.dataFolder(), QStringLiteral("project"),
                                  QStringLiteral("import"), file, QStringLiteral("--org"), acme}
                          + database);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_NE(process.exitCode(), 0) << c.what;
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << c.what;
        EXPECT_TRUE(process.readAllStandardError().startsWith(
            "This file could not be read as Microsoft Project XML"))
            << c.what;
    }
    // Still four projects, harbour plus the three imported above, so the failed imports added
    // none.
    EXPECT_EQ(
        admin({QStringLiteral("project"), QStringLiteral("list"), QStringLiteral("--org"), acme})
            .split(u'\n')
            .size(),
        4);
}

TEST_P(Workspace, TheProjectPageShowsThePlanToASignedInBrowser)
{
    // The plan name holds markup and an ampersand, to check that the page escapes it.
    const QString hostile = QStringLiteral("<script>alert(1)</script> & Co");
    const QString project = importPlan(plan(hostile), acme);
    const QString pagePath = QStringLiteral("/projects/") + project + QStringLiteral("?view=gantt");

    // Not signed in: to the sign-in page, and back after it.
    const Answer away = get(pagePath, {});
    ASSERT_EQ(away.status, 302);
    const QUrl signIn(QString::fromUtf8(away.header("Location")));
    EXPECT_EQ(signIn.path(), QStringLiteral("/signin"));
    // The redirect carries the page path, query included, in next, and it must decode back to
    // exactly that path.
    EXPECT_EQ(QUrlQuery(signIn).queryItemValue(QStringLiteral("next"), QUrl::FullyDecoded),
              pagePath);
    const Answer form = get(QString::fromUtf8(away.header("Location")), {});
    ASSERT_EQ(form.status, 200);
    const QString email = tokenEmail[tokens[QStringLiteral("viewer")]];
    // Posts a sign-in page's form back, as a browser does.
    const auto post = [&](const Answer &formPage, const QString &password) {
        static const QRegularExpression hidden(
            QStringLiteral("<input type=\"hidden\" name=\"([a-z_]+)\" value=\"([^\"]*)\">"));
        QUrlQuery body;
        const auto add = [&](const QString &key, const QString &value) {
            body.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        };
        for (auto match = hidden.globalMatch(QString::fromUtf8(formPage.body)); match.hasNext();) {
            const auto m = match.next();
            add(m.captured(1), m.captured(2).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
        }
        add(QStringLiteral("email"), email);
        add(QStringLiteral("password"), password);
        return send("POST", QStringLiteral("/signin"), {}, body.query(QUrl::FullyEncoded).toUtf8(),
                    "application/x-www-form-urlencoded");
    };
    const Answer wrong = post(form, QStringLiteral("not the password"));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(get(pagePath, {}).status, 302) << "a wrong password starts no session";
    // The refused attempt's page is reused for the right password, so a form returned after a
    // failure must still carry working hidden fields.
    const Answer right = post(wrong, QStringLiteral("a long enough password"));
    ASSERT_EQ(right.status, 302) << right.body.toStdString();
    EXPECT_EQ(right.header("Location"), pagePath.toUtf8());

    // No token is passed here, so the page can only be shown through the session the sign-in
    // started.
    const Answer shown = get(pagePath, {});
    ASSERT_EQ(shown.status, 200) << shown.body.toStdString();
    EXPECT_TRUE(shown.header("Content-Type").startsWith("text/html"));
    // No raw script tag may appear; the name shows up only HTML-escaped.
    EXPECT_FALSE(shown.body.contains("<script>"));
    EXPECT_TRUE(shown.body.contains(hostile.toHtmlEscaped().toUtf8()));
    // The page carries an open link on a custom scheme, with the project id and the organisation
    // in its query.
    EXPECT_TRUE(shown.body.contains(
        (QStringLiteral("<a class=\"open\" href=\"velmora-schedule://project/") + project
         + QStringLiteral("?org=") + acme + QStringLiteral("\">Open in Velmora Schedule</a>"))
            .toUtf8()));
    // The plan is drawn as SVG, with a task label from the plan.
    EXPECT_TRUE(shown.body.contains("<svg "));
    EXPECT_TRUE(shown.body.contains(">Piles</text>"));

    // Another organisation's project, and one that does not exist, are not found.
    for (const QString &other : {quay, QStringLiteral("prj_unknown")}) {
        const Answer answer = get(QStringLiteral("/projects/") + other, {});
        EXPECT_EQ(answer.status, 404);
        EXPECT_FALSE(answer.body.contains("Quay"));
    }

    // The sign-in page sends nobody to another site afterwards.
    const Answer elsewhere = get(QStringLiteral("/signin?next=https%3A%2F%2Fevil.example%2F"), {});
    EXPECT_FALSE(elsewhere.body.contains("evil.example"));
}

// Each test runs once per database and is named Sqlite or Postgres in the test ids.
INSTANTIATE_TEST_SUITE_P(Databases,
                         Workspace,
                         ::testing::Values(Database::Sqlite, Database::Postgres),
                         [](const auto &info) {
                             return info.param == Database::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
} // namespace vs::service::test
