#pragma once

#include "session/documentsession.h"

#include "chart/rows.h"

#include <QFrame>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vs::session {
class Telemetry;
}

namespace vs::ui {

// The "Schedule quality" drawer beside the plan: the DCMA 14-point assessment
// of the plan as it stands, worked out when the drawer opens and again after
// every change while it is open (the newest result wins), one card per check.
class QualityDrawer : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kWidth = 420;

    QualityDrawer(session::DocumentSession &session,
                  session::Telemetry &telemetry,
                  QWidget *parent = nullptr);

    // The report shown, or none while the first is worked out or when the
    // plan could not be assessed.
    const analysis::QualityReport *report() const { return m_report.get(); }

Q_SIGNALS:
    // "Show <n> tasks": the check's tasks, for the grid and the chart.
    void showTasks(const chart::Finding &finding);
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> assess();
    void showReport(const session::DocumentSession::Quality &quality);
    QWidget *card(const analysis::QualityCheck &check);

    session::DocumentSession &m_session;
    session::Telemetry &m_telemetry;
    model::ProjectPtr m_assessing; // the version being worked out
    quint64 m_number = 0;
    bool m_reported = false; // the usage event is sent once per opening
    std::shared_ptr<const analysis::QualityReport> m_report;
    QScrollArea *m_scroll;
    QLabel *m_busy;
};

} // namespace vs::ui
