#pragma once

#include "service/oauthstore.h"
#include "service/server.h"

#include <QHttpServerResponse>
#include <QString>

#include <optional>
#include <string>
#include <variant>

class QHttpServer;
class QHttpServerRequest;
class QThreadPool;

namespace vs::service {

// The web app's pages on this server: a project's plan, read-only, as the
// same SVG chart the application exports, with the link that opens it in
// Velmora Schedule; and the page that signs a browser in for them (the
// browser session the sign-in form of the authorization server also starts).
// Password checks run on `pool`.
void addWebPages(QHttpServer &http, Store &store, const ServerOptions &options, QThreadPool &pool);

// A page of this server with its safety headers; every text put into
// `content` is escaped by the caller.
QHttpServerResponse
webPage(const QString &title, const QString &content, QHttpServerResponse::StatusCode status);
// The chart of a Project XML plan as the application's SVG export draws it:
// one picture of every row; or the sentence saying why there is none.
std::variant<std::string, QString> chartSvgOf(const QString &xml, const QString &title);

// The account of the browser's session cookie; none when it has no live one.
std::optional<OAuthStore::Account> browserAccount(OAuthStore &oauth,
                                                  const QHttpServerRequest &request);
// The token a page's forms carry for the browser's session: derived from the
// session cookie, which another site can neither read nor send with a
// readable answer, so a form it posts cannot carry it. Empty without a session.
QString formToken(const QHttpServerRequest &request);
bool formTokenMatches(const QHttpServerRequest &request, const QString &token);
// The Set-Cookie value that starts the browser session `session`.
QByteArray sessionCookie(const QString &session, bool secure);

} // namespace vs::service
