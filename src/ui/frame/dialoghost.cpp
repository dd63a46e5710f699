/*
 * Mirrors the session's current dialog as a DialogPanel and turns each reply into a session call.
 * refresh compares a key built from the dialog's id, title and button labels with the key last
 * shown, and rebuilds the panel only when the key changed or the panel went away. A button click
 * goes to answer, which picks the session operation from the dialog id and the button's label;
 * coroutine operations are handed to launch with the session as context. A dismissal by Escape,
 * the close button or a press outside goes to dismiss. finish drops the panel without answering.
 */
#include "ui/frame/dialoghost.h"

#include "ui/frame/dialogpanel.h"
#include "ui/frame/launch.h"

#include "session/documentsession.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vs::ui {

DialogHost::DialogHost(QWidget *window, session::DocumentSession &session)
    : m_window(window)
    , m_session(session)
{}

DialogHost::~DialogHost()
{
    // Finishing here hides the panel and gives the focus back before the host goes.
    finish();
}

bool DialogHost::isShowing() const
{
    // The QPointer turns null once the panel is deleted, for example after finish's deleteLater
    // runs.
    return m_panel && m_panel->isVisible();
}

void DialogHost::finish()
{
    if (m_panel)
        m_panel->finish();
    m_panel = nullptr;
    m_key.clear();
}

void DialogHost::refresh()
{
    const std::optional<session::DialogText> text = m_session.dialogText();
    // The key joins the id, title and buttons with U+001F, so id "a", title "T" and buttons
    // "X","Y" give "a␟T␟X␟Y". Paragraphs and the note are not part of it, so a change to them
    // alone does not redraw the panel.
    const QString key
        = text ? text->id + u'\x1f' + text->title + u'\x1f' + text->buttons.join(u'\x1f')
               : QString();
    // The panel is rebuilt when the key is the same but the panel is gone while the session still
    // has a dialog.
    if (key == m_key && (m_panel || !text))
        return;
    m_key = key;
    // The old panel gives the focus back before the new one opens, so the new panel remembers the
    // widget that had the focus before either of them.
    if (m_panel) {
        m_panel->finish();
        m_panel = nullptr;
    }
    if (!text)
        return;
    auto *panel = new DialogPanel(m_window, text->title, 480);
    panel->setObjectName(QStringLiteral("vs-dialog-") + text->id);
    for (const QString &paragraph : text->paragraphs) {
        auto *label = new QLabel(paragraph, panel->panel());
        label->setWordWrap(true);
        panel->body()->addWidget(label);
    }
    if (!text->note.isEmpty()) {
        auto *note = new QLabel(text->note, panel->panel());
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: #6b7280"));
        panel->body()->addWidget(note);
    }
    // This is a copy, because the upload question takes its first label out to make the tick box.
    QStringList buttons = text->buttons;
    QCheckBox *tick = nullptr;
    // The upload question's first answer is a box to tick, not a button.
    if (text->id == session::kDialogPrivacy && !buttons.isEmpty()) {
        tick = new QCheckBox(buttons.takeFirst(), panel->panel());
        tick->setObjectName(QStringLiteral("vs-dont-ask"));
        panel->body()->addWidget(tick);
    }
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The lambdas capture the text by value, so a click answers the dialog as it was drawn,
    // whatever the session's dialog is by then.
    const session::DialogText copy = *text;
    for (int i = 0; i < buttons.size(); ++i) {
        auto *button = new QPushButton(buttons[i], panel->panel());
        button->setObjectName(buttons[i]);
        button->setAutoDefault(false);
        // The last button is the main one: it is the default for Enter and gets the "autofocus"
        // property, which DialogPanel::open focuses if the button is enabled.
        const bool primary = i == buttons.size() - 1;
        if (primary) {
            button->setDefault(true);
            button->setProperty("autofocus", true);
        }
        // "Saving" stands for the Save answer while that save runs.
        button->setEnabled(buttons[i] != QLatin1String("Saving"));
        const QString label = buttons[i];
        // The box is read when the button is clicked, so its state at that moment is what gets
        // sent.
        connect(button, &QPushButton::clicked, this,
                [this, copy, label, tick] { answer(copy, label, tick && tick->isChecked()); });
        row->addWidget(button);
    }
    panel->body()->addLayout(row);
    const QString id = text->id;
    connect(panel, &DialogPanel::dismissRequested, this, [this, id] { dismiss(id); });
    m_panel = panel;
    panel->open();
}

void DialogHost::answer(const session::DialogText &text, const QString &button, bool ticked)
{
    session::DocumentSession &s = m_session;
    QObject *context = &m_session;
    // A label that matches none of the branches below does nothing, and the dialog stays as it is.
    if (text.id == session::kDialogDiscard) {
        if (button == QLatin1String("Keep editing"))
            s.cancelDiscard();
        else if (button == QLatin1String("Don't save"))
            launch(s.confirmDiscard(), context);
        else if (button == QLatin1String("Save"))
            launch(s.saveAndContinue(), context);
    } else if (text.id == session::kDialogFieldLoss) {
        if (button == QLatin1String("Don't save"))
            s.dismissFieldLoss();
        else if (button == QLatin1String("Save a copy…"))
            launch(s.saveElsewhereInstead(), context);
        else if (button == QLatin1String("Save the copy"))
            launch(s.keepReducedCopy(), context);
        else if (button.startsWith(QLatin1String("Overwrite ")))
            launch(s.saveOverOriginal(), context);
    } else if (text.id == session::kDialogRecover) {
        if (button == QLatin1String("Discard the copy"))
            launch(s.dismissRecovery(), context);
        else if (button == QLatin1String("Recover changes"))
            launch(s.recover(), context);
    } else if (text.id == session::kDialogPrivacy) {
        // An open document with no session dialog named means the upload question came from a
        // comparison, so the comparison's consent is the one accepted.
        const bool comparing
            = s.state().status == session::Status::Open && s.state().dialog.isEmpty();
        if (button == QLatin1String("Cancel"))
            dismiss(text.id);
        else if (comparing)
            launch(s.acceptComparisonConsent(ticked), context);
        else
            launch(s.acceptConsent(ticked), context);
    }
}

void DialogHost::dismiss(const QString &id)
{
    session::DocumentSession &s = m_session;
    if (id == session::kDialogDiscard) {
        s.cancelDiscard();
    } else if (id == session::kDialogFieldLoss) {
        s.dismissFieldLoss();
    } else if (id == session::kDialogPrivacy) {
        // The same upload question is closed one of three ways: declined while the session waits
        // for consent, a comparison closed when no session dialog is named, or the dialog closed
        // otherwise.
        if (s.state().status == session::Status::Consent)
            s.declineConsent();
        else if (s.state().dialog.isEmpty())
            s.closeComparison();
        else
            s.closeDialog();
    } else {
        // The recovery question stays on offer behind "Recover changes…".
        s.closeDialog();
    }
}

} // namespace vs::ui
