#pragma once

#include "render/layout.h"

#include <optional>
#include <string>
#include <vector>

namespace vs::render {

struct Point
{
    double x;
    double y;
};

// Coordinates in points from the page's top-left corner; colours "#rrggbb".
struct Primitive
{
    enum class Kind { Rect, Line, Path, Text };
    Kind kind = Kind::Rect;
    // Rect: x, y, w, h. Line: x1 = x, y1 = y, x2, y2.
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double x2 = 0;
    double y2 = 0;
    std::string fill;   // rect, path; empty: none
    std::string stroke; // line, path; empty: none
    double strokeWidth = 0;
    std::vector<double> dash;  // line
    std::vector<Point> points; // path
    bool closed = false;
    std::string text; // text at (x, baseline y)
    double size = 0;
    bool bold = false;
    Align align = Align::Left;
};

std::vector<Primitive> drawPage(const LayoutPlan &plan, int page);

// "#3b82f6" lightened 30 % towards white; other texts unchanged.
std::string lightened(const std::string &colour);

// "5 Mar 2027": the footer's date form.
std::string footerDate(schedule::Day day);

} // namespace vs::render
