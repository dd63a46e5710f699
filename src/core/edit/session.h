#pragma once

#include "edit/apply.h"
#include "edit/edit_op.h"
#include "schedule/reschedule.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vs::edit {

// A task that an edit moved besides the one edited (days; absent when the task
// had no such date).
struct MovedTask
{
    std::string uid;
    std::string name;
    std::optional<schedule::Day> fromStart;
    std::optional<schedule::Day> toStart;
    std::optional<schedule::Day> fromFinish;
    std::optional<schedule::Day> toFinish;
};

struct HistoryEntry
{
    std::string label;
    model::ProjectPtr project;
    std::optional<schedule::ScheduleSummary> schedule;
};

// One per open document: the only owner that swaps the plan. Keeps whole plan
// versions for undo and redo (they share every untouched record), reschedules
// after the edits that can move dates, and knows whether the plan differs from
// what was saved. What the views draw of a version is theirs to derive.
class EditSession
{
public:
    static constexpr std::size_t kHistoryLimit = 100;

    enum class Outcome { Applied, Refused, Unchanged };

    // `saved`: the opened plan; false for a recovered copy, which starts dirty.
    EditSession(model::ProjectPtr project, bool saved, schedule::Day today);

    Outcome edit(const EditOp &op);
    bool undo();
    bool redo();
    // Undoes step by step until `version` is current; nothing when it is not in the past.
    bool undoTo(const model::ProjectPtr &version);
    void clearRefusal() { m_refusal.reset(); }
    std::optional<std::string> consumeFocus() { return std::exchange(m_focusUid, std::nullopt); }
    void markSaved() { m_saved = m_project; }
    void setToday(schedule::Day today) { m_today = today; }

    const model::ProjectPtr &project() const { return m_project; }
    const std::optional<schedule::ScheduleSummary> &schedule() const { return m_schedule; }
    const std::vector<MovedTask> &moved() const { return m_moved; }
    const std::deque<HistoryEntry> &past() const { return m_past; }
    const std::deque<HistoryEntry> &future() const { return m_future; }
    const std::optional<std::string> &refusal() const { return m_refusal; }
    const std::optional<std::string> &focusUid() const { return m_focusUid; }
    const model::ProjectPtr &saved() const { return m_saved; }
    const model::UidSet &usedUids() const { return *m_usedUids; }
    int minutesPerDay() const;
    bool dirty() const { return m_project != m_saved; }

private:
    HistoryEntry current(std::string label) const;
    void restore(HistoryEntry entry);
    void rememberUids();

    model::ProjectPtr m_project;
    std::optional<schedule::ScheduleSummary> m_schedule;
    std::vector<MovedTask> m_moved;
    std::deque<HistoryEntry> m_past;
    std::deque<HistoryEntry> m_future;
    std::optional<std::string> m_refusal;
    std::optional<std::string> m_focusUid;
    model::ProjectPtr m_saved;
    // Shared between copies of the session (documents are values, copied by
    // every action); replaced, not changed, when an insert adds uids.
    std::shared_ptr<const model::UidSet> m_usedUids;
    schedule::Day m_today;
};

} // namespace vs::edit
