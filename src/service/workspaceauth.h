#pragma once

#include "service/oauthstore.h"

#include <QHttpServerResponse>
#include <QString>

#include <variant>

class QHttpServerRequest;

namespace vs::service {

// The account behind a workspace call's bearer token, or the answer to send
// instead: 401 with a WWW-Authenticate header that points at the resource
// metadata of `origin` (no, unknown or expired token), or 403 when the token
// was not granted the schedule scope (code "SCOPE_DENIED").
std::variant<OAuthStore::Account, QHttpServerResponse>
authenticate(OAuthStore &oauth, const QString &origin, const QHttpServerRequest &request);

// The service's own address: the operator's public origin, else the address
// the request reached it at; without a trailing slash.
QString serviceOrigin(const QString &publicOrigin, const QHttpServerRequest &request);

} // namespace vs::service
