/*
 * Turns the chart model and the view state into the grid's ordered rows. buildRows narrows a keep
 * mask through successive stages (assigned resource, finding, toolbar filter, search, column
 * filters), each keeping its matches plus their kept ancestors and adding a count line. It then
 * links each kept task to its parent when that parent is kept, orders siblings by the chosen
 * column, and emits rows depth first in outline order. labelRow fills the text that sorting and
 * column filters read through columnValue, so labels are built up front only when those need them
 * and are otherwise left for later, guarded by the row's labelled flag.
 */
#include "chart/rows.h"

#include "model/dates.h"
#include "model/utf8.h"
#include "mspdi/predecessors_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

namespace vs::chart {
namespace {

using schedule::Day;

// ASCII-only lower-casing; bytes of multi-byte UTF-8 letters pass through, so search and text
// filters ignore case only for A to Z.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Trims only space, tab, CR and LF.
std::string trim(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string plural(std::size_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Rounds half up to two decimals and drops trailing zeros: 2.5 days shows as "2.5", 3.0 as "3",
// and a tiny negative that rounds to zero as "0" instead of "-0".
std::string shortestNumber(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f",
                  static_cast<double>(schedule::roundHalfUp(value * 100)) / 100);
    std::string text = buffer;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text == "-0" ? "0" : text;
}

// Indexed by the constraint type's numeric value in labelRow, so that enum's order must match
// these eight labels.
constexpr const char *kConstraintLabels[]
    = {"As soon as possible",    "As late as possible",   "Must start on",
       "Must finish on",         "Start no earlier than", "Start no later than",
       "Finish no earlier than", "Finish no later than"};

// Folds a Latin letter with an accent to its base letter, for sorting.
char32_t foldAccent(char32_t cp)
{
    // ASCII capitals are lower-cased and code points 0xC0 to 0xFF go through the table, where a
    // slash entry keeps the code point; the low five bits choose the entry, so 0xC0 and 0xE0 both
    // take entry 0.
    static constexpr const char *kFolds = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
    if (cp >= 0xC0 && cp <= 0xFF) {
        const char folded = kFolds[(cp - 0xC0) & 0x1F];
        return folded == '/' ? cp : static_cast<char32_t>(folded);
    }
    if (cp >= 'A' && cp <= 'Z')
        return cp - 'A' + 'a';
    return cp;
}

std::vector<char32_t> foldedCodePoints(std::string_view text)
{
    std::vector<char32_t> out = model::codePoints(text);
    for (char32_t &cp : out)
        cp = foldAccent(cp);
    return out;
}

bool isDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

// Whole-text parse: an empty cell, trailing characters, infinity or NaN give none, though strtod
// still takes forms such as "1e3".
std::optional<double> numberOf(std::string_view text)
{
    const std::string t = trim(text);
    if (t.empty())
        return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Row number, duration, percent and number-typed custom fields sort by value; everything else
// sorts in natural text order.
bool numericColumn(const std::string &key, const ChartModel &model)
{
    if (key == "rowNumber" || key == "dur" || key == "pct")
        return true;
    // rfind at position 0 tests for the "cf:" prefix; a custom key whose field no longer exists
    // sorts as text.
    if (key.rfind("cf:", 0) == 0) {
        for (const auto &field : model.customFields) {
            if ("cf:" + field->fieldId == key)
                return field->fieldType == model::CustomFieldType::NUMBER;
        }
    }
    return false;
}

} // namespace

int naturalCompare(std::string_view a, std::string_view b)
{
    // Both texts are folded first, so two texts that differ only in letter case or in a folded
    // accent compare equal.
    const auto x = foldedCodePoints(a);
    const auto y = foldedCodePoints(b);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < x.size() && j < y.size()) {
        if (isDigit(x[i]) && isDigit(y[j])) {
            // Compare digit runs by value: skip leading zeros, then length, then digits.
            std::size_t si = i;
            std::size_t sj = j;
            while (si < x.size() && x[si] == '0')
                ++si;
            while (sj < y.size() && y[sj] == '0')
                ++sj;
            std::size_t ei = si;
            std::size_t ej = sj;
            while (ei < x.size() && isDigit(x[ei]))
                ++ei;
            while (ej < y.size() && isDigit(y[ej]))
                ++ej;
            // Past leading zeros the longer run is the larger number, so "item9" sorts before
            // "item10"; "007" and "7" compare equal and the scan goes on.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (std::size_t k = 0; k < ei - si; ++k) {
                if (x[si + k] != y[sj + k])
                    return x[si + k] < y[sj + k] ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (x[i] != y[j])
            return x[i] < y[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text is a prefix of the other, the shorter sorts first.
    if (i < x.size())
        return 1;
    if (j < y.size())
        return -1;
    return 0;
}

// Dates return YYYY-MM-DD so that text order is date order, durations the rounded number and the
// constraint its sort key; these come from labelRow, so an unlabelled row gives empty strings, as
// does an unknown key.
std::string columnValue(const ChartRow &row, const std::string &key)
{
    if (key == "rowNumber")
        return row.rowNumber;
    if (key == "text")
        return row.text;
    if (key == "dur")
        return shortestNumber(row.durationDays);
    if (key == "startLabel")
        return row.startYmd;
    if (key == "endLabel")
        return row.endYmd;
    if (key == "preds")
        return row.predecessorText;
    if (key == "pct")
        return std::to_string(row.percent);
    if (key == "resourceNames")
        return row.resourceNames;
    if (key == "epicName")
        return row.epicName;
    if (key == "constraint")
        return row.constraintSortKey;
    // Custom keys are "cf:" plus the field id; a task with no value for that field gives empty.
    if (key.rfind("cf:", 0) == 0) {
        const auto it = row.custom.find(key.substr(3));
        return it == row.custom.end() ? std::string() : it->second;
    }
    return {};
}

void labelRow(ChartRow &row, const ChartModel &model, const RowContext &context)
{
    // A row is labelled once; the flag makes a later call on a row buildRows already labelled do
    // nothing.
    if (row.labelled)
        return;
    const auto at = model.rowOfUid.find(row.id);
    // A row whose id the chart no longer has stays unlabelled, so a later call may try again.
    if (!at)
        return;
    row.labelled = true;
    const ChartTask &task = model.tasks[*at];
    const model::Task &record = *task.task;
    const int minutesPerDay = model::dayLengthMinutes(*model.project);
    // A caller-supplied formatter shows dates in its own style; without one they fall back to
    // YYYY-MM-DD.
    const auto label = [&](Day day) {
        return context.dateLabel ? context.dateLabel(day) : model::formatDay(day);
    };
    row.durationLabel = shortestNumber(row.durationDays);
    // Both dates are dereferenced unchecked; buildRows keeps only tasks that have a start and a
    // due day.
    row.startYmd = model::formatDay(*task.startDate);
    row.endYmd = model::formatDay(*task.dueDate);
    row.startLabel = label(*task.startDate);
    row.endLabel = label(*task.dueDate);
    if (task.baselineSpan) {
        row.baselineStartLabel = label(task.baselineSpan->start);
        row.baselineEndLabel = label(task.baselineSpan->end);
    }
    // Predecessors are written with each one's row number in place of its uid; a uid the chart
    // lacks gives the formatter none.
    row.predecessorText = mspdi::predecessorsText(
        record,
        [&](std::string_view uid) -> std::optional<std::string_view> {
            const auto found = model.rowOfUid.find(uid);
            if (!found)
                return std::nullopt;
            return std::string_view(model.tasks[*found].rowNumber());
        },
        minutesPerDay);
    // Names join with ", " in assignment order; an unknown or unnamed resource shows as "Resource
    // <uid>".
    for (std::string_view uid : task.resourceUids) {
        const auto name = model.resourceNameByUid.find(uid);
        row.resourceNames += (row.resourceNames.empty() ? "" : ", ")
                             + (name == model.resourceNameByUid.end() || name->second.empty()
                                    ? "Resource " + std::string(uid)
                                    : std::string(name->second));
    }
    // emplace keeps the first value when a field id repeats.
    for (const model::CustomValue &value : record.extendedValues)
        row.custom.emplace(value.fieldId, value.value);
    if (const auto epic = context.epicNames.find(record.uid); epic != context.epicNames.end())
        row.epicName = epic->second;
    if (record.constraintType) {
        const auto index = static_cast<std::size_t>(*record.constraintType);
        const auto day
            = record.constraintDate ? model::dayNumber(*record.constraintDate) : std::nullopt;
        row.constraintLabel
            = std::string(kConstraintLabels[index]) + (day ? " " + label(*day) : "");
        // The key is the constraint's index, a colon and a YYYY-MM-DD date, so a sort groups by
        // kind and then by date; a missing or unreadable date leaves the part after the colon
        // empty.
        row.constraintSortKey = std::to_string(index) + ":" + (day ? model::formatDay(*day) : "");
    }
}

Rows buildRows(const ChartModel &model, const ViewState &view, const RowContext &context)
{
    Rows out;
    const model::Project &project = *model.project;
    const int minutesPerDay = model::dayLengthMinutes(project);
    const std::size_t n = model.tasks.size();

    // Dated tasks, less the completed ones when they are hidden.
    std::vector<bool> keep(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const ChartTask &task = model.tasks[i];
        // Undated tasks never show and are not counted among hidden completed ones either.
        if (!task.startDate || !task.dueDate)
            continue;
        // A percent of 100 or more counts as complete.
        if (view.flags.hideCompleted && task.task->percentComplete >= 100) {
            ++out.completedHidden;
            continue;
        }
        keep[i] = true;
    }

    // Each stage keeps its matches and their ancestors, and counts the matches.
    const auto stage = [&](auto &&matches) {
        std::vector<bool> next(n, false);
        // Ancestors already walked from an earlier match: the walk stops there, so each
        // task is walked through once however deep the outline is.
        std::vector<bool> walked(n, false);
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!keep[i] || !matches(i))
                continue;
            ++count;
            next[i] = true;
            // The walk passes through ancestors earlier stages dropped, so a kept grandparent
            // still shows; walked is set either way, which suffices because everything above was
            // marked in the same walk.
            for (auto parent = model.tasks[i].parentIndex; parent && !walked[*parent];
                 parent = model.tasks[*parent].parentIndex) {
                walked[*parent] = true;
                if (keep[*parent])
                    next[*parent] = true;
            }
        }
        keep = std::move(next);
        // Only direct matches are counted; ancestors kept for context are not.
        return count;
    };

    if (view.resourceUid) {
        const std::size_t count = stage([&](std::size_t i) {
            const auto &uids = model.tasks[i].resourceUids;
            return std::find(uids.begin(), uids.end(), *view.resourceUid) != uids.end();
        });
        // Count lines are added in stage order, one per active stage.
        out.counts.push_back(count == 0 ? "No tasks" : plural(count, "task", "tasks"));
    }
    if (view.finding) {
        const std::unordered_set<std::string> uids(view.finding->uids.begin(),
                                                   view.finding->uids.end());
        const std::size_t count
            = stage([&](std::size_t i) { return uids.count(model.tasks[i].uid()) != 0; });
        // listed above the number of uids says the finding's list was cut short, so the line
        // starts "The first".
        const std::string &name = view.finding->label;
        if (count == 0)
            out.counts.push_back("No task from " + name + " is in the plan now");
        else
            out.counts.push_back(
                std::string(view.finding->listed > view.finding->uids.size() ? "The first " : "")
                + plural(count, "task", "tasks") + " from " + name);
    }
    TaskFilter filter = view.filter;
    {
        // A phase that is no longer a summary, or a level no longer below the depth, means all.
        const auto phase = model.row(filter.phaseId);
        if (!filter.phaseId.empty() && (!phase || !phase->isSummary))
            filter.phaseId.clear();
        int depth = 0;
        for (const ChartTask &task : model.tasks)
            depth = std::max(depth, task.outlineLevel);
        // maxLevel 0 means no limit; a limit at or above the deepest outline level hides nothing,
        // so it is dropped and no longer makes the filter active.
        if (filter.maxLevel >= depth)
            filter.maxLevel = 0;
    }
    if (filter.active()) {
        std::string from = filter.from;
        std::string to = filter.to;
        // Dates compare as YYYY-MM-DD text, so a reversed range is swapped instead of matching
        // nothing.
        if (!from.empty() && !to.empty() && from > to)
            std::swap(from, to);
        const auto phaseRow
            = filter.phaseId.empty() ? std::nullopt : model.rowOfUid.find(filter.phaseId);
        // The phase and its subtree: the rows after it up to the first one that is not
        // deeper, which are exactly those whose parent chain reaches it.
        std::size_t phaseEnd = 0;
        if (phaseRow) {
            phaseEnd = *phaseRow + 1;
            const int level = model.tasks[*phaseRow].task->outlineLevel;
            while (phaseEnd < model.tasks.size()
                   && model.tasks[phaseEnd].task->outlineLevel > level)
                ++phaseEnd;
        }
        const std::size_t count = stage([&](std::size_t i) {
            const ChartTask &task = model.tasks[i];
            if (filter.criticalOnly && !task.isCritical)
                return false;
            if (phaseRow && (i < *phaseRow || i >= phaseEnd))
                return false;
            if (filter.maxLevel > 0 && task.outlineLevel > filter.maxLevel)
                return false;
            if (!from.empty() || !to.empty()) {
                if (!task.startDate || !task.dueDate)
                    return false;
                // A task stays unless it starts after to or is due before from, so any overlap
                // with the range matches and both ends are inclusive.
                if (!to.empty() && model::formatDay(*task.startDate) > to)
                    return false;
                if (!from.empty() && model::formatDay(*task.dueDate) < from)
                    return false;
            }
            return true;
        });
        out.counts.push_back(count == 0   ? "No task matches the filter"
                             : count == 1 ? "1 task matches the filter"
                                          : std::to_string(count) + " tasks match the filter");
    }
    // Search is a lower-cased substring test on the task title, against the trimmed typed text.
    const std::string search = lower(trim(view.search));
    if (!search.empty()) {
        const std::size_t count = stage([&](std::size_t i) {
            return lower(model.tasks[i].title()).find(search) != std::string::npos;
        });
        out.counts.push_back(count == 0 ? "No task matches" : plural(count, "match", "matches"));
    }

    // The rows, with every label before the column filters and the sort
    // (which read them); otherwise labels can wait until a row is shown.
    const bool labelsNow
        = !context.deferLabels || view.sort
          || std::any_of(view.columnFilters.begin(), view.columnFilters.end(),
                         [](const auto &columnFilter) { return !columnFilter.second.empty(); });
    const auto fill = [&](std::size_t i, ChartRow &row) {
        const ChartTask &task = model.tasks[i];
        const model::Task &record = *task.task;
        row.id = record.uid;
        row.text = record.name;
        row.rowNumber = record.id;
        row.start = *task.startDate;
        // row.end is exclusive: a task due on day d ends at d + 1, while a milestone starts and
        // ends on its start day.
        row.end = record.isMilestone ? *task.startDate : *task.dueDate + 1;
        row.progress = task.progress;
        row.percent = record.percentComplete;
        row.critical = task.isCritical;
        // Working days from estimated hours: 24 hours at 480 minutes per day gives 24 * 60 / 480 =
        // 3.
        row.durationDays
            = record.isMilestone ? 0 : record.estimatedHours.value_or(0) * 60 / minutesPerDay;
        // Critical tasks carry no float, so they never get a float label or a float-based colour.
        if (!task.isCritical)
            row.floatDays = task.slackDays;
        row.floatLabel
            = view.flags.floatLabels && !task.isCritical && row.floatDays && *row.floatDays > 0;
        if (task.baselineSpan && context.calendar) {
            // Drift and finish variance are calendar counts from the baseline dates, made only
            // when a calendar is given.
            row.drift = context.calendar->between(task.baselineSpan->start, *task.startDate);
            row.finishVariance = context.calendar->between(task.baselineSpan->end, *task.dueDate);
        }
        if (labelsNow)
            labelRow(row, model, context);
    };
    // With labels now, every kept row is built up front for the column filters
    // and the sort; otherwise each row is built once, in its final place.
    std::vector<ChartRow> built(labelsNow ? n : 0);
    if (labelsNow) {
        for (std::size_t i = 0; i < n; ++i)
            if (keep[i])
                fill(i, built[i]);
    }

    std::vector<std::pair<std::string, ColumnFilter>> filters;
    for (const auto &[key, f] : view.columnFilters) {
        if (!f.empty())
            filters.emplace_back(key, f);
    }
    if (!filters.empty()) {
        const std::size_t count = stage([&](std::size_t i) {
            for (const auto &[key, f] : filters) {
                const std::string value = columnValue(built[i], key);
                switch (f.kind) {
                case ColumnFilter::Kind::Text:
                    // Text filters are case-blind substring tests on the column value.
                    if (lower(value).find(lower(f.contains)) == std::string::npos)
                        return false;
                    break;
                case ColumnFilter::Kind::Number: {
                    // A value that does not parse fails a number filter, even one with no bounds.
                    const auto number = numberOf(value);
                    if (!number || (f.min && *number < *f.min) || (f.max && *number > *f.max))
                        return false;
                    break;
                }
                case ColumnFilter::Kind::Date: {
                    // Date filters take the first ten characters, YYYY-MM-DD, and compare them as
                    // text; a shorter value, such as an empty date, fails.
                    if (value.size() < 10)
                        return false;
                    const std::string day = value.substr(0, 10);
                    if ((!f.from.empty() && day < f.from) || (!f.to.empty() && day > f.to))
                        return false;
                    break;
                }
                }
            }
            return true;
        });
        out.counts.push_back(count == 0 ? "No task matches the column filters"
                                        : plural(count, "match", "matches"));
    }
    // Any narrowing opens every summary, so matches inside closed summaries show.
    out.forcedOpen = view.resourceUid || view.finding || filter.active() || !search.empty()
                     || !filters.empty();

    // Parents, depth and the outline, in plan order.
    std::vector<int> depth(n, 0);
    std::vector<bool> hasVisibleChild(n, false);
    std::vector<std::optional<std::size_t>> parentOf(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!keep[i])
            continue;
        const auto parent = model.tasks[i].parentIndex;
        // A task whose parent was dropped, for example a hidden completed summary, becomes a
        // top-level row at depth 0 instead of attaching to a higher kept ancestor.
        if (parent && keep[*parent]) {
            parentOf[i] = parent;
            depth[i] = depth[*parent] + 1;
            hasVisibleChild[*parent] = true;
        }
    }
    const auto outline = [&](std::size_t i, ChartRow &row) {
        row.depth = depth[i];
        row.parent = parentOf[i] ? model.tasks[*parentOf[i]].uid() : std::string();
        // A summary here is any row with a visible child, so a summary whose children were all
        // filtered out shows as a plain task or milestone.
        row.isSummary = hasVisibleChild[i];
        row.type = row.isSummary                      ? "summary"
                   : model.tasks[i].task->isMilestone ? "milestone"
                                                      : "task";
        if (row.isSummary) {
            const auto toggle = view.toggles.find(row.id);
            // Forced open wins; otherwise the user's toggle, else summaries at depth 0 and 1 start
            // open.
            row.open
                = out.forcedOpen || (toggle != view.toggles.end() ? toggle->second : depth[i] < 2);
        }
        const bool criticalShown = view.flags.criticalPath && row.critical;
        // Colour order: summaries first, then critical tasks when the critical path is shown, then
        // by float in days: none or 0 and below, up to 3, up to 7, above 7.
        row.barColour = row.isSummary                           ? "#334155"
                        : criticalShown                         ? "#ef4444"
                        : !row.floatDays || *row.floatDays <= 0 ? "#64748b"
                        : *row.floatDays <= 3                   ? "#f59e0b"
                        : *row.floatDays <= 7                   ? "#3b82f6"
                                                                : "#22c55e";
    };

    // Children under their visible parent; siblings sorted when a column sort is set.
    std::vector<std::vector<std::size_t>> children(n + 1);
    // Slot n holds the top-level rows; a kept task goes under its parent only when that parent is
    // kept.
    for (std::size_t i = 0; i < n; ++i) {
        if (keep[i])
            children[parentOf[i] ? *parentOf[i] : n].push_back(i);
    }
    if (view.sort) {
        const std::string &key = view.sort->key;
        const bool numeric = numericColumn(key, model);
        for (auto &siblings : children) {
            std::stable_sort(siblings.begin(), siblings.end(), [&](std::size_t a, std::size_t b) {
                const std::string va = columnValue(built[a], key);
                const std::string vb = columnValue(built[b], key);
                // Empty values go last whatever the direction, since this test comes before the
                // ascending one; stable_sort keeps plan order among ties.
                if (va.empty() != vb.empty())
                    return vb.empty(); // empty values last, in either order
                if (va.empty())
                    return false;
                int order = 0;
                const auto na = numeric ? numberOf(va) : std::nullopt;
                const auto nb = numeric ? numberOf(vb) : std::nullopt;
                // Numeric columns compare by value only when both values parse, else by natural
                // text order.
                if (na && nb)
                    order = *na < *nb ? -1 : *na > *nb ? 1 : 0;
                else
                    order = naturalCompare(va, vb);
                return view.sort->ascending ? order < 0 : order > 0;
            });
        }
    }
    out.rows.reserve(static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true)));
    // Depth first with an explicit stack: children are pushed in reverse so the first sibling pops
    // first, which puts each summary straight before its subtree.
    std::vector<std::size_t> stack(children[n].rbegin(), children[n].rend());
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        if (labelsNow) {
            // Labelled rows are moved out of built, which nothing reads after the sort.
            outline(i, out.rows.emplace_back(std::move(built[i])));
        } else {
            ChartRow &row = out.rows.emplace_back();
            fill(i, row);
            outline(i, row);
        }
        stack.insert(stack.end(), children[i].rbegin(), children[i].rend());
    }
    return out;
}

ScaleKind initialScale(const ChartModel &model)
{
    std::optional<Day> first;
    std::optional<Day> last;
    for (const ChartTask &task : model.tasks) {
        if (!task.startDate || !task.dueDate)
            continue;
        first = first ? std::min(*first, *task.startDate) : *task.startDate;
        last = last ? std::max(*last, *task.dueDate) : *task.dueDate;
    }
    if (!first)
        return ScaleKind::Week;
    // The span counts both ends: a plan from day 0 to day 44 spans 45 days and opens by day, up to
    // 240 by week, beyond that by month; a plan with no dated task opens by week.
    const Day span = *last - *first + 1;
    if (span <= 45)
        return ScaleKind::Day;
    if (span <= 240)
        return ScaleKind::Week;
    return ScaleKind::Month;
}

std::string statusLine(const ChartModel &model, const std::function<std::string(Day)> &longDate)
{
    std::size_t milestones = 0;
    std::size_t critical = 0;
    std::optional<Day> latest;
    for (const ChartTask &task : model.tasks) {
        milestones += task.task->isMilestone ? 1 : 0;
        // Summaries never add to the critical count, while milestones are counted whatever they
        // are.
        critical += !task.isSummary && task.isCritical ? 1 : 0;
        if (task.dueDate)
            latest = latest ? std::max(*latest, *task.dueDate) : *task.dueDate;
    }
    // The task count includes undated tasks, unlike the rows.
    std::string line = plural(model.tasks.size(), "task", "tasks");
    if (milestones > 0)
        line += ", " + plural(milestones, "milestone", "milestones");
    if (critical > 0)
        line += ", " + std::to_string(critical) + " on the critical path";
    line += ".";
    // The model's end date wins over the latest due day; with neither, or with no date formatter,
    // the line has no finish sentence.
    const std::optional<Day> finish = model.endDate ? model.endDate : latest;
    if (finish && longDate)
        line += " Finishes " + longDate(*finish) + ".";
    return line;
}

} // namespace vs::chart
