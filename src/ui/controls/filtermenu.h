#pragma once

#include "chart/filter_choices.h"
#include "chart/rows.h"

#include <QToolButton>

#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace vs::ui {

// The "Filter" button and its pop-up: critical tasks, the tasks of one
// resource, a phase, outline levels and a date window. It holds no rows; it
// reports the chosen filter and the view applies it.
class FilterMenu : public QToolButton
{
    Q_OBJECT

public:
    explicit FilterMenu(QWidget *parent = nullptr);

    // New choices for a changed plan; a choice that no longer applies falls back.
    void setChoices(const chart::FilterChoices &choices);
    void setFilter(const chart::TaskFilter &filter, const std::optional<std::string> &resourceUid);

    const chart::TaskFilter &filter() const { return m_filter; }
    const std::optional<std::string> &resourceUid() const { return m_resourceUid; }
    bool active() const { return m_filter.active() || m_resourceUid.has_value(); }

    QFrame *popup() const { return m_popup; }

Q_SIGNALS:
    void filterChanged();

private:
    void showPopup();
    void fillControls();
    void readControls();
    void updateLabel();

    chart::FilterChoices m_choices;
    chart::TaskFilter m_filter;
    std::optional<std::string> m_resourceUid;
    bool m_filling = false;

    QFrame *m_popup;
    QCheckBox *m_critical;
    QLabel *m_resourceLabel;
    QComboBox *m_resource;
    QComboBox *m_phase;
    QLabel *m_levelsLabel;
    QComboBox *m_levels;
    QLineEdit *m_from;
    QLineEdit *m_to;
};

} // namespace vs::ui
