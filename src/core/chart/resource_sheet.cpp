/*
 * Builds the resource sheet's display rows from a project's resources and the chart's tasks, and
 * turns typed cell text back into resource patches. buildResourceSheet first tallies, per resource
 * uid, how many chart tasks list it and their earliest start and latest due day, then formats each
 * resource's units, rates and costs. Rates are held per hour: fromHourly shows them in the unit
 * their format code picks, and resourceEntry turns typed amounts back with toHourly. Both
 * directions use the day length in minutes, so a per-day rate reads back the same only when the
 * same minutesPerDay is passed each way.
 */
#include "chart/resource_sheet.h"

#include "analysis/wording.h"
#include "model/dates.h"
#include "model/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace vs::chart {
namespace {

// Refusals go back as the string alternative of ResourceEntry, so the cell shows the sentence and
// sends no patch.
constexpr std::string_view kRateRefusal = "A rate is an amount, 0 or more.";
// The 60000 bound applies to the typed percentage before it is divided by 100, so a stored max
// units value is at most 600.
constexpr std::string_view kMaxUnitsRefusal = "Max units are a percentage from 0 to 60000.";

using model::trimmed;

// Used to strip a typed "%" or rate suffix before the number is read; an empty tail always
// matches.
bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// An optional minus, digits with an optional fraction; one comma between
// digits reads as a decimal point.
std::optional<double> number(std::string_view text)
{
    // The text is copied because the comma may be rewritten in place before strtod reads it.
    std::string plain(text);
    // The comma becomes a point only when it is the sole comma, no point is present and a
    // character stands on each side: "1,5" reads as 1.5, while "1,000.5" and ",5" keep their
    // commas and the loop below refuses them.
    const auto comma = plain.find(',');
    if (comma != std::string::npos && plain.find('.') == std::string::npos
        && plain.find(',', comma + 1) == std::string::npos && comma > 0 && comma + 1 < plain.size())
        plain[comma] = '.';
    // A leading minus is passed over by starting the scan at index 1; a lone "-" or "." has no
    // digits and gives none.
    std::size_t at = plain.empty() || plain[0] != '-' ? 0 : 1;
    bool digits = false;
    bool point = false;
    for (; at < plain.size(); ++at) {
        const char c = plain[at];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (!digits)
        return std::nullopt;
    // The scan has already proven the form, so strtod reads the whole text; "5." reads as 5 and
    // ".5" as 0.5.
    return std::strtod(plain.c_str(), nullptr);
}

} // namespace

RateUnit rateUnit(std::optional<int> format)
{
    // The file's rate-format codes: 1 per minute, 3 per day; hours otherwise.
    if (format == 1)
        return RateUnit::Minute;
    if (format == 3)
        return RateUnit::Day;
    return RateUnit::Hour;
}

std::string_view rateSuffix(RateUnit unit)
{
    switch (unit) {
    case RateUnit::Minute: return "/min";
    case RateUnit::Day: return "/day";
    case RateUnit::Hour: break;
    }
    // Hour breaks out of the switch, so the return after it also covers any value outside the
    // enum.
    return "/hr";
}

// A per-day rate multiplies the hourly one by the hours in a working day: 10 per hour at 480
// minutes per day shows as 10 * 480 / 60 = 80/day; per minute divides by 60.
double fromHourly(double hourly, RateUnit unit, int minutesPerDay)
{
    switch (unit) {
    case RateUnit::Minute: return hourly / 60;
    case RateUnit::Day: return hourly * minutesPerDay / 60;
    case RateUnit::Hour: break;
    }
    return hourly;
}

double toHourly(double amount, RateUnit unit, int minutesPerDay)
{
    switch (unit) {
    case RateUnit::Minute: return amount * 60;
    // The inverse of the per-day case above, 80 * 60 / 480 = 10 per hour; a day length of 0 or
    // less keeps the amount unchanged instead of dividing by zero.
    case RateUnit::Day: return minutesPerDay > 0 ? amount * 60 / minutesPerDay : amount;
    case RateUnit::Hour: break;
    }
    return amount;
}

std::string plainAmount(double amount, int decimals)
{
    // Rounds half up at the given decimals before printing: 0.125 with 2 decimals scales to 12.5,
    // floors 12.5 + 0.5 to 13 and prints 0.13.
    const double scale = std::pow(10.0, decimals);
    double rounded = std::floor(amount * scale + 0.5) / scale;
    // A negative amount that rounds to zero leaves -0.0, which compares equal to 0, so this stores
    // a positive zero in its place.
    if (rounded == 0)
        rounded = 0; // no "-0"
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded);
    std::string text(buffer);
    // The trim only runs when a point was printed, which %.*f omits when decimals is 0, so the
    // zeros of a whole number such as 400 are kept.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

ResourceSheet buildResourceSheet(const model::Project &project, const ChartModel &model)
{
    // The project's day length drives every per-day rate and overtime amount shown below.
    const int minutesPerDay = model::dayLengthMinutes(project);
    // Per resource uid: how many chart tasks list it, and the earliest start and latest due day
    // among them; a task without dates still adds to the count.
    struct Span
    {
        int count = 0;
        std::optional<schedule::Day> start;
        std::optional<schedule::Day> finish;
    };
    std::unordered_map<std::string_view, Span> spans;
    for (const ChartTask &task : model.tasks) {
        for (const std::string_view uid : task.resourceUids) {
            Span &span = spans[uid];
            // A resource listed twice on one task is counted twice.
            ++span.count;
            if (task.startDate && (!span.start || *task.startDate < *span.start))
                span.start = task.startDate;
            if (task.dueDate && (!span.finish || *task.dueDate > *span.finish))
                span.finish = task.dueDate;
        }
    }

    ResourceSheet sheet;
    sheet.rows.reserve(project.resources.size());
    int position = 0;
    for (const model::ResourcePtr &resource : project.resources) {
        ResourceRow row;
        row.resource = resource;
        row.position = ++position;
        // Any type other than "material" or "cost", an empty one included, makes a work resource.
        row.material = resource->type == "material";
        row.cost = resource->type == "cost";
        row.work = !row.material && !row.cost;
        row.typeLabel = row.material ? "Material" : row.cost ? "Cost" : "Work";
        // Max units are stored as a fraction, so 1.5 shows as "150%" once plainAmount drops the
        // ".00".
        if (row.work && resource->maxUnits)
            row.maxUnits = plainAmount(*resource->maxUnits * 100, 2) + "%";
        // Cost resources show no standard rate; a material rate is a plain amount with no time
        // suffix, while a work rate is converted out of its hourly form into its format's unit.
        if (!row.cost && resource->standardRate) {
            if (row.material) {
                row.standardRate = plainAmount(*resource->standardRate, 4);
            } else {
                const RateUnit unit = rateUnit(resource->standardRateFormat);
                row.standardRate
                    = plainAmount(fromHourly(*resource->standardRate, unit, minutesPerDay), 4);
                row.standardRate += rateSuffix(unit);
            }
        }
        if (resource->overtimeRate) {
            const RateUnit unit = rateUnit(resource->overtimeRateFormat);
            row.overtimeAmount = fromHourly(*resource->overtimeRate, unit, minutesPerDay);
            row.overtimeSuffix = rateSuffix(unit);
            // Any resource with an overtime rate turns the sheet's overtime column on; a cost per
            // use does the same for its column.
            sheet.showOvertime = true;
        }
        if (resource->costPerUse) {
            row.costPerUse = resource->costPerUse;
            sheet.showCostPerUse = true;
        }
        // A resource no chart task lists keeps a task count of 0 and no start or finish.
        if (const auto span = spans.find(resource->uid); span != spans.end()) {
            row.taskCount = span->second.count;
            row.start = span->second.start;
            row.finish = span->second.finish;
        }
        sheet.rows.push_back(std::move(row));
    }
    return sheet;
}

std::string tasksButtonLabel(int count, std::string_view name)
{
    return "Show the " + analysis::counted(count, "task", "tasks") + " for " + std::string(name)
           + " on the Gantt";
}

std::string resourceCountLabel(std::size_t count)
{
    return analysis::counted(double(count), "resource", "resources");
}

ResourceEntry resourceEntry(const ResourceRow &row,
                            ResourceField field,
                            std::string_view typed,
                            int minutesPerDay)
{
    // Surrounding whitespace is dropped before every check, so text of only spaces counts as
    // empty: a refused name, or a cleared max units or rate.
    const std::string_view text = trimmed(typed);
    edit::ResourcePatch patch;
    switch (field) {
    case ResourceField::Name:
        if (text.empty())
            return std::string("A resource needs a name.");
        patch.name = std::string(text);
        break;
    case ResourceField::Type:
        // The labels must match exactly, case included; the patch carries the lower-case type that
        // buildResourceSheet compares against.
        if (text == "Work")
            patch.kind = "work";
        else if (text == "Material")
            patch.kind = "material";
        else if (text == "Cost")
            patch.kind = "cost";
        else
            return std::string("Choose Work, Material or Cost.");
        break;
    // Free-text fields take the trimmed text as it is, an empty one included.
    case ResourceField::MaterialLabel: patch.materialLabel = std::string(text); break;
    case ResourceField::Initials: patch.initials = std::string(text); break;
    case ResourceField::Group: patch.group = std::string(text); break;
    case ResourceField::Email: patch.email = std::string(text); break;
    case ResourceField::MaxUnits: {
        if (text.empty()) {
            patch.maxUnits = std::optional<double>();
            break;
        }
        std::string_view digits = text;
        // The "%" is optional, so "150%", "150 %" and "150" all store 1.5.
        if (endsWith(digits, "%"))
            digits = trimmed(digits.substr(0, digits.size() - 1));
        const std::optional<double> percent = number(digits);
        if (!percent || *percent < 0 || *percent > 60000)
            return std::string(kMaxUnitsRefusal);
        patch.maxUnits = *percent / 100;
        break;
    }
    case ResourceField::StandardRate: {
        if (text.empty()) {
            patch.standardRate = std::optional<double>();
            break;
        }
        const RateUnit unit = rateUnit(row.resource->standardRateFormat);
        // Every known suffix is stripped, not just the row's own, and the amount is read in the
        // unit of the row's rate format whichever suffix was typed.
        std::string_view digits = text;
        for (const std::string_view suffix : {"/min", "/hr", "/day"})
            if (endsWith(digits, suffix))
                digits = trimmed(digits.substr(0, digits.size() - suffix.size()));
        const std::optional<double> amount = number(digits);
        if (!amount || *amount < 0)
            return std::string(kRateRefusal);
        // A material rate is stored as typed; a work or cost rate goes back to per hour, so 80 on
        // a per-day format at 480 minutes per day stores 10.
        patch.standardRate = row.material ? *amount : toHourly(*amount, unit, minutesPerDay);
        break;
    }
    }
    return patch;
}

} // namespace vs::chart
