#include "cli/cli.h"

#include "model/dates.h"
#include "model/json.h"
#include "model/outline.h"
#include "mspdi/decode.h"
#include "mspdi/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "vs_config.h"

namespace vs::cli {
namespace {

// Thrown inside a command for bad usage; turned into the usage line and exit 2.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Context
{
    std::vector<std::string> args; // after the subcommand name
    std::ostream &out;
    std::ostream &err;
};

struct Command
{
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
    int (*run)(Context &);
};

// A user's mistake that ends the command: one sentence on stderr, exit 1.
struct UserError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The arguments of one command: the positional ones and the flags it allows.
struct Arguments
{
    std::vector<std::string> positional;
    std::set<std::string> flags;
    bool has(const std::string &flag) const { return flags.count(flag) != 0; }
};

Arguments parseArguments(const Context &context,
                         std::size_t positionalCount,
                         std::initializer_list<std::string_view> allowedFlags)
{
    Arguments arguments;
    bool onlyPositional = false;
    for (const std::string &arg : context.args) {
        if (!onlyPositional && arg == "--") {
            onlyPositional = true;
        } else if (!onlyPositional && arg.size() > 1 && arg[0] == '-') {
            if (std::find(allowedFlags.begin(), allowedFlags.end(), arg) == allowedFlags.end())
                throw UsageError("unknown option " + arg);
            arguments.flags.insert(arg);
        } else {
            arguments.positional.push_back(arg);
        }
    }
    if (arguments.positional.size() != positionalCount)
        throw UsageError(positionalCount == 1 ? "expected one file" : "wrong number of arguments");
    return arguments;
}

std::string readFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UserError("The file \"" + path + "\" could not be opened: " + std::strerror(errno)
                        + ".");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw UserError("The file \"" + path + "\" could not be read: " + std::strerror(errno)
                        + ".");
    return std::move(bytes).str();
}

model::Project loadProject(const std::string &path)
{
    const std::string text = mspdi::decodeFileBytes(readFileBytes(path));
    auto project = mspdi::readProject(text);
    if (!project)
        throw UserError("This file could not be read as a Microsoft Project schedule. "
                        + project.error().message);
    return std::move(project).value();
}

int runHelp(Context &context);
int runDump(Context &context);
int runInfo(Context &context);

const Command kCommands[] = {
    {"help", "vschedule help [COMMAND]", "Show the commands, or how to use one of them.", runHelp},
    {"info", "vschedule info [--json] FILE",
     "Summarise a schedule: tasks, resources, calendar, dates and import warnings.", runInfo},
    {"dump", "vschedule dump FILE", "Print the schedule as read, as JSON.", runDump},
};

const Command *findCommand(std::string_view name)
{
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const Command &c) { return c.name == name; });
    return it == std::end(kCommands) ? nullptr : &*it;
}

constexpr std::string_view kUsage = "usage: vschedule [--version] COMMAND [ARGS...]";

int runHelp(Context &context)
{
    if (context.args.size() > 1)
        throw UsageError("help takes at most one command name");
    if (context.args.size() == 1) {
        const Command *command = findCommand(context.args[0]);
        if (!command) {
            context.err << "There is no command named \"" << context.args[0]
                        << "\". Run \"vschedule help\" for the list.\n";
            return kExitUserError;
        }
        context.out << "usage: " << command->usage << "\n\n" << command->summary << "\n";
        return kExitOk;
    }
    context.out << kUsage << "\n\n"
                << "Reads, schedules and writes Microsoft Project XML schedules without a "
                   "window.\n\nCommands:\n";
    for (const Command &command : kCommands)
        context.out << "  " << command.usage << "\n      " << command.summary << "\n";
    context.out << "\nOptions:\n  --version\n      Print the version and exit.\n";
    return kExitOk;
}

int runDump(Context &context)
{
    const Arguments arguments = parseArguments(context, 1, {});
    context.out << model::toJson(loadProject(arguments.positional[0])).dump(2) << "\n";
    return kExitOk;
}

std::string plural(std::size_t count, std::string_view noun)
{
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

int runInfo(Context &context)
{
    const Arguments arguments = parseArguments(context, 1, {"--json"});
    const model::Project project = loadProject(arguments.positional[0]);

    std::size_t summaries = 0;
    std::size_t milestones = 0;
    for (std::size_t i = 0; i < project.tasks.size(); ++i) {
        summaries += model::isSummaryAt(project.tasks, i) ? 1 : 0;
        milestones += project.tasks[i]->isMilestone ? 1 : 0;
    }
    static constexpr std::string_view kDayNames[]
        = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string workDays;
    if (project.calendar) {
        for (int day : project.calendar->workDays)
            workDays += (workDays.empty() ? "" : " ") + std::string(kDayNames[day]);
    }

    if (arguments.has("--json")) {
        nlohmann::ordered_json json;
        json["name"] = project.name;
        json["tasks"] = project.tasks.size();
        json["summaries"] = summaries;
        json["milestones"] = milestones;
        json["resources"] = project.resources.size();
        json["assignments"] = project.assignments.size();
        json["customFields"] = project.extendedAttributes.size();
        if (project.calendar) {
            json["calendar"] = {{"name", project.calendar->name},
                                {"workDays", project.calendar->workDays},
                                {"exceptions", project.calendar->exceptions.size()}};
        }
        json["startDate"] = project.startDate;
        json["endDate"] = project.endDate;
        if (project.statusDate)
            json["statusDate"] = *project.statusDate;
        json["warnings"] = project.warnings;
        context.out << json.dump(2) << "\n";
        return kExitOk;
    }

    std::ostream &out = context.out;
    out << project.name << "\n";
    out << "  Tasks:          " << project.tasks.size() << " (" << summaries
        << (summaries == 1 ? " summary, " : " summaries, ") << plural(milestones, "milestone")
        << ")\n";
    out << "  Resources:      " << project.resources.size() << "\n";
    out << "  Assignments:    " << project.assignments.size() << "\n";
    out << "  Custom fields:  " << project.extendedAttributes.size() << "\n";
    if (project.calendar) {
        out << "  Calendar:       " << project.calendar->name << " ("
            << (workDays.empty() ? "no working weekdays" : workDays) << "; "
            << plural(project.calendar->exceptions.size(), "exception") << ")\n";
    } else {
        out << "  Calendar:       none (Monday to Friday)\n";
    }
    const auto day = [](std::string_view dateTime) {
        return std::string(model::datePart(dateTime).value_or("unknown"));
    };
    out << "  Dates:          " << day(project.startDate) << " to " << day(project.endDate) << "\n";
    if (project.statusDate)
        out << "  Status date:    " << day(*project.statusDate) << "\n";
    if (!project.warnings.empty()) {
        out << "Warnings:\n";
        for (const std::string &warning : project.warnings)
            out << "  - " << warning << "\n";
    }
    return kExitOk;
}

} // namespace

int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.empty()) {
        err << kUsage << "\n";
        return kExitUsage;
    }
    if (args[0] == "--version") {
        if (args.size() != 1) {
            err << kUsage << "\n";
            return kExitUsage;
        }
        out << VS_VERSION << "\n";
        return kExitOk;
    }
    if (args[0] == "--help" || args[0] == "-h")
        return run({"help"}, out, err);

    const Command *command = findCommand(args[0]);
    if (!command) {
        err << "vschedule: unknown command \"" << args[0] << "\"\n" << kUsage << "\n";
        return kExitUsage;
    }
    Context context{{args.begin() + 1, args.end()}, out, err};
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
