#include "cli/command.h"

#include "model/dates.h"
#include "mspdi/decode.h"
#include "mspdi/fidelity.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>

namespace vs::cli {

std::optional<std::string> Arguments::option(const std::string &name) const
{
    const auto it = options.find(name);
    return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
}

Arguments parseArguments(const Context &context,
                         std::size_t positionalCount,
                         std::initializer_list<std::string_view> allowedFlags,
                         std::initializer_list<std::string_view> allowedOptions)
{
    Arguments arguments = parseArgumentsUpTo(context, std::numeric_limits<std::size_t>::max(),
                                             allowedFlags, allowedOptions);
    if (arguments.positional.size() != positionalCount)
        throw UsageError(positionalCount == 1 ? "expected one file" : "wrong number of arguments");
    return arguments;
}

Arguments parseArgumentsUpTo(const Context &context,
                             std::size_t maxPositional,
                             std::initializer_list<std::string_view> allowedFlags,
                             std::initializer_list<std::string_view> allowedOptions)
{
    Arguments arguments;
    bool onlyPositional = false;
    const auto allowed = [](std::initializer_list<std::string_view> list, const std::string &arg) {
        return std::find(list.begin(), list.end(), arg) != list.end();
    };
    for (std::size_t i = 0; i < context.args.size(); ++i) {
        const std::string &arg = context.args[i];
        if (!onlyPositional && arg == "--") {
            onlyPositional = true;
        } else if (!onlyPositional && arg.size() > 1 && arg[0] == '-') {
            if (allowed(allowedOptions, arg)) {
                if (i + 1 >= context.args.size())
                    throw UsageError(arg + " needs a value");
                arguments.options[arg] = context.args[++i];
            } else if (allowed(allowedFlags, arg)) {
                arguments.flags.insert(arg);
            } else {
                throw UsageError("unknown option " + arg);
            }
        } else {
            arguments.positional.push_back(arg);
        }
    }
    if (arguments.positional.size() > maxPositional)
        throw UsageError("wrong number of arguments");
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

void writeFileAtomically(const std::string &path, std::string_view bytes)
{
    const std::string temporary = path + ".velmora-tmp";
    const auto fail = [&](const char *what) {
        const std::string reason = std::strerror(errno);
        std::remove(temporary.c_str());
        throw UserError("The file \"" + path + "\" could not be " + what + ": " + reason + ".");
    };
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            fail("written");
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out)
            fail("written");
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        fail("saved");
}

schedule::Day todayFrom(const Arguments &arguments)
{
    if (const auto today = arguments.option("--today")) {
        if (!model::isValidPlainDate(*today))
            throw UsageError("--today takes a date as YYYY-MM-DD");
        return *model::dayNumber(*today);
    }
    const auto now = std::chrono::system_clock::now();
    return std::chrono::floor<std::chrono::days>(now).time_since_epoch().count();
}

LoadedSchedule loadSchedule(const std::string &path)
{
    std::string text = mspdi::decodeFileBytes(readFileBytes(path));
    std::vector<std::string> names = mspdi::elementNames(text);
    auto project = mspdi::readProject(std::move(text));
    if (!project)
        throw UserError("This file could not be read as a Microsoft Project schedule. "
                        + project.error().message);
    return {std::move(names), std::move(project).value()};
}

model::Project loadProject(const std::string &path)
{
    return loadSchedule(path).project;
}

void saveProjectXml(Context &context,
                    const std::string &path,
                    const model::Project &project,
                    const std::vector<std::string> &openedNames)
{
    const mspdi::WriteResult written = mspdi::writeProjectFile(project);
    writeFileAtomically(path, written.text);
    if (const auto sentence = mspdi::fidelitySentence(openedNames, written.text, written.dropped))
        context.err << *sentence << "\n";
}

} // namespace vs::cli
