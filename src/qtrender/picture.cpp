/*
 * Paints the primitives that render::drawPage produces for one page of a layout plan onto a white
 * ARGB image. The painter does the scaling from points to pixels, so every primitive stays in page
 * points. paintPicture is page 0 at the plan's pixelRatio, and pngBytes encodes that image as PNG
 * into a std::string. A failure to make the image, start the painter or encode comes back as an
 * Error sentence rather than as an empty image.
 */
#include "qtrender/picture.h"

#include "render/draw.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <cmath>

namespace vs::qtrender {
namespace {

QColor colourOf(const std::string &text)
{
    // The text is handed to QColor as it is; a string QColor cannot parse gives an invalid colour.
    return QColor(QString::fromStdString(text));
}

QFont fontOf(double size, bool bold)
{
    QFont font(QStringLiteral("Helvetica"));
    // Families are tried in order, so a machine without Helvetica falls back to Arial and then to
    // a generic sans-serif.
    font.setFamilies(
        {QStringLiteral("Helvetica"), QStringLiteral("Arial"), QStringLiteral("sans-serif")});
    // Sizes are in points of the page, which the painter scales to pixels.
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

void paint(QPainter &painter, const render::Primitive &p)
{
    using Kind = render::Primitive::Kind;
    switch (p.kind) {
    case Kind::Rect: painter.fillRect(QRectF(p.x, p.y, p.w, p.h), colourOf(p.fill)); break;
    case Kind::Line: {
        QPen pen(colourOf(p.stroke));
        pen.setWidthF(p.strokeWidth);
        // Dash lengths arrive in page units. A dash of 4 drawn with a 2-wide pen becomes 2 pen
        // widths. A zero-width pen is left solid, since the division needs a width.
        if (!p.dash.empty() && p.strokeWidth > 0) {
            QList<qreal> pattern;
            for (double d : p.dash)
                pattern.append(d / p.strokeWidth); // Qt counts dashes in pen widths
            pen.setDashPattern(pattern);
        }
        painter.setPen(pen);
        painter.drawLine(QPointF(p.x, p.y), QPointF(p.x2, p.y2));
        break;
    }
    case Kind::Path: {
        QPolygonF polygon;
        for (const render::Point &point : p.points)
            polygon << QPointF(point.x, point.y);
        // An empty stroke or fill string means none: no outline, or no filling.
        if (p.stroke.empty()) {
            painter.setPen(Qt::NoPen);
        } else {
            QPen pen(colourOf(p.stroke));
            pen.setWidthF(p.strokeWidth);
            painter.setPen(pen);
        }
        painter.setBrush(p.fill.empty() ? QBrush(Qt::NoBrush) : QBrush(colourOf(p.fill)));
        if (p.closed)
            painter.drawPolygon(polygon);
        else
            painter.drawPolyline(polygon);
        break;
    }
    case Kind::Text: {
        const QFont font = fontOf(p.size, p.bold);
        painter.setFont(font);
        painter.setPen(colourOf(p.fill));
        const QString text = QString::fromStdString(p.text);
        // Alignment shifts the baseline anchor by the text's advance in this font. For a
        // 60-unit-wide label at x = 100, Right draws from 40 and Centre from 70.
        const double width = QFontMetricsF(font).horizontalAdvance(text);
        double x = p.x;
        if (p.align == render::Align::Right)
            x -= width;
        else if (p.align == render::Align::Centre)
            x -= width / 2;
        painter.drawText(QPointF(x, p.y), text);
        break;
    }
    }
}

} // namespace

Result<QImage> paintPage(const render::LayoutPlan &plan, int page, double pixelsPerPoint)
{
    // Each side is rounded to whole pixels and kept at least 1. A 595-point width at 2 pixels per
    // point gives 1190.
    const int width = std::max(1, static_cast<int>(std::lround(plan.pageWidth * pixelsPerPoint)));
    const int height = std::max(1, static_cast<int>(std::lround(plan.pageHeight * pixelsPerPoint)));
    // A null image means no canvas of that size could be made.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return Error{"This window could not draw the picture."};
    // At 72 dots per inch a point of the page is one unit before scaling.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (!painter.isActive())
        return Error{"This window could not draw the picture."};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Scaling once here lets paint work in points; pen widths and font sizes scale along with it.
    painter.scale(pixelsPerPoint, pixelsPerPoint);
    for (const render::Primitive &primitive : render::drawPage(plan, page))
        paint(painter, primitive);
    // The painter is ended before the image is returned, so every stroke is in it.
    painter.end();
    return image;
}

Result<QImage> paintPicture(const render::LayoutPlan &plan)
{
    return paintPage(plan, 0, plan.pixelRatio);
}

Result<std::string> pngBytes(const render::LayoutPlan &plan)
{
    auto image = paintPicture(plan);
    if (!image)
        return image.error();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes into `bytes`, which is then copied into a std::string of exactly that
    // size.
    buffer.open(QIODevice::WriteOnly);
    if (!image->save(&buffer, "PNG"))
        return Error{"The picture could not be encoded."};
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace vs::qtrender
