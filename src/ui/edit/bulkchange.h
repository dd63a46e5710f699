#pragma once

#include "ui/frame/dialogpanel.h"

#include "chart/bulk_change.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <string>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vs::session {
class DocumentSession;
}

namespace vs::ui {

// "Change <n> tasks": one value for several tasks at once. Each field starts
// at the value every task shares, or "Mixed"; only the fields whose value the
// user changed are applied, as one batch that one Undo takes back. A check
// that fails, or a refused batch, is shown under its field and nothing is applied.
class BulkChangeDialog : public QObject
{
    Q_OBJECT

public:
    BulkChangeDialog(QWidget *window,
                     session::DocumentSession &session,
                     std::vector<std::string> uids);
    ~BulkChangeDialog() override;

    DialogPanel *panel() const { return m_panel; }
    // The fields as the user changed them so far.
    chart::BulkChange change() const;
    // The sentence under a field ("duration", "start", ..., a custom field's
    // id, or "" for the batch), empty when none.
    QString refusal(const std::string &field) const;

    // What the buttons do.
    void apply();
    void cancel();

private:
    QLineEdit *addText(const std::string &field,
                       const QString &label,
                       const std::optional<std::string> &shared);
    QComboBox *addYesNo(const std::string &field,
                        const QString &label,
                        const std::optional<std::string> &shared);
    void addRefusalLine(const std::string &field);
    void touched();
    void constraintChosen();
    void showRefusal(const std::string &field, const QString &sentence);
    void clearRefusals();
    int constraintChoice() const; // -1 "Mixed", 0..7 a type, 8 "Clear constraint"

    session::DocumentSession &m_session;
    std::vector<std::string> m_uids;
    chart::ChartModelPtr m_model; // the starting values are this version's
    chart::BulkShared m_shared;
    QPointer<DialogPanel> m_panel;
    QFormLayout *m_form = nullptr;

    QLineEdit *m_duration = nullptr;
    QLineEdit *m_start = nullptr;
    QLineEdit *m_percent = nullptr;
    QComboBox *m_milestone = nullptr;
    QComboBox *m_constraint = nullptr;
    QComboBox *m_mode = nullptr;
    QLineEdit *m_constraintDate = nullptr;
    int m_initialConstraint = -1;
    int m_initialMode = 0;
    QString m_initialConstraintDate;
    QLineEdit *m_deadline = nullptr;
    bool m_deadlineCleared = false;
    QLineEdit *m_resources = nullptr;
    // Custom fields: the input (a line edit or a combo box) by field id.
    std::vector<std::pair<std::string, QWidget *>> m_custom;
    std::map<QWidget *, QString> m_initial; // what each input showed at first
    std::map<std::string, QLabel *> m_refusals;
    QLabel *m_ownDateNote = nullptr;
    QPushButton *m_apply = nullptr;
};

} // namespace vs::ui
