/*
 * Serialises drawn primitives into two text formats: toSvg writes one page as an SVG document, and
 * toPdf builds a whole PDF file from a layout plan, asking drawPage for each page's primitives and
 * turning them into content streams. Coordinates in both pass through number, so they carry at
 * most two decimals. Text for PDF is re-encoded to single-byte codes and escaped, colours become
 * fractional operands, and y values are flipped because PDF measures upwards from the bottom edge.
 * toPdf numbers its objects by push order, so the catalog, page tree, fonts, info and per-page
 * objects must be appended in exactly that sequence.
 */
#include "render/forms.h"

#include "model/utf8.h"
#include "render/text_metrics.h"

#include <cmath>
#include <cstdio>

namespace vs::render {
namespace {

// Two decimals, no trailing zeros, and never "-0".
std::string number(double value)
{
    // Rounds half up at the second decimal, e.g. 12.345 becomes 1235 hundredths, then 12.35. A
    // rounded value of -0.0 compares equal to 0, so it is printed as plain 0 rather than "-0.00".
    const double rounded = static_cast<double>(schedule::roundHalfUp(value * 100)) / 100;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", rounded == 0 ? 0.0 : rounded);
    std::string text = buffer;
    // "%.2f" always writes a decimal point, so stripping zeros stops at it and never eats integer
    // digits: "10.00" becomes "10." and then "10", and "3.10" becomes "3.1".
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text == "-0" ? "0" : text;
}

// Only the four characters that could end a double-quoted attribute or open markup are replaced;
// every other byte, including those of multi-byte UTF-8, is copied as it is.
std::string escapeXml(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Gives the SVG points attribute form "x,y x,y", e.g. (1, 2.5) and (3, 4) become "1,2.5 3,4".
std::string pointsText(const std::vector<Point> &points)
{
    std::string out;
    // Appended piece by piece: GCC 12 misreads "text" + std::string&& at -O3.
    for (const Point &p : points) {
        if (!out.empty())
            out += ' ';
        out += number(p.x);
        out += ',';
        out += number(p.y);
    }
    return out;
}

} // namespace

std::string toSvg(const std::vector<Primitive> &primitives, double width, double height)
{
    // The viewBox equals width and height, so one SVG user unit is one point, matching the
    // primitives' coordinates.
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + number(width)
                      + " " + number(height) + "\" width=\"" + number(width) + "\" height=\""
                      + number(height) + "\" font-family=\"Helvetica, Arial, sans-serif\">\n";
    for (const Primitive &p : primitives) {
        switch (p.kind) {
        case Primitive::Kind::Rect:
            svg += "<rect x=\"" + number(p.x) + "\" y=\"" + number(p.y) + "\" width=\""
                   + number(p.w) + "\" height=\"" + number(p.h) + "\" fill=\"" + p.fill + "\"/>\n";
            break;
        case Primitive::Kind::Line: {
            svg += "<line x1=\"" + number(p.x) + "\" y1=\"" + number(p.y) + "\" x2=\""
                   + number(p.x2) + "\" y2=\"" + number(p.y2) + "\" stroke=\"" + p.stroke
                   + "\" stroke-width=\"" + number(p.strokeWidth) + "\"";
            // With no dash entries the attribute is left out and the line is solid.
            if (!p.dash.empty()) {
                std::string dash;
                for (double d : p.dash) {
                    if (!dash.empty())
                        dash += ' ';
                    dash += number(d);
                }
                svg += " stroke-dasharray=\"" + dash + "\"";
            }
            svg += "/>\n";
            break;
        }
        case Primitive::Kind::Path:
            // A closed path becomes a polygon, an open one a polyline; an empty fill is written as
            // "none" because an SVG shape without a fill attribute is painted black.
            svg += std::string(p.closed ? "<polygon" : "<polyline") + " points=\""
                   + pointsText(p.points) + "\" fill=\"" + (p.fill.empty() ? "none" : p.fill)
                   + "\"";
            // Without a stroke colour no stroke attributes are written, so the shape is only
            // filled.
            if (!p.stroke.empty())
                svg += " stroke=\"" + p.stroke + "\" stroke-width=\"" + number(p.strokeWidth)
                       + "\"";
            svg += "/>\n";
            break;
        case Primitive::Kind::Text: {
            // Maps the primitive's alignment to text-anchor, so x is the left end, centre or right
            // end of the text; here the SVG renderer does the measuring, unlike the PDF path.
            const char *anchor = p.align == Align::Centre  ? "middle"
                                 : p.align == Align::Right ? "end"
                                                           : "start";
            svg += "<text x=\"" + number(p.x) + "\" y=\"" + number(p.y) + "\" font-size=\""
                   + number(p.size) + "\" fill=\"" + p.fill + "\" text-anchor=\"" + anchor + "\""
                   + (p.bold ? " font-weight=\"bold\"" : "") + ">" + escapeXml(p.text)
                   + "</text>\n";
            break;
        }
        }
    }
    svg += "</svg>\n";
    return svg;
}

namespace {

// Windows-1252 code of a code point, or '?' when it has none.
unsigned char winAnsi(char32_t cp)
{
    // Line breaks and tabs become spaces, since a single PDF text run cannot break lines.
    if (cp == '\t' || cp == '\n' || cp == '\r')
        return ' ';
    // Printable ASCII and the range 160 to 255 have the same code in Windows-1252 as their code
    // point, so they pass through; 127 to 159 do not and must come from the table.
    if ((cp >= 32 && cp <= 126) || (cp >= 160 && cp <= 255))
        return static_cast<unsigned char>(cp);
    static constexpr struct
    {
        char32_t cp;
        unsigned char code;
    } kHigh[]
        = {{0x20AC, 128}, {0x201A, 130}, {0x0192, 131}, {0x201E, 132}, {0x2026, 133}, {0x2020, 134},
           {0x2021, 135}, {0x02C6, 136}, {0x2030, 137}, {0x0160, 138}, {0x2039, 139}, {0x0152, 140},
           {0x017D, 142}, {0x2018, 145}, {0x2019, 146}, {0x201C, 147}, {0x201D, 148}, {0x2022, 149},
           {0x2013, 150}, {0x2014, 151}, {0x02DC, 152}, {0x2122, 153}, {0x0161, 154}, {0x203A, 155},
           {0x0153, 156}, {0x017E, 158}, {0x0178, 159}};
    // Linear search over a short fixed table; any code point not found becomes '?'.
    for (const auto &entry : kHigh) {
        if (entry.cp == cp)
            return entry.code;
    }
    return '?';
}

// Builds a PDF literal string: each code point is mapped to one byte and the result is wrapped in
// parentheses.
std::string pdfString(std::string_view text)
{
    std::string out = "(";
    for (const char32_t cp : model::codePoints(text)) {
        const unsigned char code = winAnsi(cp);
        // Parentheses and backslash would end or escape the literal, so they get a leading
        // backslash.
        if (code == '(' || code == ')' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code > 126) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", code);
            out += octal;
        } else {
            out += static_cast<char>(code);
        }
    }
    return out + ")";
}

// Turns "#rrggbb" into three colour operands between 0 and 1 followed by op, "rg" for fill or "RG"
// for stroke; any other text, an empty one included, leaves value at 0 and gives black.
std::string colour(const std::string &hex, const char *op)
{
    unsigned value = 0;
    if (hex.size() == 7 && hex[0] == '#')
        value = static_cast<unsigned>(std::strtoul(hex.c_str() + 1, nullptr, 16));
    const auto channel = [&](int shift) {
        // E.g. "#ff8000" gives 255/255 as "1", 128/255 = 0.50196 rounded to "0.502", and 0 as "0",
        // so "1 0.502 0 rg".
        const double c = static_cast<double>((value >> shift) & 0xFF) / 255;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f",
                      static_cast<double>(schedule::roundHalfUp(c * 1000)) / 1000);
        std::string text = buffer;
        // "%.3f" always prints a digit before the point, so stripping cannot empty the string even
        // without a size check.
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
        return text;
    };
    return channel(16) + " " + channel(8) + " " + channel(0) + " " + op;
}

// Writes PDF drawing operators for one page; H is the page height, used to flip each y because
// PDF's origin is the bottom-left corner while the primitives measure from the top.
std::string contentStream(const std::vector<Primitive> &primitives, double H)
{
    std::string s;
    for (const Primitive &p : primitives) {
        switch (p.kind) {
        case Primitive::Kind::Rect:
            // The rectangle's lower-left corner in PDF space is H - y - h; e.g. on a 595.28-point
            // page a box at y 100 with h 16 starts at 479.28.
            s += colour(p.fill, "rg") + " " + number(p.x) + " " + number(H - p.y - p.h) + " "
                 + number(p.w) + " " + number(p.h) + " re f\n";
            break;
        case Primitive::Kind::Line: {
            std::string dash;
            for (double d : p.dash) {
                if (!dash.empty())
                    dash += ' ';
                dash += number(d);
            }
            // The dash pattern is set on every line, as "[] 0 d" when empty, so a dash from an
            // earlier line never carries over into a solid one.
            s += colour(p.stroke, "RG") + " " + number(p.strokeWidth) + " w [" + dash + "] 0 d "
                 + number(p.x) + " " + number(H - p.y) + " m " + number(p.x2) + " "
                 + number(H - p.y2) + " l S\n";
            break;
        }
        case Primitive::Kind::Path: {
            // A path needs a start point and at least one segment; shorter ones are dropped.
            if (p.points.size() < 2)
                break;
            std::string line;
            if (!p.fill.empty())
                line += colour(p.fill, "rg") + " ";
            if (!p.stroke.empty())
                line += colour(p.stroke, "RG") + " " + number(p.strokeWidth) + " w [] 0 d ";
            line += number(p.points[0].x) + " " + number(H - p.points[0].y) + " m";
            for (std::size_t i = 1; i < p.points.size(); ++i) {
                line += ' ';
                line += number(p.points[i].x);
                line += ' ';
                line += number(H - p.points[i].y);
                line += " l";
            }
            // "h" closes the subpath back to its first point before painting.
            if (p.closed)
                line += " h";
            // B fills and strokes, f only fills, and S strokes in every other case.
            line += !p.fill.empty() && !p.stroke.empty() ? " B" : !p.fill.empty() ? " f" : " S";
            s += line + "\n";
            break;
        }
        case Primitive::Kind::Text: {
            const double width = textWidth(p.text, p.size, p.bold);
            // PDF places text by its left end, so right and centre alignment shift x left by the
            // measured width or half of it.
            const double x = p.align == Align::Right    ? p.x - width
                             : p.align == Align::Centre ? p.x - width / 2
                                                        : p.x;
            // F1 and F2 are the regular and bold font names that toPdf's page resources bind to
            // objects 3 and 4.
            s += "BT /" + std::string(p.bold ? "F2" : "F1") + " " + number(p.size) + " Tf "
                 + colour(p.fill, "rg") + " " + number(x) + " " + number(H - p.y) + " Td "
                 + pdfString(p.text) + " Tj ET\n";
            break;
        }
        }
    }
    return s;
}

// Zero-pads to two digits for the creation date, e.g. 7 becomes "07".
std::string twoDigits(int value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

} // namespace

std::string toPdf(const LayoutPlan &plan, const CreationTime &created)
{
    // A picture plan is a single page whatever pageCount says.
    const int pages = plan.picture ? 1 : plan.pageCount;
    std::vector<std::string> objects;
    std::string kids;
    // Object numbers are index plus one, so page p's page object is 6 + 2p and its content stream
    // 7 + 2p; two pages give Kids "6 0 R 8 0 R". This list is built before those objects exist, so
    // the push order below must match it.
    for (int p = 0; p < pages; ++p) {
        if (!kids.empty())
            kids += ' ';
        kids += std::to_string(6 + 2 * p);
        kids += " 0 R";
    }
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages)
                      + " >>");
    objects.push_back(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    objects.push_back(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    // The creation date takes the form D:YYYYMMDDHHmmSSZ, the Z marking UTC.
    char year[8];
    std::snprintf(year, sizeof year, "%04d", created.year);
    objects.push_back("<< /Title " + pdfString(plan.title)
                      + " /Producer (Velmora Schedule) /CreationDate (D:" + year
                      + twoDigits(created.month) + twoDigits(created.day) + twoDigits(created.hour)
                      + twoDigits(created.minute) + twoDigits(created.second) + "Z) >>");
    for (int p = 0; p < pages; ++p) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(plan.pageWidth)
                          + " " + number(plan.pageHeight)
                          + "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents "
                          + std::to_string(7 + 2 * p) + " 0 R >>");
        // The Length is the stream's byte count, which a reader uses to find "endstream".
        const std::string stream = contentStream(drawPage(plan, p), plan.pageHeight);
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream
                          + "endstream");
    }

    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    // Each object's byte offset is recorded just before it is appended, for the cross-reference
    // table.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t table = pdf.size();
    // Entry 0 heads the free list; each following entry is exactly 20 bytes as the format
    // requires, which the "%010zu 00000 n \n" pattern gives.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    // Size counts the free entry too; startxref holds the byte offset of the "xref" keyword so a
    // reader can find the table from the end of the file.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1)
           + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return pdf;
}

} // namespace vs::render
