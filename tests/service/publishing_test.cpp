// Publishing into the workspace and templates against a running service: an
// upload waits as a job of its organisation and user, its import makes a
// project; templates list, instantiate on a start date and save; every role
// and every other organisation's id refused.

#include "workspacefixture.h"

#include "model/dates.h"

namespace vs::service::test {
namespace {

// Fixture helpers that build requests to the service on top of the Workspace fixture's send and
// get; the suite is parameterised, so each test below runs once per database.
class Publishing : public Workspace
{
public:
    // Wraps `bytes` as the one part of a multipart body. The default content type declares the
    // same boundary, b0und, that the body is written with; the refusal cases change `field` or
    // `contentType` so that they no longer match.
    Answer upload(const QString &token,
                  const QByteArray &bytes,
                  const QByteArray &field = "file",
                  const QByteArray &contentType = "multipart/form-data; boundary=b0und")
    {
        // Each part starts with `--b0und` and CRLF, headers end with a blank line, and the closing
        // delimiter carries a trailing `--`.
        const QByteArray body = "--b0und\r\nContent-Disposition: form-data; name=\"" + field
                                + "\"; filename=\"site plan.xml\"\r\n"
                                  "Content-Type: application/octet-stream\r\n\r\n"
                                + bytes + "\r\n--b0und--\r\n";
        return send("POST", QStringLiteral("/api/migrations/upload"), token, body, contentType);
    }

    // The job id is appended to the path as it is, and the body is an empty JSON object.
    Answer import(const QString &token, const QString &job)
    {
        return send("POST", QStringLiteral("/api/migrations/") + job + QStringLiteral("/import"),
                    token, "{}");
    }

    // The template id goes into the path, and the name and start date go in the JSON body.
    Answer instantiate(const QString &token, const QString &id, const QJsonObject &body)
    {
        return send("POST", QStringLiteral("/api/templates/") + id + QStringLiteral("/instantiate"),
                    token, QJsonDocument(body).toJson());
    }

    // Searches the template list by id and returns an empty object when nothing matches, so
    // callers can test isEmpty. It uses EXPECT rather than ASSERT because gtest's ASSERT macros
    // can only be used in functions that return void.
    QJsonObject templateNamed(const QString &token, const QString &id)
    {
        const Answer list = get(QStringLiteral("/api/templates"), token);
        EXPECT_EQ(list.status, 200);
        for (const QJsonValue &entry : list.json.array())
            if (entry[QStringLiteral("id")].toString() == id)
                return entry.toObject();
        return {};
    }
};

TEST_P(Publishing, AnUploadIsImportedOnceAsAProjectOfTheOrganisation)
{
    // The member uploads, then imports the job under the same user, which the next test requires.
    const Answer uploaded = upload(tokens[QStringLiteral("member")], plan(QStringLiteral("Pier")));
    ASSERT_EQ(uploaded.status, 201) << uploaded.body.toStdString();
    const QString job = uploaded.json[QStringLiteral("jobId")].toString();
    ASSERT_FALSE(job.isEmpty());

    const Answer imported = import(tokens[QStringLiteral("member")], job);
    ASSERT_EQ(imported.status, 201) << imported.body.toStdString();
    const QString project = imported.json[QStringLiteral("projectId")].toString();
    // The plan built for "Pier" is expected to become exactly two created tasks.
    EXPECT_EQ(
        imported.json[QStringLiteral("result")][QStringLiteral("created")][QStringLiteral("tasks")]
            .toInt(),
        2);
    // A viewer of the same organisation may read the export even though viewers cannot create
    // projects.
    const Answer xml = get(QStringLiteral("/api/projects/") + project + QStringLiteral("/mspdi"),
                           tokens[QStringLiteral("viewer")]);
    ASSERT_EQ(xml.status, 200);
    EXPECT_TRUE(xml.body.contains("<Name>Piles</Name>"));
    // The `||` keeps `listed` true once a matching id and name have been seen, so later entries
    // cannot reset it.
    bool listed = false;
    for (const QJsonValue &entry :
         get(QStringLiteral("/api/projects"), tokens[QStringLiteral("owner")]).json.array())
        listed = listed
                 || (entry[QStringLiteral("id")].toString() == project
                     && entry[QStringLiteral("name")].toString() == QLatin1String("Pier"));
    EXPECT_TRUE(listed);
    // Another organisation gets 404 rather than 403 for a project that exists.
    EXPECT_EQ(get(QStringLiteral("/api/projects/") + project + QStringLiteral("/mspdi"), birchToken)
                  .status,
              404);

    // A job is used once.
    const Answer again = import(tokens[QStringLiteral("member")], job);
    // A consumed job looks the same as a job that never existed.
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.json[QStringLiteral("code")].toString(), QLatin1String("JOB_NOT_FOUND"));
}

TEST_P(Publishing, AJobIsOnlyItsUploadersToImport)
{
    const QString job = upload(tokens[QStringLiteral("owner")], plan(QStringLiteral("Pier")))
                            .json[QStringLiteral("jobId")]
                            .toString();
    ASSERT_FALSE(job.isEmpty());
    // Another organisation and another user of the same one find no such job,
    // and their attempts do not use it up.
    for (const QString &token : {birchToken, tokens[QStringLiteral("manager")]})
        EXPECT_EQ(import(token, job).status, 404);
    // Both earlier 404s came before this call, so a refused attempt leaves the job importable.
    EXPECT_EQ(import(tokens[QStringLiteral("owner")], job).status, 201);
}

TEST_P(Publishing, UploadsAreRefusedWithASentence)
{
    // One refusal per row: who sends the upload, how the form is bent, and the status and error
    // code expected.
    struct Case
    {
        const char *what;
        QString role;
        QByteArray bytes;
        QByteArray field;
        QByteArray contentType;
        int status;
        const char *code;
    };
    const QByteArray good = plan(QStringLiteral("Pier"));
    const QByteArray multipart = "multipart/form-data; boundary=b0und";
    const Case cases[] = {
        {"viewer", QStringLiteral("viewer"), good, "file", multipart, 403, "PROJECT_CREATE_DENIED"},
        {"contributor", QStringLiteral("contributor"), good, "file", multipart, 403,
         "PROJECT_CREATE_DENIED"},
        {"not a form", QStringLiteral("member"), good, "file", "application/xml", 400,
         "INVALID_UPLOAD"},
        {"no file field", QStringLiteral("member"), good, "upload", multipart, 400,
         "INVALID_UPLOAD"},
        {"empty file", QStringLiteral("member"), {}, "file", multipart, 400, "EMPTY_FILE"},
        {"a spreadsheet", QStringLiteral("member"), "PK\x03\x04 not a plan", "file", multipart, 422,
         "UNREADABLE_PLAN"},
        {"broken XML", QStringLiteral("member"), good.left(good.size() / 2), "file", multipart, 422,
         "UNREADABLE_PLAN"},
    };
    for (const Case &test : cases) {
        const Answer answer = upload(tokens[test.role], test.bytes, test.field, test.contentType);
        EXPECT_EQ(answer.status, test.status) << test.what;
        EXPECT_EQ(answer.json[QStringLiteral("code")].toString(), QLatin1String(test.code))
            << test.what;
        // Each refusal carries an `error` text that ends with a full stop.
        EXPECT_TRUE(answer.json[QStringLiteral("error")].toString().endsWith(u'.'))
            << test.what << ": " << answer.body.toStdString();
    }
    // A refused role cannot import someone else's job either.
    const QString job
        = upload(tokens[QStringLiteral("member")], good).json[QStringLiteral("jobId")].toString();
    // 403, not the 404 a manager gets in the test above: the role refusal is given before the
    // job's owner is checked.
    EXPECT_EQ(import(tokens[QStringLiteral("viewer")], job).status, 403);
    // The upload route only answers POST; a GET finds nothing.
    EXPECT_EQ(get(QStringLiteral("/api/migrations/upload"), QString()).status, 404);
    EXPECT_EQ(upload(QString(), good).status, 401);
}

TEST_P(Publishing, ASystemTemplateStartsOnTheChosenDateAndCountsItsUses)
{
    const QJsonObject listed
        = templateNamed(tokens[QStringLiteral("viewer")], QStringLiteral("sys_website_launch"));
    // A null organizationId marks a system template. Its count starting at zero means the 1
    // checked later comes from this single instantiation.
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_EQ(listed[QStringLiteral("name")].toString(), QLatin1String("Website launch"));
    EXPECT_TRUE(listed[QStringLiteral("organizationId")].isNull());
    EXPECT_EQ(listed[QStringLiteral("usageCount")].toInt(), 0);

    // The padded name comes back trimmed, as " Spring site " becomes "Spring site".
    const Answer made
        = instantiate(tokens[QStringLiteral("member")], QStringLiteral("sys_website_launch"),
                      {{QStringLiteral("name"), QStringLiteral(" Spring site ")},
                       {QStringLiteral("startDate"), QStringLiteral("2027-06-07")}});
    ASSERT_EQ(made.status, 201) << made.body.toStdString();
    EXPECT_EQ(made.json[QStringLiteral("name")].toString(), QLatin1String("Spring site"));
    EXPECT_EQ(made.json[QStringLiteral("status")].toString(), QLatin1String("ACTIVE"));
    const Answer xml
        = get(QStringLiteral("/api/projects/") + made.json[QStringLiteral("id")].toString()
                  + QStringLiteral("/mspdi"),
              tokens[QStringLiteral("member")]);
    ASSERT_EQ(xml.status, 200);
    auto read = mspdi::readProject(xml.body.toStdString());
    ASSERT_TRUE(read);
    std::string first, last;
    // Skips summary tasks and tasks without a start. The ISO timestamps compare as strings in date
    // order, and the empty initial `last` sorts below any finish.
    for (const auto &task : read->tasks) {
        if (task->isSummary || !task->start)
            continue;
        // The finish is dereferenced without a check, so a task with a start is assumed to have a
        // finish.
        const std::string start(*task->start), finish(*task->finish);
        if (first.empty() || start < first)
            first = start;
        last = std::max(last, finish);
    }
    // Moved from January to the chosen Monday; the links still hold it
    // together: seven weeks of work, the launch milestone at their end.
    EXPECT_EQ(first.substr(0, 10), "2027-06-07");
    EXPECT_EQ(last.substr(0, 10), "2027-07-23");

    EXPECT_EQ(templateNamed(tokens[QStringLiteral("viewer")],
                            QStringLiteral("sys_website_launch"))[QStringLiteral("usageCount")]
                  .toInt(),
              1);
    // The use counted for Acme does not show in another organisation's listing of the same system
    // template.
    EXPECT_EQ(templateNamed(birchToken,
                            QStringLiteral("sys_website_launch"))[QStringLiteral("usageCount")]
                  .toInt(),
              0);
}

TEST_P(Publishing, TemplatesAreSavedByOwnersAndManagersForTheirOrganisationOnly)
{
    // Asks for a public template copied from `project`; the checks below show it stays inside the
    // saving organisation.
    const auto save = [&](const QString &token, const QString &project) {
        return send("POST", QStringLiteral("/api/templates"), token,
                    QJsonDocument(QJsonObject{{QStringLiteral("projectId"), project},
                                              {QStringLiteral("name"), QStringLiteral("Our quay")},
                                              {QStringLiteral("isPublic"), true}})
                        .toJson());
    };
    for (const char *role : {"member", "contributor", "viewer"})
        EXPECT_EQ(save(tokens[QLatin1String(role)], harbour).status, 403) << role;
    // The owner may save templates, but quay belongs to another organisation, so it is not found.
    EXPECT_EQ(save(tokens[QStringLiteral("owner")], quay).status, 404);
    const Answer saved = save(tokens[QStringLiteral("manager")], harbour);
    ASSERT_EQ(saved.status, 201) << saved.body.toStdString();
    const QString id = saved.json[QStringLiteral("id")].toString();
    EXPECT_EQ(saved.json[QStringLiteral("name")].toString(), QLatin1String("Our quay"));

    const QJsonObject listed = templateNamed(tokens[QStringLiteral("viewer")], id);
    // Even with isPublic set, the template belongs to Acme and is hidden from birch.
    EXPECT_EQ(listed[QStringLiteral("organizationId")].toString(), acme);
    // No description was sent, and the listing gives null rather than an empty string.
    EXPECT_TRUE(listed[QStringLiteral("description")].isNull());
    EXPECT_TRUE(templateNamed(birchToken, id).isEmpty());

    const QJsonObject body{{QStringLiteral("name"), QStringLiteral("Copy")},
                           {QStringLiteral("startDate"), QStringLiteral("2027-09-01")}};
    // Another organisation gets 404, a viewer gets 403, and only the owner's request creates a
    // project.
    EXPECT_EQ(instantiate(birchToken, id, body).status, 404);
    EXPECT_EQ(instantiate(tokens[QStringLiteral("viewer")], id, body).status, 403);
    EXPECT_EQ(instantiate(tokens[QStringLiteral("owner")], id, body).status, 201);
    EXPECT_EQ(
        templateNamed(tokens[QStringLiteral("owner")], id)[QStringLiteral("usageCount")].toInt(),
        1);
}

TEST_P(Publishing, InstantiatingNeedsANameAndADate)
{
    const struct
    {
        QJsonObject body;
        int status;
    } cases[] = {
        {{{QStringLiteral("name"), QStringLiteral("X")},
          {QStringLiteral("startDate"), QStringLiteral("2027-02-30")}},
         400},
        {{{QStringLiteral("name"), QStringLiteral("  ")},
          {QStringLiteral("startDate"), QStringLiteral("2027-02-01")}},
         400},
        {{{QStringLiteral("name"), QStringLiteral("X")}}, 400},
        {{{QStringLiteral("name"), QStringLiteral("X")},
          {QStringLiteral("startDate"), QStringLiteral("2027-02-01T00:00:00Z")}},
         201},
    };
    // The cases in turn: an impossible date, a name that is blank after trimming, no date at all,
    // and a full timestamp. Only the last one is accepted.
    for (const auto &test : cases)
        EXPECT_EQ(instantiate(tokens[QStringLiteral("owner")], QStringLiteral("sys_team_event"),
                              test.body)
                      .status,
                  test.status)
            << QJsonDocument(test.body).toJson().toStdString();
    // The body of the accepted case is reused, so only the unknown template id can cause the 404.
    EXPECT_EQ(
        instantiate(tokens[QStringLiteral("owner")], QStringLiteral("sys_nothing"), cases[3].body)
            .status,
        404);
}

// Each test runs against SQLite and Postgres; the lambda gives the suffix in each test's name.
INSTANTIATE_TEST_SUITE_P(Databases,
                         Publishing,
                         ::testing::Values(Database::Sqlite, Database::Postgres),
                         [](const auto &info) {
                             return info.param == Database::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
} // namespace vs::service::test
