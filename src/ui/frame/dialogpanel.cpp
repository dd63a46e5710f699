/*
 * Covers the whole window with a layer that dims it and holds a framed panel. The panel has a
 * title row (a bold title and a flat "×" button) and a body layout for the owner's content. An
 * event filter on the window keeps the layer the window's size and the panel in place. The layer
 * takes every key and mouse press, so nothing reaches the window behind it. Escape, "×" and a
 * press outside the panel all go through requestDismiss, which sends dismissRequested only while
 * the panel is dismissable. open remembers which widget had the focus and focuses the panel.
 * finish gives the focus back to that widget and deletes the panel later.
 */
#include "ui/frame/dialogpanel.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vs::ui {

DialogPanel::DialogPanel(QWidget *window, const QString &title, int width)
    : QWidget(window)
    , m_panel(new QFrame(this))
    , m_title(new QLabel(title, m_panel))
    , m_close(new QPushButton(tr("Close"), m_panel))
    , m_body(new QVBoxLayout)
{
    setObjectName(QStringLiteral("vs-dialog-layer"));
    m_panel->setObjectName(QStringLiteral("vs-dialog"));
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setAutoFillBackground(true);
    m_panel->setFocusPolicy(Qt::StrongFocus);
    // A width of zero or less leaves the panel at its natural width.
    if (width > 0)
        m_panel->setFixedWidth(width);
    QFont font = m_title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    m_title->setFont(font);
    m_title->setWordWrap(true);
    m_close->setObjectName(QStringLiteral("vs-dialog-close"));
    m_close->setFlat(true);
    m_close->setAutoDefault(false);
    m_close->setText(QStringLiteral("×"));
    m_close->setToolTip(tr("Close"));
    m_close->setAccessibleName(tr("Close"));
    connect(m_close, &QPushButton::clicked, this, &DialogPanel::requestDismiss);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_close, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addLayout(titleRow);
    layout->addLayout(m_body);
    // The title row's widgets are hidden when the title is empty.
    setTitle(title);

    setGeometry(window->rect());
    // The filter follows the window's resizes and returns false, so the window still gets them.
    window->installEventFilter(this);
    // The layer stays hidden until open is called, even though it already covers the window.
    hide();
}

DialogPanel::~DialogPanel() = default;

void DialogPanel::setTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    // The "×" button shows only when there is a title row to hold it and the panel can be
    // dismissed.
    m_close->setVisible(!title.isEmpty() && m_dismissable);
}

void DialogPanel::setDismissable(bool dismissable)
{
    m_dismissable = dismissable;
    m_close->setVisible(!m_title->text().isEmpty() && dismissable);
}

void DialogPanel::open()
{
    // The focus is recorded before show() and raise(), so this is the focus from before the panel
    // opened; the QPointer turns null if that widget is deleted meanwhile.
    m_returnFocus = QApplication::focusWidget();
    setGeometry(parentWidget()->rect());
    m_panel->adjustSize();
    // The panel is centred across the window and starts a third of the way down the spare height,
    // but never less than 24 px from the top: an 800×600 window and a 480×300 panel give x 160, y
    // 100.
    m_panel->move((width() - m_panel->width()) / 2, qMax(24, (height() - m_panel->height()) / 3));
    show();
    raise();
    // The first enabled child with "autofocus" set gets the focus, so a disabled main button is
    // passed over.
    const QList<QWidget *> children = m_panel->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (child->property("autofocus").toBool() && child->isEnabled()) {
            child->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // The frame's StrongFocus policy lets it hold the focus when no child claims it.
    m_panel->setFocus(Qt::OtherFocusReason);
}

void DialogPanel::finish()
{
    hide();
    if (m_returnFocus)
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    // The deletion is deferred because finish can run inside a click on one of the panel's own
    // buttons.
    deleteLater();
}

DialogPanel *DialogPanel::containing(const QWidget *widget)
{
    // The walk stops at the first DialogPanel found: a hidden panel gives null rather than letting
    // the search go further out.
    for (const QWidget *each = widget; each; each = each->parentWidget()) {
        if (auto *panel = qobject_cast<DialogPanel *>(const_cast<QWidget *>(each)))
            return panel->isVisible() ? panel : nullptr;
    }
    return nullptr;
}

void DialogPanel::requestDismiss()
{
    if (m_dismissable)
        Q_EMIT dismissRequested();
}

void DialogPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        requestDismiss();
        event->accept();
        return;
    }
    // Nothing typed in a dialog reaches the window's commands.
    event->accept();
}

void DialogPanel::mousePressEvent(QMouseEvent *event)
{
    // The press position is in the layer's coordinates, which are the panel's parent coordinates,
    // so only a press outside the frame asks to dismiss.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        requestDismiss();
    event->accept();
}

bool DialogPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        m_panel->move((width() - m_panel->width()) / 2,
                      qMax(24, (height() - m_panel->height()) / 3));
    }
    return false;
}

void DialogPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The fill is black at an alpha of 90 out of 255, which dims the window without hiding it.
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

} // namespace vs::ui
