// The document session's saving flows: save, save as, save a copy, the
// field-loss question's answers and the autosave setting. The text is written
// and scanned off the GUI thread.

#include "session/documentsession.h"

#include "host/workers.h"
#include "mspdi/fidelity.h"
#include "mspdi/writer.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace vs::session {

namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// What a save writes, made off the GUI thread: a large plan is hundreds of
// megabytes of text. Its element names are scanned once, for the field-loss
// question and for the next save to compare with.
struct SaveText
{
    QByteArray bytes;
    std::optional<std::vector<std::string>> elements;
    // What the writer left out of records an edit made stale (the fidelity
    // sentence names them), for the next save to know.
    std::vector<std::string> dropped;
    std::optional<std::string> lossSentence;
    std::optional<QString> failure;
};

// `alreadyDropped` is what an earlier save of this document already left
// out: not news a second time.
SaveText writeForSave(const model::Project &project,
                      const std::optional<std::vector<std::string>> &opened,
                      bool checkLoss,
                      const std::vector<std::string> &alreadyDropped = {})
{
    SaveText out;
    try {
        mspdi::WriteResult written = mspdi::writeProjectFile(project);
        out.dropped = std::move(written.dropped);
        if (opened) {
            out.elements = mspdi::elementNames(written.text);
            if (checkLoss) {
                std::vector<std::string> news;
                for (const std::string &name : out.dropped)
                    if (std::find(alreadyDropped.begin(), alreadyDropped.end(), name)
                        == alreadyDropped.end())
                        news.push_back(name);
                out.lossSentence = mspdi::fidelitySentence(*opened, *out.elements, news);
            }
        }
        out.bytes = QByteArray::fromStdString(written.text);
    } catch (const std::exception &failure) {
        out.failure = QString::fromUtf8(failure.what());
    }
    return out;
}

} // namespace

QCoro::Task<bool> DocumentSession::save(SaveMode mode, bool answered)
{
    QPointer<DocumentSession> self(this);
    // One save's text at a time: a save asked for meanwhile (an answer to the
    // field-loss question, an autosave) waits for the one being written.
    while (m_preparing) {
        co_await qCoro(this, &DocumentSession::savePrepared);
        if (!self)
            co_return false;
    }
    if (m_state.status != Status::Open || (mode == SaveMode::Autosave && !autosaveAllowed()))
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
    const QString key = pick ? QStringLiteral("copy:") + doc->file.path : doc->file.path;
    const bool checkLoss = !answered && doc->sourceElements && !m_answered.contains(doc->file.path)
                           && !m_answered.contains(key);

    const std::optional<std::vector<std::string>> opened = doc->sourceElements;
    const std::vector<std::string> alreadyDropped = doc->savedDropped;
    m_preparing = true;
    // Named first: GCC 12 mishandles temporaries inside a co_await expression.
    const QFuture<SaveText> writing
        = QtConcurrent::run(&host::workerPool(), [project, opened, checkLoss, alreadyDropped] {
              return writeForSave(*project, opened, checkLoss, alreadyDropped);
          });
    SaveText text = co_await writing;
    if (!self)
        co_return false;
    m_preparing = false;
    Q_EMIT savePrepared();
    if (m_state.status != Status::Open || m_state.doc->openedProject != document)
        co_return false;
    if (text.failure) {
        if (mode == SaveMode::Autosave)
            m_autosaveFailed = project;
        setSaveStatus(SaveStatus::Kind::Failed, saveFailureMessage(*text.failure));
        co_return false;
    }
    if (text.lossSentence) {
        if (mode == SaveMode::Autosave)
            co_return false;
        m_fieldLoss = FieldLoss{qs(*text.lossSentence), !pick};
        dispatch(action::DialogShown{kDialogFieldLoss});
        co_return false;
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
    // The text's UTF-8 bytes, as a text write would store them, without a
    // second encoding of hundreds of megabytes on this thread.
    const auto written = co_await m_host.writeFileBytes(target, text.bytes);
    if (!self)
        co_return false;
    m_saving = false;
    if (m_state.status != Status::Open || m_state.doc->openedProject != document) {
        // The user moved on to another document (or closed this one) while
        // the write ran: its result must not rename or mark what is open now.
        setSaveStatus(SaveStatus::Kind::Idle);
        co_return false;
    }
    if (!written.ok()) {
        if (mode == SaveMode::Autosave)
            m_autosaveFailed = project;
        setSaveStatus(SaveStatus::Kind::Failed, saveFailureMessage(written.error()));
        co_return false;
    }

    const QString previousPath = doc->file.path;
    dispatch(action::Saved{target, m_clock.now(), std::move(text.elements), project,
                           std::move(text.dropped)});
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
    const model::ProjectPtr project = doc->project();
    const QFuture<SaveText> writing = QtConcurrent::run(
        &host::workerPool(), [project] { return writeForSave(*project, std::nullopt, false); });
    const SaveText text = co_await writing;
    if (!self)
        co_return std::nullopt;
    if (text.failure) {
        setSaveStatus(SaveStatus::Kind::Failed, saveFailureMessage(*text.failure));
        co_return std::nullopt;
    }
    setSaveStatus(SaveStatus::Kind::Saving);
    const auto written = co_await m_host.writeFileBytes(target, text.bytes);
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

} // namespace vs::session
