#include "session/documentsession.h"

#include "analysis/compare.h"
#include "mspdi/carry.h"
#include "mspdi/decode.h"
#include "mspdi/fidelity.h"
#include "mspdi/writer.h"
#include "schedule/reschedule.h"

#include <QPointer>

namespace vs::session {

namespace {

constexpr qint64 kUnixEpochJulianDay = 2440588;

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string decoded(const QByteArray &bytes)
{
    return mspdi::decodeFileBytes(std::string_view(bytes.constData(), bytes.size()));
}

} // namespace

QString parseFailureMessage(const QString &parseMessage)
{
    return kParseLead + parseMessage;
}

QString openFailureMessage(const QString &message)
{
    return message.isEmpty() ? QStringLiteral("The file could not be opened.")
                             : QStringLiteral("The file could not be opened. ") + message;
}

QString saveFailureMessage(const QString &cause)
{
    return cause.isEmpty() ? QStringLiteral("The file could not be saved.") : kSaveLead + cause;
}

QString accountHash(const QString &orgId, const QString &email)
{
    const QString key = orgId + QLatin1Char('\n') + email.trimmed().toLower();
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
    const DocumentPtr beforeDoc = m_state.doc;
    const model::ProjectPtr before = beforeDoc ? beforeDoc->project() : nullptr;
    const bool wasUnsaved = hasUnsavedChanges();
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
        m_editedReported = m_state.doc->openedProject;
        m_telemetry.track(
            QStringLiteral("schedule_file_edited"),
            {{QStringLiteral("kind"), m_state.doc->kind.kind},
             {QStringLiteral("edit"), qs(m_state.doc->session->past().back().label)}});
    }

    // Clean again after a copy was written: the copy is no longer needed.
    if (!unsaved && m_recoveryWritten && beforeDoc && m_state.doc
        && beforeDoc->file.path == m_state.doc->file.path) {
        m_recoveryWritten.reset();
        discardRecovery(m_state.doc->file.path, false);
    }

    if (changed)
        restartTimers();
}

void DocumentSession::restartTimers()
{
    m_clock.cancelTimer(m_recoveryTimer);
    m_clock.cancelTimer(m_autosaveTimer);
    m_recoveryTimer = m_autosaveTimer = 0;
    if (!hasUnsavedChanges())
        return;
    QPointer<DocumentSession> self(this);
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
    if (m_state.status == Status::Consent)
        return consentDialog(QStringLiteral("open"), m_state.file.name, m_state.kind.local);
    if (m_state.status != Status::Open)
        return std::nullopt;
    if (m_state.dialog.isEmpty() && m_comparison.status == Comparison::Status::Consent)
        return consentDialog(QStringLiteral("compare"), m_comparison.file.name,
                             m_comparison.kind.local);
    if (m_state.dialog.isEmpty())
        return std::nullopt;
    const OpenDocument &doc = *m_state.doc;
    if (m_state.dialog == kDialogDiscard && m_pending) {
        DiscardContext context;
        context.pending = *m_pending;
        context.fileName = doc.file.name;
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
    m_autosave = pref.ok() && pref.value() == QStringLiteral("1");
}

QCoro::Task<> DocumentSession::readRecent()
{
    QPointer<DocumentSession> self(this);
    const auto list = co_await m_host.recentList();
    if (!self)
        co_return;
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
    m_pending = std::move(action);
    m_pendingFile = std::move(file);
    dispatch(action::DialogShown{kDialogDiscard});
}

QCoro::Task<> DocumentSession::openFile(FileHandle file, bool force)
{
    QPointer<DocumentSession> self(this);
    if (!force && hasUnsavedChanges()) {
        askAboutUnsaved(PendingAction{PendingAction::Kind::Open, file.name}, file);
        co_return;
    }
    const quint64 number = ++m_openNumber;
    Sniffed sniffed = co_await sniff(file);
    if (!self || number != m_openNumber)
        co_return;
    dispatch(action::OpenRequested{file, sniffed.kind, sniffed.needsConsent});
    if (sniffed.needsConsent)
        co_return;
    const LoadOptions options;
    co_await load(file, sniffed.kind, std::move(sniffed.bytes), options);
}

QCoro::Task<DocumentSession::Sniffed> DocumentSession::sniff(FileHandle file)
{
    QPointer<DocumentSession> self(this);
    Sniffed out;
    out.kind = kindFromName(file.name);
    if (out.kind.local || out.kind.xmlInside) {
        const auto read = co_await m_host.readFile(file);
        if (!self)
            co_return out;
        // A failed read is reported by the load, which reads again.
        if (read.ok()) {
            out.bytes = read.value();
            out.kind = refineKind(out.kind, *out.bytes);
        }
    }
    if (!out.kind.local) {
        // The service converts this file from its own read.
        out.bytes.reset();
        const auto pref = co_await m_host.prefGet(kPrefPrivacyDismissed);
        if (!self)
            co_return out;
        out.needsConsent = !(pref.ok() && pref.value() == QStringLiteral("1"));
    }
    co_return out;
}

QCoro::Task<> DocumentSession::pickAndOpen()
{
    QPointer<DocumentSession> self(this);
    const std::optional<QString> anyKind;
    const auto picked = co_await m_host.pickFile(anyKind);
    if (!self || !picked.ok() || !picked.value())
        co_return;
    const FileHandle file = *picked.value();
    co_await openFile(file, false);
}

QCoro::Task<> DocumentSession::load(FileHandle file,
                                    FileKind kind,
                                    std::optional<QByteArray> bytes,
                                    LoadOptions options)
{
    QPointer<DocumentSession> self(this);
    const quint64 number = ++m_loadNumber;
    const auto current = [&] { return self && number == m_loadNumber; };
    const auto fail = [&](const QString &message) { dispatch(action::LoadFailed{message}); };

    dispatch(action::LoadStep{options.origin == QLatin1String("optimized")
                                  ? QStringLiteral("Opening the optimized plan")
                                  : kStepReading});

    // Named first: GCC 12 mishandles temporaries inside a co_await expression.
    const std::function<bool()> stillWanted = current;
    const std::function<void()> parsing = [&] { dispatch(action::LoadStep{kStepSchedule}); };
    Fetched fetched = co_await fetchProject(file, kind, std::move(bytes), stillWanted, parsing);
    if (!current())
        co_return;
    if (!fetched.project) {
        fail(fetched.error);
        co_return;
    }
    const model::ProjectPtr project = fetched.project;
    const std::optional<std::vector<std::string>> elements = fetched.elements;
    const QString source = fetched.source;
    QStringList warnings = fetched.warnings;

    const schedule::CriticalRecomputed critical = schedule::recomputeCritical(*project, today());
    // The critical path worked out here is not an edit: a save writes the file's own values.
    auto opened = std::make_shared<const model::Project>(mspdi::takeAsOpened(critical.project));

    auto doc = std::make_shared<OpenDocument>();
    doc->file = file;
    doc->kind = kind;
    doc->session = std::make_shared<const edit::EditSession>(opened, !options.unsaved, today());
    doc->openedProject = opened;
    doc->source = source;
    doc->local = kind.local;
    doc->sourceElements = elements;
    doc->criticalDiffersFromFile
        = !critical.fellBack && critical.criticalCount != critical.fileCriticalCount;
    doc->origin = options.origin;
    doc->held = options.held;
    for (const std::string &w : opened->warnings)
        if (!warnings.contains(qs(w)))
            warnings << qs(w);
    doc->warnings = warnings;
    dispatch(action::Opened{doc});
    closeComparison();

    if (!doc->optimized() && !doc->workspace()) {
        host::RecentFile entry;
        entry.path = file.path;
        entry.name = file.name;
        entry.openedAt = m_clock.now().toUTC().toString(Qt::ISODateWithMs);
        const auto added = co_await m_host.recentAdd(entry);
        if (!self)
            co_return;
        if (added.ok())
            co_await readRecent();
        if (!self)
            co_return;
        m_telemetry.track(QStringLiteral("schedule_file_opened"),
                          {{QStringLiteral("kind"), kind.kind},
                           {QStringLiteral("tasks"), qulonglong(opened->tasks.size())},
                           {QStringLiteral("local"), kind.local}});
    }
    if (current())
        co_await findRecoveryCopy(number);
}

QCoro::Task<> DocumentSession::findRecoveryCopy(quint64 loadNumber)
{
    QPointer<DocumentSession> self(this);
    if (m_state.status != Status::Open || m_state.doc->optimized())
        co_return;
    const QString path = m_state.doc->file.path;
    const auto probe = co_await m_host.probeRecovery(path);
    if (!self || loadNumber != m_loadNumber || !probe.ok() || !probe.value())
        co_return;
    if (m_state.status == Status::Open && m_state.doc->file.path == path)
        dispatch(action::RecoveryFound{*probe.value()});
}

QCoro::Task<> DocumentSession::acceptConsent(bool dontAskAgain)
{
    QPointer<DocumentSession> self(this);
    if (dontAskAgain) {
        const QString one = QStringLiteral("1");
        co_await m_host.prefSet(kPrefPrivacyDismissed, one);
        if (!self)
            co_return;
    }
    if (m_state.status == Status::Consent) {
        const FileHandle file = m_state.file;
        const FileKind kind = m_state.kind;
        dispatch(action::ConsentAccepted{});
        const std::optional<QByteArray> noBytes;
        const LoadOptions options;
        co_await load(file, kind, noBytes, options);
    } else if (m_state.status == Status::Open && m_state.dialog == kDialogPrivacy) {
        // The upload actions arrive with the service client.
        dispatch(action::ConsentAccepted{});
    }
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
        // Workspace projects arrive with the cloud layer.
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
    if (m_state.status == Status::Open && m_state.doc->session->refusal())
        dispatch(action::RefusalCleared{});
}

std::optional<std::string> DocumentSession::consumeFocus()
{
    if (m_state.status != Status::Open)
        return std::nullopt;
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

QCoro::Task<bool> DocumentSession::save(SaveMode mode, bool answered)
{
    QPointer<DocumentSession> self(this);
    if (m_state.status != Status::Open)
        co_return false;
    const DocumentPtr doc = m_state.doc;
    const bool inPlace = savedInPlace(doc->kind) && !doc->workspace() && !doc->optimized();
    if (mode == SaveMode::Autosave && !inPlace)
        co_return false;
    const bool pick = mode == SaveMode::SaveAs || !inPlace;
    const model::ProjectPtr project = doc->project();
    // The document this save is for (known by the plan it was opened with):
    // another one may be open when the write ends.
    const model::ProjectPtr document = doc->openedProject;
    const mspdi::WriteResult written = mspdi::writeProjectFile(*project);
    const std::string &text = written.text;

    if (!answered && doc->sourceElements) {
        const QString key = pick ? QStringLiteral("copy:") + doc->file.path : doc->file.path;
        if (!m_answered.contains(doc->file.path) && !m_answered.contains(key)) {
            // What an earlier save already left out is not news.
            std::vector<std::string> dropped;
            for (const std::string &name : written.dropped) {
                if (std::find(doc->savedDropped.begin(), doc->savedDropped.end(), name)
                    == doc->savedDropped.end())
                    dropped.push_back(name);
            }
            if (const auto sentence
                = mspdi::fidelitySentence(*doc->sourceElements, text, dropped)) {
                if (mode == SaveMode::Autosave)
                    co_return false;
                m_fieldLoss = FieldLoss{qs(*sentence), !pick};
                dispatch(action::DialogShown{kDialogFieldLoss});
                co_return false;
            }
        }
    }

    FileHandle target = doc->file;
    if (pick) {
        const QString suggested = suggestedSaveName(doc->file.name, doc->kind);
        const std::optional<QString> xml;
        const auto picked = co_await m_host.pickSaveFile(suggested, xml);
        if (!self || !picked.ok() || !picked.value())
            co_return false;
        target = *picked.value();
    }

    m_saving = true;
    setSaveStatus(SaveStatus::Kind::Saving);
    const QString contents = qs(text);
    const auto wroteFile = co_await m_host.writeFile(target, contents);
    if (!self)
        co_return false;
    m_saving = false;
    if (m_state.status != Status::Open || m_state.doc->openedProject != document) {
        // The user moved on to another document (or closed this one) while
        // the write ran: its result must not rename or mark what is open now.
        setSaveStatus(SaveStatus::Kind::Idle);
        co_return false;
    }
    if (!wroteFile.ok()) {
        if (mode == SaveMode::Autosave)
            m_autosaveFailed = project;
        setSaveStatus(SaveStatus::Kind::Failed, saveFailureMessage(wroteFile.error()));
        co_return false;
    }

    std::optional<std::vector<std::string>> wrote;
    if (doc->sourceElements)
        wrote = mspdi::elementNames(text);
    const QString previousPath = doc->file.path;
    dispatch(action::Saved{target, m_clock.now(), wrote, project, written.dropped});
    setSaveStatus(SaveStatus::Kind::Idle);
    m_recoveryWritten.reset();
    discardRecovery(previousPath, false);
    if (target.path != previousPath) {
        host::RecentFile entry;
        entry.path = target.path;
        entry.name = target.name;
        entry.openedAt = m_clock.now().toUTC().toString(Qt::ISODateWithMs);
        const auto added = co_await m_host.recentAdd(entry);
        if (!self)
            co_return true;
        if (added.ok())
            co_await readRecent();
        if (!self)
            co_return true;
    }
    const QString modeName = mode == SaveMode::SaveAs     ? QStringLiteral("saveAs")
                             : mode == SaveMode::Autosave ? QStringLiteral("autosave")
                                                          : QStringLiteral("save");
    m_telemetry.track(QStringLiteral("schedule_file_saved"),
                      {{QStringLiteral("kind"), doc->kind.kind},
                       {QStringLiteral("mode"), modeName},
                       {QStringLiteral("tasks"), qulonglong(project->tasks.size())}});
    co_return true;
}

QCoro::Task<std::optional<QString>> DocumentSession::saveCopy()
{
    QPointer<DocumentSession> self(this);
    if (m_state.status != Status::Open)
        co_return std::nullopt;
    const DocumentPtr doc = m_state.doc;
    const QString suggested = suggestedSaveName(doc->file.name, doc->kind);
    const std::optional<QString> xml;
    const auto picked = co_await m_host.pickSaveFile(suggested, xml);
    if (!self || !picked.ok() || !picked.value())
        co_return std::nullopt;
    const FileHandle target = *picked.value();
    const std::string text = mspdi::writeProject(*doc->project());
    setSaveStatus(SaveStatus::Kind::Saving);
    const QString contents = qs(text);
    const auto written = co_await m_host.writeFile(target, contents);
    if (!self)
        co_return std::nullopt;
    if (!written.ok()) {
        setSaveStatus(SaveStatus::Kind::Failed, saveFailureMessage(written.error()));
        co_return std::nullopt;
    }
    setSaveStatus(SaveStatus::Kind::Idle);
    m_telemetry.track(QStringLiteral("schedule_file_saved"),
                      {{QStringLiteral("kind"), doc->kind.kind},
                       {QStringLiteral("mode"), QStringLiteral("copy")},
                       {QStringLiteral("tasks"), qulonglong(doc->project()->tasks.size())}});
    const QString name = target.name;
    co_return name;
}

QCoro::Task<> DocumentSession::saveOverOriginal()
{
    m_fieldLoss.reset();
    dispatch(action::DialogClosed{});
    if (m_state.status != Status::Open)
        co_return;
    m_answered.insert(m_state.doc->file.path);
    co_await save(SaveMode::Save, true);
}

QCoro::Task<> DocumentSession::saveElsewhereInstead()
{
    QPointer<DocumentSession> self(this);
    m_fieldLoss.reset();
    dispatch(action::DialogClosed{});
    const bool saved = co_await save(SaveMode::SaveAs, true);
    if (self && saved && m_state.status == Status::Open)
        m_answered.insert(m_state.doc->file.path);
}

QCoro::Task<> DocumentSession::keepReducedCopy()
{
    m_fieldLoss.reset();
    dispatch(action::DialogClosed{});
    if (m_state.status != Status::Open)
        co_return;
    m_answered.insert(QStringLiteral("copy:") + m_state.doc->file.path);
    co_await save(SaveMode::SaveAs, true);
}

void DocumentSession::dismissFieldLoss()
{
    m_fieldLoss.reset();
    dispatch(action::DialogClosed{});
}

QCoro::Task<> DocumentSession::setAutosave(bool on)
{
    QPointer<DocumentSession> self(this);
    const bool old = m_autosave;
    m_autosave = on;
    Q_EMIT stateChanged();
    const QString value = on ? QStringLiteral("1") : QStringLiteral("0");
    const auto stored = co_await m_host.prefSet(kPrefAutosave, value);
    if (!self)
        co_return;
    if (!stored.ok()) {
        m_autosave = old;
        Q_EMIT stateChanged();
    }
}

QCoro::Task<> DocumentSession::writeRecoveryCopy()
{
    QPointer<DocumentSession> self(this);
    if (!hasUnsavedChanges() || m_state.doc->optimized() || m_state.doc->workspace())
        co_return;
    // A copy found on opening waits for the user's answer: leave it alone.
    if (m_state.doc->recovery)
        co_return;
    const model::ProjectPtr project = m_state.doc->project();
    if (project == m_recoveryWritten)
        co_return;
    const QString path = m_state.doc->file.path;
    const QString text = qs(mspdi::writeProject(*project));
    m_recoveryWritten = project;
    co_await m_host.writeRecovery(path, text);
}

QCoro::Task<> DocumentSession::discardRecovery(QString path, bool forced)
{
    if (m_state.status == Status::Open && m_state.doc->optimized())
        co_return;
    if (!forced && m_state.status == Status::Open && m_state.doc->recovery
        && m_state.doc->file.path == path)
        co_return;
    co_await m_host.discardRecovery(path);
}

QCoro::Task<> DocumentSession::recover()
{
    QPointer<DocumentSession> self(this);
    if (m_state.status != Status::Open || !m_state.doc->recovery)
        co_return;
    const QString path = m_state.doc->file.path;
    const quint64 load = m_loadNumber;
    QString failure;
    model::ProjectPtr project;
    const auto read = co_await m_host.readRecovery(path);
    if (!self || load != m_loadNumber)
        co_return;
    if (!read.ok()) {
        failure = openFailureMessage(read.error());
    } else {
        std::string text = decoded(read.value());
        const ParseReply reply = co_await m_parser.parse(std::move(text));
        if (!self || load != m_loadNumber)
            co_return;
        if (!reply.ok())
            failure = parseFailureMessage(reply.error->message);
        else if (reply.project->tasks.empty())
            failure = parseFailureMessage(QStringLiteral("The recovery copy is empty."));
        else
            project = std::make_shared<const model::Project>(
                mspdi::takeAsOpened(schedule::recomputeCritical(*reply.project, today()).project));
    }
    if (!project) {
        dispatch(action::RecoveryDismissed{});
        setSaveStatus(SaveStatus::Kind::Failed,
                      QStringLiteral("The recovery copy could not be read. ") + failure);
        co_await discardRecovery(path, true);
        co_return;
    }
    dispatch(action::Recovered{project, nullptr, today()});
    m_recoveryWritten = m_state.doc->project();
    m_telemetry.track(QStringLiteral("schedule_file_recovered"),
                      {{QStringLiteral("kind"), m_state.doc->kind.kind},
                       {QStringLiteral("tasks"), qulonglong(project->tasks.size())},
                       {QStringLiteral("source"), QStringLiteral("file")}});
}

QCoro::Task<> DocumentSession::dismissRecovery()
{
    if (m_state.status != Status::Open)
        co_return;
    const QString path = m_state.doc->file.path;
    dispatch(action::RecoveryDismissed{});
    co_await discardRecovery(path, true);
}

QCoro::Task<> DocumentSession::pickComparison()
{
    QPointer<DocumentSession> self(this);
    const std::optional<QString> anyKind;
    const auto picked = co_await m_host.pickFile(anyKind);
    if (!self || !picked.ok() || !picked.value())
        co_return;
    const FileHandle file = *picked.value();
    co_await openComparison(file);
}

QCoro::Task<> DocumentSession::openComparison(FileHandle file)
{
    QPointer<DocumentSession> self(this);
    const quint64 number = ++m_comparisonNumber;
    Sniffed sniffed = co_await sniff(file);
    if (!self || number != m_comparisonNumber)
        co_return;
    if (sniffed.needsConsent) {
        Comparison consent;
        consent.status = Comparison::Status::Consent;
        consent.file = file;
        consent.kind = sniffed.kind;
        setComparison(consent);
        co_return;
    }
    co_await loadComparison(file, sniffed.kind, std::move(sniffed.bytes));
}

QCoro::Task<> DocumentSession::acceptComparisonConsent(bool dontAskAgain)
{
    QPointer<DocumentSession> self(this);
    if (m_comparison.status != Comparison::Status::Consent)
        co_return;
    const FileHandle file = m_comparison.file;
    const FileKind kind = m_comparison.kind;
    if (dontAskAgain) {
        const QString one = QStringLiteral("1");
        co_await m_host.prefSet(kPrefPrivacyDismissed, one);
        if (!self)
            co_return;
    }
    const std::optional<QByteArray> none;
    co_await loadComparison(file, kind, none);
}

void DocumentSession::closeComparison()
{
    ++m_comparisonNumber; // abandons a load under way
    if (m_comparison.status != Comparison::Status::None)
        setComparison(Comparison{});
}

void DocumentSession::setComparison(Comparison comparison)
{
    m_comparison = std::move(comparison);
    Q_EMIT comparisonChanged();
}

QCoro::Task<>
DocumentSession::loadComparison(FileHandle file, FileKind kind, std::optional<QByteArray> bytes)
{
    QPointer<DocumentSession> self(this);
    const quint64 number = ++m_comparisonNumber;
    const auto current = [&] { return self && number == m_comparisonNumber; };
    Comparison loading;
    loading.status = Comparison::Status::Loading;
    loading.file = file;
    loading.kind = kind;
    loading.step = kStepReading;
    setComparison(loading);
    const auto fail = [&](const QString &message) {
        Comparison failed;
        failed.status = Comparison::Status::Failed;
        failed.file = file;
        failed.kind = kind;
        failed.message = message;
        setComparison(failed);
    };

    const std::function<bool()> stillWanted = current;
    const std::function<void()> parsing = [&] {
        loading.step = kStepSchedule;
        setComparison(loading);
    };
    Fetched fetched = co_await fetchProject(file, kind, std::move(bytes), stillWanted, parsing);
    if (!current())
        co_return;
    if (!fetched.project) {
        fail(fetched.error);
        co_return;
    }
    const model::ProjectPtr project = fetched.project;
    const QString analysisId = fetched.analysisId;

    const schedule::CriticalRecomputed critical = schedule::recomputeCritical(*project, today());
    Comparison loaded;
    loaded.status = Comparison::Status::Loaded;
    loaded.file = file;
    loaded.kind = kind;
    loaded.project = std::make_shared<const model::Project>(critical.project);
    loaded.analysisId = analysisId;
    const analysis::MatchMethod method
        = m_state.status == Status::Open
              ? analysis::initialMatchMethod(*loaded.project, *m_state.doc->project())
              : analysis::MatchMethod::Uid;
    loaded.method = qs(std::string(analysis::matchMethodName(method)));
    setComparison(loaded);
}

QCoro::Task<DocumentSession::Fetched> DocumentSession::fetchProject(FileHandle file,
                                                                    FileKind kind,
                                                                    std::optional<QByteArray> bytes,
                                                                    std::function<bool()> current,
                                                                    std::function<void()> parsing)
{
    Fetched out;
    if (kind.local) {
        if (!bytes) {
            const auto read = co_await m_host.readFile(file);
            if (!current())
                co_return out;
            if (!read.ok()) {
                out.error = openFailureMessage(read.error());
                co_return out;
            }
            bytes = read.value();
        }
        parsing();
        std::string text = decoded(*bytes);
        out.elements = mspdi::elementNames(text);
        const ParseReply reply = co_await m_parser.parse(std::move(text));
        if (!current())
            co_return out;
        if (!reply.ok())
            out.error = parseFailureMessage(reply.error->message);
        else if (reply.project->tasks.empty())
            out.error = parseFailureMessage(kNoTasks);
        else
            out.project = reply.project;
        co_return out;
    }
    const Conversion conversion = co_await m_converter.convert(file, kind);
    if (!current())
        co_return out;
    if (!conversion.project) {
        out.error = openFailureMessage(conversion.error);
        co_return out;
    }
    out.project = conversion.project;
    out.source = conversion.source;
    out.analysisId = conversion.analysisId;
    out.warnings = conversion.warnings;
    co_return out;
}

} // namespace vs::session
