#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// vschedule: the engine without a window. Exit 0 on success, 1 on a user error
// (one plain sentence on stderr), 2 on bad usage (the usage line on stderr).
namespace vs::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUserError = 1;
inline constexpr int kExitUsage = 2;

int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace vs::cli
