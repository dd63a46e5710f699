/*
 * Exercises the export renderer on small hand-built plans. layOut turns rows, links and
 * ExportOptions into a laid-out plan with its date range, scale, tiles, page counts and notes, and
 * drawPage turns one page of that plan into drawing primitives. toSvg and toPdf serialise the
 * result, while textWidth and cutText size and shorten labels. The helpers fix each row's colour
 * and the options' title and today, so each test changes only what it probes. The last test writes
 * a PDF to the temp directory and reads it back with the poppler command-line tools, but only when
 * they are installed.
 */
#include "model/dates.h"
#include "render/draw.h"
#include "render/forms.h"
#include "render/layout.h"
#include "render/text_metrics.h"
#include "xml/document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vs;
using render::InputRow;
using render::RowType;

namespace {

// Only for well-formed day text: the optional from dayNumber is dereferenced without a check.
schedule::Day day(const char *text)
{
    return *model::dayNumber(text);
}

// The id also serves as the row number and the name suffix; a null start or finish is stored as an
// empty string.
InputRow row(std::string id,
             const char *start,
             const char *finish,
             RowType type = RowType::Task,
             double progress = 0)
{
    InputRow r;
    r.id = id;
    r.rowNumber = id;
    r.name = "Task " + id;
    r.type = type;
    r.start = start ? start : "";
    r.finish = finish ? finish : "";
    r.progress = progress;
    r.color = "#3b82f6";
    return r;
}

render::ExportOptions options()
{
    render::ExportOptions o;
    o.title = "Plan";
    o.today = day("2027-03-03");
    return o;
}

// Reads the command's standard output through popen until fread returns 0, then gives it back
// whole. If popen fails the result is empty, so the checks on it fail. Callers add 2>&1 so that
// error text lands in the result too.
std::string runTool(const std::string &command)
{
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

} // namespace

TEST(ExportLayout, DateRangeTilesAndCutLinks)
{
    // A three-day plan still spans a week.
    const auto small = render::layOut({row("1", "2027-03-01", "2027-03-03")}, {}, options());
    // from and to are both inclusive days, so a difference of 6 means seven days; the expected
    // from is the day before the task starts.
    EXPECT_EQ(small.to - small.from, 6);
    EXPECT_EQ(small.from, day("2027-02-28"));
    EXPECT_EQ(small.pageCount, 1);
    EXPECT_EQ(render::summarySentence(small), "1 page, in days.");

    // Six pages wide: six tiles of whole days covering the range, fewer on the first.
    render::ExportOptions wide = options();
    wide.pagesWide = 6;
    const auto tiled = render::layOut({row("1", "2027-01-04", "2027-06-30")}, {}, wide);
    ASSERT_EQ(tiled.tiles.size(), 6u);
    EXPECT_EQ(tiled.tiles.front().firstDay, tiled.from);
    // endDay is exclusive, which is why the last tile ends at to + 1.
    EXPECT_EQ(tiled.tiles.back().endDay, tiled.to + 1);
    for (std::size_t i = 0; i < tiled.tiles.size(); ++i) {
        const auto &tile = tiled.tiles[i];
        EXPECT_GE(tile.endDay - tile.firstDay, 1);
        if (i > 0) {
            // Each tile begins where the one before ends, so the tiles neither leave a gap nor
            // overlap.
            EXPECT_EQ(tile.firstDay, tiled.tiles[i - 1].endDay);
            EXPECT_LT(tiled.tiles[0].endDay - tiled.tiles[0].firstDay, tile.endDay - tile.firstDay);
        }
        // Every tile fits its page at the chosen points per day.
        EXPECT_LE(tile.x0 + static_cast<double>(tile.endDay - tile.firstDay) * tiled.pointsPerDay,
                  tiled.pageWidth - tiled.margin + 1e-9);
    }

    // A link onto the next page row is counted and not drawn.
    std::vector<InputRow> rows;
    // Forty one-day rows overflow one page, which gives two page rows with row 40 on the second.
    for (int i = 1; i <= 40; ++i)
        rows.push_back(row(std::to_string(i), "2027-03-01", "2027-03-02"));
    // Link 1 to 40 crosses onto the second page row and is cut, while 1 to 2 stays on the first
    // page. The third link has an unknown type, which is kept as e2s, so two links are drawn.
    const auto paged = render::layOut(
        rows, {{"1", "40", "e2s"}, {"1", "2", "e2s"}, {"1", "2", "zz"}}, options());
    ASSERT_EQ(paged.pagesTall, 2);
    EXPECT_EQ(paged.linksCut, 1);
    EXPECT_EQ(paged.links[2].type, "e2s");
    EXPECT_EQ(render::summarySentence(paged),
              "2 pages, in days. 1 link crosses a page edge and is not drawn.");
    int linkPaths = 0;
    // Drawn links are counted as paths stroked in the link colour.
    for (const auto &p : render::drawPage(paged, 0))
        linkPaths += p.kind == render::Primitive::Kind::Path && p.stroke == "#475569" ? 1 : 0;
    EXPECT_EQ(linkPaths, 2);

    // A link outside the chosen window is on no page: not counted.
    render::ExportOptions window = options();
    window.from = "2027-03-10";
    window.to = "2027-03-20";
    EXPECT_EQ(render::layOut(rows, {{"1", "40", "e2s"}}, window).linksCut, 0);
}

TEST(ExportLayout, PicturesTablesAndLimits)
{
    render::ExportOptions picture = options();
    picture.picture = true;
    // A task spanning about 28 years at picture settings must be compressed: the page width stays
    // within 14400 and the scale drops to months.
    const auto long_ = render::layOut({row("1", "2000-01-03", "2027-12-31")}, {}, picture);
    EXPECT_TRUE(long_.compressed);
    EXPECT_EQ(long_.note, "Timeline compressed to fit.");
    EXPECT_LE(long_.pageWidth, 14400);
    EXPECT_EQ(long_.scale, render::Scale::Month);

    std::vector<InputRow> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back(row(std::to_string(i), "2027-03-01", "2027-03-02"));
    const auto tall = render::layOut(many, {}, picture);
    // One picture cannot hold 1000 rows; tooLarge marks that, and the summary points to a PDF
    // instead.
    EXPECT_TRUE(tall.tooLarge);
    EXPECT_EQ(render::summarySentence(tall), "Too many rows for one picture. Export a PDF instead, "
                                             "which runs onto as many pages as it needs.");

    render::ExportOptions table = options();
    table.tableOnly = true;
    table.totalRows = 1200;
    // A table-only export has no timeline, so scale holds no value; totalRows lets the note say
    // how many of all the tasks are listed.
    const auto listed = render::layOut(many, {}, table);
    EXPECT_FALSE(listed.scale);
    EXPECT_EQ(listed.note, "Showing 1000 of 1200 tasks.");
    EXPECT_EQ(listed.linksCut, 0);
    EXPECT_EQ(listed.tiles[0].columns.back().key,
              "resources"); // A4 landscape has room for both extras

    // These are 13000 copies of one row, then given distinct ids so that no two rows share one.
    std::vector<InputRow> huge(13000, row("x", "2027-03-01", "2027-03-02"));
    for (std::size_t i = 0; i < huge.size(); ++i)
        huge[i].id = std::to_string(i);
    const auto overflow = render::layOut(huge, {}, options());
    EXPECT_TRUE(overflow.tooLarge);
    // rfind at position 0 is a starts-with check, so only the opening of this message is fixed.
    EXPECT_EQ(render::summarySentence(overflow).rfind("That would be ", 0), 0u);
}

TEST(ExportDrawing, BarsMilestonesAndLabels)
{
    render::ExportOptions o = options();
    o.from = "2027-03-01";
    o.to = "2027-03-20";
    const auto plan = render::layOut({row("1", "2027-03-02", "2027-03-03", RowType::Task, 150),
                                      row("2", "2027-04-10", "2027-04-10", RowType::Milestone)},
                                     {}, o);
    const auto page = render::drawPage(plan, 0);
    std::vector<const render::Primitive *> bars;
    int diamonds = 0;
    bool pageLabel = false;
    for (const auto &p : page) {
        // Bars are told apart by their height of 9: the lightened base bar and the done part drawn
        // over it in the row's own colour.
        if (p.kind == render::Primitive::Kind::Rect && p.h == 9)
            bars.push_back(&p);
        if (p.kind == render::Primitive::Kind::Path && p.closed && p.points.size() == 4)
            ++diamonds;
        if (p.kind == render::Primitive::Kind::Text && p.text.rfind("Page ", 0) == 0)
            pageLabel = true;
    }
    // 150 % is drawn full: the done part covers the whole bar.
    ASSERT_EQ(bars.size(), 2u);
    // Each channel moves 30 % of the way to 255: green 0x82 = 130 becomes 130 + 0.3 × 125 = 167.5,
    // which rounds up to 168 = 0xa8.
    EXPECT_EQ(bars[0]->fill, "#76a8f9"); // 30 % towards white, halves up
    EXPECT_EQ(bars[1]->fill, "#3b82f6");
    EXPECT_DOUBLE_EQ(bars[1]->w, bars[0]->w);
    EXPECT_EQ(diamonds, 0);  // the milestone lies outside the window
    EXPECT_FALSE(pageLabel); // one page carries no page label
    EXPECT_EQ(render::lightened("red"), "red");
}

TEST(TextMetrics, WidthsAndCutting)
{
    // Widths are glyph advances in thousandths of the size, so at size 10 the advances 722 + 222
    // give 9.44; in bold the second letter's advance is wider.
    EXPECT_DOUBLE_EQ(render::textWidth("Hi", 10, false), (722 + 222) * 10 / 1000.0);
    EXPECT_DOUBLE_EQ(render::textWidth("Hi", 10, true), (722 + 278) * 10 / 1000.0);
    // Each multi-byte UTF-8 sequence counts as one glyph, not one glyph per byte.
    EXPECT_DOUBLE_EQ(render::textWidth("\xC3\xA9\xE2\x80\xA6", 10, false),
                     (556 + 1000) * 10 / 1000.0);
    struct Case
    {
        const char *text;
        double width;
        std::string expected;
    };
    // At size 7.5 the ellipsis alone is 1000 × 7.5 / 1000 = 7.5 points wide, so a width of 9 fits
    // it and a width of 7 does not. In the two longer cases the cut falls between words.
    const Case cases[] = {
        {"Short", 100, "Short"},
        {"Install electrical cabling", 60, "Install electrical\xE2\x80\xA6"},
        {"Word and more", 30, "Word\xE2\x80\xA6"}, // the space before the ellipsis goes
        {"Anything", 9, "\xE2\x80\xA6"},           // the ellipsis alone
        {"Anything", 7, ""},                       // not even the ellipsis fits
        {"Anything", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string cut = render::cutText(c.text, c.width, 7.5, false);
        EXPECT_EQ(cut, c.expected);
        // The kept text, empty text included, must fit within the given width.
        EXPECT_LE(render::textWidth(cut, 7.5, false), std::max(0.0, c.width));
    }
}

TEST(ExportForms, SvgParsesAndPdfReadsInARealReader)
{
    render::ExportOptions o = options();
    // The title holds non-ASCII characters, one of which the PDF string cannot hold, and
    // parentheses that PDF literal strings must escape.
    o.title = "Caf\xC3\xA9 \xE2\x82\xAC budget \xE2\x86\x92 (draft)";
    std::vector<InputRow> rows;
    for (int i = 1; i <= 60; ++i)
        rows.push_back(row(std::to_string(i), "2027-03-01", "2027-03-05"));
    const auto plan = render::layOut(rows, {}, o);
    ASSERT_EQ(plan.pageCount, 3);

    const std::string svg
        = render::toSvg(render::drawPage(plan, 0), plan.pageWidth, plan.pageHeight);
    auto document = xml::Document::parse(svg);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->root().name(), "svg");

    // The six numbers are year, month, day, hour, minute and second. The CreationDate prints them
    // in that order, with every field after the year as two digits, and ends in Z.
    const std::string pdf = render::toPdf(plan, {2027, 3, 4, 5, 6, 7});
    EXPECT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
    EXPECT_NE(pdf.find("/CreationDate (D:20270304050607Z)"), std::string::npos);
    // In the PDF string the non-ASCII characters become octal escapes and the one outside the
    // encoding becomes ?, while the parentheses are backslash-escaped.
    EXPECT_NE(pdf.find("(Caf\\351 \\200 budget ? \\(draft\\))"), std::string::npos);
    // The shell returns 0 only when both tools are found. GTEST_SKIP ends the test here, after the
    // SVG and PDF string checks above have already run.
    if (std::system("command -v pdfinfo >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1")
        != 0)
        GTEST_SKIP() << "poppler-utils are not installed";
    const std::filesystem::path file
        = std::filesystem::temp_directory_path() / "vs-render-test.pdf";
    // The temporary stream is flushed and closed at the end of this statement, before pdfinfo
    // opens the file.
    std::ofstream(file, std::ios::binary) << pdf;
    const std::string info = runTool("pdfinfo " + file.string() + " 2>&1");
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    const std::string text = runTool("pdftotext -f 1 -l 1 " + file.string() + " - 2>&1");
    EXPECT_NE(text.find("Caf\xC3\xA9 \xE2\x82\xAC budget ? (draft)"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 1 of 3"), std::string::npos);
    const std::filesystem::path picture = std::filesystem::temp_directory_path() / "vs-render-test";
    // With -singlefile, pdftoppm renders the first page only and writes the given name plus .png
    // at 30 dpi; more than 1000 bytes shows that something was drawn.
    runTool("pdftoppm -png -r 30 -singlefile " + file.string() + " " + picture.string());
    EXPECT_GT(std::filesystem::file_size(picture.string() + ".png"), 1000u);
    std::filesystem::remove(file);
    std::filesystem::remove(picture.string() + ".png");
}
