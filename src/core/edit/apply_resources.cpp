/*
 * Edits the resource sheet and which resources a task uses: adding, changing and deleting
 * resources, and setting a task's resources from a list of names. Names are matched without regard
 * to case through resourceKey, which gives an unnamed resource a key built from its uid.
 * checkResourceName uses that key to refuse duplicates, and it also refuses the comma and
 * semicolon that separate names in the Resource names column. Changed records are copied into new
 * shared pointers in a copied Project, leaving the previous project's records as they were.
 */
#include "edit/editor.h"

#include "model/removal.h"

#include <algorithm>

namespace vs::edit::detail {

// The resource sheet and the tasks' assignments.

namespace {

// Example: a resource with a blank name and uid "7" has the key "resource 7", so a new name
// "Resource 7" clashes with it.
std::string resourceKey(const model::Resource &resource)
{
    const std::string name = trim(resource.name);
    return lower(name.empty() ? "Resource " + resource.uid : name);
}

std::optional<std::string>
checkResourceName(const Project &project, const std::string &name, std::string_view exceptUid = {})
{
    // Separators are refused first, then duplicates; exceptUid skips the resource being renamed.
    // The incoming name is only lowered, not trimmed, so callers pass it trimmed.
    if (name.find_first_of(",;") != std::string::npos)
        return std::string(
            "A resource name cannot contain a comma or a semicolon: the Resource names column "
            "separates names with them.");
    const std::string key = lower(name);
    for (const model::ResourcePtr &r : project.resources) {
        if (r->uid != exceptUid && resourceKey(*r) == key)
            return "Another resource is already called " + inQuotes(name) + ".";
    }
    return std::nullopt;
}

} // namespace

Outcome apply(const Editor &e, const AddResource &op)
{
    const Project &project = e.project();
    std::string name = op.name ? trim(*op.name) : std::string();
    if (!name.empty()) {
        if (const auto refusal = checkResourceName(project, name))
            return Outcome::refuse(*refusal);
    } else {
        name = "New resource";
        // A blank name takes the first free default, e.g. with "New resource" and "New resource 2"
        // taken the result is "New resource 3". checkResourceName returns text while the name is
        // taken, which keeps the loop going.
        for (int n = 2; checkResourceName(project, name); ++n)
            name = "New resource " + std::to_string(n);
    }
    Project next = project;
    auto resource = std::make_shared<model::Resource>();
    resource->uid = model::newResourceUid(project.resources);
    resource->name = name;
    next.resources.push_back(std::move(resource));
    return Outcome::changed(std::move(next), "Add resource");
}

namespace {

bool looksLikeEmail(std::string_view text)
{
    // The text needs exactly one @, with something before and after it, and no white space; e.g.
    // "a@b" passes, while "@b" and "a@@b" fail.
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= text.size())
        return false;
    if (text.find('@', at + 1) != std::string_view::npos)
        return false;
    return std::none_of(text.begin(), text.end(), isSpace);
}

} // namespace

Outcome apply(const Editor &e, const UpdateResource &op)
{
    const Project &project = e.project();
    const auto it
        = std::find_if(project.resources.begin(), project.resources.end(),
                       [&](const model::ResourcePtr &r) { return r->uid == op.resourceUid; });
    if (it == project.resources.end())
        return Outcome::refuse(std::string(kUnknownResource));
    // Works on a copy, applying each present patch field in turn; the first invalid field refuses
    // the whole patch, so nothing is half applied.
    model::Resource r = **it;
    const ResourcePatch &patch = op.patch;
    if (patch.name) {
        const std::string name = trim(*patch.name);
        if (name.empty())
            return Outcome::refuse("A resource needs a name.");
        // A name equal to the current one skips the duplicate check.
        if (name != r.name) {
            if (const auto refusal = checkResourceName(project, name, r.uid))
                return Outcome::refuse(*refusal);
            r.name = name;
        }
    }
    if (patch.kind) {
        std::optional<std::string> type;
        // "work" maps to no type; only "material" and "cost" are stored, and any other kind is
        // refused.
        if (*patch.kind == "material" || *patch.kind == "cost")
            type = *patch.kind;
        else if (*patch.kind != "work")
            return Outcome::refuse(inQuotes(*patch.kind)
                                   + " is not a kind of resource. Use work, material or cost.");
        // Switching kind drops fields that no longer apply. Leaving work clears maxUnits, leaving
        // material clears the label, and becoming cost clears both rates, their formats and the
        // cost per use. Kind is handled before the label, units and rate below, so those checks
        // see the new kind.
        if (type != r.type) {
            if (!r.type)
                r.maxUnits.reset();
            if (r.type == "material")
                r.materialLabel.reset();
            if (type == "cost") {
                r.standardRate.reset();
                r.standardRateFormat.reset();
                r.overtimeRate.reset();
                r.overtimeRateFormat.reset();
                r.costPerUse.reset();
            }
            r.type = type;
        }
    }
    if (patch.materialLabel) {
        const std::string label = trim(*patch.materialLabel);
        // A blank label clears it for any kind; a non-blank one needs a material resource.
        if (!label.empty() && r.type != "material")
            return Outcome::refuse("A material label applies to a material resource only.");
        r.materialLabel = label.empty() ? std::nullopt : std::optional<std::string>(label);
    }
    const auto trimmedOrNone = [](const std::string &text) {
        const std::string t = trim(text);
        return t.empty() ? std::nullopt : std::optional<std::string>(t);
    };
    if (patch.initials)
        r.initials = trimmedOrNone(*patch.initials);
    if (patch.group)
        r.group = trimmedOrNone(*patch.group);
    if (patch.email) {
        const std::string email = trim(*patch.email);
        if (!email.empty() && !looksLikeEmail(email))
            return Outcome::refuse("Enter an e-mail address, like ana.lopez@example.com.");
        r.email = email.empty() ? std::nullopt : std::optional<std::string>(email);
    }
    if (patch.maxUnits) {
        // maxUnits is an optional of an optional: an empty inner value clears the units, and a
        // number sets them.
        if (!*patch.maxUnits) {
            r.maxUnits.reset();
        } else {
            const double units = **patch.maxUnits;
            if (r.type)
                return Outcome::refuse("Max units apply to a work resource only.");
            // Units are a fraction where 1 is 100%, so the limit of 600 is the 60000% in the
            // message.
            if (!std::isfinite(units) || units < 0 || units > 600)
                return Outcome::refuse("Max units are a percentage from 0 to 60000.");
            r.maxUnits = roundTo(units, 4);
        }
    }
    if (patch.standardRate) {
        const std::optional<double> rate = *patch.standardRate;
        // No rate, or a rate of 0, clears it, and that is allowed even on a cost resource; any
        // other rate is checked.
        if (!rate || *rate == 0) {
            r.standardRate.reset();
        } else {
            if (r.type == "cost")
                return Outcome::refuse(
                    "A cost resource has no rate: its cost is entered on each task.");
            if (!std::isfinite(*rate) || *rate < 0)
                return Outcome::refuse("A rate is an amount, 0 or more.");
            r.standardRate = rate;
        }
    }
    // Compares the edited copy with the stored record, so a patch that changes nothing leaves the
    // project as it is.
    if (r == **it)
        return Outcome::unchanged("Change resource");
    Project next = project;
    next.resources[static_cast<std::size_t>(it - project.resources.begin())]
        = std::make_shared<model::Resource>(r);
    return Outcome::changed(std::move(next), "Change resource");
}

Outcome apply(const Editor &e, const DeleteResource &op)
{
    const Project &project = e.project();
    if (std::none_of(project.resources.begin(), project.resources.end(),
                     [&](const model::ResourcePtr &r) { return r->uid == op.resourceUid; }))
        return Outcome::refuse(std::string(kUnknownResource));
    // Unknown uids are refused; model::removeResource does the removal itself.
    return Outcome::changed(model::removeResource(project, op.resourceUid), "Delete resource");
}

Outcome apply(const Editor &e, const SetTaskResources &op)
{
    const auto i = e.find(op.uid);
    if (!i)
        return Outcome::refuse(std::string(kUnknownTask));
    std::vector<std::string> names;
    std::unordered_set<std::string> keys;
    // Names are trimmed, blanks are skipped and case-insensitive repeats are dropped, keeping the
    // first spelling: ["Crane", " crane", ""] gives ["Crane"].
    for (const std::string &raw : op.names) {
        const std::string name = trim(raw);
        if (name.empty())
            continue;
        if (name.find_first_of(",;") != std::string::npos)
            return Outcome::refuse(
                "A resource name cannot contain a comma or a semicolon: the Resource names "
                "column separates names with them.");
        if (keys.insert(lower(name)).second)
            names.push_back(name);
    }
    Project next = e.project();
    bool created = false;
    std::vector<std::string> resourceUids;
    // Each name matches an existing resource by key or creates a new one. newResourceUid is given
    // next.resources, which already holds any resources created earlier in this loop.
    for (const std::string &name : names) {
        const auto found = std::find_if(
            next.resources.begin(), next.resources.end(),
            [&](const model::ResourcePtr &r) { return resourceKey(*r) == lower(name); });
        if (found != next.resources.end()) {
            resourceUids.push_back((*found)->uid);
            continue;
        }
        auto resource = std::make_shared<model::Resource>();
        resource->uid = model::newResourceUid(next.resources);
        resource->name = name;
        resourceUids.push_back(resource->uid);
        next.resources.push_back(std::move(resource));
        created = true;
    }
    const std::string &taskUid = e.task(*i).uid;
    std::vector<model::AssignmentPtr> current;
    std::vector<model::AssignmentPtr> others;
    // Splits the assignments into this task's and all others, each in its stored order.
    for (const model::AssignmentPtr &a : next.assignments)
        (a->taskUid == taskUid ? current : others).push_back(a);
    // Order matters: the same resources in a new order count as a change.
    const bool same
        = std::equal(current.begin(), current.end(), resourceUids.begin(), resourceUids.end(),
                     [](const model::AssignmentPtr &a, const std::string &uid) {
                         return a->resourceUid == uid;
                     });
    if (!created && same)
        return Outcome::unchanged("Assign resources");
    for (const std::string &uid : resourceUids) {
        const auto kept
            = std::find_if(current.begin(), current.end(),
                           [&](const model::AssignmentPtr &a) { return a->resourceUid == uid; });
        // Rebuilds this task's assignments at the end of the list in the requested order. An
        // existing assignment record is reused where the resource was already assigned, and a new
        // one is made otherwise; an empty names list removes them all.
        others.push_back(kept != current.end() ? *kept
                                               : std::make_shared<model::Assignment>(
                                                   model::Assignment{taskUid, uid, 100}));
    }
    next.assignments = std::move(others);
    return Outcome::changed(std::move(next), "Assign resources");
}

} // namespace vs::edit::detail
