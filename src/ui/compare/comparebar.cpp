/*
 * Draws the bar above a compared plan from the session's comparison state, redrawn on each
 * comparisonChanged. It is visible only while the comparison is Loading, Failed or Loaded. Loading
 * shows the file and the current step; Failed shows the message and offers another file; Loaded
 * shows the sentences the analysis functions produce for the result. Its buttons call back into
 * the session to close, to pick another file, or to switch the match method chosen during the last
 * refresh.
 */
#include "ui/compare/comparebar.h"
#include "ui/words.h"

#include "ui/frame/launch.h"

#include "analysis/compare_text.h"
#include "session/documentsession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vs::ui {

namespace {

// Plain text, so file names and sentences show literally and are never read as markup.
QLabel *line(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

CompareBar::CompareBar(session::DocumentSession &session, QWidget *parent)
    : QFrame(parent)
    , m_session(session)
    , m_title(line(this, "vs-compare-title"))
    , m_finish(line(this, "vs-compare-finish"))
    , m_path(line(this, "vs-compare-path"))
    , m_counts(line(this, "vs-compare-counts"))
    , m_notComparable(line(this, "vs-compare-not-comparable"))
    , m_match(line(this, "vs-compare-match"))
    , m_method(new QPushButton(this))
    , m_another(new QPushButton(tr("Choose another file"), this))
    , m_close(new QPushButton(q(analysis::kCloseComparison), this))
{
    setObjectName(QStringLiteral("vs-compare-bar"));
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("#vs-compare-bar { background: #f8fafc; }"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_method->setObjectName(QStringLiteral("vs-compare-method"));
    for (QPushButton *button : {m_method, m_another, m_close})
        button->setAutoDefault(false);
    m_close->setObjectName(QStringLiteral("vs-compare-close"));

    auto *layout = new QHBoxLayout(this);
    auto *texts = new QVBoxLayout;
    for (QLabel *label : {m_title, m_finish, m_path, m_counts, m_notComparable, m_match})
        texts->addWidget(label);
    layout->addLayout(texts, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_method);
    buttons->addWidget(m_another);
    buttons->addWidget(m_close);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(m_close, &QPushButton::clicked, this, [this] { m_session.closeComparison(); });
    connect(m_another, &QPushButton::clicked, this,
            [this] { launch(m_session.pickComparison(), &m_session); });
    // Sends the method stored by the last refresh, which is set only when the button is shown.
    connect(m_method, &QPushButton::clicked, this,
            [this] { m_session.setComparisonMatch(m_methodChoice); });
    connect(&m_session, &session::DocumentSession::comparisonChanged, this, &CompareBar::refresh);
    refresh();
}

void CompareBar::refresh()
{
    using Status = session::Comparison::Status;
    const session::Comparison &comparison = m_session.comparison();
    // Other statuses hide the bar and skip all drawing.
    const bool shown = comparison.status == Status::Loading || comparison.status == Status::Failed
                       || comparison.status == Status::Loaded;
    setVisible(shown);
    if (!shown)
        return;
    const std::string name = comparison.file.name.toStdString();
    // Hides every detail label and the method button first, then shows only what applies, so
    // nothing lingers from an earlier state.
    for (QLabel *label : {m_finish, m_path, m_counts, m_notComparable, m_match})
        label->hide();
    m_method->hide();
    m_another->setVisible(comparison.status == Status::Failed);
    m_title->setToolTip(QString());
    m_counts->setToolTip(QString());
    if (comparison.status == Status::Loading) {
        // The title joins the file name and the session's current step with a middle dot.
        m_title->setText(tr("Opening %1 to compare").arg(comparison.file.name)
                         + QStringLiteral(" · ") + comparison.step);
        return;
    }
    if (comparison.status == Status::Failed) {
        m_title->setText(comparison.message);
        return;
    }
    m_title->setText(q(analysis::compareTitle(name)));
    m_title->setToolTip(q(analysis::kCompareTitleTooltip));
    // A loaded comparison without a result shows only its title.
    if (!comparison.result)
        return; // being worked out
    const analysis::ComparisonResult &result = *comparison.result;
    m_finish->setText(q(analysis::finishSentence(result, name)));
    m_finish->show();
    // Path and not-comparable sentences are optional and shown only when the analysis returns one.
    if (const auto path = analysis::pathSentence(result)) {
        m_path->setText(q(*path));
        m_path->show();
    }
    m_counts->setText(q(analysis::countsSentence(result)));
    QStringList tooltip;
    for (const std::string &text : analysis::countsTooltipLines(result))
        tooltip << q(text);
    m_counts->setToolTip(tooltip.join(u'\n'));
    m_counts->show();
    if (const auto sentence = analysis::notComparableSentence(result, name)) {
        m_notComparable->setText(q(*sentence));
        m_notComparable->show();
    }
    const analysis::MatchLine match = analysis::matchLine(result, name);
    m_match->setText(q(match.text));
    // A warning match line is drawn in amber; otherwise any earlier colour is cleared.
    m_match->setStyleSheet(match.warning ? QStringLiteral("color: #b45309") : QString());
    m_match->show();
    // The method button appears only when both its label and its method are given.
    if (!match.button.empty() && match.buttonMethod) {
        m_method->setText(q(match.button));
        m_methodChoice = q(analysis::matchMethodName(*match.buttonMethod));
        m_method->show();
    }
}

} // namespace vs::ui
