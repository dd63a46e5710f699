#pragma once

#include "plan.h"

#include <cstdint>
#include <cstdio>

namespace vs::bench {

struct WriteOptions
{
    std::uint64_t seed = 1;
    // Also write what the Project 2007 schema (mspdi_pj12.xsd) does not define, so the file
    // stops validating against it: NewTasksAreManual in the header, Active and Manual on
    // tasks (Project 2010 and later), and a ValueID beside each value of the drop-down field
    // (the older way of pointing at the field's value list).
    bool extras = false;
};

// Writes the plan as Microsoft Project XML; false when writing to the file failed.
bool writeMspdi(const Plan &plan, const WriteOptions &options, std::FILE *file);

} // namespace vs::bench
