#pragma once

#include "model/project.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Helpers over the outline: tasks are the depth-first order of the tree, and a
// task's subtree runs up to the first later task that is not deeper.
namespace vs::model {

using TaskList = std::vector<TaskPtr>;
using UidSet = std::unordered_set<std::string>;

// The deepest outline level a plan is read with. Real plans stay within a few dozen
// levels; the cap keeps what grows with depth (outline numbers, indents, the Filter
// menu's levels) small whatever a file claims.
inline constexpr int kMaxOutlineLevel = 100;

// The smallest outline level present; the top of the outline (1 for an empty list).
int topLevel(const TaskList &tasks);

// One past the last task of i's subtree.
std::size_t subtreeEnd(const TaskList &tasks, std::size_t i);

// True when the next task is deeper: the summary rule every structural edit restores.
bool isSummaryAt(const TaskList &tasks, std::size_t i);

// The non-summary tasks inside i, or i itself when it has no children.
std::vector<std::size_t> leafTasks(const TaskList &tasks, std::size_t i);

// The nearest earlier task with a smaller level.
std::optional<std::size_t> parentIndex(const TaskList &tasks, std::size_t i);

// Whether task j lies inside task i's subtree (j after i and before its end).
bool isInside(const TaskList &tasks, std::size_t i, std::size_t j);

std::optional<std::size_t> indexOfUid(const TaskList &tasks, std::string_view uid);

// Sets each task's summary flag from the outline, its id to its 1-based row and
// clears the milestone flag on summaries. A task whose record needs no change
// keeps its identity, so unchanged rows stay unchanged for undo and the views.
TaskList renumber(const TaskList &tasks);

// One more than the largest integer uid among the tasks, moved on past any text
// in use or ever used in this session, so an undone task never lends its uid out.
std::string newTaskUid(const TaskList &tasks, const UidSet &usedInSession);
std::string newResourceUid(const std::vector<ResourcePtr> &resources);

} // namespace vs::model
