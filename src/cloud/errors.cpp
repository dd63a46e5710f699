/*
 * Turns a failed service answer into an error value and the sentence shown to the user. errorBody
 * parses the raw bytes, and workspaceError, feedbackError and scheduleError build the error
 * structs from that parsed body. The sentence comes from a table picked by the call's Purpose, or
 * by the tools flag for public calls. Within a table, a recognised status or code usually outranks
 * whatever sentence the service sent, and a generic wording fills in when nothing matches. Every
 * function here is stateless, so they can be called in any order.
 */
#include "cloud/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace vs::cloud {
namespace {

// A body that is not an object reads as an empty object, so a missing key or a non-string value
// gives an empty string. Callers take empty to mean "no code".
QString text(const QJsonValue &body, const char *key)
{
    const QJsonValue value = body.toObject().value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Gives nullopt for an absent, non-numeric or non-finite value, so the sentences that quote a
// figure fall back to their wording without one.
std::optional<double> number(const QJsonValue &body, const char *key)
{
    const QJsonValue value = body.toObject().value(QLatin1String(key));
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

// Halves round up, as every rounded figure the program shows.
long long roundHalfUp(double value)
{
    // Adding 0.5 before flooring rounds halves up: 2.5 gives 3 and 2.4 gives 2.
    return static_cast<long long>(std::floor(value + 0.5));
}

// Every count other than exactly 1 gets the plural "s": "1 minute", but "2 minutes".
QString counted(long long n, const char *unit)
{
    return QString::number(n) + u' ' + QLatin1String(unit)
           + (n == 1 ? QString() : QStringLiteral("s"));
}

QString orElse(const std::optional<QString> &sentence, const char *fallback)
{
    return sentence ? *sentence : QString::fromUtf8(fallback);
}

// This is the default workspace table; the other purposes fall through to it. The 401, 404 and 429
// sentences are fixed and ignore the service's sentence. SCOPE_DENIED is tested before the plain
// 403 so that it is never replaced by a service sentence. 503 is tested before the general
// 500-and-up case.
QString openMessage(int status, const QString &code, const std::optional<QString> &s)
{
    if (status == 401)
        return QStringLiteral("Your sign-in has expired. Sign in again to open a project.");
    if (status == 403 && code == QLatin1String("SCOPE_DENIED"))
        return QStringLiteral(
            "This connection cannot read projects. Sign out, then sign in again to grant it.");
    if (status == 403)
        return orElse(s, "Your account cannot open this project. Ask a workspace admin.");
    if (status == 404)
        return QStringLiteral(
            "That project is not in this workspace any more, or you are no longer on it.");
    if (status == 422)
        return orElse(s, "This project is too large to open as one schedule.");
    if (status == 429)
        return QStringLiteral("Too many requests for now. Try again in a moment.");
    if (status == 503)
        return orElse(s, "Velmora could not build the schedule just now. Try again in a minute.");
    if (status >= 500)
        return orElse(s, "Velmora could not send this project. Try again in a moment.");
    return orElse(s, "The project could not be opened.");
}

// For 500 and up, the service's sentence passes through only when it begins with "Import failed".
// Any other server sentence is replaced by the fixed wording.
QString publishMessage(int status, const QString &code, const std::optional<QString> &s)
{
    if (status == 401)
        return QStringLiteral("Your sign-in has expired. Sign in again to publish.");
    if (status == 403 && code == QLatin1String("SCOPE_DENIED"))
        return QStringLiteral(
            "This connection cannot create projects. Sign out, then sign in again to grant it.");
    if (status == 403)
        return orElse(
            s, "Your account cannot create projects in this workspace. Ask a workspace admin.");
    if (status == 413)
        return QStringLiteral("That file is larger than the upload limit (50 MB).");
    if (status == 422)
        return orElse(s, "This schedule could not be imported.");
    if (status == 429)
        return QStringLiteral("Too many uploads for now. Try again later.");
    if (status >= 500)
        return s && s->startsWith(QLatin1String("Import failed"))
                   ? *s
                   : QStringLiteral("Velmora could not finish the import. Try again in a moment.");
    return orElse(s, "Publishing did not finish. Try again.");
}

// Two 403 codes have fixed sentences of their own. Any other 403 uses the service's sentence when
// it gave one.
QString shareMessage(int status, const QString &code, const std::optional<QString> &s)
{
    if (status == 401)
        return QStringLiteral("Your sign-in has expired. Sign in again to share this plan.");
    if (status == 403 && code == QLatin1String("SCOPE_DENIED"))
        return QStringLiteral(
            "This connection cannot invite people. Sign out, then sign in again to grant it.");
    if (status == 403 && code == QLatin1String("PROJECT_INVITE_DENIED"))
        return QStringLiteral(
            "You need to be an owner or manager of this project to invite people to it.");
    if (status == 403)
        return orElse(s, "Your account cannot invite people to this project.");
    if (status == 404)
        return QStringLiteral("That project is no longer in this workspace.");
    if (status == 429)
        return QStringLiteral("Too many invitations for now. Try again a little later.");
    if (status >= 500)
        return QStringLiteral("Velmora could not send the invitations. Try again in a moment.");
    return orElse(s, "The invitations were not sent. Try again.");
}

// Unlike the other tables, 413 and 429 here prefer the service's sentence over the built-in one.
QString linkMessage(int status, const QString &code, const std::optional<QString> &s)
{
    if (status == 401)
        return QStringLiteral("Your sign-in has expired. Sign in again to create a link.");
    if (status == 403 && code == QLatin1String("SCOPE_DENIED"))
        return QStringLiteral(
            "This connection cannot create links. Sign out, then sign in again to grant it.");
    if (status == 403)
        return orElse(s, "Your account cannot create links in this workspace.");
    if (status == 413)
        return orElse(s, "This plan is too large to share as a link.");
    if (status == 429)
        return orElse(s, "Too many links for now. Try again later.");
    if (status >= 500)
        return QStringLiteral("Velmora could not create the link. Try again in a moment.");
    return orElse(s, "The link was not created. Try again.");
}

// Reads `message`, whereas serviceSentence reads `error`. In the public tables a non-blank
// `message` outranks every code and status.
std::optional<QString> givenMessage(const QJsonValue &body)
{
    const QString message = text(body, "message").trimmed();
    return message.isEmpty() ? std::nullopt : std::optional(message);
}

} // namespace

std::optional<QString> serviceSentence(const QJsonValue &body)
{
    const QString sentence = text(body, "error").trimmed();
    return sentence.isEmpty() ? std::nullopt : std::optional(sentence);
}

// Only an object or an array is kept. Bytes that do not parse, and any other top-level value, give
// null, which the readers above treat as an empty object.
QJsonValue errorBody(const QByteArray &bytes)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError)
        return QJsonValue::Null;
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QJsonValue::Null;
}

// Baseline, Template and Epic override only the statuses they list, then break out to the open
// table. For example, a Template call answered 404 gets the open table's 404 sentence.
QString
workspaceMessage(Purpose purpose, int status, const QString &code, const std::optional<QString> &s)
{
    switch (purpose) {
    case Purpose::Publish: return publishMessage(status, code, s);
    case Purpose::Share: return shareMessage(status, code, s);
    case Purpose::Link: return linkMessage(status, code, s);
    case Purpose::Baseline:
        if (status == 403)
            return orElse(s,
                          "Only a project owner or manager can take a baseline of this project.");
        if (status == 422 && code == QLatin1String("BASELINE_EMPTY"))
            return QStringLiteral("That baseline recorded no tasks, so there is nothing to open.");
        break;
    case Purpose::Template:
        if (status == 403)
            return orElse(s, "Your account cannot use templates in this workspace.");
        break;
    case Purpose::Epic:
        if (status == 403)
            return orElse(s, "Your account cannot see epics in this workspace.");
        break;
    case Purpose::Open: break;
    }
    return openMessage(status, code, s);
}

// The code comes from the body's `code` key, while the sentence passed to the tables comes from
// its `error` key.
WorkspaceApiError workspaceError(Purpose purpose, int status, const QJsonValue &body)
{
    WorkspaceApiError error;
    error.status = status;
    error.code = text(body, "code");
    error.purpose = purpose;
    error.userMessage = workspaceMessage(purpose, status, error.code, serviceSentence(body));
    return error;
}

// Status 0 stands for a request that got no answer. This table never uses the service's own
// sentence, only fixed wordings.
FeedbackApiError feedbackError(int status, const QJsonValue &body)
{
    FeedbackApiError error;
    error.status = status;
    error.code = text(body, "code");
    if (status == 0)
        error.userMessage
            = QStringLiteral("Feedback could not be sent. Check your connection and try again.");
    else if (status == 401)
        error.userMessage = QStringLiteral(
            "Your sign-in has expired. Sign in again to send feedback, or email us.");
    else if (status == 403 && error.code == QLatin1String("SCOPE_DENIED"))
        error.userMessage
            = QStringLiteral("This connection cannot send feedback. Sign out, then sign in again.");
    else if (status == 403)
        error.userMessage
            = QStringLiteral("Your account cannot send feedback from here. Email us instead.");
    else if (status == 429)
        error.userMessage = QStringLiteral("Too many messages for now. Try again later.");
    else if (status >= 500)
        error.userMessage = QStringLiteral(
            "Velmora could not take the feedback just now. Try again in a moment.");
    else
        error.userMessage = QStringLiteral("Feedback was not sent. Try again, or email us.");
    return error;
}

// A ScheduleApiError already carries its sentence. A time-out gets the health or tool wording.
// Every other variant (network, aborted, workspace, feedback) is reported as an unreachable
// service.
QString toolFailureMessage(const ApiError &error, ToolFlow flow)
{
    if (const auto *schedule = std::get_if<ScheduleApiError>(&error))
        return schedule->userMessage;
    const bool health = flow == ToolFlow::Health;
    if (std::holds_alternative<ScheduleTimeoutError>(error))
        return health ? QStringLiteral(
                   "The health check is taking longer than expected. Try again in a moment.")
                      : kTookTooLong;
    return health ? QStringLiteral(
               "The health check could not run. Check your connection and try again.")
                  : QStringLiteral(
                      "The tool could not be reached. Check your connection and try again.");
}

// Negative and non-finite input counts as 0, and anything under a minute shows at least "1
// second". For example, 125 s gives 2.08 minutes, which rounds to "2 minutes".
QString durationWords(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // A minute and more reads in minutes: 60 seconds is "1 minute".
    if (seconds < 60)
        return counted(std::max(1LL, roundHalfUp(seconds)), "second");
    // Minutes are shown up to 89. At 90 or more the figure switches to hours, so 5400 s gives 1.5
    // hours, which rounds to "2 hours".
    const long long minutes = roundHalfUp(seconds / 60);
    if (minutes < 90)
        return counted(minutes, "minute");
    return counted(roundHalfUp(seconds / 3600), "hour");
}

// The checks run in this order: the service's `message`, then known `error` codes, then bare
// status, then a generic sentence.
QString generalMessage(int status, const QJsonValue &body)
{
    if (const auto message = givenMessage(body))
        return *message;
    const QString code = text(body, "error");
    if (code == QLatin1String("captcha_failed"))
        return QStringLiteral("The check that you are a person did not pass. Try again.");
    if (code == QLatin1String("file_too_large")) {
        // The limit arrives in bytes and is shown in mebibytes: 52428800 / 1048576 gives "50 MB
        // limit".
        if (const auto limit = number(body, "limitBytes"))
            return QStringLiteral("That file is larger than the ")
                   + QString::number(roundHalfUp(*limit / 1048576)) + QStringLiteral(" MB limit.");
        return QStringLiteral("That file is larger than the upload limit.");
    }
    if (code == QLatin1String("rate_limited")) {
        // retryAfterSec 90 becomes durationWords(90), which reads as "2 minutes".
        if (const auto after = number(body, "retryAfterSec"))
            return QStringLiteral("Too many uploads for now. Try again in ") + durationWords(*after)
                   + u'.';
        return QStringLiteral("Too many uploads for now. Try again later.");
    }
    if (code == QLatin1String("analysis_still_processing"))
        return QStringLiteral("The health check is still running. Try again in a moment.");
    if (code == QLatin1String("analysis_not_found") || code == QLatin1String("not_found"))
        return QStringLiteral("This check has expired. Open the file again to run a new one.");
    if (code == QLatin1String("already_converted"))
        return QStringLiteral("This schedule was already published. Open it in Velmora.");
    if (code == QLatin1String("snapshot_unavailable") || code == QLatin1String("snapshot_invalid"))
        return QStringLiteral(
            "This schedule is larger than the copy we keep. Open the file again from disk.");
    if (code == QLatin1String("upload_disabled"))
        return QStringLiteral(
            "Uploads are paused for maintenance. Project XML files still open on this machine.");
    // These bare statuses are reached only when the body gave no `message` and no recognised code.
    if (status == 429)
        return QStringLiteral("Too many requests for now. Try again in a minute.");
    if (status == 413)
        return QStringLiteral("That file is larger than the upload limit.");
    if (status >= 500)
        return QStringLiteral("Velmora could not be reached. Check your connection and try again.");
    return QStringLiteral("Something went wrong. Try again.");
}

// Checks tool-specific codes first and hands anything unrecognised to the general table. That
// table checks `message` again, which is blank by then, and then reads its own codes.
QString toolsMessage(int status, const QJsonValue &body)
{
    if (const auto message = givenMessage(body))
        return *message;
    const QString code = text(body, "error");
    // True when the body's `error` equals any of the listed codes.
    const auto is = [&](std::initializer_list<const char *> codes) {
        for (const char *each : codes)
            if (code == QLatin1String(each))
                return true;
        return false;
    };
    if (is({"invalid_or_consumed_handoff"}))
        return QStringLiteral("The handoff to the leveler was already used. Try again.");
    if (is({"source_analysis_not_found", "analysis_not_found"}))
        return QStringLiteral("This check has expired. Check health again, then try this again.");
    if (is({"source_plan_expired"}))
        return QStringLiteral("Velmora no longer keeps a copy of this check. Check health again, "
                              "then try this again.");
    if (is({"source_plan_invalid"}))
        return QStringLiteral("This schedule is too large for the free rewrite. The health report "
                              "is still complete.");
    if (is({"optimizer_needs_update"}))
        return QStringLiteral("Opening the optimized plan here needs an update on Velmora. Open "
                              "the full report in your browser to use the optimizer.");
    if (is({"daily_budget_reached"}))
        return QStringLiteral("Today's free AI budget is used up. Try again tomorrow.");
    if (is({"ai_timeout"}))
        return QStringLiteral("The AI took too long to answer. Try again in a moment.");
    if (is({"ai_rate_limited"}))
        return QStringLiteral("The AI service is busy. Try again in a minute.");
    if (is({"provider_unavailable", "ai_error"}))
        return QStringLiteral("The AI service is not available right now. Try again shortly.");
    if (is({"invalid_response_shape"}))
        return QStringLiteral("The AI could not rewrite this plan. Try another focus.");
    if (is({"job_not_found"}))
        return QStringLiteral("The rewrite expired before it finished. Try again.");
    if (is({"resource_leveler_disabled", "resource_leveler_upload_disabled", "ai_gantt_disabled",
            "ai_gantt_generation_disabled"}))
        return QStringLiteral("This tool is paused for maintenance. Try again later.");
    // Tested before the general table so that tools say "requests" rather than "uploads".
    if (is({"rate_limited"})) {
        if (const auto after = number(body, "retryAfterSec"))
            return QStringLiteral("Too many requests for now. Try again in ")
                   + durationWords(*after) + u'.';
        return QStringLiteral("Too many requests for now. Try again later.");
    }
    if (status == 429)
        return QStringLiteral("Too many requests for now. Try again later.");
    // Here 503 means a paused tool; in the general table it would read as an unreachable service.
    if (status == 503)
        return QStringLiteral("This tool is paused for maintenance. Try again later.");
    return generalMessage(status, body);
}

// `message` holds the raw code, the `message` text, or "HTTP 418" for a code-less 418, for logs.
// `userMessage` holds the table's sentence.
ScheduleApiError scheduleError(int status, const QJsonValue &body, bool tools)
{
    ScheduleApiError error;
    error.status = status;
    error.body = body;
    const QString code = text(body, "error");
    const QString message = text(body, "message");
    error.message = !code.isEmpty()      ? code
                    : !message.isEmpty() ? message
                                         : QStringLiteral("HTTP ") + QString::number(status);
    error.userMessage = tools ? toolsMessage(status, body) : generalMessage(status, body);
    return error;
}

} // namespace vs::cloud
