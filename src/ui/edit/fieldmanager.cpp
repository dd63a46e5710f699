/*
 * Lets the user list, add, rename and remove the open plan's custom fields. What it offers comes
 * from a FieldManagerTerms built either for a local file or from a workspace link's field rights.
 * The rows are rebuilt from the session's current project whenever that project pointer changes.
 * Each row shows plain, rename or confirm-removal controls depending on m_renaming and m_removing,
 * and startRenaming and askToRemove each clear the other, so at most one row is in a special mode.
 * Every action goes through send, which first tries the operation with edit::applyEdit and shows
 * any refusal under the form instead of passing the operation to the session.
 */
#include "ui/edit/fieldmanager.h"
#include "ui/words.h"

#include "session/documentsession.h"

#include "edit/apply.h"
#include "model/dates.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vs::ui {

namespace {

// Longest name the inline rename box accepts; further typing is cut off by the line edit itself.
constexpr int kRenameLength = 120;

// Label for each custom field type, used both in the type picker and beside each listed field. A
// value that is not one of the five cases falls through to an empty string.
QString kindLabel(model::CustomFieldType type)
{
    switch (type) {
    case model::CustomFieldType::TEXT: return QObject::tr("Text");
    case model::CustomFieldType::NUMBER: return QObject::tr("Number");
    case model::CustomFieldType::DATE: return QObject::tr("Date");
    case model::CustomFieldType::CHECKBOX: return QObject::tr("Yes or no");
    case model::CustomFieldType::DROPDOWN: return QObject::tr("Choice list");
    }
    return {};
}

// Each button's text doubles as its object name, so it can be found by label. Auto-default is off,
// so giving it the focus does not make it the button that Enter presses.
QPushButton *button(const QString &text, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    made->setObjectName(text);
    made->setAutoDefault(false);
    return made;
}

} // namespace

// A local file keeps the struct's defaults (add, rename and remove all allowed) and has no notes.
FieldManagerTerms localFileFields()
{
    FieldManagerTerms terms;
    terms.intro = QObject::tr("A field is a column of your own. It is saved in the file, so "
                              "Microsoft Project shows it too.");
    return terms;
}

// The intro, plus up to two notes: one when the rights forbid changes, and one that lists the
// left-out fields joined with ", ".
FieldManagerTerms linkedProjectFields(const session::WorkspaceLink &link)
{
    FieldManagerTerms terms;
    terms.intro = QObject::tr("A field is a column of your own. This project's fields are kept in "
                              "Velmora, and your role there decides what you can change.");
    // Without a readable record of rights nothing is offered that could be refused later.
    const bool mayChange = link.fieldRights && link.fieldRights->project;
    // Add, rename and remove all follow this one project flag, so they are either all shown or all
    // hidden.
    terms.canAdd = terms.canRename = terms.canRemove = mayChange;
    if (!mayChange)
        terms.notes << QObject::tr("Your role in this workspace lets you read these fields, "
                                   "not change them.");
    if (!link.fieldsLeftOut.isEmpty())
        terms.notes << QObject::tr("Velmora did not send these fields, so they are not shown: "
                                   "%1.")
                           .arg(link.fieldsLeftOut.join(QStringLiteral(", ")));
    return terms;
}

// The intro, the notes, the list container, the add form and the refusal label are built once
// here. Later changes only replace the rows widget inside m_list.
FieldManager::FieldManager(session::DocumentSession &session,
                           FieldManagerTerms terms,
                           QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_terms(std::move(terms))
{
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(m_terms.intro, this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    for (const QString &note : m_terms.notes) {
        auto *label = new QLabel(note, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    m_list = new QVBoxLayout;
    layout->addLayout(m_list);

    QPushButton *add = button(tr("Add a field"), this);
    add->setVisible(m_terms.canAdd);
    layout->addWidget(add, 0, Qt::AlignLeft);
    connect(add, &QPushButton::clicked, this, &FieldManager::startAdding);

    m_addForm = new QWidget(this);
    m_addForm->setObjectName(QStringLiteral("vs-field-form"));
    auto *form = new QFormLayout(m_addForm);
    m_name = new QLineEdit(m_addForm);
    m_name->setObjectName(QStringLiteral("vs-field-name"));
    form->addRow(tr("Name"), m_name);
    m_type = new QComboBox(m_addForm);
    m_type->setObjectName(QStringLiteral("vs-field-type"));
    // Each item carries the type's stored name as its data. updateSlot and addField read that name
    // back and never use the visible label.
    for (const model::CustomFieldType type : model::kCustomFieldTypes)
        m_type->addItem(kindLabel(type), q(model::customFieldTypeName(type)));
    form->addRow(tr("Type"), m_type);
    m_choicesLabel = new QLabel(tr("Choices, one per line"), m_addForm);
    m_choices = new QPlainTextEdit(m_addForm);
    m_choices->setObjectName(QStringLiteral("vs-field-choices"));
    m_choices->setMaximumHeight(90);
    form->addRow(m_choicesLabel, m_choices);
    m_slot = new QLabel(m_addForm);
    m_slot->setObjectName(QStringLiteral("vs-field-slot"));
    m_slot->setWordWrap(true);
    form->addRow(m_slot);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancelButton = button(tr("Cancel"), m_addForm);
    QPushButton *confirm = button(tr("Add field"), m_addForm);
    buttons->addWidget(cancelButton);
    buttons->addWidget(confirm);
    form->addRow(buttons);
    layout->addWidget(m_addForm);
    // Changing the type re-checks which file slot a new field would take and whether the choices
    // box applies.
    connect(m_type, &QComboBox::currentIndexChanged, this, &FieldManager::updateSlot);
    connect(cancelButton, &QPushButton::clicked, this, [this] { showAddForm(false); });
    connect(confirm, &QPushButton::clicked, this, &FieldManager::addField);
    // Pressing Enter in the name box submits, the same as the Add field button.
    connect(m_name, &QLineEdit::returnPressed, this, &FieldManager::addField);

    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("vs-field-refusal"));
    m_refusal->setWordWrap(true);
    m_refusal->setStyleSheet(QStringLiteral("color: #b91c1c"));
    m_refusal->hide();
    layout->addWidget(m_refusal);
    layout->addStretch(1);

    // Starts hidden until Add a field is pressed; showAddForm also hides any refusal left from
    // earlier.
    showAddForm(false);
    // Only a new project pointer rebuilds the rows. A state change that keeps the same version
    // leaves the rows, and any open rename box with its typed text, as they are.
    connect(&m_session, &session::DocumentSession::stateChanged, this, [this] {
        const session::DocumentState &state = m_session.state();
        if (state.doc && state.doc->project() != m_shown)
            rebuild();
    });
    rebuild();
}

QString FieldManager::refusal() const
{
    // A hidden label may still hold an old sentence, so a hidden label counts as no refusal.
    return m_refusal->isHidden() ? QString() : m_refusal->text();
}

void FieldManager::startAdding()
{
    // Also guards callers other than the button, which is hidden when adding is not allowed.
    if (!m_terms.canAdd)
        return;
    m_name->clear();
    m_choices->clear();
    showAddForm(true);
    m_name->setFocus();
}

void FieldManager::showAddForm(bool shown)
{
    m_addForm->setVisible(shown);
    m_refusal->hide();
    // The slot note depends on the plan as it is when the form appears, so it is worked out again
    // each time the form opens.
    if (shown)
        updateSlot();
}

// Shows the choices box only for a choice list, and a note naming the file slot the next field of
// this type would take, as edit::nextFieldSlot gives it for the current project. The note is
// hidden when there is no document, the type name is not recognised, or no slot is returned.
void FieldManager::updateSlot()
{
    const auto type
        = model::customFieldTypeFromName(m_type->currentData().toString().toStdString());
    const bool choices = type == model::CustomFieldType::DROPDOWN;
    m_choicesLabel->setVisible(choices);
    m_choices->setVisible(choices);
    const session::DocumentState &state = m_session.state();
    const auto slot
        = state.doc && type ? edit::nextFieldSlot(*state.doc->project(), *type) : std::nullopt;
    m_slot->setText(slot ? tr("Kept in the file as Microsoft Project’s %1.").arg(q(*slot))
                         : QString());
    m_slot->setVisible(slot.has_value());
}

// Puts new rows for the current version in place of the old rows widget and stores that version in
// m_shown; the stateChanged handler compares against it to decide when to rebuild. With no
// document the old rows stay as they were.
void FieldManager::rebuild()
{
    const session::DocumentState &state = m_session.state();
    if (!state.doc)
        return;
    m_shown = state.doc->project();
    const model::Project &project = *m_shown;
    if (m_rows)
        m_rows->deleteLater(); // perhaps inside one of its buttons' signals
    m_rows = new QWidget(this);
    m_list->addWidget(m_rows);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    for (const model::CustomFieldPtr &field : project.extendedAttributes) {
        const std::string id = field->fieldId;
        auto *row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("field:") + q(id));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // Rename mode: the box starts with the current name. Rename and Enter both commit, and
        // only a send that succeeds leaves rename mode, so a refused name stays in the box with
        // the refusal shown below.
        if (m_renaming == id) {
            auto *name = new QLineEdit(q(field->name), row);
            name->setObjectName(QStringLiteral("vs-field-rename"));
            name->setMaxLength(kRenameLength);
            line->addWidget(name, 1);
            QPushButton *renameButton = button(tr("Rename"), row);
            QPushButton *cancelButton = button(tr("Cancel"), row);
            line->addWidget(renameButton);
            line->addWidget(cancelButton);
            const auto commit = [this, id, name] {
                if (send(edit::RenameCustomField{id, name->text().toStdString()})) {
                    m_renaming.clear();
                    rebuild();
                }
            };
            connect(renameButton, &QPushButton::clicked, this, commit);
            connect(name, &QLineEdit::returnPressed, this, commit);
            // Cancel leaves rename mode and also hides a refusal the rename may have caused.
            connect(cancelButton, &QPushButton::clicked, this, [this] {
                m_renaming.clear();
                m_refusal->hide();
                rebuild();
            });
        } else if (m_removing == id) {
            // Tasks are counted, not values: a task holding this field more than once still adds
            // only one, because any_of returns a single true.
            std::size_t valued = 0;
            for (const model::TaskPtr &task : project.tasks)
                valued += std::any_of(task->extendedValues.begin(), task->extendedValues.end(),
                                      [&](const model::CustomValue &v) { return v.fieldId == id; });
            const QString name = q(field->name);
            // With no valued task, the question says nothing is lost. Otherwise it gives the
            // count, with "task" only for exactly one: two valued tasks give "Remove <name> and
            // its value on 2 tasks? Undo brings both back."
            const QString question = valued == 0
                                         ? tr("Remove %1? No task has a value in it.").arg(name)
                                               + tr(" Undo brings it back.")
                                         : tr("Remove %1 and its value on %2 %3?")
                                                   .arg(name)
                                                   .arg(valued)
                                                   .arg(valued == 1 ? tr("task") : tr("tasks"))
                                               + tr(" Undo brings both back.");
            auto *label = new QLabel(question, row);
            label->setObjectName(QStringLiteral("vs-field-remove-question"));
            label->setWordWrap(true);
            line->addWidget(label, 1);
            QPushButton *removeButton = button(tr("Remove field"), row);
            QPushButton *cancelButton = button(tr("Cancel"), row);
            line->addWidget(removeButton);
            line->addWidget(cancelButton);
            // As with rename, the confirm row stays up if the removal is refused, with the reason
            // under the form.
            connect(removeButton, &QPushButton::clicked, this, [this, id] {
                if (send(edit::RemoveCustomField{id})) {
                    m_removing.clear();
                    rebuild();
                }
            });
            connect(cancelButton, &QPushButton::clicked, this, [this] {
                m_removing.clear();
                rebuild();
            });
        } else {
            line->addWidget(new QLabel(q(field->name), row), 1);
            line->addWidget(new QLabel(kindLabel(field->fieldType), row));
            QPushButton *renameButton = button(tr("Rename"), row);
            QPushButton *removeButton = button(tr("Remove"), row);
            renameButton->setVisible(m_terms.canRename);
            removeButton->setVisible(m_terms.canRemove);
            line->addWidget(renameButton);
            line->addWidget(removeButton);
            // The field id is captured by value, because these rows are deleted and rebuilt while
            // the handlers may still be queued.
            connect(renameButton, &QPushButton::clicked, this, [this, id] { startRenaming(id); });
            connect(removeButton, &QPushButton::clicked, this, [this, id] { askToRemove(id); });
        }
        rows->addWidget(row);
    }
    // A new version can change which slot the next field of the chosen type would take.
    if (m_addForm->isVisible())
        updateSlot();
}

// Entering rename cancels any removal being confirmed and hides the refusal. The rebuild creates
// the rename box, which is then found by its object name so it can take the focus with its text
// selected.
void FieldManager::startRenaming(const std::string &fieldId)
{
    m_renaming = fieldId;
    m_removing.clear();
    m_refusal->hide();
    rebuild();
    if (auto *name = m_rows->findChild<QLineEdit *>(QStringLiteral("vs-field-rename"))) {
        name->setFocus();
        name->selectAll();
    }
}

// Only one row is asked about at a time; switching to it drops any rename in progress.
void FieldManager::askToRemove(const std::string &fieldId)
{
    m_removing = fieldId;
    m_renaming.clear();
    m_refusal->hide();
    rebuild();
}

// For a choice list, every line of the text becomes one choice, blank lines included, and the
// field rules decide what is acceptable. Other types send no choice list at all. The form closes
// only when the add went through.
void FieldManager::addField()
{
    std::optional<std::vector<std::string>> choices;
    const std::string type = m_type->currentData().toString().toStdString();
    if (type == model::customFieldTypeName(model::CustomFieldType::DROPDOWN)) {
        choices.emplace();
        for (const QString &line : m_choices->toPlainText().split(u'\n'))
            choices->push_back(line.toStdString());
    }
    if (send(edit::AddCustomField{m_name->text().toStdString(), type, choices}))
        showAddForm(false);
}

// Applies the edit to the current project with the plan's day length, keeps only the refusal
// reason, and drops any successful result. With no document there is nothing to check against, so
// nothing is refused here.
QString FieldManager::tryOn(const edit::EditOp &op) const
{
    const session::DocumentState &state = m_session.state();
    if (!state.doc)
        return {};
    edit::ApplyContext context;
    context.minutesPerDay = model::dayLengthMinutes(*state.doc->project());
    const edit::ApplyResult result = edit::applyEdit(state.doc->project(), op, context);
    if (const auto *refused = std::get_if<edit::Refused>(&result))
        return q(refused->reason);
    return {};
}

// Returns whether the operation reached the session. Callers leave rename, remove or add mode only
// on true.
bool FieldManager::send(const edit::EditOp &op)
{
    // The field rules first, so that a refusal stays here under the form.
    const QString refused = tryOn(op);
    if (!refused.isEmpty()) {
        m_refusal->setText(refused);
        m_refusal->show();
        return false;
    }
    m_refusal->hide();
    m_session.edit(op);
    return true;
}

} // namespace vs::ui
