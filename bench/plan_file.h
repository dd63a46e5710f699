#pragma once

#include "mspdi/decode.h"
#include "mspdi/reader.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// A benchmark's input plan, read once before timing; a file that does not read
// ends the run with the reader's message.
inline vs::model::Project loadPlan(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto project = vs::mspdi::readProject(vs::mspdi::decodeFileBytes(bytes.str()));
    if (!project) {
        std::fprintf(stderr, "%s: %s\n", path, project.error().message.c_str());
        std::exit(1);
    }
    return std::move(project).value();
}
