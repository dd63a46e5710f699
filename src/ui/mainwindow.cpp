#include "ui/mainwindow.h"

#include "ui/documentview.h"
#include "ui/frame/dialogpanel.h"
#include "ui/frame/frametexts.h"
#include "ui/frame/homescreen.h"
#include "ui/frame/launch.h"
#include "ui/frame/menubar.h"
#include "ui/frame/settingsdialog.h"

#include "host/channeladapter.h"
#include "host/host.h"
#include "schedule/reschedule.h"
#include "session/documentsession.h"
#include "session/errorlog.h"
#include "session/localstorage.h"
#include "session/seams.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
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

MainWindow *g_instance = nullptr;

// How long an export confirmation stays in the view bar.
constexpr int kConfirmationMs = 3000;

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
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(inner);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(2);
    inner->setParent(page);
    return page;
}

} // namespace

MainWindow::MainWindow(host::Host &host, DocumentViewFactory factory, QWidget *parent)
    : QMainWindow(parent)
    , m_ownAdapter(std::make_unique<host::ChannelHostAdapter>(host.dispatcher(), host.events()))
    , m_ownClock(std::make_unique<session::SystemClock>())
    , m_adapter(*m_ownAdapter)
    , m_clock(*m_ownClock)
    , m_factory(std::move(factory))
{
    init();
}

MainWindow::MainWindow(host::HostAdapter &adapter,
                       session::Clock &clock,
                       DocumentViewFactory factory,
                       FrameSettings settings,
                       QWidget *parent)
    : QMainWindow(parent)
    , m_adapter(adapter)
    , m_clock(clock)
    , m_factory(std::move(factory))
    , m_settings(std::move(settings))
{
    init();
}

MainWindow::~MainWindow()
{
    if (g_instance == this)
        g_instance = nullptr;
    qApp->removeEventFilter(this);
    // Widgets that refer to the session go first.
    delete m_root;
    m_session.reset();
    delete m_dyingSession;
}

DocumentView *MainWindow::documentView() const
{
    return m_view;
}

DialogPanel *MainWindow::sessionDialog() const
{
    return m_dialog;
}

MainWindow *MainWindow::instance()
{
    return g_instance;
}

void MainWindow::init()
{
    g_instance = this;
    setObjectName(QStringLiteral("main"));
    setWindowTitle(tr("Velmora Schedule"));
    resize(1200, 820);
    setMinimumSize(720, 480);
    m_telemetry = std::make_unique<session::NoTelemetry>();
    m_converter = std::make_unique<session::NoConverter>();
    m_storage = std::make_unique<session::LocalStorage>(
        m_settings.storageFolder.isEmpty() ? session::LocalStorage::standardFolder()
                                           : m_settings.storageFolder);
    m_errorLog = std::make_unique<session::ErrorLog>(*m_storage);
    if (m_settings.platform != Platform::MacOS)
        qApp->installEventFilter(this);
    buildFrame();
}

void MainWindow::buildFrame()
{
    m_session = std::make_unique<session::DocumentSession>(m_adapter, m_clock, *m_telemetry,
                                                           *m_converter, m_settings.parseMode);

    m_root = new QWidget(this);
    m_root->setObjectName(QStringLiteral("vs-frame"));
    auto *layout = new QVBoxLayout(m_root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_titleBar = buildTitleBar(true);
    layout->addWidget(m_titleBar);
    m_screens = new QStackedWidget(m_root);
    m_home = new HomeScreen(*m_session, m_clock, m_settings.platform, m_screens);
    m_loading = buildLoadingScreen();
    m_error = buildErrorScreen();
    m_document = buildDocumentScreen();
    for (QWidget *screen : {static_cast<QWidget *>(m_home), m_loading, m_error, m_document})
        m_screens->addWidget(screen);
    layout->addWidget(m_screens, 1);
    setCentralWidget(m_root);

    connect(m_session.get(), &session::DocumentSession::stateChanged, this, &MainWindow::refresh);
    connect(m_session.get(), &session::DocumentSession::saveStatusChanged, this,
            &MainWindow::refresh);
    connect(m_session.get(), &session::DocumentSession::recentChanged, this, &MainWindow::refresh);
    refresh();
    launch(m_session->start(), m_session.get());
}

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
    } else {
        file->hide();
    }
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
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(220);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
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
    connect(m_errorBack, &QPushButton::clicked, this, [this] { m_session->dismissError(); });
    connect(another, &QPushButton::clicked, this,
            [this] { launch(m_session->pickAndOpen(), m_session.get()); });
    buttons->addWidget(m_errorBack);
    buttons->addWidget(another);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return centred(box);
}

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

    m_saveStatus = new QWidget(viewBar);
    m_saveStatus->setObjectName(QStringLiteral("vs-save-status"));
    auto *status = new QHBoxLayout(m_saveStatus);
    status->setContentsMargins(4, 0, 4, 0);
    m_saveDot = new QLabel(m_saveStatus);
    m_saveLabel = new QLabel(m_saveStatus);
    m_saveLabel->setObjectName(QStringLiteral("vs-save-status-label"));
    status->addWidget(m_saveDot);
    status->addWidget(m_saveLabel);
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

    m_bodySlot = new QVBoxLayout;
    m_bodySlot->setContentsMargins(0, 0, 0, 0);
    m_emptyBody = new QWidget(screen);
    m_emptyBody->setObjectName(QStringLiteral("vs-empty-body"));
    m_bodySlot->addWidget(m_emptyBody);
    layout->addLayout(m_bodySlot, 1);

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
    statusRow->addWidget(m_primavera);
    layout->addWidget(statusBar);

    m_menuBar->setSource([this] { return menus(); });
    return screen;
}

void MainWindow::ensureView()
{
    if (m_view || !m_factory)
        return;
    DocumentView *view = m_factory(*m_session, m_adapter, *m_telemetry, m_document);
    if (!view)
        return;
    m_view = view;
    m_emptyBody->hide();
    m_bodySlot->addWidget(view);
    m_viewControls = view->barControls();
    if (m_viewControls)
        m_barControlsSlot->addWidget(m_viewControls);
    m_viewStatus = view->statusWidget();
    if (m_viewStatus)
        m_statusSlot->addWidget(m_viewStatus);
    connect(view, &DocumentView::stateChanged, this, &MainWindow::refreshDocument);
    connect(view, &DocumentView::exported, this, &MainWindow::showConfirmation);
}

void MainWindow::showConfirmation(const QString &text)
{
    if (!m_confirmation)
        return;
    // A newer confirmation replaces the one showing and starts its own time.
    m_confirmation->setText(text);
    m_confirmation->show();
    m_confirmationTimer->start();
}

void MainWindow::showFrameError(const QString &message)
{
    if (!m_session || m_session->state().status != session::Status::Open)
        return;
    m_frameError = message;
    m_frameErrorProject = m_session->state().doc->project();
    refreshDocument();
}

void MainWindow::dropView()
{
    if (!m_view)
        return;
    delete m_view.data();
    // Placing them in the frame made them the frame's children.
    delete m_viewControls.data();
    delete m_viewStatus.data();
    m_emptyBody->show();
}

void MainWindow::refresh()
{
    if (!m_session || !m_root)
        return;
    const session::DocumentState &state = m_session->state();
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
    refreshDocument();
    refreshDialog();
}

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
        m_primavera->clear();
        return;
    }
    const session::SaveStatus &saveStatus = m_session->saveStatus();
    const bool saving = saveStatus.kind == session::SaveStatus::Kind::Saving;
    const bool unsaved = m_session->hasUnsavedChanges();
    const QString shortcut = shortcutText(Command::Save, m_settings.platform);

    // A failed save stays the session's status until the next save; the frame
    // shows it only until the plan is edited again.
    bool failed = false;
    if (saveStatus.kind == session::SaveStatus::Kind::Failed) {
        if (!m_failureNoted) {
            m_failureNoted = true;
            m_failedProject = doc->project();
        }
        failed = m_failedProject == doc->project();
    } else {
        m_failureNoted = false;
        m_failedProject = nullptr;
    }

    SaveIndicatorInput input;
    input.saving = saving;
    if (failed)
        input.failure = saveStatus.message;
    input.unsaved = unsaved;
    input.lastSavedAt = doc->lastSavedAt;
    input.saveShortcut = shortcut;
    const SaveIndicator indicator = saveIndicator(input, QLocale());
    static const char *const colours[] = {"#6b7280", "#b91c1c", "#b45309", "#15803d", "#9ca3af"};
    const char *colour = colours[int(indicator.look)];
    m_saveDot->setText(indicator.look == SaveIndicator::Look::Saving ? QStringLiteral("◌")
                                                                     : QStringLiteral("●"));
    m_saveDot->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
    m_saveLabel->setText(indicator.label);
    m_saveLabel->setVisible(indicator.labelVisible);
    m_saveStatus->setAccessibleName(indicator.label);
    m_saveStatus->setToolTip(indicator.tooltip);
    m_saveStatus->show();

    m_recoverButton->setVisible(doc->recovery && state.dialog != session::kDialogRecover);
    m_saveButton->setVisible(unsaved && !saving);
    m_saveButton->setToolTip(
        saveTooltip(*doc)
        + (shortcut.isEmpty() ? QString() : QStringLiteral(" (") + shortcut + u')'));

    // The message area: a refusal first, else where the document came from.
    QString refusal;
    if (const auto &refused = doc->session->refusal())
        refusal = QString::fromStdString(*refused);
    if (refusal.isEmpty() && m_view)
        refusal = m_view->errorMessage();
    if (refusal.isEmpty() && failed)
        refusal = saveStatus.message;
    if (!m_frameError.isEmpty() && m_frameErrorProject != doc->project())
        m_frameError.clear(); // the plan moved on
    if (refusal.isEmpty())
        refusal = m_frameError;
    if (!refusal.isEmpty()) {
        m_message->setText(refusal);
        m_message->setToolTip(refusal);
        m_message->setStyleSheet(QStringLiteral("color: #b91c1c"));
        m_primavera->clear();
        return;
    }
    m_message->setStyleSheet(QString());
    // The tasks the last edit moved, the schedule's notes, then the origin.
    const MovedSummary moved = movedSummary(doc->session->moved(), QLocale());
    QString text = moved.text.isEmpty() ? QString() : moved.text + QStringLiteral(" · ");
    QString tooltip = moved.tooltip;
    if (const auto &summary = doc->session->schedule()) {
        std::vector<std::string> warnings;
        for (const QString &warning : doc->warnings)
            warnings.push_back(warning.toStdString());
        const std::vector<std::string> notes
            = schedule::scheduleNotes(warnings, *summary, *doc->project());
        if (!notes.empty()) {
            text += QString::number(notes.size()) + (notes.size() == 1 ? tr(" note") : tr(" notes"))
                    + QStringLiteral(" · ");
            QStringList lines;
            for (const std::string &note : notes)
                lines << QString::fromStdString(note);
            tooltip += (tooltip.isEmpty() ? QString() : QStringLiteral("\n\n")) + lines.join(u'\n');
        }
    }
    m_message->setText(text + originSentence(*doc));
    m_message->setToolTip(tooltip);
    m_primavera->setText(primaveraSentence(*doc));
}

void MainWindow::refreshDialog()
{
    const std::optional<session::DialogText> text = m_session->dialogText();
    const QString key
        = text ? text->id + u'\x1f' + text->title + u'\x1f' + text->buttons.join(u'\x1f')
               : QString();
    if (key == m_dialogKey && (m_dialog || !text))
        return;
    m_dialogKey = key;
    if (m_dialog) {
        m_dialog->finish();
        m_dialog = nullptr;
    }
    if (!text)
        return;
    auto *panel = new DialogPanel(this, text->title, 480);
    panel->setObjectName(QStringLiteral("vs-dialog-") + text->id);
    for (const QString &paragraph : text->paragraphs) {
        auto *label = new QLabel(paragraph, panel->panel());
        label->setWordWrap(true);
        panel->body()->addWidget(label);
    }
    if (!text->note.isEmpty()) {
        auto *note = new QLabel(text->note, panel->panel());
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: #6b7280"));
        panel->body()->addWidget(note);
    }
    QStringList buttons = text->buttons;
    QCheckBox *tick = nullptr;
    // The upload question's first answer is a box to tick, not a button.
    if (text->id == session::kDialogPrivacy && !buttons.isEmpty()) {
        tick = new QCheckBox(buttons.takeFirst(), panel->panel());
        tick->setObjectName(QStringLiteral("vs-dont-ask"));
        panel->body()->addWidget(tick);
    }
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    const session::DialogText copy = *text;
    for (int i = 0; i < buttons.size(); ++i) {
        auto *button = new QPushButton(buttons[i], panel->panel());
        button->setObjectName(buttons[i]);
        button->setAutoDefault(false);
        const bool primary = i == buttons.size() - 1;
        if (primary) {
            button->setDefault(true);
            button->setProperty("autofocus", true);
        }
        // "Saving" stands for the Save answer while that save runs.
        button->setEnabled(buttons[i] != QLatin1String("Saving"));
        const QString label = buttons[i];
        connect(button, &QPushButton::clicked, this, [this, copy, label, tick] {
            answerDialog(copy, label, tick && tick->isChecked());
        });
        row->addWidget(button);
    }
    panel->body()->addLayout(row);
    const QString id = text->id;
    connect(panel, &DialogPanel::dismissRequested, this, [this, id] { dismissDialog(id); });
    m_dialog = panel;
    panel->open();
}

void MainWindow::answerDialog(const session::DialogText &text, const QString &button, bool ticked)
{
    session::DocumentSession &s = *m_session;
    QObject *context = m_session.get();
    if (text.id == session::kDialogDiscard) {
        if (button == QLatin1String("Keep editing"))
            s.cancelDiscard();
        else if (button == QLatin1String("Don't save"))
            launch(s.confirmDiscard(), context);
        else if (button == QLatin1String("Save"))
            launch(s.saveAndContinue(), context);
    } else if (text.id == session::kDialogFieldLoss) {
        if (button == QLatin1String("Don't save"))
            s.dismissFieldLoss();
        else if (button == QLatin1String("Save a copy…"))
            launch(s.saveElsewhereInstead(), context);
        else if (button == QLatin1String("Save the copy"))
            launch(s.keepReducedCopy(), context);
        else if (button.startsWith(QLatin1String("Overwrite ")))
            launch(s.saveOverOriginal(), context);
    } else if (text.id == session::kDialogRecover) {
        if (button == QLatin1String("Discard the copy"))
            launch(s.dismissRecovery(), context);
        else if (button == QLatin1String("Recover changes"))
            launch(s.recover(), context);
    } else if (text.id == session::kDialogPrivacy) {
        const bool comparing
            = s.state().status == session::Status::Open && s.state().dialog.isEmpty();
        if (button == QLatin1String("Cancel"))
            dismissDialog(text.id);
        else if (comparing)
            launch(s.acceptComparisonConsent(ticked), context);
        else
            launch(s.acceptConsent(ticked), context);
    }
}

void MainWindow::dismissDialog(const QString &id)
{
    session::DocumentSession &s = *m_session;
    if (id == session::kDialogDiscard) {
        s.cancelDiscard();
    } else if (id == session::kDialogFieldLoss) {
        s.dismissFieldLoss();
    } else if (id == session::kDialogPrivacy) {
        if (s.state().status == session::Status::Consent)
            s.declineConsent();
        else if (s.state().dialog.isEmpty())
            s.closeComparison();
        else
            s.closeDialog();
    } else {
        // The recovery question stays on offer behind "Recover changes…".
        s.closeDialog();
    }
}

QList<Menu> MainWindow::menus()
{
    QList<Menu> list;
    if (!m_session || m_session->state().status != session::Status::Open)
        return list;
    list.append({QStringLiteral("file"), tr("File"), fileMenu(), false});
    list.append({QStringLiteral("edit"), tr("Edit"), editMenu(), false});
    list.append({QStringLiteral("view"), tr("View"), viewMenu(), m_view && m_view->viewChanged()});
    return list;
}

QList<MenuEntry> MainWindow::fileMenu()
{
    const Platform platform = m_settings.platform;
    const session::OpenDocument &doc = *m_session->state().doc;
    const bool saving = m_session->saveStatus().kind == session::SaveStatus::Kind::Saving;
    QList<MenuEntry> entries;
    MenuEntry open = MenuEntry::item(QStringLiteral("open"), tr("Open…"),
                                     [this] { runCommand(Command::Open); });
    open.shortcut = shortcutText(Command::Open, platform);
    entries << open;
    const QList<host::RecentFile> &recent = m_session->recentFiles();
    if (!recent.isEmpty()) {
        entries << MenuEntry::caption(QStringLiteral("recent"), tr("Recent"));
        for (qsizetype i = 0; i < qMin<qsizetype>(recent.size(), kRecentShown); ++i) {
            const host::FileHandle file{recent[i].path, recent[i].name, std::nullopt};
            MenuEntry entry
                = MenuEntry::item(QStringLiteral("recent:") + file.path, file.name, [this, file] {
                      if (m_view)
                          m_view->commitTyping();
                      launch(m_session->openFile(file), this);
                  });
            entry.tooltip = file.path;
            entries << entry;
        }
    }
    entries << MenuEntry::separator(QStringLiteral("sep-save"));
    MenuEntry save = MenuEntry::item(QStringLiteral("save"), tr("Save"),
                                     [this] { runCommand(Command::Save); });
    save.shortcut = shortcutText(Command::Save, platform);
    save.tooltip = saveTooltip(doc);
    save.disabled = !m_session->hasUnsavedChanges() || saving;
    entries << save;
    MenuEntry saveAs = MenuEntry::item(QStringLiteral("saveAs"), tr("Save a copy…"),
                                       [this] { runCommand(Command::SaveAs); });
    saveAs.shortcut = shortcutText(Command::SaveAs, platform);
    saveAs.disabled = saving;
    entries << saveAs;
    MenuEntry close = MenuEntry::item(QStringLiteral("close"), tr("Close"),
                                      [this] { runCommand(Command::Close); });
    close.shortcut = shortcutText(Command::Close, platform);
    close.tooltip = tr("Close this schedule and go back to the start screen");
    entries << close;

    const bool sheet
        = m_view
          && (m_view->viewKind() == ViewKind::Gantt || m_view->viewKind() == ViewKind::TaskSheet);
    entries << MenuEntry::separator(QStringLiteral("sep-print"));
    MenuEntry print = MenuEntry::item(QStringLiteral("print"), tr("Print…"),
                                      [this] { runCommand(Command::Print); });
    print.shortcut = shortcutText(Command::Print, platform);
    print.disabled = !sheet;
    entries << print;
    entries << MenuEntry::caption(QStringLiteral("export"), tr("Export"));
    MenuEntry csv = MenuEntry::item(QStringLiteral("exportCsv"), tr("Task table as CSV…"), [this] {
        if (m_view)
            m_view->exportCsv();
    });
    csv.disabled = !sheet;
    entries << csv;
    return entries;
}

QList<MenuEntry> MainWindow::editMenu()
{
    const Platform platform = m_settings.platform;
    const edit::EditSession &history = *m_session->state().doc->session;
    const bool resources = m_view && m_view->viewKind() == ViewKind::ResourceSheet;
    const int selected = m_view ? m_view->selectionCount() : 0;
    auto withShortcut = [&](MenuEntry entry, Command command) {
        entry.shortcut = shortcutText(command, platform);
        return entry;
    };
    QList<MenuEntry> entries;
    MenuEntry undo = withShortcut(
        MenuEntry::item(QStringLiteral("undo"),
                        stepLabel(tr("Undo"), history.past().empty() ? std::string()
                                                                     : history.past().back().label),
                        [this] { runCommand(Command::Undo); }),
        Command::Undo);
    undo.disabled = history.past().empty();
    MenuEntry redo
        = withShortcut(MenuEntry::item(QStringLiteral("redo"),
                                       stepLabel(tr("Redo"), history.future().empty()
                                                                 ? std::string()
                                                                 : history.future().front().label),
                                       [this] { runCommand(Command::Redo); }),
                       Command::Redo);
    redo.disabled = history.future().empty();
    entries << undo << redo << MenuEntry::separator(QStringLiteral("sep-insert"));

    MenuEntry insert
        = withShortcut(MenuEntry::item(QStringLiteral("insert"),
                                       resources ? tr("Add resource") : tr("Insert task"),
                                       [this] { runCommand(Command::Insert); }),
                       Command::Insert);
    insert.disabled = !m_view;
    QString removeLabel = resources      ? tr("Delete resource")
                          : selected > 1 ? tr("Delete ") + QString::number(selected) + tr(" tasks")
                                         : tr("Delete task");
    MenuEntry remove = withShortcut(MenuEntry::item(QStringLiteral("remove"), removeLabel,
                                                    [this] { runCommand(Command::Remove); }),
                                    Command::Remove);
    remove.disabled = selected == 0;
    MenuEntry selectAll
        = withShortcut(MenuEntry::item(QStringLiteral("selectAll"), tr("Select all tasks"),
                                       [this] { runCommand(Command::SelectAll); }),
                       Command::SelectAll);
    selectAll.disabled = !m_view || resources;
    entries << insert << remove << selectAll << MenuEntry::separator(QStringLiteral("sep-indent"));

    MenuEntry indent = withShortcut(MenuEntry::item(QStringLiteral("indent"), tr("Indent"),
                                                    [this] { runCommand(Command::Indent); }),
                                    Command::Indent);
    MenuEntry outdent = withShortcut(MenuEntry::item(QStringLiteral("outdent"), tr("Outdent"),
                                                     [this] { runCommand(Command::Outdent); }),
                                     Command::Outdent);
    indent.disabled = outdent.disabled = selected == 0 || resources;
    entries << indent << outdent << MenuEntry::separator(QStringLiteral("sep-details"));

    MenuEntry details = withShortcut(
        MenuEntry::item(QStringLiteral("details"),
                        selected > 1 ? tr("Change ") + QString::number(selected) + tr(" tasks…")
                                     : tr("Task details…"),
                        [this] { runCommand(Command::Details); }),
        Command::Details);
    details.tooltip = selected > 1 ? tr("Set a field on every selected task at once")
                                   : tr("Milestone, constraint and deadline of the selected task");
    details.disabled = selected == 0 || resources;
    MenuEntry clear
        = MenuEntry::item(QStringLiteral("clearConstraint"), tr("Clear the constraint"), [this] {
              if (m_view)
                  m_view->clearConstraint();
          });
    clear.tooltip = tr("Let the selected task start as soon as its predecessors allow");
    clear.disabled = !(selected == 1 && !resources && m_view->firstSelectedHasConstraint());
    entries << details << clear;
    return entries;
}

QList<MenuEntry> MainWindow::viewMenu()
{
    QList<MenuEntry> entries;
    if (m_view)
        entries = m_view->viewMenuEntries();
    entries << MenuEntry::separator(QStringLiteral("sep-full-screen"));
    MenuEntry full = MenuEntry::check(QStringLiteral("fullScreen"), tr("Full screen"), m_fullScreen,
                                      [this] { toggleFullScreen(); });
    full.closesMenu = true;
    full.shortcut = shortcutText(Command::FullScreen, m_settings.platform);
    full.tooltip
        = m_fullScreen ? tr("Leave full screen (Esc)") : tr("Fill the screen with the plan");
    entries << full;
    return entries;
}

void MainWindow::runCommand(Command command)
{
    if (!m_session)
        return;
    session::DocumentSession &s = *m_session;
    QObject *context = m_session.get();
    const bool open = s.state().status == session::Status::Open;
    // A cell being typed into is committed first, so the command sees the typed value.
    if (m_view && open
        && (command == Command::Save || command == Command::SaveAs || command == Command::Open
            || command == Command::Close))
        m_view->commitTyping();
    const bool saving = s.saveStatus().kind == session::SaveStatus::Kind::Saving;
    switch (command) {
    case Command::Open: launch(s.pickAndOpen(), context); return;
    case Command::Close:
        if (open)
            launch(s.closeDocument(), context);
        return;
    case Command::Save:
        if (open && s.hasUnsavedChanges() && !saving)
            launch(s.save(), context);
        return;
    case Command::SaveAs:
        if (open && !saving)
            launch(s.saveAs(), context);
        return;
    case Command::Undo:
    case Command::Redo:
        if (!open)
            return;
        if (m_view)
            m_view->clearMessages();
        m_frameError.clear();
        command == Command::Undo ? s.undo() : s.redo();
        return;
    case Command::Print:
        if (open && m_view
            && (m_view->viewKind() == ViewKind::Gantt || m_view->viewKind() == ViewKind::TaskSheet))
            print();
        return;
    case Command::FullScreen:
        if (open)
            toggleFullScreen();
        return;
    default: break;
    }
    if (!open || !m_view)
        return;
    switch (command) {
    case Command::Insert: m_view->insert(); break;
    case Command::Remove: m_view->remove(); break;
    case Command::Indent: m_view->indent(); break;
    case Command::Outdent: m_view->outdent(); break;
    case Command::Details:
        if (m_view->viewKind() != ViewKind::ResourceSheet)
            m_view->details();
        break;
    case Command::SelectAll:
        if (m_view->viewKind() != ViewKind::ResourceSheet)
            m_view->selectAll();
        break;
    case Command::Find: m_view->find(); break;
    default: break;
    }
}

QCoro::Task<> MainWindow::print()
{
    QPointer<MainWindow> self(this);
    const auto printed = co_await m_adapter.print();
    if (self && !printed.ok())
        showFrameError(printed.error());
}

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
    if (!m_session || m_settingsPanel)
        return;
    m_settingsPanel = openSettingsDialog(this, *m_session, m_adapter, m_settings.platform);
}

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
    int index = letter.isNull() ? -1 : m_menuBar->menuForLetter(letter);
    if (index < 0 && press.physical >= 'A' && press.physical <= 'Z')
        index = m_menuBar->menuForLetter(QChar::fromLatin1(press.physical));
    if (index < 0)
        return false;
    m_menuBar->button(index)->setFocus(Qt::ShortcutFocusReason);
    m_menuBar->openMenu(index, true);
    return true;
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Keys typed in a dialog never get this far: the panel keeps them.
    if (!m_session || m_crashed) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    const session::Status status = m_session->state().status;
    if (event->key() == Qt::Key_Alt && m_menuBar && m_settings.platform != Platform::MacOS)
        m_menuBar->setAccessHints(true);
    if (status == session::Status::Open && handleAccessKeys(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_fullScreen && !m_dialog && !m_settingsPanel
        && m_menuBar->openIndex() < 0 && !focusInEditableField()) {
        toggleFullScreen();
        event->accept();
        return;
    }
    const KeyPress press = keyPressFrom(*event, m_settings.platform);
    const std::optional<Command> command = commandForKey(press);
    if (!command || (m_dialog && m_dialog->isVisible())
        || (m_settingsPanel && m_settingsPanel->isVisible())) {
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
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_menuBar)
        m_menuBar->setAccessHints(false);
    QMainWindow::changeEvent(event);
}

void MainWindow::refreshWindowButtons()
{
    if (m_maximize)
        m_maximize->setText(isMaximized() ? tr("Restore") : tr("Maximize"));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Seen before any field can keep the release to itself.
    if (event->type() == QEvent::KeyRelease && m_menuBar && m_menuBar->accessHints()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Alt || !key->modifiers().testFlag(Qt::AltModifier))
            m_menuBar->setAccessHints(false);
    }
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

void MainWindow::tearDown()
{
    if (m_menuBar)
        m_menuBar->closeMenu(false);
    if (m_dialog)
        m_dialog->finish();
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
    m_dialogKey.clear();
    // Deleted after the widgets that point at it.
    if (m_session) {
        m_dyingSession = m_session.release();
        m_dyingSession->deleteLater();
    }
}

void MainWindow::showCrash(const QString &message, const QString &stack)
{
    if (m_crashed)
        return;
    m_crashed = true;
    // Nothing is waiting to be saved any more, so the window may close unasked.
    launch(m_adapter.setDirty(false), this);
    m_errorLog->record(session::kErrorKindRender, message,
                       stack.isEmpty() ? std::nullopt : std::optional<QString>(stack),
                       m_clock.now());
    tearDown();

    QStringList detailParts;
    for (const QString &part : {message, stack}) {
        if (!part.trimmed().isEmpty())
            detailParts << part;
    }
    const QString details = detailParts.join(u'\n');

    m_root = new QWidget(this);
    m_root->setObjectName(QStringLiteral("vs-crash"));
    auto *layout = new QVBoxLayout(m_root);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *titleBar = buildTitleBar(false);
    titleBar->setParent(m_root);
    layout->addWidget(titleBar);
    auto *box = new QWidget;
    box->setMaximumWidth(600);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(boldLabel(tr("Velmora Schedule hit an error"), 1.3, box));
    auto *text = new QLabel(tr("Reloading usually fixes it. Opening your file again offers any "
                               "recovery copy saved while you worked."),
                            box);
    text->setWordWrap(true);
    boxLayout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    auto *copy = new QPushButton(tr("Copy details"), box);
    copy->setObjectName(QStringLiteral("vs-copy-details"));
    copy->setAutoDefault(false);
    auto *reloadButton = new QPushButton(tr("Reload"), box);
    reloadButton->setObjectName(QStringLiteral("vs-reload"));
    reloadButton->setDefault(true);
    buttons->addWidget(copy);
    buttons->addWidget(reloadButton);
    buttons->addStretch(1);
    boxLayout->addLayout(buttons);
    auto *detailLabel = new QLabel(details, box);
    detailLabel->setObjectName(QStringLiteral("vs-crash-details"));
    detailLabel->setWordWrap(true);
    detailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailLabel->setStyleSheet(QStringLiteral("font-family: monospace; color: #6b7280"));
    boxLayout->addWidget(detailLabel);
    layout->addWidget(centred(box), 1);

    const QString platform = platformLabel(m_settings.platform);
    connect(copy, &QPushButton::clicked, this, [this, copy, details, platform] {
        QString version = QCoreApplication::applicationVersion();
        if (version.isEmpty())
            version = QStringLiteral("0.0.0");
        const QString report = m_errorLog->report();
        const QString clip = tr("Velmora Schedule ") + version + tr(" on ") + platform
                             + QStringLiteral("\n\n") + (report.isEmpty() ? details : report);
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(clip);
            copy->setText(tr("Copied"));
        }
    });
    connect(reloadButton, &QPushButton::clicked, this, &MainWindow::reload);
    setCentralWidget(m_root);
    reloadButton->setFocus(Qt::OtherFocusReason);
}

void MainWindow::reload()
{
    tearDown();
    m_view = nullptr;
    m_crashed = false;
    buildFrame();
}

} // namespace vs::ui
