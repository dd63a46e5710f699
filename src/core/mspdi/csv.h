#pragma once

#include "model/project.h"

#include <string>

namespace vs::mspdi {

// The task table as CSV for spreadsheets: one row per task in outline order under a header
// row; UTF-8 with a byte-order mark and CRLF line ends. Text cells that a spreadsheet would
// take for a formula get a leading apostrophe.
std::string taskTableCsv(const model::Project &project);

} // namespace vs::mspdi
