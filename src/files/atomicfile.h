#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

// Whole-file writes that never leave a half-written file under the target's name.
namespace vs::files {

// The temporary file a write makes beside its target is named after it: the target's
// name, this suffix and a random part, so no two writes share one and nobody can plant
// a file or a link under the name before the write makes it.
inline constexpr char kTemporarySuffix[] = ".velmora-tmp";

enum class WriteStage {
    TemporaryFile, // writing the temporary sibling failed; the target is untouched
    Replace,       // the target could not be replaced: the rename failed, or it is no file
    DirectWrite,   // the folder refused new files and writing the target itself failed
};

struct WriteFailure
{
    WriteStage stage;
    int error; // errno
};

// Replaces the target's contents by renaming a fully written and flushed temporary
// sibling over it. The temporary file is created exclusively and never through a
// symbolic link. An existing target keeps its permission bits; a new one gets
// `newFileMode` (less the umask). A symbolic link is written through, not replaced,
// unless it sits in a shared sticky folder and belongs to someone else (the rule the
// kernel's protected_symlinks applies to opening such a link).
//
// When the folder refuses new files but the target may be written (a sandbox, or a
// folder shared read-only with a writable file in it), the target is written in
// place instead. That path cannot be atomic, so it keeps the old bytes in memory,
// reserves the space first where the file system allows, and writes the old bytes
// back if the new ones cannot all be written.
std::optional<WriteFailure>
replaceFile(const std::string &target, std::string_view bytes, mode_t newFileMode = 0666);

// Writes every byte at the offset, retrying short writes; 0 or errno.
int writeAll(int fd, std::string_view bytes, off_t offset);

} // namespace vs::files
