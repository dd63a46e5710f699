#pragma once

#include "host/channel.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

namespace vs::host {

class HostState;

// What a file dialog shows for a filter or format the page asked for.
struct DialogSpec
{
    QString title;
    QString filterName;
    QStringList extensions;
    QString nameFilter() const; // "Project XML (*.xml)"
};

// "xml", "binary" or anything else (all schedules).
DialogSpec openDialogSpec(const std::optional<QString> &filter);
// "xlsx", "csv", "pdf", "png" or anything else (Project XML).
DialogSpec saveDialogSpec(const std::optional<QString> &format);

// The native open and save dialogs. They are shown on the GUI thread without
// blocking it or the dispatcher; the answer arrives when the user is done. A
// chosen file is granted and answered as its OpenedFile; a cancel answers null.
QFuture<Answer> pickScheduleFile(HostState &state, const std::optional<QString> &filter);
QFuture<Answer>
pickSaveFile(HostState &state, const QString &suggestedName, const std::optional<QString> &format);

} // namespace vs::host
