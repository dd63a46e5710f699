#pragma once

#include "ui/edit/planexplanations.h"
#include "ui/frame/dialogpanel.h"

#include "edit/edit_op.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vs::session {
class DocumentSession;
}

namespace vs::ui {

// "Why these dates" of one task, as words: worked out on the worker pool.
struct WhyTheseDates
{
    model::ProjectPtr project; // the version explained
    QString headline;
    std::vector<std::pair<QString, QString>> predecessors; // description, state
    QString successorLine;
    QString deadlineLine;
    bool late = false;
    QString calendarLine;
};

// The task details of one task. Each change is sent to the edit session as it
// is made, so the plan reschedules under the user's eyes; Cancel undoes back
// to the version current when the dialog opened, Done keeps the changes. A
// refusal stays in the dialog and nothing of it is applied.
class TaskDetailsDialog : public QObject
{
    Q_OBJECT

public:
    // The plan's explanations for the version shown, or none while they are
    // worked out (the caller says `explanationsReady` when they arrive).
    using Explanations = std::function<std::shared_ptr<const PlanExplanations>()>;

    TaskDetailsDialog(QWidget *window,
                      session::DocumentSession &session,
                      std::string uid,
                      Explanations explanations);
    ~TaskDetailsDialog() override;

    DialogPanel *panel() const { return m_panel; }
    const std::string &uid() const { return m_uid; }
    QString refusal() const;
    // The "Why these dates" shown, or none while it is worked out.
    const WhyTheseDates *why() const { return m_why.get(); }

    // What the buttons do.
    void cancel();
    void done();
    // Closes without undoing or sending anything (the view is going).
    void close();

public Q_SLOTS:
    void explanationsReady();

Q_SIGNALS:
    // "Add a field" or "Add, rename or remove fields".
    void fieldsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void buildCustomFields(QVBoxLayout *layout);
    void refresh();
    void refreshWhy();
    void showWhy();
    void send(const edit::EditOp &op);
    void refuse(const QString &sentence);
    void commitNotes();
    void commitCustom(const std::string &fieldId, const QString &value);
    const model::Task *task() const;
    void finish();

    session::DocumentSession &m_session;
    std::string m_uid;
    Explanations m_explanations;
    model::ProjectPtr m_opened; // Cancel comes back to it
    QPointer<DialogPanel> m_panel;
    bool m_finished = false;

    QLabel *m_name = nullptr;
    QLabel *m_summaryNote = nullptr;
    QWidget *m_whyBox = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_predecessorsTitle = nullptr;
    QGridLayout *m_predecessors = nullptr;
    QLabel *m_successors = nullptr;
    QLabel *m_deadlineLine = nullptr;
    QLabel *m_calendar = nullptr;
    QCheckBox *m_milestone = nullptr;
    QComboBox *m_constraint = nullptr;
    QLineEdit *m_constraintDate = nullptr;
    QLineEdit *m_deadline = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QLineEdit *m_resources = nullptr;
    QVBoxLayout *m_fieldsSlot = nullptr;
    QPointer<QWidget> m_fields;
    std::vector<model::CustomFieldPtr> m_fieldDefs; // those m_fields shows
    std::vector<std::pair<std::string, QWidget *>> m_fieldInputs;
    QLabel *m_refusal = nullptr;

    std::shared_ptr<const WhyTheseDates> m_why;
    model::ProjectPtr m_whyFor; // the version being explained
    QFutureWatcher<std::shared_ptr<const WhyTheseDates>> m_whyDone;
};

} // namespace vs::ui
