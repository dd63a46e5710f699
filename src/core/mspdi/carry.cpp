/*
 * Rewrites a Project's carry so that the file's original plan takes on the current records and
 * header values, and a later save sees them as unchanged. The Carry is copied rather than changed
 * in place, because other Projects may share it. Records return to their places by sourceIndex.
 */
#include "mspdi/carry.h"

namespace vs::mspdi {
namespace {

// Puts each current record with a place in the file in that place of the original list.
template<typename Ptr>
void adopt(std::vector<Ptr> &original, const std::vector<Ptr> &current)
{
    for (const Ptr &record : current) {
        const std::uint32_t index = record->sourceIndex;
        // A new record has kNoSource, which is beyond any size and so is skipped. A record whose
        // slot holds another uid is also left out.
        if (index < original.size() && original[index]->uid == record->uid)
            original[index] = record;
    }
}

} // namespace

model::Project takeAsOpened(model::Project project)
{
    if (!project.carry)
        return project;
    auto carry = std::make_shared<Carry>(*project.carry);
    model::Project &original = carry->original;
    adopt(original.tasks, project.tasks);
    adopt(original.resources, project.resources);
    // Assignments are matched by index alone, with no key to compare.
    for (const model::AssignmentPtr &assignment : project.assignments) {
        const std::uint32_t index = assignment->sourceIndex;
        if (index < original.assignments.size())
            original.assignments[index] = assignment;
    }
    for (const model::CustomFieldPtr &field : project.extendedAttributes) {
        const std::uint32_t index = field->sourceIndex;
        if (index < original.extendedAttributes.size()
            && original.extendedAttributes[index]->fieldId == field->fieldId)
            original.extendedAttributes[index] = field;
    }
    // Only these header values are copied, so the original keeps its own warnings and holds no
    // carry.
    original.name = project.name;
    original.startDate = project.startDate;
    original.endDate = project.endDate;
    original.calendar = project.calendar;
    original.newTasksAreManual = project.newTasksAreManual;
    original.statusDate = project.statusDate;
    original.currency = project.currency;
    original.projectCost = project.projectCost;
    original.minutesPerDay = project.minutesPerDay;
    project.carry = std::move(carry);
    return project;
}

} // namespace vs::mspdi
