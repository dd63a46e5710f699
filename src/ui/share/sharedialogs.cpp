/*
 * Builds three sharing panels from one class, picked by Kind: publishing a copy of the plan,
 * inviting people by email, and creating a read-only link. Each redraw goes through refresh, which
 * discards the body and rebuilds it from the session's state, its sharing status and the account
 * model; sharingChanged, stateChanged and account changes all trigger it. Input the session does
 * not hold (typed addresses, chosen role, the quality checkbox, the copied flag, the last
 * invitation result or error) lives in the dialog's fields so it survives each rebuild. Share and
 * Link first ask buildSignIn whether sign-in must come first, and every button only starts a
 * session or account task through launch.
 */
#include "ui/share/sharedialogs.h"

#include "ui/frame/dialogpanel.h"
#include "ui/frame/launch.h"
#include "ui/words.h"

#include "session/account.h"
#include "session/documentsession.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vs::ui {

namespace {

using session::AccountState;

// Used where the text carries markup such as bold; anything interpolated into it must be escaped
// first, as the publish sentence does with the file name.
QLabel *richParagraph(const QString &html, QWidget *parent)
{
    auto *label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    return label;
}

// Thin wrapper so names and URLs put into rich-text labels are shown as text.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

SharingDialog::SharingDialog(Kind kind,
                             QWidget *window,
                             session::DocumentSession &session,
                             session::AccountModel *account)
    : QObject(window)
    , m_kind(kind)
    , m_session(session)
    , m_account(account)
{
    // The kind fixes the title and object name for the dialog's life; only the body is rebuilt on
    // refresh.
    const QString title = kind == Kind::Publish ? tr("Publish to Velmora")
                          : kind == Kind::Share ? tr("Share this plan")
                                                : tr("Copy a read-only link");
    m_panel = new DialogPanel(window, title, 520);
    m_panel->setObjectName(kind == Kind::Publish ? QStringLiteral("vs-dialog-publish")
                           : kind == Kind::Share ? QStringLiteral("vs-dialog-share")
                                                 : QStringLiteral("vs-dialog-link"));
    connect(m_panel, &DialogPanel::dismissRequested, this, &SharingDialog::closed);
    connect(&m_session, &session::DocumentSession::sharingChanged, this, &SharingDialog::refresh);
    connect(&m_session, &session::DocumentSession::stateChanged, this, &SharingDialog::refresh);
    // With no account model there is nothing to listen to here.
    if (m_account)
        connect(m_account, &session::AccountModel::changed, this, &SharingDialog::refresh);
    refresh();
    m_panel->open();
}

SharingDialog::~SharingDialog()
{
    if (m_panel)
        m_panel->finish();
}

void SharingDialog::refresh()
{
    // The build methods dereference the open document, so nothing is drawn unless one is open, and
    // the previous body then stays as it was.
    if (!m_panel || m_session.state().status != session::Status::Open)
        return;
    // Keep what is being typed when the dialog draws itself again.
    if (auto *box = m_content ? m_content->findChild<QPlainTextEdit *>() : nullptr)
        m_addresses = box->toPlainText();
    // The old body and all its widgets are destroyed before the new one is built; the typed
    // addresses were read out of it just above.
    delete m_content;
    m_content = new QWidget(m_panel->panel());
    m_panel->body()->addWidget(m_content);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    // Each build method fills the same fresh layout, and the shared Close row is appended after
    // it.
    switch (m_kind) {
    case Kind::Publish: buildPublish(layout); break;
    case Kind::Share: buildShare(layout); break;
    case Kind::Link: buildLink(layout); break;
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Every kind gets the same Close button at the bottom, after its own content.
    auto *close = new QPushButton(tr("Close"), m_content);
    connect(close, &QPushButton::clicked, this, &SharingDialog::closed);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

// Returns true when it drew sign-in content and the caller must stop there; it returns false only
// when the account is signed in.
bool SharingDialog::buildSignIn(QVBoxLayout *layout, const QString &buttonText)
{
    // With no account model a default-constructed state stands in.
    const AccountState state = m_account ? m_account->state() : AccountState{};
    if (state.status == AccountState::Status::SignedIn)
        return false;
    // While the browser sign-in is pending only a cancel button is offered.
    if (state.status == AccountState::Status::SigningIn) {
        layout->addWidget(paragraph(tr("Waiting for your browser."), m_content));
        auto *cancel = new QPushButton(tr("Cancel"), m_content);
        connect(cancel, &QPushButton::clicked, this,
                [this] { launch(m_account->cancelSignIn(), this); });
        layout->addWidget(cancel, 0, Qt::AlignLeft);
        return true;
    }
    auto *signIn = new QPushButton(buttonText, m_content);
    signIn->setObjectName(QStringLiteral("vs-sharing-sign-in"));
    // Without an account model the button is disabled, and the click handler checks again.
    signIn->setEnabled(m_account != nullptr);
    connect(signIn, &QPushButton::clicked, this, [this] {
        if (m_account)
            launch(m_account->signIn(), this);
    });
    layout->addWidget(signIn, 0, Qt::AlignLeft);
    // The account's last error, if any, shows under the button.
    if (state.error)
        layout->addWidget(paragraph(*state.error, m_content, "color: #b91c1c"));
    return true;
}

void SharingDialog::buildPublish(QVBoxLayout *layout)
{
    const session::OpenDocument &doc = *m_session.state().doc;
    // The plan counts as edited when the current project is not the one opened from the file,
    // compared by pointer.
    const bool edited = doc.project() != doc.openedProject;
    const QString importSentence
        = edited ? tr("The schedule as it is now, with <b>your edits included</b>, is imported as "
                      "Project XML with its tasks, links and milestones intact.")
                 : tr("A copy of %1 is imported with its tasks, links and milestones intact.")
                       .arg(escaped(doc.file.name));
    const QString team = tr("Your team opens it in a browser: Gantt, comments and assignments. "
                            "Nothing to install.");
    // busy names the session's running operation; this view counts as busy only for "publish", and
    // its current step, when not empty, replaces the button label.
    const bool busy = m_session.state().busy == QLatin1String("publish");
    const QString step = m_session.sharingStep();
    const AccountState state = m_account ? m_account->state() : AccountState{};
    // Publish draws its own sign-in states instead of calling buildSignIn: only a pending sign-in
    // stops here, and the signed-out branch below still offers publishing.
    if (state.status == AccountState::Status::SigningIn) {
        layout->addWidget(paragraph(tr("Waiting for your browser"), m_content));
        layout->addWidget(paragraph(
            tr("Sign in to Velmora in the browser window that opened, then come back here."),
            m_content));
        auto *cancel = new QPushButton(tr("Cancel"), m_content);
        connect(cancel, &QPushButton::clicked, this,
                [this] { launch(m_account->cancelSignIn(), this); });
        layout->addWidget(cancel, 0, Qt::AlignLeft);
        return;
    }
    // Signed in but with no session details falls to the signed-out branch.
    if (state.status == AccountState::Status::SignedIn && state.session) {
        const QString org = state.session->orgName;
        layout->addWidget(paragraph(tr("Publish a copy into %1 as a new project and send your team "
                                       "the link. Nothing changes in this file.")
                                        .arg(org),
                                    m_content));
        layout->addWidget(richParagraph(importSentence, m_content));
        layout->addWidget(paragraph(team, m_content));
        auto *who = new QHBoxLayout;
        // An empty email reads as "you".
        const QString email = state.session->email.isEmpty() ? tr("you") : state.session->email;
        who->addWidget(new QLabel(tr("Signed in as %1. ").arg(email), m_content));
        auto *other = new QPushButton(tr("Use a different account"), m_content);
        other->setFlat(true);
        connect(other, &QPushButton::clicked, this, [this] { launch(m_account->signOut(), this); });
        who->addWidget(other);
        who->addStretch(1);
        layout->addLayout(who);
        auto *publish = new QPushButton(
            busy && !step.isEmpty() ? step : tr("Publish to %1").arg(org), m_content);
        publish->setObjectName(QStringLiteral("vs-publish-workspace"));
        // Both publish buttons are disabled while any session operation runs, not just publishing.
        publish->setEnabled(m_session.state().busy.isEmpty());
        connect(publish, &QPushButton::clicked, this,
                [this] { launch(m_session.publishToWorkspace(), this); });
        layout->addWidget(publish, 0, Qt::AlignLeft);
        layout->addWidget(
            paragraph(tr("Opens the new project in your browser."), m_content, "color: #475569"));
    } else {
        layout->addWidget(paragraph(tr("Publish a copy to a free Velmora workspace and send your "
                                       "team a link. Nothing changes in this file."),
                                    m_content));
        layout->addWidget(richParagraph(importSentence, m_content));
        layout->addWidget(paragraph(team, m_content));
        auto *create = new QPushButton(
            busy && !step.isEmpty() ? step : tr("Create a free workspace"), m_content);
        create->setObjectName(QStringLiteral("vs-publish-free"));
        create->setEnabled(m_session.state().busy.isEmpty());
        connect(create, &QPushButton::clicked, this, [this] { launch(m_session.publish(), this); });
        layout->addWidget(create, 0, Qt::AlignLeft);
        layout->addWidget(paragraph(tr("Velmora's site opens in your browser to finish."),
                                    m_content, "color: #475569"));
        auto *have = new QPushButton(tr("I already have an Velmora account"), m_content);
        have->setEnabled(m_account != nullptr);
        connect(have, &QPushButton::clicked, this, [this] {
            if (m_account)
                launch(m_account->signIn(), this);
        });
        layout->addWidget(have, 0, Qt::AlignLeft);
        if (state.error)
            layout->addWidget(paragraph(*state.error, m_content, "color: #b91c1c"));
    }
    // The session's publish error shows under either branch.
    if (!m_session.publishError().isEmpty()) {
        auto *error = paragraph(m_session.publishError(), m_content, "color: #b91c1c");
        error->setObjectName(QStringLiteral("vs-publish-error"));
        layout->addWidget(error);
    }
}

void SharingDialog::buildShare(QVBoxLayout *layout)
{
    const session::OpenDocument &doc = *m_session.state().doc;
    // When sign-in is needed, the explanation is inserted at index 0 so it sits above the widgets
    // buildSignIn already added.
    if (buildSignIn(layout, tr("Create a free account or sign in"))) {
        layout->insertWidget(
            0, paragraph(tr("Sharing puts this plan in an Velmora workspace, so the people you "
                            "invite can open it in a browser with nothing to install. An account "
                            "is free, and the people you invite can create one when they "
                            "accept."),
                         m_content));
        auto *publish = new QPushButton(tr("Or publish a copy without an account"), m_content);
        publish->setFlat(true);
        connect(publish, &QPushButton::clicked, this,
                [this] { m_session.showDialog(session::kDialogPublish); });
        auto *row = new QHBoxLayout;
        row->addWidget(publish);
        row->addWidget(
            new QLabel(tr(". It opens in your browser, where you can invite people."), m_content));
        row->addStretch(1);
        layout->addLayout(row);
        return;
    }
    const auto target = m_session.shareTarget();
    // Reached only when buildSignIn returned false, that is when signed in; the organisation name
    // is read from the account session.
    const QString org = m_account->state().session->orgName;
    // With a share target, people are invited into that project; without one, the text and the
    // note below say the plan is uploaded first.
    if (target) {
        layout->addWidget(paragraph(tr("Invite people to %1. They get an email with a link, and "
                                       "anyone without an Velmora account can create a free one "
                                       "when they accept.")
                                        .arg(target->projectName),
                                    m_content));
    } else {
        layout->addWidget(paragraph(tr("Share %1 with people. They get an email with a link, and "
                                       "anyone without an Velmora account can create a free one "
                                       "when they accept.")
                                        .arg(doc.planName()),
                                    m_content));
        layout->addWidget(paragraph(tr("This plan is on your machine. Sharing uploads a copy to %1 "
                                       "as a new project. The file here is not changed.")
                                        .arg(org),
                                    m_content, "color: #475569"));
    }
    layout->addWidget(new QLabel(tr("Email addresses"), m_content));
    // The box is refilled from m_addresses, which refresh saved from the previous box, so typing
    // survives a redraw.
    auto *box = new QPlainTextEdit(m_addresses, m_content);
    box->setObjectName(QStringLiteral("vs-share-addresses"));
    box->setPlaceholderText(tr("ana@example.com, li@example.com"));
    box->setMaximumHeight(90);
    layout->addWidget(box);
    auto *count = new QLabel(m_content);
    layout->addWidget(count);
    layout->addWidget(new QLabel(tr("What they can do"), m_content));
    auto *roles = new QButtonGroup(m_content);
    for (const session::RoleChoice &role : session::shareRoles()) {
        auto *option = new QRadioButton(role.label, m_content);
        option->setToolTip(role.hint);
        // m_role persists across redraws, so the last chosen role stays checked.
        option->setChecked(role.role == m_role);
        roles->addButton(option);
        layout->addWidget(option);
        layout->addWidget(paragraph(role.hint, m_content, "color: #475569; margin-left: 22px"));
        connect(option, &QRadioButton::toggled, this, [this, role](bool on) {
            if (on)
                m_role = role.role;
        });
    }
    auto *send = new QPushButton(m_content);
    send->setObjectName(QStringLiteral("vs-share-send"));
    // busy is captured at draw time; a change in the session's busy state reaches the button only
    // through a redraw.
    const bool busy = m_session.state().busy == QLatin1String("share");
    // Recomputes the count line and the send button from the parsed box text: two addresses give
    // "2 addresses" and "Invite 2 people" with a target or "Share with 2 people" without one; zero
    // addresses disable the button.
    const auto update = [this, box, count, send, busy, hasTarget = target.has_value()] {
        const int n = int(session::parseAddresses(box->toPlainText()).size());
        count->setText(n == 0 ? tr("One per line, or separated by commas.")
                              : tr("%1 %2. One per line or separated by commas.")
                                    .arg(n)
                                    .arg(n == 1 ? tr("address") : tr("addresses")));
        if (busy)
            send->setText(m_session.sharingStep().isEmpty() ? tr("Sending")
                                                            : m_session.sharingStep());
        else if (hasTarget)
            send->setText(n > 1 ? tr("Invite %1 people").arg(n) : tr("Send invitation"));
        else
            send->setText(n > 1 ? tr("Share with %1 people").arg(n) : tr("Share"));
        // Sending also needs no other session operation running.
        send->setEnabled(!busy && n > 0 && m_session.state().busy.isEmpty());
    };
    update();
    // The connection ends with the box, so an update holding widgets of an old body is not called
    // after a rebuild.
    connect(box, &QPlainTextEdit::textChanged, this, update);
    // A click re-reads the box in sendInvitations instead of using update's count.
    connect(send, &QPushButton::clicked, this, &SharingDialog::sendInvitations);
    layout->addWidget(send, 0, Qt::AlignLeft);
    if (!target)
        layout->addWidget(paragraph(tr("Uploads the plan, then sends the invitations."), m_content,
                                    "color: #475569"));
    // The result and error of the last send are kept in fields so they outlive the redraw that the
    // send triggers.
    if (!m_result.isEmpty()) {
        auto *result = paragraph(m_result, m_content);
        result->setObjectName(QStringLiteral("vs-share-result"));
        layout->addWidget(result);
    }
    if (!m_error.isEmpty()) {
        auto *error = paragraph(m_error, m_content, "color: #b91c1c");
        error->setObjectName(QStringLiteral("vs-share-error"));
        layout->addWidget(error);
    }
    auto *row = new QHBoxLayout;
    auto *link = new QPushButton(tr("Or copy a read-only link"), m_content);
    link->setFlat(true);
    // linkWanted is left to whoever owns the dialog; this class does not switch to the link view
    // itself.
    connect(link, &QPushButton::clicked, this, &SharingDialog::linkWanted);
    row->addWidget(link);
    row->addWidget(new QLabel(tr(". Anyone can open it, with no Velmora account."), m_content));
    row->addStretch(1);
    layout->addLayout(row);
}

void SharingDialog::sendInvitations()
{
    // Reads the box of the current body; a click with no parseable address does nothing.
    auto *box = m_content->findChild<QPlainTextEdit *>();
    const QStringList emails = session::parseAddresses(box->toPlainText());
    if (emails.isEmpty())
        return;
    // Saved now so a redraw during the send keeps the addresses.
    m_addresses = box->toPlainText();
    m_result.clear();
    m_error.clear();
    // self detects the dialog being destroyed before the outcome arrives.
    QPointer<SharingDialog> self(this);
    // The session does the sending; the callback below runs when its task finishes.
    auto sending = m_session.shareInvite(emails, m_role);
    QCoro::connect(std::move(sending), this,
                   [this, self](const session::DocumentSession::InviteOutcome &outcome) {
                       if (!self)
                           return;
                       if (outcome.invitation) {
                           m_result = session::invitationLine(*outcome.invitation);
                           // Addresses are cleared only when rateLimited is zero; otherwise they
                           // stay in the box.
                           if (outcome.invitation->rateLimited == 0)
                               m_addresses.clear();
                       } else {
                           m_error = outcome.error;
                       }
                       // The box is drawn from m_addresses, not from what it held.
                       delete m_content->findChild<QPlainTextEdit *>();
                       refresh();
                   });
}

void SharingDialog::buildLink(QVBoxLayout *layout)
{
    const session::OpenDocument &doc = *m_session.state().doc;
    // Same sign-in gate as Share, with its own explanation inserted above it.
    if (buildSignIn(layout, tr("Create a free account or sign in"))) {
        layout->insertWidget(
            0, paragraph(tr("A link is a page Velmora hosts, so it needs an account to belong "
                            "to. A free one is enough, and the people you send it to still need "
                            "nothing at all."),
                         m_content));
        return;
    }
    const QString planName = doc.planName();
    // An existing link is shown instead of the create form.
    if (const auto link = m_session.link()) {
        layout->addWidget(
            paragraph(tr("Anyone with this link can see %1. They cannot change it.").arg(planName),
                      m_content));
        layout->addWidget(new QLabel(tr("Link"), m_content));
        auto *field = new QLineEdit(link->url, m_content);
        field->setObjectName(QStringLiteral("vs-link-url"));
        field->setReadOnly(true);
        field->selectAll();
        layout->addWidget(field);
        auto *copy = new QPushButton(m_copied ? tr("Copied") : tr("Copy link"), m_content);
        copy->setObjectName(QStringLiteral("vs-link-copy"));
        connect(copy, &QPushButton::clicked, this, [this, url = link->url] {
            QGuiApplication::clipboard()->setText(url);
            // m_copied survives redraws and turns the button label into "Copied".
            m_copied = true;
            refresh();
        });
        layout->addWidget(copy, 0, Qt::AlignLeft);
        // The expiry is tried as ISO 8601 with milliseconds, then without; if neither parses, the
        // expiry line is left out.
        QDateTime expires = QDateTime::fromString(link->expiresAt, Qt::ISODateWithMs);
        if (!expires.isValid())
            expires = QDateTime::fromString(link->expiresAt, Qt::ISODate);
        if (expires.isValid())
            layout->addWidget(paragraph(
                tr("Stops working %1. Copy a new link any time.")
                    .arg(session::linkExpiryWords(expires, QDateTime::currentDateTimeUtc())),
                m_content, "color: #475569"));
        auto *open = new QLabel(
            QStringLiteral("<a href=\"%1\">%2</a> %3")
                .arg(escaped(link->url), tr("Open it yourself"), tr("to see what they will see.")),
            m_content);
        // Lets the label open the link in the system browser instead of only emitting a signal.
        open->setOpenExternalLinks(true);
        layout->addWidget(open);
        return;
    }
    const QString org = m_account->state().session->orgName;
    layout->addWidget(paragraph(tr("A page anyone can open, with no Velmora account. They see the "
                                   "chart and the dates; they cannot change anything."),
                                m_content));
    layout->addWidget(paragraph(tr("This uploads a copy of %1 to %2 so the page has something to "
                                   "show. The file on this machine is not changed, and the copy "
                                   "is frozen: editing here afterwards does not change what they "
                                   "see.")
                                    .arg(planName, org),
                                m_content, "color: #475569"));
    auto *quality = new QCheckBox(tr("Show the schedule quality checks"), m_content);
    // m_includeQuality keeps the choice across redraws and is what createLink receives.
    quality->setChecked(m_includeQuality);
    connect(quality, &QCheckBox::toggled, this, [this](bool on) { m_includeQuality = on; });
    layout->addWidget(quality);
    layout->addWidget(paragraph(tr("Off by default. The 14-point assessment is a critique of the "
                                   "plan, and whoever holds the link would see it."),
                                m_content, "color: #475569"));
    const bool busy = m_session.state().busy == QLatin1String("link");
    auto *create = new QPushButton(busy ? tr("Creating the link") : tr("Create a link"), m_content);
    create->setObjectName(QStringLiteral("vs-link-create"));
    // A plan with no tasks cannot create a link, and neither can any plan while a session
    // operation runs.
    create->setEnabled(!doc.project()->tasks.empty() && m_session.state().busy.isEmpty());
    connect(create, &QPushButton::clicked, this,
            [this] { launch(m_session.createLink(m_includeQuality), this); });
    layout->addWidget(create, 0, Qt::AlignLeft);
    layout->addWidget(paragraph(tr("Works for 30 days. You can turn it off sooner from Velmora."),
                                m_content, "color: #475569"));
    // The session's last link error, if any, follows the form.
    if (!m_session.linkError().isEmpty())
        layout->addWidget(paragraph(m_session.linkError(), m_content, "color: #b91c1c"));
}

} // namespace vs::ui
