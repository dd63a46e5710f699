#pragma once

#include "files/atomicfile.h"
#include "host/fileio.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace vs::host {

// The start of the name of the temporary file a save writes beside its target.
using files::kTemporarySuffix;
using files::WriteStage;

struct ReplaceFailure
{
    WriteStage stage;
    OsError error;
};

// The writer shared with the command-line tool (files/atomicfile.h), for paths as Qt
// knows them: the target is replaced by renaming a fully written, flushed temporary
// sibling with a name nobody else holds over it; an existing target keeps its
// permission bits, a new one gets `newFileMode` (less the umask); a symbolic link is
// written through; a folder that refuses new files gets the target written in place,
// with the old bytes put back if the new ones cannot all be written.
std::optional<ReplaceFailure>
replaceFile(const QString &target, QByteArrayView bytes, mode_t newFileMode = 0666);

// replaceFile() with the sentences the page shows.
struct WriteFailure
{
    QString message;
    OsError error;
};
std::optional<WriteFailure>
writeAtomically(const QString &target, QByteArrayView bytes, mode_t newFileMode = 0666);

} // namespace vs::host
