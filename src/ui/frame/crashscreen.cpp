/*
 * Builds the page that fills the window after a failure: the given title bar on top, then a
 * centred box with a bold heading, a hint to reload, "Copy details" and "Reload" buttons, and the
 * failure details in grey, selectable monospace text. "Copy details" puts a report on the
 * clipboard. The report is headed by the application version and the platform, followed by the
 * error log's report, or by the details passed in when that report is empty. "Reload" only passes
 * its click on as reloadRequested, and focusReload puts the keyboard focus on it.
 */
#include "ui/frame/crashscreen.h"

#include "session/errorlog.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vs::ui {

CrashScreen::CrashScreen(const QString &details,
                         const QString &platform,
                         const session::ErrorLog &errorLog,
                         QWidget *titleBar,
                         QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("vs-crash"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The title bar is moved into this widget, so it is deleted with the screen; it must not be
    // null, because it is used without a check.
    titleBar->setParent(this);
    layout->addWidget(titleBar);

    auto *box = new QWidget;
    box->setMaximumWidth(600);
    auto *boxLayout = new QVBoxLayout(box);
    auto *heading = new QLabel(tr("Velmora Schedule hit an error"), box);
    QFont font = heading->font();
    font.setBold(true);
    // The heading is 1.3 times the default size, so a 10 pt font becomes 13 pt.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    heading->setWordWrap(true);
    boxLayout->addWidget(heading);
    auto *text = new QLabel(tr("Reloading usually fixes it. Opening your file again offers any "
                               "recovery copy saved while you worked."),
                            box);
    text->setWordWrap(true);
    boxLayout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    auto *copy = new QPushButton(tr("Copy details"), box);
    copy->setObjectName(QStringLiteral("vs-copy-details"));
    // Without this, "Copy details" would become the default button while it has focus and take
    // Enter from "Reload".
    copy->setAutoDefault(false);
    auto *reload = new QPushButton(tr("Reload"), box);
    reload->setObjectName(QStringLiteral("vs-reload"));
    reload->setDefault(true);
    m_reload = reload;
    buttons->addWidget(copy);
    buttons->addWidget(reload);
    buttons->addStretch(1);
    boxLayout->addLayout(buttons);
    auto *detailLabel = new QLabel(details, box);
    detailLabel->setObjectName(QStringLiteral("vs-crash-details"));
    detailLabel->setWordWrap(true);
    detailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailLabel->setStyleSheet(QStringLiteral("font-family: monospace; color: #6b7280"));
    boxLayout->addWidget(detailLabel);

    // The notice in the middle of the page.
    auto *page = new QWidget(this);
    auto *pageLayout = new QVBoxLayout(page);
    // The stretches of 1 above and 2 below put the box a third of the way down the page: 300 px of
    // spare height gives 100 above and 200 below.
    pageLayout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(box);
    row->addStretch(1);
    pageLayout->addLayout(row);
    pageLayout->addStretch(2);
    layout->addWidget(page, 1);

    // The error log is captured by reference and read when the button is clicked, so the report
    // includes entries logged after this screen was built; the log must outlive this screen.
    connect(copy, &QPushButton::clicked, this, [copy, details, platform, &errorLog] {
        QString version = QCoreApplication::applicationVersion();
        // This fallback keeps the report's heading readable when the application sets no version.
        if (version.isEmpty())
            version = QStringLiteral("0.0.0");
        const QString report = errorLog.report();
        const QString clip = tr("Velmora Schedule ") + version + tr(" on ") + platform
                             + QStringLiteral("\n\n") + (report.isEmpty() ? details : report);
        // With no clipboard nothing is copied, and the button keeps its label instead of saying
        // "Copied".
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(clip);
            copy->setText(tr("Copied"));
        }
    });
    // A click is passed on as reloadRequested; reloading is left to whoever listens.
    connect(reload, &QPushButton::clicked, this, &CrashScreen::reloadRequested);
}

void CrashScreen::focusReload()
{
    m_reload->setFocus(Qt::OtherFocusReason);
}

} // namespace vs::ui
