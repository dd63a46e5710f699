/*
 * Builds the words of each session dialog as plain DialogText values: strings and the order of the
 * buttons, which the frame lays out. discardDialog picks an opening sentence from the pending
 * action and then one of two layouts. fieldLossDialog and recoveryDialog vary their text by
 * overwrite or workspace. consentDialog looks its purpose up in a small table. writtenWhen formats
 * the recovery copy's time relative to now.
 */
#include "session/dialogs.h"

#include <QLocale>
#include <QRegularExpression>

namespace vs::session {

DialogText discardDialog(const DiscardContext &c)
{
    QString first;
    // Open and Workspace share one sentence. Back names the held file when its name is known, for
    // example "Going back to plan.xml closes this plan."
    switch (c.pending.kind) {
    case PendingAction::Kind::Open:
    case PendingAction::Kind::Workspace:
        first = QStringLiteral("Opening another file closes this one.");
        break;
    case PendingAction::Kind::Close: first = QStringLiteral("Closing this schedule."); break;
    case PendingAction::Kind::CloseWindow:
        first = QStringLiteral("Closing Velmora Schedule.");
        break;
    case PendingAction::Kind::Back:
        first = c.pending.fileName.isEmpty() ? QStringLiteral("Going back closes this plan.")
                                             : QStringLiteral("Going back to ") + c.pending.fileName
                                                   + QStringLiteral(" closes this plan.");
        break;
    }

    DialogText d;
    d.id = QStringLiteral("discard");
    // The open document is clean but the held one has unsaved changes, so the question is about
    // the held document and offers only Keep editing and Don't save.
    if (!c.currentUnsaved && !c.heldUnsavedName.isEmpty()) {
        d.title = QStringLiteral("Unsaved changes to ") + c.heldUnsavedName;
        d.paragraphs << first + QStringLiteral(" Your changes to ") + c.heldUnsavedName
                            + QStringLiteral(
                                " are lost unless you keep editing, go back to it and save them.");
        d.buttons << QStringLiteral("Keep editing") << QStringLiteral("Don't save");
        return d;
    }
    d.title = QStringLiteral("Save changes to ") + c.fileName + QStringLiteral("?");
    d.paragraphs << first + QStringLiteral(" Your changes are lost unless you save them.")
                 << QStringLiteral(
                        "Save writes Project XML, which Microsoft Project and Velmora both open.");
    // When both documents are unsaved, the held one's loss appears as a note under the usual save
    // question.
    if (!c.heldUnsavedName.isEmpty())
        d.note
            = QStringLiteral("Your unsaved changes to ") + c.heldUnsavedName
              + QStringLiteral(" close too. To keep them, choose Keep editing and go back to it.");
    // The third button reads Saving while a save is under way.
    d.buttons << QStringLiteral("Keep editing") << QStringLiteral("Don't save")
              << (c.saving ? QStringLiteral("Saving") : QStringLiteral("Save"));
    return d;
}

DialogText fieldLossDialog(bool overwrite, const QString &name, const QString &sentence)
{
    DialogText d;
    d.id = QStringLiteral("fieldLoss");
    // The overwrite form has three buttons and the copy form two. Both put the caller's sentence
    // first.
    if (overwrite) {
        d.title = QStringLiteral("Saving will change ") + name;
        d.paragraphs << sentence
                     << QStringLiteral(
                            "Velmora Schedule writes back the parts of a plan it works with. "
                            "Anything else this file carries is not written, so saving over "
                            "it keeps your changes and loses the rest.");
        d.note = QStringLiteral("Saving a copy leaves ") + name
                 + QStringLiteral(" exactly as it is. You are told this once per file.");
        d.buttons << QStringLiteral("Don't save") << QStringLiteral("Overwrite ") + name
                  << QStringLiteral("Save a copy…");
    } else {
        d.title = QStringLiteral("The copy will not be a full one");
        d.paragraphs << sentence
                     << QStringLiteral(
                            "Velmora Schedule writes back the parts of a plan it works with, "
                            "so the copy holds your plan and not everything ")
                            + name + QStringLiteral(" carries.");
        d.note = name + QStringLiteral(" itself is not changed either way.");
        d.buttons << QStringLiteral("Don't save") << QStringLiteral("Save the copy");
    }
    return d;
}

QString writtenWhen(const QDateTime &written, const QDateTime &now)
{
    const QDateTime local = written.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QLocale locale;
    // Hours and minutes in the user's form; some short forms carry seconds.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Strips the seconds and any colon or dot before them, so "HH:mm:ss" becomes "HH:mm". The trim
    // then removes any space left behind.
    timeFormat.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
    const QString time = locale.toString(local.time(), timeFormat.trimmed());
    // Both dates are taken in local time, so a copy written before local midnight is shown with
    // its date rather than as today.
    if (local.date() == today)
        return QStringLiteral("today at ") + time;
    // The year is added only when it differs from the current year: "d MMM" for this year, "d MMM
    // yyyy" otherwise.
    const QString format = local.date().year() == today.year() ? QStringLiteral("d MMM")
                                                               : QStringLiteral("d MMM yyyy");
    return locale.toString(local.date(), format) + QStringLiteral(" at ") + time;
}

DialogText recoveryDialog(const QString &name,
                          const QString &writtenAtIso,
                          const QDateTime &now,
                          bool workspace)
{
    // An unparsable timestamp drops the when-clause and keeps the rest of the sentence.
    const QDateTime written = QDateTime::fromString(writtenAtIso, Qt::ISODateWithMs);
    QString text = QStringLiteral("Velmora Schedule kept a copy of this schedule");
    if (written.isValid())
        text += QLatin1Char(' ') + writtenWhen(written, now);
    text += QStringLiteral(" with changes that were never");
    // The workspace form speaks of changes not sent and of keeping the stored project. The file
    // form speaks of saving and of the file on disk.
    text += workspace ? QStringLiteral(" sent to Velmora.") : QStringLiteral(" saved.");
    text += workspace ? QStringLiteral(" Recover them to carry on where you left off, or discard "
                                       "the copy and keep the project as it is in Velmora.")
                      : QStringLiteral(" Recover them to carry on where you left off, or discard "
                                       "the copy and open the file as it is on disk.");
    DialogText d;
    d.id = QStringLiteral("recover");
    d.title = QStringLiteral("Recover unsaved changes to ") + name + QStringLiteral("?");
    d.paragraphs << text;
    d.note
        = workspace
              ? QStringLiteral("Recovered changes are not in Velmora until you update the project.")
              : QStringLiteral("Recovered changes are not saved until you save them.");
    d.buttons << QStringLiteral("Discard the copy") << QStringLiteral("Recover changes");
    return d;
}

DialogText consentDialog(const QString &purpose, const QString &fileName, bool localKind)
{
    struct Row
    {
        const char *purpose;
        const char *title;
        const char *phrase;
        const char *button;
    };
    static const Row rows[] = {
        {"open", "Before this file is converted", "to be converted", "Convert and open"},
        {"health", "Before this file is checked", "for the health check", "Upload and check"},
        {"publish", "Before this file is published", "so it can be published",
         "Upload and publish"},
        {"compare", "Before this file is compared", "to be converted for the comparison",
         "Convert and compare"},
    };
    // A purpose not in the table falls back to the first row, the open notice.
    const Row *row = &rows[0];
    // A linear search over the four rows. Each purpose appears once, so at most one row matches.
    for (const Row &r : rows)
        if (purpose == QLatin1String(r.purpose))
            row = &r;
    DialogText d;
    d.id = QStringLiteral("privacy");
    d.title = QString::fromUtf8(row->title);
    d.paragraphs << QStringLiteral("A copy of ") + fileName
                        + QStringLiteral(" is uploaded to Velmora's servers ")
                        + QString::fromUtf8(row->phrase)
                        + QStringLiteral(". The uploaded copy is deleted within 24 hours.");
    // Local kinds get an extra paragraph saying that this upload is the exception.
    if (localKind)
        d.paragraphs << QStringLiteral(
            "Project XML normally opens on this machine without uploading. "
            "This step is the exception.");
    d.buttons << QStringLiteral("Don't show this again") << QStringLiteral("Cancel")
              << QString::fromUtf8(row->button);
    return d;
}

} // namespace vs::session
