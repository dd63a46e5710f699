/*
 * Builds the Gantt view's menus and pop-overs and turns each choice into a change of the view
 * state m_view or the grid preferences m_prefs. Every choice ends the same way: rebuildRows
 * recomputes the rows from m_view and stateChanged tells the frame. Filter-menu choices also pass
 * through filterChanged, which records the choice in telemetry first. The Filter menu is emptied
 * and refilled by fillFilterMenu each time it opens, so its checks always show the current state.
 * Column choices made in the Columns dialog pass through applyColumnPrefs, which stores and saves
 * each preference before the rows are rebuilt. viewChanged tells whether the flags or columns
 * differ from a fresh view.
 */
#include "ui/gantt/ganttview.h"

#include "ui/edit/fieldmanager.h"

#include "session/documentsession.h"
#include "session/seams.h"

#include "chart/filter_choices.h"
#include "model/dates.h"

#include <QDate>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <set>

// The Gantt view's menus and pop-overs: the View menu entries, the Filter
// menu, a column's filter and the Columns and fields dialog.
namespace vs::ui {

namespace {

// Converts library strings, which hold UTF-8, for Qt widgets.
QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

// The kind names the control that changed; the telemetry carries only whether each filter is set,
// plus the level number, never the phase id or the dates themselves.
void GanttView::filterChanged(const QString &kind)
{
    const chart::TaskFilter &filter = m_view.filter;
    m_telemetry.track(QStringLiteral("schedule_tasks_filtered"),
                      {{QStringLiteral("kind"), kind},
                       {QStringLiteral("critical"), filter.criticalOnly},
                       {QStringLiteral("phase"), !filter.phaseId.empty()},
                       {QStringLiteral("levels"), filter.maxLevel},
                       {QStringLiteral("dates"), !filter.from.empty() || !filter.to.empty()}});
    // The filter has already been written into m_view by the caller, so the rebuild applies it
    // before the frame is told.
    rebuildRows();
    Q_EMIT stateChanged();
}

void GanttView::fillFilterMenu()
{
    // The menu is rebuilt on each opening, so old entries go first; without this the entries would
    // pile up and their checks would show stale state.
    m_bar->filterMenu()->clear();
    // With no plan open the menu stays empty.
    if (!m_model)
        return;
    // Read only to set the check marks below; the actions themselves write through m_view when
    // triggered.
    chart::TaskFilter &filter = m_view.filter;
    QAction *critical = m_bar->filterMenu()->addAction(tr("Critical tasks only"));
    critical->setCheckable(true);
    critical->setChecked(filter.criticalOnly);
    connect(critical, &QAction::toggled, this, [this](bool on) {
        m_view.filter.criticalOnly = on;
        filterChanged(QStringLiteral("critical"));
    });

    // What the plan offers: the assigned resources with their task counts (by
    // name, then uid), the phases indented by level, the outline levels.
    const chart::FilterChoices choices = chart::filterChoices(*m_model);
    // "Show tasks for" appears only when some task has an assigned resource.
    if (!choices.resources.empty()) {
        QMenu *people = m_bar->filterMenu()->addMenu(tr("Show tasks for"));
        // The resource choice lives apart from the TaskFilter, so Everyone resets it on its own
        // and Clear all resets both.
        people->addAction(tr("Everyone"), this, [this] {
            m_view.resourceUid.reset();
            filterChanged(QStringLiteral("resource"));
        });
        for (const chart::FilterChoice &resource : choices.resources) {
            // The uid is copied into the action, because the choices list is gone once this
            // function returns.
            QAction *choice = people->addAction(q(resource.label), this, [this, uid = resource.id] {
                m_view.resourceUid = uid;
                filterChanged(QStringLiteral("resource"));
            });
            choice->setCheckable(true);
            choice->setChecked(m_view.resourceUid == resource.id);
        }
    }

    // The Phase menu always appears; with no summaries it offers only "Every phase".
    QMenu *phase = m_bar->filterMenu()->addMenu(tr("Phase"));
    phase->addAction(tr("Every phase"), this, [this] {
        // An empty phase id means no phase filter, the same test filterChanged and rebuildRows
        // use.
        m_view.filter.phaseId.clear();
        filterChanged(QStringLiteral("phase"));
    });
    for (const chart::FilterChoice &summary : choices.phases) {
        QAction *choice = phase->addAction(q(summary.label), this, [this, uid = summary.id] {
            m_view.filter.phaseId = uid;
            filterChanged(QStringLiteral("phase"));
        });
        choice->setCheckable(true);
        choice->setChecked(filter.phaseId == summary.id);
    }

    if (!choices.levels.empty()) {
        QMenu *levels = m_bar->filterMenu()->addMenu(tr("Outline levels"));
        // The filter reference is used only while the menu is built, for the check mark; the
        // action copies its level.
        const auto addLevel = [this, levels, &filter](int level, const QString &label) {
            QAction *choice = levels->addAction(label, this, [this, level] {
                m_view.filter.maxLevel = level;
                filterChanged(QStringLiteral("levels"));
            });
            choice->setCheckable(true);
            choice->setChecked(filter.maxLevel == level);
        };
        // Level 0 stands for every level; rebuildRows also falls back to 0 when the chosen level
        // is no longer above the deepest one.
        addLevel(0, tr("Every level"));
        // The level ids are decimal text, so "2" becomes a maxLevel of 2.
        for (const chart::FilterChoice &level : choices.levels)
            addLevel(std::stoi(level.id), q(level.label));
    }

    // Dates from ... to ...: an empty side stays open.
    auto *window = new QWidget(m_bar->filterMenu());
    auto *row = new QHBoxLayout(window);
    row->setContentsMargins(8, 2, 8, 2);
    // The member pointer picks the side, so one builder makes both the from and the to field over
    // the same TaskFilter.
    const auto dateField = [this, window](std::string chart::TaskFilter::*side) {
        auto *field = new QLineEdit(q(m_view.filter.*side), window);
        field->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
        field->setClearButtonEnabled(true);
        // editingFinished fires on Return or when the field loses focus.
        connect(field, &QLineEdit::editingFinished, this, [this, field, side] {
            const std::string text = field->text().trimmed().toStdString();
            // Text that is not a plain date is ignored, and so is an unchanged value, so leaving
            // the field without an edit neither rebuilds nor records telemetry. An empty text is
            // accepted and opens that side.
            if ((!text.empty() && !model::isValidPlainDate(text)) || text == m_view.filter.*side)
                return;
            m_view.filter.*side = text;
            filterChanged(QStringLiteral("dates"));
        });
        return field;
    };
    row->addWidget(new QLabel(tr("Dates"), window));
    row->addWidget(dateField(&chart::TaskFilter::from));
    row->addWidget(new QLabel(tr("to"), window));
    row->addWidget(dateField(&chart::TaskFilter::to));
    // The date row sits inside the menu as a widget action, next to the ordinary entries.
    auto *dates = new QWidgetAction(m_bar->filterMenu());
    dates->setDefaultWidget(window);
    m_bar->filterMenu()->addAction(dates);
    QAction *note
        = m_bar->filterMenu()->addAction(tr("A task is kept when its dates overlap the window; "
                                            "leave a date empty to keep that side open."));
    // Disabled, the note reads as text and cannot be chosen.
    note->setEnabled(false);
    m_bar->filterMenu()->addSeparator();
    m_bar->filterMenu()->addAction(tr("Clear all"), this, [this] {
        // Clear all resets the TaskFilter and the resource choice only; the column filters, the
        // sort and the search stay.
        m_view.filter = {};
        m_view.resourceUid.reset();
        filterChanged(QStringLiteral("clear"));
    });
}

// Opens a small filter pop-over for one grid column at a global position; an out-of-range section
// or no plan does nothing.
void GanttView::openColumnFilter(int section, const QPoint &at)
{
    if (section < 0 || section >= m_grid->gridModel()->columnCount() || !m_model)
        return;
    const std::string id = m_grid->gridModel()->columnId(section);
    QString header;
    // The header is looked up by id among all columns; a column that is not found leaves the title
    // empty.
    for (const chart::GridColumn &column : m_columns.all)
        if (column.id == id)
            header = q(column.header);
    // The kind follows the column: numbers, dates, or text for the rest.
    using Kind = chart::ColumnFilter::Kind;
    // The built-in row number, duration and percent columns filter as numbers, the start and end
    // labels as dates, custom fields by their type, and every other column as text.
    Kind kind = Kind::Text;
    if (id == "rowNumber" || id == "dur" || id == "pct")
        kind = Kind::Number;
    else if (id == "startLabel" || id == "endLabel")
        kind = Kind::Date;
    else if (const model::CustomField *field = m_grid->gridModel()->fieldOf(id))
        kind = field->fieldType == model::CustomFieldType::NUMBER ? Kind::Number
               : field->fieldType == model::CustomFieldType::DATE ? Kind::Date
                                                                  : Kind::Text;
    chart::ColumnFilter current;
    current.kind = kind;
    // A filter already saved for this column is shown again, its own kind included.
    if (const auto saved = m_view.columnFilters.find(id); saved != m_view.columnFilters.end())
        current = saved->second;

    auto *menu = new QMenu(this);
    // The menu deletes itself once closed, and with it the fields the apply step reads.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(tr("Filter %1").arg(header));
    auto *body = new QWidget(menu);
    auto *form = new QVBoxLayout(body);
    form->addWidget(new QLabel(tr("Filter %1").arg(header), body));
    const auto field = [body, form](const QString &label, const QString &value) {
        auto *line = new QLineEdit(value, body);
        line->setPlaceholderText(label);
        form->addWidget(line);
        return line;
    };
    // An unset bound shows as an empty field.
    const auto number = [](const std::optional<double> &value) {
        return value ? QString::number(*value) : QString();
    };
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;
    switch (kind) {
    case Kind::Text: first = field(tr("Contains"), q(current.contains)); break;
    case Kind::Number:
        first = field(tr("At least"), number(current.min));
        second = field(tr("At most"), number(current.max));
        break;
    case Kind::Date:
        first = field(tr("On or after"), q(current.from));
        second = field(tr("On or before"), q(current.to));
        first->setToolTip(QStringLiteral("YYYY-MM-DD"));
        second->setToolTip(QStringLiteral("YYYY-MM-DD"));
        break;
    }
    auto *buttons = new QHBoxLayout;
    auto *clear = new QToolButton(body);
    clear->setText(tr("Clear"));
    auto *done = new QToolButton(body);
    done->setText(tr("Done"));
    buttons->addWidget(clear);
    buttons->addWidget(done);
    form->addLayout(buttons);
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(body);
    menu->addAction(action);

    // Apply reads the fields into a fresh filter of the column's kind and stores it under the
    // column id.
    const auto apply = [this, id, kind, first, second] {
        chart::ColumnFilter filter;
        filter.kind = kind;
        const auto read = [](QLineEdit *line) -> std::optional<double> {
            bool ok = false;
            // An empty or non-numeric side fails to parse and sets no bound: "5" and "" give a
            // minimum of 5 and no maximum.
            const double value = line->text().trimmed().toDouble(&ok);
            return ok ? std::optional<double>(value) : std::nullopt;
        };
        switch (kind) {
        case Kind::Text: filter.contains = first->text().trimmed().toStdString(); break;
        case Kind::Number:
            filter.min = read(first);
            filter.max = read(second);
            break;
        case Kind::Date: {
            // Dates compare as YYYY-MM-DD text: 2027-4-5 is read as 2027-04-05,
            // and what is not a date sets no bound.
            const auto day = [](QLineEdit *line) {
                // Text that readTypedDay cannot read becomes the empty string, which sets no
                // bound.
                return model::readTypedDay(line->text().toStdString()).value_or(std::string());
            };
            filter.from = day(first);
            filter.to = day(second);
            break;
        }
        }
        // An empty filter is removed rather than stored, so a cleared pop-over leaves no entry
        // behind.
        if (filter.empty())
            m_view.columnFilters.erase(id);
        else
            m_view.columnFilters[id] = filter;
        rebuildRows();
        Q_EMIT stateChanged();
    };
    // Done applies first and then closes; the menu is the context, so the connection ends with it.
    connect(done, &QToolButton::clicked, menu, [menu, apply] {
        apply();
        menu->close();
    });
    // Clear removes the stored filter without reading the fields.
    connect(clear, &QToolButton::clicked, menu, [this, menu, id] {
        m_view.columnFilters.erase(id);
        rebuildRows();
        Q_EMIT stateChanged();
        menu->close();
    });
    // Return in either field acts as Done; the number and date kinds have two fields, the text
    // kind only one.
    for (QLineEdit *line : {first, second})
        if (line)
            connect(line, &QLineEdit::returnPressed, done, &QToolButton::click);
    // Kept so that onSessionChanged can close the pop-over when the document goes.
    m_columnFilter = menu;
    menu->popup(at);
    // Every kind fills the first field, so it can take the focus.
    first->setFocus();
}

// Applies changes from the Columns dialog to the grid preferences, saves each one, then drops the
// filter and sort of any column that is now hidden.
void GanttView::applyColumnPrefs(const std::vector<chart::PrefChange> &changes)
{
    if (!m_model)
        return; // the document went while the dialog was open
    chart::applyPrefChanges(m_prefs, changes);
    for (const chart::PrefChange &change : changes) {
        // A change to the pane or column widths clears m_paneSized, so showRows applies the widths
        // and pane size again.
        if (change.key == "gridPaneWidth" || change.key == "gridColumnWidths")
            m_paneSized = false;
        savePref(q(change.key), q(change.value));
    }
    // A hidden column takes its filter and its sort with it.
    const chart::ColumnSet columns = chart::gridColumns(*m_model, epicsShown(), m_prefs);
    for (const std::string &id : columns.hidden) {
        m_view.columnFilters.erase(id);
        // The sort is dropped when its column is hidden, so no sort is kept on a column the grid
        // no longer shows.
        if (m_view.sort && m_view.sort->key == id)
            m_view.sort.reset();
    }
    // Emptying the cached columns makes showRows see a changed set and apply the new widths.
    m_columns = {};
    rebuildRows();
    Q_EMIT stateChanged();
}

// Opens the Columns and fields dialog, with addField starting a new field on the Fields tab; only
// one dialog is open at a time.
void GanttView::openColumnsDialog(bool addField)
{
    if (!m_model)
        return;
    if (m_columnsDialog) {
        m_columnsDialog->raise();
        m_columnsDialog->activateWindow();
        if (addField)
            m_columnsDialog->findChild<QTabWidget *>()->setCurrentIndex(1);
        return;
    }
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Remembered so a second request raises this dialog and onSessionChanged can close it.
    m_columnsDialog = dialog;
    dialog->setWindowTitle(tr("Columns and fields"));
    // The columns on one tab, the plan's own fields on the other.
    auto *tabs = new QTabWidget(dialog);
    auto *dialogLayout = new QVBoxLayout(dialog);
    dialogLayout->addWidget(tabs);
    auto *columnsPage = new QWidget(tabs);
    // A linked workspace project's rights decide what its fields allow.
    const session::DocumentState &state = m_session.state();
    // A linked workspace project takes its field rules from its link; any other plan uses the
    // view's own rules.
    const FieldManagerTerms terms = state.status == session::Status::Open && state.doc->linked()
                                        ? linkedProjectFields(*state.doc->workspaceLink)
                                        : m_fieldTerms;
    auto *fields = new FieldManager(m_session, terms, tabs);
    fields->setObjectName(QStringLiteral("vs-field-manager"));
    tabs->addTab(columnsPage, tr("Columns"));
    tabs->addTab(fields, tr("Fields"));
    auto *layout = new QVBoxLayout(columnsPage);
    auto *summary = new QLabel(dialog);
    auto *list = new QListWidget(dialog);
    layout->addWidget(summary);
    layout->addWidget(list);
    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    const auto button = [dialog, buttons](const QString &text) {
        auto *made = new QToolButton(dialog);
        made->setText(text);
        buttons->addWidget(made);
        return made;
    };
    QToolButton *up = button(QStringLiteral("▲"));
    QToolButton *down = button(QStringLiteral("▼"));
    QToolButton *showAll = button(tr("Show all"));
    QToolButton *resetWidths = button(tr("Reset widths"));
    QToolButton *resetOrder = button(tr("Reset order"));
    QToolButton *ownColumn = button(tr("Add a column of your own…"));
    QToolButton *done = button(tr("Done"));
    // This button switches to the Fields tab and starts a new field there.
    connect(ownColumn, &QToolButton::clicked, dialog, [tabs, fields] {
        tabs->setCurrentWidget(fields);
        fields->startAdding();
    });

    // Fill lists all columns in order, checked when shown, and puts the current item back on the
    // given id.
    const auto fill = [this, list, summary](const std::string &current) {
        // Signals are blocked while the list is rebuilt, or each setCheckState would fire
        // itemChanged and save a change of its own.
        const QSignalBlocker block(list);
        list->clear();
        for (const chart::GridColumn &column : m_columns.all) {
            // Column ids with the "cf:" prefix are the plan's custom fields and get a Field tag.
            const bool field = column.id.starts_with("cf:");
            auto *item = new QListWidgetItem(
                q(column.header) + (field ? QStringLiteral("   ") + tr("Field") : QString()), list);
            item->setData(Qt::UserRole, q(column.id));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(m_columns.hidden.count(column.id) ? Qt::Unchecked : Qt::Checked);
            if (column.id == "text") {
                // The task name column loses its check box, so it can never be hidden from here.
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                item->setToolTip(tr("The task name carries the outline, so it always shows"));
            }
            if (column.id == current)
                list->setCurrentItem(item);
        }
        // The count line reads, for example, "8 of 12 shown." from the shown and all column lists.
        summary->setText(tr("Top to bottom is left to right in the grid. %1 of %2 shown.")
                             .arg(m_columns.shown.size())
                             .arg(m_columns.all.size()));
    };
    // Gives the id of the current item, or an empty string when nothing is current.
    const auto currentId = [list] {
        return list->currentItem()
                   ? list->currentItem()->data(Qt::UserRole).toString().toStdString()
                   : std::string();
    };
    // Change keeps the current column across the refill, so the up and down buttons go on moving
    // the same column.
    const auto change = [this, fill, currentId](const std::vector<chart::PrefChange> &changes) {
        const std::string current = currentId();
        applyColumnPrefs(changes);
        fill(current);
    };
    // Checking or unchecking an item shows or hides that column.
    connect(list, &QListWidget::itemChanged, dialog, [this, change](QListWidgetItem *item) {
        change(chart::setColumnShown(m_columns, item->data(Qt::UserRole).toString().toStdString(),
                                     item->checkState() == Qt::Checked));
    });
    // The up and down buttons move the current column one place earlier or later; left to right in
    // the grid runs top to bottom here.
    connect(up, &QToolButton::clicked, dialog,
            [this, change, currentId] { change(chart::moveColumn(m_columns, currentId(), -1)); });
    connect(down, &QToolButton::clicked, dialog,
            [this, change, currentId] { change(chart::moveColumn(m_columns, currentId(), 1)); });
    connect(showAll, &QToolButton::clicked, dialog,
            [this, change] { change(chart::showAllColumns(m_columns)); });
    connect(resetWidths, &QToolButton::clicked, dialog,
            [change] { change(chart::resetColumnWidths()); });
    connect(resetOrder, &QToolButton::clicked, dialog,
            [change] { change(chart::resetColumnOrder()); });
    // Done accepts the dialog, which is then deleted because of WA_DeleteOnClose.
    connect(done, &QToolButton::clicked, dialog, &QDialog::accept);

    // A field added, renamed or removed is a column added, renamed or removed.
    connect(&m_session, &session::DocumentSession::stateChanged, list,
            [fill, currentId] { fill(currentId()); });

    // Every column listed here has now been seen, the Constraint column included.
    change(chart::setColumnShown(m_columns, "text", true));
    // When opened to add a field, the Fields tab is shown at once with a new field started.
    if (addField) {
        tabs->setCurrentWidget(fields);
        fields->startAdding();
    }
    // The dialog is shown without blocking, so the grid stays usable while it is open.
    dialog->show();
}

// Builds the View menu's entries from the current flags, plan and page; each flag entry toggles
// one ViewFlags member and rebuilds.
QList<MenuEntry> GanttView::viewMenuEntries()
{
    QList<MenuEntry> entries;
    // The member pointer lets one factory make the toggle for each flag.
    const auto flag = [this](bool chart::ViewFlags::*member) {
        return [this, member] {
            m_view.flags.*member = !(m_view.flags.*member);
            rebuildRows();
            Q_EMIT stateChanged();
        };
    };
    entries << MenuEntry::check(QStringLiteral("criticalPath"), tr("Critical path"),
                                m_view.flags.criticalPath, flag(&chart::ViewFlags::criticalPath));
    entries << MenuEntry::check(QStringLiteral("floatLabels"), tr("Float labels"),
                                m_view.flags.floatLabels, flag(&chart::ViewFlags::floatLabels));
    // The baseline entry can work only when some task has a baseline span.
    const bool hasBaseline
        = m_model
          && std::any_of(m_model->tasks.begin(), m_model->tasks.end(),
                         [](const chart::ChartTask &task) { return task.baselineSpan; });
    // While another version is compared, the baseline bars are its dates.
    const QString compared = m_comparing ? m_session.comparisonName() : QString();
    MenuEntry baseline = MenuEntry::check(
        QStringLiteral("baseline"), m_comparing ? tr("Compare: %1").arg(compared) : tr("Baseline"),
        m_view.flags.baseline, flag(&chart::ViewFlags::baseline));
    // With no baseline span anywhere, the entry stays but is disabled, and its tooltip says why,
    // which differs while comparing.
    if (!hasBaseline) {
        baseline.disabled = true;
        baseline.tooltip = m_comparing ? tr("No task in %1 matches this plan").arg(compared)
                                       : tr("This plan carries no baseline");
    }
    entries << baseline;
    MenuEntry taskPath = MenuEntry::check(QStringLiteral("taskPath"), tr("Task path"),
                                          m_view.flags.taskPath, flag(&chart::ViewFlags::taskPath));
    taskPath.tooltip = tr("Select a task to ring what drives it and what it drives");
    entries << taskPath;
    MenuEntry hide
        = MenuEntry::check(QStringLiteral("hideCompleted"), tr("Hide completed"),
                           m_view.flags.hideCompleted, flag(&chart::ViewFlags::hideCompleted));
    // The task sheet ignores Hide completed, because rebuildRows turns that flag off for it, so
    // the entry is disabled there.
    hide.disabled = m_kind == ViewKind::TaskSheet;
    entries << hide;
    MenuEntry columns = MenuEntry::item(QStringLiteral("columns"), tr("Columns and fields…"),
                                        [this] { openColumnsDialog(); });
    // The Columns dialog needs a plan, and the resource sheet has no task columns.
    columns.disabled = m_kind == ViewKind::ResourceSheet || !m_model;
    entries << MenuEntry::separator(QStringLiteral("columnsSeparator")) << columns;
    // Only rows built now count, so a filter that leaves no summaries also disables the outline
    // entries.
    const bool hasSummaries = std::any_of(m_rows.rows.begin(), m_rows.rows.end(),
                                          [](const chart::ChartRow &row) { return row.isSummary; });
    // Set all writes an open or closed toggle for every summary row now built, then rebuilds.
    const auto setAll = [this](bool open) {
        return [this, open] {
            for (const chart::ChartRow &row : m_rows.rows)
                if (row.isSummary)
                    m_view.toggles[row.id] = open;
            rebuildRows();
            Q_EMIT stateChanged();
        };
    };
    MenuEntry expand = MenuEntry::item(QStringLiteral("expandAll"), tr("Expand all"), setAll(true));
    MenuEntry collapse
        = MenuEntry::item(QStringLiteral("collapseAll"), tr("Collapse all"), setAll(false));
    // The first reason that applies wins: the resource sheet, then a plan with no summaries, then
    // a find or filter that forces every summary open.
    for (MenuEntry *entry : {&expand, &collapse}) {
        if (m_kind == ViewKind::ResourceSheet) {
            entry->disabled = true;
            entry->tooltip = tr("The resource sheet has no summary tasks to expand or collapse.");
        } else if (!hasSummaries) {
            entry->disabled = true;
            entry->tooltip = tr("This plan has no summary tasks to expand or collapse.");
        } else if (m_rows.forcedOpen) {
            entry->disabled = true;
            entry->tooltip = tr("A find or a filter keeps every summary task open so its matches "
                                "show. Clear it to expand or collapse.");
        }
    }
    entries << MenuEntry::separator(QStringLiteral("outlineSeparator")) << expand << collapse;
    return entries;
}

// Reports whether the view differs from a fresh one: a flag other than its default, a hidden set
// other than exactly the Constraint column, or a saved column order that is neither empty nor
// "[]". Hiding Duration gives {"constraint", "dur"} and counts; so does showing Constraint, which
// leaves the set empty.
bool GanttView::viewChanged() const
{
    const chart::ViewFlags defaults;
    const chart::ViewFlags &flags = m_view.flags;
    return flags.criticalPath != defaults.criticalPath || flags.floatLabels != defaults.floatLabels
           || flags.hideCompleted != defaults.hideCompleted || flags.baseline != defaults.baseline
           || flags.taskPath != defaults.taskPath
           // The Constraint column starts hidden; anything else hidden is the user's doing.
           || m_columns.hidden != std::set<std::string>{"constraint"}
           || (m_prefs.order && !m_prefs.order->empty() && *m_prefs.order != "[]");
}

} // namespace vs::ui
