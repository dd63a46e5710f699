#pragma once

#include "ui/frame/keys.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vs::session {
class Clock;
class DocumentSession;
} // namespace vs::session

namespace vs::ui {

inline constexpr int kRecentShown = 5;

// Shown while no document is open: how to open a file, and the recent files.
class HomeScreen : public QWidget
{
    Q_OBJECT

public:
    HomeScreen(session::DocumentSession &session,
               session::Clock &clock,
               Platform platform,
               QWidget *parent = nullptr);

    // The recent rows shown, each a button named after the file's path.
    QList<QPushButton *> recentRows() const;
    QPushButton *showAllButton() const { return m_showAll; }
    // Puts the workspace's projects below the recent files.
    void addWorkspaceSection(QWidget *section);

protected:
    // The whole list stays chosen only while the home screen shows.
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildRecent();

    session::DocumentSession &m_session;
    session::Clock &m_clock;
    QVBoxLayout *m_layout;
    QVBoxLayout *m_recentLayout;
    QWidget *m_recentBox;
    QPushButton *m_showAll;
    QList<QPushButton *> m_rows;
    bool m_all = false;
};

} // namespace vs::ui
