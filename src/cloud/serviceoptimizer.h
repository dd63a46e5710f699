#pragma once

#include "cloud/client.h"
#include "session/seams.h"

#include <qcoro/qcorotask.h>

namespace vs::cloud {

// The service's plan optimizer on a check's copy of the plan: the job started
// and polled, its plan read into the model, its failures in the tools' words.
class ServiceOptimizer : public session::PlanOptimizer
{
public:
    explicit ServiceOptimizer(ServiceClient &client)
        : m_client(client)
    {}
    QCoro::Task<session::OptimizerAnswer>
    optimize(QString analysisId,
             QString focus,
             QString extraNotes,
             std::shared_ptr<host::AbortSignal> cancel) override;

private:
    ServiceClient &m_client;
};

} // namespace vs::cloud
