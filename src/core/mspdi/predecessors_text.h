#pragma once

#include "model/project.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The predecessors of a task as one short text ("3", "3SS", "3FS+2d", "4FF-0.5d"), as the task
// grid shows them and the task table export writes them.
namespace vs::mspdi {

// Task uid -> row id; views into the project, which must outlive the map.
using TaskIdsByUid = std::unordered_map<std::string_view, std::string_view>;
TaskIdsByUid taskIdsByUid(const model::Project &project);

// Working minutes as days of `dayMinutes`, rounded to hundredths with halves going up, written
// without a fraction when whole and without trailing zeros otherwise: 960 / 480 -> "2",
// 240 / 480 -> "0.5", -300 / 480 -> "-0.63".
std::string daysText(double minutes, int dayMinutes);

// Each link whose predecessor is in the project: the predecessor's row id, the link type unless
// it is finish-to-start without lag, and a non-zero lag in days with its sign; joined by ", ".
// Links to tasks outside the project are left out.
std::string predecessorsText(const model::Task &task, const TaskIdsByUid &ids, int dayMinutes);
// The same with the row id looked up by the caller (none: not in the project).
using RowIdOf = std::function<std::optional<std::string_view>(std::string_view uid)>;
std::string predecessorsText(const model::Task &task, const RowIdOf &idOf, int dayMinutes);

// The same for one task, building the uid lookup on the way (for a single row; a whole table
// builds the lookup once).
std::string predecessorsText(const model::Project &project, const model::Task &task);

} // namespace vs::mspdi
