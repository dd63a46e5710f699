#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vs::session {
class AccountModel;
class DocumentSession;
class WorkspaceProjects;
} // namespace vs::session

namespace vs::ui {

// The home screen's projects of the signed-in workspace: sign in when signed
// out, the list once signed in (loaded whenever the section appears), with
// search, status filter and sort once it is long. Each row opens its project.
class WorkspaceSection : public QWidget
{
    Q_OBJECT
public:
    WorkspaceSection(session::DocumentSession &session,
                     session::AccountModel &account,
                     session::WorkspaceProjects &projects,
                     QWidget *parent = nullptr);

    // The project rows shown, each a button named after its project id.
    QList<QPushButton *> rows() const { return m_rows; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildRows();
    void load();

    session::DocumentSession &m_session;
    session::AccountModel &m_account;
    session::WorkspaceProjects &m_projects;
    QLabel *m_title;
    QPushButton *m_refresh;
    QWidget *m_signedOut;
    QLabel *m_accountError;
    QWidget *m_signingIn;
    QWidget *m_tools;
    QLineEdit *m_search;
    QComboBox *m_status;
    QComboBox *m_sort;
    QLabel *m_message;
    QPushButton *m_tryAgain;
    QPushButton *m_showAllProjects;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<QPushButton *> m_rows;
    bool m_wasSignedIn = false;
};

} // namespace vs::ui
