#pragma once

#include "model/project.h"

#include <cstddef>
#include <string_view>

// Removals that keep the model's references whole: nothing may point at a
// record that is gone.
namespace vs::model {

// Removes the task at index with its whole subtree, every link that points at a
// removed task and every assignment of one, then renumbers. Untouched records
// keep their identity.
Project removeTaskAt(const Project &project, std::size_t index);

// Removes the resource and its assignments.
Project removeResource(const Project &project, std::string_view resourceUid);

// Removes the field definition and its value from every task.
Project removeCustomField(const Project &project, std::string_view fieldId);

} // namespace vs::model
