// Read-only links against a running service: made by the roles that publish,
// opened by anyone without signing in, showing the frozen plan escaped and
// nothing else of the organisation, and gone once expired or turned off from
// the project page; and the project page's comment thread.

#include "workspacefixture.h"

#include <QCryptographicHash>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace vs::service::test {
namespace {

// Helpers that create links through the JSON API and act as a cookie-carrying browser for the HTML
// pages. `session` holds the signed-in state between browseAs and sessionFormToken.
class Sharing : public Workspace
{
public:
    // Starts from a valid two-task plan without quality, then replaces or adds whatever keys
    // `overrides` holds.
    Answer createLink(const QString &token, const QJsonObject &overrides = {})
    {
        QJsonObject body{
            {QStringLiteral("planName"), QStringLiteral("Pier")},
            {QStringLiteral("snapshotXml"), QString::fromUtf8(plan(QStringLiteral("Pier")))},
            {QStringLiteral("taskCount"), 2},
            {QStringLiteral("includeQuality"), false}};
        // QJsonObject::insert replaces an existing key, so an override of planName takes the place
        // of "Pier".
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            body.insert(it.key(), it.value());
        return send("POST", QStringLiteral("/api/schedule-shares"), token,
                    QJsonDocument(body).toJson());
    }

    // The link's path on this server, as the browser opens it.
    QString pathOf(const Answer &created)
    {
        // Drops the scheme and host, since `get` and `send` take a path on the test server.
        return QUrl(created.json[QStringLiteral("url")].toString()).path();
    }

    // A browser signed in as Acme's user with `role` (none: signed out).
    void browseAs(const QString &role)
    {
        // A fresh jar drops the previous browser's cookies; QNetworkAccessManager takes ownership
        // of the new jar and deletes the old one.
        network.setCookieJar(new QNetworkCookieJar);
        session.clear();
        if (role.isEmpty())
            return;
        // Goes from role to token to email, then back to the user id by looking up the email among
        // the values of `emails`.
        const QString email = tokenEmail[tokens[role]];
        const QString user = emails.key(email);
        // The session expires one hour from now, given in milliseconds since the epoch.
        session = OAuthStore(store).startSession(
            user, QDateTime::currentDateTimeUtc().addSecs(3600).toMSecsSinceEpoch());
        ASSERT_FALSE(session.isEmpty());
        network.cookieJar()->setCookiesFromUrl({QNetworkCookie("vs_session", session.toLatin1())},
                                               QUrl(service.origin()));
    }

    // The form token and action of the project page's "Turn off" buttons.
    std::vector<std::pair<QString, QString>> turnOffForms(const QByteArray &page)
    {
        // Matches only the exact markup of a turn-off form: an action ending in `/off` followed
        // straight away by a hidden hex csrf_token. Captures 1 and 2 are the action and the token.
        // Any change to attribute order or spacing on the page makes it find nothing.
        static const QRegularExpression form(QStringLiteral(
            "<form method=\"post\" action=\"([^\"]+/off)\"[^>]*><input type=\"hidden\" "
            "name=\"csrf_token\" value=\"([0-9a-f]+)\">"));
        std::vector<std::pair<QString, QString>> out;
        for (auto match = form.globalMatch(QString::fromUtf8(page)); match.hasNext();) {
            const auto m = match.next();
            out.emplace_back(m.captured(1), m.captured(2));
        }
        return out;
    }

    // The form token of the browser's session, as a page would carry it.
    QString sessionFormToken() const
    {
        // The hex SHA-256 of "form\n" followed by the session id, 64 characters long, worked out
        // here from the session alone.
        return QString::fromLatin1(
            QCryptographicHash::hash("form\n" + session.toLatin1(), QCryptographicHash::Sha256)
                .toHex());
    }

    // Empty when signed out.
    QString session;

    // No bearer token is sent; the request is authorised only by the jar's session cookie and the
    // csrf_token field.
    Answer post(const QString &path, const QString &csrf)
    {
        return send("POST", path, {}, "csrf_token=" + csrf.toLatin1(),
                    "application/x-www-form-urlencoded");
    }
};

TEST_P(Sharing, ALinkShowsTheFrozenPlanEscapedToAnyoneForThirtyDays)
{
    const QString hostile = QStringLiteral("<script>alert(1)</script> & Co");
    // Taken before the request, so the expiry is counted in whole days from a moment just before
    // the link was created.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Answer created = createLink(
        tokens[QStringLiteral("member")],
        {{QStringLiteral("planName"), hostile},
         {QStringLiteral("snapshotXml"),
          QString::fromUtf8(plan(QStringLiteral("Pier"), QStringLiteral("<b>Deck</b>")))},
         {QStringLiteral("includeQuality"), true}});
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    EXPECT_EQ(created.json[QStringLiteral("planName")].toString(), hostile);
    const QString url = created.json[QStringLiteral("url")].toString();
    EXPECT_TRUE(url.startsWith(service.origin() + QStringLiteral("/links/")));
    // 256 random bits, and only their hash is kept.
    EXPECT_EQ(url.section(u'/', -1).size(), 43);
    const QDateTime expires
        = QDateTime::fromString(created.json[QStringLiteral("expiresAt")].toString(), Qt::ISODate);
    EXPECT_EQ(before.daysTo(expires), 30);

    // Signed out: the link page must open without any session.
    browseAs({});
    const Answer page = get(pathOf(created), {});
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.header("Content-Type").startsWith("text/html"));
    EXPECT_FALSE(page.body.contains("<script>"));
    EXPECT_FALSE(page.body.contains("<b>"));
    // The name is shown in its HTML-escaped form, while neither raw tag from the name or the plan
    // appears.
    EXPECT_TRUE(page.body.contains(hostile.toHtmlEscaped().toUtf8()));
    EXPECT_TRUE(page.body.contains("<svg "));
    EXPECT_TRUE(page.body.contains(">Piles</text>"));
    // Shown only because includeQuality was true; the default link below leaves it out.
    EXPECT_TRUE(page.body.contains("Schedule quality"));
    // Nothing else of the organisation: not its other projects, not who made the link.
    EXPECT_FALSE(page.body.contains("Harbour"));
    EXPECT_FALSE(page.body.contains(tokenEmail[tokens[QStringLiteral("member")]].toUtf8()));
    // The page carries no link in the custom scheme string.
    EXPECT_FALSE(page.body.contains("velmora-schedule://"));

    const Answer plain = createLink(tokens[QStringLiteral("owner")]);
    ASSERT_EQ(plain.status, 201);
    // Still signed out from the earlier browseAs call.
    const Answer without = get(pathOf(plain), {});
    EXPECT_EQ(without.status, 200);
    EXPECT_FALSE(without.body.contains("Schedule quality"));
}

TEST_P(Sharing, LinksAreRefusedWithASentence)
{
    // One refusal per row: who asks, which fields of the default body are replaced, and the status
    // and code expected.
    const struct
    {
        const char *what;
        QString role;
        QJsonObject overrides;
        int status;
        const char *code;
    } cases[] = {
        {"viewer", QStringLiteral("viewer"), {}, 403, "LINK_DENIED"},
        {"contributor", QStringLiteral("contributor"), {}, 403, "LINK_DENIED"},
        {"broken plan",
         QStringLiteral("member"),
         {{QStringLiteral("snapshotXml"), QStringLiteral("<Project")}},
         422,
         "UNREADABLE_PLAN"},
        {"no plan name",
         QStringLiteral("member"),
         {{QStringLiteral("planName"), QStringLiteral("  ")}},
         400,
         "INVALID_NAME"},
        {"quality not a flag",
         QStringLiteral("member"),
         {{QStringLiteral("includeQuality"), QStringLiteral("yes")}},
         400,
         "INVALID_REQUEST"},
        {"another organisation's project",
         QStringLiteral("owner"),
         {{QStringLiteral("projectId"), QStringLiteral("prj_elsewhere")}},
         404,
         "NOT_FOUND"},
    };
    for (const auto &test : cases) {
        const Answer answer = createLink(tokens[test.role], test.overrides);
        EXPECT_EQ(answer.status, test.status) << test.what;
        EXPECT_EQ(answer.json[QStringLiteral("code")].toString(), QLatin1String(test.code))
            << test.what;
        EXPECT_TRUE(answer.json[QStringLiteral("error")].toString().endsWith(u'.')) << test.what;
    }
    // Like prj_elsewhere, an existing project of another organisation is answered as not found.
    EXPECT_EQ(
        createLink(tokens[QStringLiteral("owner")], {{QStringLiteral("projectId"), quay}}).status,
        404);
    EXPECT_EQ(createLink(QString()).status, 401);
}

TEST_P(Sharing, AnUnknownOrExpiredLinkIsNotFound)
{
    const Answer created = createLink(tokens[QStringLiteral("manager")]);
    ASSERT_EQ(created.status, 201);
    const QString path = pathOf(created);
    // The token with its last character changed.
    const QString near = path.left(path.size() - 1) + (path.endsWith(u'A') ? u'B' : u'A');
    for (const QString &other :
         {QStringLiteral("/links/short"), near, path + QStringLiteral("A")}) {
        const Answer answer = get(other, {});
        EXPECT_EQ(answer.status, 404) << other.toStdString();
        EXPECT_TRUE(answer.body.contains("This link does not work any more"));
    }
    // Postgres runs stop here; expiry is only checked on SQLite.
    if (GetParam() != Database::Sqlite)
        return; // the clock is moved through the SQLite file
    {
        // A connection under its own name. The block ends `db` and `query` before removeDatabase,
        // because Qt warns when a connection is removed while objects still use it.
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("expire-links"));
        db.setDatabaseName(service.databaseFile());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // Every link's expiry is set to 1, and the next request expects the link to be gone.
        ASSERT_TRUE(query.exec(QStringLiteral("UPDATE schedule_shares SET expires_at = 1")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("expire-links"));
    EXPECT_EQ(get(path, {}).status, 404);
}

TEST_P(Sharing, OwnersAndManagersTurnALinkOffFromTheProjectPage)
{
    // One link tied to harbour and one made from a loose file; the page is expected to offer
    // turning off both of them.
    const Answer ofProject
        = createLink(tokens[QStringLiteral("member")], {{QStringLiteral("projectId"), harbour}});
    const Answer ofFile = createLink(tokens[QStringLiteral("member")],
                                     {{QStringLiteral("planName"), QStringLiteral("Loose")}});
    ASSERT_EQ(ofProject.status, 201);
    ASSERT_EQ(ofFile.status, 201);
    const QString page = QStringLiteral("/projects/") + harbour;

    // Members, contributors and viewers see the page without the links.
    for (const char *role : {"member", "contributor", "viewer"}) {
        browseAs(QLatin1String(role));
        const Answer shown = get(page, {});
        EXPECT_EQ(shown.status, 200) << role;
        EXPECT_TRUE(turnOffForms(shown.body).empty()) << role;
    }
    browseAs(QStringLiteral("manager"));
    const Answer shown = get(page, {});
    ASSERT_EQ(shown.status, 200);
    const auto forms = turnOffForms(shown.body);
    // The test expects the manager to see both links.
    ASSERT_EQ(forms.size(), 2u) << shown.body.toStdString();

    // A form another site posts carries no token of this session.
    EXPECT_EQ(post(forms[0].first, QString(64, u'0')).status, 403);
    EXPECT_EQ(post(forms[0].first, {}).status, 403);
    // A member's session with the manager's token is still refused.
    browseAs(QStringLiteral("member"));
    // The form token belongs to the manager's session, and the member's role may not turn links
    // off.
    EXPECT_EQ(post(forms[0].first, forms[0].second).status, 403);

    browseAs(QStringLiteral("owner"));
    const auto ownerForms = turnOffForms(get(page, {}).body);
    ASSERT_EQ(ownerForms.size(), 2u);
    // Each turn-off answers with a redirect back to the project page's gantt view.
    for (const auto &[action, csrf] : ownerForms) {
        const Answer off = post(action, csrf);
        EXPECT_EQ(off.status, 303);
        EXPECT_EQ(off.header("Location"), (page + QStringLiteral("?view=gantt")).toUtf8());
    }
    EXPECT_EQ(get(pathOf(ofProject), {}).status, 404);
    EXPECT_EQ(get(pathOf(ofFile), {}).status, 404);
    EXPECT_TRUE(turnOffForms(get(page, {}).body).empty());
    // Turning off again, or through another organisation's project, finds nothing.
    EXPECT_EQ(post(ownerForms[0].first, ownerForms[0].second).status, 404);
    // The new link is made without a projectId, yet it is expected as the only form on the page.
    ASSERT_EQ(createLink(tokens[QStringLiteral("member")]).status, 201);
    const auto fresh = turnOffForms(get(page, {}).body);
    ASSERT_EQ(fresh.size(), 1u);
    QString elsewhere = fresh[0].first;
    // The same action and token, aimed at quay instead of harbour.
    elsewhere.replace(harbour, quay);
    EXPECT_EQ(post(elsewhere, fresh[0].second).status, 404);
    // The refused request left the link in place.
    EXPECT_EQ(turnOffForms(get(page, {}).body).size(), 1u);
}

TEST_P(Sharing, EveryoneButViewersCommentsOnTheProjectPage)
{
    const QString page = QStringLiteral("/projects/") + harbour;
    // Returns the action and token of the comment form, or an empty pair when the page has none.
    const auto commentForm = [&](const QByteArray &html) -> std::pair<QString, QString> {
        static const QRegularExpression form(
            QStringLiteral("<form method=\"post\" action=\"(/projects/[^\"]+/comments)\"><input "
                           "type=\"hidden\" name=\"csrf_token\" value=\"([0-9a-f]+)\">"));
        const auto match = form.match(QString::fromUtf8(html));
        return match.hasMatch() ? std::pair(match.captured(1), match.captured(2))
                                : std::pair<QString, QString>();
    };
    // The text is percent-encoded so that markup, spaces and `%` survive the form encoding.
    const auto comment = [&](const QString &action, const QString &csrf, const QString &text) {
        return send("POST", action, {},
                    "csrf_token=" + csrf.toLatin1() + "&text=" + QUrl::toPercentEncoding(text),
                    "application/x-www-form-urlencoded");
    };
    const QString hostile = QStringLiteral("<img src=x onerror=alert(1)> %1 looks late");

    browseAs(QStringLiteral("contributor"));
    const auto [action, csrf] = commentForm(get(page, {}).body);
    ASSERT_FALSE(action.isEmpty());
    // A wrong token is refused before the text is looked at.
    EXPECT_EQ(comment(action, QString(64, u'0'), hostile).status, 403);
    // Text that is blank after trimming is refused.
    EXPECT_EQ(comment(action, csrf, QStringLiteral("   ")).status, 400);
    const Answer posted = comment(action, csrf, hostile);
    EXPECT_EQ(posted.status, 303);

    // Viewers read the thread, escaped, and get no form; a forged post is refused.
    browseAs(QStringLiteral("viewer"));
    const Answer read = get(page, {});
    EXPECT_TRUE(read.body.contains(hostile.toHtmlEscaped().toUtf8()));
    EXPECT_FALSE(read.body.contains("<img src=x"));
    // Each comment is shown with its author's email.
    EXPECT_TRUE(read.body.contains(tokenEmail[tokens[QStringLiteral("contributor")]].toUtf8()));
    EXPECT_TRUE(commentForm(read.body).first.isEmpty());
    // The token is right for this viewer's session, so the refusal comes from the role alone.
    EXPECT_EQ(comment(action, sessionFormToken(), QStringLiteral("mine")).status, 403);

    // Another organisation's project takes no comment from this one.
    browseAs(QStringLiteral("member"));
    const auto [memberAction, memberCsrf] = commentForm(get(page, {}).body);
    ASSERT_FALSE(memberAction.isEmpty());
    QString elsewhere = memberAction;
    elsewhere.replace(harbour, quay);
    // Moving the action to quay, another organisation's project, finds nothing.
    EXPECT_EQ(comment(elsewhere, memberCsrf, QStringLiteral("hello")).status, 404);
    EXPECT_EQ(comment(memberAction, memberCsrf, QStringLiteral("Agreed")).status, 303);
    const QByteArray thread = get(page, {}).body;
    // The thread lists the older comment first.
    EXPECT_LT(thread.indexOf("looks late"), thread.indexOf("Agreed"));
}

// Each test runs against SQLite and Postgres; the lambda gives the suffix in each test's name.
INSTANTIATE_TEST_SUITE_P(Databases,
                         Sharing,
                         ::testing::Values(Database::Sqlite, Database::Postgres),
                         [](const auto &info) {
                             return info.param == Database::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
} // namespace vs::service::test
