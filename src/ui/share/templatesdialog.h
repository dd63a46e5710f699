/*
 * Declares the Templates dialog: a QObject that drives a DialogPanel, with coroutine tasks for
 * loading, creating and saving, plus the list and busy state those tasks share.
 */
#pragma once

#include "session/workspace.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vs::session {
class DocumentSession;
}

namespace vs::ui {

class DialogPanel;

// "Templates": start a project from a template of the workspace (created in
// Velmora and opened here), or save the shared project as one.
class TemplatesDialog : public QObject
{
    Q_OBJECT

public:
    TemplatesDialog(QWidget *window, session::DocumentSession &session);
    ~TemplatesDialog() override;

    DialogPanel *panel() const { return m_panel; }

Q_SIGNALS:
    void closed();

private:
    QCoro::Task<> load();
    QCoro::Task<> create();
    QCoro::Task<> save();
    void showList();
    void updateButtons();

    session::DocumentSession &m_session;
    QPointer<DialogPanel> m_panel;
    QWidget *m_listBox = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_createBox = nullptr;
    QLineEdit *m_name = nullptr;
    QDateEdit *m_start = nullptr;
    QPushButton *m_create = nullptr;
    QLineEdit *m_templateName = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_error = nullptr;
    // Decides what showList draws in the list area; it starts as Loading so the first draw shows
    // the loading text.
    enum class ListState { Loading, Failed, Loaded } m_listState = ListState::Loading;
    QString m_listMessage;
    std::vector<session::WorkspaceTemplate> m_templates;
    // Id of the chosen template; it is empty until a Choose button is pressed, and create will not
    // run without it.
    std::optional<QString> m_chosen;
    bool m_creating = false;
    bool m_saving = false;
    // Each load increments this; a load whose number is no longer current discards its answer.
    quint64 m_loadNumber = 0;
};

} // namespace vs::ui
