/*
 * Draws one page of a laid-out Gantt export as a flat list of rectangles, lines, paths and texts,
 * which Painter collects in call order. The order is page, title, scale band, non-working shading,
 * scale labels, column headings, rows and bars, links, today line, frame and footer. The page
 * index picks a horizontal tile (page % pagesWide) and a slice of rows ((page / pagesWide) ×
 * rowsPerPage). A picture plan uses tile 0 and every row on one page. Days map to x as tile.x0
 * plus the days since tile.firstDay times pointsPerDay. lightened and footerDate are also public,
 * for bar fills and date labels.
 */
#include "render/draw.h"

#include "model/dates.h"
#include "render/text_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vs::render {

namespace {

// Layout sizes in the same units as the plan's page width and height. Row pitch, bar heights and
// header offsets all derive from these.
constexpr double kHeaderHeight = 24;
constexpr double kScaleHeight = 28;
constexpr double kRowHeight = 16;
constexpr double kTaskBarHeight = 9;
constexpr double kSummaryBarHeight = 5;
constexpr double kMilestoneHalf = 4.5;
constexpr double kTextSize = 7.5;
constexpr double kSmallTextSize = 6.5;
constexpr double kTitleSize = 10;
constexpr double kIndent = 8;
constexpr int kMostIndentLevels = 6;
constexpr double kPadding = 4;

// Colours as "#rrggbb" strings, the only form lightened will change.
constexpr const char *kText = "#1e293b";
constexpr const char *kMuted = "#64748b";
constexpr const char *kGrid = "#e2e8f0";
constexpr const char *kFrame = "#cbd5e1";
constexpr const char *kBand = "#f1f5f9";
constexpr const char *kShading = "#eef2f7";
constexpr const char *kToday = "#dc2626";
constexpr const char *kLink = "#475569";
constexpr const char *kPage = "#ffffff";

constexpr const char *kMonths[]
    = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Gathers primitives into `out` in the order drawPage issues them.
class Painter
{
public:
    std::vector<Primitive> out;

    void rect(double x, double y, double w, double h, const std::string &fill)
    {
        Primitive p;
        p.kind = Primitive::Kind::Rect;
        p.x = x;
        p.y = y;
        p.w = w;
        p.h = h;
        p.fill = fill;
        out.push_back(std::move(p));
    }
    void line(double x1,
              double y1,
              double x2,
              double y2,
              const std::string &stroke,
              double width,
              std::vector<double> dash = {})
    {
        Primitive p;
        p.kind = Primitive::Kind::Line;
        p.x = x1;
        p.y = y1;
        p.x2 = x2;
        p.y2 = y2;
        p.stroke = stroke;
        p.strokeWidth = width;
        p.dash = std::move(dash);
        out.push_back(std::move(p));
    }
    void path(std::vector<Point> points,
              bool closed,
              const std::string &fill,
              const std::string &stroke = {},
              double width = 0)
    {
        Primitive p;
        p.kind = Primitive::Kind::Path;
        p.points = std::move(points);
        p.closed = closed;
        p.fill = fill;
        p.stroke = stroke;
        p.strokeWidth = width;
        out.push_back(std::move(p));
    }
    // Empty text produces no primitive, so callers can pass blank cells or labels without
    // checking.
    void text(double x,
              double y,
              std::string text,
              double size,
              const std::string &colour,
              bool bold = false,
              Align align = Align::Left)
    {
        if (text.empty())
            return;
        Primitive p;
        p.kind = Primitive::Kind::Text;
        p.x = x;
        p.y = y;
        p.text = std::move(text);
        p.size = size;
        p.fill = colour;
        p.bold = bold;
        p.align = align;
        out.push_back(std::move(p));
    }
};

model::CivilDate civil(schedule::Day day)
{
    return model::civilFromDays(day);
}

// Gregorian leap rule, with month in 1–12: (2000, 2) gives 29 and (1900, 2) gives 28.
int daysInMonth(int year, unsigned month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Maps a column key to the row's text. An unknown key yields an empty string, which Painter::text
// then skips.
std::string cellText(const ExportRow &row, const std::string &key)
{
    const InputRow &r = row.row;
    if (key == "id")
        return r.rowNumber;
    if (key == "name")
        return r.name;
    if (key == "dur")
        return r.durationLabel;
    if (key == "start")
        return r.startLabel;
    if (key == "finish")
        return r.finishLabel;
    if (key == "pct")
        return std::to_string(schedule::roundHalfUp(r.progress)) + "%";
    if (key == "preds")
        return r.predecessors;
    if (key == "resources")
        return r.resourceNames;
    return {};
}

// A scale tick: the day it stands at and its label.
struct Mark
{
    schedule::Day day;
    std::string label;
};

} // namespace

// Only "#" followed by six hex digits in either case is changed; anything else comes back
// unchanged. Each channel is mixed 70% with 30% white, as c × 0.7 + 76.5. A channel of 255 stays
// 255, and 0 becomes 76.5 before rounding. The output uses lowercase hex.
std::string lightened(const std::string &colour)
{
    if (colour.size() != 7 || colour[0] != '#')
        return colour;
    unsigned value = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const char c = colour[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return colour;
        // The six digits build a 24-bit value with red in the top byte, which the shifts of 16, 8
        // and 0 read back.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    // Eight bytes hold "#", six digits and the terminating NUL.
    char out[8];
    const auto channel = [&](int shift) {
        const double c = static_cast<double>((value >> shift) & 0xFF);
        return static_cast<unsigned>(schedule::roundHalfUp(c * 0.7 + 255 * 0.3));
    };
    std::snprintf(out, sizeof out, "#%02x%02x%02x", channel(16), channel(8), channel(0));
    return out;
}

// Formats as day, month abbreviation and year, with the day not zero-padded, e.g. "3 Feb 2025".
std::string footerDate(schedule::Day day)
{
    const model::CivilDate c = civil(day);
    return std::to_string(c.day) + " " + kMonths[c.month - 1] + " " + std::to_string(c.year);
}

std::vector<Primitive> drawPage(const LayoutPlan &plan, int page)
{
    Painter paint;
    const double m = plan.margin;
    const double W = plan.pageWidth;
    const double H = plan.pageHeight;
    const bool chart = !plan.tableOnly;
    // Clamped to at least 1 so the division and modulo below never see zero.
    const int pagesWide = std::max(1, plan.pagesWide);
    const int pageRow = page / pagesWide;
    // A picture plan uses tile 0; otherwise the page's column in the grid picks the tile.
    const Tile &tile = plan.tiles[static_cast<std::size_t>(plan.picture ? 0 : page % pagesWide)];
    const double k = plan.pointsPerDay;
    const auto X
        = [&](schedule::Day day) { return tile.x0 + static_cast<double>(day - tile.firstDay) * k; };
    // Right edge of the drawn area. In a chart it is the tile's end day, but never past the page's
    // right margin. A table-only plan uses the full width.
    const double R = chart ? std::min(W - m, X(tile.endDay)) : W - m;

    // Example: with rowsPerPage 30 and pagesWide 2, page 3 has pageRow 1, so it shows rows 30 to
    // 59 in tile 1.
    const std::size_t firstRow = plan.picture ? 0
                                              : static_cast<std::size_t>(pageRow)
                                                    * static_cast<std::size_t>(plan.rowsPerPage);
    const std::size_t lastRow
        = plan.picture
              ? plan.rows.size()
              : std::min(plan.rows.size(), firstRow + static_cast<std::size_t>(plan.rowsPerPage));
    // Zero when firstRow lies past the last row, so an over-large page index draws no rows.
    const std::size_t rowsHere = lastRow > firstRow ? lastRow - firstRow : 0;

    // 1-2. Page, title and page label.
    paint.rect(0, 0, W, H, kPage);
    // The title leaves 90 units free on the right for the page label.
    paint.text(m, m + 13, cutText(plan.title, W - 2 * m - 90, kTitleSize, true), kTitleSize, kText,
               true);
    if (!plan.picture && plan.pageCount > 1)
        paint.text(W - m, m + 13,
                   "Page " + std::to_string(page + 1) + " of " + std::to_string(plan.pageCount),
                   kSmallTextSize, kMuted, false, Align::Right);

    // 3. Scale band.
    const double bandTop = m + kHeaderHeight;
    const double S = bandTop + kScaleHeight;
    // The row area is at least one row tall, so a page with no rows still gets a band and a frame.
    const double T = S + static_cast<double>(std::max<std::size_t>(1, rowsHere)) * kRowHeight;
    paint.rect(m, bandTop, R - m, kScaleHeight, kBand);

    // 4. Non-working shading (a table's timeline has no days to shade).
    const Scale scale = plan.scale.value_or(Scale::Day);
    // Shading needs a calendar, a scale other than Month, and days at least 2.5 units wide.
    if (chart && scale != Scale::Month && k >= 2.5 && plan.calendar) {
        schedule::Day runStart = tile.firstDay;
        bool inRun = false;
        // The loop runs to endDay inclusive, with `off` forced false there, so a run that reaches
        // the tile's end is closed and painted.
        for (schedule::Day d = tile.firstDay; d <= tile.endDay; ++d) {
            const bool off = d < tile.endDay && !plan.calendar->isWorking(d);
            if (off && !inRun) {
                runStart = d;
                inRun = true;
            } else if (!off && inRun) {
                paint.rect(X(runStart), S, X(d) - X(runStart), T - S, kShading);
                inRun = false;
            }
        }
    }

    // 5. Scale labels.
    if (chart) {
        const double middle = bandTop + kScaleHeight / 2;
        paint.line(m, middle, R, middle, kFrame, 0.5);
        std::vector<Mark> majors;
        std::vector<Mark> minors;
        const auto monthName
            = [](schedule::Day d) { return std::string(kMonths[civil(d).month - 1]); };
        // Month scale visits only the tile's first day and each 1st. A year label goes at January
        // or at the tile start. A month label is shown when the month is at least 22 units wide,
        // otherwise only every third month.
        if (scale == Scale::Month) {
            int monthIndex = 0;
            for (schedule::Day d = tile.firstDay; d < tile.endDay; ++d) {
                const model::CivilDate c = civil(d);
                if (d != tile.firstDay && c.day != 1)
                    continue;
                if (c.month == 1 || d == tile.firstDay)
                    majors.push_back({d, std::to_string(c.year)});
                const bool roomy = k * daysInMonth(c.year, c.month) >= 22;
                if (roomy || monthIndex % 3 == 0)
                    minors.push_back({d, monthName(d)});
                ++monthIndex;
                // This steps to the month's last day, and the loop's ++d then lands on the next
                // 1st: from 15 Jan, 31 − 15 = 16 gives 31 Jan, then 1 Feb.
                d += daysInMonth(c.year, c.month)
                     - static_cast<int>(c.day); // on to the month's last day
            }
        } else {
            // Day and week scales put a month-and-year mark at the tile start and at each 1st.
            for (schedule::Day d = tile.firstDay; d < tile.endDay; ++d) {
                const model::CivilDate c = civil(d);
                if (d == tile.firstDay || c.day == 1)
                    majors.push_back({d, monthName(d) + " " + std::to_string(c.year)});
            }
            int monday = 0;
            for (schedule::Day d = tile.firstDay; d < tile.endDay; ++d) {
                const model::CivilDate c = civil(d);
                const bool isMonday = model::weekday(d) == 1;
                // Day scale labels every day when a day is at least 12 units wide, else only
                // Mondays when a week is at least 30 units wide. Week scale labels Mondays, but
                // only every other one when a week is narrower than 30. `monday` counts Mondays
                // seen, so the first one is always labelled.
                if (scale == Scale::Day) {
                    if (k >= 12)
                        minors.push_back({d, std::to_string(c.day)});
                    else if (7 * k >= 30 && isMonday)
                        minors.push_back({d, std::to_string(c.day) + " " + monthName(d)});
                } else if (isMonday) {
                    if (7 * k >= 30 || monday % 2 == 0)
                        minors.push_back({d, std::to_string(c.day) + " " + monthName(d)});
                    ++monday;
                }
            }
        }
        for (std::size_t i = 0; i < majors.size(); ++i) {
            const double x = X(majors[i].day);
            // Each label is cut to the space before the next mark, or before the right edge for
            // the last mark.
            const double next = i + 1 < majors.size() ? X(majors[i + 1].day) : R;
            paint.line(x, bandTop, x, middle, kFrame, 0.5);
            paint.text(x + 2, bandTop + 10,
                       cutText(majors[i].label, next - x - 4, kSmallTextSize, true), kSmallTextSize,
                       kText, true);
        }
        for (std::size_t i = 0; i < minors.size(); ++i) {
            const double x = X(minors[i].day);
            const double next = i + 1 < minors.size() ? X(minors[i + 1].day) : R;
            paint.line(x, middle, x, T, kGrid, 0.4);
            paint.text(x + 2, bandTop + 24,
                       cutText(minors[i].label, next - x - 3, kSmallTextSize, false),
                       kSmallTextSize, kMuted);
        }
    }

    // 6. Column headings.
    double left = m;
    // Headings and column dividers. The divider after the last column is heavier, as that is where
    // the table meets the timeline.
    for (std::size_t c = 0; c < tile.columns.size(); ++c) {
        const Column &column = tile.columns[c];
        const bool centre = column.align == Align::Centre;
        paint.text(centre ? left + column.width / 2 : left + kPadding, bandTop + 18,
                   cutText(column.heading, column.width - 8, kSmallTextSize, true), kSmallTextSize,
                   kText, true, centre ? Align::Centre : Align::Left);
        left += column.width;
        const bool meetsTimeline = c + 1 == tile.columns.size();
        paint.line(left, bandTop, left, T, meetsTimeline ? kFrame : kGrid,
                   meetsTimeline ? 0.8 : 0.5);
    }

    // 7. Rows.
    for (std::size_t i = firstRow; i < lastRow; ++i) {
        const ExportRow &row = plan.rows[i];
        const double Y = S + static_cast<double>(i - firstRow) * kRowHeight;
        const double mid = Y + kRowHeight / 2;
        const double baseline = mid + kTextSize * 0.35;
        paint.line(m, Y + kRowHeight, R, Y + kRowHeight, kGrid, 0.5);
        double x = m;
        for (const Column &column : tile.columns) {
            std::string text = cellText(row, column.key);
            if (column.key == "name") {
                // Indentation stops at six levels: a depth of 9 indents 6 × 8 = 48.
                const double indent = std::min(row.depth, kMostIndentLevels) * kIndent;
                paint.text(x + kPadding + indent, baseline,
                           cutText(text, column.width - 2 * kPadding - indent, kTextSize,
                                   row.drawnAsSummary),
                           kTextSize, kText, row.drawnAsSummary);
            } else {
                const bool centre = column.align == Align::Centre;
                paint.text(centre ? x + column.width / 2 : x + kPadding, baseline,
                           cutText(text, column.width - 2 * kPadding, kTextSize, false), kTextSize,
                           column.key == "id" ? kMuted : kText, false,
                           centre ? Align::Centre : Align::Left);
            }
            x += column.width;
        }
        // Bars need a chart and a start date. row.end is read whenever start is set, so the layout
        // must set both together.
        if (!chart || !row.start)
            continue;
        const std::string &colour = row.row.color;
        const schedule::Day start = *row.start;
        const schedule::Day end = *row.end;
        // A milestone is drawn as a diamond only when its day lies in [firstDay, endDay). One
        // marked drawnAsSummary falls through to the summary bar instead.
        if (row.row.type == RowType::Milestone && !row.drawnAsSummary) {
            if (start >= tile.firstDay && start < tile.endDay) {
                const double cx = X(start);
                paint.path({{cx, mid - kMilestoneHalf},
                            {cx + kMilestoneHalf, mid},
                            {cx, mid + kMilestoneHalf},
                            {cx - kMilestoneHalf, mid}},
                           true, colour);
            }
            continue;
        }
        // Clips the bar to the tile. Q <= P means the bar lies outside this tile or has no length.
        const schedule::Day P = std::max(start, tile.firstDay);
        const schedule::Day Q = std::min(end, tile.endDay);
        if (Q <= P)
            continue;
        if (row.drawnAsSummary) {
            const double top = mid - kSummaryBarHeight / 2;
            paint.rect(X(P), top, X(Q) - X(P), kSummaryBarHeight, colour);
            // Caps are drawn only where the real start or end lies in this tile, so a summary cut
            // by a tile edge shows no cap at the cut.
            if (start >= tile.firstDay)
                paint.path({{X(start), top}, {X(start) + 3.5, top}, {X(start), top + 8}}, true,
                           colour);
            if (end <= tile.endDay)
                paint.path({{X(end), top}, {X(end) - 3.5, top}, {X(end), top + 8}}, true, colour);
            continue;
        }
        const double top = mid - kTaskBarHeight / 2;
        // The whole bar is drawn in the lightened colour, and progress is overlaid in the full
        // colour. For start 10, end 20 and 40% done, the done part ends at day 14, clamped to the
        // tile's end day.
        paint.rect(X(P), top, X(Q) - X(P), kTaskBarHeight, lightened(colour));
        if (row.row.progress > 0) {
            const double doneEnd = std::min(static_cast<double>(start)
                                                + static_cast<double>(end - start)
                                                      * std::min(100.0, row.row.progress) / 100,
                                            static_cast<double>(tile.endDay));
            const double doneX = tile.x0 + (doneEnd - static_cast<double>(tile.firstDay)) * k;
            // A tile lying wholly after the done part gets no overlay, because doneX does not pass
            // X(P).
            if (doneX > X(P))
                paint.rect(X(P), top, doneX - X(P), kTaskBarHeight, colour);
        }
    }

    // 8. Links on this page row and inside this tile.
    if (chart && plan.showLinks) {
        // A link is drawn only when both rows are on this page and both days lie in the tile,
        // endpoints included.
        const auto onPage = [&](std::size_t r) { return r >= firstRow && r < lastRow; };
        const auto inTile = [&](schedule::Day d) { return d >= tile.firstDay && d <= tile.endDay; };
        for (const ExportLink &link : plan.links) {
            if (!link.fromDay || !link.toDay || !onPage(link.source) || !onPage(link.target)
                || !inTile(*link.fromDay) || !inTile(*link.toDay))
                continue;
            const double fromMid
                = S + static_cast<double>(link.source - firstRow) * kRowHeight + kRowHeight / 2;
            const double toMid
                = S + static_cast<double>(link.target - firstRow) * kRowHeight + kRowHeight / 2;
            // s2s and s2e leave from the predecessor's start, while e2s and s2s enter the
            // successor's start. Stubs of 4 units stand off the bar ends.
            const bool leavesAtStart = link.type == "s2s" || link.type == "s2e";
            const bool entersAtStart = link.type == "e2s" || link.type == "s2s";
            const double x1 = X(*link.fromDay);
            const double x2 = X(*link.toDay);
            const double exitX = leavesAtStart ? x1 - 4 : x1 + 4;
            const double entryX = entersAtStart ? x2 - 4 : x2 + 4;
            std::vector<Point> points = {{x1, fromMid}, {exitX, fromMid}};
            // The route is straight when the exit stub is already on the entry side, e.g. for e2s
            // when x1 + 4 <= x2 − 4. Otherwise it detours along a level 8 units above or below the
            // source row's middle, toward the target row.
            const bool straight = entersAtStart ? exitX <= entryX : exitX >= entryX;
            if (straight) {
                points.push_back({exitX, toMid});
            } else {
                const double level = toMid > fromMid ? fromMid + 8 : fromMid - 8;
                points.push_back({exitX, level});
                points.push_back({entryX, level});
                points.push_back({entryX, toMid});
            }
            points.push_back({x2, toMid});
            paint.path(std::move(points), false, {}, kLink, 0.6);
            const double tip = x2;
            // The arrowhead's back is 3.5 units behind the tip on the side the line arrives from,
            // so the arrow points into the bar.
            const double back = entersAtStart ? tip - 3.5 : tip + 3.5;
            paint.path({{tip, toMid}, {back, toMid - 2.2}, {back, toMid + 2.2}}, true, kLink);
        }
    }

    // 9. Today.
    if (chart && plan.today >= tile.firstDay && plan.today < tile.endDay)
        paint.line(X(plan.today), S, X(plan.today), T, kToday, 0.8, {3, 2});

    // 10. Frame.
    paint.line(m, bandTop, R, bandTop, kFrame, 0.5);
    paint.line(m, T, R, T, kFrame, 0.5);
    paint.line(m, bandTop, m, T, kFrame, 0.5);

    // 11. Footer.
    const double U = H - m - 4;
    // A note, when present, sits one small line above the footer text.
    const double noteHeight = plan.note.empty() ? 0 : kSmallTextSize + 4;
    if (!plan.note.empty())
        paint.text(m, U - noteHeight, cutText(plan.note, W - 2 * m, kSmallTextSize, false),
                   kSmallTextSize, kMuted);
    std::string leftText;
    if (chart) {
        // The footer unit follows the scale, defaulting to days. A table-only page counts rows
        // instead, e.g. "1 task" or "12 tasks".
        const char *unit = scale == Scale::Week    ? "weeks"
                           : scale == Scale::Month ? "months"
                                                   : "days";
        leftText = footerDate(plan.from) + " to " + footerDate(plan.to) + ", in " + unit;
    } else {
        leftText = std::to_string(plan.rows.size()) + (plan.rows.size() == 1 ? " task" : " tasks");
    }
    paint.text(m, U, leftText, kSmallTextSize, kMuted);
    std::string rightText = std::string(plan.print ? "Printed" : "Exported")
                            + " from Velmora Schedule, " + footerDate(plan.today);
    // Everything up to and including "://" is removed, along with all trailing slashes, before
    // "/schedule" is appended.
    if (!plan.siteAddress.empty()) {
        std::string site = plan.siteAddress;
        if (const auto scheme = site.find("://"); scheme != std::string::npos)
            site.erase(0, scheme + 3);
        while (!site.empty() && site.back() == '/')
            site.pop_back();
        rightText += ". " + site + "/schedule";
    }
    paint.text(W - m, U, rightText, kSmallTextSize, kMuted, false, Align::Right);
    // Moving the vector out avoids copying every primitive.
    return std::move(paint.out);
}

} // namespace vs::render
