// The document session's resource leveling: the service's suggestions for
// the checked plan, and the chosen ones applied as one undoable batch.

#include "session/documentsession.h"
#include "session/optimizer.h"

#include <QPointer>

namespace vs::session {

// Clears a non-idle result once no document is open, or once the open document's path or analysis
// id differs from the ones recorded when the run started. Callers therefore never see moves made
// for another plan. The reset emits no levelingChanged.
const DocumentSession::Leveling &DocumentSession::leveling() const
{
    // Another file or another check: what was found no longer applies.
    const bool same = m_state.status == Status::Open && m_state.doc->file.path == m_leveling.path
                      && m_state.doc->analysisId == m_leveling.analysisId;
    if (!same && m_leveling.status != Leveling::Status::Idle)
        m_leveling = Leveling{};
    return m_leveling;
}

bool DocumentSession::canLevel() const
{
    return m_state.status == Status::Open && canLevelDocument(*m_state.doc);
}

// Does nothing while a run is in flight. It also does nothing when a Ready result was made for the
// very project object now open, so asking again on an unchanged plan keeps the earlier
// suggestions.
QCoro::Task<> DocumentSession::levelResources()
{
    const Leveling &now = leveling();
    if (m_state.status != Status::Open || now.status == Leveling::Status::Running)
        co_return;
    const DocumentPtr doc = m_state.doc;
    if (now.status == Leveling::Status::Ready && now.madeFor == doc->project())
        co_return;
    QPointer<DocumentSession> self(this);
    // Each run takes a new number. After the await, an answer from an older run, or one that
    // arrives after the session is gone, is dropped.
    const quint64 number = ++m_levelingNumber;
    m_leveling = Leveling{};
    m_leveling.status = Leveling::Status::Running;
    m_leveling.path = doc->file.path;
    m_leveling.analysisId = doc->analysisId;
    Q_EMIT levelingChanged();

    LevelerAnswer answer;
    if (m_leveler)
        answer = co_await m_leveler->level(doc->analysisId, doc->snapshotToken);
    else
        answer.error
            = QStringLiteral("The tool could not be reached. Check your connection and try again.");
    // A newer run makes this answer count for nothing.
    if (!self || number != m_levelingNumber)
        co_return;
    if (answer.ok) {
        m_leveling.status = Leveling::Status::Ready;
        m_leveling.moves = std::move(answer.moves);
        m_leveling.weeks = std::move(answer.weeks);
        // Records the project the suggestions were made for; applyLeveling refuses them once the
        // document's project differs.
        m_leveling.madeFor = doc->project();
        m_telemetry.track(
            QStringLiteral("schedule_leveling_suggested"),
            {{QStringLiteral("kind"), doc->kind.kind},
             {QStringLiteral("moves"), qulonglong(m_leveling.moves.size())},
             {QStringLiteral("overallocations"), qulonglong(m_leveling.weeks.size())}});
    } else {
        m_leveling.status = Leveling::Status::Failed;
        m_leveling.message = answer.error;
    }
    Q_EMIT levelingChanged();
}

// Returns false only when no Ready result matches the project in hand. It returns true even when
// none of the chosen moves survives, and then nothing is edited.
bool DocumentSession::applyLeveling(const std::vector<std::string> &chosen)
{
    const Leveling &now = leveling();
    if (m_state.status != Status::Open || now.status != Leveling::Status::Ready
        || now.madeFor != m_state.doc->project())
        return false;
    const model::Project &project = *m_state.doc->project();
    std::vector<level::Move> moves;
    // Keeps, in their offered order, the suggestions whose task id is in chosen and that can still
    // be applied, so a repeated id in chosen adds no second move.
    for (const level::Move &move : now.moves)
        if (std::find(chosen.begin(), chosen.end(), move.taskId) != chosen.end()
            && !level::cannotApply(project, move))
            moves.push_back(move);
    if (moves.empty())
        return true;
    const QString kind = m_state.doc->kind.kind;
    // All kept moves go in as a single edit operation.
    edit(edit::EditOp(level::movesBatch(moves)));
    m_telemetry.track(QStringLiteral("schedule_leveling_applied"),
                      {{QStringLiteral("kind"), kind},
                       {QStringLiteral("moves"), qulonglong(moves.size())},
                       {QStringLiteral("offered"), qulonglong(now.moves.size())}});
    return true;
}

} // namespace vs::session
