/*
 * Shows the optimizer panel as one of three views picked from the session's optimizing status: a
 * focus choice when idle or after a failure, a progress note while running, and the finished
 * result. Every redraw goes through refresh, which the constructor calls once and the session's
 * optimizingChanged signal calls again, so buttons here only ask the session to act and the view
 * follows its status. The chosen focus lives in m_focus across redraws. The panel is opened once
 * at construction and finished on destruction if it still exists.
 */
#include "ui/quality/optimizerdialog.h"
#include "ui/words.h"

#include "session/optimizer.h"
#include "ui/frame/dialogpanel.h"
#include "ui/frame/launch.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vs::ui {
namespace {

using Status = session::DocumentSession::Optimizing::Status;

// Style sheet shared by the secondary, explanatory paragraphs of every view.
constexpr auto kMuted = "color: #475569";

} // namespace

OptimizerDialog::OptimizerDialog(QWidget *window, session::DocumentSession &session)
    : QObject(window)
    , m_session(session)
    , m_panel(new DialogPanel(window, tr("Optimize with AI"), 520))
    , m_focus(session.optimizing().focus)
{
    m_panel->setObjectName(QStringLiteral("vs-dialog-optimizer"));
    connect(m_panel, &DialogPanel::dismissRequested, this, &OptimizerDialog::closed);
    // Each change of the run's status redraws the body; without this the dialog would stay on the
    // view it was opened with.
    connect(&m_session, &session::DocumentSession::optimizingChanged, this,
            &OptimizerDialog::refresh);
    refresh();
    m_panel->open();
}

OptimizerDialog::~OptimizerDialog()
{
    // The panel is held by a QPointer, so it is null here if it was destroyed first, and finish is
    // only called on a live panel.
    if (m_panel)
        m_panel->finish();
}

void OptimizerDialog::refresh()
{
    const auto &run = m_session.optimizing();
    // A button of the old content may be the one whose click brought us here.
    if (m_content) {
        // Hidden at once so the old view disappears now, while deleteLater leaves its destruction
        // to the event loop.
        m_content->hide();
        m_content->deleteLater();
    }
    // The button group belonged to the old content; only showChoice sets it again.
    m_focuses = nullptr;
    m_content = new QWidget(m_panel->panel());
    m_panel->body()->addWidget(m_content);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    // Idle and Failed share the choice view; Failed adds the error text and relabels the run
    // button.
    switch (run.status) {
    case Status::Idle:
    case Status::Failed: showChoice(run); break;
    case Status::Running: showRunning(run); break;
    case Status::Ready: showReady(run); break;
    }
}

void OptimizerDialog::showChoice(const session::DocumentSession::Optimizing &run)
{
    auto *layout = static_cast<QVBoxLayout *>(m_content->layout());
    // After a failure the focus that failed is the one offered again.
    if (run.status == Status::Failed || m_focus.isEmpty())
        m_focus = run.focus;
    layout->addWidget(paragraph(tr("Velmora's AI plan optimizer rewrites a copy of the plan you "
                                   "checked. The result opens as a new schedule, and this one is "
                                   "not changed."),
                                m_content));
    auto *legend = new QLabel(tr("Optimize for"), m_content);
    QFont bold = legend->font();
    bold.setBold(true);
    legend->setFont(bold);
    layout->addWidget(legend);
    m_focuses = new QButtonGroup(m_content);
    for (const session::OptimizerFocus &focus : session::optimizerFocuses()) {
        auto *option = new QRadioButton(focus.label, m_content);
        option->setObjectName(QStringLiteral("vs-optimizer-focus-") + focus.id);
        // A radio button is checked only when its id equals m_focus; if no id matches, no option
        // starts checked.
        option->setChecked(focus.id == m_focus);
        if (option->isChecked())
            option->setProperty("autofocus", true);
        // Only the button turning on records its id, so the unchecking of the previous option in
        // the group does not overwrite the new focus.
        connect(option, &QRadioButton::toggled, this, [this, id = focus.id](bool on) {
            if (on)
                m_focus = id;
        });
        m_focuses->addButton(option);
        layout->addWidget(option);
        layout->addWidget(paragraph(focus.hint, m_content, "color: #475569; margin-left: 22px"));
    }
    if (run.status == Status::Failed) {
        auto *error = paragraph(run.message, m_content, "color: #b91c1c");
        error->setObjectName(QStringLiteral("vs-optimizer-error"));
        layout->addWidget(error);
    }
    layout->addWidget(paragraph(tr("The health report's main findings go with the plan. Free, "
                                   "with the same daily limits as on the website."),
                                m_content, kMuted));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tr("Cancel"), m_content);
    cancel->setObjectName(QStringLiteral("vs-optimizer-close"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &OptimizerDialog::closed);
    buttons->addWidget(cancel);
    auto *go = new QPushButton(run.status == Status::Failed ? tr("Try again") : tr("Optimize"),
                               m_content);
    go->setObjectName(QStringLiteral("vs-optimizer-run"));
    go->setDefault(true);
    // Enabled from canOptimize at draw time; the state changes only when the view is redrawn.
    go->setEnabled(m_session.canOptimize());
    connect(go, &QPushButton::clicked, this,
            [this] { launch(m_session.optimizePlan(m_focus), this); });
    buttons->addWidget(go);
    layout->addLayout(buttons);
}

void OptimizerDialog::showRunning(const session::DocumentSession::Optimizing &run)
{
    auto *layout = static_cast<QVBoxLayout *>(m_content->layout());
    auto *title = paragraph(tr("Rewriting the plan: ") + session::focusLabel(run.focus), m_content);
    title->setObjectName(QStringLiteral("vs-optimizer-running"));
    layout->addWidget(title);
    layout->addWidget(
        paragraph(tr("Usually under a minute. A large plan can take a few."), m_content, kMuted));
    layout->addWidget(
        paragraph(tr("You can close this. It keeps going, and Optimize with AI shows the answer."),
                  m_content, kMuted));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(tr("Close"), m_content);
    close->setObjectName(QStringLiteral("vs-optimizer-close"));
    close->setProperty("autofocus", true);
    connect(close, &QPushButton::clicked, this, &OptimizerDialog::closed);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

void OptimizerDialog::showReady(const session::DocumentSession::Optimizing &run)
{
    auto *layout = static_cast<QVBoxLayout *>(m_content->layout());
    // The Ready view assumes the result carries a project; the count comes from its tasks, so 1
    // gives "a plan of 1 task" and 12 gives "a plan of 12 tasks".
    const std::size_t n = run.result.project->tasks.size();
    auto *title = paragraph(session::focusLabel(run.focus) + tr(": a plan of ") + QString::number(n)
                                + (n == 1 ? tr(" task") : tr(" tasks")) + tr(" is ready."),
                            m_content);
    title->setObjectName(QStringLiteral("vs-optimizer-ready"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    // The reasoning paragraph is skipped when it is absent or empty.
    if (run.result.reasoning && !run.result.reasoning->isEmpty()) {
        auto *reasoning = paragraph(*run.result.reasoning, m_content);
        reasoning->setObjectName(QStringLiteral("vs-optimizer-reasoning"));
        layout->addWidget(reasoning);
    }
    if (!run.result.warnings.isEmpty()) {
        auto *notes = new QLabel(tr("Notes from the optimizer"), m_content);
        notes->setFont(bold);
        layout->addWidget(notes);
        for (const QString &warning : run.result.warnings)
            layout->addWidget(paragraph(QStringLiteral("• ") + warning, m_content, kMuted));
    }
    layout->addWidget(paragraph(tr("It opens as a new unsaved schedule. Save it to keep it."),
                                m_content, kMuted));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *another = new QPushButton(tr("Try another focus"), m_content);
    another->setObjectName(QStringLiteral("vs-optimizer-another"));
    another->setAutoDefault(false);
    // Resetting the session's run is all this does; the view changes only if the session then
    // signals optimizingChanged.
    connect(another, &QPushButton::clicked, this, [this] { m_session.resetOptimizer(); });
    buttons->addWidget(another);
    auto *open = new QPushButton(tr("Open the optimized plan"), m_content);
    open->setObjectName(QStringLiteral("vs-optimizer-open"));
    open->setDefault(true);
    open->setProperty("autofocus", true);
    connect(open, &QPushButton::clicked, this,
            [this] { launch(m_session.openOptimizedPlan(), &m_session); });
    buttons->addWidget(open);
    layout->addLayout(buttons);
}

} // namespace vs::ui
