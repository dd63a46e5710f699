#pragma once

#include "host/fileio.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace vs::host {

// The suffix of the temporary file a save writes beside its target.
inline constexpr char kTemporarySuffix[] = ".velmora-tmp";

enum class WriteStage {
    TemporaryFile, // writing the temporary sibling failed; the target is untouched
    Replace,       // the finished temporary file could not take the target's place
    DirectWrite,   // the folder refused new files and writing the target itself failed
};

struct ReplaceFailure
{
    WriteStage stage;
    OsError error;
};

// Replaces the target's contents by renaming a fully written temporary sibling
// over it, so a crash or a full disk never leaves a half-written file under the
// target's name. An existing target keeps its permission bits; a new one gets
// `newFileMode` (less the umask). A symbolic link is written through, not replaced.
//
// When the folder refuses new files but the target may be written (a sandbox,
// or a folder shared read-only with a writable file in it), the target is
// written in place instead. That path cannot be atomic, so it keeps the old
// bytes in memory, reserves the space first where the file system allows, and
// writes the old bytes back if the new ones cannot all be written.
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
