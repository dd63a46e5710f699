#pragma once

#include "model/project.h"

#include <string>
#include <vector>

namespace vs::mspdi {

// The model as Microsoft Project XML text, one element per line, indented by two spaces a
// level. A plan read from a file carries that file through (carry.h): a record the plan has
// not changed is written as the file had it, and a changed one gets the model's elements for
// what changed, keeps the file's others and leaves out those an edit made stale. A plan made
// from nothing is a pure function of the model. Dates without a time of day take the
// project's working-day start or finish; values the model cannot express in the file's types
// (a date text that is no date) are left out.
std::string writeProject(const model::Project &project);

struct WriteResult
{
    std::string text;
    // Names of the opened file's elements that were left out of some record because an edit
    // or a reschedule made them stale (fidelity.h names them before a save).
    std::vector<std::string> dropped;
};
WriteResult writeProjectFile(const model::Project &project);

} // namespace vs::mspdi
