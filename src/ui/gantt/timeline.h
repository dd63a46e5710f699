#pragma once

#include "analysis/explain.h"
#include "chart/interactions.h"
#include "chart/rows.h"
#include "schedule/calendar.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vs::ui {

// What the chart draws, handed over by the Gantt view after each rebuild.
struct TimelineData
{
    const std::vector<const chart::ChartRow *> *rows = nullptr; // the visible rows, top to bottom
    const chart::ChartModel *model = nullptr;
    const schedule::WorkCalendar *calendar = nullptr;
    chart::ScaleKind scale = chart::ScaleKind::Week;
    int columnWidth = 70;
    bool baseline = false;
    // While another version is compared: its name, which the baseline bars show.
    std::optional<QString> comparedName;
    bool floatLabels = true;
    std::optional<schedule::Day> today;
    std::function<void(const chart::ChartRow &)> labeller; // fills in a row's texts
    // The task path of the last selected task: each related task's role.
    const std::unordered_map<std::string, analysis::TaskRole> *roles = nullptr;
    // Why a task starts when it does, for its tooltip; empty when there is no reason.
    std::function<QString(const std::string &uid)> reason;
};

// The chart pane: two scale rows over one lane per visible row, painting only
// the lanes in view. Every drag is reported in whole scale steps; the view
// decides what it means.
class Timeline : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 38;
    static constexpr int kScaleRowHeight = 36;
    static constexpr int kHeaderHeight = 2 * kScaleRowHeight;

    explicit Timeline(QWidget *parent = nullptr);

    void setData(const TimelineData &chartData);
    void setSelection(const std::vector<std::string> &uids);
    // The grid's vertical position, in pixels.
    void setVerticalOffset(int pixels);

    // Geometry in viewport coordinates, for the view and for tests.
    QRect barRect(const std::string &uid) const;
    QPoint startHandle(const std::string &uid) const;
    QPoint endHandle(const std::string &uid) const;
    double pixelsPerDay() const;
    double stepPixels() const;
    schedule::Day chartStart() const { return m_start; }
    std::string selectedLink() const { return m_selectedLink; }
    const TimelineData &data() const { return m_data; }
    // The tooltip over a bar or a link, as rich text; empty elsewhere.
    QString tooltipAt(const QPoint &pos) const;

    // Paints one whole frame into the painter (the benchmark renders with it).
    void paintFrame(QPainter &painter, const QRect &area);

Q_SIGNALS:
    void barDragged(const std::string &uid, chart::BarDrag drag, int steps);
    void linkDrawn(const std::string &from,
                   chart::BarEnd fromEnd,
                   const std::string &to,
                   chart::BarEnd toEnd);
    void linkRemoveRequested(const std::string &linkId);
    // modifiers: Ctrl toggles, Shift extends; an empty uid clears.
    void rowClicked(const std::string &uid, Qt::KeyboardModifiers modifiers);
    // A double click on a bar: the task's details.
    void barDoubleClicked(const std::string &uid);
    void wheelScrolled(int pixels);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    enum class Drag { None, Pending, Pan, Move, Resize, Link };

    double xOf(schedule::Day day) const;
    int rowAt(int y) const;
    std::optional<int> rowOf(const std::string &uid) const;
    std::string linkAt(const QPoint &pos) const;
    std::vector<QPolygonF> linkPath(const chart::ChartDependency &link) const;
    void updateScrollRange();
    void paintScale(QPainter &painter, const QRect &area);

    TimelineData m_data;
    std::unordered_map<std::string, int> m_rowOfUid;
    // Each drawable link with the lanes of its ends, so a frame looks at
    // numbers only, not at uids.
    struct LaneLink
    {
        int from;
        int to;
        const chart::ChartDependency *link;
    };
    std::vector<LaneLink> m_links;
    bool visibleLink(const LaneLink &link, int firstRow, int lastRow) const
    {
        return std::max(link.from, link.to) >= firstRow && std::min(link.from, link.to) <= lastRow;
    }
    std::pair<int, int> visibleRows() const;
    std::vector<std::string> m_selected;
    std::string m_selectedLink;
    schedule::Day m_start = 0;
    schedule::Day m_end = 0;
    int m_offsetY = 0;

    Drag m_drag = Drag::None;
    QPoint m_pressAt;
    QPoint m_lastAt;
    std::string m_dragUid;
    chart::BarEnd m_linkFrom = chart::BarEnd::End;
    int m_panFrom = 0;
};

} // namespace vs::ui
