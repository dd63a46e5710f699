#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

namespace vs::cloud {

// What a workspace call was for; it picks the message table.
enum class Purpose { Open, Publish, Share, Baseline, Template, Epic, Link };

struct WorkspaceApiError
{
    int status = 0;
    QString code; // empty when the answer had none
    QString userMessage;
    Purpose purpose = Purpose::Open;

    bool signInRequired() const { return status == 401; }
};

struct ScheduleApiError
{
    int status = 0;
    QJsonValue body; // the parsed answer, or null
    QString message; // the body's `error`, else its `message`, else "HTTP " + status
    QString userMessage;
};

// The feedback call's failure: like a workspace failure, with its own sentences.
struct FeedbackApiError
{
    int status = 0; // 0 when the request got no answer
    QString code;
    QString userMessage;

    bool signInRequired() const { return status == 401; }
};

struct ScheduleTimeoutError
{
    QString message = QStringLiteral("timeout");
};

// The request got no answer (refused, unreachable, outside the allowed origins).
struct NetworkError
{
    QString message;
};

// The caller abandoned the call.
struct Aborted
{};

using ApiError = std::variant<WorkspaceApiError,
                              ScheduleApiError,
                              FeedbackApiError,
                              ScheduleTimeoutError,
                              NetworkError,
                              Aborted>;

// A call's value or why it failed.
template<typename T>
using Outcome = std::variant<T, ApiError>;

// The service's own sentence: the answer's `error`, trimmed, when it is
// non-empty text.
std::optional<QString> serviceSentence(const QJsonValue &body);
// An error answer's body as JSON; an unreadable one counts as none (null).
QJsonValue errorBody(const QByteArray &bytes);

QString workspaceMessage(Purpose purpose,
                         int status,
                         const QString &code,
                         const std::optional<QString> &sentence);
WorkspaceApiError workspaceError(Purpose purpose, int status, const QJsonValue &body);

// The general table of public calls and the tools table (leveling, optimizing).
QString generalMessage(int status, const QJsonValue &body);
QString toolsMessage(int status, const QJsonValue &body);
ScheduleApiError scheduleError(int status, const QJsonValue &body, bool tools = false);

FeedbackApiError feedbackError(int status, const QJsonValue &body);

// What a tool flow (leveling, optimizing) or the health check shows for a
// failure: the service's sentence, else a time-out or an unreachable service.
enum class ToolFlow { Tool, Health };
QString toolFailureMessage(const ApiError &error, ToolFlow flow = ToolFlow::Tool);

// "45 seconds", "1 minute", "2 hours".
QString durationWords(double seconds);

// The sentence a flow shows for a failure of a workspace call.
inline const QString kWorkspaceUnreachable
    = QStringLiteral("Velmora could not be reached just now. Try again in a moment.");
inline const QString kTookTooLong
    = QStringLiteral("Velmora took too long to answer. Try again in a moment.");

} // namespace vs::cloud
