/*
 * Provides a dialog panel that edits many tasks at once. It reads the values the selected tasks
 * share, fills each field with the shared value or leaves it blank with a "Mixed" hint, and
 * records each input's starting text in m_initial. change() gathers only the inputs whose text
 * moved from that start into one BulkChange. apply() checks that change, hands it to the session
 * as one edit, and shows any refusal under the row it concerns or in a general line. Closing goes
 * through cancel(), which also runs when the session stops being open.
 */
#include "ui/edit/bulkchange.h"
#include "ui/words.h"

#include "session/documentsession.h"

#include "analysis/explain_text.h"
#include "chart/interactions.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vs::ui {

namespace {

constexpr int kPanelWidth = 560;
// Data of the "Clear constraint" item, one past the indices 0 to 7 of the constraint kinds, so it
// never matches a kind.
constexpr int kClearConstraint = 8;

QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Used both as a placeholder and as a combo item, and change() compares texts against it, so every
// use must go through this one function.
QString mixed()
{
    return QObject::tr("Mixed");
}

} // namespace

BulkChangeDialog::BulkChangeDialog(QWidget *window,
                                   session::DocumentSession &session,
                                   std::vector<std::string> uids)
    : m_session(session)
    , m_uids(std::move(uids))
{
    // The model is taken once, when the dialog opens; the shared values, the notes and the checks
    // in apply() all work on it.
    m_model = m_session.state().doc->model;
    m_shared = chart::bulkShared(*m_model, m_uids);
    const std::size_t n = m_uids.size();
    m_panel = new DialogPanel(window, q(chart::bulkTitle(n)), kPanelWidth);
    m_panel->setObjectName(QStringLiteral("vs-dialog-bulk"));
    // Parenting the dialog to the panel ties the dialog's lifetime to the panel's.
    setParent(m_panel);
    QWidget *frame = m_panel->panel();
    auto *layout = new QVBoxLayout;
    m_panel->body()->addLayout(layout);
    layout->addWidget(wrapped(
        tr("Only the fields you change are applied. The others keep each task's own value."),
        frame));
    if (const std::string note = chart::bulkSummaryNote(*m_model, m_uids); !note.empty())
        layout->addWidget(wrapped(q(note), frame));

    m_form = new QFormLayout;
    layout->addLayout(m_form);
    // The field name is also the input's object name and the key of its refusal line, so a refusal
    // for "duration" appears under this row.
    m_duration = addText("duration", tr("Duration (working days)"), m_shared.duration);
    m_start = addText("start", tr("Start"), m_shared.start);
    m_start->setPlaceholderText(m_shared.start ? QStringLiteral("YYYY-MM-DD") : mixed());
    m_percent = addText("percent", tr("% complete"), m_shared.percent);
    // A shared milestone flag becomes the "Yes" or "No" text that addYesNo selects; no value means
    // the tasks differ.
    m_milestone = addYesNo("milestone", tr("Milestone"),
                           m_shared.milestone
                               ? std::optional<std::string>(*m_shared.milestone ? "Yes" : "No")
                               : std::nullopt);

    // The constraint: the eight kinds and "Clear constraint"; a dated kind
    // takes each task's own date or one date for all.
    m_constraint = new QComboBox(frame);
    m_constraint->setObjectName(QStringLiteral("constraint"));
    // "Mixed" with data -1 leads the list only when the tasks differ; while it is chosen,
    // constraintChoice() returns -1 and change() leaves the constraint out.
    if (!m_shared.constraintType)
        m_constraint->addItem(mixed(), -1);
    // Each kind's item data is its index into kConstraintTypes, which change() and
    // constraintChosen() use to look the kind up again.
    for (int i = 0; i < 8; ++i)
        m_constraint->addItem(q(analysis::constraintLabel(model::kConstraintTypes[i])), i);
    m_constraint->addItem(tr("Clear constraint"), kClearConstraint);
    if (m_shared.constraintType) {
        const auto type = model::constraintTypeFromName(*m_shared.constraintType);
        // A shared type name that does not parse selects the ASAP item.
        m_constraint->setCurrentIndex(
            m_constraint->findData(static_cast<int>(type.value_or(model::ConstraintType::ASAP))));
    }
    // The starting kind, mode and date; change() sends a constraint when any one of the three has
    // moved from these.
    m_initialConstraint = constraintChoice();
    m_mode = new QComboBox(frame);
    m_mode->setObjectName(QStringLiteral("constraintMode"));
    // The first mode's text stays empty here because constraintChosen() sets it to match the start
    // or finish kind.
    m_mode->addItem(QString(), static_cast<int>(chart::ConstraintDateMode::OwnDate));
    m_mode->addItem(tr("One date for all"), static_cast<int>(chart::ConstraintDateMode::OneDate));
    m_constraintDate = new QLineEdit(frame);
    m_constraintDate->setObjectName(QStringLiteral("constraintDate"));
    m_constraintDate->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    // Tasks that share a dated constraint share its date too, or not.
    if (m_shared.constraintType && m_shared.constraintDate && !m_shared.constraintDate->empty()) {
        m_mode->setCurrentIndex(1);
        m_constraintDate->setText(q(*m_shared.constraintDate));
    }
    m_initialMode = m_mode->currentIndex();
    m_initialConstraintDate = m_constraintDate->text();
    auto *constraintRow = new QHBoxLayout;
    constraintRow->addWidget(m_constraint, 1);
    constraintRow->addWidget(m_mode);
    constraintRow->addWidget(m_constraintDate);
    m_form->addRow(tr("Constraint"), constraintRow);
    addRefusalLine("constraint");
    connect(m_constraint, &QComboBox::activated, this, [this] {
        constraintChosen();
        touched();
    });
    connect(m_mode, &QComboBox::activated, this, [this] {
        constraintChosen();
        touched();
    });
    connect(m_constraintDate, &QLineEdit::textEdited, this, &BulkChangeDialog::touched);
    connect(m_constraintDate, &QLineEdit::returnPressed, this, &BulkChangeDialog::apply);
    // Run once so the mode and date boxes start out matching the initial kind.
    constraintChosen();

    m_deadline = new QLineEdit(frame);
    m_deadline->setObjectName(QStringLiteral("deadline"));
    m_deadline->setPlaceholderText(m_shared.deadline ? QStringLiteral("YYYY-MM-DD") : mixed());
    m_deadline->setText(q(m_shared.deadline.value_or("")));
    // The deadline is built by hand because Clear is a separate action from typing the text away.
    m_initial[m_deadline] = m_deadline->text();
    auto *clearDeadline = new QPushButton(tr("Clear"), frame);
    clearDeadline->setObjectName(QStringLiteral("deadlineClear"));
    clearDeadline->setAutoDefault(false);
    auto *deadlineRow = new QHBoxLayout;
    deadlineRow->addWidget(m_deadline, 1);
    deadlineRow->addWidget(clearDeadline);
    m_form->addRow(tr("Deadline"), deadlineRow);
    addRefusalLine("deadline");
    connect(m_deadline, &QLineEdit::returnPressed, this, &BulkChangeDialog::apply);
    connect(m_deadline, &QLineEdit::textEdited, this, [this] {
        // Typing after Clear turns the clear back into an ordinary edit of the text.
        m_deadlineCleared = false;
        touched();
    });
    connect(clearDeadline, &QPushButton::clicked, this, [this] {
        m_deadline->clear();
        m_deadlineCleared = true;
        touched();
    });

    m_resources
        = addText("resources", tr("Resources (separate names with commas)"), m_shared.resources);

    // A custom field that the model does not list is skipped; with duplicate ids, the last match
    // wins.
    for (const auto &[fieldId, shared] : m_shared.custom) {
        const model::CustomField *field = nullptr;
        for (const model::CustomFieldPtr &each : m_model->customFields)
            if (each->fieldId == fieldId)
                field = each.get();
        if (!field)
            continue;
        QWidget *input = nullptr;
        if (field->fieldType == model::CustomFieldType::CHECKBOX) {
            std::optional<std::string> value;
            if (shared)
                value = chart::checkedValue(*shared) ? "Yes" : "No";
            input = addYesNo(fieldId, q(field->name), value);
        } else if (field->fieldType == model::CustomFieldType::DROPDOWN) {
            auto *choices = new QComboBox(frame);
            choices->setObjectName(q(fieldId));
            if (!shared)
                choices->addItem(mixed());
            // The list holds an optional "Mixed", a blank entry, the shared value when it is not
            // one of the options, and then the options.
            choices->addItem(QString());
            QStringList listed;
            if (field->options)
                for (const std::string &option : *field->options)
                    listed << q(option);
            // A shared value outside the option list is added so that findText can still select it
            // as current.
            if (shared && !shared->empty() && !listed.contains(q(*shared)))
                choices->addItem(q(*shared));
            choices->addItems(listed);
            if (shared)
                choices->setCurrentIndex(choices->findText(q(*shared)));
            m_initial[choices] = choices->currentText();
            m_form->addRow(q(field->name), choices);
            addRefusalLine(fieldId);
            connect(choices, &QComboBox::activated, this, &BulkChangeDialog::touched);
            input = choices;
        } else {
            input = addText(fieldId, q(field->name), shared);
        }
        m_custom.emplace_back(fieldId, input);
    }

    m_ownDateNote = wrapped(QString(), frame);
    m_ownDateNote->setObjectName(QStringLiteral("vs-bulk-own-date"));
    m_ownDateNote->hide();
    layout->addWidget(m_ownDateNote);
    auto *batchRefusal = wrapped(QString(), frame);
    batchRefusal->setStyleSheet(QStringLiteral("color: #b91c1c"));
    batchRefusal->hide();
    // The empty key is the general refusal line; showRefusal() falls back to it for a field
    // without its own row.
    m_refusals[""] = batchRefusal;
    layout->addWidget(batchRefusal);
    layout->addWidget(
        wrapped(tr("Applied as one change, so one Undo puts every task back."), frame));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancelButton = new QPushButton(tr("Cancel"), frame);
    cancelButton->setObjectName(QStringLiteral("Cancel"));
    cancelButton->setAutoDefault(false);
    m_apply
        = new QPushButton(tr("Apply to %1").arg(n) + (n == 1 ? tr(" task") : tr(" tasks")), frame);
    m_apply->setObjectName(QStringLiteral("Apply"));
    m_apply->setAutoDefault(false);
    m_apply->setDefault(true);
    m_apply->setEnabled(false); // until a field is touched
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &BulkChangeDialog::cancel);
    connect(m_apply, &QPushButton::clicked, this, &BulkChangeDialog::apply);
    connect(m_panel, &DialogPanel::dismissRequested, this, &BulkChangeDialog::cancel);
    // A plan closed underneath takes the dialog with it.
    connect(&m_session, &session::DocumentSession::stateChanged, this, [this] {
        if (m_session.state().status != session::Status::Open)
            cancel();
    });
    m_duration->setProperty("autofocus", true);
    m_panel->open();
}

BulkChangeDialog::~BulkChangeDialog() = default;

QLineEdit *BulkChangeDialog::addText(const std::string &field,
                                     const QString &label,
                                     const std::optional<std::string> &shared)
{
    auto *line = new QLineEdit(m_panel->panel());
    line->setObjectName(q(field));
    // A shared value is real text; for mixed values the text is empty with a hint, so the starting
    // text is empty and stays unchanged until the user types.
    if (shared)
        line->setText(q(*shared));
    else
        line->setPlaceholderText(mixed());
    m_initial[line] = line->text();
    m_form->addRow(label, line);
    addRefusalLine(field);
    connect(line, &QLineEdit::textEdited, this, &BulkChangeDialog::touched);
    // Enter in a field applies, as the default button would in a window.
    connect(line, &QLineEdit::returnPressed, this, &BulkChangeDialog::apply);
    return line;
}

QComboBox *BulkChangeDialog::addYesNo(const std::string &field,
                                      const QString &label,
                                      const std::optional<std::string> &shared)
{
    auto *box = new QComboBox(m_panel->panel());
    box->setObjectName(q(field));
    // "Mixed" is the first item only when the tasks differ; otherwise findText selects the shared
    // Yes or No.
    if (!shared)
        box->addItem(mixed());
    box->addItem(tr("Yes"));
    box->addItem(tr("No"));
    if (shared)
        box->setCurrentIndex(box->findText(q(*shared)));
    m_initial[box] = box->currentText();
    m_form->addRow(label, box);
    addRefusalLine(field);
    connect(box, &QComboBox::activated, this, &BulkChangeDialog::touched);
    return box;
}

void BulkChangeDialog::addRefusalLine(const std::string &field)
{
    auto *line = wrapped(QString(), m_panel->panel());
    line->setStyleSheet(QStringLiteral("color: #b91c1c"));
    line->hide();
    m_form->addRow(QString(), line);
    m_refusals[field] = line;
}

int BulkChangeDialog::constraintChoice() const
{
    return m_constraint->currentData().toInt();
}

void BulkChangeDialog::constraintChosen()
{
    const int choice = constraintChoice();
    // A kind is dated only when it is a real kind (neither Mixed at -1 nor Clear at 8) that needs
    // a date.
    const bool dated = choice >= 0 && choice < kClearConstraint
                       && model::constraintNeedsDate(model::kConstraintTypes[choice]);
    m_mode->setVisible(dated);
    if (dated)
        m_mode->setItemText(0, model::isStartConstraint(model::kConstraintTypes[choice])
                                   ? tr("Each task's own start")
                                   : tr("Each task's own finish"));
    // The date box shows only in one-date mode; in own-date mode each task supplies its own start
    // or finish.
    m_constraintDate->setVisible(dated && m_mode->currentIndex() == 1);
}

void BulkChangeDialog::touched()
{
    m_apply->setEnabled(true);
    // The note is worked out again from the whole current change on each touch, and it is hidden
    // when empty.
    const std::string note = chart::bulkOwnDateNote(*m_model, m_uids, change());
    m_ownDateNote->setText(q(note));
    m_ownDateNote->setVisible(!note.empty());
}

chart::BulkChange BulkChangeDialog::change() const
{
    chart::BulkChange wanted;
    // Every input passed to changed() was registered in m_initial when it was created, so at()
    // finds it.
    const auto changed
        = [this](QWidget *input, const QString &value) { return m_initial.at(input) != value; };
    if (changed(m_duration, m_duration->text()))
        wanted.duration = m_duration->text().toStdString();
    if (changed(m_start, m_start->text()))
        wanted.start = m_start->text().toStdString();
    if (changed(m_percent, m_percent->text()))
        wanted.percent = m_percent->text().toStdString();
    // Going back to "Mixed" leaves the flag out; from Mixed, choosing Yes sends true, and from
    // Yes, choosing No sends false.
    if (changed(m_milestone, m_milestone->currentText()) && m_milestone->currentText() != mixed())
        wanted.milestone = m_milestone->currentText() == tr("Yes");
    const int choice = constraintChoice();
    if (choice >= 0
        && (choice != m_initialConstraint || m_mode->currentIndex() != m_initialMode
            || m_constraintDate->text() != m_initialConstraintDate)) {
        chart::BulkConstraint constraint;
        constraint.clear = choice == kClearConstraint;
        if (!constraint.clear)
            constraint.type = model::kConstraintTypes[choice];
        // Mode and date are filled in for every choice, Clear and undated kinds included.
        constraint.mode = static_cast<chart::ConstraintDateMode>(m_mode->currentData().toInt());
        constraint.date = m_constraintDate->text().toStdString();
        wanted.constraint = constraint;
    }
    // A Clear on a deadline that had a value sends an empty optional; a Clear on one that was
    // already empty sends nothing; otherwise changed text is sent as the new deadline.
    if (m_deadlineCleared && !m_initial.at(m_deadline).isEmpty())
        wanted.deadline = std::optional<std::string>();
    else if (!m_deadlineCleared && changed(m_deadline, m_deadline->text()))
        wanted.deadline = std::optional(m_deadline->text().toStdString());
    if (changed(m_resources, m_resources->text()))
        wanted.resources = m_resources->text().toStdString();
    for (const auto &[fieldId, input] : m_custom) {
        QString value;
        if (auto *line = qobject_cast<QLineEdit *>(input))
            value = line->text();
        else if (auto *box = qobject_cast<QComboBox *>(input))
            value = box->currentText();
        // Unchanged inputs and a "Mixed" choice are left out; check-box fields send their "Yes" or
        // "No" text.
        if (!changed(input, value) || value == mixed())
            continue;
        wanted.custom.emplace_back(fieldId, value.toStdString());
    }
    return wanted;
}

QString BulkChangeDialog::refusal(const std::string &field) const
{
    const auto at = m_refusals.find(field);
    // The result is empty when the field has no refusal line or its line is hidden.
    return at == m_refusals.end() || at->second->isHidden() ? QString() : at->second->text();
}

void BulkChangeDialog::showRefusal(const std::string &field, const QString &sentence)
{
    clearRefusals();
    // A field without its own line falls back to the general line, which the constructor always
    // creates.
    QLabel *line = m_refusals.count(field) ? m_refusals.at(field) : m_refusals.at("");
    line->setText(sentence);
    line->show();
}

void BulkChangeDialog::clearRefusals()
{
    for (const auto &[field, line] : m_refusals) {
        line->clear();
        line->hide();
    }
}

void BulkChangeDialog::apply()
{
    // Enter in any field also calls apply(), so this check makes it do nothing until a field has
    // been touched.
    if (!m_apply->isEnabled())
        return;
    const chart::BulkChange wanted = change();
    // The change is checked before any edit; if it is refused, the dialog stays open with the
    // sentence under the field concerned.
    if (const auto refused = chart::checkBulkChange(*m_model, wanted)) {
        showRefusal(refused->field, q(refused->sentence));
        return;
    }
    const auto op = chart::bulkChangeOp(*m_model, m_uids, wanted);
    if (!op) { // every touched field is back at its starting value
        cancel();
        return;
    }
    m_session.edit(*op);
    const session::DocumentState &state = m_session.state();
    // A refusal from the session after the edit keeps the dialog open, with the sentence in the
    // general line.
    if (state.doc && state.doc->session->refusal()) {
        const QString sentence = q(*state.doc->session->refusal());
        m_session.clearRefusal(); // shown here; the batch applied nothing
        showRefusal("", sentence);
        return;
    }
    cancel();
}

void BulkChangeDialog::cancel()
{
    // The dialog disconnects from the session first, so a later state change cannot call cancel()
    // again while the panel finishes.
    disconnect(&m_session, nullptr, this, nullptr);
    if (m_panel)
        m_panel->finish();
}

} // namespace vs::ui
