/*
 * Turns frame commands into actions on the document session and the current view, and builds the
 * File, Edit, View and Plan menus from their present state. menus returns nothing unless a
 * document is open, and the builders read the session and m_view afresh on each call, so labels
 * and enabled flags match the moment the menu is built. Most entries call back into run, which
 * repeats the open and saving checks, so a shortcut and a menu click obey the same rules. m_view
 * may be null: session commands still run, while view commands are dropped. Session tasks are
 * started through launch with the session as their context.
 */
#include "ui/frame/commands.h"

#include "ui/documentview.h"
#include "ui/frame/frametexts.h"
#include "ui/frame/homescreen.h"
#include "ui/frame/launch.h"

#include "analysis/quality_text.h"
#include "session/documentsession.h"
#include "session/optimizer.h"

namespace vs::ui {

FrameCommands::FrameCommands(session::DocumentSession &session,
                             Platform platform,
                             bool canPrint,
                             FullScreen fullScreen)
    : m_session(session)
    , m_platform(platform)
    , m_canPrint(canPrint)
    , m_fullScreen(std::move(fullScreen))
{}

// Returning an empty list while no document is open also ensures that the builders below, which
// dereference state().doc, run only with a document. Only the View entry's last field varies; it
// comes from the view's viewChanged.
QList<Menu> FrameCommands::menus()
{
    QList<Menu> list;
    if (m_session.state().status != session::Status::Open)
        return list;
    list.append({QStringLiteral("file"), tr("File"), fileMenu(), false});
    list.append({QStringLiteral("edit"), tr("Edit"), editMenu(), false});
    list.append({QStringLiteral("view"), tr("View"), viewMenu(), m_view && m_view->viewChanged()});
    list.append({QStringLiteral("plan"), tr("Plan"), planMenu(), false});
    return list;
}

void FrameCommands::run(Command command)
{
    session::DocumentSession &s = m_session;
    QObject *context = &m_session;
    // This is read before commitTyping and the switch, so every case decides on the same status.
    const bool open = s.state().status == session::Status::Open;
    // A cell being typed into is committed first, so the command sees the typed value.
    if (m_view && open
        && (command == Command::Save || command == Command::SaveAs || command == Command::Open
            || command == Command::Close))
        m_view->commitTyping();
    // Saving is read after the typed value is committed.
    const bool saving = s.saveStatus().kind == session::SaveStatus::Kind::Saving;
    switch (command) {
    case Command::Open: launch(s.pickAndOpen(), context); return;
    case Command::Close:
        if (open)
            launch(s.closeDocument(), context);
        return;
    case Command::Save:
        // Save does nothing when there are no unsaved changes or a save is already running. SaveAs
        // only needs no save to be running.
        if (open && s.hasUnsavedChanges() && !saving)
            launch(s.save(), context);
        return;
    case Command::SaveAs:
        if (open && !saving)
            launch(s.saveAs(), context);
        return;
    case Command::Undo:
    case Command::Redo:
        if (!open)
            return;
        // Undo and Redo work on the session even without a view. When a view exists, its messages
        // are cleared first.
        if (m_view)
            m_view->clearMessages();
        command == Command::Undo ? s.undo() : s.redo();
        return;
    case Command::Print:
        // Printing goes through the export dialog with true. The chart-export entry passes false.
        // It only opens on the Gantt and task sheet views, and only where printing is available.
        if (open && m_canPrint && m_view
            && (m_view->viewKind() == ViewKind::Gantt || m_view->viewKind() == ViewKind::TaskSheet))
            m_view->openExport(true);
        return;
    case Command::FullScreen:
        if (open)
            m_fullScreen.toggle();
        return;
    default: break;
    }
    // Every command still to be handled acts on the view, so it needs both an open document and a
    // view. The session commands above have already returned.
    if (!open || !m_view)
        return;
    switch (command) {
    case Command::Insert: m_view->insert(); break;
    case Command::Remove: m_view->remove(); break;
    case Command::Indent: m_view->indent(); break;
    case Command::Outdent: m_view->outdent(); break;
    case Command::Details:
        // Details and SelectAll are ignored on the resource sheet, matching the disabled flags the
        // Edit menu gives them.
        if (m_view->viewKind() != ViewKind::ResourceSheet)
            m_view->details();
        break;
    case Command::SelectAll:
        if (m_view->viewKind() != ViewKind::ResourceSheet)
            m_view->selectAll();
        break;
    case Command::Find: m_view->find(); break;
    default: break;
    }
}

QList<MenuEntry> FrameCommands::fileMenu()
{
    // This dereference relies on menus, which calls this builder only while the status is Open.
    const session::OpenDocument &doc = *m_session.state().doc;
    const bool saving = m_session.saveStatus().kind == session::SaveStatus::Kind::Saving;
    QList<MenuEntry> entries;
    MenuEntry open
        = MenuEntry::item(QStringLiteral("open"), tr("Open…"), [this] { run(Command::Open); });
    open.shortcut = shortcutText(Command::Open, m_platform);
    entries << open;
    const QList<host::RecentFile> &recent = m_session.recentFiles();
    if (!recent.isEmpty()) {
        entries << MenuEntry::caption(QStringLiteral("recent"), tr("Recent"));
        // At most kRecentShown files are listed, taken from the front of the recent list.
        for (qsizetype i = 0; i < qMin<qsizetype>(recent.size(), kRecentShown); ++i) {
            // Each entry id is "recent:" plus the path, so ids differ per file. The lambda holds
            // its own copy of the handle.
            const host::FileHandle file{recent[i].path, recent[i].name, std::nullopt};
            MenuEntry entry
                = MenuEntry::item(QStringLiteral("recent:") + file.path, file.name, [this, file] {
                      // This entry bypasses run, so it commits the cell being typed itself before
                      // opening.
                      if (m_view)
                          m_view->commitTyping();
                      launch(m_session.openFile(file), &m_session);
                  });
            entry.tooltip = file.path;
            entries << entry;
        }
    }
    entries << MenuEntry::separator(QStringLiteral("sep-save"));
    MenuEntry save
        = MenuEntry::item(QStringLiteral("save"), tr("Save"), [this] { run(Command::Save); });
    save.shortcut = shortcutText(Command::Save, m_platform);
    save.tooltip = saveTooltip(doc);
    // This is the same rule run applies to Save, so the menu never offers a save that run would
    // ignore.
    save.disabled = !m_session.hasUnsavedChanges() || saving;
    entries << save;
    MenuEntry saveAs = MenuEntry::item(QStringLiteral("saveAs"), tr("Save a copy…"),
                                       [this] { run(Command::SaveAs); });
    saveAs.shortcut = shortcutText(Command::SaveAs, m_platform);
    saveAs.disabled = saving;
    entries << saveAs;
    MenuEntry close
        = MenuEntry::item(QStringLiteral("close"), tr("Close"), [this] { run(Command::Close); });
    close.shortcut = shortcutText(Command::Close, m_platform);
    close.tooltip = tr("Close this schedule and go back to the start screen");
    entries << close;

    const bool sheet
        = m_view
          && (m_view->viewKind() == ViewKind::Gantt || m_view->viewKind() == ViewKind::TaskSheet);
    const bool changes = m_view && m_view->viewKind() == ViewKind::Changes;
    entries << MenuEntry::separator(QStringLiteral("sep-print"));
    MenuEntry print
        = MenuEntry::item(QStringLiteral("print"), tr("Print…"), [this] { run(Command::Print); });
    print.shortcut = shortcutText(Command::Print, m_platform);
    // This matches run's Print check, except that it does not look at whether the view exists.
    print.disabled = !sheet || !m_canPrint;
    entries << print;
    entries << MenuEntry::caption(QStringLiteral("export"), tr("Export"));
    MenuEntry csv = MenuEntry::item(QStringLiteral("exportCsv"), tr("Task table as CSV…"), [this] {
        if (m_view)
            m_view->exportCsv();
    });
    // CSV export is offered on the Gantt, task sheet and Changes views.
    csv.disabled = !sheet && !changes; // the Changes view exports the changes
    entries << csv;
    // The chart export entry is left out entirely outside the Gantt view, rather than shown
    // disabled.
    if (m_view && m_view->viewKind() == ViewKind::Gantt) {
        entries << MenuEntry::item(QStringLiteral("exportChart"), tr("Chart as PDF or picture…"),
                                   [this] {
                                       if (m_view)
                                           m_view->openExport(false);
                                   });
    }
    entries << MenuEntry::separator(QStringLiteral("sep-share"));
    // Publishing is detected from the session's busy tag. While it runs, both Share and Publish
    // are disabled.
    const bool publishing = m_session.state().busy == QLatin1String("publish");
    MenuEntry share = MenuEntry::item(QStringLiteral("share"), tr("Share with people…"),
                                      [this] { m_session.showDialog(session::kDialogShare); });
    share.tooltip = tr("Invite people to this plan in Velmora");
    share.disabled = publishing;
    MenuEntry publish = MenuEntry::item(QStringLiteral("publish"), tr("Publish to Velmora…"),
                                        [this] { m_session.showDialog(session::kDialogPublish); });
    publish.disabled = publishing;
    entries << share << publish;
    // account() may be null. Templates appear only with an account that is signed in.
    if (m_session.account()
        && m_session.account()->state().status == session::AccountState::Status::SignedIn) {
        MenuEntry templates
            = MenuEntry::item(QStringLiteral("templates"), tr("Templates…"),
                              [this] { m_session.showDialog(session::kDialogTemplates); });
        templates.tooltip = tr("Start a plan from a template in your workspace, or save this one "
                               "as a template.");
        entries << templates;
    }
    return entries;
}

QList<MenuEntry> FrameCommands::editMenu()
{
    // The last entry of past is the step Undo reverts, and the first entry of future is the step
    // Redo reapplies. An empty list gives an empty step label and a disabled entry.
    const edit::EditSession &history = *m_session.state().doc->session;
    const bool resources = m_view && m_view->viewKind() == ViewKind::ResourceSheet;
    // Without a view the count is 0, which disables every selection-based entry below.
    const int selected = m_view ? m_view->selectionCount() : 0;
    auto withShortcut = [&](MenuEntry entry, Command command) {
        entry.shortcut = shortcutText(command, m_platform);
        return entry;
    };
    QList<MenuEntry> entries;
    MenuEntry undo = withShortcut(
        MenuEntry::item(QStringLiteral("undo"),
                        stepLabel(tr("Undo"), history.past().empty() ? std::string()
                                                                     : history.past().back().label),
                        [this] { run(Command::Undo); }),
        Command::Undo);
    undo.disabled = history.past().empty();
    MenuEntry redo
        = withShortcut(MenuEntry::item(QStringLiteral("redo"),
                                       stepLabel(tr("Redo"), history.future().empty()
                                                                 ? std::string()
                                                                 : history.future().front().label),
                                       [this] { run(Command::Redo); }),
                       Command::Redo);
    redo.disabled = history.future().empty();
    entries << undo << redo << MenuEntry::separator(QStringLiteral("sep-insert"));

    MenuEntry insert
        = withShortcut(MenuEntry::item(QStringLiteral("insert"),
                                       resources ? tr("Add resource") : tr("Insert task"),
                                       [this] { run(Command::Insert); }),
                       Command::Insert);
    insert.disabled = !m_view || m_view->viewKind() == ViewKind::Changes;
    // With 3 tasks selected the label reads "Delete 3 tasks"; with 1 it reads "Delete task". On
    // the resource sheet it always reads "Delete resource".
    QString removeLabel = resources      ? tr("Delete resource")
                          : selected > 1 ? tr("Delete ") + QString::number(selected) + tr(" tasks")
                                         : tr("Delete task");
    MenuEntry remove = withShortcut(
        MenuEntry::item(QStringLiteral("remove"), removeLabel, [this] { run(Command::Remove); }),
        Command::Remove);
    // Remove depends only on the selection count, so it can stay enabled on the resource sheet.
    remove.disabled = selected == 0;
    MenuEntry selectAll
        = withShortcut(MenuEntry::item(QStringLiteral("selectAll"), tr("Select all tasks"),
                                       [this] { run(Command::SelectAll); }),
                       Command::SelectAll);
    selectAll.disabled = !m_view || resources;
    entries << insert << remove << selectAll << MenuEntry::separator(QStringLiteral("sep-indent"));

    MenuEntry indent = withShortcut(
        MenuEntry::item(QStringLiteral("indent"), tr("Indent"), [this] { run(Command::Indent); }),
        Command::Indent);
    MenuEntry outdent = withShortcut(MenuEntry::item(QStringLiteral("outdent"), tr("Outdent"),
                                                     [this] { run(Command::Outdent); }),
                                     Command::Outdent);
    // One chained assignment gives Indent and Outdent the same flag.
    indent.disabled = outdent.disabled = selected == 0 || resources;
    entries << indent << outdent << MenuEntry::separator(QStringLiteral("sep-details"));

    MenuEntry details = withShortcut(
        MenuEntry::item(QStringLiteral("details"),
                        selected > 1 ? tr("Change ") + QString::number(selected) + tr(" tasks…")
                                     : tr("Task details…"),
                        [this] { run(Command::Details); }),
        Command::Details);
    details.tooltip = selected > 1 ? tr("Set a field on every selected task at once")
                                   : tr("Milestone, constraint and deadline of the selected task");
    details.disabled = selected == 0 || resources;
    MenuEntry clear
        = MenuEntry::item(QStringLiteral("clearConstraint"), tr("Clear the constraint"), [this] {
              if (m_view)
                  m_view->clearConstraint();
          });
    clear.tooltip = tr("Let the selected task start as soon as its predecessors allow");
    // When m_view is null, selected is 0, so the condition fails before firstSelectedHasConstraint
    // is ever called on a null view.
    clear.disabled = !(selected == 1 && !resources && m_view->firstSelectedHasConstraint());
    entries << details << clear;
    return entries;
}

QList<MenuEntry> FrameCommands::planMenu()
{
    QList<MenuEntry> entries;
    MenuEntry compare
        = MenuEntry::item(QStringLiteral("compare"), tr("Compare with another version…"),
                          [this] { launch(m_session.pickComparison(), &m_session); });
    compare.tooltip = tr("Open another version of this schedule to see what changed. That file is "
                         "only read, never changed.");
    // A second comparison cannot be picked while one is still loading.
    compare.disabled = m_session.comparison().status == session::Comparison::Status::Loading;
    entries << compare;
    if (m_session.baselinesOffered()) {
        MenuEntry baselines
            = MenuEntry::item(QStringLiteral("baselines"), tr("Baselines in Velmora…"),
                              [this] { m_session.showDialog(session::kDialogBaselines); });
        baselines.tooltip = tr("Compare this plan against a baseline saved in Velmora, or take a "
                               "new one. Nothing is uploaded to compare.");
        entries << baselines;
    }
    MenuEntry quality = MenuEntry::item(QStringLiteral("quality"), tr("Schedule quality…"),
                                        [this] { m_session.showDialog(session::kDialogQuality); });
    quality.tooltip = QString::fromUtf8(analysis::kQualityMenuTitle.data(),
                                        qsizetype(analysis::kQualityMenuTitle.size()));
    entries << quality;
    MenuEntry health = MenuEntry::item(QStringLiteral("health"), tr("Check health…"),
                                       [this] { m_session.showDialog(session::kDialogHealth); });
    health.tooltip = tr("Uploads a copy of this file to Velmora’s servers for the check");
    entries << health << MenuEntry::separator(QStringLiteral("sep-tools"));
    // Without a check of the plan in hand, the health check comes first.
    MenuEntry level = MenuEntry::item(QStringLiteral("level"), tr("Level resources…"), [this] {
        // When leveling is not yet possible, the same entry opens the health check instead.
        m_session.showDialog(m_session.canLevel() ? session::kDialogLeveling
                                                  : session::kDialogHealth);
    });
    level.tooltip = levelingTitle();
    entries << level;
    MenuEntry optimize
        = MenuEntry::item(QStringLiteral("optimize"), tr("Optimize with AI…"), [this] {
              m_session.showDialog(m_session.canOptimize() ? session::kDialogOptimizer
                                                           : session::kDialogHealth);
          });
    // The title gets the open document, or null when none is open. levelingTitle below follows the
    // same pattern.
    optimize.tooltip = session::optimizerTitle(
        m_session.state().status == session::Status::Open ? m_session.state().doc.get() : nullptr);
    entries << optimize;
    return entries;
}

QString FrameCommands::levelingTitle() const
{
    return session::levelingTitle(
        m_session.state().status == session::Status::Open ? m_session.state().doc.get() : nullptr);
}

QList<MenuEntry> FrameCommands::viewMenu()
{
    QList<MenuEntry> entries;
    // The view's own entries come first. Full screen is always added last, even with no view.
    if (m_view)
        entries = m_view->viewMenuEntries();
    entries << MenuEntry::separator(QStringLiteral("sep-full-screen"));
    const bool fullScreen = m_fullScreen.active();
    MenuEntry full = MenuEntry::check(QStringLiteral("fullScreen"), tr("Full screen"), fullScreen,
                                      [this] { m_fullScreen.toggle(); });
    // Toggling full screen closes the menu instead of leaving it open over the resized window.
    full.closesMenu = true;
    full.shortcut = shortcutText(Command::FullScreen, m_platform);
    full.tooltip = fullScreen ? tr("Leave full screen (Esc)") : tr("Fill the screen with the plan");
    entries << full;
    return entries;
}

} // namespace vs::ui
