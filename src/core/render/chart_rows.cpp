/*
 * Converts the chart's rows into the renderer's export input. Each row is copied field by field
 * into an InputRow. Dependencies are then kept only when both ends belong to the rows given, and
 * their type names are mapped to short link kinds. The one-argument form builds rows with a
 * default ViewState and footerDate as the date label, then hands them to the first form.
 */
#include "render/chart_rows.h"

#include "model/dates.h"
#include "mspdi/predecessors_text.h"
#include "render/draw.h"

#include <unordered_set>

namespace vs::render {
namespace {

// Any type not matched here becomes "e2s", including an empty or unknown one.
std::string_view linkKind(std::string_view type)
{
    if (type == "START_TO_START")
        return "s2s";
    if (type == "FINISH_TO_FINISH")
        return "e2e";
    if (type == "START_TO_FINISH")
        return "s2e";
    return "e2s";
}

} // namespace

ExportInput exportInputOf(const chart::ChartModel &model, const std::vector<chart::ChartRow> &rows)
{
    ExportInput input;
    // Ids of the rows passed in, used below to drop links that reach a row the view leaves out.
    std::unordered_set<std::string_view> shown;
    for (const chart::ChartRow &row : rows) {
        InputRow out;
        out.id = row.id;
        out.parentId = row.parent;
        out.type = row.type == "summary"     ? RowType::Summary
                   : row.type == "milestone" ? RowType::Milestone
                                             : RowType::Task;
        out.start = row.startYmd;
        out.finish = row.endYmd;
        out.rowNumber = row.rowNumber;
        out.name = row.text;
        out.color = row.barColour;
        out.progress = row.percent;
        // The duration label gets a day suffix appended, so "5" becomes "5d".
        out.durationLabel = row.durationLabel + "d";
        out.startLabel = row.startLabel;
        out.finishLabel = row.endLabel;
        out.predecessors = row.predecessorText;
        out.resourceNames = row.resourceNames;
        input.rows.push_back(std::move(out));
        shown.insert(row.id);
    }
    // A link is kept only when both of its ends are in `shown`, so a link from a filtered-out task
    // is dropped.
    for (const chart::ChartDependency &dependency : model.dependencies) {
        if (shown.count(dependency.predecessorUid) && shown.count(dependency.successorUid))
            input.links.push_back({std::string(dependency.predecessorUid),
                                   std::string(dependency.successorUid),
                                   std::string(linkKind(dependency.type))});
    }
    return input;
}

ExportInput exportInputOf(const chart::ChartModel &model)
{
    chart::RowContext context;
    context.dateLabel = footerDate;
    return exportInputOf(model, chart::buildRows(model, chart::ViewState{}, context).rows);
}

} // namespace vs::render
