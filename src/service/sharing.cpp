/*
 * Serves read-only links to plans. An authenticated JSON POST checks a plan, stores a copy under a
 * fresh secret token and returns its URL. A GET on /links/<token> draws that stored copy as a
 * page, with a chart and, if asked for, a quality table. A form POST from the project page turns a
 * link off. addSharingRoutes builds one Shared bundle, and every route lambda and pool task holds
 * it through a shared_ptr, so it lives as long as they do. Each route logs exactly one line
 * through its `logged` lambda, whichever branch answers.
 */
#include "service/sharing.h"

#include "service/answers.h"
#include "service/projects.h"
#include "service/projectstore.h"
#include "service/publishstore.h"
#include "service/webpages.h"
#include "service/workspaceauth.h"

#include "analysis/quality.h"
#include "analysis/quality_text.h"
#include "mspdi/reader.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace vs::service {
namespace {

using Status = QHttpServerResponse::StatusCode;
using Method = QHttpServerRequest::Method;

// Thirty days is 2,592,000,000 ms, which is beyond the 32-bit int range, so the first factor is
// made qint64 before the multiplication.
constexpr qint64 kLinkLifetimeMs = qint64(30) * 24 * 60 * 60 * 1000;
// A link's plan arrives inside JSON; the upload limit bounds it, not the
// limit of the other JSON calls.
constexpr qint64 kMaxLinkBody = 20 * 1024 * 1024;
// Names are trimmed and cut to this many characters before storage, so a longer name is shortened
// rather than refused.
constexpr int kMaxPlanName = 200;

// The stores and settings the sharing routes use. The pool is held by reference, so it must
// outlive the routes and any task still queued on it.
struct Shared
{
    // Each store view is built over the same Store, and the options are moved in as the bundle's
    // own copy.
    Shared(Store &theStore, ServerOptions theOptions, QThreadPool &thePool)
        : store(theStore)
        , projects(theStore)
        , publish(theStore)
        , oauth(theStore)
        , options(std::move(theOptions))
        , pool(thePool)
    {}

    Store &store;
    ProjectStore projects;
    PublishStore publish;
    OAuthStore oauth;
    ServerOptions options;
    QThreadPool &pool;
};

// Only these two roles see the link list and may turn links off. The comparison is exact and
// case-sensitive.
bool managesLinks(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("manager");
}

// The roles that publish plans may also make a link of one.
bool createsLinks(const QString &role)
{
    return managesLinks(role) || role == QLatin1String("member");
}

// Every piece of plan or account text that goes into markup passes through here.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Gives the UTC calendar day of a millisecond timestamp, e.g. 0 becomes "1970-01-01".
QString dayText(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).date().toString(Qt::ISODate);
}

// Counts days since 1970-01-01 in UTC as a difference of Julian day numbers, e.g. 1970-01-03 gives
// 2. This is the "today" the quality assessment measures against.
qint64 todayDay()
{
    return QDateTime::currentDateTimeUtc().date().toJulianDay() - QDate(1970, 1, 1).toJulianDay();
}

// The checks run in a fixed order: body size, JSON shape, role, project, name, plan readability,
// then storage. Because of that order, a malformed body from a caller without the role gets 400
// rather than 403.
QHttpServerResponse createShare(Shared &shared,
                                const OAuthStore::Account &account,
                                const QByteArray &bytes,
                                const QString &origin)
{
    // The size is checked before parsing, so an oversized body is never parsed at all.
    if (bytes.size() > kMaxLinkBody)
        return failure(Status::PayloadTooLarge,
                       QStringLiteral("This plan is too large to share as a link."),
                       "PLAN_TOO_LARGE");
    // Invalid JSON gives a null document whose object() is empty, so every field reads as
    // undefined and the check below refuses it.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject body = document.object();
    const QJsonValue planName = body.value(QStringLiteral("planName"));
    const QJsonValue xml = body.value(QStringLiteral("snapshotXml"));
    const QJsonValue taskCount = body.value(QStringLiteral("taskCount"));
    const QJsonValue includeQuality = body.value(QStringLiteral("includeQuality"));
    const QJsonValue projectId = body.value(QStringLiteral("projectId"));
    // planName and snapshotXml must be strings. The other three fields may be absent, and
    // projectId may also be null.
    if (!document.isObject() || !planName.isString() || !xml.isString()
        || !(taskCount.isUndefined() || taskCount.isDouble())
        || !(includeQuality.isUndefined() || includeQuality.isBool())
        || !(projectId.isUndefined() || projectId.isNull() || projectId.isString()))
        return failure(Status::BadRequest,
                       QStringLiteral("Send a JSON object with planName and snapshotXml as text, "
                                      "taskCount as a number and includeQuality as true or "
                                      "false."),
                       "INVALID_REQUEST");
    // The role check follows the shape check, so a well-formed request is needed before 403 can
    // appear.
    if (!createsLinks(account.role))
        return failure(Status::Forbidden,
                       QStringLiteral("Your role in this workspace cannot create links. Ask an "
                                      "owner or a manager."),
                       "LINK_DENIED");
    // A link made from a workspace project may name it, so the project's page lists it.
    const QString project = projectId.toString();
    // An absent or null projectId reads as an empty string, and the link is then tied to no
    // project. A named project must exist in the caller's organisation, and ids over 100
    // characters are refused before any lookup.
    if (!project.isEmpty()
        && (project.size() > 100 || !shared.projects.project(account.orgId, project)))
        return failure(Status::NotFound, QStringLiteral("That project is not in this workspace."),
                       "NOT_FOUND");
    // For example, "  Plan A  " is stored as "Plan A", while a name of only spaces becomes empty
    // and is refused.
    const QString name = planName.toString().trimmed().left(kMaxPlanName);
    if (name.isEmpty())
        return failure(Status::BadRequest, QStringLiteral("A link needs the plan's name."),
                       "INVALID_NAME");
    // Kept as our writer writes it, so the page never draws anything the
    // reader did not take in.
    auto plan = storedPlanOf(xml.toString().toUtf8());
    // storedPlanOf yields either a StoredPlan or a refusal sentence. A full stop is added when the
    // sentence lacks one.
    if (const auto *refused = std::get_if<QString>(&plan))
        return failure(Status::UnprocessableEntity,
                       refused->endsWith(u'.') ? *refused : *refused + u'.', "UNREADABLE_PLAN");
    PublishStore::Share share;
    share.orgId = account.orgId;
    share.projectId = project;
    share.planName = name;
    share.xml = std::get<StoredPlan>(plan).xml;
    // When includeQuality is absent, it defaults to false.
    share.includeQuality = includeQuality.toBool(false);
    share.createdAt = QDateTime::currentMSecsSinceEpoch();
    share.expiresAt = share.createdAt + kLinkLifetimeMs;
    // The token is the only key to the link's page. It goes back to the caller inside the URL, and
    // the link's own route keeps it out of the log.
    const QString token = OAuthStore::newSecret();
    // An empty id from addShare means nothing was stored.
    if (shared.publish.addShare(share, account.userId, token).isEmpty())
        return failure(Status::InternalServerError,
                       QStringLiteral("The link could not be stored. Try again in a moment."),
                       "STORAGE_FAILED");
    // The answer is 201 Created, carrying the full URL built from the service origin and the
    // expiry in UTC ISO form with milliseconds.
    QHttpServerResponse response(
        QJsonObject{
            {QStringLiteral("url"), origin + QStringLiteral("/links/") + token},
            {QStringLiteral("planName"), name},
            {QStringLiteral("expiresAt"),
             QDateTime::fromMSecsSinceEpoch(share.expiresAt, Qt::UTC).toString(Qt::ISODateWithMs)}},
        Status::Created);
    // no-store keeps caches from holding a response that contains the secret URL.
    response.setHeader("Cache-Control", "no-store");
    return response;
}

// Unknown, expired, turned-off and malformed tokens all get this same 404 page, so a visitor
// cannot tell them apart.
QHttpServerResponse linkGonePage()
{
    return webPage(QStringLiteral("Link not available"),
                   QStringLiteral("<main class=\"narrow\"><h1>This link does not work any "
                                  "more</h1><p>It has expired or was turned off. Ask the person "
                                  "who sent it for a new one.</p></main>"),
                   Status::NotFound);
}

// The assessment as the application's quality drawer words it.
QString qualitySection(const model::Project &project)
{
    // The assessment is made with no further options, against today's day number.
    const analysis::QualityReport report = analysis::assessQuality(project, {}, todayDay());
    QString rows;
    // Each check becomes one table row. Names, labels and result lines are escaped; the chip
    // colours go in as they are.
    for (const analysis::QualityCheck &check : report.checks) {
        const analysis::Chip chip = analysis::statusChip(check.status);
        rows
            += QStringLiteral("<tr><td>%1</td><td>%2</td><td><span style=\"color:%3;"
                              "background:%4;padding:1px 6px;border-radius:4px\">%5</span>"
                              "</td><td>%6</td></tr>")
                   .arg(check.number)
                   .arg(
                       escaped(QString::fromStdString(std::string(analysis::checkName(check.key)))),
                       QString::fromLatin1(chip.color.data(), qsizetype(chip.color.size())),
                       QString::fromLatin1(chip.background.data(),
                                           qsizetype(chip.background.size())),
                       escaped(QString::fromUtf8(chip.label.data(), qsizetype(chip.label.size()))),
                       escaped(QString::fromStdString(analysis::resultLine(check))));
    }
    // The assessment's summary line goes into the heading paragraph, followed by the rows.
    return QStringLiteral("<h2>Schedule quality</h2><p class=\"meta\">The DCMA 14-point "
                          "assessment: %1.</p><table class=\"checks\">%2</table>")
        .arg(escaped(QString::fromStdString(analysis::summaryLine(report))), rows);
}

// shareByToken is asked with the current time, and when it yields no share the gone page answers.
QHttpServerResponse linkPage(Shared &shared, const QString &token)
{
    const auto share = shared.publish.shareByToken(token, QDateTime::currentMSecsSinceEpoch());
    if (!share)
        return linkGonePage();
    // The stored XML is read twice: once into a model for the quality table, and once by
    // chartSvgOf for the picture.
    auto read = mspdi::readProject(share->xml.toStdString());
    const auto chart = chartSvgOf(share->xml, share->planName);
    // When the chart cannot be drawn, its escaped error sentence stands in place of the picture.
    const QString picture
        = std::holds_alternative<std::string>(chart)
              ? QString::fromStdString(std::get<std::string>(chart))
              : QStringLiteral("<p class=\"error\">%1</p>").arg(escaped(std::get<QString>(chart)));
    // If the plan cannot be read into a model, the quality section is left out even when it was
    // asked for.
    const QString quality = share->includeQuality && read ? qualitySection(*read) : QString();
    const QString content
        = QStringLiteral("<main><h1>%1</h1><p class=\"meta\">A read-only copy shared from "
                         "Velmora. It stops working on %2.</p><div class=\"chart\">%3</div>%4"
                         "</main>")
              .arg(escaped(share->planName), escaped(dayText(share->expiresAt)), picture, quality);
    QHttpServerResponse response = webPage(share->planName, content, Status::Ok);
    // This header asks search engines not to index the page or follow its links.
    response.setHeader("X-Robots-Tag", "noindex, nofollow");
    return response;
}

} // namespace

// Returns an empty string when the caller cannot manage links, when there is no form token to
// embed, or when the project has no live links. Otherwise each link gets a "Turn off" form that
// posts to the route below. The project id is percent-encoded for the URL, then escaped for HTML.
QString shareLinksSection(Store &store,
                          const OAuthStore::Account &account,
                          const QString &projectId,
                          const QString &csrf)
{
    if (!managesLinks(account.role) || csrf.isEmpty())
        return {};
    PublishStore publish(store);
    const auto shares
        = publish.projectShares(account.orgId, projectId, QDateTime::currentMSecsSinceEpoch());
    if (shares.empty())
        return {};
    QString items;
    for (const PublishStore::Share &share : shares)
        items += QStringLiteral("<li>%1 · made %2, works until %3"
                                "<form method=\"post\" action=\"/projects/%4/links/%5/off\" "
                                "style=\"display:inline\"><input type=\"hidden\" "
                                "name=\"csrf_token\" value=\"%6\"><button type=\"submit\">Turn "
                                "off</button></form></li>")
                     .arg(escaped(share.planName), escaped(dayText(share.createdAt)),
                          escaped(dayText(share.expiresAt)),
                          escaped(QString::fromLatin1(QUrl::toPercentEncoding(projectId))),
                          escaped(share.id), escaped(csrf));
    return QStringLiteral("<h2>Read-only links</h2><p class=\"note\">The links made of this "
                          "project and of plans shared from people's own machines. Anyone with "
                          "one can see the plan it was made of until it is turned off.</p>"
                          "<ul>%1</ul>")
        .arg(items);
}

// The options are copied into one Shared bundle, and every route here uses that one bundle.
void addSharingRoutes(QHttpServer &http,
                      Store &store,
                      const ServerOptions &options,
                      QThreadPool &pool)
{
    auto shared = std::make_shared<Shared>(store, options, pool);

    // Reading the plan takes a while: on the pool once the token is checked.
    http.route(QStringLiteral("/api/schedule-shares"), Method::Post,
               [shared](const QHttpServerRequest &request) -> QFuture<QHttpServerResponse> {
                   // The timer starts before authentication, so the logged time covers the whole
                   // request.
                   QElapsedTimer started;
                   started.start();
                   const QString path = request.url().path();
                   // The path and timer are captured by value because this lambda may run on a
                   // pool thread after the handler has returned.
                   const auto logged = [path, started](QHttpServerResponse response) {
                       logRequest("POST", path, int(response.statusCode()), started.elapsed());
                       return response;
                   };
                   const QString origin = serviceOrigin(shared->options.publicOrigin, request);
                   // authenticate yields either the caller's account or a ready refusal, which is
                   // logged and returned without using the pool.
                   auto checked = authenticate(shared->oauth, origin, request);
                   if (auto *refused = std::get_if<QHttpServerResponse>(&checked))
                       return ready(logged(std::move(*refused)));
                   const OAuthStore::Account account = std::get<OAuthStore::Account>(checked);
                   // The body is copied out here, so the pool task never touches the request after
                   // the handler returns.
                   const QByteArray body = request.body();
                   return QtConcurrent::run(&shared->pool, [shared, account, body, origin, logged] {
                       return logged(createShare(*shared, account, body, origin));
                   });
               });

    // The page a link opens: no sign-in, only the frozen plan.
    http.route(QStringLiteral("/links/<arg>"), Method::Get,
               [shared](const QString &token,
                        const QHttpServerRequest &request) -> QFuture<QHttpServerResponse> {
                   QElapsedTimer started;
                   started.start();
                   const auto logged = [started](QHttpServerResponse response) {
                       // The path is the secret: it never reaches the log.
                       logRequest("GET", QStringLiteral("/links/-"), int(response.statusCode()),
                                  started.elapsed());
                       return response;
                   };
                   (void)request;
                   // A token must be 40 to 64 characters of letters, digits, '_' or '-'. Anything
                   // else gets the gone page without touching the store or the pool.
                   static const QRegularExpression tokenPattern(
                       QStringLiteral("^[A-Za-z0-9_-]{40,64}$"));
                   if (!tokenPattern.match(token).hasMatch())
                       return ready(logged(linkGonePage()));
                   return QtConcurrent::run(&shared->pool, [shared, token, logged] {
                       return logged(linkPage(*shared, token));
                   });
               });

    // "Turn off" on the project page: the browser session, its form token, and
    // an owner's or manager's role in the project's organisation.
    http.route(
        QStringLiteral("/projects/<arg>/links/<arg>/off"), Method::Post,
        [shared](const QString &projectId, const QString &shareId,
                 const QHttpServerRequest &request) {
            // This route answers on the event loop itself, so `logged` may capture by reference.
            QElapsedTimer started;
            started.start();
            const auto logged = [&](QHttpServerResponse response) {
                logRequest("POST", request.url().path(), int(response.statusCode()),
                           started.elapsed());
                return response;
            };
            // At most kMaxJsonBytes of the form body are read. Each '+' is turned into %20 so that
            // a form-encoded space decodes as a space rather than staying a plus.
            QByteArray bytes = request.body().left(kMaxJsonBytes);
            bytes.replace('+', "%20");
            const QUrlQuery form(QString::fromUtf8(bytes));
            // The browser session and a matching csrf_token are both required. Failing either one
            // gives the 403 "page had expired" answer.
            const auto account = browserAccount(shared->oauth, request);
            if (!account
                || !formTokenMatches(
                    request, form.queryItemValue(QStringLiteral("csrf_token"), QUrl::FullyDecoded)))
                return logged(webPage(QStringLiteral("Not turned off"),
                                      QStringLiteral("<main class=\"narrow\"><h1>The link was not "
                                                     "turned off</h1><p>The page had expired. "
                                                     "Open the project again and retry.</p>"
                                                     "</main>"),
                                      Status::Forbidden));
            if (!managesLinks(account->role))
                return logged(webPage(QStringLiteral("Not turned off"),
                                      QStringLiteral("<main class=\"narrow\"><h1>The link was not "
                                                     "turned off</h1><p>Only an owner or a "
                                                     "manager can turn links off.</p></main>"),
                                      Status::Forbidden));
            // revokeShare is limited to the caller's organisation and project, so a link id from
            // elsewhere gets the same 404 as an unknown one.
            if (projectId.size() > 100 || shareId.size() > 100
                || !shared->projects.project(account->orgId, projectId)
                || !shared->publish.revokeShare(account->orgId, projectId, shareId))
                return logged(webPage(QStringLiteral("Link not found"),
                                      QStringLiteral("<main class=\"narrow\"><h1>Link not "
                                                     "found</h1><p>That link is not in your "
                                                     "workspace.</p></main>"),
                                      Status::NotFound));
            // A 303 sends the browser back to the project's Gantt view, so reloading that page
            // does not post the form again.
            QHttpServerResponse response(QByteArray("text/plain; charset=utf-8"), QByteArray(),
                                         Status::SeeOther);
            response.setHeader("Location",
                               "/projects/" + QUrl::toPercentEncoding(projectId) + "?view=gantt");
            response.setHeader("Cache-Control", "no-store");
            return logged(std::move(response));
        });
}

} // namespace vs::service
