/*
 * Shows a bar above an optimized plan that was opened on top of another document. The bar names
 * the held document and offers a button back to it. It follows the session through stateChanged,
 * hiding itself whenever that case does not hold. The button starts the session's returnToHeld
 * with the session as launch context.
 */
#include "ui/frame/heldbar.h"

#include "session/documentsession.h"
#include "ui/frame/launch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vs::ui {

HeldBar::HeldBar(session::DocumentSession &session, QWidget *parent)
    : QFrame(parent)
    , m_session(session)
    , m_text(new QLabel(this))
    , m_back(new QPushButton(this))
{
    setObjectName(QStringLiteral("vs-held-bar"));
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("#vs-held-bar { background: #eef2ff; }"));
    m_text->setObjectName(QStringLiteral("vs-held-text"));
    // Plain text keeps a file name from being read as rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_back->setObjectName(QStringLiteral("vs-held-back"));
    m_back->setAutoDefault(false);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_back);
    connect(m_back, &QPushButton::clicked, this,
            [this] { launch(m_session.returnToHeld(), &m_session); });
    connect(&m_session, &session::DocumentSession::stateChanged, this, &HeldBar::refresh);
    refresh();
}

void HeldBar::refresh()
{
    const session::DocumentState &state = m_session.state();
    // Only an optimized plan is opened on top of another.
    const bool shown
        = state.status == session::Status::Open && state.doc->held && state.doc->optimized();
    setVisible(shown);
    if (!shown)
        return;
    const QString held = state.doc->held->file.name;
    m_text->setText(tr("An AI-optimized copy of %1.").arg(held));
    m_back->setText(tr("Back to %1").arg(held));
}

} // namespace vs::ui
