// The keyboard command table: which press means which command, how
// combinations read on each platform, and the recent list's dates.

#include "ui/frame/frametexts.h"
#include "ui/frame/keys.h"
#include "ui/frame/openedwhen.h"
#include "ui/frame/settingsdialog.h"

#include "model/dates.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace vs::ui::test {
namespace {

using namespace Qt::StringLiterals;

// Builds a KeyPress from a key code and a string of held-modifier letters: 'c' sets ctrl, 'm'
// command, 'a' alt and 's' shift. Letter order doesn't matter and other letters are ignored, so
// "cms" and "smc" give the same press. The physical character stays 0 unless a case passes one; 0
// is also what physicalKey returns for keys it doesn't map.
KeyPress press(int key, const char *held = "", char physical = 0)
{
    KeyPress p;
    p.key = key;
    // Wrapping the C string lets contains() test single characters; the default "" yields a press
    // with no modifier set.
    const QByteArray modifiers(held);
    p.ctrl = modifiers.contains('c');
    p.command = modifiers.contains('m');
    p.alt = modifiers.contains('a');
    p.shift = modifiers.contains('s');
    p.physical = physical;
    return p;
}

// commandForKey must return the listed command, or nothing at all when no rule fits the press.
// Extra modifiers usually break a match instead of being ignored: Ctrl+Z is Undo but Ctrl+Alt+Z is
// nothing, and Ctrl+Cmd+F is FullScreen while Ctrl+Cmd+Shift+F is nothing rather than falling back
// to Find.
TEST(Keys, PressesMapToCommandsByTheFirstMatchingRule)
{
    // An empty command means the press must map to no command.
    struct Case
    {
        KeyPress press;
        std::optional<Command> command;
    };
    // Order within the F cases shows the first-match rule: "cm" reaches FullScreen even though "c"
    // or "m" alone each reach Find. Shift is not always fatal: Cmd+Shift+Y is still Redo. When
    // physical is set it decides over key, so a Plus key sitting at the ']' position indents.
    const QList<Case> cases = {
        {press(Qt::Key_F, "cm"), Command::FullScreen},
        {press(Qt::Key_F, "cms"), std::nullopt},
        {press(Qt::Key_F, "c"), Command::Find},
        {press(Qt::Key_F, "m"), Command::Find},
        {press(Qt::Key_Z, "c"), Command::Undo},
        {press(Qt::Key_Z, "cs"), Command::Redo},
        {press(Qt::Key_Z, "ca"), std::nullopt},
        {press(Qt::Key_Y, "m"), Command::Redo},
        {press(Qt::Key_Y, "ms"), Command::Redo},
        {press(Qt::Key_S, "c"), Command::Save},
        {press(Qt::Key_S, "ms"), Command::SaveAs},
        {press(Qt::Key_S, "ca"), std::nullopt},
        {press(Qt::Key_S), std::nullopt},
        {press(Qt::Key_P, "c"), Command::Print},
        {press(Qt::Key_P, "cs"), std::nullopt},
        {press(Qt::Key_O, "c"), Command::Open},
        {press(Qt::Key_W, "c"), Command::Close},
        {press(Qt::Key_A, "c"), Command::SelectAll},
        {press(Qt::Key_A), std::nullopt},
        {press(Qt::Key_BracketRight, "m"), Command::Indent},
        {press(Qt::Key_BracketLeft, "c"), Command::Outdent},
        // A layout where the bracket position types another character.
        {press(Qt::Key_Plus, "c", ']'), Command::Indent},
        {press(Qt::Key_Udiaeresis, "c", '['), Command::Outdent},
        {press(Qt::Key_F11), Command::FullScreen},
        {press(Qt::Key_F11, "s"), std::nullopt},
        {press(Qt::Key_F11, "c"), std::nullopt},
        {press(Qt::Key_F2, "s"), Command::Details},
        {press(Qt::Key_F2), std::nullopt},
        {press(Qt::Key_Insert), Command::Insert},
        {press(Qt::Key_Delete), Command::Remove},
        {press(Qt::Key_Delete, "c"), std::nullopt},
        {press(Qt::Key_Delete, "a"), std::nullopt},
        {press(Qt::Key_Right, "as"), Command::Indent},
        {press(Qt::Key_Left, "as"), Command::Outdent},
        {press(Qt::Key_Left, "a"), std::nullopt},
        {press(Qt::Key_Left, "asc"), std::nullopt},
    };
    for (const Case &c : cases) {
        // Labels every expectation with the key code and the four modifier flags, so a failure in
        // the loop names its case. The physical character is not printed, so the two layout cases
        // show only their key codes.
        SCOPED_TRACE(testing::Message()
                     << "key " << c.press.key << " ctrl " << c.press.ctrl << " cmd "
                     << c.press.command << " alt " << c.press.alt << " shift " << c.press.shift);
        // Comparing optionals means a press that maps to a command where none is expected fails
        // too, not only a wrong command.
        EXPECT_EQ(commandForKey(c.press), c.command);
    }
}

// keyPressFrom reads Qt's modifier flags according to the platform it is given. On macOS
// ControlModifier becomes command and MetaModifier becomes ctrl. On Other, ControlModifier stays
// ctrl.
TEST(Keys, QtModifiersAreReadPerPlatform)
{
    // Qt names Command "Control" on macOS.
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier);
    // With both flags held, both come out set under either mapping. The single-modifier event
    // below is what proves the direction of the swap.
    const KeyPress mac = keyPressFrom(event, Platform::MacOS);
    EXPECT_TRUE(mac.ctrl && mac.command);
    const QKeyEvent commandS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(keyPressFrom(commandS, Platform::MacOS).command);
    EXPECT_FALSE(keyPressFrom(commandS, Platform::MacOS).ctrl);
    EXPECT_TRUE(keyPressFrom(commandS, Platform::Other).ctrl);
}

// physicalKey is given both a scan code and a virtual key, plus the platform. The macOS cases fill
// only the virtual key and the Other cases only the scan code. The Other scan codes depend on the
// operating system the test is built for, so each build has its own rows. An expected 0 means the
// code maps to no character.
TEST(Keys, PhysicalKeys)
{
    struct Case
    {
        quint32 scanCode;
        quint32 virtualKey;
        Platform platform;
        char expected;
    };
    const QList<Case> cases = {
        {0, 0x1E, Platform::MacOS, ']'}, {0, 0x21, Platform::MacOS, '['},
        {0, 0x0E, Platform::MacOS, 'E'}, {0, 0x7A, Platform::MacOS, 0},
#ifdef Q_OS_WIN
        {0x1A, 0, Platform::Other, '['}, {0x12, 0, Platform::Other, 'E'},
#else
        {34, 0, Platform::Other, '['},   {35, 0, Platform::Other, ']'},
        {26, 0, Platform::Other, 'E'},   {58, 0, Platform::Other, 'M'},
        {9, 0, Platform::Other, 0},
#endif
    };
    for (const Case &c : cases) {
        // One of the two codes is zero in every case, so their sum is simply the code under test.
        SCOPED_TRACE(c.scanCode + c.virtualKey);
        EXPECT_EQ(physicalKey(c.scanCode, c.virtualKey, c.platform), c.expected);
    }
}

// shortcutText shows only the first combination of each command. macOS writes modifier glyphs with
// no separator, shift before command and control before command. Other writes names joined by '+'.
// An empty string means the command has no combination on that platform, as Insert on macOS.
// Indent differs by platform: ⌘] on macOS, Alt+Shift+→ first elsewhere.
TEST(Keys, ShortcutTextShowsTheFirstCombinationOfThePlatform)
{
    struct Case
    {
        Command command;
        QString macOS;
        QString other;
    };
    const QList<Case> cases = {
        {Command::Open, u"⌘O"_s, u"Ctrl+O"_s},
        {Command::SaveAs, u"⇧⌘S"_s, u"Ctrl+Shift+S"_s},
        {Command::Redo, u"⌘Y"_s, u"Ctrl+Y"_s},
        {Command::Insert, QString(), u"Insert"_s},
        {Command::Remove, u"Fn+Delete"_s, u"Delete"_s},
        {Command::Indent, u"⌘]"_s, u"Alt+Shift+→"_s},
        {Command::Outdent, u"⌘["_s, u"Alt+Shift+←"_s},
        {Command::Details, u"⇧F2"_s, u"Shift+F2"_s},
        {Command::FullScreen, u"⌃⌘F"_s, u"F11"_s},
    };
    for (const Case &c : cases) {
        // commandLabel gives a readable name for the trace, so a failing row names its command.
        SCOPED_TRACE(commandLabel(c.command).toStdString());
        EXPECT_EQ(shortcutText(c.command, Platform::MacOS), c.macOS);
        EXPECT_EQ(shortcutText(c.command, Platform::Other), c.other);
    }
}

// combosFor returns every combination in order, and its first entry is the one shortcutText shows.
// For example, Redo on Other yields Ctrl+Y and then Ctrl+Shift+Z, and the table above showed only
// Ctrl+Y.
TEST(Keys, AllCombinationsPerPlatform)
{
    auto texts = [](Command command, Platform platform) {
        QStringList out;
        for (const KeyCombo &combo : combosFor(command, platform))
            out << comboText(combo, platform);
        return out;
    };
    EXPECT_EQ(texts(Command::Redo, Platform::Other), (QStringList{u"Ctrl+Y"_s, u"Ctrl+Shift+Z"_s}));
    EXPECT_EQ(texts(Command::Indent, Platform::Other),
              (QStringList{u"Alt+Shift+→"_s, u"Ctrl+]"_s}));
    EXPECT_EQ(texts(Command::FullScreen, Platform::MacOS), QStringList{u"⌃⌘F"_s});
    // No combinations on macOS matches the empty shortcutText for Insert.
    EXPECT_TRUE(texts(Command::Insert, Platform::MacOS).isEmpty());
}

// openedWhen compares calendar days, not elapsed hours. With now at 00:01, a time 23:59 on the day
// before, only two minutes earlier, reads "Yesterday". A time later than now, even on the next
// day, still reads "Opened today". Older days show the month and day in the locale's order, and
// the year is added only when it differs from now's. Unparsable or empty text gives an empty
// string.
TEST(OpenedWhen, ReadsRelativeToToday)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime now(QDate(2026, 12, 15), QTime(0, 1));
    // The opened time reaches openedWhen as UTC ISO text with milliseconds, built here from a
    // local time.
    auto iso = [](QDate day, QTime time) {
        return QDateTime(day, time).toUTC().toString(Qt::ISODateWithMs);
    };
    struct Case
    {
        QString openedAt;
        QLocale locale;
        QString expected;
    };
    const QList<Case> cases = {
        {iso(QDate(2026, 12, 15), QTime(0, 0)), us, u"Opened today"_s},
        {iso(QDate(2026, 12, 16), QTime(9, 0)), us, u"Opened today"_s},
        {iso(QDate(2026, 12, 14), QTime(23, 59)), us, u"Yesterday"_s},
        {iso(QDate(2026, 12, 13), QTime(23, 59)), us, u"Dec 13"_s},
        {iso(QDate(2026, 3, 2), QTime(12, 0)), uk, u"2 Mar"_s},
        {iso(QDate(2025, 3, 2), QTime(12, 0)), us, u"Mar 2, 2025"_s},
        {iso(QDate(2025, 3, 2), QTime(12, 0)), uk, u"2 Mar 2025"_s},
        {u"not a date"_s, us, QString()},
        {QString(), us, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.openedAt.toStdString());
        EXPECT_EQ(openedWhen(c.openedAt, now, c.locale), c.expected);
    }
}

// find returns nothing when no row carries the label, which tells a missing row apart from a row
// with an empty key list. On Other, the four menu keys share one string joined by ", " and do not
// form separate entries.
TEST(ShortcutTable, RowsPerPlatform)
{
    auto find = [](const QList<ShortcutRow> &rows, const QString &label) {
        for (const ShortcutRow &row : rows) {
            if (row.label == label)
                return std::optional<QStringList>(row.keys);
        }
        return std::optional<QStringList>();
    };
    const QList<ShortcutRow> mac = shortcutRows(Platform::MacOS);
    EXPECT_EQ(find(mac, u"Insert a task"_s), std::nullopt);
    EXPECT_EQ(find(mac, u"Move to the menu bar"_s), std::nullopt);
    EXPECT_EQ(find(mac, u"Indent"_s), QStringList{u"⌘]"_s});
    EXPECT_EQ(find(mac, u"Full screen"_s), QStringList{u"⌃⌘F"_s});

    const QList<ShortcutRow> other = shortcutRows(Platform::Other);
    EXPECT_EQ(find(other, u"Insert a task"_s), QStringList{u"Insert"_s});
    EXPECT_EQ(find(other, u"Redo"_s), (QStringList{u"Ctrl+Y"_s, u"Ctrl+Shift+Z"_s}));
    EXPECT_EQ(find(other, u"Open the File, Edit, View or Plan menu"_s),
              QStringList{u"Alt+F, Alt+E, Alt+V, Alt+P"_s});
    EXPECT_EQ(find(other, u"Move to the menu bar"_s), QStringList{u"F10"_s});
    // ASSERT_GE keeps back() from running on an empty list. Both platforms end with the same
    // selection row, whose keys are fixed text and not a formatted combination.
    for (const QList<ShortcutRow> *rows : {&mac, &other}) {
        ASSERT_GE(rows->size(), 4);
        EXPECT_EQ(rows->back().label, u"Add the task below or above to the selection"_s);
        EXPECT_EQ(rows->back().keys, QStringList{u"Shift + ↓ or ↑"_s});
    }
}

// The cases run in priority order, so each one shows which condition wins. Saving beats an error,
// although the tooltip still carries the error text. A failure beats unsaved changes. Unsaved
// changes beat a past save. With none of these, the indicator is Plain. The input fields are, in
// order: saving, error text, unsaved, last save time and shortcut text. The label is shown only
// for Saving, Failed and Changed.
TEST(SaveIndicatorText, FirstConditionThatHolds)
{
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime savedAt(QDate(2026, 12, 15), QTime(14, 5));
    struct Case
    {
        const char *name;
        SaveIndicatorInput input;
        SaveIndicator::Look look;
        QString label;
        bool labelVisible;
        QString tooltip;
    };
    // The leading ". " lets this sentence follow the save hint directly: "Save with ⌘S" plus
    // recovery. With no shortcut text the hint is just "Save".
    const QString recovery = u". A recovery copy is kept beside the file meanwhile."_s;
    const QList<Case> cases = {
        {"saving over a failure",
         {true, u"The file could not be saved. Disk full."_s, true, std::nullopt, u"Ctrl+S"_s},
         SaveIndicator::Look::Saving,
         u"Saving"_s,
         true,
         u"The file could not be saved. Disk full."_s},
        {"failed",
         {false, u"The file could not be saved."_s, true, savedAt, u"Ctrl+S"_s},
         SaveIndicator::Look::Failed,
         u"Not saved"_s,
         true,
         u"The file could not be saved."_s},
        {"unsaved",
         {false, std::nullopt, true, savedAt, u"⌘S"_s},
         SaveIndicator::Look::Changed,
         u"Unsaved changes"_s,
         true,
         u"Save with ⌘S"_s + recovery},
        {"unsaved, no shortcut",
         {false, std::nullopt, true, std::nullopt, QString()},
         SaveIndicator::Look::Changed,
         u"Unsaved changes"_s,
         true,
         u"Save"_s + recovery},
        {"saved",
         {false, std::nullopt, false, savedAt, u"Ctrl+S"_s},
         SaveIndicator::Look::Saved,
         u"Saved"_s,
         false,
         u"Saved at 14:05"_s},
        {"saved at an unreadable time",
         {false, std::nullopt, false, QDateTime(), u"Ctrl+S"_s},
         SaveIndicator::Look::Saved,
         u"Saved"_s,
         false,
         u"Saved"_s},
        {"nothing yet",
         {},
         SaveIndicator::Look::Plain,
         u"No changes"_s,
         false,
         u"Edit a cell, drag a bar, or draw a link between two bars."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The UK locale formats the save time on a 24-hour clock, so 14:05 stays 14:05. An invalid
        // QDateTime drops the time and leaves the tooltip as "Saved".
        const SaveIndicator shown = saveIndicator(c.input, uk);
        EXPECT_EQ(shown.look, c.look);
        EXPECT_EQ(shown.label, c.label);
        EXPECT_EQ(shown.labelVisible, c.labelVisible);
        EXPECT_EQ(shown.tooltip, c.tooltip);
    }
}

// Only lastSavedAt is set, which is enough to reach the Saved case. startsWith accepts whatever
// the US locale appends after the time, but the hour must still be written as 09 and not 9.
TEST(SaveIndicatorText, HoursHaveTwoDigitsInTwelveHourLocales)
{
    SaveIndicatorInput input;
    input.lastSavedAt = QDateTime(QDate(2026, 12, 15), QTime(9, 5));
    const SaveIndicator shown
        = saveIndicator(input, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(shown.tooltip.startsWith(u"Saved at 09:05"_s)) << shown.tooltip.toStdString();
}

// The four day fields of a MovedTask alternate before and after: old start, new start, old finish,
// new finish. For the single task, days 3, 4, 5 and 8 read "Mar 3 to Mar 5, now Mar 4 to Mar 8".
// Dates show month first even with the UK locale. An empty list gives empty text.
TEST(MovedSummaryText, CountsListsTwentyAndSaysHowManyMore)
{
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    const auto day = [](unsigned d) { return model::daysFromCivil(2027, 3, d); };
    EXPECT_TRUE(movedSummary({}, uk).text.isEmpty());

    const std::vector<edit::MovedTask> one{{"7", "Pour", day(3), day(4), day(5), day(8)}};
    const MovedSummary single = movedSummary(one, uk);
    EXPECT_EQ(single.text, u"1 task moved"_s);
    EXPECT_EQ(single.tooltip,
              u"The last edit also moved this task:\nPour: Mar 3 to Mar 5, now Mar 4 to Mar 8"_s);

    std::vector<edit::MovedTask> many;
    // Start and finish fall on the same day before and after, so each side shows one date: "Mar 2,
    // now Mar 9".
    many.push_back({"1", "Sign", day(2), day(9), day(2), day(9)}); // one day each
    // A missing old start reads "no date".
    many.push_back({"2", "New", std::nullopt, day(9), std::nullopt, day(9)});
    // 20 filler tasks bring the total to 22. The tooltip lists only the first 20 (Sign, New and 18
    // fillers), and the last 2 are counted in the closing line.
    for (int i = 0; i < 20; ++i)
        many.push_back({std::to_string(10 + i), "Task", day(1), day(2), day(1), day(2)});
    const MovedSummary summary = movedSummary(many, uk);
    EXPECT_EQ(summary.text, u"22 tasks moved"_s);
    const QStringList lines = summary.tooltip.split(u'\n');
    ASSERT_EQ(lines.size(), 22); // heading, 20 tasks, the rest
    EXPECT_EQ(lines[0], u"The last edit also moved these tasks:"_s);
    EXPECT_EQ(lines[1], u"Sign: Mar 2, now Mar 9"_s);
    EXPECT_EQ(lines[2], u"New: no date, now Mar 9"_s);
    EXPECT_EQ(lines[21], u"and 2 more"_s);
}

} // namespace
} // namespace vs::ui::test
