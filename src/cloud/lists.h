#pragma once

#include "cloud/errors.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace vs::cloud {

struct ProjectSummary
{
    QString id;
    QString name;
    std::optional<QString> status;
    std::optional<qint64> taskCount;
    std::optional<QString> updatedAt;
};

struct TemplateSummary
{
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> category;
    qint64 usageCount = 0;
    bool system = false; // a template of the service, not of the organisation
};

struct BaselineSummary
{
    QString id;
    QString name;
    std::optional<QString> takenAt;
    std::optional<QString> takenBy;
};

struct EpicSummary
{
    QString id;
    QString name;
    std::optional<QString> color;
};

// The workspace lists as the service answers them. Projects and epics come as
// a list or as an object whose `data` is one; templates and baselines only as
// a list. Entries that are not objects or lack a text `id` (or, but for
// baselines, `name`) are skipped; any other shape fails with status 500.
Outcome<std::vector<ProjectSummary>> readProjects(const QJsonValue &answer);
Outcome<std::vector<TemplateSummary>> readTemplates(const QJsonValue &answer);
Outcome<std::vector<BaselineSummary>> readBaselines(const QJsonValue &answer);
Outcome<std::vector<EpicSummary>> readEpics(const QJsonValue &answer);

} // namespace vs::cloud
