#pragma once

#include "model/project.h"
#include "model/result.h"

#include <string_view>

namespace vs::mspdi {

// Reads a task table laid out as taskTableCsv writes it (a spreadsheet may have
// reordered the columns, dropped the derived ones or saved it without the
// byte-order mark) back into a plan: outline levels, durations, dates,
// predecessors, progress and resources. Fails with a sentence when the text is
// not such a table.
Result<model::Project> readTaskTableCsv(std::string_view text);

} // namespace vs::mspdi
