#pragma once

#include "schedule/calendar.h"

#include <optional>
#include <string>
#include <vector>

// Laying the visible plan out on pages (PDF, printing) or on one picture (PNG),
// and drawing a page into primitives that the SVG, PDF and PNG forms share.
namespace vs::render {

enum class RowType { Task, Summary, Milestone };

// What the renderer uses of a row the view shows.
struct InputRow
{
    std::string id;
    std::string parentId; // empty at the top
    RowType type = RowType::Task;
    std::string start;  // YYYY-MM-DD
    std::string finish; // YYYY-MM-DD
    std::string rowNumber;
    std::string name;
    std::string color = "#64748b";
    double progress = 0;
    std::string durationLabel;
    std::string startLabel;
    std::string finishLabel;
    std::string predecessors;
    std::string resourceNames;
};

// A dependency between two shown rows: "e2s", "s2s", "e2e" or "s2e".
struct InputLink
{
    std::string sourceId;
    std::string targetId;
    std::string type = "e2s";
};

enum class Scale { Day, Week, Month };
std::string_view scaleName(Scale scale); // "day", "week", "month"

struct ExportOptions
{
    bool picture = false;     // PNG rather than PDF pages
    bool tableOnly = false;   // PDF: the table without the chart
    bool print = false;       // laid out for printing rather than export
    std::string paper = "A4"; // A4, A3, Letter, Tabloid
    bool portrait = false;
    std::string margins = "normal"; // narrow, normal, wide
    double pagesWide = 1;
    std::string timescale = "auto"; // auto, day, week, month
    std::string from;               // YYYY-MM-DD or empty
    std::string to;
    bool showDates = true;
    bool showLinks = true;
    std::string title;
    schedule::Day today = 0;
    std::optional<schedule::WorkCalendar> calendar;
    std::string siteAddress;
    std::optional<std::size_t> totalRows; // rows without the hide-completed filter
    bool baselinesShown = false;
    std::optional<std::string> comparedName; // while a comparison is loaded
};

enum class Align { Left, Centre, Right };

struct Column
{
    std::string key;
    std::string heading;
    double width = 0;
    Align align = Align::Left;
};

struct Tile
{
    int index = 0;
    schedule::Day firstDay = 0;
    schedule::Day endDay = 0; // the day after the last
    double x0 = 0;            // left edge of the timeline
    std::vector<Column> columns;
};

struct ExportRow
{
    InputRow row;
    int depth = 0;
    std::optional<schedule::Day> start;
    std::optional<schedule::Day> end; // exclusive; a milestone's is its start
    bool drawnAsSummary = false;
};

struct ExportLink
{
    std::size_t source = 0; // row indices
    std::size_t target = 0;
    std::string type;
    std::optional<schedule::Day> fromDay;
    std::optional<schedule::Day> toDay;
};

struct LayoutPlan
{
    bool picture = false;
    bool tableOnly = false;
    bool print = false;
    double margin = 30;
    double pageWidth = 0;
    double pageHeight = 0;
    int pagesWide = 1;
    int pagesTall = 1;
    int pageCount = 1;
    std::optional<Scale> scale; // none for a table
    schedule::Day from = 0;
    schedule::Day to = 0; // inclusive
    std::size_t rowCount = 0;
    int linksCut = 0;
    bool tooLarge = false;
    bool compressed = false;
    std::string title;
    std::string siteAddress;
    schedule::Day today = 0;
    double pointsPerDay = 0;
    int rowsPerPage = 1;
    std::vector<Tile> tiles;
    std::vector<ExportRow> rows;
    std::vector<ExportLink> links;
    bool showLinks = true;
    std::optional<schedule::WorkCalendar> calendar;
    std::string note;
    double pixelRatio = 1;
};

LayoutPlan layOut(const std::vector<InputRow> &rows,
                  const std::vector<InputLink> &links,
                  const ExportOptions &options);

// One sentence for the export dialog and the command line: pages, scale and
// links cut, or why the layout is too large.
std::string summarySentence(const LayoutPlan &plan);

} // namespace vs::render
