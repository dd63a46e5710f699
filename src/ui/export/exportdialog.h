#pragma once

#include "ui/frame/dialogpanel.h"

#include "render/chart_rows.h"
#include "render/layout.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QPrinter;
class QWidget;

namespace vs::session {
class DocumentSession;
class Telemetry;
} // namespace vs::session

namespace vs::ui {

// What the dialog exports: the rows the view shows, made ready off the GUI
// thread when the dialog opens, and what the pages say about the plan.
struct ExportSource
{
    // Builds the renderer's rows and links; runs on a worker thread.
    std::function<render::ExportInput()> makeInput;
    std::string title;
    std::optional<schedule::WorkCalendar> calendar;
    std::size_t totalRows = 0;  // without the hide-completed filter
    bool baselineShown = false; // baselines on and present: said to be left out
    bool tableOnly = false;     // the task sheet starts at "Table only"
};

// The export and print dialog: the options, a preview of the first page drawn
// by the renderer that makes the files, the summary sentence, and the actions
// (a PDF, a picture, the picture on the clipboard, printing). Layouts and
// files are made on the worker pool; while an action runs the dialog stays.
class ExportDialog : public QObject
{
    Q_OBJECT

public:
    enum class Intent { Export, Print };
    struct Abilities
    {
        bool print = false;     // the machine has a printer
        bool clipboard = false; // the clipboard takes pictures
    };

    // `options` are the view's: they outlive the dialog and are kept as the
    // user leaves them.
    ExportDialog(QWidget *window,
                 session::DocumentSession &session,
                 session::Telemetry &telemetry,
                 Intent intent,
                 ExportSource source,
                 render::ExportOptions &options,
                 Abilities abilities);
    ~ExportDialog() override;

    DialogPanel *panel() const { return m_panel; }
    // The plan laid out for the current choices, or none while it is made.
    const render::LayoutPlan *plan() const { return m_plan.get(); }
    QString summary() const;

    // The actions, as their buttons run them.
    QCoro::Task<> exportFile();
    QCoro::Task<> copyPicture();
    QCoro::Task<> print();
    // Paints the laid-out pages on a printer (tests print to a PDF file).
    static bool printPages(const render::LayoutPlan &plan, QPrinter &printer);

Q_SIGNALS:
    // "Exported <name>" or "Copied the chart to the clipboard".
    void confirmed(const QString &text);
    void finished();

private:
    void build();
    void readControls();
    void refreshControls();
    QCoro::Task<> relayout();
    void setBusy(QPushButton *button, const QString &step);
    // The alert: its lead sentence, then the cause when there is one.
    void fail(const QString &lead, const QString &message);
    void close();
    render::ExportOptions currentOptions(bool forPrint) const;
    QCoro::Task<std::shared_ptr<const render::LayoutPlan>> layOutNow(bool forPrint);

    session::DocumentSession &m_session;
    session::Telemetry &m_telemetry;
    Intent m_intent;
    ExportSource m_source;
    render::ExportOptions &m_options;
    Abilities m_abilities;
    std::shared_ptr<const render::ExportInput> m_input;
    std::shared_ptr<const render::LayoutPlan> m_plan;
    quint64 m_layoutNumber = 0;
    bool m_busy = false;

    QPointer<DialogPanel> m_panel;
    QButtonGroup *m_format = nullptr;
    QWidget *m_pdfOptions = nullptr;
    QButtonGroup *m_content = nullptr;
    QComboBox *m_paper = nullptr;
    QButtonGroup *m_orientation = nullptr;
    QComboBox *m_margins = nullptr;
    QComboBox *m_pagesWide = nullptr;
    QWidget *m_pagesWideRow = nullptr;
    QWidget *m_chartOptions = nullptr;
    QComboBox *m_timescale = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QPushButton *m_wholePlan = nullptr;
    QCheckBox *m_showDates = nullptr;
    QCheckBox *m_showLinks = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_step = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_printButton = nullptr;
    QPushButton *m_primary = nullptr;
};

} // namespace vs::ui
