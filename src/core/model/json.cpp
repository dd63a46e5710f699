/*
 * Converts the project model to JSON and back. Writing walks from the project down through its
 * calendar, tasks, resources, assignments and custom fields, and uses put so that an absent
 * optional field leaves no key; ordered_json keeps the keys in the order written. Reading goes
 * through member, take, list and required. These read a key only when it is present and not null,
 * and throw BadKey when its JSON type is wrong. projectFromJson catches that in its one try block
 * and turns it into an Error naming the key, so the first bad key ends the read and no partial
 * project comes back.
 */
#include "model/json.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace vs::model {
namespace {

using Json = nlohmann::ordered_json;

// Writes the key only when the optional holds a value. An absent field therefore leaves no key and
// reads back as absent through take.
template<typename T>
void put(Json &json, const char *key, const std::optional<T> &value)
{
    if (value)
        json[key] = *value;
}

// The same rule for OptionalText: a present value, even an empty one, is written as a JSON string.
void put(Json &json, const char *key, const OptionalText &value)
{
    if (value)
        json[key] = *value;
}

// lagMinutes is left out when absent, but lagDays is always written. The type goes out by name,
// and projectFromJson maps it back with linkTypeFromName.
Json toJson(const PredecessorLink &link)
{
    Json json;
    json["predecessorUid"] = link.predecessorUid;
    json["type"] = linkTypeName(link.type);
    put(json, "lagMinutes", link.lagMinutes);
    json["lagDays"] = link.lagDays;
    return json;
}

Json toJson(const Resource &resource)
{
    Json json;
    json["uid"] = resource.uid;
    json["name"] = resource.name;
    put(json, "type", resource.type);
    put(json, "materialLabel", resource.materialLabel);
    put(json, "initials", resource.initials);
    put(json, "group", resource.group);
    put(json, "email", resource.email);
    put(json, "maxUnits", resource.maxUnits);
    put(json, "standardRate", resource.standardRate);
    put(json, "overtimeRate", resource.overtimeRate);
    put(json, "standardRateFormat", resource.standardRateFormat);
    put(json, "overtimeRateFormat", resource.overtimeRateFormat);
    put(json, "costPerUse", resource.costPerUse);
    return json;
}

Json toJson(const CalendarException &exception)
{
    Json json;
    put(json, "from", exception.from);
    put(json, "to", exception.to);
    json["working"] = exception.working;
    put(json, "name", exception.name);
    put(json, "fromDateTime", exception.fromDateTime);
    put(json, "toDateTime", exception.toDateTime);
    put(json, "enteredByOccurrences", exception.enteredByOccurrences);
    put(json, "occurrences", exception.occurrences);
    put(json, "type", exception.type);
    put(json, "period", exception.period);
    put(json, "daysOfWeek", exception.daysOfWeek);
    put(json, "monthItem", exception.monthItem);
    put(json, "monthPosition", exception.monthPosition);
    put(json, "month", exception.month);
    put(json, "monthDay", exception.monthDay);
    // Each working time becomes a two-string array [from, to]. exceptionFrom refuses any other
    // shape when reading, so the pair form has to stay in step on both sides.
    if (exception.workingTimes) {
        Json times = Json::array();
        for (const WorkingTime &time : *exception.workingTimes)
            times.push_back(Json::array({time.from, time.to}));
        json["workingTimes"] = std::move(times);
    }
    return json;
}

Json toJson(const CustomField &field)
{
    Json json;
    json["fieldId"] = field.fieldId;
    json["name"] = field.name;
    json["fieldType"] = customFieldTypeName(field.fieldType);
    put(json, "fieldName", field.fieldName);
    put(json, "cfType", field.cfType);
    put(json, "options", field.options);
    // The key is written whenever the list is present, even when it is empty. Each entry is an
    // object with id and text keys, the form the reader takes back.
    if (field.valueList) {
        Json list = Json::array();
        for (const ChoiceEntry &entry : *field.valueList)
            list.push_back({{"id", entry.id}, {"text", entry.text}});
        json["valueList"] = std::move(list);
    }
    return json;
}

} // namespace

Json toJson(const Task &task)
{
    Json json;
    json["uid"] = task.uid;
    json["id"] = task.id;
    json["name"] = task.name;
    put(json, "notes", task.notes);
    put(json, "notesOriginal", task.notesOriginal);
    put(json, "start", task.start);
    put(json, "finish", task.finish);
    put(json, "actualStart", task.actualStart);
    put(json, "actualFinish", task.actualFinish);
    json["percentComplete"] = task.percentComplete;
    json["priority"] = task.priority;
    json["outlineLevel"] = task.outlineLevel;
    json["isMilestone"] = task.isMilestone;
    json["isSummary"] = task.isSummary;
    put(json, "estimatedHours", task.estimatedHours);
    put(json, "plannedCost", task.plannedCost);
    put(json, "fixedCost", task.fixedCost);
    put(json, "baselineCost", task.baselineCost);
    // An absent constraint type writes no key. The reader also turns an explicit ASAP back into
    // absent, so both forms round-trip to the same task.
    if (task.constraintType)
        json["constraintType"] = constraintTypeName(*task.constraintType);
    put(json, "constraintDate", task.constraintDate);
    put(json, "deadline", task.deadline);
    json["isCritical"] = task.isCritical;
    put(json, "totalSlackMinutes", task.totalSlackMinutes);
    json["isManual"] = task.isManual;
    put(json, "baselineStart", task.baselineStart);
    put(json, "baselineFinish", task.baselineFinish);
    // Unlike the optional fields, extendedValues and predecessorLinks are always written, as empty
    // arrays when the task has none.
    Json values = Json::array();
    for (const CustomValue &value : task.extendedValues)
        values.push_back({{"fieldId", value.fieldId}, {"value", value.value}});
    json["extendedValues"] = std::move(values);
    Json links = Json::array();
    for (const PredecessorLink &link : task.predecessorLinks)
        links.push_back(toJson(link));
    json["predecessorLinks"] = std::move(links);
    return json;
}

Json toJson(const Project &project)
{
    Json json;
    json["name"] = project.name;
    json["startDate"] = project.startDate;
    json["endDate"] = project.endDate;
    // The calendar object appears only when the project has one. Its exceptions are built first so
    // they can be moved into the object.
    if (project.calendar) {
        const ProjectCalendar &calendar = *project.calendar;
        Json exceptions = Json::array();
        for (const CalendarException &exception : calendar.exceptions)
            exceptions.push_back(toJson(exception));
        json["calendar"] = {{"uid", calendar.uid},
                            {"name", calendar.name},
                            {"workDays", calendar.workDays},
                            {"exceptions", std::move(exceptions)}};
    }
    Json tasks = Json::array();
    // Tasks are written in list order, so the row order of the outline survives a round trip.
    for (const TaskPtr &task : project.tasks)
        tasks.push_back(toJson(*task));
    json["tasks"] = std::move(tasks);
    Json resources = Json::array();
    for (const ResourcePtr &resource : project.resources)
        resources.push_back(toJson(*resource));
    json["resources"] = std::move(resources);
    Json assignments = Json::array();
    // Each assignment names its task and resource by uid; unitsPct is written only when set.
    for (const AssignmentPtr &assignment : project.assignments) {
        Json a = {{"taskUid", assignment->taskUid}, {"resourceUid", assignment->resourceUid}};
        put(a, "unitsPct", assignment->unitsPct);
        assignments.push_back(std::move(a));
    }
    json["assignments"] = std::move(assignments);
    Json fields = Json::array();
    for (const CustomFieldPtr &field : project.extendedAttributes)
        fields.push_back(toJson(*field));
    json["extendedAttributes"] = std::move(fields);
    json["newTasksAreManual"] = project.newTasksAreManual;
    put(json, "statusDate", project.statusDate);
    put(json, "currency", project.currency);
    put(json, "projectCost", project.projectCost);
    put(json, "minutesPerDay", project.minutesPerDay);
    // The key is left out when there are no warnings. The reader treats a missing list as empty,
    // so both cases read back the same.
    if (!project.warnings.empty())
        json["warnings"] = project.warnings;
    return json;
}

} // namespace vs::model

namespace vs::model {
namespace {

using In = nlohmann::json;

// Thrown by the reading helpers on the first bad or missing key and caught only in
// projectFromJson, which quotes key in its error sentence. key holds the JSON key itself or, for a
// list entry that is not an object, the name of the list.
struct BadKey
{
    std::string key;
};

// A key whose value is JSON null counts as absent, so null and a missing key read the same in
// every helper below.
const In *member(const In &json, const char *key)
{
    const auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

// Leaves out untouched when the key is absent or null, so the caller's default stands. Otherwise
// the JSON type must match the kind of T: a bool field refuses 1 and a number field refuses "5".
template<typename T>
void take(const In &json, const char *key, T &out)
{
    const In *value = member(json, key);
    if (!value)
        return;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!value->is_string())
            throw BadKey{key};
        out = value->get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value->is_boolean())
            throw BadKey{key};
        out = value->get<bool>();
    } else {
        if (!value->is_number())
            throw BadKey{key};
        const double number = value->get<double>();
        if constexpr (std::is_integral_v<T>) {
            // -min is a power of two, exact as a double, unlike max.
            const double low = static_cast<double>(std::numeric_limits<T>::min());
            // Accepts values from min up to, but not including, -min; for int that is -2147483648
            // up to just below 2147483648. The test is negated so that a NaN, which fails every
            // comparison, is refused too.
            if (!(number >= low && number < -low))
                throw BadKey{key};
            // The cast truncates toward zero, so 3.9 is stored as 3 and -3.9 as -3.
            out = static_cast<T>(number);
        } else {
            out = number;
        }
    }
}

// Fills a default-constructed T and stores it only after take returns. An absent key leaves out
// empty, and a wrong type throws before out changes.
template<typename T>
void take(const In &json, const char *key, std::optional<T> &out)
{
    if (!member(json, key))
        return;
    T value{};
    take(json, key, value);
    out = std::move(value);
}

// A present string, even an empty one, gives a present OptionalText; an absent or null key leaves
// out as it was.
void take(const In &json, const char *key, OptionalText &out)
{
    if (!member(json, key))
        return;
    std::string value;
    take(json, key, value);
    out = OptionalText(value);
}

// An absent or null list yields one shared static empty array, so callers can loop without a
// check. Any other value that is not an array throws with the key.
const In &list(const In &json, const char *key)
{
    static const In empty = In::array();
    const In *value = member(json, key);
    if (!value)
        return empty;
    if (!value->is_array())
        throw BadKey{key};
    return *value;
}

// what names the list or object being read, so a task entry that is not an object is reported as
// "tasks".
void needObject(const In &json, const char *what)
{
    if (!json.is_object())
        throw BadKey{what};
}

// An empty string counts as missing, so an absent key and "" both throw with the key's name.
std::string required(const In &json, const char *key)
{
    std::string value;
    take(json, key, value);
    if (value.empty())
        throw BadKey{key};
    return value;
}

// Reads one task entry. Only uid is required; every other field keeps the Task default when its
// key is absent or null.
TaskPtr taskFrom(const In &json)
{
    needObject(json, "tasks");
    auto task = std::make_shared<Task>();
    task->uid = required(json, "uid");
    take(json, "id", task->id);
    take(json, "name", task->name);
    take(json, "notes", task->notes);
    take(json, "notesOriginal", task->notesOriginal);
    take(json, "start", task->start);
    take(json, "finish", task->finish);
    take(json, "actualStart", task->actualStart);
    take(json, "actualFinish", task->actualFinish);
    take(json, "percentComplete", task->percentComplete);
    // Out-of-range values are pulled into range instead of being refused: 250 becomes 100 and -5
    // becomes 0.
    task->percentComplete = std::clamp(task->percentComplete, 0, 100);
    take(json, "priority", task->priority);
    take(json, "outlineLevel", task->outlineLevel);
    // The level is held to 0 through 100, the same cap as kMaxOutlineLevel, so a file claiming
    // level 500 reads as 100.
    task->outlineLevel = std::clamp(task->outlineLevel, 0, 100);
    take(json, "isMilestone", task->isMilestone);
    take(json, "isSummary", task->isSummary);
    take(json, "estimatedHours", task->estimatedHours);
    take(json, "plannedCost", task->plannedCost);
    take(json, "fixedCost", task->fixedCost);
    take(json, "baselineCost", task->baselineCost);
    // Read as text first, so that an unknown name can be refused under this key. ASAP is then
    // stored as no constraint, which matches a task that has no constraintType key.
    std::optional<std::string> constraint;
    take(json, "constraintType", constraint);
    if (constraint) {
        task->constraintType = constraintTypeFromName(*constraint);
        if (!task->constraintType)
            throw BadKey{"constraintType"};
        if (*task->constraintType == ConstraintType::ASAP)
            task->constraintType.reset();
    }
    take(json, "constraintDate", task->constraintDate);
    take(json, "deadline", task->deadline);
    take(json, "isCritical", task->isCritical);
    take(json, "totalSlackMinutes", task->totalSlackMinutes);
    take(json, "isManual", task->isManual);
    take(json, "baselineStart", task->baselineStart);
    take(json, "baselineFinish", task->baselineFinish);
    for (const In &value : list(json, "extendedValues")) {
        needObject(value, "extendedValues");
        CustomValue custom;
        custom.fieldId = required(value, "fieldId");
        take(value, "value", custom.value);
        task->extendedValues.push_back(std::move(custom));
    }
    for (const In &value : list(json, "predecessorLinks")) {
        needObject(value, "predecessorLinks");
        PredecessorLink link;
        link.predecessorUid = required(value, "predecessorUid");
        // A link with no type key takes "FS". A named type that linkTypeFromName does not know
        // throws with the key "type".
        std::string type = "FS";
        take(value, "type", type);
        const auto linkType = linkTypeFromName(type);
        if (!linkType)
            throw BadKey{"type"};
        link.type = *linkType;
        take(value, "lagMinutes", link.lagMinutes);
        take(value, "lagDays", link.lagDays);
        task->predecessorLinks.push_back(std::move(link));
    }
    return task;
}

CalendarException exceptionFrom(const In &json)
{
    needObject(json, "exceptions");
    CalendarException exception;
    take(json, "from", exception.from);
    take(json, "to", exception.to);
    take(json, "working", exception.working);
    take(json, "name", exception.name);
    take(json, "fromDateTime", exception.fromDateTime);
    take(json, "toDateTime", exception.toDateTime);
    take(json, "enteredByOccurrences", exception.enteredByOccurrences);
    take(json, "occurrences", exception.occurrences);
    take(json, "type", exception.type);
    take(json, "period", exception.period);
    take(json, "daysOfWeek", exception.daysOfWeek);
    take(json, "monthItem", exception.monthItem);
    take(json, "monthPosition", exception.monthPosition);
    take(json, "month", exception.month);
    take(json, "monthDay", exception.monthDay);
    // Checked with member rather than only with list: a present empty array then gives a present
    // but empty workingTimes, while an absent key leaves it absent. This mirrors toJson, which
    // writes the array whenever the list is present.
    if (member(json, "workingTimes")) {
        exception.workingTimes.emplace();
        for (const In &time : list(json, "workingTimes")) {
            // Each entry must be an array of exactly two strings, the [from, to] pair that toJson
            // writes.
            if (!time.is_array() || time.size() != 2 || !time[0].is_string()
                || !time[1].is_string())
                throw BadKey{"workingTimes"};
            exception.workingTimes->push_back(
                {time[0].get<std::string>(), time[1].get<std::string>()});
        }
    }
    return exception;
}

} // namespace

Result<Project> projectFromJson(const nlohmann::json &json)
{
    // Everything inside reports problems by throwing BadKey. The catch turns the first one into an
    // Error, so no part of a project read before the failure escapes.
    try {
        needObject(json, "project");
        Project project;
        take(json, "name", project.name);
        take(json, "startDate", project.startDate);
        take(json, "endDate", project.endDate);
        if (const In *calendar = member(json, "calendar")) {
            needObject(*calendar, "calendar");
            auto out = std::make_shared<ProjectCalendar>();
            take(*calendar, "uid", out->uid);
            take(*calendar, "name", out->name);
            for (const In &day : list(*calendar, "workDays")) {
                // Each work day must be an integer from 0 through 6.
                if (!day.is_number_integer() || day.get<int>() < 0 || day.get<int>() > 6)
                    throw BadKey{"workDays"};
                out->workDays.push_back(day.get<int>());
            }
            // Sorting and then removing repeats makes the order and duplicates in the file
            // irrelevant: [5, 1, 3, 1] becomes [1, 3, 5].
            std::sort(out->workDays.begin(), out->workDays.end());
            out->workDays.erase(std::unique(out->workDays.begin(), out->workDays.end()),
                                out->workDays.end());
            for (const In &exception : list(*calendar, "exceptions"))
                out->exceptions.push_back(exceptionFrom(exception));
            project.calendar = std::move(out);
        }
        // Tasks are appended in file order; each one is read by taskFrom.
        for (const In &task : list(json, "tasks"))
            project.tasks.push_back(taskFrom(task));
        for (const In &value : list(json, "resources")) {
            needObject(value, "resources");
            auto resource = std::make_shared<Resource>();
            resource->uid = required(value, "uid");
            take(value, "name", resource->name);
            take(value, "type", resource->type);
            take(value, "materialLabel", resource->materialLabel);
            take(value, "initials", resource->initials);
            take(value, "group", resource->group);
            take(value, "email", resource->email);
            take(value, "maxUnits", resource->maxUnits);
            take(value, "standardRate", resource->standardRate);
            take(value, "overtimeRate", resource->overtimeRate);
            take(value, "standardRateFormat", resource->standardRateFormat);
            take(value, "overtimeRateFormat", resource->overtimeRateFormat);
            take(value, "costPerUse", resource->costPerUse);
            project.resources.push_back(std::move(resource));
        }
        for (const In &value : list(json, "assignments")) {
            needObject(value, "assignments");
            auto assignment = std::make_shared<Assignment>();
            // Both uids must be present and non-empty. They are not matched here against the tasks
            // and resources just read.
            assignment->taskUid = required(value, "taskUid");
            assignment->resourceUid = required(value, "resourceUid");
            take(value, "unitsPct", assignment->unitsPct);
            project.assignments.push_back(std::move(assignment));
        }
        for (const In &value : list(json, "extendedAttributes")) {
            needObject(value, "extendedAttributes");
            auto field = std::make_shared<CustomField>();
            field->fieldId = required(value, "fieldId");
            take(value, "name", field->name);
            std::string type = "TEXT";
            take(value, "fieldType", type);
            // A missing or unknown field type falls back to TEXT instead of failing, unlike
            // constraint and link types.
            field->fieldType = customFieldTypeFromName(type).value_or(CustomFieldType::TEXT);
            take(value, "fieldName", field->fieldName);
            take(value, "cfType", field->cfType);
            // As with workingTimes, a present empty options array stays present but empty. Every
            // option must be a string.
            if (member(value, "options")) {
                field->options.emplace();
                for (const In &option : list(value, "options")) {
                    if (!option.is_string())
                        throw BadKey{"options"};
                    field->options->push_back(option.get<std::string>());
                }
            }
            if (member(value, "valueList")) {
                field->valueList.emplace();
                for (const In &entry : list(value, "valueList")) {
                    // Each entry must be an object. An absent id or text keeps the ChoiceEntry
                    // default.
                    needObject(entry, "valueList");
                    ChoiceEntry choice;
                    take(entry, "id", choice.id);
                    take(entry, "text", choice.text);
                    field->valueList->push_back(std::move(choice));
                }
            }
            project.extendedAttributes.push_back(std::move(field));
        }
        take(json, "newTasksAreManual", project.newTasksAreManual);
        take(json, "statusDate", project.statusDate);
        take(json, "currency", project.currency);
        take(json, "projectCost", project.projectCost);
        take(json, "minutesPerDay", project.minutesPerDay);
        // 1440 is the number of minutes in a day, so any value outside 1 through 1440 fails. An
        // absent value stays absent.
        if (project.minutesPerDay && (*project.minutesPerDay < 1 || *project.minutesPerDay > 1440))
            throw BadKey{"minutesPerDay"};
        // Warnings that are not strings are skipped instead of refused.
        for (const In &warning : list(json, "warnings"))
            if (warning.is_string())
                project.warnings.push_back(warning.get<std::string>());
        return project;
    } catch (const BadKey &bad) {
        // For a task without a uid, for example, the sentence quotes "uid".
        return Error{"The plan's \"" + bad.key + "\" is missing or not of the right kind."};
    }
}

} // namespace vs::model
