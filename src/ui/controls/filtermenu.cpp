/*
 * Provides a tool button that opens a pop-up of filter controls and holds the chosen task filter
 * and an optional resource id as its state. fillControls() writes that state into the controls and
 * readControls() reads it back; the m_filling flag keeps the writes from being taken as user
 * edits. filterChanged is emitted when a user edit changes the state, when setChoices drops a
 * choice that no longer applies, and on Clear all. setFilter updates the state without a signal.
 * The button text carries a dot while any filter is active.
 */
#include "ui/controls/filtermenu.h"

#include "model/dates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vs::ui {
namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// An empty side is open; anything that is not a whole date is not applied.
bool acceptableDate(const QString &text)
{
    // A box holding a partly typed date is therefore neither applied nor overwritten.
    return text.isEmpty() || model::isValidPlainDate(text.toStdString());
}

} // namespace

// Every control is a child of the pop-up frame, which is a separate Qt::Popup window opened under
// the button.
FilterMenu::FilterMenu(QWidget *parent)
    : QToolButton(parent)
    , m_popup(new QFrame(this, Qt::Popup))
    , m_critical(new QCheckBox(tr("Critical tasks only"), m_popup))
    , m_resourceLabel(new QLabel(tr("Show tasks for"), m_popup))
    , m_resource(new QComboBox(m_popup))
    , m_phase(new QComboBox(m_popup))
    , m_levelsLabel(new QLabel(tr("Outline levels"), m_popup))
    , m_levels(new QComboBox(m_popup))
    , m_from(new QLineEdit(m_popup))
    , m_to(new QLineEdit(m_popup))
{
    setObjectName(QStringLiteral("vs-filter"));
    setToolTip(tr("Critical tasks, a phase or outline levels, and a date window"));
    m_popup->setObjectName(QStringLiteral("vs-filter-menu"));
    m_popup->setFrameShape(QFrame::StyledPanel);

    auto *form = new QFormLayout;
    form->addRow(m_critical);
    form->addRow(m_resourceLabel, m_resource);
    form->addRow(tr("Phase"), m_phase);
    form->addRow(m_levelsLabel, m_levels);
    m_from->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    m_to->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    auto *dates = new QHBoxLayout;
    dates->addWidget(m_from);
    dates->addWidget(new QLabel(tr("to"), m_popup));
    dates->addWidget(m_to);
    form->addRow(tr("Dates"), dates);
    auto *note = new QLabel(tr("A task is kept when its dates overlap the window; leave a date "
                               "empty to keep that side open."),
                            m_popup);
    note->setWordWrap(true);
    auto *clear = new QPushButton(tr("Clear all"), m_popup);

    auto *layout = new QVBoxLayout(m_popup);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(clear, 0, Qt::AlignRight);
    m_popup->setMinimumWidth(340);

    connect(this, &QToolButton::clicked, this, &FilterMenu::showPopup);
    connect(m_critical, &QCheckBox::toggled, this, &FilterMenu::readControls);
    // currentIndexChanged also fires when fillControls clears and refills a box; readControls
    // ignores those calls while m_filling is set.
    for (QComboBox *box : {m_resource, m_phase, m_levels})
        connect(box, &QComboBox::currentIndexChanged, this, &FilterMenu::readControls);
    for (QLineEdit *edit : {m_from, m_to})
        connect(edit, &QLineEdit::textEdited, this, &FilterMenu::readControls);
    // Resets the state first, then refills the controls and the label, and emits even when no
    // filter was set.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_filter = {};
        m_resourceUid.reset();
        fillControls();
        updateLabel();
        Q_EMIT filterChanged();
    });
    fillControls();
    updateLabel();
}

void FilterMenu::setChoices(const chart::FilterChoices &choices)
{
    m_choices = choices;
    // The stored filter is checked against the new choices. Only the phase, the level and the
    // resource are compared to decide whether to emit, so these are the choices that can fall back
    // here.
    const chart::TaskFilter valid = chart::validFilter(m_filter, m_choices);
    bool resourceGone = m_resourceUid
                        && std::none_of(choices.resources.begin(), choices.resources.end(),
                                        [&](const auto &r) { return r.id == *m_resourceUid; });
    const bool changed
        = valid.phaseId != m_filter.phaseId || valid.maxLevel != m_filter.maxLevel || resourceGone;
    m_filter = valid;
    if (resourceGone)
        m_resourceUid.reset();
    fillControls();
    updateLabel();
    // The signal waits until the controls and the label show the fallen-back values.
    if (changed)
        Q_EMIT filterChanged();
}

void FilterMenu::setFilter(const chart::TaskFilter &filter,
                           const std::optional<std::string> &resourceUid)
{
    // Validated against the choices held now, while the resource id is taken as given; no signal
    // is emitted.
    m_filter = chart::validFilter(filter, m_choices);
    m_resourceUid = resourceUid;
    fillControls();
    updateLabel();
}

void FilterMenu::showPopup()
{
    fillControls();
    m_popup->adjustSize();
    // The pop-up is a top-level window, so it is placed in global coordinates just below the
    // button's left corner.
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_critical->setFocus();
}

void FilterMenu::fillControls()
{
    m_filling = true;
    m_critical->setChecked(m_filter.criticalOnly);

    m_resource->clear();
    m_resource->addItem(tr("Everyone"), QString());
    for (const chart::FilterChoice &choice : m_choices.resources)
        m_resource->addItem(qs(choice.label), qs(choice.id));
    // findData gives -1 for an id that is not listed, and std::max turns that into 0, "Everyone";
    // with no resource id the empty data of that first item matches.
    m_resource->setCurrentIndex(
        std::max(0, m_resource->findData(m_resourceUid ? qs(*m_resourceUid) : QString())));
    // The resource row is shown only when there is at least one resource to choose.
    const bool anyAssigned = !m_choices.resources.empty();
    m_resourceLabel->setVisible(anyAssigned);
    m_resource->setVisible(anyAssigned);

    m_phase->clear();
    m_phase->addItem(tr("Every phase"), QString());
    for (const chart::FilterChoice &choice : m_choices.phases)
        m_phase->addItem(qs(choice.label), qs(choice.id));
    m_phase->setCurrentIndex(std::max(0, m_phase->findData(qs(m_filter.phaseId))));

    m_levels->clear();
    m_levels->addItem(tr("Every level"), 0);
    for (const chart::FilterChoice &choice : m_choices.levels)
        m_levels->addItem(qs(choice.label), std::stoi(choice.id));
    m_levels->setCurrentIndex(std::max(0, m_levels->findData(m_filter.maxLevel)));
    // The levels row is hidden for a plan that is only one level deep.
    const bool deep = m_choices.depth > 1;
    m_levelsLabel->setVisible(deep);
    m_levels->setVisible(deep);

    // A valid or empty box that differs from the filter is reset to the filter's value; a partly
    // typed date stays as the user left it.
    if (m_from->text() != qs(m_filter.from) && acceptableDate(m_from->text()))
        m_from->setText(qs(m_filter.from));
    if (m_to->text() != qs(m_filter.to) && acceptableDate(m_to->text()))
        m_to->setText(qs(m_filter.to));
    m_filling = false;
}

void FilterMenu::readControls()
{
    if (m_filling)
        return;
    chart::TaskFilter next;
    next.criticalOnly = m_critical->isChecked();
    next.phaseId = m_phase->currentData().toString().toStdString();
    next.maxLevel = m_levels->currentData().toInt();
    // While a side holds a partly typed date, the previous value of that side is kept, so the
    // window does not change until the date is whole.
    next.from = acceptableDate(m_from->text()) ? m_from->text().toStdString() : m_filter.from;
    next.to = acceptableDate(m_to->text()) ? m_to->text().toStdString() : m_filter.to;
    const QString resource = m_resource->currentData().toString();
    std::optional<std::string> resourceUid;
    if (!resource.isEmpty())
        resourceUid = resource.toStdString();

    // An edit that ends at the stored state, such as typing that keeps the old date side, emits
    // nothing.
    const bool same = next.criticalOnly == m_filter.criticalOnly && next.phaseId == m_filter.phaseId
                      && next.maxLevel == m_filter.maxLevel && next.from == m_filter.from
                      && next.to == m_filter.to && resourceUid == m_resourceUid;
    if (same)
        return;
    m_filter = next;
    m_resourceUid = resourceUid;
    updateLabel();
    Q_EMIT filterChanged();
}

void FilterMenu::updateLabel()
{
    // The dot says a filter is on even while the pop-up is closed.
    setText(active() ? tr("Filter") + QStringLiteral(" •") : tr("Filter"));
}

} // namespace vs::ui
