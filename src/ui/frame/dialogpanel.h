#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vs::ui {

// A modal panel over a dimming layer that covers the window. Escape, the
// title row's "Close" button and a press on the dimming layer ask to dismiss
// it; the owner decides what that means (most close it). Focus moves into
// the panel while it is open and back where it was when it closes.
class DialogPanel : public QWidget
{
    Q_OBJECT

public:
    // `title` empty: the content draws its own heading. `width` 0: natural width.
    DialogPanel(QWidget *window, const QString &title, int width = 0);
    ~DialogPanel() override;

    QVBoxLayout *body() const { return m_body; }
    QFrame *panel() const { return m_panel; }
    void setTitle(const QString &title);
    // While false, Escape, presses outside and the close button do nothing.
    void setDismissable(bool dismissable);

    // Shows the panel; focuses the first child whose "autofocus" property is set.
    void open();
    // Hides and deletes the panel; the remembered widget gets the focus back.
    void finish();

    // The panel that holds the widget, or null.
    static DialogPanel *containing(const QWidget *widget);

Q_SIGNALS:
    void dismissRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void requestDismiss();

    QFrame *m_panel;
    QLabel *m_title;
    QPushButton *m_close;
    QVBoxLayout *m_body;
    QPointer<QWidget> m_returnFocus;
    bool m_dismissable = true;
};

} // namespace vs::ui
