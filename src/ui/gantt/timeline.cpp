/*
 * Draws a Gantt chart in a horizontally scrolling viewport: a two-row date scale on top and, below
 * it, one lane per row with a bar, milestone diamond or summary strip, plus dependency links,
 * task-path rings and dashed markers for today and the baseline finish. setData copies the chart
 * data, indexes rows by uid, keeps the links whose two ends are both shown, and derives the drawn
 * day range m_start..m_end from the rows and the scale. xOf and rowAt turn days and rows into
 * pixels using the horizontal scroll value and the vertical offset given from outside, and every
 * hit test and paint step goes through barRect built on them. A press starts a pending gesture
 * that becomes a pan, a bar move or resize, or a link drawn from a handle; the release only
 * reports the outcome through signals and leaves the data unchanged. Link selection lives here
 * alone, and Delete, the context menu and tooltips act on it.
 */
#include "ui/gantt/timeline.h"

#include "model/dates.h"
#include "ui/qdates.h"

#include <QContextMenuEvent>
#include <QDate>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace vs::ui {

namespace {

// Radius of the link handle circles; handles sit this far plus 3 px outside a bar's ends, and a
// press within this plus 2 px (Manhattan distance) grabs one.
constexpr int kHandleRadius = 5;
// Pixels at a bar's right end where a press resizes instead of moving the bar.
constexpr int kEdgeGrip = 5;
// Manhattan distance a pending press must exceed before it becomes a pan.
constexpr int kPanThreshold = 4;
// Bar height, centred vertically inside kRowHeight.
constexpr int kBarHeight = 18;

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Ring colour and width per role on the task path.
std::pair<const char *, double> ringOf(analysis::TaskRole role)
{
    switch (role) {
    case analysis::TaskRole::DrivingPredecessor: return {"#c2410c", 3};
    case analysis::TaskRole::Predecessor: return {"#fb923c", 2};
    case analysis::TaskRole::DrivenSuccessor: return {"#6d28d9", 3};
    case analysis::TaskRole::Successor: return {"#a78bfa", 2};
    }
    return {"#000000", 0};
}

QString daysText(std::int64_t n)
{
    // Singular only for plus or minus one: 1 gives "1 day", 0 gives "0 days"; callers pass
    // absolute values.
    return n == 1 || n == -1 ? QStringLiteral("%1 day").arg(n) : QStringLiteral("%1 days").arg(n);
}

QString linkKindName(std::string_view type)
{
    // Any type other than the three named, including an empty one, reads as finish to start, the
    // same default linkPath uses.
    if (type == "START_TO_START")
        return Timeline::tr("Start to start");
    if (type == "FINISH_TO_FINISH")
        return Timeline::tr("Finish to finish");
    if (type == "START_TO_FINISH")
        return Timeline::tr("Start to finish");
    return Timeline::tr("Finish to start");
}

} // namespace

Timeline::Timeline(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // No vertical scrollbar: the vertical position comes only from setVerticalOffset, so the lanes
    // can follow another view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    // Move events then arrive with no button pressed, not only during a drag.
    viewport()->setMouseTracking(true);
    // Any scroll change repaints, since xOf reads the scroll value on each paint.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(),
            qOverload<>(&QWidget::update));
}

void Timeline::setData(const TimelineData &chartData)
{
    m_data = chartData;
    // The uid index and the link list are rebuilt from scratch, so rows or links dropped from the
    // new data leave nothing behind.
    m_rowOfUid.clear();
    std::optional<schedule::Day> first;
    std::optional<schedule::Day> last;
    if (m_data.rows) {
        for (std::size_t i = 0; i < m_data.rows->size(); ++i) {
            const chart::ChartRow &row = *(*m_data.rows)[i];
            m_rowOfUid.emplace(row.id, static_cast<int>(i));
            // value_or seeds the bound with the row's own day on the first pass; starts 10 and 5
            // give first 5, and last becomes the latest end.
            first = std::min(first.value_or(row.start), row.start);
            last = std::max(last.value_or(row.end), row.end);
        }
    }
    m_links.clear();
    if (m_data.model) {
        for (const chart::ChartDependency &link : m_data.model->dependencies) {
            // A link is kept only when both tasks are shown rows; the stored pointer points into
            // the model's dependencies vector, which must stay unchanged while m_links is used.
            const auto from = m_rowOfUid.find(std::string(link.predecessorUid));
            const auto to = m_rowOfUid.find(std::string(link.successorUid));
            if (from != m_rowOfUid.end() && to != m_rowOfUid.end())
                m_links.push_back({from->second, to->second, &link});
        }
    }
    // With no rows the range falls back to today, or to day 0 without today; `to` is at least from
    // + 1, so the range is never empty.
    const schedule::Day today = m_data.today.value_or(0);
    const schedule::Day from = first.value_or(today);
    const schedule::Day to = std::max(last.value_or(today), from + 1);
    switch (m_data.scale) {
    case chart::ScaleKind::Day:
        // Day scale: two days of margin before and a week after; with no rows and no today this
        // gives -2..8.
        m_start = from - 2;
        m_end = to + 7;
        break;
    case chart::ScaleKind::Week:
        // The Sunday on or before the earliest start.
        m_start = from - model::weekday(from);
        m_end = to + 21;
        break;
    case chart::ScaleKind::Month: {
        // Month scale starts on the first day of the month holding the earliest start, so month
        // columns line up with the range's start.
        const model::CivilDate date = model::civilFromDays(from);
        m_start = model::daysFromCivil(date.year, date.month, 1);
        m_end = to + 62;
        break;
    }
    }
    // A link selected earlier is dropped when the new model no longer holds its id, so Delete
    // cannot name a vanished link.
    if (!m_selectedLink.empty() && m_data.model) {
        const auto &links = m_data.model->dependencies;
        if (std::none_of(links.begin(), links.end(),
                         [&](const auto &link) { return link.id == m_selectedLink; }))
            m_selectedLink.clear();
    }
    // The scroll range depends on m_start, m_end and the scale, so it must be recomputed after
    // each change to them.
    updateScrollRange();
    viewport()->update();
}

void Timeline::setSelection(const std::vector<std::string> &uids)
{
    // Selecting tasks (in the grid too) lets go of a selected link.
    if (!uids.empty() && uids != m_selected)
        m_selectedLink.clear();
    m_selected = uids;
    viewport()->update();
}

void Timeline::setVerticalOffset(int pixels)
{
    // Skips the repaint when the offset is unchanged.
    if (m_offsetY == pixels)
        return;
    m_offsetY = pixels;
    viewport()->update();
}

double Timeline::pixelsPerDay() const
{
    switch (m_data.scale) {
    // Week: a column spans 7 days. Month: a column spans an average Gregorian month (365.2425 / 12
    // days), so a 30 px column gives about 0.986 px per day.
    case chart::ScaleKind::Day: return m_data.columnWidth;
    case chart::ScaleKind::Week: return m_data.columnWidth / 7.0;
    case chart::ScaleKind::Month: return m_data.columnWidth * 12 / 365.2425;
    }
    return m_data.columnWidth;
}

double Timeline::stepPixels() const
{
    // A drag counts whole units of the scale: a day, a week or a month.
    return m_data.scale == chart::ScaleKind::Day ? pixelsPerDay() : m_data.columnWidth;
}

double Timeline::xOf(schedule::Day day) const
{
    // Day m_start lies at x 0 before scrolling; with m_start 100, day 105, 20 px per day and
    // scroll 40, x is 60.
    return static_cast<double>(day - m_start) * pixelsPerDay() - horizontalScrollBar()->value();
}

int Timeline::rowAt(int y) const
{
    // The header band gives -1; below it the result may pass the last row, so callers check it
    // against the row count.
    if (y < kHeaderHeight)
        return -1;
    return (y - kHeaderHeight + m_offsetY) / kRowHeight;
}

std::pair<int, int> Timeline::visibleRows() const
{
    // With no rows the pair is (0, -1), an empty range, so loops over it do nothing.
    const int rows = m_data.rows ? static_cast<int>(m_data.rows->size()) : 0;
    return {std::max(0, rowAt(kHeaderHeight)),
            std::min(rows - 1, rowAt(std::max(viewport()->height(), kHeaderHeight)))};
}

std::optional<int> Timeline::rowOf(const std::string &uid) const
{
    const auto at = m_rowOfUid.find(uid);
    return at == m_rowOfUid.end() ? std::nullopt : std::optional<int>(at->second);
}

QRect Timeline::barRect(const std::string &uid) const
{
    const auto index = rowOf(uid);
    // An empty QRect means the uid is not a shown row; linkPath and callers test isNull to skip
    // it.
    if (!index)
        return {};
    const chart::ChartRow &row = *(*m_data.rows)[*index];
    const int top = kHeaderHeight + *index * kRowHeight - m_offsetY + (kRowHeight - kBarHeight) / 2;
    const int left = static_cast<int>(std::lround(xOf(row.start)));
    // A milestone is a square centred on its start day; other bars run from start to end and are
    // at least 2 px wide so short ones stay visible.
    if (row.type == "milestone")
        return QRect(left - kBarHeight / 2, top, kBarHeight, kBarHeight);
    const int right = static_cast<int>(std::lround(xOf(row.end)));
    return QRect(left, top, std::max(2, right - left), kBarHeight);
}

QPoint Timeline::startHandle(const std::string &uid) const
{
    const QRect bar = barRect(uid);
    // Handles sit outside the bar, leaving a 3 px gap beyond the circle's edge, so a press on a
    // handle is not a press on the bar.
    return QPoint(bar.left() - kHandleRadius - 3, bar.center().y());
}

QPoint Timeline::endHandle(const std::string &uid) const
{
    const QRect bar = barRect(uid);
    return QPoint(bar.right() + kHandleRadius + 3, bar.center().y());
}

void Timeline::updateScrollRange()
{
    // Total width of the range in pixels; the maximum scroll is that minus the viewport width,
    // clamped at 0. For example, 100 days at 20 px in a 500 px viewport gives a range of 0..1500.
    const int total = static_cast<int>(std::ceil((m_end - m_start) * pixelsPerDay()));
    horizontalScrollBar()->setRange(0, std::max(0, total - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    // One arrow step scrolls one scale unit, at least 1 px.
    horizontalScrollBar()->setSingleStep(static_cast<int>(std::max(1.0, stepPixels())));
}

void Timeline::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport width changes the maximum scroll and the page step.
    updateScrollRange();
}

void Timeline::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    // The whole viewport is painted each time; paintFrame limits the work to visible rows and
    // days.
    paintFrame(painter, viewport()->rect());
}

void Timeline::paintScale(QPainter &painter, const QRect &area)
{
    const QLocale locale;
    const double perDay = pixelsPerDay();
    // First day touched by the left edge, from the scroll value; the last day adds 2 so partly
    // visible days at both ends are drawn.
    const schedule::Day firstDay
        = m_start + static_cast<schedule::Day>(horizontalScrollBar()->value() / perDay);
    const schedule::Day lastDay = firstDay + static_cast<schedule::Day>(area.width() / perDay) + 2;
    painter.fillRect(QRect(area.left(), 0, area.width(), kHeaderHeight), QColor("#f8fafc"));
    painter.setPen(QColor("#cbd5e1"));
    painter.drawLine(area.left(), kScaleRowHeight, area.right(), kScaleRowHeight);
    painter.drawLine(area.left(), kHeaderHeight - 1, area.right(), kHeaderHeight - 1);

    // Upper row: months (Day, Week) or years (Month). The period cut by the
    // left edge keeps its label there, clipped before the next period's.
    const bool years = m_data.scale == chart::ScaleKind::Month;
    const QDate shown = qdate(firstDay);
    const QFontMetrics metrics = painter.fontMetrics();
    // Starts at the month or year holding the first visible day, so the period cut by the left
    // edge still gets its label.
    for (QDate start = years ? QDate(shown.year(), 1, 1) : QDate(shown.year(), shown.month(), 1);
         start.isValid() && dayOf(start) <= lastDay;
         start = years ? start.addYears(1) : start.addMonths(1)) {
        const QDate next = years ? start.addYears(1) : start.addMonths(1);
        const int x = static_cast<int>(xOf(dayOf(start)));
        // The label's left edge is clamped to the view plus 4 px and its width ends 4 px before
        // the next period, elided; with no room left no text is drawn.
        const int left = std::max(x, area.left()) + 4;
        const int width = static_cast<int>(xOf(dayOf(next))) - left - 4;
        const QString label = years ? QString::number(start.year())
                                    : locale.toString(start, QStringLiteral("MMMM yyyy"));
        if (width > 0) {
            painter.setPen(QColor("#334155"));
            painter.drawText(QRect(left, 0, width, kScaleRowHeight),
                             Qt::AlignVCenter | Qt::AlignLeft,
                             metrics.elidedText(label, Qt::ElideRight, width));
        }
        painter.setPen(QColor("#cbd5e1"));
        painter.drawLine(x, 0, x, kScaleRowHeight);
    }

    // Lower row: the columns.
    for (schedule::Day day = firstDay - 31; day <= lastDay; ++day) {
        const QDate date = qdate(day);
        const int x = static_cast<int>(xOf(day));
        bool column = false;
        QString label;
        switch (m_data.scale) {
        case chart::ScaleKind::Day:
            column = true;
            label = QString::number(date.day());
            break;
        case chart::ScaleKind::Week:
            // Week columns fall every 7 days from m_start, which setData puts on the week's first
            // day; Month columns fall on the 1st.
            column = (day - m_start) % 7 == 0;
            label = locale.toString(date, QStringLiteral("d MMM"));
            break;
        case chart::ScaleKind::Month:
            column = date.day() == 1;
            label = locale.toString(date, QStringLiteral("MMM"));
            break;
        }
        if (column && day >= firstDay - 31) {
            painter.setPen(QColor("#cbd5e1"));
            painter.drawLine(x, kScaleRowHeight, x, kHeaderHeight);
            painter.setPen(QColor("#475569"));
            // Each label is centred in one scale unit's width, so the labels match the columns.
            painter.drawText(
                QRect(x, kScaleRowHeight, static_cast<int>(stepPixels()), kScaleRowHeight),
                Qt::AlignCenter, label);
        }
    }
}

void Timeline::paintFrame(QPainter &painter, const QRect &area)
{
    painter.fillRect(area, Qt::white);
    // Without rows or a model only the white background is drawn, and no scale either.
    if (!m_data.rows || !m_data.model)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto &rows = *m_data.rows;
    const double perDay = pixelsPerDay();
    const int firstRow = std::max(0, rowAt(kHeaderHeight));
    const int lastRow = std::min(static_cast<int>(rows.size()) - 1,
                                 rowAt(std::max(area.bottom(), kHeaderHeight)));

    painter.save();
    // Clipped below the header so lanes, links and markers never cover the scale, which is painted
    // last after restore.
    painter.setClipRect(QRect(area.left(), kHeaderHeight, area.width(), area.height()));

    // Non-working days, in the Day scale only.
    if (m_data.scale == chart::ScaleKind::Day && m_data.calendar) {
        const schedule::Day firstDay
            = m_start + static_cast<schedule::Day>(horizontalScrollBar()->value() / perDay);
        const schedule::Day lastDay
            = firstDay + static_cast<schedule::Day>(area.width() / perDay) + 2;
        for (schedule::Day day = firstDay; day <= lastDay; ++day) {
            // One shaded strip per non-working calendar day, perDay pixels wide, spanning the full
            // height.
            if (!m_data.calendar->isWorking(day))
                painter.fillRect(QRectF(xOf(day), kHeaderHeight, perDay, area.height()),
                                 QColor("#eaeff5"));
        }
    }

    // Selected lanes.
    for (const std::string &uid : m_selected) {
        if (const auto index = rowOf(uid))
            painter.fillRect(QRect(area.left(), kHeaderHeight + *index * kRowHeight - m_offsetY,
                                   area.width(), kRowHeight),
                             QColor("#e0f2fe"));
    }

    // Links touching a visible row.
    for (const LaneLink &lane : m_links) {
        // visibleLink limits drawing to links touching firstRow..lastRow; linkPath returns nothing
        // when either bar is missing, so only two-part results are drawn.
        if (!visibleLink(lane, firstRow, lastRow))
            continue;
        const chart::ChartDependency &link = *lane.link;
        const bool selected = link.id == m_selectedLink;
        const QColor colour(selected ? "#2563eb" : "#64748b");
        // The selected link is drawn blue and thicker; links are drawn before bars, so bars cover
        // their ends.
        painter.setPen(QPen(colour, selected ? 2.0 : 1.2));
        const auto parts = linkPath(link);
        if (parts.size() == 2) {
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(parts[0]);
            painter.setBrush(colour);
            painter.drawPolygon(parts[1]);
        }
    }

    const QFont font = painter.font();
    for (int i = firstRow; i <= lastRow; ++i) {
        const chart::ChartRow &row = *rows[static_cast<std::size_t>(i)];
        const QRect bar = barRect(row.id);
        const QColor colour(QString::fromStdString(row.barColour));
        QString label = q(row.text);
        if (row.type == "milestone") {
            QPolygonF diamond;
            const QPointF c = bar.center();
            const double r = bar.height() / 2.0;
            diamond << QPointF(c.x(), c.y() - r) << QPointF(c.x() + r, c.y())
                    << QPointF(c.x(), c.y() + r) << QPointF(c.x() - r, c.y());
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawPolygon(diamond);
        } else if (row.isSummary) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            // A summary is a flat strip inset from the bar, 4 px down and 10 px shorter, with no
            // progress and no float label.
            painter.drawRect(QRect(bar.left(), bar.top() + 4, bar.width(), bar.height() - 10));
        } else {
            QColor faded = colour;
            faded.setAlphaF(0.7f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(faded);
            painter.drawRoundedRect(bar, 3, 3);
            if (row.progress > 0) {
                painter.setBrush(colour);
                // Progress fills the bar's width by percent, clamped to 0..100; a 100 px bar at 40
                // percent fills 40 px.
                painter.drawRoundedRect(QRect(bar.left(), bar.top(),
                                              bar.width() * std::clamp(row.progress, 0, 100) / 100,
                                              bar.height()),
                                        3, 3);
            }
            // The float note shows only on non-critical rows that ask for it, when float labels
            // are on and float is positive.
            if (!row.critical && row.floatLabel && m_data.floatLabels && row.floatDays
                && *row.floatDays > 0)
                label += QStringLiteral("  ") + tr("%1d float").arg(*row.floatDays);
        }
        // Positive drift gets an explicit plus; a negative value already carries its minus sign,
        // so -3 shows as "-3d".
        if (row.drift && *row.drift != 0)
            label += QStringLiteral("  ")
                     + (*row.drift > 0 ? QStringLiteral("+%1d") : QStringLiteral("%1d"))
                           .arg(*row.drift);
        painter.setPen(QColor("#0f172a"));
        painter.setFont(font);
        painter.drawText(
            QRect(bar.right() + 2 * kHandleRadius + 6, bar.top() - 4, 600, bar.height() + 8),
            Qt::AlignVCenter | Qt::AlignLeft, label);
        // The task path: a ring by the task's role.
        if (m_data.roles) {
            if (const auto role = m_data.roles->find(row.id); role != m_data.roles->end()) {
                const auto [ring, width] = ringOf(role->second);
                painter.setPen(QPen(QColor(ring), width));
                painter.setBrush(Qt::NoBrush);
                // The ring sits 3 px outside the bar, inside the room the handles leave.
                painter.drawRoundedRect(QRectF(bar).adjusted(-3, -3, 3, 3), 4, 4);
            }
        }
        // Link handles on the selected bars.
        if (!row.isSummary
            && std::find(m_selected.begin(), m_selected.end(), row.id) != m_selected.end()) {
            painter.setPen(QPen(QColor("#2563eb"), 1.5));
            painter.setBrush(Qt::white);
            painter.drawEllipse(startHandle(row.id), kHandleRadius, kHandleRadius);
            painter.drawEllipse(endHandle(row.id), kHandleRadius, kHandleRadius);
        }
    }

    // Markers: today, and the baseline finish.
    const auto marker = [&](schedule::Day day, const QColor &colour, const QString &text) {
        const double x = xOf(day);
        painter.setPen(QPen(colour, 1.5, Qt::DashLine));
        // A dashed vertical line from the header to the bottom, with its caption just right of the
        // line.
        painter.drawLine(QPointF(x, kHeaderHeight), QPointF(x, area.bottom()));
        painter.setPen(colour);
        painter.drawText(QPointF(x + 3, kHeaderHeight + 12), text);
    };
    if (m_data.today)
        marker(*m_data.today, QColor("#dc2626"), tr("Today"));
    if (m_data.baseline) {
        std::optional<schedule::Day> latest;
        // The latest baseline end over every task in the model, not only the shown rows.
        for (const chart::ChartTask &task : m_data.model->tasks)
            if (task.baselineSpan)
                latest = std::max(latest.value_or(task.baselineSpan->end), task.baselineSpan->end);
        if (latest)
            marker(*latest + 1, QColor("#7c3aed"),
                   m_data.comparedName ? tr("%1 finish").arg(*m_data.comparedName)
                                       : tr("Baseline finish"));
    }

    // Drawing a link: a line from the handle to the pointer.
    if (m_drag == Drag::Link) {
        painter.setPen(QPen(QColor("#2563eb"), 1.5, Qt::DashLine));
        // Runs from the grabbed handle to the last pointer position; mouseMoveEvent repaints on
        // each move while drawing a link.
        painter.drawLine(m_linkFrom == chart::BarEnd::Start ? startHandle(m_dragUid)
                                                            : endHandle(m_dragUid),
                         m_lastAt);
    }
    painter.restore();
    paintScale(painter, area);
}

std::vector<QPolygonF> Timeline::linkPath(const chart::ChartDependency &link) const
{
    const std::string from(link.predecessorUid);
    const std::string to(link.successorUid);
    const QRect a = barRect(from);
    const QRect b = barRect(to);
    if (a.isNull() || b.isNull())
        return {};
    // Start-to-start and start-to-finish leave the predecessor's left edge; finish-to-finish and
    // start-to-finish enter the successor's right edge; any other type is finish to start.
    const bool fromStart = link.type == "START_TO_START" || link.type == "START_TO_FINISH";
    const bool toEnd = link.type == "FINISH_TO_FINISH" || link.type == "START_TO_FINISH";
    const QPointF p0(fromStart ? a.left() : a.right(), a.center().y());
    const QPointF p3(toEnd ? b.right() : b.left(), b.center().y());
    // The path leaves 8 px outward, turns at the height halfway between the two bars, and enters 8
    // px before the target. For finish to start from (100,20) to (150,44): (100,20), (108,20),
    // (108,32), (142,32), (142,44), (150,44).
    const double out = fromStart ? -8 : 8;
    const double in = toEnd ? 8 : -8;
    QPolygonF line;
    line << p0 << QPointF(p0.x() + out, p0.y());
    const double midY = (p0.y() + p3.y()) / 2;
    line << QPointF(p0.x() + out, midY) << QPointF(p3.x() + in, midY)
         << QPointF(p3.x() + in, p3.y()) << p3;
    QPolygonF arrow;
    const double dir = toEnd ? -1 : 1; // the arrow points into the bar's end
    // The arrow's tip is at p3 with its base 6 px back, pointing right into a bar's left edge or
    // left into its right edge.
    arrow << p3 << QPointF(p3.x() - dir * 6, p3.y() - 4) << QPointF(p3.x() - dir * 6, p3.y() + 4);
    return {line, arrow};
}

// Hit test for links: each segment's box is padded by 3 px, so a horizontal or vertical segment
// becomes a 6 px strip. The first link matched wins, and an empty id means none.
std::string Timeline::linkAt(const QPoint &pos) const
{
    const auto [firstRow, lastRow] = visibleRows();
    for (const LaneLink &lane : m_links) {
        if (!visibleLink(lane, firstRow, lastRow))
            continue;
        const chart::ChartDependency &link = *lane.link;
        const auto parts = linkPath(link);
        if (parts.size() != 2)
            continue;
        const QPolygonF &line = parts[0];
        for (int i = 0; i + 1 < line.size(); ++i) {
            const QRectF segment = QRectF(line[i], line[i + 1]).normalized().adjusted(-3, -3, 3, 3);
            if (segment.contains(pos))
                return link.id;
        }
    }
    return {};
}

void Timeline::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int index = rowAt(pos.y());
    if (event->button() != Qt::LeftButton || !m_data.rows || index < 0
        || index >= static_cast<int>(m_data.rows->size()))
        return;
    const std::string uid = (*m_data.rows)[static_cast<std::size_t>(index)]->id;
    // The same 2 px side slack as press and tooltip, so a thin bar can still be hit.
    if (barRect(uid).adjusted(-2, 0, 2, 0).contains(pos)) {
        // The release that follows ends no drag.
        m_drag = Drag::None;
        Q_EMIT barDoubleClicked(uid);
    }
}

void Timeline::mousePressEvent(QMouseEvent *event)
{
    // Each press, from any button, resets the gesture to Pending and records the pan origin before
    // anything else is tried.
    setFocus();
    m_pressAt = m_lastAt = event->position().toPoint();
    m_panFrom = horizontalScrollBar()->value();
    m_drag = Drag::Pending;
    m_dragUid.clear();
    if (event->button() != Qt::LeftButton || !m_data.rows)
        return;
    const QPoint pos = m_pressAt;
    // Handles first: they sit beside the selected bars.
    for (const std::string &uid : m_selected) {
        const auto index = rowOf(uid);
        if (!index || (*m_data.rows)[*index]->isSummary)
            continue;
        for (const auto end : {chart::BarEnd::Start, chart::BarEnd::End}) {
            const QPoint handle = end == chart::BarEnd::Start ? startHandle(uid) : endHandle(uid);
            // Manhattan distance up to kHandleRadius + 2 (7 px) from the handle's centre grabs it.
            if ((handle - pos).manhattanLength() <= kHandleRadius + 2) {
                m_drag = Drag::Link;
                m_dragUid = uid;
                m_linkFrom = end;
                return;
            }
        }
    }
    const int index = rowAt(pos.y());
    if (index >= 0 && index < static_cast<int>(m_data.rows->size())) {
        const chart::ChartRow &row = *(*m_data.rows)[static_cast<std::size_t>(index)];
        const QRect bar = barRect(row.id);
        if (bar.adjusted(-2, 0, 2, 0).contains(pos)) {
            // A task chosen: Delete now means the task, not a link clicked before.
            if (!m_selectedLink.empty()) {
                m_selectedLink.clear();
                viewport()->update();
            }
            Q_EMIT rowClicked(row.id, event->modifiers());
            // Ctrl or Shift presses only add to or change the selection and start no drag;
            // summaries never drag, as they follow their subtasks.
            if (!row.isSummary
                && !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
                m_dragUid = row.id;
                // Milestones always move; other bars resize when the press falls within kEdgeGrip
                // px of the right edge, out to the 2 px slack beyond it.
                m_drag = row.type != "milestone" && pos.x() >= bar.right() - kEdgeGrip
                             ? Drag::Resize
                             : Drag::Move;
            }
            return;
        }
    }
    const std::string link = linkAt(pos);
    if (!link.empty()) {
        m_selectedLink = link;
        // Selecting a link ends the gesture, so the release neither pans nor clears the task
        // selection.
        m_drag = Drag::None;
        viewport()->update();
        return;
    }
    m_selectedLink.clear();
}

void Timeline::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    m_lastAt = pos;
    switch (m_drag) {
    case Drag::Pending:
        // Only a Pending press can turn into a pan, and once past the threshold it scrolls on the
        // same event through the fallthrough.
        if ((pos - m_pressAt).manhattanLength() > kPanThreshold)
            m_drag = Drag::Pan;
        [[fallthrough]];
    case Drag::Pan:
        if (m_drag == Drag::Pan)
            horizontalScrollBar()->setValue(m_panFrom - (pos.x() - m_pressAt.x()));
        break;
    case Drag::Link: viewport()->update(); break;
    default: break;
    }
}

void Timeline::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // The gesture is reset before it is handled, so every path leaves Drag::None.
    const Drag drag = std::exchange(m_drag, Drag::None);
    switch (drag) {
    case Drag::Move:
    case Drag::Resize: {
        // Steps are whole scale units, rounded. With 20 px per day in the Day scale, -25 px gives
        // -1; in the Week scale with 70 px columns, 100 px gives 1.
        const int steps = static_cast<int>(std::lround((pos.x() - m_pressAt.x()) / stepPixels()));
        if (steps != 0)
            Q_EMIT barDragged(m_dragUid,
                              drag == Drag::Move ? chart::BarDrag::Move : chart::BarDrag::Resize,
                              steps);
        break;
    }
    case Drag::Link: {
        viewport()->update();
        const int index = rowAt(pos.y());
        if (index < 0 || !m_data.rows || index >= static_cast<int>(m_data.rows->size()))
            break;
        const chart::ChartRow &target = *(*m_data.rows)[static_cast<std::size_t>(index)];
        // The drop counts within 6 px around the target bar; its left half ends the link at the
        // start, its right half at the end.
        const QRect bar = barRect(target.id).adjusted(-6, -6, 6, 6);
        if (!bar.contains(pos))
            break;
        // Which half of the target bar the link ends on.
        const chart::BarEnd toEnd
            = pos.x() < bar.center().x() ? chart::BarEnd::Start : chart::BarEnd::End;
        Q_EMIT linkDrawn(m_dragUid, m_linkFrom, target.id, toEnd);
        break;
    }
    case Drag::Pending:
        // A plain click that never became a drag clears the task selection, except over a lane
        // while a link stays selected.
        if (rowAt(pos.y()) < 0 || m_selectedLink.empty())
            Q_EMIT rowClicked({}, event->modifiers());
        break;
    default: break;
    }
}

void Timeline::wheelEvent(QWheelEvent *event)
{
    // Horizontal wheels and Shift+wheel scroll the dates through the base class.
    if (event->modifiers() & Qt::ShiftModifier || event->angleDelta().x() != 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Vertical wheel steps are passed on as a signal, since this widget has no vertical scrollbar
    // of its own; one 120-unit notch gives -40.
    Q_EMIT wheelScrolled(-event->angleDelta().y() / 3);
    event->accept();
}

void Timeline::keyPressEvent(QKeyEvent *event)
{
    // Delete and Backspace act only with a selected link; the selection is kept until setData
    // finds the link gone.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)
        && !m_selectedLink.empty()) {
        Q_EMIT linkRemoveRequested(m_selectedLink);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void Timeline::contextMenuEvent(QContextMenuEvent *event)
{
    // The event's position is in widget coordinates, while linkAt works in viewport coordinates.
    const std::string link = linkAt(viewport()->mapFrom(this, event->pos()));
    // No menu away from links; over one, the link is selected first so the menu shows what it acts
    // on.
    if (link.empty())
        return;
    m_selectedLink = link;
    viewport()->update();
    QMenu menu(this);
    QAction *remove = menu.addAction(tr("Delete link"));
    if (menu.exec(event->globalPos()) == remove)
        Q_EMIT linkRemoveRequested(link);
}

bool Timeline::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = tooltipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        // Returning true keeps the base class from showing a tooltip of its own; an empty text
        // hides any shown one.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

QString Timeline::tooltipAt(const QPoint &pos) const
{
    if (!m_data.rows || !m_data.model)
        return {};
    const QLocale locale;
    const auto date
        = [&](schedule::Day day) { return locale.toString(qdate(day), QLocale::ShortFormat); };
    const int index = rowAt(pos.y());
    if (index >= 0 && index < static_cast<int>(m_data.rows->size())) {
        const chart::ChartRow &row = *(*m_data.rows)[static_cast<std::size_t>(index)];
        // The row's texts are filled in before row.text and the labels are read, whether or not
        // the pointer is on the bar.
        if (!row.labelled && m_data.labeller)
            m_data.labeller(row);
        if (barRect(row.id).adjusted(-2, 0, 2, 0).contains(pos)) {
            QStringList lines{QStringLiteral("<b>%1</b>").arg(q(row.text).toHtmlEscaped())};
            // Empty values add no line; values are HTML-escaped because the lines are joined as
            // rich text.
            const auto add = [&](const QString &name, const QString &value) {
                if (!value.isEmpty())
                    lines << QStringLiteral("%1: %2").arg(name, value.toHtmlEscaped());
            };
            const bool compared = m_data.comparedName.has_value();
            if (row.type == "milestone") {
                add(tr("Date"), date(row.start));
                add(tr("Constraint"), q(row.constraintLabel));
                add(compared ? tr("Compared date") : tr("Baseline"), q(row.baselineStartLabel));
            } else {
                add(tr("Start"), date(row.start));
                // A row's end is the day after its last day, so a bar from 10 to 15 shows its
                // finish as day 14.
                add(tr("Finish"), date(row.end - 1));
                add(tr("Duration"), QStringLiteral("%1 d").arg(row.durationDays, 0, 'f', 1));
                add(tr("Constraint"), q(row.constraintLabel));
                add(compared ? tr("Compared start") : tr("Baseline start"),
                    q(row.baselineStartLabel));
                add(compared ? tr("Compared finish") : tr("Baseline finish"),
                    q(row.baselineEndLabel));
                if (row.percent > 0)
                    add(tr("Complete"), QStringLiteral("%1%").arg(row.percent));
                add(tr("Resources"), q(row.resourceNames));
            }
            if (m_data.reason && !row.isSummary) {
                const QString reason = m_data.reason(row.id);
                if (!reason.isEmpty())
                    lines << reason.toHtmlEscaped();
            }
            // Shown when either variance is set; a missing one counts as 0, so only the known side
            // differs.
            if (row.drift || row.finishVariance) {
                const std::int64_t d = row.drift.value_or(0);
                const std::int64_t f = row.finishVariance.value_or(0);
                const QString v = m_data.comparedName.value_or(QString());
                const auto laterOrEarlier
                    = [](std::int64_t n) { return n > 0 ? tr("later") : tr("earlier"); };
                if (row.type == "milestone") {
                    if (compared)
                        lines << (d == 0 ? tr("On its date in %1.").arg(v)
                                         : tr("%1 %2 than in %3.")
                                               .arg(daysText(std::abs(d)), laterOrEarlier(d), v));
                    else
                        lines << (d == 0 ? tr("On its baseline date.")
                                         : tr("%1 %2 than its baseline date.")
                                               .arg(daysText(std::abs(d)), laterOrEarlier(d)));
                } else if (d == 0 && f == 0) {
                    lines << (compared ? tr("Starts and finishes as in %1.").arg(v)
                                       : tr("Starts and finishes on its baseline."));
                } else if (compared) {
                    const auto part = [&](std::int64_t n) {
                        return n == 0 ? tr("as before")
                                      : tr("%1 %2").arg(daysText(std::abs(n)), laterOrEarlier(n));
                    };
                    lines << tr("Against %1: starts %2, finishes %3.").arg(v, part(d), part(f));
                } else {
                    const auto part = [](std::int64_t n) {
                        return n == 0 ? tr("on baseline")
                                      : tr("%1 %2").arg(daysText(std::abs(n)),
                                                        n > 0 ? tr("late") : tr("early"));
                    };
                    lines << tr("Against its baseline: starts %1, finishes %2.")
                                 .arg(part(d), part(f));
                }
            }
            if (row.isSummary) {
                lines << tr("A summary spans the tasks inside it, so it moves when they do. "
                            "Drag those tasks instead.");
            } else if (row.floatDays) {
                // Negative float means over-committed; zero or a critical row means no float;
                // positive float is shown in the bar's colour.
                const double fl = *row.floatDays;
                const QString n = QString::number(std::abs(fl));
                const QString dayWord = std::abs(fl) == 1 ? tr("day") : tr("days");
                if (fl < 0)
                    lines << tr("%1 %2 over-committed").arg(n, dayWord)
                          << tr("A constraint or deadline asks for more than the plan allows.");
                else if (row.critical || fl == 0)
                    lines << tr("Critical: no float") << tr("Any slip moves the project finish.");
                else
                    lines << QStringLiteral("<span style=\"color:%1\">%2<br>%3</span>")
                                 .arg(q(row.barColour), tr("%1 %2 of float").arg(n, dayWord),
                                      tr("Can slip %1 %2 before the project finish moves.")
                                          .arg(n, dayWord));
            }
            return lines.join(QStringLiteral("<br>"));
        }
    }
    const std::string id = linkAt(pos);
    for (const chart::ChartDependency &link : m_data.model->dependencies) {
        // An empty id, with the pointer on no link, matches nothing, so the loop ends with an
        // empty tooltip.
        if (link.id != id || id.empty())
            continue;
        const chart::ChartTask *from = m_data.model->row(link.predecessorUid);
        const chart::ChartTask *to = m_data.model->row(link.successorUid);
        // A task missing from the model leaves its name empty instead of failing.
        return tr("%1 to %2")
                   .arg(from ? q(from->title()) : QString(), to ? q(to->title()) : QString())
                   .toHtmlEscaped()
               + QStringLiteral("<br>") + tr("Link") + QStringLiteral(": ")
               + linkKindName(link.type);
    }
    return {};
}

} // namespace vs::ui
