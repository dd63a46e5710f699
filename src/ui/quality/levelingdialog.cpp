/*
 * Drives the "Level resources" dialog. The constructor opens a DialogPanel on the window and
 * starts a leveling run, and each levelingChanged signal refreshes the panel's content from the
 * session's leveling status. Once results are ready, showReady lists the overbooked weeks and one
 * checkbox per proposed move, tracking the chosen task ids in m_chosen. apply hands those ids to
 * the session and reports the outcome through the applied and closed signals; every close path
 * emits closed, and the dialog does not delete itself.
 */
#include "ui/quality/levelingdialog.h"
#include "ui/words.h"

#include "level/moves.h"
#include "ui/frame/dialogpanel.h"
#include "ui/frame/launch.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vs::ui {
namespace {

using Status = session::DocumentSession::Leveling::Status;

} // namespace

// Parented to the window. levelingChanged is connected, and the panel is built and opened, before
// levelResources is launched, so the waiting view is shown and no status change from the run is
// missed.
LevelingDialog::LevelingDialog(QWidget *window, session::DocumentSession &session)
    : QObject(window)
    , m_session(session)
    , m_panel(new DialogPanel(window, tr("Level resources"), 560))
{
    m_panel->setObjectName(QStringLiteral("vs-dialog-leveling"));
    connect(m_panel, &DialogPanel::dismissRequested, this, &LevelingDialog::closed);
    connect(&m_session, &session::DocumentSession::levelingChanged, this, &LevelingDialog::refresh);
    refresh();
    m_panel->open();
    launch(m_session.levelResources(), this);
}

LevelingDialog::~LevelingDialog()
{
    if (m_panel)
        m_panel->finish();
}

void LevelingDialog::refresh()
{
    const auto &leveling = m_session.leveling();
    // Rebuilds only on the first call or when the status changes. Failed is rebuilt every time, so
    // a new failure message replaces the old one.
    if (!m_first && leveling.status == m_shown && leveling.status != Status::Failed)
        return;
    m_first = false;
    m_shown = leveling.status;
    // The checkbox pointers in m_boxes belong to the deleted content, so the list is cleared along
    // with it.
    delete m_content;
    m_boxes.clear();
    m_content = new QWidget(m_panel->panel());
    m_panel->body()->addWidget(m_content);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Each Close button goes into the shared button row and emits closed.
    const auto closeButton = [&](const QString &text) {
        auto *close = new QPushButton(text, m_content);
        close->setObjectName(QStringLiteral("vs-leveling-close"));
        connect(close, &QPushButton::clicked, this, &LevelingDialog::closed);
        buttons->addWidget(close);
        return close;
    };
    switch (leveling.status) {
    case Status::Idle:
    case Status::Running:
        layout->addWidget(paragraph(tr("Leveling resources on the checked plan"), m_content));
        layout->addWidget(paragraph(
            tr("Velmora's Resource Leveler runs on the copy uploaded for the health check."),
            m_content, "color: #475569"));
        // Idle and Running share one waiting view, and Close gets an "autofocus" dynamic property.
        closeButton(tr("Close"))->setProperty("autofocus", true);
        break;
    case Status::Failed: {
        auto *message = paragraph(leveling.message, m_content, "color: #b91c1c");
        message->setObjectName(QStringLiteral("vs-leveling-error"));
        layout->addWidget(message);
        closeButton(tr("Close"));
        auto *again = new QPushButton(tr("Try again"), m_content);
        again->setObjectName(QStringLiteral("vs-leveling-again"));
        // Try again starts a new run, whose result comes back through levelingChanged.
        connect(again, &QPushButton::clicked, this,
                [this] { launch(m_session.levelResources(), this); });
        buttons->addWidget(again);
        break;
    }
    // showReady builds its own button row, so the row made here is never added.
    case Status::Ready: showReady(leveling); return;
    }
    layout->addLayout(buttons);
}

void LevelingDialog::showReady(const session::DocumentSession::Leveling &leveling)
{
    auto *layout = static_cast<QVBoxLayout *>(m_content->layout());
    auto *buttons = new QHBoxLayout;
    // With no overbooked weeks, shows the nothing-to-level line. Otherwise shows a summary line
    // plus one line for each week that level::worstWeeks returns.
    if (leveling.weeks.empty()) {
        layout->addWidget(paragraph(q(level::kNothingToLevel), m_content));
    } else {
        auto *overbooked = paragraph(q(level::overbookedLine(leveling.weeks)), m_content);
        overbooked->setObjectName(QStringLiteral("vs-leveling-overbooked"));
        layout->addWidget(overbooked);
        for (const level::BookedWeek &week : level::worstWeeks(leveling.weeks))
            layout->addWidget(paragraph(q(level::weekLine(week)), m_content, "color: #475569"));
    }
    const model::Project &project = *m_session.state().doc->project();
    // Choices are reset on each build, so the list starts from the session's current moves.
    m_chosen.clear();
    m_cannot = 0;
    if (!leveling.moves.empty()) {
        m_chosenLine = paragraph({}, m_content);
        m_chosenLine->setObjectName(QStringLiteral("vs-leveling-chosen"));
        auto *head = new QHBoxLayout;
        head->addWidget(m_chosenLine, 1);
        auto *all = new QPushButton(tr("Choose all"), m_content);
        auto *none = new QPushButton(tr("Clear all"), m_content);
        all->setFlat(true);
        none->setFlat(true);
        head->addWidget(all);
        head->addWidget(none);
        layout->addLayout(head);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        for (const level::Move &move : leveling.moves) {
            // A move that cannot apply to the current project starts unchecked and disabled and is
            // counted in m_cannot. Its row shows why it cannot apply instead of the move's own
            // reason.
            const auto cannot = level::cannotApply(project, move);
            auto *row = new QWidget(list);
            auto *rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 2, 0, 2);
            auto *box = new QCheckBox(QString::fromStdString(move.taskTitle), row);
            box->setObjectName(QStringLiteral("vs-leveling-move-")
                               + QString::fromStdString(move.taskId));
            box->setEnabled(!cannot);
            box->setChecked(!cannot);
            if (cannot)
                ++m_cannot;
            else
                m_chosen.insert(move.taskId);
            // Every toggle, including those made by Choose all and Clear all, keeps m_chosen in
            // step with the boxes and updates the count line and the Apply button.
            connect(box, &QCheckBox::toggled, this, [this, id = move.taskId](bool on) {
                if (on)
                    m_chosen.insert(id);
                else
                    m_chosen.erase(id);
                updateChosen();
            });
            m_boxes.emplace_back(move.taskId, box);
            rowLayout->addWidget(box);
            rowLayout->addWidget(paragraph(QString::fromStdString(level::moveLine(move)), row,
                                           "color: #475569; margin-left: 22px"));
            rowLayout->addWidget(
                paragraph(cannot ? q(*cannot) + u'.' : QString::fromStdString(move.reason), row,
                          "color: #475569; margin-left: 22px"));
            rows->addWidget(row);
        }
        auto *scroll = new QScrollArea(m_content);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(list);
        // The move list scrolls once it is taller than 320 pixels.
        scroll->setMaximumHeight(320);
        layout->addWidget(scroll);
        connect(all, &QPushButton::clicked, this, [this] {
            // Only enabled boxes are checked, so moves that cannot apply stay out of m_chosen.
            for (auto &[id, box] : m_boxes)
                if (box->isEnabled())
                    box->setChecked(true);
        });
        connect(none, &QPushButton::clicked, this, [this] {
            // Clearing also touches disabled boxes, which are already unchecked.
            for (auto &[id, box] : m_boxes)
                box->setChecked(false);
        });
        layout->addWidget(paragraph(q(level::kMovesNote), m_content, "color: #475569"));
    } else if (!leveling.weeks.empty()) {
        layout->addWidget(paragraph(q(level::kNoMoveFound), m_content));
    }
    // Hidden until the session refuses an apply.
    m_changed = paragraph(q(level::kPlanChanged), m_content, "color: #b91c1c");
    m_changed->setObjectName(QStringLiteral("vs-leveling-changed"));
    m_changed->hide();
    layout->addWidget(m_changed);

    // When every move is blocked, or there are no moves, nothing can be applied and the button
    // reads Close. For example, 2 moves with m_cannot 2 gives Close, while 3 moves with 1 blocked
    // gives Cancel.
    const bool applicable = leveling.moves.size() > m_cannot;
    buttons->addStretch(1);
    auto *close = new QPushButton(applicable ? tr("Cancel") : tr("Close"), m_content);
    close->setObjectName(QStringLiteral("vs-leveling-close"));
    connect(close, &QPushButton::clicked, this, &LevelingDialog::closed);
    buttons->addWidget(close);
    // Apply exists only when there are moves. It is the default button, and updateChosen below
    // sets its label and enablement.
    if (!leveling.moves.empty()) {
        m_apply = new QPushButton(m_content);
        m_apply->setObjectName(QStringLiteral("vs-leveling-apply"));
        m_apply->setDefault(true);
        connect(m_apply, &QPushButton::clicked, this, &LevelingDialog::apply);
        buttons->addWidget(m_apply);
    }
    layout->addLayout(buttons);
    updateChosen();
}

void LevelingDialog::updateChosen()
{
    const auto &leveling = m_session.leveling();
    // The line gets the chosen, total and blocked counts, such as 2 chosen of 5 moves with 1
    // blocked. m_chosenLine is set only when there were moves.
    if (m_chosenLine)
        m_chosenLine->setText(QString::fromStdString(
            level::chosenLine(m_chosen.size(), leveling.moves.size(), m_cannot)));
    if (m_apply) {
        m_apply->setText(QString::fromStdString(level::applyLabel(m_chosen.size())));
        // Apply is disabled while no move is chosen.
        m_apply->setEnabled(!m_chosen.empty());
    }
}

void LevelingDialog::apply()
{
    // The chosen ids are copied out of m_chosen before the session applies them.
    const std::vector<std::string> chosen(m_chosen.begin(), m_chosen.end());
    // If the session refuses, the dialog stays open with the plan-changed line shown. On success
    // it reports how many moves were applied and then asks to close.
    if (!m_session.applyLeveling(chosen)) {
        m_changed->show();
        return;
    }
    Q_EMIT applied(QString::fromStdString(level::appliedLine(chosen.size())));
    Q_EMIT closed();
}

} // namespace vs::ui
