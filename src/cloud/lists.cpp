/*
 * Turns the JSON answers of the workspace list calls into summary vectors. listOf accepts a bare
 * array, or, for projects and epics only, an object whose `data` is an array. Any other shape
 * fails as a 500 workspace error with its own sentence. eachEntry silently drops entries that are
 * not objects or lack a text `id`, and a text `name` when one is required. Optional fields become
 * nullopt when absent.
 */
#include "cloud/lists.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vs::cloud {
namespace {

std::optional<QJsonArray> listOf(const QJsonValue &answer, bool dataAllowed)
{
    if (answer.isArray())
        return answer.toArray();
    if (dataAllowed && answer.isObject()
        && answer.toObject().value(QStringLiteral("data")).isArray())
        return answer.toObject().value(QStringLiteral("data")).toArray();
    return std::nullopt;
}

// Starts from the purpose's 500 error so the status and purpose stay set, then swaps in a sentence
// naming what was expected.
ApiError notAList(Purpose purpose, const char *what)
{
    WorkspaceApiError error = workspaceError(purpose, 500, QJsonValue::Null);
    error.userMessage = QStringLiteral("Velmora answered with something that is not a list of ")
                        + QLatin1String(what) + u'.';
    return error;
}

std::optional<QString> textOf(const QJsonObject &entry, const char *key)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

// Each entry that is an object with a text `id` (and `name`, when asked).
template<typename F>
void eachEntry(const QJsonArray &list, bool needName, F &&take)
{
    // A malformed entry is skipped rather than failing the whole list.
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        if (!entry.value(QStringLiteral("id")).isString()
            || (needName && !entry.value(QStringLiteral("name")).isString()))
            continue;
        take(entry);
    }
}

} // namespace

Outcome<std::vector<ProjectSummary>> readProjects(const QJsonValue &answer)
{
    const auto list = listOf(answer, true);
    if (!list)
        return notAList(Purpose::Open, "projects");
    std::vector<ProjectSummary> out;
    eachEntry(*list, true, [&](const QJsonObject &entry) {
        ProjectSummary project;
        project.id = entry.value(QStringLiteral("id")).toString();
        project.name = entry.value(QStringLiteral("name")).toString();
        project.status = textOf(entry, "status");
        // A non-object `_count` reads as empty, so taskCount stays unset. A numeric count is
        // truncated to an integer.
        const QJsonValue tasks
            = entry.value(QStringLiteral("_count")).toObject().value(QStringLiteral("tasks"));
        if (tasks.isDouble())
            project.taskCount = qint64(tasks.toDouble());
        project.updatedAt = textOf(entry, "updatedAt");
        out.push_back(std::move(project));
    });
    return out;
}

Outcome<std::vector<TemplateSummary>> readTemplates(const QJsonValue &answer)
{
    const auto list = listOf(answer, false);
    if (!list)
        return notAList(Purpose::Template, "templates");
    std::vector<TemplateSummary> out;
    eachEntry(*list, true, [&](const QJsonObject &entry) {
        TemplateSummary summary;
        summary.id = entry.value(QStringLiteral("id")).toString();
        summary.name = entry.value(QStringLiteral("name")).toString();
        // An empty description or category counts as absent.
        summary.description = nonEmpty(textOf(entry, "description"));
        summary.category = nonEmpty(textOf(entry, "category"));
        const QJsonValue usage = entry.value(QStringLiteral("usageCount"));
        summary.usageCount = usage.isDouble() ? qint64(usage.toDouble()) : 0;
        const QJsonValue org = entry.value(QStringLiteral("organizationId"));
        // A template with a null or missing organizationId counts as a system template; any other
        // value marks it as the organisation's own.
        summary.system = org.isNull() || org.isUndefined();
        out.push_back(std::move(summary));
    });
    return out;
}

Outcome<std::vector<BaselineSummary>> readBaselines(const QJsonValue &answer)
{
    const auto list = listOf(answer, false);
    // The baseline list is read for opening: its failure uses that table.
    if (!list)
        return notAList(Purpose::Open, "baselines");
    std::vector<BaselineSummary> out;
    // Baselines do not need a name: a missing one reads as "Baseline".
    eachEntry(*list, false, [&](const QJsonObject &entry) {
        BaselineSummary baseline;
        baseline.id = entry.value(QStringLiteral("id")).toString();
        baseline.name = textOf(entry, "name").value_or(QStringLiteral("Baseline"));
        baseline.takenAt = textOf(entry, "takenAt");
        // A `takenBy` that is not an object reads as empty, so takenBy becomes nullopt.
        baseline.takenBy = textOf(entry.value(QStringLiteral("takenBy")).toObject(), "name");
        out.push_back(std::move(baseline));
    });
    return out;
}

Outcome<std::vector<EpicSummary>> readEpics(const QJsonValue &answer)
{
    const auto list = listOf(answer, true);
    if (!list)
        return notAList(Purpose::Epic, "epics");
    std::vector<EpicSummary> out;
    eachEntry(*list, true, [&](const QJsonObject &entry) {
        out.push_back({entry.value(QStringLiteral("id")).toString(),
                       entry.value(QStringLiteral("name")).toString(), textOf(entry, "color")});
    });
    return out;
}

} // namespace vs::cloud
