/*
 * Builds the grid's columns from the chart model and the saved preference texts, sizes the grid
 * pane, turns Columns-dialog actions into preference writes, and lists the chart legend.
 * gridColumns offers the built-in columns this plan can use plus one per custom field, then
 * applies saved widths, order and hidden ids to them one item at a time. The dialog functions
 * never change a ColumnSet. They return key and value pairs, which applyPrefChanges stores into
 * ColumnPrefs so that the next gridColumns call sees them.
 */
#include "chart/columns.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace vs::chart {
namespace {

// The fixed columns in default order, each as id, header, default width in px and whether it is
// centred. The list is built once and shared by every call.
const std::vector<GridColumn> &builtIn()
{
    static const std::vector<GridColumn> columns = {
        {"rowNumber", "ID", 44, true},
        {"text", "Task name", 260, false},
        {"dur", "Days", 64, true},
        {"startLabel", "Start", 132, true},
        {"endLabel", "Finish", 132, true},
        {"preds", "Predecessors", 116, false},
        {"pct", "% done", 84, true},
        {"resourceNames", "Resource names", 150, false},
        {"constraint", "Constraint", 210, false},
        {"epicName", "Epic", 140, false},
    };
    return columns;
}

// Only these ids take saved widths or hidden flags; a custom "cf:" id never matches.
bool isBuiltIn(const std::string &id)
{
    const auto &columns = builtIn();
    return std::any_of(columns.begin(), columns.end(),
                       [&](const GridColumn &c) { return c.id == id; });
}

// Absent text gives JSON null. Parsing runs without exceptions, so malformed text yields a
// discarded value that no is_object or is_array check accepts.
nlohmann::json parsed(const std::optional<std::string> &text)
{
    if (!text)
        return nullptr;
    return nlohmann::json::parse(*text, nullptr, false);
}

// Keeps only the string items of a JSON array, so ["text", 3, "dur"] gives text and dur. Anything
// that is not an array gives an empty list.
std::vector<std::string> idList(const std::optional<std::string> &text)
{
    std::vector<std::string> ids;
    const nlohmann::json json = parsed(text);
    if (!json.is_array())
        return ids;
    for (const nlohmann::json &item : json) {
        if (item.is_string())
            ids.push_back(item.get<std::string>());
    }
    return ids;
}

} // namespace

ColumnSet gridColumns(const ChartModel &model, bool epics, const ColumnPrefs &prefs)
{
    // The resource column is offered when the plan names any resource or any row has an
    // assignment.
    bool hasResources = !model.resourceNameByUid.empty();
    for (const ChartTask &task : model.tasks)
        hasResources = hasResources || !task.resourceUids.empty();

    std::vector<GridColumn> offered;
    for (const GridColumn &column : builtIn()) {
        // Resource names are left out for a plan without resources, and the epic column unless
        // epics is set. Custom fields follow as "cf:<fieldId>" at 130 px.
        if ((column.id == "resourceNames" && !hasResources) || (column.id == "epicName" && !epics))
            continue;
        offered.push_back(column);
    }
    for (const model::CustomFieldPtr &field : model.customFields)
        offered.push_back({"cf:" + field->fieldId, field->name, 130, false});

    // Saved widths: built-in ids only, 24 to 900 px, rounded.
    const nlohmann::json widths = parsed(prefs.widths);
    if (widths.is_object()) {
        for (GridColumn &column : offered) {
            const auto it = widths.find(column.id);
            if (!isBuiltIn(column.id) || it == widths.end() || !it->is_number())
                continue;
            const double width = it->get<double>();
            // A saved 23.6 or 901 is skipped and the default kept; 131.5 becomes 132.
            if (std::isfinite(width) && width >= 24 && width <= 900)
                column.width = static_cast<int>(schedule::roundHalfUp(width));
        }
    }

    // Saved order first, then the others in their default order.
    ColumnSet set;
    // A saved id that is not offered now, or that repeats, is skipped. For example,
    // ["dur","gone","dur"] only moves Days to the front.
    for (const std::string &id : idList(prefs.order)) {
        const auto it = std::find_if(offered.begin(), offered.end(),
                                     [&](const GridColumn &c) { return c.id == id; });
        const bool already = std::any_of(set.all.begin(), set.all.end(),
                                         [&](const GridColumn &c) { return c.id == id; });
        if (it != offered.end() && !already)
            set.all.push_back(*it);
    }
    // Whatever the saved order leaves out, such as a column new to this plan, is appended in
    // default order.
    for (const GridColumn &column : offered) {
        if (std::none_of(set.all.begin(), set.all.end(),
                         [&](const GridColumn &c) { return c.id == column.id; }))
            set.all.push_back(column);
    }

    // Hidden: built-in ids only, never the task name; the Constraint column stays
    // hidden until the user has seen it in the columns dialog.
    for (const std::string &id : idList(prefs.hidden)) {
        if (isBuiltIn(id) && id != "text")
            set.hidden.insert(id);
    }
    // An unset or unreadable seen list counts as nothing seen.
    const std::vector<std::string> seen = idList(prefs.seen);
    if (std::find(seen.begin(), seen.end(), "constraint") == seen.end())
        set.hidden.insert("constraint");
    for (const GridColumn &column : set.all) {
        if (!set.hidden.count(column.id))
            set.shown.push_back(column);
    }
    return set;
}

int gridPaneWidth(const ColumnSet &columns, const ColumnPrefs &prefs, int windowWidth)
{
    if (prefs.paneWidth) {
        char *end = nullptr;
        // strtod reads a leading number, so "300px" counts as 300. Text with no number, such as
        // the "" that resetColumnWidths writes, falls through to the computed width.
        const double saved = std::strtod(prefs.paneWidth->c_str(), &end);
        if (end != prefs.paneWidth->c_str() && std::isfinite(saved) && saved >= 240)
            return static_cast<int>(schedule::roundHalfUp(saved));
    }
    int total = 0;
    for (const GridColumn &column : columns.shown)
        total += column.width;
    // Shown widths totalling 832 px give 720 in a 1000 px window. In a 400 px window the cap of
    // 120 is raised to 240.
    return std::max(240, std::min(total, windowWidth - 280));
}

namespace {

// Both lists are written in the order of columns.all. Hidden ids the plan no longer offers drop
// out. Seen becomes every built-in id offered now, so Constraint no longer stays hidden on its
// own; only a written hidden list can hide it.
std::vector<PrefChange> hiddenAndSeen(const ColumnSet &columns, const std::set<std::string> &hidden)
{
    nlohmann::json hiddenIds = nlohmann::json::array();
    for (const GridColumn &column : columns.all)
        if (hidden.count(column.id))
            hiddenIds.push_back(column.id);
    nlohmann::json seen = nlohmann::json::array();
    for (const GridColumn &column : columns.all)
        if (isBuiltIn(column.id))
            seen.push_back(column.id);
    return {{"gridHiddenColumns", hiddenIds.dump()}, {"gridSeenColumns", seen.dump()}};
}

} // namespace

std::vector<PrefChange> setColumnShown(const ColumnSet &columns, const std::string &id, bool shown)
{
    // The task name cannot be hidden, so this request writes nothing.
    if (id == "text" && !shown)
        return {};
    std::set<std::string> hidden = columns.hidden;
    if (shown)
        hidden.erase(id);
    else
        hidden.insert(id);
    return hiddenAndSeen(columns, hidden);
}

std::vector<PrefChange> showAllColumns(const ColumnSet &columns)
{
    // An empty hidden set shows everything, Constraint included, because seen is written as well.
    return hiddenAndSeen(columns, {});
}

std::vector<PrefChange> moveColumn(const ColumnSet &columns, const std::string &id, int step)
{
    std::vector<std::string> order;
    for (const GridColumn &column : columns.all)
        order.push_back(column.id);
    const auto at = std::find(order.begin(), order.end(), id);
    if (at == order.end())
        return {};
    const auto index = at - order.begin();
    // step is not limited to one place; any target outside the list writes nothing. For example,
    // a,b,c with c moved by -1 gives a,c,b, written whole with custom ids included.
    const auto target = index + step;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(order.size()))
        return {};
    std::swap(order[static_cast<std::size_t>(index)], order[static_cast<std::size_t>(target)]);
    return {{"gridColumnOrder", nlohmann::json(order).dump()}};
}

std::vector<PrefChange> resetColumnWidths()
{
    // "{}" returns every column to its default width, and the empty pane width makes gridPaneWidth
    // fall back to the column total.
    return {{"gridColumnWidths", "{}"}, {"gridPaneWidth", ""}};
}

std::vector<PrefChange> resetColumnOrder()
{
    // An empty list puts every column back in default order.
    return {{"gridColumnOrder", "[]"}};
}

void applyPrefChanges(ColumnPrefs &prefs, const std::vector<PrefChange> &changes)
{
    for (const PrefChange &change : changes) {
        if (change.key == "gridColumnWidths")
            prefs.widths = change.value;
        else if (change.key == "gridHiddenColumns")
            prefs.hidden = change.value;
        else if (change.key == "gridSeenColumns")
            prefs.seen = change.value;
        else if (change.key == "gridColumnOrder")
            prefs.order = change.value;
        else if (change.key == "gridPaneWidth")
            prefs.paneWidth = change.value;
    }
}

std::vector<LegendEntry> legend(const ChartModel &model, const ViewFlags &flags, ScaleKind scale)
{
    std::vector<LegendEntry> entries;
    bool anyFloat = false;
    bool uncriticalWithoutFloat = false;
    // A row with known slack counts as float data. A non-critical row whose slack is zero or less
    // adds the separate No float entry when the critical path is drawn.
    for (const ChartTask &task : model.tasks) {
        if (task.slackDays)
            anyFloat = true;
        if (!task.isCritical && task.slackDays && *task.slackDays <= 0)
            uncriticalWithoutFloat = true;
    }
    // When no row carries slack, the float bands give way to one entry saying the file has none.
    if (!anyFloat) {
        if (flags.criticalPath)
            entries.push_back({"Critical path", "#ef4444"});
        entries.push_back({"Float not in this file", "#64748b"});
    } else {
        if (flags.criticalPath) {
            entries.push_back({"Critical path", "#ef4444"});
            if (uncriticalWithoutFloat)
                entries.push_back({"No float", "#64748b"});
        } else {
            entries.push_back({"No float", "#64748b"});
        }
        entries.push_back({"1 to 3 days float", "#f59e0b"});
        entries.push_back({"4 to 7 days float", "#3b82f6"});
        entries.push_back({"8 days or more", "#22c55e"});
    }
    if (flags.taskPath) {
        entries.push_back({"Driving predecessor", "#c2410c"});
        entries.push_back({"Predecessor", "#fb923c"});
        entries.push_back({"Driven successor", "#6d28d9"});
        entries.push_back({"Successor", "#a78bfa"});
    }
    // Only the day scale shades days. A project calendar with work days calls them non-working
    // days; otherwise the entry speaks of weekends.
    if (scale == ScaleKind::Day) {
        const model::ProjectCalendar *calendar = model.project->calendar.get();
        entries.push_back({calendar && !calendar->workDays.empty()
                               ? "Non-working day"
                               : "Weekend (no calendar in this file)",
                           "#eaeff5"});
    }
    return entries;
}

} // namespace vs::chart
