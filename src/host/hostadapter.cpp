/*
 * Fills a missing recent-entry location from its path and copies an opened file's path, name and
 * size.
 */
#include "host/hostadapter.h"

#include "host/paths.h"

namespace vs::host {

RecentFile withLocation(RecentFile entry)
{
    if (!entry.location)
        entry.location = locationOf(entry.path);
    return entry;
}

FileHandle toFileHandle(const OpenedFile &file)
{
    return FileHandle{file.path, file.name, file.sizeBytes};
}

} // namespace vs::host
