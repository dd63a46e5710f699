#pragma once

#include "ui/frame/keys.h"

#include "session/documentsession.h"

#include <QWidget>

class QLabel;

namespace vs::ui {

// The save-status indicator of the view bar: a dot with a label, coloured by
// the first condition that holds (saving, failed, unsaved, saved, plain).
class SaveStatusIndicator : public QWidget
{
    Q_OBJECT

public:
    SaveStatusIndicator(Platform platform, QWidget *parent = nullptr);

    // Reads the session again. A failed save stays the session's status until
    // the next save; the indicator shows it only until the plan is edited.
    void refresh(const session::DocumentSession &session, const session::OpenDocument &doc);
    // The failure message while it is shown, else empty.
    const QString &failure() const { return m_failure; }

private:
    Platform m_platform;
    QLabel *m_dot;
    QLabel *m_label;
    bool m_failureNoted = false;
    model::ProjectPtr m_failedProject; // the plan as it was when the save failed
    QString m_failure;
};

} // namespace vs::ui
