#include "model/json.h"

namespace vs::model {
namespace {

using Json = nlohmann::ordered_json;

template<typename T>
void put(Json &json, const char *key, const std::optional<T> &value)
{
    if (value)
        json[key] = *value;
}

void put(Json &json, const char *key, const OptionalText &value)
{
    if (value)
        json[key] = *value;
}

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
    if (task.constraintType)
        json["constraintType"] = constraintTypeName(*task.constraintType);
    put(json, "constraintDate", task.constraintDate);
    put(json, "deadline", task.deadline);
    json["isCritical"] = task.isCritical;
    put(json, "totalSlackMinutes", task.totalSlackMinutes);
    json["isManual"] = task.isManual;
    put(json, "baselineStart", task.baselineStart);
    put(json, "baselineFinish", task.baselineFinish);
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
    for (const TaskPtr &task : project.tasks)
        tasks.push_back(toJson(*task));
    json["tasks"] = std::move(tasks);
    Json resources = Json::array();
    for (const ResourcePtr &resource : project.resources)
        resources.push_back(toJson(*resource));
    json["resources"] = std::move(resources);
    Json assignments = Json::array();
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
    if (!project.warnings.empty())
        json["warnings"] = project.warnings;
    return json;
}

} // namespace vs::model
