#pragma once

#include "ui/frame/keys.h"
#include "ui/menuentry.h"

#include "model/project.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace vs::host {
class HostAdapter;
} // namespace vs::host

namespace vs::session {
class AccountModel;
class Clock;
class DocumentSession;
class ErrorLog;
class Telemetry;
struct OpenDocument;
} // namespace vs::session

namespace vs::ui {

class DialogHost;
class DialogPanel;
class DocumentView;
class FrameCommands;
class HomeScreen;
class BaselinesDialog;
class SharingDialog;
class TemplatesDialog;
class MenuBar;
class HealthDrawer;
class LevelingDialog;
class OptimizerDialog;
class QualityDrawer;
class SaveStatusIndicator;

// Makes the body of the document screen; may answer null (an empty body).
using DocumentViewFactory = std::function<DocumentView *(
    session::DocumentSession &, session::Telemetry &, QWidget *parent)>;

// What the window is built on. app/main.cpp composes them (tests compose their
// own); each must outlive the window.
struct WindowParts
{
    host::HostAdapter &host;
    session::Clock &clock;
    session::Telemetry &telemetry;
    session::ErrorLog &errorLog;
    // A new document session: one when the window is built, another after
    // the crash screen's "Reload".
    std::function<std::unique_ptr<session::DocumentSession>()> makeSession;
    DocumentViewFactory makeView;
    // The signed-in account, shown in the title bar; none: no account control.
    session::AccountModel *account = nullptr;
};

struct FrameSettings
{
    Platform platform = currentPlatform();
    // Whether the machine can print (it has a printer).
    bool canPrint = machineCanPrint();
};

// The application frame: the title bar and the screen the document session is
// in (home, loading, error, the document), the view bar with the save status,
// the status bar's message area, full screen and the crash screen. The menus
// and commands are FrameCommands', the session's dialogs DialogHost's.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(WindowParts parts, FrameSettings settings = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Null while the crash screen is shown.
    session::DocumentSession *session() const { return m_session.get(); }
    session::ErrorLog &errorLog() const { return m_parts.errorLog; }
    MenuBar *frameMenuBar() const { return m_menuBar; }
    DocumentView *documentView() const;
    DialogPanel *sessionDialog() const;
    bool crashed() const { return m_crashed; }
    bool fullScreenMode() const { return m_fullScreen; }

    // The menus as they are now.
    QList<Menu> menus();
    // Runs a command as the menus and keys do (the focus rules are the keys').
    void runCommand(Command command);
    void toggleFullScreen();
    void openSettings();

    // Replaces the whole window with the crash screen. `message` is the
    // failure's name and text, `stack` where it happened (may be empty).
    void showCrash(const QString &message, const QString &stack);
    // Starts over: a new session and frame.
    void reload();

    // The main window of this process, or null.
    static MainWindow *instance();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildFrame();
    void tearDown();
    QWidget *buildTitleBar(bool withSettings);
    QWidget *buildLoadingScreen();
    QWidget *buildErrorScreen();
    QWidget *buildDocumentScreen();
    void refresh();
    void refreshDocument();
    void refreshMessage(const session::OpenDocument &doc);
    void refreshWindowButtons();
    void ensureView();
    void dropView();
    // The "Schedule quality" drawer beside the plan while the session shows it.
    void refreshDrawer();
    bool handleAccessKeys(QKeyEvent *event);
    bool focusInEditableField() const;
    // "Exported <name>" and the like, in the view bar for three seconds.
    void showConfirmation(const QString &text);

    WindowParts m_parts;
    FrameSettings m_settings;

    std::unique_ptr<session::DocumentSession> m_session;
    QPointer<session::DocumentSession> m_dyingSession; // torn down, deletion pending
    std::unique_ptr<FrameCommands> m_commands;
    std::unique_ptr<DialogHost> m_dialogs;
    bool m_crashed = false;
    bool m_fullScreen = false;
    bool m_wasMaximized = false;

    // The frame's widgets; rebuilt with the session.
    QPointer<QWidget> m_root;
    QWidget *m_titleBar = nullptr;
    QLabel *m_titleFile = nullptr;
    QPushButton *m_minimize = nullptr;
    QPushButton *m_maximize = nullptr;
    QStackedWidget *m_screens = nullptr;
    HomeScreen *m_home = nullptr;
    QWidget *m_loading = nullptr;
    QLabel *m_loadingStep = nullptr;
    QLabel *m_loadingFile = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorTitle = nullptr;
    QLabel *m_errorMessage = nullptr;
    QPushButton *m_errorBack = nullptr;
    QWidget *m_document = nullptr;
    MenuBar *m_menuBar = nullptr;
    QVBoxLayout *m_barControlsSlot = nullptr;
    QLabel *m_confirmation = nullptr;
    QTimer *m_confirmationTimer = nullptr;
    QPushButton *m_exitFullScreen = nullptr;
    SaveStatusIndicator *m_saveStatus = nullptr;
    QPushButton *m_recoverButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QVBoxLayout *m_bodySlot = nullptr;
    QPointer<QualityDrawer> m_drawer;
    QPointer<HealthDrawer> m_healthDrawer;
    QPointer<LevelingDialog> m_leveling;
    QPointer<BaselinesDialog> m_baselines;
    QPointer<SharingDialog> m_sharing[3]; // publish, share, link
    QPointer<TemplatesDialog> m_templates;
    QPointer<OptimizerDialog> m_optimizer;
    QHBoxLayout *m_bodyRow = nullptr;
    QVBoxLayout *m_statusSlot = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_primavera = nullptr;
    QPushButton *m_infoUndo = nullptr; // "Undo" after an information line
    QPointer<DocumentView> m_view;
    QPointer<QWidget> m_viewControls;
    QPointer<QWidget> m_viewStatus;
    QWidget *m_emptyBody = nullptr;
    QPointer<DialogPanel> m_settingsPanel;
};

} // namespace vs::ui
