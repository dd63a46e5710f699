/*
 * Shows a plan's resources as an editable table. ResourceSheetModel turns the open project into a
 * chart::ResourceSheet and exposes its rows through a column list that varies with the sheet's
 * overtime and cost-per-use flags. Edits typed into cells are checked by chart::resourceEntry and
 * sent to the session as UpdateResource operations; the model never changes its own rows, so the
 * table changes only when a refresh rebuilds the sheet. ResourceSheetView listens to the session's
 * stateChanged and asks the model to refresh. After each model reset it reinstalls the type-column
 * delegate and the Tasks buttons.
 */
#include "ui/sheets/resourcesheet.h"

#include "session/documentsession.h"

#include "model/dates.h"

#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace vs::ui {
namespace {

// Builds a QString from UTF-8 using the view's explicit length, so the text need not be
// null-terminated.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A plan day counts days from QDate(1970, 1, 1): day 0 is that date and day 31 is 31 days later.
// The result uses the current locale's short format, and a missing day gives an empty cell.
QString localDate(std::optional<schedule::Day> day)
{
    if (!day)
        return {};
    return QLocale().toString(QDate(1970, 1, 1).addDays(*day), QLocale::ShortFormat);
}

// Symbols for the currencies plans most often carry; other codes show plain amounts.
QString currencySymbol(const std::optional<std::string> &code)
{
    // Lookup uses the upper-cased code, so "eur" finds the euro sign. A missing or unlisted code
    // yields an empty symbol, which money() takes as the cue to print the bare number.
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("USD"), QStringLiteral("$")},
        {QStringLiteral("EUR"), QStringLiteral("€")},
        {QStringLiteral("GBP"), QStringLiteral("£")},
        {QStringLiteral("JPY"), QStringLiteral("¥")},
        {QStringLiteral("CHF"), QStringLiteral("CHF")},
        {QStringLiteral("CAD"), QStringLiteral("CA$")},
        {QStringLiteral("AUD"), QStringLiteral("A$")},
        {QStringLiteral("NZD"), QStringLiteral("NZ$")},
        {QStringLiteral("INR"), QStringLiteral("₹")},
        {QStringLiteral("CNY"), QStringLiteral("CN¥")},
        {QStringLiteral("SEK"), QStringLiteral("kr")},
        {QStringLiteral("NOK"), QStringLiteral("kr")},
        {QStringLiteral("DKK"), QStringLiteral("kr")},
        {QStringLiteral("PLN"), QStringLiteral("zł")},
        {QStringLiteral("BRL"), QStringLiteral("R$")},
        {QStringLiteral("ZAR"), QStringLiteral("R")},
    };
    return code ? symbols.value(qs(*code).toUpper()) : QString();
}

// The type cell picks one of three words.
class TypeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The combo box offers translated words; setModelData passes the chosen text on, and
    // ResourceSheetModel::setData maps it back to the English value.
    QWidget *
    createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *box = new QComboBox(parent);
        box->addItems({tr("Work"), tr("Material"), tr("Cost")});
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // If the cell's text matches no item, the combo keeps its first item, Work.
        static_cast<QComboBox *>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget *editor,
                      QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        model->setData(index, static_cast<QComboBox *>(editor)->currentText());
    }
};

} // namespace

using Column = ResourceSheetModel::Column;

ResourceSheetModel::ResourceSheetModel(session::DocumentSession &session, QObject *parent)
    : QAbstractTableModel(parent)
    , m_session(session)
{}

// The model resets only when the project pointer differs from the one last built, and it returns
// whether it did so that callers can skip their follow-up work. Any status other than Open, or no
// document, yields an empty sheet.
bool ResourceSheetModel::refresh()
{
    const session::DocumentState &state = m_session.state();
    const model::ProjectPtr project
        = state.status == session::Status::Open && state.doc ? state.doc->project() : nullptr;
    if (project == m_project)
        return false;
    beginResetModel();
    m_project = project;
    m_sheet = project ? chart::buildResourceSheet(*project, *state.doc->session->model())
                      : chart::ResourceSheet{};
    // Columns are rebuilt with each sheet: eight fixed ones, then Ovt. rate and Cost/use only when
    // the sheet asks for them, then Email, Tasks, Start and Finish. With neither optional column
    // Email is section 8; with both it is section 10. Sections must therefore be looked up through
    // the column list, never fixed.
    m_columns = {Column::Id,       Column::Name,  Column::Type,     Column::MaterialLabel,
                 Column::Initials, Column::Group, Column::MaxUnits, Column::StandardRate};
    if (m_sheet.showOvertime)
        m_columns << Column::OvertimeRate;
    if (m_sheet.showCostPerUse)
        m_columns << Column::CostPerUse;
    m_columns << Column::Email << Column::Tasks << Column::Start << Column::Finish;
    endResetModel();
    return true;
}

// Linear search over the rows by uid; returns -1 when no row holds it.
int ResourceSheetModel::rowOf(const std::string &uid) const
{
    for (std::size_t i = 0; i < m_sheet.rows.size(); ++i)
        if (m_sheet.rows[i].resource->uid == uid)
            return int(i);
    return -1;
}

int ResourceSheetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_sheet.rows.size());
}

int ResourceSheetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString ResourceSheetModel::money(double amount) const
{
    // With no project, or a currency without a listed symbol, the amount prints with two decimals
    // and no symbol; otherwise the locale's currency format uses the listed symbol.
    const QString symbol = currencySymbol(m_project ? m_project->currency : std::nullopt);
    if (symbol.isEmpty())
        return QLocale().toString(amount, 'f', 2);
    return QLocale().toCurrencyString(amount, symbol, 2);
}

QVariant ResourceSheetModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end are refused, which keeps the rows index below in range.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const chart::ResourceRow &row = m_sheet.rows[std::size_t(index.row())];
    const model::Resource &r = *row.resource;
    const auto optional
        = [](const std::optional<std::string> &text) { return text ? qs(*text) : QString(); };
    // Numeric columns align right; every other role falls through to the checks below.
    if (role == Qt::TextAlignmentRole) {
        switch (columnAt(index.column())) {
        case Column::Id:
        case Column::MaxUnits:
        case Column::StandardRate:
        case Column::OvertimeRate:
        case Column::CostPerUse:
        case Column::Tasks: return int(Qt::AlignRight | Qt::AlignVCenter);
        default: return {};
        }
    }
    if (role == Qt::ToolTipRole && columnAt(index.column()) == Column::Tasks)
        return tr("Show these tasks on the Gantt");
    // Edit and display return the same text, which lets setData compare a typed value with what
    // the cell showed.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (columnAt(index.column())) {
    case Column::Id: return row.position;
    case Column::Name: return qs(r.name);
    // The type label goes through tr, so it matches the translated words the type editor offers.
    case Column::Type: return tr(row.typeLabel.c_str());
    case Column::MaterialLabel: return optional(r.materialLabel);
    case Column::Initials: return optional(r.initials);
    case Column::Group: return optional(r.group);
    case Column::MaxUnits: return qs(row.maxUnits);
    case Column::StandardRate: return qs(row.standardRate);
    case Column::OvertimeRate:
        // The overtime amount is formatted as money and the sheet's suffix is appended; a row
        // without an amount shows nothing.
        return row.overtimeAmount ? money(*row.overtimeAmount) + qs(row.overtimeSuffix) : QString();
    case Column::CostPerUse: return row.costPerUse ? money(*row.costPerUse) : QString();
    case Column::Email: return optional(r.email);
    case Column::Tasks: return row.taskCount;
    case Column::Start: return localDate(row.start);
    case Column::Finish: return localDate(row.finish);
    }
    return {};
}

QVariant ResourceSheetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers are labelled; the view hides the vertical header.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    const Column column = columnAt(section);
    if (role == Qt::DisplayRole) {
        switch (column) {
        case Column::Id: return tr("ID");
        case Column::Name: return tr("Resource name");
        case Column::Type: return tr("Type");
        case Column::MaterialLabel: return tr("Material label");
        case Column::Initials: return tr("Initials");
        case Column::Group: return tr("Group");
        case Column::MaxUnits: return tr("Max. units");
        case Column::StandardRate: return tr("Std. rate");
        case Column::OvertimeRate: return tr("Ovt. rate");
        case Column::CostPerUse: return tr("Cost/use");
        case Column::Email: return tr("Email");
        case Column::Tasks: return tr("Tasks");
        case Column::Start: return tr("Start");
        case Column::Finish: return tr("Finish");
        }
    }
    if (role == Qt::ToolTipRole) {
        switch (column) {
        case Column::MaxUnits: return tr("Maximum units: how much of the resource is available");
        case Column::StandardRate: return tr("Standard rate");
        case Column::OvertimeRate: return tr("Overtime rate");
        case Column::CostPerUse: return tr("Cost per use");
        default: return {};
        }
    }
    return {};
}

Qt::ItemFlags ResourceSheetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Which cells can be edited depends on the row's kind: the material label only on material
    // rows, max units only on work rows, and the standard rate on every row except cost rows. All
    // other columns stay read-only.
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const chart::ResourceRow &row = m_sheet.rows[std::size_t(index.row())];
    bool editable = false;
    switch (columnAt(index.column())) {
    case Column::Name:
    case Column::Type:
    case Column::Initials:
    case Column::Group:
    case Column::Email: editable = true; break;
    case Column::MaterialLabel: editable = row.material; break;
    case Column::MaxUnits: editable = row.work; break;
    case Column::StandardRate: editable = !row.cost; break;
    default: break;
    }
    return editable ? base | Qt::ItemIsEditable : base;
}

bool ResourceSheetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Edits are accepted only through EditRole and only on cells that flags marks editable.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    if (value.toString() == data(index, Qt::EditRole).toString())
        return false; // leaving a cell unchanged is not an edit
    chart::ResourceField field = chart::ResourceField::Name;
    switch (columnAt(index.column())) {
    case Column::Name: field = chart::ResourceField::Name; break;
    case Column::Type: field = chart::ResourceField::Type; break;
    case Column::MaterialLabel: field = chart::ResourceField::MaterialLabel; break;
    case Column::Initials: field = chart::ResourceField::Initials; break;
    case Column::Group: field = chart::ResourceField::Group; break;
    case Column::MaxUnits: field = chart::ResourceField::MaxUnits; break;
    case Column::StandardRate: field = chart::ResourceField::StandardRate; break;
    case Column::Email: field = chart::ResourceField::Email; break;
    default: return false;
    }
    const chart::ResourceRow &row = m_sheet.rows[std::size_t(index.row())];
    // The type column shows translated words; the rules read the English ones.
    QString typed = value.toString();
    // Anything other than the translated Material or Cost becomes Work, so the rules always
    // receive one of the three English words.
    if (field == chart::ResourceField::Type) {
        if (typed == tr("Material"))
            typed = QStringLiteral("Material");
        else if (typed == tr("Cost"))
            typed = QStringLiteral("Cost");
        else
            typed = QStringLiteral("Work");
    }
    // resourceEntry returns either a refusal message or a patch; the project's day length in
    // minutes is passed to it as well.
    const chart::ResourceEntry entry = chart::resourceEntry(row, field, typed.toStdString(),
                                                            model::dayLengthMinutes(*m_project));
    // On refusal the plan is left alone and false is returned; the message is stored for the view
    // to show.
    if (const auto *refusal = std::get_if<std::string>(&entry)) {
        m_error = qs(*refusal);
        Q_EMIT dataChanged(index, index); // the cell shows the plan's value again
        Q_EMIT errorChanged();
        return false;
    }
    // errorChanged fires only when an earlier error is actually cleared, not on every successful
    // edit.
    const bool hadError = !m_error.isEmpty();
    m_error.clear();
    if (hadError)
        Q_EMIT errorChanged();
    // The sheet itself is not changed here; the cell shows the new value only once a refresh
    // rebuilds the sheet from a new project.
    m_session.edit(edit::EditOp{
        edit::UpdateResource{row.resource->uid, std::get<edit::ResourcePatch>(entry)}});
    return true;
}

ResourceSheetView::ResourceSheetView(session::DocumentSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_model(new ResourceSheetModel(session, this))
    , m_table(new ResourceTable(this))
    , m_empty(new QLabel(tr("This plan has no resources yet. Add one with Add resource."), this))
{
    setObjectName(QStringLiteral("vs-resource-sheet"));
    // The delegate is created once, parented to the table, and placeButtons attaches it to
    // whichever section holds the type column.
    m_typeDelegate = new TypeDelegate(m_table);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key press starts editing, so typing on a selected cell replaces its contents.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(38);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both the empty-state label and the table sit in the layout; once the model has reset,
    // refresh shows exactly one of them.
    layout->addWidget(m_empty);
    layout->addWidget(m_table);

    connect(m_model, &ResourceSheetModel::errorChanged, this, &ResourceSheetView::stateChanged);
    // After every model reset the delegate and the Tasks buttons are placed again, because a reset
    // can move columns and changes the rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ResourceSheetView::placeButtons);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ResourceSheetView::stateChanged);
    connect(&m_session, &session::DocumentSession::stateChanged, this, &ResourceSheetView::refresh);
    refresh();
}

QString ResourceSheetView::countLabel() const
{
    return QString::fromStdString(chart::resourceCountLabel(m_model->sheet().rows.size()));
}

int ResourceSheetView::selectionCount() const
{
    return int(m_table->selectionModel()->selectedRows().size());
}

void ResourceSheetView::refresh()
{
    // When the model kept the same project, nothing else runs, not even stateChanged.
    if (!m_model->refresh())
        return;
    const bool empty = m_model->sheet().rows.empty();
    m_empty->setVisible(empty);
    m_table->setVisible(!empty);
    // m_adding is true only while addResource's edit call is running, so this branch acts only if
    // the refresh that call triggers arrives before it returns. The first row whose uid was not
    // present before the add is selected, and its name cell is opened for typing.
    if (m_adding) {
        m_adding = false;
        for (const chart::ResourceRow &row : m_model->sheet().rows) {
            if (m_uidsBeforeAdd.contains(QString::fromStdString(row.resource->uid)))
                continue;
            const QModelIndex name = m_model->index(m_model->rowOf(row.resource->uid),
                                                    m_model->sectionOf(Column::Name));
            m_table->selectionModel()->setCurrentIndex(name, QItemSelectionModel::ClearAndSelect
                                                                 | QItemSelectionModel::Rows);
            m_table->setFocus();
            m_table->edit(name);
            break;
        }
    }
    Q_EMIT stateChanged();
}

void ResourceSheetView::placeButtons()
{
    // One delegate for the type column, wherever the column now stands.
    const int typeColumn = m_model->sectionOf(Column::Type);
    // The delegate is moved only when the section changes, and the old section is cleared only if
    // one was recorded.
    if (typeColumn != m_typeColumn) {
        if (m_typeColumn >= 0)
            m_table->setItemDelegateForColumn(m_typeColumn, nullptr);
        m_table->setItemDelegateForColumn(typeColumn, m_typeDelegate);
        m_typeColumn = typeColumn;
    }
    const int column = m_model->sectionOf(Column::Tasks);
    // Each row gets a flat button showing its task count. Clicking it emits showTasksFor with the
    // row's uid, copied into a QString so it stays valid after the sheet is rebuilt.
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const chart::ResourceRow &row = m_model->sheet().rows[std::size_t(i)];
        auto *button = new QPushButton(QString::number(row.taskCount), m_table);
        button->setFlat(true);
        button->setToolTip(tr("Show these tasks on the Gantt"));
        button->setAccessibleName(
            QString::fromStdString(chart::tasksButtonLabel(row.taskCount, row.resource->name)));
        const QString uid = QString::fromStdString(row.resource->uid);
        connect(button, &QPushButton::clicked, this, [this, uid] { Q_EMIT showTasksFor(uid); });
        m_table->setIndexWidget(m_model->index(i, column), button);
    }
}

bool ResourceSheetView::commitTyping()
{
    return m_table->commitOpenEditor();
}

// Returns false and does nothing unless an editor is open on the current cell. Otherwise it
// commits the editor's value through the usual setData path and closes the editor, so pending
// typing reaches the plan before another action.
bool ResourceTable::commitOpenEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return false;
    QWidget *editor = indexWidget(currentIndex());
    if (!editor)
        return false;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void ResourceSheetView::addResource()
{
    // The uids present before the add let refresh tell which row is new.
    m_uidsBeforeAdd.clear();
    for (const chart::ResourceRow &row : m_model->sheet().rows)
        m_uidsBeforeAdd << QString::fromStdString(row.resource->uid);
    m_adding = true;
    m_session.edit(edit::EditOp{edit::AddResource{}});
    m_adding = false;
}

void ResourceSheetView::removeSelected()
{
    // Selection is single-row, so the first selected row is the one removed; with nothing
    // selected, no edit is sent.
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const std::string uid = m_model->sheet().rows[std::size_t(rows.front().row())].resource->uid;
    m_session.edit(edit::EditOp{edit::DeleteResource{uid}});
}

} // namespace vs::ui
