#pragma once

#include "session/documentstate.h"

#include "edit/session.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace vs::ui {

// What the save-status indicator shows, from the first condition that holds.
struct SaveIndicator
{
    enum class Look { Saving, Failed, Changed, Saved, Plain };
    Look look = Look::Plain;
    QString label;
    QString tooltip;
    bool labelVisible = false; // otherwise a dot, the label read to screen readers
};

struct SaveIndicatorInput
{
    bool saving = false;
    std::optional<QString> failure;
    bool unsaved = false;
    std::optional<QDateTime> lastSavedAt;
    QString saveShortcut; // as shown on this platform, or empty
};

SaveIndicator saveIndicator(const SaveIndicatorInput &input, const QLocale &locale);

// The Save menu item's and button's tooltip for the document.
QString saveTooltip(const session::OpenDocument &doc);
// The status bar's closing sentence: where the document came from.
QString originSentence(const session::OpenDocument &doc);
// Added after the origin sentence for Primavera files, and its tooltip.
QString primaveraSentence(const session::OpenDocument &doc);
QString primaveraTooltip();

// The tasks the last edit moved besides the edited ones: "<n> task[s] moved"
// and a tooltip with a line per task (at most 20). Empty when none moved.
struct MovedSummary
{
    QString text;
    QString tooltip;
};
MovedSummary movedSummary(const std::vector<edit::MovedTask> &moved, const QLocale &locale);

// "Undo" plus the step's label in lower case, or just "Undo".
QString stepLabel(const QString &verb, const std::string &label);

} // namespace vs::ui
