/*
 * Runs the compare command: loads two plan files, recomputes float and critical flags for each
 * with the same today, picks a matching method, compares them, and writes the result. Side a is
 * always the first positional file (the other version) and side b the second (this version). The
 * JSON helpers map the comparison result into ordered_json with a fixed key order and write absent
 * optionals as null. The text output is assembled from the analysis sentence and column functions.
 * The CSV, if requested, is written before anything goes to stdout, so a failed CSV write ends the
 * command with exit 1 and no output.
 */
#include "cli/cli.h"
#include "cli/command.h"

#include "analysis/compare.h"
#include "analysis/compare_text.h"
#include "schedule/reschedule.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <ostream>

namespace vs::cli {
namespace {

using nlohmann::ordered_json;

// A missing day becomes JSON null; otherwise it is the day's text form.
ordered_json dayJson(std::optional<schedule::Day> day)
{
    return day ? ordered_json(schedule::dayText(*day)) : ordered_json(nullptr);
}

// Any optional becomes its value, or null when empty, so each key is always present in the output.
template<typename T>
ordered_json optionalJson(const std::optional<T> &value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json linkJson(const analysis::LinkRef &link)
{
    return {{"predecessorUid", link.predecessorUid},
            {"name", optionalJson(link.name)},
            {"type", model::linkTypeName(link.type)}};
}

ordered_json constraintJson(const analysis::ConstraintSide &c)
{
    return {{"type", model::constraintTypeName(c.type)}, {"date", dayJson(c.date)}};
}

// Each change carries "field" plus only the keys that field uses. For example, a Duration change
// gives {"field": ..., "aHours": ..., "bHours": ...}. Keys starting with "a" are the other
// version's values and keys starting with "b" are this version's.
ordered_json fieldJson(const analysis::FieldChange &c)
{
    using analysis::ChangeField;
    ordered_json j = {{"field", analysis::changeFieldName(c.field)}};
    switch (c.field) {
    case ChangeField::Start:
    case ChangeField::Finish:
        j["a"] = dayJson(c.dates.a);
        j["b"] = dayJson(c.dates.b);
        j["workingDays"] = optionalJson(c.dates.workingDays);
        break;
    // Deadline uses the same keys as Start and Finish but has no workingDays.
    case ChangeField::Deadline:
        j["a"] = dayJson(c.dates.a);
        j["b"] = dayJson(c.dates.b);
        break;
    case ChangeField::Duration:
        j["aHours"] = c.aHours;
        j["bHours"] = c.bHours;
        break;
    case ChangeField::PercentComplete:
        j["a"] = c.aPercent;
        j["b"] = c.bPercent;
        break;
    case ChangeField::Name:
        j["a"] = c.aName;
        j["b"] = c.bName;
        break;
    case ChangeField::Outline:
        j["aParent"] = optionalJson(c.aParent);
        j["bParent"] = optionalJson(c.bParent);
        j["aParentName"] = optionalJson(c.aParentName);
        j["bParentName"] = optionalJson(c.bParentName);
        j["aLevel"] = c.aLevel;
        j["bLevel"] = c.bLevel;
        break;
    case ChangeField::Constraint:
        j["a"] = constraintJson(c.aConstraint);
        j["b"] = constraintJson(c.bConstraint);
        break;
    case ChangeField::Float:
        j["aMinutes"] = c.aMinutes;
        j["bMinutes"] = c.bMinutes;
        break;
    case ChangeField::Critical:
        j["a"] = c.aCritical;
        j["b"] = c.bCritical;
        break;
    // The braces scope the arrays declared in this case. Each of the three lists is written as []
    // when it is empty.
    case ChangeField::Links: {
        ordered_json added = ordered_json::array(), removed = ordered_json::array(),
                     lags = ordered_json::array();
        for (const auto &l : c.linksAdded)
            added.push_back(linkJson(l));
        for (const auto &l : c.linksRemoved)
            removed.push_back(linkJson(l));
        for (const auto &l : c.lagChanged)
            lags.push_back(
                {{"link", linkJson(l.link)}, {"aMinutes", l.aMinutes}, {"bMinutes", l.bMinutes}});
        j["added"] = added;
        j["removed"] = removed;
        j["lagChanged"] = lags;
        break;
    }
    case ChangeField::Assignments:
        j["added"] = c.resourcesAdded;
        j["removed"] = c.resourcesRemoved;
        break;
    }
    return j;
}

ordered_json versionJson(const analysis::VersionSummary &v)
{
    return {{"name", v.name},
            {"finish", dayJson(v.finish)},
            {"taskCount", v.taskCount},
            {"milestoneCount", v.milestoneCount},
            {"criticalCount", v.criticalCount},
            {"calendarName", v.calendarName}};
}

// Builds the full JSON result: ambiguous matches, one object per task change, counts, and the
// remaining summary fields.
ordered_json resultJson(const analysis::ComparisonResult &r)
{
    ordered_json ambiguous = ordered_json::array();
    for (const auto &t : r.matching.ambiguous)
        ambiguous.push_back({{"side", t.side}, {"uid", t.uid}, {"name", t.name}});
    ordered_json tasks = ordered_json::array();
    for (const auto &t : r.tasks) {
        ordered_json j;
        // A kind that is neither Changed nor Added is written as "removed".
        j["kind"] = t.kind == analysis::ChangeKind::Changed ? "changed"
                    : t.kind == analysis::ChangeKind::Added ? "added"
                                                            : "removed";
        j["uid"] = t.uid;
        // Only changed tasks carry aUid, changes, matchedBy and savedDatesDisagree; added and
        // removed rows have just kind, uid and name.
        if (t.kind == analysis::ChangeKind::Changed)
            j["aUid"] = optionalJson(t.aUid);
        j["name"] = t.name;
        if (t.kind == analysis::ChangeKind::Changed) {
            ordered_json changes = ordered_json::array();
            for (const auto &c : t.changes)
                changes.push_back(fieldJson(c));
            j["changes"] = changes;
            j["matchedBy"] = analysis::matchMethodName(t.matchedBy);
            ordered_json disagree = ordered_json::array();
            for (const auto &d : t.savedDatesDisagree)
                disagree.push_back(
                    {{"version", d.version}, {"reason", d.reason}, {"workingDays", d.workingDays}});
            j["savedDatesDisagree"] = disagree;
        }
        tasks.push_back(j);
    }
    const auto &c = r.counts;
    // Stays null when the result has no not-comparable part.
    ordered_json notComparable = nullptr;
    if (r.notComparable)
        notComparable = {{"fields", r.notComparable->fields},
                         {"sides", r.notComparable->sides},
                         {"missing", r.notComparable->missing}};
    return {
        {"a", versionJson(r.a)},
        {"b", versionJson(r.b)},
        {"matching",
         {{"method", analysis::matchMethodName(r.matching.method)},
          {"matched", r.matching.matched},
          {"unmatchedA", r.matching.unmatchedA},
          {"unmatchedB", r.matching.unmatchedB},
          {"ambiguous", ambiguous},
          {"matchRate", r.matching.matchRate},
          {"fallbackSuggested", r.matching.fallbackSuggested},
          {"activityIds", r.matching.activityIds}}},
        {"finish",
         {{"a", dayJson(r.finish.a)},
          {"b", dayJson(r.finish.b)},
          {"workingDays", optionalJson(r.finish.workingDays)},
          {"calendarDays", optionalJson(r.finish.calendarDays)},
          {"onDrivingPath", r.finish.onDrivingPath}}},
        {"criticalPath", {{"joined", r.joined}, {"left", r.left}}},
        {"counts",
         {{"added", c.added},
          {"removed", c.removed},
          {"datesMoved", c.datesMoved},
          {"durationChanged", c.durationChanged},
          {"linksChanged", c.linksChanged},
          {"progressChanged", c.progressChanged},
          {"constraintChanged", c.constraintChanged},
          {"renamed", c.renamed},
          {"movedInOutline", c.movedInOutline},
          {"floatChanged", c.floatChanged},
          {"criticalChanged", c.criticalChanged},
          {"assignmentsChanged", c.assignmentsChanged}}},
        {"tasks", tasks},
        {"calendarChanged", r.calendarChanged},
        {"notComparable", notComparable},
        {"notes", r.notes},
    };
}

// Prints the header sentences, then the changed, added and removed tasks in that order. Each group
// has a title and a count, and a group with no rows is skipped.
void printResult(std::ostream &out, const analysis::ComparisonResult &r, const std::string &other)
{
    out << analysis::compareTitle(other) << "\n" << analysis::finishSentence(r, other) << "\n";
    if (const auto path = analysis::pathSentence(r))
        out << *path << "\n";
    out << analysis::countsSentence(r) << "\n";
    for (const std::string &line : analysis::countsTooltipLines(r))
        out << "  " << line << "\n";
    if (const auto sentence = analysis::notComparableSentence(r, other))
        out << *sentence << "\n";
    out << analysis::matchLine(r, other).text << "\n";

    for (const auto kind : {analysis::ChangeKind::Changed, analysis::ChangeKind::Added,
                            analysis::ChangeKind::Removed}) {
        // Pointers into r.tasks, valid for as long as r is.
        std::vector<const analysis::TaskChange *> rows;
        for (const auto &t : r.tasks) {
            if (t.kind == kind)
                rows.push_back(&t);
        }
        if (rows.empty())
            continue;
        out << "\n" << analysis::changesGroupTitle(kind) << " " << rows.size() << "\n";
        // The columns are chosen from this group's rows, so each group may show different fields.
        const auto columns = analysis::changesColumns(r, rows);
        for (const analysis::TaskChange *row : rows) {
            out << "  " << analysis::changesCell(r, *row, analysis::ChangesColumn::Task, other)
                << " (" << row->uid << ")\n";
            for (const auto column : columns) {
                // Task and UniqueId are skipped because the row's heading line already shows the
                // name and uid.
                if (column == analysis::ChangesColumn::Task
                    || column == analysis::ChangesColumn::UniqueId)
                    continue;
                const std::string cell = analysis::changesCell(r, *row, column, other);
                // Empty cells are left out, so each row lists only the fields that actually have a
                // value.
                if (!cell.empty())
                    out << "    " << analysis::changesColumnTitle(column) << ": " << cell << "\n";
            }
        }
    }
}

// Both versions go through recomputeCritical, so float and critical flags come
// from each file's own dates, as when the app loads them.
model::Project loadForCompare(const std::string &path, schedule::Day today)
{
    return schedule::recomputeCritical(loadProject(path), today).project;
}

} // namespace

// positional[0] is the other version (side a) and positional[1] is this version (side b).
int runCompare(Context &context)
{
    const Arguments arguments
        = parseArguments(context, 2, {"--json"}, {"--match", "--csv", "--today"});
    // Parsed before either file is loaded, so a bad --today fails without reading anything.
    const schedule::Day today = todayFrom(arguments);
    const std::string &otherPath = arguments.positional[0];
    const std::string &thisPath = arguments.positional[1];
    const model::Project a = loadForCompare(otherPath, today);
    const model::Project b = loadForCompare(thisPath, today);

    // The default method is chosen from both projects; --match, when given, overrides it.
    analysis::MatchMethod method = analysis::initialMatchMethod(a, b);
    if (const auto match = arguments.option("--match")) {
        // "outline" is mapped here to OutlinePathAndName; any other name goes through
        // matchMethodFromName.
        if (*match == "outline")
            method = analysis::MatchMethod::OutlinePathAndName;
        else if (const auto m = analysis::matchMethodFromName(*match))
            method = *m;
        else
            throw UsageError("--match takes uid, activityId or outline");
    }
    // Local Project XML files carry every field.
    const analysis::ComparisonResult result = analysis::compareVersions(a, b, method);
    // Only the other file's name appears in the sentences and the CSV, so "/plans/v1.xml" becomes
    // "v1.xml".
    const std::string otherName = std::filesystem::path(otherPath).filename().string();

    if (const auto csv = arguments.option("--csv"))
        writeFileAtomically(*csv, analysis::changesCsv(result, otherName));
    // --json replaces the text output rather than adding to it; the JSON is indented by two
    // spaces.
    if (arguments.has("--json"))
        context.out << resultJson(result).dump(2) << "\n";
    else
        printResult(context.out, result, otherName);
    return kExitOk;
}

} // namespace vs::cli
