#pragma once

#include <QList>
#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;

namespace vs::ui {

enum class Platform { MacOS, Other };

// The platform this build runs on.
Platform currentPlatform();
// "macOS", or the system this build is for ("Windows", "Linux"), as the
// about texts name it.
QString platformLabel(Platform platform);

enum class Command {
    Open,
    Save,
    SaveAs,
    Close,
    Print,
    Undo,
    Redo,
    Find,
    Insert,
    SelectAll,
    Remove,
    Indent,
    Outdent,
    Details,
    FullScreen,
};

// One key combination of a command. `mod` is Command on macOS and Ctrl
// elsewhere; `ctrl` is the Control key itself (only used with Command).
struct KeyCombo
{
    enum class Where { Everywhere, NotMacOS, MacOSOnly };
    int key = 0; // a Qt::Key
    bool mod = false;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    Where where = Where::Everywhere;
};

struct CommandInfo
{
    Command command;
    const char *label; // untranslated; see commandLabel()
    QList<KeyCombo> combos;
};

// The keyboard command table, in the order the shortcut list shows it.
const QList<CommandInfo> &commandTable();
QString commandLabel(Command command);

// The combinations a command has on the platform, in table order.
QList<KeyCombo> combosFor(Command command, Platform platform);
// "⌃⌘F" on macOS, "Ctrl+Shift+S" elsewhere.
QString comboText(const KeyCombo &combo, Platform platform);
// The first combination on the platform as text, or empty.
QString shortcutText(Command command, Platform platform);

// A key press with the modifiers named as the keyboard has them, whatever
// Qt's mapping of Command and Control on macOS. `physical` is the
// layout-independent key ('[', ']', 'A'…'Z') or 0 when unknown.
struct KeyPress
{
    int key = 0;
    bool ctrl = false;
    bool command = false;
    bool alt = false;
    bool shift = false;
    char physical = 0;
};

KeyPress keyPressFrom(const QKeyEvent &event, Platform platform);
// The physical key from a native scan code (Windows, X11) or virtual key (macOS).
char physicalKey(quint32 nativeScanCode, quint32 nativeVirtualKey, Platform platform);

// The first of the six rules that matches, or none.
std::optional<Command> commandForKey(const KeyPress &press);

} // namespace vs::ui
