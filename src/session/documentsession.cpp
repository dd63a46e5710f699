// The document session: its state, the edit history, dirty tracking and its
// timers, the dialogs' words, closing and the unsaved-changes question. The
// flows live beside it: opening, saving, recovery, comparison and exports.

#include "session/documentsession.h"

#include "schedule/reschedule.h"

#include <QPointer>

namespace vs::session {

namespace {

// The Julian day of the Unix epoch, so today() counts days since it. For example, Julian day
// 2440589 gives day 1.
constexpr qint64 kUnixEpochJulianDay = 2440588;

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

QString parseFailureMessage(const QString &parseMessage)
{
    return kParseLead + parseMessage;
}

QString openFailureMessage(const QString &message)
{
    // An empty message gives the bare sentence. "bad header" gives "The file could not be opened.
    // bad header".
    return message.isEmpty() ? QStringLiteral("The file could not be opened.")
                             : QStringLiteral("The file could not be opened. ") + message;
}

QString saveFailureMessage(const QString &cause)
{
    return cause.isEmpty() ? QStringLiteral("The file could not be saved.") : kSaveLead + cause;
}

QString accountHash(const QString &orgId, const QString &email)
{
    // The e-mail is trimmed and lower-cased so case and spaces do not change the hash. The newline
    // keeps org "ab" with e-mail "c" apart from org "a" with e-mail "bc".
    const QString key = orgId + QLatin1Char('\n') + email.trimmed().toLower();
    // One FNV-1a pass over the key's UTF-16 code units. It runs twice with different starting
    // values, and each result is printed as eight zero-padded hex digits, giving 16 characters.
    const auto fnv = [&](quint32 hash) {
        for (const QChar unit : key) {
            hash ^= unit.unicode();
            hash *= 16777619u;
        }
        return hash;
    };
    return QStringLiteral("%1%2")
        .arg(fnv(2166136261u), 8, 16, QLatin1Char('0'))
        .arg(fnv(560337771u), 8, 16, QLatin1Char('0'));
}

DocumentSession::DocumentSession(host::HostAdapter &host,
                                 Clock &clock,
                                 Telemetry &telemetry,
                                 Converter &converter,
                                 ParseService::Mode parseMode,
                                 QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_clock(clock)
    , m_telemetry(telemetry)
    , m_converter(converter)
    , m_parser(parseMode)
{}

DocumentSession::~DocumentSession()
{
    m_clock.cancelTimer(m_recoveryTimer);
    m_clock.cancelTimer(m_autosaveTimer);
    m_parser.dispose();
    // Best effort, like every dirty-flag update.
    m_host.setDirty(false);
}

schedule::Day DocumentSession::today() const
{
    return m_clock.now().date().toJulianDay() - kUnixEpochJulianDay;
}

bool DocumentSession::hasUnsavedChanges() const
{
    // Only an open document whose anyUnsaved() says so counts as unsaved. Every other status
    // counts as clean.
    return m_state.status == Status::Open && m_state.doc && m_state.doc->anyUnsaved();
}

QString DocumentSession::criticalNote() const
{
    if (m_state.status == Status::Open && m_state.doc && m_state.doc->criticalDiffersFromFile)
        return qs(std::string(schedule::kCriticalFromFileNote));
    return {};
}

void DocumentSession::dispatch(const Action &action)
{
    // The document and project from before the transition are captured so afterChange can tell
    // what the action changed.
    const DocumentPtr beforeDoc = m_state.doc;
    const model::ProjectPtr before = beforeDoc ? beforeDoc->project() : nullptr;
    const bool wasUnsaved = hasUnsavedChanges();
    // The new state comes from transition alone. The dirty flag, telemetry, recovery cleanup,
    // timers and recomparison follow in afterChange, before stateChanged is emitted.
    m_state = transition(m_state, action);
    afterChange(before, wasUnsaved, beforeDoc);
    Q_EMIT stateChanged();
}

void DocumentSession::afterChange(const model::ProjectPtr &before,
                                  bool wasUnsaved,
                                  const DocumentPtr &beforeDoc)
{
    const bool unsaved = hasUnsavedChanges();
    const model::ProjectPtr now
        = m_state.status == Status::Open && m_state.doc ? m_state.doc->project() : nullptr;
    const bool changed = now != before;

    // m_dirtySent remembers the last value given to the host, so an unchanged flag is normally not
    // resent. A change to a plan that stays unsaved sends true again.
    if (unsaved != wasUnsaved || (changed && unsaved) || !m_dirtySent) {
        if (m_dirtySent != unsaved || (changed && unsaved)) {
            m_dirtySent = unsaved;
            m_host.setDirty(unsaved);
        }
    }

    // The first edit of an opened document is reported once.
    // Documents are values remade by every action, so the opened document is
    // known by the project it was opened with.
    if (now && m_state.doc->session->past().size() == 1
        && m_editedReported != m_state.doc->openedProject && beforeDoc
        && beforeDoc->session->past().empty() && changed) {
        // Remembering the opened project makes the event fire once per opened document. Undoing to
        // an empty past and editing again finds the same openedProject and stays silent.
        m_editedReported = m_state.doc->openedProject;
        m_telemetry.track(
            QStringLiteral("schedule_file_edited"),
            {{QStringLiteral("kind"), m_state.doc->kind.kind},
             {QStringLiteral("edit"), qs(m_state.doc->session->past().back().label)}});
    }

    // Clean again after a copy was written: the copy is no longer needed.
    if (!unsaved && m_recoveryWritten && beforeDoc && m_state.doc
        && beforeDoc->file.path == m_state.doc->file.path) {
        // A document that has a written recovery copy and is clean again at the same path has its
        // copy deleted.
        m_recoveryWritten.reset();
        discardRecovery(m_state.doc->file.path, false);
    }

    // Only a new project pointer restarts the timers, so actions that keep the plan, such as
    // dialogs, do not delay the recovery copy or autosave.
    if (changed) {
        restartTimers();
        // A loaded comparison follows the plan.
        if (m_comparison.status == Comparison::Status::Loaded && now)
            compareNow();
    }
}

void DocumentSession::restartTimers()
{
    // Each restart cancels both timers first, so every countdown runs from the latest change. A
    // clean plan leaves both ids at zero.
    m_clock.cancelTimer(m_recoveryTimer);
    m_clock.cancelTimer(m_autosaveTimer);
    m_recoveryTimer = m_autosaveTimer = 0;
    if (!hasUnsavedChanges())
        return;
    // The callbacks hold a QPointer and do nothing if the session is destroyed before they fire.
    QPointer<DocumentSession> self(this);
    // An optimized document gets no recovery timer; it can still get the autosave timer.
    if (!m_state.doc->optimized()) {
        m_recoveryTimer = m_clock.startTimer(kRecoveryDelayMs, [self] {
            if (self) {
                self->m_recoveryTimer = 0;
                self->writeRecoveryCopy();
            }
        });
    }
    if (m_autosave) {
        m_autosaveTimer = m_clock.startTimer(kAutosaveDelayMs, [self] {
            if (self) {
                self->m_autosaveTimer = 0;
                // The conditions are checked again when the timer fires, since a save, a dialog or
                // a failure may have come during the delay.
                if (self->autosaveAllowed())
                    self->save(SaveMode::Autosave);
            }
        });
    }
}

bool DocumentSession::autosaveAllowed() const
{
    if (!m_autosave || !hasUnsavedChanges() || m_saving)
        return false;
    const OpenDocument &doc = *m_state.doc;
    // Autosave writes only over a document that was saved before, is saved in place, is not in the
    // workspace and is not optimized. It also needs no discard question showing and a project
    // other than m_autosaveFailed, so a plan whose autosave failed is not autosaved again until it
    // changes.
    return doc.session->saved() && savedInPlace(doc.kind) && !doc.workspace() && !doc.optimized()
           && m_state.dialog != kDialogDiscard && doc.project() != m_autosaveFailed;
}

void DocumentSession::setSaveStatus(SaveStatus::Kind kind, QString message)
{
    m_saveStatus = SaveStatus{kind, std::move(message)};
    Q_EMIT saveStatusChanged();
}

std::optional<DialogText> DocumentSession::dialogText() const
{
    // The open-consent question shows before any document is open. Every other dialog needs an
    // open document.
    if (m_state.status == Status::Consent)
        return consentDialog(QStringLiteral("open"), m_state.file.name, m_state.kind.local);
    if (m_state.status != Status::Open)
        return std::nullopt;
    // A parked comparison consent shows only when no other dialog is up.
    if (m_state.dialog.isEmpty() && m_comparison.status == Comparison::Status::Consent)
        return consentDialog(QStringLiteral("compare"), m_comparison.file.name,
                             m_comparison.kind.local);
    if (m_state.dialog.isEmpty())
        return std::nullopt;
    const OpenDocument &doc = *m_state.doc;
    // Each named dialog also needs its data. A name without it (no pending action, no field-loss
    // info, no recovery record) shows nothing.
    if (m_state.dialog == kDialogDiscard && m_pending) {
        DiscardContext context;
        context.pending = *m_pending;
        context.fileName = doc.file.name;
        // Only the open session's dirty flag is used here. A clean open document with a dirty held
        // one therefore gets the held-only discard text.
        context.currentUnsaved = doc.session->dirty();
        if (doc.held && doc.held->anyUnsaved())
            context.heldUnsavedName = doc.held->file.name;
        context.saving = m_saving;
        return discardDialog(context);
    }
    if (m_state.dialog == kDialogFieldLoss && m_fieldLoss)
        return fieldLossDialog(m_fieldLoss->overwrite, doc.file.name, m_fieldLoss->sentence);
    if (m_state.dialog == kDialogRecover && doc.recovery)
        return recoveryDialog(doc.file.name, doc.recovery->writtenAt, m_clock.now(),
                              doc.workspace());
    if (m_state.dialog == kDialogPrivacy)
        return consentDialog(m_state.consentFor, doc.file.name, doc.kind.local);
    return std::nullopt;
}

QCoro::Task<> DocumentSession::start()
{
    QPointer<DocumentSession> self(this);
    // Both host subscriptions capture a QPointer, so a request arriving after destruction is
    // ignored.
    m_closeSubscription = m_host.onCloseRequest([self] {
        if (self)
            self->requestClose();
    });
    m_openSubscription = m_host.onOpenRequest([self](const FileHandle &file) {
        if (self)
            self->openFile(file, false);
    });
    co_await readRecent();
    if (!self)
        co_return;
    const auto pref = co_await m_host.prefGet(kPrefAutosave);
    if (!self)
        co_return;
    // Autosave is on only when the preference reads exactly "1". A missing value or a failed read
    // leaves it off.
    m_autosave = pref.ok() && pref.value() == QStringLiteral("1");
}

QCoro::Task<> DocumentSession::readRecent()
{
    QPointer<DocumentSession> self(this);
    const auto list = co_await m_host.recentList();
    if (!self)
        co_return;
    // A failed read shows an empty list rather than keeping the old one.
    m_recent = list.ok() ? list.value() : QList<host::RecentFile>{};
    Q_EMIT recentChanged();
}

QCoro::Task<> DocumentSession::removeRecent(QString path)
{
    QPointer<DocumentSession> self(this);
    co_await m_host.recentRemove(path);
    if (self)
        co_await readRecent();
}

void DocumentSession::askAboutUnsaved(PendingAction action, std::optional<FileHandle> file)
{
    // The action and file wait here until confirmDiscard, saveAndContinue or cancelDiscard clears
    // them.
    m_pending = std::move(action);
    m_pendingFile = std::move(file);
    dispatch(action::DialogShown{kDialogDiscard});
}

void DocumentSession::declineConsent()
{
    dispatch(action::ConsentDeclined{});
}

void DocumentSession::dismissError()
{
    dispatch(action::ErrorDismissed{});
}

void DocumentSession::showDialog(const QString &dialog)
{
    dispatch(action::DialogShown{dialog});
}

void DocumentSession::closeDialog()
{
    dispatch(action::DialogClosed{});
}

QCoro::Task<> DocumentSession::closeDocument(bool force)
{
    if (!force && hasUnsavedChanges()) {
        askAboutUnsaved(PendingAction{PendingAction::Kind::Close, {}}, std::nullopt);
        co_return;
    }
    // A forced close of an unsaved plan also deletes its recovery copy.
    if (hasUnsavedChanges())
        discardRecovery(m_state.doc->file.path, false);
    m_recoveryWritten.reset();
    closeComparison();
    dispatch(action::DocumentClosed{});
}

QCoro::Task<> DocumentSession::requestClose()
{
    if (hasUnsavedChanges()) {
        askAboutUnsaved(PendingAction{PendingAction::Kind::CloseWindow, {}}, std::nullopt);
        co_return;
    }
    co_await m_host.closeWindow();
}

QCoro::Task<> DocumentSession::returnToHeld(bool force)
{
    if (m_state.status != Status::Open || !m_state.doc->held)
        co_return;
    const OpenDocument &doc = *m_state.doc;
    // Going back asks only when the open document is dirty and differs from its opened project.
    // For example, an edit undone back to the opened project returns without the question.
    if (!force && doc.session->dirty() && doc.project() != doc.openedProject) {
        askAboutUnsaved(PendingAction{PendingAction::Kind::Back, doc.held->file.name},
                        std::nullopt);
        co_return;
    }
    closeComparison();
    dispatch(action::HeldRestored{});
}

void DocumentSession::cancelDiscard()
{
    m_pending.reset();
    m_pendingFile.reset();
    m_pendingProject.reset();
    dispatch(action::DialogClosed{});
}

QCoro::Task<> DocumentSession::carryOut(PendingAction action, std::optional<FileHandle> file)
{
    switch (action.kind) {
    case PendingAction::Kind::Open:
        if (file)
            co_await openFile(*file, true);
        break;
    case PendingAction::Kind::Workspace:
        // std::exchange takes the pending workspace project out, so it is used at most once.
        if (const auto project = std::exchange(m_pendingProject, std::nullopt))
            co_await openWorkspaceProject(*project, true);
        break;
    case PendingAction::Kind::Back: co_await returnToHeld(true); break;
    case PendingAction::Kind::Close: co_await closeDocument(true); break;
    case PendingAction::Kind::CloseWindow: co_await m_host.closeWindow(); break;
    }
}

QCoro::Task<> DocumentSession::confirmDiscard()
{
    if (!m_pending)
        co_return;
    const PendingAction action = *m_pending;
    const std::optional<FileHandle> file = m_pendingFile;
    m_pending.reset();
    m_pendingFile.reset();
    // The dialog closes and the recovery copy is dropped before the action runs, because choosing
    // Don't save gives those changes up.
    dispatch(action::DialogClosed{});
    m_recoveryWritten.reset();
    if (m_state.status == Status::Open)
        discardRecovery(m_state.doc->file.path, false);
    co_await carryOut(action, file);
}

QCoro::Task<> DocumentSession::saveAndContinue()
{
    QPointer<DocumentSession> self(this);
    if (!m_pending)
        co_return;
    const PendingAction action = *m_pending;
    const std::optional<FileHandle> file = m_pendingFile;
    // The dialog closes before saving, but the pending action is kept until the save ends. A
    // failed save then drops the action and the document stays open.
    dispatch(action::DialogClosed{});
    const bool saved = co_await save(SaveMode::Save);
    if (!self)
        co_return;
    m_pending.reset();
    m_pendingFile.reset();
    if (saved)
        co_await carryOut(action, file);
}

void DocumentSession::edit(const edit::EditOp &op)
{
    dispatch(action::Edit{op});
}

void DocumentSession::undo()
{
    dispatch(action::Undo{});
}

void DocumentSession::clearRefusal()
{
    // Dispatches only when a refusal is showing, so clearing nothing emits no stateChanged.
    if (m_state.status == Status::Open && m_state.doc->session->refusal())
        dispatch(action::RefusalCleared{});
}

std::optional<std::string> DocumentSession::consumeFocus()
{
    if (m_state.status != Status::Open)
        return std::nullopt;
    // Returns the pending focus uid and dispatches FocusConsumed only when there was one.
    std::optional<std::string> focus = m_state.doc->session->focusUid();
    if (focus)
        dispatch(action::FocusConsumed{});
    return focus;
}

void DocumentSession::undoTo(const model::ProjectPtr &version)
{
    dispatch(action::UndoTo{version});
}

void DocumentSession::redo()
{
    dispatch(action::Redo{});
}

} // namespace vs::session
