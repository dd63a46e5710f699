#pragma once

#include "model/project.h"
#include "model/uid_index.h"
#include "schedule/calendar.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Version compare: another version of the plan ("a") set beside this one ("b"),
// task by task. Pure functions of the two models; the texts live in compare_text.h.
namespace vs::analysis {

using schedule::Day;

enum class MatchMethod { Uid, ActivityId, OutlinePathAndName };
std::string_view matchMethodName(MatchMethod method); // "uid", "activityId", "outlinePathAndName"
std::optional<MatchMethod> matchMethodFromName(std::string_view name);

// What a version carries, as words: "constraints", "deadlines", "baselines",
// "actualStarts", "statusDate", "activityIds". A local Project XML file carries all.
using ReadFields = std::set<std::string>;
inline const std::vector<std::string> kReadFieldOrder
    = {"constraints", "deadlines", "baselines", "actualStarts", "statusDate", "activityIds"};
ReadFields allReadFields();

// The custom field a converted plan keeps each task's activity ID in.
inline constexpr std::string_view kActivityIdFieldName = "Activity ID";
// A task's activity ID: its value of the "Activity ID" custom field, when not blank.
std::optional<std::string> activityIdOf(const model::Project &project, const model::Task &task);

// One version, indexed for matching. Keeps a pointer to the project: it must outlive the index.
class VersionIndex
{
public:
    explicit VersionIndex(const model::Project &project);

    const model::Project &project() const { return *m_project; }
    const std::vector<model::TaskPtr> &tasks() const { return m_project->tasks; }
    const std::vector<std::size_t> &leaves() const { return m_leaves; } // positions, in order
    bool isLeafAt(std::size_t i) const { return m_isLeaf[i]; }
    std::optional<std::size_t> position(std::string_view uid) const;
    const model::Task *task(std::string_view uid) const;
    bool hasLeaf(std::string_view uid) const;
    std::optional<std::size_t> parentOf(std::size_t i) const { return m_parent[i]; }
    // Names of the resources assigned to the task at i (assignments whose resource
    // exists), sorted by code point, each once.
    const std::vector<std::string> &resourceNamesAt(std::size_t i) const { return m_resources[i]; }
    const std::optional<std::string> &activityIdAt(std::size_t i) const { return m_activityIds[i]; }
    bool hasActivityIds() const { return m_anyActivityId; }
    int minutesPerDay() const { return m_minutesPerDay; }

private:
    const model::Project *m_project;
    std::vector<std::size_t> m_leaves;
    std::vector<bool> m_isLeaf;
    model::UidIndex m_byUid;
    std::vector<std::optional<std::size_t>> m_parent;
    std::vector<std::vector<std::string>> m_resources;
    std::vector<std::optional<std::string>> m_activityIds;
    bool m_anyActivityId = false;
    int m_minutesPerDay = 480;
};

// A name as the outline key holds it: trimmed, inner white space collapsed to
// one space, lower-cased.
std::string normalisedName(std::string_view name);

struct AmbiguousTask
{
    std::string side; // "a" or "b"
    std::string uid;
    std::string name;

    bool operator==(const AmbiguousTask &) const = default;
};

struct Matching
{
    MatchMethod method = MatchMethod::Uid;
    std::unordered_map<std::string, std::string> bToA;           // matched leaves
    std::unordered_map<std::string, std::string> aToB;           // matched leaves
    std::unordered_map<std::string, std::string> predecessorInB; // every matched row, a -> b
    std::unordered_map<std::string, std::string> rowBToA;        // every matched row
    std::vector<AmbiguousTask> ambiguous; // b's leaves, then a's, in plan order
    std::unordered_set<std::string> ambiguousA, ambiguousB;
    // Identities (uid or activity ID) present anywhere in each version; empty for outline matching.
    std::unordered_set<std::string> identitiesA, identitiesB;

    // A task's identity under the method; none for outline matching or a missing activity ID.
    std::optional<std::string> identity(const VersionIndex &version, std::size_t i) const;
};

Matching matchVersions(const VersionIndex &a, const VersionIndex &b, MatchMethod method);

struct DateChange
{
    std::optional<Day> a, b;
    std::optional<std::int64_t> workingDays; // none when a side has no day
};

struct ConstraintSide
{
    model::ConstraintType type = model::ConstraintType::ASAP;
    std::optional<Day> date;

    bool operator==(const ConstraintSide &) const = default;
};

struct LinkRef
{
    std::string predecessorUid;
    std::optional<std::string> name; // none for a predecessor that is no task
    model::LinkType type = model::LinkType::FS;
};

struct LagChange
{
    LinkRef link;
    std::int64_t aMinutes = 0;
    std::int64_t bMinutes = 0;
};

enum class ChangeField {
    Start,
    Finish,
    Duration,
    PercentComplete,
    Name,
    Outline,
    Constraint,
    Deadline,
    Float,
    Critical,
    Links,
    Assignments
};
std::string_view changeFieldName(ChangeField field); // "start", "percentComplete", ...

struct FieldChange
{
    ChangeField field = ChangeField::Start;
    DateChange dates; // start, finish, deadline (workingDays unused for deadline)
    double aHours = 0, bHours = 0;
    int aPercent = 0, bPercent = 0;
    std::string aName, bName;
    std::optional<std::string> aParent, bParent; // uids
    std::optional<std::string> aParentName, bParentName;
    int aLevel = 0, bLevel = 0;
    ConstraintSide aConstraint, bConstraint;
    std::int64_t aMinutes = 0, bMinutes = 0; // float
    bool aCritical = false, bCritical = false;
    std::vector<LinkRef> linksAdded, linksRemoved;
    std::vector<LagChange> lagChanged;
    std::vector<std::string> resourcesAdded, resourcesRemoved;
};

struct Disagreement
{
    std::string version; // "a" or "b"
    std::string reason;  // "later" or "earlier"
    std::int64_t workingDays = 0;
};

enum class ChangeKind { Added, Removed, Changed };

struct TaskChange
{
    ChangeKind kind = ChangeKind::Changed;
    std::string uid; // b's, or a's for a removed task
    std::optional<std::string> aUid;
    std::string name;
    std::vector<FieldChange> changes;
    MatchMethod matchedBy = MatchMethod::Uid;
    std::vector<Disagreement> savedDatesDisagree;

    bool has(ChangeField field) const;
    const FieldChange *change(ChangeField field) const;
};

struct VersionSummary
{
    std::string name;
    std::optional<Day> finish;
    std::size_t taskCount = 0;
    std::size_t milestoneCount = 0;
    std::size_t criticalCount = 0;
    std::string calendarName;
    int minutesPerDay = 480; // for durations, floats and lags in days
};

struct MatchingSummary
{
    MatchMethod method = MatchMethod::Uid;
    std::size_t matched = 0, unmatchedA = 0, unmatchedB = 0;
    std::vector<AmbiguousTask> ambiguous;
    double matchRate = 1;
    bool fallbackSuggested = false;
    bool activityIds = false;
};

struct FinishComparison
{
    std::optional<Day> a, b;
    std::optional<std::int64_t> workingDays, calendarDays;
    std::vector<std::string> onDrivingPath;
};

struct ChangeCounts
{
    std::size_t added = 0, removed = 0, datesMoved = 0, durationChanged = 0, linksChanged = 0,
                progressChanged = 0, constraintChanged = 0, renamed = 0, movedInOutline = 0,
                floatChanged = 0, criticalChanged = 0, assignmentsChanged = 0;
    std::size_t changed = 0;
    std::size_t joinedCritical = 0, leftCritical = 0;
};

struct NotComparable
{
    std::vector<std::string> fields;  // "constraint", "deadline", "float", "critical"
    std::vector<std::string> sides;   // "a", "b"
    std::vector<std::string> missing; // read-field words lacking on those sides, in order
};

struct ComparisonResult
{
    VersionSummary a, b;
    MatchingSummary matching;
    FinishComparison finish;
    std::vector<std::string> joined, left; // the critical path's movement, uids
    ChangeCounts counts;
    std::vector<TaskChange> tasks;
    bool calendarChanged = false;
    std::optional<NotComparable> notComparable;
    std::vector<std::string> notes;
    std::size_t becameSummary = 0;
};

// Both models should have been through recomputeCritical, so float and critical
// flags come from each version's own dates.
ComparisonResult compareVersions(const model::Project &a,
                                 const model::Project &b,
                                 MatchMethod method,
                                 const ReadFields &aFields = allReadFields(),
                                 const ReadFields &bFields = allReadFields());

struct DaySpan
{
    std::optional<Day> start, finish;
};
// b uid -> the matched "a" task's days, summaries included: the chart's baseline
// bars while a comparison is loaded.
std::unordered_map<std::string, DaySpan>
baselineSpansFromVersion(const model::Project &a, const model::Project &b, MatchMethod method);

// The method a comparison starts with: by activity ID when both versions carry them.
MatchMethod initialMatchMethod(const model::Project &a, const model::Project &b);

} // namespace vs::analysis
