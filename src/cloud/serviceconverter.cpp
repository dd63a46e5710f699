/*
 * Adapts the service client to the session's converter, health-report and leveler seams, and reads
 * the install id and the server origins from the host's settings. A conversion first refreshes the
 * client's origins when a settings host was given. It then obtains a human-check token and asks
 * the client to convert. Each failure, from the check or from the service, ends as a
 * session::Conversion carrying either a message or the cancelled flag. The report and leveler
 * classes each make one client call and turn its answer or failure into the session's types.
 */
#include "cloud/serviceconverter.h"

#include "host/hostadapter.h"

#include <QJsonDocument>
#include <QUuid>

namespace vs::cloud {

QCoro::Task<QString> ensureInstallId(host::HostAdapter &host)
{
    const auto stored = co_await host.prefGet(kPrefInstallId);
    // A failed read, a missing value and an empty string all count as no id, so each of them leads
    // to a new one.
    if (stored.ok() && stored.value() && !stored.value()->isEmpty())
        co_return *stored.value();
    const QString id = QStringLiteral("desk-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    co_await host.prefSet(kPrefInstallId, id);
    co_return id;
}

QCoro::Task<Origins> readConfiguredOrigins(host::HostAdapter &host)
{
    const auto server = co_await host.prefGet(kPrefVelmoraServer);
    // A failed read of the setting is treated as no setting, leaving the environment or the
    // build's defaults to decide.
    co_return configuredOrigins(server.ok() ? server.value() : std::nullopt, environmentServer());
}

ServiceConverter::ServiceConverter(ServiceClient &client,
                                   HumanCheck &check,
                                   host::HostAdapter *settings)
    : m_client(client)
    , m_check(check)
    , m_settings(settings)
{}

session::Conversion conversionFailure(const ApiError &error)
{
    session::Conversion out;
    std::visit(
        [&](const auto &failure) {
            using T = std::decay_t<decltype(failure)>;
            // Errors the service worded, and the timeout sentence, are shown whole; a network
            // failure's message is not marked whole, and every other alternative, such as an
            // abort, marks the conversion cancelled with no message.
            if constexpr (
                std::is_same_v<
                    T,
                    ScheduleApiError> || std::is_same_v<T, WorkspaceApiError> || std::is_same_v<T, FeedbackApiError>) {
                out.error = failure.userMessage;
                out.errorIsWhole = true;
            } else if constexpr (std::is_same_v<T, ScheduleTimeoutError>) {
                out.error = kTookTooLong;
                out.errorIsWhole = true;
            } else if constexpr (std::is_same_v<T, NetworkError>) {
                out.error = failure.message;
            } else {
                out.cancelled = true;
            }
        },
        error);
    return out;
}

QCoro::Task<session::Conversion>
ServiceConverter::convert(session::FileHandle file,
                          session::FileKind,
                          QByteArray bytes,
                          std::function<void(const QString &)> step)
{
    // The origins are set before the client is called, so the conversion goes to whichever server
    // the settings or environment name at this moment.
    if (m_settings)
        m_client.setOrigins(co_await readConfiguredOrigins(*m_settings));
    step(QStringLiteral("Confirming you are a person"));
    const CaptchaAnswer checked = co_await m_check.token();
    // A dismissed check ends quietly as cancelled; a failed one carries its message without
    // errorIsWhole.
    if (std::holds_alternative<CaptchaCancelledError>(checked)) {
        session::Conversion cancelled;
        cancelled.cancelled = true;
        co_return cancelled;
    }
    if (const auto *failed = std::get_if<CaptchaError>(&checked)) {
        session::Conversion refused;
        refused.error = failed->message;
        co_return refused;
    }
    // With both failure alternatives handled above, only the token can be left here.
    const QString token = std::get<QString>(checked);
    const auto converted = co_await m_client.convert(std::move(bytes), file.name, token, step);
    if (const auto *failed = std::get_if<ApiError>(&converted))
        co_return conversionFailure(*failed);
    const ConvertedPlan &plan = std::get<ConvertedPlan>(converted);
    // A success carries the converted plan's fields and sets no error.
    session::Conversion out;
    out.project = plan.project;
    out.source = plan.source;
    out.analysisId = plan.analysisId;
    out.snapshotToken = plan.snapshotToken;
    out.warnings = plan.warnings;
    out.readFields = plan.readFields;
    co_return out;
}

QCoro::Task<session::TeaserAnswer> ServiceHealthReports::teaser(QString analysisId)
{
    const auto answer = co_await m_client.teaser(analysisId);
    session::TeaserAnswer out;
    // On success the teaser is the answer object as compact JSON text; failures use the health
    // flow's wording.
    if (const auto *failed = std::get_if<ApiError>(&answer))
        out.error = toolFailureMessage(*failed, ToolFlow::Health);
    else
        out.teaser = QString::fromUtf8(
            QJsonDocument(std::get<QJsonObject>(answer)).toJson(QJsonDocument::Compact));
    co_return out;
}

QCoro::Task<session::LevelerAnswer> ServiceLeveler::level(QString analysisId, QString snapshotToken)
{
    const auto answer = co_await m_client.level(analysisId, snapshotToken);
    session::LevelerAnswer out;
    if (const auto *failed = std::get_if<ApiError>(&answer)) {
        out.error = toolFailureMessage(*failed);
        co_return out;
    }
    const LevelingReport &report = std::get<LevelingReport>(answer);
    // ok is set even when both lists are empty: a plan with nothing to move is still an answer.
    out.ok = true;
    // Fields go by position into the session's move and week entries, with text converted to
    // std::string.
    for (const LevelingSuggestion &s : report.suggestions)
        out.moves.push_back({s.taskId.toStdString(), s.taskTitle.toStdString(),
                             s.assigneeName.toStdString(), s.currentStart.toStdString(),
                             s.currentEnd.toStdString(), s.suggestedStart.toStdString(),
                             s.suggestedEnd.toStdString(), s.daysShifted, s.reason.toStdString()});
    for (const Overallocation &o : report.overallocations)
        out.weeks.push_back({o.userName.toStdString(), o.weekStart.toStdString(), o.allocatedHours,
                             o.capacityHours, o.overageHours});
    co_return out;
}

} // namespace vs::cloud
