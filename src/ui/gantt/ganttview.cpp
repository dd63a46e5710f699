/*
 * Shows an open plan as a task grid beside a timeline, with a resource sheet and a comparison
 * changes page as other pages of one stack. The session's document gives the project and its chart
 * model, replaced by the comparison overlay while one is loaded. rebuildRows turns the model and
 * the view state m_view into m_rows, and showRows takes from those the visible rows, which the
 * grid model and timeline both point into, then updates counts, status and task path. Edits from
 * cells, drags, links and row commands become edit operations sent to the session, whose
 * stateChanged brings the new version back through onSessionChanged. Date explanations are worked
 * out on a worker thread one version at a time, and the grid preferences load asynchronously after
 * construction.
 */
#include "ui/gantt/ganttview.h"

#include "ui/sheets/resourcesheet.h"

#include "session/documentsession.h"
#include "session/seams.h"

#include "ui/compare/changesview.h"
#include "ui/edit/bulkchange.h"
#include "ui/edit/deleteconfirm.h"
#include "ui/edit/taskdetails.h"
#include "ui/export/exportdialog.h"
#include "ui/frame/keys.h"
#include "ui/frame/launch.h"

#include "chart/date_feedback.h"
#include "chart/row_commands.h"
#include "host/workers.h"
#include "model/dates.h"
#include "render/chart_rows.h"
#include "ui/qdates.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <unordered_set>

namespace vs::ui {

namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Width of one timeline column for each scale, used until the user zooms; any other scale falls
// back to 70.
int defaultColumnWidth(chart::ScaleKind scale)
{
    switch (scale) {
    case chart::ScaleKind::Day: return 40;
    case chart::ScaleKind::Week: return 70;
    case chart::ScaleKind::Month: return 130;
    }
    return 70;
}

// Counts with the singular or plural noun: 1 gives "1 completed task hidden.", 3 gives "3
// completed tasks hidden."
QString counted(std::size_t n, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

// The view names sent in telemetry; the Changes page reports as "comparison".
QString viewName(ViewKind kind)
{
    switch (kind) {
    case ViewKind::Gantt: return QStringLiteral("gantt");
    case ViewKind::TaskSheet: return QStringLiteral("taskSheet");
    case ViewKind::ResourceSheet: return QStringLiteral("resourceSheet");
    case ViewKind::Changes: return QStringLiteral("comparison");
    }
    return {};
}

// Preference keys for the column widths and the grid pane width, saved here and loaded by
// loadPrefs.
const QString kWidthsKey = QStringLiteral("gridColumnWidths");
const QString kPaneKey = QStringLiteral("gridPaneWidth");

} // namespace

GanttView::GanttView(session::DocumentSession &session,
                     session::Telemetry &telemetry,
                     QWidget *parent)
    : DocumentView(parent)
    , m_session(session)
    , m_telemetry(telemetry)
{
    // The grid's model labels rows through labelRow as they are drawn, rather than labelling every
    // row up front.
    m_grid = new TaskGrid(this);
    m_grid->gridModel()->setLabeller([this](const chart::ChartRow &row) { labelRow(row); });
    m_analysisDone = new QFutureWatcher<std::shared_ptr<const Analysed>>(this);
    // When an analysis ends its result is kept and the slot is freed; analysis() then starts
    // another if the result is for an older version, and the task path is drawn only when it
    // matches the shown one.
    connect(m_analysisDone, &QFutureWatcherBase::finished, this, [this] {
        m_analysis = m_analysisDone->result();
        m_analysing.reset();
        if (analysis()) // the version shown: ring its task path
            updateTaskPath();
        Q_EMIT explanationsReady();
    });
    m_timeline = new Timeline(this);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    // The grid with its "Add a task" row underneath.
    m_gridPane = new QWidget(this);
    auto *gridLayout = new QVBoxLayout(m_gridPane);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    gridLayout->addWidget(m_grid, 1);
    m_addTask = new QLineEdit(m_gridPane);
    m_addTask->setPlaceholderText(tr("Add a task"));
    // Escape clears the Add a task field only while that field has the focus.
    auto *clearAdd = new QShortcut(QKeySequence(Qt::Key_Escape), m_addTask);
    clearAdd->setContext(Qt::WidgetShortcut);
    connect(clearAdd, &QShortcut::activated, m_addTask, &QLineEdit::clear);
    // Return adds a task with the typed name at the end of the plan; a blank name or no plan does
    // nothing.
    connect(m_addTask, &QLineEdit::returnPressed, this, [this] {
        const QString name = m_addTask->text().trimmed();
        if (name.isEmpty() || !m_project)
            return;
        const edit::Insert op = chart::addTaskAtEnd(*m_project, name.toStdString());
        m_addTask->clear();
        // Marks an added task in flight: if onSessionChanged runs during send it takes this
        // marker, so it can warn when a filter hides the new task.
        m_addedUid = std::string();
        send(op);
        m_addedUid.reset(); // the edit has been handled, or refused
    });
    gridLayout->addWidget(m_addTask);
    m_splitter->addWidget(m_gridPane);
    m_splitter->addWidget(m_timeline);
    // The timeline takes any extra width; the grid pane keeps its set width.
    m_splitter->setStretchFactor(1, 1);
    m_resources = new ResourceSheetView(session, this);
    m_changes = new ChangesView(session, this);
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_splitter);
    m_stack->addWidget(m_resources);
    m_stack->addWidget(m_changes);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    // The resource sheet's counts reach the bar only while that sheet is the page shown.
    connect(m_resources, &ResourceSheetView::stateChanged, this, [this] {
        if (m_kind == ViewKind::ResourceSheet)
            m_bar->setCounts(m_resources->countLabel());
        Q_EMIT stateChanged();
    });
    // "Show the tasks for <name> on the Gantt": the search is cleared and the
    // resource becomes the "Show tasks for" choice.
    connect(m_resources, &ResourceSheetView::showTasksFor, this, [this](const QString &uid) {
        // The search is cleared in both the bar and the view, so the chosen resource's tasks are
        // not narrowed further.
        m_view.resourceUid = uid.toStdString();
        m_bar->clearSearch();
        m_view.search.clear();
        setViewKind(ViewKind::Gantt);
        // setViewKind rebuilds only when Hide completed is on, so the rows are rebuilt here for
        // the new resource choice.
        rebuildRows();
    });

    // Cell edits from the grid are turned into edit operations by commitCell.
    m_grid->gridModel()->setCommit(
        [this](const chart::ChartRow &row, const std::string &column, const QString &text) {
            return commitCell(row, column, text);
        });
    // Tells the grid whether a task is a summary in the plan, whatever its row shows.
    m_grid->gridModel()->setPlanSummary([this](const std::string &uid) {
        const chart::ChartTask *task = m_model ? m_model->row(uid) : nullptr;
        return task && task->isSummary;
    });
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        syncSelection();
        refreshStatus();
        Q_EMIT stateChanged();
    });
    m_grid->gridModel()->setMove(
        [this](const std::string &uid, const std::string &target, edit::Placement placement) {
            // A sorted grid's order is not the plan order, so a drag there is refused with a
            // message.
            if (m_view.sort) {
                setError(tr("Clear the sort to move rows by dragging."));
                return;
            }
            if (uid == target)
                return;
            // The move is queued and sent after the event, as commitCell does, so the grid is not
            // rebuilt during its own drop.
            m_pendingEdits.push_back(edit::Move{uid, target, placement});
            QMetaObject::invokeMethod(this, &GanttView::sendPendingEdits, Qt::QueuedConnection);
        });
    // The chart follows the grid's vertical position; the wheel over the chart moves the grid.
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, m_timeline,
            &Timeline::setVerticalOffset);
    // The chart's scroll bar stands for the grid's, which the chart hides.
    QScrollBar *gridBar = m_grid->verticalScrollBar();
    QScrollBar *chartBar = m_timeline->verticalScrollBar();
    // The chart's scroll bar is always shown, since it stands in for the grid's, which is hidden
    // in the Gantt page.
    m_timeline->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The chart's bar takes the grid's range and page step, and scrolls one row height per step.
    connect(gridBar, &QScrollBar::rangeChanged, chartBar, [gridBar, chartBar](int min, int max) {
        chartBar->setRange(min, max);
        chartBar->setPageStep(gridBar->pageStep());
        chartBar->setSingleStep(Timeline::kRowHeight);
    });
    // The two bars set each other; setValue with an unchanged value emits nothing, so this does
    // not loop.
    connect(gridBar, &QScrollBar::valueChanged, chartBar, &QScrollBar::setValue);
    connect(chartBar, &QScrollBar::valueChanged, gridBar, &QScrollBar::setValue);
    connect(m_timeline, &Timeline::wheelScrolled, this, [this](int pixels) {
        m_grid->verticalScrollBar()->setValue(m_grid->verticalScrollBar()->value() + pixels);
    });
    connect(m_timeline, &Timeline::barDragged, this, &GanttView::onBarDragged);
    connect(m_timeline, &Timeline::linkDrawn, this, &GanttView::onLinkDrawn);
    connect(m_timeline, &Timeline::linkRemoveRequested, this, &GanttView::onLinkRemove);
    connect(m_timeline, &Timeline::rowClicked, this, &GanttView::onRowClicked);
    connect(m_timeline, &Timeline::barDoubleClicked, this, [this](const std::string &uid) {
        selectUids({uid}, false);
        openDetails(uid);
    });
    // A summary's open state is flipped through m_view's toggles; it is ignored while a find or
    // filter keeps every summary open.
    connect(m_grid, &TaskGrid::toggleRequested, this, [this](const std::string &uid) {
        const auto *row = m_grid->gridModel()->rowAt(m_grid->gridModel()->rowOf(uid));
        if (!row || m_rows.forcedOpen)
            return;
        m_view.toggles[uid] = !row->open;
        rebuildRows();
    });

    // Clicking a header cycles: plan order, ascending, descending.
    m_grid->header()->setSectionsClickable(true);
    // Clicking a header cycles the sort. Clicking Duration sorts it ascending, a second click
    // descending, a third removes the sort; a click on another column starts that one ascending.
    connect(m_grid->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section < 0 || section >= m_grid->gridModel()->columnCount())
            return;
        const std::string &id = m_grid->gridModel()->columnId(section);
        if (!m_view.sort || m_view.sort->key != id)
            m_view.sort = chart::ColumnSort{id, true};
        else if (m_view.sort->ascending)
            m_view.sort->ascending = false;
        else
            m_view.sort.reset();
        rebuildRows();
        Q_EMIT stateChanged();
    });
    connect(m_grid->gridHeader(), &GridHeader::filterRequested, this, &GanttView::openColumnFilter);
    m_grid->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right-click on a header opens that column's filter at the pointer.
    connect(m_grid->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        openColumnFilter(m_grid->header()->logicalIndexAt(at), m_grid->header()->mapToGlobal(at));
    });
    // A command on a row not already selected selects that row alone first, so the commands below
    // act on it.
    connect(m_grid, &TaskGrid::rowCommand, this,
            [this](RowCommand command, const std::string &uid) {
                // A command on a selected row applies to the whole selection.
                const auto selected = selectedUids();
                if (std::find(selected.begin(), selected.end(), uid) == selected.end())
                    selectUids({uid}, false);
                switch (command) {
                case RowCommand::InsertBelow: insertBelow(uid); break;
                case RowCommand::Delete: remove(); break;
                case RowCommand::Indent: indent(); break;
                case RowCommand::Outdent: outdent(); break;
                case RowCommand::Details: details(); break;
                case RowCommand::ClearConstraint: clearConstraint(); break;
                }
            });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The grid's context menu sets the selection the same way, then offers the row commands.
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_grid->indexAt(at);
        const chart::ChartRow *row = m_grid->gridModel()->rowAt(index.row());
        if (!row)
            return;
        // A command on a selected row applies to the whole selection.
        const auto selected = selectedUids();
        if (std::find(selected.begin(), selected.end(), row->id) == selected.end())
            selectUids({row->id}, false);
        QMenu menu(this);
        menu.addAction(tr("Task details"), this, &GanttView::details);
        menu.addAction(tr("Insert task above"), this, &GanttView::insert);
        menu.addAction(tr("Delete task"), this, &GanttView::remove);
        menu.addAction(tr("Indent"), this, &GanttView::indent);
        menu.addAction(tr("Outdent"), this, &GanttView::outdent);
        menu.exec(m_grid->viewport()->mapToGlobal(at));
    });

    // The pane width is saved once the splitter has been still for the delay, not on every step of
    // a drag.
    m_paneTimer.setSingleShot(true);
    m_paneTimer.setInterval(kPaneSaveDelayMs);
    connect(&m_paneTimer, &QTimer::timeout, this, [this] {
        // The first size is the grid pane's width.
        const QList<int> sizes = m_splitter->sizes();
        if (!sizes.isEmpty())
            savePref(kPaneKey, QString::number(sizes.front()));
    });
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_paneTimer.start(); });
    // A user resize of a column is merged into the saved JSON object of widths by column id:
    // {"dur":80} with Percent resized to 60 becomes {"dur":80,"pct":60}. Resizes made by
    // applyColumns are skipped.
    connect(
        m_grid->header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
            if (m_applyingColumns || section < 0 || section >= m_grid->gridModel()->columnCount())
                return;
            QJsonObject widths
                = QJsonDocument::fromJson(q(m_prefs.widths.value_or("{}")).toUtf8()).object();
            widths.insert(q(m_grid->gridModel()->columnId(section)), size);
            const QString text
                = QString::fromUtf8(QJsonDocument(widths).toJson(QJsonDocument::Compact));
            m_prefs.widths = text.toStdString();
            savePref(kWidthsKey, text);
        });

    // The bar and the status line are built before the first rebuild, which writes to both.
    buildBar();
    buildStatus();
    connect(&m_session, &session::DocumentSession::stateChanged, this,
            &GanttView::onSessionChanged);
    connect(&m_session, &session::DocumentSession::comparisonChanged, this,
            &GanttView::onComparisonChanged);
    // The Epic column comes and goes with the workspace's epics.
    connect(&m_session, &session::DocumentSession::epicsChanged, this, [this] {
        m_columns = {};
        rebuildRows();
    });
    // Takes up whatever document is already open, before any session signal arrives.
    onSessionChanged();
    // The coroutine runs on; its saved widths, hidden columns and order reach the grid through
    // showRows once read.
    loadPrefs();
}

GanttView::~GanttView()
{
    // The panes outlive the rows they point into while QWidget tears them
    // down, and closing them still lays them out: let go of the rows first.
    disconnect(&m_session, nullptr, this, nullptr);
    // The dialogs sit over the window and ask the view for explanations.
    if (m_details)
        m_details->close();
    if (m_bulk)
        m_bulk->cancel();
    if (m_deleteQuestion)
        m_deleteQuestion->finish();
    // The grid model and the timeline let go of the visible rows before the members they point
    // into are destroyed.
    m_grid->gridModel()->reset(nullptr, {}, nullptr);
    m_timeline->setData({});
    // Deleted here, while the view's members still exist, rather than later with the view's other
    // children.
    delete m_bar;
    delete m_status;
}

void GanttView::buildBar()
{
    // The bar's search, sort, filter, find and zoom controls each change m_view or the scale and
    // rebuild.
    m_bar = new ViewBar(this);
    connect(m_bar, &ViewBar::viewChosen, this, &GanttView::setViewKind);
    connect(m_bar, &ViewBar::searchChanged, this, [this](const QString &text) {
        m_view.search = text.toStdString();
        rebuildRows();
    });
    connect(m_bar, &ViewBar::clearSortClicked, this, [this] {
        m_view.sort.reset();
        rebuildRows();
        Q_EMIT stateChanged();
    });
    connect(m_bar, &ViewBar::clearFilterClicked, this, [this] {
        m_view.filter = {};
        filterChanged(QStringLiteral("clear"));
    });
    connect(m_bar, &ViewBar::showAllTasksClicked, this, [this] {
        m_view.finding.reset();
        rebuildRows();
        Q_EMIT stateChanged();
    });
    connect(m_bar, &ViewBar::clearColumnFiltersClicked, this, [this] {
        m_view.columnFilters.clear();
        rebuildRows();
        Q_EMIT stateChanged();
    });
    // The Filter menu is filled as it opens, so it shows the filters as they are then.
    connect(m_bar, &ViewBar::filterMenuOpening, this, &GanttView::fillFilterMenu);
    connect(m_bar, &ViewBar::scaleChosen, this, &GanttView::setScale);
    connect(m_bar, &ViewBar::zoomInClicked, this, &GanttView::zoomIn);
    connect(m_bar, &ViewBar::zoomOutClicked, this, &GanttView::zoomOut);
}

void GanttView::buildStatus()
{
    m_status = new QWidget(this);
    auto *layout = new QHBoxLayout(m_status);
    layout->setContentsMargins(0, 0, 0, 0);
    m_statusLine = new QLabel(m_status);
    m_legend = new QLabel(m_status);
    // Rich text lets each legend entry show a coloured swatch.
    m_legend->setTextFormat(Qt::RichText);
    // In a narrow window the legend gives way; the status line stays whole.
    m_statusLine->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_legend->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_legend->setMinimumWidth(0);
    layout->addWidget(m_statusLine);
    layout->addWidget(m_legend, 1);
}

// Follows the session: clears the view when no document is open, takes up a new project version
// when one is, and handles a task the session asks to focus.
void GanttView::onSessionChanged()
{
    const auto &state = m_session.state();
    if (state.status != session::Status::Open || !state.doc) {
        // What edits the document's columns goes with it.
        if (m_columnsDialog)
            m_columnsDialog->close();
        if (m_columnFilter)
            m_columnFilter->close();
        if (m_project) {
            m_project.reset();
            m_model.reset();
            m_visible.clear(); // before the rows it points into go
            m_rows = {};
            // An explicit empty current cell skips reading the grid, whose rows were just cleared.
            showRows(std::pair<std::string, std::string>());
        }
        return;
    }
    const session::OpenDocument &doc = *state.doc;
    // A save under a new name changes the file, not the plan: the view keeps
    // its scale, zoom and selection and names exports after the new file.
    m_filePath = doc.file.path;
    // The same project version as before needs no rebuild.
    if (doc.project() == m_project)
        return;
    // Another document, or one never saved: the scale is worked out again and
    // the zoom and the selection start afresh.
    const bool otherFile
        = !m_project || doc.openedProject != m_openedProject || doc.file.path.isEmpty();
    // The previous model tells whether a focused task existed before the edit, which decides if it
    // is new.
    const chart::ChartModelPtr previous = m_model;
    m_project = doc.project();
    m_openedProject = doc.openedProject;
    m_model = comparedModel(doc.model);
    m_calendar = schedule::workCalendarOf(*m_project);
    // After an edit of the same file the selected tasks are kept; another file starts with none.
    std::vector<std::string> keep = otherFile ? std::vector<std::string>() : selectedUids();
    if (otherFile) {
        // The scale is chosen from the new plan and any zoom is dropped.
        m_scale = chart::initialScale(*m_model);
        m_zoom.reset();
    }
    rebuildRows();
    // The marker is taken and cleared whatever happens next.
    const std::optional<std::string> added = std::exchange(m_addedUid, std::nullopt);
    if (const auto focus = m_session.consumeFocus()) {
        // A just-added task that a filter hides cannot be shown, so the view says so instead of
        // focusing it.
        if (added && m_grid->gridModel()->rowOf(*focus) < 0) {
            setError(tr("Task added. A filter is hiding it: clear the filter to see it."));
            return;
        }
        // A focused task missing from the previous model is new, and focusTask opens its name for
        // typing.
        focusTask(*focus, previous && !previous->row(*focus));
        return;
    }
    selectUids(keep, false);
    // A newly opened plan puts the current cell on the first task's name and takes the keyboard
    // focus.
    if (otherFile && m_grid->gridModel()->rowCount() > 0) {
        // A newly opened plan is ready for the keyboard: the first task's name.
        m_grid->setCurrentIndex(
            m_grid->gridModel()->index(0, m_grid->gridModel()->columnOf("text")));
        m_grid->setFocus(Qt::OtherFocusReason);
    }
}

// Picks the model to draw: the comparison overlay when a comparison is loaded with an overlay
// against this model's project, otherwise the model itself.
chart::ChartModelPtr GanttView::comparedModel(const chart::ChartModelPtr &model) const
{
    // While another version is compared, its dates are the baseline bars.
    const session::Comparison &comparison = m_session.comparison();
    if (comparison.status == session::Comparison::Status::Loaded && comparison.overlay && model
        && comparison.comparedWith == model->project)
        return comparison.overlay;
    return model;
}

void GanttView::onComparisonChanged()
{
    using Status = session::Comparison::Status;
    const session::Comparison &comparison = m_session.comparison();
    const bool loaded = comparison.status == Status::Loaded;
    m_bar->offerChanges(loaded);
    // Loading a comparison shows the baseline bars; closing it hides them
    // again when it was the comparison that showed them.
    if (loaded && !m_comparing) {
        m_comparing = true;
        if (!m_view.flags.baseline) {
            m_view.flags.baseline = true;
            m_baselineForComparison = true;
        }
    } else if (!loaded && m_comparing) {
        m_comparing = false;
        if (m_baselineForComparison)
            m_view.flags.baseline = false;
        m_baselineForComparison = false;
        // The Changes page needs a comparison, so closing one returns to the Gantt.
        if (m_kind == ViewKind::Changes)
            setViewKind(ViewKind::Gantt);
    }
    const session::DocumentState &state = m_session.state();
    // The model is swapped only while the shown project is still the session's open one.
    if (state.status == session::Status::Open && state.doc && m_project == state.doc->project()) {
        const chart::ChartModelPtr model = comparedModel(state.doc->model);
        if (model != m_model) {
            m_model = model;
            rebuildRows();
        }
    }
    // The Changes page's counts come from that page.
    if (m_kind == ViewKind::Changes)
        m_bar->setCounts(m_changes->countLabel());
    Q_EMIT stateChanged();
}

// Rebuilds m_rows from the model and m_view, keeping the selection and the current cell across the
// rebuild.
void GanttView::rebuildRows()
{
    if (!m_model) {
        // With no model, showRows clears both panes.
        showRows();
        return;
    }
    const QLocale locale;
    chart::RowContext &context = m_rowContext;
    context.calendar = &m_calendar;
    // Dates in the rows read, for example, "Mar 4, 2027" in the user's locale.
    context.dateLabel = [locale](schedule::Day day) {
        return locale.toString(qdate(day), QStringLiteral("MMM d, yyyy")).toStdString();
    };
    // A screenful of a large plan is labelled as it is drawn.
    context.deferLabels = true;
    context.epicNames.clear();
    // Each task's epic name is found through its epic id, for the Epic column.
    if (const auto epics = m_session.epics())
        for (const auto &[uid, epicId] : epics->byTask)
            context.epicNames.emplace(uid, epics->names.at(epicId).toStdString());
    // A phase that is no longer a summary, or a level no longer above the
    // deepest, falls back to all.
    int depth = 1;
    for (const chart::ChartTask &task : m_model->tasks)
        depth = std::max(depth, task.outlineLevel);
    if (m_view.filter.maxLevel >= depth)
        m_view.filter.maxLevel = 0;
    // A phase filter whose task is gone or no longer a summary is cleared.
    if (!m_view.filter.phaseId.empty()) {
        const chart::ChartTask *phase = m_model->row(m_view.filter.phaseId);
        if (!phase || !phase->isSummary)
            m_view.filter.phaseId.clear();
    }
    // The bar's filter mark also counts the resource choice, which lives outside the TaskFilter.
    m_bar->setFilterActive(m_view.filter.active() || m_view.resourceUid);
    // A copy, so the task sheet can ignore Hide completed without changing the flag kept in
    // m_view.
    chart::ViewState view = m_view;
    if (m_kind == ViewKind::TaskSheet)
        view.flags.hideCompleted = false;
    // The selection and the current cell are read through the grid model, which still points into
    // the old rows, so both are taken before m_rows is replaced.
    const std::vector<std::string> selection = selectedUids();
    const auto current = currentCell();
    m_rows = chart::buildRows(*m_model, view, context);
    showRows(current);
    selectUids(selection, false);
}

bool GanttView::epicsShown() const
{
    return m_session.epics().has_value();
}

// The row's position in m_rows.rows is recovered from its address; an index outside the vector
// labels nothing.
void GanttView::labelRow(const chart::ChartRow &row)
{
    // The grid and the chart hold const pointers into m_rows.rows.
    const auto index = static_cast<std::size_t>(&row - m_rows.rows.data());
    if (m_model && index < m_rows.rows.size())
        chart::labelRow(m_rows.rows[index], *m_model, m_rowContext);
}

// Returns the uid and column id of the grid's current cell, or two empty strings when there is
// none.
std::pair<std::string, std::string> GanttView::currentCell() const
{
    const QModelIndex current = m_grid->currentIndex();
    const chart::ChartRow *row
        = current.isValid() ? m_grid->gridModel()->rowAt(current.row()) : nullptr;
    if (!row || current.column() >= m_grid->gridModel()->columnCount())
        return {};
    return {row->id, m_grid->gridModel()->columnId(current.column())};
}

// Shows m_rows in the grid and timeline: works out the visible rows, refreshes the columns when
// they changed, restores the current cell, passes the chart its data, and updates counts and
// status.
void GanttView::showRows(std::optional<std::pair<std::string, std::string>> current)
{
    // Taken before the rows change under the grid's model.
    const auto [currentUid, currentColumn] = current ? *current : currentCell();
    // Rows under a closed summary are left out of both panes.
    m_visible.clear();
    std::unordered_set<std::string> closed;
    // Relies on a parent coming before its children: with summary A closed, its child B is left
    // out and marked closed, so B's child C is left out too.
    for (const chart::ChartRow &row : m_rows.rows) {
        if (!row.parent.empty() && closed.count(row.parent)) {
            closed.insert(row.id);
            continue;
        }
        m_visible.push_back(&row);
        if (row.isSummary && !row.open)
            closed.insert(row.id);
    }

    if (m_model) {
        const chart::ColumnSet columns = chart::gridColumns(*m_model, epicsShown(), m_prefs);
        // The columns count as the same only when the shown ids and widths match one for one.
        const bool sameColumns
            = columns.shown.size() == m_columns.shown.size()
              && std::equal(
                  columns.shown.begin(), columns.shown.end(), m_columns.shown.begin(),
                  [](const auto &a, const auto &b) { return a.id == b.id && a.width == b.width; });
        m_columns = columns;
        // Resource names for the grid are sorted numerically and ignoring case, so "Crew 2" comes
        // before "Crew 10".
        QStringList names;
        for (const auto &[uid, name] : m_model->resourceNameByUid)
            if (!name.empty())
                names << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        QCollator collator;
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(names.begin(), names.end(), collator);
        m_grid->gridModel()->setResourceNames(names);
        m_grid->gridModel()->reset(&m_visible, m_columns.shown, &m_model->customFields);
        // Columns with a non-empty filter are passed to the grid with the sort for its header
        // marks.
        std::set<std::string> filtered;
        for (const auto &[id, columnFilter] : m_view.columnFilters)
            if (!columnFilter.empty())
                filtered.insert(id);
        m_grid->gridModel()->setSort(m_view.sort, std::move(filtered));
        // Widths and the pane size are applied only when the columns changed or the pane has not
        // been sized, so a plain rebuild keeps the user's splitter position.
        if (!sameColumns || !m_paneSized)
            applyColumns();
    } else {
        m_grid->gridModel()->reset(&m_visible, {}, nullptr);
    }
    // The cell the user was in, after the rebuild.
    const int row = m_grid->gridModel()->rowOf(currentUid);
    const int column = m_grid->gridModel()->columnOf(currentColumn);
    if (row >= 0 && column >= 0)
        m_grid->selectionModel()->setCurrentIndex(m_grid->gridModel()->index(row, column),
                                                  QItemSelectionModel::NoUpdate);

    // The timeline reads the same visible rows, model and calendar as the grid, by pointer.
    TimelineData chartData;
    chartData.rows = &m_visible;
    chartData.model = m_model.get();
    chartData.calendar = &m_calendar;
    chartData.scale = m_scale;
    chartData.columnWidth = columnWidth();
    chartData.baseline = m_view.flags.baseline;
    if (m_comparing)
        chartData.comparedName = m_session.comparisonName();
    chartData.floatLabels = m_view.flags.floatLabels;
    chartData.today = dayOf(QDate::currentDate());
    chartData.labeller = [this](const chart::ChartRow &shown) { labelRow(shown); };
    chartData.roles = &m_roles;
    chartData.reason = [this](const std::string &uid) { return shortReason(uid); };
    m_timeline->setData(chartData);
    m_timeline->setVerticalOffset(m_grid->verticalScrollBar()->value());
    // Called for its side effect: it starts the analysis of this version if none is running.
    analysis(); // started now, ready for the tooltips and the task path
    updateTaskPath();

    // The counts are joined with " · ", and an active sort adds a line such as "Sorted by
    // Duration, descending".
    QStringList counts;
    for (const std::string &count : m_rows.counts)
        counts << q(count);
    if (m_view.sort) {
        QString header;
        for (const chart::GridColumn &sortColumn : m_columns.all)
            if (sortColumn.id == m_view.sort->key)
                header = q(sortColumn.header);
        counts << (m_view.sort->ascending ? tr("Sorted by %1, ascending").arg(header)
                                          : tr("Sorted by %1, descending").arg(header));
    }
    // Only the Gantt and task sheet pages show row counts and the clear buttons; the other pages
    // give their own counts.
    const bool taskRows = m_kind == ViewKind::Gantt || m_kind == ViewKind::TaskSheet;
    m_bar->setCounts(taskRows                            ? counts.join(QStringLiteral(" · "))
                     : m_kind == ViewKind::ResourceSheet ? m_resources->countLabel()
                                                         : m_changes->countLabel());
    m_bar->showClearButtons(
        m_view.sort && taskRows, m_view.finding && taskRows, m_view.filter.active() && taskRows,
        taskRows
            && std::any_of(m_view.columnFilters.begin(), m_view.columnFilters.end(),
                           [](const auto &entry) { return !entry.second.empty(); }));
    updateZoomReadout();
    refreshStatus();
}

// Applies the shown columns' widths to the header and sizes the grid pane from the preferences and
// the window width.
void GanttView::applyColumns()
{
    // The flag keeps sectionResized from saving these widths as if the user had set them.
    m_applyingColumns = true;
    for (std::size_t i = 0; i < m_columns.shown.size(); ++i)
        m_grid->header()->resizeSection(static_cast<int>(i), m_columns.shown[i].width);
    m_applyingColumns = false;
    const int windowWidth = std::max(window()->width(), width());
    // The window width passed is at least 1200, so a view laid out before it is shown still gets a
    // sensible pane.
    const int pane = chart::gridPaneWidth(m_columns, m_prefs, std::max(windowWidth, 1200));
    // The timeline takes what the grid pane leaves, and never less than 1.
    m_splitter->setSizes({pane, std::max(1, m_splitter->width() - pane)});
    m_paneSized = true;
}

void GanttView::refreshStatus()
{
    m_statusLine->setText(statusText());
    m_statusLine->setToolTip(m_statusLine->text()); // whole, when a narrow window cuts it
    QStringList swatches;
    // The legend is built only for the Gantt page, from the flags and scale shown.
    if (m_model && m_kind == ViewKind::Gantt) {
        for (const chart::LegendEntry &entry : chart::legend(*m_model, m_view.flags, m_scale))
            swatches << QStringLiteral("<span style=\"color:%1\">■</span> %2")
                            .arg(q(entry.colour), q(entry.label).toHtmlEscaped());
    }
    m_legend->setText(swatches.join(QStringLiteral("&nbsp;&nbsp;")));
    m_legend->setVisible(m_kind == ViewKind::Gantt);
}

// Joins the plan's status line with the session's critical-path note, the hidden completed count
// and, for more than one, the selection count, as in "… 2 completed tasks hidden. 3 tasks
// selected."
QString GanttView::statusText() const
{
    if (!m_model)
        return {};
    const QLocale locale;
    QString text = q(chart::statusLine(*m_model, [&](schedule::Day day) {
        return locale.toString(qdate(day), QStringLiteral("dddd, d MMMM yyyy")).toStdString();
    }));
    const QString note = m_session.criticalNote();
    if (!note.isEmpty())
        text += QLatin1Char(' ') + note;
    if (m_rows.completedHidden > 0)
        text += QLatin1Char(' ')
                + counted(m_rows.completedHidden, tr("completed task hidden."),
                          tr("completed tasks hidden."));
    const int selected = selectionCount();
    if (selected > 1)
        text += QLatin1Char(' ') + tr("%1 tasks selected.").arg(selected);
    return text;
}

// The zoom, once set, overrides the scale's default width.
int GanttView::columnWidth() const
{
    return m_zoom.value_or(defaultColumnWidth(m_scale));
}

void GanttView::setScale(chart::ScaleKind scale)
{
    m_scale = scale;
    m_zoom.reset(); // a new scale starts at its own width
    showRows();
    Q_EMIT stateChanged();
}

void GanttView::zoomIn()
{
    // Each zoom step widens a column by kZoomStep, up to kZoomMax; zoomOut narrows it down to
    // kZoomMin.
    m_zoom = std::min(kZoomMax, columnWidth() + kZoomStep);
    showRows();
}

void GanttView::zoomOut()
{
    m_zoom = std::max(kZoomMin, columnWidth() - kZoomStep);
    showRows();
}

void GanttView::updateZoomReadout()
{
    // The bar shows the width and whether zooming in or out is still possible.
    m_bar->showZoom(m_scale, columnWidth(), columnWidth() < kZoomMax, columnWidth() > kZoomMin);
}

// Switches the stack to the page for the kind; choosing the page already shown does nothing.
void GanttView::setViewKind(ViewKind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    m_stack->setCurrentWidget(kind == ViewKind::ResourceSheet ? static_cast<QWidget *>(m_resources)
                              : kind == ViewKind::Changes     ? static_cast<QWidget *>(m_changes)
                                                              : m_splitter);
    m_timeline->setVisible(kind == ViewKind::Gantt);
    // The grid's own scroll bar is hidden on the Gantt page, where the chart's bar stands in for
    // it.
    m_grid->setVerticalScrollBarPolicy(kind == ViewKind::Gantt ? Qt::ScrollBarAlwaysOff
                                                               : Qt::ScrollBarAsNeeded);
    m_bar->showKind(kind);
    m_telemetry.track(QStringLiteral("schedule_view_changed"),
                      {{QStringLiteral("kind"), QStringLiteral("view")},
                       {QStringLiteral("view"), viewName(kind)}});
    // Only Hide completed differs between the Gantt and the task sheet, so the rows are rebuilt
    // only when it is on; otherwise the status and legend are refreshed.
    if (m_view.flags.hideCompleted)
        rebuildRows();
    else
        refreshStatus();
    Q_EMIT stateChanged();
}

// Returns the selected rows' task uids in top-to-bottom order, whatever order they were selected
// in.
std::vector<std::string> GanttView::selectedUids() const
{
    std::vector<std::string> uids;
    if (!m_grid->selectionModel())
        return uids;
    QModelIndexList rows = m_grid->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : rows)
        if (const chart::ChartRow *row = m_grid->gridModel()->rowAt(index.row()))
            uids.push_back(row->id);
    return uids;
}

// Selects the rows of the given uids, replacing the selection; uids with no shown row are skipped,
// and an empty list clears the selection. With scroll, the first found row is brought into view.
void GanttView::selectUids(const std::vector<std::string> &uids, bool scroll)
{
    QItemSelection selection;
    int first = -1;
    for (const std::string &uid : uids) {
        const int row = m_grid->gridModel()->rowOf(uid);
        if (row < 0)
            continue;
        if (first < 0)
            first = row;
        const QModelIndex index = m_grid->gridModel()->index(row, 0);
        selection.select(index, index);
    }
    m_grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect
                                                    | QItemSelectionModel::Rows);
    if (scroll && first >= 0)
        m_grid->scrollTo(m_grid->gridModel()->index(first, 0));
    syncSelection();
}

void GanttView::syncSelection()
{
    m_timeline->setSelection(selectedUids());
    updateTaskPath();
}

// Works out the task path roles for the timeline and repaints it; the roles are empty unless the
// Task path flag is on, the Gantt is shown and the analysis of this version is ready.
void GanttView::updateTaskPath()
{
    m_roles.clear();
    if (m_model && m_view.flags.taskPath && m_kind == ViewKind::Gantt) {
        // The last selected task: the current row when it is selected.
        const std::vector<std::string> selected = selectedUids();
        const QModelIndex current = m_grid->currentIndex();
        const chart::ChartRow *row
            = current.isValid() ? m_grid->gridModel()->rowAt(current.row()) : nullptr;
        // The current row wins when it is selected; otherwise the bottom selected row is used.
        std::string uid = selected.empty() ? std::string() : selected.back();
        if (row && std::find(selected.begin(), selected.end(), row->id) != selected.end())
            uid = row->id;
        const Analysed *analysed = analysis();
        if (!uid.empty() && analysed)
            m_roles = analysis::relatedTasks(analysed->drivers, uid);
    }
    m_timeline->viewport()->update();
}

// Returns the date analysis for the version shown, or null while it is being worked out. An edit
// made during a run leaves a stale result, so when that run ends a new one starts for the newer
// version.
const GanttView::Analysed *GanttView::analysis()
{
    if (m_analysis && m_analysis->project == m_project)
        return m_analysis.get();
    // One at a time: when it ends, the next starts for the version then shown.
    if (m_project && !m_analysing) {
        m_analysing = m_project;
        // The worker holds its own reference to the project version, so it stays alive however the
        // document changes meanwhile.
        m_analysisDone->setFuture(QtConcurrent::run(&host::workerPool(), [project = m_project] {
            auto analysed = std::make_shared<Analysed>();
            analysed->project = project;
            analysed->drivers = analysis::explainDates(*project);
            analysed->names = std::make_unique<analysis::TaskNames>(*project);
            return std::shared_ptr<const Analysed>(std::move(analysed));
        }));
    }
    return nullptr;
}

// Gives the one-line reason behind a task's dates for the chart, or an empty string while the
// analysis is not ready.
QString GanttView::shortReason(const std::string &uid)
{
    const Analysed *analysed = analysis();
    if (!analysed)
        return {};
    const auto reason = analysis::shortReason(analysed->drivers, uid, *analysed->names);
    return reason ? q(*reason) : QString();
}

// Brings a task into view: opens each closed summary above it, selects it and puts the current
// cell on its row. A new task's name opens for typing.
void GanttView::focusTask(const std::string &uid, bool isNew)
{
    // Open the task's summaries so that it shows.
    bool opened = false;
    std::string parent;
    for (const chart::ChartRow &row : m_rows.rows)
        if (row.id == uid)
            parent = row.parent;
    // The walk stops after 1000 steps even if the parents form a loop.
    for (int guard = 0; !parent.empty() && guard < 1000; ++guard) {
        const auto at = std::find_if(m_rows.rows.begin(), m_rows.rows.end(),
                                     [&](const chart::ChartRow &row) { return row.id == parent; });
        if (at == m_rows.rows.end())
            break;
        if (!at->open) {
            m_view.toggles[parent] = true;
            opened = true;
        }
        parent = at->parent;
    }
    // Rows are rebuilt only when some summary was opened.
    if (opened)
        rebuildRows();
    selectUids({uid}, true);
    const int row = m_grid->gridModel()->rowOf(uid);
    if (row >= 0) {
        // A new task gets the caret in its name.
        const int column = isNew ? m_grid->gridModel()->columnOf("text")
                                 : std::max(0, m_grid->currentIndex().column());
        const QModelIndex index = m_grid->gridModel()->index(row, std::max(0, column));
        m_grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        if (isNew) {
            m_grid->setFocus();
            m_grid->edit(index);
        }
    }
    refreshStatus();
    Q_EMIT stateChanged();
}

// Handles a click on a chart row: an empty uid clears the selection, Ctrl adds or removes the row,
// Shift selects the range from the topmost selected row, and a plain click selects the row alone.
// With rows 2 and 5 selected, a Shift-click on row 8 selects rows 2 to 8.
void GanttView::onRowClicked(const std::string &uid, Qt::KeyboardModifiers modifiers)
{
    std::vector<std::string> selection = selectedUids();
    if (uid.empty()) {
        selection.clear();
    } else if (modifiers & Qt::ControlModifier) {
        const auto at = std::find(selection.begin(), selection.end(), uid);
        if (at == selection.end())
            selection.push_back(uid);
        else
            selection.erase(at);
    } else if ((modifiers & Qt::ShiftModifier) && !selection.empty()) {
        const int anchor = m_grid->gridModel()->rowOf(selection.front());
        const int to = m_grid->gridModel()->rowOf(uid);
        selection.clear();
        for (int row = std::min(anchor, to); row <= std::max(anchor, to); ++row)
            selection.push_back(m_grid->gridModel()->rowAt(row)->id);
    } else {
        selection = {uid};
    }
    selectUids(selection, false);
    refreshStatus();
    Q_EMIT stateChanged();
}

void GanttView::setError(const QString &message)
{
    m_error = message;
    Q_EMIT stateChanged();
}

// Sends one edit to the session, clearing the error and any earlier note first so that they
// describe only this edit.
void GanttView::send(const edit::EditOp &op)
{
    if (!m_error.isEmpty())
        setError({});
    m_info = {};
    m_infoVersion.reset();
    // The version before the edit tells noteDateEdit whether the edit changed the plan.
    const model::ProjectPtr before = m_project;
    m_session.edit(op);
    noteDateEdit(op, before);
}

// After a start or finish typed onto a date, adds a note when the date is a non-working day or
// when a predecessor bears on it. A refused edit, one that changed nothing or a date that does not
// parse adds no note.
void GanttView::noteDateEdit(const edit::EditOp &op, const model::ProjectPtr &before)
{
    const auto *start = std::get_if<edit::SetStart>(&op.kind);
    const auto *finish = std::get_if<edit::SetFinish>(&op.kind);
    const session::DocumentState &state = m_session.state();
    if ((!start && !finish) || !state.doc || state.doc->project() == before)
        return; // refused or unchanged: the refusal says what there is to say
    const std::string &uid = start ? start->uid : finish->uid;
    const auto typed = model::dayNumber(start ? start->date : finish->date);
    if (!typed)
        return;
    const chart::DateEnd end = start ? chart::DateEnd::Start : chart::DateEnd::Finish;
    const QLocale locale;
    const chart::DayLabel label = [locale](schedule::Day day) {
        return locale.toString(qdate(day), QStringLiteral("ddd, MMM d")).toStdString();
    };
    QStringList notes;
    if (const std::string note = chart::nonWorkingDayNote(m_calendar, end, *typed, label);
        !note.empty())
        notes << q(note);
    if (const std::string note
        = chart::predecessorNote(*state.doc->project(), uid, end, *typed, label);
        !note.empty())
        notes << q(note);
    // The note is tied to the latest undo entry and to the new version, so infoMessage shows it
    // only until the plan changes again.
    if (notes.isEmpty() || state.doc->session->past().empty())
        return;
    m_info = {notes.join(u' '), q(state.doc->session->past().back().label)};
    m_infoVersion = state.doc->project();
    Q_EMIT stateChanged();
}

// Shows a message tied, like a date note, to the latest undo entry; with no undo entry nothing is
// shown.
void GanttView::showInformation(const QString &text)
{
    const session::DocumentState &state = m_session.state();
    if (!state.doc || state.doc->session->past().empty())
        return;
    m_info = {text, q(state.doc->session->past().back().label)};
    m_infoVersion = state.doc->project();
    Q_EMIT stateChanged();
}

InfoMessage GanttView::infoMessage() const
{
    const session::DocumentState &state = m_session.state();
    // Only while the plan is the one the edit made: the next edit, an undo or
    // a redo ends it.
    if (!m_infoVersion || !state.doc || state.doc->project() != m_infoVersion)
        return {};
    return m_info;
}

// Turns typed text in a cell into an edit operation and queues it. Returns true when an edit is
// queued, false when the text is refused or changes nothing.
bool GanttView::commitCell(const chart::ChartRow &row,
                           const std::string &column,
                           const QString &text)
{
    if (!m_model)
        return false;
    chart::CellContext context;
    context.customFields = &m_model->customFields;
    context.minutesPerDay = model::dayLengthMinutes(*m_project);
    const chart::ChartModelPtr model = m_model;
    // Row numbers in the text, as in a predecessor list, are mapped to task uids through the model
    // held here, which stays alive for the lookup.
    context.rowToUid = [model](std::string_view rowNumber) -> std::optional<std::string> {
        for (const chart::ChartTask &task : model->tasks)
            if (task.rowNumber() == rowNumber)
                return task.uid();
        return std::nullopt;
    };
    const chart::Commit commit = chart::commitCell(row, column, text.toStdString(), context);
    if (commit.refused()) {
        setError(q(commit.refusal));
        return false;
    }
    if (!commit.op)
        return false;
    // The edit lands after the editor has closed: rebuilding the grid inside
    // its own commit would pull the model from under the closing editor. A
    // command that commits the cell itself lands it at once (commitTyping).
    m_pendingEdits.push_back(*commit.op);
    QMetaObject::invokeMethod(this, &GanttView::sendPendingEdits, Qt::QueuedConnection);
    return true;
}

void GanttView::sendPendingEdits()
{
    // Edits sent here can start another commit; each is taken off first.
    while (!m_pendingEdits.empty()) {
        const edit::EditOp op = std::move(m_pendingEdits.front());
        m_pendingEdits.pop_front();
        send(op);
    }
}

// Turns a bar drag of some steps on the current scale into a date edit. A drag with no edit
// redraws the rows, so the bar goes back to its dates in the plan.
void GanttView::onBarDragged(const std::string &uid, chart::BarDrag drag, int steps)
{
    const auto at = std::find_if(m_visible.begin(), m_visible.end(),
                                 [&](const chart::ChartRow *row) { return row->id == uid; });
    if (at == m_visible.end())
        return;
    const chart::Commit commit = chart::dragBar(**at, drag, m_scale, steps, m_calendar);
    if (commit.refused())
        setError(q(commit.refusal));
    else if (commit.op)
        send(*commit.op);
    else
        showRows(); // the bar settles where the plan has it
}

void GanttView::onLinkDrawn(const std::string &from,
                            chart::BarEnd fromEnd,
                            const std::string &to,
                            chart::BarEnd toEnd)
{
    // A drawn link that gives no edit is dropped without a message.
    const chart::Commit commit = chart::drawLink(from, fromEnd, to, toEnd);
    if (commit.op)
        send(*commit.op);
}

void GanttView::onLinkRemove(const std::string &linkId)
{
    if (const auto link = chart::removeLinkFor(linkId))
        send(*link);
}

// The resource sheet keeps its own error message.
QString GanttView::errorMessage() const
{
    return m_kind == ViewKind::ResourceSheet ? m_resources->errorMessage() : m_error;
}

ExportDialog *GanttView::exportDialog() const
{
    return m_export;
}

// Opens the export or print dialog, one at a time: printing works from the Gantt or the task
// sheet, exporting from the Gantt only, and never from the resource sheet.
void GanttView::openExport(bool print)
{
    if (!m_model || m_export || m_kind == ViewKind::ResourceSheet)
        return;
    if (!print && m_kind != ViewKind::Gantt)
        return;
    ExportSource source;
    // The rows as the view shows them (filters, find and sort; collapsed
    // summaries opened), each labelled: built again on a worker thread.
    chart::ViewState view = m_view;
    if (m_kind == ViewKind::TaskSheet)
        view.flags.hideCompleted = false;
    const QLocale locale;
    // The rows are built again from copies of the model, view and calendar, so the input can be
    // made on another thread while the plan changes.
    source.makeInput = [model = m_model, view, calendar = m_calendar, locale] {
        chart::RowContext context;
        context.calendar = &calendar;
        context.dateLabel = [locale](schedule::Day day) {
            return locale.toString(qdate(day), QStringLiteral("MMM d, yyyy")).toStdString();
        };
        return render::exportInputOf(*model, chart::buildRows(*model, view, context).rows);
    };
    // An unnamed plan takes its title from the file name without its extension.
    source.title = m_project->name.empty() ? QFileInfo(m_filePath).completeBaseName().toStdString()
                                           : m_project->name;
    if (m_project->calendar)
        source.calendar = m_calendar;
    // The total includes the completed tasks that Hide completed leaves out.
    source.totalRows = m_rows.rows.size() + m_rows.completedHidden;
    source.baselineShown
        = m_view.flags.baseline
          && std::any_of(m_model->tasks.begin(), m_model->tasks.end(),
                         [](const chart::ChartTask &task) { return task.baselineSpan; });
    source.tableOnly = m_kind == ViewKind::TaskSheet;
    ExportDialog::Abilities abilities;
    abilities.print = machineCanPrint();
    abilities.clipboard = QGuiApplication::clipboard() != nullptr;
    m_export = new ExportDialog(window(), m_session, m_telemetry,
                                print ? ExportDialog::Intent::Print : ExportDialog::Intent::Export,
                                std::move(source), m_exportOptions, abilities);
    connect(m_export, &ExportDialog::confirmed, this, &DocumentView::exported);
}

// Shows a find's matches; the resource sheet gives way to the Gantt, because it has no task rows.
void GanttView::showFinding(const chart::Finding &finding)
{
    if (m_kind == ViewKind::ResourceSheet)
        setViewKind(ViewKind::Gantt);
    m_view.finding = finding;
    rebuildRows();
    Q_EMIT stateChanged();
}

void GanttView::clearMessages()
{
    m_info = {};
    m_infoVersion.reset();
    m_resources->model().clearError();
    if (!m_error.isEmpty())
        setError({});
}

// The Changes page has no selection, so it always counts zero.
int GanttView::selectionCount() const
{
    if (m_kind == ViewKind::ResourceSheet)
        return m_resources->selectionCount();
    if (m_kind == ViewKind::Changes)
        return 0;
    return static_cast<int>(selectedUids().size());
}

// Checks the topmost selected task for a constraint.
bool GanttView::firstSelectedHasConstraint() const
{
    const auto uids = selectedUids();
    if (uids.empty() || !m_model)
        return false;
    const chart::ChartTask *task = m_model->row(uids.front());
    return task && task->task->constraintType.has_value();
}

// Insert adds a resource on the resource sheet, a task above the selection on the task pages, and
// nothing on the Changes page.
void GanttView::insert()
{
    if (m_kind == ViewKind::Changes)
        return;
    if (m_kind == ViewKind::ResourceSheet) {
        m_resources->addResource();
        return;
    }
    send(chart::insertTask(selectedUids()));
}

void GanttView::insertBelow(const std::string &uid)
{
    if (m_model)
        send(chart::insertBelow(*m_model, uid));
}

// Deletes the selection. When deletePrompt gives no prompt the edit goes at once; otherwise a
// confirmation asks first, and only one can be open.
void GanttView::remove()
{
    if (m_kind == ViewKind::ResourceSheet) {
        m_resources->removeSelected();
        return;
    }
    if (!m_model || m_kind == ViewKind::Changes || m_deleteQuestion)
        return;
    const std::vector<std::string> selected = selectedUids();
    const auto op = chart::deleteTasks(*m_model, selected);
    if (!op)
        return;
    const auto prompt = chart::deletePrompt(
        *m_model, selected, shortcutText(Command::Undo, currentPlatform()).toStdString());
    if (!prompt) {
        send(*op); // one task without subtasks goes at once
        return;
    }
    // The question holds the operation, made from the tasks selected now.
    m_deleteQuestion = confirmDelete(window(), q(prompt->title), q(prompt->text),
                                     [self = QPointer<GanttView>(this), deletion = *op] {
                                         if (self)
                                             self->send(deletion);
                                     });
}

// Gives the shown version's explanations, or null while they are being worked out.
std::shared_ptr<const PlanExplanations> GanttView::explanations()
{
    return analysis() ? m_analysis : nullptr;
}

// One selected task opens its details; several open the bulk change dialog, unless either dialog
// is already open.
void GanttView::details()
{
    if (m_kind == ViewKind::ResourceSheet || m_kind == ViewKind::Changes || !m_model)
        return;
    const std::vector<std::string> selected = selectedUids();
    if (selected.size() == 1) {
        openDetails(selected.front());
    } else if (selected.size() > 1 && !m_bulk && !m_details) {
        m_bulk = new BulkChangeDialog(window(), m_session, selected);
    }
}

// The details dialog asks the view for explanations and is told when they become ready; its
// request for fields opens the Columns dialog at the Fields tab.
void GanttView::openDetails(const std::string &uid)
{
    if (m_details || m_bulk || !m_model || !m_model->row(uid))
        return;
    m_details = new TaskDetailsDialog(window(), m_session, uid, [this] { return explanations(); });
    connect(this, &GanttView::explanationsReady, m_details, &TaskDetailsDialog::explanationsReady);
    connect(m_details, &TaskDetailsDialog::fieldsRequested, this,
            [this] { openColumnsDialog(true); });
}

void GanttView::shiftSelected(bool indent)
{
    if (m_kind == ViewKind::ResourceSheet || !m_model)
        return;
    // shiftTasks gives no edit when the selection cannot be moved in or out, and then nothing is
    // sent.
    if (const auto op = chart::shiftTasks(*m_model, selectedUids(), indent))
        send(*op);
}

void GanttView::indent()
{
    shiftSelected(true);
}

void GanttView::outdent()
{
    shiftSelected(false);
}

void GanttView::selectAll()
{
    if (m_kind == ViewKind::ResourceSheet || !m_model)
        return;
    m_grid->selectAll();
    syncSelection();
    refreshStatus();
    Q_EMIT stateChanged();
}

void GanttView::find()
{
    m_bar->search()->setFocus();
    m_bar->search()->selectAll();
}

void GanttView::clearConstraint()
{
    if (m_kind == ViewKind::ResourceSheet || !m_model)
        return;
    if (const auto op = chart::clearConstraints(*m_model, selectedUids()))
        send(*op);
}

// Returns whether an editor was open. Its edit is sent here at once instead of waiting for the
// queued call, which then finds the queue empty.
bool GanttView::commitTyping()
{
    // The editor is closed by the time the commit is sent, so the plan may
    // change under the grid now: the command that asked runs on the typed value.
    const bool wasTyping = m_grid->commitOpenEditor() || m_resources->commitTyping();
    sendPendingEdits();
    return wasTyping;
}

bool GanttView::isInGrid(const QWidget *widget) const
{
    return widget && (widget == m_gridPane || m_gridPane->isAncestorOf(widget));
}

void GanttView::savePref(const QString &key, const QString &value)
{
    launch(m_session.setPreference(key, value), &m_session);
}

// Reads the five grid preferences one at a time, leaving any that is not saved unset, then shows
// the rows with the pane to be sized anew. The view may be destroyed while a read is awaited, so
// it is checked after each one.
QCoro::Task<> GanttView::loadPrefs()
{
    QPointer<GanttView> self(this);
    const QString keys[]
        = {kWidthsKey, QStringLiteral("gridHiddenColumns"), QStringLiteral("gridSeenColumns"),
           QStringLiteral("gridColumnOrder"), kPaneKey};
    std::optional<std::string> values[5];
    for (int i = 0; i < 5; ++i) {
        const std::optional<QString> read = co_await m_session.preference(keys[i]);
        if (!self)
            co_return;
        if (read)
            values[i] = read->toStdString();
    }
    m_prefs.widths = values[0];
    m_prefs.hidden = values[1];
    m_prefs.seen = values[2];
    m_prefs.order = values[3];
    m_prefs.paneWidth = values[4];
    m_paneSized = false;
    showRows();
}

void GanttView::exportCsv()
{
    writeCsv();
}

// Exports the Changes page's changes, or the task table on any other page, and reports the file
// name or an error. A result with neither an error nor a file name shows nothing.
QCoro::Task<> GanttView::writeCsv()
{
    QPointer<GanttView> self(this);
    if (m_kind == ViewKind::Changes) {
        const session::DocumentSession::Export written = co_await m_session.exportChanges();
        if (!self)
            co_return;
        // A failed changes export shows a fixed message; the task table's own error text is shown
        // as given.
        if (!written.error.isEmpty())
            setError(tr("The changes could not be exported. Try again."));
        else if (!written.fileName.isEmpty())
            Q_EMIT this->exported(tr("Exported %1").arg(written.fileName));
        co_return;
    }
    const session::DocumentSession::Export exported = co_await m_session.exportTaskTable();
    if (!self)
        co_return;
    if (!exported.error.isEmpty())
        setError(exported.error);
    else if (!exported.fileName.isEmpty())
        Q_EMIT this->exported(tr("Exported %1").arg(exported.fileName));
}

} // namespace vs::ui
