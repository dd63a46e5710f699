/*
 * A horizontal strip of controls above the chart: view switch buttons, a task search field, a
 * counts label, four clear buttons that start hidden, a filter menu button, a scale box and zoom
 * buttons. Each user action is passed on as one of the bar's own signals. The owning view sends
 * state back through the setters, which change only text, visibility, checked or enabled state.
 * clearSearch and showZoom can therefore update the controls without announcing them as user
 * choices.
 */
#include "ui/gantt/viewbar.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>

namespace vs::ui {

namespace {

// Starts hidden; showClearButtons is the only place these buttons are made visible.
QToolButton *hiddenButton(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setVisible(false);
    return button;
}

} // namespace

ViewBar::ViewBar(QWidget *parent)
    : QWidget(parent)
    , m_viewButtons(new QButtonGroup(this))
    , m_search(new QLineEdit(this))
    , m_counts(new QLabel(this))
    , m_showAllTasks(hiddenButton(tr("Show all tasks"), this))
    , m_clearFilter(hiddenButton(tr("Clear the filter"), this))
    , m_clearColumnFilters(hiddenButton(tr("Clear filters"), this))
    , m_clearSort(hiddenButton(tr("Clear sort"), this))
    , m_filterButton(new QToolButton(this))
    , m_filterMenu(new QMenu(m_filterButton))
    , m_scaleBox(new QComboBox(this))
    , m_zoomOut(new QToolButton(this))
    , m_zoomIn(new QToolButton(this))
    , m_zoomReadout(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Each button's id in the group is its ViewKind cast to int, so idClicked, showKind and
    // offerChanges can all map between ids and kinds.
    const struct
    {
        ViewKind kind;
        QString label;
        QString title;
    } views[] = {
        {ViewKind::Gantt, tr("Gantt"), tr("The task table beside the chart")},
        {ViewKind::TaskSheet, tr("Task sheet"),
         tr("The task table on its own, with every task in it")},
        {ViewKind::ResourceSheet, tr("Resource sheet"),
         tr("The resources this file names, and the tasks each one is on")},
        {ViewKind::Changes, tr("Changes"),
         tr("What changed against the other version, task by task")},
    };
    for (const auto &view : views) {
        auto *button = new QToolButton(this);
        button->setText(view.label);
        button->setToolTip(view.title);
        button->setCheckable(true);
        // Gantt is the view checked at start; the exclusive group keeps only one button checked at
        // a time.
        button->setChecked(view.kind == ViewKind::Gantt);
        m_viewButtons->addButton(button, static_cast<int>(view.kind));
        layout->addWidget(button);
    }
    // The Changes button exists from the start but stays hidden until offerChanges(true) is
    // called.
    m_viewButtons->button(static_cast<int>(ViewKind::Changes))->hide();
    m_viewButtons->setExclusive(true);
    connect(m_viewButtons, &QButtonGroup::idClicked, this,
            [this](int id) { Q_EMIT viewChosen(static_cast<ViewKind>(id)); });

    m_search->setPlaceholderText(tr("Find a task"));
    m_search->setClearButtonEnabled(true);
    // With WidgetShortcut context, Escape clears the field only while the search field has focus.
    // The clear also emits textChanged, so searchChanged reports the empty text.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_search);
    escape->setContext(Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, m_search, &QLineEdit::clear);
    connect(m_search, &QLineEdit::textChanged, this, &ViewBar::searchChanged);
    connect(m_clearSort, &QToolButton::clicked, this, &ViewBar::clearSortClicked);
    connect(m_showAllTasks, &QToolButton::clicked, this, &ViewBar::showAllTasksClicked);
    connect(m_clearFilter, &QToolButton::clicked, this, &ViewBar::clearFilterClicked);
    connect(m_clearColumnFilters, &QToolButton::clicked, this, &ViewBar::clearColumnFiltersClicked);
    layout->addWidget(m_search);
    layout->addWidget(m_counts);
    layout->addWidget(m_showAllTasks);
    layout->addWidget(m_clearFilter);
    layout->addWidget(m_clearColumnFilters);
    layout->addWidget(m_clearSort);

    m_filterButton->setText(tr("Filter"));
    m_filterButton->setToolTip(tr("Critical tasks, a phase or outline levels, and a date window"));
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    m_filterButton->setMenu(m_filterMenu);
    connect(m_filterMenu, &QMenu::aboutToShow, this, &ViewBar::filterMenuOpening);
    layout->addWidget(m_filterButton);

    m_scaleBox->addItem(tr("Day"), static_cast<int>(chart::ScaleKind::Day));
    m_scaleBox->addItem(tr("Week"), static_cast<int>(chart::ScaleKind::Week));
    m_scaleBox->addItem(tr("Month"), static_cast<int>(chart::ScaleKind::Month));
    // Qt emits activated only on a user choice, so setCurrentIndex in showZoom does not raise
    // scaleChosen. The item data holds the ScaleKind as an int and is cast back here.
    connect(m_scaleBox, &QComboBox::activated, this, [this](int index) {
        Q_EMIT scaleChosen(static_cast<chart::ScaleKind>(m_scaleBox->itemData(index).toInt()));
    });
    m_zoomOut->setText(tr("Zoom out"));
    connect(m_zoomOut, &QToolButton::clicked, this, &ViewBar::zoomOutClicked);
    m_zoomIn->setText(tr("Zoom in"));
    connect(m_zoomIn, &QToolButton::clicked, this, &ViewBar::zoomInClicked);
    m_zoomReadout->setToolTip(tr("Width of one timeline column"));
    layout->addWidget(m_scaleBox);
    layout->addWidget(m_zoomOut);
    layout->addWidget(m_zoomReadout);
    layout->addWidget(m_zoomIn);
}

void ViewBar::showKind(ViewKind kind)
{
    // The search field shows for Gantt and TaskSheet; the scale and zoom controls show only for
    // Gantt.
    const bool chart = kind == ViewKind::Gantt;
    m_search->setVisible(kind == ViewKind::Gantt || kind == ViewKind::TaskSheet);
    for (QWidget *widget :
         {static_cast<QWidget *>(m_scaleBox), static_cast<QWidget *>(m_zoomIn),
          static_cast<QWidget *>(m_zoomOut), static_cast<QWidget *>(m_zoomReadout)})
        widget->setVisible(chart);
    // setChecked does not emit idClicked, so syncing the button here does not send viewChosen
    // back. The group's exclusivity unchecks the button that was checked before.
    if (auto *button = m_viewButtons->button(static_cast<int>(kind)))
        button->setChecked(true);
}

void ViewBar::offerChanges(bool offered)
{
    m_viewButtons->button(static_cast<int>(ViewKind::Changes))->setVisible(offered);
}

void ViewBar::setCounts(const QString &text)
{
    m_counts->setText(text);
}

void ViewBar::setFilterActive(bool active)
{
    // A trailing bullet marks an active filter, for example "Filter •"; otherwise the plain label
    // is restored.
    m_filterButton->setText(active ? tr("Filter") + QStringLiteral(" •") : tr("Filter"));
}

void ViewBar::showClearButtons(bool sort, bool finding, bool filter, bool columnFilters)
{
    m_clearSort->setVisible(sort);
    m_showAllTasks->setVisible(finding);
    m_clearFilter->setVisible(filter);
    m_clearColumnFilters->setVisible(columnFilters);
}

void ViewBar::showZoom(chart::ScaleKind scale, int columnWidth, bool canZoomIn, bool canZoomOut)
{
    // Shows the column width in pixels, for example a width of 70 gives "70px".
    m_zoomReadout->setText(QStringLiteral("%1px").arg(columnWidth));
    m_zoomIn->setEnabled(canZoomIn);
    m_zoomOut->setEnabled(canZoomOut);
    // findData returns -1 for a scale with no item, and the box then keeps its current selection.
    const int index = m_scaleBox->findData(static_cast<int>(scale));
    if (index >= 0)
        m_scaleBox->setCurrentIndex(index);
}

void ViewBar::clearSearch()
{
    // Blocks textChanged while clearing, so searchChanged is not emitted; signals resume when the
    // blocker leaves scope.
    const QSignalBlocker quiet(m_search);
    m_search->clear();
}

} // namespace vs::ui
