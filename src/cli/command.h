#pragma once

#include "model/project.h"
#include "schedule/calendar.h"

#include <initializer_list>
#include <iosfwd>

#include "cli/cli.h"
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What every vschedule command shares: its context, argument parsing, the two
// kinds of failure and reading a schedule file.
namespace vs::cli {

// Bad usage: the usage line and exit 2.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A user's mistake that ends the command: one sentence on stderr, exit 1.
struct UserError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Context
{
    std::vector<std::string> args; // after the subcommand name
    std::ostream &out;
    std::ostream &err;
};

// The arguments of one command: the positional ones, the flags and the options
// with a value ("--today 2027-01-04") it allows.
struct Arguments
{
    std::vector<std::string> positional;
    std::set<std::string> flags;
    std::map<std::string, std::string> options;
    bool has(const std::string &flag) const { return flags.count(flag) != 0; }
    std::optional<std::string> option(const std::string &name) const;
};

Arguments parseArguments(const Context &context,
                         std::size_t positionalCount,
                         std::initializer_list<std::string_view> allowedFlags,
                         std::initializer_list<std::string_view> allowedOptions = {});
// The same, for a command whose last positional arguments may be left out:
// at most maxPositional of them; the command checks what it needs.
Arguments parseArgumentsUpTo(const Context &context,
                             std::size_t maxPositional,
                             std::initializer_list<std::string_view> allowedFlags,
                             std::initializer_list<std::string_view> allowedOptions = {});

std::string readFileBytes(const std::string &path);
// Writes through a temporary file beside the target, then renames it over.
void writeFileAtomically(const std::string &path, std::string_view bytes);
struct LoadedSchedule
{
    std::vector<std::string> elementNames; // of the file as opened, for the fidelity sentence
    model::Project project;
};
LoadedSchedule loadSchedule(const std::string &path);
// --today, else the real date in UTC: the core itself never reads a clock.
schedule::Day todayFrom(const Arguments &arguments);
model::Project loadProject(const std::string &path);
// Writes the plan as Project XML (atomically), carrying through what the opened file held
// beyond the model, and says on stderr what the new file drops.
void saveProjectXml(Context &context,
                    const std::string &path,
                    const model::Project &project,
                    const std::vector<std::string> &openedNames);

int runInfo(Context &context);
int runDump(Context &context);
int runSchedule(Context &context);
int runReschedule(Context &context);
int runConvert(Context &context);
int runCheck(Context &context);
int runExplain(Context &context);
int runApply(Context &context);
int runExport(Context &context);
int runCompare(Context &context);

} // namespace vs::cli
