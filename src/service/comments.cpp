/*
 * Renders a project's comment thread as HTML and accepts new comments through one POST route.
 * commentsSection reads the thread from PublishStore. For an account whose role is not viewer, and
 * only when a form token is given, it adds a form that posts to /projects/<id>/comments with that
 * token. The route checks, in order, the browser account and token, that the project is in the
 * account's organisation, the role, and then the text, and only then stores the comment. Each
 * refusal is an HTML page with its own status, success redirects to the project's Gantt view, and
 * every answer goes through logRequest with its elapsed time.
 */
#include "service/comments.h"

#include "service/projectstore.h"
#include "service/publishstore.h"
#include "service/webpages.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace vs::service {
namespace {

using Status = QHttpServerResponse::StatusCode;
using Method = QHttpServerRequest::Method;

// Limit in characters, counted after line endings are normalised and the text is trimmed. The
// form's maxlength uses the same number, but the route checks it again because a request need not
// come from that form.
constexpr int kMaxComment = 4000;

// Only the exact role string "viewer" is barred; any other role may post, including one this code
// does not know.
bool posts(const QString &role)
{
    return role != QLatin1String("viewer");
}

// The sentence is HTML-escaped before it enters the page, so callers may pass any text.
QHttpServerResponse refusal(const QString &sentence, Status status)
{
    return webPage(QStringLiteral("Comment not posted"),
                   QStringLiteral("<main class=\"narrow\"><h1>The comment was not posted</h1>"
                                  "<p>%1</p></main>")
                       .arg(sentence.toHtmlEscaped()),
                   status);
}

} // namespace

QString commentsSection(Store &store,
                        const OAuthStore::Account &account,
                        const QString &projectId,
                        const QString &csrf)
{
    QString items;
    // Each comment shows its author, its stored milliseconds as UTC minutes, and its text. Author
    // and text are escaped, and pre-wrap keeps the text's line breaks.
    for (const PublishStore::Comment &comment : PublishStore(store).comments(projectId))
        items += QStringLiteral("<li><p class=\"note\">%1 · %2</p>"
                                "<p style=\"white-space:pre-wrap\">%3</p></li>")
                     .arg(comment.author.toHtmlEscaped(),
                          QDateTime::fromMSecsSinceEpoch(comment.createdAt, Qt::UTC)
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")),
                          comment.text.toHtmlEscaped());
    QString out = QStringLiteral("<h2>Comments</h2>");
    out += items.isEmpty()
               ? QStringLiteral("<p class=\"note\">No comments yet.</p>")
               : QStringLiteral("<ul class=\"comments\">") + items + QStringLiteral("</ul>");
    // An empty csrf hides the form, so a caller without a token gets a read-only thread. The
    // project id is percent-encoded for the path and then HTML-escaped for the attribute.
    if (posts(account.role) && !csrf.isEmpty())
        out += QStringLiteral("<form method=\"post\" action=\"/projects/%1/comments\">"
                              "<input type=\"hidden\" name=\"csrf_token\" value=\"%2\">"
                              "<label for=\"comment\">Add a comment</label>"
                              "<textarea id=\"comment\" name=\"text\" rows=\"3\" cols=\"60\" "
                              "maxlength=\"4000\" required></textarea><br>"
                              "<button type=\"submit\">Post</button></form>")
                   .arg(QString::fromLatin1(QUrl::toPercentEncoding(projectId)).toHtmlEscaped(),
                        csrf.toHtmlEscaped());
    return out;
}

void addCommentRoutes(QHttpServer &http, Store &store, const ServerOptions &)
{
    // The three stores sit behind one shared_ptr that the route's lambda holds. They outlive this
    // function and every request shares them.
    struct Shared
    {
        explicit Shared(Store &theStore)
            : projects(theStore)
            , publish(theStore)
            , oauth(theStore)
        {}
        ProjectStore projects;
        PublishStore publish;
        OAuthStore oauth;
    };
    auto shared = std::make_shared<Shared>(store);
    http.route(
        QStringLiteral("/projects/<arg>/comments"), Method::Post,
        [shared](const QString &projectId, const QHttpServerRequest &request) {
            QElapsedTimer started;
            started.start();
            const auto logged = [&](QHttpServerResponse response) {
                logRequest("POST", request.url().path(), int(response.statusCode()),
                           started.elapsed());
                return response;
            };
            // The body is cut to kMaxJsonBytes before it is parsed, so a longer form loses its
            // tail rather than being refused.
            QByteArray bytes = request.body().left(kMaxJsonBytes);
            // Form bodies encode a space as '+', which QUrlQuery does not decode. Turning each '+'
            // into %20 first makes "a+b" read as "a b". A literal plus arrives as %2B and is left
            // alone.
            bytes.replace('+', "%20");
            const QUrlQuery form(QString::fromUtf8(bytes));
            const auto account = browserAccount(shared->oauth, request);
            // A missing session and a wrong token get the same expired-page refusal.
            if (!account
                || !formTokenMatches(
                    request, form.queryItemValue(QStringLiteral("csrf_token"), QUrl::FullyDecoded)))
                return logged(refusal(QStringLiteral("The page had expired. Open the "
                                                     "project again and retry."),
                                      Status::Forbidden));
            // Ids longer than 100 characters are refused before any lookup. A project of another
            // organisation gets the same not-found answer as a missing one.
            if (projectId.size() > 100 || !shared->projects.project(account->orgId, projectId))
                return logged(refusal(QStringLiteral("That project is not in your "
                                                     "workspace."),
                                      Status::NotFound));
            if (!posts(account->role))
                return logged(refusal(QStringLiteral("Viewers can read the comments but "
                                                     "not post."),
                                      Status::Forbidden));
            QString text = form.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
            // CRLF from the textarea becomes LF before trimming, so each line break counts as one
            // character toward the limit.
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            text = text.trimmed();
            if (text.isEmpty() || text.size() > kMaxComment)
                return logged(refusal(QStringLiteral("A comment is 1 to 4000 characters."),
                                      Status::BadRequest));
            if (!shared->publish.addComment(projectId, account->userId, text))
                return logged(refusal(QStringLiteral("It could not be stored. Try again "
                                                     "in a moment."),
                                      Status::InternalServerError));
            // 303 makes the browser follow with a GET, so reloading the project page does not post
            // the comment again.
            QHttpServerResponse response(QByteArray("text/plain; charset=utf-8"), QByteArray(),
                                         Status::SeeOther);
            response.setHeader("Location",
                               "/projects/" + QUrl::toPercentEncoding(projectId) + "?view=gantt");
            response.setHeader("Cache-Control", "no-store");
            return logged(std::move(response));
        });
}

} // namespace vs::service
