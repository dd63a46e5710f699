/*
 * Builds the health teaser from a quality report and a list of overallocated weeks. The overall
 * score is the share of assessed checks that passed. Each failed check becomes one finding, with
 * its analyzer and severity taken from a key table, and all overallocations together make one more
 * finding. Findings are ordered by severity and cut to kTopFindings, and the rest are counted as
 * hidden. Messages reuse checkName and resultLine, so they read as the drawer does. The remaining
 * functions map scores, severities and analyzer names to display words.
 */
#include "analysis/teaser.h"

#include "analysis/quality_text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vs::analysis {
namespace {

struct Kind
{
    std::string_view key;
    std::string_view analyzer;
    std::string_view severity;
};

// A check key missing from this table is filed under scheduleRisk as a warning by healthTeaser.
constexpr Kind kKinds[] = {
    {"logic", "dependencyHealth", "warning"},
    {"leads", "dependencyHealth", "warning"},
    {"lags", "dependencyHealth", "info"},
    {"relationshipTypes", "dependencyHealth", "info"},
    {"hardConstraints", "constraintViolations", "warning"},
    {"highFloat", "scheduleRisk", "info"},
    {"negativeFloat", "criticalPath", "critical"},
    {"highDuration", "scheduleRisk", "warning"},
    {"invalidDates", "scheduleRisk", "warning"},
    {"resources", "resourceCoverage", "info"},
    {"missedTasks", "baselineVariance", "warning"},
    {"criticalPathTest", "criticalPath", "critical"},
    {"cpli", "criticalPath", "critical"},
    {"bei", "baselineVariance", "warning"},
};

int rankOf(std::string_view severity)
{
    // Any severity other than critical or warning ranks last, as info does.
    return severity == "critical" ? 0 : severity == "warning" ? 1 : 2;
}

std::string counted(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

HealthTeaser healthTeaser(const model::Project &project,
                          const QualityReport &report,
                          const std::vector<level::Overallocation> &overallocations)
{
    HealthTeaser out;
    out.projectName = project.name;
    // Summary tasks are not counted.
    out.taskCount = static_cast<std::size_t>(std::count_if(
        project.tasks.begin(), project.tasks.end(), [](const auto &t) { return !t->isSummary; }));
    // Not-assessed checks are left out of the score, and with none assessed the score is 100. For
    // example, 9 passed and 3 failed give 75. Adding 0.5 before floor rounds halves up, so 7 of 8
    // (87.5) gives 88.
    const std::size_t assessed = report.summary.passed + report.summary.failed;
    out.overallScore = assessed == 0
                           ? 100
                           : static_cast<int>(std::floor(
                               100.0 * double(report.summary.passed) / double(assessed) + 0.5));
    // The bands below 60, below 80, and 80 and over match healthRating.
    out.overallSeverity = out.overallScore < 60   ? "critical"
                          : out.overallScore < 80 ? "warning"
                                                  : "ok";

    std::vector<HealthFinding> findings;
    for (const QualityCheck &check : report.checks) {
        if (check.status != CheckStatus::Fail)
            continue;
        const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                       [&](const Kind &k) { return k.key == check.key; });
        HealthFinding finding;
        finding.analyzer = kind == std::end(kKinds) ? "scheduleRisk" : std::string(kind->analyzer);
        finding.severity = kind == std::end(kKinds) ? "warning" : std::string(kind->severity);
        finding.message = std::string(checkName(check.key)) + ": " + resultLine(check);
        // Only the listed items are used, at most kMaxItems, and one task can appear more than
        // once.
        for (const QualityItem &item : check.items)
            finding.affectedTaskUids.push_back(item.taskId);
        findings.push_back(std::move(finding));
    }
    // All overallocations make a single finding. People are counted by distinct resourceUid and
    // weeks by entries. For example, 5 entries across 2 resources give "2 resources are booked
    // past capacity, in 5 weeks in all." The finding lists no affected tasks.
    if (!overallocations.empty()) {
        std::set<std::string> people;
        for (const level::Overallocation &week : overallocations)
            people.insert(week.resourceUid);
        HealthFinding finding;
        finding.analyzer = "resourceOverallocation";
        finding.severity = "warning";
        finding.message = counted(people.size(), "resource is", "resources are")
                          + " booked past capacity, in "
                          + counted(overallocations.size(), "week", "weeks")
                          + " in all. The Resource Leveler can suggest later starts.";
        findings.push_back(std::move(finding));
    }
    // A stable sort keeps report order within each severity, so the overallocation finding comes
    // after the failed-check warnings.
    std::stable_sort(findings.begin(), findings.end(), [](const auto &a, const auto &b) {
        return rankOf(a.severity) < rankOf(b.severity);
    });
    // hiddenCount is exactly what the resize below drops.
    out.hiddenCount = findings.size() > kTopFindings ? findings.size() - kTopFindings : 0;
    findings.resize(std::min(findings.size(), kTopFindings));
    out.topFindings = std::move(findings);
    return out;
}

} // namespace vs::analysis

namespace vs::analysis {

std::string_view healthRating(int score)
{
    return score >= 80 ? "Good" : score >= 60 ? "Fair" : "Needs work";
}

SeverityChip severityChip(std::string_view severity)
{
    // Any other severity, "ok" and "info" included, gets the Low chip.
    if (severity == "critical")
        return {"High", "High: fix this first, it is moving your finish date."};
    if (severity == "warning")
        return {"Medium", "Medium: worth fixing before it turns into a delay."};
    return {"Low", "Low: for information."};
}

std::string analyzerLabel(std::string_view analyzer)
{
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"criticalPath", "Critical path"},
        {"resourceOverallocation", "Resource overallocation"},
        {"scheduleRisk", "Schedule risk"},
        {"constraintViolations", "Constraint violations"},
        {"dependencyHealth", "Dependency health"},
        {"baselineVariance", "Baseline variance"},
        {"complexityScore", "Complexity"},
        {"costCoverage", "Cost coverage"},
    };
    // A known analyzer key gets its fixed label. Any other key is split at camel-case humps, so
    // "resourceCoverage" becomes "Resource coverage".
    for (const auto &[name, label] : kLabels)
        if (name == analyzer)
            return std::string(label);
    std::string out;
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < analyzer.size(); ++i) {
        const char c = analyzer[i];
        // A space goes before a capital that follows a lowercase letter or a digit, so runs of
        // capitals stay joined. Only ASCII letters are changed.
        if (i > 0 && upper(c) && (lower(analyzer[i - 1]) || digit(analyzer[i - 1])))
            out += ' ';
        out += upper(c) ? char(c - 'A' + 'a') : c;
    }
    // The first letter is capitalized after the whole key has been lowercased.
    if (!out.empty() && lower(out[0]))
        out[0] = char(out[0] - 'a' + 'A');
    return out;
}

} // namespace vs::analysis
