/*
 * Builds model::Project values from short task specs for the analysis tests. Task holds one spec
 * with defaults, so tests set only the fields they need through designated initializers. plan
 * turns a list of specs into shared model tasks, resources and assignments, adding 08:00 to
 * start-like days and 17:00 to finish-like days. chain and operator+ assemble spec lists. Tasks
 * pass through renumber before they are stored in the project.
 */
#pragma once

// Small hand-worked plans for the analysis tests: one line per task, dates as
// days. 2027-03-01 is a Monday; the calendar is Mon-Fri with 480-minute days.

#include "model/dates.h"
#include "model/outline.h"
#include "model/project.h"
#include "schedule/calendar.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

using vs::model::ConstraintType;
using vs::model::LinkType;

// Dereferences the parsed result without a check, so the text must be a date that dayNumber
// accepts.
inline vs::schedule::Day day(const char *text)
{
    return *vs::model::dayNumber(text);
}

// The defaults give one open, unlinked, eight-hour task at outline level 1. Date strings are days,
// and a null one leaves the model field absent.
struct Task
{
    std::string uid;
    double hours = 8; // 0: none
    int level = 1;
    std::vector<vs::model::PredecessorLink> links = {};
    const char *start = nullptr;
    const char *finish = nullptr;
    int percent = 0;
    bool milestone = false;
    std::optional<ConstraintType> constraint = std::nullopt;
    const char *constraintDate = nullptr;
    const char *deadline = nullptr;
    const char *baselineStart = nullptr;
    const char *baselineFinish = nullptr;
    const char *actualStart = nullptr;
    const char *actualFinish = nullptr;
    bool manual = false;
    const char *resource = nullptr; // uid of an assigned resource
    const char *name = nullptr;     // "Task <uid>" when not given; "" for none
    bool atDayEnd = false;          // start and finish at 17:00, as Project saves a milestone
};

// Lag comes in minutes. The last field holds the same lag in 480-minute days, so 720 gives 1.5 and
// -240 gives -0.5.
inline vs::model::PredecessorLink
link(const std::string &uid, LinkType type = LinkType::FS, std::int64_t lagMinutes = 0)
{
    return {uid, type, lagMinutes, lagMinutes / 480.0};
}

// A null start leaves the project start date as an empty string; a null status date leaves it
// unset. Only the uids listed here become resources, so a task naming another uid gets an
// assignment to a resource the plan does not list.
struct Options
{
    const char *start = "2027-03-01";
    const char *statusDate = nullptr;
    std::vector<std::string> resources = {"R1"}; // uids the plan lists
};

inline vs::model::Project plan(const std::vector<Task> &specs, const Options &options = {})
{
    vs::model::Project project;
    project.name = "Plan";
    project.startDate = options.start ? std::string(options.start) + "T08:00:00" : "";
    if (options.statusDate)
        project.statusDate = std::string(options.statusDate) + "T17:00:00";
    for (const std::string &uid : options.resources) {
        auto resource = std::make_shared<vs::model::Resource>();
        resource->uid = uid;
        resource->name = "Resource " + uid;
        project.resources.push_back(resource);
    }
    vs::model::TaskList tasks;
    for (const Task &s : specs) {
        auto task = std::make_shared<vs::model::Task>();
        task->uid = s.uid;
        task->name = s.name ? s.name : "Task " + s.uid;
        task->outlineLevel = s.level;
        // Zero or negative hours leave estimatedHours unset rather than set to zero.
        if (s.hours > 0)
            task->estimatedHours = s.hours;
        task->predecessorLinks = s.links;
        // Appends a time of day to a day, or gives nullopt when no day was given.
        const auto at = [](const char *d, const char *time) {
            return d ? std::optional<std::string>(std::string(d) + time) : std::nullopt;
        };
        task->start = at(s.start, s.atDayEnd ? "T17:00:00" : "T08:00:00");
        task->finish = at(s.finish, "T17:00:00");
        task->percentComplete = s.percent;
        task->isMilestone = s.milestone;
        task->constraintType = s.constraint;
        task->constraintDate = at(s.constraintDate, "T08:00:00");
        task->deadline = at(s.deadline, "T17:00:00");
        task->baselineStart = at(s.baselineStart, "T08:00:00");
        task->baselineFinish = at(s.baselineFinish, "T17:00:00");
        task->actualStart = at(s.actualStart, "T08:00:00");
        task->actualFinish = at(s.actualFinish, "T17:00:00");
        task->isManual = s.manual;
        if (s.resource) {
            auto assignment = std::make_shared<vs::model::Assignment>();
            assignment->taskUid = s.uid;
            assignment->resourceUid = s.resource;
            project.assignments.push_back(assignment);
        }
        tasks.push_back(std::move(task));
    }
    project.tasks = vs::model::renumber(tasks);
    return project;
}

// count tasks "<prefix>1".."<prefix>count", each after the one before, all assigned.
inline std::vector<Task> chain(int count, const std::string &prefix = "c")
{
    std::vector<Task> tasks;
    for (int i = 1; i <= count; ++i) {
        // Only uid is set, so each task keeps eight hours. Each task after the first links to the
        // one before with a zero-lag finish-to-start link.
        Task t{prefix + std::to_string(i)};
        if (i > 1)
            t.links = {link(prefix + std::to_string(i - 1))};
        t.resource = "R1";
        tasks.push_back(t);
    }
    return tasks;
}

// Takes the left list by value, appends the right list to that copy and returns it, so neither
// argument is changed.
inline std::vector<Task> operator+(std::vector<Task> a, const std::vector<Task> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace fixture
