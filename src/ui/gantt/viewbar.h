#pragma once

#include "ui/documentview.h"

#include "chart/rows.h"

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace vs::ui {

// The view's controls in the frame's view bar: the view switcher, the find
// box with the counts and a way out of each narrowing, the Filter button, and
// the timeline's scale and zoom. It holds no rows: it shows what the view
// tells it and reports what the user chose.
class ViewBar : public QWidget
{
    Q_OBJECT

public:
    explicit ViewBar(QWidget *parent = nullptr);

    QLineEdit *search() const { return m_search; }
    // Filled by the view each time it opens.
    QMenu *filterMenu() const { return m_filterMenu; }

    // What each view shows of the bar.
    void showKind(ViewKind kind);
    // The Changes view is offered while a comparison is loaded.
    void offerChanges(bool offered);
    void setCounts(const QString &text);
    void setFilterActive(bool active);
    // The ways out: the sort, a quality finding, the Filter menu's filter, the
    // column filters.
    void showClearButtons(bool sort, bool finding, bool filter, bool columnFilters);
    void showZoom(chart::ScaleKind scale, int columnWidth, bool canZoomIn, bool canZoomOut);
    // Empties the find box without reporting it.
    void clearSearch();

Q_SIGNALS:
    void viewChosen(ViewKind kind);
    void searchChanged(const QString &text);
    void clearSortClicked();
    void showAllTasksClicked();
    void clearFilterClicked();
    void clearColumnFiltersClicked();
    void filterMenuOpening();
    void scaleChosen(chart::ScaleKind scale);
    void zoomInClicked();
    void zoomOutClicked();

private:
    QButtonGroup *m_viewButtons;
    QLineEdit *m_search;
    QLabel *m_counts;
    QToolButton *m_showAllTasks;
    QToolButton *m_clearFilter;
    QToolButton *m_clearColumnFilters;
    QToolButton *m_clearSort;
    QToolButton *m_filterButton;
    QMenu *m_filterMenu;
    QComboBox *m_scaleBox;
    QToolButton *m_zoomOut;
    QToolButton *m_zoomIn;
    QLabel *m_zoomReadout;
};

} // namespace vs::ui
