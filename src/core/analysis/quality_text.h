#pragma once

#include "analysis/quality.h"
#include "analysis/wording.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The words of the "Schedule quality" drawer, as functions of the report, so
// the drawer and vschedule check say exactly the same.
namespace vs::analysis {

inline constexpr std::string_view kQualityTitle = "Schedule quality";
inline constexpr std::string_view kQualityMenuTitle
    = "The DCMA 14-point assessment. It runs on this computer; nothing is uploaded.";
inline constexpr std::array<std::string_view, 2> kQualityIntro = {
    "The DCMA 14-point assessment, run on this plan as it stands, on this computer. Nothing is "
    "uploaded.",
    "It is written for critical-path schedules, where tasks carry durations and dependencies. A "
    "plain task list fails most checks.",
};
inline constexpr std::string_view kQualityFailed = "This plan could not be assessed.";
inline constexpr std::string_view kHowMeasuredTitle = "How this is measured";
inline constexpr std::array<std::string_view, 7> kHowMeasured = {
    "Summary tasks are left out. A task counts as open until it is 100% complete.",
    "Dependencies count as the file stores them: one on a summary task does not give the tasks "
    "inside it a predecessor.",
    "Float, the critical path test and CPLI come from the scheduler, run on this computer on the "
    "file's calendar and counted from the status date.",
    "Invalid dates compare each task's saved dates with the status date. A started task's actual "
    "start is the file's, else its start.",
    "A task counts as resourced when a resource the file lists is assigned to it. DCMA sets no "
    "percentage, so the check passes only when every open task has one.",
    "Missed tasks and BEI read the baseline each task carries. CPLI measures against the latest "
    "baseline finish in the file.",
    "BEI counts every completed task, baselined or not, so it can be above 1.",
};

// Where the plan came from, for the note on what did not come with it.
enum class PlanSource { LocalFile, Workspace, Converted, PrimaveraP6 };

// "Status date Mar 5, 2027", with " (today: the file sets none)" when the file has none.
std::string statusDateLine(const QualityReport &report);
// "Baselines did not come with this plan", "Baseline from the file" or "No baseline in the file".
std::string_view baselineLine(const QualityReport &report);
// Why some checks cannot run; none when nothing is missing.
std::optional<std::string_view> gapsNote(PlanSource source, Gaps gaps);
// "<p> passed, <f> failed, <n> not assessed".
std::string summaryLine(const QualityReport &report);

struct Chip
{
    std::string_view label;
    std::string_view color;
    std::string_view background;
};
Chip statusChip(CheckStatus status);

std::string_view checkName(std::string_view key);
std::string_view checkDescription(std::string_view key);
std::string_view reasonText(const std::optional<std::string> &reason);
std::string resultLine(const QualityCheck &check);

// "Show 3 tasks": the distinct tasks among the listed items; none when nothing is flagged.
std::optional<std::string> showTasksLabel(const QualityCheck &check);
// The detail of an item, with "after <predecessor>" for a link item.
std::string itemDetailText(const QualityItem &item);
// The item's task title, or "Task <uid>" when it has none.
std::string itemTitle(const QualityItem &item);
// "and <k> more" when more were flagged than the card lists (it lists `shown`).
std::optional<std::string> moreLine(const QualityCheck &check, std::size_t shown = 3);

} // namespace vs::analysis
