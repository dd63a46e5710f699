/*
 * Implements a menu bar made of flat buttons and drop-down popups, built from a callback that
 * returns the current list of menus. MenuBar keeps the menus, one button per menu, the index of
 * the open menu (-1 when none) and the open MenuPopup; opening a menu replaces the popup with a
 * new frame placed under its button inside the top-level window. While a menu is open the bar
 * filters every application event, so a click outside closes it. Key handling is split: MenuBar
 * filters keys on its buttons, and MenuPopup filters keys on its items and calls back into the bar
 * to close or switch menus.
 */
#include "ui/frame/menubar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vs::ui {

namespace {

// With hints on, a combining low line after the first character underlines the access letter; a
// changed menu gets a trailing bullet.
QString buttonText(const Menu &menu, bool hints)
{
    QString text = menu.label;
    // A combining low line under the access letter; an "&" would make Qt
    // click the button itself on Alt+letter.
    if (hints && !text.isEmpty())
        text.insert(1, QChar(0x0332));
    return menu.changed ? text + QStringLiteral(" •") : text;
}

// Wraps any index, negatives included, into 0..count-1: wrap(-1, 4) is 3 and wrap(4, 4) is 0. A
// count of 0 gives -1 for callers to test.
int wrap(int index, int count)
{
    return count == 0 ? -1 : (index % count + count) % count;
}

} // namespace

MenuBar::MenuBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("vs-menubar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
}

MenuBar::~MenuBar()
{
    // Removes the application-wide filter that openMenu installs, if a menu is still open.
    if (m_filtering)
        qApp->removeEventFilter(this);
}

void MenuBar::setSource(std::function<QList<Menu>()> source)
{
    m_source = std::move(source);
    refresh();
}

void MenuBar::refresh()
{
    // Without a source the bar has no menus, and so no buttons.
    m_menus = m_source ? m_source() : QList<Menu>();
    rebuildButtons();
    if (m_open < 0)
        return;
    // The open menu no longer exists, e.g. because the list shrank, so it is closed.
    if (m_open >= m_menus.size()) {
        closeMenu(false);
        return;
    }
    // Redraw the open menu where it is, keeping the focused entry.
    QString focusedId;
    // The focused item's id is read before openMenu, which replaces the popup and its items.
    if (m_popup && m_popup->isAncestorOf(QApplication::focusWidget()))
        focusedId = QApplication::focusWidget()->objectName();
    const int index = m_open;
    // m_open is still set, so openMenu keeps the menus just fetched instead of calling the source
    // again.
    openMenu(index, false);
    if (!focusedId.isEmpty() && m_popup) {
        if (QPushButton *item = m_popup->item(focusedId); item && item->isEnabled())
            item->setFocus(Qt::OtherFocusReason);
        else
            m_popup->focusFirst();
    }
}

void MenuBar::rebuildButtons()
{
    // Buttons are kept when the ids match in order, so a refresh that only changes labels keeps
    // focus and the event filters on the existing buttons.
    bool same = m_buttons.size() == m_menus.size();
    for (int i = 0; same && i < m_menus.size(); ++i)
        same = m_buttons[i]->objectName() == m_menus[i].id;
    if (!same) {
        qDeleteAll(m_buttons);
        m_buttons.clear();
        for (int i = 0; i < m_menus.size(); ++i) {
            auto *button = new QPushButton(this);
            button->setObjectName(m_menus[i].id);
            button->setFlat(true);
            button->setAutoDefault(false);
            button->setFocusPolicy(Qt::StrongFocus);
            button->installEventFilter(this);
            // The captured index stays right because the buttons are recreated whenever the number
            // or order of ids changes. Clicking the open menu's button closes it.
            connect(button, &QPushButton::clicked, this, [this, i] {
                if (m_open == i)
                    closeMenu(false);
                else
                    openMenu(i, false);
            });
            layout()->addWidget(button);
            m_buttons.append(button);
        }
    }
    // Texts are set on every call, so access hints and changed marks follow the latest menus.
    for (int i = 0; i < m_menus.size(); ++i) {
        m_buttons[i]->setText(buttonText(m_menus[i], m_hints));
        m_buttons[i]->setAccessibleName(m_menus[i].label);
    }
}

void MenuBar::openMenu(int index, bool focusFirst)
{
    if (index < 0 || index >= m_buttons.size())
        return;
    // The source is called only when opening from the closed state; switching between menus reuses
    // the same snapshot.
    if (m_source && m_open < 0)
        m_menus = m_source();
    if (m_popup) {
        m_popup->hide();
        // deleteLater rather than delete, because openMenu can run from inside the old popup's own
        // key handling when it switches menus.
        m_popup->deleteLater();
    }
    QWidget *host = window();
    m_open = index;
    // The popup is a child of the top-level window, not a separate window, so it is placed with
    // mapTo and raised above its siblings.
    m_popup = new MenuPopup(*this, m_menus[index], host);
    QPushButton *button = m_buttons[index];
    m_popup->adjustSize();
    // Its top-left corner goes at the button's bottom-left corner, in window coordinates.
    m_popup->move(button->mapTo(host, QPoint(0, button->height())));
    m_popup->show();
    m_popup->raise();
    // The m_filtering flag keeps the filter installed once, however often menus are switched.
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    if (focusFirst)
        m_popup->focusFirst();
}

void MenuBar::closeMenu(bool refocusButton)
{
    // The old index is kept so the closed menu's button can get focus back; the check below also
    // covers the case where no menu was open.
    const int index = m_open;
    m_open = -1;
    if (m_popup) {
        m_popup->hide();
        m_popup->deleteLater();
        m_popup = nullptr;
    }
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    if (refocusButton && index >= 0 && index < m_buttons.size())
        m_buttons[index]->setFocus(Qt::OtherFocusReason);
}

void MenuBar::switchTo(int index, bool focusFirst)
{
    // Wraps, so one past the last button goes to the first; with no buttons it does nothing.
    index = wrap(index, m_buttons.size());
    if (index < 0)
        return;
    // When the popup will take focus the button is left alone; otherwise focus goes to the button
    // so arrow keys keep working on the bar.
    if (!focusFirst)
        m_buttons[index]->setFocus(Qt::OtherFocusReason);
    openMenu(index, focusFirst);
}

int MenuBar::menuForLetter(QChar letter) const
{
    // Compares case-folded first letters and returns the first match, or -1; a later menu with the
    // same initial is never found here.
    for (int i = 0; i < m_menus.size(); ++i) {
        if (!m_menus[i].label.isEmpty()
            && m_menus[i].label.front().toCaseFolded() == letter.toCaseFolded())
            return i;
    }
    return -1;
}

void MenuBar::focusFirstButton()
{
    if (!m_buttons.isEmpty())
        m_buttons.front()->setFocus(Qt::ShortcutFocusReason);
}

void MenuBar::setAccessHints(bool on)
{
    // Skipping an unchanged value avoids a rebuild pass.
    if (m_hints == on)
        return;
    m_hints = on;
    rebuildButtons();
}

bool MenuBar::buttonKey(int index, QKeyEvent *event)
{
    // Keys with Ctrl, Alt or Meta are left to other handlers; Shift alone is handled like no
    // modifier.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int count = m_buttons.size();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Focus moves along the bar with wrap, and a menu opens on the new button only if one was
        // already open.
        const int next = wrap(index + (event->key() == Qt::Key_Left ? -1 : 1), count);
        m_buttons[next]->setFocus(Qt::OtherFocusReason);
        if (m_open >= 0)
            openMenu(next, false);
        return true;
    }
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // On the open menu's button, focus goes into the popup; on any other button, that menu
        // opens with its first item focused.
        if (m_open == index && m_popup)
            m_popup->focusFirst();
        else
            openMenu(index, true);
        return true;
    case Qt::Key_Escape:
        // Not consumed when nothing is open, so Escape still reaches other handlers.
        if (m_open < 0)
            return false;
        closeMenu(true);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab closes the open menu but returns false so the normal focus move still happens.
        if (m_open >= 0)
            closeMenu(false);
        return false;
    default: return false;
    }
}

bool MenuBar::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the buttons' own events and, while a menu is open, every application event;
    // indexOf tells the two apart.
    const int index = m_buttons.indexOf(qobject_cast<QPushButton *>(watched));
    if (index >= 0) {
        if (event->type() == QEvent::KeyPress)
            return buttonKey(index, static_cast<QKeyEvent *>(event));
        // Sliding along the bar while a menu is open follows the pointer.
        if (event->type() == QEvent::Enter && m_open >= 0 && m_open != index)
            openMenu(index, false);
        return false;
    }
    // A press inside the popup or the bar is left alone; a click on the bar reaches the button's
    // clicked handler, which toggles the menu.
    if (event->type() == QEvent::MouseButtonPress && m_open >= 0 && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const bool inside = (m_popup && (m_popup == widget || m_popup->isAncestorOf(widget)))
                            || isAncestorOf(widget);
        if (!inside)
            closeMenu(false);
    }
    // Never consumed, so the click that closed the menu still reaches its target.
    return false;
}

MenuPopup::MenuPopup(MenuBar &bar, const Menu &menu, QWidget *parent)
    : QFrame(parent)
    , m_bar(bar)
{
    setObjectName(QStringLiteral("vs-menu-") + menu.id);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    // Only Item and Check entries become buttons; separators and labels are not stored, so m_items
    // and m_entries share indexes that skip them.
    for (const MenuEntry &entry : menu.entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::Separator: {
            auto *line = new QFrame(this);
            line->setObjectName(entry.id);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            layout->addWidget(line);
            break;
        }
        case MenuEntry::Kind::Caption:
        case MenuEntry::Kind::Note: {
            auto *label = new QLabel(entry.label, this);
            label->setObjectName(entry.id);
            label->setWordWrap(entry.kind == MenuEntry::Kind::Note);
            if (entry.kind == MenuEntry::Kind::Caption) {
                QFont font = label->font();
                font.setBold(true);
                label->setFont(font);
            }
            layout->addWidget(label);
            break;
        }
        case MenuEntry::Kind::Item:
        case MenuEntry::Kind::Check: {
            auto *item = new QPushButton(this);
            item->setObjectName(entry.id);
            item->setFlat(true);
            item->setAutoDefault(false);
            item->setFocusPolicy(Qt::StrongFocus);
            item->setEnabled(!entry.disabled);
            item->setToolTip(entry.tooltip);
            item->setAccessibleName(entry.label);
            auto *row = new QHBoxLayout(item);
            row->setContentsMargins(6, 2, 6, 2);
            // A checked entry shows a tick; the fixed width keeps labels aligned whether or not a
            // tick is drawn.
            auto *tick = new QLabel(entry.checked ? QStringLiteral("✓") : QString(), item);
            tick->setFixedWidth(16);
            auto *label = new QLabel(entry.label, item);
            auto *shortcut = new QLabel(entry.shortcut, item);
            shortcut->setObjectName(QStringLiteral("shortcut"));
            // Labels ignore the mouse so clicks reach the item button.
            for (QLabel *part : {tick, label, shortcut})
                part->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(tick);
            row->addWidget(label);
            row->addStretch(1);
            row->addSpacing(24);
            row->addWidget(shortcut);
            // Minimum sizes come from the row layout so the labels inside the button are not
            // clipped.
            item->setMinimumHeight(row->sizeHint().height());
            item->setMinimumWidth(row->sizeHint().width());
            item->installEventFilter(this);
            const int index = m_items.size();
            // index is the position in m_items, the same as in m_entries.
            connect(item, &QPushButton::clicked, this, [this, index] { choose(index); });
            layout->addWidget(item);
            m_items.append(item);
            m_entries.append(entry);
            break;
        }
        }
    }
}

QPushButton *MenuPopup::item(const QString &id) const
{
    for (QPushButton *item : m_items) {
        // Linear search by entry id; nullptr when no item has it.
        if (item->objectName() == id)
            return item;
    }
    return nullptr;
}

void MenuPopup::focusFirst()
{
    // Starting from -1 makes index 0 the first one tried.
    moveFocus(-1, 1);
}

int MenuPopup::focusedIndex() const
{
    return m_items.indexOf(qobject_cast<QPushButton *>(QApplication::focusWidget()));
}

void MenuPopup::moveFocus(int from, int step)
{
    const int count = m_items.size();
    // Tries up to count positions in the step direction with wraparound and stops at the first
    // enabled item; if none is enabled focus stays put. E.g. with 3 items, Down from index 2 tries
    // index 0 first.
    for (int n = 1; n <= count; ++n) {
        const int index = wrap(from + step * n, count);
        if (m_items[index]->isEnabled()) {
            m_items[index]->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void MenuPopup::jumpTo(QChar letter)
{
    const int count = m_items.size();
    // -1 when no item has focus, so the search starts at index 0; otherwise it starts after the
    // focused item, so repeating a letter cycles through the items with that initial.
    const int from = focusedIndex();
    for (int n = 1; n <= count; ++n) {
        const int index = wrap(from + n, count);
        const QString &label = m_entries[index].label;
        if (m_items[index]->isEnabled() && !label.isEmpty()
            && label.front().toCaseFolded() == letter.toCaseFolded()) {
            m_items[index]->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void MenuPopup::choose(int index)
{
    // Disabled entries are ignored, whether chosen by click or by key.
    if (index < 0 || index >= m_entries.size() || m_entries[index].disabled)
        return;
    // Copied: closing the menu deletes this popup and its entries.
    const MenuEntry entry = m_entries[index];
    // Plain items close the menu; a check entry leaves it open for further toggling unless
    // closesMenu is set. The action runs after closing.
    if (entry.kind == MenuEntry::Kind::Item || entry.closesMenu)
        m_bar.closeMenu(true);
    if (entry.action)
        entry.action();
}

bool MenuPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const int index = m_items.indexOf(qobject_cast<QPushButton *>(watched));
    // Modified keys pass through to other handlers while a menu is open.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int count = m_items.size();
    switch (key->key()) {
    // Escape and Tab both close the menu and give focus back to its button.
    case Qt::Key_Escape: m_bar.closeMenu(true); return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: m_bar.closeMenu(true); return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Moves to the neighbouring menu with wrap and focuses its first item, e.g. Right on the
        // last menu opens the first.
        const int next
            = wrap(m_bar.openIndex() + (key->key() == Qt::Key_Left ? -1 : 1), m_bar.menuCount());
        m_bar.button(next)->setFocus(Qt::OtherFocusReason);
        m_bar.openMenu(next, true);
        return true;
    }
    case Qt::Key_Up: moveFocus(index, -1); return true;
    case Qt::Key_Down: moveFocus(index, 1); return true;
    case Qt::Key_Home: moveFocus(-1, 1); return true;
    // Starting from count with step -1 tries the last item first.
    case Qt::Key_End: moveFocus(count, -1); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: choose(index); return true;
    default: break;
    }
    const QString text = key->text();
    // Any other single printable character jumps to the next enabled item with that initial and is
    // consumed.
    if (text.size() == 1 && text.front().isPrint() && !text.front().isSpace()) {
        jumpTo(text.front());
        return true;
    }
    return false;
}

} // namespace vs::ui
