#pragma once

#include "analysis/explain.h"
#include "model/uid_index.h"

#include <optional>
#include <string>
#include <string_view>

// The words of "Why these dates", the bar tooltip's short reason and the lines
// around them, built from an explanation.
namespace vs::analysis {

inline constexpr std::string_view kWhyTheseDates = "Why these dates";
inline constexpr std::string_view kPredecessorsLabel = "Predecessors";

// A task's name by uid: its name, or "Task <uid>" when it has none (or is not in the plan).
class TaskNames
{
public:
    explicit TaskNames(const model::Project &project);
    std::string operator()(std::string_view uid) const;

private:
    const model::Project &m_project;
    model::UidIndex m_index;
};

// "As soon as possible", "Must start on", ...
std::string_view constraintLabel(model::ConstraintType type);
// "finish to start", "start to start", ...
std::string_view linkKindText(model::LinkType type);

// "<name> (<kind>[, <n> working days lag|lead][, through <list>])".
std::string predecessorDescription(const PredecessorExplanation &predecessor,
                                   const TaskNames &names);
// "Sets the start", "Allows <date>" or "No dates".
std::string predecessorState(const PredecessorExplanation &predecessor);

// The long sentence at the top of the section.
std::string headline(const TaskExplanation &explanation, const TaskNames &names);
// The bar tooltip's reason; none for summaries and undated tasks.
std::optional<std::string> shortReason(const DateExplanation &explanation, const TaskNames &names);
// The same for a task of an analysis, without listing all its predecessors.
std::optional<std::string>
shortReason(const DriverAnalysis &analysis, std::string_view uid, const TaskNames &names);
// "If it slips, A, B, C and 2 more move with it."; none when nothing is driven.
std::optional<std::string> successorLine(const TaskExplanation &explanation,
                                         const TaskNames &names);
// Whether the task finishes by its deadline; none without a deadline.
std::optional<std::string> deadlineLine(const TaskExplanation &explanation);
// "Calendar: <name>".
std::string calendarLine(const TaskExplanation &explanation);

} // namespace vs::analysis
