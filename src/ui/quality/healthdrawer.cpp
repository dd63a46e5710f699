/*
 * Builds the "Schedule health" drawer from the open document's health state and rebuilds its
 * content whenever the session reports a state change. The constructor makes a fixed title row and
 * a scrolling body. refresh replaces a single content widget inside that body, with one layout per
 * health status. showTeaser parses the service's JSON report into a score ring, finding cards, and
 * the leveling and optimizer buttons. Finding cards emit showTasks with those affected tasks that
 * are still in the plan, and the tool buttons ask the session to show its dialogs.
 */
#include "ui/quality/healthdrawer.h"
#include "ui/words.h"

#include "analysis/teaser.h"
#include "session/optimizer.h"
#include "session/seams.h"
#include "ui/frame/launch.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <unordered_set>

namespace vs::ui {
namespace {

// Uses the singular word only when n is exactly 1, so 0 gives "0 findings" and 1 gives "1
// finding".
QString counted(qint64 n, const QString &one, const QString &many)
{
    return QString::number(n) + u' ' + (n == 1 ? one : many);
}

// A ring filled to the score, with the score inside.
class ScoreRing : public QWidget
{
public:
    // Clamps the score to 0..100 so the arc never passes a full turn or runs backwards, and gives
    // the widget the score as its accessible name.
    ScoreRing(int score, QWidget *parent)
        : QWidget(parent)
        , m_score(std::clamp(score, 0, 100))
    {
        setFixedSize(64, 64);
        setAccessibleName(QString::number(m_score));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Insets by 5 px on each side so the 7 px pen, centred on the ellipse, stays inside the 64
        // px widget.
        const QRectF ring = QRectF(rect()).adjusted(5, 5, -5, -5);
        painter.setPen(QPen(QColor(0xe2, 0xe8, 0xf0), 7));
        painter.drawEllipse(ring);
        // Three colour bands: 80 and up, 60 to 79, and below 60.
        const QColor fill = m_score >= 80   ? QColor(0x15, 0x80, 0x3d)
                            : m_score >= 60 ? QColor(0xb4, 0x53, 0x09)
                                            : QColor(0xb9, 0x1c, 0x1c);
        painter.setPen(QPen(fill, 7, Qt::SolidLine, Qt::RoundCap));
        // Qt angles are in sixteenths of a degree. The arc starts at 12 o'clock (90°), and a
        // negative span runs clockwise: a score of 75 gives -75*360*16/100 = -4320, which is 270°.
        painter.drawArc(ring, 90 * 16, -m_score * 360 * 16 / 100);
        QFont font = painter.font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.3);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_score));
    }

private:
    int m_score;
};

} // namespace

// Keeps references to the session and telemetry, so both must outlive the drawer. The layout built
// here stays; later only m_content inside m_body is replaced.
HealthDrawer::HealthDrawer(session::DocumentSession &session,
                           session::Telemetry &telemetry,
                           QWidget *parent)
    : QFrame(parent)
    , m_session(session)
    , m_telemetry(telemetry)
{
    setObjectName(QStringLiteral("vs-health"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(kWidth);
    // Strong focus lets the drawer receive the Escape key handled in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    auto *title = new QLabel(tr("Schedule health"), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    head->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("vs-health-close"));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(tr("Close"));
    close->setAccessibleName(tr("Close"));
    connect(close, &QToolButton::clicked, this, &HealthDrawer::closeRequested);
    head->addWidget(close);
    layout->addLayout(head);
    // A long report scrolls; the title row stays.
    auto *scroll = new QScrollArea(this);
    // The inner widget is resized to the viewport, so content is laid out at the drawer's width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    m_body = new QVBoxLayout(inner);
    m_body->setContentsMargins(0, 0, 8, 0);
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);

    // Every session state change goes through refresh, which decides for itself whether anything
    // shown has changed.
    connect(&m_session, &session::DocumentSession::stateChanged, this, &HealthDrawer::refresh);
    // Marks that nothing has been shown yet. With m_content still null, the first refresh always
    // builds content.
    m_shown.status = session::Health::Status::Failed;
    m_shown.message = QStringLiteral("\n"); // nothing shown yet
    refresh();
}

void HealthDrawer::keyPressEvent(QKeyEvent *event)
{
    // Escape only asks the owner to close the drawer; the drawer does not hide itself. Other keys
    // go on to QFrame.
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void HealthDrawer::refresh()
{
    const session::DocumentState &state = m_session.state();
    // While no document is open, the previous content stays as it was.
    if (state.status != session::Status::Open)
        return;
    const session::OpenDocument &doc = *state.doc;
    // Skips the rebuild when health is unchanged and content exists. A Ready report is still
    // rebuilt when the project pointer changes, because the leveling and optimizer buttons'
    // enablement and tooltips depend on the plan.
    if (doc.health == m_shown && m_content
        && (doc.health.status != session::Health::Status::Ready || doc.project() == m_shownVersion))
        return;
    m_shown = doc.health;
    m_shownVersion = doc.project();
    // Deleting the old content widget removes it from m_body and deletes every card and button
    // built for it, along with their connections.
    delete m_content;
    m_content = new QWidget(m_body->parentWidget());
    m_body->addWidget(m_content);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    // Shared by the "Check health" and "Try again" buttons; the request is passed to launch
    // together with the session.
    const auto check = [this] { launch(m_session.requestHealthCheck(), &m_session); };
    switch (doc.health.status) {
    case session::Health::Status::None: {
        layout->addWidget(paragraph(tr("This file has not been checked. A copy is uploaded for "
                                       "the check and deleted within 24 hours."),
                                    m_content));
        auto *button = new QPushButton(tr("Check health"), m_content);
        button->setObjectName(QStringLiteral("vs-health-check"));
        // The first check can be started only while the session's busy text is empty.
        button->setEnabled(state.busy.isEmpty());
        connect(button, &QPushButton::clicked, this, check);
        layout->addWidget(button, 0, Qt::AlignLeft);
        break;
    }
    case session::Health::Status::Pending:
        layout->addWidget(
            paragraph(QStringLiteral("⏳ ") + tr("Checking ") + doc.file.name, m_content));
        layout->addWidget(paragraph(tr("The analyzers usually take a few seconds."), m_content,
                                    "color: #475569"));
        break;
    // Shows the failure text from the health state, with a retry that starts the same check.
    case session::Health::Status::Failed: {
        auto *message = paragraph(doc.health.message, m_content, "color: #b91c1c");
        message->setObjectName(QStringLiteral("vs-health-error"));
        layout->addWidget(message);
        auto *again = new QPushButton(tr("Try again"), m_content);
        again->setObjectName(QStringLiteral("vs-health-again"));
        connect(again, &QPushButton::clicked, this, check);
        layout->addWidget(again, 0, Qt::AlignLeft);
        break;
    }
    case session::Health::Status::Ready: showTeaser(doc, doc.health.teaser); break;
    }
    // The stretch keeps the content at the top of the scroll area.
    layout->addStretch(1);
}

void HealthDrawer::showTeaser(const session::OpenDocument &doc, const QString &teaserText)
{
    // A malformed or non-object report parses to an empty object. The keys below then read as 0
    // and an empty array, giving a score of 0, no cards and "0 findings".
    const QJsonObject teaser = QJsonDocument::fromJson(teaserText.toUtf8()).object();
    auto *layout = static_cast<QVBoxLayout *>(m_content->layout());
    const int score = teaser.value(QStringLiteral("overallScore")).toInt();
    const QJsonArray findings = teaser.value(QStringLiteral("topFindings")).toArray();
    const qint64 hidden = teaser.value(QStringLiteral("hiddenCount")).toInteger();

    auto *top = new QHBoxLayout;
    top->addWidget(new ScoreRing(score, m_content));
    auto *side = new QVBoxLayout;
    auto *rating = new QLabel(q(analysis::healthRating(score)), m_content);
    rating->setObjectName(QStringLiteral("vs-health-rating"));
    QFont bold = rating->font();
    bold.setBold(true);
    rating->setFont(bold);
    side->addWidget(rating);
    // Counts the cards shown plus those the report holds back: 3 top findings and a hiddenCount of
    // 5 read "8 findings".
    auto *count
        = new QLabel(counted(findings.size() + hidden, tr("finding"), tr("findings")), m_content);
    count->setObjectName(QStringLiteral("vs-health-count"));
    count->setStyleSheet(
        QStringLiteral("background: #f1f5f9; border-radius: 4px; padding: 1px 6px"));
    side->addWidget(count, 0, Qt::AlignLeft);
    top->addLayout(side, 1);
    layout->addLayout(top);
    auto *line
        = paragraph(doc.file.name + QStringLiteral(", ")
                        + QString::number(teaser.value(QStringLiteral("taskCount")).toInteger())
                        + tr(" tasks, checked just now."),
                    m_content, "color: #475569");
    line->setObjectName(QStringLiteral("vs-health-line"));
    layout->addWidget(line);

    // Holds the UIDs of tasks in the plan now open, so a finding offers to show only tasks that
    // still exist.
    std::unordered_set<std::string> inPlan;
    for (const auto &task : doc.project()->tasks)
        inPlan.insert(task->uid);
    for (const QJsonValue &value : findings) {
        const QJsonObject finding = value.toObject();
        auto *card = new QFrame(m_content);
        card->setObjectName(QStringLiteral("vs-health-finding"));
        card->setFrameShape(QFrame::StyledPanel);
        auto *cardLayout = new QVBoxLayout(card);
        auto *head = new QHBoxLayout;
        const std::string severity
            = finding.value(QStringLiteral("severity")).toString().toStdString();
        const analysis::SeverityChip chip = analysis::severityChip(severity);
        auto *chipLabel = new QLabel(q(chip.label), card);
        chipLabel->setToolTip(q(chip.hint));
        chipLabel->setStyleSheet(
            QStringLiteral("background: #f1f5f9; border-radius: 4px; padding: 1px 6px"));
        head->addWidget(chipLabel);
        const std::string analyzer
            = finding.value(QStringLiteral("analyzer")).toString().toStdString();
        auto *name = new QLabel(QString::fromStdString(analysis::analyzerLabel(analyzer)), card);
        name->setFont(bold);
        head->addWidget(name, 1);
        cardLayout->addLayout(head);
        cardLayout->addWidget(paragraph(finding.value(QStringLiteral("message")).toString(), card));
        chart::Finding marks;
        marks.label = analysis::analyzerLabel(analyzer);
        // listed counts every UID the finding names, while uids keeps only those found in the
        // plan. For example, 4 named with 1 no longer in the plan gives listed 4 and "Show 3
        // tasks".
        for (const QJsonValue &uid : finding.value(QStringLiteral("affectedTaskUids")).toArray()) {
            const std::string text = uid.toString().toStdString();
            ++marks.listed;
            if (inPlan.count(text))
                marks.uids.push_back(text);
        }
        // No button is shown when none of the finding's tasks remain in the plan.
        if (!marks.uids.empty()) {
            const qint64 n = qint64(marks.uids.size());
            auto *show = new QPushButton(tr("Show ") + counted(n, tr("task"), tr("tasks")), card);
            show->setObjectName(QStringLiteral("vs-health-show"));
            show->setAutoDefault(false);
            // marks and analyzer are captured by value, so the button keeps this finding's data
            // after the loop. Telemetry records the document kind, the analyzer and the task count
            // before the signal is emitted.
            connect(show, &QPushButton::clicked, this,
                    [this, marks, analyzer, kind = doc.kind.kind] {
                        m_telemetry.track(
                            QStringLiteral("schedule_health_tasks_shown"),
                            {{QStringLiteral("kind"), kind},
                             {QStringLiteral("analyzer"), QString::fromStdString(analyzer)},
                             {QStringLiteral("tasks"), qulonglong(marks.uids.size())}});
                        Q_EMIT showTasks(marks);
                    });
            cardLayout->addWidget(show, 0, Qt::AlignLeft);
        }
        layout->addWidget(card);
    }
    // Only a positive hiddenCount adds the line pointing to the full report.
    if (hidden > 0)
        layout->addWidget(paragraph(QString::number(hidden) + tr(" more in the full report."),
                                    m_content, "color: #475569"));

    auto *improve = new QLabel(tr("Improve the plan"), m_content);
    improve->setFont(bold);
    layout->addWidget(improve);
    layout->addWidget(paragraph(tr("Velmora's free Resource Leveler and AI plan optimizer, run on "
                                   "the plan you checked, with the same daily limits as on the "
                                   "website."),
                                m_content, "color: #475569"));
    auto *level = new QPushButton(tr("Level resources"), m_content);
    level->setObjectName(QStringLiteral("vs-health-level"));
    level->setAutoDefault(false);
    // Each tool button's enablement comes from the session. When a button is disabled, it carries
    // the session's explanation as its tooltip.
    level->setEnabled(m_session.canLevel());
    if (!level->isEnabled())
        level->setToolTip(session::levelingTitle(&doc));
    // The buttons only ask the session to show the matching dialog.
    connect(level, &QPushButton::clicked, this,
            [this] { m_session.showDialog(session::kDialogLeveling); });
    auto *optimize = new QPushButton(tr("Optimize with AI"), m_content);
    optimize->setObjectName(QStringLiteral("vs-health-optimize"));
    optimize->setAutoDefault(false);
    optimize->setEnabled(m_session.canOptimize());
    if (!optimize->isEnabled())
        optimize->setToolTip(session::optimizerTitle(&doc));
    connect(optimize, &QPushButton::clicked, this,
            [this] { m_session.showDialog(session::kDialogOptimizer); });
    auto *tools = new QHBoxLayout;
    tools->addWidget(level);
    tools->addWidget(optimize);
    tools->addStretch(1);
    layout->addLayout(tools);
}

} // namespace vs::ui
