/*
 * Builds the frame's texts from the session's state and holds no state of its own. The save
 * indicator's look and label come from the first condition that holds. Its tooltip comes from a
 * separate chain that does not look at saving. The save tooltip, origin sentence and Primavera
 * sentence depend on where the document came from. The moved-tasks summary lists at most 20 tasks,
 * and the undo/redo label lowercases the step's name. Every string is translated under the single
 * context "vs::ui::Frame".
 */
#include "ui/frame/frametexts.h"

#include "ui/qdates.h"

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>

namespace vs::ui {

namespace {

// The free functions here have no class, so this wrapper supplies the shared translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("vs::ui::Frame", text);
}

// The locale's short time with the hours forced to two digits.
QString twoDigitTime(const QTime &time, const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // A lone h or H at the start of a word becomes hh or HH: "h:mm AP" turns into "hh:mm AP", so
    // 9:05 shows as "09:05". "HH" stays as it is, because the first H is followed by H and the
    // second has no word boundary before it.
    format.replace(QRegularExpression(QStringLiteral("\\b([hH])(?![hH])")),
                   QStringLiteral("\\1\\1"));
    return locale.toString(time, format);
}

} // namespace

SaveIndicator saveIndicator(const SaveIndicatorInput &input, const QLocale &locale)
{
    SaveIndicator out;
    // Only saving, failure and unsaved changes show their label as text; "Saved" and "No changes"
    // show a dot.
    if (input.saving) {
        out.look = SaveIndicator::Look::Saving;
        out.label = tr("Saving");
        out.labelVisible = true;
    } else if (input.failure) {
        out.look = SaveIndicator::Look::Failed;
        out.label = tr("Not saved");
        out.labelVisible = true;
    } else if (input.unsaved) {
        out.look = SaveIndicator::Look::Changed;
        out.label = tr("Unsaved changes");
        out.labelVisible = true;
    } else if (input.lastSavedAt) {
        out.look = SaveIndicator::Look::Saved;
        out.label = tr("Saved");
    } else {
        out.look = SaveIndicator::Look::Plain;
        out.label = tr("No changes");
    }

    // The tooltip checks failure first even while saving, so a save in progress after a failure
    // shows "Saving" with the failure's text as its tooltip.
    if (input.failure) {
        out.tooltip = *input.failure;
    } else if (input.unsaved) {
        out.tooltip = tr("Save");
        // A shortcut of "Ctrl+S" gives "Save with Ctrl+S. A recovery copy…"; with no shortcut it
        // reads "Save. A recovery copy…".
        if (!input.saveShortcut.isEmpty())
            out.tooltip += tr(" with ") + input.saveShortcut;
        out.tooltip += tr(". A recovery copy is kept beside the file meanwhile.");
    } else if (input.lastSavedAt) {
        out.tooltip
            = input.lastSavedAt->isValid()
                  ? tr("Saved at ") + twoDigitTime(input.lastSavedAt->toLocalTime().time(), locale)
                  : tr("Saved");
    } else {
        out.tooltip = tr("Edit a cell, drag a bar, or draw a link between two bars.");
    }
    return out;
}

QString saveTooltip(const session::OpenDocument &doc)
{
    // The order matters: a workspace document or a Primavera file gets its own wording even when
    // it was read locally.
    if (doc.workspace())
        return tr("Save this project as a Project XML file on this machine");
    if (doc.kind.primavera)
        return tr("Saves the schedule as Microsoft Project XML beside the original, not as a P6 "
                  "file");
    // Read here, whether or not a copy went up for a health check since.
    if (doc.kind.kind == QLatin1String("xml") && doc.kind.local)
        return tr("Save this file");
    return tr("Saves the schedule as Project XML beside the original");
}

QString originSentence(const session::OpenDocument &doc)
{
    if (doc.workspace())
        return tr("Opened from your Velmora workspace. Saving writes a Project XML file on this "
                  "machine and leaves the project in Velmora as it is.");
    // An optimized plan is described by the optimizer before the local check, and the wording
    // depends on whether it has been saved yet.
    if (doc.optimized())
        return doc.lastSavedAt
                   ? tr("Rewritten by Velmora's AI plan optimizer, and saved on this machine.")
                   : tr("Rewritten by Velmora's AI plan optimizer. It is not on disk until you "
                        "save it.");
    if (doc.local)
        return tr("Read on this machine. Nothing was uploaded.");
    return tr("Converted on Velmora's servers. The uploaded copy is deleted within 24 hours.");
}

QString primaveraSentence(const session::OpenDocument &doc)
{
    // The sentence begins with a space because it is appended directly after originSentence.
    if (!doc.kind.primavera || doc.workspace())
        return {};
    return tr(" Saves as Microsoft Project XML, not as a P6 file.");
}

QString primaveraTooltip()
{
    return tr("Primavera P6 Professional can import Microsoft Project XML through File > Import > "
              "Microsoft Project, but only for an admin superuser, and custom fields have to be "
              "mapped to P6 user-defined fields. The P6 file you opened is never changed.");
}

MovedSummary movedSummary(const std::vector<edit::MovedTask> &moved, const QLocale &locale)
{
    // With no tasks moved, both the text and the tooltip are empty.
    if (moved.empty())
        return {};
    constexpr std::size_t kListed = 20;
    const auto day = [&](const std::optional<schedule::Day> &value) {
        if (!value)
            return tr("no date");
        return locale.toString(qdate(*value), QStringLiteral("MMM d"));
    };
    const auto range = [&](const std::optional<schedule::Day> &start,
                           const std::optional<schedule::Day> &finish) {
        // Equal start and finish show one day, and two missing dates show "no date" once rather
        // than "no date to no date".
        return start == finish ? day(start) : day(start) + tr(" to ") + day(finish);
    };
    MovedSummary out;
    out.text = moved.size() == 1 ? tr("1 task moved") : tr("%1 tasks moved").arg(moved.size());
    QStringList lines{moved.size() == 1 ? tr("The last edit also moved this task:")
                                        : tr("The last edit also moved these tasks:")};
    // With 23 moved tasks, 20 are listed and the last line reads "and 3 more".
    for (std::size_t i = 0; i < moved.size() && i < kListed; ++i) {
        const edit::MovedTask &task = moved[i];
        lines << tr("%1: %2, now %3")
                     .arg(QString::fromStdString(task.name), range(task.fromStart, task.fromFinish),
                          range(task.toStart, task.toFinish));
    }
    if (moved.size() > kListed)
        lines << tr("and %1 more").arg(moved.size() - kListed);
    out.tooltip = lines.join(u'\n');
    return out;
}

QString stepLabel(const QString &verb, const std::string &label)
{
    if (label.empty())
        return verb;
    // Verb "Undo" and label "Move Task" give "Undo move task".
    return verb + u' ' + QString::fromStdString(label).toLower();
}

} // namespace vs::ui
