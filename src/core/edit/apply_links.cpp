/*
 * Adds, removes and replaces a task's predecessor links. A link is refused if it would make a task
 * wait on itself, tie a task to a summary it sits in, or close a loop. LeafGraph turns the current
 * links into edges between leaf tasks, spreading each link over the indices model::leafTasks
 * gives. checkLink then runs the membership, self, containment and loop tests against that graph,
 * in that order. Each apply copies the successor task, changes its predecessorLinks and hands it
 * to Editor::withTask. The graph is rebuilt on every call and holds a reference to the task list,
 * so it must not outlive that list.
 */
#include "edit/editor.h"

#include "model/outline.h"
#include "model/uid_index.h"

#include <algorithm>

namespace vs::edit::detail {

// Links between tasks, refused where they would make a loop or tie a task to its own summary.

namespace {

std::optional<model::LinkType> linkType(std::string_view name)
{
    return model::linkTypeFromName(name);
}

// Successor edges between leaves, with every link to or from a summary spread
// over its leaves: the graph the loop test walks.
class LeafGraph
{
public:
    // Builds the uid index first, then turns each predecessor link into edges. A link whose
    // predecessor uid is not in the list is skipped. Every link of the task named by skipLinksOf
    // is left out, so SetPredecessors can test a new list without the old one in the way.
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

    // Adds an edge from each index leafTasks gives for predecessor to each it gives for successor,
    // skipping self-edges. E.g. a summary with leaves 3 and 4 linked before a summary with leaves
    // 6 and 7 gives 3→6, 3→7, 4→6 and 4→7.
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
        // Depth-first walk with an explicit stack. The target test comes before the seen test, so
        // a start leaf that is also a target leaf returns true at once.
        std::vector<bool> target(m_tasks.size(), false);
        for (std::size_t t : model::leafTasks(m_tasks, to))
            target[t] = true;
        std::vector<bool> seen(m_tasks.size(), false);
        std::vector<std::size_t> stack = model::leafTasks(m_tasks, from);
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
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

// Tests run in a fixed order and the first that fails gives the refusal; nullopt lets the link
// through.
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
    // Containment is tested both ways, so a summary can neither wait on nor come before a task
    // inside it.
    if (model::isInside(tasks, *p, *s))
        return inQuotes(sName) + " is inside " + inQuotes(pName) + ", so it cannot depend on it.";
    if (model::isInside(tasks, *s, *p))
        return inQuotes(pName) + " is inside " + inQuotes(sName) + ", so it cannot come before it.";
    // A new edge p→s closes a loop exactly when s already reaches p. Example: with B waiting on A,
    // making A wait on B gives p = B and s = A. A already reaches B, so the link is refused.
    if (graph.reaches(*s, *p))
        return "That would create a loop: " + inQuotes(pName) + " already waits on "
               + inQuotes(sName) + ".";
    return std::nullopt;
}

} // namespace

Outcome apply(const Editor &e, const AddLink &op)
{
    const auto s = e.find(op.successorUid);
    if (!s)
        return Outcome::refuse(std::string(kUnknownTask));
    const auto type = linkType(op.linkType);
    if (!type)
        return Outcome::refuse(inQuotes(op.linkType) + " is not a link type.");
    const Task &successor = e.task(*s);
    // Only an exact repeat is refused: the same predecessor with a different link type is allowed
    // as a second link.
    for (const model::PredecessorLink &link : successor.predecessorLinks) {
        if (link.predecessorUid == op.predecessorUid && link.type == *type)
            return Outcome::refuse("Those tasks are already linked that way.");
    }
    const LeafGraph graph(e.project().tasks);
    if (const auto refusal
        = checkLink(e.project().tasks, graph, op.predecessorUid, op.successorUid))
        return Outcome::refuse(*refusal);
    Task task = successor;
    // Lag defaults to 0 minutes and is also stored in days, e.g. 960 minutes at 480 minutes per
    // day gives 2.0.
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
    // If the type name is unknown nothing matches, so the call ends with the not-linked refusal
    // rather than a type error.
    const auto matches = [&](const model::PredecessorLink &link) {
        return type && link.predecessorUid == op.predecessorUid && link.type == *type;
    };
    // Every link with that predecessor and type is removed; zero removed means there was no such
    // link.
    if (std::erase_if(task.predecessorLinks, matches) == 0)
        return Outcome::refuse("Those tasks are not linked.");
    return e.withTask(*s, task, "Unlink tasks");
}

Outcome apply(const Editor &e, const SetPredecessors &op)
{
    const auto s = e.find(op.uid);
    if (!s)
        return Outcome::refuse(std::string(kUnknownTask));
    // The graph leaves out this task's current links, because the list below replaces them all.
    LeafGraph graph(e.project().tasks, op.uid);
    std::vector<model::PredecessorLink> links;
    // Entries are checked in order and the first bad one refuses the whole list, so no partial
    // list is stored; an empty list clears every predecessor.
    for (const LinkSpec &wanted : op.links) {
        const auto type = linkType(wanted.type);
        if (!type)
            return Outcome::refuse(inQuotes(wanted.type) + " is not a link type.");
        for (const model::PredecessorLink &accepted : links) {
            if (accepted.predecessorUid == wanted.predecessorUid && accepted.type == *type)
                return Outcome::refuse("The same predecessor is listed twice with the same type.");
        }
        if (const auto refusal = checkLink(e.project().tasks, graph, wanted.predecessorUid, op.uid))
            return Outcome::refuse(*refusal);
        // checkLink has just found this uid, so the dereference holds. Adding the edge lets later
        // entries be tested against the links already accepted.
        graph.add(*graph.find(wanted.predecessorUid), *s);
        // Lag is kept as given, in both minutes and days, unlike AddLink, which derives the days
        // from the minutes.
        links.push_back({wanted.predecessorUid, *type, wanted.lagMinutes, wanted.lagDays});
    }
    Task task = e.task(*s);
    task.predecessorLinks = std::move(links);
    return e.withTask(*s, task, "Change predecessors");
}

} // namespace vs::edit::detail
