// The document session's service health check: the copy of the plan that is
// uploaded, the check itself, and its report.

#include "session/documentsession.h"

#include "host/workers.h"
#include "mspdi/writer.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vs::session {
namespace {

const QString kPurposeHealth = QStringLiteral("health");

// A failed conversion in the health check's words.
QString healthFailure(const Conversion &conversion)
{
    // An error that is not whole text for the user becomes kHealthCouldNotRun. The one time-out
    // message maps to kHealthTooLong. Any other whole message passes through as it is.
    if (!conversion.errorIsWhole)
        return kHealthCouldNotRun;
    if (conversion.error
        == QLatin1String("Velmora took too long to answer. Try again in a moment."))
        return kHealthTooLong;
    return conversion.error;
}

} // namespace

QCoro::Task<DocumentSession::UploadCopy> DocumentSession::uploadCopy()
{
    UploadCopy out;
    if (m_state.status != Status::Open)
        co_return out;
    const DocumentPtr doc = m_state.doc;
    QPointer<DocumentSession> self(this);
    // An unedited plan opened from a file is sent as the file's own bytes. A workspace plan, an
    // optimized plan, or a plan with edits is written out from the open project instead.
    if (doc->project() == doc->openedProject && !doc->workspace() && !doc->optimized()) {
        const auto read = co_await m_host.readFile(doc->file);
        if (!self)
            co_return out;
        if (read.ok()) {
            out.bytes = read.value();
            out.name = doc->file.name;
            co_return out;
        }
        // The file went away or changed hands: send the plan as it is open.
    }
    const model::ProjectPtr project = doc->project();
    // The writing runs on the worker pool. A thrown exception becomes an empty array, which the
    // check below turns into kHealthCouldNotRun.
    const QFuture<QByteArray> writing = QtConcurrent::run(&host::workerPool(), [project] {
        try {
            return QByteArray::fromStdString(mspdi::writeProjectFile(*project).text);
        } catch (const std::exception &) {
            return QByteArray();
        }
    });
    out.bytes = co_await writing;
    if (!self)
        co_return out;
    if (out.bytes.isEmpty()) {
        out.error = kHealthCouldNotRun;
        co_return out;
    }
    const QString base = QFileInfo(doc->file.name).completeBaseName();
    // For example, "site plan.mpp" uploads as "site plan.xml". A name with nothing before its
    // extension uses "schedule.xml".
    out.name = (base.isEmpty() ? QStringLiteral("schedule") : base) + QStringLiteral(".xml");
    co_return out;
}

QCoro::Task<> DocumentSession::requestHealthCheck()
{
    if (m_state.status != Status::Open || !m_state.busy.isEmpty())
        co_return;
    QPointer<DocumentSession> self(this);
    const DocumentPtr doc = m_state.doc;
    // An analysis already made of exactly this project version is reused. Only its teaser is
    // fetched again, with no upload.
    if (doc->hasAnalysis() && doc->analysisProject == doc->project()) {
        dispatch(action::HealthPending{});
        co_await fetchTeaser(doc->analysisId);
        co_return;
    }
    if (!doc->hasAnalysis()) {
        const auto dismissed = co_await m_host.prefGet(kPrefPrivacyDismissed);
        // If another document opened while the preference was read, the check is dropped.
        if (!self || m_state.doc != doc)
            co_return;
        // The upload needs consent unless the privacy notice was dismissed, which is stored as
        // "1". A failed preference read counts as not dismissed, so consent is asked for again.
        if (!(dismissed.ok() && dismissed.value() == QLatin1String("1"))) {
            dispatch(action::UploadActionRequested{kPurposeHealth, true});
            co_return;
        }
    }
    co_await runUploadAction(kPurposeHealth);
}

QCoro::Task<> DocumentSession::runUploadAction(QString purpose)
{
    if (m_state.status != Status::Open)
        co_return;
    QPointer<DocumentSession> self(this);
    dispatch(action::UploadActionRequested{purpose, false});
    dispatch(action::HealthPending{});
    // The check's progress and report show in its drawer.
    if (purpose == kPurposeHealth)
        dispatch(action::DialogShown{kDialogHealth});
    const DocumentPtr doc = m_state.doc;
    // The project is taken before the upload, so the analysis is attached to the version that was
    // checked even if edits arrive meanwhile. requestHealthCheck later compares against it to
    // decide whether the analysis can be reused.
    const model::ProjectPtr checked = doc->project();
    // Only the file is compared, so edits to the same document during the upload do not stop the
    // check. Closing the document or opening another file does.
    const auto stillHere = [&] {
        return self && m_state.status == Status::Open && m_state.doc
               && m_state.doc->file == doc->file;
    };

    const UploadCopy copy = co_await uploadCopy();
    if (!stillHere())
        co_return;
    if (!copy.error.isEmpty()) {
        dispatch(action::HealthFailed{copy.error});
        dispatch(action::Busy{});
        co_return;
    }
    FileHandle file = doc->file;
    file.name = copy.name;
    const FileKind kind = kindFromName(copy.name);
    // The progress callback ignores the conversion's steps.
    const Conversion conversion
        = co_await m_converter.convert(file, kind, copy.bytes, [](const QString &) {});
    if (!stillHere())
        co_return;
    // A cancelled conversion resets the health state and shows no failure.
    if (conversion.cancelled) {
        dispatch(action::HealthReset{});
        co_return;
    }
    if (conversion.analysisId.isEmpty()) {
        dispatch(action::HealthFailed{healthFailure(conversion)});
        dispatch(action::Busy{});
        co_return;
    }
    dispatch(action::AnalysisAttached{conversion.analysisId, conversion.snapshotToken,
                                      conversion.source, checked});
    // edited tells whether the checked version differs from the one that was opened.
    m_telemetry.track(QStringLiteral("schedule_health_checked"),
                      {{QStringLiteral("kind"), doc->kind.kind},
                       {QStringLiteral("edited"), checked != doc->openedProject}});
    dispatch(action::Busy{});
    co_await fetchTeaser(conversion.analysisId);
}

QCoro::Task<> DocumentSession::fetchTeaser(QString analysisId)
{
    QPointer<DocumentSession> self(this);
    // Each fetch takes a new number, and only the fetch holding the latest number may dispatch its
    // answer.
    const quint64 number = ++m_teaserNumber;
    // With no report client, the check fails at once.
    if (!m_reports) {
        dispatch(action::HealthFailed{kHealthCouldNotRun});
        co_return;
    }
    const TeaserAnswer answer = co_await m_reports->teaser(analysisId);
    // A newer fetch, another document or a newer check wins.
    if (!self || number != m_teaserNumber || m_state.status != Status::Open
        || m_state.doc->analysisId != analysisId)
        co_return;
    if (answer.teaser)
        dispatch(action::HealthReady{*answer.teaser});
    else
        dispatch(action::HealthFailed{answer.error.isEmpty() ? kHealthCouldNotRun : answer.error});
}

} // namespace vs::session
