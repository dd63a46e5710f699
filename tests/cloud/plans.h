#pragma once

#include "model/project.h"

#include <memory>

namespace vs::cloud::test {

// The plan with every leaf on its first resource, so some tasks must wait
// for others: a plan the leveler has work on.
inline model::Project oneCrew(model::Project plan)
{
    plan.assignments.clear();
    for (const auto &task : plan.tasks) {
        if (task->isSummary)
            continue;
        auto assignment = std::make_shared<model::Assignment>();
        assignment->taskUid = task->uid;
        assignment->resourceUid = plan.resources.front()->uid;
        plan.assignments.push_back(assignment);
    }
    return plan;
}

} // namespace vs::cloud::test
