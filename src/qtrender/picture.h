#pragma once

#include "model/result.h"
#include "render/layout.h"

#include <QImage>

#include <string>

// Exported charts as pictures: the page primitives painted with QPainter. Kept
// apart from the widgets so the command-line tool can use it with QtGui alone.
namespace vs::qtrender {

// The first page at the plan's pixel ratio, or a sentence when no canvas of
// that size can be made.
Result<QImage> paintPicture(const render::LayoutPlan &plan);

// One page at `pixelsPerPoint` (a preview's, a printer's resolution), with the
// same failure sentence.
Result<QImage> paintPage(const render::LayoutPlan &plan, int page, double pixelsPerPoint);

// The picture as PNG bytes.
Result<std::string> pngBytes(const render::LayoutPlan &plan);

} // namespace vs::qtrender
