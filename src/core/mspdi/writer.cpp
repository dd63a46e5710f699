#include "mspdi/writer.h"

#include "model/dates.h"
#include "model/working_day.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace vs::mspdi {
namespace {

using namespace vs::model;

constexpr std::string_view kDeclaration
    = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kRootStart
    = "<Project xmlns=\"http://schemas.microsoft.com/project\">\n";
constexpr std::string_view kRootEnd = "</Project>\n";

// Bytes the escaper has to look at: control characters, the three markup characters and the
// lead byte of U+FFFE and U+FFFF.
constexpr std::array<bool, 256> kSpecialBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[static_cast<std::size_t>(c)] = c != '\t' && c != '\n' && c != '\r';
    table['&'] = table['<'] = table['>'] = true;
    table[0xEF] = true;
    return table;
}();

// Characters XML 1.0 cannot carry are dropped; the writer writes no attributes, so quotation
// marks stay as they are.
void appendEscaped(std::string &out, std::string_view text)
{
    const char *data = text.data();
    const std::size_t size = text.size();
    std::size_t run = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (!kSpecialBytes[byte])
            continue;
        std::string_view replacement;
        std::size_t length = 1;
        if (byte == '&') {
            replacement = "&amp;";
        } else if (byte == '<') {
            replacement = "&lt;";
        } else if (byte == '>') {
            replacement = "&gt;";
        } else if (byte == 0xEF) {
            // U+FFFE and U+FFFF are EF BF BE and EF BF BF; other characters of that block stay.
            if (i + 2 >= size || static_cast<unsigned char>(data[i + 1]) != 0xBF
                || (static_cast<unsigned char>(data[i + 2]) & 0xFE) != 0xBE)
                continue;
            length = 3;
        }
        out.append(data + run, i - run);
        out += replacement;
        i += length - 1;
        run = i + 1;
    }
    out.append(data + run, size - run);
}

// Halves go up, towards positive infinity; far out-of-range values stop at the int64 limits.
std::int64_t roundHalfUp(double value)
{
    const double rounded = std::floor(value + 0.5);
    if (!(rounded > -9.2e18))
        return rounded < 0 ? std::numeric_limits<std::int64_t>::min() : 0; // also NaN -> 0
    if (rounded > 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

std::string_view view(const std::array<char, 8> &clock)
{
    return {clock.data(), clock.size()};
}

// The choices a custom field offers in the file: its value list, else its options numbered
// from 1.
std::vector<ChoiceEntry> choicesOf(const CustomField &field)
{
    if (field.valueList && !field.valueList->empty())
        return *field.valueList;
    std::vector<ChoiceEntry> choices;
    if (field.options) {
        int number = 0;
        for (const std::string &option : *field.options)
            choices.push_back({std::to_string(++number), option});
    }
    return choices;
}

struct FieldInfo
{
    bool isDate = false;
    std::unordered_map<std::string, std::string> idByText;
};

class Writer
{
public:
    Writer(const Project &project, std::string &out)
        : m_project(project)
        , m_out(out)
        , m_day(workingDayOf(project))
        , m_defaultStart(clockText(m_day.startMinute()))
        , m_defaultFinish(clockText(m_day.finishMinute()))
    {}

    void write();

private:
    void writeHeader();
    void writeCustomFields();
    void writeCalendar();
    void writeWorkingTimes(int level);
    void writeException(const CalendarException &exception);
    void writeTasks();
    void writeTask(const Task &task, std::size_t position, std::string_view outlineNumber);
    void writeResources();
    void writeAssignments();

    void indent(int level) { m_out.append(static_cast<std::size_t>(level) * 2, ' '); }
    void startTag(int level, std::string_view name)
    {
        indent(level);
        m_out += '<';
        m_out += name;
        m_out += '>';
    }
    void endTag(std::string_view name)
    {
        m_out += "</";
        m_out += name;
        m_out += ">\n";
    }
    void open(int level, std::string_view name)
    {
        startTag(level, name);
        m_out += '\n';
    }
    void close(int level, std::string_view name)
    {
        indent(level);
        endTag(name);
    }

    // A value that needs no escaping (numbers, codes, dates built here).
    void raw(int level, std::string_view name, std::string_view value)
    {
        startTag(level, name);
        m_out += value;
        endTag(name);
    }

    // Text is left out when nothing remains of it after escaping.
    void text(int level, std::string_view name, std::string_view value)
    {
        if (value.empty())
            return;
        const std::size_t mark = m_out.size();
        startTag(level, name);
        const std::size_t body = m_out.size();
        appendEscaped(m_out, value);
        if (m_out.size() == body) {
            m_out.resize(mark);
            return;
        }
        endTag(name);
    }

    void optionalText(int level, std::string_view name, const std::optional<std::string> &value)
    {
        if (value)
            text(level, name, *value);
    }

    void integer(int level, std::string_view name, std::int64_t value)
    {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        raw(level, name, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }

    void flag(int level, std::string_view name, bool value) { raw(level, name, value ? "1" : "0"); }

    // The shortest decimal text that reads back as the same number, never in exponent form.
    void decimal(int level, std::string_view name, double value)
    {
        if (!std::isfinite(value))
            return;
        char buffer[400]; // the longest fixed form of a double is about 330 characters
        const auto result
            = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        raw(level, name, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }

    void decimal(int level, std::string_view name, const std::optional<double> &value)
    {
        if (value)
            decimal(level, name, *value);
    }

    // Hundredths of the currency unit, for amounts above zero.
    void cost(int level, std::string_view name, const std::optional<double> &amount)
    {
        if (amount && *amount > 0)
            integer(level, name, roundHalfUp(*amount * 100));
    }

    // The date with its own time of day, else the given default; nothing for a text that does
    // not start with a date.
    void dateTime(int level,
                  std::string_view name,
                  std::string_view value,
                  const std::array<char, 8> &defaultTime)
    {
        const auto day = datePart(value);
        if (!day)
            return;
        startTag(level, name);
        m_out += *day;
        m_out += 'T';
        if (const auto time = timeOfDay(value))
            m_out += *time;
        else
            m_out += view(defaultTime);
        endTag(name);
    }

    void optionalDateTime(int level,
                          std::string_view name,
                          const std::optional<std::string> &value,
                          const std::array<char, 8> &defaultTime)
    {
        if (value)
            dateTime(level, name, *value, defaultTime);
    }

    // Hours as "PT<h>H<m>M<s>S" in whole seconds, never below zero.
    void duration(int level, std::string_view name, double hours)
    {
        std::int64_t seconds = std::isfinite(hours) ? roundHalfUp(hours * 3600) : 0;
        seconds = std::max<std::int64_t>(seconds, 0);
        startTag(level, name);
        m_out += "PT";
        const auto number = [&](std::int64_t n, char unit) {
            char buffer[24];
            m_out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
            m_out += unit;
        };
        number(seconds / 3600, 'H');
        number(seconds % 3600 / 60, 'M');
        number(seconds % 60, 'S');
        endTag(name);
    }

    const Project &m_project;
    std::string &m_out;
    const WorkingDay m_day;
    const std::array<char, 8> m_defaultStart;
    const std::array<char, 8> m_defaultFinish;
    std::unordered_map<std::string_view, FieldInfo> m_fields;
};

void Writer::write()
{
    m_out += kDeclaration;
    m_out += kRootStart;
    writeHeader();
    writeCustomFields();
    writeCalendar();
    writeTasks();
    writeResources();
    writeAssignments();
    m_out += kRootEnd;
}

void Writer::writeHeader()
{
    integer(1, "SaveVersion", 14);
    text(1, "Name", m_project.name);
    text(1, "Title", m_project.name);
    flag(1, "ScheduleFromStart", true);
    dateTime(1, "StartDate", m_project.startDate, m_defaultStart);
    dateTime(1, "FinishDate", m_project.endDate, m_defaultFinish);
    if (m_project.currency) {
        std::string code = *m_project.currency;
        const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        code.erase(code.begin(), std::find_if_not(code.begin(), code.end(), space));
        code.erase(std::find_if_not(code.rbegin(), code.rend(), space).base(), code.end());
        for (char &c : code) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        text(1, "CurrencyCode", code);
    }
    integer(1, "CalendarUID", 1);
    raw(1, "DefaultStartTime", view(m_defaultStart));
    raw(1, "DefaultFinishTime", view(m_defaultFinish));
    if (m_day.minutesPerDay) {
        integer(1, "MinutesPerDay", *m_day.minutesPerDay);
        integer(1, "MinutesPerWeek", std::int64_t{*m_day.minutesPerDay} * 5);
        integer(1, "DaysPerMonth", 20);
    }
    integer(1, "DurationFormat", 7);
    optionalDateTime(1, "StatusDate", m_project.statusDate, m_defaultFinish);
    flag(1, "NewTasksAreManual", m_project.newTasksAreManual);
}

void Writer::writeCustomFields()
{
    if (m_project.extendedAttributes.empty())
        return;
    open(1, "ExtendedAttributes");
    for (const CustomFieldPtr &fieldPtr : m_project.extendedAttributes) {
        const CustomField &field = *fieldPtr;
        if (field.fieldId.empty())
            continue;
        const std::vector<ChoiceEntry> choices = choicesOf(field);

        // Task values look their field up by id; the first definition of an id wins.
        const auto [info, added] = m_fields.try_emplace(field.fieldId);
        if (added) {
            info->second.isDate = field.fieldType == CustomFieldType::DATE;
            for (const ChoiceEntry &choice : choices)
                info->second.idByText.try_emplace(choice.text, choice.id);
        }

        open(2, "ExtendedAttribute");
        text(3, "FieldID", field.fieldId);
        optionalText(3, "FieldName", field.fieldName);
        optionalText(3, "CFType", field.cfType);
        text(3, "Alias", field.name);
        if (!choices.empty()) {
            open(3, "ValueList");
            for (const ChoiceEntry &choice : choices) {
                open(4, "Value");
                text(5, "ID", choice.id);
                text(5, "Value", choice.text);
                close(4, "Value");
            }
            close(3, "ValueList");
        }
        close(2, "ExtendedAttribute");
    }
    close(1, "ExtendedAttributes");
}

void Writer::writeWorkingTimes(int level)
{
    open(level, "WorkingTimes");
    for (int block = 0; block < m_day.blockCount; ++block) {
        open(level + 1, "WorkingTime");
        raw(level + 2, "FromTime",
            view(clockText(m_day.bounds[static_cast<std::size_t>(block * 2)])));
        raw(level + 2, "ToTime",
            view(clockText(m_day.bounds[static_cast<std::size_t>(block * 2 + 1)])));
        close(level + 1, "WorkingTime");
    }
    close(level, "WorkingTimes");
}

void Writer::writeCalendar()
{
    const ProjectCalendar *calendar = m_project.calendar.get();
    open(1, "Calendars");
    open(2, "Calendar");
    integer(3, "UID", 1);
    text(3, "Name",
         calendar && !calendar->name.empty() ? std::string_view(calendar->name)
                                             : std::string_view("Standard"));
    flag(3, "IsBaseCalendar", true);
    integer(3, "BaseCalendarUID", -1);

    // An empty weekday list means Monday to Friday, as everywhere else in the program.
    std::array<bool, 7> working{false, true, true, true, true, true, false};
    if (calendar && !calendar->workDays.empty()) {
        working.fill(false);
        for (int day : calendar->workDays) {
            if (day >= 0 && day <= 6)
                working[static_cast<std::size_t>(day)] = true;
        }
    }
    open(3, "WeekDays");
    for (int day = 0; day < 7; ++day) {
        open(4, "WeekDay");
        integer(5, "DayType", day + 1);
        flag(5, "DayWorking", working[static_cast<std::size_t>(day)]);
        if (working[static_cast<std::size_t>(day)])
            writeWorkingTimes(5);
        close(4, "WeekDay");
    }
    close(3, "WeekDays");

    if (calendar && !calendar->exceptions.empty()) {
        open(3, "Exceptions");
        // A file may hold one exception twice, once in the old dated-weekday form without a
        // type. Written with the default type they would be duplicates, which reading drops;
        // leaving them out here keeps a second save identical to the first.
        std::unordered_set<std::string> written;
        std::string key;
        for (const CalendarException &exception : calendar->exceptions) {
            if (!exception.from || !exception.to)
                continue;
            key.clear();
            for (const std::optional<std::string> *part :
                 {&exception.from, &exception.to, &exception.monthDay, &exception.month}) {
                key += *part ? **part : std::string_view("\x1E");
                key += '\x1F';
            }
            key += exception.type.value_or("1");
            key += exception.working ? '1' : '0';
            if (!written.insert(key).second)
                continue;
            writeException(exception);
        }
        close(3, "Exceptions");
    }
    close(2, "Calendar");
    close(1, "Calendars");
}

void Writer::writeException(const CalendarException &e)
{
    open(4, "Exception");
    text(5, "EnteredByOccurrences", e.enteredByOccurrences.value_or("0"));
    open(5, "TimePeriod");
    text(6, "FromDate", e.fromDateTime ? *e.fromDateTime : *e.from + "T00:00:00");
    text(6, "ToDate", e.toDateTime ? *e.toDateTime : *e.to + "T23:59:00");
    close(5, "TimePeriod");
    text(5, "Occurrences", e.occurrences.value_or("1"));
    optionalText(5, "Name", e.name);
    text(5, "Type", e.type.value_or("1"));
    optionalText(5, "Period", e.period);
    optionalText(5, "DaysOfWeek", e.daysOfWeek);
    optionalText(5, "MonthItem", e.monthItem);
    optionalText(5, "MonthPosition", e.monthPosition);
    optionalText(5, "Month", e.month);
    optionalText(5, "MonthDay", e.monthDay);
    flag(5, "DayWorking", e.working);
    if (e.working && e.workingTimes && !e.workingTimes->empty()) {
        open(5, "WorkingTimes");
        for (const WorkingTime &time : *e.workingTimes) {
            open(6, "WorkingTime");
            text(7, "FromTime", time.from);
            text(7, "ToTime", time.to);
            close(6, "WorkingTime");
        }
        close(5, "WorkingTimes");
    }
    close(4, "Exception");
}

void Writer::writeTasks()
{
    open(1, "Tasks");
    const std::vector<TaskPtr> &tasks = m_project.tasks;
    std::int64_t top = std::numeric_limits<std::int64_t>::max();
    for (const TaskPtr &task : tasks)
        top = std::min<std::int64_t>(top, task->outlineLevel);

    // Outline numbers follow the levels, relative to the top of the outline; a jump of more
    // than one level deeper counts as one, so every number names an existing parent.
    std::vector<std::int64_t> counters;
    std::string number;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const std::int64_t relative = std::int64_t{tasks[i]->outlineLevel} - top + 1;
        const auto depth = static_cast<std::size_t>(
            std::clamp<std::int64_t>(relative, 1, static_cast<std::int64_t>(counters.size()) + 1));
        counters.resize(depth, 0);
        ++counters[depth - 1];
        number.clear();
        for (std::size_t d = 0; d < depth; ++d) {
            if (d > 0)
                number += '.';
            char buffer[24];
            number.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, counters[d]).ptr);
        }
        writeTask(*tasks[i], i + 1, number);
    }
    close(1, "Tasks");
}

void Writer::writeTask(const Task &task, std::size_t position, std::string_view outlineNumber)
{
    const auto &start = m_defaultStart;
    const auto &finish = m_defaultFinish;
    open(2, "Task");
    text(3, "UID", task.uid);
    if (allDigits(task.id))
        raw(3, "ID", task.id);
    else
        integer(3, "ID", static_cast<std::int64_t>(position));
    const std::size_t nameMark = m_out.size();
    text(3, "Name", task.name);
    if (m_out.size() == nameMark)
        raw(3, "Name", "Untitled Task");
    raw(3, "OutlineNumber", outlineNumber);
    integer(3, "OutlineLevel", task.outlineLevel);
    integer(3, "Priority", std::clamp(task.priority, 0, 1000));
    optionalDateTime(3, "Start", task.start, start);
    optionalDateTime(3, "Finish", task.finish, finish);
    const bool hasDuration = task.estimatedHours && std::isfinite(*task.estimatedHours);
    if (hasDuration || task.isMilestone) {
        duration(3, "Duration", hasDuration ? *task.estimatedHours : 0.0);
        integer(3, "DurationFormat", 7);
    }
    flag(3, "Milestone", task.isMilestone);
    flag(3, "Summary", task.isSummary);
    flag(3, "Critical", task.isCritical);
    if (task.totalSlackMinutes)
        integer(3, "TotalSlack", *task.totalSlackMinutes * 10);
    cost(3, "FixedCost", task.fixedCost);
    integer(3, "PercentComplete", std::clamp(task.percentComplete, 0, 100));
    cost(3, "Cost", task.plannedCost);
    optionalDateTime(3, "ActualStart", task.actualStart, start);
    optionalDateTime(3, "ActualFinish", task.actualFinish, finish);
    integer(3, "ConstraintType",
            task.constraintType ? constraintTypeXmlCode(*task.constraintType) : 0);
    optionalDateTime(3, "ConstraintDate", task.constraintDate, start);
    optionalDateTime(3, "Deadline", task.deadline, finish);
    if (task.notes && task.notes->find_first_not_of(" \t\r\n") != std::string::npos)
        text(3, "Notes", *task.notes);

    for (const PredecessorLink &link : task.predecessorLinks) {
        if (link.predecessorUid.empty())
            continue;
        open(3, "PredecessorLink");
        text(4, "PredecessorUID", link.predecessorUid);
        integer(4, "Type", linkTypeXmlCode(link.type));
        integer(4, "CrossProject", 0);
        const std::int64_t tenths = link.lagMinutes
                                        ? *link.lagMinutes * 10
                                        : roundHalfUp(link.lagDays * m_day.dayMinutes * 10);
        integer(4, "LinkLag", tenths);
        integer(4, "LagFormat", 7);
        close(3, "PredecessorLink");
    }

    for (const CustomValue &value : task.extendedValues) {
        if (value.fieldId.empty() || value.value.empty())
            continue;
        const auto field = m_fields.find(value.fieldId);
        const FieldInfo *info = field != m_fields.end() ? &field->second : nullptr;
        open(3, "ExtendedAttribute");
        text(4, "FieldID", value.fieldId);
        if (info && info->isDate && value.value.size() == 10 && datePart(value.value))
            dateTime(4, "Value", value.value, start);
        else
            text(4, "Value", value.value);
        if (info) {
            if (const auto choice = info->idByText.find(value.value);
                choice != info->idByText.end())
                text(4, "ValueID", choice->second);
        }
        close(3, "ExtendedAttribute");
    }

    const bool hasBaselineCost = task.baselineCost && *task.baselineCost > 0;
    if (hasBaselineCost || task.baselineStart || task.baselineFinish) {
        open(3, "Baseline");
        integer(4, "Number", 0);
        optionalDateTime(4, "Start", task.baselineStart, start);
        optionalDateTime(4, "Finish", task.baselineFinish, finish);
        cost(4, "Cost", task.baselineCost);
        close(3, "Baseline");
    }
    flag(3, "Active", true);
    flag(3, "Manual", task.isManual);
    close(2, "Task");
}

void Writer::writeResources()
{
    if (m_project.resources.empty())
        return;
    open(1, "Resources");
    std::int64_t position = 0;
    for (const ResourcePtr &resourcePtr : m_project.resources) {
        ++position;
        const Resource &resource = *resourcePtr;
        if (resource.uid.empty())
            continue;
        const ResourceKind kind = resourceKind(resource);
        open(2, "Resource");
        text(3, "UID", resource.uid);
        integer(3, "ID", position);
        text(3, "Name", resource.name);
        integer(3, "Type", kind == ResourceKind::Material ? 0 : kind == ResourceKind::Cost ? 2 : 1);
        integer(3, "IsNull", 0);
        optionalText(3, "Initials", resource.initials);
        if (kind == ResourceKind::Material)
            optionalText(3, "MaterialLabel", resource.materialLabel);
        optionalText(3, "Group", resource.group);
        optionalText(3, "EmailAddress", resource.email);
        if (kind == ResourceKind::Work)
            decimal(3, "MaxUnits", resource.maxUnits);
        decimal(3, "StandardRate", resource.standardRate);
        if (resource.standardRateFormat)
            integer(3, "StandardRateFormat", *resource.standardRateFormat);
        decimal(3, "OvertimeRate", resource.overtimeRate);
        if (resource.overtimeRateFormat)
            integer(3, "OvertimeRateFormat", *resource.overtimeRateFormat);
        cost(3, "CostPerUse", resource.costPerUse);
        close(2, "Resource");
    }
    close(1, "Resources");
}

void Writer::writeAssignments()
{
    if (m_project.assignments.empty())
        return;
    open(1, "Assignments");
    std::int64_t position = 0;
    for (const AssignmentPtr &assignmentPtr : m_project.assignments) {
        ++position;
        const Assignment &assignment = *assignmentPtr;
        if (assignment.taskUid.empty() || assignment.resourceUid.empty())
            continue;
        open(2, "Assignment");
        integer(3, "UID", position);
        text(3, "TaskUID", assignment.taskUid);
        text(3, "ResourceUID", assignment.resourceUid);
        if (assignment.unitsPct)
            decimal(3, "Units", std::clamp(*assignment.unitsPct, 0, 100) / 100.0);
        close(2, "Assignment");
    }
    close(1, "Assignments");
}

// A little over what a typical record takes, so large plans grow the buffer rarely.
std::size_t expectedSize(const Project &project)
{
    std::size_t size = 4096;
    size += project.tasks.size() * 1100;
    for (const TaskPtr &task : project.tasks) {
        size += task->predecessorLinks.size() * 200 + task->extendedValues.size() * 120;
        if (task->notes)
            size += task->notes->size();
    }
    size += project.resources.size() * 400 + project.assignments.size() * 160;
    if (project.calendar)
        size += project.calendar->exceptions.size() * 500;
    return size;
}

} // namespace

std::string writeProject(const model::Project &project)
{
    std::string out;
    out.reserve(expectedSize(project));
    Writer(project, out).write();
    return out;
}

} // namespace vs::mspdi
