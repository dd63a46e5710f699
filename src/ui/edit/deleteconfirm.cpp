/*
 * Builds and opens a panel that asks before deleting: the question wraps, Cancel is the default
 * button, and Delete closes the panel and then runs the caller's callback. A dismiss request from
 * the panel ends it the same way as Cancel, so the callback runs only after an explicit click on
 * Delete.
 */
#include "ui/edit/deleteconfirm.h"

#include "ui/frame/dialogpanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vs::ui {

DialogPanel *confirmDelete(QWidget *window,
                           const QString &title,
                           const QString &text,
                           std::function<void()> confirmed)
{
    auto *panel = new DialogPanel(window, title, 480);
    panel->setObjectName(QStringLiteral("vs-dialog-delete"));
    auto *label = new QLabel(text, panel->panel());
    label->setWordWrap(true);
    panel->body()->addWidget(label);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QObject::tr("Cancel"), panel->panel());
    cancel->setObjectName(QStringLiteral("Cancel"));
    auto *confirm = new QPushButton(QObject::tr("Delete"), panel->panel());
    confirm->setObjectName(QStringLiteral("Delete"));
    // A stray Enter keeps the tasks.
    cancel->setDefault(true);
    cancel->setProperty("autofocus", true);
    // With auto-default off, Delete never becomes the Enter button even when it has the focus, so
    // only a click deletes.
    confirm->setAutoDefault(false);
    row->addWidget(cancel);
    row->addWidget(confirm);
    panel->body()->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, panel, &DialogPanel::finish);
    // Dismissing the panel is handled like Cancel: it finishes the panel and the callback is not
    // called.
    QObject::connect(panel, &DialogPanel::dismissRequested, panel, &DialogPanel::finish);
    // The callback is moved into the lambda, so the connection owns it. The panel is finished
    // first, so the callback runs with the question already closed.
    QObject::connect(confirm, &QPushButton::clicked, panel,
                     [panel, confirmed = std::move(confirmed)] {
                         panel->finish();
                         confirmed();
                     });
    panel->open();
    return panel;
}

} // namespace vs::ui
