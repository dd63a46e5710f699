/*
 * Registers two routes. The first is a POST that lets an authenticated owner or manager give a
 * list of addresses a role on a project. The second is a GET that shows what an invitation link is
 * for. The POST authenticates on the server's thread, then runs `invite` on the shared pool. There
 * `invite` checks the body, adds users of the same organisation directly, and for every other
 * address stores an invitation with a fresh token and mails its link. One `Shared`, held through a
 * shared pointer that each route and each pool task copies, owns the stores and options both
 * routes use.
 */
#include "service/invitations.h"

#include "service/answers.h"
#include "service/mailer.h"
#include "service/oauthstore.h"
#include "service/projectstore.h"
#include "service/publishstore.h"
#include "service/webpages.h"
#include "service/workspaceauth.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace vs::service {
namespace {

using Status = QHttpServerResponse::StatusCode;
using Method = QHttpServerRequest::Method;

// Caps the addresses in one request. The error sentence in `invite` repeats the number 50, so the
// two must stay in step.
constexpr int kMaxAddresses = 50;
// Invitation mails an organisation may send in an hour.
constexpr qint64 kInvitationsPerHour = 30;
// Fourteen days in milliseconds (14 × 24 × 60 × 60 × 1000 = 1,209,600,000). The mail text promises
// "14 days", so that text must change with this value.
constexpr qint64 kInvitationLifetimeMs = qint64(14) * 24 * 60 * 60 * 1000;

// Becomes `refusedReason` when the server has no mail settings and at least one address ended up
// "not sent".
const char *const kNoMail = "Mail is not set up on this server, so nobody was invited.";

// Each pool task keeps its own copy of the pointer to this object, so the object stays alive while
// any request still uses it.
struct Shared
{
    // The three stores are built over the same `Store`. The pool is only referenced, so the caller
    // must keep it alive as long as the routes can run.
    Shared(Store &theStore, ServerOptions theOptions, QThreadPool &thePool)
        : projects(theStore)
        , publish(theStore)
        , oauth(theStore)
        , options(std::move(theOptions))
        , pool(thePool)
    {}

    ProjectStore projects;
    PublishStore publish;
    OAuthStore oauth;
    ServerOptions options;
    QThreadPool &pool;
};

// Gives the verb for the mail sentence "invited you to … the plan". Any role other than MEMBER or
// CONTRIBUTOR reads as "view"; after `invite`'s check, that can only be VIEWER.
QString roleLabel(const QString &role)
{
    if (role == QLatin1String("MEMBER"))
        return QStringLiteral("edit");
    if (role == QLatin1String("CONTRIBUTOR"))
        return QStringLiteral("comment on");
    return QStringLiteral("view");
}

// Answers 200 with a status for each address, even when some were refused. A bad body, an unknown
// project, a role below manager or a storage failure ends the request early. A storage failure
// midway returns 500 after earlier addresses may already have been added or mailed.
QHttpServerResponse invite(Shared &shared,
                           const OAuthStore::Account &account,
                           const QString &projectId,
                           const QByteArray &bytes,
                           const QString &origin)
{
    // Bodies over `kMaxJsonBytes` are not parsed. The empty document then fails the object check,
    // giving the same 400 as malformed JSON.
    const QJsonDocument document
        = bytes.size() <= kMaxJsonBytes ? QJsonDocument::fromJson(bytes) : QJsonDocument();
    const QJsonValue emails = document.object().value(QStringLiteral("emails"));
    const QJsonValue role = document.object().value(QStringLiteral("role"));
    static const QStringList kRoles
        = {QStringLiteral("MEMBER"), QStringLiteral("CONTRIBUTOR"), QStringLiteral("VIEWER")};
    if (!document.isObject() || !emails.isArray() || !role.isString()
        || !kRoles.contains(role.toString()))
        return failure(Status::BadRequest,
                       QStringLiteral("Send a JSON object with emails as a list of addresses and "
                                      "role as MEMBER, CONTRIBUTOR or VIEWER."),
                       "INVALID_REQUEST");
    // The addresses are counted before trimming and de-duplication, so blank and repeated entries
    // count toward the limit.
    if (emails.toArray().size() > kMaxAddresses)
        return failure(Status::BadRequest, QStringLiteral("Invite at most 50 people at a time."),
                       "TOO_MANY_ADDRESSES");
    // Ids longer than 100 characters are treated as not found without a lookup. The 404 comes
    // before the role check.
    const auto project = projectId.size() <= 100 ? shared.projects.project(account.orgId, projectId)
                                                 : std::nullopt;
    if (!project)
        return failure(Status::NotFound, QStringLiteral("That project is not in this workspace."),
                       "NOT_FOUND");
    if (account.role != QLatin1String("owner") && account.role != QLatin1String("manager"))
        return failure(Status::Forbidden,
                       QStringLiteral("You need to be an owner or manager of this project to "
                                      "invite people to it."),
                       "PROJECT_INVITE_DENIED");

    // The counters feed the summary. `refusals` collects the mail server's reasons, and `seen`
    // holds normalised addresses so repeats are dropped.
    int invited = 0, added = 0, rateLimited = 0;
    QStringList refusals;
    QJsonArray results;
    QStringList seen;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The limit is a sliding hour: invitations stored for the organisation in the last 60 minutes,
    // read once and then raised locally for each one stored here. With 28 already stored, two more
    // are mailed and the third new address gets "rate limited".
    qint64 sentThisHour = shared.publish.invitationsSince(account.orgId, now - 60 * 60 * 1000);
    const auto result = [&](const QString &email, const char *status) {
        results.append(QJsonObject{{QStringLiteral("email"), email},
                                   {QStringLiteral("status"), QLatin1String(status)}});
    };
    for (const QJsonValue &value : emails.toArray()) {
        const QString email = value.toString().trimmed().toLower();
        if (email.isEmpty() || seen.contains(email))
            continue;
        seen << email;
        if (!plausibleAddress(email)) {
            result(email, "invalid");
            continue;
        }
        // An account in the same organisation is added directly, with no mail and no hourly limit.
        // An account in another organisation is treated like an unknown address and invited by
        // mail.
        const auto user = shared.oauth.accountByEmail(email);
        if (user && user->orgId == account.orgId) {
            const auto membership
                = shared.publish.addMember(project->id, user->userId, role.toString());
            if (membership == PublishStore::Membership::Failed)
                return failure(Status::InternalServerError,
                               QStringLiteral("The invitations could not be stored. Try again in "
                                              "a moment."),
                               "STORAGE_FAILED");
            // Any outcome other than Added or Failed is reported as "already a member".
            if (membership == PublishStore::Membership::Added) {
                ++added;
                result(email, "added");
            } else {
                result(email, "already a member");
            }
            continue;
        }
        // Without mail settings nothing is stored for the address, so no invitation is left
        // waiting unsent.
        if (!shared.options.mail) {
            result(email, "not sent");
            continue;
        }
        // A rate-limited address is neither stored nor counted.
        if (sentThisHour >= kInvitationsPerHour) {
            ++rateLimited;
            result(email, "rate limited");
            continue;
        }
        PublishStore::Invitation invitation;
        invitation.orgId = account.orgId;
        invitation.projectId = project->id;
        invitation.email = email;
        invitation.role = role.toString();
        // `now` is taken once before the loop, so every invitation in one request expires at the
        // same moment.
        invitation.expiresAt = now + kInvitationLifetimeMs;
        // The token appears only in the mailed link. The returned id is what `removeInvitation`
        // takes if sending fails, and an empty id means storing failed.
        const QString token = OAuthStore::newSecret();
        const QString id = shared.publish.addInvitation(invitation, account.userId, token);
        if (id.isEmpty())
            return failure(Status::InternalServerError,
                           QStringLiteral("The invitations could not be stored. Try again in a "
                                          "moment."),
                           "STORAGE_FAILED");
        // The count rises before sending, so within this request a failed send still uses up one
        // place of the hourly limit.
        ++sentThisHour;
        Mail mail;
        mail.to = email;
        mail.subject = account.email + QStringLiteral(" invited you to ") + project->name;
        mail.text = account.email + QStringLiteral(" invited you to ") + roleLabel(invitation.role)
                    + QStringLiteral(" the plan \"") + project->name + QStringLiteral("\" in ")
                    + account.orgName + QStringLiteral(" on Velmora.\n\nOpen the invitation:\n")
                    + origin + QStringLiteral("/invitations/") + token
                    + QStringLiteral("\n\nThe link works for 14 days.\n");
        // `sendMail` gives an error sentence or none. On failure the stored invitation is removed,
        // so its link leads to the not-found page, and the server's reason is kept for
        // `refusedReason`.
        if (const auto failed = sendMail(*shared.options.mail, mail)) {
            shared.publish.removeInvitation(id);
            refusals << email + QStringLiteral(": ") + *failed;
            result(email, "not sent");
            continue;
        }
        ++invited;
        result(email, "invited");
    }
    QJsonObject body{{QStringLiteral("invited"), invited},
                     {QStringLiteral("added"), added},
                     {QStringLiteral("rateLimited"), rateLimited},
                     {QStringLiteral("results"), results}};
    // Finds out whether any address got "not sent".
    bool unsent = false;
    for (const QJsonValue &entry : results)
        unsent = unsent || entry[QStringLiteral("status")] == QLatin1String("not sent");
    if (!shared.options.mail && unsent)
        body.insert(QStringLiteral("refusedReason"), QLatin1String(kNoMail));
    else if (!refusals.isEmpty())
        body.insert(QStringLiteral("refusedReason"),
                    QStringLiteral("The mail server did not take every invitation, so these were "
                                   "not sent: ")
                        + refusals.join(QStringLiteral("; ")) + u'.');
    QHttpServerResponse response(body, Status::Ok);
    // Per-address results are not to be cached.
    response.setHeader("Cache-Control", "no-store");
    return response;
}

} // namespace

void addInvitationRoutes(QHttpServer &http,
                         Store &store,
                         const ServerOptions &options,
                         QThreadPool &pool)
{
    auto shared = std::make_shared<Shared>(store, options, pool);
    http.route(QStringLiteral("/api/projects/<arg>/share-invite"), Method::Post,
               [shared](const QString &projectId,
                        const QHttpServerRequest &request) -> QFuture<QHttpServerResponse> {
                   // The logged time runs until `logged` is called inside the pool task. It
                   // therefore includes the wait for a pool thread and the whole mail
                   // conversation.
                   QElapsedTimer started;
                   started.start();
                   const QString path = request.url().path();
                   const auto logged = [path, started](QHttpServerResponse response) {
                       logRequest("POST", path, int(response.statusCode()), started.elapsed());
                       return response;
                   };
                   // This origin is both passed to `authenticate` and used as the base of the
                   // mailed invitation links.
                   const QString origin = serviceOrigin(shared->options.publicOrigin, request);
                   auto checked = authenticate(shared->oauth, origin, request);
                   // `authenticate` yields either an account or a finished refusal. A refusal is
                   // returned at once as a ready future, without touching the pool.
                   if (auto *refused = std::get_if<QHttpServerResponse>(&checked))
                       return ready(logged(std::move(*refused)));
                   const OAuthStore::Account account = std::get<OAuthStore::Account>(checked);
                   // The task captures copies of the account, id, body and origin, not the request
                   // itself.
                   const QByteArray body = request.body();
                   // Talking to the mail server takes a while: on the pool.
                   return QtConcurrent::run(
                       &shared->pool, [shared, account, projectId, body, origin, logged] {
                           return logged(invite(*shared, account, projectId, body, origin));
                       });
               });

    // What an invitation's link shows: whom it is for and where to sign in.
    http.route(
        QStringLiteral("/invitations/<arg>"), Method::Get,
        [shared](const QString &token, const QHttpServerRequest &) {
            QElapsedTimer started;
            started.start();
            // Tokens outside 40–64 characters of `A–Z`, `a–z`, `0–9`, `_` and `-` get the
            // not-found page without a store lookup.
            static const QRegularExpression tokenPattern(QStringLiteral("^[A-Za-z0-9_-]{40,64}$"));
            const auto invitation = tokenPattern.match(token).hasMatch()
                                        ? shared->publish.invitationByToken(
                                            token, QDateTime::currentMSecsSinceEpoch())
                                        : std::nullopt;
            // An invitation whose project is no longer in its organisation also gets the not-found
            // page.
            const auto project
                = invitation ? shared->projects.project(invitation->orgId, invitation->projectId)
                             : std::nullopt;
            // Name and email are HTML-escaped. The sign-in target is percent-encoded whole so it
            // fits in `next`, e.g. "/projects/p1?view=gantt" becomes
            // "%2Fprojects%2Fp1%3Fview%3Dgantt".
            QHttpServerResponse response
                = project ? webPage(QStringLiteral("Your invitation"),
                                    QStringLiteral("<main class=\"narrow\"><h1>You are "
                                                   "invited to %1</h1><p>This invitation is "
                                                   "for %2. Ask the person who invited you "
                                                   "for an account on this server, then sign "
                                                   "in to open the plan.</p><a class=\"open\" "
                                                   "href=\"/signin?next=%3\">Sign in</a>"
                                                   "</main>")
                                        .arg(project->name.toHtmlEscaped(),
                                             invitation->email.toHtmlEscaped(),
                                             QString::fromLatin1(QUrl::toPercentEncoding(
                                                 QStringLiteral("/projects/") + project->id
                                                 + QStringLiteral("?view=gantt")))),
                                    Status::Ok)
                          : webPage(QStringLiteral("Invitation not found"),
                                    QStringLiteral("<main class=\"narrow\"><h1>This "
                                                   "invitation does not work any more</h1>"
                                                   "<p>It has expired. Ask for a new "
                                                   "one.</p></main>"),
                                    Status::NotFound);
            // A fixed path is logged instead of the real one, so tokens never reach the log.
            logRequest("GET", QStringLiteral("/invitations/-"), int(response.statusCode()),
                       started.elapsed());
            return response;
        });
}

} // namespace vs::service
