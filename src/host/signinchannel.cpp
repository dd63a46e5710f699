/*
 * Implements SignInHost by sending each call as a named command through the Dispatcher and turning
 * the Answer back into a Result. An error answer becomes a failure carrying its text; otherwise
 * the JSON is read into the expected type. Calls with arguments send a JSON object such as
 * {"orgId": ...} or {"token": ...}. openInBrowser alone never touches the dispatcher.
 */
#include "host/signinchannel.h"

#include "host/dispatcher.h"

#include <QDesktopServices>
#include <QJsonObject>

#include <qcoro/qcorofuture.h>

namespace vs::host {

namespace {

const QString kUnexpected
    = QStringLiteral("The application answered in a form the page does not know.");

// For commands whose answer carries nothing the page needs: only the error flag counts, and any
// JSON value is success.
Result<void> done(const Answer &answer)
{
    return answer.isError() ? Result<void>::failure(answer.errorText()) : Result<void>();
}

// Three outcomes: the error text, null meaning no value, or a string. Any other JSON type fails
// with kUnexpected.
Result<std::optional<QString>> textOrNone(const Answer &answer)
{
    using R = Result<std::optional<QString>>;
    if (answer.isError())
        return R::failure(answer.errorText());
    if (answer.json().isNull())
        return std::optional<QString>();
    if (!answer.json().isString())
        return R::failure(kUnexpected);
    return std::optional<QString>(answer.json().toString());
}

QJsonObject orgArgument(const QString &orgId)
{
    return QJsonObject{{QStringLiteral("orgId"), orgId}};
}

} // namespace

// Each request is built in a statement of its own, never inside the co_await
// expression: GCC 12 miscompiles an initializer list that lives across a suspension.

ChannelSignInHost::ChannelSignInHost(Dispatcher &dispatcher)
    : m_dispatcher(dispatcher)
{}

QCoro::Task<Result<RedirectHandle>> ChannelSignInHost::startOAuthListener()
{
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("start_oauth_listener"));
    if (answer.isError())
        co_return Result<RedirectHandle>::failure(answer.errorText());
    // toObject gives an empty object for an answer that is not an object, which yields an empty
    // URI and port 0 rather than a failure.
    const QJsonObject handle = answer.json().toObject();
    co_return RedirectHandle{handle.value(QStringLiteral("redirectUri")).toString(),
                             quint16(handle.value(QStringLiteral("port")).toInt())};
}

QCoro::Task<Result<QString>> ChannelSignInHost::awaitOAuthRedirect()
{
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("await_oauth_redirect"));
    if (answer.isError())
        co_return Result<QString>::failure(answer.errorText());
    // An answer that is not a string becomes an empty URL here, whereas getActiveOrg rejects one.
    co_return answer.json().toString();
}

QCoro::Task<Result<void>> ChannelSignInHost::cancelOAuthListener()
{
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("cancel_oauth_listener"));
    co_return done(answer);
}

QCoro::Task<Result<void>> ChannelSignInHost::saveToken(StoredToken token)
{
    const Request request = Request::json(QJsonObject{{QStringLiteral("token"), toJson(token)}});
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("save_token"), request);
    co_return done(answer);
}

QCoro::Task<Result<std::optional<StoredToken>>> ChannelSignInHost::loadToken(QString orgId)
{
    using R = Result<std::optional<StoredToken>>;
    const Request request = Request::json(orgArgument(orgId));
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("load_token"), request);
    if (answer.isError())
        co_return R::failure(answer.errorText());
    // Null means no token is stored for that organisation; otherwise storedTokenFromJson decodes
    // the object.
    if (answer.json().isNull())
        co_return std::optional<StoredToken>();
    co_return storedTokenFromJson(answer.json().toObject());
}

QCoro::Task<Result<void>> ChannelSignInHost::clearToken(QString orgId)
{
    const Request request = Request::json(orgArgument(orgId));
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("clear_token"), request);
    co_return done(answer);
}

QCoro::Task<Result<std::optional<QString>>> ChannelSignInHost::getActiveOrg()
{
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("get_active_org"));
    co_return textOrNone(answer);
}

QCoro::Task<Result<void>> ChannelSignInHost::setActiveOrg(QString orgId)
{
    const Request request = Request::json(orgArgument(orgId));
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("set_active_org"), request);
    co_return done(answer);
}

QCoro::Task<Result<void>> ChannelSignInHost::clearActiveOrg()
{
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("clear_active_org"));
    co_return done(answer);
}

QCoro::Task<Result<void>> ChannelSignInHost::openInBrowser(QUrl url)
{
    // Called on the page's thread, which is the GUI thread.
    if (!QDesktopServices::openUrl(url))
        co_return Result<void>::failure(QStringLiteral("The browser could not be opened."));
    // The only failure reported is openUrl returning false; what the browser does afterwards is
    // not seen here.
    co_return Result<void>();
}

} // namespace vs::host
