#pragma once

#include "model/project.h"
#include "model/result.h"

#include <nlohmann/json.hpp>

namespace vs::model {

// The model as JSON: keys are the record's field names, absent optional fields
// are left out, numbers stay numbers, lists keep their order.
nlohmann::ordered_json toJson(const Project &project);
nlohmann::ordered_json toJson(const Task &task);

// The same form read back, for plans that arrive as JSON (a service's conversion). Unknown keys
// are ignored; a key of the wrong type, or a task, resource or link without its uid, fails
// with a sentence naming it.
Result<Project> projectFromJson(const nlohmann::json &json);

} // namespace vs::model
