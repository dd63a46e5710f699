#pragma once

#include "session/workspace.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vs::session {
class DocumentSession;
}

namespace vs::ui {

class DialogPanel;

// "Baselines in Velmora": the baselines taken of the open workspace project,
// each compared with the plan here, and a new one taken in the service. One
// compare or capture runs at a time.
class BaselinesDialog : public QObject
{
    Q_OBJECT

public:
    BaselinesDialog(QWidget *window, session::DocumentSession &session);
    ~BaselinesDialog() override;

    DialogPanel *panel() const { return m_panel; }

Q_SIGNALS:
    void closed();

private:
    QCoro::Task<> load();
    QCoro::Task<> compare(session::WorkspaceBaseline baseline);
    QCoro::Task<> take();
    void showList();
    void setBusy(bool busy);
    QString defaultName() const;

    session::DocumentSession &m_session;
    QString m_projectId;
    QPointer<DialogPanel> m_panel;
    QWidget *m_listBox = nullptr;
    QVBoxLayout *m_list = nullptr;
    QLabel *m_error = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_take = nullptr;
    enum class ListState { Loading, Failed, Loaded } m_listState = ListState::Loading;
    QString m_listMessage;
    std::vector<session::WorkspaceBaseline> m_baselines;
    std::optional<QString> m_comparing; // the baseline being opened
    bool m_taking = false;
    quint64 m_loadNumber = 0;
};

inline const QString kNoListShown = QStringLiteral(
    "No list is shown rather than an empty one, so this cannot read as “there are none”.");
inline const QString kVelmoraUnreachable = QStringLiteral("Velmora could not be reached just now.");

} // namespace vs::ui
