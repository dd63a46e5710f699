// Publishing without an account against a running service: a checked plan is
// handed to a single-use sign-up page that creates the organisation, its owner
// and the project, and signs the browser in on it; the administrator can turn
// it off. And the import-template workbook anyone downloads.

#include "workspacefixture.h"

#include <QNetworkCookieJar>

namespace vs::service::test {
namespace {

// Adds helpers for the account-free publishing path: analysed uploads a plan and returns the
// analysis id, convert hands that id over for a sign-up link, and signUp posts the sign-up form.
// Each helper goes through the fixture's send, so the cookie jar on the fixture's network manager
// carries any sign-in between calls.
class SigningUp : public Workspace
{
public:
    // A plan uploaded for a check, as the application does without an account.
    QString analysed(const QByteArray &xml)
    {
        // The init call takes no bearer token and the body "{}". Its uploadToken then serves as
        // the bearer token of the upload, whose answer carries the analysisId. If the upload
        // fails, the id comes back empty, which is why callers check it.
        const Answer init = send("POST", QStringLiteral("/api/public/schedule/init"), {}, "{}");
        EXPECT_EQ(init.status, 200);
        const Answer uploaded = send(
            "POST", QStringLiteral("/api/public/schedule/desktop/upload?filename=pier.xml"),
            init.json[QStringLiteral("uploadToken")].toString(), xml, "application/octet-stream");
        EXPECT_EQ(uploaded.status, 200) << uploaded.body.toStdString();
        return uploaded.json[QStringLiteral("analysisId")].toString();
    }

    // Posts {"analysisId": id} without a token. On 200 the JSON holds redirectUrl, which points to
    // the single-use sign-up page.
    Answer convert(const QString &analysisId)
    {
        return send(
            "POST", QStringLiteral("/api/public/schedule/desktop/convert"), {},
            QJsonDocument(QJsonObject{{QStringLiteral("analysisId"), analysisId}}).toJson());
    }

    Answer signUp(const QString &path,
                  const QString &organisation,
                  const QString &email,
                  const QString &password)
    {
        // Each value is percent-encoded before it is added and the query is read back fully
        // encoded. This keeps an "&" in an organisation name from splitting into a second form
        // field.
        QUrlQuery form;
        const auto add = [&](const char *key, const QString &value) {
            form.addQueryItem(QLatin1String(key),
                              QString::fromLatin1(QUrl::toPercentEncoding(value)));
        };
        add("organisation", organisation);
        add("email", email);
        add("password", password);
        return send("POST", path, {}, form.query(QUrl::FullyEncoded).toUtf8(),
                    "application/x-www-form-urlencoded");
    }
};

// Traces the whole path: check the plan, convert it, open the form, get refused once, sign up,
// land signed in on the new project, then find the link spent.
TEST_P(SigningUp, APublishedPlanBecomesTheFirstProjectOfANewWorkspace)
{
    const QString analysis = analysed(plan(QStringLiteral("Pier <b>")));
    ASSERT_FALSE(analysis.isEmpty());
    const Answer converted = convert(analysis);
    ASSERT_EQ(converted.status, 200) << converted.body.toStdString();
    const QUrl redirect(converted.json[QStringLiteral("redirectUrl")].toString());
    // Only the path of the redirect is used after this, because send and get always prefix the
    // fixture's own origin.
    EXPECT_TRUE(redirect.toString().startsWith(service.origin() + QStringLiteral("/signup/")));
    const QString path = redirect.path();
    const Answer form = get(path, {});
    ASSERT_EQ(form.status, 200);
    EXPECT_TRUE(form.body.contains("Create your Velmora workspace"));

    // An address that has an account is refused, and the link still works.
    const QString taken = tokenEmail[tokens[QStringLiteral("viewer")]];
    const Answer refused = signUp(path, QStringLiteral("Dock & Co"), taken,
                                  QStringLiteral("a long enough password"));
    EXPECT_EQ(refused.status, 409);
    // The refused form is drawn again with the organisation name HTML-escaped, which turns "&"
    // into "&amp;".
    EXPECT_TRUE(refused.body.contains("Dock &amp; Co"));

    // A fresh jar drops any cookie kept so far. The later GET of the project can then succeed only
    // on the session cookie set by the 303 answer. The network manager takes ownership of the jar.
    network.setCookieJar(new QNetworkCookieJar);
    const Answer made
        = signUp(path, QStringLiteral("Dock & Co"), QStringLiteral("Ann@Dock.example"),
                 QStringLiteral("a long enough password"));
    // send never follows redirects, so the 303 and its Location header stay readable here.
    ASSERT_EQ(made.status, 303) << made.body.toStdString();
    const QString project = QString::fromUtf8(made.header("Location"));
    EXPECT_TRUE(project.startsWith(QStringLiteral("/projects/prj_")));
    const Answer page = get(project, {});
    ASSERT_EQ(page.status, 200) << "the browser is signed in as the new owner";
    // The name was escaped once inside the plan XML and appears escaped again in the HTML page.
    EXPECT_TRUE(page.body.contains("Pier &lt;b&gt;"));
    // The address was given in mixed case but shows in lower case, and the store check below looks
    // for the lower-case form.
    EXPECT_TRUE(page.body.contains("ann@dock.example"));
    // Reads the users straight from the fixture's own Store on the same database. It looks for an
    // owner with that address in an organisation other than acme, which means a new organisation
    // was made.
    bool created = false;
    for (const Store::User &user : store.users())
        created = created
                  || (user.email == QLatin1String("ann@dock.example")
                      && user.role == QLatin1String("owner") && user.orgId != acme);
    EXPECT_TRUE(created);

    // The link is used once.
    EXPECT_EQ(get(path, {}).status, 404);
    EXPECT_EQ(signUp(path, QStringLiteral("Again"), QStringLiteral("bob@dock.example"),
                     QStringLiteral("another password"))
                  .status,
              404);
}

TEST_P(SigningUp, OnlyAKnownAnalysisIsHandedOver)
{
    // An id the service never issued gives 404, a body without analysisId gives 400, and a sign-up
    // path of 43 characters that was never issued gives 404.
    EXPECT_EQ(convert(QStringLiteral("ana_unknown")).status, 404);
    EXPECT_EQ(send("POST", QStringLiteral("/api/public/schedule/desktop/convert"), {}, "{}").status,
              400);
    EXPECT_EQ(get(QStringLiteral("/signup/") + QString(43, u'a'), {}).status, 404);
}

TEST_P(SigningUp, TheAdministratorCanTurnItOff)
{
    // A second service process, started with --no-sign-up, is used here. The request is built by
    // hand because send always targets the fixture's service.
    vs::test::ServiceProcess closed;
    ASSERT_TRUE(closed.start({QStringLiteral("--no-human-check"), QStringLiteral("--no-sign-up")}));
    QNetworkRequest request{
        QUrl(closed.origin() + QStringLiteral("/api/public/schedule/desktop/convert"))};
    request.setRawHeader("Content-Type", "application/json");
    QNetworkReply *reply = network.post(request, QByteArray("{\"analysisId\":\"x\"}"));
    // This is the same 30-second polling as send. A reply that never finishes leaves the status at
    // 0.
    QDeadlineTimer deadline(30000);
    while (!reply->isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The convert call is refused with 403 and this fixed message.
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);
    EXPECT_EQ(QJsonDocument::fromJson(reply->readAll())[QStringLiteral("message")].toString(),
              QStringLiteral("Publishing without an account is turned off on this server. Sign "
                             "in to publish instead."));
    reply->deleteLater();
}

TEST_P(SigningUp, TheImportTemplateIsAWorkbookAnyoneDownloads)
{
    // The template is fetched without a token.
    const Answer workbook = get(QStringLiteral("/api/public/schedule/template.xlsx"), {});
    ASSERT_EQ(workbook.status, 200);
    EXPECT_EQ(workbook.header("Content-Type"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(workbook.header("Content-Disposition"),
              "attachment; filename=\"velmora-import-template.xlsx\"");
    // An Office Open XML package: a zip holding the worksheet and its strings.
    EXPECT_TRUE(workbook.body.startsWith("PK\x03\x04"));
    EXPECT_TRUE(workbook.body.contains("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(workbook.body.contains("xl/sharedStrings.xml"));
}

// Runs every test once on each database and adds "Sqlite" or "Postgres" to the test name.
INSTANTIATE_TEST_SUITE_P(Databases,
                         SigningUp,
                         ::testing::Values(Database::Sqlite, Database::Postgres),
                         [](const auto &info) {
                             return info.param == Database::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
} // namespace vs::service::test
