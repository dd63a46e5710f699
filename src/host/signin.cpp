/*
 * Implements the sign-in command handlers. start arms the RedirectHandOff and stores the redirect
 * URI in AuthState::redirect. await takes that URI back, so an await with no start before it fails
 * with the no-sign-in text; otherwise it blocks a task-pool worker in wait. cancel requests a
 * cancel and clears the stored URI. The token and active-organisation answers wrap TokenStore
 * calls into Answers.
 */
#include "host/signin.h"

#include "host/hoststate.h"
#include "host/scheme.h"
#include "host/tokens.h"

#include <QJsonValue>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace vs::host {

namespace {

// Wraps an answer already known into a finished future, so the handlers that finish at once share
// the asynchronous return type.
QFuture<Answer> readyAnswer(const Answer &answer)
{
    QPromise<Answer> promise;
    promise.start();
    promise.addResult(answer);
    promise.finish();
    return promise.future();
}

Answer fromVoid(const Result<void> &result)
{
    return result ? Answer::null() : Answer::error(result.error());
}

} // namespace

QFuture<Answer> startOAuthListener(CommandContext &context, const Request &)
{
    AuthState &auth = context.state.authState;
    const QString redirectUri = RedirectHandOff(auth).arm(kAppScheme);
    // When the redirect slot cannot be locked, the page gets the lost-state text instead of a URI.
    if (auto slot = auth.redirect.lock())
        **slot = redirectUri;
    else
        return readyAnswer(Answer::error(kSignInStateLost));
    // The redirect comes by URL scheme, never to a socket: the port is always 0.
    return readyAnswer(Answer::value(
        QJsonObject{{QStringLiteral("redirectUri"), redirectUri}, {QStringLiteral("port"), 0}}));
}

QFuture<Answer> awaitOAuthRedirect(CommandContext &context, const Request &)
{
    AuthState &auth = context.state.authState;
    std::optional<QString> armed;
    if (auto slot = auth.redirect.lock())
        armed = std::exchange(**slot, std::nullopt);
    if (!armed)
        return readyAnswer(Answer::error(kNoSignIn));
    const std::atomic<bool> &stopping = context.stopping;
    // Blocks a worker of the task pool, never the channel.
    return QtConcurrent::run(&context.taskPool, [&auth, &stopping]() {
        try {
            const Result<QString> url = RedirectHandOff(auth).wait(
                kRedirectWait, [&stopping] { return stopping.load(); });
            return url ? Answer::value(*url) : Answer::error(url.error());
        } catch (const std::exception &error) {
            return Answer::error(QStringLiteral("Sign-in was interrupted: ")
                                 + QString::fromLocal8Bit(error.what()));
        }
    });
}

QFuture<Answer> cancelOAuthListener(CommandContext &context, const Request &)
{
    AuthState &auth = context.state.authState;
    RedirectHandOff(auth).requestCancel();
    if (auto slot = auth.redirect.lock())
        (*slot)->reset();
    return readyAnswer(Answer::null());
}

Answer loadTokenAnswer(const QString &orgId)
{
    const auto token = TokenStore().load(orgId);
    if (!token)
        return Answer::error(token.error());
    // Two levels: the outer Result fails on a store error, and the inner optional is empty when
    // nothing is saved, which is answered as null.
    return token.value() ? Answer::value(toJson(*token.value())) : Answer::null();
}

Answer saveTokenAnswer(const QJsonObject &token)
{
    const auto record = storedTokenFromJson(token);
    if (!record)
        return Answer::error(QStringLiteral("Could not encode the session: the record is "
                                            "incomplete."));
    return fromVoid(TokenStore().save(*record));
}

Answer clearTokenAnswer(const QString &orgId)
{
    return fromVoid(TokenStore().clear(orgId));
}

Answer getActiveOrgAnswer()
{
    const auto org = TokenStore().getActiveOrg();
    if (!org)
        return Answer::error(org.error());
    return org.value() ? Answer::value(*org.value()) : Answer::null();
}

Answer setActiveOrgAnswer(const QString &orgId)
{
    return fromVoid(TokenStore().setActiveOrg(orgId));
}

Answer clearActiveOrgAnswer()
{
    return fromVoid(TokenStore().clearActiveOrg());
}

} // namespace vs::host
