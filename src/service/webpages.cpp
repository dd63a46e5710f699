/*
 * Serves the browser pages: a sign-in form that starts a session cookie, and a read-only project
 * page that draws the plan's chart as SVG. addWebPages builds one Shared bundle of stores, options
 * and the thread pool, and every route captures it by shared pointer, so it lives as long as the
 * routes do. A signed-out visit to a project page is redirected to the sign-in form with a checked
 * return path. The form posts back with a token that must match its cookie, and a right password
 * sets the session cookie and redirects to that path. Password hashing and chart drawing run on
 * the pool and return futures, while cheap rejections return ready responses, each logged with its
 * elapsed time.
 */
#include "service/webpages.h"

#include "service/answers.h"
#include "service/comments.h"
#include "service/oauth.h"
#include "service/oauthstore.h"
#include "service/passwords.h"
#include "service/projectstore.h"
#include "service/sharing.h"
#include "service/workspaceauth.h"

#include "chart/chart_model.h"
#include "mspdi/reader.h"
#include "render/chart_rows.h"
#include "render/draw.h"
#include "render/forms.h"
#include "render/layout.h"
#include "schedule/calendar.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

#include <memory>

namespace vs::service {
namespace {

using Status = QHttpServerResponse::StatusCode;
using Method = QHttpServerRequest::Method;

// The browser session is the one the authorization server's sign-in form
// starts, so signing in on either page signs in on both.
const QByteArray kSessionCookie = "vs_session";
// Holds the sign-in form's token; its cookie path is /signin, so it comes back only with requests
// to the form itself.
const QByteArray kCsrfCookie = "vs_signin_csrf";

// State every route shares. It holds references to the store and the pool, so both must outlive
// the routes, while the options are stored by value.
struct Shared
{
    Shared(Store &theStore, ServerOptions theOptions, QThreadPool &thePool)
        : store(theStore)
        , projects(theStore)
        , oauth(theStore)
        , options(std::move(theOptions))
        , pool(thePool)
    {}

    Store &store;
    // Both wrap the same store, so project reads and account or session reads go through one
    // storage.
    ProjectStore projects;
    OAuthStore oauth;
    ServerOptions options;
    QThreadPool &pool;
};

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Compares in constant time with sodium_memcmp once the lengths agree. An empty first argument
// never matches, so a missing cookie or empty token cannot pass against an empty form field:
// sameSecret("", "") is false.
bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    return !x.isEmpty() && x.size() == y.size()
           && sodium_memcmp(x.constData(), y.constData(), std::size_t(x.size())) == 0;
}

// Used only for logging; any method other than POST is reported as GET.
QByteArray methodOf(const QHttpServerRequest &request)
{
    return request.method() == Method::Post ? QByteArray("POST") : QByteArray("GET");
}

// A 302 with an empty body; no-store keeps the redirect out of caches.
QHttpServerResponse redirect(const QByteArray &location)
{
    QHttpServerResponse response(QByteArray("text/plain; charset=utf-8"), QByteArray(),
                                 Status::Found);
    response.setHeader("Location", location);
    response.setHeader("Cache-Control", "no-store");
    return response;
}

// Where the sign-in page may send the browser afterwards: only this server's
// project pages, so the page cannot be used to send people elsewhere.
bool acceptableNext(const QString &next)
{
    // Compiled once. Accepts "/projects/abc_1" and "/projects/abc_1?view=gantt". It rejects
    // absolute URLs, "//host/..." forms, extra path segments, other query strings and ids over 64
    // characters.
    static const QRegularExpression pattern(
        QStringLiteral("^/projects/[A-Za-z0-9_-]{1,64}(\\?view=gantt)?$"));
    return pattern.match(next).hasMatch();
}

// Cookies get the Secure flag only when the configured public origin is https, or, with none
// configured, when the request's own URL is.
bool secureCookies(const Shared &shared, const QHttpServerRequest &request)
{
    return serviceOrigin(shared.options.publicOrigin, request)
        .startsWith(QLatin1String("https://"));
}

std::optional<OAuthStore::Account> sessionAccount(Shared &shared, const QHttpServerRequest &request)
{
    return browserAccount(shared.oauth, request);
}

// --- Signing in --------------------------------------------------------------------------------

QHttpServerResponse signInPage(
    bool secure, const QString &next, const QString &message, const QString &email, Status status)
{
    // A fresh token each time the form is shown. The cookie set below replaces the previous one,
    // so only the most recently shown form can be posted.
    const QString csrf = OAuthStore::newSecret();
    QString content = QStringLiteral("<main class=\"narrow\"><h1>Sign in to Velmora</h1>"
                                     "<p>Sign in to see this project.</p>");
    // The message, the return path, the token and the e-mail are all escaped before going into the
    // markup or attribute values.
    if (!message.isEmpty())
        content += QStringLiteral("<p class=\"error\" role=\"alert\">%1</p>").arg(escaped(message));
    content += QStringLiteral("<form method=\"post\" action=\"/signin\">"
                              "<input type=\"hidden\" name=\"next\" value=\"%1\">"
                              "<input type=\"hidden\" name=\"csrf_token\" value=\"%2\">"
                              "<label for=\"email\">E-mail</label>"
                              "<input id=\"email\" type=\"email\" name=\"email\" value=\"%3\" "
                              "autocomplete=\"username\" required autofocus>"
                              "<label for=\"password\">Password</label>"
                              "<input id=\"password\" type=\"password\" name=\"password\" "
                              "autocomplete=\"current-password\" required>"
                              "<button type=\"submit\">Sign in</button></form></main>")
                   .arg(escaped(next), escaped(csrf), escaped(email));
    QHttpServerResponse response = webPage(QStringLiteral("Sign in to Velmora"), content, status);
    // Scoped to /signin and living kSessionSeconds, long enough for a slow user to fill the form
    // in.
    response.addHeader("Set-Cookie",
                       setCookie(kCsrfCookie, csrf, "/signin", kSessionSeconds, secure));
    return response;
}

// FullyDecoded turns percent-escapes back into characters.
QString formField(const QUrlQuery &form, const char *name)
{
    return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

QFuture<QHttpServerResponse> signIn(const std::shared_ptr<Shared> &shared,
                                    const QHttpServerRequest &request)
{
    QElapsedTimer started;
    started.start();
    const QByteArray method = methodOf(request);
    const QString path = request.url().path();
    // Captures the method, path and timer by value, so it still works when called on a pool thread
    // after signIn has returned.
    const auto logged = [method, path, started](QHttpServerResponse response) {
        logRequest(method, path, int(response.statusCode()), started.elapsed());
        return response;
    };
    // Caps the body at kMaxJsonBytes before parsing. Form encoding writes spaces as '+', which
    // QUrlQuery does not read as a space, so each '+' becomes %20 first. A typed plus arrives as
    // %2B and survives.
    QByteArray body = request.body().left(kMaxJsonBytes);
    body.replace('+', "%20");
    const QUrlQuery form(QString::fromUtf8(body));
    // The return path came back through the browser, so it is checked again. A rejected one
    // becomes empty, which gives the signed-in page instead of a redirect.
    QString next = formField(form, "next");
    if (!acceptableNext(next))
        next.clear();
    // Trimmed and cut to 254 characters before it is used as a rate-limit subject or echoed back
    // into the form.
    const QString email = formField(form, "email").trimmed().left(254);
    const QString password = formField(form, "password");
    // A form another site posted cannot carry the cookie's token.
    const bool secure = secureCookies(*shared, request);
    const auto csrf = cookie(request, kCsrfCookie);
    // The form's token must equal the cookie's token. A missing cookie, or a token from an older
    // rendering, gives 403 and a fresh form.
    if (!csrf || !sameSecret(*csrf, formField(form, "csrf_token")))
        return ready(
            logged(signInPage(secure, next, QStringLiteral("The form had expired. Sign in again."),
                              email, Status::Forbidden)));
    // One instant serves the failure window, the failure records and the session expiry.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime since = now.addSecs(-kFailureWindowSeconds);
    // Counted under the same subjects as the authorization server's form, so
    // the two pages share one limit.
    const QString byAccount = QStringLiteral("account:") + email.toLower();
    const QString byAddress = QStringLiteral("address:") + request.remoteAddress().toString();
    // The limits are checked before any hashing work. Either counter reaching its limit blocks the
    // attempt.
    if (shared->oauth.failuresSince(byAccount, since) >= kFailuresPerAccount
        || shared->oauth.failuresSince(byAddress, since) >= kFailuresPerAddress)
        return ready(logged(signInPage(
            secure, next,
            QStringLiteral("Too many sign-in attempts. Wait 15 minutes, then try again."), email,
            Status::TooManyRequests)));
    // Empty fields get a plain 200 and record no failure. The 4096-character cap bounds the
    // hashing cost.
    if (email.isEmpty() || password.isEmpty() || password.size() > 4096)
        return ready(logged(signInPage(
            secure, next, QStringLiteral("Enter your e-mail and password."), email, Status::Ok)));
    // Argon2id takes its time on purpose: on the pool, never on the event loop.
    return QtConcurrent::run(&shared->pool, [shared, next, email, password, byAccount, byAddress,
                                             secure, now, logged]() {
        // Runs on a pool thread. The lambda holds its own copy of the shared pointer, so Shared
        // cannot go away mid-check.
        const auto account = shared->oauth.accountByEmail(email);
        // An unknown address costs as much as a wrong password, so the timing
        // does not tell which e-mails have accounts.
        static const std::optional<QByteArray> decoy
            = hashPassword(OAuthStore::newSecret().toLatin1());
        const QByteArray hash = account ? account->passwordHash : decoy.value_or(QByteArray());
        // The hash is checked before the account is tested, so an unknown e-mail does the same
        // work. Either failure records against both subjects.
        if (!passwordMatches(hash, password.toUtf8()) || !account) {
            shared->oauth.recordFailure(byAccount, now);
            shared->oauth.recordFailure(byAddress, now);
            return logged(signInPage(secure, next,
                                     QStringLiteral("The e-mail or password is not right."), email,
                                     Status::Unauthorized));
        }
        // Only the account's counter is cleared; the address counter keeps its failures.
        shared->oauth.clearFailures(byAccount);
        // Expiry is passed as milliseconds since the epoch.
        const QString session = shared->oauth.startSession(
            account->userId, now.addSecs(kSessionSeconds).toMSecsSinceEpoch());
        // An empty session id means the store could not save it; no cookie is set.
        if (session.isEmpty())
            return logged(webPage(QStringLiteral("Sign in to Velmora"),
                                  QStringLiteral("<main class=\"narrow\"><p class=\"error\">The "
                                                 "sign-in could not be stored. Try again in a "
                                                 "moment.</p></main>"),
                                  Status::InternalServerError));
        // With no return path, a page names the signed-in account; otherwise a 302 to the
        // already-checked path.
        QHttpServerResponse response
            = next.isEmpty()
                  ? webPage(QStringLiteral("Signed in"),
                            QStringLiteral("<main class=\"narrow\"><h1>Signed in</h1><p>You are "
                                           "signed in to Velmora as %1.</p></main>")
                                .arg(escaped(account->email)),
                            Status::Ok)
                  : redirect(next.toUtf8());
        // Path "/" so every page of this server receives the session.
        response.addHeader("Set-Cookie",
                           setCookie(kSessionCookie, session, "/", kSessionSeconds, secure));
        return logged(std::move(response));
    });
}

// --- The project page --------------------------------------------------------------------------

QString statusLabel(const QString &status)
{
    // Unknown codes are shown as they are. projectPage escapes the result.
    static const QHash<QString, QString> labels
        = {{QStringLiteral("ACTIVE"), QStringLiteral("Active")},
           {QStringLiteral("PLANNING"), QStringLiteral("Planning")},
           {QStringLiteral("ON_HOLD"), QStringLiteral("On hold")},
           {QStringLiteral("COMPLETED"), QStringLiteral("Completed")},
           {QStringLiteral("CANCELLED"), QStringLiteral("Cancelled")}};
    // Falls back to the raw code, so a status outside the table still shows, unchanged.
    return labels.value(status, status);
}

QHttpServerResponse notFoundPage()
{
    return webPage(
        QStringLiteral("Project not found"),
        QStringLiteral("<main class=\"narrow\"><h1>Project not found</h1><p>That project "
                       "is not in your workspace, or you do not have access to "
                       "it.</p></main>"),
        Status::NotFound);
}

// Both lookups are keyed by the account's organisation. A project of another organisation
// therefore gets the same not-found page as a missing one.
QHttpServerResponse projectPage(Shared &shared,
                                const OAuthStore::Account &account,
                                const QString &projectId,
                                const QString &csrf)
{
    const auto project = shared.projects.project(account.orgId, projectId);
    const auto xml = project ? shared.projects.projectXml(account.orgId, projectId) : std::nullopt;
    if (!project || !xml)
        return notFoundPage();
    // Id and organisation are percent-encoded, so characters such as '&' or '?' cannot break the
    // query.
    const QString link = QStringLiteral("velmora-schedule://project/")
                         + QString::fromLatin1(QUrl::toPercentEncoding(project->id))
                         + QStringLiteral("?org=")
                         + QString::fromLatin1(QUrl::toPercentEncoding(account.orgId));
    // The variant holds either SVG markup, inserted as it is, or an error sentence, which is
    // escaped.
    const auto chart = chartSvgOf(*xml, project->name);
    const QString picture
        = std::holds_alternative<std::string>(chart)
              ? QString::fromStdString(std::get<std::string>(chart))
              : QStringLiteral("<p class=\"error\">%1</p>").arg(escaped(std::get<QString>(chart)));
    // Multi-value arg fills placeholders by number, not by position in the text. The share links
    // (%7) and comments (%8) therefore land after the chart, though the e-mail (%6) is written
    // last. One pass also means a "%1" inside a project name is not substituted again. The count
    // reads "1 task" for 1 and "3 tasks" for 3.
    const QString content
        = QStringLiteral("<main><h1>%1</h1><p class=\"meta\">%2 · %3</p>"
                         "<a class=\"open\" href=\"%4\">Open in Velmora Schedule</a>"
                         "<div class=\"chart\">%5</div>%7%8"
                         "<p class=\"note\">This view is read-only. Signed in as %6.</p></main>")
              .arg(escaped(project->name), escaped(statusLabel(project->status)),
                   project->taskCount == 1
                       ? QStringLiteral("1 task")
                       : QString::number(project->taskCount) + QStringLiteral(" tasks"),
                   escaped(link), picture, escaped(account.email),
                   shareLinksSection(shared.store, account, project->id, csrf),
                   commentsSection(shared.store, account, project->id, csrf));
    // The name is passed raw because webPage escapes the title itself.
    return webPage(project->name, content, Status::Ok);
}

} // namespace

// Every text put into a page is escaped by the caller; `content` is HTML.
QHttpServerResponse webPage(const QString &title, const QString &content, Status status)
{
    // The title is escaped here, and content goes in unchanged. One arg call with two values keeps
    // a '%' in the title from being read as a placeholder.
    const QString html
        = QStringLiteral("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                         "<title>%1</title><style>"
                         "body{font-family:system-ui,sans-serif;background:#f4f5f7;margin:0}"
                         "main{margin:4vh auto;max-width:1200px;background:#fff;padding:24px 28px;"
                         "border-radius:10px;box-shadow:0 2px 12px rgba(0,0,0,.08)}"
                         "main.narrow{max-width:360px}"
                         "h1{font-size:20px;margin:0 0 8px}.meta{color:#555;margin:0 0 16px}"
                         "label{display:block;margin:12px 0 4px}"
                         "input[type=email],input[type=password]{width:100%;box-sizing:border-box;"
                         "padding:8px;font-size:15px}"
                         "button,.open{display:inline-block;margin-top:16px;padding:8px 16px;"
                         "font-size:15px}"
                         ".open{background:#2563eb;color:#fff;border-radius:6px;"
                         "text-decoration:none;margin:0 0 16px}"
                         ".chart{overflow:auto;border:1px solid #e5e7eb}.chart svg{display:block}"
                         ".error{color:#b00020}.note{color:#555;font-size:13px}"
                         "</style></head><body>%2</body></html>")
              .arg(escaped(title), content);
    QHttpServerResponse response(QByteArray("text/html; charset=utf-8"), html.toUtf8(), status);
    // No scripts, images or other loads at all; only inline styles, forms posting back to this
    // origin, no framing and no base-URL changes.
    response.setHeader("Content-Security-Policy",
                       "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                       "frame-ancestors 'none'; base-uri 'none'");
    // The same no-framing rule, as its own header.
    response.setHeader("X-Frame-Options", "DENY");
    response.setHeader("Cache-Control", "no-store");
    // Keeps page paths, including project ids, out of the Referer of any link followed.
    response.setHeader("Referrer-Policy", "no-referrer");
    return response;
}

// The chart as the application's SVG export draws it: one picture of every row.
std::variant<std::string, QString> chartSvgOf(const QString &xml, const QString &title)
{
    // On a parse failure, the reader's message becomes the sentence shown in place of the chart.
    auto read = mspdi::readProject(xml.toStdString());
    if (!read)
        return QStringLiteral("This plan could not be read: ")
               + QString::fromStdString(read.error().message);
    const auto project = std::make_shared<const model::Project>(std::move(read).value());
    render::ExportOptions options;
    options.picture = true;
    options.title = title.toStdString();
    // Today as days since the Unix epoch: the difference of two Julian day numbers. The day after
    // the epoch gives 1.
    options.today
        = QDateTime::currentDateTimeUtc().date().toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    // A work calendar is set only when the plan has one; otherwise the options keep their default.
    if (project->calendar)
        options.calendar = schedule::workCalendarOf(*project);
    const auto model = chart::buildChartModel(project);
    const render::ExportInput input = render::exportInputOf(*model);
    const render::LayoutPlan plan = render::layOut(input.rows, input.links, options);
    // A plan too large to draw gets the layout's summary sentence instead of a picture.
    if (plan.tooLarge)
        return QString::fromStdString(render::summarySentence(plan));
    // Only page 0 is drawn; with picture set, the layout is meant to be one page of every row.
    return render::toSvg(render::drawPage(plan, 0), plan.pageWidth, plan.pageHeight);
}

std::optional<OAuthStore::Account> browserAccount(OAuthStore &oauth,
                                                  const QHttpServerRequest &request)
{
    // Cookies over 100 characters are dropped before any store lookup.
    const auto session = cookie(request, kSessionCookie);
    if (!session || session->size() > 100)
        return std::nullopt;
    const auto user = oauth.sessionUser(*session, QDateTime::currentDateTimeUtc());
    // sessionUser judges the session against the current time. A session whose user is no longer
    // found also gives none.
    return user ? oauth.accountById(*user) : std::nullopt;
}

// Hex SHA-256 of "form\n" followed by the session cookie. One session gives one token for all its
// pages' forms, and a new session changes it.
QString formToken(const QHttpServerRequest &request)
{
    const auto session = cookie(request, kSessionCookie);
    // Empty with no usable session. sameSecret never accepts an empty token, so such forms cannot
    // be posted.
    if (!session || session->isEmpty() || session->size() > 100)
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash("form\n" + session->toLatin1(), QCryptographicHash::Sha256)
            .toHex());
}

QByteArray sessionCookie(const QString &session, bool secure)
{
    return setCookie(kSessionCookie, session, "/", kSessionSeconds, secure);
}

// Constant-time through sameSecret; an empty or sessionless token never matches.
bool formTokenMatches(const QHttpServerRequest &request, const QString &token)
{
    return sameSecret(formToken(request), token);
}

void addWebPages(QHttpServer &http, Store &store, const ServerOptions &options, QThreadPool &pool)
{
    // One Shared for all three routes; each lambda copies the pointer.
    auto shared = std::make_shared<Shared>(store, options, pool);

    http.route(QStringLiteral("/signin"), Method::Get, [shared](const QHttpServerRequest &request) {
        QElapsedTimer started;
        started.start();
        // The same return-path check as the form post applies.
        QString next = request.query().queryItemValue(QStringLiteral("next"), QUrl::FullyDecoded);
        if (!acceptableNext(next))
            next.clear();
        QHttpServerResponse response
            = signInPage(secureCookies(*shared, request), next, {}, {}, Status::Ok);
        logRequest("GET", request.url().path(), int(response.statusCode()), started.elapsed());
        return response;
    });
    // Returns the future from signIn; the response is sent when the pool finishes.
    http.route(QStringLiteral("/signin"), Method::Post,
               [shared](const QHttpServerRequest &request) { return signIn(shared, request); });

    // Drawing a large plan takes a while: on the pool.
    http.route(
        QStringLiteral("/projects/<arg>"), Method::Get,
        [shared](const QString &id,
                 const QHttpServerRequest &request) -> QFuture<QHttpServerResponse> {
            QElapsedTimer started;
            started.start();
            const QString path = request.url().path();
            const auto logged = [path, started](QHttpServerResponse response) {
                logRequest("GET", path, int(response.statusCode()), started.elapsed());
                return response;
            };
            // Checked before the session, so an invalid id gets not-found even when signed out. A
            // valid id also makes the return path below pass acceptableNext.
            static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
            if (!idPattern.match(id).hasMatch())
                return ready(logged(notFoundPage()));
            const auto account = sessionAccount(*shared, request);
            if (!account) {
                const QString back
                    = QStringLiteral("/projects/") + id + QStringLiteral("?view=gantt");
                // Percent-encoding the path keeps its '?' and '=' from splitting the sign-in URL's
                // own query.
                return ready(logged(redirect("/signin?next=" + QUrl::toPercentEncoding(back))));
            }
            // The request is not captured by the pool task; the account and token are taken from
            // it on this thread first.
            const QString csrf = formToken(request);
            return QtConcurrent::run(&shared->pool, [shared, id, account, csrf, logged] {
                return logged(projectPage(*shared, *account, id, csrf));
            });
        });
}

} // namespace vs::service
