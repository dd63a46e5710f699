/*
 * Shows the projects of the Velmora workspace according to the account's state: an invitation to
 * sign in, a waiting line during browser sign-in, or, once signed in, search, status and sort
 * tools, a message line and one button per shown project. The constructor builds every part once;
 * refresh() then sets each part's text and visibility from AccountModel and WorkspaceProjects, and
 * both of them call it through their changed signals. The tool widgets pass edits to
 * WorkspaceProjects, which signals back and so drives the next refresh. A load starts when the
 * section is shown while signed in, on a new sign-in while it is visible, and from Refresh or Try
 * again.
 */
#include "ui/frame/workspacesection.h"

#include "ui/frame/launch.h"

#include "session/account.h"
#include "session/documentsession.h"
#include "session/workspaceprojects.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vs::ui {

namespace {

using session::AccountState;
using session::WorkspaceProjects;

// A flat button with a pointing-hand cursor, used wherever the section wants a link-like action.
QPushButton *linkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

WorkspaceSection::WorkspaceSection(session::DocumentSession &session,
                                   session::AccountModel &account,
                                   session::WorkspaceProjects &projects,
                                   QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_account(account)
    , m_projects(projects)
{
    setObjectName(QStringLiteral("vs-workspace-projects"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_title->setFont(bold);
    header->addWidget(m_title, 1);
    m_refresh = linkButton(tr("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("vs-workspace-refresh"));
    header->addWidget(m_refresh);
    layout->addLayout(header);
    connect(m_refresh, &QPushButton::clicked, this, [this] { load(); });

    m_signedOut = new QWidget(this);
    auto *signedOut = new QVBoxLayout(m_signedOut);
    signedOut->setContentsMargins(0, 0, 0, 0);
    auto *invite = new QLabel(tr("Sign in to open a project from your Velmora workspace here."),
                              m_signedOut);
    invite->setWordWrap(true);
    signedOut->addWidget(invite);
    auto *signIn = new QPushButton(tr("Sign in"), m_signedOut);
    signIn->setObjectName(QStringLiteral("vs-workspace-sign-in"));
    signedOut->addWidget(signIn, 0, Qt::AlignLeft);
    m_accountError = new QLabel(m_signedOut);
    m_accountError->setWordWrap(true);
    m_accountError->setStyleSheet(QStringLiteral("color: #b3261e;"));
    signedOut->addWidget(m_accountError);
    layout->addWidget(m_signedOut);
    // The sign-in task is handed to launch with this section; its progress comes back through
    // AccountModel::changed.
    connect(signIn, &QPushButton::clicked, this, [this] { launch(m_account.signIn(), this); });

    m_signingIn = new QWidget(this);
    auto *signingIn = new QHBoxLayout(m_signingIn);
    signingIn->setContentsMargins(0, 0, 0, 0);
    signingIn->addWidget(new QLabel(tr("Waiting for your browser"), m_signingIn));
    auto *cancel = linkButton(tr("Cancel"), m_signingIn);
    signingIn->addWidget(cancel);
    signingIn->addStretch(1);
    layout->addWidget(m_signingIn);
    connect(cancel, &QPushButton::clicked, this,
            [this] { launch(m_account.cancelSignIn(), this); });

    m_tools = new QWidget(this);
    auto *tools = new QHBoxLayout(m_tools);
    tools->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit(m_tools);
    m_search->setObjectName(QStringLiteral("vs-workspace-search"));
    m_search->setPlaceholderText(tr("Find a project"));
    m_search->setClearButtonEnabled(true);
    m_status = new QComboBox(m_tools);
    m_status->setObjectName(QStringLiteral("vs-workspace-status"));
    m_sort = new QComboBox(m_tools);
    m_sort->setObjectName(QStringLiteral("vs-workspace-sort"));
    // Each item carries its key as data; WorkspaceProjects receives only the key, and refresh()
    // selects the current item by that key.
    const std::pair<QString, QString> sorts[] = {
        {QStringLiteral("name"), tr("Name (A to Z)")},
        {QStringLiteral("nameDesc"), tr("Name (Z to A)")},
        {QStringLiteral("updated"), tr("Recently updated")},
        {QStringLiteral("tasks"), tr("Most tasks")},
    };
    for (const auto &[key, label] : sorts)
        m_sort->addItem(label, key);
    tools->addWidget(m_search, 1);
    tools->addWidget(m_status);
    tools->addWidget(m_sort);
    layout->addWidget(m_tools);
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_projects.setQuery(text); });
    // activated fires only on a user's choice, so refresh() repopulating or reselecting the combo
    // does not feed back into WorkspaceProjects.
    connect(m_status, &QComboBox::activated, this, [this](int index) {
        m_projects.setStatusFilter(m_status->itemData(index).toString());
    });
    connect(m_sort, &QComboBox::activated, this,
            [this](int index) { m_projects.setSort(m_sort->itemData(index).toString()); });

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("vs-workspace-message"));
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    m_tryAgain = new QPushButton(tr("Try again"), this);
    layout->addWidget(m_tryAgain, 0, Qt::AlignLeft);
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { load(); });
    m_showAllProjects = linkButton(tr("Show all projects"), this);
    layout->addWidget(m_showAllProjects, 0, Qt::AlignLeft);
    // Clearing the field first emits textChanged, which resets the query before showAll is called.
    connect(m_showAllProjects, &QPushButton::clicked, this, [this] {
        m_search->clear();
        m_projects.showAll();
    });

    m_list = new QWidget(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    layout->addWidget(m_list);

    // m_wasSignedIn holds the previous state, so a load happens only on the change into SignedIn
    // and not on every later signal.
    connect(&m_account, &session::AccountModel::changed, this, [this] {
        const bool signedIn = m_account.state().status == AccountState::Status::SignedIn;
        // A sign-in while the section shows loads the list at once.
        if (signedIn && !m_wasSignedIn && isVisible())
            load();
        m_wasSignedIn = signedIn;
        refresh();
    });
    connect(&m_projects, &WorkspaceProjects::changed, this, &WorkspaceSection::refresh);
    // Set before the first signal arrives, so a session that is already signed in does not count
    // as a new sign-in.
    m_wasSignedIn = m_account.state().status == AccountState::Status::SignedIn;
    refresh();
}

void WorkspaceSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system and do not reload; only an
    // application-driven show while signed in starts a load.
    if (!event->spontaneous() && m_account.state().status == AccountState::Status::SignedIn)
        load();
}

void WorkspaceSection::load()
{
    launch(m_projects.load(), this);
}

void WorkspaceSection::refresh()
{
    const AccountState &account = m_account.state();
    const bool signedIn = account.status == AccountState::Status::SignedIn;
    // While the account is Unavailable or Loading, every part, the title included, is hidden and
    // nothing else is computed.
    const bool hidden = account.status == AccountState::Status::Unavailable
                        || account.status == AccountState::Status::Loading;
    // Each part is shown or hidden once: hiding the search field would take
    // the focus from the user typing in it.
    m_title->setVisible(!hidden);
    if (hidden) {
        const std::initializer_list<QWidget *> parts{m_refresh,         m_signedOut, m_signingIn,
                                                     m_tools,           m_message,   m_tryAgain,
                                                     m_showAllProjects, m_list};
        for (QWidget *part : parts)
            part->setVisible(false);
        return;
    }

    const auto status = m_projects.status();
    const bool loaded = signedIn && status == WorkspaceProjects::Status::Loaded;
    QString title;
    if (signedIn) {
        const QString org = account.session ? account.session->orgName : QString();
        title = tr("Projects in ") + (org.isEmpty() ? tr("your workspace") : org);
    } else {
        title = tr("Projects in Velmora");
    }
    // The count is of all projects, not only those shown: with 12 projects of which 3 match the
    // search, the title ends in "(12)".
    if (loaded)
        title += QStringLiteral(" (%1)").arg(m_projects.projects().size());
    m_title->setText(title);

    m_signedOut->setVisible(account.status == AccountState::Status::SignedOut);
    m_accountError->setText(account.error.value_or(QString()));
    m_accountError->setVisible(account.error.has_value());
    m_signingIn->setVisible(account.status == AccountState::Status::SigningIn);
    m_refresh->setVisible(signedIn);
    m_refresh->setEnabled(status != WorkspaceProjects::Status::Loading);
    // When not signed in, the tools and messages are hidden, and rebuildRows() hides the list
    // because its sign-in check fails.
    if (!signedIn) {
        const std::initializer_list<QWidget *> parts{m_tools, m_message, m_tryAgain,
                                                     m_showAllProjects};
        for (QWidget *part : parts)
            part->setVisible(false);
        rebuildRows();
        return;
    }

    // Loading takes precedence, then a failure with the model's own message, then an empty
    // workspace; the no-match text below can only apply when none of these does.
    QString message;
    if (status == WorkspaceProjects::Status::Loading)
        message = tr("Loading your projects");
    else if (status == WorkspaceProjects::Status::Failed)
        message = m_projects.message();
    else if (loaded && m_projects.projects().empty())
        message = tr("This workspace has no projects yet.");
    const bool tools = loaded && m_projects.hasTools();
    m_tools->setVisible(tools);
    if (tools) {
        // The status list is rebuilt with fresh counts on each refresh, with "all" first; qMax
        // falls back to index 0 when findData finds no matching filter and returns -1.
        const QSignalBlocker blockStatus(m_status);
        m_status->clear();
        m_status->addItem(tr("All statuses (%1)").arg(m_projects.projects().size()),
                          QStringLiteral("all"));
        for (const auto &[present, count] : m_projects.statusCounts())
            m_status->addItem(QStringLiteral("%1 (%2)").arg(present.label).arg(count),
                              present.status);
        m_status->setCurrentIndex(qMax(0, m_status->findData(m_projects.statusFilter())));
        const QSignalBlocker blockSort(m_sort);
        m_sort->setCurrentIndex(qMax(0, m_sort->findData(m_projects.sort())));
        // The text is rewritten only when it differs, because setting it on every refresh would
        // move the cursor while the user is typing.
        if (m_search->text() != m_projects.query()) {
            const QSignalBlocker blockSearch(m_search);
            m_search->setText(m_projects.query());
        }
    }
    // No match means the workspace has projects but the query or filter hides them all; only then
    // is "Show all projects" offered.
    const bool noMatch = loaded && !m_projects.projects().empty() && m_projects.shown().empty();
    if (noMatch)
        message = tr("No project matches.");
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    m_tryAgain->setVisible(status == WorkspaceProjects::Status::Failed);
    m_showAllProjects->setVisible(noMatch);
    rebuildRows();
}

void WorkspaceSection::rebuildRows()
{
    // The rows are discarded and recreated on every call, so none of them outlives a refresh.
    qDeleteAll(m_rows);
    m_rows.clear();
    const bool signedIn = m_account.state().status == AccountState::Status::SignedIn;
    if (!signedIn || m_projects.status() != WorkspaceProjects::Status::Loaded) {
        m_list->setVisible(false);
        return;
    }
    for (const session::WorkspaceProject &project : m_projects.shown()) {
        auto *row = new QPushButton(m_list);
        row->setObjectName(project.id);
        row->setFlat(true);
        row->setToolTip(tr("Open %1 as a schedule").arg(project.name));
        row->setAccessibleName(project.name);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(6, 4, 6, 4);
        auto *name = new QLabel(project.name, row);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        auto *detail = new QLabel(session::projectRowDetail(project), row);
        for (QLabel *part : {name, detail}) {
            // The labels let clicks pass through to the button, and plain text keeps project names
            // from being read as rich text.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            part->setTextFormat(Qt::PlainText);
        }
        rowLayout->addWidget(name, 1);
        rowLayout->addWidget(detail);
        // Keeps the button at least as tall as its two labels need.
        row->setMinimumHeight(rowLayout->sizeHint().height());
        connect(row, &QPushButton::clicked, this,
                [this, project] { launch(m_session.openWorkspaceProject(project), this); });
        m_listLayout->addWidget(row);
        m_rows.append(row);
    }
    // The list is hidden whenever no project is shown.
    m_list->setVisible(!m_rows.isEmpty());
}

} // namespace vs::ui
