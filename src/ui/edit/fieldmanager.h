#pragma once

#include "edit/edit_op.h"
#include "model/project.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace vs::session {
class DocumentSession;
struct WorkspaceLink;
} // namespace vs::session

namespace vs::ui {

// What the field manager offers for the open document: its introduction,
// notes on fields it does not show, and which actions are allowed. A local
// file allows everything; a document linked to a workspace project brings
// its own from the project's field rights.
struct FieldManagerTerms
{
    QString intro;
    QStringList notes;
    bool canAdd = true;
    bool canRename = true;
    bool canRemove = true;
};
FieldManagerTerms localFileFields();
// A linked workspace project: its field rights and the fields the service left out.
FieldManagerTerms linkedProjectFields(const session::WorkspaceLink &link);

// The "Fields" tab of "Columns and fields": the plan's custom fields with
// rename and remove, and the form that adds one. Every action is tried
// against the plan's field rules first; a refusal is shown under the form
// and nothing is sent.
class FieldManager : public QWidget
{
    Q_OBJECT

public:
    FieldManager(session::DocumentSession &session,
                 FieldManagerTerms terms,
                 QWidget *parent = nullptr);

    // "Add a field": the form, with the focus in its name.
    void startAdding();
    // The refusal shown under the form, or empty.
    QString refusal() const;

private:
    void rebuild();
    void showAddForm(bool shown);
    void updateSlot();
    void addField();
    void startRenaming(const std::string &fieldId);
    void askToRemove(const std::string &fieldId);
    // Applies the operation to the plan as it is without keeping the result:
    // the rules' refusal, or empty when the session may take it.
    QString tryOn(const edit::EditOp &op) const;
    bool send(const edit::EditOp &op);

    session::DocumentSession &m_session;
    FieldManagerTerms m_terms;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_rows = nullptr;
    std::string m_renaming; // the field being renamed inline
    std::string m_removing; // the field whose removal is being confirmed
    QWidget *m_addForm = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_type = nullptr;
    QLabel *m_choicesLabel = nullptr;
    QPlainTextEdit *m_choices = nullptr;
    QLabel *m_slot = nullptr;
    QLabel *m_refusal = nullptr;
    model::ProjectPtr m_shown; // the version the list shows
};

} // namespace vs::ui
