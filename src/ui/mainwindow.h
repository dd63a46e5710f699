#pragma once

#include "ui/frame/keys.h"
#include "ui/menuentry.h"

#include "session/documentsession.h"
#include "session/parseservice.h"

#include <QMainWindow>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace vs::host {
class Host;
class HostAdapter;
} // namespace vs::host

namespace vs::session {
class Clock;
class Converter;
class DocumentSession;
class ErrorLog;
class LocalStorage;
class Telemetry;
struct DialogText;
} // namespace vs::session

namespace vs::ui {

class DialogPanel;
class DocumentView;
class HomeScreen;
class MenuBar;

// Makes the body of the document screen; may answer null (an empty body).
using DocumentViewFactory = std::function<DocumentView *(
    session::DocumentSession &, host::HostAdapter &, session::Telemetry &, QWidget *parent)>;

struct FrameSettings
{
    Platform platform = currentPlatform();
    QString storageFolder; // the error log's folder; empty: the application-data folder
    session::ParseService::Mode parseMode = session::ParseService::Mode::Worker;
};

// The application frame: the title bar and the screen the document session is
// in (home, loading, error, the document), the menus, the keyboard commands,
// the save status, the session's dialogs, full screen and the crash screen.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The application: the real host channel, the wall clock.
    MainWindow(host::Host &host, DocumentViewFactory factory, QWidget *parent = nullptr);
    // A given host adapter and clock, which must outlive the window.
    MainWindow(host::HostAdapter &adapter,
               session::Clock &clock,
               DocumentViewFactory factory,
               FrameSettings settings = {},
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // Null while the crash screen is shown.
    session::DocumentSession *session() const { return m_session.get(); }
    session::ErrorLog &errorLog() const { return *m_errorLog; }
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
    void init();
    void buildFrame();
    void tearDown();
    QWidget *buildTitleBar(bool withSettings);
    QWidget *buildLoadingScreen();
    QWidget *buildErrorScreen();
    QWidget *buildDocumentScreen();
    void refresh();
    void refreshDocument();
    void refreshDialog();
    void refreshWindowButtons();
    void ensureView();
    void dropView();
    void answerDialog(const session::DialogText &text, const QString &button, bool ticked);
    void dismissDialog(const QString &id);
    bool handleAccessKeys(QKeyEvent *event);
    bool focusInEditableField() const;
    QList<MenuEntry> fileMenu();
    QList<MenuEntry> editMenu();
    QList<MenuEntry> viewMenu();
    QCoro::Task<> print();
    // A failure of the frame's own (printing): shown in the message area
    // until the plan changes or the user undoes or redoes.
    void showFrameError(const QString &message);
    // "Exported <name>" and the like, in the view bar for three seconds.
    void showConfirmation(const QString &text);

    // Owned only when the window built them.
    std::unique_ptr<host::HostAdapter> m_ownAdapter;
    std::unique_ptr<session::Clock> m_ownClock;
    host::HostAdapter &m_adapter;
    session::Clock &m_clock;
    std::unique_ptr<session::Telemetry> m_telemetry;
    std::unique_ptr<session::Converter> m_converter;
    std::unique_ptr<session::LocalStorage> m_storage;
    std::unique_ptr<session::ErrorLog> m_errorLog;
    DocumentViewFactory m_factory;
    FrameSettings m_settings;

    std::unique_ptr<session::DocumentSession> m_session;
    QPointer<session::DocumentSession> m_dyingSession; // torn down, deletion pending
    bool m_crashed = false;
    QString m_frameError;
    model::ProjectPtr m_frameErrorProject;
    QLabel *m_confirmation = nullptr;
    QTimer *m_confirmationTimer = nullptr;
    bool m_fullScreen = false;
    bool m_wasMaximized = false;
    bool m_failureNoted = false;
    model::ProjectPtr m_failedProject; // the plan as it was when the save failed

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
    QPushButton *m_exitFullScreen = nullptr;
    QWidget *m_saveStatus = nullptr;
    QLabel *m_saveDot = nullptr;
    QLabel *m_saveLabel = nullptr;
    QPushButton *m_recoverButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QVBoxLayout *m_bodySlot = nullptr;
    QVBoxLayout *m_statusSlot = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_primavera = nullptr;
    QPointer<DocumentView> m_view;
    QPointer<QWidget> m_viewControls;
    QPointer<QWidget> m_viewStatus;
    QWidget *m_emptyBody = nullptr;
    QPointer<DialogPanel> m_dialog;
    QString m_dialogKey;
    QPointer<DialogPanel> m_settingsPanel;
};

} // namespace vs::ui
