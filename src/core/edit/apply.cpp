#include "edit/apply.h"

#include "edit/editor.h"

#include <variant>

namespace vs::edit {

using detail::Editor;
using detail::Outcome;
using model::Project;
using model::ProjectPtr;

namespace {

template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template<class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

Outcome applyOne(const Project &project, const EditOp &op, const ApplyContext &context);

Outcome apply(const Project &project, const Batch &op, const ApplyContext &context)
{
    if (op.edits.empty())
        return Outcome::refuse("There is nothing to apply.");
    for (const EditOp &member : op.edits) {
        if (std::holds_alternative<Batch>(member.kind))
            return Outcome::refuse("A batch cannot hold another batch.");
    }
    std::optional<Project> current;
    std::optional<std::string> focus;
    for (const EditOp &member : op.edits) {
        Outcome outcome = applyOne(current ? *current : project, member, context);
        if (outcome.refusal)
            return Outcome::refuse(*outcome.refusal);
        if (outcome.project)
            current = std::move(outcome.project);
        if (outcome.focus)
            focus = outcome.focus;
    }
    if (!current)
        return Outcome::unchanged(op.label);
    return Outcome::changed(std::move(*current), op.label, focus);
}

Outcome applyOne(const Project &project, const EditOp &op, const ApplyContext &context)
{
    const Editor editor(project, context);
    return std::visit(Overloaded{
                          [&](const Batch &batch) { return apply(project, batch, context); },
                          [&](const auto &kind) { return detail::apply(editor, kind); },
                      },
                      op.kind);
}

} // namespace

ApplyResult applyEdit(const ProjectPtr &project, const EditOp &op, const ApplyContext &context)
{
    Outcome outcome = applyOne(*project, op, context);
    if (outcome.refusal)
        return Refused{std::move(*outcome.refusal)};
    if (!outcome.project)
        return Accepted{project, std::move(outcome.label), std::nullopt};
    return Accepted{std::make_shared<const Project>(std::move(*outcome.project)),
                    std::move(outcome.label), std::move(outcome.focus)};
}

} // namespace vs::edit
