#pragma once

#include "ui/documentview.h"
#include "ui/edit/bulkchange.h"
#include "ui/edit/fieldmanager.h"
#include "ui/edit/planexplanations.h"
#include "ui/edit/taskdetails.h"
#include "ui/export/exportdialog.h"
#include "ui/gantt/taskgrid.h"
#include "ui/gantt/timeline.h"
#include "ui/gantt/viewbar.h"

#include "analysis/explain.h"
#include "analysis/explain_text.h"
#include "chart/columns.h"
#include "chart/interactions.h"
#include "chart/rows.h"
#include "model/project.h"
#include "render/layout.h"
#include "schedule/calendar.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QButtonGroup;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace vs::session {
class DocumentSession;
class Telemetry;
} // namespace vs::session

namespace vs::ui {

class ChangesView;
class ResourceSheetView;

// The task grid beside the chart (or the grid alone, as the task sheet) for
// the open document. Rows are rebuilt only when the plan or the view's
// settings change; every commit, drag and command becomes an edit of the
// session, and the view is rebuilt from the plan that comes back.
class GanttView : public DocumentView
{
    Q_OBJECT

public:
    static constexpr int kPaneSaveDelayMs = 180;
    static constexpr int kZoomStep = 15;
    static constexpr int kZoomMin = 20;
    static constexpr int kZoomMax = 300;

    GanttView(session::DocumentSession &session,
              session::Telemetry &telemetry,
              QWidget *parent = nullptr);
    ~GanttView() override;

    ViewKind viewKind() const override { return m_kind; }
    QWidget *barControls() override { return m_bar; }
    QWidget *statusWidget() override { return m_status; }
    QList<MenuEntry> viewMenuEntries() override;
    bool viewChanged() const override;
    int selectionCount() const override;
    bool firstSelectedHasConstraint() const override;
    QString errorMessage() const override;
    void clearMessages() override;

    void insert() override;
    void remove() override;
    void indent() override;
    void outdent() override;
    void details() override;
    InfoMessage infoMessage() const override;
    void showInformation(const QString &text) override;
    void selectAll() override;
    void find() override;
    void clearConstraint() override;
    void exportCsv() override;
    void showFinding(const chart::Finding &finding) override;
    void openExport(bool print) override;
    // The export dialog while it is open.
    ExportDialog *exportDialog() const;
    // The export choices, kept while the view lives.
    const render::ExportOptions &exportOptions() const { return m_exportOptions; }
    bool commitTyping() override;
    bool isInGrid(const QWidget *widget) const override;

    void setViewKind(ViewKind kind);
    void setScale(chart::ScaleKind scale);
    chart::ScaleKind scale() const { return m_scale; }
    int columnWidth() const;
    void zoomIn();
    void zoomOut();
    QString statusText() const;

    TaskGrid *grid() const { return m_grid; }
    ResourceSheetView *resourceSheet() const { return m_resources; }
    ChangesView *changesView() const { return m_changes; }
    Timeline *timeline() const { return m_timeline; }
    const chart::Rows &rows() const { return m_rows; }
    // The uids of the selected rows, in row order.
    std::vector<std::string> selectedUids() const;
    // The edit dialogs while they are open.
    TaskDetailsDialog *detailsDialog() const { return m_details; }
    BulkChangeDialog *bulkDialog() const { return m_bulk; }
    DialogPanel *deleteQuestion() const { return m_deleteQuestion; }
    // What the Fields tab offers: a local file's terms until a workspace
    // project brings its own.
    void setFieldManagerTerms(FieldManagerTerms terms) { m_fieldTerms = std::move(terms); }
    // The explanations of the plan shown, or none while they are worked out
    // (`explanationsReady` follows).
    std::shared_ptr<const PlanExplanations> explanations();

Q_SIGNALS:
    void explanationsReady();

private:
    void onSessionChanged();
    void onComparisonChanged();
    // The plan's chart model, or while a comparison is loaded the same with the
    // other version's dates as its baseline bars.
    chart::ChartModelPtr comparedModel(const chart::ChartModelPtr &model) const;
    void rebuildRows();
    // Whether the workspace supplies epics for the open project.
    bool epicsShown() const;
    void insertBelow(const std::string &uid);
    void shiftSelected(bool indent);
    // The grid's selection handed to the chart, with the task path it rings.
    void syncSelection();
    void updateTaskPath();
    using Analysed = PlanExplanations;
    // The shown version's, or none while it is being worked out: off the GUI
    // thread, since a large plan takes a quarter of a second.
    const Analysed *analysis();
    QString shortReason(const std::string &uid);
    void labelRow(const chart::ChartRow &row);
    // The cell with the keyboard focus, by task uid and column id.
    std::pair<std::string, std::string> currentCell() const;
    void showRows(std::optional<std::pair<std::string, std::string>> current = std::nullopt);
    void applyColumns();
    void refreshStatus();
    void send(const edit::EditOp &op);
    // The notes on a typed or dragged date: a day that is not working, a
    // predecessor that holds the task later.
    void noteDateEdit(const edit::EditOp &op, const model::ProjectPtr &before);
    void openDetails(const std::string &uid);
    // Cell commits and row drops wait for the editor or the drag to end.
    void sendPendingEdits();
    bool commitCell(const chart::ChartRow &row, const std::string &column, const QString &text);
    void onBarDragged(const std::string &uid, chart::BarDrag drag, int steps);
    void onLinkDrawn(const std::string &from,
                     chart::BarEnd fromEnd,
                     const std::string &to,
                     chart::BarEnd toEnd);
    void onLinkRemove(const std::string &linkId);
    void onRowClicked(const std::string &uid, Qt::KeyboardModifiers modifiers);
    void selectUids(const std::vector<std::string> &uids, bool scroll);
    void focusTask(const std::string &uid, bool isNew);
    void setError(const QString &message);
    void savePref(const QString &key, const QString &value);
    QCoro::Task<> loadPrefs();
    QCoro::Task<> writeCsv();
    void buildBar();
    void buildStatus();
    void fillFilterMenu();
    // "Columns and fields"; `addField` opens it on the Fields tab's form.
    void openColumnsDialog(bool addField = false);
    void applyColumnPrefs(const std::vector<chart::PrefChange> &changes);
    void openColumnFilter(int section, const QPoint &at);
    void filterChanged(const QString &kind);
    void updateZoomReadout();

    session::DocumentSession &m_session;
    session::Telemetry &m_telemetry;

    ViewKind m_kind = ViewKind::Gantt;
    model::ProjectPtr m_project;
    model::ProjectPtr m_openedProject;          // which document the view shows
    std::shared_ptr<const Analysed> m_analysis; // perhaps of an earlier version
    model::ProjectPtr m_analysing;              // the version being worked out
    QFutureWatcher<std::shared_ptr<const Analysed>> *m_analysisDone = nullptr;
    std::unordered_map<std::string, analysis::TaskRole> m_roles;
    QString m_filePath;
    chart::ChartModelPtr m_model;
    schedule::WorkCalendar m_calendar;
    chart::ViewState m_view;
    chart::Rows m_rows;
    chart::RowContext m_rowContext;
    std::vector<const chart::ChartRow *> m_visible;
    chart::ColumnSet m_columns;
    chart::ColumnPrefs m_prefs;
    chart::ScaleKind m_scale = chart::ScaleKind::Week;
    std::optional<int> m_zoom;
    QString m_error;
    // The information line and the version of the plan it is about.
    InfoMessage m_info;
    model::ProjectPtr m_infoVersion;
    QPointer<TaskDetailsDialog> m_details;
    QPointer<BulkChangeDialog> m_bulk;
    QPointer<DialogPanel> m_deleteQuestion;
    FieldManagerTerms m_fieldTerms = localFileFields();
    std::deque<edit::EditOp> m_pendingEdits;
    bool m_applyingColumns = false;
    bool m_paneSized = false;

    QStackedWidget *m_stack = nullptr;
    ResourceSheetView *m_resources = nullptr;
    ChangesView *m_changes = nullptr;
    bool m_comparing = false;             // a comparison is loaded
    bool m_baselineForComparison = false; // it switched the baseline bars on
    QSplitter *m_splitter = nullptr;
    QWidget *m_gridPane = nullptr;
    QLineEdit *m_addTask = nullptr;
    std::optional<std::string> m_addedUid; // a task the "Add a task" row just added
    TaskGrid *m_grid = nullptr;
    Timeline *m_timeline = nullptr;
    QTimer m_paneTimer;
    QPointer<QMenu> m_columnFilter;    // the open "Filter <header>" pop-over
    QPointer<QDialog> m_columnsDialog; // "Columns and fields", while open
    QPointer<ExportDialog> m_export;
    render::ExportOptions m_exportOptions; // kept as the user leaves them

    // The frame may lay these out elsewhere; they go with the view either way.
    QPointer<ViewBar> m_bar;

    QPointer<QWidget> m_status;
    QLabel *m_statusLine = nullptr;
    QLabel *m_legend = nullptr;
};

} // namespace vs::ui
