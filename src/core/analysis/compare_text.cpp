/*
 * Turns a ComparisonResult from compareVersions into the words the compare bar, the Changes view
 * and the changes CSV show. Throughout, "a" is the other version and is named by the caller's
 * otherName, while "b" is this version. Days, durations, floats and lags are all shown in days
 * using b's minutesPerDay, for both sides. kFieldColumns links view columns to change fields:
 * changesColumns uses it to decide which columns appear, and changesCell uses it to fill them.
 * changesColumns calls changesRowNotes to decide whether a Notes column exists. changesCsv writes
 * a fixed set of columns with one row per TaskChange, in result order, and may add a final "Not
 * compared" row.
 */
#include "analysis/compare_text.h"

#include "model/csv.h"

#include "analysis/explain_text.h"
#include "analysis/wording.h"
#include "schedule/calendar.h"

#include <algorithm>
#include <cstdlib>

namespace vs::analysis {

namespace {

// Upper-cases only an ASCII lower-case first letter, so "constraints" becomes "Constraints". Any
// other first character, and an empty string, come back unchanged.
std::string capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// onDrivingPath holds uids from this version, so callers must not pass a removed row's uid, which
// belongs to the other version.
bool onPath(const ComparisonResult &result, const std::string &uid)
{
    const auto &path = result.finish.onDrivingPath;
    return std::find(path.begin(), path.end(), uid) != path.end();
}

// Turns a ReadFields word from kReadFieldOrder into the phrase used inside a sentence. Words with
// no special case are already readable and are returned as they are.
std::string readFieldWord(const std::string &word)
{
    if (word == "actualStarts")
        return "actual starts";
    if (word == "statusDate")
        return "the status date";
    if (word == "activityIds")
        return "activity IDs";
    return word; // constraints, deadlines, baselines
}

// Maps a NotComparable field word to the plural phrase used in notComparableSentence. For example,
// "constraint" becomes "constraints". "float" needs no change and falls through.
std::string comparedFieldWord(const std::string &field)
{
    if (field == "constraint")
        return "constraints";
    if (field == "deadline")
        return "deadlines";
    if (field == "critical")
        return "the critical path";
    return field; // float
}

// Rounds to two decimals before formatting, so 1.236 days becomes 123.6 hundredths, which rounds
// half up to 124, giving 1.24 before the "d" suffix is added.
std::string daysText(double days)
{
    return numberText(static_cast<double>(schedule::roundHalfUp(days * 100)) / 100) + "d";
}

// A predecessor that is not a task has no name, so it is shown by its uid as "Task <uid>".
std::string linkName(const LinkRef &link)
{
    return link.name ? *link.name : "Task " + link.predecessorUid;
}

std::string linkText(const LinkRef &link)
{
    return linkName(link) + " (" + std::string(model::linkTypeName(link.type)) + ")";
}

std::string join(const std::vector<std::string> &parts, std::string_view separator)
{
    std::string out;
    for (const std::string &p : parts) {
        if (!out.empty())
            out += separator;
        out += p;
    }
    return out;
}

// With no parent uid the task sits at the top level. A parent that has a uid but a missing or
// blank name falls back to "Task <uid>".
std::string parentText(const std::optional<std::string> &uid,
                       const std::optional<std::string> &name)
{
    if (!uid)
        return "Top level";
    return name && !name->empty() ? *name : "Task " + *uid;
}

// Any reason other than "later" gets the "earlier" wording, so only "later" and "earlier" are
// expected here.
std::string disagreementText(const Disagreement &d, std::string_view who)
{
    return std::string(who) + ": saved start "
           + counted(static_cast<double>(d.workingDays), "working day", "working days")
           + (d.reason == "later" ? " later than its links need" : " earlier than its links allow");
}

} // namespace

std::string twoDecimals(double value)
{
    const std::int64_t cents = schedule::roundHalfUp(value * 100);
    const std::int64_t whole = std::llabs(cents);
    std::string fraction = std::to_string(whole % 100);
    if (fraction.size() < 2)
        fraction.insert(0, "0");
    return (cents < 0 ? "-" : "") + std::to_string(whole / 100) + "." + fraction;
}

// ---- compare bar ----

std::string compareTitle(std::string_view otherName)
{
    return "Comparing with " + std::string(otherName) + ".";
}

// Any missing date or day count gives the "could not be compared" sentence. The direction comes
// from the signed working-day count. The calendar count is used only as a distance.
std::string finishSentence(const ComparisonResult &result, std::string_view otherName)
{
    const std::string name(otherName);
    const auto &f = result.finish;
    if (!f.a || !f.b || !f.workingDays || !f.calendarDays)
        return "The finish could not be compared with " + name + ".";
    const std::int64_t working = *f.workingDays;
    const std::int64_t calendar = std::llabs(*f.calendarDays);
    // Both versions can finish on the same working day while their dates still differ in calendar
    // days. In that case the calendar gap is reported on its own.
    if (working == 0) {
        if (calendar == 0)
            return "Finishes on the same day as " + name + ".";
        return "Finishes on the same working day as " + name + ", "
               + counted(static_cast<double>(calendar), "calendar day", "calendar days")
               + " apart.";
    }
    // Example: working 3 and calendar days -5. n is 3 and calendar is 5, so the result reads "3
    // working days later", followed by the 5 calendar days in brackets. The brackets are left out
    // when the two counts are equal.
    const std::int64_t n = std::llabs(working);
    std::string text = "Finishes " + counted(static_cast<double>(n), "working day", "working days")
                       + (working > 0 ? " later" : " earlier") + " than " + name;
    if (calendar != n)
        text
            += " (" + counted(static_cast<double>(calendar), "calendar day", "calendar days") + ")";
    return text + ".";
}

std::optional<std::string> pathSentence(const ComparisonResult &result)
{
    // Returns none when no task on the path moved, so the caller can leave the sentence out
    // entirely.
    const std::size_t n = result.finish.onDrivingPath.size();
    if (n == 0)
        return std::nullopt;
    if (n == 1)
        return "1 task on the path to the finish moved or is new.";
    return std::to_string(n) + " tasks on the path to the finish moved or are new.";
}

// Lists changed, then added, then removed, and skips any count that is zero. If all three are
// zero, a single fixed sentence is returned instead.
std::string countsSentence(const ComparisonResult &result)
{
    const auto &c = result.counts;
    std::vector<std::string> parts;
    if (c.changed)
        parts.push_back(std::to_string(c.changed) + " changed");
    if (c.added)
        parts.push_back(std::to_string(c.added) + " added");
    if (c.removed)
        parts.push_back(std::to_string(c.removed) + " removed");
    if (parts.empty())
        return "No task changed.";
    return join(parts, ", ") + ".";
}

// Each line pairs a count with its singular and plural wording. Lines come out in this table's
// order, zero counts are skipped, and the result's notes are added after them.
std::vector<std::string> countsTooltipLines(const ComparisonResult &result)
{
    const auto &c = result.counts;
    const std::pair<std::size_t, std::pair<const char *, const char *>> lines[] = {
        {c.datesMoved, {"task with moved dates", "tasks with moved dates"}},
        {c.durationChanged, {"duration changed", "durations changed"}},
        {c.linksChanged, {"task with changed links", "tasks with changed links"}},
        {c.constraintChanged,
         {"constraint or deadline changed", "constraints or deadlines changed"}},
        {c.renamed, {"task renamed", "tasks renamed"}},
        {c.movedInOutline, {"task moved in the outline", "tasks moved in the outline"}},
        {c.assignmentsChanged, {"task with changed resources", "tasks with changed resources"}},
        {c.floatChanged, {"task with changed float", "tasks with changed float"}},
        {c.joinedCritical, {"task joined the critical path", "tasks joined the critical path"}},
        {c.leftCritical, {"task left the critical path", "tasks left the critical path"}},
        {c.progressChanged, {"task with changed progress", "tasks with changed progress"}},
    };
    std::vector<std::string> out;
    for (const auto &[n, words] : lines) {
        if (n)
            out.push_back(counted(static_cast<double>(n), words.first, words.second));
    }
    out.insert(out.end(), result.notes.begin(), result.notes.end());
    return out;
}

// Returns none when every field could be compared. Otherwise it names the fields that were skipped
// and which side lacks which read fields.
std::optional<std::string> notComparableSentence(const ComparisonResult &result,
                                                 std::string_view otherName)
{
    if (!result.notComparable)
        return std::nullopt;
    const NotComparable &nc = *result.notComparable;
    std::vector<std::string> fields, missing;
    for (const std::string &f : nc.fields)
        fields.push_back(comparedFieldWord(f));
    for (const std::string &w : nc.missing)
        missing.push_back(readFieldWord(w));
    std::string reason;
    // When two sides are listed, both versions lack the fields. A single "a" means the other
    // version lacks them. Any other case, including an empty list, is worded as this version
    // lacking them.
    if (nc.sides.size() == 2)
        reason = "neither version carries ";
    else if (!nc.sides.empty() && nc.sides[0] == "a")
        reason = std::string(otherName) + " does not carry ";
    else
        reason = "this version does not carry ";
    return capitalised(joinNames(fields)) + " were not compared, because " + reason
           + joinNames(missing) + ". Export both versions the same way to compare them.";
}

MatchLine matchLine(const ComparisonResult &result, std::string_view otherName)
{
    const auto &m = result.matching;
    // From the counts, so a rate such as 28.5 % rounds as written rather than as stored.
    const std::size_t larger = std::max(result.a.taskCount, result.b.taskCount);
    // Example: 57 matched out of a larger count of 200 gives 5700 / 200 = 28.5, which rounds half
    // up to 29. If both versions have no tasks, the rate is 100 and no division happens.
    const std::int64_t percent
        = larger == 0 ? 100
                      : schedule::divideRoundHalfUp(static_cast<std::int64_t>(m.matched) * 100,
                                                    static_cast<std::int64_t>(larger));
    const std::string rate = std::to_string(percent) + "%";
    MatchLine line;
    // When a fallback is suggested, the line becomes a warning and offers outline-and-name
    // matching. It names the shared identity of the current method: an activity ID, or a task ID
    // for any other method.
    if (m.fallbackSuggested) {
        line.text = "Only " + rate + " of tasks share "
                    + (m.method == MatchMethod::ActivityId ? "an activity ID" : "a task ID")
                    + " with " + std::string(otherName) + ", so these counts are not reliable.";
        line.warning = true;
        line.button = "Match by outline and name";
        line.buttonMethod = MatchMethod::OutlinePathAndName;
        return line;
    }
    line.text = rate + " matched by "
                + (m.method == MatchMethod::Uid          ? "task ID"
                   : m.method == MatchMethod::ActivityId ? "activity ID"
                                                         : "outline and name");
    // Only outline matching offers a way back. The button switches to activity IDs when the
    // versions carry them, and to task IDs otherwise.
    if (m.method == MatchMethod::OutlinePathAndName) {
        line.button = m.activityIds ? "Match by activity ID" : "Match by task ID";
        line.buttonMethod = m.activityIds ? MatchMethod::ActivityId : MatchMethod::Uid;
    }
    return line;
}

std::optional<std::string>
healthLine(std::optional<int> aScore, std::optional<int> bScore, std::string_view otherName)
{
    // Both scores are needed, so a missing score on either side means no line at all.
    if (!aScore || !bScore)
        return std::nullopt;
    const std::string name(otherName);
    if (*aScore == *bScore)
        return "Health " + std::to_string(*bScore) + ", the same as " + name + ".";
    // Example: the other version has 70 and this one has 75. The gap is 5 points and the wording
    // is "higher", followed by the other version's 70 in brackets.
    const int n = std::abs(*bScore - *aScore);
    return "Health " + std::to_string(*bScore) + ", " + counted(n, "point", "points")
           + (*bScore > *aScore ? " higher" : " lower") + " than " + name + " ("
           + std::to_string(*aScore) + ").";
}

// ---- Changes view ----

std::string changesCountLabel(std::size_t n)
{
    return counted(static_cast<double>(n), "change", "changes");
}

std::string noChangesSentence(const ComparisonResult &result, std::string_view otherName)
{
    // When some fields were skipped, the sentence limits itself to the fields that could be
    // compared, so it does not claim that nothing changed at all.
    return "No task changed between this version and " + std::string(otherName)
           + (result.notComparable ? ", in the fields that could be compared" : "") + ".";
}

std::vector<std::string> changesHead(const ComparisonResult &result, std::string_view otherName)
{
    std::vector<std::string> head;
    const auto &f = result.finish;
    // The finish sentence is added only when both finishes exist and differ. This version's date
    // comes first.
    if (f.a && f.b && *f.a != *f.b)
        head.push_back("This version finishes on " + longDate(*f.b) + ", " + std::string(otherName)
                       + " on " + longDate(*f.a) + ".");
    // Names at most five driving-path tasks, looking each one up among non-removed rows. Removed
    // rows carry the other version's uid and could collide with a uid from this version. Example:
    // 8 path tasks gives five names followed by ", and 3 more".
    if (!f.onDrivingPath.empty()) {
        std::vector<std::string> names;
        for (const std::string &uid : f.onDrivingPath) {
            if (names.size() == 5)
                break;
            const auto it
                = std::find_if(result.tasks.begin(), result.tasks.end(), [&](const TaskChange &c) {
                      return c.kind != ChangeKind::Removed && c.uid == uid;
                  });
            names.push_back(it != result.tasks.end() && !it->name.empty() ? it->name
                                                                          : "Task " + uid);
        }
        std::string text = "On the path to the finish: " + join(names, ", ");
        if (f.onDrivingPath.size() > 5)
            text += ", and " + std::to_string(f.onDrivingPath.size() - 5) + " more";
        head.push_back(text + ".");
    }
    if (auto sentence = notComparableSentence(result, otherName))
        head.push_back(std::move(*sentence));
    head.insert(head.end(), result.notes.begin(), result.notes.end());
    return head;
}

// The switch covers every category. The final return only applies to a value outside the enum.
bool inCategory(const TaskChange &c, ChangeCategory category)
{
    switch (category) {
    case ChangeCategory::All: return true;
    case ChangeCategory::DatesMoved: return c.has(ChangeField::Start) || c.has(ChangeField::Finish);
    case ChangeCategory::Duration: return c.has(ChangeField::Duration);
    case ChangeCategory::Links: return c.has(ChangeField::Links);
    case ChangeCategory::ConstraintOrDeadline:
        return c.has(ChangeField::Constraint) || c.has(ChangeField::Deadline);
    case ChangeCategory::Renamed: return c.has(ChangeField::Name);
    case ChangeCategory::MovedInOutline: return c.has(ChangeField::Outline);
    case ChangeCategory::Resources: return c.has(ChangeField::Assignments);
    case ChangeCategory::Float: return c.has(ChangeField::Float);
    case ChangeCategory::Critical: return c.has(ChangeField::Critical);
    case ChangeCategory::Progress: return c.has(ChangeField::PercentComplete);
    case ChangeCategory::Added: return c.kind == ChangeKind::Added;
    case ChangeCategory::Removed: return c.kind == ChangeKind::Removed;
    }
    return false;
}

// The "All changes" chip always comes first and counts every row. The other chips follow in the
// table's fixed order and appear only when their count is non-zero.
std::vector<ChangeChip> changesChips(const ComparisonResult &result)
{
    const auto &c = result.counts;
    std::vector<ChangeChip> chips = {{ChangeCategory::All, "All changes", result.tasks.size()}};
    const ChangeChip categories[] = {
        {ChangeCategory::DatesMoved, "Dates moved", c.datesMoved},
        {ChangeCategory::Duration, "Duration", c.durationChanged},
        {ChangeCategory::Links, "Links", c.linksChanged},
        {ChangeCategory::ConstraintOrDeadline, "Constraint or deadline", c.constraintChanged},
        {ChangeCategory::Renamed, "Renamed", c.renamed},
        {ChangeCategory::MovedInOutline, "Moved in the outline", c.movedInOutline},
        {ChangeCategory::Resources, "Resources", c.assignmentsChanged},
        {ChangeCategory::Float, "Float", c.floatChanged},
        {ChangeCategory::Critical, "Critical", c.criticalChanged},
        {ChangeCategory::Progress, "Progress", c.progressChanged},
        {ChangeCategory::Added, "Added", c.added},
        {ChangeCategory::Removed, "Removed", c.removed},
    };
    for (const ChangeChip &chip : categories) {
        if (chip.count)
            chips.push_back(chip);
    }
    return chips;
}

std::string_view changesColumnTitle(ChangesColumn column)
{
    switch (column) {
    case ChangesColumn::Task: return "Task";
    case ChangesColumn::UniqueId: return "Unique ID";
    case ChangesColumn::Start: return "Start";
    case ChangesColumn::Finish: return "Finish";
    case ChangesColumn::Duration: return "Duration";
    case ChangesColumn::Predecessors: return "Predecessors";
    case ChangesColumn::Constraint: return "Constraint";
    case ChangesColumn::Deadline: return "Deadline";
    case ChangesColumn::PreviousName: return "Previous name";
    case ChangesColumn::SummaryTask: return "Summary task";
    case ChangesColumn::Resources: return "Resources";
    case ChangesColumn::TotalFloat: return "Total float";
    case ChangesColumn::Critical: return "Critical";
    case ChangesColumn::PercentComplete: return "% complete";
    case ChangesColumn::Notes: return "Notes";
    }
    return "";
}

namespace {

// Sets the order of the field columns in the view and maps each column to the change field it
// shows. changesColumns and changesCell both read it.
constexpr std::pair<ChangesColumn, ChangeField> kFieldColumns[] = {
    {ChangesColumn::Start, ChangeField::Start},
    {ChangesColumn::Finish, ChangeField::Finish},
    {ChangesColumn::Duration, ChangeField::Duration},
    {ChangesColumn::Predecessors, ChangeField::Links},
    {ChangesColumn::Constraint, ChangeField::Constraint},
    {ChangesColumn::Deadline, ChangeField::Deadline},
    {ChangesColumn::PreviousName, ChangeField::Name},
    {ChangesColumn::SummaryTask, ChangeField::Outline},
    {ChangesColumn::Resources, ChangeField::Assignments},
    {ChangesColumn::TotalFloat, ChangeField::Float},
    {ChangesColumn::Critical, ChangeField::Critical},
    {ChangesColumn::PercentComplete, ChangeField::PercentComplete},
};

std::string dayCell(std::optional<Day> day)
{
    return day ? longDate(*day) : "None";
}

std::string constraintCell(const ConstraintSide &c)
{
    std::string text(constraintLabel(c.type));
    if (c.date)
        text += " " + longDate(*c.date);
    return text;
}

} // namespace

// Task and Unique ID always come first. A field column is added when at least one of the given
// rows has that field. Notes is added when any row would produce a note. An empty other-name is
// enough for that check, because only whether the notes are empty matters.
std::vector<ChangesColumn> changesColumns(const ComparisonResult &result,
                                          const std::vector<const TaskChange *> &rows)
{
    std::vector<ChangesColumn> columns = {ChangesColumn::Task, ChangesColumn::UniqueId};
    for (const auto &[column, field] : kFieldColumns) {
        if (std::any_of(rows.begin(), rows.end(),
                        [field = field](const TaskChange *r) { return r->has(field); }))
            columns.push_back(column);
    }
    if (std::any_of(rows.begin(), rows.end(),
                    [&](const TaskChange *r) { return !changesRowNotes(result, *r, "").empty(); }))
        columns.push_back(ChangesColumn::Notes);
    return columns;
}

std::string changesGroupTitle(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Changed: return "Changed";
    case ChangeKind::Added: return "Added";
    case ChangeKind::Removed: return "Removed";
    }
    return "";
}

std::string changesTaskTooltip(const TaskChange &row, std::string_view otherName)
{
    if (row.kind == ChangeKind::Added)
        return std::string(otherName) + " does not have this task";
    if (row.kind == ChangeKind::Removed)
        return "This version no longer has this task";
    return "";
}

// Removed rows never get the path note, because their uid belongs to the other version. The
// outline-match note appears only on changed rows. Each saved-date disagreement is attributed to
// this version for "b" and to the other version otherwise.
std::vector<std::string>
changesRowNotes(const ComparisonResult &result, const TaskChange &row, std::string_view otherName)
{
    std::vector<std::string> notes;
    if (row.kind != ChangeKind::Removed && onPath(result, row.uid))
        notes.push_back("On the path to the finish");
    if (row.kind == ChangeKind::Changed && row.matchedBy == MatchMethod::OutlinePathAndName)
        notes.push_back("Matched by outline and name");
    for (const Disagreement &d : row.savedDatesDisagree)
        notes.push_back(disagreementText(d, d.version == "b" ? "This version" : otherName));
    return notes;
}

std::string changesCell(const ComparisonResult &result,
                        const TaskChange &row,
                        ChangesColumn column,
                        std::string_view otherName)
{
    // b's minutes per day convert both sides' durations, floats and lags into days, so the two
    // sides are always on the same scale.
    const double minutesPerDay = result.b.minutesPerDay;
    // Finds the FieldChange behind a field column through kFieldColumns. Task, Unique ID and Notes
    // have no entry there and are handled before this lookup.
    const auto field = [&]() -> const FieldChange * {
        for (const auto &[col, f] : kFieldColumns) {
            if (col == column)
                return row.change(f);
        }
        return nullptr;
    };
    if (column == ChangesColumn::Task)
        return row.name.empty() ? "Task " + row.uid : row.name;
    if (column == ChangesColumn::UniqueId)
        return row.uid;
    if (column == ChangesColumn::Notes)
        return join(changesRowNotes(result, row, otherName), "; ");
    const FieldChange *c = field();
    // A row without this column's field shows an empty cell.
    if (!c)
        return "";
    switch (column) {
    case ChangesColumn::Start:
    case ChangesColumn::Finish: {
        std::string text = dayCell(c->dates.a) + " → " + dayCell(c->dates.b);
        // Example: a move of +3 working days adds "(+3d)", and -2 adds "(-2d)" because to_string
        // already writes the minus sign. A move of zero, or a missing count, adds nothing.
        if (c->dates.workingDays && *c->dates.workingDays != 0)
            text += " (" + std::string(*c->dates.workingDays > 0 ? "+" : "")
                    + std::to_string(*c->dates.workingDays) + "d)";
        return text;
    }
    case ChangesColumn::Deadline: return dayCell(c->dates.a) + " → " + dayCell(c->dates.b);
    // Converts hours to days: 12 hours × 60 = 720 minutes, and 720 / 480 = 1.5 days on a
    // 480-minute day.
    case ChangesColumn::Duration:
        return daysText(c->aHours * 60 / minutesPerDay) + " → "
               + daysText(c->bHours * 60 / minutesPerDay);
    case ChangesColumn::TotalFloat:
        return daysText(static_cast<double>(c->aMinutes) / minutesPerDay) + " → "
               + daysText(static_cast<double>(c->bMinutes) / minutesPerDay);
    case ChangesColumn::PercentComplete:
        return std::to_string(c->aPercent) + "% → " + std::to_string(c->bPercent) + "%";
    case ChangesColumn::PreviousName: return c->aName;
    case ChangesColumn::SummaryTask:
        return parentText(c->aParent, c->aParentName) + " → "
               + parentText(c->bParent, c->bParentName);
    case ChangesColumn::Constraint:
        return constraintCell(c->aConstraint) + " → " + constraintCell(c->bConstraint);
    case ChangesColumn::Critical:
        return std::string(c->aCritical ? "Yes" : "No") + " → " + (c->bCritical ? "Yes" : "No");
    // Added links come first, then removed links, then lag changes, all joined with "; ". Lags are
    // converted from minutes to days in the same way as float.
    case ChangesColumn::Predecessors: {
        std::vector<std::string> parts;
        for (const LinkRef &l : c->linksAdded)
            parts.push_back("Added " + linkText(l));
        for (const LinkRef &l : c->linksRemoved)
            parts.push_back("Removed " + linkText(l));
        for (const LagChange &l : c->lagChanged)
            parts.push_back("Lag on " + linkText(l.link) + " "
                            + daysText(static_cast<double>(l.aMinutes) / minutesPerDay) + " → "
                            + daysText(static_cast<double>(l.bMinutes) / minutesPerDay));
        return join(parts, "; ");
    }
    case ChangesColumn::Resources: {
        std::vector<std::string> parts;
        for (const std::string &r : c->resourcesAdded)
            parts.push_back("Added " + r);
        for (const std::string &r : c->resourcesRemoved)
            parts.push_back("Removed " + r);
        return join(parts, "; ");
    }
    default: return "";
    }
}

// ---- changes CSV ----

namespace {

constexpr const char *kCsvColumns[] = {
    "Change",
    "Task",
    "Unique ID (this version)",
    "Unique ID (other version)",
    "Matched by",
    "Start (other version)",
    "Start (this version)",
    "Start moved (working days)",
    "Finish (other version)",
    "Finish (this version)",
    "Finish moved (working days)",
    "Duration (other version, days)",
    "Duration (this version, days)",
    "% complete (other version)",
    "% complete (this version)",
    "Name (other version)",
    "Parent (other version)",
    "Parent (this version)",
    "Constraint (other version)",
    "Constraint (this version)",
    "Deadline (other version)",
    "Deadline (this version)",
    "Total float (other version, days)",
    "Total float (this version, days)",
    "Critical (other version)",
    "Critical (this version)",
    "Predecessors added",
    "Predecessors removed",
    "Lag changed",
    "Resources added",
    "Resources removed",
    "On the path to the finish",
    "Saved dates disagree with links",
};
// Every data row is sized to this count, so the indices used in changesCsv must stay below it and
// keep in step with kCsvColumns.
constexpr std::size_t kCsvColumnCount = std::size(kCsvColumns);

// Numbers are written as they are: the apostrophe guard would turn "-1.50" into text.
constexpr std::size_t kNumericColumns[] = {7, 10, 11, 12, 13, 14, 22, 23};

std::string csvDay(std::optional<Day> day)
{
    return day ? schedule::dayText(*day) : "None";
}

std::string csvConstraint(const ConstraintSide &c)
{
    // A plain as-soon-as-possible constraint with no date counts as having no constraint. Any
    // other constraint is written by its type name, with the day added when there is one.
    if (c.type == model::ConstraintType::ASAP && !c.date)
        return "None";
    std::string text(model::constraintTypeName(c.type));
    if (c.date)
        text += " " + schedule::dayText(*c.date);
    return text;
}

std::string csvParent(const std::optional<std::string> &uid, const std::optional<std::string> &name)
{
    return parentText(uid, name);
}

std::string matchedByText(MatchMethod method)
{
    switch (method) {
    case MatchMethod::Uid: return "Unique ID";
    case MatchMethod::ActivityId: return "Activity ID";
    case MatchMethod::OutlinePathAndName: return "Outline path and name";
    }
    return "";
}

// The third argument is false only for the indices listed in kNumericColumns, so those cells skip
// the apostrophe guard described above. Each row ends in CR LF.
void appendRow(std::string &out, const std::vector<std::string> &cells)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            out += ',';
        const bool numeric = std::find(std::begin(kNumericColumns), std::end(kNumericColumns), i)
                             != std::end(kNumericColumns);
        model::appendCsvCell(out, cells[i], !numeric);
    }
    out += "\r\n";
}

// Strips the path and the last extension: "C:\plans\v2.final.xml" becomes "v2.final". An empty
// result, such as from ".xml", falls back to "schedule".
std::string baseName(std::string_view fileName)
{
    const auto slash = fileName.find_last_of("/\\");
    if (slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    const auto dot = fileName.rfind('.');
    if (dot != std::string_view::npos)
        fileName = fileName.substr(0, dot);
    return fileName.empty() ? "schedule" : std::string(fileName);
}

} // namespace

std::string changesCsv(const ComparisonResult &result, std::string_view otherName)
{
    // b's minutes per day turn every duration, float and lag into days for both versions, just as
    // in changesCell.
    const double minutesPerDay = result.b.minutesPerDay;
    std::string out = "\xEF\xBB\xBF";
    // The header row goes through appendRow too. Its indices 7 and 10–14 and 22–23 are therefore
    // also written without the guard, even though they hold names rather than numbers.
    appendRow(out, std::vector<std::string>(std::begin(kCsvColumns), std::end(kCsvColumns)));
    for (const TaskChange &row : result.tasks) {
        std::vector<std::string> cells(kCsvColumnCount);
        cells[0] = changesGroupTitle(row.kind);
        cells[1] = row.name;
        // A removed task exists only in the other version. Its uid is written to the other-version
        // uid column, and no other cells are filled.
        if (row.kind == ChangeKind::Removed) {
            cells[3] = row.uid;
            appendRow(out, cells);
            continue;
        }
        cells[2] = row.uid;
        // The path flag is written only for rows that exist in this version. Removed rows have
        // already moved on to the next row above.
        cells[31] = onPath(result, row.uid) ? "Yes" : "No";
        // Only changed rows have a match to report. Added rows leave the other uid and "Matched
        // by" empty.
        if (row.kind == ChangeKind::Changed) {
            cells[3] = row.aUid.value_or("");
            cells[4] = matchedByText(row.matchedBy);
        }
        for (const FieldChange &c : row.changes) {
            switch (c.field) {
            case ChangeField::Start:
            case ChangeField::Finish: {
                // Start and finish each take three neighbouring cells: the other version's day,
                // this version's day, and the working-day move. Start begins at index 5 and finish
                // at index 8.
                const std::size_t at = c.field == ChangeField::Start ? 5 : 8;
                cells[at] = csvDay(c.dates.a);
                cells[at + 1] = csvDay(c.dates.b);
                // The move is written as a signed integer and is left blank when either side has
                // no day.
                cells[at + 2] = c.dates.workingDays ? std::to_string(*c.dates.workingDays) : "";
                break;
            }
            case ChangeField::Duration:
                cells[11] = twoDecimals(c.aHours * 60 / minutesPerDay);
                cells[12] = twoDecimals(c.bHours * 60 / minutesPerDay);
                break;
            case ChangeField::PercentComplete:
                cells[13] = std::to_string(c.aPercent);
                cells[14] = std::to_string(c.bPercent);
                break;
            case ChangeField::Name: cells[15] = c.aName; break;
            case ChangeField::Outline:
                cells[16] = csvParent(c.aParent, c.aParentName);
                cells[17] = csvParent(c.bParent, c.bParentName);
                break;
            case ChangeField::Constraint:
                cells[18] = csvConstraint(c.aConstraint);
                cells[19] = csvConstraint(c.bConstraint);
                break;
            case ChangeField::Deadline:
                cells[20] = csvDay(c.dates.a);
                cells[21] = csvDay(c.dates.b);
                break;
            case ChangeField::Float:
                cells[22] = twoDecimals(static_cast<double>(c.aMinutes) / minutesPerDay);
                cells[23] = twoDecimals(static_cast<double>(c.bMinutes) / minutesPerDay);
                break;
            case ChangeField::Critical:
                cells[24] = c.aCritical ? "Yes" : "No";
                cells[25] = c.bCritical ? "Yes" : "No";
                break;
            case ChangeField::Links: {
                std::vector<std::string> added, removed, lags;
                for (const LinkRef &l : c.linksAdded)
                    added.push_back(linkText(l));
                for (const LinkRef &l : c.linksRemoved)
                    removed.push_back(linkText(l));
                for (const LagChange &l : c.lagChanged)
                    lags.push_back(
                        linkText(l.link) + ": "
                        + twoDecimals(static_cast<double>(l.aMinutes) / minutesPerDay) + " to "
                        + twoDecimals(static_cast<double>(l.bMinutes) / minutesPerDay) + " days");
                cells[26] = join(added, "; ");
                cells[27] = join(removed, "; ");
                cells[28] = join(lags, "; ");
                break;
            }
            case ChangeField::Assignments:
                cells[29] = join(c.resourcesAdded, "; ");
                cells[30] = join(c.resourcesRemoved, "; ");
                break;
            }
        }
        // Unlike the view, the CSV labels the other side "Other version" instead of using its
        // name.
        std::vector<std::string> disagreements;
        for (const Disagreement &d : row.savedDatesDisagree)
            disagreements.push_back(
                disagreementText(d, d.version == "b" ? "This version" : "Other version"));
        cells[32] = join(disagreements, "; ");
        appendRow(out, cells);
    }
    // The not-compared sentence, when there is one, goes in the Task column of a final row marked
    // "Not compared".
    if (auto sentence = notComparableSentence(result, otherName)) {
        std::vector<std::string> cells(kCsvColumnCount);
        cells[0] = "Not compared";
        cells[1] = std::move(*sentence);
        appendRow(out, cells);
    }
    return out;
}

// Example: "a/plan.xml" and "b/old.mpp" give "plan compared with old.csv".
std::string changesCsvFileName(std::string_view thisFileName, std::string_view otherFileName)
{
    return baseName(thisFileName) + " compared with " + baseName(otherFileName) + ".csv";
}

} // namespace vs::analysis
