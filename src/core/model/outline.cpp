/*
 * Derives the outline's structure from the level of each task in a flat list held in depth-first
 * order. subtreeEnd is the basic step: leafTasks and isInside build on it, while isSummaryAt and
 * parentIndex look only at neighbours. renumber rebuilds the summary, id and milestone fields from
 * that structure, and the uid helpers pick fresh numeric uids.
 */
#include "model/outline.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vs::model {

// Returns the smallest level and not the first task's level, so an outline whose rows start deeper
// still has a defined top.
int topLevel(const TaskList &tasks)
{
    if (tasks.empty())
        return 1;
    int level = std::numeric_limits<int>::max();
    for (const TaskPtr &task : tasks)
        level = std::min(level, task->outlineLevel);
    return level;
}

// Scans forward while the levels stay deeper. For levels [1, 2, 3, 2, 1], the subtree of row 0
// ends at 4, and that of row 1 ends at 3.
std::size_t subtreeEnd(const TaskList &tasks, std::size_t i)
{
    const int level = tasks[i]->outlineLevel;
    std::size_t end = i + 1;
    while (end < tasks.size() && tasks[end]->outlineLevel > level)
        ++end;
    return end;
}

bool isSummaryAt(const TaskList &tasks, std::size_t i)
{
    // Decided only by the next row, so the last row is never a summary.
    return i + 1 < tasks.size() && tasks[i + 1]->outlineLevel > tasks[i]->outlineLevel;
}

std::vector<std::size_t> leafTasks(const TaskList &tasks, std::size_t i)
{
    const std::size_t end = subtreeEnd(tasks, i);
    // A task with no children counts as its own only leaf.
    if (end == i + 1)
        return {i};
    std::vector<std::size_t> leaves;
    for (std::size_t j = i + 1; j < end; ++j) {
        if (!isSummaryAt(tasks, j))
            leaves.push_back(j);
    }
    return leaves;
}

std::optional<std::size_t> parentIndex(const TaskList &tasks, std::size_t i)
{
    const int level = tasks[i]->outlineLevel;
    // The j-- > 0 test counts down from i - 1 to 0 without wrapping the unsigned index; a
    // top-level task gets nullopt.
    for (std::size_t j = i; j-- > 0;) {
        if (tasks[j]->outlineLevel < level)
            return j;
    }
    return std::nullopt;
}

bool isInside(const TaskList &tasks, std::size_t i, std::size_t j)
{
    return i < j && j < subtreeEnd(tasks, i);
}

std::optional<std::size_t> indexOfUid(const TaskList &tasks, std::string_view uid)
{
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (tasks[i]->uid == uid)
            return i;
    }
    return std::nullopt;
}

TaskList renumber(const TaskList &tasks)
{
    TaskList result;
    result.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const Task &task = *tasks[i];
        const bool summary = isSummaryAt(tasks, i);
        std::string id = std::to_string(i + 1);
        const bool milestone = task.isMilestone && !summary;
        // An unchanged task keeps its shared pointer, so views and undo that compare pointers see
        // no change for it.
        if (task.isSummary == summary && task.id == id && task.isMilestone == milestone) {
            result.push_back(tasks[i]);
            continue;
        }
        auto changed = std::make_shared<Task>(task);
        changed->isSummary = summary;
        changed->id = std::move(id);
        changed->isMilestone = milestone;
        result.push_back(std::move(changed));
    }
    return result;
}

// from_chars must consume the whole text, so "12a", " 12" and "" give nullopt; "-3" parses but
// cannot raise the maximum, which starts at 0.
static std::optional<long long> integerValue(std::string_view text)
{
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

template<typename Records, typename Taken>
static std::string nextUid(const Records &records, Taken taken)
{
    long long largest = 0;
    for (const auto &record : records) {
        if (const auto value = integerValue(record->uid))
            largest = std::max(largest, *value);
    }
    // Uids that are not integers are ignored when finding the maximum: with uids "3", "x" and "7"
    // the first candidate is 8, and it moves on while taken reports it.
    long long candidate = largest + 1;
    while (taken(std::to_string(candidate)))
        ++candidate;
    return std::to_string(candidate);
}

std::string newTaskUid(const TaskList &tasks, const UidSet &usedInSession)
{
    // No task holds a candidate: each is an integer written plainly and larger than
    // every integer uid. Only uids this session used before can be in the way.
    return nextUid(tasks, [&](const std::string &uid) { return usedInSession.count(uid) != 0; });
}

std::string newResourceUid(const std::vector<ResourcePtr> &resources)
{
    // No session set is passed here, so only the current resources can block a candidate.
    return nextUid(resources, [&](const std::string &uid) {
        return std::any_of(resources.begin(), resources.end(),
                           [&](const ResourcePtr &r) { return r->uid == uid; });
    });
}

} // namespace vs::model
