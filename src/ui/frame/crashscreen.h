#pragma once

#include <QWidget>

namespace vs::session {
class ErrorLog;
}

namespace vs::ui {

// What replaces the frame when a failure escaped an event handler: the
// notice, "Copy details" (the error log as a report) and "Reload".
class CrashScreen : public QWidget
{
    Q_OBJECT

public:
    // `details` is the failure's name and text and where it happened;
    // `platform` names the system in the copied report.
    CrashScreen(const QString &details,
                const QString &platform,
                const session::ErrorLog &errorLog,
                QWidget *titleBar,
                QWidget *parent = nullptr);

    // Takes the keyboard focus on "Reload".
    void focusReload();

Q_SIGNALS:
    void reloadRequested();

private:
    QWidget *m_reload = nullptr;
};

} // namespace vs::ui
