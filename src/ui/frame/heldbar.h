#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace vs::session {
class DocumentSession;
}

namespace vs::ui {

// Above an optimized plan: which plan it was made from, and the way back to
// that plan, held as it was with its unsaved changes.
class HeldBar : public QFrame
{
    Q_OBJECT

public:
    explicit HeldBar(session::DocumentSession &session, QWidget *parent = nullptr);

    void refresh();

private:
    session::DocumentSession &m_session;
    QLabel *m_text;
    QPushButton *m_back;
};

} // namespace vs::ui
