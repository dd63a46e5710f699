#pragma once

#include "chart/columns.h"
#include "chart/interactions.h"
#include "chart/rows.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vs::ui {

// The visible rows as the grid shows them, one line per row; the outline is
// drawn in the "text" column from each row's depth, so the grid and the chart
// keep the same line for the same row.
// Header roles beside the display text and the sort's tooltip.
inline constexpr int kFilteredRole = Qt::UserRole + 1;  // bool: the column filters the rows
inline constexpr int kFilterTipRole = Qt::UserRole + 2; // "Filter <header>" or "... (on)"

class TaskGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Answers whether the entry was taken; a refused entry leaves the row as it was.
    using Commit
        = std::function<bool(const chart::ChartRow &, const std::string &, const QString &)>;

    explicit TaskGridModel(QObject *parent = nullptr);

    void reset(const std::vector<const chart::ChartRow *> *rows,
               const std::vector<chart::GridColumn> &columns,
               const std::vector<model::CustomFieldPtr> *fields);
    void setCommit(Commit commit) { m_commit = std::move(commit); }
    // The header shows the sort and which columns filter the rows.
    void setSort(const std::optional<chart::ColumnSort> &sort, std::set<std::string> filtered = {});
    // A row dropped before, after or into another: the view sends the move.
    using Move = std::function<void(
        const std::string &uid, const std::string &target, edit::Placement placement)>;
    void setMove(Move move) { m_move = std::move(move); }
    // Summaries in the plan keep read-only dates and work even when a find
    // shows them without their subtasks.
    void setPlanSummary(std::function<bool(const std::string &uid)> test)
    {
        m_planSummary = std::move(test);
    }
    bool editable(const chart::ChartRow &row, const std::string &columnId) const;
    // The plan's resource names, sorted for the Resource names list.
    void setResourceNames(QStringList names) { m_resourceNames = std::move(names); }
    const QStringList &resourceNames() const { return m_resourceNames; }

    // Rows may arrive without their texts; this fills them in before a read.
    void setLabeller(std::function<void(const chart::ChartRow &)> labeller)
    {
        m_labeller = std::move(labeller);
    }
    const chart::ChartRow *rowAt(int row) const;
    int rowOf(const std::string &uid) const;
    const std::string &columnId(int column) const
    {
        return m_columns.at(static_cast<std::size_t>(column)).id;
    }
    int columnOf(const std::string &id) const;
    const model::CustomField *fieldOf(const std::string &columnId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool dropMimeData(const QMimeData *data,
                      Qt::DropAction action,
                      int row,
                      int column,
                      const QModelIndex &parent) override;

private:
    const std::vector<const chart::ChartRow *> *m_rows = nullptr;
    std::function<void(const chart::ChartRow &)> m_labeller;
    Move m_move;
    std::function<bool(const std::string &)> m_planSummary;
    QStringList m_resourceNames;
    std::vector<chart::GridColumn> m_columns;
    const std::vector<model::CustomFieldPtr> *m_fields = nullptr;
    Commit m_commit;
    std::optional<chart::ColumnSort> m_sort;
    std::set<std::string> m_filtered;
};

// An editor per column: dates with a calendar, choice lists and yes-or-no
// fields, number text; Enter commits and moves down, Shift+Enter up.
class TaskGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *openEditor() const { return m_editor; }

    QWidget *createEditor(QWidget *parent,
                          const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor,
                      QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

Q_SIGNALS:
    // Enter (+1) or Shift+Enter (-1) committed the cell.
    void moveRequested(int delta);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    mutable QPointer<QWidget> m_editor;
};

// The grid's header: a click on a section's label sorts, a click on its
// filter button at the right end asks for the column's filter.
class GridHeader : public QHeaderView
{
    Q_OBJECT

public:
    static constexpr int kFilterButtonWidth = 18;

    explicit GridHeader(QWidget *parent = nullptr);
    QRect filterRect(int logical) const;

Q_SIGNALS:
    void filterRequested(int logical, const QPoint &globalPos);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    int filterButtonAt(const QPoint &at) const;
};

// The commands of the buttons shown over a hovered name cell; the menu's
// constraint entry shows when the row's task has a constraint.
enum class RowCommand { InsertBelow, Delete, Indent, Outdent, Details, ClearConstraint };

class TaskGrid : public QTreeView
{
    Q_OBJECT

public:
    explicit TaskGrid(QWidget *parent = nullptr);

    TaskGridModel *gridModel() const { return m_model; }
    GridHeader *gridHeader() const { return static_cast<GridHeader *>(header()); }
    TaskGridDelegate *gridDelegate() const { return m_delegate; }
    // Commits the cell being typed into; answers whether one was open.
    bool commitOpenEditor();
    void moveCurrent(int delta);

Q_SIGNALS:
    void toggleRequested(const std::string &uid);
    void rowCommand(RowCommand command, const std::string &uid);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    // Rows are selected whole, yet Left and Right still move the current cell
    // from column to column, as in a spreadsheet.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void showRowButtons(const QPoint &at);

    TaskGridModel *m_model;
    TaskGridDelegate *m_delegate;
    QWidget *m_rowButtons = nullptr;
    std::string m_hoveredUid;
};

} // namespace vs::ui
