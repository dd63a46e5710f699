// The document session's recovery copies: written a moment after each change,
// discarded when no longer needed, offered back and recovered.

#include "session/documentsession.h"

#include "host/workers.h"
#include "mspdi/writer.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vs::session {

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
    const quint64 number = ++m_recoveryNumber;
    // Made off the GUI thread; a newer copy started meanwhile wins.
    const QFuture<QString> writing = QtConcurrent::run(&host::workerPool(), [project] {
        return QString::fromStdString(mspdi::writeProject(*project));
    });
    const QString text = co_await writing;
    if (!self || number != m_recoveryNumber || m_state.status != Status::Open
        || m_state.doc->file.path != path || !hasUnsavedChanges())
        co_return;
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
    chart::ChartModelPtr model;
    const auto read = co_await m_host.readRecovery(path);
    if (!self || load != m_loadNumber)
        co_return;
    if (!read.ok()) {
        failure = openFailureMessage(read.error());
    } else {
        // Named first: GCC 12 mishandles temporaries inside a co_await expression.
        const QByteArray copy = read.value();
        const schedule::Day day = today();
        ParseReply reply = co_await m_parser.readDocument(copy, day, false);
        if (!self || load != m_loadNumber)
            co_return;
        if (!reply.ok())
            failure = parseFailureMessage(reply.error->message);
        else if (reply.project->tasks.empty())
            failure = parseFailureMessage(QStringLiteral("The recovery copy is empty."));
        else {
            project = reply.project;
            model = reply.model;
        }
    }
    if (!project) {
        dispatch(action::RecoveryDismissed{});
        setSaveStatus(SaveStatus::Kind::Failed,
                      QStringLiteral("The recovery copy could not be read. ") + failure);
        co_await discardRecovery(path, true);
        co_return;
    }
    dispatch(action::Recovered{project, nullptr, today(), model});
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

} // namespace vs::session
