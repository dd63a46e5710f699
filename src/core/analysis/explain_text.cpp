/*
 * Turns explanation records of why a task has its dates into English text: the long headline, the
 * short tooltip reason, predecessor descriptions and states, and the successor, deadline and
 * calendar lines. Every task name goes through TaskNames, which looks each uid up in an index
 * built once over the project's tasks and falls back to "Task <uid>". Lists of names are joined by
 * joinNames. Longer lists are cut to a few names plus "<k> more" by firstNames, after
 * distinctNames has dropped repeated uids. Spans of days are worded by workingDaysText and dates
 * by longDate.
 */
#include "analysis/explain_text.h"

#include "analysis/wording.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace vs::analysis {

// The index stores each task's position in project.tasks, and only a reference to the project is
// kept, so the project must outlive this object and its task order must not change after
// construction.
TaskNames::TaskNames(const model::Project &project)
    : m_project(project)
    , m_index(project.tasks.size())
{
    for (std::size_t i = 0; i < project.tasks.size(); ++i)
        m_index.insert(project.tasks[i]->uid, static_cast<std::uint32_t>(i));
}

std::string TaskNames::operator()(std::string_view uid) const
{
    const auto i = m_index.find(uid);
    // A uid that is not in the plan, or a task with an empty name, falls through to the generic
    // label, so uid "7" reads "Task 7".
    if (i && !m_project.tasks[*i]->name.empty())
        return m_project.tasks[*i]->name;
    return "Task " + std::string(uid);
}

std::string_view constraintLabel(model::ConstraintType type)
{
    switch (type) {
    case model::ConstraintType::ALAP: return "As late as possible";
    case model::ConstraintType::MSO: return "Must start on";
    case model::ConstraintType::MFO: return "Must finish on";
    case model::ConstraintType::SNET: return "Start no earlier than";
    case model::ConstraintType::SNLT: return "Start no later than";
    case model::ConstraintType::FNET: return "Finish no earlier than";
    case model::ConstraintType::FNLT: return "Finish no later than";
    // ASAP, and any value outside the listed enumerators, leaves the switch and gets the default
    // label below.
    case model::ConstraintType::ASAP: break;
    }
    return "As soon as possible";
}

std::string_view linkKindText(model::LinkType type)
{
    switch (type) {
    case model::LinkType::SS: return "start to start";
    case model::LinkType::FF: return "finish to finish";
    case model::LinkType::SF: return "start to finish";
    // FS, and any unlisted value, falls through to the default "finish to start".
    case model::LinkType::FS: break;
    }
    return "finish to start";
}

namespace {

// Lowers ASCII letters so that a label can sit mid-sentence. The cast to unsigned char keeps
// std::tolower defined for bytes above 127.
std::string lowerCase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The first `shown` of `count` names, then "<k> more", joined as a list.
std::string firstNames(const std::vector<std::string> &names, std::size_t shown, std::size_t count)
{
    // Copies at most `shown` names. `count` may be larger than names.size() when the caller only
    // holds the first few, so the "more" figure is count − shown, not names.size() − shown. With
    // two names, shown 2 and count 5, the list is the two names plus "3 more".
    std::vector<std::string> list(
        names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(shown, names.size())));
    if (count > shown)
        list.push_back(std::to_string(count - shown) + " more");
    return joinNames(list);
}

// Here the total is simply the number of names held.
std::string firstNames(const std::vector<std::string> &names, std::size_t shown)
{
    return firstNames(names, shown, names.size());
}

// Names of the tasks, each once, in order.
template<typename Range, typename Pick>
std::vector<std::string> distinctNames(const Range &range, Pick pick, const TaskNames &names)
{
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto &entry : range) {
        // `pick` returns the uid to name, or null to skip the entry. Duplicates are detected by
        // uid, so two different tasks that share a name both appear. Names stay in order of first
        // appearance.
        if (const std::string *uid = pick(entry); uid && seen.insert(*uid).second)
            out.push_back(names(*uid));
    }
    return out;
}

std::string workingDays(std::int64_t n)
{
    return workingDaysText(static_cast<double>(n));
}

} // namespace

std::string predecessorDescription(const PredecessorExplanation &predecessor,
                                   const TaskNames &names)
{
    // With a task named "Design", an SS link and lagDays 2, this gives "Design (start to start, <2
    // working days> lag)". A negative lag is shown by its magnitude as a lead. A zero lag adds
    // nothing.
    std::string text = names(predecessor.uid) + " (" + std::string(linkKindText(predecessor.type));
    if (predecessor.lagDays > 0)
        text += ", " + workingDays(predecessor.lagDays) + " lag";
    else if (predecessor.lagDays < 0)
        text += ", " + workingDays(-predecessor.lagDays) + " lead";
    // The uids in `through` are named in the order stored, without removing duplicates.
    if (!predecessor.through.empty()) {
        std::vector<std::string> through;
        for (const std::string &uid : predecessor.through)
            through.push_back(names(uid));
        text += ", through " + joinNames(through);
    }
    return text + ")";
}

std::string predecessorState(const PredecessorExplanation &predecessor)
{
    // A driving predecessor reads as setting the start even when it also has an allowed start
    // date.
    if (predecessor.driving)
        return "Sets the start";
    if (predecessor.allowsStart)
        return "Allows " + longDate(*predecessor.allowsStart);
    return "No dates";
}

std::string headline(const TaskExplanation &e, const TaskNames &names)
{
    // Each DateReason has its own sentence. A reason outside the enumerators falls out of the
    // switch and yields an empty string.
    switch (e.reason) {
    case DateReason::Summary:
        if (!e.span)
            return "A summary task spans its subtasks, and none of them has dates yet.";
        // When one subtask both starts first and finishes last, a single name is enough.
        if (e.span->firstUid == e.span->lastUid)
            return "A summary task spans its subtasks, so its dates are those of "
                   + names(e.span->firstUid) + ".";
        return "A summary task spans its subtasks: it starts when " + names(e.span->firstUid)
               + " starts and finishes when " + names(e.span->lastUid) + " finishes.";
    case DateReason::Undated:
        return "This task has no start date in the file, so there is nothing to explain yet.";
    case DateReason::Manual:
        return "It is manually scheduled, so it stays where it was put. Its links and "
               "constraints do not move it.";
    case DateReason::Started:
        return "It has started, so its start is a fact. Its predecessors no longer move it.";
    case DateReason::Alap:
        return "It is set to start as late as possible, so it waits as long as it can without "
               "moving the tasks after it.";
    case DateReason::Constraint: {
        if (!e.constraint)
            return "Its constraint sets its start.";
        // The label is lowered to read inside the sentence, so "Must start on" becomes "must start
        // on", followed by its date when one is present.
        std::string text = "Its constraint, " + lowerCase(constraintLabel(e.constraint->type));
        if (e.constraint->date)
            text += " " + longDate(*e.constraint->date);
        return text + ", sets its start.";
    }
    case DateReason::Predecessors: {
        // Only predecessors marked as driving are named, each with its full description. The names
        // are not capped, unlike the short reason.
        std::vector<std::string> drivers;
        for (const PredecessorExplanation &p : e.predecessors) {
            if (p.driving)
                drivers.push_back(predecessorDescription(p, names));
        }
        return "Its start is set by " + joinNames(drivers) + ".";
    }
    case DateReason::ProjectStart:
        return "Nothing holds it back, so it starts when the project starts.";
    case DateReason::OwnDate: return "It has no predecessors, so it starts on the date set for it.";
    case DateReason::Later: {
        // gapDays is the distance from the date that the links and constraints allow.
        // allowedStart, when present, gives that date itself.
        std::string text
            = "It starts " + workingDays(e.gapDays) + " later than its links and constraints need";
        if (e.allowedStart)
            text += " (they allow " + longDate(*e.allowedStart) + ")";
        return text + ". The file sets this date: it may have been levelled, or typed in by hand.";
    }
    case DateReason::Earlier: {
        std::string text = "It starts " + workingDays(e.gapDays) + " earlier than its links allow";
        if (e.allowedStart)
            text += " (" + longDate(*e.allowedStart) + ")";
        return text
               + ". The file was saved without rescheduling, and an edit that moves a date "
                 "reschedules the plan.";
    }
    }
    return {};
}

std::optional<std::string> shortReason(const DateExplanation &e, const TaskNames &names)
{
    // Summary and undated tasks get no tooltip reason. Every other reason is a fixed phrase,
    // except the driving and gap cases.
    switch (e.reason) {
    case DateReason::Summary:
    case DateReason::Undated: return std::nullopt;
    case DateReason::Manual: return "Manually scheduled: held where it was put.";
    case DateReason::Started: return "Started: its predecessors no longer move it.";
    case DateReason::Alap: return "Scheduled as late as possible.";
    case DateReason::Constraint: return "Its constraint sets its start.";
    case DateReason::Predecessors: {
        // Driving predecessors are named once each, and at most two are shown. With drivers A, B
        // and C, the text names A and B and then "1 more".
        const auto drivers = distinctNames(
            e.predecessors,
            [](const PredecessorExplanation &p) { return p.driving ? &p.uid : nullptr; }, names);
        return "Driven by " + firstNames(drivers, 2) + ".";
    }
    case DateReason::ProjectStart: return "Starts when the project starts.";
    case DateReason::OwnDate: return "No predecessors: starts on its own date.";
    case DateReason::Later:
        return "Starts " + workingDays(e.gapDays) + " later than its links need.";
    case DateReason::Earlier:
        return "Starts " + workingDays(e.gapDays) + " earlier than its links allow.";
    }
    return std::nullopt;
}

std::optional<std::string>
shortReason(const DriverAnalysis &analysis, std::string_view uid, const TaskNames &names)
{
    const LeafReason *reason = analysis.drives(uid);
    // A uid the analysis has no reason for gets no tooltip.
    if (!reason)
        return std::nullopt;
    if (reason->reason != DateReason::Predecessors) {
        // Only the LeafReason part is copied into an otherwise default DateExplanation, so the
        // other overload can word it. That overload never reads predecessors outside the
        // Predecessors case, which this branch excludes.
        DateExplanation plain;
        static_cast<LeafReason &>(plain) = *reason;
        return shortReason(plain, names);
    }
    // The analysis returns only the first two driving uids plus their total count, and that count,
    // not the number returned, sets the "more" figure.
    const Drivers drivers = analysis.drivingPredecessors(uid, 2);
    std::vector<std::string> shown;
    for (const std::string &driver : drivers.first)
        shown.push_back(names(driver));
    return "Driven by " + firstNames(shown, 2, drivers.count) + ".";
}

std::optional<std::string> successorLine(const TaskExplanation &e, const TaskNames &names)
{
    // Only successors marked as driven are listed, each uid once.
    const auto driven = distinctNames(
        e.successors, [](const SuccessorExplanation &s) { return s.driven ? &s.uid : nullptr; },
        names);
    if (driven.empty())
        return std::nullopt;
    // The verb is singular only when exactly one distinct successor is driven. With two or more,
    // including when a "more" entry is added, it is plural.
    return "If it slips, " + firstNames(driven, 3) + (driven.size() == 1 ? " moves" : " move")
           + " with it.";
}

std::optional<std::string> deadlineLine(const TaskExplanation &e)
{
    if (!e.deadline)
        return std::nullopt;
    // Only a positive daysLate counts as late. Zero or a negative value reads as finishing by the
    // deadline.
    if (e.deadline->daysLate > 0)
        return "It finishes " + workingDays(e.deadline->daysLate) + " after its deadline, "
               + longDate(e.deadline->date) + ".";
    return "It finishes by its deadline, " + longDate(e.deadline->date) + ".";
}

std::string calendarLine(const TaskExplanation &e)
{
    return "Calendar: " + e.calendarName;
}

} // namespace vs::analysis
