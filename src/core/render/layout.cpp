/*
 * Turns input rows, links and export options into a LayoutPlan that says what to draw and on how
 * many pages. layOut first resolves each row's depth and its start and exclusive end days, derives
 * each link's end days, and settles the date window; then it sizes either one picture that grows
 * to fit everything, a paged table, or a paged chart split into tiles across and pages down. For
 * the chart it also picks one points-per-day for all tiles and counts links that cross a page
 * edge. summarySentence turns the finished plan into a one-line description of its size.
 */
#include "render/layout.h"

#include "model/dates.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace vs::render {

std::string_view scaleName(Scale scale)
{
    switch (scale) {
    case Scale::Week: return "week";
    case Scale::Month: return "month";
    case Scale::Day: break;
    }
    return "day";
}

namespace {

// Sizes are in points. kLargestPictureEdge caps a picture's width and height, kMostPages is the
// page count beyond which a paged plan is flagged too large, and kMostPagesWide caps the tiles
// across.
constexpr double kPictureMargin = 30;
constexpr double kHeaderHeight = 24;
constexpr double kFooterHeight = 18;
constexpr double kScaleHeight = 28;
constexpr double kRowHeight = 16;
constexpr double kSmallTextSize = 6.5;
constexpr double kLargestPictureEdge = 14400;
constexpr int kMostPages = 400;
constexpr int kMostPagesWide = 6;

long long roundHalfUp(double value)
{
    return schedule::roundHalfUp(value);
}

std::optional<schedule::Day> dateOf(const std::string &text)
{
    // Invalid or empty text gives no day rather than a guess.
    if (!model::isValidPlainDate(text))
        return std::nullopt;
    return model::dayNumber(text);
}

std::vector<Column> chartColumns(bool firstTile, bool showDates)
{
    // The first tile carries the wider name column and, when dates are shown, the date columns: 26
    // + 170 + 44 + 62 + 62 = 364 points; later tiles have only ID and name, 156 points, leaving
    // more room for timeline.
    std::vector<Column> columns = {{"id", "ID", 26, Align::Centre},
                                   {"name", "Task name", firstTile ? 170.0 : 130.0, Align::Left}};
    if (firstTile && showDates) {
        columns.push_back({"dur", "Duration", 44, Align::Centre});
        columns.push_back({"start", "Start", 62, Align::Centre});
        columns.push_back({"finish", "Finish", 62, Align::Centre});
    }
    return columns;
}

std::vector<Column> tableColumns(double available)
{
    std::vector<Column> fixed = {{"dur", "Duration", 50, Align::Centre},
                                 {"start", "Start", 64, Align::Centre},
                                 {"finish", "Finish", 64, Align::Centre},
                                 {"pct", "% done", 44, Align::Centre}};
    // 26 is the ID column; with the four fixed columns, used starts at 248.
    double used = 26;
    for (const Column &c : fixed)
        used += c.width;
    // Optional columns are tried in order and only while the name column keeps at least 180
    // points; the break means Resource names is never added without Predecessors. On landscape A4
    // with 30-point margins (781.89 available) both fit and the name gets 333.89; in portrait
    // (535.28) only Predecessors fits and the name gets 207.28.
    for (Column extra : {Column{"preds", "Predecessors", 80, Align::Left},
                         Column{"resources", "Resource names", 120, Align::Left}}) {
        if (available - used - extra.width >= 180) {
            fixed.push_back(extra);
            used += extra.width;
        } else {
            break;
        }
    }
    // The name column takes whatever is left, but never less than 80 points, so on a very narrow
    // page the columns can total more than available.
    std::vector<Column> columns
        = {{"id", "ID", 26, Align::Centre},
           {"name", "Task name", std::max(80.0, available - used), Align::Left}};
    columns.insert(columns.end(), fixed.begin(), fixed.end());
    return columns;
}

double widthOf(const std::vector<Column> &columns)
{
    double total = 0;
    for (const Column &c : columns)
        total += c.width;
    return total;
}

// At 12 points or more a day is labelled on its own; otherwise weeks are used while a week spans
// at least 30 points, about 4.3 points a day, and months below that.
Scale automaticScale(double pointsPerDay)
{
    if (pointsPerDay >= 12)
        return Scale::Day;
    if (7 * pointsPerDay >= 30)
        return Scale::Week;
    return Scale::Month;
}

double marginOf(const std::string &margins)
{
    // Unknown names fall back to the 30-point margin.
    if (margins == "narrow")
        return 18;
    if (margins == "wide")
        return 54;
    return 30;
}

void pageSize(const std::string &paper, bool portrait, double &width, double &height)
{
    // Defaults to A4; sizes are given landscape first and swapped for portrait, and unknown paper
    // names keep A4.
    width = 841.89;
    height = 595.28;
    if (paper == "A3") {
        width = 1190.55;
        height = 841.89;
    } else if (paper == "Letter") {
        width = 792;
        height = 612;
    } else if (paper == "Tabloid") {
        width = 1224;
        height = 792;
    }
    if (portrait)
        std::swap(width, height);
}

std::string noteFor(const LayoutPlan &plan, const ExportOptions &options)
{
    std::vector<std::string> parts;
    // The shown-of-total sentence appears only when more tasks exist than were passed in as rows.
    if (options.totalRows && *options.totalRows > plan.rows.size())
        parts.push_back("Showing " + std::to_string(plan.rows.size()) + " of "
                        + std::to_string(*options.totalRows) + " tasks.");
    if (options.baselinesShown) {
        // An empty compared name is described as "the other version".
        if (options.comparedName)
            parts.push_back(
                "Comparison with "
                + (options.comparedName->empty() ? "the other version" : *options.comparedName)
                + " not drawn.");
        else
            parts.push_back("Baseline not drawn.");
    }
    // Reads plan.compressed, so in the picture path this must be called after compression is
    // decided.
    if (plan.compressed)
        parts.push_back("Timeline compressed to fit.");
    std::string note;
    // Sentences are joined by single spaces; with none the note is empty and takes no height.
    for (const std::string &part : parts)
        note += (note.empty() ? "" : " ") + part;
    return note;
}

} // namespace

LayoutPlan layOut(const std::vector<InputRow> &inputRows,
                  const std::vector<InputLink> &inputLinks,
                  const ExportOptions &options)
{
    LayoutPlan plan;
    // A picture overrides tableOnly, and a table never draws links.
    plan.picture = options.picture;
    plan.tableOnly = !options.picture && options.tableOnly;
    plan.print = options.print;
    plan.title = options.title;
    plan.siteAddress = options.siteAddress;
    plan.today = options.today;
    plan.calendar = options.calendar;
    plan.showLinks = options.showLinks && !plan.tableOnly;

    // Export rows: depth through the shown parents, days as numbers.
    std::unordered_map<std::string_view, std::size_t> indexOf;
    // Keys are views into inputRows' ids, so the map is only usable while inputRows is unchanged;
    // with duplicate ids emplace keeps the first row.
    for (std::size_t i = 0; i < inputRows.size(); ++i)
        indexOf.emplace(inputRows[i].id, i);
    plan.rows.reserve(inputRows.size());
    // Marks each row that some other row names as parent; a parentId that matches no shown row is
    // ignored.
    std::vector<bool> isParent(inputRows.size(), false);
    for (const InputRow &row : inputRows) {
        if (const auto parent = indexOf.find(row.parentId);
            !row.parentId.empty() && parent != indexOf.end())
            isParent[parent->second] = true;
    }
    for (std::size_t i = 0; i < inputRows.size(); ++i) {
        const InputRow &row = inputRows[i];
        ExportRow out;
        out.row = row;
        std::string_view parent = row.parentId;
        // Depth counts shown ancestors, stopping at the first unknown parent; e.g. C under B under
        // root A gets depth 2. The 64-step cap ends the walk if parent ids form a cycle.
        for (int steps = 0; steps < 64 && !parent.empty(); ++steps) {
            const auto found = indexOf.find(parent);
            if (found == indexOf.end())
                break;
            ++out.depth;
            parent = inputRows[found->second].parentId;
        }
        // End days are exclusive: a task from day 100 to day 104 ends at 105, one with an
        // unreadable finish lasts one day, and a milestone ends on its start day. A row without a
        // valid start has neither day.
        out.start = dateOf(row.start);
        if (out.start) {
            if (row.type == RowType::Milestone)
                out.end = out.start;
            else
                out.end = dateOf(row.finish).value_or(*out.start) + 1;
        }
        // A milestone that parents a shown row is drawn as a summary.
        out.drawnAsSummary
            = row.type == RowType::Summary || (row.type == RowType::Milestone && isParent[i]);
        plan.rows.push_back(std::move(out));
    }
    plan.rowCount = plan.rows.size();

    // Links between shown rows; each end at a start or at an end.
    for (const InputLink &link : inputLinks) {
        const auto source = indexOf.find(link.sourceId);
        const auto target = indexOf.find(link.targetId);
        if (source == indexOf.end() || target == indexOf.end())
            continue;
        ExportLink out{source->second, target->second, link.type, std::nullopt, std::nullopt};
        // Any unrecognised type is treated as end-to-start.
        if (out.type != "s2s" && out.type != "e2e" && out.type != "s2e")
            out.type = "e2s";
        // Row indexes equal input indexes because exactly one ExportRow was pushed per input row.
        const ExportRow &p = plan.rows[out.source];
        const ExportRow &s = plan.rows[out.target];
        // The type's first letter picks the predecessor's start or end, its last letter the
        // successor's; an undated row leaves that end empty, which later keeps the link out of the
        // cut count.
        const bool fromStart = out.type == "s2s" || out.type == "s2e";
        const bool toStart = out.type == "e2s" || out.type == "s2s";
        out.fromDay = fromStart ? p.start : p.end;
        out.toDay = toStart ? s.start : s.end;
        plan.links.push_back(std::move(out));
    }

    // Date range.
    std::optional<schedule::Day> earliest;
    std::optional<schedule::Day> latest;
    for (const ExportRow &row : plan.rows) {
        if (!row.start)
            continue;
        earliest = earliest ? std::min(*earliest, *row.start) : *row.start;
        // Because end is exclusive, end - 1 is the last drawn day; the max with start keeps a
        // milestone, whose end - 1 is the day before it, at its own day.
        latest = latest ? std::max({*latest, *row.start, *row.end - 1})
                        : std::max(*row.start, *row.end - 1);
    }
    // With no dated row the window is today plus and minus six days.
    if (!earliest) {
        earliest = options.today - 6;
        latest = options.today + 6;
    }
    // Without explicit bounds a day of padding is added on each side, e.g. rows spanning days 100
    // to 110 give a window from 99 to 111, 13 days. Reversed bounds are swapped, and the window is
    // widened to at least seven days counted inclusively.
    schedule::Day from = dateOf(options.from).value_or(*earliest - 1);
    schedule::Day to = dateOf(options.to).value_or(*latest + 1);
    if (to < from)
        std::swap(from, to);
    if (to - from < 6)
        to = from + 6;
    plan.from = from;
    plan.to = to;
    const schedule::Day days = to - from + 1;

    if (plan.picture) {
        plan.margin = kPictureMargin;
        const std::vector<Column> columns = chartColumns(true, options.showDates);
        const double columnsWidth = widthOf(columns);
        // An explicit timescale wins; otherwise up to 62 days are drawn by day, up to 400 by week,
        // and longer ranges by month.
        Scale scale = options.timescale == "day"     ? Scale::Day
                      : options.timescale == "week"  ? Scale::Week
                      : options.timescale == "month" ? Scale::Month
                      : days <= 62                   ? Scale::Day
                      : days <= 400                  ? Scale::Week
                                                     : Scale::Month;
        double pointsPerDay = scale == Scale::Day ? 18 : scale == Scale::Week ? 5 : 1.6;
        double width = 2 * kPictureMargin + columnsWidth + static_cast<double>(days) * pointsPerDay;
        // Beyond the edge limit the days are squeezed to fit it, but never below 0.2 points a day,
        // so a very long range can still exceed the limit and is caught by tooLarge below. E.g.
        // 9000 days at 1.6 with 364 points of columns is 14824 wide, so points per day drops to
        // (14400 - 424) / 9000, about 1.55.
        if (width > kLargestPictureEdge) {
            plan.compressed = true;
            pointsPerDay = std::max(0.2, (kLargestPictureEdge - 60 - columnsWidth)
                                             / static_cast<double>(days));
            width = 2 * kPictureMargin + columnsWidth + static_cast<double>(days) * pointsPerDay;
        }
        // When no timescale was requested, compression may have made the first choice too fine, so
        // the scale is picked again from the final points per day.
        if (options.timescale != "day" && options.timescale != "week"
            && options.timescale != "month")
            scale = automaticScale(pointsPerDay);
        plan.note = noteFor(plan, options);
        const double noteHeight = plan.note.empty() ? 0 : kSmallTextSize + 4;
        // All rows go on the one picture, at least one row high; e.g. 10 rows and no note give 60
        // + 24 + 28 + 160 + 18 = 290 points.
        const double height
            = 2 * kPictureMargin + kHeaderHeight + kScaleHeight
              + static_cast<double>(std::max<std::size_t>(1, plan.rows.size())) * kRowHeight
              + kFooterHeight + noteHeight;
        plan.pageWidth = width;
        plan.pageHeight = height;
        plan.scale = scale;
        plan.pointsPerDay = pointsPerDay;
        plan.tooLarge = height > kLargestPictureEdge || width > kLargestPictureEdge;
        plan.rowsPerPage = static_cast<int>(std::max<std::size_t>(1, plan.rows.size()));
        // The single tile spans the whole window; its end day is exclusive, hence to + 1.
        plan.tiles.push_back({0, from, to + 1, kPictureMargin + columnsWidth, columns});
        // Points-to-pixels factor: at most 2, lowered so neither edge exceeds 16000 pixels and the
        // area stays within 1e8 pixels, but never below 0.25. A 2024 by 290 picture gets 2.
        plan.pixelRatio = std::max(0.25, std::min({2.0, 16000 / width, 16000 / height,
                                                   std::sqrt(1e8 / (width * height))}));
        return plan;
    }

    plan.margin = marginOf(options.margins);
    pageSize(options.paper, options.portrait, plan.pageWidth, plan.pageHeight);
    const double m = plan.margin;
    const double W = plan.pageWidth;
    const double H = plan.pageHeight;
    plan.note = noteFor(plan, options);
    const double noteHeight = plan.note.empty() ? 0 : kSmallTextSize + 4;
    // Rows that fit between the fixed bands, at least one; landscape A4 with 30-point margins and
    // no note leaves 465.28 points, so 29 rows.
    plan.rowsPerPage = std::max(
        1,
        static_cast<int>(std::floor(
            (H - 2 * m - kHeaderHeight - kScaleHeight - kFooterHeight - noteHeight) / kRowHeight)));
    // At least one page down even with no rows.
    plan.pagesTall = std::max(
        1, static_cast<int>(std::ceil(static_cast<double>(plan.rows.size()) / plan.rowsPerPage)));

    if (plan.tableOnly) {
        // The table fills the page width in one tile, so pages only run downwards.
        const std::vector<Column> columns = tableColumns(W - 2 * m);
        plan.tiles.push_back({0, from, to + 1, m + widthOf(columns), columns});
        plan.pagesWide = 1;
        plan.pageCount = plan.pagesTall;
        plan.tooLarge = plan.pageCount > kMostPages;
        plan.showLinks = false;
        plan.links.clear();
        return plan;
    }

    // Pages wide, the tiles' timelines and the split of the days among them.
    const long long wanted = std::isfinite(options.pagesWide) ? roundHalfUp(options.pagesWide) : 1;
    const int g = static_cast<int>(
        std::clamp<long long>(wanted, 1, std::min<long long>(kMostPagesWide, days)));
    std::vector<double> timeline(static_cast<std::size_t>(g));
    double totalTimeline = 0;
    for (int i = 0; i < g; ++i) {
        Tile tile;
        tile.index = i;
        tile.columns = chartColumns(i == 0, options.showDates);
        // A tile's timeline is whatever its columns leave of the page, at least 40 points; the
        // first tile's is usually shorter because its columns are wider.
        timeline[static_cast<std::size_t>(i)] = std::max(40.0, W - 2 * m - widthOf(tile.columns));
        totalTimeline += timeline[static_cast<std::size_t>(i)];
        plan.tiles.push_back(std::move(tile));
    }
    // k is the points per day if all tiles' timelines were laid end to end.
    const double k = totalTimeline / static_cast<double>(days);
    std::vector<long long> bounds(static_cast<std::size_t>(g) + 1, 0);
    double running = 0;
    // Each inner boundary sits where the running timeline length falls in days, rounded, but at
    // least one day after the previous boundary and leaving a day for each later tile. E.g. tiles
    // of 417.89 and 625.89 points over 100 days: k is about 10.44 and the boundary lands at day
    // 40.
    for (int i = 0; i + 1 < g; ++i) {
        running += timeline[static_cast<std::size_t>(i)];
        bounds[static_cast<std::size_t>(i) + 1] = std::min<long long>(
            days - (g - 1 - i),
            std::max<long long>(bounds[static_cast<std::size_t>(i)] + 1, roundHalfUp(running / k)));
    }
    bounds[static_cast<std::size_t>(g)] = days;
    // Each tile must fit its page: draw every tile at the scale of the most crowded one.
    double fitted = k;
    // Starting from k, the minimum can only go down; in the example the second tile's 625.89 / 60
    // gives about 10.43.
    for (int i = 0; i < g; ++i) {
        Tile &tile = plan.tiles[static_cast<std::size_t>(i)];
        tile.firstDay = from + bounds[static_cast<std::size_t>(i)];
        tile.endDay = from + bounds[static_cast<std::size_t>(i) + 1];
        // x0 is where this tile's timeline begins, right of its columns.
        tile.x0 = m + widthOf(tile.columns);
        fitted = std::min(fitted, timeline[static_cast<std::size_t>(i)]
                                      / static_cast<double>(tile.endDay - tile.firstDay));
    }
    plan.pointsPerDay = fitted;
    // Without an explicit timescale the scale follows the fitted value, e.g. 10.43 points a day
    // gives weeks.
    plan.scale = options.timescale == "day"     ? Scale::Day
                 : options.timescale == "week"  ? Scale::Week
                 : options.timescale == "month" ? Scale::Month
                                                : automaticScale(fitted);
    plan.pagesWide = g;
    // Every band of rows is printed once per tile, so the count is pages down times pages across.
    plan.pageCount = plan.pagesTall * g;
    plan.tooLarge = plan.pageCount > kMostPages;

    if (plan.showLinks) {
        for (const ExportLink &link : plan.links) {
            if (!link.fromDay || !link.toDay)
                continue;
            // Outside the date window a link is on no page at all.
            const auto inWindow = [&](schedule::Day d) { return d >= from && d <= to + 1; };
            if (!inWindow(*link.fromDay) || !inWindow(*link.toDay))
                continue;
            // Rows fall into bands of rowsPerPage by index; both ends must be in the same band to
            // share a page vertically.
            const bool samePageRow = link.source / static_cast<std::size_t>(plan.rowsPerPage)
                                     == link.target / static_cast<std::size_t>(plan.rowsPerPage);
            const bool oneTile
                = std::any_of(plan.tiles.begin(), plan.tiles.end(), [&](const Tile &tile) {
                      return *link.fromDay >= tile.firstDay && *link.fromDay <= tile.endDay
                             && *link.toDay >= tile.firstDay && *link.toDay <= tile.endDay;
                  });
            if (!samePageRow || !oneTile)
                ++plan.linksCut;
        }
    }
    return plan;
}

std::string summarySentence(const LayoutPlan &plan)
{
    // A plan without a scale, such as a table, is described in days.
    const auto unit = [&]() -> std::string {
        switch (plan.scale.value_or(Scale::Day)) {
        case Scale::Week: return "weeks";
        case Scale::Month: return "months";
        case Scale::Day: break;
        }
        return "days";
    };
    if (plan.picture) {
        if (plan.tooLarge)
            return "Too many rows for one picture. Export a PDF instead, which runs onto as many "
                   "pages as it needs.";
        // Pixel size is the page size in points times pixelRatio, rounded; e.g. 2024 by 290 at
        // ratio 2 gives 4048 by 580 pixels.
        return "One picture, " + std::to_string(roundHalfUp(plan.pageWidth * plan.pixelRatio))
               + " by " + std::to_string(roundHalfUp(plan.pageHeight * plan.pixelRatio))
               + " pixels, in " + unit() + ".";
    }
    const std::string pages = std::to_string(plan.pageCount);
    if (plan.tableOnly) {
        if (plan.tooLarge)
            return "That would be " + pages + " pages. Choose larger paper or narrower margins.";
        return pages + (plan.pageCount == 1 ? " page" : " pages") + ", the table only.";
    }
    if (plan.tooLarge)
        return "That would be " + pages
               + " pages. Choose larger paper, fewer pages wide or a shorter date range.";
    std::string sentence = pages + (plan.pageCount == 1 ? " page" : " pages");
    // Only a chart several pages across states its grid, e.g. "6 pages, 2 across and 3 down, in
    // weeks."
    if (plan.pagesWide > 1)
        sentence += ", " + std::to_string(plan.pagesWide) + " across and "
                    + std::to_string(plan.pagesTall) + " down";
    sentence += ", in " + unit() + ".";
    if (plan.linksCut > 0) {
        // Singular or plural wording follows the count of cut links.
        const bool one = plan.linksCut == 1;
        sentence += " " + std::to_string(plan.linksCut) + (one ? " link crosses" : " links cross")
                    + " a page edge and " + (one ? "is" : "are") + " not drawn.";
    }
    return sentence;
}

} // namespace vs::render
