/*
 * Runs the service's plan optimizer for a check and turns its answer into the session's
 * OptimizerAnswer, reading the returned project into the model.
 */
#include "cloud/serviceoptimizer.h"

#include "model/json.h"

#include <QJsonDocument>

namespace vs::cloud {

QCoro::Task<session::OptimizerAnswer>
ServiceOptimizer::optimize(QString analysisId,
                           QString focus,
                           QString extraNotes,
                           std::shared_ptr<host::AbortSignal> cancel)
{
    const auto answer = co_await m_client.optimize(analysisId, focus, extraNotes, cancel);
    session::OptimizerAnswer out;
    if (const auto *failed = std::get_if<ApiError>(&answer)) {
        // A cancelled run returns before ok is set and without an error message, so the session
        // reports no failure for it.
        if (!std::holds_alternative<Aborted>(*failed))
            out.error = toolFailureMessage(*failed);
        co_return out;
    }
    const OptimizedPlan &plan = std::get<OptimizedPlan>(answer);
    out.ok = true;
    out.generationId = plan.generationId;
    out.reasoning = plan.reasoning;
    out.warnings = plan.warnings;
    // A plan that does not read stays none: the session says it cannot open it.
    if (plan.project) {
        // The project goes to the model as JSON text; with exceptions off, malformed text does not
        // throw, and a failed read leaves project empty while ok stays true.
        auto read = model::projectFromJson(nlohmann::json::parse(
            QJsonDocument(*plan.project).toJson(QJsonDocument::Compact).toStdString(), nullptr,
            /*allow_exceptions=*/false));
        if (read)
            out.project = std::make_shared<const model::Project>(std::move(read).value());
    }
    co_return out;
}

} // namespace vs::cloud
