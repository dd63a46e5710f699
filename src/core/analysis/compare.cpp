/*
 * Compares two versions of a project plan task by task. VersionIndex precomputes, for each
 * version, uid positions, which tasks are leaves, each task's parent from outline levels, sorted
 * resource names and activity IDs. matchVersions pairs tasks by uid, activity ID or normalised
 * outline path and name, and leaves duplicated keys ambiguous. compareVersions sends matched
 * leaves through Comparer for field changes, reports added and removed leaves, measures the finish
 * and its driving path, tracks critical-path entries and exits, and writes notes.
 * baselineSpansFromVersion reuses the same matching to give B's rows A's dates.
 */
#include "analysis/compare.h"

#include "analysis/explain.h"
#include "model/dates.h"
#include "model/outline.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vs::analysis {

namespace {

// ---- text ----------------------------------------------------------------------------

std::u32string decodeUtf8(std::string_view text)
{
    // Decodes UTF-8 by lead byte: below 0x80 is one byte, 0xC0 to 0xDF two, 0xE0 to 0xEF three,
    // and 0xF0 and above four. Only the low six bits of each following byte are taken. Example: C3
    // A9 gives (0x03 << 6) | 0x29 = 0xE9.
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        // A lone continuation byte, or a sequence whose last byte would fall past the end, yields
        // U+FFFD and advances one byte, so decoding always terminates.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = extra == 0   ? c
                      : extra == 1 ? (c & 0x1Fu)
                      : extra == 2 ? (c & 0x0Fu)
                                   : (c & 0x07u);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6)
                 | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3Fu);
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Encodes one code point in one to four bytes by range; 0xE9 gives C3 A9, the inverse of the
// decode example.
void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The code points treated as spaces in names, including the controls 0x09 to 0x0D and U+FEFF.
bool isUnicodeSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
           || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Lower case for the scripts plan names are written in: Latin, Greek, Cyrillic,
// Armenian and the full-width Latin letters.
void appendLower(std::u32string &out, char32_t c)
{
    if (c == 0x130) { // capital I with dot: full lower-casing keeps the dot
        out.push_back(U'i');
        out.push_back(0x307);
        return;
    }
    char32_t l = c;
    // Basic Latin capitals, and the Latin-1 capitals 0xC0 to 0xDE except the multiplication sign
    // 0xD7, lie 32 below their lower case.
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        l = c + 32;
    else if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x178)
            l = 0xFF;
        else if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            l = (c % 2 == 1) ? c + 1 : c;
        else if (c != 0x138 && c != 0x149 && c != 0x17F)
            l = (c % 2 == 0) ? c + 1 : c;
    } else if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        l = c + 32;
    else if (c == 0x386)
        l = 0x3AC;
    else if (c >= 0x388 && c <= 0x38A)
        l = c + 37;
    else if (c == 0x38C)
        l = 0x3CC;
    else if (c == 0x38E || c == 0x38F)
        l = c + 63;
    else if (c >= 0x400 && c <= 0x40F)
        l = c + 80;
    else if (c >= 0x410 && c <= 0x42F)
        l = c + 32;
    else if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        l = (c % 2 == 0) ? c + 1 : c;
    else if (c == 0x4C0)
        l = 0x4CF;
    else if (c >= 0x4C1 && c <= 0x4CE)
        l = (c % 2 == 1) ? c + 1 : c;
    else if (c >= 0x531 && c <= 0x556)
        l = c + 48;
    else if (c >= 0x1E00 && c <= 0x1EFF && c != 0x1E9E && !(c >= 0x1E96 && c <= 0x1E9F))
        l = (c % 2 == 0) ? c + 1 : c;
    else if (c == 0x1E9E)
        l = 0xDF;
    else if (c >= 0xFF21 && c <= 0xFF3A)
        l = c + 32;
    // Anything outside the listed ranges, including letters already in lower case, is copied
    // unchanged.
    out.push_back(l);
}

// ---- small helpers ------------------------------------------------------------------

std::optional<Day> dayOfText(const std::optional<std::string> &text)
{
    return schedule::dayOf(text);
}

std::int64_t lagMinutes(const model::PredecessorLink &link, int minutesPerDay)
{
    // An explicit lag in minutes wins. Otherwise the lag in days is converted with the version's
    // day length and rounded half up; 1.5 days at 480 minutes per day gives 720.
    if (link.lagMinutes)
        return *link.lagMinutes;
    return schedule::roundHalfUp(link.lagDays * minutesPerDay);
}

// A milestone without estimated hours is zero hours long, as the view and the writer show it.
std::optional<double> hoursOf(const model::Task &task)
{
    if (task.estimatedHours)
        return task.estimatedHours;
    if (task.isMilestone)
        return 0.0;
    return std::nullopt;
}

ConstraintSide constraintOf(const model::Task &task)
{
    ConstraintSide side;
    // An absent type counts as ASAP, so an unset constraint and an explicit ASAP compare equal.
    side.type = task.constraintType.value_or(model::ConstraintType::ASAP);
    side.date = dayOfText(task.constraintDate);
    return side;
}

std::optional<std::int64_t> workingDaysBetween(const schedule::WorkCalendar &calendar,
                                               std::optional<Day> a,
                                               std::optional<Day> b)
{
    // Gives none if either day is missing. Otherwise both days pass through onOrAfter before
    // between counts the working days.
    if (!a || !b)
        return std::nullopt;
    return calendar.between(calendar.onOrAfter(*a), calendar.onOrAfter(*b));
}

std::vector<int> effectiveWorkDays(const model::Project &project)
{
    // A missing calendar or an empty work-day list falls back to work days 1 through 5.
    if (project.calendar && !project.calendar->workDays.empty())
        return project.calendar->workDays;
    return {1, 2, 3, 4, 5};
}

bool calendarsDiffer(const model::Project &a, const model::Project &b)
{
    static const std::vector<model::CalendarException> none;
    const auto &ea = a.calendar ? a.calendar->exceptions : none;
    const auto &eb = b.calendar ? b.calendar->exceptions : none;
    // The calendars differ when their effective work days, their exception lists (empty when there
    // is no calendar) or their day lengths differ.
    return effectiveWorkDays(a) != effectiveWorkDays(b) || ea != eb
           || model::dayLengthMinutes(a) != model::dayLengthMinutes(b);
}

// The first leaf reaching the latest finish day.
std::optional<std::size_t> finishLeaf(const VersionIndex &version)
{
    // Only a strictly later day replaces the best, so ties keep the first leaf in task order.
    // Leaves without a parsable finish are ignored, and when none has one the result is none.
    std::optional<std::size_t> best;
    std::optional<Day> bestDay;
    for (std::size_t i : version.leaves()) {
        const auto d = dayOfText(version.tasks()[i]->finish);
        if (d && (!bestDay || *d > *bestDay)) {
            bestDay = d;
            best = i;
        }
    }
    return best;
}

VersionSummary summaryOf(const VersionIndex &version, const DriverAnalysis &analysis)
{
    VersionSummary s;
    s.name = version.project().name;
    if (const auto f = finishLeaf(version))
        s.finish = dayOfText(version.tasks()[*f]->finish);
    // The task, milestone and critical counts include leaves only, never summaries.
    s.taskCount = version.leaves().size();
    for (std::size_t i : version.leaves()) {
        const model::Task &t = *version.tasks()[i];
        s.milestoneCount += t.isMilestone ? 1 : 0;
        s.criticalCount += t.isCritical ? 1 : 0;
    }
    s.calendarName = analysis.calendarName;
    s.minutesPerDay = version.minutesPerDay();
    return s;
}

} // namespace

// ---- names ----------------------------------------------------------------------------

std::string_view matchMethodName(MatchMethod method)
{
    // These strings are the names other code exchanges; a value outside the enum falls back to
    // "uid".
    switch (method) {
    case MatchMethod::Uid: return "uid";
    case MatchMethod::ActivityId: return "activityId";
    case MatchMethod::OutlinePathAndName: return "outlinePathAndName";
    }
    return "uid";
}

std::optional<MatchMethod> matchMethodFromName(std::string_view name)
{
    // The inverse of matchMethodName; an unknown name gives none rather than a default.
    for (MatchMethod m :
         {MatchMethod::Uid, MatchMethod::ActivityId, MatchMethod::OutlinePathAndName}) {
        if (matchMethodName(m) == name)
            return m;
    }
    return std::nullopt;
}

std::string_view changeFieldName(ChangeField field)
{
    switch (field) {
    case ChangeField::Start: return "start";
    case ChangeField::Finish: return "finish";
    case ChangeField::Duration: return "duration";
    case ChangeField::PercentComplete: return "percentComplete";
    case ChangeField::Name: return "name";
    case ChangeField::Outline: return "outline";
    case ChangeField::Constraint: return "constraint";
    case ChangeField::Deadline: return "deadline";
    case ChangeField::Float: return "float";
    case ChangeField::Critical: return "critical";
    case ChangeField::Links: return "links";
    case ChangeField::Assignments: return "assignments";
    }
    // A value outside the enum falls back to "start".
    return "start";
}

ReadFields allReadFields()
{
    // Every field in kReadFieldOrder, for a version that could read all of them.
    return ReadFields(kReadFieldOrder.begin(), kReadFieldOrder.end());
}

std::optional<std::string> activityIdOf(const model::Project &project, const model::Task &task)
{
    // Scans fields named kActivityIdFieldName in project order and returns the first value of the
    // task in that field that is not blank after normalisation. With several such fields, the
    // earliest field that has a value wins.
    for (const model::CustomFieldPtr &field : project.extendedAttributes) {
        if (field->name != kActivityIdFieldName)
            continue;
        for (const model::CustomValue &value : task.extendedValues) {
            if (value.fieldId == field->fieldId && !normalisedName(value.value).empty())
                return value.value;
        }
    }
    return std::nullopt;
}

std::string normalisedName(std::string_view name)
{
    // Lower-cases and collapses whitespace. Leading and trailing spaces vanish, and any run of
    // spaces inside becomes one U+0020: "  Pour  Slab\t" becomes "pour slab". A name made only of
    // spaces gives an empty string, which the activity-ID code treats as no ID.
    std::u32string lowered;
    bool pendingSpace = false;
    for (char32_t c : decodeUtf8(name)) {
        if (isUnicodeSpace(c)) {
            // A space only becomes pending after some letter is kept, and it is written only when
            // another letter follows.
            pendingSpace = !lowered.empty();
            continue;
        }
        if (pendingSpace)
            lowered.push_back(U' ');
        pendingSpace = false;
        appendLower(lowered, c);
    }
    std::string out;
    out.reserve(lowered.size());
    for (char32_t c : lowered)
        appendUtf8(out, c);
    return out;
}

bool TaskChange::has(ChangeField field) const
{
    return change(field) != nullptr;
}

const FieldChange *TaskChange::change(ChangeField field) const
{
    // A linear scan; Comparer emits each field at most once per task, so the first hit is the only
    // one.
    for (const FieldChange &c : changes) {
        if (c.field == field)
            return &c;
    }
    return nullptr;
}

// ---- VersionIndex ---------------------------------------------------------------------

VersionIndex::VersionIndex(const model::Project &project)
    : m_project(&project)
    , m_byUid(project.tasks.size())
    , m_minutesPerDay(model::dayLengthMinutes(project))
{
    // Every per-task vector is sized to the task count and indexed by position in project.tasks.
    // The index keeps a pointer to the project, which must outlive it.
    const auto &tasks = project.tasks;
    const std::size_t n = tasks.size();
    m_isLeaf.assign(n, false);
    m_parent.assign(n, std::nullopt);
    m_resources.assign(n, {});
    m_activityIds.assign(n, std::nullopt);

    std::vector<std::size_t> open; // the chain of ancestors of the current task
    for (std::size_t i = 0; i < n; ++i) {
        m_byUid.insert(tasks[i]->uid, static_cast<std::uint32_t>(i));
        // Leaves are the tasks that are not summaries; m_leaves keeps them in task order.
        if (!model::isSummaryAt(tasks, i)) {
            m_isLeaf[i] = true;
            m_leaves.push_back(i);
        }
        // Tasks come in outline order, so a task's parent is the nearest earlier task with a lower
        // level; every open ancestor at the same or deeper level is popped first. Example: levels
        // 1, 2, 3, 2 give parents none, 0, 1, 0.
        while (!open.empty() && tasks[open.back()]->outlineLevel >= tasks[i]->outlineLevel)
            open.pop_back();
        if (!open.empty())
            m_parent[i] = open.back();
        open.push_back(i);
    }

    // Resource names by uid, held as views into the project. An assignment whose resource or task
    // is unknown is skipped.
    std::unordered_map<std::string_view, std::string_view> resourceNames;
    for (const model::ResourcePtr &r : project.resources)
        resourceNames.emplace(r->uid, r->name);
    for (const model::AssignmentPtr &assignment : project.assignments) {
        const auto r = resourceNames.find(assignment->resourceUid);
        const auto t = m_byUid.find(assignment->taskUid);
        if (r != resourceNames.end() && t)
            m_resources[*t].emplace_back(r->second);
    }
    // Sorted and deduplicated so a resource assigned twice appears once, and so
    // Comparer::assignments can use set_difference.
    for (auto &names : m_resources) {
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
    }

    // The field holding activity IDs, found once rather than per task.
    std::vector<std::string_view> activityFields;
    for (const model::CustomFieldPtr &field : project.extendedAttributes) {
        if (field->name == kActivityIdFieldName)
            activityFields.push_back(field->fieldId);
    }
    if (!activityFields.empty()) {
        // A task's activity ID is its first custom value, in its own order, in any such field that
        // is not blank after normalisation. m_anyActivityId records that at least one task has an
        // ID.
        for (std::size_t i = 0; i < n; ++i) {
            for (const model::CustomValue &value : tasks[i]->extendedValues) {
                if (std::find(activityFields.begin(), activityFields.end(), value.fieldId)
                        != activityFields.end()
                    && !normalisedName(value.value).empty()) {
                    m_activityIds[i] = value.value;
                    m_anyActivityId = true;
                    break;
                }
            }
        }
    }
}

std::optional<std::size_t> VersionIndex::position(std::string_view uid) const
{
    if (const auto i = m_byUid.find(uid))
        return *i;
    return std::nullopt;
}

const model::Task *VersionIndex::task(std::string_view uid) const
{
    // Gives null for an unknown uid.
    const auto i = position(uid);
    return i ? m_project->tasks[*i].get() : nullptr;
}

bool VersionIndex::hasLeaf(std::string_view uid) const
{
    // False for an unknown uid as well as for a summary.
    const auto i = position(uid);
    return i && m_isLeaf[*i];
}

// ---- matching -------------------------------------------------------------------------

std::optional<std::string> Matching::identity(const VersionIndex &version, std::size_t i) const
{
    // The identity used to spot tasks that changed between leaf and summary: the uid, the activity
    // ID (possibly none), or never any for outline matching.
    switch (method) {
    case MatchMethod::Uid: return version.tasks()[i]->uid;
    case MatchMethod::ActivityId: return version.activityIdAt(i);
    case MatchMethod::OutlinePathAndName: return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// The outline key of every task: its normalised name after its ancestors', root
// first, joined by a control character no Project XML text can hold.
std::vector<std::string> outlineKeys(const VersionIndex &version)
{
    const auto &tasks = version.tasks();
    std::vector<std::string> keys(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const auto parent = version.parentOf(i);
        // Parents precede children in task order, so keys[*parent] is already built. Example:
        // "Phase 1" above "Pour Slab" gives "phase 1\x01pour slab".
        keys[i] = parent ? keys[*parent] + '\x01' : std::string();
        keys[i] += normalisedName(tasks[i]->name);
    }
    return keys;
}

std::vector<std::optional<std::string>> keysOf(const VersionIndex &version, MatchMethod method)
{
    std::vector<std::optional<std::string>> keys(version.tasks().size());
    // Outline matching uses path keys; ActivityId uses the cached IDs, and a task with none gets
    // no key and can never be matched.
    if (method == MatchMethod::OutlinePathAndName) {
        auto outline = outlineKeys(version);
        for (std::size_t i = 0; i < outline.size(); ++i)
            keys[i] = std::move(outline[i]);
    } else {
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = version.activityIdAt(i);
    }
    return keys;
}

} // namespace

Matching matchVersions(const VersionIndex &a, const VersionIndex &b, MatchMethod method)
{
    Matching m;
    m.method = method;
    const auto &ta = a.tasks();
    const auto &tb = b.tasks();

    // rowBToA and predecessorInB cover every matched row, summaries included, while bToA and aToB
    // hold matched leaves only. emplace keeps the first pairing if a uid repeats.
    const auto matchRow = [&](std::size_t ia, std::size_t ib) {
        m.rowBToA.emplace(tb[ib]->uid, ta[ia]->uid);
        m.predecessorInB.emplace(ta[ia]->uid, tb[ib]->uid);
    };
    const auto matchLeaf = [&](std::size_t ia, std::size_t ib) {
        m.bToA.emplace(tb[ib]->uid, ta[ia]->uid);
        m.aToB.emplace(ta[ia]->uid, tb[ib]->uid);
        matchRow(ia, ib);
    };

    if (method == MatchMethod::Uid) {
        // By uid, a B task is paired with the A task of the same uid. Only a leaf-to-leaf pair is
        // a leaf match; if either side is a summary, it is only a row match.
        for (std::size_t ib = 0; ib < tb.size(); ++ib) {
            const auto ia = a.position(tb[ib]->uid);
            if (!ia)
                continue;
            if (a.isLeafAt(*ia) && b.isLeafAt(ib))
                matchLeaf(*ia, ib);
            else
                matchRow(*ia, ib);
        }
    } else {
        const auto keysA = keysOf(a, method);
        const auto keysB = keysOf(b, method);
        struct Group
        {
            std::vector<std::size_t> a, b;
        };
        // Leaves and summaries are grouped apart, so a leaf never matches a summary by key. The
        // string_view keys point into keysA and keysB, which live to the end of this block.
        std::unordered_map<std::string_view, Group> leaves, summaries;
        for (std::size_t i = 0; i < ta.size(); ++i) {
            if (keysA[i])
                (a.isLeafAt(i) ? leaves : summaries)[*keysA[i]].a.push_back(i);
        }
        for (std::size_t i = 0; i < tb.size(); ++i) {
            if (keysB[i])
                (b.isLeafAt(i) ? leaves : summaries)[*keysB[i]].b.push_back(i);
        }
        for (const auto &[key, group] : leaves) {
            // A key held by exactly one leaf on each side is a match. A key with several leaves on
            // either side makes every one of them ambiguous, and a key seen on one side only
            // leaves its task unmatched.
            if (group.a.size() == 1 && group.b.size() == 1) {
                matchLeaf(group.a[0], group.b[0]);
            } else if (group.a.size() > 1 || group.b.size() > 1) {
                for (std::size_t i : group.a)
                    m.ambiguousA.insert(ta[i]->uid);
                for (std::size_t i : group.b)
                    m.ambiguousB.insert(tb[i]->uid);
            }
        }
        // Duplicated summary keys do not make tasks ambiguous; those summaries just stay
        // unmatched.
        for (const auto &[key, group] : summaries) {
            if (group.a.size() == 1 && group.b.size() == 1)
                matchRow(group.a[0], group.b[0]);
        }
    }

    // The ambiguous list gives B's leaves first, then A's, each in task order.
    for (std::size_t i : b.leaves()) {
        if (m.ambiguousB.count(tb[i]->uid))
            m.ambiguous.push_back({"b", tb[i]->uid, tb[i]->name});
    }
    for (std::size_t i : a.leaves()) {
        if (m.ambiguousA.count(ta[i]->uid))
            m.ambiguous.push_back({"a", ta[i]->uid, ta[i]->name});
    }

    // Identities of all tasks, summaries included, are recorded. compareVersions can then count an
    // unmatched leaf whose identity exists on the other side as having become a summary; outline
    // keys are never used for this.
    if (method != MatchMethod::OutlinePathAndName) {
        for (std::size_t i = 0; i < ta.size(); ++i) {
            if (auto id = m.identity(a, i))
                m.identitiesA.insert(std::move(*id));
        }
        for (std::size_t i = 0; i < tb.size(); ++i) {
            if (auto id = m.identity(b, i))
                m.identitiesB.insert(std::move(*id));
        }
    }
    return m;
}

MatchMethod initialMatchMethod(const model::Project &a, const model::Project &b)
{
    const VersionIndex ia(a), ib(b);
    // Activity IDs are chosen only when both versions have at least one; otherwise uid.
    return ia.hasActivityIds() && ib.hasActivityIds() ? MatchMethod::ActivityId : MatchMethod::Uid;
}

// ---- comparison -----------------------------------------------------------------------

namespace {

// Compares one matched pair of tasks. The four flags switch off fields that one side could not
// read, and calendarB, version B's working calendar, measures date moves.
struct Comparer
{
    const VersionIndex &a;
    const VersionIndex &b;
    const Matching &m;
    const schedule::WorkCalendar &calendarB;
    bool compareConstraint, compareDeadline, compareFloat, compareCritical;

    std::optional<std::string> parentIdentity(const VersionIndex &v, std::size_t i) const
    {
        // The identity of a task's parent under the matching method, or none for a top-level task.
        const auto p = v.parentOf(i);
        return p ? m.identity(v, *p) : std::nullopt;
    }

    std::vector<FieldChange> compare(std::size_t ia, std::size_t ib) const
    {
        const model::Task &ta = *a.tasks()[ia];
        const model::Task &tb = *b.tasks()[ib];
        std::vector<FieldChange> out;

        // Dates are compared as days, so a change in time of day alone is not reported; the shift
        // is counted in B's working days.
        const auto dates = [&](ChangeField field, const std::optional<std::string> &x,
                               const std::optional<std::string> &y) {
            const auto dx = dayOfText(x), dy = dayOfText(y);
            if (dx == dy)
                return;
            FieldChange c;
            c.field = field;
            c.dates = {dx, dy, workingDaysBetween(calendarB, dx, dy)};
            out.push_back(std::move(c));
        };
        dates(ChangeField::Start, ta.start, tb.start);
        dates(ChangeField::Finish, ta.finish, tb.finish);

        const auto ha = hoursOf(ta), hb = hoursOf(tb);
        // Durations are compared in hours with a 1e-6 tolerance, and only when both sides have
        // hours.
        if (ha && hb && std::abs(*ha - *hb) > 1e-6) {
            FieldChange c;
            c.field = ChangeField::Duration;
            c.aHours = *ha;
            c.bHours = *hb;
            out.push_back(std::move(c));
        }
        if (ta.percentComplete != tb.percentComplete) {
            FieldChange c;
            c.field = ChangeField::PercentComplete;
            c.aPercent = ta.percentComplete;
            c.bPercent = tb.percentComplete;
            out.push_back(std::move(c));
        }
        if (ta.name != tb.name) {
            FieldChange c;
            c.field = ChangeField::Name;
            c.aName = ta.name;
            c.bName = tb.name;
            out.push_back(std::move(c));
        }
        // Outline moves are judged by the parents' identities and the levels. Under outline-path
        // matching a matched pair already shares its normalised path, so the check is skipped.
        if (m.method != MatchMethod::OutlinePathAndName
            && (parentIdentity(a, ia) != parentIdentity(b, ib)
                || ta.outlineLevel != tb.outlineLevel)) {
            FieldChange c;
            c.field = ChangeField::Outline;
            if (const auto p = a.parentOf(ia)) {
                c.aParent = a.tasks()[*p]->uid;
                c.aParentName = a.tasks()[*p]->name;
            }
            if (const auto p = b.parentOf(ib)) {
                c.bParent = b.tasks()[*p]->uid;
                c.bParentName = b.tasks()[*p]->name;
            }
            c.aLevel = ta.outlineLevel;
            c.bLevel = tb.outlineLevel;
            out.push_back(std::move(c));
        }
        if (compareConstraint && constraintOf(ta) != constraintOf(tb)) {
            FieldChange c;
            c.field = ChangeField::Constraint;
            c.aConstraint = constraintOf(ta);
            c.bConstraint = constraintOf(tb);
            out.push_back(std::move(c));
        }
        if (compareDeadline) {
            const auto da = dayOfText(ta.deadline), db = dayOfText(tb.deadline);
            if (da != db) {
                FieldChange c;
                c.field = ChangeField::Deadline;
                c.dates = {da, db, std::nullopt};
                out.push_back(std::move(c));
            }
        }
        // Float is compared only when both sides carry total slack.
        if (compareFloat && ta.totalSlackMinutes && tb.totalSlackMinutes
            && *ta.totalSlackMinutes != *tb.totalSlackMinutes) {
            FieldChange c;
            c.field = ChangeField::Float;
            c.aMinutes = *ta.totalSlackMinutes;
            c.bMinutes = *tb.totalSlackMinutes;
            out.push_back(std::move(c));
        }
        if (compareCritical && ta.isCritical != tb.isCritical) {
            FieldChange c;
            c.field = ChangeField::Critical;
            c.aCritical = ta.isCritical;
            c.bCritical = tb.isCritical;
            out.push_back(std::move(c));
        }
        if (auto c = links(ta, tb))
            out.push_back(std::move(*c));
        if (auto c = assignments(ia, ib))
            out.push_back(std::move(*c));
        return out;
    }

    std::optional<FieldChange> links(const model::Task &ta, const model::Task &tb) const
    {
        struct Entry
        {
            LinkRef ref;
            std::int64_t minutes = 0;
        };
        // Keyed by predecessor and type; a's predecessors without a counterpart in b
        // get a key of their own, so they can only be removed.
        const auto keyOf = [](bool aOnly, const std::string &uid, model::LinkType type) {
            return std::string(aOnly ? "a\x01" : "b\x01") + uid + '\x01'
                   + std::string(model::linkTypeName(type));
        };
        // The vectors keep first-seen order for output and the maps give each key's position. A
        // predecessor repeated with the same type on one side counts once.
        std::vector<std::pair<std::string, Entry>> inB, inA;
        std::unordered_map<std::string, std::size_t> bByKey, aByKey;
        for (const model::PredecessorLink &l : tb.predecessorLinks) {
            // A link from no task of the plan schedules nothing, so it is not compared.
            const model::Task *pred = b.task(l.predecessorUid);
            if (!pred)
                continue;
            std::string key = keyOf(false, l.predecessorUid, l.type);
            if (bByKey.count(key))
                continue;
            bByKey.emplace(key, inB.size());
            inB.push_back(
                {key, {{l.predecessorUid, pred->name, l.type}, lagMinutes(l, b.minutesPerDay())}});
        }
        for (const model::PredecessorLink &l : ta.predecessorLinks) {
            const model::Task *pred = a.task(l.predecessorUid);
            if (!pred)
                continue;
            // A's predecessor is translated to its B uid through predecessorInB, which covers
            // summary rows too. A link that is the same in both versions therefore gets the same
            // key even when the uids differ.
            const auto counterpart = m.predecessorInB.find(l.predecessorUid);
            const bool aOnly = counterpart == m.predecessorInB.end();
            const std::string &uid = aOnly ? l.predecessorUid : counterpart->second;
            std::string key = keyOf(aOnly, uid, l.type);
            if (aByKey.count(key))
                continue;
            // The name shown comes from B when the predecessor has a counterpart there, and from A
            // otherwise.
            std::optional<std::string> name = pred->name;
            if (!aOnly) {
                if (const model::Task *inThis = b.task(uid))
                    name = inThis->name;
            }
            aByKey.emplace(key, inA.size());
            inA.push_back({key, {{uid, name, l.type}, lagMinutes(l, a.minutesPerDay())}});
        }

        FieldChange c;
        c.field = ChangeField::Links;
        // A link in B only is added, one in both with a different lag in minutes is a lag change,
        // and one in A only is removed. Since the type is part of the key, a type change shows as
        // one removal plus one addition.
        for (const auto &[key, entry] : inB) {
            const auto it = aByKey.find(key);
            if (it == aByKey.end())
                c.linksAdded.push_back(entry.ref);
            else if (inA[it->second].second.minutes != entry.minutes)
                c.lagChanged.push_back({entry.ref, inA[it->second].second.minutes, entry.minutes});
        }
        for (const auto &[key, entry] : inA) {
            if (!bByKey.count(key))
                c.linksRemoved.push_back(entry.ref);
        }
        if (c.linksAdded.empty() && c.linksRemoved.empty() && c.lagChanged.empty())
            return std::nullopt;
        return c;
    }

    std::optional<FieldChange> assignments(std::size_t ia, std::size_t ib) const
    {
        // Both lists come sorted and unique from VersionIndex, as set_difference needs. Added
        // names are those only in B, and removed names those only in A.
        const auto &ra = a.resourceNamesAt(ia);
        const auto &rb = b.resourceNamesAt(ib);
        FieldChange c;
        c.field = ChangeField::Assignments;
        std::set_difference(rb.begin(), rb.end(), ra.begin(), ra.end(),
                            std::back_inserter(c.resourcesAdded));
        std::set_difference(ra.begin(), ra.end(), rb.begin(), rb.end(),
                            std::back_inserter(c.resourcesRemoved));
        if (c.resourcesAdded.empty() && c.resourcesRemoved.empty())
            return std::nullopt;
        return c;
    }
};

std::optional<NotComparable> notComparableOf(const ReadFields &aFields, const ReadFields &bFields)
{
    const auto lacks = [](const ReadFields &f, const char *word) { return !f.count(word); };
    // Constraints and deadlines are compared only when both versions read them. Float and critical
    // depend on both, so a gap in either also drops those; A without deadlines yields deadline,
    // float and critical.
    const bool constraints = !lacks(aFields, "constraints") && !lacks(bFields, "constraints");
    const bool deadlines = !lacks(aFields, "deadlines") && !lacks(bFields, "deadlines");
    NotComparable nc;
    if (!constraints)
        nc.fields.push_back("constraint");
    if (!deadlines)
        nc.fields.push_back("deadline");
    if (!constraints || !deadlines) {
        nc.fields.push_back("float");
        nc.fields.push_back("critical");
    }
    if (nc.fields.empty())
        return std::nullopt;
    // sides names each version that lacks any read field at all, even one that causes no field to
    // be skipped.
    const bool aLacks = std::any_of(kReadFieldOrder.begin(), kReadFieldOrder.end(),
                                    [&](const std::string &w) { return !aFields.count(w); });
    const bool bLacks = std::any_of(kReadFieldOrder.begin(), kReadFieldOrder.end(),
                                    [&](const std::string &w) { return !bFields.count(w); });
    if (aLacks)
        nc.sides.push_back("a");
    if (bLacks)
        nc.sides.push_back("b");
    // missing follows kReadFieldOrder order.
    for (const std::string &w : kReadFieldOrder) {
        const bool missingA = !aFields.count(w), missingB = !bFields.count(w);
        // With both sides lacking something, the sentence names what neither carries.
        if (aLacks && bLacks ? (missingA && missingB) : (missingA || missingB))
            nc.missing.push_back(w);
    }
    return nc;
}

bool contains(const std::vector<std::string> &list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

} // namespace

ComparisonResult compareVersions(const model::Project &projectA,
                                 const model::Project &projectB,
                                 MatchMethod method,
                                 const ReadFields &aFields,
                                 const ReadFields &bFields)
{
    // Both versions are indexed and matched once. Their date explanations feed the summaries, the
    // saved-date disagreements and the driving path.
    const VersionIndex a(projectA), b(projectB);
    const Matching m = matchVersions(a, b, method);
    const DriverAnalysis analysisA = explainDates(projectA);
    const DriverAnalysis analysisB = explainDates(projectB);

    ComparisonResult result;
    result.notComparable = notComparableOf(aFields, bFields);
    const std::vector<std::string> noFields;
    // The skipped fields, or an empty list when every field is comparable.
    const auto &skipped = result.notComparable ? result.notComparable->fields : noFields;
    const Comparer comparer{a,
                            b,
                            m,
                            analysisB.calendar,
                            !contains(skipped, "constraint"),
                            !contains(skipped, "deadline"),
                            !contains(skipped, "float"),
                            !contains(skipped, "critical")};

    result.a = summaryOf(a, analysisA);
    result.b = summaryOf(b, analysisB);

    // Matching summary.
    auto &ms = result.matching;
    ms.method = method;
    // matched counts leaf pairs, so the unmatched counts include ambiguous leaves and those that
    // became summaries. Example: 40 leaves in A, 50 in B and 30 matched give 10 and 20 unmatched
    // and a rate of 30 / 50 = 0.6.
    ms.matched = m.bToA.size();
    ms.unmatchedA = a.leaves().size() - ms.matched;
    ms.unmatchedB = b.leaves().size() - ms.matched;
    ms.ambiguous = m.ambiguous;
    const std::size_t larger = std::max(a.leaves().size(), b.leaves().size());
    ms.matchRate
        = larger == 0 ? 1.0 : static_cast<double>(ms.matched) / static_cast<double>(larger);
    // Outline matching is suggested when fewer than half of the larger version's leaves matched,
    // unless it is already in use or either version has no leaves.
    ms.fallbackSuggested = method != MatchMethod::OutlinePathAndName && !a.leaves().empty()
                           && !b.leaves().empty() && ms.matchRate < 0.5;
    ms.activityIds = a.hasActivityIds() && b.hasActivityIds();

    const auto disagreements = [](const DriverAnalysis &analysis, const std::string &uid,
                                  const char *version, std::vector<Disagreement> &out) {
        // Records the analysis's Later or Earlier verdict for the task with its gap in days; other
        // reasons, and tasks without an entry, are ignored.
        const LeafReason *e = analysis.drives(uid);
        if (e && (e->reason == DateReason::Later || e->reason == DateReason::Earlier))
            out.push_back(
                {version, e->reason == DateReason::Later ? "later" : "earlier", e->gapDays});
    };

    const auto &ta = a.tasks();
    const auto &tb = b.tasks();
    auto &counts = result.counts;
    for (std::size_t ib : b.leaves()) {
        const model::Task &t = *tb[ib];
        const auto matched = m.bToA.find(t.uid);
        // An unmatched B leaf is skipped if ambiguous and counted in becameSummary if its identity
        // exists anywhere in A. Only then is it reported as added.
        if (matched == m.bToA.end()) {
            if (m.ambiguousB.count(t.uid))
                continue;
            const auto id = m.identity(b, ib);
            if (id && m.identitiesA.count(*id)) {
                ++result.becameSummary;
                continue;
            }
            TaskChange added;
            added.kind = ChangeKind::Added;
            added.uid = t.uid;
            added.name = t.name;
            added.matchedBy = method;
            result.tasks.push_back(std::move(added));
            ++counts.added;
            continue;
        }
        const std::size_t ia = *a.position(matched->second);
        TaskChange changed;
        // A matched pair with no field changes is left out of both the task list and the counts.
        changed.changes = comparer.compare(ia, ib);
        if (changed.changes.empty())
            continue;
        changed.kind = ChangeKind::Changed;
        changed.uid = t.uid;
        changed.aUid = ta[ia]->uid;
        changed.name = t.name;
        changed.matchedBy = method;
        disagreements(analysisA, ta[ia]->uid, "a", changed.savedDatesDisagree);
        disagreements(analysisB, t.uid, "b", changed.savedDatesDisagree);
        ++counts.changed;
        // Each count rises at most once per task, so moving both start and finish adds one to
        // datesMoved; deadline changes count as constraint changes.
        counts.datesMoved += changed.has(ChangeField::Start) || changed.has(ChangeField::Finish);
        counts.durationChanged += changed.has(ChangeField::Duration);
        counts.linksChanged += changed.has(ChangeField::Links);
        counts.constraintChanged
            += changed.has(ChangeField::Constraint) || changed.has(ChangeField::Deadline);
        counts.renamed += changed.has(ChangeField::Name);
        counts.movedInOutline += changed.has(ChangeField::Outline);
        counts.assignmentsChanged += changed.has(ChangeField::Assignments);
        counts.floatChanged += changed.has(ChangeField::Float);
        counts.criticalChanged += changed.has(ChangeField::Critical);
        counts.progressChanged += changed.has(ChangeField::PercentComplete);
        result.tasks.push_back(std::move(changed));
    }
    // An A leaf with no leaf match and no ambiguity is reported as removed, unless its identity
    // lives on in B.
    for (std::size_t ia : a.leaves()) {
        const model::Task &t = *ta[ia];
        if (m.aToB.count(t.uid) || m.ambiguousA.count(t.uid))
            continue;
        const auto id = m.identity(a, ia);
        if (id && m.identitiesB.count(*id)) {
            ++result.becameSummary;
            continue;
        }
        TaskChange removed;
        removed.kind = ChangeKind::Removed;
        removed.uid = t.uid;
        removed.name = t.name;
        removed.matchedBy = method;
        result.tasks.push_back(std::move(removed));
        ++counts.removed;
    }

    // The finish and the tasks on the path to it that moved or are new.
    auto &finish = result.finish;
    finish.a = result.a.finish;
    finish.b = result.b.finish;
    // The working-day shift uses B's calendar. calendarDays is plain day subtraction and is set
    // only when both finishes exist.
    finish.workingDays = workingDaysBetween(analysisB.calendar, finish.a, finish.b);
    if (finish.a && finish.b)
        finish.calendarDays = *finish.b - *finish.a;
    // Only B leaves that moved or are new are listed, and only if they are the finish leaf itself
    // or one of its driving predecessors, in B's task order.
    if (const auto last = finishLeaf(b)) {
        const std::string &finishUid = tb[*last]->uid;
        const auto roles = relatedTasks(analysisB, finishUid);
        std::unordered_set<std::string_view> moved;
        for (const TaskChange &c : result.tasks) {
            if (c.kind == ChangeKind::Added
                || (c.kind == ChangeKind::Changed
                    && (c.has(ChangeField::Start) || c.has(ChangeField::Finish))))
                moved.insert(c.uid);
        }
        for (std::size_t ib : b.leaves()) {
            const std::string &uid = tb[ib]->uid;
            if (!moved.count(uid))
                continue;
            const auto role = roles.find(uid);
            if (uid == finishUid
                || (role != roles.end() && role->second == TaskRole::DrivingPredecessor))
                finish.onDrivingPath.push_back(uid);
        }
    }

    // Movement of the critical path.
    if (comparer.compareCritical) {
        // A critical B leaf joins when its match was not critical in A, or when it is unmatched,
        // not ambiguous and its identity is absent from A; leaving is the mirror test on A.
        for (std::size_t ib : b.leaves()) {
            const model::Task &t = *tb[ib];
            if (!t.isCritical)
                continue;
            const auto matched = m.bToA.find(t.uid);
            if (matched != m.bToA.end()) {
                if (!a.task(matched->second)->isCritical)
                    result.joined.push_back(t.uid);
            } else if (!m.ambiguousB.count(t.uid)) {
                const auto id = m.identity(b, ib);
                if (!id || !m.identitiesA.count(*id))
                    result.joined.push_back(t.uid);
            }
        }
        for (std::size_t ia : a.leaves()) {
            const model::Task &t = *ta[ia];
            if (!t.isCritical)
                continue;
            const auto matched = m.aToB.find(t.uid);
            if (matched != m.aToB.end()) {
                if (!b.task(matched->second)->isCritical)
                    result.left.push_back(t.uid);
            } else if (!m.ambiguousA.count(t.uid)) {
                const auto id = m.identity(a, ia);
                if (!id || !m.identitiesB.count(*id))
                    result.left.push_back(t.uid);
            }
        }
    }
    // Both counts stay zero when the critical flag is not compared.
    counts.joinedCritical = result.joined.size();
    counts.leftCritical = result.left.size();

    // Notes.
    if (method == MatchMethod::OutlinePathAndName)
        result.notes.push_back(
            "Tasks were matched by outline path and name, because their IDs did not line up.");
    // Ambiguity only arises under keyed matching, so the uid method never produces this note.
    if (const std::size_t n = m.ambiguous.size()) {
        const std::string what
            = method == MatchMethod::ActivityId ? "an Activity ID" : "an outline path and name";
        result.notes.push_back(std::to_string(n) + (n == 1 ? " task shares " : " tasks share ")
                               + what + " with another task, so "
                               + (n == 1 ? "it was" : "they were") + " left unmatched.");
    }
    if (const std::size_t n = result.becameSummary)
        result.notes.push_back(std::to_string(n) + (n == 1 ? " task" : " tasks")
                               + " became a summary or stopped being one, and "
                               + (n == 1 ? "is" : "are") + " left out.");
    // The calendar check ignores the matching and compares the two projects' calendars directly.
    result.calendarChanged = calendarsDiffer(projectA, projectB);
    if (result.calendarChanged)
        result.notes.push_back("The two versions use different working calendars, so some dates "
                               "can move without any task changing.");
    return result;
}

std::unordered_map<std::string, DaySpan> baselineSpansFromVersion(const model::Project &projectA,
                                                                  const model::Project &projectB,
                                                                  MatchMethod method)
{
    const VersionIndex a(projectA), b(projectB);
    const Matching m = matchVersions(a, b, method);
    std::unordered_map<std::string, DaySpan> spans;
    spans.reserve(m.rowBToA.size());
    // Covers every matched row, leaves and summaries alike: B's uid gets A's start and finish
    // days.
    for (const auto &[bUid, aUid] : m.rowBToA) {
        // rowBToA holds only uids taken from A's own tasks, so this lookup finds a task.
        const model::Task *t = a.task(aUid);
        DaySpan span{dayOfText(t->start), dayOfText(t->finish)};
        // A milestone needs one of its dates; other bars need both.
        if (t->isMilestone ? (span.start || span.finish) : (span.start && span.finish))
            spans.emplace(bUid, span);
    }
    return spans;
}

} // namespace vs::analysis
