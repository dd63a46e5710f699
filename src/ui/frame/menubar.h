#pragma once

#include "ui/menuentry.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace vs::ui {

class MenuPopup;

// The application's own menu bar: one button per menu, each opening a
// panel of entries drawn from `Menu` data. Menus are rebuilt from the
// current state on every change; an open menu is redrawn in place.
class MenuBar : public QWidget
{
    Q_OBJECT

public:
    explicit MenuBar(QWidget *parent = nullptr);
    ~MenuBar() override;

    // Answers the menus to show; called on refresh() and each time a menu opens.
    void setSource(std::function<QList<Menu>()> source);
    void refresh();

    int menuCount() const { return m_buttons.size(); }
    QPushButton *button(int index) const { return m_buttons.value(index); }
    // The open menu's index, or -1.
    int openIndex() const { return m_open; }
    MenuPopup *popup() const { return m_popup; }

    // Opens the menu; `focusFirst` moves the focus to its first enabled item.
    void openMenu(int index, bool focusFirst);
    void closeMenu(bool refocusButton);
    // The menu whose label starts with the letter (access keys), or -1.
    int menuForLetter(QChar letter) const;
    void focusFirstButton();
    // Underlines the first letter of each label while Alt is held.
    void setAccessHints(bool on);
    bool accessHints() const { return m_hints; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildButtons();
    void switchTo(int index, bool focusFirst);
    bool buttonKey(int index, QKeyEvent *event);

    std::function<QList<Menu>()> m_source;
    QList<Menu> m_menus;
    QList<QPushButton *> m_buttons;
    QPointer<MenuPopup> m_popup;
    int m_open = -1;
    bool m_filtering = false;
    bool m_hints = false;
};

// The panel of one open menu, laid over the window.
class MenuPopup : public QFrame
{
    Q_OBJECT

public:
    MenuPopup(MenuBar &bar, const Menu &menu, QWidget *parent);

    // The interactive entries in order; disabled ones included.
    const QList<QPushButton *> &items() const { return m_items; }
    QPushButton *item(const QString &id) const;
    void focusFirst();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveFocus(int from, int step);
    void jumpTo(QChar letter);
    int focusedIndex() const;
    void choose(int index);

    MenuBar &m_bar;
    QList<MenuEntry> m_entries; // parallel to m_items
    QList<QPushButton *> m_items;
};

} // namespace vs::ui
