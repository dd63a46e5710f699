#pragma once

#include "model/project.h"

#include <nlohmann/json.hpp>

namespace vs::model {

// The model as JSON: keys are the record's field names, absent optional fields
// are left out, numbers stay numbers, lists keep their order.
nlohmann::ordered_json toJson(const Project &project);
nlohmann::ordered_json toJson(const Task &task);

} // namespace vs::model
