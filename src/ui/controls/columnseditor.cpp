/*
 * Lets the user show, hide and reorder the grid's columns while keeping a private copy of the
 * column preferences in step. Every action becomes a list of preference changes. apply() folds
 * that list into the copy, emits each change as key and value texts, and then rebuilds. rebuild()
 * works out the column set from the model, the epics flag and the preferences, then deletes and
 * recreates one row per column. Each row holds a check box and up and down buttons, and those
 * controls defer their work because the rebuild deletes them.
 */
#include "ui/controls/columnseditor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vs::ui {

ColumnsEditor::ColumnsEditor(chart::ChartModelPtr model,
                             bool epics,
                             chart::ColumnPrefs prefs,
                             QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_epics(epics)
    , m_prefs(std::move(prefs))
    , m_summary(new QLabel(this))
    , m_list(new QVBoxLayout)
{
    setObjectName(QStringLiteral("vs-columns"));
    m_summary->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addLayout(m_list);

    auto *buttons = new QHBoxLayout;
    // Each button is parented to the editor and wired to a member slot; the helper returns the
    // button so that Done can be made the default.
    const auto button = [&](const QString &label, void (ColumnsEditor::*action)()) {
        auto *b = new QPushButton(label, this);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        return b;
    };
    button(tr("Show all"), &ColumnsEditor::showAll);
    button(tr("Reset widths"), &ColumnsEditor::resetWidths);
    button(tr("Reset order"), &ColumnsEditor::resetOrder);
    buttons->addStretch();
    QPushButton *doneButton = button(tr("Done"), &ColumnsEditor::done);
    doneButton->setDefault(true);
    doneButton->setProperty("autofocus", true);
    layout->addLayout(buttons);
    // Fills the rows once from the preferences passed in, before any change exists.
    rebuild();
}

void ColumnsEditor::setShown(const QString &id, bool shown)
{
    // The change list is computed from m_columns, so it reflects the last rebuild; columnHidden is
    // emitted only on hiding, after the new preferences are already applied and shown.
    apply(chart::setColumnShown(m_columns, id.toStdString(), shown));
    if (!shown)
        Q_EMIT columnHidden(id);
}

void ColumnsEditor::move(const QString &id, int step)
{
    apply(chart::moveColumn(m_columns, id.toStdString(), step));
}

void ColumnsEditor::showAll()
{
    apply(chart::showAllColumns(m_columns));
}

void ColumnsEditor::resetWidths()
{
    apply(chart::resetColumnWidths());
}

void ColumnsEditor::resetOrder()
{
    apply(chart::resetColumnOrder());
}

void ColumnsEditor::apply(const std::vector<chart::PrefChange> &changes)
{
    // An action that yields no change emits nothing and skips the rebuild.
    if (changes.empty())
        return;
    chart::applyPrefChanges(m_prefs, changes);
    // One signal per change, in the order the chart code produced them.
    for (const chart::PrefChange &change : changes)
        Q_EMIT prefChanged(QString::fromStdString(change.key),
                           QString::fromStdString(change.value));
    rebuild();
}

void ColumnsEditor::rebuild()
{
    m_columns = chart::gridColumns(*m_model, m_epics, m_prefs);
    m_summary->setText(tr("Top to bottom is left to right in the grid. %1 of %2 shown.")
                           .arg(m_columns.shown.size())
                           .arg(m_columns.all.size()));

    // Each row is a nested layout; taking an item out of a layout leaves its widget alive, so the
    // row's widgets are deleted here explicitly.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QLayout *row = item->layout()) {
            while (QLayoutItem *inner = row->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item;
    }
    // last is -1 when there are no columns, so the loop does not run; with three columns last is
    // 2, so up is disabled on row 0 and down on row 2.
    const int last = int(m_columns.all.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const chart::GridColumn &column = m_columns.all[std::size_t(i)];
        const QString id = QString::fromStdString(column.id);
        auto *row = new QHBoxLayout;
        auto *check = new QCheckBox(QString::fromStdString(column.header), this);
        check->setObjectName(QStringLiteral("column-") + id);
        // A column starts checked unless its id is in the hidden set.
        check->setChecked(!m_columns.hidden.count(column.id));
        // The text column's check box is disabled so it cannot be hidden from here.
        if (column.id == "text") {
            check->setEnabled(false);
            check->setToolTip(tr("The task name carries the outline, so it always shows"));
        }
        // The toggle posts setShown to the event queue, so the rebuild that deletes this check box
        // runs after the toggle's signal handling has returned; the move buttons below do the
        // same.
        connect(check, &QCheckBox::toggled, this, [this, id](bool on) {
            QMetaObject::invokeMethod(
                this, [this, id, on] { setShown(id, on); }, Qt::QueuedConnection);
        });
        row->addWidget(check, 1);
        // Ids that start with "cf:" get an extra "Field" tag between the check box and the
        // buttons.
        if (column.id.starts_with("cf:")) {
            auto *tag = new QLabel(tr("Field"), this);
            tag->setObjectName(QStringLiteral("vs-tag"));
            row->addWidget(tag);
        }
        auto *up = new QPushButton(QStringLiteral("▲"), this);
        auto *down = new QPushButton(QStringLiteral("▼"), this);
        up->setToolTip(tr("Move up"));
        down->setToolTip(tr("Move down"));
        up->setEnabled(i > 0);
        down->setEnabled(i < last);
        connect(up, &QPushButton::clicked, this, [this, id] {
            QMetaObject::invokeMethod(
                this, [this, id] { move(id, -1); }, Qt::QueuedConnection);
        });
        connect(down, &QPushButton::clicked, this, [this, id] {
            QMetaObject::invokeMethod(
                this, [this, id] { move(id, +1); }, Qt::QueuedConnection);
        });
        row->addWidget(up);
        row->addWidget(down);
        m_list->addLayout(row);
    }
}

} // namespace vs::ui
