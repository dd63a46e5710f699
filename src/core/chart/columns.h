#pragma once

#include "chart/chart_model.h"
#include "chart/rows.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

// The grid's columns with the user's saved order, widths and hidden set, and
// the chart's legend.
namespace vs::chart {

struct GridColumn
{
    std::string id;
    std::string header;
    int width = 0;
    bool centred = false;
};

// The preference texts as stored ("gridColumnWidths", "gridHiddenColumns",
// "gridSeenColumns", "gridColumnOrder", "gridPaneWidth"); none when unset.
struct ColumnPrefs
{
    std::optional<std::string> widths;
    std::optional<std::string> hidden;
    std::optional<std::string> seen;
    std::optional<std::string> order;
    std::optional<std::string> paneWidth;
};

struct ColumnSet
{
    std::vector<GridColumn> all;   // every column this plan offers, in the user's order
    std::vector<GridColumn> shown; // less the hidden ones
    std::set<std::string> hidden;
};

// Reads the saved preferences item by item: an unknown id or an out-of-range
// width is ignored on its own, never the whole setting.
ColumnSet gridColumns(const ChartModel &model, bool epics, const ColumnPrefs &prefs);

// The grid pane: the saved width (240 or more), else the columns' total,
// capped at the window width less 280 and never below 240.
int gridPaneWidth(const ColumnSet &columns, const ColumnPrefs &prefs, int windowWidth);

// A preference the Columns dialog writes: its key and new text.
struct PrefChange
{
    std::string key;
    std::string value;
};

// Showing or hiding one column writes the hidden list with the built-in ids
// known now, so a column added later is not taken for one the user hid.
std::vector<PrefChange> setColumnShown(const ColumnSet &columns, const std::string &id, bool shown);
std::vector<PrefChange> showAllColumns(const ColumnSet &columns);
// One place left (-1) or right (+1) in the grid; nothing at either end.
std::vector<PrefChange> moveColumn(const ColumnSet &columns, const std::string &id, int step);
std::vector<PrefChange> resetColumnWidths();
std::vector<PrefChange> resetColumnOrder();
void applyPrefChanges(ColumnPrefs &prefs, const std::vector<PrefChange> &changes);

struct LegendEntry
{
    std::string label;
    std::string colour;
};

std::vector<LegendEntry> legend(const ChartModel &model, const ViewFlags &flags, ScaleKind scale);

} // namespace vs::chart
