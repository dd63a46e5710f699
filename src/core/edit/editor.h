#pragma once

// What the edit operations share: the outcome of one operation, the editor over one plan
// value, the refusals more than one family gives, and small text and date helpers.

#include "edit/apply.h"
#include "model/outline.h"
#include "model/project.h"
#include "model/uid_index.h"
#include "model/working_day.h"
#include "schedule/calendar.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vs::edit::detail {

using model::Project;
using model::Task;
using model::TaskList;
using model::TaskPtr;
using schedule::Day;

constexpr std::string_view kUnknownTask = "That task is not in this schedule.";

constexpr std::string_view kBadDate = "Enter a date as YYYY-MM-DD.";

constexpr std::string_view kUnknownField = "That field is not one this plan defines.";

constexpr std::string_view kUnknownResource = "That resource is not in this schedule.";

// The outcome of one operation before it is wrapped: a refusal, "nothing
// changed", or the new plan.
struct Outcome
{
    std::optional<std::string> refusal;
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

bool isSpace(char c);
std::string trim(std::string_view text);

std::string trimEnd(std::string_view text);

std::string lower(std::string_view text);

std::string inQuotes(std::string_view text);

double roundTo(double value, int decimals);

std::optional<Day> plainDate(std::string_view text);

std::string withDay(const std::optional<std::string> &old, Day day, model::TimeOfDay kind);

std::string dateAt(Day day, std::string_view time);

// A milestone given a date stands at the start of that day, whatever time it had.
void placeMilestone(Task &task, Day day, const Project &project);

// Working with one plan value: finding tasks and publishing changed records.
class Editor
{
public:
    Editor(const Project &project, const ApplyContext &context)
        : m_project(project)
        , m_context(context)
    {}

    const Project &project() const { return m_project; }
    int minutesPerDay() const { return m_context.minutesPerDay; }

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
        Project next = m_project;
        next.tasks[i] = std::make_shared<Task>(changed);
        return Outcome::changed(std::move(next), std::move(label), std::move(focus));
    }

    const ApplyContext &context() const { return m_context; }

private:
    const Project &m_project;
    const ApplyContext &m_context;
};

// One apply per operation, in the file of its family.
Outcome apply(const Editor &e, const Rename &op);
Outcome apply(const Editor &e, const SetDuration &op);
Outcome apply(const Editor &e, const SetStart &op);
Outcome apply(const Editor &e, const SetFinish &op);
Outcome apply(const Editor &e, const SetPercentComplete &op);
Outcome apply(const Editor &e, const SetMilestone &op);
Outcome apply(const Editor &e, const SetConstraint &op);
Outcome apply(const Editor &e, const SetDeadline &op);
Outcome apply(const Editor &e, const SetNotes &op);
Outcome apply(const Editor &e, const SetCustomValue &op);
Outcome apply(const Editor &e, const AddLink &op);
Outcome apply(const Editor &e, const RemoveLink &op);
Outcome apply(const Editor &e, const SetPredecessors &op);
Outcome apply(const Editor &e, const Insert &op);
Outcome apply(const Editor &e, const Delete &op);
Outcome apply(const Editor &e, const Indent &op);
Outcome apply(const Editor &e, const Outdent &op);
Outcome apply(const Editor &e, const Move &op);
Outcome apply(const Editor &e, const AddResource &op);
Outcome apply(const Editor &e, const UpdateResource &op);
Outcome apply(const Editor &e, const DeleteResource &op);
Outcome apply(const Editor &e, const SetTaskResources &op);
Outcome apply(const Editor &e, const AddCustomField &op);
Outcome apply(const Editor &e, const RenameCustomField &op);
Outcome apply(const Editor &e, const RemoveCustomField &op);

} // namespace vs::edit::detail
