/*
 * Measures and truncates UTF-8 text by adding up fixed advance widths per code point: printable
 * ASCII from the two tables, the ellipsis at one em, and every other character at one default
 * width. textWidth and cutText both decode the text to code points first and share widthOf, which
 * scales the total in thousandths of an em by the font size. cutText binary-searches the longest
 * prefix that still leaves room for the ellipsis, then drops trailing spaces before appending it.
 */
#include "render/text_metrics.h"

#include "model/utf8.h"

#include <vector>

namespace vs::render {
namespace {

// Advance widths (1/1000 em) of the printable ASCII codes 32..126 in Adobe's
// Helvetica and Helvetica-Bold font metrics (AFM, standard encoding), as also
// carried by the metric-compatible Nimbus Sans AFM files.
constexpr int kRegular[95] = {
    278, 278, 355, 556, 556, 889, 667, 222, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 222, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584,
};
constexpr int kBold[95] = {
    278, 333, 474, 556, 556, 889, 722, 278, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 278, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584,
};
constexpr int kEllipsis = 1000;
constexpr int kOther = 556;

// Both tables are indexed from code 32, so a space reads entry 0.
int advance(char32_t cp, bool bold)
{
    if (cp >= 32 && cp <= 126)
        return (bold ? kBold : kRegular)[cp - 32];
    if (cp == 0x2026)
        return kEllipsis;
    return kOther;
}

// Sums in integer thousandths and scales once at the end; two non-ASCII code points at size 10
// give 1112 * 10 / 1000 = 11.12 points.
double widthOf(const std::vector<char32_t> &cps, std::size_t count, double size, bool bold)
{
    long total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += advance(cps[i], bold);
    return static_cast<double>(total) * size / 1000.0;
}

bool isSpace(char32_t cp)
{
    return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0;
}

} // namespace

double textWidth(std::string_view text, double size, bool bold)
{
    const auto cps = model::codePoints(text);
    return widthOf(cps, cps.size(), size, bold);
}

std::string cutText(std::string_view text, double width, double size, bool bold)
{
    if (width <= 0)
        return {};
    const auto cps = model::codePoints(text);
    // Text that already fits comes back unchanged, with no ellipsis.
    if (widthOf(cps, cps.size(), size, bold) <= width)
        return std::string(text);
    const double ellipsis = kEllipsis * size / 1000.0;
    if (ellipsis > width)
        return {};
    // The longest prefix that fits with the ellipsis.
    std::size_t lo = 0;
    std::size_t hi = cps.size();
    // lo always holds a prefix length that fits; it starts at 0, which fits because the ellipsis
    // alone does. mid rounds up so that lo = mid always moves and the loop ends.
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (widthOf(cps, mid, size, bold) + ellipsis <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::size_t keep = lo;
    // Spaces before the ellipsis are dropped, so a cut may end as the ellipsis alone.
    while (keep > 0 && isSpace(cps[keep - 1]))
        --keep;
    std::string out;
    for (std::size_t i = 0; i < keep; ++i)
        model::appendUtf8(out, cps[i]);
    return out + "\u2026";
}

} // namespace vs::render
