/*
 * Holds the keyboard shortcut data and the logic around it: a static table of commands with their
 * labels and key combinations, plus functions that filter those combinations by platform and
 * render them as macOS symbols or in Ctrl+ style. A QKeyEvent is first turned into a KeyPress with
 * the modifiers named by their physical keys, and then into a Command by commandForKey.
 * commandForKey matches presses with its own fixed rules rather than reading the table.
 * Physical-key decoding reads native scan codes or macOS virtual key codes, so bracket shortcuts
 * can match by key position when the layout produces another character.
 */
#include "ui/frame/keys.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <utility>

namespace vs::ui {

namespace {

using Where = KeyCombo::Where;

// A combination with the primary modifier (Command on macOS, Ctrl elsewhere), present on every
// platform.
KeyCombo mod(int key, bool shift = false)
{
    KeyCombo combo;
    combo.key = key;
    combo.mod = true;
    combo.shift = shift;
    return combo;
}

// A combination without the primary modifier; where limits the platforms it exists on.
KeyCombo plain(int key, Where where = Where::Everywhere, bool shift = false)
{
    KeyCombo combo;
    combo.key = key;
    combo.shift = shift;
    combo.where = where;
    return combo;
}

// Alt+Shift with the key, left out on macOS.
KeyCombo altShift(int key)
{
    KeyCombo combo = plain(key, Where::NotMacOS, true);
    combo.alt = true;
    return combo;
}

// Control together with Command, for macOS only.
KeyCombo ctrlCommand(int key)
{
    KeyCombo combo = mod(key);
    combo.ctrl = true;
    combo.where = Where::MacOSOnly;
    return combo;
}

bool existsOn(const KeyCombo &combo, Platform platform)
{
    switch (combo.where) {
    case Where::Everywhere: return true;
    case Where::NotMacOS: return platform != Platform::MacOS;
    case Where::MacOSOnly: return platform == Platform::MacOS;
    }
    return false;
}

QString keyName(int key, Platform platform)
{
    switch (key) {
    case Qt::Key_Right: return QStringLiteral("→");
    case Qt::Key_Left: return QStringLiteral("←");
    case Qt::Key_Insert: return QStringLiteral("Insert");
    case Qt::Key_Delete:
        // Mac keyboards have no forward-delete key of their own.
        return platform == Platform::MacOS ? QStringLiteral("Fn+Delete") : QStringLiteral("Delete");
    default: break;
    }
    // Function keys are numbered from their offset to Key_F1, so Key_F5 gives F5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F") + QString::number(key - Qt::Key_F1 + 1);
    // Any other key prints as its character, e.g. Qt::Key_S becomes S and Qt::Key_BracketRight
    // becomes ].
    return QString(QChar(key)).toUpper();
}

// Letters and brackets by their position on a US keyboard: set-1 scan codes
// on Windows, the same plus 8 as X11 key codes.
char fromScanCode(quint32 code)
{
    // Each row lists its keys in order from the row's first code; e.g. 0x1F falls in the second
    // row at offset 1 and gives S.
    static const char rows[][14] = {"QWERTYUIOP[]", "ASDFGHJKL", "ZXCVBNM"};
    static const quint32 starts[] = {0x10, 0x1E, 0x2C};
    for (int row = 0; row < 3; ++row) {
        const auto length = quint32(qstrlen(rows[row]));
        // The range is half-open: a row covers its start up to start plus its length, excluded.
        if (code >= starts[row] && code < starts[row] + length)
            return rows[row][code - starts[row]];
    }
    // Keys outside the three rows, such as digits, give 0, meaning unknown.
    return 0;
}

// macOS virtual key codes (kVK_ANSI_*).
char fromVirtualKey(quint32 code)
{
    static const std::pair<quint32, char> keys[] = {
        {0x00, 'A'}, {0x01, 'S'}, {0x02, 'D'}, {0x03, 'F'}, {0x04, 'H'}, {0x05, 'G'}, {0x06, 'Z'},
        {0x07, 'X'}, {0x08, 'C'}, {0x09, 'V'}, {0x0B, 'B'}, {0x0C, 'Q'}, {0x0D, 'W'}, {0x0E, 'E'},
        {0x0F, 'R'}, {0x10, 'Y'}, {0x11, 'T'}, {0x1E, ']'}, {0x1F, 'O'}, {0x20, 'U'}, {0x21, '['},
        {0x22, 'I'}, {0x23, 'P'}, {0x25, 'L'}, {0x26, 'J'}, {0x28, 'K'}, {0x2D, 'N'}, {0x2E, 'M'},
    };
    // Linear lookup; codes missing from the table, such as those of digits, give 0.
    for (const auto &[virtualKey, name] : keys) {
        if (virtualKey == code)
            return name;
    }
    return 0;
}

} // namespace

Platform currentPlatform()
{
#ifdef Q_OS_MACOS
    // Decided at compile time, so a build for another system never reports MacOS from here.
    return Platform::MacOS;
#else
    return Platform::Other;
#endif
}

QString platformLabel(Platform platform)
{
    // A MacOS value comes from the argument, while any other value is named after the system the
    // build was compiled for.
    if (platform == Platform::MacOS)
        return QStringLiteral("macOS");
        // The build knows its system; "the web" is for a build that knows none.
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#else
    return QStringLiteral("the web");
#endif
}

const QList<CommandInfo> &commandTable()
{
    // Built once on first use. Labels are only marked for translation here, under the context
    // vs::ui::Keys, and commandLabel translates them with that same context, so both must change
    // together. The first combination on a platform is the one shortcutText shows: Redo shows
    // Ctrl+Y, and FullScreen on macOS shows the Control-Command form because F11 is filtered out
    // there.
    static const QList<CommandInfo> table = {
        {Command::Open, QT_TRANSLATE_NOOP("vs::ui::Keys", "Open a file"), {mod(Qt::Key_O)}},
        {Command::Save, QT_TRANSLATE_NOOP("vs::ui::Keys", "Save"), {mod(Qt::Key_S)}},
        {Command::SaveAs, QT_TRANSLATE_NOOP("vs::ui::Keys", "Save as"), {mod(Qt::Key_S, true)}},
        {Command::Close, QT_TRANSLATE_NOOP("vs::ui::Keys", "Close the schedule"), {mod(Qt::Key_W)}},
        {Command::Print, QT_TRANSLATE_NOOP("vs::ui::Keys", "Print"), {mod(Qt::Key_P)}},
        {Command::Undo, QT_TRANSLATE_NOOP("vs::ui::Keys", "Undo"), {mod(Qt::Key_Z)}},
        {Command::Redo,
         QT_TRANSLATE_NOOP("vs::ui::Keys", "Redo"),
         {mod(Qt::Key_Y), mod(Qt::Key_Z, true)}},
        {Command::Find, QT_TRANSLATE_NOOP("vs::ui::Keys", "Find a task"), {mod(Qt::Key_F)}},
        {Command::Insert,
         QT_TRANSLATE_NOOP("vs::ui::Keys", "Insert a task"),
         {plain(Qt::Key_Insert, Where::NotMacOS)}},
        {Command::SelectAll,
         QT_TRANSLATE_NOOP("vs::ui::Keys", "Select all tasks"),
         {mod(Qt::Key_A)}},
        {Command::Remove,
         QT_TRANSLATE_NOOP("vs::ui::Keys", "Delete the selected tasks"),
         {plain(Qt::Key_Delete)}},
        {Command::Indent,
         QT_TRANSLATE_NOOP("vs::ui::Keys", "Indent"),
         {altShift(Qt::Key_Right), mod(Qt::Key_BracketRight)}},
        {Command::Outdent,
         QT_TRANSLATE_NOOP("vs::ui::Keys", "Outdent"),
         {altShift(Qt::Key_Left), mod(Qt::Key_BracketLeft)}},
        {Command::Details,
         QT_TRANSLATE_NOOP("vs::ui::Keys", "Task details"),
         {plain(Qt::Key_F2, Where::Everywhere, true)}},
        {Command::FullScreen,
         QT_TRANSLATE_NOOP("vs::ui::Keys", "Full screen"),
         {plain(Qt::Key_F11, Where::NotMacOS), ctrlCommand(Qt::Key_F)}},
    };
    return table;
}

QString commandLabel(Command command)
{
    // Linear search; a command missing from the table gives an empty string.
    for (const CommandInfo &info : commandTable()) {
        if (info.command == command)
            return QCoreApplication::translate("vs::ui::Keys", info.label);
    }
    return {};
}

QList<KeyCombo> combosFor(Command command, Platform platform)
{
    QList<KeyCombo> combos;
    // Every table entry for the command is scanned, and each one's combinations are kept in table
    // order.
    for (const CommandInfo &info : commandTable()) {
        if (info.command != command)
            continue;
        for (const KeyCombo &combo : info.combos) {
            if (existsOn(combo, platform))
                combos.append(combo);
        }
    }
    return combos;
}

QString comboText(const KeyCombo &combo, Platform platform)
{
    const QString key = keyName(combo.key, platform);
    // macOS symbols go Control, Option, Shift, Command and then the key with no separators, e.g.
    // the macOS FullScreen combo gives ⌃⌘F.
    if (platform == Platform::MacOS) {
        QString text;
        if (combo.ctrl)
            text += QStringLiteral("⌃");
        if (combo.alt)
            text += QStringLiteral("⌥");
        if (combo.shift)
            text += QStringLiteral("⇧");
        if (combo.mod)
            text += QStringLiteral("⌘");
        return text + key;
    }
    QStringList parts;
    // Off macOS both mod and ctrl print as Ctrl, and a combo with both shows a single Ctrl; e.g.
    // SaveAs gives Ctrl+Shift+S and Indent gives Alt+Shift+→.
    if (combo.mod || combo.ctrl)
        parts << QStringLiteral("Ctrl");
    if (combo.alt)
        parts << QStringLiteral("Alt");
    if (combo.shift)
        parts << QStringLiteral("Shift");
    parts << key;
    return parts.join(u'+');
}

QString shortcutText(Command command, Platform platform)
{
    const QList<KeyCombo> combos = combosFor(command, platform);
    // Empty when the command has no combination on the platform, e.g. Insert on macOS.
    return combos.isEmpty() ? QString() : comboText(combos.front(), platform);
}

char physicalKey(quint32 nativeScanCode, quint32 nativeVirtualKey, Platform platform)
{
    // On macOS the virtual key code is used and the scan code is ignored.
    if (platform == Platform::MacOS)
        return fromVirtualKey(nativeVirtualKey);
#ifdef Q_OS_WIN
    return fromScanCode(nativeScanCode);
#else
    // X11 key codes are the scan code plus 8, so 8 is taken off first; codes under 8 are rejected
    // before the unsigned subtraction could wrap.
    return nativeScanCode >= 8 ? fromScanCode(nativeScanCode - 8) : 0;
#endif
}

KeyPress keyPressFrom(const QKeyEvent &event, Platform platform)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    KeyPress press;
    press.key = event.key();
    // Qt reports Command as Control and Control as Meta on macOS.
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool meta = modifiers.testFlag(Qt::MetaModifier);
    // press.ctrl and press.command name the keys held: on macOS holding Command sets press.command
    // and holding Control sets press.ctrl; elsewhere Control sets press.ctrl and Meta sets
    // press.command.
    press.ctrl = platform == Platform::MacOS ? meta : control;
    press.command = platform == Platform::MacOS ? control : meta;
    press.alt = modifiers.testFlag(Qt::AltModifier);
    press.shift = modifiers.testFlag(Qt::ShiftModifier);
    // Filled from native codes so bracket shortcuts can also match by key position.
    press.physical = physicalKey(event.nativeScanCode(), event.nativeVirtualKey(), platform);
    return press;
}

std::optional<Command> commandForKey(const KeyPress &press)
{
    // Either Control or Command counts as the primary modifier, so Ctrl+S and Command+S both give
    // Save on any platform.
    const bool mod = press.ctrl || press.command;
    const int key = press.key;
    // Matches the Qt key or, when a physical key is given, the key at that position, whatever
    // character the layout produces.
    auto is = [&](int qtKey, char physical = 0) {
        return key == qtKey || (physical != 0 && press.physical == physical);
    };

    // Checked first because Control+Command+F would otherwise satisfy the Find rule below: mod is
    // true and neither Alt nor Shift is held.
    if (press.ctrl && press.command && is(Qt::Key_F) && !press.alt && !press.shift)
        return Command::FullScreen;
    // Shift is allowed here because it picks Redo or SaveAs; Y gives Redo with or without Shift.
    if (mod && !press.alt) {
        if (is(Qt::Key_Z))
            return press.shift ? Command::Redo : Command::Undo;
        if (is(Qt::Key_Y))
            return Command::Redo;
        if (is(Qt::Key_S))
            return press.shift ? Command::SaveAs : Command::Save;
    }
    // These need the primary modifier alone; only the bracket keys fall back to their physical
    // position.
    if (mod && !press.alt && !press.shift) {
        if (is(Qt::Key_F))
            return Command::Find;
        if (is(Qt::Key_P))
            return Command::Print;
        if (is(Qt::Key_O))
            return Command::Open;
        if (is(Qt::Key_W))
            return Command::Close;
        if (is(Qt::Key_A))
            return Command::SelectAll;
        if (is(Qt::Key_BracketRight, ']'))
            return Command::Indent;
        if (is(Qt::Key_BracketLeft, '['))
            return Command::Outdent;
    }
    // Unmodified keys: F11 rejects Shift and F2 requires it, while Insert and Delete give their
    // command with or without Shift.
    if (!mod && !press.alt) {
        if (key == Qt::Key_F11 && !press.shift)
            return Command::FullScreen;
        if (key == Qt::Key_F2 && press.shift)
            return Command::Details;
        if (key == Qt::Key_Insert)
            return Command::Insert;
        if (key == Qt::Key_Delete)
            return Command::Remove;
    }
    // Alt+Shift arrows, which the table lists for non-macOS platforms, are recognised here on any
    // platform.
    if (press.alt && press.shift && !mod) {
        if (key == Qt::Key_Right)
            return Command::Indent;
        if (key == Qt::Key_Left)
            return Command::Outdent;
    }
    return std::nullopt;
}

} // namespace vs::ui
