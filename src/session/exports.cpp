// The document session's smaller services to the views: the task table as a
// CSV file and the views' stored settings.

#include "session/documentsession.h"

#include "analysis/compare_text.h"
#include "host/workers.h"
#include "mspdi/csv.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vs::session {

// completeBaseName drops only the last suffix, so "plan.v2.xml" gives "plan.v2". A name with
// nothing before that suffix, or having no open document, falls back to "schedule".
QString DocumentSession::exportBaseName() const
{
    if (m_state.status != Status::Open)
        return QStringLiteral("schedule");
    const QString base = QFileInfo(m_state.doc->file.name).completeBaseName();
    return base.isEmpty() ? QStringLiteral("schedule") : base;
}

QCoro::Task<DocumentSession::Export> DocumentSession::exportTaskTable()
{
    // The session can be destroyed while the CSV is built or the picker is open. self then becomes
    // null, and each resume checks it before touching members.
    QPointer<DocumentSession> self(this);
    Export out;
    if (m_state.status != Status::Open)
        co_return out;
    const model::ProjectPtr project = m_state.doc->project();
    // This uses the file path rather than the name, then the project's own name, then "Schedule"
    // with a capital letter.
    QString base = QFileInfo(m_state.doc->file.path).completeBaseName();
    if (base.isEmpty())
        base = QString::fromStdString(project->name);
    if (base.isEmpty())
        base = QStringLiteral("Schedule");
    // The project pointer is captured by value, so the CSV is written from the project as it stood
    // when the export began, even if edits follow.
    const QFuture<QByteArray> writing = QtConcurrent::run(&host::workerPool(), [project] {
        return QByteArray::fromStdString(mspdi::taskTableCsv(*project));
    });
    const QByteArray bytes = co_await writing;
    if (!self)
        co_return out;
    const QString suggested = base + QStringLiteral(".csv");
    const QString csv = QStringLiteral("csv");
    Export result = co_await writeExport(bytes, suggested, csv);
    co_return result;
}

QCoro::Task<DocumentSession::Export> DocumentSession::exportChanges()
{
    Export out;
    // Exporting needs a loaded comparison that has a result. Without one, this returns an error
    // message rather than the empty Export that exportTaskTable gives.
    if (m_state.status != Status::Open || m_comparison.status != Comparison::Status::Loaded
        || !m_comparison.result) {
        out.error = QStringLiteral("There are no changes to export.");
        co_return out;
    }
    const std::string other = m_comparison.file.name.toStdString();
    const QByteArray bytes
        = QByteArray::fromStdString(analysis::changesCsv(*m_comparison.result, other));
    const QString suggested = QString::fromStdString(
        analysis::changesCsvFileName(m_state.doc->file.name.toStdString(), other));
    const QString csv = QStringLiteral("csv");
    Export result = co_await writeExport(bytes, suggested, csv);
    co_return result;
}

// Returns an empty Export, with neither error nor fileName, when the user cancels or the session
// is gone. A picker or write failure sets error. Success sets fileName to the picked file's name.
QCoro::Task<DocumentSession::Export>
DocumentSession::writeExport(QByteArray bytes, QString suggestedName, QString format)
{
    QPointer<DocumentSession> self(this);
    Export out;
    const std::optional<QString> kind = format;
    const auto picked = co_await m_host.pickSaveFile(suggestedName, kind);
    if (!self)
        co_return out;
    if (!picked.ok()) {
        out.error = picked.error();
        co_return out;
    }
    if (!picked.value())
        co_return out; // cancelled
    const FileHandle file = *picked.value();
    const auto written = co_await m_host.writeFileBytes(file, bytes);
    if (!self)
        co_return out;
    if (!written.ok())
        out.error = written.error();
    else
        out.fileName = file.name;
    co_return out;
}

QCoro::Task<std::optional<QString>> DocumentSession::preference(QString key)
{
    const auto read = co_await m_host.prefGet(key);
    // A failed read counts as no value, the same as a key that was never set.
    co_return read.ok() ? read.value() : std::nullopt;
}

QCoro::Task<> DocumentSession::setPreference(QString key, QString value)
{
    const auto written = co_await m_host.prefSet(key, value);
    Q_UNUSED(written); // a view setting: losing one is no loss of work
}

} // namespace vs::session
