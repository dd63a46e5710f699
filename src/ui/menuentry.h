#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace vs::ui {

// One line of a menu, as data: the frame draws it, the part that owns the
// command fills it in. Menus are rebuilt from the current state whenever it
// changes, so labels and enablement are never stale.
struct MenuEntry
{
    enum class Kind { Item, Check, Caption, Note, Separator };
    Kind kind = Kind::Item;
    QString id;
    QString label;
    QString shortcut; // the shortcut text for this platform, or empty
    QString tooltip;
    bool disabled = false;
    bool checked = false;   // check entries
    bool closesMenu = true; // check entries: whether choosing it closes the menu
    std::function<void()> action;

    static MenuEntry item(QString id, QString label, std::function<void()> action)
    {
        MenuEntry entry;
        entry.id = std::move(id);
        entry.label = std::move(label);
        entry.action = std::move(action);
        return entry;
    }
    static MenuEntry check(QString id, QString label, bool checked, std::function<void()> action)
    {
        MenuEntry entry = item(std::move(id), std::move(label), std::move(action));
        entry.kind = Kind::Check;
        entry.checked = checked;
        entry.closesMenu = false;
        return entry;
    }
    static MenuEntry caption(QString id, QString label)
    {
        MenuEntry entry;
        entry.kind = Kind::Caption;
        entry.id = std::move(id);
        entry.label = std::move(label);
        return entry;
    }
    static MenuEntry note(QString id, QString label)
    {
        MenuEntry entry = caption(std::move(id), std::move(label));
        entry.kind = Kind::Note;
        return entry;
    }
    static MenuEntry separator(QString id)
    {
        MenuEntry entry;
        entry.kind = Kind::Separator;
        entry.id = std::move(id);
        return entry;
    }
};

struct Menu
{
    QString id;
    QString label;
    QList<MenuEntry> entries;
    bool changed = false; // the dot after the label
};

} // namespace vs::ui
