/*
 * Reads project XML text into a model::Project and records, in a SourceFile, where each element of
 * the text sits. readProject parses the text with a callback that refuses unsafe entity
 * replacement text, finds the Project element and hands it to Reader::read. read walks the root's
 * children once to note their ranks and find each record list. It then reads the header, custom
 * fields, resources, assignments, tasks and calendar in that order, and finally builds warnings
 * from the counters gathered along the way. Elements the model does not read are kept as extras,
 * each with its span and the number of model records read before it. The SourceFile and a copy of
 * the project as read are attached to the result as its carry.
 */
#include "mspdi/reader.h"

#include "model/dates.h"
#include "model/outline.h"
#include "model/utf8.h"
#include "mspdi/carry.h"
#include "mspdi/layout.h"
#include "mspdi/notes.h"
#include "xml/document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace vs::mspdi {
namespace {

using namespace vs::model;
using vs::xml::Element;

using Value = std::optional<std::string_view>;

// The text of a child element, when it has any.
Value valueOf(const Element *element)
{
    // An empty element counts as absent, so callers apply their fallbacks to it just as they would
    // to a missing one. A null element, such as an unfilled role slot, also gives none.
    if (!element || element->text().empty())
        return std::nullopt;
    return element->text();
}

Value valueOf(const Element &parent, std::string_view name)
{
    return valueOf(parent.child(name));
}

// Copies a view into a string the model holds on its own.
std::optional<std::string> owned(Value value)
{
    return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

// Only the exact text "1" is true; "true" or " 1" read as false.
bool flag(Value value)
{
    return value == "1";
}

// The decimal integer at the start of the text, as far as it goes.
std::optional<long long> leadingInteger(Value value)
{
    if (!value)
        return std::nullopt;
    std::string_view text = *value;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    long long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // (max - 9) / 10 keeps result * 10 + 9 within range. Digits past that point are dropped
        // rather than overflowing, and since result never exceeds max, negating it also fits.
        if (result > (std::numeric_limits<long long>::max() - 9) / 10)
            break; // absurdly long: keep what fits
        result = result * 10 + (c - '0');
    }
    return negative ? -result : result;
}

// Values outside int are clamped to its limits; text without a leading digit gives the fallback.
int integerOr(Value value, int fallback)
{
    const auto n = leadingInteger(value);
    if (!n)
        return fallback;
    return static_cast<int>(std::clamp<long long>(*n, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

// A whole decimal number: sign, digits, fraction, exponent.
std::optional<double> decimal(Value value)
{
    if (!value)
        return std::nullopt;
    std::string_view text = *value;
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    double result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(result))
        return std::nullopt;
    return result;
}

// File costs are in hundredths, so "125050" gives 1250.5. Zero or negative costs count as absent.
std::optional<double> cost(Value value)
{
    const auto n = decimal(value);
    if (!n || *n <= 0)
        return std::nullopt;
    return *n / 100;
}

// Zero, negative or missing values give none; large ones are capped at the int maximum.
std::optional<int> positiveInteger(Value value)
{
    const auto n = leadingInteger(value);
    if (!n || *n <= 0)
        return std::nullopt;
    return static_cast<int>(std::min<long long>(*n, std::numeric_limits<int>::max()));
}

std::optional<double> nonNegative(Value value)
{
    const auto n = decimal(value);
    if (!n || *n < 0)
        return std::nullopt;
    return n;
}

// Halves go up, towards positive infinity, as everywhere in the program.
long long divideRounded(long long value, long long divisor)
{
    const long long shifted = value + divisor / 2;
    long long quotient = shifted / divisor;
    if (shifted % divisor != 0 && shifted < 0)
        --quotient;
    return quotient;
}

bool digitsOnly(std::string_view text)
{
    return !text.empty()
           && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "PT8H0M0S" and friends to hours; none for zero or anything else.
std::optional<double> duration(Value value)
{
    if (!value)
        return std::nullopt;
    std::string_view text = *value;
    if (text.empty() || text[0] != 'P')
        return std::nullopt;
    text.remove_prefix(1);
    if (!text.empty() && text[0] == 'T')
        text.remove_prefix(1);
    double hours = 0;
    // Each call consumes one number-and-unit pair if the unit matches. Otherwise it leaves the
    // text untouched for the next unit.
    const auto part = [&](char unit, bool fraction, double scale) {
        std::size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == 0)
            return true;
        std::size_t j = i;
        if (fraction && j < text.size() && text[j] == '.') {
            std::size_t k = j + 1;
            while (k < text.size() && text[k] >= '0' && text[k] <= '9')
                ++k;
            // A dot with no digits after it is not taken as a fraction. The unit check then finds
            // the dot and fails.
            if (k > j + 1)
                j = k;
        }
        if (j >= text.size() || text[j] != unit)
            return true; // not this part; the next may match
        double number = 0;
        std::from_chars(text.data(), text.data() + j, number);
        hours += number * scale;
        text.remove_prefix(j + 1);
        return true;
    };
    part('H', false, 1);
    part('M', false, 1.0 / 60);
    part('S', true, 1.0 / 3600);
    // Leftover text means an unknown part or a wrong order. In "PT30M8H", the H pass skips "30M",
    // the M pass takes it, and "8H" is left over, so the result is none.
    if (!text.empty() || !std::isfinite(hours) || hours == 0)
        return std::nullopt;
    return hours;
}

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string toLower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

using model::trimmed;

// Codes missing from the table read as text.
CustomFieldType typeFromCode(std::string_view cfType)
{
    static const std::unordered_map<std::string_view, CustomFieldType> codes = {
        {"4", CustomFieldType::DATE},    {"5", CustomFieldType::TEXT},
        {"6", CustomFieldType::DATE},    {"7", CustomFieldType::DATE},
        {"9", CustomFieldType::DATE},    {"11", CustomFieldType::TEXT},
        {"15", CustomFieldType::NUMBER}, {"17", CustomFieldType::CHECKBOX},
        {"18", CustomFieldType::NUMBER}, {"21", CustomFieldType::TEXT},
    };
    const auto it = codes.find(cfType);
    return it == codes.end() ? CustomFieldType::TEXT : it->second;
}

// A trimmed, case-insensitive prefix followed by one or more digits picks the type. "Number3" and
// "cost10" are numbers and "Flag1" is a checkbox, while a bare "Number" is text.
CustomFieldType typeFromFieldName(std::string_view fieldName)
{
    const std::string name = toLower(trimmed(fieldName));
    const auto numbered = [&](std::string_view prefix) {
        return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0
               && digitsOnly(std::string_view(name).substr(prefix.size()));
    };
    if (numbered("number") || numbered("cost"))
        return CustomFieldType::NUMBER;
    if (numbered("date") || numbered("start") || numbered("finish"))
        return CustomFieldType::DATE;
    if (numbered("flag"))
        return CustomFieldType::CHECKBOX;
    return CustomFieldType::TEXT;
}

// "$1,250.50" -> "1250.50", "12 days" -> "12"; anything that does not end up as a
// plain decimal stays as the file had it.
std::string normaliseNumber(std::string_view value)
{
    std::string_view text = value;
    for (std::string_view sign : {"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"}) {
        if (text.substr(0, sign.size()) == sign) {
            text.remove_prefix(sign.size());
            while (!text.empty() && text.front() == ' ')
                text.remove_prefix(1);
            break;
        }
    }
    std::string rest;
    for (char c : text) {
        if (c != ',')
            rest += c;
    }
    // One trailing percent sign or unit word, with the spaces before it.
    std::string_view tail = rest;
    if (!tail.empty() && tail.back() == '%') {
        tail.remove_suffix(1);
    } else {
        std::string_view word = tail;
        if (!word.empty() && word.back() == '.')
            word.remove_suffix(1);
        std::size_t start = word.size();
        while (start > 0 && word[start - 1] != ' '
               && !(word[start - 1] >= '0' && word[start - 1] <= '9'))
            --start;
        static const std::string_view units[] = {"day",
                                                 "days",
                                                 "dia",
                                                 "dias",
                                                 "d\xC3\xAD"
                                                 "a",
                                                 "d\xC3\xAD"
                                                 "as",
                                                 "hr",
                                                 "hrs",
                                                 "hour",
                                                 "hours",
                                                 "min",
                                                 "mins",
                                                 "minute",
                                                 "minutes"};
        std::string lowered = toLower(word.substr(start));
        // "día" may arrive with an upper-case accented letter.
        for (std::size_t i = 0; i + 1 < lowered.size(); ++i) {
            // toLower leaves non-ASCII bytes alone, so this two-byte sequence is rewritten by hand
            // into the form the unit list holds.
            if (lowered[i] == '\xC3' && lowered[i + 1] == '\x8D')
                lowered[i + 1] = '\xAD';
        }
        // A word that is empty, or not in the list, leaves the tail as it is. The check for a
        // valid number below then decides the result.
        if (start < word.size()
            && std::find(std::begin(units), std::end(units), lowered) != std::end(units))
            tail = word.substr(0, start);
    }
    while (!tail.empty() && tail.back() == ' ')
        tail.remove_suffix(1);
    const std::string_view number = trimmed(tail);

    std::size_t i = 0;
    if (i < number.size() && (number[i] == '-' || number[i] == '+'))
        ++i;
    const std::size_t intStart = i;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9')
        ++i;
    // No digits before an optional dot, as in "abc" or "-.5", keeps the value exactly as the file
    // had it, currency sign and commas included.
    if (i == intStart)
        return std::string(value);
    if (i < number.size() && number[i] == '.') {
        const std::size_t fracStart = ++i;
        while (i < number.size() && number[i] >= '0' && number[i] <= '9')
            ++i;
        // "5." has no digits after the dot and is kept as written.
        if (i == fracStart)
            return std::string(value);
    }
    if (i != number.size())
        return std::string(value);
    return std::string(number);
}

// Dates are cut to their date part when datePart finds one, and kept whole otherwise. Numbers go
// through normaliseNumber. Every other type, dropdowns and checkboxes included, is left unchanged.
std::string normaliseValue(std::string_view value, CustomFieldType type)
{
    if (type == CustomFieldType::DATE) {
        if (const auto day = datePart(value))
            return std::string(*day);
    } else if (type == CustomFieldType::NUMBER) {
        return normaliseNumber(value);
    }
    return std::string(value);
}

// One entry of a value list. The id may be empty when the entry has none.
struct Choice
{
    std::string id;
    std::string text;
};

// Choices from `Value` entries: trimmed texts, empty ones and repeats skipped.
std::vector<Choice> readChoices(const Element *list, std::string_view idName)
{
    std::vector<Choice> choices;
    if (!list)
        return choices;
    std::unordered_set<std::string_view> seen; // views into the document
    for (const Element &entry : list->children()) {
        if (entry.name() != "Value")
            continue;
        const std::string_view text = trimmed(valueOf(entry, "Value").value_or(""));
        if (text.empty() || !seen.insert(text).second)
            continue;
        choices.push_back(
            {std::string(trimmed(valueOf(entry, idName).value_or(""))), std::string(text)});
    }
    return choices;
}

// What a task value of one field id needs. The type decides how the value is normalised, and
// choiceText turns a ValueID into its text. emplace keeps the first text when an id repeats.
struct FieldInfo
{
    CustomFieldType type = CustomFieldType::TEXT;
    std::unordered_map<std::string, std::string> choiceText; // choice id -> text
};

// Single use: read moves its project out, and file() then hands back the layout gathered during
// that read. The counters feed buildWarnings. Each layout::Sequence is restarted for every record
// of its kind, fed the record's child names, and asked whether they came in order.
class Reader
{
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {}

    // `close`: where the root's end tag begins.
    Project read(const Element &root, std::size_t close);
    SourceFile &file() { return m_file; }

private:
    void readHeader(const Element &root);
    void readCustomFields(const Element &root, const Element *definitions, std::size_t close);
    void readResources(const Element *resources, std::size_t close);
    void readAssignments(const Element *assignments, std::size_t close);
    void readTasks(const Element *tasks, std::size_t close);
    std::shared_ptr<Task> readTask(const Element &element, bool &inOrder);
    void readCalendar(const Element &root, const Element *calendars, std::size_t close);
    void addException(CalendarException exception);
    void buildWarnings();

    // The span starts at the element and ends where markupEnd places the next sibling's start or,
    // for the last child, the parent's close. std::max keeps the end from falling before the
    // begin.
    Span spanOf(const Element &element, std::size_t parentClose) const
    {
        const xml::Element *next = element.nextSibling();
        const std::size_t end = xml::markupEnd(m_text, next ? next->sourceOffset() : parentClose);
        return {static_cast<std::uint32_t>(element.sourceOffset()),
                static_cast<std::uint32_t>(std::max(end, element.sourceOffset()))};
    }
    // Where the end tag of the spanned element begins. This is passed as parentClose when spanning
    // its children.
    std::size_t closeOf(Span span) const { return xml::endTagAt(m_text, span.begin, span.end); }

    std::string_view m_text;
    SourceFile m_file;
    Project m_project;
    // Fields kept in the model, by FieldID. A later definition with the same id replaces the
    // entry.
    std::unordered_map<std::string, FieldInfo> m_fields;
    // Definitions dropped for a missing id or name. Their choices can still resolve task values of
    // that id.
    std::unordered_map<std::string, FieldInfo> m_fieldsWithChoices;
    int m_untitled = 0;
    int m_clamped = 0;
    int m_levelsClamped = 0;
    // Tasks whose UID repeats an earlier task's.
    int m_repeatedUids = 0;
    // WorkWeek elements seen in the calendars read. They are only counted, for a warning.
    int m_workWeeks = 0;
    std::vector<CalendarException> m_exceptions;
    layout::Sequence m_taskOrder{layout::Kind::Task};
    layout::Sequence m_resourceOrder{layout::Kind::Resource};
    layout::Sequence m_assignmentOrder{layout::Kind::Assignment};
    layout::Sequence m_fieldOrder{layout::Kind::Field};
    // Keys of the exceptions already kept, built by addException, so repeats across the base and
    // project calendars are dropped.
    std::unordered_set<std::string> m_exceptionKeys;
};

Project Reader::read(const Element &root, std::size_t close)
{
    // The root's elements, each with its place and what the model holds of it; the record
    // lists are the first of each name, as the reader reads them.
    std::array<const Element *, layout::P_RoleCount> containers{};
    std::array<std::size_t, layout::P_RoleCount> containerClose{};
    std::vector<std::string_view> seen;
    std::uint16_t rank = 0;
    // An unknown name takes the rank of the element before it, so it stays tied to its neighbour's
    // place.
    for (const Element &child : root.children()) {
        layout::Slot slot = layout::slotOf(layout::Kind::Project, child.name());
        if (!slot.known)
            slot.rank = rank;
        rank = slot.rank;
        std::uint8_t role = slot.role;
        if (role != 0) {
            if (std::find(seen.begin(), seen.end(), child.name()) != seen.end())
                role = 0; // a second one of a name is carried as it is
            else
                seen.push_back(child.name());
        }
        const Span span = spanOf(child, close);
        m_file.header.push_back({span, slot.rank, role});
        // Only the roles from P_Fields up are record lists read below. A list that is missing
        // leaves a null pointer, and its reader returns at once.
        if (role >= layout::P_Fields) {
            containers[role] = &child;
            containerClose[role] = closeOf(span);
        }
    }

    // Custom fields must be read before tasks, because readTask resolves values against m_fields
    // and m_fieldsWithChoices. buildWarnings comes last because it inspects the calendar.
    readHeader(root);
    readCustomFields(root, containers[layout::P_Fields], containerClose[layout::P_Fields]);
    readResources(containers[layout::P_Resources], containerClose[layout::P_Resources]);
    readAssignments(containers[layout::P_Assignments], containerClose[layout::P_Assignments]);
    readTasks(containers[layout::P_Tasks], containerClose[layout::P_Tasks]);
    readCalendar(root, containers[layout::P_Calendars], containerClose[layout::P_Calendars]);
    buildWarnings();
    return std::move(m_project);
}

void Reader::readHeader(const Element &root)
{
    Value name = valueOf(root, "Name");
    if (!name)
        name = valueOf(root, "Title");
    // The fallbacks are Name, then Title, then a fixed default. A missing start or finish becomes
    // an empty string, not absent.
    m_project.name = name ? std::string(*name) : "Imported Project";
    Value start = valueOf(root, "StartDate");
    if (!start)
        start = valueOf(root, "Start");
    m_project.startDate = std::string(start.value_or(""));
    Value finish = valueOf(root, "FinishDate");
    if (!finish)
        finish = valueOf(root, "Finish");
    m_project.endDate = std::string(finish.value_or(""));
    if (const Value currency = valueOf(root, "CurrencyCode")) {
        // The code is trimmed and ASCII-uppercased. An empty result leaves the model's default
        // currency in place.
        std::string code(trimmed(*currency));
        for (char &c : code) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        if (!code.empty())
            m_project.currency = std::move(code);
    }
    m_project.projectCost = cost(valueOf(root, "Cost"));
    m_project.minutesPerDay = positiveInteger(valueOf(root, "MinutesPerDay"));
    m_project.newTasksAreManual = flag(valueOf(root, "NewTasksAreManual"));
    m_project.statusDate = owned(valueOf(root, "StatusDate"));
}

// Value lists of outline codes are gathered first, keyed by FieldID, with the first list for an id
// kept. Each ExtendedAttribute then becomes a CustomField and the FieldInfo that task values are
// resolved with. Any other element becomes an extra.
void Reader::readCustomFields(const Element &root, const Element *definitions, std::size_t close)
{
    // Outline-code value lists feed the choices of a field with the same id.
    std::unordered_map<std::string, std::vector<Choice>> outlineChoices;
    if (const Element *codes = root.child("OutlineCodes")) {
        for (const Element &code : codes->children()) {
            if (code.name() != "OutlineCode")
                continue;
            const Value fieldId = valueOf(code, "FieldID");
            if (!fieldId)
                continue;
            std::vector<Choice> choices = readChoices(code.child("Values"), "ValueID");
            if (!choices.empty())
                outlineChoices.emplace(std::string(*fieldId), std::move(choices));
        }
    }

    if (!definitions)
        return;
    for (const Element &definition : definitions->children()) {
        const Span span = spanOf(definition, close);
        const auto extra = [&] {
            // The index is the number of kept fields so far. It always equals the number of
            // extended attributes, since the two grow together.
            m_file.fieldExtras.push_back({span, static_cast<std::uint32_t>(m_file.fields.size())});
        };
        if (definition.name() != "ExtendedAttribute") {
            extra();
            continue;
        }
        layout::Sequence &order = m_fieldOrder.start();
        for (const Element &child : definition.children())
            order.next(child.name());
        CustomField field;
        field.fieldId = std::string(valueOf(definition, "FieldID").value_or(""));
        std::vector<Choice> choices = readChoices(definition.child("ValueList"), "ID");
        // A field's own ValueList wins. The outline-code list for the same FieldID is used only
        // when the field has none.
        if (choices.empty()) {
            if (const auto it = outlineChoices.find(field.fieldId); it != outlineChoices.end())
                choices = it->second;
        }
        Value name = valueOf(definition, "Alias");
        if (!name)
            name = valueOf(definition, "FieldName");
        field.name = std::string(name.value_or(""));
        field.fieldName = owned(valueOf(definition, "FieldName"));
        Value cfType = valueOf(definition, "CFType");
        if (!cfType)
            cfType = valueOf(definition, "CfType");
        field.cfType = owned(cfType);

        // Any choices make the field a dropdown. Otherwise a CFType code decides, under either
        // spelling, and failing that the FieldName pattern.
        if (!choices.empty())
            field.fieldType = CustomFieldType::DROPDOWN;
        else if (field.cfType)
            field.fieldType = typeFromCode(*field.cfType);
        else
            field.fieldType = typeFromFieldName(field.fieldName.value_or(""));

        FieldInfo info;
        info.type = field.fieldType;
        if (!choices.empty()) {
            std::vector<std::string> options;
            std::vector<ChoiceEntry> valueList;
            for (const Choice &choice : choices) {
                options.push_back(choice.text);
                valueList.push_back({choice.id, choice.text});
                info.choiceText.emplace(choice.id, choice.text);
            }
            field.options = std::move(options);
            field.valueList = std::move(valueList);
        }
        // An entry is stored even when it has no choices, so task values of that id are still
        // read, as text.
        if (field.fieldId.empty() || field.name.empty()) {
            // Not kept, but its choices still name values of that field id.
            m_fieldsWithChoices[field.fieldId] = std::move(info);
            extra();
            continue;
        }
        m_fields[field.fieldId] = std::move(info);
        field.sourceIndex = static_cast<std::uint32_t>(m_project.extendedAttributes.size());
        m_file.fields.push_back({span, order.inOrder()});
        m_project.extendedAttributes.push_back(std::make_shared<CustomField>(std::move(field)));
    }
}

void Reader::readResources(const Element *resources, std::size_t close)
{
    if (!resources)
        return;
    // Children other than Resource, and resources with no UID or UID "0", become extras, indexed
    // by the number of resources kept so far.
    for (const Element &element : resources->children()) {
        const Span span = spanOf(element, close);
        const auto extra = [&] {
            m_file.resourceExtras.push_back(
                {span, static_cast<std::uint32_t>(m_project.resources.size())});
        };
        if (element.name() != "Resource") {
            extra();
            continue;
        }
        // One walk over the elements: the first of each the model reads, and their order.
        std::array<const Element *, layout::R_RoleCount> at{};
        layout::Sequence &order = m_resourceOrder.start();
        for (const Element &child : element.children()) {
            const layout::Slot slot = order.next(child.name());
            if (slot.role != 0 && !at[slot.role])
                at[slot.role] = &child;
        }
        // Each role's value comes from the first child found with that role; later repeats are
        // ignored.
        const auto value = [&](layout::ResourceRole role) { return valueOf(at[role]); };
        const Value uid = value(layout::R_UID);
        if (!uid || *uid == "0") {
            extra();
            continue;
        }
        Resource resource;
        resource.uid = std::string(*uid);
        resource.name = std::string(value(layout::R_Name).value_or(""));
        resource.email = owned(value(layout::R_Email));
        const Value type = value(layout::R_Type);
        // "0" is material and "2" is cost. Anything else leaves the type absent, and only
        // resources without a type take maxUnits.
        if (type == "0")
            resource.type = "material";
        else if (type == "2")
            resource.type = "cost";
        if (resource.type == "material")
            resource.materialLabel = owned(value(layout::R_MaterialLabel));
        resource.initials = owned(value(layout::R_Initials));
        resource.group = owned(value(layout::R_Group));
        if (!resource.type)
            resource.maxUnits = nonNegative(value(layout::R_MaxUnits));
        // A rate of zero counts as unset. Unlike costs, rates are not divided by 100.
        const auto rate = [&](layout::ResourceRole role) -> std::optional<double> {
            const auto n = nonNegative(value(role));
            return n && *n != 0 ? n : std::nullopt;
        };
        resource.standardRate = rate(layout::R_StandardRate);
        resource.overtimeRate = rate(layout::R_OvertimeRate);
        resource.standardRateFormat = positiveInteger(value(layout::R_StandardRateFormat));
        resource.overtimeRateFormat = positiveInteger(value(layout::R_OvertimeRateFormat));
        resource.costPerUse = cost(value(layout::R_CostPerUse));
        resource.sourceIndex = static_cast<std::uint32_t>(m_project.resources.size());
        m_file.resources.push_back({span, order.inOrder()});
        m_project.resources.push_back(std::make_shared<Resource>(std::move(resource)));
    }
}

void Reader::readAssignments(const Element *assignments, std::size_t close)
{
    if (!assignments)
        return;
    for (const Element &element : assignments->children()) {
        const Span span = spanOf(element, close);
        const auto extra = [&] {
            m_file.assignmentExtras.push_back(
                {span, static_cast<std::uint32_t>(m_project.assignments.size())});
        };
        if (element.name() != "Assignment") {
            extra();
            continue;
        }
        std::array<const Element *, layout::A_RoleCount> at{};
        layout::Sequence &order = m_assignmentOrder.start();
        for (const Element &child : element.children()) {
            const layout::Slot slot = order.next(child.name());
            if (slot.role != 0 && !at[slot.role])
                at[slot.role] = &child;
        }
        // New assignments are numbered past every one the file has.
        if (const auto uid = leadingInteger(valueOf(at[layout::A_UID])))
            m_file.largestAssignmentUid = std::max(m_file.largestAssignmentUid, *uid);
        const Value taskUid = valueOf(at[layout::A_TaskUID]);
        const Value resourceUid = valueOf(at[layout::A_ResourceUID]);
        // A link to resource "0" is dropped along with ones missing either uid.
        if (!taskUid || !resourceUid || *resourceUid == "0") {
            extra();
            continue;
        }
        Assignment assignment{std::string(*taskUid), std::string(*resourceUid), std::nullopt};
        // The units are a fraction of one and become a rounded percent. For example, 0.5 gives 50,
        // 1.504 gives 150, which is clamped to 100 and counted, and 0.004 rounds to 0 and is left
        // unset.
        if (const auto units = decimal(valueOf(at[layout::A_Units])); units && *units > 0) {
            const double percent = std::floor(*units * 100 + 0.5);
            if (percent > 100) {
                assignment.unitsPct = 100;
                ++m_clamped;
            } else if (percent >= 1) {
                assignment.unitsPct = static_cast<int>(percent);
            }
        }
        assignment.sourceIndex = static_cast<std::uint32_t>(m_project.assignments.size());
        m_file.assignments.push_back({span, order.inOrder()});
        m_project.assignments.push_back(std::make_shared<Assignment>(std::move(assignment)));
    }
}

// One walk over the task's children sorts them by layout role. A plain role keeps its first
// element, while links and custom values keep all of theirs in order. inOrder is set from the task
// sequence once the walk is done.
std::shared_ptr<Task> Reader::readTask(const Element &element, bool &inOrder)
{
    using namespace layout;
    std::array<const Element *, T_RoleCount> at{};
    const Element *baselineCost = nullptr;
    const Element *baseline = nullptr;
    bool baselineIsZero = false;
    std::vector<const Element *> links;
    std::vector<const Element *> values;
    layout::Sequence &order = m_taskOrder.start();
    for (const Element &child : element.children()) {
        const std::string_view name = child.name();
        const Slot slot = order.next(name);
        switch (slot.role) {
        case kCarried:
            // Of the carried Baseline elements, the one whose Number is "0" is used. Failing that,
            // the first one is used.
            if (name == "Baseline") {
                if (!baselineIsZero && valueOf(child, "Number") == "0") {
                    baseline = &child;
                    baselineIsZero = true;
                } else if (!baseline) {
                    baseline = &child;
                }
            }
            break;
        case T_Links: links.push_back(&child); break;
        case T_Custom: values.push_back(&child); break;
        case T_Baseline:
            if (!baselineCost)
                baselineCost = &child;
            break;
        case T_Duration:
            // Other elements that share the duration role are not read; only one named "Duration"
            // is.
            if (name == "Duration" && !at[T_Duration])
                at[T_Duration] = &child;
            break;
        default:
            if (!at[slot.role])
                at[slot.role] = &child;
        }
    }
    inOrder = order.inOrder();
    const auto value = [&](TaskRole role) { return valueOf(at[role]); };

    auto task = std::make_shared<Task>();
    task->uid = std::string(value(T_UID).value_or(""));
    task->id = std::string(value(T_ID).value_or(""));
    if (const Value name = value(T_Name)) {
        task->name = std::string(*name);
    } else {
        task->name = "Untitled Task";
        ++m_untitled;
    }
    // The original notes are kept only when cleaning changed the format.
    NotesCleaning notes = cleanNotes(value(T_Notes));
    task->notes = std::move(notes.cleaned);
    if (notes.wasCleaned)
        task->notesOriginal = std::move(notes.original);
    task->start = owned(value(T_Start));
    task->finish = owned(value(T_Finish));
    task->actualStart = owned(value(T_ActualStart));
    task->actualFinish = owned(value(T_ActualFinish));
    task->percentComplete = integerOr(value(T_PercentComplete), 0);
    task->priority = integerOr(value(T_Priority), 500);
    // Far deeper than any plan goes; past it a level only costs memory and time.
    const int level = integerOr(value(T_OutlineLevel), 1);
    // Out-of-range levels are clamped and counted. A missing level defaults to 1.
    task->outlineLevel = std::clamp(level, 0, kMaxOutlineLevel);
    m_levelsClamped += task->outlineLevel != level ? 1 : 0;
    task->isMilestone = flag(value(T_Milestone));
    task->isSummary = flag(value(T_Summary));
    task->isCritical = flag(value(T_Critical));
    task->isManual = flag(value(T_Manual));
    task->estimatedHours = duration(value(T_Duration));
    task->plannedCost = cost(value(T_Cost));
    task->fixedCost = cost(value(T_FixedCost));
    // The dedicated baseline cost element wins over the Cost inside the chosen Baseline.
    task->baselineCost = cost(valueOf(baselineCost));
    if (baseline) {
        if (!task->baselineCost)
            task->baselineCost = cost(valueOf(*baseline, "Cost"));
        task->baselineStart = owned(valueOf(*baseline, "Start"));
        task->baselineFinish = owned(valueOf(*baseline, "Finish"));
    }
    // Only a single-character code other than "0" sets a constraint type.
    if (const Value code = value(T_ConstraintType); code && code->size() == 1 && *code != "0")
        task->constraintType = constraintTypeFromXmlCode((*code)[0] - '0');
    task->constraintDate = owned(value(T_ConstraintDate));
    task->deadline = owned(value(T_Deadline));
    // The file value is divided by ten with halves going up. So 45 becomes 5, and -45 becomes -4.
    if (const auto slack = leadingInteger(value(T_TotalSlack)))
        task->totalSlackMinutes = divideRounded(*slack, 10);

    for (const Element *link : links) {
        const Value predecessor = valueOf(*link, "PredecessorUID");
        if (!predecessor)
            continue;
        PredecessorLink result;
        result.predecessorUid = std::string(*predecessor);
        const Value type = valueOf(*link, "Type");
        result.type
            = type && type->size() == 1 ? linkTypeFromXmlCode((*type)[0] - '0') : LinkType::FS;
        // A missing or unreadable LinkLag counts as 0. lagMinutes is the raw value over 10,
        // rounded. lagDays is the unrounded value over 4800, which is lagMinutes per 480 minutes,
        // so 4800 gives 480 minutes and 1 day.
        const long long lag = leadingInteger(valueOf(*link, "LinkLag")).value_or(0);
        result.lagMinutes = divideRounded(lag, 10);
        result.lagDays = static_cast<double>(lag) / 4800;
        task->predecessorLinks.push_back(std::move(result));
    }

    // Each value names its field by FieldID. Entries without one are skipped.
    for (const Element *entry : values) {
        const std::string fieldId(valueOf(*entry, "FieldID").value_or(""));
        if (fieldId.empty())
            continue;
        const auto field = m_fields.find(fieldId);
        const FieldInfo *info = field != m_fields.end() ? &field->second : nullptr;
        if (!info) {
            if (const auto other = m_fieldsWithChoices.find(fieldId);
                other != m_fieldsWithChoices.end())
                info = &other->second;
        }
        std::string text;
        const Value valueId = valueOf(*entry, "ValueID");
        // The default iterator is only compared when info and valueId are both present, so it is
        // never used uninitialised.
        const std::unordered_map<std::string, std::string>::const_iterator choice
            = info && valueId ? info->choiceText.find(std::string(*valueId))
                              : std::unordered_map<std::string, std::string>::const_iterator();
        if (info && valueId && choice != info->choiceText.end())
            text = choice->second;
        else
            text = std::string(valueOf(*entry, "Value").value_or(""));
        // Only kept fields normalise by type. Values of dropped fields stay as text.
        const CustomFieldType type
            = field != m_fields.end() ? field->second.type : CustomFieldType::TEXT;
        text = normaliseValue(text, type);
        // A value that ends up empty is not stored.
        if (text.empty())
            continue;
        task->extendedValues.push_back({fieldId, std::move(text)});
    }
    return task;
}

void Reader::readTasks(const Element *tasks, std::size_t close)
{
    if (!tasks)
        return;
    int untitledDropped = 0;
    std::unordered_set<std::string_view> uids;
    for (const Element &element : tasks->children()) {
        const Span span = spanOf(element, close);
        const auto extra = [&] {
            m_file.taskExtras.push_back({span, static_cast<std::uint32_t>(m_project.tasks.size())});
        };
        if (element.name() != "Task") {
            extra();
            continue;
        }
        const Value uid = valueOf(element, "UID");
        // Only the first summary task is recorded. Its index is the taskExtras slot that extra()
        // fills next.
        if (uid == "0") {
            // The project summary task.
            if (m_file.projectSummary == kNoSource)
                m_file.projectSummary = static_cast<std::uint32_t>(m_file.taskExtras.size());
            extra();
            continue;
        }
        const int untitledBefore = m_untitled;
        bool inOrder = true;
        std::shared_ptr<Task> task = readTask(element, inOrder);
        // A task with an empty uid is dropped. If it was counted as untitled, that count is taken
        // back below.
        if (task->uid.empty()) {
            untitledDropped += m_untitled - untitledBefore;
            extra();
            continue;
        }
        task->sourceIndex = static_cast<std::uint32_t>(m_project.tasks.size());
        m_file.tasks.push_back({span, inOrder});
        // The set holds views into the document. A repeat is counted for the warning but the task
        // is still kept.
        m_repeatedUids += uids.insert(*uid).second ? 0 : 1;
        m_project.tasks.push_back(std::move(task));
    }
    // Only tasks the user can find in the list count as renamed.
    m_untitled -= untitledDropped;
}

// The key joins the working flag and five fields. Each present field is written as its length, a
// colon and its text, and an absent one as "-". A text "ab" therefore gives "2:ab;", so no text
// can run into the next field, and an empty text stays distinct from an absent one. The first
// exception with a key is kept; later ones are dropped even if their names differ.
void Reader::addException(CalendarException exception)
{
    // The fields that make two exceptions the same, each told apart from absent.
    std::string key(1, exception.working ? '1' : '0');
    for (const std::optional<std::string> *field :
         {&exception.from, &exception.to, &exception.type, &exception.monthDay, &exception.month}) {
        key += *field ? std::to_string((*field)->size()) + ":" + **field : std::string("-");
        key += ';';
    }
    if (m_exceptionKeys.insert(std::move(key)).second)
        m_exceptions.push_back(std::move(exception));
}

// Only entries with both times are kept. No list, or an empty one, gives none.
std::optional<std::vector<WorkingTime>> workingTimes(const Element &parent)
{
    const Element *times = parent.child("WorkingTimes");
    if (!times)
        return std::nullopt;
    std::vector<WorkingTime> result;
    for (const Element &time : times->children()) {
        if (time.name() != "WorkingTime")
            continue;
        const Value from = valueOf(time, "FromTime");
        const Value to = valueOf(time, "ToTime");
        if (from && to)
            result.push_back({std::string(*from), std::string(*to)});
    }
    if (result.empty())
        return std::nullopt;
    return result;
}

std::optional<std::string> dayOf(Value dateTime)
{
    if (!dateTime)
        return std::nullopt;
    const auto day = datePart(*dateTime);
    return day ? std::optional<std::string>(std::string(*day)) : std::nullopt;
}

// Every child of the list gets a span in m_file.calendars. The project calendar is the one whose
// UID the root names, else the first base calendar, else the first calendar.
void Reader::readCalendar(const Element &root, const Element *calendars, std::size_t close)
{
    std::vector<const Element *> all;
    std::vector<const Element *> elements; // every element of the list, calendars or not
    if (calendars) {
        for (const Element &calendar : calendars->children()) {
            elements.push_back(&calendar);
            m_file.calendars.push_back(spanOf(calendar, close));
            if (calendar.name() == "Calendar")
                all.push_back(&calendar);
        }
    }
    if (all.empty())
        return;

    const auto byUid = [&](Value uid) -> const Element * {
        if (!uid)
            return nullptr;
        // This is a linear search; the first calendar with that UID wins.
        for (const Element *calendar : all) {
            if (valueOf(*calendar, "UID") == uid)
                return calendar;
        }
        return nullptr;
    };
    const Element *chosen = byUid(valueOf(root, "CalendarUID"));
    if (!chosen) {
        const auto base = std::find_if(all.begin(), all.end(), [](const Element *c) {
            return flag(valueOf(*c, "IsBaseCalendar"));
        });
        chosen = base != all.end() ? *base : all.front();
    }
    // This index counts every child of the list, not only Calendar elements, so it matches the
    // entries of m_file.calendars.
    m_file.projectCalendar = static_cast<std::uint32_t>(
        std::find(elements.begin(), elements.end(), chosen) - elements.begin());
    std::vector<const Element *> read;
    const Value baseUid = valueOf(*chosen, "BaseCalendarUID");
    // A base of "-1", a base that cannot be found, or a calendar that is its own base adds
    // nothing. Otherwise the base is read first, so the chosen calendar's weekdays override it.
    if (baseUid && *baseUid != "-1") {
        const Element *base = byUid(baseUid);
        if (base && base != chosen)
            read.push_back(base);
    }
    read.push_back(chosen);

    std::array<std::optional<bool>, 8> weekdays{}; // index 1 = Sunday .. 7 = Saturday
    for (const Element *calendar : read) {
        if (const Element *exceptions = calendar->child("Exceptions")) {
            // Room for all of them at once: a grown list would move every one it holds.
            std::size_t count = 0;
            for (const Element &element : exceptions->children())
                count += element.name() == "Exception" ? 1 : 0;
            m_exceptions.reserve(m_exceptions.size() + count);
            for (const Element &element : exceptions->children()) {
                if (element.name() != "Exception")
                    continue;
                CalendarException exception;
                const Element *period = element.child("TimePeriod");
                const Value from = period ? valueOf(*period, "FromDate") : std::nullopt;
                const Value to = period ? valueOf(*period, "ToDate") : std::nullopt;
                exception.from = dayOf(from);
                exception.to = dayOf(to);
                exception.working = flag(valueOf(element, "DayWorking"));
                exception.name = owned(valueOf(element, "Name"));
                exception.fromDateTime = owned(from);
                exception.toDateTime = owned(to);
                exception.enteredByOccurrences = owned(valueOf(element, "EnteredByOccurrences"));
                exception.occurrences = owned(valueOf(element, "Occurrences"));
                exception.type = owned(valueOf(element, "Type"));
                exception.period = owned(valueOf(element, "Period"));
                exception.daysOfWeek = owned(valueOf(element, "DaysOfWeek"));
                exception.monthItem = owned(valueOf(element, "MonthItem"));
                exception.monthPosition = owned(valueOf(element, "MonthPosition"));
                exception.month = owned(valueOf(element, "Month"));
                exception.monthDay = owned(valueOf(element, "MonthDay"));
                exception.workingTimes = workingTimes(element);
                addException(std::move(exception));
            }
        }
        if (const Element *weekDays = calendar->child("WeekDays")) {
            for (const Element &weekDay : weekDays->children()) {
                if (weekDay.name() != "WeekDay")
                    continue;
                // Day types 1 to 7 set a weekday, with the last setting winning. Type 0 is a dated
                // exception, and any other value is ignored.
                const int day = integerOr(valueOf(weekDay, "DayType"), -1);
                const bool working = flag(valueOf(weekDay, "DayWorking"));
                if (day >= 1 && day <= 7) {
                    weekdays[static_cast<std::size_t>(day)] = working;
                } else if (day == 0) {
                    // An exception written the old way, as a dated week day.
                    const Element *period = weekDay.child("TimePeriod");
                    const Value from = period ? valueOf(*period, "FromDate") : std::nullopt;
                    const Value to = period ? valueOf(*period, "ToDate") : std::nullopt;
                    CalendarException exception;
                    exception.from = dayOf(from);
                    exception.to = dayOf(to);
                    exception.fromDateTime = owned(from);
                    exception.toDateTime = owned(to);
                    exception.working = working;
                    exception.workingTimes = workingTimes(weekDay);
                    // An old-style exception needs both dates to be kept.
                    if (exception.from && exception.to)
                        addException(std::move(exception));
                }
            }
        }
        if (const Element *workWeeks = calendar->child("WorkWeeks")) {
            for (const Element &week : workWeeks->children())
                m_workWeeks += week.name() == "WorkWeek" ? 1 : 0;
        }
    }

    auto calendar = std::make_shared<ProjectCalendar>();
    for (int d = 1; d <= 7; ++d) {
        const auto &set = weekdays[static_cast<std::size_t>(d)];
        // A weekday that no calendar sets falls back to working on days 2 to 6. Entries are stored
        // one lower, so Sunday is 0.
        if (set ? *set : (d >= 2 && d <= 6))
            calendar->workDays.push_back(d - 1);
    }
    calendar->exceptions = std::move(m_exceptions);
    // The fallbacks apply only when the chosen calendar lacks a UID or a name.
    calendar->uid = std::string(valueOf(*chosen, "UID").value_or("1"));
    calendar->name = std::string(valueOf(*chosen, "Name").value_or("Standard"));
    m_project.calendar = std::move(calendar);
}

// Only single, dated exceptions apply: both dates present, the end not before the start when
// compared as strings, and type and period absent or "1".
bool appliesToScheduling(const CalendarException &e)
{
    if (!e.from || !e.to || *e.to < *e.from)
        return false;
    return (!e.type || *e.type == "1") && (!e.period || *e.period == "1");
}

// Each counter that is above zero adds one message. The calendar messages appear only when a
// calendar was read at all.
void Reader::buildWarnings()
{
    std::vector<std::string> &warnings = m_project.warnings;
    if (m_untitled > 0) {
        warnings.push_back(std::to_string(m_untitled) + (m_untitled == 1 ? " task" : " tasks")
                           + " had a blank name in the source file and were imported as \"Untitled "
                             "Task\". Search the project's task list to rename them.");
    }
    if (m_clamped > 0) {
        warnings.push_back(
            std::to_string(m_clamped) + (m_clamped == 1 ? " assignment" : " assignments")
            + " had over-allocated resources in the source (>100%); clamped to 100%.");
    }
    if (m_levelsClamped > 0) {
        warnings.push_back(std::to_string(m_levelsClamped)
                           + (m_levelsClamped == 1 ? " task" : " tasks") + " had an outline level"
                           + " outside 0 to " + std::to_string(kMaxOutlineLevel)
                           + " in the source; clamped to that range.");
    }
    if (m_repeatedUids > 0) {
        warnings.push_back(std::to_string(m_repeatedUids)
                           + (m_repeatedUids == 1 ? " task" : " tasks")
                           + " had the UID of an earlier task in the source file; links and "
                             "assignments to that UID go to the first task that has it.");
    }
    const ProjectCalendar *calendar = m_project.calendar.get();
    if (!calendar)
        return;
    const auto notApplied
        = std::count_if(calendar->exceptions.begin(), calendar->exceptions.end(),
                        [](const CalendarException &e) { return !appliesToScheduling(e); });
    if (notApplied > 0) {
        const bool one = notApplied == 1;
        warnings.push_back(
            std::to_string(notApplied) + " calendar exception" + (one ? "" : "s") + " repeat"
            + (one ? "s" : "")
            + " (yearly, monthly or on set weekdays), which the editor does not apply "
              "when it reschedules. "
            + (one ? "It is" : "They are") + " kept in the file when you save.");
    }
    if (m_workWeeks > 0) {
        warnings.push_back("The calendar has alternate work weeks, which the editor does not apply "
                           "and a save does not keep.");
    }
    if (calendar->workDays.empty()) {
        warnings.push_back("The calendar has no working weekdays, so the editor reschedules on "
                           "Monday to Friday instead.");
    }
}

// A depth-first search that returns the first element with the name, the given element included.
// Its recursion goes as deep as the document nests.
const Element *findRoot(const Element &element, std::string_view name)
{
    if (element.name() == name)
        return &element;
    for (const Element &child : element.children()) {
        if (const Element *found = findRoot(child, name))
            return found;
    }
    return nullptr;
}

// Adapts isUnsafe to the parser's callback; the parser asks it before expanding an internal entity
// into text.
bool unsafeEntityValue(std::string_view value)
{
    return isUnsafe(value);
}

} // namespace

Result<model::Project> readProject(std::shared_ptr<const std::string> text)
{
    xml::ParseOptions options;
    options.isUnsafeEntityValue = unsafeEntityValue;
    auto document = xml::Document::parse(*text, options);
    if (!document)
        return document.error();
    // The element may sit anywhere in the tree. The capitalised name is searched first, across the
    // whole tree.
    const Element *root = findRoot(document->root(), "Project");
    if (!root)
        root = findRoot(document->root(), "project");
    // With no such element, the result is an empty project read from a fixed literal, and it gets
    // no carry.
    if (!root) {
        // Read as an empty element: a project with nothing in it.
        const std::string_view nothing = "<Project/>";
        auto empty = xml::Document::parse(nothing);
        return Reader(nothing).read(empty->root(), 0);
    }

    // Where the root's end tag begins: the document's own root ends the text.
    const std::size_t rootBegin = root->sourceOffset();
    // The root of the document itself runs to the end of the text. A nested root runs only as far
    // as its own element.
    const std::size_t rootEnd = root == &document->root() ? xml::markupEnd(*text, text->size())
                                                          : xml::elementAt(*text, rootBegin).end;
    Reader reader(*text);
    Project project = reader.read(*root, xml::endTagAt(*text, rootBegin, rootEnd));

    SourceFile &file = reader.file();
    // Moving the shared pointer leaves the string in place, so the views taken while reading stay
    // valid.
    file.text = std::move(text);
    file.needsCleaning = document->hasIrregularReferences();
    file.entities = document->entities();
    auto carry = std::make_shared<Carry>();
    carry->file = std::make_shared<const SourceFile>(std::move(file));
    // The copy is taken before the carry is set, so the original does not refer to itself.
    carry->original = project;
    project.carry = std::move(carry);
    return project;
}

Result<model::Project> readProject(std::string &&text)
{
    // The string is moved into shared storage without a copy.
    return readProject(std::make_shared<const std::string>(std::move(text)));
}

Result<model::Project> readProject(std::string_view text)
{
    // The view's characters are copied into shared storage.
    return readProject(std::make_shared<const std::string>(text));
}

Result<model::Project> readProject(const char *text)
{
    // The text must be null-terminated, since its length is found by searching for the terminator.
    return readProject(std::string_view(text));
}

} // namespace vs::mspdi
