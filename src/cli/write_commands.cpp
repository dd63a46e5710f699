/*
 * Converts a loaded schedule into Project XML or a CSV task table, chosen by the output path's
 * ending. The ending is matched without regard to ASCII case.
 */
#include "cli/command.h"

#include "mspdi/csv.h"

namespace vs::cli {
namespace {

// The suffix must be given in lowercase, since only the text's tail is folded; "PLAN.XML" ends
// with ".xml".
bool endsWith(const std::string &text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    std::string tail = text.substr(text.size() - suffix.size());
    for (char &c : tail) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return tail == suffix;
}

} // namespace

int runConvert(Context &context)
{
    const Arguments arguments = parseArguments(context, 2, {});
    const std::string &out = arguments.positional[1];
    const bool xml = endsWith(out, ".xml");
    if (!xml && !endsWith(out, ".csv"))
        throw UsageError("the output file must end in .xml (Project XML) or .csv (the task table)");
    // The output name is checked before loading, so a bad ending fails without reading the input.
    const LoadedSchedule loaded = loadSchedule(arguments.positional[0]);
    if (xml)
        saveProjectXml(context, out, loaded.project, loaded.elementNames);
    else
        writeFileAtomically(out, mspdi::taskTableCsv(loaded.project));
    return kExitOk;
}

} // namespace vs::cli
