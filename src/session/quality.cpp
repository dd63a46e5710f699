// The document session's schedule quality assessment: what the open plan
// lacks, and the DCMA 14-point report worked out off the GUI thread.

#include "session/documentsession.h"

#include "host/workers.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vs::session {

analysis::PlanSource DocumentSession::planSource() const
{
    if (m_state.status != Status::Open)
        return analysis::PlanSource::LocalFile;
    const OpenDocument &doc = *m_state.doc;
    if (doc.workspace())
        return analysis::PlanSource::Workspace;
    if (doc.local)
        return analysis::PlanSource::LocalFile;
    return doc.kind.primavera ? analysis::PlanSource::PrimaveraP6 : analysis::PlanSource::Converted;
}

analysis::Gaps DocumentSession::qualityGaps() const
{
    analysis::Gaps gaps;
    switch (planSource()) {
    case analysis::PlanSource::LocalFile: break; // Project XML read here carries every field
    case analysis::PlanSource::Workspace: gaps.constraints = gaps.baseline = true; break;
    case analysis::PlanSource::Converted:
    case analysis::PlanSource::PrimaveraP6:
        if (const auto &read = m_state.doc->readFields) {
            gaps.constraints = !read->contains(QStringLiteral("constraints"))
                               || !read->contains(QStringLiteral("deadlines"));
            gaps.baseline = !read->contains(QStringLiteral("baselines"));
        }
        break;
    }
    return gaps;
}

QCoro::Task<DocumentSession::Quality> DocumentSession::assessQuality()
{
    Quality out;
    if (m_state.status != Status::Open)
        co_return out;
    out.project = m_state.doc->project();
    out.source = planSource();
    const model::ProjectPtr project = out.project;
    const analysis::Gaps gaps = qualityGaps();
    const schedule::Day day = today();
    // About two runs of the scheduler: a quarter of a second on a 100k-task plan.
    const QFuture<std::shared_ptr<const analysis::QualityReport>> assessing = QtConcurrent::run(
        &host::workerPool(),
        [project, gaps, day]() -> std::shared_ptr<const analysis::QualityReport> {
            try {
                return std::make_shared<const analysis::QualityReport>(
                    analysis::assessQuality(*project, gaps, day));
            } catch (const std::exception &) {
                return nullptr; // "This plan could not be assessed."
            }
        });
    out.report = co_await assessing;
    co_return out;
}

} // namespace vs::session
