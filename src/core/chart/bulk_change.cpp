/*
 * Implements the bulk change dialog's logic for a set of selected task uids. `bulkShared` fills
 * the dialog with the values all tasks agree on. `checkBulkChange` finds the first field the user
 * typed badly. `bulkChangeOp` then turns the change into one batch of per-task edits, treating
 * summary rows differently, and the note builders give the dialog's warnings about summaries and
 * missing dates. Every entry point first resolves the uids to unique chart rows through
 * `inPlanOrder`.
 */
#include "chart/bulk_change.h"

#include "analysis/explain_text.h"
#include "analysis/wording.h"
#include "chart/interactions.h"
#include "model/dates.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vs::chart {

namespace {

// Strips only space, tab, newline and carriage return from both ends; other whitespace stays in
// the text.
std::string trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// Parses a whole typed number. The leading '+' is removed because `from_chars` does not accept
// one. The text must be consumed to its end and must be finite, so " +2.5 " gives 2.5, while "2d",
// "+", "inf" and "nan" give none.
std::optional<double> numberOf(std::string_view typed)
{
    const std::string text = trimmed(typed);
    std::string_view view = text;
    if (!view.empty() && view.front() == '+')
        view.remove_prefix(1);
    if (view.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Gives an empty text both when there is no date and when `datePart` cannot read one.
std::string dayOf(const model::OptionalText &text)
{
    if (!text)
        return {};
    const auto day = model::datePart(*text);
    return day ? std::string(*day) : std::string();
}

// Converts estimated hours to working days of the project's length. For example, 12 hours with a
// 480-minute day is 720 / 480 = 1.5, shown as "1.5". A milestone shows "0" whatever hours it
// holds.
std::string durationText(const ChartModel &model, const model::Task &task)
{
    if (task.isMilestone)
        return "0";
    const int minutesPerDay = model::dayLengthMinutes(*model.project);
    return analysis::numberText(task.estimatedHours.value_or(0) * 60 / minutesPerDay);
}

// Joins the row's resource names with ", " in the row's order.
std::string resourcesText(const ChartModel &model, const ChartTask &task)
{
    std::string out;
    for (const std::string_view uid : task.resourceUids) {
        const auto name = model.resourceNameByUid.find(uid);
        if (!out.empty())
            out += ", ";
        out += name == model.resourceNameByUid.end() ? std::string() : std::string(name->second);
    }
    return out;
}

// Returns the first stored value for the field, or an empty text when the task has none.
std::string customText(const model::Task &task, std::string_view fieldId)
{
    for (const model::CustomValue &value : task.extendedValues)
        if (value.fieldId == fieldId)
            return value.value;
    return {};
}

// Returns null when the model has no field with that id; callers use this to skip or to fall back
// to plain text.
const model::CustomField *fieldOf(const ChartModel &model, std::string_view fieldId)
{
    for (const model::CustomFieldPtr &field : model.customFields)
        if (field->fieldId == fieldId)
            return field.get();
    return nullptr;
}

// Keeps the value while every task agrees, none from the first difference on.
template<typename T>
void agree(std::optional<T> &shared, bool &first, const T &value)
{
    // Once the value is reset it stays empty, because later values are only compared while it is
    // still present.
    if (first)
        shared = value;
    else if (shared && *shared != value)
        shared.reset();
}

// Skips uids that `model.row` does not find. Sorting the pointers and then running `unique`
// removes repeated uids, so the order is the order of the rows' addresses.
std::vector<const ChartTask *> inPlanOrder(const ChartModel &model,
                                           const std::vector<std::string> &uids)
{
    std::vector<const ChartTask *> tasks;
    for (const std::string &uid : uids)
        if (const ChartTask *task = model.row(uid))
            tasks.push_back(task);
    std::sort(tasks.begin(), tasks.end());
    tasks.erase(std::unique(tasks.begin(), tasks.end()), tasks.end());
    return tasks;
}

// True only when a dated constraint that is not a start kind is set, not cleared, to each task's
// own date.
bool ownFinish(const BulkChange &change)
{
    return change.constraint && !change.constraint->clear
           && model::constraintNeedsDate(change.constraint->type)
           && change.constraint->mode == ConstraintDateMode::OwnDate
           && !model::isStartConstraint(change.constraint->type);
}

} // namespace

// Seeds one entry per custom field in the model's order, so the dialog lists every field even when
// no task stores a value for it. With no tasks, every field stays none.
BulkShared bulkShared(const ChartModel &model, const std::vector<std::string> &uids)
{
    BulkShared shared;
    const std::vector<const ChartTask *> tasks = inPlanOrder(model, uids);
    for (const model::CustomFieldPtr &field : model.customFields)
        shared.custom.emplace_back(field->fieldId, std::nullopt);
    // Every field of the first task is stored. `first` is only turned off after the whole task is
    // done, so each field sees the first task. For durations "2", "2", "3" the shared duration
    // ends as none.
    bool first = true;
    for (const ChartTask *row : tasks) {
        const model::Task &task = *row->task;
        agree(shared.duration, first, durationText(model, task));
        agree(shared.start, first, dayOf(task.start));
        agree(shared.percent, first, std::to_string(task.percentComplete));
        agree(shared.milestone, first, task.isMilestone);
        agree(shared.constraintType, first,
              task.constraintType ? std::string(model::constraintTypeName(*task.constraintType))
                                  : std::string());
        agree(shared.constraintDate, first, dayOf(task.constraintDate));
        agree(shared.deadline, first, dayOf(task.deadline));
        agree(shared.resources, first, resourcesText(model, *row));
        for (auto &[fieldId, value] : shared.custom)
            agree(value, first, customText(task, fieldId));
        first = false;
    }
    return shared;
}

// Checks the fields in a fixed order and returns only the first refusal. Numbers go through
// `numberOf`, so a blank or non-numeric duration or percent is refused, and so are negative values
// and percents above 100.
std::optional<BulkRefusal> checkBulkChange(const ChartModel &model, const BulkChange &change)
{
    if (change.duration) {
        const auto days = numberOf(*change.duration);
        if (!days || *days < 0)
            return BulkRefusal{"duration", std::string(kBadDuration)};
    }
    if (change.start) {
        const std::string day = trimmed(*change.start);
        if (day.empty())
            return BulkRefusal{"start", "Enter a start date."};
        if (!model::isValidPlainDate(day))
            return BulkRefusal{"start", std::string(kBadDate)};
    }
    if (change.percent) {
        const auto percent = numberOf(*change.percent);
        if (!percent || *percent < 0 || *percent > 100)
            return BulkRefusal{"percent", std::string(kBadPercent)};
    }
    // Only the one-date mode needs a typed date; the own-date mode takes each task's date later.
    if (change.constraint && !change.constraint->clear
        && model::constraintNeedsDate(change.constraint->type)
        && change.constraint->mode == ConstraintDateMode::OneDate) {
        const std::string day = trimmed(change.constraint->date);
        if (day.empty())
            return BulkRefusal{"constraint",
                               std::string(analysis::constraintLabel(change.constraint->type))
                                   + " needs a date."};
        if (!model::isValidPlainDate(day))
            return BulkRefusal{"constraint", std::string(kBadDate)};
    }
    // An outer value with an empty inner value clears the deadline, so only a given date is
    // checked.
    if (change.deadline && *change.deadline) {
        const std::string day = trimmed(**change.deadline);
        if (day.empty())
            return BulkRefusal{"deadline", "Enter a date, or clear it."};
        if (!model::isValidPlainDate(day))
            return BulkRefusal{"deadline", std::string(kBadDate)};
    }
    for (const auto &[fieldId, value] : change.custom) {
        const model::CustomField *field = fieldOf(model, fieldId);
        // Ids of fields the model does not know are not checked here.
        if (!field)
            continue;
        if (field->fieldType == model::CustomFieldType::NUMBER && !normaliseNumber(value))
            return BulkRefusal{fieldId, field->name + " takes a number."};
        // An empty date passes, so a date field can be cleared.
        if (field->fieldType == model::CustomFieldType::DATE && !trimmed(value).empty()
            && !model::isValidPlainDate(trimmed(value)))
            return BulkRefusal{fieldId, std::string(kBadDate)};
    }
    // The finish a task keeps must be the one it has now, not one a new start
    // or length is about to give it.
    if (ownFinish(change) && (change.start || change.duration || change.milestone))
        return BulkRefusal{"constraint", std::string(kPinOwnFinish)};
    return std::nullopt;
}

// Must only be called after `checkBulkChange` has passed: durations and percents are parsed again
// and dereferenced without a check.
std::optional<edit::EditOp> bulkChangeOp(const ChartModel &model,
                                         const std::vector<std::string> &uids,
                                         const BulkChange &change)
{
    const std::vector<const ChartTask *> tasks = inPlanOrder(model, uids);
    std::vector<edit::EditOp> edits;
    // The start is trimmed once and used both for `SetStart` and for start-kind constraints pinned
    // to their own date.
    const std::optional<std::string> start
        = change.start ? std::optional(trimmed(*change.start)) : std::nullopt;
    for (const ChartTask *row : tasks) {
        const model::Task &task = *row->task;
        const std::string &uid = task.uid;
        if (!row->isSummary) {
            // Within each task, the edits are queued as milestone, duration, start, percent,
            // constraint, resources, deadline, custom values. Summaries skip everything except
            // clearing, deadline and custom values.
            if (change.milestone)
                edits.emplace_back(edit::SetMilestone{uid, *change.milestone});
            // A duration is dropped when the same change makes the tasks milestones.
            if (change.duration && !change.milestone.value_or(false))
                edits.emplace_back(edit::SetDuration{uid, *numberOf(*change.duration)});
            if (start)
                edits.emplace_back(edit::SetStart{uid, *start});
            if (change.percent)
                edits.emplace_back(edit::SetPercentComplete{uid, *numberOf(*change.percent)});
        }
        if (change.constraint) {
            const BulkConstraint &constraint = *change.constraint;
            // Clearing reaches summaries too, but only tasks that have a constraint get an edit.
            if (constraint.clear) {
                if (task.constraintType)
                    edits.emplace_back(edit::SetConstraint{uid, std::nullopt, std::nullopt});
            } else if (!row->isSummary) {
                const std::string code(model::constraintTypeName(constraint.type));
                if (!model::constraintNeedsDate(constraint.type)) {
                    edits.emplace_back(edit::SetConstraint{uid, code, std::nullopt});
                } else {
                    // The date comes from the typed date, from the new or current start for start
                    // kinds, or else from the task's current finish. `checkBulkChange` refuses the
                    // finish case together with start, duration or milestone changes for this
                    // reason.
                    std::string day;
                    if (constraint.mode == ConstraintDateMode::OneDate)
                        day = trimmed(constraint.date);
                    else if (model::isStartConstraint(constraint.type))
                        day = start ? *start : dayOf(task.start);
                    else
                        day = dayOf(task.finish);
                    // A task without the date keeps its constraint as it is.
                    if (!day.empty())
                        edits.emplace_back(edit::SetConstraint{uid, code, day});
                }
            }
        }
        if (!row->isSummary && change.resources) {
            std::vector<std::string> names;
            std::string name;
            // Appending "," flushes the last name. Commas and semicolons both split names, and
            // blank names are dropped, so "Ann; Bob,, " gives ["Ann","Bob"] and an empty text
            // sends an empty list.
            for (const char c : *change.resources + ",") {
                if (c == ',' || c == ';') {
                    if (std::string each = trimmed(name); !each.empty())
                        names.push_back(std::move(each));
                    name.clear();
                } else {
                    name += c;
                }
            }
            edits.emplace_back(edit::SetTaskResources{uid, std::move(names)});
        }
        // The deadline is set or cleared on summaries as well as on other tasks.
        if (change.deadline) {
            edits.emplace_back(edit::SetDeadline{
                uid, *change.deadline ? std::optional(trimmed(**change.deadline)) : std::nullopt});
        }
        for (const auto &[fieldId, value] : change.custom) {
            const model::CustomField *field = fieldOf(model, fieldId);
            // Number fields are stored in normalised form and keep the raw text if normalising
            // fails; any other field, including one the model does not know, is stored trimmed.
            const std::string stored = field && field->fieldType == model::CustomFieldType::NUMBER
                                           ? normaliseNumber(value).value_or(value)
                                           : trimmed(value);
            edits.emplace_back(edit::SetCustomValue{uid, fieldId, stored});
        }
    }
    // This happens, for example, when the only change clears constraints on tasks that have none.
    if (edits.empty())
        return std::nullopt;
    // The title counts every found task, summaries included.
    return edit::EditOp{edit::Batch{bulkTitle(tasks.size()), std::move(edits)}};
}

// For example, 1 gives "Change 1 task" and 3 gives "Change 3 tasks".
std::string bulkTitle(std::size_t n)
{
    return "Change " + std::to_string(n) + (n == 1 ? " task" : " tasks");
}

std::string bulkSummaryNote(const ChartModel &model, const std::vector<std::string> &uids)
{
    const std::vector<const ChartTask *> tasks = inPlanOrder(model, uids);
    // Counts summaries among the unique found rows. For example, 2 summaries in 5 tasks give "2 of
    // these 5 are summary tasks." followed by the rest of the note.
    const auto summaries = static_cast<std::size_t>(std::count_if(
        tasks.begin(), tasks.end(), [](const ChartTask *task) { return task->isSummary; }));
    if (summaries == 0)
        return {};
    if (summaries == tasks.size())
        return "These are all summary tasks. Their dates and work come from the tasks inside "
               "them, so only the deadline, custom fields and clearing a constraint change here.";
    return std::to_string(summaries) + " of these " + std::to_string(tasks.size())
           + (summaries == 1 ? " is a summary task." : " are summary tasks.")
           + " Their dates and work come from the tasks inside them, so only the deadline, "
             "custom fields and clearing a constraint change on them.";
}

// Applies only to a dated constraint, not cleared, in own-date mode. Summaries are not counted
// because they never get such a constraint.
std::string bulkOwnDateNote(const ChartModel &model,
                            const std::vector<std::string> &uids,
                            const BulkChange &change)
{
    if (!change.constraint || change.constraint->clear
        || !model::constraintNeedsDate(change.constraint->type)
        || change.constraint->mode != ConstraintDateMode::OwnDate)
        return {};
    const bool startKind = model::isStartConstraint(change.constraint->type);
    // A start kind combined with a new start gives every task the same typed date, so no task
    // lacks one.
    if (startKind && change.start)
        return {}; // every task takes the new start
    std::size_t lacking = 0;
    for (const ChartTask *row : inPlanOrder(model, uids))
        if (!row->isSummary && !(startKind ? row->task->start : row->task->finish))
            ++lacking;
    if (lacking == 0)
        return {};
    return std::to_string(lacking) + (lacking == 1 ? " task has no " : " tasks have no ")
           + (startKind ? "start" : "finish")
           + (lacking == 1 ? " and will keep its constraint as it is."
                           : " and will keep their constraint as it is.");
}

} // namespace vs::chart
