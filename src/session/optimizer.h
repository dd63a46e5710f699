#pragma once

#include "session/documentstate.h"

#include <QString>

#include <span>
#include <vector>

// The plan optimizer's words and rules that need no session: its focuses, the
// notes from the health report that go with a run, and when the two service
// tools may run on the plan in hand.
namespace vs::session {

struct OptimizerFocus
{
    QString id;
    QString label;
    QString hint;
};

// "level-resources", "compress-timeline" and "reduce-risk", in that order.
std::span<const OptimizerFocus> optimizerFocuses();
// The label of a focus id; the id itself when it is none of them.
QString focusLabel(const QString &focus);

// The dialog key of "Optimize with AI".
inline const QString kDialogOptimizer = QStringLiteral("optimizer");
inline const QString kDefaultFocus = QStringLiteral("level-resources");
inline const QString kOptimizedUnreadable
    = QStringLiteral("The rewritten plan could not be opened here. Try another focus.");
inline const QString kOptimizedPathPrefix = QStringLiteral("velmora-optimized:");

// One analyzer's result from a health check.
struct AnalyzerResult
{
    QString analyzer; // its name as people read it
    QString severity; // "critical", "warning", "info"
    QString headline;
    bool applicable = true;
};

// The findings of a health report (the service's teaser as JSON text).
std::vector<AnalyzerResult> analyzerResultsOf(const QString &teaserJson);

// The extra notes an optimizer run sends: the applicable warnings and critical
// findings, critical first, at most 4, one "- [SEVERITY] name: headline" line
// each; cut to 597 characters and "..." beyond 600.
QString optimizerExtraNotes(const std::vector<AnalyzerResult> &results);

// The two tools run on the copy the health check uploaded: only while the plan
// is as it was checked, and the leveler needs that upload's snapshot token.
bool canLevelDocument(const OpenDocument &doc);
bool canOptimizeDocument(const OpenDocument &doc);

// The titles of the Plan menu's entries for the tools (and the reasons the
// health drawer's buttons give when they are disabled); `doc` is none when no
// document is open.
QString levelingTitle(const OpenDocument *doc);
QString optimizerTitle(const OpenDocument *doc);

} // namespace vs::session
