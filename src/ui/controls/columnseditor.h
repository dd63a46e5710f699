#pragma once

#include "chart/chart_model.h"
#include "chart/columns.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vs::ui {

// The content of the "Columns and fields" dialog: every column top to bottom
// as it stands left to right in the grid, with a check box to show it and
// buttons to move it. Each change is written as preference texts, which the
// view stores and reads back like any saved setting.
class ColumnsEditor : public QWidget
{
    Q_OBJECT

public:
    ColumnsEditor(chart::ChartModelPtr model,
                  bool epics,
                  chart::ColumnPrefs prefs,
                  QWidget *parent = nullptr);

    const chart::ColumnPrefs &prefs() const { return m_prefs; }
    const chart::ColumnSet &columns() const { return m_columns; }

    // What the buttons do, also for keyboard and tests.
    void setShown(const QString &id, bool shown);
    void move(const QString &id, int step);
    void showAll();
    void resetWidths();
    void resetOrder();

Q_SIGNALS:
    void prefChanged(const QString &key, const QString &value);
    // A column was hidden: its column filter and its sort go with it.
    void columnHidden(const QString &id);
    void done();

private:
    void apply(const std::vector<chart::PrefChange> &changes);
    void rebuild();

    chart::ChartModelPtr m_model;
    bool m_epics;
    chart::ColumnPrefs m_prefs;
    chart::ColumnSet m_columns;
    QLabel *m_summary;
    QVBoxLayout *m_list;
};

} // namespace vs::ui
