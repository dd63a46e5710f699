#pragma once

#include "render/draw.h"
#include "render/layout.h"

#include <string>
#include <vector>

namespace vs::render {

// One page as SVG (preview and printing).
std::string toSvg(const std::vector<Primitive> &primitives, double width, double height);

struct CreationTime
{
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// Every page as one PDF file, written byte by byte: Helvetica in WinAnsi, no
// library. The creation time (UTC) is passed in.
std::string toPdf(const LayoutPlan &plan, const CreationTime &created);

} // namespace vs::render
