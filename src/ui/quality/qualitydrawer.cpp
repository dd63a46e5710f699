/*
 * Builds the quality drawer: a header with a close button, a busy label, and a scroll area whose
 * content is rebuilt from each finished assessment. The constructor starts an assessment, and
 * every stateChanged that brings a different project version starts another; assess numbers each
 * run so only the newest result reaches showReport. showReport lays out the summary, one card per
 * check and a collapsible note on how checks are measured, and card wires each check's show-tasks
 * button to the showTasks signal. Usage events go out from showReport once per drawer and from
 * each show-tasks click.
 */
#include "ui/quality/qualitydrawer.h"
#include "ui/words.h"

#include "session/seams.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace vs::ui {

QualityDrawer::QualityDrawer(session::DocumentSession &session,
                             session::Telemetry &telemetry,
                             QWidget *parent)
    : QFrame(parent)
    , m_session(session)
    , m_telemetry(telemetry)
    , m_scroll(new QScrollArea(this))
    , m_busy(new QLabel(this))
{
    setObjectName(QStringLiteral("vs-quality"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(kWidth);
    // Strong focus lets the drawer receive the Escape key handled in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    auto *title = new QLabel(q(analysis::kQualityTitle), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    head->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("vs-quality-close"));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(tr("Close"));
    close->setAccessibleName(tr("Close"));
    connect(close, &QToolButton::clicked, this, &QualityDrawer::closeRequested);
    head->addWidget(close);
    layout->addLayout(head);
    // Shown while the first report is worked out.
    m_busy->setObjectName(QStringLiteral("vs-quality-busy"));
    m_busy->setText(QStringLiteral("…"));
    layout->addWidget(m_busy);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll, 1);

    // Comparing with m_assessing, the version last sent for assessment, skips signals that leave
    // the project pointer unchanged, so the same version is not assessed twice.
    connect(&m_session, &session::DocumentSession::stateChanged, this, [this] {
        // Another version of the plan: assessed again.
        if (m_session.state().status == session::Status::Open
            && m_session.state().doc->project() != m_assessing)
            assess();
    });
    assess();
}

void QualityDrawer::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the drawer just as the close button does; every other key goes to the base
    // class.
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

QCoro::Task<> QualityDrawer::assess()
{
    // Without an open document nothing is assessed and the busy label stays up.
    if (m_session.state().status != session::Status::Open)
        co_return;
    // The guard detects the drawer being destroyed while the assessment is awaited.
    QPointer<QualityDrawer> self(this);
    // Each call takes a new number: if run 1 is still pending when an edit starts run 2, m_number
    // becomes 2 and run 1's result is dropped when it returns.
    const quint64 number = ++m_number;
    m_assessing = m_session.state().doc->project();
    const session::DocumentSession::Quality quality = co_await m_session.assessQuality();
    // A newer assessment (the plan changed meanwhile) wins.
    if (!self || number != m_number)
        co_return;
    showReport(quality);
}

void QualityDrawer::showReport(const session::DocumentSession::Quality &quality)
{
    m_busy->hide();
    // Stored before the null check, so report() returns null after a failed assessment.
    m_report = quality.report;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 8, 0);
    if (!m_report) {
        layout->addWidget(paragraph(q(analysis::kQualityFailed), content, "color: #b91c1c"));
        layout->addStretch(1);
        // setWidget replaces the previous content, which the scroll area destroys.
        m_scroll->setWidget(content);
        return;
    }
    const analysis::QualityReport &report = *m_report;
    for (const std::string_view intro : analysis::kQualityIntro)
        layout->addWidget(paragraph(q(intro), content));
    layout->addWidget(paragraph(q(analysis::statusDateLine(report)), content));
    layout->addWidget(paragraph(q(analysis::baselineLine(report)), content));
    // The gaps note appears only when gapsNote returns a value for this source and these gaps.
    if (const auto note = analysis::gapsNote(quality.source, report.gaps))
        layout->addWidget(paragraph(q(*note), content, "color: #475569"));
    auto *summary = paragraph(q(analysis::summaryLine(report)), content);
    summary->setObjectName(QStringLiteral("vs-quality-summary"));
    QFont bold = summary->font();
    bold.setBold(true);
    summary->setFont(bold);
    layout->addWidget(summary);
    for (const analysis::QualityCheck &check : report.checks)
        layout->addWidget(card(check));

    auto *how = new QToolButton(content);
    how->setObjectName(QStringLiteral("vs-quality-how"));
    how->setText(q(analysis::kHowMeasuredTitle));
    how->setCheckable(true);
    how->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    how->setArrowType(Qt::RightArrow);
    auto *lines = new QWidget(content);
    auto *linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(12, 0, 0, 0);
    for (const std::string_view line : analysis::kHowMeasured)
        linesLayout->addWidget(paragraph(q(line), lines, "color: #475569"));
    lines->hide();
    // The lines widget is the connection's context, so the connection ends when the content is
    // replaced.
    connect(how, &QToolButton::toggled, lines, [how, lines](bool open) {
        lines->setVisible(open);
        how->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    layout->addWidget(how);
    layout->addWidget(lines);
    layout->addStretch(1);
    m_scroll->setWidget(content);

    // Once each time the drawer opens with a result.
    if (!m_reported) {
        m_reported = true;
        const session::DocumentState &state = m_session.state();
        m_telemetry.track(
            QStringLiteral("schedule_quality_checked"),
            {{QStringLiteral("kind"),
              state.status == session::Status::Open ? state.doc->kind.kind : QString()},
             {QStringLiteral("passed"), qulonglong(report.summary.passed)},
             {QStringLiteral("failed"), qulonglong(report.summary.failed)},
             {QStringLiteral("notAssessed"), qulonglong(report.summary.notAssessed)},
             {QStringLiteral("gaps"), report.gaps.any()},
             {QStringLiteral("tasks"), qulonglong(report.activityCount)}});
    }
}

// The card is created without a parent; the caller's layout adopts it.
QWidget *QualityDrawer::card(const analysis::QualityCheck &check)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("vs-quality-check-") + q(check.key));
    card->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(card);
    auto *head = new QHBoxLayout;
    const analysis::Chip chip = analysis::statusChip(check.status);
    auto *status = new QLabel(q(chip.label), card);
    status->setObjectName(QStringLiteral("vs-quality-chip"));
    status->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; "
                                         "padding: 1px 6px")
                              .arg(q(chip.color), q(chip.background)));
    head->addWidget(status);
    auto *name = new QLabel(
        QStringLiteral("%1. %2").arg(check.number).arg(q(analysis::checkName(check.key))), card);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    head->addWidget(name, 1);
    if (const auto label = analysis::showTasksLabel(check)) {
        auto *show = new QPushButton(q(*label), card);
        show->setObjectName(QStringLiteral("vs-quality-show"));
        show->setAutoDefault(false);
        // The check is captured by copy, so the button still works after m_report is replaced.
        connect(show, &QPushButton::clicked, this, [this, check] {
            chart::Finding finding;
            finding.label = std::string(analysis::checkName(check.key));
            // Task ids are deduplicated in first-seen order: items for tasks A, B, A give uids A,
            // B.
            std::set<std::string> seen;
            for (const analysis::QualityItem &item : check.items)
                if (seen.insert(item.taskId).second)
                    finding.uids.push_back(item.taskId);
            // listed comes from the check's flagged value, separate from the deduplicated uids.
            finding.listed = check.flagged;
            const session::DocumentState &state = m_session.state();
            m_telemetry.track(
                QStringLiteral("schedule_quality_tasks_shown"),
                {{QStringLiteral("kind"),
                  state.status == session::Status::Open ? state.doc->kind.kind : QString()},
                 {QStringLiteral("check"), q(check.key)},
                 {QStringLiteral("tasks"), qulonglong(finding.uids.size())}});
            Q_EMIT showTasks(finding);
        });
        head->addWidget(show);
    }
    layout->addLayout(head);
    layout->addWidget(paragraph(q(analysis::resultLine(check)), card));
    layout->addWidget(paragraph(q(analysis::checkDescription(check.key)), card, "color: #475569"));
    // At most the first three items are listed on the card; moreLine may add a line after them.
    for (std::size_t i = 0; i < check.items.size() && i < 3; ++i) {
        const analysis::QualityItem &item = check.items[i];
        layout->addWidget(paragraph(q(analysis::itemTitle(item)) + QStringLiteral(" — ")
                                        + q(analysis::itemDetailText(item)),
                                    card));
    }
    if (const auto more = analysis::moreLine(check))
        layout->addWidget(paragraph(q(*more), card, "color: #475569"));
    return card;
}

} // namespace vs::ui
