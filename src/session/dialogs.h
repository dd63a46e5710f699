#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace vs::session {

// A dialog as the frame draws it: its name, title, paragraphs, an optional
// note and the buttons in order. The session owns the words; the frame only
// lays them out.
struct DialogText
{
    QString id;
    QString title;
    QStringList paragraphs;
    QString note;
    QStringList buttons;
};

// What waits for the answer to the unsaved-changes question.
struct PendingAction
{
    enum class Kind { Open, Workspace, Back, Close, CloseWindow };
    Kind kind = Kind::Open;
    QString fileName; // open: the file to open; back: the held file's name, if any
};

struct DiscardContext
{
    PendingAction pending;
    QString fileName; // the open document
    bool currentUnsaved = true;
    QString heldUnsavedName; // a held document with unsaved changes, or empty
    bool saving = false;
};
DialogText discardDialog(const DiscardContext &context);

// The field-loss question, in its overwrite or copy form.
DialogText fieldLossDialog(bool overwrite, const QString &fileName, const QString &sentence);

// "today at 14:05", "3 Mar at 09:10", "3 Mar 2025 at 09:10".
QString writtenWhen(const QDateTime &written, const QDateTime &now);
DialogText recoveryDialog(const QString &name,
                          const QString &writtenAtIso,
                          const QDateTime &now,
                          bool workspace);

// The upload notice for a purpose ("open", "health", "publish", "compare").
DialogText consentDialog(const QString &purpose, const QString &fileName, bool localKind);

} // namespace vs::session
