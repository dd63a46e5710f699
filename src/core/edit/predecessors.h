#pragma once

#include "edit/edit_op.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vs::edit {

// The uid of the task on a row number, or none when no task has it.
using RowLookup = std::function<std::optional<std::string>(std::string_view rowNumber)>;

// The grid's predecessor text ("3, 4SS-1.5h, 7FF+1w") as links, or a sentence
// saying which item is wrong.
std::variant<std::vector<LinkSpec>, std::string>
parsePredecessors(std::string_view text, const RowLookup &rowToUid, int minutesPerDay);

} // namespace vs::edit
