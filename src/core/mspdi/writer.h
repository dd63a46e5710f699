#pragma once

#include "model/project.h"

#include <string>

namespace vs::mspdi {

// The model as Microsoft Project XML text, one element per line, indented by two spaces a
// level. A pure function of the model: nothing of the file that was opened is carried over,
// so what the model does not hold is not written (fidelity.h tells the user beforehand).
// Dates without a time of day take the project's working-day start or finish; values the
// model cannot express in the file's types (a date text that is no date) are left out.
std::string writeProject(const model::Project &project);

} // namespace vs::mspdi
