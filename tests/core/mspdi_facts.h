/*
 * Turns a Project XML text into a multiset of "path = value" strings, one per element without
 * child elements, and compares two such sets. keyOf puts a record's identity into its path, and
 * normalised makes equal numbers and durations read alike. With both, reordering records or
 * respelling a value changes no fact. withoutNewerElements strips elements the 2007 schema lacks
 * by plain text search, and schemaErrors runs xmllint on many texts at once when canValidate
 * holds.
 */
#pragma once

// What a Project XML text says, as facts: (path, value) for every element without child
// elements, where records are keyed by their identity instead of their position, so that two
// texts compare by what they say and not by how they order or spell it.

#include "xml/document.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace vs::test {

// Reads the whole file as raw bytes. A file that cannot be opened yields whatever the stream gives
// back.
inline std::string fileBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// One value as it compares: numbers by value (8 and 8.0), durations by seconds (PT8H0M0S and
// PT480M0S), anything else as written.
inline std::string normalised(std::string_view value)
{
    std::string text(value);
    if (text.empty())
        return text;
    char *end = nullptr;
    // strtod must use up the whole text, and only signs, digits and dots may appear. This keeps
    // texts that strtod would also read, such as "1e5" or "inf", as written.
    const double number = std::strtod(text.c_str(), &end);
    const bool numeric = end == text.c_str() + text.size()
                         && text.find_first_not_of("+-0123456789.") == std::string::npos;
    if (numeric) {
        char buffer[64];
        // Ten significant digits, so "8.0" and "8" both become "8".
        std::snprintf(buffer, sizeof buffer, "%.10g", number);
        return buffer;
    }
    // Every H, M and S adds its number as hours, minutes or seconds. For example PT8H0M0S and
    // PT480M0S both give "duration 28800.000".
    if (text.size() > 2 && text[0] == 'P'
        && text.find_first_not_of("PTHMS0123456789.") == std::string::npos) {
        double seconds = 0;
        double part = 0;
        std::string digits;
        for (char c : text.substr(1)) {
            if ((c >= '0' && c <= '9') || c == '.') {
                digits += c;
                continue;
            }
            // At P or T the digits are empty, so part is 0 and nothing is added.
            part = digits.empty() ? 0 : std::strtod(digits.c_str(), nullptr);
            digits.clear();
            if (c == 'H')
                seconds += part * 3600;
            else if (c == 'M')
                seconds += part * 60;
            else if (c == 'S')
                seconds += part;
        }
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "duration %.3f", seconds);
        return buffer;
    }
    return text;
}

// The identity of a record among its siblings, when it has one.
inline std::string keyOf(const xml::Element &element)
{
    const std::string_view name = element.name();
    const auto text = [&](std::string_view child) {
        const xml::Element *c = element.child(child);
        return c ? std::string(c->text()) : std::string("?");
    };
    // A missing identity child shows as "?", so a Task without UID keys as "[?]".
    if (name == "Task" || name == "Resource" || name == "Assignment" || name == "Calendar")
        return "[" + text("UID") + "]";
    if (name == "ExtendedAttribute" || name == "OutlineCode")
        return "[" + text("FieldID") + "]";
    if (name == "Baseline")
        return "[" + text("Number") + "]";
    if (name == "WeekDay")
        return "[" + text("DayType") + "]";
    if (name == "PredecessorLink")
        return "[" + text("PredecessorUID") + "]";
    return {};
}

using Facts = std::multiset<std::string>;

// Paths start at the root's children and leave out the root's own name, for example
// "/Tasks/Task[5]/Name = …".
inline void collectFacts(const xml::Element &element, const std::string &path, Facts &out)
{
    for (const xml::Element &child : element.children()) {
        const std::string at = path + "/" + std::string(child.name()) + keyOf(child);
        // A leaf is an element with no child elements. Only leaves become facts, and their text is
        // normalised.
        if (child.children().begin() == child.children().end())
            out.insert(at + " = " + normalised(child.text()));
        else
            collectFacts(child, at, out);
    }
}

inline Facts factsOf(std::string_view text)
{
    Facts facts;
    auto document = xml::Document::parse(text);
    // A text that does not parse yields no facts at all.
    if (document)
        collectFacts(document->root(), "", facts);
    return facts;
}

// The facts of `before` that `after` no longer holds (each counted as often as it occurs).
inline std::vector<std::string> lost(const Facts &before, const Facts &after)
{
    std::vector<std::string> out;
    // Visits each distinct fact once: upper_bound jumps past its duplicates. A fact held 3 times
    // before and once after is reported with " (x2)".
    for (auto it = before.begin(); it != before.end(); it = before.upper_bound(*it)) {
        const std::size_t had = before.count(*it);
        const std::size_t has = after.count(*it);
        if (has < had)
            out.push_back(*it + (had > 1 ? " (x" + std::to_string(had - has) + ")" : ""));
    }
    return out;
}

// Elements of Project 2010 and later that the 2007 schema does not know.
inline const std::vector<std::string> &newerElements()
{
    static const std::vector<std::string> names = {
        "GUID",
        "BuildNumber",
        "NewTasksAreManual",
        "KeepTaskOnNearestWorkingTimeWhenMadeAutoScheduled",
        "UpdateManuallyScheduledTasksWhenEditingLinks",
        "Views",
        "Filters",
        "Groups",
        "Tables",
        "Maps",
        "Reports",
        "Drawings",
        "DataLinks",
        "VBAProjects",
        "IsBaselineCalendar",
        "SecondaryGuid",
        "Active",
        "Manual",
        "ManualStart",
        "ManualFinish",
        "ManualDuration",
        "DisplayAsSummary",
        "StartSlack",
        "FinishSlack",
        "StartText",
        "FinishText",
        "DurationText",
        "FreeformDurationFormat",
        "BoardStatusColumnOrderingID",
        "SprintColumnOrderingID",
        "NextAvailableBoardStatusColumnOrderingID",
        "NextAvailableSprintOrderingID",
        "RateScale",
    };
    return names;
}

// The text without the elements of Project 2010 and later (none of them nests in itself).
inline std::string withoutNewerElements(std::string text)
{
    for (const std::string &name : newerElements()) {
        std::size_t at = 0;
        while ((at = text.find("<" + name, at)) != std::string::npos) {
            // The name must be followed by '>', '/' or whitespace, so "<Manual" does not match
            // "<ManualStart".
            const std::size_t after = at + 1 + name.size();
            if (after >= text.size()
                || (text[after] != '>' && text[after] != '/' && text[after] != ' '
                    && text[after] != '\t' && text[after] != '\n' && text[after] != '\r')) {
                at = after;
                continue;
            }
            const std::size_t tagEnd = text.find('>', after);
            std::size_t end;
            // A tag ending in "/>" is an empty element and ends there. Otherwise the first closing
            // tag ends it, which holds only because none of these elements nests in itself.
            if (tagEnd != std::string::npos && text[tagEnd - 1] == '/') {
                end = tagEnd + 1;
            } else {
                const std::size_t close = text.find("</" + name + ">", after);
                // With no closing tag, the search for this name stops, and the text from here on
                // keeps it.
                if (close == std::string::npos)
                    break;
                end = close + name.size() + 3;
            }
            // Leading spaces and tabs go too. The newline after the element goes only when the
            // element stood alone on its line, so no blank line is left behind.
            std::size_t begin = at;
            while (begin > 0 && (text[begin - 1] == ' ' || text[begin - 1] == '\t'))
                --begin;
            if (end < text.size() && text[end] == '\n' && (begin == 0 || text[begin - 1] == '\n'))
                ++end;
            text.erase(begin, end - begin);
            at = begin;
        }
    }
    return text;
}

// Validation needs both the schema file under the source tree and an xmllint that runs.
inline bool canValidate()
{
    return std::filesystem::exists(VS_SOURCE_DIR "/../shared/schema/mspdi_pj12.xsd")
           && std::system("xmllint --version > /dev/null 2>&1") == 0;
}

// Validates texts against the 2007 schema in one run of xmllint; for each, the empty text when
// it validates, else xmllint's report.
inline std::vector<std::string> schemaErrors(const std::vector<std::string> &texts)
{
    // Each process gets its own folder, named by its pid, with one numbered file per text.
    const auto folder
        = std::filesystem::temp_directory_path() / ("velmora-schema-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string command
        = "xmllint --noout --schema '" VS_SOURCE_DIR "/../shared/schema/mspdi_pj12.xsd'";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto path = folder / (std::to_string(i) + ".xml");
        std::ofstream(path, std::ios::binary) << texts[i];
        command += " '" + path.string() + "'";
    }
    // xmllint reports on stderr, which is merged into the piped output.
    command += " 2>&1";
    std::string output;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove_all(folder);
    std::vector<std::string> errors(texts.size());
    std::istringstream lines(output);
    // A line belongs to text i when it starts with that file's full path. The ".xml" ending keeps
    // file 1 from claiming file 10's lines. The "validates" line is dropped, and lines starting
    // with no such path are dropped too.
    for (std::string line; std::getline(lines, line);) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string path = (folder / (std::to_string(i) + ".xml")).string();
            if (line.rfind(path, 0) == 0 && line != path + " validates")
                errors[i] += line + "\n";
        }
    }
    return errors;
}

} // namespace vs::test
