/*
 * Builds the start page shown while no document is open: a centred column with the title, an
 * open-file button, a privacy note and a list of recent files, plus a status bar with the version
 * and platform. Clicks on the open button and on recent rows start session operations through
 * launch, which ignores their results. The recent list is rebuilt from the session's recentFiles
 * whenever the session emits recentChanged and whenever the show-all toggle flips. m_all chooses
 * between the first kRecentShown entries and all of them.
 */
#include "ui/frame/homescreen.h"

#include "ui/frame/launch.h"
#include "ui/frame/openedwhen.h"

#include "session/documentsession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace vs::ui {

namespace {

// Makes a bold label whose point size is the default times scale, e.g. a 10 pt default with scale
// 1.8 gives 18 pt.
QLabel *heading(const QString &text, qreal scale, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

} // namespace

HomeScreen::HomeScreen(session::DocumentSession &session,
                       session::Clock &clock,
                       Platform platform,
                       QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("vs-home"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(this);
    // The column is capped at 640 pixels and centred further down by stretches weighted 1:4:1, so
    // on wide windows the side stretches take the excess.
    content->setMaximumWidth(640);
    auto *layout = new QVBoxLayout(content);
    // Kept so addWorkspaceSection can insert into this column later.
    m_layout = layout;
    layout->setSpacing(10);

    auto *logoRow = new QHBoxLayout;
    auto *logo = new QLabel(content);
    logo->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(40, 40));
    logoRow->addWidget(logo);
    logoRow->addWidget(heading(tr("Velmora Schedule"), 1.8, content), 1);
    layout->addLayout(logoRow);
    auto *tagline = new QLabel(tr("Open, edit, save and share Microsoft Project files. Free, no "
                                  "account needed until you publish."),
                               content);
    tagline->setWordWrap(true);
    layout->addWidget(tagline);

    layout->addSpacing(12);
    layout->addWidget(heading(tr("Open a project file"), 1.2, content));
    layout->addWidget(new QLabel(
        tr(".mpp and Project XML, Primavera .xer, ProjectLibre, Excel, CSV and more."), content));
    auto *open = new QPushButton(tr("Open a file"), content);
    open->setObjectName(QStringLiteral("vs-open-file"));
    open->setDefault(true);
    // The task from pickAndOpen is handed to launch with this widget as context, and its result is
    // discarded.
    connect(open, &QPushButton::clicked, this, [this] { launch(m_session.pickAndOpen(), this); });
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(open);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(new QLabel(tr("or drop a file anywhere in this window"), content));

    auto *privacyRow = new QHBoxLayout;
    auto *shield = new QLabel(content);
    shield->setPixmap(style()->standardIcon(QStyle::SP_VistaShield).pixmap(16, 16));
    auto *privacy = new QLabel(tr("Project XML opens on this machine. Other formats are converted "
                                  "on Velmora's servers, and the uploaded copy is deleted within "
                                  "24 hours."),
                               content);
    privacy->setWordWrap(true);
    privacyRow->addWidget(shield, 0, Qt::AlignTop);
    privacyRow->addWidget(privacy, 1);
    layout->addLayout(privacyRow);

    // The recent box holds the heading, the rows and the show-all button; rebuildRecent hides it
    // whole when there are no recent files.
    m_recentBox = new QWidget(content);
    m_recentLayout = new QVBoxLayout(m_recentBox);
    m_recentLayout->setContentsMargins(0, 12, 0, 0);
    m_recentLayout->addWidget(heading(tr("Recent"), 1.2, m_recentBox));
    m_showAll = new QPushButton(m_recentBox);
    m_showAll->setObjectName(QStringLiteral("vs-show-all"));
    m_showAll->setFlat(true);
    // Flips between the first kRecentShown files and all of them, and rebuilds the list at once.
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        m_all = !m_all;
        rebuildRecent();
    });
    layout->addWidget(m_recentBox);
    // This trailing stretch must stay the last item of the column, because addWorkspaceSection
    // inserts just before it.
    layout->addStretch(1);

    auto *center = new QHBoxLayout;
    center->addStretch(1);
    center->addWidget(content, 4);
    center->addStretch(1);
    outer->addSpacing(40);
    outer->addLayout(center, 1);

    auto *status = new QStatusBar(this);
    QString version = QCoreApplication::applicationVersion();
    // Falls back to 0.0.0 when the application version was never set, so the status text never
    // shows an empty version.
    if (version.isEmpty())
        version = QStringLiteral("0.0.0");
    auto *statusText = new QLabel(
        tr("Velmora Schedule ") + version + tr(" for ") + platformLabel(platform), status);
    statusText->setObjectName(QStringLiteral("vs-home-status"));
    status->addWidget(statusText);
    outer->addWidget(status);

    // Rows are rebuilt on every recentChanged; the first build below fills the list before the
    // widget shows.
    connect(&m_session, &session::DocumentSession::recentChanged, this, &HomeScreen::rebuildRecent);
    rebuildRecent();
}

void HomeScreen::addWorkspaceSection(QWidget *section)
{
    // Before the closing stretch.
    section->setParent(m_layout->parentWidget());
    // count() - 1 is the index of the closing stretch, so each section lands after the recent box
    // and after any section added earlier.
    m_layout->insertWidget(m_layout->count() - 1, section);
}

void HomeScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window is not leaving the home screen.
    if (m_all && !event->spontaneous()) {
        // Leaving the screen collapses the list back to kRecentShown rows, so it is short the next
        // time the screen shows.
        m_all = false;
        rebuildRecent();
    }
}

QList<QPushButton *> HomeScreen::recentRows() const
{
    return m_rows;
}

void HomeScreen::rebuildRecent()
{
    // Old rows are deleted outright, which also takes them out of m_recentLayout; the heading and
    // m_showAll survive.
    qDeleteAll(m_rows);
    m_rows.clear();
    const QList<host::RecentFile> &recent = m_session.recentFiles();
    m_recentBox->setVisible(!recent.isEmpty());
    const QDateTime now = m_clock.now();
    // E.g. with 8 recent files, 5 rows are built when collapsed and 8 when m_all is set.
    const qsizetype shown = m_all ? recent.size() : qMin<qsizetype>(recent.size(), kRecentShown);
    for (qsizetype i = 0; i < shown; ++i) {
        const host::RecentFile &file = recent[i];
        auto *row = new QPushButton(m_recentBox);
        row->setObjectName(file.path);
        row->setFlat(true);
        row->setToolTip(file.path);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(6, 4, 6, 4);
        auto *icon = new QLabel(row);
        icon->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(16, 16));
        auto *name = new QLabel(file.name, row);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        auto *location = new QLabel(file.location.value_or(QString()), row);
        auto *when = new QLabel(openedWhen(file.openedAt, now, QLocale()), row);
        when->setObjectName(QStringLiteral("vs-opened-when"));
        // The labels ignore the mouse, so a click anywhere on the row reaches the button.
        for (QLabel *part : {icon, name, location, when}) {
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            rowLayout->addWidget(part);
        }
        // Index 3 is between location and when, so the stretch pushes the time to the right edge.
        rowLayout->insertStretch(3, 1);
        // The minimum height comes from the row's layout, so the row is at least as tall as its
        // labels need.
        row->setMinimumHeight(rowLayout->sizeHint().height());
        row->setAccessibleName(file.name);
        // Only the path and name are known for a recent file; the third field is left empty.
        const host::FileHandle handle{file.path, file.name, std::nullopt};
        connect(row, &QPushButton::clicked, this,
                [this, handle] { launch(m_session.openFile(handle), this); });
        m_recentLayout->insertWidget(m_recentLayout->count(), row);
        m_rows.append(row);
    }
    // Moved to the end each time so the toggle stays below the freshly added rows.
    m_recentLayout->removeWidget(m_showAll);
    m_recentLayout->addWidget(m_showAll, 0, Qt::AlignLeft);
    // The toggle shows only when there are more files than the collapsed view holds; with 8 files
    // it reads Show all 8, or Show fewer once expanded.
    m_showAll->setVisible(recent.size() > kRecentShown);
    m_showAll->setText(m_all ? tr("Show fewer") : tr("Show all ") + QString::number(recent.size()));
}

} // namespace vs::ui
