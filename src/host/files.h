#pragma once

#include "host/channel.h"
#include "host/result.h"

#include <QString>
#include <QStringList>

namespace vs::host {

class HostState;

// The gate every host operation on a document path passes: the path was granted
// in this run, or sits in the recent-files list (which then grants it). Answers
// the path exactly as requested.
Result<QString> grantedPath(HostState &state, const QString &path);

// Hands files to the page: each path naming an existing regular file (links
// followed) is granted, queued in PendingOpens and announced with
// "schedule:open-file". Anything else is skipped without a word.
void deliver(HostState &state, const QStringList &paths);

// The three document commands.
Answer readScheduleFile(HostState &state, const QString &path);
Answer writeScheduleFile(HostState &state, const QString &path, const QString &contents);
Answer writeScheduleBytes(HostState &state, const Request &request);

} // namespace vs::host
