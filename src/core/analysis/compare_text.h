#pragma once

#include "analysis/compare.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words of a comparison: the compare bar's sentences, the Changes view's
// head, chips, columns and cells, and the changes CSV. The UI only lays them out.
// otherName is the other version's file name as the user knows it.
namespace vs::analysis {

// ---- compare bar ----
std::string compareTitle(std::string_view otherName); // "Comparing with <name>."
inline constexpr std::string_view kCompareTitleTooltip
    = "Dates are compared as each file saved them. Each bar's baseline shows the other "
      "version's dates.";
inline constexpr std::string_view kCloseComparison = "Close the comparison";
std::string finishSentence(const ComparisonResult &result, std::string_view otherName);
// None when no task on the path to the finish moved.
std::optional<std::string> pathSentence(const ComparisonResult &result);
std::string countsSentence(const ComparisonResult &result);
// One line per non-zero category, then the notes.
std::vector<std::string> countsTooltipLines(const ComparisonResult &result);
std::optional<std::string> notComparableSentence(const ComparisonResult &result,
                                                 std::string_view otherName);

struct MatchLine
{
    std::string text;
    bool warning = false;
    std::string button;                      // empty when there is none
    std::optional<MatchMethod> buttonMethod; // what the button switches to
};
MatchLine matchLine(const ComparisonResult &result, std::string_view otherName);

// None unless both versions have a health score.
std::optional<std::string>
healthLine(std::optional<int> aScore, std::optional<int> bScore, std::string_view otherName);
inline constexpr std::string_view kHealthTooltip
    = "Each version's Health Check score. A higher score is a healthier schedule.";

// ---- Changes view ----
inline constexpr std::string_view kChangesTab = "Changes";
inline constexpr std::string_view kChangesTabTooltip
    = "What changed against the other version, task by task";
inline constexpr std::string_view kChangesNotLoaded
    = "The changes show here once the other version is open.";
inline constexpr std::string_view kChangesFilterEmpty = "No task has that change now.";
inline constexpr std::string_view kShowEveryChange = "Show every change";
std::string changesCountLabel(std::size_t n); // "1 change", "<n> changes"
std::string noChangesSentence(const ComparisonResult &result, std::string_view otherName);
std::vector<std::string> changesHead(const ComparisonResult &result, std::string_view otherName);

enum class ChangeCategory {
    All,
    DatesMoved,
    Duration,
    Links,
    ConstraintOrDeadline,
    Renamed,
    MovedInOutline,
    Resources,
    Float,
    Critical,
    Progress,
    Added,
    Removed
};
struct ChangeChip
{
    ChangeCategory category = ChangeCategory::All;
    std::string label; // "All changes", "Dates moved", ...
    std::size_t count = 0;
};
// "All changes" first, then one per non-zero category.
std::vector<ChangeChip> changesChips(const ComparisonResult &result);
bool inCategory(const TaskChange &change, ChangeCategory category);

enum class ChangesColumn {
    Task,
    UniqueId,
    Start,
    Finish,
    Duration,
    Predecessors,
    Constraint,
    Deadline,
    PreviousName,
    SummaryTask,
    Resources,
    TotalFloat,
    Critical,
    PercentComplete,
    Notes
};
std::string_view changesColumnTitle(ChangesColumn column); // "Task", "% complete", ...
// Task and Unique ID, then each field changed in any of the rows, and Notes when any row has them.
std::vector<ChangesColumn> changesColumns(const ComparisonResult &result,
                                          const std::vector<const TaskChange *> &rows);
std::string changesGroupTitle(ChangeKind kind); // "Changed", "Added", "Removed"
std::string changesCell(const ComparisonResult &result,
                        const TaskChange &row,
                        ChangesColumn column,
                        std::string_view otherName);
// The title of a row's Task cell; empty for changed rows.
std::string changesTaskTooltip(const TaskChange &row, std::string_view otherName);
inline constexpr std::string_view kUniqueIdTooltip
    = "The ID Microsoft Project keeps for a task for its whole life";
std::vector<std::string>
changesRowNotes(const ComparisonResult &result, const TaskChange &row, std::string_view otherName);

// ---- changes CSV ----
std::string changesCsv(const ComparisonResult &result, std::string_view otherName);
// "<this base name> compared with <other base name>.csv"
std::string changesCsvFileName(std::string_view thisFileName, std::string_view otherFileName);

// Two decimals, halves rounded up: "5.00", "-1.50".
std::string twoDecimals(double value);

} // namespace vs::analysis
