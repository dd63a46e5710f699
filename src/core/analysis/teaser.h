#pragma once

#include "analysis/quality.h"
#include "level/leveler.h"
#include "model/project.h"

#include <cstddef>
#include <string>
#include <vector>

// The short health report the service answers for an analysed plan: a score,
// and the findings worth fixing first. Made from the same assessment as the
// application's quality drawer, so the two never disagree.
//
// The score is the share of assessed checks that pass, 0 to 100 (100 when
// none could be assessed). Each failed check is a finding of the analyzer it
// belongs to, as critical (it moves the finish: negative float, the critical
// path test, CPLI), warning (logic, leads, hard constraints, high duration,
// invalid dates, missed tasks, BEI) or info (lags, relationship types, high
// float, resources); someone booked past capacity is a warning of its own.
// The overall severity is "critical" below 60, "warning" below 80, else "ok".
namespace vs::analysis {

struct HealthFinding
{
    std::string analyzer;
    std::string severity; // "critical", "warning" or "info"
    std::string message;
    std::vector<std::string> affectedTaskUids;
};

struct HealthTeaser
{
    std::string projectName;
    std::size_t taskCount = 0; // tasks that are not summaries
    int overallScore = 0;
    std::string overallSeverity;
    std::vector<HealthFinding> topFindings; // critical first
    std::size_t hiddenCount = 0;
};

inline constexpr std::size_t kTopFindings = 5;

HealthTeaser healthTeaser(const model::Project &project,
                          const QualityReport &report,
                          const std::vector<level::Overallocation> &overallocations);

} // namespace vs::analysis

// The words the health drawer shows for a teaser.
namespace vs::analysis {

// "Good" from 80, "Fair" from 60, else "Needs work".
std::string_view healthRating(int score);

struct SeverityChip
{
    std::string_view label; // "High", "Medium" or "Low"
    std::string_view hint;
};
SeverityChip severityChip(std::string_view severity);

// "Critical path" for "criticalPath"; a name it does not know is split
// before each capital that follows a lower-case letter or a digit.
std::string analyzerLabel(std::string_view analyzer);

} // namespace vs::analysis
