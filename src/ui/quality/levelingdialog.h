#pragma once

#include "session/documentsession.h"

#include <QObject>
#include <QPointer>

#include <set>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vs::ui {

class DialogPanel;

// "Level resources": the service's leveler on the checked plan. It runs when
// opened (unless it already answered for this version of the plan), shows who
// is booked past capacity and the moves it suggests, and applies the chosen
// ones as one undoable batch.
class LevelingDialog : public QObject
{
    Q_OBJECT

public:
    LevelingDialog(QWidget *window, session::DocumentSession &session);
    ~LevelingDialog() override;

    DialogPanel *panel() const { return m_panel; }

Q_SIGNALS:
    // The moves went in: "Applied <n> leveling move[s]." for the status line.
    void applied(const QString &line);
    void closed();

private:
    void refresh();
    void showReady(const session::DocumentSession::Leveling &leveling);
    void updateChosen();
    void apply();

    session::DocumentSession &m_session;
    QPointer<DialogPanel> m_panel;
    QWidget *m_content = nullptr;
    std::set<std::string> m_chosen;
    std::vector<std::pair<std::string, QCheckBox *>> m_boxes;
    QLabel *m_chosenLine = nullptr;
    QLabel *m_changed = nullptr;
    QPushButton *m_apply = nullptr;
    std::size_t m_cannot = 0;
    session::DocumentSession::Leveling::Status m_shown{};
    bool m_first = true;
};

} // namespace vs::ui
