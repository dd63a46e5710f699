/*
 * Each apply overload takes one task edit, checks it against the editor's current project and
 * returns an Outcome: a refusal with a message for the user, an unchanged result, or the result of
 * e.withTask with an edited copy of the task and a label. Every overload follows the same order:
 * look up the uid, refuse summary tasks where the field comes from subtasks, validate the input,
 * then change fields on a copy of the Task. The Editor is only read. Working-day arithmetic goes
 * through the calendar the editor supplies, and durations are stored as hours using the editor's
 * minutes per day.
 */
#include "edit/editor.h"

#include "model/dates.h"
#include "model/working_day.h"
#include "schedule/engine.h"

#include <algorithm>

namespace vs::edit::detail {

using model::ConstraintType;

// Changes to one task's own fields.

Outcome apply(const Editor &e, const Rename &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    // Trimming before the empty check means a name of only spaces is refused, and the stored name
    // never has outer whitespace.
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
    if (!std::isfinite(op.days) || op.days < 0)
        return Outcome::refuse("A duration is a number of working days, 0 or more.");
    // The rounded value, not op.days, decides both milestone status and the stored hours.
    const double days = roundTo(op.days, 2);
    Task task = e.task(*i);
    // Zero days turns the task into a milestone with zero hours; any positive duration clears the
    // milestone flag.
    if (days == 0) {
        task.isMilestone = true;
        task.estimatedHours = 0.0;
    } else {
        task.isMilestone = false;
        // Hours equal days times minutes per day over 60; for example 2.5 days at 480 minutes per
        // day gives 2.5 × 480 / 60 = 20 hours.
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
    // The old start and finish days are read before anything changes, because both length-keeping
    // branches below measure the span from them.
    const auto oldStart = schedule::dayOf(task.start);
    const auto oldFinish = schedule::dayOf(task.finish);

    Day start = *typed;
    bool finishMoved = false;
    // Only tasks with progress are moved to a working day; an unstarted task or a milestone keeps
    // the typed day exactly.
    if (task.percentComplete > 0 && !task.isMilestone) {
        start = calendar.onOrAfter(*typed);
        if (task.percentComplete >= 100 && oldStart && oldFinish) {
            // A finished task keeps its working-day length.
            const std::int64_t span = calendar.spanDays(*oldStart, *oldFinish);
            // A span of 3 working days starting on a working day gives addWorking(start, 2), so
            // start and finish both count. The max with 1 makes a zero or negative span finish on
            // the start day.
            const Day finish = calendar.addWorking(start, std::max<std::int64_t>(span, 1) - 1);
            task.finish = withDay(task.finish, finish, model::TimeOfDay::Finish);
            if (task.actualFinish)
                task.actualFinish = withDay(task.actualFinish, finish, model::TimeOfDay::Finish);
            finishMoved = true;
        }
    }
    // A task without estimated hours gets them from its old working-day span, so it keeps its
    // length after the move. This is skipped when the finish was already moved, when either date
    // is missing, or when the old dates are inverted.
    if (!task.estimatedHours && !task.isMilestone && !finishMoved && oldStart && oldFinish
        && *oldStart <= *oldFinish) {
        // Keep the task's length through the move.
        task.estimatedHours = static_cast<double>(calendar.spanDays(*oldStart, *oldFinish))
                              * e.minutesPerDay() / 60.0;
    }
    // Milestones are placed on the typed day, not on the working day computed above.
    if (task.isMilestone) {
        placeMilestone(task, *typed, e.project());
    } else {
        task.start = withDay(task.start, start, model::TimeOfDay::Start);
        // Actual start follows the new start only when the task already has one; none is created
        // here.
        if (task.actualStart)
            task.actualStart = withDay(task.actualStart, start, model::TimeOfDay::Start);
    }
    // An existing MSO is kept; any other constraint, or none, becomes SNET. Either way the
    // constraint date is the typed day, not the snapped start.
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
    // A typed non-working day falls back to the previous working day, so the finish always lands
    // on a working day.
    const Day day = calendar.isWorking(*typed) ? *typed : calendar.addWorking(*typed, -1);
    Task task = e.task(*i);
    if (task.isMilestone) {
        placeMilestone(task, day, e.project());
    } else {
        const auto start = schedule::dayOf(task.start);
        // The same day as the start is allowed; the refusal only applies when a start is known and
        // the new day is earlier.
        if (start && day < *start)
            return Outcome::refuse("A task cannot finish before it starts.");
        // The estimated hours are cleared after this, so that the new finish decides the duration.
        task.finish = withDay(task.finish, day, model::TimeOfDay::Finish);
        if (task.actualFinish)
            task.actualFinish = withDay(task.actualFinish, day, model::TimeOfDay::Finish);
        // The scheduler takes the duration from the dates.
        task.estimatedHours.reset();
    }
    // An existing MFO is kept; anything else becomes FNET, dated on the adjusted finish day at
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
    // The 0 to 100 range is checked on the raw value before rounding.
    if (!std::isfinite(op.percent) || op.percent < 0 || op.percent > 100)
        return Outcome::refuse("Percent complete is a number from 0 to 100.");
    Task task = e.task(*i);
    task.percentComplete = static_cast<int>(schedule::roundHalfUp(op.percent));
    // Zero clears the actual start and anything under 100 clears the actual finish; for example 50
    // keeps an actual start but drops an actual finish.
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
    // The label is chosen first so the unchanged outcome below carries the same label as a real
    // change.
    const std::string label = op.isMilestone ? "Make milestone" : "Make task";
    if (e.summary(*i))
        return Outcome::refuse(inQuotes(e.task(*i).name)
                               + " is a summary task, so it cannot be a milestone.");
    Task task = e.task(*i);
    if (task.isMilestone == op.isMilestone)
        return Outcome::unchanged(label);
    task.isMilestone = op.isMilestone;
    // A milestone turned back into a task gets one working day of hours, for example 480 minutes
    // per day gives 8 hours.
    task.estimatedHours = op.isMilestone ? 0.0 : e.minutesPerDay() / 60.0;
    return e.withTask(*i, task, label);
}

Outcome apply(const Editor &e, const SetConstraint &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    // With no type given, the optional stays empty and the task is handled like ASAP below,
    // clearing both type and date.
    std::optional<ConstraintType> type;
    if (op.constraintType) {
        type = model::constraintTypeFromName(*op.constraintType);
        if (!type)
            return Outcome::refuse(
                inQuotes(*op.constraintType)
                + " is not a constraint type. Use one of ASAP, ALAP, MSO, MFO, SNET, "
                  "SNLT, FNET, FNLT.");
    }
    // Summary tasks accept only ASAP or no type, which clears their constraint.
    if (e.summary(*i) && type && *type != ConstraintType::ASAP)
        return Outcome::refuse(inQuotes(e.task(*i).name)
                               + " is a summary task. Constraints go on its subtasks.");
    Task task = e.task(*i);
    // ALAP is stored without a date. Every other type needs one, set at start time for start
    // constraints and at finish time otherwise.
    if (!type || *type == ConstraintType::ASAP) {
        task.constraintType.reset();
        task.constraintDate.reset();
    } else if (*type == ConstraintType::ALAP) {
        task.constraintType = type;
        task.constraintDate.reset();
    } else {
        // A missing date and an unreadable date lead to the same refusal.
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
    // An absent date clears the deadline. A given date is stored at finish time on that day.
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
    // Only trailing whitespace is removed, so leading indentation in notes is kept.
    const std::string notes = trimEnd(op.notes);
    const Task &old = e.task(*i);
    // Missing notes count as empty text, so clearing notes that are already absent is unchanged.
    if (notes == old.notes.value_or(""))
        return Outcome::unchanged("Change notes");
    Task task = old;
    task.notes = notes.empty() ? std::nullopt : std::optional<std::string>(notes);
    // Any edit drops notesOriginal, so it never outlives a change to the notes.
    task.notesOriginal.reset();
    return e.withTask(*i, task, "Change notes");
}

Outcome apply(const Editor &e, const SetCustomValue &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    const auto &fields = e.project().extendedAttributes;
    // The field id must match one of the project's extendedAttributes before any value is stored.
    if (std::none_of(fields.begin(), fields.end(),
                     [&](const model::CustomFieldPtr &f) { return f->fieldId == op.fieldId; }))
        return Outcome::refuse(std::string(kUnknownField));
    const std::string value = trim(op.value);
    const Task &old = e.task(*i);
    const auto current
        = std::find_if(old.extendedValues.begin(), old.extendedValues.end(),
                       [&](const model::CustomValue &v) { return v.fieldId == op.fieldId; });
    // Clearing a field with no value, or setting the value it already has, is reported as
    // unchanged.
    if ((current == old.extendedValues.end() && value.empty())
        || (current != old.extendedValues.end() && current->value == value))
        return Outcome::unchanged("Change custom field");
    Task task = old;
    // Every entry for the field is erased before at most one is added, so a task never keeps two
    // values for one field, and an empty value simply removes it.
    std::erase_if(task.extendedValues,
                  [&](const model::CustomValue &v) { return v.fieldId == op.fieldId; });
    if (!value.empty())
        task.extendedValues.push_back({op.fieldId, value});
    return e.withTask(*i, task, "Change custom field");
}

} // namespace vs::edit::detail
