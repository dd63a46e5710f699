// The document session's opening flows: a file from a picker, the recent
// list or the system, its kind and the privacy question, reading it (or having
// it converted) into a plan made ready off the GUI thread.

#include "host/workers.h"
#include "session/documentsession.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vs::session {

namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

// Unsaved changes turn the call into the unsaved-changes question, with this file attached, and
// stop it here; force skips that check.
QCoro::Task<> DocumentSession::openFile(FileHandle file, bool force)
{
    QPointer<DocumentSession> self(this);
    if (!force && hasUnsavedChanges()) {
        askAboutUnsaved(PendingAction{PendingAction::Kind::Open, file.name}, file);
        co_return;
    }
    // A later openFile takes a new number, so an older call stops once its sniff returns.
    const quint64 number = ++m_openNumber;
    Sniffed sniffed = co_await sniff(file);
    if (!self || number != m_openNumber)
        co_return;
    // The request is dispatched before the consent check. When consent is needed, loading waits
    // for acceptConsent, which loads with no bytes and so reads the file again.
    dispatch(action::OpenRequested{file, sniffed.kind, sniffed.needsConsent});
    if (sniffed.needsConsent)
        co_return;
    const LoadOptions options;
    // Hands over the bytes sniff already read, so load does not read a local file twice; for kinds
    // that are not local these bytes were reset and load reads the file itself.
    co_await load(file, sniffed.kind, std::move(sniffed.bytes), options);
}

// Guesses the kind from the file name. For local kinds and kinds with XML inside, it then reads
// the file and refines the kind from its content. Kinds that are not local drop those bytes and
// need consent unless the privacy preference reads exactly "1", which means a failed preference
// read also asks.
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

// Opens the file picker with no kind filter; a failed pick, or a pick that returns no file, ends
// here without effect.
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
    // The current lambda holds only while the session exists and no later load has started; every
    // step after an await checks it before touching state.
    const quint64 number = ++m_loadNumber;
    const auto current = [&] { return self && number == m_loadNumber; };
    const auto fail = [&](const QString &message) { dispatch(action::LoadFailed{message}); };

    dispatch(action::LoadStep{options.workspaceProject ? QStringLiteral("Downloading from Velmora")
                              : options.origin == QLatin1String("optimized")
                                  ? QStringLiteral("Opening the optimized plan")
                                  : kStepReading});

    // A workspace project comes from the service, with the data that links
    // its tasks to the service's records when the service has a snapshot.
    std::optional<QJsonValue> snapshot;
    // A workspace project needs the workspace client; the download replaces the bytes with its XML
    // and supplies the snapshot used for linking below.
    if (options.workspaceProject) {
        if (!m_workspace) {
            fail(QStringLiteral("Sign in to Velmora to open a workspace project."));
            co_return;
        }
        const QString projectId = *options.workspaceProject;
        const auto download = co_await m_workspace->download(projectId);
        if (!current())
            co_return;
        if (!download.ok()) {
            // An expired sign-in is handled first, then the download's message is shown as the
            // load failure.
            signOutIfExpired(download.failure);
            fail(download.failure.message);
            co_return;
        }
        bytes = download.value->xml;
        snapshot = download.value->snapshot;
    }

    // Named first: GCC 12 mishandles temporaries inside a co_await expression.
    const std::function<bool()> stillWanted = current;
    const std::function<void(const QString &)> step
        = [&](const QString &text) { dispatch(action::LoadStep{text}); };
    Fetched fetched = co_await fetchProject(file, kind, std::move(bytes), stillWanted, step);
    if (!current())
        co_return;
    // A conversion the user cancelled is reported as a cancellation, not as a failure.
    if (fetched.cancelled) {
        dispatch(action::LoadCancelled{});
        co_return;
    }
    if (!fetched.project) {
        fail(fetched.error);
        co_return;
    }
    const model::ProjectPtr opened = fetched.project;
    QStringList warnings = fetched.warnings;

    auto doc = std::make_shared<OpenDocument>();
    doc->file = file;
    doc->kind = kind;
    // The second argument is false only for loads asked to open as unsaved, such as the optimized
    // plan.
    doc->session = std::make_shared<const edit::EditSession>(opened, !options.unsaved, today());
    doc->model = fetched.model;
    doc->openedProject = opened;
    doc->source = fetched.source;
    doc->local = kind.local;
    doc->sourceElements = std::move(fetched.elements);
    doc->criticalDiffersFromFile = fetched.criticalDiffersFromFile;
    doc->analysisId = fetched.analysisId;
    doc->snapshotToken = fetched.snapshotToken;
    // Only converted plans carry readFields. When the conversion came with an analysis, the opened
    // project becomes analysisProject, which canOptimizeDocument later compares with the
    // document's project, and health starts as Pending.
    if (!kind.local) {
        doc->readFields = fetched.readFields;
        if (doc->hasAnalysis()) {
            doc->analysisProject = opened;
            doc->health = Health{Health::Status::Pending, {}, {}};
        }
    }
    doc->origin = options.origin;
    doc->held = options.held;
    // The snapshot is set only on the workspace path, so the project id is present here; the link
    // is kept only if it can be read and fits the opened project.
    if (snapshot) {
        auto link = readWorkspaceLink(*snapshot, *options.workspaceProject, m_clock.now());
        if (link && linkFits(*link, *opened))
            doc->workspaceLink = std::move(link);
    }
    // Appends the project's own warnings after the conversion's, skipping any already listed.
    for (const std::string &w : opened->warnings)
        if (!warnings.contains(qs(w)))
            warnings << qs(w);
    doc->warnings = warnings;
    // Once the document is dispatched as opened, any open comparison is closed.
    dispatch(action::Opened{doc});
    closeComparison();

    // Only ordinary files go into the recent list and count as file opens; optimized plans and
    // workspace projects do not.
    if (!doc->optimized() && !doc->workspace()) {
        host::RecentFile entry;
        entry.path = file.path;
        entry.name = file.name;
        entry.openedAt = m_clock.now().toUTC().toString(Qt::ISODateWithMs);
        const auto added = co_await m_host.recentAdd(entry);
        if (!self)
            co_return;
        // The recent list is reread only when the add succeeded.
        if (added.ok())
            co_await readRecent();
        if (!self)
            co_return;
        m_telemetry.track(QStringLiteral("schedule_file_opened"),
                          {{QStringLiteral("kind"), kind.kind},
                           {QStringLiteral("tasks"), qulonglong(opened->tasks.size())},
                           {QStringLiteral("local"), kind.local}});
    }
    if (doc->workspace()) {
        m_telemetry.track(QStringLiteral("schedule_workspace_project_opened"),
                          {{QStringLiteral("tasks"), qulonglong(opened->tasks.size())},
                           {QStringLiteral("linked"), doc->workspaceLink.has_value()}});
        // Epics are fetched only for a workspace project whose tasks were linked.
        if (doc->workspaceLink)
            fetchEpics();
    }
    // A plan the service converted was checked on the way: its report.
    if (current() && doc->hasAnalysis())
        fetchTeaser(doc->analysisId);
    // The recovery search gets this load's number, so a later load makes it stop after its awaits.
    if (current())
        co_await findRecoveryCopy(number);
}

// Does nothing when no document is open or the open one is an optimized plan. It probes for a
// recovery copy under a key derived from the path, and stops if the session is gone, a later load
// has started, or the probe failed or found nothing.
QCoro::Task<> DocumentSession::findRecoveryCopy(quint64 loadNumber)
{
    QPointer<DocumentSession> self(this);
    if (m_state.status != Status::Open || m_state.doc->optimized())
        co_return;
    const QString path = m_state.doc->file.path;
    const QString key = recoveryKey(path);
    const auto probe = co_await m_host.probeRecovery(key);
    if (!self || loadNumber != m_loadNumber || !probe.ok() || !probe.value())
        co_return;
    // For a workspace project, the account the path was opened under must be recorded. An
    // unreadable payload is discarded. A copy is kept only when it belongs to that project id and
    // to the account's org and email.
    if (m_state.doc->workspace()) {
        // Offered only to the account it was written under.
        const auto under = m_openedUnder.find(path);
        const auto read = co_await m_host.readRecovery(key);
        if (!self || loadNumber != m_loadNumber || !read.ok() || under == m_openedUnder.end())
            co_return;
        const std::optional<WorkspaceRecovery> copy = parsePayload(read.value());
        if (!copy) {
            co_await m_host.discardRecovery(key);
            co_return;
        }
        const auto projectId = workspaceProjectId(path);
        if (!projectId || !belongsTo(*copy, *projectId, under->second.orgId, under->second.email))
            co_return;
        m_workspaceCopy = copy;
        m_workspaceCopyPath = path;
    }
    // The recovery notice is dispatched only if the same file is still open after the awaits.
    if (m_state.status == Status::Open && m_state.doc->file.path == path)
        dispatch(action::RecoveryFound{*probe.value()});
}

// The dontAskAgain flag stores "1" under the preference that sniff reads, so later non-local opens
// skip the question. After that, a pending open resumes, or a privacy question asked inside an
// open document resumes its health or publish action.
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
        // These are copied before ConsentAccepted is dispatched, so the load uses the values from
        // the consent state.
        const FileHandle file = m_state.file;
        const FileKind kind = m_state.kind;
        dispatch(action::ConsentAccepted{});
        const std::optional<QByteArray> noBytes;
        const LoadOptions options;
        // Passing no bytes makes fetchProject read the file itself.
        co_await load(file, kind, noBytes, options);
    } else if (m_state.status == Status::Open && m_state.dialog == kDialogPrivacy) {
        const QString purpose = m_state.consentFor;
        dispatch(action::ConsentAccepted{});
        // A purpose other than health or publish only closes the question.
        if (purpose == QLatin1String("health"))
            co_await runUploadAction(purpose);
        else if (purpose == QLatin1String("publish"))
            co_await publish(true);
    }
}

// Reads the file when no bytes were passed; a failed read becomes an error message. Local kinds
// are parsed by m_parser in one call. Other kinds are converted by m_converter, and the result is
// made ready on the worker pool. After each await, a false current returns an empty Fetched, which
// load ignores because it checks again.
QCoro::Task<DocumentSession::Fetched>
DocumentSession::fetchProject(FileHandle file,
                              FileKind kind,
                              std::optional<QByteArray> bytes,
                              std::function<bool()> current,
                              std::function<void(const QString &)> step)
{
    Fetched out;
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
    if (kind.local) {
        step(kStepSchedule);
        // Decoding, reading and making the plan ready all happen on the parse worker.
        // Named first: GCC 12 mishandles temporaries inside a co_await expression.
        const QByteArray fileBytes = std::move(*bytes);
        const schedule::Day day = today();
        ParseReply reply = co_await m_parser.readDocument(fileBytes, day, true);
        if (!current())
            co_return out;
        // A plan that parses but has no tasks also fails, with noTasks set.
        if (!reply.ok())
            out.error = parseFailureMessage(reply.error->message);
        else if (reply.project->tasks.empty()) {
            out.error = parseFailureMessage(kNoTasks);
            out.noTasks = true;
        } else {
            out.project = std::move(reply.project);
            out.model = std::move(reply.model);
            out.elements = std::move(reply.elements);
            out.criticalDiffersFromFile = reply.criticalDiffersFromFile;
        }
        co_return out;
    }
    // Named first: GCC 12 mishandles temporaries inside a co_await expression.
    const QByteArray fileBytes = std::move(*bytes);
    const Conversion conversion = co_await m_converter.convert(file, kind, fileBytes, step);
    if (!current())
        co_return out;
    if (conversion.cancelled) {
        out.cancelled = true;
        co_return out;
    }
    if (!conversion.project) {
        // Some conversion errors are already whole messages and are shown as they are; the rest
        // are wrapped.
        out.error
            = conversion.errorIsWhole ? conversion.error : openFailureMessage(conversion.error);
        co_return out;
    }
    const model::ProjectPtr converted = conversion.project;
    const schedule::Day day = today();
    // The converted project pointer and the day are captured by value, so the worker does not
    // depend on this coroutine's locals.
    const QFuture<ReadyPlan> making = QtConcurrent::run(
        &host::workerPool(), [converted, day] { return makeReady(*converted, day); });
    ReadyPlan ready = co_await making;
    if (!current())
        co_return out;
    // The converted path fills the source, analysis and snapshot fields, while the local path
    // fills elements instead.
    out.project = std::move(ready.project);
    out.model = std::move(ready.model);
    out.criticalDiffersFromFile = ready.criticalDiffersFromFile;
    out.source = conversion.source;
    out.analysisId = conversion.analysisId;
    out.snapshotToken = conversion.snapshotToken;
    out.readFields = conversion.readFields;
    out.warnings = conversion.warnings;
    co_return out;
}

} // namespace vs::session
