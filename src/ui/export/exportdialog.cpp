/*
 * Lets the user export the plan as PDF pages or a PNG picture, copy the picture, or print it, with
 * a live preview. `build` makes the controls from the caller's `render::ExportOptions`. Each
 * change copies the controls back into those options, refreshes which controls are visible and
 * enabled, and starts `relayout`. `relayout` lays the plan out on the worker pool and paints page
 * one as the preview; a counter lets only the newest layout land. The export, copy and print
 * coroutines each lay out again, make their output off the GUI thread, then record telemetry, emit
 * `confirmed` and close. `m_busy` locks the controls while they run, and a `QPointer` to the
 * dialog is checked after every `co_await` because the panel owns the dialog and may go first.
 */
#include "ui/export/exportdialog.h"

#include "ui/frame/dialogpanel.h"
#include "ui/frame/launch.h"

#include "host/workers.h"
#include "model/dates.h"
#include "qtrender/picture.h"
#include "render/forms.h"
#include "session/documentsession.h"
#include "session/seams.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "vs_config.h"

#include <cmath>

namespace vs::ui {

namespace {

// The preview label is fixed at 360 by 260, and `relayout` scales the first page to fit inside
// that box.
constexpr int kPanelWidth = 760;
constexpr int kPreviewWidth = 360;
constexpr int kPreviewHeight = 260;
// Pages are printed as pictures at this resolution.
constexpr double kPrintDotsPerInch = 200;

// Shorthand for `QString::fromStdString`, which reads the bytes as UTF-8.
QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Radio buttons named "vs-export-<name>-<id>".
QButtonGroup *choice(QWidget *parent,
                     QHBoxLayout *row,
                     const QString &name,
                     const QList<std::pair<QString, int>> &options,
                     int checked)
{
    // Each option's id becomes its group id, so `checkedId()` later returns that id. Only the
    // button whose id equals `checked` starts checked, and none does if no id matches.
    auto *group = new QButtonGroup(parent);
    for (const auto &[label, id] : options) {
        auto *button = new QRadioButton(label, parent);
        button->setObjectName(QStringLiteral("vs-export-%1-%2").arg(name).arg(id));
        button->setChecked(id == checked);
        group->addButton(button, id);
        row->addWidget(button);
    }
    row->addStretch(1);
    return group;
}

// Hands the row's zero-margin layout back through the reference, so `build` can reuse one `row`
// variable for each row in turn.
QWidget *rowOf(QWidget *parent, QHBoxLayout *&layout)
{
    auto *row = new QWidget(parent);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    return row;
}

// Taken on the GUI thread just before the worker runs, and passed to `render::toPdf` as the file's
// creation time.
render::CreationTime createdNow()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {now.date().year(), now.date().month(),  now.date().day(),
            now.time().hour(), now.time().minute(), now.time().second()};
}

} // namespace

// Writes today and the view's suggestions into the caller's options, builds and opens the panel,
// and starts the first layout. In Print intent, picture output is forced off.
ExportDialog::ExportDialog(QWidget *window,
                           session::DocumentSession &session,
                           session::Telemetry &telemetry,
                           Intent intent,
                           ExportSource source,
                           render::ExportOptions &options,
                           Abilities abilities)
    : m_session(session)
    , m_telemetry(telemetry)
    , m_intent(intent)
    , m_source(std::move(source))
    , m_options(options)
    , m_abilities(abilities)
{
    // Every opening starts from today, with the content the view suggests.
    const QDate today = QDate::currentDate();
    // Counts days since 1970-01-01 as a difference of Julian days, so 1970-01-02 gives 1.
    m_options.today = today.toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    m_options.tableOnly = m_source.tableOnly;
    if (m_intent == Intent::Print)
        m_options.picture = false;
    m_options.title = m_source.title;
    m_options.calendar = m_source.calendar;
    m_options.totalRows = m_source.totalRows;
    m_options.baselinesShown = m_source.baselineShown;
    m_options.siteAddress = VS_SITE_ORIGIN;
    m_panel = new DialogPanel(
        window, m_intent == Intent::Print ? tr("Print") : tr("Export the chart"), kPanelWidth);
    m_panel->setObjectName(QStringLiteral("vs-dialog-export"));
    // The dialog lives as long as its panel: work that ends after the window
    // went finds nothing to touch.
    setParent(m_panel);
    build();
    // Dismissal is ignored while work runs, so the panel cannot close under an export or print
    // that is still in progress.
    connect(m_panel, &DialogPanel::dismissRequested, this, [this] {
        if (!m_busy)
            close();
    });
    m_panel->open();
    // The first layout fills the summary and the preview, and enables the action buttons.
    launch(relayout(), this);
}

ExportDialog::~ExportDialog() = default;

// Makes the option controls on the left and the preview and summary on the right. Below them come
// the error line, the step label and the buttons, and the change handlers are wired last.
void ExportDialog::build()
{
    auto *body = new QWidget(m_panel->panel());
    auto *columns = new QHBoxLayout(body);
    auto *form = new QVBoxLayout;
    columns->addLayout(form, 1);
    QHBoxLayout *row = nullptr;

    // The format choice exists only for Export. In Print, `m_format` stays unset, and
    // `readControls` and the wiring loop skip it.
    if (m_intent == Intent::Export) {
        QWidget *formatRow = rowOf(body, row);
        row->addWidget(new QLabel(tr("Format"), formatRow));
        m_format
            = choice(formatRow, row, QStringLiteral("format"),
                     {{tr("PDF pages"), 0}, {tr("Picture (PNG)"), 1}}, m_options.picture ? 1 : 0);
        form->addWidget(formatRow);
    }

    // Groups every page setting, so `refreshControls` can hide them all at once for a picture.
    m_pdfOptions = new QWidget(body);
    auto *pdf = new QVBoxLayout(m_pdfOptions);
    pdf->setContentsMargins(0, 0, 0, 0);
    QWidget *contentRow = rowOf(m_pdfOptions, row);
    row->addWidget(new QLabel(tr("Include"), contentRow));
    m_content
        = choice(contentRow, row, QStringLiteral("content"),
                 {{tr("Chart and table"), 0}, {tr("Table only"), 1}}, m_options.tableOnly ? 1 : 0);
    pdf->addWidget(contentRow);
    QWidget *paperRow = rowOf(m_pdfOptions, row);
    row->addWidget(new QLabel(tr("Paper"), paperRow));
    m_paper = new QComboBox(paperRow);
    m_paper->setObjectName(QStringLiteral("vs-export-paper"));
    for (const char *paper : {"A4", "A3", "Letter", "Tabloid"})
        m_paper->addItem(QString::fromLatin1(paper), QString::fromLatin1(paper));
    // `findData` gives -1 for a paper not in the list, so any unknown stored value falls back to
    // the first item, A4.
    m_paper->setCurrentIndex(std::max(0, m_paper->findData(q(m_options.paper))));
    row->addWidget(m_paper);
    row->addStretch(1);
    pdf->addWidget(paperRow);
    QWidget *orientationRow = rowOf(m_pdfOptions, row);
    row->addWidget(new QLabel(tr("Orientation"), orientationRow));
    m_orientation = choice(orientationRow, row, QStringLiteral("orientation"),
                           {{tr("Landscape"), 0}, {tr("Portrait"), 1}}, m_options.portrait ? 1 : 0);
    pdf->addWidget(orientationRow);
    QWidget *marginsRow = rowOf(m_pdfOptions, row);
    row->addWidget(new QLabel(tr("Margins"), marginsRow));
    m_margins = new QComboBox(marginsRow);
    m_margins->setObjectName(QStringLiteral("vs-export-margins"));
    m_margins->addItem(tr("Narrow"), QStringLiteral("narrow"));
    m_margins->addItem(tr("Normal"), QStringLiteral("normal"));
    m_margins->addItem(tr("Wide"), QStringLiteral("wide"));
    m_margins->setCurrentIndex(std::max(0, m_margins->findData(q(m_options.margins))));
    row->addWidget(m_margins);
    row->addStretch(1);
    pdf->addWidget(marginsRow);
    m_pagesWideRow = rowOf(m_pdfOptions, row);
    row->addWidget(new QLabel(tr("Fit the timeline to"), m_pagesWideRow));
    m_pagesWide = new QComboBox(m_pagesWideRow);
    m_pagesWide->setObjectName(QStringLiteral("vs-export-pagesWide"));
    m_pagesWide->addItem(tr("1 page wide"), 1);
    for (int n = 2; n <= 6; ++n)
        m_pagesWide->addItem(tr("%1 pages wide").arg(n), n);
    // Maps page counts to indices: 3 pages gives index 2. A stored 0 or 9 is clamped to index 0 or
    // 5, that is 1 or 6 pages wide.
    m_pagesWide->setCurrentIndex(
        std::clamp(static_cast<int>(std::lround(m_options.pagesWide)) - 1, 0, 5));
    row->addWidget(m_pagesWide);
    row->addStretch(1);
    pdf->addWidget(m_pagesWideRow);
    form->addWidget(m_pdfOptions);

    m_chartOptions = new QWidget(body);
    auto *chart = new QVBoxLayout(m_chartOptions);
    chart->setContentsMargins(0, 0, 0, 0);
    QWidget *scaleRow = rowOf(m_chartOptions, row);
    row->addWidget(new QLabel(tr("Timescale"), scaleRow));
    m_timescale = new QComboBox(scaleRow);
    m_timescale->setObjectName(QStringLiteral("vs-export-timescale"));
    m_timescale->addItem(tr("Automatic"), QStringLiteral("auto"));
    m_timescale->addItem(tr("Days"), QStringLiteral("day"));
    m_timescale->addItem(tr("Weeks"), QStringLiteral("week"));
    m_timescale->addItem(tr("Months"), QStringLiteral("month"));
    // An unknown timescale falls back to Automatic, the first item.
    m_timescale->setCurrentIndex(std::max(0, m_timescale->findData(q(m_options.timescale))));
    row->addWidget(m_timescale);
    row->addStretch(1);
    chart->addWidget(scaleRow);
    QWidget *datesRow = rowOf(m_chartOptions, row);
    row->addWidget(new QLabel(tr("Dates"), datesRow));
    // The fields start from the stored text, but `readControls` keeps only text that reads as a
    // day.
    m_from = new QLineEdit(q(m_options.from), datesRow);
    m_from->setPlaceholderText(tr("From"));
    m_to = new QLineEdit(q(m_options.to), datesRow);
    m_to->setPlaceholderText(tr("To"));
    row->addWidget(m_from);
    row->addWidget(new QLabel(tr("to"), datesRow));
    row->addWidget(m_to);
    // The button is flat and never becomes the default button. It shows only while a date is
    // typed.
    m_wholePlan = new QPushButton(tr("Use the whole plan"), datesRow);
    m_wholePlan->setFlat(true);
    m_wholePlan->setAutoDefault(false);
    row->addWidget(m_wholePlan);
    chart->addWidget(datesRow);
    m_showDates = new QCheckBox(tr("Duration, start and finish"), m_chartOptions);
    m_showDates->setChecked(m_options.showDates);
    m_showLinks = new QCheckBox(tr("Links between tasks"), m_chartOptions);
    m_showLinks->setChecked(m_options.showLinks);
    chart->addWidget(m_showDates);
    chart->addWidget(m_showLinks);
    form->addWidget(m_chartOptions);
    form->addStretch(1);

    auto *side = new QVBoxLayout;
    m_preview = new QLabel(body);
    m_preview->setObjectName(QStringLiteral("vs-export-preview"));
    m_preview->setFixedSize(kPreviewWidth, kPreviewHeight);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setStyleSheet(QStringLiteral("background: #f1f5f9"));
    side->addWidget(m_preview);
    m_summary = new QLabel(body);
    m_summary->setObjectName(QStringLiteral("vs-export-summary"));
    m_summary->setWordWrap(true);
    m_summary->setMaximumWidth(kPreviewWidth);
    side->addWidget(m_summary);
    side->addStretch(1);
    columns->addLayout(side);
    m_panel->body()->addWidget(body);

    // Stays hidden until `fail` shows it. Each action hides it again when it starts.
    m_error = new QLabel(m_panel->panel());
    m_error->setObjectName(QStringLiteral("vs-export-error"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #b91c1c"));
    m_error->hide();
    m_panel->body()->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    // Shows the running step beside the buttons, and is cleared by `setBusy(nullptr, {})`.
    m_step = new QLabel(m_panel->panel());
    m_step->setObjectName(QStringLiteral("vs-export-step"));
    buttons->addWidget(m_step);
    buttons->addStretch(1);
    // Buttons are added in call order, so the order of the calls below sets their left-to-right
    // order.
    const auto button = [&](const QString &text) {
        auto *made = new QPushButton(text, m_panel->panel());
        made->setAutoDefault(false);
        buttons->addWidget(made);
        return made;
    };
    m_cancel = button(tr("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &ExportDialog::close);
    // In Print intent, Save as PDF is `m_primary` but Print is the default button; in Export,
    // Export PDF is both.
    if (m_intent == Intent::Print) {
        // `refreshControls` touches `m_copy` only under Export intent, so leaving it null here is
        // expected.
        m_copy = nullptr;
        auto *savePdf = button(tr("Save as PDF"));
        connect(savePdf, &QPushButton::clicked, this, [this] { launch(exportFile(), this); });
        m_printButton = button(tr("Print"));
        m_printButton->setDefault(true);
        m_printButton->setProperty("autofocus", true);
        connect(m_printButton, &QPushButton::clicked, this, [this] { launch(print(), this); });
        m_primary = savePdf;
    } else {
        m_copy = button(tr("Copy picture"));
        connect(m_copy, &QPushButton::clicked, this, [this] { launch(copyPicture(), this); });
        m_printButton = button(tr("Print"));
        connect(m_printButton, &QPushButton::clicked, this, [this] { launch(print(), this); });
        m_primary = button(tr("Export PDF"));
        m_primary->setDefault(true);
        m_primary->setProperty("autofocus", true);
        connect(m_primary, &QPushButton::clicked, this, [this] { launch(exportFile(), this); });
    }
    m_panel->body()->addLayout(buttons);

    // Every choice lays the plan out again.
    const auto changed = [this] {
        // The options are read first, so the refreshed controls and the new layout both see the
        // new choice.
        readControls();
        refreshControls();
        launch(relayout(), this);
    };
    // The null check skips `m_format`, which does not exist in Print intent.
    for (QButtonGroup *group : {m_format, m_content, m_orientation})
        if (group)
            connect(group, &QButtonGroup::idClicked, this, changed);
    // `activated` fires only on a user choice, so the `setCurrentIndex` calls above do not start
    // layouts.
    for (QComboBox *box : {m_paper, m_margins, m_pagesWide, m_timescale})
        connect(box, &QComboBox::activated, this, changed);
    for (QLineEdit *date : {m_from, m_to})
        connect(date, &QLineEdit::editingFinished, this, changed);
    for (QCheckBox *box : {m_showDates, m_showLinks})
        connect(box, &QCheckBox::toggled, this, changed);
    // Clearing both fields makes `readControls` store empty dates, which leave the range open. The
    // refresh then hides this button again.
    connect(m_wholePlan, &QPushButton::clicked, this, [this, changed] {
        m_from->clear();
        m_to->clear();
        changed();
    });
    // No plan exists yet, so `usable` is false and the action buttons start disabled until the
    // first layout lands.
    refreshControls();
}

// Copies every control into the caller's options. A group id of 1 means picture, table only or
// portrait.
void ExportDialog::readControls()
{
    if (m_format)
        m_options.picture = m_format->checkedId() == 1;
    m_options.tableOnly = m_content->checkedId() == 1;
    m_options.paper = m_paper->currentData().toString().toStdString();
    m_options.portrait = m_orientation->checkedId() == 1;
    m_options.margins = m_margins->currentData().toString().toStdString();
    m_options.pagesWide = m_pagesWide->currentData().toInt();
    m_options.timescale = m_timescale->currentData().toString().toStdString();
    // What is not a date leaves that side open.
    const auto day = [](QLineEdit *field) {
        // Text that `readTypedDay` rejects becomes an empty string, so that side of the range
        // stays open.
        return model::readTypedDay(field->text().toStdString()).value_or(std::string());
    };
    m_options.from = day(m_from);
    m_options.to = day(m_to);
    m_options.showDates = m_showDates->isChecked();
    m_options.showLinks = m_showLinks->isChecked();
}

void ExportDialog::refreshControls()
{
    // A picture choice counts only in Export intent, because Print never makes pictures.
    const bool picture = m_options.picture && m_intent == Intent::Export;
    m_pdfOptions->setVisible(!picture);
    // The pages-wide row fits the timeline, so it is hidden when only the table is printed.
    m_pagesWideRow->setVisible(!m_options.tableOnly);
    m_chartOptions->setVisible(picture || !m_options.tableOnly);
    m_wholePlan->setVisible(!m_from->text().isEmpty() || !m_to->text().isEmpty());
    // The action buttons need no running work and a plan that exists and is not too large.
    const bool usable = !m_busy && m_plan && !m_plan->tooLarge;
    if (m_intent == Intent::Export) {
        m_copy->setVisible(picture && m_abilities.clipboard);
        m_printButton->setVisible(!picture && m_abilities.print);
        m_primary->setText(picture ? tr("Export picture") : tr("Export PDF"));
        m_copy->setEnabled(usable);
    } else {
        m_printButton->setEnabled(usable && m_abilities.print);
    }
    // In Export, Print is hidden rather than disabled when printing is unavailable. In Print
    // intent, the branch above also requires the print ability.
    if (m_intent == Intent::Export)
        m_printButton->setEnabled(usable);
    m_primary->setEnabled(usable);
    m_cancel->setEnabled(!m_busy);
    m_panel->setDismissable(!m_busy);
}

// Works on a copy, so printing never changes the stored options. Any print, and any layout in
// Print intent, gets PDF pages; `print` is set only for a real print.
render::ExportOptions ExportDialog::currentOptions(bool forPrint) const
{
    render::ExportOptions options = m_options;
    if (forPrint || m_intent == Intent::Print) {
        options.picture = false;
        options.print = forPrint;
    }
    return options;
}

// Builds the export input at most once per opening, then lays it out with the current options on
// the worker pool. It returns a null plan if the dialog went while the input was being made.
QCoro::Task<std::shared_ptr<const render::LayoutPlan>> ExportDialog::layOutNow(bool forPrint)
{
    QPointer<ExportDialog> self(this);
    // The rows are made once per opening, off the GUI thread.
    if (!m_input) {
        // Copies the maker, so the worker never reaches into `m_source`.
        const auto make = m_source.makeInput;
        const QFuture<std::shared_ptr<const render::ExportInput>> making
            = QtConcurrent::run(&host::workerPool(), [make] {
                  return std::make_shared<const render::ExportInput>(make());
              });
        auto input = co_await making;
        if (!self)
            co_return std::shared_ptr<const render::LayoutPlan>();
        // Two calls may both build the input while awaiting; the first to finish is kept.
        if (!m_input)
            m_input = std::move(input);
    }
    const std::shared_ptr<const render::ExportInput> input = m_input;
    const render::ExportOptions options = currentOptions(forPrint);
    const QFuture<std::shared_ptr<const render::LayoutPlan>> laying
        = QtConcurrent::run(&host::workerPool(), [input, options] {
              return std::make_shared<const render::LayoutPlan>(
                  render::layOut(input->rows, input->links, options));
          });
    auto plan = co_await laying;
    co_return plan;
}

QCoro::Task<> ExportDialog::relayout()
{
    QPointer<ExportDialog> self(this);
    // Each call takes a new number. If choices give 4 and then 5, the plan for 4 is dropped when
    // it arrives because the counter reads 5.
    const quint64 number = ++m_layoutNumber;
    auto plan = co_await layOutNow(false);
    if (!self || number != m_layoutNumber)
        co_return; // a newer choice wins
    m_plan = plan;
    // The summary is set even for a too-large plan, and the refresh then enables or disables the
    // buttons to match.
    m_summary->setText(q(render::summarySentence(*m_plan)));
    refreshControls();
    // Clearing first keeps a stale page from showing while the new one is painted, or when the
    // plan is too large.
    m_preview->clear();
    if (m_plan->tooLarge)
        co_return;
    // The first page, drawn by the renderer that makes the files.
    const double scale
        = std::min(kPreviewWidth / m_plan->pageWidth, kPreviewHeight / m_plan->pageHeight);
    const QFuture<QImage> painting = QtConcurrent::run(&host::workerPool(), [plan, scale] {
        auto image = qtrender::paintPage(*plan, 0, scale);
        // A paint failure yields a null image, which leaves the preview empty.
        return image ? std::move(image).value() : QImage();
    });
    const QImage preview = co_await painting;
    // The generation is checked again, because a newer choice may have started during painting.
    if (!self || number != m_layoutNumber)
        co_return;
    m_preview->setPixmap(QPixmap::fromImage(preview));
}

QString ExportDialog::summary() const
{
    return m_summary->text();
}

// A null button clears the busy state. The button is disabled after the refresh so that the
// refresh cannot leave it enabled.
void ExportDialog::setBusy(QPushButton *button, const QString &step)
{
    m_busy = button != nullptr;
    m_step->setText(step);
    refreshControls();
    if (button)
        button->setEnabled(false);
}

void ExportDialog::fail(const QString &lead, const QString &message)
{
    setBusy(nullptr, {});
    // Gives the lead alone when there is no message, otherwise the lead, a space and the message.
    m_error->setText(message.isEmpty() ? lead : lead + u' ' + message);
    m_error->show();
}

// Finishes the panel only if it still exists, and emits `finished` in every case.
void ExportDialog::close()
{
    if (m_panel)
        m_panel->finish();
    Q_EMIT finished();
}

// Makes the PDF or PNG bytes from a fresh layout, asks the session to write them under a suggested
// name, then reports and closes.
QCoro::Task<> ExportDialog::exportFile()
{
    QPointer<ExportDialog> self(this);
    if (m_busy || !m_plan || m_plan->tooLarge)
        co_return;
    m_error->hide();
    const bool picture = m_options.picture && m_intent == Intent::Export;
    setBusy(m_primary, picture ? tr("Drawing the picture") : tr("Building the PDF"));
    // Lays out again from the current options instead of using `m_plan`, which may trail a
    // relayout still running.
    auto plan = co_await layOutNow(false);
    if (!self)
        co_return;
    const render::CreationTime created = createdNow();
    struct Made
    {
        QByteArray bytes;
        QString error;
    };
    // Only the PNG path can report an error here; the PDF path always returns bytes.
    const QFuture<Made> making = QtConcurrent::run(&host::workerPool(), [plan, picture, created] {
        Made made;
        if (picture) {
            auto png = qtrender::pngBytes(*plan);
            if (!png)
                made.error = QString::fromStdString(png.error().message);
            else
                made.bytes = QByteArray::fromStdString(std::move(png).value());
        } else {
            made.bytes = QByteArray::fromStdString(render::toPdf(*plan, created));
        }
        return made;
    });
    const Made made = co_await making;
    if (!self)
        co_return;
    if (!made.error.isEmpty()) {
        fail(tr("The chart could not be exported."), made.error);
        co_return;
    }
    const QString extension = picture ? QStringLiteral("png") : QStringLiteral("pdf");
    // The suggested name is the session's base name plus ".png" or ".pdf".
    const QString suggested = m_session.exportBaseName() + u'.' + extension;
    const session::DocumentSession::Export written
        = co_await m_session.writeExport(made.bytes, suggested, extension);
    if (!self)
        co_return;
    if (!written.error.isEmpty()) {
        fail(tr("The chart could not be exported."), written.error);
        co_return;
    }
    setBusy(nullptr, {});
    // Busy is already cleared, so a cancelled save leaves the panel open and usable.
    if (written.fileName.isEmpty())
        co_return; // the user cancelled the save dialog
    const session::DocumentState &state = m_session.state();
    // `kind` is empty unless a document is open. A picture always counts as one page.
    m_telemetry.track(QStringLiteral("schedule_chart_exported"),
                      {{QStringLiteral("kind"),
                        state.status == session::Status::Open ? state.doc->kind.kind : QString()},
                       {QStringLiteral("format"), extension},
                       {QStringLiteral("pages"), picture ? 1 : plan->pageCount},
                       {QStringLiteral("tasks"), qulonglong(plan->rowCount)}});
    Q_EMIT confirmed(tr("Exported %1").arg(written.fileName));
    close();
}

// Paints the whole picture, not a page, and puts it on the clipboard. A missing clipboard fails
// with the lead sentence alone.
QCoro::Task<> ExportDialog::copyPicture()
{
    QPointer<ExportDialog> self(this);
    if (m_busy || !m_plan || m_plan->tooLarge)
        co_return;
    m_error->hide();
    setBusy(m_copy, tr("Drawing the picture"));
    auto plan = co_await layOutNow(false);
    if (!self)
        co_return;
    struct Painted
    {
        QImage image;
        QString error;
    };
    const QFuture<Painted> painting = QtConcurrent::run(&host::workerPool(), [plan] {
        auto image = qtrender::paintPicture(*plan);
        return image ? Painted{std::move(image).value(), {}}
                     : Painted{{}, QString::fromStdString(image.error().message)};
    });
    const Painted painted = co_await painting;
    if (!self)
        co_return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!painted.error.isEmpty() || !clipboard) {
        fail(tr("The chart could not be exported."), painted.error);
        co_return;
    }
    clipboard->setImage(painted.image);
    setBusy(nullptr, {});
    const session::DocumentState &state = m_session.state();
    m_telemetry.track(QStringLiteral("schedule_chart_copied"),
                      {{QStringLiteral("kind"),
                        state.status == session::Status::Open ? state.doc->kind.kind : QString()},
                       {QStringLiteral("tasks"), qulonglong(plan->rowCount)}});
    Q_EMIT confirmed(tr("Copied the chart to the clipboard"));
    close();
}

// Makes each printed sheet exactly one plan page, in points, with no margins, so each painted
// image fills its sheet.
bool ExportDialog::printPages(const render::LayoutPlan &plan, QPrinter &printer)
{
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    printer.setPageSize(QPageSize(QSizeF(plan.pageWidth, plan.pageHeight), QPageSize::Point,
                                  QString(), QPageSize::ExactMatch));
    // Portrait keeps the width and height as given, so a landscape plan page keeps its landscape
    // size.
    printer.setPageOrientation(QPageLayout::Portrait); // the size already says which way
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // 200 / 72 ≈ 2.78 pixels per point, so an 842-point-wide page becomes an image about 2339
    // pixels wide.
    const double pixelsPerPoint = kPrintDotsPerInch / 72.0;
    for (int page = 0; page < plan.pageCount; ++page) {
        // A new sheet is started before every page except the first; any failure stops printing
        // and returns false.
        if (page > 0 && !printer.newPage())
            return false;
        auto image = qtrender::paintPage(plan, page, pixelsPerPoint);
        if (!image)
            return false;
        // The image is stretched to the painter's viewport, which covers the whole sheet.
        painter.drawImage(painter.viewport(), *image);
    }
    return painter.end();
}

// Needs the print ability, and lays out with the print flag set before showing the system print
// dialog.
QCoro::Task<> ExportDialog::print()
{
    QPointer<ExportDialog> self(this);
    if (m_busy || !m_plan || m_plan->tooLarge || !m_abilities.print)
        co_return;
    m_error->hide();
    setBusy(m_printButton, tr("Opening the print dialog"));
    auto plan = co_await layOutNow(true);
    if (!self)
        co_return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(q(plan->title));
    // `exec` runs a nested event loop, and the dialog may be destroyed during it, hence the check
    // that follows.
    QPrintDialog dialog(&printer, m_panel);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (!self)
        co_return;
    // Busy is cleared whether or not the user accepted, so a rejected print dialog leaves the
    // panel usable.
    setBusy(nullptr, {});
    if (!accepted)
        co_return;
    if (!printPages(*plan, printer)) {
        // Any failure while printing pages is reported with this one sentence.
        fail(tr("The print dialog could not be opened."), {});
        co_return;
    }
    const session::DocumentState &state = m_session.state();
    m_telemetry.track(QStringLiteral("schedule_print_opened"),
                      {{QStringLiteral("kind"),
                        state.status == session::Status::Open ? state.doc->kind.kind : QString()},
                       {QStringLiteral("content"),
                        plan->tableOnly ? QStringLiteral("table") : QStringLiteral("chart")},
                       {QStringLiteral("pages"), plan->pageCount},
                       {QStringLiteral("tasks"), qulonglong(plan->rowCount)}});
    // The panel closes only after the pages were printed and the event was recorded.
    close();
}

} // namespace vs::ui
