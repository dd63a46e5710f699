/*
 * Runs a details panel for one task whose controls edit the live plan through the session, one
 * change at a time. Cancel undoes back to the version that was open when the panel appeared; Done
 * keeps the changes. refresh re-reads the task on every session change, rewrites each control with
 * its signals blocked or through user-only signals, and closes the panel when the task or document
 * is gone. The "Why these dates" section is filled from an explanation computed on the worker
 * pool, one plan version at a time, and shown only when it matches the version on screen. Refusals
 * from the session are moved into the panel's own label.
 */
#include "ui/edit/taskdetails.h"
#include "ui/words.h"

#include "session/documentsession.h"

#include "chart/bulk_change.h"
#include "chart/interactions.h"
#include "host/workers.h"
#include "model/dates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vs::ui {

namespace {

constexpr int kPanelWidth = 560;

// The date part of an optional date-time text, or empty when the text is missing or datePart finds
// no date. Controls are compared against this value, so they hold plain days.
QString dayOf(const model::OptionalText &text)
{
    if (!text)
        return {};
    const auto day = model::datePart(*text);
    return day ? q(*day) : QString();
}

QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The explanation's words, on a worker thread: a summary's span walks its leaves.
std::shared_ptr<const WhyTheseDates> explain(const std::shared_ptr<const PlanExplanations> &plan,
                                             const std::string &uid)
{
    // The result always carries the project version, even when explainTask finds nothing, so the
    // dialog knows it has the answer for that version and stops waiting for it.
    auto why = std::make_shared<WhyTheseDates>();
    why->project = plan->project;
    const auto explanation = analysis::explainTask(*plan->project, plan->drivers, uid);
    if (!explanation)
        return why;
    const analysis::TaskNames &names = *plan->names;
    why->headline = q(analysis::headline(*explanation, names));
    for (const analysis::PredecessorExplanation &predecessor : explanation->predecessors)
        why->predecessors.emplace_back(q(analysis::predecessorDescription(predecessor, names)),
                                       q(analysis::predecessorState(predecessor)));
    if (const auto line = analysis::successorLine(*explanation, names))
        why->successorLine = q(*line);
    if (const auto line = analysis::deadlineLine(*explanation)) {
        why->deadlineLine = q(*line);
        // Late only when a deadline line exists and the task misses the deadline by at least one
        // day.
        why->late = explanation->deadline && explanation->deadline->daysLate > 0;
    }
    why->calendarLine = q(analysis::calendarLine(*explanation));
    return why;
}

// Splits on commas and semicolons, trims each piece and drops empty ones: "A, ; B" gives A and B.
std::vector<std::string> splitNames(const QString &text)
{
    std::vector<std::string> names;
    for (const QString &name : text.split(QRegularExpression(QStringLiteral("[,;]"))))
        if (!name.trimmed().isEmpty())
            names.push_back(name.trimmed().toStdString());
    return names;
}

} // namespace

// m_opened is the project version when the dialog opens and is the point Cancel returns to; it is
// null when no document is open.
TaskDetailsDialog::TaskDetailsDialog(QWidget *window,
                                     session::DocumentSession &session,
                                     std::string uid,
                                     Explanations explanations)
    : m_session(session)
    , m_uid(std::move(uid))
    , m_explanations(std::move(explanations))
{
    const session::DocumentState &state = m_session.state();
    m_opened = state.doc ? state.doc->project() : nullptr;
    m_panel = new DialogPanel(window, tr("Task details"), kPanelWidth);
    m_panel->setObjectName(QStringLiteral("vs-dialog-details"));
    // The dialog lives as long as its panel.
    setParent(m_panel);
    build();
    connect(m_panel, &DialogPanel::dismissRequested, this, &TaskDetailsDialog::cancel);
    connect(&m_session, &session::DocumentSession::stateChanged, this, &TaskDetailsDialog::refresh);
    // A result that arrives after the dialog has finished is ignored. Otherwise it is kept,
    // m_whyFor is cleared so another run may start, and refreshWhy starts that run if the plan
    // changed while this one was working.
    connect(&m_whyDone, &QFutureWatcherBase::finished, this, [this] {
        if (m_finished)
            return;
        m_why = m_whyDone.result();
        m_whyFor.reset();
        showWhy();
        refreshWhy(); // the plan may have moved on meanwhile
    });
    // The controls are filled before the panel opens, so it never shows empty fields.
    refresh();
    m_panel->open();
}

TaskDetailsDialog::~TaskDetailsDialog()
{
    // Blocks until any running explanation ends before the members are destroyed.
    m_whyDone.waitForFinished();
}

// Looks the task up by uid in the current project on each call, so the pointer holds only until
// the next session change. Returns null when the document is not open or the task is gone.
const model::Task *TaskDetailsDialog::task() const
{
    const session::DocumentState &state = m_session.state();
    if (state.status != session::Status::Open || !state.doc)
        return nullptr;
    for (const model::TaskPtr &each : state.doc->project()->tasks)
        if (each->uid == m_uid)
            return each.get();
    return nullptr;
}

QString TaskDetailsDialog::refusal() const
{
    // Reads the text even when the label is hidden; send clears it after an edit that succeeds.
    return m_refusal->text();
}

// Lays out every control once and wires each one to send its own edit. The values themselves are
// put in later by refresh.
void TaskDetailsDialog::build()
{
    QWidget *frame = m_panel->panel();
    auto *layout = new QVBoxLayout;
    m_panel->body()->addLayout(layout);

    m_name = wrapped(QString(), frame);
    m_name->setObjectName(QStringLiteral("vs-details-name"));
    QFont font = m_name->font();
    font.setBold(true);
    m_name->setFont(font);
    layout->addWidget(m_name);

    // "Why these dates".
    m_whyBox = new QWidget(frame);
    m_whyBox->setObjectName(QStringLiteral("vs-details-why"));
    auto *whyLayout = new QVBoxLayout(m_whyBox);
    whyLayout->setContentsMargins(0, 4, 0, 4);
    auto *whyTitle = new QLabel(q(analysis::kWhyTheseDates), m_whyBox);
    whyTitle->setFont(font);
    whyLayout->addWidget(whyTitle);
    m_headline = wrapped(QString(), m_whyBox);
    whyLayout->addWidget(m_headline);
    m_predecessorsTitle = new QLabel(q(analysis::kPredecessorsLabel), m_whyBox);
    whyLayout->addWidget(m_predecessorsTitle);
    m_predecessors = new QGridLayout;
    whyLayout->addLayout(m_predecessors);
    m_successors = wrapped(QString(), m_whyBox);
    m_deadlineLine = wrapped(QString(), m_whyBox);
    m_calendar = wrapped(QString(), m_whyBox);
    whyLayout->addWidget(m_successors);
    whyLayout->addWidget(m_deadlineLine);
    whyLayout->addWidget(m_calendar);
    layout->addWidget(m_whyBox);

    m_summaryNote = wrapped(tr("A summary task's dates come from its subtasks, so its constraint "
                               "and the milestone flag are set on those."),
                            frame);
    layout->addWidget(m_summaryNote);

    auto *form = new QFormLayout;
    layout->addLayout(form);
    m_milestone = new QCheckBox(tr("Milestone"), frame);
    m_milestone->setObjectName(QStringLiteral("vs-details-milestone"));
    // refresh blocks this box's signals while it sets the check, so only the user's toggle sends
    // an edit.
    connect(m_milestone, &QCheckBox::toggled, this, [this](bool on) {
        send(edit::SetMilestone{m_uid, on});
    });
    form->addRow(m_milestone);

    m_constraint = new QComboBox(frame);
    m_constraint->setObjectName(QStringLiteral("vs-details-constraint"));
    // The items follow kConstraintTypes in order, so the index from activated maps straight back
    // to a type.
    for (const model::ConstraintType type : model::kConstraintTypes)
        m_constraint->addItem(q(analysis::constraintLabel(type)),
                              q(model::constraintTypeName(type)));
    m_constraintDate = new QLineEdit(frame);
    m_constraintDate->setObjectName(QStringLiteral("vs-details-constraint-date"));
    m_constraintDate->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    auto *constraintRow = new QHBoxLayout;
    constraintRow->addWidget(m_constraint, 1);
    constraintRow->addWidget(m_constraintDate);
    form->addRow(tr("Constraint"), constraintRow);
    // activated fires only on the user's choice, so refresh setting the index sends nothing. "As
    // soon as possible" clears both type and date, and a type without a date sends no date.
    connect(m_constraint, &QComboBox::activated, this, [this](int index) {
        const model::Task *subject = this->task();
        if (!subject)
            return;
        const model::ConstraintType type = model::kConstraintTypes[index];
        if (type == model::ConstraintType::ASAP) {
            send(edit::SetConstraint{m_uid, std::nullopt, std::nullopt});
            return;
        }
        const std::string code(model::constraintTypeName(type));
        if (!model::constraintNeedsDate(type)) {
            send(edit::SetConstraint{m_uid, code, std::nullopt});
            return;
        }
        // A dated kind takes the date the constraint has, else the task's own.
        QString day = dayOf(subject->constraintDate);
        // Example: choosing a start constraint on a task with no constraint date takes the task's
        // start day, and a finish constraint takes its finish day. If that is empty too, no date
        // is sent and the plan's rules decide.
        if (day.isEmpty())
            day = dayOf(model::isStartConstraint(type) ? subject->start : subject->finish);
        send(edit::SetConstraint{m_uid, code,
                                 day.isEmpty() ? std::nullopt : std::optional(day.toStdString())});
    });
    // Acts only for a task that already has a constraint type. Retyping the day it already has
    // sends nothing, so leaving the field unchanged adds no edit.
    connect(m_constraintDate, &QLineEdit::editingFinished, this, [this] {
        const model::Task *subject = this->task();
        if (!subject || !subject->constraintType
            || m_constraintDate->text() == dayOf(subject->constraintDate))
            return;
        send(edit::SetConstraint{m_uid,
                                 std::string(model::constraintTypeName(*subject->constraintType)),
                                 m_constraintDate->text().trimmed().toStdString()});
    });

    m_deadline = new QLineEdit(frame);
    m_deadline->setObjectName(QStringLiteral("vs-details-deadline"));
    m_deadline->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    auto *clearDeadline = new QPushButton(tr("Clear"), frame);
    clearDeadline->setObjectName(QStringLiteral("vs-details-deadline-clear"));
    clearDeadline->setAutoDefault(false);
    auto *deadlineRow = new QHBoxLayout;
    deadlineRow->addWidget(m_deadline, 1);
    deadlineRow->addWidget(clearDeadline);
    form->addRow(tr("Deadline"), deadlineRow);
    connect(m_deadline, &QLineEdit::editingFinished, this, [this] {
        const model::Task *subject = this->task();
        // The text is trimmed; an empty box sends no date, which asks for the deadline to be
        // removed.
        const QString typed = m_deadline->text().trimmed();
        if (!subject || typed == dayOf(subject->deadline))
            return;
        send(edit::SetDeadline{m_uid, typed.isEmpty() ? std::nullopt
                                                      : std::optional(typed.toStdString())});
    });
    connect(clearDeadline, &QPushButton::clicked, this, [this] {
        send(edit::SetDeadline{m_uid, std::nullopt});
    });

    m_notes = new QPlainTextEdit(frame);
    m_notes->setObjectName(QStringLiteral("vs-details-notes"));
    // Tab moves the focus instead of typing a tab. The notes are sent through the event filter
    // when the box loses the focus, not on every keystroke.
    m_notes->setTabChangesFocus(true);
    m_notes->setMaximumHeight(90);
    m_notes->installEventFilter(this);
    form->addRow(tr("Notes (description)"), m_notes);

    m_resources = new QLineEdit(frame);
    m_resources->setObjectName(QStringLiteral("vs-details-resources"));
    form->addRow(tr("Resources (separate names with commas)"), m_resources);
    // The names are joined with ", " and compared with the resource text bulkShared reports for
    // this one task; when they match, nothing is sent. For example, typing "A;B" over "A, B" sends
    // no edit.
    connect(m_resources, &QLineEdit::editingFinished, this, [this] {
        const session::DocumentState &state = m_session.state();
        if (!task() || !state.doc)
            return;
        const auto now = chart::bulkShared(*state.doc->model, {m_uid}).resources;
        std::vector<std::string> names = splitNames(m_resources->text());
        std::string joined;
        for (const std::string &name : names)
            joined += (joined.empty() ? "" : ", ") + name;
        if (now && *now == joined)
            return;
        send(edit::SetTaskResources{m_uid, std::move(names)});
    });

    auto *fieldsTitle = new QLabel(tr("Custom fields"), frame);
    fieldsTitle->setFont(font);
    layout->addWidget(fieldsTitle);
    m_fieldsSlot = new QVBoxLayout;
    layout->addLayout(m_fieldsSlot);

    m_refusal = wrapped(QString(), frame);
    m_refusal->setObjectName(QStringLiteral("vs-details-refusal"));
    m_refusal->setStyleSheet(QStringLiteral("color: #b91c1c"));
    m_refusal->hide();
    layout->addWidget(m_refusal);

    layout->addWidget(wrapped(
        tr("Each change reschedules the plan as you make it. Cancel puts them all back."), frame));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancelButton = new QPushButton(tr("Cancel"), frame);
    cancelButton->setObjectName(QStringLiteral("Cancel"));
    cancelButton->setAutoDefault(false);
    auto *doneButton = new QPushButton(tr("Done"), frame);
    doneButton->setObjectName(QStringLiteral("Done"));
    doneButton->setAutoDefault(false);
    // Done is the default button; with auto-default off on both buttons, a focused Cancel never
    // takes over Enter.
    doneButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(doneButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &TaskDetailsDialog::cancel);
    connect(doneButton, &QPushButton::clicked, this, &TaskDetailsDialog::done);
    m_milestone->setProperty("autofocus", true);
}

// Rebuilds the custom field inputs from the plan's field definitions and keeps a copy of them in
// m_fieldDefs, which refresh compares to decide when to rebuild. Each input commits through
// commitCustom with its field id captured, and m_fieldInputs pairs each id with its input so
// refresh can fill them.
void TaskDetailsDialog::buildCustomFields(QVBoxLayout *)
{
    const session::DocumentState &state = m_session.state();
    if (m_fields)
        m_fields->deleteLater(); // perhaps inside one of its inputs' signals
    m_fieldInputs.clear();
    m_fieldDefs = state.doc->project()->extendedAttributes;
    m_fields = new QWidget(m_panel->panel());
    m_fieldsSlot->addWidget(m_fields);
    auto *layout = new QVBoxLayout(m_fields);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    if (m_fieldDefs.empty())
        layout->addWidget(wrapped(tr("This plan has no custom fields yet."), m_fields));
    for (const model::CustomFieldPtr &field : m_fieldDefs) {
        const std::string id = field->fieldId;
        QWidget *input = nullptr;
        switch (field->fieldType) {
        // A check box stores "Yes" or "No" as text.
        case model::CustomFieldType::CHECKBOX: {
            auto *box = new QCheckBox(m_fields);
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
                commitCustom(id, on ? QStringLiteral("Yes") : QStringLiteral("No"));
            });
            input = box;
            break;
        }
        case model::CustomFieldType::DROPDOWN: {
            auto *choices = new QComboBox(m_fields);
            // activated is used, not currentIndexChanged, so refresh refilling the list sends
            // nothing.
            connect(choices, &QComboBox::activated, this,
                    [this, id, choices](int index) { commitCustom(id, choices->itemText(index)); });
            input = choices;
            break;
        }
        case model::CustomFieldType::DATE: {
            auto *row = new QWidget(m_fields);
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto *date = new QLineEdit(row);
            date->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
            auto *clear = new QPushButton(tr("Clear"), row);
            clear->setAutoDefault(false);
            rowLayout->addWidget(date, 1);
            rowLayout->addWidget(clear);
            connect(date, &QLineEdit::editingFinished, this,
                    [this, id, date] { commitCustom(id, date->text()); });
            // Clear commits an empty value for the field.
            connect(clear, &QPushButton::clicked, this, [this, id] { commitCustom(id, {}); });
            // For a date, the line edit is the input that refresh fills, while the form shows the
            // row with its Clear button.
            input = date;
            form->addRow(q(field->name), row);
            break;
        }
        case model::CustomFieldType::TEXT:
        case model::CustomFieldType::NUMBER: {
            auto *text = new QLineEdit(m_fields);
            connect(text, &QLineEdit::editingFinished, this,
                    [this, id, text] { commitCustom(id, text->text()); });
            input = text;
            break;
        }
        }
        // The object name is "cf:" followed by the field id, so each input can be found by its
        // field.
        input->setObjectName(QStringLiteral("cf:") + q(id));
        if (field->fieldType != model::CustomFieldType::DATE)
            form->addRow(q(field->name), input);
        m_fieldInputs.emplace_back(id, input);
    }
    auto *manage = new QPushButton(
        m_fieldDefs.empty() ? tr("Add a field") : tr("Add, rename or remove fields"), m_fields);
    manage->setObjectName(QStringLiteral("vs-details-fields"));
    manage->setAutoDefault(false);
    connect(manage, &QPushButton::clicked, this, &TaskDetailsDialog::fieldsRequested);
    layout->addWidget(manage, 0, Qt::AlignLeft);
}

void TaskDetailsDialog::refresh()
{
    if (m_finished)
        return;
    const model::Task *subject = this->task();
    if (!subject) {
        // The document closed or the task went with a change made elsewhere.
        finish();
        return;
    }
    const session::DocumentState &state = m_session.state();
    const chart::ChartTask *row = state.doc->model->row(m_uid);
    // A summary's dates come from its subtasks, so the milestone and constraint controls stay
    // visible but are disabled.
    const bool summary = row && row->isSummary;
    // An unnamed task is shown as "Task <uid>".
    m_name->setText(subject->name.empty() ? tr("Task %1").arg(q(subject->uid)) : q(subject->name));
    m_summaryNote->setVisible(summary);
    {
        const QSignalBlocker block(m_milestone);
        m_milestone->setChecked(subject->isMilestone);
        m_milestone->setEnabled(!summary);
    }
    {
        const QSignalBlocker block(m_constraint);
        const model::ConstraintType type
            = subject->constraintType.value_or(model::ConstraintType::ASAP);
        m_constraint->setCurrentIndex(m_constraint->findData(q(model::constraintTypeName(type))));
        m_constraint->setEnabled(!summary);
        m_constraintDate->setVisible(model::constraintNeedsDate(type));
        m_constraintDate->setEnabled(!summary);
        m_constraintDate->setText(dayOf(subject->constraintDate));
    }
    m_deadline->setText(dayOf(subject->deadline));
    // While the notes box has the focus the user may be typing, so refresh leaves it alone;
    // otherwise it rewrites the text only when it differs.
    if (!m_notes->hasFocus()) {
        const QString notes = subject->notes ? q(*subject->notes) : QString();
        if (m_notes->toPlainText() != notes)
            m_notes->setPlainText(notes);
    }
    m_resources->setText(q(chart::bulkShared(*state.doc->model, {m_uid}).resources.value_or("")));

    // Rebuilt the first time, and again whenever the field definitions differ from the copy taken
    // at the last build.
    if (!m_fields || m_fieldDefs != state.doc->project()->extendedAttributes)
        buildCustomFields(m_fieldsSlot);
    for (const auto &[id, input] : m_fieldInputs) {
        QString value;
        // If a task holds two values for the same field, the last one in the list is shown.
        for (const model::CustomValue &each : subject->extendedValues)
            if (each.fieldId == id)
                value = q(each.value);
        const QSignalBlocker block(input);
        if (auto *box = qobject_cast<QCheckBox *>(input)) {
            box->setChecked(chart::checkedValue(value.toStdString()));
        } else if (auto *choices = qobject_cast<QComboBox *>(input)) {
            // The empty choice, the value when it is not a choice, then the choices.
            choices->clear();
            choices->addItem(QString());
            QStringList listed;
            for (const model::CustomFieldPtr &field : m_fieldDefs)
                if (field->fieldId == id && field->options)
                    for (const std::string &option : *field->options)
                        listed << q(option);
            if (!value.isEmpty() && !listed.contains(value))
                choices->addItem(value);
            choices->addItems(listed);
            // An empty value selects the empty first item, and a value that is not among the
            // choices was added just above, so findText always finds the value.
            choices->setCurrentIndex(choices->findText(value));
        } else if (auto *text = qobject_cast<QLineEdit *>(input)) {
            text->setText(value);
        }
    }
    // The fields come first, then the explanation, which may start a worker run.
    refreshWhy();
}

void TaskDetailsDialog::explanationsReady()
{
    // Another chance to start the explanation once shared explanations exist for the current
    // version.
    refreshWhy();
}

// Starts at most one worker run at a time, and only when the explanations from m_explanations
// belong to the current project. Otherwise it clears the stale section through showWhy and waits
// for explanationsReady or for the current run to end.
void TaskDetailsDialog::refreshWhy()
{
    const session::DocumentState &state = m_session.state();
    if (m_finished || !state.doc)
        return;
    const model::ProjectPtr current = state.doc->project();
    if (m_why && m_why->project == current)
        return;
    showWhy();
    if (m_whyFor)
        return; // one at a time; the next starts when it ends
    std::shared_ptr<const PlanExplanations> plan = m_explanations();
    if (!plan || plan->project != current)
        return; // the view says when the version's explanations are ready
    m_whyFor = current;
    m_whyDone.setFuture(
        QtConcurrent::run(&host::workerPool(), [plan, uid = m_uid] { return explain(plan, uid); }));
}

// Clears the section and fills it again. Without an explanation for the current version, every
// line is emptied and all but the headline are hidden.
void TaskDetailsDialog::showWhy()
{
    const session::DocumentState &state = m_session.state();
    // Words about an earlier version would be wrong: the section waits instead.
    const bool ready = m_why && state.doc && m_why->project == state.doc->project();
    m_headline->setText(ready ? m_why->headline : QString());
    // Each predecessor label is taken out of the grid and deleted, because the grid is filled
    // again on every call.
    while (QLayoutItem *item = m_predecessors->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool anyPredecessors = ready && !m_why->predecessors.empty();
    m_predecessorsTitle->setVisible(anyPredecessors);
    if (anyPredecessors) {
        int line = 0;
        for (const auto &[description, stateText] : m_why->predecessors) {
            m_predecessors->addWidget(wrapped(description, m_whyBox), line, 0);
            auto *right = new QLabel(stateText, m_whyBox);
            m_predecessors->addWidget(right, line++, 1, Qt::AlignRight);
        }
    }
    m_successors->setText(ready ? m_why->successorLine : QString());
    m_successors->setVisible(ready && !m_why->successorLine.isEmpty());
    m_deadlineLine->setText(ready ? m_why->deadlineLine : QString());
    m_deadlineLine->setVisible(ready && !m_why->deadlineLine.isEmpty());
    // A late task shows its deadline line in a warning colour; otherwise the style is cleared.
    m_deadlineLine->setStyleSheet(ready && m_why->late ? QStringLiteral("color: #b45309")
                                                       : QString());
    m_calendar->setText(ready ? m_why->calendarLine : QString());
    m_calendar->setVisible(ready);
}

// Nothing is sent after the dialog has finished. A refusal is taken off the session and shown in
// this panel, and the panel is refreshed so the control that sent the edit shows the plan's value
// again.
void TaskDetailsDialog::send(const edit::EditOp &op)
{
    if (m_finished)
        return;
    m_session.edit(op);
    const session::DocumentState &state = m_session.state();
    if (state.doc && state.doc->session->refusal()) {
        const QString sentence = q(*state.doc->session->refusal());
        // Shown here, not on the status line behind the dialog.
        m_session.clearRefusal();
        refuse(sentence);
        refresh(); // the refused field shows the plan's value again
        return;
    }
    m_refusal->clear();
    m_refusal->hide();
}

void TaskDetailsDialog::refuse(const QString &sentence)
{
    m_refusal->setText(sentence);
    m_refusal->show();
}

// Checks and normalises the value before it is sent. A number field takes chart::normaliseNumber's
// form or is refused with "<name> takes a number."; a non-empty date must be a valid plain date.
// After either refusal, refresh puts the stored value back into the input.
void TaskDetailsDialog::commitCustom(const std::string &fieldId, const QString &value)
{
    const model::Task *subject = this->task();
    if (!subject)
        return;
    const model::CustomField *field = nullptr;
    for (const model::CustomFieldPtr &each : m_fieldDefs)
        if (each->fieldId == fieldId)
            field = each.get();
    if (!field)
        return;
    std::string stored = value.trimmed().toStdString();
    if (field->fieldType == model::CustomFieldType::NUMBER) {
        const auto number = chart::normaliseNumber(stored);
        if (!number) {
            refuse(q(field->name) + tr(" takes a number."));
            refresh();
            return;
        }
        stored = *number;
    } else if (field->fieldType == model::CustomFieldType::DATE && !stored.empty()
               && !model::isValidPlainDate(stored)) {
        refuse(q(chart::kBadDate));
        refresh();
        return;
    }
    // Nothing is sent when the task already stores this value, or when clearing a field the task
    // has no value for, so leaving an untouched input adds no edit.
    for (const model::CustomValue &each : subject->extendedValues)
        if (each.fieldId == fieldId && each.value == stored)
            return;
    if (stored.empty()
        && std::none_of(subject->extendedValues.begin(), subject->extendedValues.end(),
                        [&](const model::CustomValue &each) { return each.fieldId == fieldId; }))
        return;
    send(edit::SetCustomValue{m_uid, fieldId, stored});
}

// Sends the notes only when they differ from the task's, treating missing notes as empty.
void TaskDetailsDialog::commitNotes()
{
    const model::Task *subject = this->task();
    if (!subject)
        return;
    const QString notes = subject->notes ? q(*subject->notes) : QString();
    if (m_notes->toPlainText() != notes)
        send(edit::SetNotes{m_uid, m_notes->toPlainText().toStdString()});
}

bool TaskDetailsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The notes box losing the focus commits the notes; once the dialog has finished, nothing is
    // sent.
    if (watched == m_notes && event->type() == QEvent::FocusOut && !m_finished)
        commitNotes();
    return QObject::eventFilter(watched, event);
}

void TaskDetailsDialog::cancel()
{
    if (m_finished)
        return;
    // m_finished is set before the undo, so the notes box losing the focus while the panel closes
    // cannot send notes on top of the restored version.
    m_finished = true; // a field that loses the focus now sends nothing
    m_session.undoTo(m_opened);
    finish();
}

void TaskDetailsDialog::done()
{
    if (m_finished)
        return;
    // The notes are sent only when their box loses the focus, which may not have happened yet, so
    // they are committed here first.
    commitNotes();
    m_finished = true;
    finish();
}

void TaskDetailsDialog::close()
{
    // Closes without undoing anything and without committing the notes being typed.
    finish();
}

// Marks the dialog as finished, stops listening to the session so refresh no longer runs, and
// finishes the panel if it still exists. The panel is this object's parent.
void TaskDetailsDialog::finish()
{
    m_finished = true;
    disconnect(&m_session, nullptr, this, nullptr);
    if (m_panel)
        m_panel->finish();
}

} // namespace vs::ui
