#include "cloud/serviceworkspace.h"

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
    if (const auto *workspace = std::get_if<WorkspaceApiError>(&error)) {
        failure.message = workspace->userMessage;
        failure.status = workspace->status;
        failure.signInRequired = workspace->signInRequired();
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
    if (const auto *object = std::get_if<QJsonObject>(&snapshot)) {
        const QString xml = object->value(QStringLiteral("xml")).toString();
        if (xml.isEmpty())
            co_return failed<session::ProjectDownload>(
                WorkspaceApiError{500, {}, kNotASchedule, Purpose::Open});
        co_return succeeded(session::ProjectDownload{xml.toUtf8(), QJsonValue(*object)});
    }
    const ApiError &error = std::get<ApiError>(snapshot);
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

} // namespace vs::cloud
