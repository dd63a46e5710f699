/*
 * Shows a comparison's task changes as a filterable table. ChangesView rebuilds its head sentences
 * and category chips from the session's shared ComparisonResult on each comparisonChanged. It then
 * passes the result, the chosen category and the other file's name to ChangesModel::reset. The
 * model flattens the matching changes into lines: a header line with a count for each kind that
 * has any, followed by one line per change. Its columns are chosen from only the shown changes.
 * The text of every cell, title and tooltip comes from analysis functions, and the model keeps
 * pointers into the result it holds through shared_ptr.
 */
#include "ui/compare/changesview.h"

#include "session/documentsession.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vs::ui {

namespace {

// Converts by the view's size, so the text need not be null-terminated.
QString q(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

void ChangesModel::reset(std::shared_ptr<const analysis::ComparisonResult> result,
                         analysis::ChangeCategory category,
                         std::string otherName)
{
    // All state is replaced between beginResetModel and endResetModel, so the view never reads
    // half-built lines.
    beginResetModel();
    m_result = std::move(result);
    m_otherName = std::move(otherName);
    m_lines.clear();
    m_columns.clear();
    m_shown = 0;
    if (m_result) {
        std::vector<const analysis::TaskChange *> rows;
        // Fixed order Changed, Added, Removed. Example: with 2 changed, 0 added and 1 removed in
        // the category, the lines are header(2), two changes, header(1), one change, which makes 5
        // lines, and m_shown is 3.
        for (const analysis::ChangeKind kind :
             {analysis::ChangeKind::Changed, analysis::ChangeKind::Added,
              analysis::ChangeKind::Removed}) {
            std::vector<const analysis::TaskChange *> group;
            for (const analysis::TaskChange &change : m_result->tasks)
                if (change.kind == kind && analysis::inCategory(change, category))
                    group.push_back(&change);
            if (group.empty())
                continue;
            m_lines.push_back({nullptr, kind, group.size()});
            // These pointers point into m_result->tasks and stay valid while m_result is held.
            for (const analysis::TaskChange *change : group)
                m_lines.push_back({change, kind, 0});
            rows.insert(rows.end(), group.begin(), group.end());
        }
        m_shown = rows.size();
        // Columns come from the shown changes only, not from the whole result.
        m_columns = analysis::changesColumns(*m_result, rows);
    }
    endResetModel();
}

bool ChangesModel::isGroupRow(int row) const
{
    // A header line has no change. Rows out of range are not group rows.
    return row >= 0 && row < rowCount() && !m_lines[std::size_t(row)].change;
}

int ChangesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

int ChangesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ChangesModel::data(const QModelIndex &index, int role) const
{
    // Out-of-range indexes get an empty QVariant instead of indexing past the vectors.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const Line &line = m_lines[std::size_t(index.row())];
    const analysis::ChangesColumn column = m_columns[std::size_t(index.column())];
    // Header lines give bold font in every column, but text only in the first.
    if (!line.change) {
        // A group's header row: its title and count in the first column.
        if (role == Qt::DisplayRole && index.column() == 0)
            return QStringLiteral("%1 %2")
                .arg(q(analysis::changesGroupTitle(line.group)))
                .arg(line.count);
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    }
    if (role == Qt::DisplayRole)
        return q(analysis::changesCell(*m_result, *line.change, column, m_otherName));
    // Only the Task column has a tooltip, and none is given when the analysis text is empty.
    if (role == Qt::ToolTipRole && column == analysis::ChangesColumn::Task) {
        const std::string tip = analysis::changesTaskTooltip(*line.change, m_otherName);
        return tip.empty() ? QVariant() : QVariant(q(tip));
    }
    return {};
}

QVariant ChangesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    const analysis::ChangesColumn column = m_columns[std::size_t(section)];
    if (role == Qt::DisplayRole)
        return q(analysis::changesColumnTitle(column));
    // Only the UniqueId column header carries a tooltip.
    if (role == Qt::ToolTipRole && column == analysis::ChangesColumn::UniqueId)
        return q(analysis::kUniqueIdTooltip);
    return {};
}

ChangesView::ChangesView(session::DocumentSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_head(new QVBoxLayout)
    , m_chips(new QHBoxLayout)
    , m_empty(new QLabel(this))
    , m_showEvery(new QPushButton(q(analysis::kShowEveryChange), this))
    , m_table(new QTableView(this))
    , m_model(new ChangesModel(this))
{
    setObjectName(QStringLiteral("vs-changes"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_head);
    layout->addLayout(m_chips);
    m_empty->setObjectName(QStringLiteral("vs-changes-empty"));
    m_empty->setWordWrap(true);
    layout->addWidget(m_empty);
    m_showEvery->setAutoDefault(false);
    connect(m_showEvery, &QPushButton::clicked, this,
            [this] { choose(analysis::ChangeCategory::All); });
    layout->addWidget(m_showEvery);
    // Rows of one height: the table lays out and draws only what is in view.
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(28);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    layout->addWidget(m_table, 1);
    // Every change to the session's comparison redraws the whole view.
    connect(&m_session, &session::DocumentSession::comparisonChanged, this, &ChangesView::refresh);
    refresh();
}

QString ChangesView::countLabel() const
{
    const auto &result = m_session.comparison().result;
    return result ? q(analysis::changesCountLabel(result->tasks.size())) : QString();
}

void ChangesView::choose(analysis::ChangeCategory category)
{
    // Choosing a chip again clears it.
    m_category = category == m_category ? analysis::ChangeCategory::All : category;
    // Clearing m_result stops refresh from returning early on the same result, so the new category
    // is applied.
    m_result.reset();
    refresh();
}

void ChangesView::refresh()
{
    const session::Comparison &comparison = m_session.comparison();
    const std::string name = comparison.file.name.toStdString();
    // Returns early only for the same non-null result. A null result always redraws the empty
    // state.
    if (comparison.result == m_result && m_result)
        return;
    m_result = comparison.result;
    clearLayout(m_head);
    clearLayout(m_chips);
    m_showEvery->hide();
    if (!m_result) {
        m_empty->setText(q(analysis::kChangesNotLoaded));
        m_empty->show();
        m_model->reset(nullptr, m_category, name);
        m_table->hide();
        return;
    }
    for (const std::string &sentence : analysis::changesHead(*m_result, name)) {
        auto *label = new QLabel(q(sentence), this);
        label->setWordWrap(true);
        m_head->addWidget(label);
    }
    for (const analysis::ChangeChip &chip : analysis::changesChips(*m_result)) {
        auto *button
            = new QPushButton(QStringLiteral("%1 %2").arg(q(chip.label)).arg(chip.count), this);
        button->setCheckable(true);
        button->setChecked(chip.category == m_category);
        button->setAutoDefault(false);
        const analysis::ChangeCategory category = chip.category;
        connect(button, &QPushButton::clicked, this, [this, category] { choose(category); });
        m_chips->addWidget(button);
    }
    m_chips->addStretch(1);
    m_model->reset(m_result, m_category, name);
    // Three outcomes: no changes at all; changes exist but none fall in the chosen category, which
    // shows "show every change" leading back to All; or the table.
    if (m_result->tasks.empty()) {
        m_empty->setText(q(analysis::noChangesSentence(*m_result, name)));
        m_empty->show();
        m_table->hide();
    } else if (m_model->shownTasks() == 0) {
        m_empty->setText(q(analysis::kChangesFilterEmpty));
        m_empty->show();
        m_showEvery->show();
        m_table->hide();
    } else {
        m_empty->hide();
        m_table->show();
        // Sized only when rows are shown, so widths fit the current category's cells.
        m_table->resizeColumnsToContents();
    }
}

} // namespace vs::ui
