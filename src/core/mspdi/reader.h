#pragma once

#include "model/project.h"
#include "model/result.h"

#include <memory>
#include <string>
#include <string_view>

namespace vs::mspdi {

// Microsoft Project XML text (already decoded) to a Project. Lenient: anything a
// well-formed file lacks takes a default, and what was cleaned, clamped or will
// not be applied is told in the project's warnings. Fails only with the XML
// parser's message. The project keeps the text (shared) so that a save can write back what
// the model does not hold (carry.h); hand it over rather than copy it where it is large.
Result<model::Project> readProject(std::shared_ptr<const std::string> text);
Result<model::Project> readProject(std::string &&text);
Result<model::Project> readProject(std::string_view text); // copies the text
Result<model::Project> readProject(const char *text);

} // namespace vs::mspdi
