/*
 * Provides the plumbing every subcommand shares: argument parsing, reading and writing files with
 * each failure turned into a one-sentence UserError, the --today date, and loading and saving
 * Project XML. parseArguments is parseArgumentsUpTo followed by a check for an exact positional
 * count. loadSchedule reads bytes through readFileBytes, decodes them to text, and records the
 * element names before the text moves into the reader. saveProjectXml later compares those names
 * against what it writes. saveProjectXml writes through writeFileAtomically and reports what was
 * dropped on the error stream only after the write succeeds.
 */
#include "cli/command.h"

#include "files/atomicfile.h"
#include "files/readfile.h"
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
#include <limits>
#include <ostream>

#include <sys/stat.h>

namespace vs::cli {

// Returns a copy of the stored value, or nullopt when the option was not given.
std::optional<std::string> Arguments::option(const std::string &name) const
{
    const auto it = options.find(name);
    return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Parses with no upper limit and then demands the exact count. When exactly one file is expected,
// both zero and two files produce "expected one file"; other counts produce the general message.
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
    // After "--", every argument is positional, even one starting with '-', so a file named "-x"
    // can still be passed.
    bool onlyPositional = false;
    const auto allowed = [](std::initializer_list<std::string_view> list, const std::string &arg) {
        return std::find(list.begin(), list.end(), arg) != list.end();
    };
    for (std::size_t i = 0; i < context.args.size(); ++i) {
        const std::string &arg = context.args[i];
        if (!onlyPositional && arg == "--") {
            onlyPositional = true;
        } else if (!onlyPositional && arg.size() > 1 && arg[0] == '-') {
            // Options are checked before flags, so a name in both lists takes a value. The value
            // is the next argument verbatim, even if it starts with '-'. A repeated option keeps
            // its last value, and a repeated flag is stored once.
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
    // The count is checked only after the whole scan, so an unknown option is reported before too
    // many positional arguments.
    if (arguments.positional.size() > maxPositional)
        throw UsageError("wrong number of arguments");
    return arguments;
}

std::string readFileBytes(const std::string &path)
{
    // The reader takes at most 2 GB; the limit is checked as the bytes arrive, so an
    // endless input stops there.
    constexpr std::size_t kLargest = (std::size_t{1} << 31) - 1;
    std::string bytes;
    // No failure means the bytes were filled in. Otherwise each failure kind maps to its own
    // sentence below.
    const auto failure = files::readRegularFile(path, kLargest, bytes);
    if (!failure)
        return bytes;
    const std::string named = "The file \"" + path + "\"";
    switch (failure->kind) {
    case files::ReadFailure::Kind::CannotOpen:
        throw UserError(named + " could not be opened: " + std::strerror(failure->error) + ".");
    case files::ReadFailure::Kind::NotARegularFile:
        throw UserError(named + " could not be read: it is " + std::string(failure->what)
                        + ", not a file.");
    case files::ReadFailure::Kind::TooLarge:
        throw UserError(named + " is too large to read (2 GB or more).");
    // CannotRead leaves the switch and reaches the general read message after it, as would any
    // kind not listed.
    case files::ReadFailure::Kind::CannotRead: break;
    }
    throw UserError(named + " could not be read: " + std::strerror(failure->error) + ".");
}

void writeFileAtomically(const std::string &path, std::string_view bytes)
{
    // Never a folder, a device or a pipe: the writer would replace it with a file.
    struct stat existing;
    // Only an existing target that is not a regular file is refused. If stat fails, for example
    // because the file does not exist yet, the write goes ahead. stat follows symbolic links, so a
    // link to a regular file passes.
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        throw UserError("The file \"" + path + "\" could not be written: it is "
                        + std::string(files::kindOf(existing.st_mode)) + ", not a file.");
    const auto failure = files::replaceFile(path, bytes);
    if (!failure)
        return;
    // A failure at the Replace stage reads "could not be saved"; a failure at any earlier stage
    // reads "could not be written".
    const char *what = failure->stage == files::WriteStage::Replace ? "saved" : "written";
    throw UserError("The file \"" + path + "\" could not be " + what + ": "
                    + std::strerror(failure->error) + ".");
}

schedule::Day todayFrom(const Arguments &arguments)
{
    if (const auto today = arguments.option("--today")) {
        // The date is validated first, so the dayNumber result that is dereferenced next is
        // expected to hold a value.
        if (!model::isValidPlainDate(*today))
            throw UsageError("--today takes a date as YYYY-MM-DD");
        return *model::dayNumber(*today);
    }
    // Without --today, counts whole days since the system clock's epoch, rounding down.
    const auto now = std::chrono::system_clock::now();
    return std::chrono::floor<std::chrono::days>(now).time_since_epoch().count();
}

LoadedSchedule loadSchedule(const std::string &path)
{
    std::string text = mspdi::decodeFileBytes(readFileBytes(path));
    // The names are collected before the text is moved into the reader, because the text is no
    // longer available afterwards.
    std::vector<std::string> names = mspdi::elementNames(text);
    auto project = mspdi::readProject(std::move(text));
    // A failed read becomes one UserError whose text is a fixed sentence followed by the reader's
    // own message.
    if (!project)
        throw UserError("This file could not be read as a Microsoft Project schedule. "
                        + project.error().message);
    return {std::move(names), std::move(project).value()};
}

model::Project loadProject(const std::string &path)
{
    // Keeps only the project and discards the element names, so callers of this function cannot
    // produce a fidelity sentence.
    return loadSchedule(path).project;
}

void saveProjectXml(Context &context,
                    const std::string &path,
                    const model::Project &project,
                    const std::vector<std::string> &openedNames)
{
    const mspdi::WriteResult written = mspdi::writeProjectFile(project);
    writeFileAtomically(path, written.text);
    // Reached only when the write did not throw, so the drop notice never appears for a file that
    // was not written.
    if (const auto sentence = mspdi::fidelitySentence(openedNames, written.text, written.dropped))
        context.err << *sentence << "\n";
}

} // namespace vs::cli
