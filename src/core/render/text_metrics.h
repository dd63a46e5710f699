#pragma once

#include <string>
#include <string_view>

// Text widths for laying out exported charts, from the standard Helvetica
// metrics every PDF reader has, so a cut name never overruns its column.
namespace vs::render {

// Width in points of UTF-8 text at a size.
double textWidth(std::string_view text, double size, bool bold);

// The text, or its longest prefix that fits with "\u2026" after it, or nothing
// when not even the ellipsis fits.
std::string cutText(std::string_view text, double width, double size, bool bold);

} // namespace vs::render
