#pragma once

#include "model/project.h"
#include "model/result.h"

#include <string_view>

namespace vs::mspdi {

// Microsoft Project XML text (already decoded) to a Project. Lenient: anything a
// well-formed file lacks takes a default, and what was cleaned, clamped or will
// not be applied is told in the project's warnings. Fails only with the XML
// parser's message.
Result<model::Project> readProject(std::string_view text);

} // namespace vs::mspdi
