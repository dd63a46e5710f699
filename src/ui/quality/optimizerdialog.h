#pragma once

#include "session/documentsession.h"

#include <QObject>
#include <QPointer>

class QButtonGroup;

namespace vs::ui {

class DialogPanel;

// "Optimize with AI": choose a focus, run the service's optimizer on the
// checked plan, and open its answer as a new unsaved schedule. Closing it
// keeps a run going; opening it again shows where that run is.
class OptimizerDialog : public QObject
{
    Q_OBJECT

public:
    OptimizerDialog(QWidget *window, session::DocumentSession &session);
    ~OptimizerDialog() override;

    DialogPanel *panel() const { return m_panel; }

Q_SIGNALS:
    void closed();

private:
    void refresh();
    void showChoice(const session::DocumentSession::Optimizing &run);
    void showRunning(const session::DocumentSession::Optimizing &run);
    void showReady(const session::DocumentSession::Optimizing &run);

    session::DocumentSession &m_session;
    QPointer<DialogPanel> m_panel;
    QWidget *m_content = nullptr;
    QButtonGroup *m_focuses = nullptr;
    QString m_focus;
};

} // namespace vs::ui
