/*
 * Builds the application window around one document session and keeps it in step with that
 * session's state. buildFrame creates the session, the DialogHost and FrameCommands helpers, a
 * custom title bar and a stack of four screens: home, loading, error and document. Every
 * stateChanged, saveStatusChanged or recentChanged signal runs refresh, which picks the screen,
 * creates or drops the document view, and opens or closes the drawers and dialogs named by
 * state.dialog. Key presses become commands through FrameCommands, with extra rules for menu
 * access keys, full screen and editable fields. After a crash, tearDown takes the frame and
 * session apart with deferred deletes and a CrashScreen takes their place; reload builds a fresh
 * frame.
 */
#include "ui/mainwindow.h"

#include "ui/frame/accountcontrol.h"

#include "ui/compare/baselinesdialog.h"
#include "ui/compare/comparebar.h"
#include "ui/documentview.h"
#include "ui/frame/commands.h"
#include "ui/frame/crashscreen.h"
#include "ui/frame/dialoghost.h"
#include "ui/frame/dialogpanel.h"
#include "ui/frame/frametexts.h"
#include "ui/frame/heldbar.h"
#include "ui/frame/homescreen.h"
#include "ui/frame/launch.h"
#include "ui/frame/menubar.h"
#include "ui/frame/savestatus.h"
#include "ui/frame/settingsdialog.h"
#include "ui/frame/workspacesection.h"
#include "ui/quality/healthdrawer.h"
#include "ui/quality/levelingdialog.h"
#include "ui/quality/optimizerdialog.h"
#include "ui/quality/qualitydrawer.h"
#include "ui/share/sharedialogs.h"
#include "ui/share/templatesdialog.h"

#include "host/hostadapter.h"
#include "schedule/reschedule.h"
#include "session/documentsession.h"
#include "session/errorlog.h"
#include "session/optimizer.h"
#include "session/projectlinks.h"
#include "session/seams.h"
#include "session/workspaceprojects.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace vs::ui {

namespace {

// Set by each constructor and cleared only by the window it points at, so instance() returns the
// most recently constructed window that still exists, or null.
MainWindow *g_instance = nullptr;

// How long an export confirmation stays in the view bar.
constexpr int kConfirmationMs = 3000;

// The size is relative to the label's default font, so a 10 pt default with scale 1.2 gives 12 pt.
QLabel *boldLabel(const QString &text, qreal scale, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// Lays `inner` out in the middle of a new page.
QWidget *centred(QWidget *inner)
{
    // Stretch 1 above and 2 below puts the content a third of the way down the free height: with
    // 300 px to spare, 100 px go above it and 200 px below. The equal side stretches centre it
    // across.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(inner);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(2);
    // Makes the page the owner of `inner`, so deleting the page also deletes it.
    inner->setParent(page);
    return page;
}

} // namespace

// The application-wide filter is installed only off macOS. It lets eventFilter see every Alt key
// release, which clears the menu bar's access hints. buildFrame runs last because it reads m_parts
// and m_settings.
MainWindow::MainWindow(WindowParts parts, FrameSettings settings, QWidget *parent)
    : QMainWindow(parent)
    , m_parts(std::move(parts))
    , m_settings(settings)
{
    g_instance = this;
    setObjectName(QStringLiteral("main"));
    setWindowTitle(tr("Velmora Schedule"));
    resize(1200, 820);
    setMinimumSize(720, 480);
    if (m_settings.platform != Platform::MacOS)
        qApp->installEventFilter(this);
    buildFrame();
}

// m_root is deleted here, before the QMainWindow destructor runs, so every widget holding a
// reference to the session is gone while the session still exists.
MainWindow::~MainWindow()
{
    if (g_instance == this)
        g_instance = nullptr;
    qApp->removeEventFilter(this);
    // Widgets that refer to the session go first, then what helps it.
    delete m_root;
    m_dialogs.reset();
    m_commands.reset();
    m_session.reset();
    delete m_dyingSession;
}

DocumentView *MainWindow::documentView() const
{
    return m_view;
}

// Null once tearDown has dropped the DialogHost, so callers must check the result.
DialogPanel *MainWindow::sessionDialog() const
{
    return m_dialogs ? m_dialogs->panel() : nullptr;
}

MainWindow *MainWindow::instance()
{
    return g_instance;
}

// The session is created first because the dialog host, the commands and every screen take a
// reference to it. FrameCommands learns about full screen only through the getter and toggler
// lambdas passed here.
void MainWindow::buildFrame()
{
    m_session = m_parts.makeSession();
    m_dialogs = std::make_unique<DialogHost>(this, *m_session);
    m_commands = std::make_unique<FrameCommands>(
        *m_session, m_settings.platform, m_settings.canPrint,
        FrameCommands::FullScreen{[this] { return m_fullScreen; }, [this] { toggleFullScreen(); }});

    m_root = new QWidget(this);
    m_root->setObjectName(QStringLiteral("vs-frame"));
    auto *layout = new QVBoxLayout(m_root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // true: the main frame's title bar gets the settings button, the file name and, when there is
    // an account, the account control.
    m_titleBar = buildTitleBar(true);
    layout->addWidget(m_titleBar);
    m_screens = new QStackedWidget(m_root);
    m_home = new HomeScreen(*m_session, m_parts.clock, m_settings.platform, m_screens);
    session::ProjectLinks *links = nullptr;
    session::WorkspaceProjects *projects = nullptr;
    // Without an account there are no project links or workspace projects, and the home screen has
    // no workspace section.
    if (m_parts.account) {
        // Both live as long as the session they act on.
        links
            = new session::ProjectLinks(m_parts.host, *m_session, m_parts.account, m_session.get());
        projects = new session::WorkspaceProjects(*m_session, m_session.get());
        m_home->addWorkspaceSection(
            new WorkspaceSection(*m_session, *m_parts.account, *projects, m_home));
    }
    m_loading = buildLoadingScreen();
    m_error = buildErrorScreen();
    m_document = buildDocumentScreen();
    // refresh chooses a screen by its pointer, not by its index, so the order here only decides
    // the stacking.
    for (QWidget *screen : {static_cast<QWidget *>(m_home), m_loading, m_error, m_document})
        m_screens->addWidget(screen);
    layout->addWidget(m_screens, 1);
    setCentralWidget(m_root);

    // All three signals lead to the same full refresh, so any change in state, save status or
    // recent files redraws the whole frame.
    connect(m_session.get(), &session::DocumentSession::stateChanged, this, &MainWindow::refresh);
    connect(m_session.get(), &session::DocumentSession::saveStatusChanged, this,
            &MainWindow::refresh);
    connect(m_session.get(), &session::DocumentSession::recentChanged, this, &MainWindow::refresh);
    // The first refresh shows the home screen before the session's asynchronous start begins.
    refresh();
    launch(m_session->start(), m_session.get());
    if (projects)
        launch(projects->start(), projects);
    if (links)
        links->start();
}

// Called with false for the crash screen. That bar hides its file label and leaves m_titleFile
// alone, so refresh never writes to it. On macOS no minimize, maximize or close buttons are added.
QWidget *MainWindow::buildTitleBar(bool withSettings)
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("vs-titlebar"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(m_settings.platform == Platform::MacOS ? 78 : 10, 4, 6, 4);
    auto *logo = new QLabel(bar);
    logo->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(18, 18));
    layout->addWidget(logo);
    layout->addWidget(new QLabel(tr("Velmora Schedule"), bar));
    auto *file = new QLabel(bar);
    file->setObjectName(QStringLiteral("vs-title-file"));
    layout->addWidget(file);
    layout->addStretch(1);
    if (withSettings) {
        m_titleFile = file;
        auto *settings = new QPushButton(bar);
        settings->setObjectName(QStringLiteral("vs-settings-button"));
        settings->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
        settings->setFlat(true);
        settings->setAutoDefault(false);
        settings->setToolTip(tr("Settings and about"));
        settings->setAccessibleName(tr("Settings and about"));
        connect(settings, &QPushButton::clicked, this, &MainWindow::openSettings);
        layout->addWidget(settings);
        if (m_parts.account)
            layout->addWidget(new AccountControl(*m_parts.account, bar));
    } else {
        file->hide();
    }
    // Each call replaces m_minimize and m_maximize with this bar's buttons. tearDown nulls them
    // first, so the crash screen's bar takes them over.
    if (m_settings.platform != Platform::MacOS) {
        auto button = [&](const QString &name, const QString &label) {
            auto *b = new QPushButton(label, bar);
            b->setObjectName(name);
            b->setFlat(true);
            b->setAutoDefault(false);
            b->setFocusPolicy(Qt::TabFocus);
            layout->addWidget(b);
            return b;
        };
        QPushButton *minimize = button(QStringLiteral("vs-minimize"), tr("Minimize"));
        QPushButton *maximize = button(QStringLiteral("vs-maximize"), tr("Maximize"));
        QPushButton *close = button(QStringLiteral("vs-close"), tr("Close"));
        connect(minimize, &QPushButton::clicked, this, &QWidget::showMinimized);
        connect(maximize, &QPushButton::clicked, this,
                [this] { isMaximized() ? showNormal() : showMaximized(); });
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        m_minimize = minimize;
        m_maximize = maximize;
        // Sets the middle button to "Restore" or "Maximize" at once. After that, changeEvent keeps
        // it current.
        refreshWindowButtons();
    }
    // Pressing on the bar itself moves the window; a double-click maximises.
    bar->installEventFilter(this);
    return bar;
}

QWidget *MainWindow::buildLoadingScreen()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    auto *spinner = new QProgressBar(box);
    // A 0..0 range makes QProgressBar show a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(220);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    // refresh fills both labels from state.step and state.file.name each time the session is
    // loading.
    m_loadingStep = new QLabel(box);
    m_loadingStep->setObjectName(QStringLiteral("vs-loading-step"));
    m_loadingFile = new QLabel(box);
    m_loadingFile->setObjectName(QStringLiteral("vs-loading-file"));
    layout->addWidget(m_loadingStep, 0, Qt::AlignHCenter);
    layout->addWidget(m_loadingFile, 0, Qt::AlignHCenter);
    return centred(box);
}

QWidget *MainWindow::buildErrorScreen()
{
    auto *box = new QWidget;
    box->setMaximumWidth(560);
    auto *layout = new QVBoxLayout(box);
    // The title, the message and the Back button's text are all set by refresh when the status
    // becomes Error.
    m_errorTitle = boldLabel(QString(), 1.2, box);
    m_errorTitle->setObjectName(QStringLiteral("vs-error-title"));
    m_errorMessage = new QLabel(box);
    m_errorMessage->setObjectName(QStringLiteral("vs-error-message"));
    m_errorMessage->setWordWrap(true);
    m_errorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_errorTitle);
    layout->addWidget(m_errorMessage);
    auto *buttons = new QHBoxLayout;
    m_errorBack = new QPushButton(box);
    m_errorBack->setObjectName(QStringLiteral("vs-error-back"));
    auto *another = new QPushButton(tr("Open another file"), box);
    another->setObjectName(QStringLiteral("vs-error-open"));
    another->setDefault(true);
    // Back only asks the session to dismiss the error. The screen then follows whatever state the
    // session moves to next.
    connect(m_errorBack, &QPushButton::clicked, this, [this] { m_session->dismissError(); });
    connect(another, &QPushButton::clicked, this,
            [this] { launch(m_session->pickAndOpen(), m_session.get()); });
    buttons->addWidget(m_errorBack);
    buttons->addWidget(another);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return centred(box);
}

// Left to right, the view bar holds the menu bar, an empty slot for the view's own controls, a
// stretch, and then the export confirmation, the exit-full-screen button, the save status, Recover
// and Save. Below it come the compare and held bars, a body row whose slot holds the view (drawers
// are added to its right) and a status bar. The slots stay empty until ensureView fills them.
QWidget *MainWindow::buildDocumentScreen()
{
    auto *screen = new QWidget;
    screen->setObjectName(QStringLiteral("vs-document"));
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *viewBar = new QWidget(screen);
    viewBar->setObjectName(QStringLiteral("vs-viewbar"));
    auto *bar = new QHBoxLayout(viewBar);
    bar->setContentsMargins(6, 2, 6, 2);
    m_menuBar = new MenuBar(viewBar);
    bar->addWidget(m_menuBar);
    m_barControlsSlot = new QVBoxLayout;
    m_barControlsSlot->setContentsMargins(0, 0, 0, 0);
    bar->addLayout(m_barControlsSlot);
    bar->addStretch(1);

    m_confirmation = new QLabel(viewBar);
    m_confirmation->setObjectName(QStringLiteral("vs-export-confirmation"));
    m_confirmation->hide();
    // Parented to the label, so the timer goes when the label goes. Because it is single-shot,
    // each confirmation hides kConfirmationMs after its last start.
    m_confirmationTimer = new QTimer(m_confirmation);
    m_confirmationTimer->setSingleShot(true);
    m_confirmationTimer->setInterval(kConfirmationMs);
    connect(m_confirmationTimer, &QTimer::timeout, m_confirmation, &QLabel::hide);
    bar->addWidget(m_confirmation);

    m_exitFullScreen = new QPushButton(tr("Exit full screen"), viewBar);
    m_exitFullScreen->setObjectName(QStringLiteral("vs-exit-full-screen"));
    m_exitFullScreen->setToolTip(tr("Leave full screen (Esc)"));
    m_exitFullScreen->setAutoDefault(false);
    connect(m_exitFullScreen, &QPushButton::clicked, this, &MainWindow::toggleFullScreen);
    bar->addWidget(m_exitFullScreen);

    m_saveStatus = new SaveStatusIndicator(m_settings.platform, viewBar);
    bar->addWidget(m_saveStatus);

    m_recoverButton = new QPushButton(tr("Recover changes…"), viewBar);
    m_recoverButton->setObjectName(QStringLiteral("vs-recover"));
    m_recoverButton->setToolTip(
        tr("Changes from an earlier session were kept. Recover them or discard the copy."));
    m_recoverButton->setAutoDefault(false);
    connect(m_recoverButton, &QPushButton::clicked, this,
            [this] { m_session->showDialog(session::kDialogRecover); });
    bar->addWidget(m_recoverButton);

    m_saveButton
        = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), tr("Save"), viewBar);
    m_saveButton->setObjectName(QStringLiteral("vs-save"));
    m_saveButton->setAutoDefault(false);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { runCommand(Command::Save); });
    bar->addWidget(m_saveButton);
    layout->addWidget(viewBar);
    layout->addWidget(new CompareBar(*m_session, screen));
    layout->addWidget(new HeldBar(*m_session, screen));

    m_bodyRow = new QHBoxLayout;
    m_bodyRow->setContentsMargins(0, 0, 0, 0);
    m_bodyRow->setSpacing(0);
    m_bodySlot = new QVBoxLayout;
    m_bodySlot->setContentsMargins(0, 0, 0, 0);
    // A placeholder that fills the body while there is no view. ensureView hides it and dropView
    // shows it again.
    m_emptyBody = new QWidget(screen);
    m_emptyBody->setObjectName(QStringLiteral("vs-empty-body"));
    m_bodySlot->addWidget(m_emptyBody);
    m_bodyRow->addLayout(m_bodySlot, 1);
    layout->addLayout(m_bodyRow, 1);

    auto *statusBar = new QWidget(screen);
    statusBar->setObjectName(QStringLiteral("vs-statusbar"));
    auto *statusRow = new QHBoxLayout(statusBar);
    statusRow->setContentsMargins(6, 2, 6, 2);
    m_statusSlot = new QVBoxLayout;
    statusRow->addLayout(m_statusSlot);
    statusRow->addStretch(1);
    m_message = new QLabel(statusBar);
    m_message->setObjectName(QStringLiteral("vs-message"));
    m_primavera = new QLabel(statusBar);
    m_primavera->setObjectName(QStringLiteral("vs-primavera"));
    m_primavera->setToolTip(primaveraTooltip());
    statusRow->addWidget(m_message);
    m_infoUndo = new QPushButton(tr("Undo"), statusBar);
    m_infoUndo->setObjectName(QStringLiteral("vs-info-undo"));
    m_infoUndo->setFlat(true);
    m_infoUndo->setCursor(Qt::PointingHandCursor);
    m_infoUndo->hide();
    connect(m_infoUndo, &QPushButton::clicked, this, [this] { runCommand(Command::Undo); });
    statusRow->addWidget(m_infoUndo);
    statusRow->addWidget(m_primavera);
    layout->addWidget(statusBar);

    // The menu bar asks for the menus through this lambda each time it needs them, so they follow
    // the current commands and view.
    m_menuBar->setSource([this] { return menus(); });
    return screen;
}

// Creates the view at most once per document. If makeView is unset or returns null, the body stays
// empty and the next refresh tries again.
void MainWindow::ensureView()
{
    if (m_view || !m_parts.makeView)
        return;
    DocumentView *view = m_parts.makeView(*m_session, m_parts.telemetry, m_document);
    if (!view)
        return;
    m_view = view;
    // The commands get the view before anything else, so Save, Undo and the rest act on it from
    // now on.
    m_commands->setView(view);
    m_emptyBody->hide();
    m_bodySlot->addWidget(view);
    // The view's bar controls and status widget are optional. Each one goes into its slot only
    // when the view provides it.
    m_viewControls = view->barControls();
    if (m_viewControls)
        m_barControlsSlot->addWidget(m_viewControls);
    m_viewStatus = view->statusWidget();
    if (m_viewStatus)
        m_statusSlot->addWidget(m_viewStatus);
    // The view's own changes redraw only the document chrome, not the screen choice or the
    // dialogs.
    connect(view, &DocumentView::stateChanged, this, &MainWindow::refreshDocument);
    connect(view, &DocumentView::exported, this, &MainWindow::showConfirmation);
}

void MainWindow::showConfirmation(const QString &text)
{
    // Null after tearDown. A confirmation arriving while the frame is down is dropped.
    if (!m_confirmation)
        return;
    // A newer confirmation replaces the one showing and starts its own time.
    m_confirmation->setText(text);
    m_confirmation->show();
    m_confirmationTimer->start();
}

void MainWindow::dropView()
{
    if (!m_view)
        return;
    // Deleting the widget also nulls m_view, which is read through .data(), so later checks such
    // as `if (m_view)` see it gone.
    delete m_view.data();
    m_commands->setView(nullptr);
    // Placing them in the frame made them the frame's children.
    delete m_viewControls.data();
    delete m_viewStatus.data();
    m_emptyBody->show();
}

// Bails out while the frame is torn down, when the session or the root is null.
void MainWindow::refresh()
{
    if (!m_session || !m_root)
        return;
    const session::DocumentState &state = m_session->state();
    // Every status except Home has a file to name. When the document is open, its own name is
    // used; otherwise the name from the state is used. For "plan.xml" the title shows " /
    // plan.xml". An empty name hides the label.
    const bool withFile = state.status != session::Status::Home;
    QString fileName;
    if (state.status == session::Status::Open && state.doc)
        fileName = state.doc->file.name;
    else if (withFile)
        fileName = state.file.name;
    m_titleFile->setText(fileName.isEmpty() ? QString() : QStringLiteral(" / ") + fileName);
    m_titleFile->setVisible(!fileName.isEmpty());

    // Leaving the document ends full screen.
    if (state.status != session::Status::Open && m_fullScreen)
        toggleFullScreen();

    switch (state.status) {
    case session::Status::Home:
        dropView();
        m_screens->setCurrentWidget(m_home);
        break;
    case session::Status::Loading:
        m_loadingStep->setText(state.step);
        m_loadingFile->setText(state.file.name);
        m_screens->setCurrentWidget(m_loading);
        break;
    case session::Status::Error:
        m_errorTitle->setText(state.file.name + tr(" could not be opened"));
        m_errorMessage->setText(state.message);
        m_errorBack->setText(state.previous ? tr("Back to the open schedule") : tr("Back"));
        m_screens->setCurrentWidget(m_error);
        break;
    // A consent request over an already open schedule keeps that schedule on screen behind it.
    // With nothing previous, the home screen stays.
    case session::Status::Consent:
        if (state.previous) {
            m_screens->setCurrentWidget(m_document);
            ensureView();
        } else {
            m_screens->setCurrentWidget(m_home);
        }
        break;
    case session::Status::Open:
        m_screens->setCurrentWidget(m_document);
        ensureView();
        break;
    }
    // These run on every refresh, whatever the status, so the chrome, the drawers and the session
    // dialog always match the same state.
    refreshDocument();
    refreshDrawer();
    m_dialogs->refresh();
}

// Each drawer and dialog here exists only while the status is Open and state.dialog names it. It
// is created on the first refresh that asks for it and removed on the first that no longer does.
// state.dialog holds one key, so at most one of them is wanted at a time.
void MainWindow::refreshDrawer()
{
    const session::DocumentState &state = m_session->state();
    const bool open = state.status == session::Status::Open;
    if (!(open && state.dialog == session::kDialogHealth)) {
        // Its own buttons open other dialogs: it goes once their click is over.
        if (m_healthDrawer) {
            // Hidden at once so it leaves the layout straight away, even though deletion waits for
            // the event loop.
            m_healthDrawer->hide();
            m_healthDrawer->deleteLater();
            m_healthDrawer.clear();
        }
    } else if (!m_healthDrawer) {
        m_healthDrawer = new HealthDrawer(*m_session, m_parts.telemetry, m_document);
        m_bodyRow->addWidget(m_healthDrawer);
        connect(m_healthDrawer, &HealthDrawer::closeRequested, this,
                [this] { m_session->closeDialog(); });
        connect(m_healthDrawer, &HealthDrawer::showTasks, this,
                [this](const chart::Finding &finding) {
                    if (m_view)
                        m_view->showFinding(finding);
                });
        m_healthDrawer->setFocus(Qt::OtherFocusReason);
    }
    if (!(open && state.dialog == session::kDialogLeveling)) {
        if (m_leveling) {
            m_leveling->deleteLater();
            m_leveling.clear();
        }
    } else if (!m_leveling) {
        m_leveling = new LevelingDialog(this, *m_session);
        connect(m_leveling, &LevelingDialog::closed, this, [this] { m_session->closeDialog(); });
        connect(m_leveling, &LevelingDialog::applied, this, [this](const QString &line) {
            if (m_view)
                m_view->showInformation(line);
        });
    }
    // The two arrays run in parallel: index 0 pairs the Publish kind with kDialogPublish, 1 pairs
    // Share, 2 pairs Link.
    const SharingDialog::Kind sharingKinds[]
        = {SharingDialog::Kind::Publish, SharingDialog::Kind::Share, SharingDialog::Kind::Link};
    const QString sharingKeys[]
        = {session::kDialogPublish, session::kDialogShare, session::kDialogLink};
    for (int i = 0; i < 3; ++i) {
        QPointer<SharingDialog> &dialog = m_sharing[i];
        if (!(open && state.dialog == sharingKeys[i])) {
            if (dialog) {
                dialog->deleteLater();
                dialog.clear();
            }
        } else if (!dialog) {
            dialog = new SharingDialog(sharingKinds[i], this, *m_session, m_parts.account);
            connect(dialog, &SharingDialog::closed, this, [this] { m_session->closeDialog(); });
            // Asking for the link switches state.dialog to kDialogLink. The next refresh then
            // deletes this dialog and creates the Link one at index 2.
            connect(dialog, &SharingDialog::linkWanted, this,
                    [this] { m_session->showDialog(session::kDialogLink); });
        }
    }
    if (!(open && state.dialog == session::kDialogTemplates)) {
        if (m_templates) {
            m_templates->deleteLater();
            m_templates.clear();
        }
    } else if (!m_templates) {
        m_templates = new TemplatesDialog(this, *m_session);
        connect(m_templates, &TemplatesDialog::closed, this, [this] { m_session->closeDialog(); });
    }
    if (!(open && state.dialog == session::kDialogBaselines)) {
        if (m_baselines) {
            m_baselines->deleteLater();
            m_baselines.clear();
        }
    } else if (!m_baselines) {
        m_baselines = new BaselinesDialog(this, *m_session);
        connect(m_baselines, &BaselinesDialog::closed, this, [this] { m_session->closeDialog(); });
    }
    if (!(open && state.dialog == session::kDialogOptimizer)) {
        if (m_optimizer) {
            m_optimizer->deleteLater();
            m_optimizer.clear();
        }
    } else if (!m_optimizer) {
        m_optimizer = new OptimizerDialog(this, *m_session);
        connect(m_optimizer, &OptimizerDialog::closed, this, [this] { m_session->closeDialog(); });
    }
    // The quality drawer is the last check, so returning early here skips nothing. Unlike the
    // others, it is deleted at once.
    const bool wanted = open && state.dialog == session::kDialogQuality;
    if (!wanted) {
        delete m_drawer.data();
        return;
    }
    if (m_drawer)
        return;
    m_drawer = new QualityDrawer(*m_session, m_parts.telemetry, m_document);
    m_bodyRow->addWidget(m_drawer);
    connect(m_drawer, &QualityDrawer::closeRequested, this, [this] { m_session->closeDialog(); });
    connect(m_drawer, &QualityDrawer::showTasks, this, [this](const chart::Finding &finding) {
        if (m_view)
            m_view->showFinding(finding);
    });
    m_drawer->setFocus(Qt::OtherFocusReason);
}

// While loading, erroring or asking consent over an open schedule, the chrome keeps describing
// that previous document. With no document at all, every document control is hidden or cleared.
void MainWindow::refreshDocument()
{
    if (!m_session || !m_root)
        return;
    const session::DocumentState &state = m_session->state();
    const session::DocumentPtr doc
        = state.status == session::Status::Open ? state.doc : state.previous;
    m_exitFullScreen->setVisible(m_fullScreen);
    m_menuBar->refresh();
    if (!doc) {
        m_saveStatus->hide();
        m_recoverButton->hide();
        m_saveButton->hide();
        m_message->clear();
        m_infoUndo->hide();
        m_primavera->clear();
        return;
    }
    m_saveStatus->refresh(*m_session, *doc);
    m_saveStatus->show();
    const bool saving = m_session->saveStatus().kind == session::SaveStatus::Kind::Saving;
    const QString shortcut = shortcutText(Command::Save, m_settings.platform);
    m_recoverButton->setVisible(doc->recovery && state.dialog != session::kDialogRecover);
    // Save appears only when there is something to save and no save is already running.
    m_saveButton->setVisible(m_session->hasUnsavedChanges() && !saving);
    // The shortcut is appended only when the platform has one, for example the tooltip text
    // followed by " (Ctrl+S)".
    m_saveButton->setToolTip(
        saveTooltip(*doc)
        + (shortcut.isEmpty() ? QString() : QStringLiteral(" (") + shortcut + u')'));
    refreshMessage(*doc);
}

// Only one kind of line shows, in this priority: a refusal, then the view's information line, then
// the summary of moved tasks, notes and origin.
void MainWindow::refreshMessage(const session::OpenDocument &doc)
{
    // A refusal first: the edit's, the view's, a failed save.
    QString refusal;
    if (const auto &refused = doc.session->refusal())
        refusal = QString::fromStdString(*refused);
    if (refusal.isEmpty() && m_view)
        refusal = m_view->errorMessage();
    if (refusal.isEmpty())
        refusal = m_saveStatus->failure();
    // Hidden up front so that only the information branch below can show it again.
    m_infoUndo->hide();
    if (!refusal.isEmpty()) {
        m_message->setText(refusal);
        m_message->setToolTip(refusal);
        m_message->setStyleSheet(QStringLiteral("color: #b91c1c"));
        m_primavera->clear();
        return;
    }
    m_message->setStyleSheet(QString());
    // An information line from the last edit, with "Undo" while its step is
    // the next to undo.
    if (const InfoMessage info = m_view ? m_view->infoMessage() : InfoMessage{};
        !info.text.isEmpty()) {
        m_message->setText(info.text);
        m_message->setToolTip(info.text);
        const auto &past = doc.session->past();
        // Undo is offered only while the edit that produced the line is still on top of the past.
        // If the line's undo label is "Indent" and the last past step is labelled "Indent", the
        // button shows; after any further edit the labels differ and it hides.
        m_infoUndo->setVisible(!info.undoLabel.isEmpty() && !past.empty()
                               && QString::fromStdString(past.back().label) == info.undoLabel);
        m_primavera->setText(primaveraSentence(doc));
        return;
    }
    // The tasks the last edit moved, the schedule's notes, then the origin.
    const MovedSummary moved = movedSummary(doc.session->moved(), QLocale());
    // With "3 tasks moved" and two notes, the text becomes "3 tasks moved · 2 notes · " followed
    // by the origin sentence. Without moved tasks or notes, only the origin is shown.
    QString text = moved.text.isEmpty() ? QString() : moved.text + QStringLiteral(" · ");
    QString tooltip = moved.tooltip;
    if (const auto &summary = doc.session->schedule()) {
        std::vector<std::string> warnings;
        for (const QString &warning : doc.warnings)
            warnings.push_back(warning.toStdString());
        const std::vector<std::string> notes
            = schedule::scheduleNotes(warnings, *summary, *doc.project());
        if (!notes.empty()) {
            text += QString::number(notes.size()) + (notes.size() == 1 ? tr(" note") : tr(" notes"))
                    + QStringLiteral(" · ");
            QStringList lines;
            for (const std::string &note : notes)
                lines << QString::fromStdString(note);
            // The notes join the moved-task tooltip after a blank line, or stand alone when there
            // is no moved tooltip.
            tooltip += (tooltip.isEmpty() ? QString() : QStringLiteral("\n\n")) + lines.join(u'\n');
        }
    }
    m_message->setText(text + originSentence(doc));
    m_message->setToolTip(tooltip);
    m_primavera->setText(primaveraSentence(doc));
}

// Both this and runCommand do nothing once tearDown has dropped the commands.
QList<Menu> MainWindow::menus()
{
    return m_commands ? m_commands->menus() : QList<Menu>();
}

void MainWindow::runCommand(Command command)
{
    if (m_commands)
        m_commands->run(command);
}

// The maximized state is recorded on entry, so leaving full screen returns to a maximized or a
// normal window as before. The title bar is hidden while in full screen, and the menus are
// refreshed because they read m_fullScreen through the getter given to FrameCommands.
void MainWindow::toggleFullScreen()
{
    if (m_fullScreen) {
        m_fullScreen = false;
        m_wasMaximized ? showMaximized() : showNormal();
    } else {
        m_wasMaximized = isMaximized();
        m_fullScreen = true;
        showFullScreen();
    }
    if (m_titleBar)
        m_titleBar->setVisible(!m_fullScreen);
    if (m_exitFullScreen)
        m_exitFullScreen->setVisible(m_fullScreen);
    if (m_menuBar)
        m_menuBar->refresh();
}

void MainWindow::openSettings()
{
    // Only one settings panel at a time. A second click while it is open does nothing.
    if (!m_session || m_settingsPanel)
        return;
    m_settingsPanel = openSettingsDialog(this, *m_session, m_parts.host, m_settings.platform);
    // A credential belongs to the server that issued it.
    if (m_parts.account && m_settingsPanel)
        if (auto *content = m_settingsPanel->findChild<SettingsContent *>())
            connect(content, &SettingsContent::serverChanged, this,
                    [this] { launch(m_parts.account->signOut(), this); });
}

// Read-only text fields do not count as editable. Spin boxes and combo boxes count whether or not
// they can be edited.
bool MainWindow::focusInEditableField() const
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        return !line->isReadOnly();
    if (auto *text = qobject_cast<QTextEdit *>(focus))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return !plain->isReadOnly();
    return qobject_cast<QAbstractSpinBox *>(focus) || qobject_cast<QComboBox *>(focus);
}

// Works only off macOS and only while the menu bar is visible. F10 with no modifier focuses the
// first menu button. Alt with a letter, and without Ctrl or Command, opens the matching menu.
bool MainWindow::handleAccessKeys(QKeyEvent *event)
{
    if (m_settings.platform == Platform::MacOS || !m_menuBar || !m_menuBar->isVisible())
        return false;
    const KeyPress press = keyPressFrom(*event, m_settings.platform);
    if (press.key == Qt::Key_F10 && !press.alt && !press.ctrl && !press.shift && !press.command) {
        m_menuBar->focusFirstButton();
        return true;
    }
    if (!press.alt || press.ctrl || press.command)
        return false;
    QChar letter;
    if (press.key >= Qt::Key_A && press.key <= Qt::Key_Z)
        letter = QChar(press.key);
    // The typed letter is tried first, then the physical key. So Alt plus the key in the F
    // position still opens the menu with access letter F when the layout does not produce a Latin
    // letter there.
    int index = letter.isNull() ? -1 : m_menuBar->menuForLetter(letter);
    if (index < 0 && press.physical >= 'A' && press.physical <= 'Z')
        index = m_menuBar->menuForLetter(QChar::fromLatin1(press.physical));
    if (index < 0)
        return false;
    m_menuBar->button(index)->setFocus(Qt::ShortcutFocusReason);
    m_menuBar->openMenu(index, true);
    return true;
}

// The checks run in order: access hints, access keys, Escape for full screen, then the command for
// the key. Each step that takes the key accepts it and stops there. After a crash, every key goes
// to the base class.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Keys typed in a dialog never get this far: the panel keeps them.
    if (!m_session || m_crashed) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    const session::Status status = m_session->state().status;
    // Pressing Alt shows the menu letters. eventFilter hides them again on release.
    if (event->key() == Qt::Key_Alt && m_menuBar && m_settings.platform != Platform::MacOS)
        m_menuBar->setAccessHints(true);
    if (status == session::Status::Open && handleAccessKeys(event)) {
        event->accept();
        return;
    }
    // Escape leaves full screen only when no session dialog, settings panel or menu is open and no
    // editable field has focus. Otherwise the key goes to whichever of those can use it.
    if (event->key() == Qt::Key_Escape && m_fullScreen && !m_dialogs->panel() && !m_settingsPanel
        && m_menuBar->openIndex() < 0 && !focusInEditableField()) {
        toggleFullScreen();
        event->accept();
        return;
    }
    const KeyPress press = keyPressFrom(*event, m_settings.platform);
    const std::optional<Command> command = commandForKey(press);
    // While a session dialog or the settings panel is up, command keys are not handled here.
    if (!command || m_dialogs->isShowing() || (m_settingsPanel && m_settingsPanel->isVisible())) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    if (status != session::Status::Open) {
        // The home screen takes only Mod+O.
        if (status == session::Status::Home && *command == Command::Open) {
            runCommand(Command::Open);
            event->accept();
            return;
        }
        QMainWindow::keyPressEvent(event);
        return;
    }
    // While typing in a field, only the commands in `always` run. The grid commands also run when
    // the focus is inside the view's grid, except for Alt-modified Indent and Outdent on macOS,
    // which are left to the field.
    if (focusInEditableField()) {
        static const QList<Command> always
            = {Command::Save, Command::SaveAs, Command::Find,      Command::Print,
               Command::Open, Command::Close,  Command::FullScreen};
        static const QList<Command> inGrid
            = {Command::Insert, Command::Indent, Command::Outdent, Command::Details};
        QWidget *focus = QApplication::focusWidget();
        bool runs = always.contains(*command);
        if (!runs && inGrid.contains(*command) && m_view && m_view->isInGrid(focus)) {
            const bool altArrow
                = press.alt && (*command == Command::Indent || *command == Command::Outdent);
            runs = !(m_settings.platform == Platform::MacOS && altArrow);
        }
        if (!runs) {
            QMainWindow::keyPressEvent(event);
            return;
        }
    }
    runCommand(*command);
    event->accept();
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange)
        refreshWindowButtons();
    // Hints are cleared when the window loses activation, since the Alt release may then go to
    // another window.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_menuBar)
        m_menuBar->setAccessHints(false);
    QMainWindow::changeEvent(event);
}

void MainWindow::refreshWindowButtons()
{
    if (m_maximize)
        m_maximize->setText(isMaximized() ? tr("Restore") : tr("Maximize"));
}

// Never consumes an event: after its side effects, every event goes on to the base class.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Seen before any field can keep the release to itself.
    if (event->type() == QEvent::KeyRelease && m_menuBar && m_menuBar->accessHints()) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Releasing Alt, or releasing any key without Alt held, ends the access hints.
        if (key->key() == Qt::Key_Alt || !key->modifiers().testFlag(Qt::AltModifier))
            m_menuBar->setAccessHints(false);
    }
    // The object-name test also catches the crash screen's title bar, which is never stored in
    // m_titleBar.
    if (watched == m_titleBar
        || (watched && watched->objectName() == QLatin1String("vs-titlebar"))) {
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            if (QWindow *handle = windowHandle())
                handle->startSystemMove();
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            isMaximized() ? showNormal() : showMaximized();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The order matters. Open menus, dialogs and full screen are closed first, and the session's
// signals are disconnected so that no refresh reaches a half-dismantled frame. Then the widget
// pointers are nulled, so the refresh guards and the null checks in the other methods see the
// frame as gone.
void MainWindow::tearDown()
{
    if (m_menuBar)
        m_menuBar->closeMenu(false);
    if (m_dialogs)
        m_dialogs->finish();
    if (m_settingsPanel)
        m_settingsPanel->finish();
    if (m_fullScreen)
        toggleFullScreen();
    if (m_session)
        disconnect(m_session.get(), nullptr, this, nullptr);
    if (m_root) {
        // Deleted later: the crash may have come from inside one of its handlers.
        if (centralWidget() == m_root)
            takeCentralWidget();
        m_root->hide();
        m_root->deleteLater();
    }
    m_root = nullptr;
    m_titleBar = nullptr;
    m_titleFile = nullptr;
    m_confirmation = nullptr;
    m_confirmationTimer = nullptr;
    m_minimize = m_maximize = nullptr;
    m_menuBar = nullptr;
    m_exitFullScreen = nullptr;
    m_saveStatus = nullptr;
    // The view widget is inside m_root and is deleted with it.
    m_view = nullptr;
    // The session's helpers go before it; it is deleted after the widgets
    // that point at it.
    m_dialogs.reset();
    m_commands.reset();
    if (m_session) {
        // Released from the unique_ptr so the deferred delete owns it, and kept in m_dyingSession
        // for the destructor.
        m_dyingSession = m_session.release();
        m_dyingSession->deleteLater();
    }
}

void MainWindow::showCrash(const QString &message, const QString &stack)
{
    // Only the first crash is handled. Later ones are ignored until reload clears the flag.
    if (m_crashed)
        return;
    m_crashed = true;
    // Nothing is waiting to be saved any more, so the window may close unasked.
    launch(m_parts.host.setDirty(false), this);
    m_parts.errorLog.record(session::kErrorKindRender, message,
                            stack.isEmpty() ? std::nullopt : std::optional<QString>(stack),
                            m_parts.clock.now());
    tearDown();

    // Blank parts are skipped: a message "x" with a whitespace-only stack shows just "x".
    QStringList detailParts;
    for (const QString &part : {message, stack}) {
        if (!part.trimmed().isEmpty())
            detailParts << part;
    }
    auto *screen = new CrashScreen(detailParts.join(u'\n'), platformLabel(m_settings.platform),
                                   m_parts.errorLog, buildTitleBar(false), this);
    connect(screen, &CrashScreen::reloadRequested, this, &MainWindow::reload);
    // Stored as the root, so the tearDown at the next reload removes the crash screen.
    m_root = screen;
    setCentralWidget(screen);
    screen->focusReload();
}

// tearDown removes the crash screen, and then the flag is cleared before buildFrame creates a new
// session and frame.
void MainWindow::reload()
{
    tearDown();
    m_crashed = false;
    buildFrame();
}

} // namespace vs::ui
