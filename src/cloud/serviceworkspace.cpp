/*
 * Implements the session's workspace service over the service client. Each method makes one or two
 * client calls. An ApiError goes through workspaceFailure into an answer whose failure is set, and
 * a success is mapped field by field into the session's types through succeeded. download falls
 * back from the schedule snapshot to the plain Project XML export when the snapshot is missing.
 * publish runs an upload and then an import, reporting each stage through the step callback.
 */
#include "cloud/serviceworkspace.h"

#include <QJsonArray>
#include <QUrl>

namespace vs::cloud {

namespace {

using session::WorkspaceAnswer;

template<typename T>
WorkspaceAnswer<T> failed(const ApiError &error)
{
    WorkspaceAnswer<T> answer;
    answer.failure = workspaceFailure(error);
    return answer;
}

template<typename T>
WorkspaceAnswer<T> succeeded(T value)
{
    WorkspaceAnswer<T> answer;
    answer.value = std::move(value);
    return answer;
}

session::WorkspaceProject toSession(const ProjectSummary &p)
{
    // Aggregate initialisation goes by position, so this relies on session::WorkspaceProject
    // declaring id, name, status, task count and update time in this order.
    return {p.id, p.name, p.status, p.taskCount, p.updatedAt};
}

session::WorkspaceBaseline toSession(const BaselineSummary &b)
{
    return {b.id, b.name, b.takenAt, b.takenBy};
}

} // namespace

session::WorkspaceFailure workspaceFailure(const ApiError &error)
{
    session::WorkspaceFailure failure;
    // Only a workspace error can say the sign-in expired; a schedule error gives its message and
    // status but leaves signInRequired as the struct sets it.
    if (const auto *workspace = std::get_if<WorkspaceApiError>(&error)) {
        failure.message = workspace->userMessage;
        failure.status = workspace->status;
        failure.signInRequired = workspace->signInRequired();
    } else if (const auto *schedule = std::get_if<ScheduleApiError>(&error)) {
        failure.message = schedule->userMessage;
        failure.status = schedule->status;
    } else if (std::holds_alternative<ScheduleTimeoutError>(error)) {
        failure.message = kTookTooLong;
    } else {
        failure.message = kWorkspaceUnreachable;
    }
    return failure;
}

QCoro::Task<WorkspaceAnswer<std::vector<session::WorkspaceProject>>> ServiceWorkspace::projects()
{
    const auto answer = co_await m_client.projects();
    if (const auto *error = std::get_if<ApiError>(&answer))
        co_return failed<std::vector<session::WorkspaceProject>>(*error);
    std::vector<session::WorkspaceProject> projects;
    for (const ProjectSummary &p : std::get<std::vector<ProjectSummary>>(answer))
        projects.push_back(toSession(p));
    co_return succeeded(std::move(projects));
}

QCoro::Task<WorkspaceAnswer<session::ProjectDownload>> ServiceWorkspace::download(QString projectId)
{
    const auto snapshot = co_await m_client.scheduleSnapshot(projectId);
    // The snapshot is an object whose "xml" text holds the plan; the whole object travels with the
    // bytes, which makes the opened plan linked.
    if (const auto *object = std::get_if<QJsonObject>(&snapshot)) {
        const QString xml = object->value(QStringLiteral("xml")).toString();
        // A missing or non-text "xml" reads as empty and fails as a status-500 workspace error
        // with kNotASchedule, shown like a refusal from the service.
        if (xml.isEmpty())
            co_return failed<session::ProjectDownload>(
                WorkspaceApiError{500, {}, kNotASchedule, Purpose::Open});
        co_return succeeded(session::ProjectDownload{xml.toUtf8(), QJsonValue(*object)});
    }
    const ApiError &error = std::get<ApiError>(snapshot);
    // Only a workspace error with status 404 tries the export; any other failure, including a
    // schedule error with status 404, is returned as it came.
    const auto *workspace = std::get_if<WorkspaceApiError>(&error);
    // A project without a snapshot opens from its plain export, unlinked.
    if (!workspace || workspace->status != 404)
        co_return failed<session::ProjectDownload>(error);
    const auto plain = co_await m_client.projectXml(projectId);
    if (const auto *plainError = std::get_if<ApiError>(&plain))
        co_return failed<session::ProjectDownload>(*plainError);
    co_return succeeded(session::ProjectDownload{std::get<ProjectXml>(plain).xml, std::nullopt});
}

QCoro::Task<WorkspaceAnswer<std::vector<session::WorkspaceBaseline>>>
ServiceWorkspace::baselines(QString projectId)
{
    const auto answer = co_await m_client.baselines(projectId);
    if (const auto *error = std::get_if<ApiError>(&answer))
        co_return failed<std::vector<session::WorkspaceBaseline>>(*error);
    std::vector<session::WorkspaceBaseline> baselines;
    for (const BaselineSummary &b : std::get<std::vector<BaselineSummary>>(answer))
        baselines.push_back(toSession(b));
    co_return succeeded(std::move(baselines));
}

QCoro::Task<WorkspaceAnswer<session::BaselineDownload>>
ServiceWorkspace::baseline(QString baselineId)
{
    const auto answer = co_await m_client.baselineXml(baselineId);
    if (const auto *error = std::get_if<ApiError>(&answer))
        co_return failed<session::BaselineDownload>(*error);
    const ProjectXml &xml = std::get<ProjectXml>(answer);
    // Links count as recorded unless the header, trimmed, is exactly "not-recorded": a missing
    // header gives true, " not-recorded\n" gives false, "Not-Recorded" gives true.
    const bool recorded
        = !(xml.baselineLinks && xml.baselineLinks->trimmed() == QByteArrayLiteral("not-recorded"));
    co_return succeeded(session::BaselineDownload{xml.xml, recorded});
}

QCoro::Task<WorkspaceAnswer<session::WorkspaceBaseline>>
ServiceWorkspace::takeBaseline(QString projectId, QString name)
{
    const auto answer = co_await m_client.takeBaseline(projectId, name);
    if (const auto *error = std::get_if<ApiError>(&answer))
        co_return failed<session::WorkspaceBaseline>(*error);
    const CreatedItem &item = std::get<CreatedItem>(answer);
    // The creation answer names no author, so takenBy is none; takenAt is whatever the service
    // sent.
    co_return succeeded(session::WorkspaceBaseline{item.id, item.name, item.takenAt, std::nullopt});
}

QCoro::Task<WorkspaceAnswer<std::vector<session::WorkspaceEpic>>>
ServiceWorkspace::epics(QString projectId)
{
    const auto answer = co_await m_client.epics(projectId);
    if (const auto *error = std::get_if<ApiError>(&answer))
        co_return failed<std::vector<session::WorkspaceEpic>>(*error);
    std::vector<session::WorkspaceEpic> epics;
    for (const EpicSummary &e : std::get<std::vector<EpicSummary>>(answer))
        epics.push_back({e.id, e.name, e.color});
    co_return succeeded(std::move(epics));
}

QCoro::Task<WorkspaceAnswer<session::PublishedProject>>
ServiceWorkspace::publish(QByteArray bytes, QString name, std::function<void(const QString &)> step)
{
    // Each step message goes out before its stage starts, so after a failure the last message
    // names the stage that failed.
    step(QStringLiteral("Uploading the schedule"));
    const auto uploaded = co_await m_client.uploadForImport(bytes, name);
    if (const auto *error = std::get_if<ApiError>(&uploaded))
        co_return failed<session::PublishedProject>(*error);
    step(QStringLiteral("Creating the project"));
    // The upload answers with a job id, which the import then turns into a project.
    const QString jobId = std::get<QString>(uploaded);
    const auto imported = co_await m_client.importUploaded(jobId);
    if (const auto *error = std::get_if<ApiError>(&imported))
        co_return failed<session::PublishedProject>(*error);
    const QJsonObject &answer = std::get<QJsonObject>(imported);
    session::PublishedProject project;
    project.projectId = answer.value(QStringLiteral("projectId")).toString();
    // Missing keys read as 0: {"result":{"created":{"tasks":42}}} gives 42, an absent result gives
    // 0, and a fraction is cut toward zero.
    project.created = qint64(answer.value(QStringLiteral("result"))
                                 .toObject()
                                 .value(QStringLiteral("created"))
                                 .toObject()
                                 .value(QStringLiteral("tasks"))
                                 .toDouble());
    co_return succeeded(project);
}

QCoro::Task<WorkspaceAnswer<session::Invitation>>
ServiceWorkspace::invite(QString projectId, QStringList emails, QString role)
{
    const auto answer = co_await m_client.invite(projectId, emails, role);
    if (const auto *error = std::get_if<ApiError>(&answer))
        co_return failed<session::Invitation>(*error);
    const QJsonObject &o = std::get<QJsonObject>(answer);
    session::Invitation invitation;
    // Each count reads a numeric key, 0 when absent or not a number, cut to a whole count.
    const auto count
        = [&](const char *key) { return qint64(o.value(QLatin1String(key)).toDouble()); };
    invitation.invited = count("invited");
    invitation.added = count("added");
    invitation.rateLimited = count("rateLimited");
    // Existing members are counted from results whose status is exactly "already a member";
    // entries that are not objects read as empty and are not counted.
    for (const QJsonValue &result : o.value(QStringLiteral("results")).toArray())
        if (result.toObject().value(QStringLiteral("status")).toString()
            == QLatin1String("already a member"))
            ++invitation.alreadyMember;
    const QString refused = o.value(QStringLiteral("refusedReason")).toString().trimmed();
    // A blank or whitespace-only reason leaves refusedReason unset.
    if (!refused.isEmpty())
        invitation.refusedReason = refused;
    co_return succeeded(invitation);
}

QCoro::Task<WorkspaceAnswer<session::ReadOnlyLink>>
ServiceWorkspace::createLink(QString planName, QString xml, qint64 taskCount, bool includeQuality)
{
    const auto answer = co_await m_client.createShareLink(planName, xml, taskCount, includeQuality);
    if (const auto *error = std::get_if<ApiError>(&answer))
        co_return failed<session::ReadOnlyLink>(*error);
    const ShareLink &link = std::get<ShareLink>(answer);
    co_return succeeded(
        session::ReadOnlyLink{link.url, link.planName, link.expiresAt.value_or(QString())});
}

QCoro::Task<WorkspaceAnswer<QString>> ServiceWorkspace::publishAnalysis(QString analysisId)
{
    const auto answer = co_await m_client.desktopConvert(analysisId);
    if (const auto *error = std::get_if<ApiError>(&answer))
        co_return failed<QString>(*error);
    // The client's text answer passes through unchanged.
    co_return succeeded(std::get<QString>(answer));
}

QCoro::Task<WorkspaceAnswer<std::vector<session::WorkspaceTemplate>>> ServiceWorkspace::templates()
{
    const auto answer = co_await m_client.templates();
    if (const auto *error = std::get_if<ApiError>(&answer))
        co_return failed<std::vector<session::WorkspaceTemplate>>(*error);
    std::vector<session::WorkspaceTemplate> templates;
    for (const TemplateSummary &t : std::get<std::vector<TemplateSummary>>(answer))
        templates.push_back({t.id, t.name, t.description, t.category, t.usageCount, t.system});
    co_return succeeded(std::move(templates));
}

QCoro::Task<WorkspaceAnswer<session::WorkspaceProject>>
ServiceWorkspace::instantiateTemplate(QString templateId, QString name, QString startDate)
{
    const auto answer = co_await m_client.instantiateTemplate(templateId, name, startDate);
    if (const auto *error = std::get_if<ApiError>(&answer))
        co_return failed<session::WorkspaceProject>(*error);
    const CreatedItem &item = std::get<CreatedItem>(answer);
    // Task count and update time stay empty because the creation answer does not carry them.
    co_return succeeded(session::WorkspaceProject{item.id, item.name, item.status, {}, {}});
}

QCoro::Task<WorkspaceAnswer<QString>>
ServiceWorkspace::saveTemplate(QString projectId, QString name, QString description)
{
    const auto answer = co_await m_client.saveAsTemplate(projectId, name, description);
    if (const auto *error = std::get_if<ApiError>(&answer))
        co_return failed<QString>(*error);
    // Only the new template's id is kept; its name and other fields are dropped.
    co_return succeeded(std::get<CreatedItem>(answer).id);
}

QString ServiceWorkspace::projectPage(const QString &projectId) const
{
    // The client's origins are read on each call, so a server change made through setOrigins
    // applies here too; the id is percent-encoded, so "a b/c" becomes "a%20b%2Fc".
    return m_client.origins().app + QStringLiteral("/projects/")
           + QString::fromLatin1(QUrl::toPercentEncoding(projectId))
           + QStringLiteral("?view=gantt");
}

bool ServiceWorkspace::openInBrowser(const QString &url)
{
    // Without a callback no page opens and the result is false; otherwise the callback's answer is
    // returned.
    return m_openBrowser && m_openBrowser(QUrl(url));
}

} // namespace vs::cloud
