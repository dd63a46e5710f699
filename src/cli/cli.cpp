/*
 * Dispatches a vschedule command line to one handler in a fixed command table and turns the
 * handlers' two kinds of failure into exit codes. run deals with the global forms itself: no
 * arguments, --version, and --help or -h. For anything else it looks up the first argument by
 * exact name, builds a Context from the remaining arguments and the two streams, and calls the
 * handler. A UserError prints its message and gives exit 1. A UsageError prints the command's
 * name, the message and that command's usage line, and gives exit 2. The help command reads the
 * same table, so its list always matches what run can dispatch.
 */
#include "cli/cli.h"

#include "cli/command.h"

#include <algorithm>
#include <ostream>
#include <string_view>

#include "vs_config.h"

namespace vs::cli {
namespace {

// One row of the command table. The name is matched against the first argument. The usage line is
// printed by help and after a usage error. The handler receives only the arguments that follow the
// name.
struct Command
{
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
    int (*run)(Context &);
};

// Declared ahead so the table can refer to it, because its body in turn reads the table.
int runHelp(Context &context);

// Help lists the commands in this order. Lookup takes the first row whose name matches, so a
// second row with the same name would never run.
const Command kCommands[] = {
    {"help", "vschedule help [COMMAND]", "Show the commands, or how to use one of them.", runHelp},
    {"info", "vschedule info [--json] FILE",
     "Summarise a schedule: tasks, resources, calendar, dates and import warnings.", runInfo},
    {"dump", "vschedule dump FILE", "Print the schedule as read, as JSON.", runDump},
    {"schedule", "vschedule schedule [--today YYYY-MM-DD] [--json] FILE",
     "Schedule the plan: dates, slack and the critical path, with its notes.", runSchedule},
    {"reschedule", "vschedule reschedule [--today YYYY-MM-DD] IN OUT.xml",
     "Reschedule the plan and write it as Project XML.", runReschedule},
    {"apply", "vschedule apply [--today YYYY-MM-DD] [--json] [-o OUT.xml] FILE EDITS.jsonl",
     "Apply edits, one JSON edit per line, as the app would: each is applied, refused or changes "
     "nothing; the tasks it moved and the schedule notes follow.",
     runApply},
    {"export",
     "vschedule export [--paper A4|A3|Letter|Tabloid] [--portrait] [--margins narrow|normal|wide] "
     "[--pages-wide N] [--scale auto|day|week|month] [--from D] [--to D] [--table] [--no-dates] "
     "[--no-links] [--today D] FILE OUT.pdf|OUT.svg|OUT.png",
     "Export the Gantt chart as PDF pages, an SVG page or a PNG picture.", runExport},
    {"convert", "vschedule convert IN OUT",
     "Write the plan as Project XML (OUT.xml) or its task table as CSV (OUT.csv).", runConvert},
    {"check", "vschedule check [--today YYYY-MM-DD] [--json] FILE",
     "Assess the plan with the DCMA 14-point schedule assessment.", runCheck},
    {"explain", "vschedule explain [--today YYYY-MM-DD] [--json] FILE [UID]",
     "Tell why a task starts when it does, or give every task's short reason.", runExplain},
    {"compare",
     "vschedule compare [--match uid|activityId|outline] [--csv OUT.csv] [--json] [--today D] "
     "OTHER THIS",
     "Compare this version of a plan with another: the finish, the counts, the notes and every "
     "changed, added and removed task.",
     runCompare},
};

// Linear search with exact, case-sensitive comparison. It returns null when nothing matches, for
// example for "Help" or an empty string.
const Command *findCommand(std::string_view name)
{
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const Command &c) { return c.name == name; });
    return it == std::end(kCommands) ? nullptr : &*it;
}

constexpr std::string_view kUsage = "usage: vschedule [--version] COMMAND [ARGS...]";

int runHelp(Context &context)
{
    // Two or more names become a UsageError, so run prints help's own usage line and exits 2.
    if (context.args.size() > 1)
        throw UsageError("help takes at most one command name");
    if (context.args.size() == 1) {
        const Command *command = findCommand(context.args[0]);
        // An unknown name given to help is a user error (exit 1), whereas an unknown command at
        // the top level is bad usage (exit 2).
        if (!command) {
            context.err << "There is no command named \"" << context.args[0]
                        << "\". Run \"vschedule help\" for the list.\n";
            return kExitUserError;
        }
        context.out << "usage: " << command->usage << "\n\n" << command->summary << "\n";
        return kExitOk;
    }
    // With no argument, help prints the global usage, then every command's usage and indented
    // summary, then the single global option.
    context.out << kUsage << "\n\n"
                << "Reads, schedules and writes Microsoft Project XML schedules without a "
                   "window.\n\nCommands:\n";
    for (const Command &command : kCommands)
        context.out << "  " << command.usage << "\n      " << command.summary << "\n";
    context.out << "\nOptions:\n  --version\n      Print the version and exit.\n";
    return kExitOk;
}

} // namespace

// args excludes the program name, because args[0] is compared directly with the command names.
int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.empty()) {
        err << kUsage << "\n";
        return kExitUsage;
    }
    // --version is accepted only on its own, so "vschedule --version info" is bad usage.
    if (args[0] == "--version") {
        if (args.size() != 1) {
            err << kUsage << "\n";
            return kExitUsage;
        }
        out << VS_VERSION << "\n";
        return kExitOk;
    }
    // Delegates by calling run again with just "help", which reaches runHelp with no arguments and
    // prints the full list. Anything after --help is ignored.
    if (args[0] == "--help" || args[0] == "-h")
        return run({"help"}, out, err);

    const Command *command = findCommand(args[0]);
    if (!command) {
        err << "vschedule: unknown command \"" << args[0] << "\"\n" << kUsage << "\n";
        return kExitUsage;
    }
    // The handler receives a copy of the arguments after the command name, so "info --json a.xml"
    // gives it {"--json", "a.xml"}.
    Context context{{args.begin() + 1, args.end()}, out, err};
    // Only the two vschedule error types are caught here; any other exception passes out of run.
    try {
        return command->run(context);
    } catch (const UserError &e) {
        err << e.what() << "\n";
        return kExitUserError;
    } catch (const UsageError &e) {
        err << "vschedule " << command->name << ": " << e.what() << "\nusage: " << command->usage
            << "\n";
        return kExitUsage;
    }
}

} // namespace vs::cli
