#pragma once

#include "chart/chart_model.h"
#include "schedule/calendar.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// From the chart model and the view's state to the rows the grid and the chart
// show: the filters with their ancestors and counts, the hierarchical sort, the
// outline, colours and every label a row carries. Pure, so it is tested without
// widgets and rebuilt only when its inputs change.
namespace vs::chart {

enum class ScaleKind { Day, Week, Month };

struct ViewFlags
{
    bool criticalPath = true;
    bool floatLabels = true;
    bool hideCompleted = false;
    bool baseline = false;
    bool taskPath = false;
};

// The Filter menu.
struct TaskFilter
{
    bool criticalOnly = false;
    std::string phaseId; // a summary's uid; empty: every phase
    int maxLevel = 0;    // 0: every level
    std::string from;    // YYYY-MM-DD; empty: open
    std::string to;
    bool active() const
    {
        return criticalOnly || !phaseId.empty() || maxLevel > 0 || !from.empty() || !to.empty();
    }
};

struct ColumnSort
{
    std::string key;
    bool ascending = true;
};

struct ColumnFilter
{
    enum class Kind { Text, Number, Date };
    Kind kind = Kind::Text;
    std::string contains;
    std::optional<double> min;
    std::optional<double> max;
    std::string from;
    std::string to;
    bool empty() const
    {
        return kind == Kind::Text     ? contains.empty()
               : kind == Kind::Number ? !min && !max
                                      : from.empty() && to.empty();
    }
};

// Tasks handed over by a health-check finding.
struct Finding
{
    std::string label;
    std::vector<std::string> uids;
    std::size_t listed
        = 0; // how many the finding listed; more than handed over reads "The first ..."
};

struct ViewState
{
    ViewFlags flags;
    std::optional<std::string> resourceUid; // "Show tasks for"
    std::optional<Finding> finding;
    TaskFilter filter;
    std::string search;
    std::optional<ColumnSort> sort;
    std::map<std::string, ColumnFilter> columnFilters;
    std::unordered_map<std::string, bool> toggles; // the user's open/closed summaries
};

// What a row shows; labels are ready to draw.
struct ChartRow
{
    std::string id;   // task uid
    std::string text; // task name
    schedule::Day start = 0;
    schedule::Day end = 0; // the day after the finish; a milestone's start
    int progress = 0;
    std::string parent; // empty at the top
    bool open = false;
    std::string type; // "task", "summary" or "milestone"
    std::string barColour;
    bool critical = false;
    std::optional<double> floatDays;
    bool floatLabel = false;
    std::optional<std::int64_t> drift;          // working days, baseline start to start
    std::optional<std::int64_t> finishVariance; // working days, baseline end to end
    std::string baselineStartLabel;
    std::string baselineEndLabel;
    std::string durationLabel;
    std::string startLabel;
    std::string endLabel;
    bool isSummary = false;
    double durationDays = 0;
    std::string startYmd;
    std::string endYmd;
    int percent = 0;
    std::string predecessorText;
    std::string rowNumber;
    std::string resourceNames;
    std::map<std::string, std::string> custom; // field id -> value
    std::string epicName;
    std::string constraintLabel;
    std::string constraintSortKey;
    int depth = 0;
    // The texts (dates, duration, predecessors, resources, custom values,
    // constraint) are filled in; see RowContext::deferLabels.
    bool labelled = false;
};

struct RowContext
{
    std::function<std::string(schedule::Day)> dateLabel; // the user's short date form
    const schedule::WorkCalendar *calendar = nullptr;
    std::unordered_map<std::string, std::string> epicNames; // task uid -> epic name
    // A view that shows a screenful of a large plan asks for the labels of the
    // rows it draws (labelRow) instead of all of them. A sort or a column
    // filter reads labels, so with either active every row gets them anyway.
    bool deferLabels = false;
};

struct Rows
{
    std::vector<ChartRow> rows;
    std::size_t completedHidden = 0;
    bool forcedOpen = false;         // a find or filter keeps every summary open
    std::vector<std::string> counts; // each active stage's count text, in stage order
};

Rows buildRows(const ChartModel &model, const ViewState &view, const RowContext &context);

// Fills in a row's texts (dates, duration, predecessors, resources, custom
// values, constraint) when they are not there yet.
void labelRow(ChartRow &row, const ChartModel &model, const RowContext &context);

// The value a column sorts and filters on.
std::string columnValue(const ChartRow &row, const std::string &key);

// Text comparison for sorting: case and accents ignored, digit runs as numbers.
int naturalCompare(std::string_view a, std::string_view b);

// The initial scale from the span of the dated tasks (inclusive days).
ScaleKind initialScale(const ChartModel &model);

// "<n> tasks, <m> milestones, <k> on the critical path." and the finish.
std::string statusLine(const ChartModel &model,
                       const std::function<std::string(schedule::Day)> &longDate);

} // namespace vs::chart
