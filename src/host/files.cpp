/*
 * Guards the page's document reads and writes by path. Each command first passes grantedPath,
 * which admits paths granted earlier in the run or listed in the store's recent files, then reads
 * the whole file or writes it atomically. deliver grants the files handed over, then queues and
 * announces them, so later reads of those paths pass the gate.
 */
#include "host/files.h"

#include "host/atomicwrite.h"
#include "host/fileio.h"
#include "host/hoststate.h"
#include "host/paths.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace vs::host {

namespace {

const char kHeaderPath[] = "x-schedule-path";

// Tab and visible ASCII only: anything else in a header is not a path the page encoded.
bool isHeaderText(const QByteArray &value)
{
    // Example: a tab passes, while 0x7F and every byte from 0x80 up fail, so non-ASCII path
    // characters must arrive percent-encoded.
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E))
            return false;
    }
    return true;
}

Answer writeAnswer(const QString &path, QByteArrayView bytes)
{
    // An engaged failure becomes an error answer with its message; otherwise the answer is null.
    if (const auto failure = writeAtomically(path, bytes))
        return Answer::error(failure->message);
    return Answer::null();
}

} // namespace

Result<QString> grantedPath(HostState &state, const QString &path)
{
    // One lock at a time: the store's copy first, then the grants, then the accesses.
    const QList<RecentFile> recent = state.store() ? state.store()->recent() : QList<RecentFile>();
    // Recent entries match by normalized path, but the grant is recorded and checked under the
    // path as given.
    const QString key = normalize(path);
    const auto inRecent = std::find_if(recent.cbegin(), recent.cend(), [&](const RecentFile &file) {
        return normalize(file.path) == key;
    });
    if (!state.grants.isGranted(path)) {
        if (inRecent == recent.cend())
            return Result<QString>::failure(
                QStringLiteral("That file was not opened through the app."));
        state.grants.grant(path);
    }
    // A recent entry restores its scoped access from its bookmark even when the path was already
    // granted.
    if (inRecent != recent.cend())
        state.scopedAccesses.ensure(key, inRecent->bookmark);
    return path;
}

void deliver(HostState &state, const QStringList &paths)
{
    for (const QString &path : paths) {
        struct stat info;
        // statFile follows links, so a link to a regular file is delivered under the link's own
        // path; a path whose stat fails is skipped silently.
        if (statFile(path, info) || !S_ISREG(info.st_mode))
            continue;
        // The file is granted before it is queued or announced, so the page may read it as soon as
        // it hears of it.
        state.grants.grant(path);
        const OpenedFile file = describe(path);
        state.pendingOpens.append(file);
        Q_EMIT state.events.openFile(file);
    }
}

Answer readScheduleFile(HostState &state, const QString &path)
{
    const auto granted = grantedPath(state, path);
    if (!granted)
        return Answer::error(granted.error());
    QByteArray bytes;
    if (const OsError error = readWholeFile(path, bytes)) {
        // A missing file gets its own message naming the path; other errors show the system text.
        if (error.code == ENOENT) {
            return Answer::error(QStringLiteral("It is no longer at ") + path
                                 + QStringLiteral(". It may have been moved, renamed or deleted."));
        }
        return Answer::error(QStringLiteral("The file could not be read: ") + error.text());
    }
    return Answer::bytes(bytes);
}

Answer writeScheduleFile(HostState &state, const QString &path, const QString &contents)
{
    const auto granted = grantedPath(state, path);
    if (!granted)
        return Answer::error(granted.error());
    return writeAnswer(path, contents.toUtf8());
}

Answer writeScheduleBytes(HostState &state, const Request &request)
{
    const auto header = request.header(kHeaderPath);
    if (!header || !isHeaderText(*header))
        return Answer::error(QStringLiteral("The export did not say where to write."));
    const auto path = percentDecode(*header);
    if (!path)
        return Answer::error(QStringLiteral("The export's destination could not be read."));
    const auto granted = grantedPath(state, *path);
    if (!granted)
        return Answer::error(granted.error());
    if (!request.isRaw())
        return Answer::error(QStringLiteral("The export arrived without its bytes."));
    return writeAnswer(*path, request.bytes());
}

} // namespace vs::host
