/*
 * Builds the JSON health teaser of a stored conversion. It parses the plan JSON without
 * exceptions, assesses its quality, and levels its resources as of todayDay.
 * analysis::healthTeaser then picks the top findings from both results. Counts are stored as
 * doubles because QJsonObject keeps numbers as double.
 */
#include "service/health.h"

#include "analysis/quality.h"
#include "analysis/teaser.h"
#include "level/leveler.h"
#include "model/json.h"

#include <QJsonArray>

namespace vs::service {

std::optional<QJsonObject>
healthTeaserOf(const QByteArray &projectJson, const QStringList &readFields, qint64 todayDay)
{
    // With allow_exceptions false, malformed JSON gives nlohmann's discarded value instead of
    // throwing, and any read failure returns nullopt.
    auto read = model::projectFromJson(
        nlohmann::json::parse(projectJson.toStdString(), nullptr, /*allow_exceptions=*/false));
    if (!read)
        return std::nullopt;
    const model::Project &project = read.value();
    // A converted format that could not carry a field is assessed as lacking it,
    // not as failing for it.
    analysis::Gaps gaps;
    // A CSV conversion stores an empty readFields, so both gaps are set for it. Project XML lists
    // constraints and baselines, so both stay clear.
    gaps.constraints = !readFields.contains(QStringLiteral("constraints"));
    gaps.baseline = !readFields.contains(QStringLiteral("baselines"));
    const analysis::QualityReport report = analysis::assessQuality(project, gaps, todayDay);
    const level::Leveling leveling = level::levelResources(project, todayDay);
    const analysis::HealthTeaser teaser
        = analysis::healthTeaser(project, report, leveling.overallocations);

    QJsonArray findings;
    for (const analysis::HealthFinding &finding : teaser.topFindings) {
        QJsonArray uids;
        for (const std::string &uid : finding.affectedTaskUids)
            uids.append(QString::fromStdString(uid));
        findings.append(
            QJsonObject{{QStringLiteral("analyzer"), QString::fromStdString(finding.analyzer)},
                        {QStringLiteral("severity"), QString::fromStdString(finding.severity)},
                        {QStringLiteral("message"), QString::fromStdString(finding.message)},
                        {QStringLiteral("affectedTaskUids"), uids}});
    }
    return QJsonObject{
        {QStringLiteral("projectName"), QString::fromStdString(teaser.projectName)},
        {QStringLiteral("taskCount"), double(teaser.taskCount)},
        {QStringLiteral("overallScore"), teaser.overallScore},
        {QStringLiteral("overallSeverity"), QString::fromStdString(teaser.overallSeverity)},
        {QStringLiteral("topFindings"), findings},
        {QStringLiteral("hiddenCount"), double(teaser.hiddenCount)}};
}

} // namespace vs::service
