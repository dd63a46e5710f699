/*
 * Builds the "Settings and about" panel: a version line, the autosave switch, the Velmora server
 * address, the privacy-question state and a platform-dependent shortcut table. SettingsContent
 * lays out every section in its constructor, then starts two coroutines that fill the server field
 * and the privacy row once the host preferences arrive. Each coroutine holds a QPointer to the
 * widget and returns early if the widget was destroyed while it waited. Edits go back through
 * DocumentSession or HostAdapter, and the checkbox follows the session's state, so a store that
 * fails is undone on screen. openSettingsDialog wraps the content in a scrolling DialogPanel.
 */
#include "ui/frame/settingsdialog.h"

#include "ui/frame/dialogpanel.h"

#include "cloud/origins.h"
#include "host/hostadapter.h"
#include "session/documentsession.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vs::ui {

namespace {

QLabel *sectionHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(0, 8, 0, 2);
    return label;
}

// Uses the same context as the class's own tr, so the free helpers and the class members share one
// set of translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("vs::ui::SettingsContent", text);
}

QString versionText(Platform platform)
{
    QString version = QCoreApplication::applicationVersion();
    // An empty application version falls back to "0.0.0", so the line still reads "0.0.0 for "
    // followed by the platform label.
    if (version.isEmpty())
        version = QStringLiteral("0.0.0");
    return version + tr(" for ") + platformLabel(platform);
}

} // namespace

// Builds one row for each command that has at least one key combo on this platform, skipping
// commands with none. Rows for menu access follow, then rows for grid movement, which are the same
// on every platform.
QList<ShortcutRow> shortcutRows(Platform platform)
{
    QList<ShortcutRow> rows;
    for (const CommandInfo &info : commandTable()) {
        QStringList keys;
        for (const KeyCombo &combo : combosFor(info.command, platform))
            keys << comboText(combo, platform);
        if (!keys.isEmpty())
            rows.append({commandLabel(info.command), keys});
    }
    // Access keys and F10 for the menu bar are listed only when the platform is not macOS.
    if (platform != Platform::MacOS) {
        rows.append({tr("Open the File, Edit, View or Plan menu"),
                     {QStringLiteral("Alt+F, Alt+E, Alt+V, Alt+P")}});
        rows.append({tr("Move to the menu bar"), {QStringLiteral("F10")}});
    }
    rows.append({tr("Down one task, same column"), {tr("Enter")}});
    rows.append({tr("Up one task, same column"), {tr("Shift + Enter")}});
    rows.append({tr("Down or up a column"), {tr("↓ or ↑")}});
    rows.append({tr("Add the task below or above to the selection"), {tr("Shift + ↓ or ↑")}});
    return rows;
}

SettingsContent::SettingsContent(session::DocumentSession &session,
                                 host::HostAdapter &host,
                                 Platform platform,
                                 QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_host(host)
    , m_autosave(new QCheckBox(tr("Save Project XML files automatically"), this))
    , m_server(new QLineEdit(this))
    , m_serverNote(new QLabel(this))
    , m_privacy(new QWidget(this))
{
    setObjectName(QStringLiteral("vs-settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    layout->addWidget(sectionHeading(tr("About"), this));
    auto *versionRow = new QHBoxLayout;
    versionRow->addWidget(new QLabel(tr("Version"), this));
    versionRow->addStretch(1);
    auto *version = new QLabel(versionText(platform), this);
    version->setObjectName(QStringLiteral("vs-version"));
    versionRow->addWidget(version);
    layout->addLayout(versionRow);

    layout->addWidget(sectionHeading(tr("Saving"), this));
    m_autosave->setObjectName(QStringLiteral("vs-autosave"));
    m_autosave->setChecked(session.autosave());
    // A store is started only when the box differs from the session, and the task is discarded
    // through an empty callback tied to this widget.
    connect(m_autosave, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_session.autosave())
            QCoro::connect(m_session.setAutosave(on), this, [] {});
    });
    // A failed store puts the old value back in the session; follow it.
    connect(&session, &session::DocumentSession::stateChanged, this, [this] {
        // The blocker stops this programmatic change from emitting toggled, which would otherwise
        // send the value straight back to the session.
        const QSignalBlocker block(m_autosave);
        m_autosave->setChecked(m_session.autosave());
    });
    layout->addWidget(m_autosave);
    auto *note = new QLabel(tr("A few seconds after each change, the file is saved where it is. "
                               "Other files, and projects opened from Velmora, keep a recovery "
                               "copy until you save or update them."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);

    layout->addWidget(sectionHeading(tr("Velmora server"), this));
    auto *serverRow = new QHBoxLayout;
    m_server->setObjectName(QStringLiteral("vs-velmora-server"));
    // The placeholder shows the build's own API origin, which is what an empty field stands for.
    m_server->setPlaceholderText(cloud::buildOrigins().api);
    serverRow->addWidget(m_server, 1);
    auto *serverDefault = new QPushButton(tr("Default"), this);
    serverDefault->setObjectName(QStringLiteral("vs-velmora-server-default"));
    serverDefault->setAutoDefault(false);
    serverRow->addWidget(serverDefault);
    layout->addLayout(serverRow);
    m_serverNote->setObjectName(QStringLiteral("vs-velmora-server-note"));
    m_serverNote->setWordWrap(true);
    layout->addWidget(m_serverNote);
    // The text is trimmed first, so a field holding only spaces stores an empty address.
    connect(m_server, &QLineEdit::editingFinished, this,
            [this] { QCoro::connect(storeServer(m_server->text().trimmed()), this, [] {}); });
    // Default empties the field and stores an empty address in one step.
    connect(serverDefault, &QPushButton::clicked, this, [this] {
        m_server->clear();
        QCoro::connect(storeServer(QString()), this, [] {});
    });

    layout->addWidget(sectionHeading(tr("Privacy"), this));
    m_privacy->setObjectName(QStringLiteral("vs-privacy"));
    // The row starts out empty; showPrivacy fills it once the preference has been read.
    new QHBoxLayout(m_privacy);
    m_privacy->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_privacy);

    layout->addWidget(sectionHeading(tr("Keyboard shortcuts"), this));
    auto *table = new QWidget(this);
    table->setObjectName(QStringLiteral("vs-shortcuts"));
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    const QList<ShortcutRow> rows = shortcutRows(platform);
    // Each row has its label on the left and its key caps joined with " or " on the right.
    for (int row = 0; row < rows.size(); ++row) {
        grid->addWidget(new QLabel(rows[row].label, table), row, 0);
        auto *keys = new QLabel(rows[row].keys.join(tr(" or ")), table);
        keys->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(keys, row, 1);
    }
    layout->addWidget(table);
    auto *shortcutNote = new QLabel(tr("Enter moves in every cell. The arrows move too, except in "
                                       "a date cell, where they step the date, and a resource "
                                       "cell, where Down opens the list."),
                                    this);
    shortcutNote->setWordWrap(true);
    layout->addWidget(shortcutNote);

    // Both reads start only after every widget they write into exists.
    QCoro::connect(readServer(), this, [] {});
    QCoro::connect(readPrivacy(), this, [] {});
}

QCoro::Task<> SettingsContent::readServer()
{
    QPointer<SettingsContent> self(this);
    const auto value = co_await m_host.prefGet(cloud::kPrefVelmoraServer);
    if (!self)
        co_return;
    // A failed read and an absent value both give an empty address.
    const QString address = value.ok() ? value.value().value_or(QString()) : QString();
    m_storedServer = address;
    m_server->setText(address);
    showServer(address);
}

QCoro::Task<> SettingsContent::storeServer(QString address)
{
    QPointer<SettingsContent> self(this);
    // A non-empty address that originsOfServer rejects is not stored: only the note changes, and
    // m_storedServer keeps its old value.
    if (!address.isEmpty() && !cloud::originsOfServer(address)) {
        m_serverNote->setText(tr("That is not a web address. Give one that starts with https:// "
                                 "or http://."));
        co_return;
    }
    const auto stored = co_await m_host.prefSet(cloud::kPrefVelmoraServer, address);
    if (!self)
        co_return;
    if (!stored.ok()) {
        m_serverNote->setText(stored.error());
        co_return;
    }
    // The comparison is between the origins both addresses resolve to, not their text, so two
    // spellings that resolve alike do not count as a change.
    const bool changed = cloud::configuredOrigins(address, std::nullopt)
                         != cloud::configuredOrigins(m_storedServer, std::nullopt);
    m_storedServer = address;
    showServer(address);
    // serverChanged is emitted only after a store that succeeded and changed the origins.
    if (changed)
        Q_EMIT serverChanged();
}

void SettingsContent::showServer(const QString &address)
{
    const cloud::Origins origins = cloud::configuredOrigins(address, std::optional<QString>());
    QString note = tr("Files are converted by the Velmora service at ") + origins.api + u'.';
    // When the environment variable is set and non-empty, the note also names its value as the
    // address in use.
    if (!qEnvironmentVariableIsEmpty(cloud::kServiceEnvironment))
        note += tr(" While VELMORA_SERVICE is set, this program uses ")
                + QString::fromLocal8Bit(qgetenv(cloud::kServiceEnvironment)) + tr(" instead.");
    m_serverNote->setText(note);
}

QCoro::Task<> SettingsContent::readPrivacy()
{
    QPointer<SettingsContent> self(this);
    const auto value = co_await m_host.prefGet(session::kPrefPrivacyDismissed);
    if (!self)
        co_return;
    // Dismissed only when the read succeeded and the value is exactly "1"; a failed or absent read
    // shows the question as still active.
    const bool dismissed = value.ok() && value.value() == QStringLiteral("1");
    showPrivacy(dismissed);
}

QCoro::Task<> SettingsContent::askAgain()
{
    QPointer<SettingsContent> self(this);
    const QString zero = QStringLiteral("0");
    const auto stored = co_await m_host.prefSet(session::kPrefPrivacyDismissed, zero);
    if (!self)
        co_return;
    // If the store fails, the row keeps showing the question as turned off.
    if (stored.ok())
        showPrivacy(false);
}

void SettingsContent::showPrivacy(bool dismissed)
{
    QLayout *row = m_privacy->layout();
    // Empties the row before refilling it, so repeated calls do not pile up widgets; takeAt(0)
    // returns null when the row is empty, which ends the loop.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!dismissed) {
        row->addWidget(
            new QLabel(tr("Velmora Schedule") + tr(" asks before a file is uploaded."), m_privacy));
        return;
    }
    auto *text = new QLabel(tr("The question before a file is uploaded is turned off."), m_privacy);
    text->setWordWrap(true);
    row->addWidget(text);
    auto *again = new QPushButton(tr("Ask again"), m_privacy);
    again->setObjectName(QStringLiteral("vs-ask-again"));
    again->setAutoDefault(false);
    connect(again, &QPushButton::clicked, this,
            [this] { QCoro::connect(askAgain(), this, [] {}); });
    row->addWidget(again);
}

DialogPanel *openSettingsDialog(QWidget *window,
                                session::DocumentSession &session,
                                host::HostAdapter &host,
                                Platform platform)
{
    auto *panel = new DialogPanel(window, tr("Settings and about"), 480);
    panel->setObjectName(QStringLiteral("vs-settings-dialog"));
    auto *scroll = new QScrollArea(panel->panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new SettingsContent(session, host, platform));
    // The height is capped by the window: with a 600-pixel window the minimum is 460 rather than
    // 560.
    scroll->setMinimumHeight(qMin(560, window->height() - 140));
    panel->body()->addWidget(scroll);
    // Dismissing the panel finishes it, which is how the dialog closes itself.
    QObject::connect(panel, &DialogPanel::dismissRequested, panel, &DialogPanel::finish);
    panel->open();
    return panel;
}

} // namespace vs::ui
