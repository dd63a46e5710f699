/*
 * Turns a QualityReport and its checks into the drawer's sentences: the status-date, baseline and
 * gap notes, the summary line, status chips, and for each check its name, description,
 * not-assessed reason and result line, plus the detail text of each flagged item. Check names and
 * descriptions come from one table keyed by check key. Result lines choose a template by key and
 * read the check's metric, denominator, flagged count and integer facts, with any missing value
 * read as zero. The functions keep no state and can be called in any order.
 */
#include "analysis/quality_text.h"

#include <cmath>
#include <unordered_set>

namespace vs::analysis {

namespace {

struct CheckWords
{
    std::string_view key;
    std::string_view name;
    std::string_view description;
};

// Fourteen rows, one per check key. Lookup is by key, so row order does not change any result. The
// 600 in the critical path test text is literal and is kept in step with kTestDelayDays by hand,
// as is the same figure in resultLine.
constexpr CheckWords kChecks[] = {
    {"logic", "Logic", "Open tasks missing a predecessor or a successor."},
    {"leads", "Leads", "Dependencies with a negative lag."},
    {"lags", "Lags", "Dependencies with a positive lag."},
    {"relationshipTypes", "Relationship types",
     "The share of dependencies that are finish-to-start."},
    {"hardConstraints", "Hard constraints",
     "Open tasks set to Must start on, Must finish on, Start no later than or Finish no later "
     "than."},
    {"highFloat", "High float", "Open tasks with more than 44 working days of total float."},
    {"negativeFloat", "Negative float", "Open tasks with less than zero total float."},
    {"highDuration", "High duration", "Open tasks longer than 44 working days."},
    {"invalidDates", "Invalid dates",
     "Planned dates before the status date, or actual dates after it."},
    {"resources", "Resources", "Open tasks with no resource assigned."},
    {"missedTasks", "Missed tasks",
     "Tasks the baseline said would be done by now that are not done, or finished late."},
    {"criticalPathTest", "Critical path test",
     "Delays one critical task by 600 working days and checks that the finish moves by the same "
     "amount."},
    {"cpli", "Critical Path Length Index (CPLI)",
     "Whether the remaining critical path can finish by the baseline finish."},
    {"bei", "Baseline Execution Index (BEI)",
     "Tasks completed, against the tasks the baseline said would be done by now."},
};

// A linear scan. It returns null for a key with no row, which checkName and checkDescription turn
// into their fallbacks.
const CheckWords *wordsOf(std::string_view key)
{
    for (const CheckWords &words : kChecks) {
        if (words.key == key)
            return &words;
    }
    return nullptr;
}

// Gives 0 when the fact is absent or holds a string, so a missing fact shows as "0" in a result
// line instead of failing.
std::int64_t intFact(const QualityCheck &check, std::string_view key)
{
    const FactValue *value = check.fact(key);
    return value && std::holds_alternative<std::int64_t>(*value) ? std::get<std::int64_t>(*value)
                                                                 : 0;
}

std::string metricText(const QualityCheck &check)
{
    return numberText(check.metric.value_or(0));
}

} // namespace

// When the file set no status date, the suffix tells the reader that the date shown is today.
std::string statusDateLine(const QualityReport &report)
{
    std::string line = "Status date " + longDate(report.statusDate);
    if (!report.statusDateSet)
        line += " (today: the file sets none)";
    return line;
}

std::string_view baselineLine(const QualityReport &report)
{
    // A baseline gap wins over hasBaseline: if baselines were not read, the line says so even when
    // hasBaseline is set.
    if (report.gaps.baseline)
        return "Baselines did not come with this plan";
    return report.hasBaseline ? "Baseline from the file" : "No baseline in the file";
}

// The order of the tests decides the note. A workspace source gets its own note whatever is
// missing. Otherwise a constraints gap takes precedence over a baseline gap. Past that test only
// the baseline is missing, and every source other than the P6 one, a local file included, gets the
// converted-file note.
std::optional<std::string_view> gapsNote(PlanSource source, Gaps gaps)
{
    if (!gaps.any())
        return std::nullopt;
    if (source == PlanSource::Workspace)
        return "This project came from Velmora, and the Project XML it opens as does not carry "
               "constraints, deadlines or baselines yet, so the checks that need them are not "
               "assessed.";
    if (gaps.constraints)
        return "This file was converted on Velmora's servers and arrived without constraints or "
               "deadlines the converter could read, so the checks that need them are not "
               "assessed.";
    if (source == PlanSource::PrimaveraP6)
        return "A Primavera P6 file keeps its baseline as a separate project, and the dates that "
               "arrive in its place are P6's planned dates, which are not a baseline, so the "
               "checks that need one are not assessed.";
    return "This file was converted on Velmora's servers without a baseline the converter could "
           "read, so the checks that need one are not assessed.";
}

std::string summaryLine(const QualityReport &report)
{
    // For example "9 passed, 3 failed, 2 not assessed".
    return std::to_string(report.summary.passed) + " passed, "
           + std::to_string(report.summary.failed) + " failed, "
           + std::to_string(report.summary.notAssessed) + " not assessed";
}

Chip statusChip(CheckStatus status)
{
    // Each chip holds a label, a text color and a background color. Any status that is not Pass or
    // Fail falls through to the Not assessed chip.
    switch (status) {
    case CheckStatus::Pass: return {"Pass", "#15803d", "#dcfce7"};
    case CheckStatus::Fail: return {"Fail", "#b91c1c", "#fee2e2"};
    case CheckStatus::NotAssessed: break;
    }
    return {"Not assessed", "#475569", "#f1f5f9"};
}

std::string_view checkName(std::string_view key)
{
    const CheckWords *words = wordsOf(key);
    // An unknown key is shown as its own name.
    return words ? words->name : key;
}

std::string_view checkDescription(std::string_view key)
{
    const CheckWords *words = wordsOf(key);
    // An unknown key gets an empty description.
    return words ? words->description : std::string_view();
}

std::string_view reasonText(const std::optional<std::string> &reason)
{
    static constexpr std::pair<std::string_view, std::string_view> kReasons[] = {
        {"no_activities", "The plan has no tasks."},
        {"no_incomplete", "Every task is complete."},
        {"no_relationships", "No open task has a dependency."},
        {"schedule_unavailable",
         "The dependencies form a loop, so the schedule cannot be computed."},
        {"no_baseline", "The file carries no baseline."},
        {"nothing_due", "No baselined task was due by the status date."},
        {"no_critical_path", "No open task is on the critical path."},
        {"no_target_finish",
         "The file carries no baseline, so there is no committed finish to measure against."},
        {"finish_before_status", "The computed finish is before the status date."},
        {"constraints_not_read",
         "Constraints and deadlines did not come with this plan, so this check cannot run yet."},
        {"baseline_not_read",
         "Baselines did not come with this plan, so this check cannot run yet."},
    };
    // An absent reason and an unknown code both give the generic "Not assessed."
    if (reason) {
        for (const auto &[code, text] : kReasons) {
            if (code == *reason)
                return text;
        }
    }
    return "Not assessed.";
}

// A not-assessed check shows only its reason. Four keys have their own sentences. Every other
// check shows flagged of denominator. For example, flagged 3, denominator 60, metric 5 and
// threshold 5 give "3 of 60 (5%); at most 5% allowed." The 90% and 0.95 figures are literal text
// and do not read check.threshold.
std::string resultLine(const QualityCheck &check)
{
    if (check.status == CheckStatus::NotAssessed)
        return std::string(reasonText(check.reason));
    // An absent denominator reads as 0.
    const std::size_t denominator = check.denominator.value_or(0);
    // Example: metric 92 and denominator 50 give "92% of 50 dependencies are finish-to-start; at
    // least 90% expected."
    if (check.key == "relationshipTypes")
        return metricText(check) + "% of " + std::to_string(denominator)
               + (denominator == 1 ? " dependency is" : " dependencies are")
               + " finish-to-start; at least 90% expected.";
    if (check.key == "criticalPathTest") {
        const std::string moved
            = "A 600-day delay moved the finish by " + workingDaysText(check.metric.value_or(0));
        // The wording follows the check's status. It does not compare the metric with 600 here.
        return check.status == CheckStatus::Pass ? moved + ", as an intact critical path should."
                                                 : moved + ", not 600.";
    }
    if (check.key == "cpli")
        return metricText(check) + ": a critical path of "
               + workingDaysText(static_cast<double>(intFact(check, "criticalPathLengthDays")))
               + " and " + workingDaysText(static_cast<double>(intFact(check, "floatToTargetDays")))
               + " of float to the baseline finish; at least 0.95 expected.";
    if (check.key == "bei")
        return metricText(check) + ": " + std::to_string(intFact(check, "completed")) + " done of "
               + std::to_string(intFact(check, "due"))
               + " due by the baseline; at least 0.95 expected.";
    const std::string counts = std::to_string(check.flagged) + " of " + std::to_string(denominator);
    // A threshold of exactly zero drops the percentage and says none are allowed.
    if (check.threshold.value == 0)
        return counts + "; none allowed.";
    return counts + " (" + metricText(check) + "%); at most " + numberText(check.threshold.value)
           + "% allowed.";
}

// Counts distinct task ids among the listed items, so a task flagged by two links counts once.
// Items are capped at kMaxItems, so the label can show fewer tasks than were flagged. The
// string_views point into check.items and live only within this call.
std::optional<std::string> showTasksLabel(const QualityCheck &check)
{
    std::unordered_set<std::string_view> tasks;
    for (const QualityItem &item : check.items)
        tasks.insert(item.taskId);
    // Nothing is shown when nothing was flagged, even if items exist, or when no items were
    // listed.
    if (check.flagged == 0 || tasks.empty())
        return std::nullopt;
    return "Show " + counted(static_cast<double>(tasks.size()), "task", "tasks");
}

// Codes that carry a number are worded from value, with an absent value read as 0. Fixed codes map
// to the table's words, and an unknown code is shown as it is.
std::string itemDetailText(const QualityItem &item)
{
    static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
        {"no_predecessor", "No predecessor"},
        {"no_successor", "No successor"},
        {"no_links", "No predecessor or successor"},
        {"start_before_status", "Not started, with a start before the status date"},
        {"finish_before_status", "Not done, with a finish before the status date"},
        {"actual_start_after_status", "Actual start after the status date"},
        {"actual_finish_after_status", "Finished after the status date"},
        {"no_assignee", "No resource"},
        {"MSO", "Must start on"},
        {"MFO", "Must finish on"},
        {"SNLT", "Start no later than"},
        {"FNLT", "Finish no later than"},
        {"START_TO_START", "Start to start"},
        {"FINISH_TO_FINISH", "Finish to finish"},
        {"START_TO_FINISH", "Start to finish"},
    };
    const double value = item.value.value_or(0);
    std::string text;
    // A negative value, including -0.0 through signbit, reads as a lead of its magnitude. For
    // example, -2 is worded as a lead of 2 working days.
    if (item.detail == "lag")
        text = std::signbit(value) ? "Lead of " + workingDaysText(-value)
                                   : "Lag of " + workingDaysText(value);
    else if (item.detail == "float")
        text = "Total float of " + workingDaysText(value);
    else if (item.detail == "baseline")
        text = "Baseline duration of " + workingDaysText(value);
    else if (item.detail == "current")
        text = "Duration of " + workingDaysText(value);
    else if (item.detail == "not_done")
        text = "Not done, " + counted(value, "day", "days") + " past its baseline finish";
    else if (item.detail == "finished_late")
        text = "Finished " + counted(value, "day", "days") + " after its baseline finish";
    else if (item.detail == "test_task")
        text = "Delayed in the test; the finish moved " + workingDaysText(value);
    else {
        // Starts as the raw code and is replaced only when the table has a row for it.
        text = item.detail;
        for (const auto &[code, words] : kFixed) {
            if (code == item.detail)
                text = words;
        }
    }
    // The predecessor's title is appended for every detail kind, not only the fixed link codes.
    if (item.relatedTitle)
        text += " after " + *item.relatedTitle;
    return text;
}

std::string itemTitle(const QualityItem &item)
{
    // For example, an untitled item with id "17" becomes "Task 17".
    return item.title.empty() ? "Task " + item.taskId : item.title;
}

std::optional<std::string> moreLine(const QualityCheck &check, std::size_t shown)
{
    // For example, flagged 7 with the default shown of 3 gives "and 4 more". Nothing is returned
    // when flagged is at most shown.
    if (check.flagged <= shown)
        return std::nullopt;
    return "and " + std::to_string(check.flagged - shown) + " more";
}

} // namespace vs::analysis
