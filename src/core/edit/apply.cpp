/*
 * Applies one edit to an immutable plan and reports a refusal text, "nothing changed", or a new
 * plan. applyEdit hands the operation to applyOne, which picks the matching apply overload with
 * std::visit and wraps the project and context in an Editor. Task edits copy one record and
 * publish it through Editor::withTask, which returns "unchanged" when the record comes out equal.
 * Outline edits rebuild the task list and renumber it, link edits run loop checks on a LeafGraph,
 * and a Batch chains its members through applyOne so each sees the plan its predecessor produced.
 */
#include "edit/apply.h"

#include "model/dates.h"
#include "model/removal.h"
#include "model/uid_index.h"
#include "model/utf8.h"
#include "model/working_day.h"
#include "schedule/engine.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace vs::edit {

using model::ConstraintType;
using model::Project;
using model::ProjectPtr;
using model::Task;
using model::TaskList;
using model::TaskPtr;
using schedule::Day;

namespace {

// Lets std::visit take a set of lambdas as one visitor: each lambda's call operator is pulled into
// a single overload set, and the deduction guide below lets the lambdas' types be inferred from
// the constructor call.
template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template<class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Refusal texts shared by many operations; each is turned into a std::string at the point of
// refusal.
constexpr std::string_view kUnknownTask = "That task is not in this schedule.";
constexpr std::string_view kBadDate = "Enter a date as YYYY-MM-DD.";
constexpr std::string_view kUnknownField = "That field is not one this plan defines.";
constexpr std::string_view kUnknownResource = "That resource is not in this schedule.";

// The outcome of one operation before it is wrapped: a refusal, "nothing
// changed", or the new plan.
struct Outcome
{
    // When a refusal is set the other members are not read; applyEdit and the batch loop test it
    // first.
    std::optional<std::string> refusal;
    // An empty project together with no refusal means the plan stays as it was; the label is still
    // reported for it.
    std::optional<Project> project; // none: unchanged
    std::string label;
    std::optional<std::string> focus;

    static Outcome refuse(std::string reason) { return {std::move(reason), std::nullopt, {}, {}}; }
    static Outcome unchanged(std::string label)
    {
        return {std::nullopt, std::nullopt, std::move(label), {}};
    }
    static Outcome
    changed(Project project, std::string label, std::optional<std::string> focus = {})
    {
        return {std::nullopt, std::move(project), std::move(label), std::move(focus)};
    }
};

// Matches the six C-locale whitespace bytes only, so trim leaves other whitespace (for example
// non-breaking spaces encoded in UTF-8) in place.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trim(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string trimEnd(std::string_view text)
{
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// Folds ASCII A-Z only; every other byte, including UTF-8 multi-byte sequences, is kept, so the
// case-insensitive name checks below ignore case for ASCII letters alone.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Scales by 10^decimals, rounds through schedule::roundHalfUp and scales back: at 2 decimals
// 3.14159 becomes 314.159, then 314, then 3.14.
double roundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return static_cast<double>(schedule::roundHalfUp(value * scale)) / scale;
}

// Working with one plan value: finding tasks and publishing changed records.
class Editor
{
public:
    // Holds references only, so it must not outlive the plan and context it was built from;
    // applyOne builds one on the stack for each operation.
    Editor(const Project &project, const ApplyContext &context)
        : m_project(project)
        , m_context(context)
    {}

    const Project &project() const { return m_project; }
    int minutesPerDay() const { return m_context.minutesPerDay; }

    // Index of the task in the plan's task list, or none; every task operation refuses with
    // kUnknownTask when this is empty.
    std::optional<std::size_t> find(std::string_view uid) const
    {
        return model::indexOfUid(m_project.tasks, uid);
    }
    bool summary(std::size_t i) const { return model::isSummaryAt(m_project.tasks, i); }
    const Task &task(std::size_t i) const { return *m_project.tasks[i]; }

    std::string summaryRefusal(std::size_t i, std::string_view reason) const
    {
        return inQuotes(task(i).name) + " is a summary task. " + std::string(reason);
    }

    schedule::WorkCalendar calendar() const { return schedule::workCalendarOf(m_project); }

    // The plan with one task replaced, or unchanged when the record is equal.
    Outcome withTask(std::size_t i,
                     const Task &changed,
                     std::string label,
                     std::optional<std::string> focus = {}) const
    {
        if (changed == task(i))
            return Outcome::unchanged(std::move(label));
        // Copying the plan copies the task list of shared pointers, so every other task record is
        // shared between the old plan and the new one.
        Project next = m_project;
        // The changed task gets a new record instead of being written in place, because the old
        // record still belongs to the plan the caller holds.
        next.tasks[i] = std::make_shared<Task>(changed);
        return Outcome::changed(std::move(next), std::move(label), std::move(focus));
    }

    const ApplyContext &context() const { return m_context; }

private:
    const Project &m_project;
    const ApplyContext &m_context;
};

// Validates the YYYY-MM-DD form first so dayNumber only ever sees well-formed text; anything else
// yields none and the callers refuse with kBadDate.
std::optional<Day> plainDate(std::string_view text)
{
    if (!model::isValidPlainDate(text))
        return std::nullopt;
    return model::dayNumber(text);
}

// Passes the old date text, when there is one, to replaceDateKeepingTime together with the new day
// and the kind of time (start or finish), so an existing time of day can survive the date change.
std::string withDay(const std::optional<std::string> &old, Day day, model::TimeOfDay kind)
{
    return model::replaceDateKeepingTime(old ? std::optional<std::string_view>(*old) : std::nullopt,
                                         model::formatDay(day), kind);
}

std::string dateAt(Day day, std::string_view time)
{
    return model::formatDay(day) + "T" + std::string(time);
}

// A milestone given a date stands at the start of that day, whatever time it had.
void placeMilestone(Task &task, Day day, const Project &project)
{
    // Start and finish get the same instant, the plan's milestone start time on that day, so the
    // milestone has no length; actual dates are moved only if they already exist, so an unstarted
    // milestone gains none.
    const auto clock = model::clockText(schedule::milestoneTimesOf(project).start);
    const std::string at = dateAt(day, std::string_view(clock.data(), clock.size()));
    task.start = at;
    task.finish = at;
    if (task.actualStart)
        task.actualStart = at;
    if (task.actualFinish)
        task.actualFinish = at;
}

// ---- Task operations -------------------------------------------------------

Outcome apply(const Editor &e, const Rename &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    // Whitespace-only names are refused; a name equal to the current one after trimming comes back
    // as unchanged through withTask.
    const std::string name = trim(op.name);
    if (name.empty())
        return Outcome::refuse("A task needs a name.");
    Task task = e.task(*i);
    task.name = name;
    return e.withTask(*i, task, "Rename");
}

Outcome apply(const Editor &e, const SetDuration &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    if (e.summary(*i))
        return Outcome::refuse(e.summaryRefusal(*i, "Its duration comes from its subtasks."));
    // NaN, infinities and negatives are refused before rounding.
    if (!std::isfinite(op.days) || op.days < 0)
        return Outcome::refuse("A duration is a number of working days, 0 or more.");
    // Rounding happens before the zero test, so 0.004 days rounds to 0 and turns the task into a
    // milestone.
    const double days = roundTo(op.days, 2);
    Task task = e.task(*i);
    if (days == 0) {
        task.isMilestone = true;
        task.estimatedHours = 0.0;
    } else {
        task.isMilestone = false;
        // Hours come from days times the plan's minutes per day: 2.5 days at 480 minutes a day
        // give 2.5 × 480 / 60 = 20 hours.
        task.estimatedHours = days * e.minutesPerDay() / 60.0;
    }
    return e.withTask(*i, task, "Change duration");
}

Outcome apply(const Editor &e, const SetStart &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    if (e.summary(*i))
        return Outcome::refuse(e.summaryRefusal(*i, "Its dates come from its subtasks."));
    const auto typed = plainDate(op.date);
    if (!typed)
        return Outcome::refuse(std::string(kBadDate));
    const schedule::WorkCalendar calendar = e.calendar();
    Task task = e.task(*i);
    const auto oldStart = schedule::dayOf(task.start);
    const auto oldFinish = schedule::dayOf(task.finish);

    Day start = *typed;
    bool finishMoved = false;
    // Only a started, non-milestone task is moved to the first working day on or after the typed
    // date; an unstarted task starts on the typed day as given.
    if (task.percentComplete > 0 && !task.isMilestone) {
        start = calendar.onOrAfter(*typed);
        // Needs both old dates to measure the span; without them the finish is left where it was.
        if (task.percentComplete >= 100 && oldStart && oldFinish) {
            // A finished task keeps its working-day length.
            const std::int64_t span = calendar.spanDays(*oldStart, *oldFinish);
            // The finish lies span − 1 working days after the new start, so a span of 3 puts it
            // two working days later; a span of 0 or less is raised to 1, putting the finish on
            // the start day.
            const Day finish = calendar.addWorking(start, std::max<std::int64_t>(span, 1) - 1);
            task.finish = withDay(task.finish, finish, model::TimeOfDay::Finish);
            if (task.actualFinish)
                task.actualFinish = withDay(task.actualFinish, finish, model::TimeOfDay::Finish);
            finishMoved = true;
        }
    }
    // A task with no estimate would otherwise take its length from the moved dates; its old
    // working-day span is stored as hours first. This is skipped when the finish was already moved
    // or the old dates run backwards.
    if (!task.estimatedHours && !task.isMilestone && !finishMoved && oldStart && oldFinish
        && *oldStart <= *oldFinish) {
        // Keep the task's length through the move.
        task.estimatedHours = static_cast<double>(calendar.spanDays(*oldStart, *oldFinish))
                              * e.minutesPerDay() / 60.0;
    }
    // A milestone stands on the typed day itself, not the snapped one.
    if (task.isMilestone) {
        placeMilestone(task, *typed, e.project());
    } else {
        task.start = withDay(task.start, start, model::TimeOfDay::Start);
        if (task.actualStart)
            task.actualStart = withDay(task.actualStart, start, model::TimeOfDay::Start);
    }
    // A must-start-on constraint stays; any other constraint, or none, becomes
    // start-no-earlier-than. The constraint date is the typed day even when the start was snapped
    // to a later working day.
    task.constraintType
        = task.constraintType == ConstraintType::MSO ? ConstraintType::MSO : ConstraintType::SNET;
    task.constraintDate = dateAt(*typed, model::kStartTime);
    return e.withTask(*i, task, "Change start");
}

Outcome apply(const Editor &e, const SetFinish &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    if (e.summary(*i))
        return Outcome::refuse(e.summaryRefusal(*i, "Its dates come from its subtasks."));
    const auto typed = plainDate(op.date);
    if (!typed)
        return Outcome::refuse(std::string(kBadDate));
    const schedule::WorkCalendar calendar = e.calendar();
    // A typed day that is not a working day is pulled back to the previous working day, so a
    // finish typed on a day off lands on the last working day before it.
    const Day day = calendar.isWorking(*typed) ? *typed : calendar.addWorking(*typed, -1);
    Task task = e.task(*i);
    if (task.isMilestone) {
        placeMilestone(task, day, e.project());
    } else {
        const auto start = schedule::dayOf(task.start);
        // The check uses the snapped finish against the current start; a task with no parsable
        // start is not checked.
        if (start && day < *start)
            return Outcome::refuse("A task cannot finish before it starts.");
        task.finish = withDay(task.finish, day, model::TimeOfDay::Finish);
        if (task.actualFinish)
            task.actualFinish = withDay(task.actualFinish, day, model::TimeOfDay::Finish);
        // The scheduler takes the duration from the dates.
        task.estimatedHours.reset();
    }
    // Must-finish-on survives; anything else becomes finish-no-earlier-than at the snapped day's
    // finish time.
    task.constraintType
        = task.constraintType == ConstraintType::MFO ? ConstraintType::MFO : ConstraintType::FNET;
    task.constraintDate = dateAt(day, model::kFinishTime);
    return e.withTask(*i, task, "Change finish");
}

Outcome apply(const Editor &e, const SetPercentComplete &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    if (e.summary(*i))
        return Outcome::refuse(
            e.summaryRefusal(*i, "Its percent complete comes from its subtasks."));
    if (!std::isfinite(op.percent) || op.percent < 0 || op.percent > 100)
        return Outcome::refuse("Percent complete is a number from 0 to 100.");
    Task task = e.task(*i);
    // Rounded to a whole percent; going back to 0 drops the actual start, and anything under 100
    // drops the actual finish, so lowering 100 to 60 keeps the actual start but clears the actual
    // finish.
    task.percentComplete = static_cast<int>(schedule::roundHalfUp(op.percent));
    if (task.percentComplete == 0)
        task.actualStart.reset();
    if (task.percentComplete < 100)
        task.actualFinish.reset();
    return e.withTask(*i, task, "Change percent complete");
}

Outcome apply(const Editor &e, const SetMilestone &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    // The label is chosen first so both the "unchanged" and the changed outcome carry the wording
    // of the requested direction.
    const std::string label = op.isMilestone ? "Make milestone" : "Make task";
    if (e.summary(*i))
        return Outcome::refuse(inQuotes(e.task(*i).name)
                               + " is a summary task, so it cannot be a milestone.");
    Task task = e.task(*i);
    if (task.isMilestone == op.isMilestone)
        return Outcome::unchanged(label);
    task.isMilestone = op.isMilestone;
    // Turning a milestone back into a task gives it one working day of hours.
    task.estimatedHours = op.isMilestone ? 0.0 : e.minutesPerDay() / 60.0;
    return e.withTask(*i, task, label);
}

Outcome apply(const Editor &e, const SetConstraint &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    // No constraint name at all is read as ASAP, which clears both type and date below.
    std::optional<ConstraintType> type;
    if (op.constraintType) {
        type = model::constraintTypeFromName(*op.constraintType);
        if (!type)
            return Outcome::refuse(
                inQuotes(*op.constraintType)
                + " is not a constraint type. Use one of ASAP, ALAP, MSO, MFO, SNET, "
                  "SNLT, FNET, FNLT.");
    }
    // A summary may only have its constraint cleared; any other type is refused before the record
    // is touched.
    if (e.summary(*i) && type && *type != ConstraintType::ASAP)
        return Outcome::refuse(inQuotes(e.task(*i).name)
                               + " is a summary task. Constraints go on its subtasks.");
    Task task = e.task(*i);
    if (!type || *type == ConstraintType::ASAP) {
        task.constraintType.reset();
        task.constraintDate.reset();
    } else if (*type == ConstraintType::ALAP) {
        task.constraintType = type;
        task.constraintDate.reset();
    } else {
        // Every type other than ASAP and ALAP needs a date; start-type constraints are placed at
        // the start time of day, the rest at the finish time.
        const auto day = op.constraintDate ? plainDate(*op.constraintDate) : std::nullopt;
        if (!day)
            return Outcome::refuse("A " + std::string(model::constraintTypeName(*type))
                                   + " constraint needs a date, as YYYY-MM-DD.");
        task.constraintType = type;
        task.constraintDate = dateAt(*day, model::isStartConstraint(*type) ? model::kStartTime
                                                                           : model::kFinishTime);
    }
    return e.withTask(*i, task, "Change constraint");
}

Outcome apply(const Editor &e, const SetDeadline &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    Task task = e.task(*i);
    // An absent date clears the deadline; a present one must be a valid plain date and is stored
    // at the finish time of that day.
    if (!op.date) {
        task.deadline.reset();
    } else {
        const auto day = plainDate(*op.date);
        if (!day)
            return Outcome::refuse(std::string(kBadDate));
        task.deadline = dateAt(*day, model::kFinishTime);
    }
    return e.withTask(*i, task, "Change deadline");
}

Outcome apply(const Editor &e, const SetNotes &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    // Only trailing whitespace is removed, so leading indentation in notes is kept; absent notes
    // compare as the empty string, so clearing notes that were never set is unchanged.
    const std::string notes = trimEnd(op.notes);
    const Task &old = e.task(*i);
    if (notes == old.notes.value_or(""))
        return Outcome::unchanged("Change notes");
    Task task = old;
    task.notes = notes.empty() ? std::nullopt : std::optional<std::string>(notes);
    // Once the notes are edited the stored original form is dropped.
    task.notesOriginal.reset();
    return e.withTask(*i, task, "Change notes");
}

Outcome apply(const Editor &e, const SetCustomValue &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    const auto &fields = e.project().extendedAttributes;
    // The field must be defined in the plan before any value can be stored for it.
    if (std::none_of(fields.begin(), fields.end(),
                     [&](const model::CustomFieldPtr &f) { return f->fieldId == op.fieldId; }))
        return Outcome::refuse(std::string(kUnknownField));
    const std::string value = trim(op.value);
    const Task &old = e.task(*i);
    const auto current
        = std::find_if(old.extendedValues.begin(), old.extendedValues.end(),
                       [&](const model::CustomValue &v) { return v.fieldId == op.fieldId; });
    // Unchanged when an empty value meets no stored value, or the stored value equals the trimmed
    // one.
    if ((current == old.extendedValues.end() && value.empty())
        || (current != old.extendedValues.end() && current->value == value))
        return Outcome::unchanged("Change custom field");
    Task task = old;
    // Every entry for this field is removed and, for a non-empty value, one is appended, so the
    // value moves to the end of the list and any duplicate entries for the field collapse into
    // one.
    std::erase_if(task.extendedValues,
                  [&](const model::CustomValue &v) { return v.fieldId == op.fieldId; });
    if (!value.empty())
        task.extendedValues.push_back({op.fieldId, value});
    return e.withTask(*i, task, "Change custom field");
}

// ---- Links ----------------------------------------------------------------

std::optional<model::LinkType> linkType(std::string_view name)
{
    return model::linkTypeFromName(name);
}

// Successor edges between leaves, with every link to or from a summary spread
// over its leaves: the graph the loop test walks.
class LeafGraph
{
public:
    // Indexes each task by uid, then turns each predecessor link into leaf-to-leaf edges; links
    // whose predecessor uid is unknown are dropped, and the links of skipLinksOf are left out.
    explicit LeafGraph(const TaskList &tasks, std::string_view skipLinksOf = {})
        : m_tasks(tasks)
        , m_index(tasks.size())
        , m_successors(tasks.size())
    {
        for (std::size_t i = 0; i < tasks.size(); ++i)
            m_index.insert(tasks[i]->uid, static_cast<std::uint32_t>(i));
        for (std::size_t s = 0; s < tasks.size(); ++s) {
            if (!skipLinksOf.empty() && tasks[s]->uid == skipLinksOf)
                continue;
            for (const model::PredecessorLink &link : tasks[s]->predecessorLinks) {
                if (const auto p = m_index.find(link.predecessorUid))
                    add(*p, s);
            }
        }
    }

    std::optional<std::size_t> find(std::string_view uid) const { return m_index.find(uid); }

    // Expands one link into an edge from each leaf under the predecessor to each leaf under the
    // successor, skipping self edges: a summary with 2 leaves linked to one with 3 adds 6 edges.
    void add(std::size_t predecessor, std::size_t successor)
    {
        for (std::size_t p : model::leafTasks(m_tasks, predecessor)) {
            for (std::size_t s : model::leafTasks(m_tasks, successor)) {
                if (p != s)
                    m_successors[p].push_back(s);
            }
        }
    }

    // Whether a walk from the leaves of `from` along successor edges reaches a leaf of `to`.
    bool reaches(std::size_t from, std::size_t to) const
    {
        std::vector<bool> target(m_tasks.size(), false);
        for (std::size_t t : model::leafTasks(m_tasks, to))
            target[t] = true;
        std::vector<bool> seen(m_tasks.size(), false);
        std::vector<std::size_t> stack = model::leafTasks(m_tasks, from);
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            // The target test comes before the seen test, so a starting leaf that is itself a leaf
            // of `to` answers true at once.
            if (target[at])
                return true;
            if (seen[at])
                continue;
            seen[at] = true;
            for (std::size_t next : m_successors[at]) {
                if (!seen[next])
                    stack.push_back(next);
            }
        }
        return false;
    }

private:
    const TaskList &m_tasks;
    model::UidIndex m_index;
    std::vector<std::vector<std::size_t>> m_successors;
};

// Checks run in order: unknown uids, a self link, either task nested in the other, then a loop;
// the first failing check's text is returned.
std::optional<std::string> checkLink(const TaskList &tasks,
                                     const LeafGraph &graph,
                                     std::string_view predecessorUid,
                                     std::string_view successorUid)
{
    const auto p = graph.find(predecessorUid);
    const auto s = graph.find(successorUid);
    if (!p || !s)
        return std::string(kUnknownTask);
    if (*p == *s)
        return std::string("A task cannot depend on itself.");
    const std::string &pName = tasks[*p]->name;
    const std::string &sName = tasks[*s]->name;
    if (model::isInside(tasks, *p, *s))
        return inQuotes(sName) + " is inside " + inQuotes(pName) + ", so it cannot depend on it.";
    if (model::isInside(tasks, *s, *p))
        return inQuotes(pName) + " is inside " + inQuotes(sName) + ", so it cannot come before it.";
    // If the successor's leaves already reach the predecessor's leaves, a new edge from
    // predecessor to successor would close a cycle.
    if (graph.reaches(*s, *p))
        return "That would create a loop: " + inQuotes(pName) + " already waits on "
               + inQuotes(sName) + ".";
    return std::nullopt;
}

Outcome apply(const Editor &e, const AddLink &op)
{
    const auto s = e.find(op.successorUid);
    if (!s)
        return Outcome::refuse(std::string(kUnknownTask));
    const auto type = linkType(op.linkType);
    if (!type)
        return Outcome::refuse(inQuotes(op.linkType) + " is not a link type.");
    // The same predecessor with a different link type is allowed; only an exact duplicate pair is
    // refused.
    const Task &successor = e.task(*s);
    for (const model::PredecessorLink &link : successor.predecessorLinks) {
        if (link.predecessorUid == op.predecessorUid && link.type == *type)
            return Outcome::refuse("Those tasks are already linked that way.");
    }
    const LeafGraph graph(e.project().tasks);
    if (const auto refusal
        = checkLink(e.project().tasks, graph, op.predecessorUid, op.successorUid))
        return Outcome::refuse(*refusal);
    Task task = successor;
    // A missing lag counts as 0; lag in days is minutes over minutes per day, so 960 minutes at
    // 480 a day is 2.0 days.
    const std::int64_t lag = op.lagMinutes.value_or(0);
    task.predecessorLinks.push_back(
        {op.predecessorUid, *type, lag, static_cast<double>(lag) / e.minutesPerDay()});
    return e.withTask(*s, task, "Link tasks");
}

Outcome apply(const Editor &e, const RemoveLink &op)
{
    const auto s = e.find(op.successorUid);
    if (!s)
        return Outcome::refuse(std::string(kUnknownTask));
    const auto type = linkType(op.linkType);
    Task task = e.task(*s);
    // An unknown link type name matches no link, so it ends in the "not linked" refusal instead of
    // a type error.
    const auto matches = [&](const model::PredecessorLink &link) {
        return type && link.predecessorUid == op.predecessorUid && link.type == *type;
    };
    if (std::erase_if(task.predecessorLinks, matches) == 0)
        return Outcome::refuse("Those tasks are not linked.");
    return e.withTask(*s, task, "Unlink tasks");
}

Outcome apply(const Editor &e, const SetPredecessors &op)
{
    const auto s = e.find(op.uid);
    if (!s)
        return Outcome::refuse(std::string(kUnknownTask));
    // The task's current links are left out of the graph because the list replaces them; each
    // accepted link is added to the graph before the next one is checked.
    LeafGraph graph(e.project().tasks, op.uid);
    std::vector<model::PredecessorLink> links;
    for (const LinkSpec &wanted : op.links) {
        const auto type = linkType(wanted.type);
        if (!type)
            return Outcome::refuse(inQuotes(wanted.type) + " is not a link type.");
        // The new list is refused as a whole on the first problem; nothing is kept from a partly
        // valid list.
        for (const model::PredecessorLink &accepted : links) {
            if (accepted.predecessorUid == wanted.predecessorUid && accepted.type == *type)
                return Outcome::refuse("The same predecessor is listed twice with the same type.");
        }
        if (const auto refusal = checkLink(e.project().tasks, graph, wanted.predecessorUid, op.uid))
            return Outcome::refuse(*refusal);
        // The find cannot be empty here because checkLink has already refused unknown uids; lag
        // minutes and days are stored as given.
        graph.add(*graph.find(wanted.predecessorUid), *s);
        links.push_back({wanted.predecessorUid, *type, wanted.lagMinutes, wanted.lagDays});
    }
    Task task = e.task(*s);
    task.predecessorLinks = std::move(links);
    return e.withTask(*s, task, "Change predecessors");
}

// ---- Outline operations -------------------------------------------------------

Project withTasks(const Project &project, TaskList tasks)
{
    // Every outline change goes through renumber, so the records are renumbered to match the new
    // order.
    Project next = project;
    next.tasks = model::renumber(tasks);
    return next;
}

// A copy of the task with its level moved by delta, or the same record at 0.
TaskPtr shifted(const TaskPtr &task, int delta)
{
    // A zero delta keeps the same shared record; any other delta copies it, so records shared with
    // the old plan are never changed.
    if (delta == 0)
        return task;
    auto moved = std::make_shared<Task>(*task);
    moved->outlineLevel += delta;
    return moved;
}

Outcome apply(const Editor &e, const Insert &op)
{
    const Project &project = e.project();
    const TaskList &tasks = project.tasks;
    // With no anchor the new task goes to the end of the list at the top level.
    std::size_t at = tasks.size();
    int level = model::topLevel(tasks);
    if (op.anchorUid) {
        const auto anchor = e.find(*op.anchorUid);
        if (!anchor)
            return Outcome::refuse(std::string(kUnknownTask));
        level = tasks[*anchor]->outlineLevel;
        switch (op.mode) {
        // Before puts it at the anchor's index and level; After puts it past the anchor's whole
        // subtree; Child uses the same place one level deeper, so it becomes the anchor's last
        // child.
        case Placement::Before: at = *anchor; break;
        case Placement::After: at = model::subtreeEnd(tasks, *anchor); break;
        case Placement::Child:
            at = model::subtreeEnd(tasks, *anchor);
            ++level;
            break;
        }
    }
    static const model::UidSet kNone;
    auto task = std::make_shared<Task>();
    // The uid must avoid both the plan's tasks and the context's reserved uids; an empty set is
    // used when the context gives none.
    task->uid
        = model::newTaskUid(tasks, e.context().reservedUids ? *e.context().reservedUids : kNone);
    const std::string name = op.name ? trim(*op.name) : std::string();
    task->name = name.empty() ? "New task" : name;
    // The start day falls back from the project start date to the first task's start and then to
    // today.
    std::optional<Day> day = model::dayNumber(project.startDate);
    if (!day && !tasks.empty())
        day = schedule::dayOf(tasks.front()->start);
    if (!day)
        day = e.context().today;
    task->start = dateAt(*day, model::kStartTime);
    task->finish = dateAt(*day, model::kFinishTime);
    task->outlineLevel = level;
    // A new task is one working day long.
    task->estimatedHours = e.minutesPerDay() / 60.0;
    const std::string uid = task->uid;
    TaskList next = tasks;
    next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), std::move(task));
    // The new task's uid is returned as the focus.
    return Outcome::changed(withTasks(project, std::move(next)), "Insert task", uid);
}

Outcome apply(const Editor &e, const Delete &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    return Outcome::changed(model::removeTaskAt(e.project(), *i), "Delete task");
}

Outcome apply(const Editor &e, const Indent &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    const TaskList &tasks = e.project().tasks;
    const int level = tasks[*i]->outlineLevel;
    bool sibling = false;
    // Walks upward for a task at the same level, stopping at the first shallower one, its parent.
    // With levels 1, 2, 2 the third task can be indented under the second, while the second, first
    // under its summary, is refused.
    for (std::size_t j = *i; j-- > 0;) {
        if (tasks[j]->outlineLevel == level) {
            sibling = true;
            break;
        }
        if (tasks[j]->outlineLevel < level)
            break;
    }
    if (!sibling)
        return Outcome::refuse(
            inQuotes(tasks[*i]->name)
            + " is the first task under its summary, so there is nothing above it to "
              "indent it under.");
    TaskList next = tasks;
    // The whole subtree moves one level deeper so children keep their depth relative to the task.
    for (std::size_t j = *i; j < model::subtreeEnd(tasks, *i); ++j)
        next[j] = shifted(tasks[j], 1);
    return Outcome::changed(withTasks(e.project(), std::move(next)), "Indent");
}

Outcome apply(const Editor &e, const Outdent &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    const TaskList &tasks = e.project().tasks;
    // A task already at the plan's top level cannot go higher.
    if (tasks[*i]->outlineLevel <= model::topLevel(tasks))
        return Outcome::refuse(inQuotes(tasks[*i]->name) + " is already at the top level.");
    TaskList next = tasks;
    for (std::size_t j = *i; j < model::subtreeEnd(tasks, *i); ++j)
        next[j] = shifted(tasks[j], -1);
    return Outcome::changed(withTasks(e.project(), std::move(next)), "Outdent");
}

Outcome apply(const Editor &e, const Move &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    const auto target = e.find(op.targetUid);
    if (!target)
        return Outcome::refuse(std::string(kUnknownTask));
    const TaskList &tasks = e.project().tasks;
    const std::size_t end = model::subtreeEnd(tasks, *i);
    // A target inside the moved subtree, the task itself included, is refused.
    if (*target >= *i && *target < end)
        return Outcome::refuse("A task cannot be moved inside itself.");

    const TaskList block(tasks.begin() + static_cast<std::ptrdiff_t>(*i),
                         tasks.begin() + static_cast<std::ptrdiff_t>(end));
    TaskList rest;
    rest.reserve(tasks.size() - block.size());
    rest.insert(rest.end(), tasks.begin(), tasks.begin() + static_cast<std::ptrdiff_t>(*i));
    rest.insert(rest.end(), tasks.begin() + static_cast<std::ptrdiff_t>(end), tasks.end());
    // The target is outside the block, so it is still in the remaining list and the lookup cannot
    // be empty.
    const std::size_t t = *model::indexOfUid(rest, op.targetUid);
    int level = rest[t]->outlineLevel;
    std::size_t at = t;
    // Before goes in front of the target; After and Child go past the target's subtree, Child one
    // level deeper.
    if (op.mode != Placement::Before)
        at = model::subtreeEnd(rest, t);
    if (op.mode == Placement::Child)
        ++level;

    TaskList next = rest;
    // Every moved record is shifted by the same delta: a block at level 3 placed as child of a
    // level-1 target goes to level 2, a delta of −1 for the whole subtree.
    const int delta = level - block.front()->outlineLevel;
    TaskList moved;
    for (const TaskPtr &task : block)
        moved.push_back(shifted(task, delta));
    next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
    const bool sameOrder
        = std::equal(next.begin(), next.end(), tasks.begin(), tasks.end(),
                     [](const TaskPtr &a, const TaskPtr &b) { return a->uid == b->uid; });
    if (sameOrder)
        return Outcome::unchanged("Move task");
    return Outcome::changed(withTasks(e.project(), std::move(next)), "Move task");
}

// ---- Resources ------------------------------------------------------------------

std::string resourceKey(const model::Resource &resource)
{
    // An unnamed resource is keyed as "resource <uid>", so every resource has a key; keys are
    // trimmed and ASCII-lowercased, making name clashes case-insensitive.
    const std::string name = trim(resource.name);
    return lower(name.empty() ? "Resource " + resource.uid : name);
}

std::optional<std::string>
checkResourceName(const Project &project, const std::string &name, std::string_view exceptUid = {})
{
    // Commas and semicolons are refused because they separate names in the Resource names column.
    if (name.find_first_of(",;") != std::string::npos)
        return std::string(
            "A resource name cannot contain a comma or a semicolon: the Resource names column "
            "separates names with them.");
    const std::string key = lower(name);
    for (const model::ResourcePtr &r : project.resources) {
        // exceptUid lets a resource keep its own name when it is renamed.
        if (r->uid != exceptUid && resourceKey(*r) == key)
            return "Another resource is already called " + inQuotes(name) + ".";
    }
    return std::nullopt;
}

Outcome apply(const Editor &e, const AddResource &op)
{
    const Project &project = e.project();
    std::string name = op.name ? trim(*op.name) : std::string();
    if (!name.empty()) {
        if (const auto refusal = checkResourceName(project, name))
            return Outcome::refuse(*refusal);
    } else {
        name = "New resource";
        // Tries "New resource", then "New resource 2", "New resource 3" and so on until no
        // resource has that key.
        for (int n = 2; checkResourceName(project, name); ++n)
            name = "New resource " + std::to_string(n);
    }
    Project next = project;
    auto resource = std::make_shared<model::Resource>();
    resource->uid = model::newResourceUid(project.resources);
    resource->name = name;
    next.resources.push_back(std::move(resource));
    return Outcome::changed(std::move(next), "Add resource");
}

bool looksLikeEmail(std::string_view text)
{
    // Needs exactly one @ that is neither first nor last, and no whitespace anywhere; "a@b"
    // passes.
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= text.size())
        return false;
    if (text.find('@', at + 1) != std::string_view::npos)
        return false;
    return std::none_of(text.begin(), text.end(), isSpace);
}

Outcome apply(const Editor &e, const UpdateResource &op)
{
    const Project &project = e.project();
    const auto it
        = std::find_if(project.resources.begin(), project.resources.end(),
                       [&](const model::ResourcePtr &r) { return r->uid == op.resourceUid; });
    if (it == project.resources.end())
        return Outcome::refuse(std::string(kUnknownResource));
    model::Resource r = **it;
    const ResourcePatch &patch = op.patch;
    if (patch.name) {
        const std::string name = trim(*patch.name);
        if (name.empty())
            return Outcome::refuse("A resource needs a name.");
        if (name != r.name) {
            if (const auto refusal = checkResourceName(project, name, r.uid))
                return Outcome::refuse(*refusal);
            r.name = name;
        }
    }
    if (patch.kind) {
        // "work" is stored as no type; "material" and "cost" are stored as given, and any other
        // word is refused.
        std::optional<std::string> type;
        if (*patch.kind == "material" || *patch.kind == "cost")
            type = *patch.kind;
        else if (*patch.kind != "work")
            return Outcome::refuse(inQuotes(*patch.kind)
                                   + " is not a kind of resource. Use work, material or cost.");
        // On a real change: leaving work drops max units, leaving material drops the material
        // label, and becoming cost drops both rates, their formats and the cost per use.
        if (type != r.type) {
            if (!r.type)
                r.maxUnits.reset();
            if (r.type == "material")
                r.materialLabel.reset();
            if (type == "cost") {
                r.standardRate.reset();
                r.standardRateFormat.reset();
                r.overtimeRate.reset();
                r.overtimeRateFormat.reset();
                r.costPerUse.reset();
            }
            r.type = type;
        }
    }
    if (patch.materialLabel) {
        const std::string label = trim(*patch.materialLabel);
        // A non-empty label needs a material resource; an empty one clears the label whatever the
        // type.
        if (!label.empty() && r.type != "material")
            return Outcome::refuse("A material label applies to a material resource only.");
        r.materialLabel = label.empty() ? std::nullopt : std::optional<std::string>(label);
    }
    const auto trimmedOrNone = [](const std::string &text) {
        const std::string t = trim(text);
        return t.empty() ? std::nullopt : std::optional<std::string>(t);
    };
    if (patch.initials)
        r.initials = trimmedOrNone(*patch.initials);
    if (patch.group)
        r.group = trimmedOrNone(*patch.group);
    if (patch.email) {
        const std::string email = trim(*patch.email);
        if (!email.empty() && !looksLikeEmail(email))
            return Outcome::refuse("Enter an e-mail address, like ana.lopez@example.com.");
        r.email = email.empty() ? std::nullopt : std::optional<std::string>(email);
    }
    // The outer optional says the patch touches max units, the inner one holds the value; an empty
    // inner value clears it. A value is accepted for work resources only and rounded to 4
    // decimals.
    if (patch.maxUnits) {
        if (!*patch.maxUnits) {
            r.maxUnits.reset();
        } else {
            const double units = **patch.maxUnits;
            if (r.type)
                return Outcome::refuse("Max units apply to a work resource only.");
            if (!std::isfinite(units) || units < 0 || units > 600)
                return Outcome::refuse("Max units are a percentage from 0 to 60000.");
            r.maxUnits = roundTo(units, 4);
        }
    }
    if (patch.standardRate) {
        const std::optional<double> rate = *patch.standardRate;
        // A missing or zero rate clears it; a non-zero rate is refused on a cost resource, and a
        // negative or non-finite one is refused for any type.
        if (!rate || *rate == 0) {
            r.standardRate.reset();
        } else {
            if (r.type == "cost")
                return Outcome::refuse(
                    "A cost resource has no rate: its cost is entered on each task.");
            if (!std::isfinite(*rate) || *rate < 0)
                return Outcome::refuse("A rate is an amount, 0 or more.");
            r.standardRate = rate;
        }
    }
    // The whole record is compared, so a patch that sets fields to their current values comes back
    // as unchanged.
    if (r == **it)
        return Outcome::unchanged("Change resource");
    Project next = project;
    next.resources[static_cast<std::size_t>(it - project.resources.begin())]
        = std::make_shared<model::Resource>(r);
    return Outcome::changed(std::move(next), "Change resource");
}

Outcome apply(const Editor &e, const DeleteResource &op)
{
    const Project &project = e.project();
    if (std::none_of(project.resources.begin(), project.resources.end(),
                     [&](const model::ResourcePtr &r) { return r->uid == op.resourceUid; }))
        return Outcome::refuse(std::string(kUnknownResource));
    return Outcome::changed(model::removeResource(project, op.resourceUid), "Delete resource");
}

Outcome apply(const Editor &e, const SetTaskResources &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    std::vector<std::string> names;
    std::unordered_set<std::string> keys;
    // Names are trimmed, empty ones skipped and duplicates dropped case-insensitively with the
    // first spelling kept: "Ana" and " ana " leave just "Ana".
    for (const std::string &raw : op.names) {
        const std::string name = trim(raw);
        if (name.empty())
            continue;
        if (name.find_first_of(",;") != std::string::npos)
            return Outcome::refuse(
                "A resource name cannot contain a comma or a semicolon: the Resource names "
                "column separates names with them.");
        if (keys.insert(lower(name)).second)
            names.push_back(name);
    }
    Project next = e.project();
    bool created = false;
    std::vector<std::string> resourceUids;
    // Each name is matched against existing resources by key; an unknown name creates a resource
    // in the new plan, and later names are matched against it as well.
    for (const std::string &name : names) {
        const auto found = std::find_if(
            next.resources.begin(), next.resources.end(),
            [&](const model::ResourcePtr &r) { return resourceKey(*r) == lower(name); });
        if (found != next.resources.end()) {
            resourceUids.push_back((*found)->uid);
            continue;
        }
        auto resource = std::make_shared<model::Resource>();
        resource->uid = model::newResourceUid(next.resources);
        resource->name = name;
        resourceUids.push_back(resource->uid);
        next.resources.push_back(std::move(resource));
        created = true;
    }
    const std::string &taskUid = e.task(*i).uid;
    std::vector<model::AssignmentPtr> current;
    std::vector<model::AssignmentPtr> others;
    for (const model::AssignmentPtr &a : next.assignments)
        (a->taskUid == taskUid ? current : others).push_back(a);
    // Same means the task's assignments list exactly these resources in this order, so a
    // reordering alone counts as a change.
    const bool same
        = std::equal(current.begin(), current.end(), resourceUids.begin(), resourceUids.end(),
                     [](const model::AssignmentPtr &a, const std::string &uid) {
                         return a->resourceUid == uid;
                     });
    // A created resource forces a change even when the assignments match.
    if (!created && same)
        return Outcome::unchanged("Assign resources");
    // Existing assignments are reused as they are and new ones get 100 units; the task's
    // assignments end up after all others, in the order the names were given, and any not asked
    // for are dropped.
    for (const std::string &uid : resourceUids) {
        const auto kept
            = std::find_if(current.begin(), current.end(),
                           [&](const model::AssignmentPtr &a) { return a->resourceUid == uid; });
        others.push_back(kept != current.end() ? *kept
                                               : std::make_shared<model::Assignment>(
                                                   model::Assignment{taskUid, uid, 100}));
    }
    next.assignments = std::move(others);
    return Outcome::changed(std::move(next), "Assign resources");
}

// ---- Custom fields --------------------------------------------------------------

struct Family
{
    // Slot n of a family is named slotPrefix followed by n, counting from 1, and uses fieldIds[n −
    // 1].
    const char *slotPrefix;
    const char *code;
    const char *noun;
    std::vector<std::string> fieldIds;
};

// Consecutive numbers as text: consecutive(5, 3) gives "5", "6", "7".
std::vector<std::string> consecutive(long long first, int count)
{
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(std::to_string(first + i));
    return ids;
}

const Family &familyOf(model::CustomFieldType type)
{
    // Each family is built once on first use; its field ids are listed in slot order.
    static const Family text = [] {
        Family f{"Text",
                 "21",
                 "text",
                 {"188743731", "188743734", "188743737", "188743740", "188743743", "188743746",
                  "188743747", "188743748", "188743749", "188743750"}};
        for (std::string id : consecutive(188743997, 20))
            f.fieldIds.push_back(id);
        return f;
    }();
    static const Family number = [] {
        Family f{"Number", "15", "number", consecutive(188743767, 5)};
        for (std::string id : consecutive(188743982, 15))
            f.fieldIds.push_back(id);
        return f;
    }();
    static const Family date{"Date", "4", "date", consecutive(188743945, 10)};
    static const Family flag = [] {
        Family f{"Flag", "17", "yes-or-no", consecutive(188743752, 10)};
        for (std::string id : consecutive(188743972, 10))
            f.fieldIds.push_back(id);
        return f;
    }();
    switch (type) {
    case model::CustomFieldType::NUMBER: return number;
    case model::CustomFieldType::DATE: return date;
    case model::CustomFieldType::CHECKBOX: return flag;
    // Every type not listed here, the choice list included, uses the text family.
    default: return text;
    }
}

// The first slot of the family whose field id is not defined and whose slot
// name no definition uses.
std::optional<std::size_t> freeSlot(const Project &project, const Family &family)
{
    // A slot counts as taken when either its field id or its slot name appears in any definition.
    for (std::size_t slot = 0; slot < family.fieldIds.size(); ++slot) {
        const std::string slotName = family.slotPrefix + std::to_string(slot + 1);
        const std::string &fieldId = family.fieldIds[slot];
        const bool taken
            = std::any_of(project.extendedAttributes.begin(), project.extendedAttributes.end(),
                          [&](const model::CustomFieldPtr &f) {
                              return f->fieldId == fieldId || f->fieldName == slotName;
                          });
        if (!taken)
            return slot;
    }
    return std::nullopt;
}

std::optional<std::string>
checkFieldName(const Project &project, const std::string &name, std::string_view exceptId = {})
{
    // Names must be non-empty, at most 100 characters as counted by characterCount, and unique
    // among the plan's fields ignoring ASCII case; exceptId excludes the field being renamed.
    if (name.empty())
        return std::string("A field needs a name.");
    if (model::characterCount(name) > 100)
        return std::string("A field name is 100 characters at most.");
    for (const model::CustomFieldPtr &field : project.extendedAttributes) {
        if (field->fieldId != exceptId && lower(field->name) == lower(name))
            return "This plan already has a field called " + inQuotes(name) + ".";
    }
    return std::nullopt;
}

Outcome apply(const Editor &e, const AddCustomField &op)
{
    const Project &project = e.project();
    const auto type = model::customFieldTypeFromName(op.fieldType);
    if (!type)
        return Outcome::refuse(inQuotes(op.fieldType) + " is not a field type this app can add.");
    const std::string name = trim(op.name);
    if (const auto refusal = checkFieldName(project, name))
        return Outcome::refuse(*refusal);
    std::vector<std::string> choices;
    if (*type == model::CustomFieldType::DROPDOWN) {
        // Choices are trimmed, empty ones dropped and exact duplicates removed with case kept; 1
        // to 100 choices of at most 200 characters each are accepted.
        std::unordered_set<std::string> seen;
        for (const std::string &raw : op.choices.value_or(std::vector<std::string>{})) {
            const std::string choice = trim(raw);
            if (!choice.empty() && seen.insert(choice).second)
                choices.push_back(choice);
        }
        if (choices.empty())
            return Outcome::refuse("A choice list needs at least one choice.");
        if (choices.size() > 100)
            return Outcome::refuse("A choice list holds 100 choices at most.");
        if (std::any_of(choices.begin(), choices.end(),
                        [](const std::string &c) { return model::characterCount(c) > 200; }))
            return Outcome::refuse("A choice is 200 characters at most.");
    }
    const Family &family = familyOf(*type);
    // The field takes the first free slot; slot index 2 of the text family is named "Text3".
    if (const auto slot = freeSlot(project, family)) {
        auto field = std::make_shared<model::CustomField>();
        field->fieldId = family.fieldIds[*slot];
        field->name = name;
        field->fieldType = *type;
        field->fieldName = family.slotPrefix + std::to_string(*slot + 1);
        field->cfType = family.code;
        if (!choices.empty())
            field->options = choices;
        Project next = project;
        next.extendedAttributes.push_back(std::move(field));
        return Outcome::changed(std::move(next), "Add field");
    }
    return Outcome::refuse(
        "Every " + std::string(family.noun)
        + " field Microsoft Project has is already used in this plan. Remove one first.");
}

Outcome apply(const Editor &e, const RenameCustomField &op)
{
    const Project &project = e.project();
    const auto it
        = std::find_if(project.extendedAttributes.begin(), project.extendedAttributes.end(),
                       [&](const model::CustomFieldPtr &f) { return f->fieldId == op.fieldId; });
    if (it == project.extendedAttributes.end())
        return Outcome::refuse(std::string(kUnknownField));
    const std::string name = trim(op.name);
    // The same name after trimming is unchanged before any name check runs.
    if (name == (*it)->name)
        return Outcome::unchanged("Rename field");
    if (const auto refusal = checkFieldName(project, name, op.fieldId))
        return Outcome::refuse(*refusal);
    auto field = std::make_shared<model::CustomField>(**it);
    field->name = name;
    Project next = project;
    next.extendedAttributes[static_cast<std::size_t>(it - project.extendedAttributes.begin())]
        = std::move(field);
    return Outcome::changed(std::move(next), "Rename field");
}

Outcome apply(const Editor &e, const RemoveCustomField &op)
{
    const Project &project = e.project();
    if (std::none_of(project.extendedAttributes.begin(), project.extendedAttributes.end(),
                     [&](const model::CustomFieldPtr &f) { return f->fieldId == op.fieldId; }))
        return Outcome::refuse(std::string(kUnknownField));
    return Outcome::changed(model::removeCustomField(project, op.fieldId), "Remove field");
}

// Declared ahead because applying a batch calls applyOne, which in turn dispatches a batch back to
// the batch apply.
Outcome applyOne(const Project &project, const EditOp &op, const ApplyContext &context);

Outcome apply(const Project &project, const Batch &op, const ApplyContext &context)
{
    // An empty batch and a nested batch are refused before any member runs.
    if (op.edits.empty())
        return Outcome::refuse("There is nothing to apply.");
    for (const EditOp &member : op.edits) {
        if (std::holds_alternative<Batch>(member.kind))
            return Outcome::refuse("A batch cannot hold another batch.");
    }
    std::optional<Project> current;
    std::optional<std::string> focus;
    for (const EditOp &member : op.edits) {
        // Each member works on the plan the previous changed member produced; a refusal from any
        // member refuses the whole batch, and the last focus given wins.
        Outcome outcome = applyOne(current ? *current : project, member, context);
        if (outcome.refusal)
            return Outcome::refuse(*outcome.refusal);
        if (outcome.project)
            current = std::move(outcome.project);
        if (outcome.focus)
            focus = outcome.focus;
    }
    // If no member changed the plan, the batch as a whole is unchanged under its own label.
    if (!current)
        return Outcome::unchanged(op.label);
    return Outcome::changed(std::move(*current), op.label, focus);
}

Outcome applyOne(const Project &project, const EditOp &op, const ApplyContext &context)
{
    // A Batch is passed the raw plan and context; every other kind goes to its apply overload with
    // the Editor.
    const Editor editor(project, context);
    return std::visit(Overloaded{
                          [&](const Batch &batch) { return apply(project, batch, context); },
                          [&](const auto &kind) { return apply(editor, kind); },
                      },
                      op.kind);
}

} // namespace

// A refusal becomes Refused; an unchanged outcome hands back the same project pointer with no
// focus; a change is wrapped in a new shared const project together with its label and focus.
ApplyResult applyEdit(const ProjectPtr &project, const EditOp &op, const ApplyContext &context)
{
    Outcome outcome = applyOne(*project, op, context);
    if (outcome.refusal)
        return Refused{std::move(*outcome.refusal)};
    if (!outcome.project)
        return Accepted{project, std::move(outcome.label), std::nullopt};
    return Accepted{std::make_shared<const Project>(std::move(*outcome.project)),
                    std::move(outcome.label), std::move(outcome.focus)};
}

// Names the slot that AddCustomField would take for this type, such as "Number1", or none when
// every slot of the family is taken.
std::optional<std::string> nextFieldSlot(const Project &project, model::CustomFieldType type)
{
    const Family &family = familyOf(type);
    const auto slot = freeSlot(project, family);
    if (!slot)
        return std::nullopt;
    return family.slotPrefix + std::to_string(*slot + 1);
}

} // namespace vs::edit
