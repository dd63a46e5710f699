#pragma once

#include "session/documentsession.h"

#include "chart/rows.h"

#include <QFrame>

class QVBoxLayout;

namespace vs::session {
class Telemetry;
}

namespace vs::ui {

// The "Schedule health" drawer: the Velmora service's check of the open plan,
// as the document's health state has it (not checked, checking, failed, or
// the service's short report with its findings).
class HealthDrawer : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kWidth = 400;

    HealthDrawer(session::DocumentSession &session,
                 session::Telemetry &telemetry,
                 QWidget *parent = nullptr);

Q_SIGNALS:
    // "Show <n> tasks": a finding's tasks, for the grid and the chart.
    void showTasks(const chart::Finding &finding);
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void showTeaser(const session::OpenDocument &doc, const QString &teaser);

    session::DocumentSession &m_session;
    session::Telemetry &m_telemetry;
    session::Health m_shown;
    model::ProjectPtr m_shownVersion; // the tools' buttons depend on it
    QWidget *m_content = nullptr;
    QVBoxLayout *m_body;
};

} // namespace vs::ui
