#pragma once

#include "analysis/compare_text.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <memory>

class QLabel;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace vs::session {
class DocumentSession;
}

namespace vs::ui {

// The changed, added and removed tasks of a comparison as table rows, each
// group under a header row with its count.
class ChangesModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void reset(std::shared_ptr<const analysis::ComparisonResult> result,
               analysis::ChangeCategory category,
               std::string otherName);
    std::size_t shownTasks() const { return m_shown; }
    bool isGroupRow(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Line
    {
        const analysis::TaskChange *change = nullptr; // none for a group's header row
        analysis::ChangeKind group = analysis::ChangeKind::Changed;
        std::size_t count = 0;
    };
    std::shared_ptr<const analysis::ComparisonResult> m_result;
    std::string m_otherName;
    std::vector<Line> m_lines;
    std::vector<analysis::ChangesColumn> m_columns;
    std::size_t m_shown = 0;
};

// The "Changes" view: what changed against the other version, task by task,
// with the head sentences, a chip per kind of change to narrow the table, and
// its empty states. The table draws only the rows in view.
class ChangesView : public QWidget
{
    Q_OBJECT

public:
    explicit ChangesView(session::DocumentSession &session, QWidget *parent = nullptr);

    void refresh();
    QTableView *table() const { return m_table; }
    ChangesModel *changesModel() const { return m_model; }
    // "1 change" or "<n> changes" for the view bar.
    QString countLabel() const;
    void choose(analysis::ChangeCategory category);

private:
    session::DocumentSession &m_session;
    analysis::ChangeCategory m_category = analysis::ChangeCategory::All;
    std::shared_ptr<const analysis::ComparisonResult> m_result;
    QVBoxLayout *m_head;
    QHBoxLayout *m_chips;
    QLabel *m_empty;
    QPushButton *m_showEvery;
    QTableView *m_table;
    ChangesModel *m_model;
};

} // namespace vs::ui
