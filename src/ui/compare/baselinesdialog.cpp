/*
 * Runs a panel listing the baselines of the open workspace project, with a Compare button per
 * baseline and a field to take a new one. The constructor lays out the widgets, opens the panel
 * and starts load. load, compare and take are coroutines: each calls the document session, then
 * redraws through showList and setBusy. m_comparing and m_taking are the shared busy state: while
 * either is set, the other actions are refused and their buttons disabled. Each load carries a
 * number so only the newest answer is drawn, and a successful compare emits closed.
 */
#include "ui/compare/baselinesdialog.h"

#include "ui/frame/dialogpanel.h"
#include "ui/frame/launch.h"
#include "ui/words.h"

#include "session/documentsession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vs::ui {

namespace {

constexpr int kNameLimit = 120;

// An invalid date gives empty text, so a baseline without a readable time shows no date.
QString shortDate(const QDate &date)
{
    return date.isValid() ? QLocale().toString(date, QStringLiteral("MMM d, yyyy")) : QString();
}

// Tries the ISO form with milliseconds first, then plain ISO, so times with or without fractional
// seconds both parse. Anything else gives empty text.
QString takenDate(const std::optional<QString> &takenAt)
{
    if (!takenAt)
        return {};
    QDateTime when = QDateTime::fromString(*takenAt, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(*takenAt, Qt::ISODate);
    return when.isValid() ? shortDate(when.toLocalTime().date()) : QString();
}

} // namespace

BaselinesDialog::BaselinesDialog(QWidget *window, session::DocumentSession &session)
    : QObject(window)
    , m_session(session)
    , m_panel(new DialogPanel(window, tr("Baselines in Velmora"), 520))
{
    m_panel->setObjectName(QStringLiteral("vs-dialog-baselines"));
    connect(m_panel, &DialogPanel::dismissRequested, this, &BaselinesDialog::closed);
    QString projectName;
    // Without an open document, m_projectId and projectName stay empty, and the list is still
    // requested with the empty id.
    if (m_session.state().status == session::Status::Open) {
        const session::OpenDocument &doc = *m_session.state().doc;
        if (doc.workspaceLink)
            m_projectId = doc.workspaceLink->projectId;
        projectName = doc.planName();
    }
    QWidget *content = m_panel->panel();
    QVBoxLayout *body = m_panel->body();
    body->addWidget(paragraph(tr("Baselines saved against %1. Comparing reads the baseline from "
                                 "Velmora and works it out on this computer; nothing is uploaded.")
                                  .arg(projectName),
                              content));
    m_listBox = new QWidget(content);
    m_list = new QVBoxLayout(m_listBox);
    m_list->setContentsMargins(0, 4, 0, 4);
    body->addWidget(m_listBox);

    auto *heading = new QLabel(tr("Take a new baseline"), content);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    body->addWidget(heading);
    auto *takeRow = new QHBoxLayout;
    m_name = new QLineEdit(defaultName(), content);
    m_name->setObjectName(QStringLiteral("vs-baseline-name"));
    m_name->setMaxLength(kNameLimit);
    m_name->setPlaceholderText(tr("Baseline name"));
    m_take = new QPushButton(tr("Take baseline"), content);
    m_take->setObjectName(QStringLiteral("vs-baseline-take"));
    takeRow->addWidget(m_name, 1);
    takeRow->addWidget(m_take);
    body->addLayout(takeRow);
    auto *records = new QLabel(
        tr("This records the project <b>as Velmora holds it</b>. Edits you have not sent back are "
           "not in it."),
        content);
    records->setTextFormat(Qt::RichText);
    records->setWordWrap(true);
    body->addWidget(records);
    // Hidden until a compare or take fails. Each new attempt hides it again before calling the
    // session.
    m_error = paragraph(QString(), content, "color: #b91c1c");
    m_error->setObjectName(QStringLiteral("vs-baselines-error"));
    m_error->hide();
    body->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(tr("Close"), content);
    close->setProperty("autofocus", true);
    buttons->addWidget(close);
    body->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &BaselinesDialog::closed);
    connect(m_take, &QPushButton::clicked, this, [this] { launch(take(), this); });
    // Re-checks the Take button on every keystroke, keeping the current busy state, so a blank
    // name disables it even when idle.
    connect(m_name, &QLineEdit::textChanged, this, [this] { setBusy(m_taking || m_comparing); });

    // Draws the Loading state before the panel opens. load replaces it once the answer arrives.
    showList();
    setBusy(false);
    m_panel->open();
    launch(load(), this);
}

BaselinesDialog::~BaselinesDialog()
{
    // m_panel is a QPointer, so a panel already destroyed is not finished twice.
    if (m_panel)
        m_panel->finish();
}

QString BaselinesDialog::defaultName() const
{
    return tr("Baseline %1").arg(shortDate(QDate::currentDate()));
}

QCoro::Task<> BaselinesDialog::load()
{
    // self detects a dialog destroyed during the wait. The number lets a later load supersede an
    // earlier one: if Try again starts load 3 while load 2 is waiting, load 2's answer is dropped
    // because m_loadNumber is then 3.
    QPointer<BaselinesDialog> self(this);
    const quint64 number = ++m_loadNumber;
    m_listState = ListState::Loading;
    showList();
    const auto answer = co_await m_session.listBaselines(m_projectId);
    if (!self || number != m_loadNumber)
        co_return;
    if (answer.ok()) {
        m_listState = ListState::Loaded;
        m_baselines = *answer.value;
    } else {
        m_listState = ListState::Failed;
        // A failure without text shows the fixed unreachable sentence instead of an empty error.
        m_listMessage
            = answer.failure.message.isEmpty() ? kVelmoraUnreachable : answer.failure.message;
    }
    showList();
}

void BaselinesDialog::showList()
{
    // Deletes every earlier row widget first, so repeated redraws never stack rows.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    switch (m_listState) {
    case ListState::Loading:
        m_list->addWidget(paragraph(tr("Reading the baselines…"), m_listBox, "color: #475569"));
        return;
    case ListState::Failed: {
        auto *message = paragraph(m_listMessage, m_listBox, "color: #b91c1c");
        message->setObjectName(QStringLiteral("vs-baselines-list-error"));
        m_list->addWidget(message);
        // On failure, the message, the note and a retry button replace the list instead of showing
        // an empty one.
        m_list->addWidget(paragraph(kNoListShown, m_listBox, "color: #475569"));
        auto *again = new QPushButton(tr("Try again"), m_listBox);
        connect(again, &QPushButton::clicked, this, [this] { launch(load(), this); });
        m_list->addWidget(again, 0, Qt::AlignLeft);
        return;
    }
    case ListState::Loaded: break;
    }
    // Only a successful answer with no baselines reaches the "none yet" sentence.
    if (m_baselines.empty()) {
        m_list->addWidget(
            paragraph(tr("No baselines have been taken of this project yet."), m_listBox));
        return;
    }
    for (const session::WorkspaceBaseline &baseline : m_baselines) {
        auto *row = new QWidget(m_listBox);
        row->setObjectName(baseline.id);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 2, 0, 2);
        auto *name = new QLabel(baseline.name, row);
        name->setTextFormat(Qt::PlainText);
        QString when = takenDate(baseline.takenAt);
        if (baseline.takenBy)
            when += QStringLiteral(" · ") + *baseline.takenBy;
        auto *detail = new QLabel(when, row);
        detail->setTextFormat(Qt::PlainText);
        detail->setStyleSheet(QStringLiteral("color: #475569"));
        // The row being opened reads "Opening…". Every Compare button is disabled while any
        // compare or take runs, and showList is called again each time that state changes.
        const bool opening = m_comparing == baseline.id;
        auto *compare = new QPushButton(opening ? tr("Opening…") : tr("Compare"), row);
        compare->setObjectName(QStringLiteral("vs-baseline-compare"));
        compare->setEnabled(!m_comparing && !m_taking);
        // The baseline is captured by value, so the click still uses this row's data after
        // m_baselines is replaced.
        connect(compare, &QPushButton::clicked, this,
                [this, baseline] { launch(this->compare(baseline), this); });
        rowLayout->addWidget(name);
        rowLayout->addWidget(detail, 1);
        rowLayout->addWidget(compare);
        m_list->addWidget(row);
    }
}

void BaselinesDialog::setBusy(bool busy)
{
    // Enabled only when idle and the trimmed name is non-empty. The label follows m_taking alone,
    // so during a compare it keeps its normal text.
    m_take->setEnabled(!busy && !m_name->text().trimmed().isEmpty());
    m_take->setText(m_taking ? tr("Taking the baseline…") : tr("Take baseline"));
}

QCoro::Task<> BaselinesDialog::compare(session::WorkspaceBaseline baseline)
{
    QPointer<BaselinesDialog> self(this);
    // Refuses a start while another action runs, in addition to the disabled buttons.
    if (m_comparing || m_taking)
        co_return;
    m_comparing = baseline.id;
    m_error->hide();
    showList();
    setBusy(true);
    // No value means the comparison opened. A string, even an empty one, is the failure to show.
    const std::optional<QString> failure = co_await m_session.openBaselineComparison(baseline);
    if (!self)
        co_return;
    // Cleared before either outcome, so a retry is possible after an error.
    m_comparing.reset();
    if (!failure) {
        Q_EMIT closed();
        co_return;
    }
    m_error->setText(failure->isEmpty() ? kVelmoraUnreachable : *failure);
    m_error->show();
    showList();
    setBusy(false);
}

QCoro::Task<> BaselinesDialog::take()
{
    QPointer<BaselinesDialog> self(this);
    const QString name = m_name->text().trimmed();
    // A name that is blank after trimming is refused here as well, not only through the disabled
    // button.
    if (m_comparing || m_taking || name.isEmpty())
        co_return;
    m_taking = true;
    m_error->hide();
    showList();
    setBusy(true);
    const auto answer = co_await m_session.captureBaseline(m_projectId, name);
    if (!self)
        co_return;
    m_taking = false;
    if (answer.ok()) {
        // On success the name returns to today's default and the list is read again so the new
        // baseline appears. load's own number check still applies.
        m_name->setText(defaultName());
        setBusy(false);
        co_await load();
        co_return;
    }
    // A failure without text again falls back to the unreachable sentence.
    m_error->setText(answer.failure.message.isEmpty() ? kVelmoraUnreachable
                                                      : answer.failure.message);
    m_error->show();
    showList();
    setBusy(false);
}

} // namespace vs::ui
