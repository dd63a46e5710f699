/*
 * Renders the session's save state as a coloured dot and a label. refresh() reads the session's
 * status and the document, decides whether a failure is still to be shown, and hands these facts
 * to saveIndicator(), whose result sets the dot, colour, label, accessible name and tooltip.
 */
#include "ui/frame/savestatus.h"

#include "ui/frame/frametexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

namespace vs::ui {

SaveStatusIndicator::SaveStatusIndicator(Platform platform, QWidget *parent)
    : QWidget(parent)
    , m_platform(platform)
    , m_dot(new QLabel(this))
    , m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("vs-save-status"));
    m_label->setObjectName(QStringLiteral("vs-save-status-label"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(m_dot);
    layout->addWidget(m_label);
}

void SaveStatusIndicator::refresh(const session::DocumentSession &session,
                                  const session::OpenDocument &doc)
{
    const session::SaveStatus &status = session.saveStatus();
    bool failed = false;
    // The project pointer is recorded only on the first Failed refresh, and the failure counts
    // only while doc.project() is that same pointer; once the status leaves Failed, the record is
    // cleared so a later failure is noted afresh.
    if (status.kind == session::SaveStatus::Kind::Failed) {
        if (!m_failureNoted) {
            m_failureNoted = true;
            m_failedProject = doc.project();
        }
        failed = m_failedProject == doc.project();
    } else {
        m_failureNoted = false;
        m_failedProject = nullptr;
    }
    m_failure = failed ? status.message : QString();

    SaveIndicatorInput input;
    input.saving = status.kind == session::SaveStatus::Kind::Saving;
    if (failed)
        input.failure = status.message;
    input.unsaved = session.hasUnsavedChanges();
    input.lastSavedAt = doc.lastSavedAt;
    input.saveShortcut = shortcutText(Command::Save, m_platform);
    const SaveIndicator indicator = saveIndicator(input, QLocale());
    // Indexed by the integer of indicator.look, so the entries must stay in the order of that
    // enum's values.
    static const char *const colours[] = {"#6b7280", "#b91c1c", "#b45309", "#15803d", "#9ca3af"};
    const char *colour = colours[int(indicator.look)];
    m_dot->setText(indicator.look == SaveIndicator::Look::Saving ? QStringLiteral("◌")
                                                                 : QStringLiteral("●"));
    m_dot->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
    m_label->setText(indicator.label);
    m_label->setVisible(indicator.labelVisible);
    setAccessibleName(indicator.label);
    setToolTip(indicator.tooltip);
}

} // namespace vs::ui
