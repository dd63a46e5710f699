/*
 * Shows the plan's chart rows as a flat, editable table that draws its own outline. TaskGridModel
 * only points at a row vector and a field vector that the caller owns, so both must stay alive and
 * unchanged until the next reset; rows are labelled lazily the first time they are read. Edits go
 * from the delegate's editor through setData to the model's commit callback, and drops go to its
 * move callback, so the grid never changes rows itself. The delegate picks an editor per column
 * and turns Enter into commit, close and a row move that TaskGrid carries out. GridHeader keeps a
 * filter button at the right end of each section, and TaskGrid adds hover buttons and a summary
 * toggle that emit commands by task uid.
 */
#include "ui/gantt/taskgrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QHoverEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QStringListModel>
#include <QStyleOptionHeader>
#include <QToolButton>
#include <QToolTip>

namespace vs::ui {

namespace {

// The height every row reports from sizeHint; the constructor's uniform row heights depend on rows
// never differing from it.
constexpr int kRowHeight = 38;
// Pixels of indent per outline depth. Both paint and mousePressEvent use it, so the toggle's click
// area matches where its mark is drawn.
constexpr int kIndent = 16;
constexpr int kToggle = 14;
// The only format the model offers for drags and accepts on drops; its payload is a single task
// uid.
const QString kUidMime = QStringLiteral("application/x-velmora-task-uid");

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

bool isDateColumn(const std::string &id)
{
    return id == "startLabel" || id == "endLabel";
}

// The named columns show the row's ready-made labels, and pct adds a percent sign (40 shows as
// "40%"). Any other id, custom field columns included, shows the same text the editor starts with.
QString displayText(const chart::ChartRow &row, const std::string &id)
{
    if (id == "rowNumber")
        return q(row.rowNumber);
    if (id == "text")
        return q(row.text);
    if (id == "dur")
        return q(row.durationLabel);
    if (id == "startLabel")
        return q(row.startLabel);
    if (id == "endLabel")
        return q(row.endLabel);
    if (id == "preds")
        return q(row.predecessorText);
    if (id == "pct")
        return QStringLiteral("%1%").arg(row.percent);
    if (id == "resourceNames")
        return q(row.resourceNames);
    if (id == "constraint")
        return q(row.constraintLabel);
    if (id == "epicName")
        return q(row.epicName);
    return q(chart::cellEditText(row, id));
}

// The fragment after the last comma or semicolon: the name being typed.
qsizetype fragmentStart(const QString &text)
{
    // lastIndexOf gives -1 when a separator is missing, so the result is 0 and the whole text
    // counts as the fragment. For "Ana, Bo" the comma is at 3, so the fragment starts at 4 as "
    // Bo" and callers trim it.
    return std::max(text.lastIndexOf(QLatin1Char(',')), text.lastIndexOf(QLatin1Char(';'))) + 1;
}

// Down opens the list of names, as a combo box does.
class ResourceLine : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    // Set by resourceEditor. While it is empty, Down reaches the line edit as usual.
    std::function<void()> openList;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Only a bare Down opens the list; Down with any modifier goes to the line edit.
        if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && openList) {
            openList();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// A date typed in full commits at once when its year is 1970 or later; while
// an earlier year is typed it may still be the start of a later one.
class TypedDateEdit : public QDateEdit
{
public:
    using QDateEdit::QDateEdit;
    // True only while a digit key is being handled. This lets a dateChanged emitted by that key be
    // told apart from arrow stepping or a pick from the calendar popup.
    bool typing = false;

    // The key just typed filled the last part of the date.
    bool typedInFull() const
    {
        // The cursor must be in the last section and at the end of the text, which means the
        // keystroke completed the date.
        return typing && currentSectionIndex() == sectionCount() - 1
               && lineEdit()->cursorPosition() == lineEdit()->text().size();
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Set before the base handler runs, because dateChanged is emitted during that call. It is
        // cleared afterwards so later changes don't count as typed.
        typing = !event->text().isEmpty() && event->text().front().isDigit();
        QDateEdit::keyPressEvent(event);
        typing = false;
    }
};

QIcon pinIcon()
{
    // Built once on first use and then shared: a grey stem with a red round head on a transparent
    // 16×16 pixmap.
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor("#475569"), 1.5));
        painter.drawLine(QPointF(8, 8), QPointF(8, 15));
        painter.setBrush(QColor("#ef4444"));
        painter.drawEllipse(QPointF(8, 5), 4, 4);
        return QIcon(pixmap);
    }();
    return icon;
}

// Names are separated by commas; the list offers the plan's resources that
// match the name being typed, ticked when already in the cell, and to create
// the typed name when none has it.
QLineEdit *resourceEditor(QWidget *parent, const QStringList &names)
{
    auto *line = new ResourceLine(parent);
    if (names.isEmpty())
        line->setPlaceholderText(
            TaskGridDelegate::tr("This plan has no resources yet. Type a name to add one."));
    auto *list = new QStringListModel(line);
    auto *completer = new QCompleter(list, line);
    // The completer shows the list model as given; offer does all the filtering and marking.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setWidget(line);
    // Rebuilt on each edit. With names {Ana, Bob} and text "Ana, b", the fragment is "b" and
    // chosen is {ana, b}. Ana has no "b" and is skipped; Bob is listed without a tick. No name
    // equals "b", so a "Create “b”" entry follows.
    const auto offer = [line, list, completer, names] {
        const QString text = line->text();
        const QString typed = text.mid(fragmentStart(text)).trimmed();
        QStringList chosen;
        for (const QString &part : text.split(QRegularExpression(QStringLiteral("[,;]"))))
            if (!part.trimmed().isEmpty())
                chosen << part.trimmed().toLower();
        QStringList items;
        bool exact = false;
        for (const QString &name : names) {
            // An empty fragment matches every name, so the whole list is offered.
            if (!typed.isEmpty() && !name.contains(typed, Qt::CaseInsensitive))
                continue;
            exact = exact || name.compare(typed, Qt::CaseInsensitive) == 0;
            items << (chosen.contains(name.toLower()) ? QStringLiteral("✓ ") : QString()) + name;
        }
        // The create entry appears only for a non-empty fragment that no existing name matches
        // exactly, ignoring case.
        if (!typed.isEmpty() && !exact)
            items << TaskGridDelegate::tr("Create “%1”").arg(typed);
        list->setStringList(items);
        // The popup opens only while the line has focus, so a list rebuilt after focus has left
        // stays closed.
        if (!items.isEmpty() && line->hasFocus())
            completer->complete();
    };
    QObject::connect(line, &QLineEdit::textEdited, line, offer);
    // Lets Down show the list before anything is typed; with an empty fragment that is every name.
    line->openList = [list, completer, offer] {
        offer();
        if (list->rowCount() > 0)
            completer->complete();
    };
    // Turns the picked item back into a bare name: the tick is removed, an item ending in a known
    // name takes that name, and a create entry gives the text between its quotes. Only the
    // fragment after the last separator is replaced. "Ana, b" with Bob picked becomes "Ana," + " "
    // + "Bob".
    QObject::connect(completer, qOverload<const QString &>(&QCompleter::activated), line,
                     [line, names](const QString &item) {
                         QString name = item;
                         if (name.startsWith(QStringLiteral("✓ ")))
                             name = name.mid(2);
                         for (const QString &known : names)
                             if (item.endsWith(known))
                                 name = known;
                         if (!names.contains(name) && name.endsWith(QStringLiteral("”")))
                             name = name.section(QStringLiteral("“"), 1).chopped(1);
                         const QString text = line->text();
                         const qsizetype start = fragmentStart(text);
                         line->setText(text.left(start)
                                       + (start > 0 ? QStringLiteral(" ") : QString()) + name);
                     });
    return line;
}

} // namespace

TaskGridModel::TaskGridModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

// The begin/end pair makes attached views drop their indexes and open editors. The modelReset it
// emits also hides TaskGrid's row buttons.
void TaskGridModel::reset(const std::vector<const chart::ChartRow *> *rows,
                          const std::vector<chart::GridColumn> &columns,
                          const std::vector<model::CustomFieldPtr> *fields)
{
    beginResetModel();
    m_rows = rows;
    m_columns = columns;
    m_fields = fields;
    endResetModel();
}

// Returns nullptr for a negative or too large row, or when no rows are set. A row not yet labelled
// goes through the labeller first, so only rows actually read pay for labelling.
const chart::ChartRow *TaskGridModel::rowAt(int row) const
{
    if (!m_rows || row < 0 || row >= static_cast<int>(m_rows->size()))
        return nullptr;
    const chart::ChartRow *found = (*m_rows)[static_cast<std::size_t>(row)];
    if (!found->labelled && m_labeller)
        m_labeller(*found);
    return found;
}

// A linear search by uid that returns -1 when nothing matches. rowAt(-1) returns nullptr, and the
// row menu relies on that.
int TaskGridModel::rowOf(const std::string &uid) const
{
    if (!m_rows)
        return -1;
    for (std::size_t i = 0; i < m_rows->size(); ++i)
        if ((*m_rows)[i]->id == uid)
            return static_cast<int>(i);
    return -1;
}

int TaskGridModel::columnOf(const std::string &id) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// Custom field columns are "cf:" followed by the field id, so "cf:risk" looks up the field whose
// fieldId is "risk". Any other column, or no field list, gives nullptr.
const model::CustomField *TaskGridModel::fieldOf(const std::string &columnId) const
{
    if (!m_fields || !columnId.starts_with("cf:"))
        return nullptr;
    for (const model::CustomFieldPtr &field : *m_fields)
        if (field->fieldId == std::string_view(columnId).substr(3))
            return field.get();
    return nullptr;
}

// A flat table: a valid parent has no children.
int TaskGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_rows ? 0 : static_cast<int>(m_rows->size());
}

int TaskGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TaskGridModel::data(const QModelIndex &index, int role) const
{
    const chart::ChartRow *row = rowAt(index.row());
    if (!row || index.column() >= columnCount())
        return {};
    const std::string &id = columnId(index.column());
    switch (role) {
    case Qt::DisplayRole: return displayText(*row, id);
    case Qt::EditRole: return q(chart::cellEditText(*row, id));
    case Qt::ToolTipRole:
        // Rolled-up cells can't be edited, so their tooltip explains where the value comes from.
        if ((id == "dur" || isDateColumn(id) || id == "pct") && !editable(*row, id))
            return tr("Rolled up from its subtasks");
        if (id == "text" && !row->constraintLabel.empty())
            return q(row->constraintLabel);
        return {};
    case Qt::DecorationRole:
        // A constrained task gets a pin in its name cell; the tooltip above gives the constraint's
        // label.
        if (id == "text" && !row->constraintLabel.empty())
            return pinIcon();
        return {};
    case Qt::TextAlignmentRole:
        if (m_columns[static_cast<std::size_t>(index.column())].centred)
            return int(Qt::AlignCenter);
        return int(Qt::AlignVCenter | Qt::AlignLeft);
    case Qt::FontRole:
        if (row->isSummary) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    default: return {};
    }
}

// Only the header reflects sort and filter; the rows are taken in the order the caller supplies.
// Signalling every section repaints all arrows and filter marks. With no columns the range would
// be 0 to -1, so nothing is emitted.
void TaskGridModel::setSort(const std::optional<chart::ColumnSort> &sort,
                            std::set<std::string> filtered)
{
    m_sort = sort;
    m_filtered = std::move(filtered);
    if (columnCount() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QVariant TaskGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    const chart::GridColumn &column = m_columns[static_cast<std::size_t>(section)];
    const QString header = q(column.header);
    const bool sorted = m_sort && m_sort->key == column.id;
    const bool filtered = m_filtered.count(column.id) > 0;
    // ⇅ marks an unsorted column, ▴ an ascending sort and ▾ a descending one. The tooltip names
    // the current order and the step after it.
    if (role == Qt::DisplayRole)
        return header + QLatin1Char(' ')
               + (!sorted             ? QStringLiteral("⇅")
                  : m_sort->ascending ? QStringLiteral("▴")
                                      : QStringLiteral("▾"));
    if (role == Qt::ToolTipRole)
        return !sorted ? tr("Sort by %1").arg(header)
               : m_sort->ascending
                   ? tr("%1: sorted ascending. Sort descending").arg(header)
                   : tr("%1: sorted descending. Back to the plan's order").arg(header);
    // Custom roles that GridHeader reads to draw the filter mark and to show the filter button's
    // tooltip.
    if (role == kFilterTipRole)
        return filtered ? tr("Filter %1 (on)").arg(header) : tr("Filter %1").arg(header);
    if (role == kFilteredRole)
        return filtered;
    return {};
}

Qt::ItemFlags TaskGridModel::flags(const QModelIndex &index) const
{
    const chart::ChartRow *row = rowAt(index.row());
    if (!row)
        return Qt::NoItemFlags;
    // Every row can be dragged and dropped onto. Only editable cells get ItemIsEditable.
    Qt::ItemFlags flags
        = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (editable(*row, columnId(index.column())))
        flags |= Qt::ItemIsEditable;
    return flags;
}

// chart::cellEditable decides first. After that, duration, dates and percent are locked on rows
// the plan-summary callback reports, because those values are rolled up.
bool TaskGridModel::editable(const chart::ChartRow &row, const std::string &columnId) const
{
    if (!chart::cellEditable(row, columnId))
        return false;
    const bool rolledUp = columnId == "dur" || isDateColumn(columnId) || columnId == "pct";
    return !(rolledUp && m_planSummary && m_planSummary(row.id));
}

bool TaskGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const chart::ChartRow *row = rowAt(index.row());
    // The model never changes a row itself. It returns whatever the commit callback decides, and
    // the rebuilt plan brings the new text.
    if (role != Qt::EditRole || !row || !m_commit || !editable(*row, columnId(index.column())))
        return false;
    return m_commit(*row, columnId(index.column()), value.toString());
}

QStringList TaskGridModel::mimeTypes() const
{
    return {kUidMime};
}

// Only the first index's row is dragged; its uid becomes the payload bytes.
QMimeData *TaskGridModel::mimeData(const QModelIndexList &indexes) const
{
    const chart::ChartRow *row = indexes.isEmpty() ? nullptr : rowAt(indexes.front().row());
    if (!row)
        return nullptr;
    auto *data = new QMimeData;
    data->setData(kUidMime, QByteArray::fromStdString(row->id));
    return data;
}

// A drop onto a row makes the task its child, and a drop between rows places it before the row at
// that position. Anything past the end goes after the last row: with 5 rows, a drop at row 5 or at
// -1 goes after row 4. A drop onto a parent whose row can't be found does nothing.
bool TaskGridModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent)
{
    if (!data || !data->hasFormat(kUidMime) || action != Qt::MoveAction || !m_move || !m_rows
        || m_rows->empty())
        return false;
    const std::string uid = data->data(kUidMime).toStdString();
    if (parent.isValid()) {
        if (const chart::ChartRow *target = rowAt(parent.row()))
            m_move(uid, target->id, edit::Placement::Child);
    } else if (row >= 0 && row < rowCount()) {
        m_move(uid, rowAt(row)->id, edit::Placement::Before);
    } else {
        m_move(uid, m_rows->back()->id, edit::Placement::After);
    }
    // The plan is rebuilt from the edit; the view must not remove the dragged row itself.
    return false;
}

// Picks the editor by column and remembers it as the open editor for commitOpenEditor. Installing
// the delegate as its event filter lets Enter commit and move.
QWidget *TaskGridDelegate::createEditor(QWidget *parent,
                                        const QStyleOptionViewItem &,
                                        const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TaskGridModel *>(index.model());
    const std::string &id = model->columnId(index.column());
    QWidget *editor = nullptr;
    if (isDateColumn(id)) {
        auto *date = new TypedDateEdit(parent);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setCalendarPopup(true);
        date->setToolTip(tr("Choose a date"));
        // dateChanged also fires while arrows step the date. Only a fully typed date with year
        // 1970 or later commits and closes at once. The const_cast is needed because createEditor
        // is const but the signals are not.
        connect(date, &QDateEdit::dateChanged, this, [this, date](const QDate &value) {
            if (date->typedInFull() && value.year() >= 1970) {
                TaskGridDelegate *self = const_cast<TaskGridDelegate *>(this);
                Q_EMIT self->commitData(date);
                Q_EMIT self->closeEditor(date, QAbstractItemDelegate::NoHint);
            }
        });
        editor = date;
    } else if (const model::CustomField *field = model->fieldOf(id)) {
        switch (field->fieldType) {
        case model::CustomFieldType::DROPDOWN: {
            auto *combo = new QComboBox(parent);
            // The leading empty item lets the value be cleared.
            combo->addItem(QString());
            const QString current = index.data(Qt::EditRole).toString();
            QStringList choices;
            if (field->options)
                for (const std::string &choice : *field->options)
                    choices << q(choice);
            // A current value that is no longer among the options is kept as a choice, so opening
            // the editor doesn't change it.
            if (!current.isEmpty() && !choices.contains(current))
                combo->addItem(current);
            combo->addItems(choices);
            editor = combo;
            break;
        }
        case model::CustomFieldType::CHECKBOX:
            editor = new QCheckBox(q(field->name), parent);
            // Without a filled background the cell's text would show through behind the checkbox.
            editor->setAutoFillBackground(true);
            break;
        case model::CustomFieldType::NUMBER: {
            auto *line = new QLineEdit(parent);
            // Only digits, dot, comma and minus can be typed. The text is committed as typed, with
            // no further parsing here.
            line->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9.,\\-]*")), line));
            editor = line;
            break;
        }
        case model::CustomFieldType::DATE:
            editor = new QLineEdit(parent);
            static_cast<QLineEdit *>(editor)->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
            static_cast<QLineEdit *>(editor)->setClearButtonEnabled(true);
            break;
        case model::CustomFieldType::TEXT: editor = new QLineEdit(parent); break;
        }
    } else if (id == "resourceNames") {
        editor = resourceEditor(parent, model->resourceNames());
    } else {
        editor = new QLineEdit(parent);
    }
    editor->installEventFilter(const_cast<TaskGridDelegate *>(this));
    m_editor = editor;
    return editor;
}

// ResourceLine and the plain line edits fall into the last branch. A text that isn't an ISO date
// gives an invalid QDate.
void TaskGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString value = index.data(Qt::EditRole).toString();
    if (auto *date = qobject_cast<QDateEdit *>(editor))
        date->setDate(QDate::fromString(value, Qt::ISODate));
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setCurrentText(value);
    else if (auto *check = qobject_cast<QCheckBox *>(editor))
        check->setChecked(chart::checkedValue(value.toStdString()));
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(value);
}

// Mirrors setEditorData: dates leave as ISO text and checkboxes as "Yes" or "No". setData then
// hands the text to the commit callback.
void TaskGridDelegate::setModelData(QWidget *editor,
                                    QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    QString value;
    if (auto *date = qobject_cast<QDateEdit *>(editor))
        value = date->date().toString(Qt::ISODate);
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        value = combo->currentText();
    else if (auto *check = qobject_cast<QCheckBox *>(editor))
        value = check->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No");
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        value = line->text();
    model->setData(index, value, Qt::EditRole);
}

QSize TaskGridDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kRowHeight);
    return size;
}

// Only the name cell is drawn here. Its content is moved right by depth × kIndent + kToggle; at
// depth 1 the toggle sits at 16–29 and the text starts at 30. The selection is filled across the
// whole cell first, so the indent is highlighted too.
void TaskGridDelegate::paint(QPainter *painter,
                             const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TaskGridModel *>(index.model());
    const chart::ChartRow *row = model ? model->rowAt(index.row()) : nullptr;
    if (!row || model->columnId(index.column()) != "text") {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The outline: indent by depth, with an open/closed mark on summaries.
    QStyleOptionViewItem shifted = option;
    const int indent = row->depth * kIndent;
    shifted.rect.setLeft(option.rect.left() + indent + kToggle);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.highlight());
    QStyledItemDelegate::paint(painter, shifted, index);
    if (row->isSummary) {
        painter->save();
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(
            QRect(option.rect.left() + indent, option.rect.top(), kToggle, option.rect.height()),
            Qt::AlignCenter, row->open ? QStringLiteral("▾") : QStringLiteral("▸"));
        painter->restore();
    }
}

// Return or Enter commits, closes and asks for a move one row down, or one row up with Shift.
// Returning true keeps the key from the editor. Every other key goes to the base filter.
bool TaskGridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const int delta = key->modifiers() & Qt::ShiftModifier ? -1 : 1;
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
            Q_EMIT moveRequested(delta);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

GridHeader::GridHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

namespace {

// The filter button's part of a section, at its right end.
QRect filterButtonOf(const QRect &section)
{
    // The button takes at most a third of the section, so a narrow header keeps two thirds for its
    // title; a section 60 wide gets at most 20.
    const int width = std::min(GridHeader::kFilterButtonWidth, section.width() / 3);
    return QRect(section.right() - width + 1, section.top(), width, section.height());
}

} // namespace

// In viewport coordinates, built from where the section is shown now, so it follows scrolling.
QRect GridHeader::filterRect(int logical) const
{
    return filterButtonOf(
        QRect(sectionViewportPosition(logical), 0, sectionSize(logical), height()));
}

// The title is drawn in the narrowed section. The button is then drawn as a section of its own,
// with ▼ in the highlight colour while a filter is on and ▽ otherwise. save and restore keep the
// base paint's state from reaching the button.
void GridHeader::paintSection(QPainter *painter, const QRect &rect, int logical) const
{
    const QRect button = filterButtonOf(rect);
    painter->save();
    QHeaderView::paintSection(painter, rect.adjusted(0, 0, -button.width(), 0), logical);
    painter->restore();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = button;
    option.section = logical;
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    const bool on = model() && model()->headerData(logical, orientation(), kFilteredRole).toBool();
    painter->save();
    painter->setPen(on ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
    painter->drawText(button, Qt::AlignCenter, on ? QStringLiteral("▼") : QStringLiteral("▽"));
    painter->restore();
}

// Returns the column whose filter button is at the point, or -1.
int GridHeader::filterButtonAt(const QPoint &at) const
{
    const int logical = logicalIndexAt(at);
    return logical >= 0 && filterRect(logical).contains(at) ? logical : -1;
}

// A press on a filter button opens the filter at its global position and is not passed on, so it
// neither sorts nor selects.
void GridHeader::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && filterButtonAt(at) >= 0) {
        Q_EMIT filterRequested(filterButtonAt(at), mapToGlobal(at));
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void GridHeader::mouseReleaseEvent(QMouseEvent *event)
{
    // The matching release is swallowed too, so the base class never sees any part of that click.
    if (filterButtonAt(event->position().toPoint()) >= 0)
        return;
    QHeaderView::mouseReleaseEvent(event);
}

// Over a filter button the tooltip comes from kFilterTipRole instead of the section's sort
// tooltip.
bool GridHeader::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && model()) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int logical = filterButtonAt(help->pos());
        if (logical >= 0) {
            QToolTip::showText(
                help->globalPos(),
                model()->headerData(logical, orientation(), kFilterTipRole).toString(), this);
            return true;
        }
    }
    return QHeaderView::viewportEvent(event);
}

TaskGrid::TaskGrid(QWidget *parent)
    : QTreeView(parent)
    , m_model(new TaskGridModel(this))
    , m_delegate(new TaskGridDelegate(this))
{
    setHeader(new GridHeader(this));
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Rows form a flat list: the tree's own decoration and expanding are off, and the delegate
    // draws the outline instead.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // The header lines up with the chart's two scale rows.
    header()->setFixedHeight(2 * 36);
    // Enter in an editor moves the current cell up or down by one row.
    connect(m_delegate, &TaskGridDelegate::moveRequested, this, &TaskGrid::moveCurrent);

    const QString help = tr("Enter moves in every cell. The arrows move too, except in a date "
                            "cell, where they step the date, and a resource cell, where Down "
                            "opens the list.");
    setWhatsThis(help);
    setAccessibleDescription(help);

    // Row commands over the hovered name cell.
    viewport()->setAttribute(Qt::WA_Hover, true);
    // A child of the viewport, so it is placed in the same coordinates as visualRect.
    m_rowButtons = new QWidget(viewport());
    m_rowButtons->setAutoFillBackground(true);
    auto *buttons = new QHBoxLayout(m_rowButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    const auto button = [this, buttons](const QString &text, const QString &tip) {
        auto *b = new QToolButton(m_rowButtons);
        b->setText(text);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setAutoRaise(true);
        buttons->addWidget(b);
        return b;
    };
    // Each button sends the uid hovered when it is clicked.
    connect(button(QStringLiteral("+"), tr("Insert a task below")), &QToolButton::clicked, this,
            [this] { Q_EMIT rowCommand(RowCommand::InsertBelow, m_hoveredUid); });
    connect(button(QStringLiteral("✕"), tr("Delete task")), &QToolButton::clicked, this,
            [this] { Q_EMIT rowCommand(RowCommand::Delete, m_hoveredUid); });
    QToolButton *more = button(QStringLiteral("⋯"), tr("Outdent, indent and task details"));
    more->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(more);
    more->setMenu(menu);
    // The menu is rebuilt on each opening, so "Clear the constraint" appears only when the hovered
    // row has a constraint at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        const auto command = [this, menu](const QString &text, RowCommand name) {
            return menu->addAction(text, this,
                                   [this, name] { Q_EMIT rowCommand(name, m_hoveredUid); });
        };
        command(tr("Indent"), RowCommand::Indent);
        command(tr("Outdent"), RowCommand::Outdent);
        command(tr("Task details"), RowCommand::Details);
        const int row = m_model->rowOf(m_hoveredUid);
        if (const chart::ChartRow *hovered = m_model->rowAt(row);
            hovered && !hovered->constraintLabel.empty())
            command(tr("Clear the constraint"), RowCommand::ClearConstraint);
    });
    m_rowButtons->hide();
    // After a reset the hovered uid may no longer be shown, so the buttons are hidden until the
    // next hover.
    connect(m_model, &QAbstractItemModel::modelReset, m_rowButtons, &QWidget::hide);
}

void TaskGrid::keyPressEvent(QKeyEvent *event)
{
    // Shift+F2 is the task details command; the view's own F2 would open
    // the cell's editor instead and keep the key from the window.
    if (event->key() == Qt::Key_F2 && event->modifiers() != Qt::NoModifier) {
        event->ignore();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Left and Right move in on-screen order and skip hidden columns. With visual order A, B hidden,
// C, Right from A goes to C. At either edge the cell stays where it is.
QModelIndex TaskGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    if ((action != MoveLeft && action != MoveRight) || !current.isValid())
        return QTreeView::moveCursor(action, modifiers);
    // The next column to that side that is shown, in the order on screen.
    const int step = action == MoveRight ? 1 : -1;
    for (int visual = header()->visualIndex(current.column()) + step;
         visual >= 0 && visual < header()->count(); visual += step) {
        const int logical = header()->logicalIndex(visual);
        if (!header()->isSectionHidden(logical))
            return m_model->index(current.row(), logical);
    }
    return current;
}

// Returns false when there is no open editor or the view isn't editing. Otherwise it commits
// before closing, so the typed text is not lost.
bool TaskGrid::commitOpenEditor()
{
    QWidget *editor = m_delegate->openEditor();
    if (!editor || state() != QAbstractItemView::EditingState)
        return false;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

// The column is kept. A move past the first or last row is ignored, so Enter on the last row
// commits and stays there.
void TaskGrid::moveCurrent(int delta)
{
    const QModelIndex current = currentIndex();
    const int row = current.row() + delta;
    if (!current.isValid() || row < 0 || row >= m_model->rowCount())
        return;
    setCurrentIndex(m_model->index(row, current.column()));
}

// The buttons show only over a name cell and never over the cell being typed into. They sit at the
// cell's right edge, centred vertically: for a cell at top 76 and 38 high with buttons 24 high, y
// is 76 + 7 = 83.
void TaskGrid::showRowButtons(const QPoint &at)
{
    const QModelIndex index = indexAt(at);
    const chart::ChartRow *row = index.isValid() ? m_model->rowAt(index.row()) : nullptr;
    const bool nameCell = row && m_model->columnId(index.column()) == "text";
    // Not over the cell being typed into.
    if (!nameCell || (state() == QAbstractItemView::EditingState && index == currentIndex())) {
        m_rowButtons->hide();
        return;
    }
    m_hoveredUid = row->id;
    const QRect cell = visualRect(index);
    m_rowButtons->adjustSize();
    m_rowButtons->move(cell.right() - m_rowButtons->width() - 2,
                       cell.top() + (cell.height() - m_rowButtons->height()) / 2);
    m_rowButtons->show();
    m_rowButtons->raise();
}

// Hover events reach the viewport only because the constructor set WA_Hover. The event is still
// passed on to QTreeView afterwards.
bool TaskGrid::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        showRowButtons(static_cast<QHoverEvent *>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave: m_rowButtons->hide(); break;
    default: break;
    }
    return QTreeView::viewportEvent(event);
}

// A press inside a summary's toggle slot emits toggleRequested and goes no further, so it neither
// selects nor edits. The slot lies at depth × kIndent from the cell's left edge; at depth 1 that
// is x from 16 up to 30.
void TaskGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && m_model->columnId(index.column()) == "text") {
        const chart::ChartRow *row = m_model->rowAt(index.row());
        const int x = event->position().toPoint().x() - visualRect(index).left();
        if (row && row->isSummary && x >= row->depth * kIndent
            && x < row->depth * kIndent + kToggle) {
            Q_EMIT toggleRequested(row->id);
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

} // namespace vs::ui
