/*
 * Runs each edit against the current plan version and keeps undo and redo as stacks of whole
 * versions. It also reports which other tasks a reschedule moved. edit applies the operation,
 * reschedules when the operation calls for it, compares dates against the previous version while
 * skipping edited and summary tasks, and then pushes the previous version onto the past. undo and
 * redo move entries between the two deques. The set of used uids grows only after an insert.
 */
#include "edit/session.h"

#include "model/dates.h"
#include "model/uid_index.h"

#include <algorithm>

namespace vs::edit {

namespace {

// Builds one overload set from several lambdas, for use with std::visit.
template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template<class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The tasks an operation edits on purpose; their own moves are not news.
void editedUids(const EditOp &op, model::UidSet &out)
{
    // Batches recurse into their members. Inserts and resource or custom-field operations add
    // nothing. The generic lambda reads `uid` from every other operation, so a new operation kind
    // without a `uid` member needs its own case here.
    std::visit(Overloaded{
                   [&](const AddLink &o) { out.insert(o.successorUid); },
                   [&](const RemoveLink &o) { out.insert(o.successorUid); },
                   [&](const Batch &o) {
                       for (const EditOp &member : o.edits)
                           editedUids(member, out);
                   },
                   [](const Insert &) {},
                   [](const AddResource &) {},
                   [](const UpdateResource &) {},
                   [](const DeleteResource &) {},
                   [](const AddCustomField &) {},
                   [](const RenameCustomField &) {},
                   [](const RemoveCustomField &) {},
                   [&](const SetTaskResources &) {},
                   [&](const auto &o) { out.insert(o.uid); },
               },
               op.kind);
}

std::vector<MovedTask>
movedTasks(const model::Project &before, const model::Project &after, const model::UidSet &edited)
{
    // Maps each uid to its position in the previous version, so a task finds its old record even
    // after rows were reordered.
    model::UidIndex old(before.tasks.size());
    for (std::size_t i = 0; i < before.tasks.size(); ++i)
        old.insert(before.tasks[i]->uid, static_cast<std::uint32_t>(i));
    std::vector<MovedTask> moved;
    for (std::size_t i = 0; i < after.tasks.size(); ++i) {
        const model::Task &task = *after.tasks[i];
        // Summary tasks and the tasks the operation edited are not reported.
        if (model::isSummaryAt(after.tasks, i) || edited.count(task.uid))
            continue;
        const auto found = old.find(task.uid);
        // Versions share untouched records, so the same pointer means the task was not touched and
        // its dates need no comparison.
        if (!found || before.tasks[*found].get() == &task)
            continue; // new, or the very same record
        const model::Task &was = *before.tasks[*found];
        // A side with no date, or text that gives no day number, is none.
        const auto day = [](const model::OptionalText &text) {
            return text ? model::dayNumber(*text) : std::nullopt;
        };
        MovedTask entry{task.uid,        task.name,       day(was.start),
                        day(task.start), day(was.finish), day(task.finish)};
        // Only day changes count; a time moved within the same day is not reported.
        if (entry.fromStart != entry.toStart || entry.fromFinish != entry.toFinish)
            moved.push_back(std::move(entry));
    }
    return moved;
}

// Only an insert brings a uid the session has not seen.
bool addsTasks(const EditOp &op)
{
    if (std::holds_alternative<Insert>(op.kind))
        return true;
    if (const auto *batch = std::get_if<Batch>(&op.kind))
        return std::any_of(batch->edits.begin(), batch->edits.end(), addsTasks);
    return false;
}

} // namespace

EditSession::EditSession(model::ProjectPtr project, bool saved, schedule::Day today)
    : m_project(std::move(project))
    , m_saved(saved ? m_project : nullptr)
    , m_today(today)
{
    rememberUids();
}

int EditSession::minutesPerDay() const
{
    return model::dayLengthMinutes(*m_project);
}

void EditSession::rememberUids()
{
    // The set is copied before it grows, so session copies that still hold the old set see no
    // change. Uids of deleted tasks stay, since the set is only added to.
    auto uids = m_usedUids ? std::make_shared<model::UidSet>(*m_usedUids)
                           : std::make_shared<model::UidSet>();
    for (const model::TaskPtr &task : m_project->tasks)
        uids->insert(task->uid);
    m_usedUids = std::move(uids);
}

HistoryEntry EditSession::current(std::string label) const
{
    return {std::move(label), m_project, m_schedule};
}

void EditSession::restore(HistoryEntry entry)
{
    m_project = std::move(entry.project);
    m_schedule = std::move(entry.schedule);
}

EditSession::Outcome EditSession::edit(const EditOp &op)
{
    // The context gets a raw pointer to the uid set; m_usedUids keeps it alive during the call.
    const ApplyContext context{minutesPerDay(), m_usedUids.get(), m_today};
    ApplyResult result = applyEdit(m_project, op, context);
    if (auto *refused = std::get_if<Refused>(&result)) {
        m_refusal = std::move(refused->reason);
        return Outcome::Refused;
    }
    Accepted &accepted = std::get<Accepted>(result);
    // The same pointer back means nothing changed: no history entry is made, and any earlier
    // refusal is cleared.
    if (accepted.project == m_project) {
        m_refusal.reset();
        return Outcome::Unchanged;
    }

    model::ProjectPtr next = std::move(accepted.project);
    // An operation that does not reschedule carries the previous schedule summary forward.
    std::optional<schedule::ScheduleSummary> summary = m_schedule;
    m_moved.clear();
    if (reschedules(op)) {
        schedule::Rescheduled rescheduled = schedule::reschedule(*next, m_today);
        summary = std::move(rescheduled.summary);
        next = std::make_shared<const model::Project>(std::move(rescheduled.project));
        model::UidSet edited;
        editedUids(op, edited);
        // m_project is still the version before the edit, because the swap happens below.
        m_moved = movedTasks(*m_project, *next, edited);
    }

    // The version being left is stored under the label of the edit that replaces it, so undo shows
    // that label. The past holds at most kHistoryLimit entries, and the oldest is dropped first.
    m_past.push_back(current(accepted.label));
    if (m_past.size() > kHistoryLimit)
        m_past.pop_front();
    // Any new edit discards the redo stack.
    m_future.clear();
    m_project = std::move(next);
    m_schedule = std::move(summary);
    // Runs after m_project is swapped, so it reads the inserted tasks.
    if (addsTasks(op))
        rememberUids();
    m_refusal.reset();
    m_focusUid = std::move(accepted.focusUid);
    return Outcome::Applied;
}

bool EditSession::undo()
{
    if (m_past.empty())
        return false;
    HistoryEntry entry = std::move(m_past.back());
    m_past.pop_back();
    // The version being left goes to the future under the same label, so redo shows the label of
    // the step it would reapply.
    m_future.push_front(current(entry.label));
    restore(std::move(entry));
    m_moved.clear();
    m_refusal.reset();
    m_focusUid.reset();
    return true;
}

bool EditSession::redo()
{
    if (m_future.empty())
        return false;
    HistoryEntry entry = std::move(m_future.front());
    m_future.pop_front();
    m_past.push_back(current(entry.label));
    restore(std::move(entry));
    m_moved.clear();
    m_refusal.reset();
    m_focusUid.reset();
    return true;
}

bool EditSession::undoTo(const model::ProjectPtr &version)
{
    if (version == m_project)
        return true;
    const bool inPast = std::any_of(m_past.begin(), m_past.end(),
                                    [&](const HistoryEntry &e) { return e.project == version; });
    if (!inPast)
        return false;
    // The empty body is intended: undo does the work. Because version was found in the past,
    // undoing reaches it before the past runs out.
    while (m_project != version && undo()) {
    }
    return true;
}

} // namespace vs::edit
