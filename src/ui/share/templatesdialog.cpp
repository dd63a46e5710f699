/*
 * Builds and drives the Templates dialog. It holds a list of the workspace's templates read
 * through the session, a create form that appears once a template is chosen, and a form that saves
 * the shared project as a template, which exists only when the session has a share target. The
 * constructor lays out every widget once and starts the first load. After that, showList rebuilds
 * just the list area from m_listState and m_templates, and updateButtons recomputes button text
 * and enablement from the busy flags and the typed names. Each request is a coroutine that
 * re-checks a QPointer to itself after awaiting, because the dialog can be destroyed while the
 * request is pending.
 */
#include "ui/share/templatesdialog.h"

#include "ui/frame/dialogpanel.h"
#include "ui/frame/launch.h"
#include "ui/words.h"

#include "session/documentsession.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vs::ui {

namespace {

// Shared limit for the project-name and template-name fields; setMaxLength stops typing past 200
// characters rather than cutting text later.
constexpr int kNameLimit = 200;
// Shown whenever a failed answer carries an empty message, both in the list area and in the error
// line.
const QString kUnreachable = QStringLiteral("Velmora could not be reached just now.");

} // namespace

TemplatesDialog::TemplatesDialog(QWidget *window, session::DocumentSession &session)
    : QObject(window)
    , m_session(session)
    , m_panel(new DialogPanel(window, tr("Templates"), 520))
{
    m_panel->setObjectName(QStringLiteral("vs-dialog-templates"));
    // Dismissing the panel and pressing Close both only emit closed; tearing the dialog down is
    // left to whoever listens.
    connect(m_panel, &DialogPanel::dismissRequested, this, &TemplatesDialog::closed);
    QWidget *content = m_panel->panel();
    QVBoxLayout *body = m_panel->body();
    body->addWidget(paragraph(tr("Start a plan from a template in your workspace, or save this one "
                                 "so your team can start from it."),
                              content));
    // The list lives in its own box so showList can empty and refill m_list without touching the
    // create and save sections below it.
    m_listBox = new QWidget(content);
    m_list = new QVBoxLayout(m_listBox);
    m_list->setContentsMargins(0, 4, 0, 4);
    body->addWidget(m_listBox);

    m_createBox = new QWidget(content);
    auto *create = new QVBoxLayout(m_createBox);
    create->setContentsMargins(0, 0, 0, 0);
    create->addWidget(new QLabel(tr("New project name"), m_createBox));
    m_name = new QLineEdit(m_createBox);
    m_name->setObjectName(QStringLiteral("vs-template-project-name"));
    m_name->setMaxLength(kNameLimit);
    create->addWidget(m_name);
    create->addWidget(new QLabel(tr("Starts"), m_createBox));
    m_start = new QDateEdit(QDate::currentDate(), m_createBox);
    m_start->setCalendarPopup(true);
    create->addWidget(m_start, 0, Qt::AlignLeft);
    m_create = new QPushButton(m_createBox);
    m_create->setObjectName(QStringLiteral("vs-template-create"));
    create->addWidget(m_create, 0, Qt::AlignLeft);
    create->addWidget(paragraph(tr("This creates the project in Velmora and opens it here."),
                                m_createBox, "color: #475569"));
    // Hidden until a template is chosen; the Choose handler shows it, and it stays shown from then
    // on.
    m_createBox->hide();
    body->addWidget(m_createBox);
    connect(m_name, &QLineEdit::textChanged, this, &TemplatesDialog::updateButtons);
    // create() re-checks the busy flags itself, so a click that slips past the disabled state does
    // not start a second request.
    connect(m_create, &QPushButton::clicked, this, [this] { launch(this->create(), this); });

    // The save section exists only when the session has a share target at construction; otherwise
    // m_save and m_templateName stay null and updateButtons skips them.
    if (const auto target = m_session.shareTarget()) {
        auto *heading = new QLabel(tr("Save %1 as a template").arg(target->projectName), content);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        body->addWidget(heading);
        m_templateName = new QLineEdit(target->projectName + tr(" template"), content);
        m_templateName->setObjectName(QStringLiteral("vs-template-name"));
        m_templateName->setMaxLength(kNameLimit);
        body->addWidget(m_templateName);
        auto *note = new QLabel(tr("This saves the project <b>as Velmora holds it</b>. Edits you "
                                   "have not sent back are not in it."),
                                content);
        note->setTextFormat(Qt::RichText);
        note->setWordWrap(true);
        body->addWidget(note);
        m_save = new QPushButton(content);
        m_save->setObjectName(QStringLiteral("vs-template-save"));
        body->addWidget(m_save, 0, Qt::AlignLeft);
        connect(m_templateName, &QLineEdit::textChanged, this, &TemplatesDialog::updateButtons);
        connect(m_save, &QPushButton::clicked, this, [this] { launch(save(), this); });
    }
    // One error line serves both create and save, and each hides it before sending its request.
    m_error = paragraph(QString(), content, "color: #b91c1c");
    m_error->setObjectName(QStringLiteral("vs-templates-error"));
    m_error->hide();
    body->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(tr("Close"), content);
    close->setProperty("autofocus", true);
    connect(close, &QPushButton::clicked, this, &TemplatesDialog::closed);
    buttons->addWidget(close);
    body->addLayout(buttons);

    // Order matters: showList draws the loading text, updateButtons sets the initial disabled
    // buttons, then the panel opens and the first load starts.
    showList();
    updateButtons();
    m_panel->open();
    launch(load(), this);
}

// The panel is held through a QPointer, so finish is called only if the panel still exists.
TemplatesDialog::~TemplatesDialog()
{
    if (m_panel)
        m_panel->finish();
}

QCoro::Task<> TemplatesDialog::load()
{
    // The guard is taken before the await; after resuming, a null self means the dialog was
    // destroyed and no member may be touched.
    QPointer<TemplatesDialog> self(this);
    // Each load gets a number, and only the latest one may apply its answer. Example: pressing Try
    // again while load 1 is pending starts load 2; when load 1 answers, 1 != 2, so it returns
    // without changing the list.
    const quint64 number = ++m_loadNumber;
    m_listState = ListState::Loading;
    showList();
    const auto answer = co_await m_session.listTemplates();
    if (!self || number != m_loadNumber)
        co_return;
    if (answer.ok()) {
        m_listState = ListState::Loaded;
        m_templates = *answer.value;
    } else {
        m_listState = ListState::Failed;
        m_listMessage = answer.failure.message.isEmpty() ? kUnreachable : answer.failure.message;
    }
    showList();
}

void TemplatesDialog::showList()
{
    // Deleting each item's widget empties the list area before rebuilding; rows hold only widgets,
    // so no nested layouts are left behind.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_listState == ListState::Loading) {
        m_list->addWidget(paragraph(tr("Reading the templates…"), m_listBox, "color: #475569"));
        return;
    }
    if (m_listState == ListState::Failed) {
        m_list->addWidget(paragraph(m_listMessage, m_listBox, "color: #b91c1c"));
        auto *again = new QPushButton(tr("Try again"), m_listBox);
        connect(again, &QPushButton::clicked, this, [this] { launch(load(), this); });
        m_list->addWidget(again, 0, Qt::AlignLeft);
        return;
    }
    if (m_templates.empty()) {
        m_list->addWidget(paragraph(tr("This workspace has no templates yet."), m_listBox));
        return;
    }
    // Template names and descriptions are shown as plain text, so any markup in them is not
    // rendered.
    for (const session::WorkspaceTemplate &entry : m_templates) {
        auto *row = new QWidget(m_listBox);
        row->setObjectName(entry.id);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 2, 0, 2);
        auto *name = new QLabel(entry.name, row);
        name->setTextFormat(Qt::PlainText);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        QString detail = entry.system ? tr("From Velmora") : tr("Saved by your workspace");
        if (entry.description)
            detail += QStringLiteral(" · ") + *entry.description;
        auto *about = new QLabel(detail, row);
        about->setTextFormat(Qt::PlainText);
        about->setWordWrap(true);
        about->setStyleSheet(QStringLiteral("color: #475569"));
        const bool chosen = m_chosen == entry.id;
        auto *choose = new QPushButton(chosen ? tr("Chosen") : tr("Choose"), row);
        choose->setObjectName(QStringLiteral("vs-template-choose"));
        // The entry is captured by copy, so the handler keeps its id and name after a later load
        // replaces m_templates. A name the user has already typed is kept; only an empty name
        // field takes the template's name. showList then redraws so that this row reads Chosen.
        connect(choose, &QPushButton::clicked, this, [this, entry] {
            m_chosen = entry.id;
            if (m_name->text().isEmpty())
                m_name->setText(entry.name);
            m_createBox->show();
            showList();
            updateButtons();
        });
        rowLayout->addWidget(name);
        rowLayout->addWidget(about, 1);
        rowLayout->addWidget(choose);
        m_list->addWidget(row);
    }
}

void TemplatesDialog::updateButtons()
{
    // A request in flight of either kind disables both buttons. Create also needs a chosen
    // template and a name that is not blank after trimming; save needs a template name that is not
    // blank.
    const bool busy = m_creating || m_saving;
    m_create->setText(m_creating ? tr("Creating the project…") : tr("Create and open"));
    m_create->setEnabled(!busy && m_chosen && !m_name->text().trimmed().isEmpty());
    if (m_save) {
        m_save->setText(m_saving ? tr("Saving the template…") : tr("Save as template"));
        m_save->setEnabled(!busy && !m_templateName->text().trimmed().isEmpty());
    }
}

QCoro::Task<> TemplatesDialog::create()
{
    QPointer<TemplatesDialog> self(this);
    if (!m_chosen || m_creating || m_saving)
        co_return;
    m_creating = true;
    m_error->hide();
    updateButtons();
    // The start date goes to the session as ISO text, yyyy-MM-dd.
    const QString start = m_start->date().toString(Qt::ISODate);
    const auto answer
        = co_await m_session.newFromTemplate(*m_chosen, m_name->text().trimmed(), start);
    if (!self)
        co_return;
    m_creating = false;
    updateButtons();
    // On success nothing more happens here. On failure the message is set, but it stays hidden
    // when the failure asks for sign-in.
    if (!answer.ok()) {
        m_error->setText(answer.failure.message.isEmpty() ? kUnreachable : answer.failure.message);
        m_error->setVisible(!answer.failure.signInRequired);
    }
}

QCoro::Task<> TemplatesDialog::save()
{
    QPointer<TemplatesDialog> self(this);
    const auto target = m_session.shareTarget();
    if (!target || m_creating || m_saving)
        co_return;
    m_saving = true;
    m_error->hide();
    updateButtons();
    // The name is trimmed as in create; the third argument is passed empty.
    const auto answer = co_await m_session.saveAsTemplate(target->projectId,
                                                          m_templateName->text().trimmed(), {});
    if (!self)
        co_return;
    m_saving = false;
    // After a successful save the name field is cleared, which leaves Save disabled until a new
    // name is typed, and the list is reloaded so the new template appears.
    if (answer.ok()) {
        m_templateName->clear();
        updateButtons();
        co_await load();
        co_return;
    }
    updateButtons();
    m_error->setText(answer.failure.message.isEmpty() ? kUnreachable : answer.failure.message);
    m_error->setVisible(!answer.failure.signInRequired);
}

} // namespace vs::ui
