#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace vs::session {
class DocumentSession;
}

namespace vs::ui {

// The bar above the chart while another version is being compared: how it is
// loading or why it failed, then what changed (the finish, the path to it,
// the counts, what could not be compared, how the tasks were matched) with a
// switch of the matching method and "Close the comparison".
class CompareBar : public QFrame
{
    Q_OBJECT

public:
    explicit CompareBar(session::DocumentSession &session, QWidget *parent = nullptr);

    void refresh();

private:
    session::DocumentSession &m_session;
    QLabel *m_title;
    QLabel *m_finish;
    QLabel *m_path;
    QLabel *m_counts;
    QLabel *m_notComparable;
    QLabel *m_match;
    QPushButton *m_method;
    QPushButton *m_another;
    QPushButton *m_close;
    QString m_methodChoice;
};

} // namespace vs::ui
