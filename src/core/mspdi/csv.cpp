/*
 * Writes the task table as CSV: a UTF-8 byte order mark, a fixed header row, then one row ending
 * in CRLF for each task in outline order. Durations and total float are shown in days through the
 * project's day length, and predecessors come from predecessorsText. Resource names are gathered
 * once for each export into a map keyed by task uid. An empty optional leaves its cell empty, and
 * cell quoting is left to model::appendCsvCell, with a flag for text or number.
 */
#include "mspdi/csv.h"

#include "model/csv.h"
#include "model/dates.h"
#include "mspdi/predecessors_text.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <vector>

namespace vs::mspdi {
namespace {

using namespace vs::model;

// Marks the text as UTF-8 for programs that look for the mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The thirteen columns must stay in the order in which taskTableCsv appends cells.
constexpr std::string_view kHeader
    = "Row,Outline level,Name,Duration (days),Start,Finish,% complete,Predecessors,"
      "Total float (days),Critical,Milestone,Summary,Resources\r\n";

void appendCell(std::string &out, std::string_view value, bool isText)
{
    model::appendCsvCell(out, value, isText);
}

void appendText(std::string &out, std::string_view value)
{
    appendCell(out, value, true);
}

void appendNumber(std::string &out, std::string_view value)
{
    appendCell(out, value, false);
}

void appendInteger(std::string &out, long long value)
{
    char buffer[24];
    // Twenty-four characters hold any long long in decimal, sign included.
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string_view yesNo(bool value)
{
    return value ? "Yes" : "No";
}

// For each task uid, the names of its resources in assignment order, without repeats.
std::unordered_map<std::string_view, std::vector<std::string>> resourceNames(const Project &project)
{
    // try_emplace keeps the first resource when two share a uid.
    std::unordered_map<std::string_view, const Resource *> resources;
    for (const ResourcePtr &resource : project.resources)
        resources.try_emplace(resource->uid, resource.get());
    std::unordered_map<std::string_view, std::vector<std::string>> names;
    for (const AssignmentPtr &assignment : project.assignments) {
        const auto resource = resources.find(assignment->resourceUid);
        // Assignments to a uid that names no resource add nothing.
        if (resource == resources.end())
            continue;
        // An unnamed resource with uid 7 is shown as "Resource 7". Repeats are judged by the shown
        // name, so two resources with the same name appear once.
        std::string name = resource->second->name.empty() ? "Resource " + resource->second->uid
                                                          : resource->second->name;
        std::vector<std::string> &list = names[assignment->taskUid];
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(std::move(name));
    }
    return names;
}

} // namespace

std::string taskTableCsv(const model::Project &project)
{
    const int day = dayLengthMinutes(project);
    const TaskIdsByUid ids = taskIdsByUid(project);
    const auto resources = resourceNames(project);

    std::string out;
    // One hundred and twenty bytes per row is only a starting capacity; the string still grows
    // past it.
    out.reserve(kByteOrderMark.size() + kHeader.size() + project.tasks.size() * 120);
    out += kByteOrderMark;
    out += kHeader;
    // Kept outside the loop so that each row reuses its buffer.
    std::string joined;
    for (const TaskPtr &taskPtr : project.tasks) {
        const Task &task = *taskPtr;
        appendText(out, task.id);
        out += ',';
        appendInteger(out, task.outlineLevel);
        out += ',';
        appendText(out, task.name);
        out += ',';
        // A milestone always shows 0 days whatever its hours. Otherwise 16 hours are passed as 960
        // minutes together with the day length.
        if (task.isMilestone)
            out += '0';
        else if (task.estimatedHours)
            appendNumber(out, daysText(*task.estimatedHours * 60, day));
        out += ',';
        if (task.start)
            appendText(out, datePart(*task.start).value_or(""));
        out += ',';
        if (task.finish)
            appendText(out, datePart(*task.finish).value_or(""));
        out += ',';
        appendInteger(out, task.percentComplete);
        out += ',';
        appendText(out, predecessorsText(task, ids, day));
        out += ',';
        // The slack is already in minutes, so it goes to daysText unscaled.
        if (task.totalSlackMinutes)
            appendNumber(out, daysText(static_cast<double>(*task.totalSlackMinutes), day));
        out += ',';
        appendText(out, yesNo(task.isCritical));
        out += ',';
        appendText(out, yesNo(task.isMilestone));
        out += ',';
        appendText(out, yesNo(task.isSummary));
        out += ',';
        // A task with no named resource leaves the last cell empty; several names are joined as
        // "A; B".
        if (const auto names = resources.find(task.uid); names != resources.end()) {
            joined.clear();
            for (const std::string &name : names->second) {
                if (!joined.empty())
                    joined += "; ";
                joined += name;
            }
            appendText(out, joined);
        }
        out += "\r\n";
    }
    return out;
}

} // namespace vs::mspdi
