#include "service/signup.h"

#include "service/answers.h"
#include "service/oauth.h"
#include "service/oauthstore.h"
#include "service/passwords.h"
#include "service/projects.h"
#include "service/projectstore.h"
#include "service/publishstore.h"
#include "service/webpages.h"
#include "service/workspaceauth.h"

#include "model/json.h"
#include "mspdi/writer.h"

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

constexpr qint64 kSignUpLifetimeMs = 60 * 60 * 1000;

struct Shared
{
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

QHttpServerResponse publicError(const char *code, const QString &message, Status status)
{
    QJsonObject body{{QStringLiteral("error"), QLatin1String(code)}};
    if (!message.isEmpty())
        body.insert(QStringLiteral("message"), message);
    QHttpServerResponse response(body, status);
    response.setHeader("Cache-Control", "no-store");
    return response;
}

bool plausibleToken(const QString &token)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{40,64}$"));
    return pattern.match(token).hasMatch();
}

QHttpServerResponse goneSignUp()
{
    return webPage(QStringLiteral("Sign-up not available"),
                   QStringLiteral("<main class=\"narrow\"><h1>This sign-up link does not work any "
                                  "more</h1><p>It was used or has expired. Publish the plan again "
                                  "from Velmora Schedule.</p></main>"),
                   Status::NotFound);
}

QHttpServerResponse signUpForm(const QString &token,
                               const QString &message,
                               const QString &organisation,
                               const QString &email,
                               Status status)
{
    QString content = QStringLiteral("<main class=\"narrow\"><h1>Create your Velmora "
                                     "workspace</h1><p>Your plan becomes its first project.</p>");
    if (!message.isEmpty())
        content += QStringLiteral("<p class=\"error\" role=\"alert\">%1</p>")
                       .arg(message.toHtmlEscaped());
    content += QStringLiteral("<form method=\"post\" action=\"/signup/%1\">"
                              "<label for=\"organisation\">Workspace name</label>"
                              "<input id=\"organisation\" name=\"organisation\" value=\"%2\" "
                              "maxlength=\"120\" required>"
                              "<label for=\"email\">E-mail</label>"
                              "<input id=\"email\" type=\"email\" name=\"email\" value=\"%3\" "
                              "autocomplete=\"username\" required>"
                              "<label for=\"password\">Password</label>"
                              "<input id=\"password\" type=\"password\" name=\"password\" "
                              "autocomplete=\"new-password\" required>"
                              "<button type=\"submit\">Create the workspace</button></form></main>")
                   .arg(token.toHtmlEscaped(), organisation.toHtmlEscaped(), email.toHtmlEscaped());
    return webPage(QStringLiteral("Create your Velmora workspace"), content, status);
}

QString formField(const QUrlQuery &form, const char *name)
{
    return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// Everything after the form's checks, on the pool: the owner's password is
// hashed, the plan written as Project XML, and all of it stored.
QHttpServerResponse createWorkspace(Shared &shared,
                                    const QString &token,
                                    const QString &organisation,
                                    const QString &email,
                                    const QByteArray &password,
                                    bool secureCookie)
{
    const auto refuse = [&](const QString &message, Status status) {
        return signUpForm(token, message, organisation, email, status);
    };
    if (shared.oauth.accountByEmail(email))
        return refuse(QStringLiteral("That e-mail already has an account. Sign in instead."),
                      Status::Conflict);
    const auto hash = hashPassword(password);
    if (!hash)
        return refuse(QStringLiteral("The password could not be stored. Try again."),
                      Status::InternalServerError);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto analysisId = shared.publish.signUpAnalysis(token, now, /*take=*/true);
    if (!analysisId)
        return goneSignUp();
    const auto analysis = shared.store.analysisForReport(*analysisId);
    if (!analysis)
        return goneSignUp();
    auto read = model::projectFromJson(
        nlohmann::json::parse(analysis->projectJson.toStdString(), nullptr, false));
    if (!read)
        return goneSignUp();
    auto plan = storedPlanOf(QByteArray::fromStdString(mspdi::writeProject(*read)));
    if (!std::holds_alternative<StoredPlan>(plan))
        return refuse(QStringLiteral("The plan could not be read again. Publish it again from "
                                     "Velmora Schedule."),
                      Status::UnprocessableEntity);
    const StoredPlan &stored = std::get<StoredPlan>(plan);
    const QString orgId = shared.store.addOrg(organisation);
    QString userId;
    if (orgId.isEmpty()
        || shared.store.addUser(email, orgId, QStringLiteral("owner"), *hash, &userId))
        return refuse(QStringLiteral("The workspace could not be created. Try again."),
                      Status::InternalServerError);
    QString projectName = stored.title.trimmed().left(200);
    if (projectName.isEmpty())
        projectName = QStringLiteral("Published plan");
    QString failed;
    const QString projectId = shared.projects.addProject(
        orgId, projectName, QStringLiteral("ACTIVE"), stored.xml, stored.taskUids, &failed);
    const QString session = shared.oauth.startSession(userId, now + kSessionSeconds * 1000);
    if (projectId.isEmpty() || session.isEmpty())
        return refuse(QStringLiteral("The workspace was created but the plan could not be "
                                     "stored. Sign in and publish it again."),
                      Status::InternalServerError);
    QHttpServerResponse response(QByteArray("text/plain; charset=utf-8"), QByteArray(),
                                 Status::SeeOther);
    response.setHeader("Location",
                       "/projects/" + QUrl::toPercentEncoding(projectId) + "?view=gantt");
    response.setHeader("Cache-Control", "no-store");
    response.addHeader("Set-Cookie", sessionCookie(session, secureCookie));
    return response;
}

} // namespace

void addSignUpRoutes(QHttpServer &http,
                     Store &store,
                     const ServerOptions &options,
                     QThreadPool &pool)
{
    auto shared = std::make_shared<Shared>(store, options, pool);
    const QString off = QStringLiteral("Publishing without an account is turned off on this "
                                       "server. Sign in to publish instead.");

    http.route(
        QStringLiteral("/api/public/schedule/desktop/convert"), Method::Post,
        [shared, off](const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            const auto logged = [&](QHttpServerResponse response) {
                logRequest("POST", request.url().path(), int(response.statusCode()),
                           started.elapsed());
                return response;
            };
            if (!shared->options.signUp)
                return logged(publicError("sign_up_disabled", off, Status::Forbidden));
            const QJsonDocument document = request.body().size() <= kMaxJsonBytes
                                               ? QJsonDocument::fromJson(request.body())
                                               : QJsonDocument();
            const QJsonValue id = document.object().value(QStringLiteral("analysisId"));
            if (!id.isString() || id.toString().size() > 100)
                return logged(publicError("invalid_request",
                                          QStringLiteral("analysisId must be text."),
                                          Status::BadRequest));
            if (!shared->store.analysisForReport(id.toString()))
                return logged(publicError("analysis_not_found", {}, Status::NotFound));
            const QString token = OAuthStore::newSecret();
            if (!shared->publish.addSignUp(id.toString(), token,
                                           QDateTime::currentMSecsSinceEpoch() + kSignUpLifetimeMs))
                return logged(publicError("storage_failed", {}, Status::InternalServerError));
            QHttpServerResponse response(QJsonObject{
                {QStringLiteral("redirectUrl"), serviceOrigin(shared->options.publicOrigin, request)
                                                    + QStringLiteral("/signup/") + token}});
            response.setHeader("Cache-Control", "no-store");
            return logged(std::move(response));
        });

    http.route(QStringLiteral("/signup/<arg>"), Method::Get,
               [shared, off](const QString &token, const QHttpServerRequest &) {
                   QElapsedTimer started;
                   started.start();
                   QHttpServerResponse response
                       = !shared->options.signUp
                             ? webPage(QStringLiteral("Sign-up is off"),
                                       QStringLiteral("<main class=\"narrow\"><p>%1</p></main>")
                                           .arg(off.toHtmlEscaped()),
                                       Status::Forbidden)
                         : plausibleToken(token)
                                 && shared->publish.signUpAnalysis(
                                     token, QDateTime::currentMSecsSinceEpoch(), false)
                             ? signUpForm(token, {}, {}, {}, Status::Ok)
                             : goneSignUp();
                   // The path holds the token: it never reaches the log.
                   logRequest("GET", QStringLiteral("/signup/-"), int(response.statusCode()),
                              started.elapsed());
                   return response;
               });

    http.route(QStringLiteral("/signup/<arg>"), Method::Post,
               [shared, off](const QString &token,
                             const QHttpServerRequest &request) -> QFuture<QHttpServerResponse> {
                   QElapsedTimer started;
                   started.start();
                   const auto logged = [started](QHttpServerResponse response) {
                       logRequest("POST", QStringLiteral("/signup/-"), int(response.statusCode()),
                                  started.elapsed());
                       return response;
                   };
                   if (!shared->options.signUp)
                       return ready(
                           logged(webPage(QStringLiteral("Sign-up is off"),
                                          QStringLiteral("<main class=\"narrow\"><p>%1</p></main>")
                                              .arg(off.toHtmlEscaped()),
                                          Status::Forbidden)));
                   if (!plausibleToken(token))
                       return ready(logged(goneSignUp()));
                   QByteArray body = request.body().left(kMaxJsonBytes);
                   body.replace('+', "%20");
                   const QUrlQuery form(QString::fromUtf8(body));
                   const QString organisation = formField(form, "organisation").trimmed();
                   const QString email = formField(form, "email").trimmed().toLower();
                   const QByteArray password = formField(form, "password").toUtf8();
                   static const QRegularExpression emailPattern(
                       QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
                   QString problem;
                   if (organisation.isEmpty() || organisation.size() > 120)
                       problem
                           = QStringLiteral("Give the workspace a name of up to 120 characters.");
                   else if (!emailPattern.match(email).hasMatch() || email.size() > 254)
                       problem = QStringLiteral("Give an e-mail address.");
                   // The same rule as the administrator's `user add`.
                   else if (password.isEmpty() || password.size() > 4096)
                       problem = QStringLiteral("Give a password of up to 4096 bytes.");
                   if (!problem.isEmpty())
                       return ready(logged(
                           signUpForm(token, problem, organisation, email, Status::BadRequest)));
                   const bool secure = serviceOrigin(shared->options.publicOrigin, request)
                                           .startsWith(QLatin1String("https://"));
                   return QtConcurrent::run(&shared->pool, [=] {
                       QHttpServerResponse response
                           = createWorkspace(*shared, token, organisation, email, password, secure);
                       return logged(std::move(response));
                   });
               });
}

} // namespace vs::service
