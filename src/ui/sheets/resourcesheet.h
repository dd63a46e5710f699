#pragma once

#include "chart/resource_sheet.h"
#include "model/project.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <QWidget>

class QLabel;
class QStyledItemDelegate;

namespace vs::session {
class DocumentSession;
}

namespace vs::ui {

// The resources of the open plan as an always-editable table. Each commit is
// one updateResource edit through the session; a refused entry keeps the
// plan's value and leaves its sentence in errorMessage().
class ResourceSheetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class Column {
        Id,
        Name,
        Type,
        MaterialLabel,
        Initials,
        Group,
        MaxUnits,
        StandardRate,
        OvertimeRate,
        CostPerUse,
        Email,
        Tasks,
        Start,
        Finish,
    };

    explicit ResourceSheetModel(session::DocumentSession &session, QObject *parent = nullptr);

    // Rebuilds the rows when the plan changed; answers whether it did.
    bool refresh();
    const chart::ResourceSheet &sheet() const { return m_sheet; }
    Column columnAt(int section) const { return m_columns.at(section); }
    int sectionOf(Column column) const { return int(m_columns.indexOf(column)); }
    int rowOf(const std::string &uid) const;

    QString errorMessage() const { return m_error; }
    void clearError() { m_error.clear(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    void errorChanged();

private:
    QString money(double amount) const;

    session::DocumentSession &m_session;
    model::ProjectPtr m_project;
    chart::ResourceSheet m_sheet;
    QList<Column> m_columns;
    QString m_error;
};

// The sheet's table, which can commit the cell being typed into on request.
class ResourceTable : public QTableView
{
    Q_OBJECT

public:
    using QTableView::QTableView;
    // Answers whether an editor was open.
    bool commitOpenEditor();
};

class ResourceSheetView : public QWidget
{
    Q_OBJECT

public:
    explicit ResourceSheetView(session::DocumentSession &session, QWidget *parent = nullptr);

    ResourceSheetModel &model() { return *m_model; }
    QTableView *table() const { return m_table; }
    // Commits the cell being typed into; answers whether one was open.
    bool commitTyping();
    // "<n> resource[s]" for the view bar.
    QString countLabel() const;
    QString errorMessage() const { return m_model->errorMessage(); }
    int selectionCount() const;

    // Insert: adds a resource, selects it and puts the caret in its name.
    void addResource();
    // Delete: removes the selected resource.
    void removeSelected();
    void refresh();

Q_SIGNALS:
    // The "Tasks" button: show this resource's tasks on the Gantt.
    void showTasksFor(const QString &resourceUid);
    void stateChanged();

private:
    void placeButtons();

    session::DocumentSession &m_session;
    ResourceSheetModel *m_model;
    ResourceTable *m_table;
    QStyledItemDelegate *m_typeDelegate = nullptr;
    int m_typeColumn = -1;
    QLabel *m_empty;
    QStringList m_uidsBeforeAdd;
    bool m_adding = false;
};

} // namespace vs::ui
