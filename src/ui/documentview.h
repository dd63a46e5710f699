#pragma once

#include "ui/menuentry.h"

#include "chart/rows.h"

#include <QString>
#include <QWidget>

namespace vs::ui {

// The views of an open document; the Changes view while a comparison is loaded.
enum class ViewKind { Gantt, TaskSheet, ResourceSheet, Changes };

// An information line that follows an edit; with the label of the undo step
// it is about, which the frame offers to undo while it is the newest.
struct InfoMessage
{
    QString text;
    QString undoLabel;
};

// The body of the document screen as the frame sees it: the Gantt view, the
// task sheet or the resource sheet of the open document. The frame lays out
// the view's bar controls and status widgets, builds the View menu from the
// view's entries and forwards the keyboard commands; the view owns everything
// about rows, cells and the chart.
class DocumentView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual ViewKind viewKind() const = 0;

    // The view switcher, find box with its counts, filter controls, scale and
    // zoom: placed by the frame in the view bar. Owned by the view.
    virtual QWidget *barControls() = 0;
    // The status line and the legend: placed by the frame in the status bar.
    virtual QWidget *statusWidget() = 0;

    // The View menu's entries that belong to the view, and whether any of its
    // settings differ from the defaults (the menu's dot).
    virtual QList<MenuEntry> viewMenuEntries() = 0;
    virtual bool viewChanged() const = 0;

    // The selection, as the Edit menu needs it.
    virtual int selectionCount() const = 0;
    virtual bool firstSelectedHasConstraint() const = 0;

    // The view's own error (a refused cell), shown by the frame's message
    // area after the edit session's refusal; empty when none.
    virtual QString errorMessage() const = 0;
    // The information line of the last edit, while it is about the plan shown.
    virtual InfoMessage infoMessage() const { return {}; }
    // Shows an information line about the edit just made (with its Undo).
    virtual void showInformation(const QString &) {}
    // Undo and redo clear the status messages, the view's own included.
    virtual void clearMessages() = 0;

    // Keyboard and menu commands.
    virtual void insert() = 0;
    virtual void remove() = 0;
    virtual void indent() = 0;
    virtual void outdent() = 0;
    virtual void details() = 0;
    virtual void selectAll() = 0;
    virtual void find() = 0;
    virtual void clearConstraint() = 0;
    virtual void exportCsv() = 0;
    // The chart export dialog, or the same dialog to print.
    virtual void openExport(bool print) = 0;
    // Shows only the tasks a quality check flagged (with a way back to all).
    virtual void showFinding(const chart::Finding &finding) = 0;

    // Commits a cell that is being typed into, so that save, open and close
    // act on the typed value. Answers whether an editor was open.
    virtual bool commitTyping() = 0;
    // Whether the widget is inside the task grid (cell editors there still
    // take insert, indent, outdent and details).
    virtual bool isInGrid(const QWidget *widget) const = 0;

Q_SIGNALS:
    // Selection, view kind, flags or messages changed: the frame rebuilds its
    // menus and message area.
    void stateChanged();
    // A CSV export finished: "Exported " + file name, shown for 3 seconds.
    void exported(const QString &confirmation);
};

} // namespace vs::ui
