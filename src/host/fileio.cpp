/*
 * Thin POSIX helpers that turn failed system calls into OsError values carrying errno. Path-based
 * calls convert the Qt path with nativePath first. Reading and writing loop over pread and pwrite
 * until all the data is done, retrying when a signal interrupts a call.
 */
#include "host/fileio.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vs::host {

QString OsError::text() const
{
    return QStringLiteral("%1 (os error %2)")
        .arg(QString::fromLocal8Bit(std::strerror(code)))
        .arg(code);
}

bool OsError::isPermissionDenied() const
{
    return code == EACCES || code == EPERM;
}

OsError lastOsError()
{
    return OsError{errno};
}

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

OsError readAllFrom(int fd, QByteArray &contents)
{
    QByteArray bytes;
    struct stat info;
    // A failed fstat is not an error here. It only loses the directory check and the size hint,
    // and the read loop then decides the outcome.
    if (::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return OsError{EISDIR};
        if (info.st_size > 0)
            bytes.reserve(static_cast<qsizetype>(info.st_size));
    }
    // Reads in 64 KiB chunks at an explicit offset, so the descriptor's own file position is
    // neither used nor moved; a zero-byte read marks the end.
    char buffer[64 * 1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastOsError();
        }
        bytes.append(buffer, n);
        offset += n;
    }
    // contents changes only on success, because every error path returns before this move.
    contents = std::move(bytes);
    return {};
}

OsError readWholeFile(const QString &path, QByteArray &contents)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return lastOsError();
    // The descriptor is closed whether or not the read failed, and the read's error is what the
    // caller sees.
    const OsError error = readAllFrom(fd, contents);
    ::close(fd);
    return error;
}

OsError statFile(const QString &path, struct stat &info)
{
    return ::stat(nativePath(path).constData(), &info) == 0 ? OsError{} : lastOsError();
}

OsError lstatFile(const QString &path, struct stat &info)
{
    return ::lstat(nativePath(path).constData(), &info) == 0 ? OsError{} : lastOsError();
}

OsError removeFile(const QString &path)
{
    return ::unlink(nativePath(path).constData()) == 0 ? OsError{} : lastOsError();
}

OsError makeFolders(const QString &path, mode_t mode)
{
    const QByteArray native = nativePath(path);
    if (native.isEmpty())
        return OsError{ENOENT};
    // Create each missing level from the top down; existing ones are fine.
    for (qsizetype i = 1; i <= native.size(); ++i) {
        // Only prefixes ending just before a slash are tried, plus the whole path: "a/b" tries
        // "a", then "a/b".
        if (i != native.size() && native.at(i) != '/')
            continue;
        const QByteArray level = native.left(i);
        if (::mkdir(level.constData(), mode) == 0 || errno == EEXIST)
            continue;
        // errno is saved before stat can overwrite it, so a level that is not a folder reports the
        // mkdir failure.
        const OsError error = lastOsError();
        struct stat info;
        if (::stat(level.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        return error;
    }
    struct stat info;
    if (::stat(native.constData(), &info) != 0)
        return lastOsError();
    // An existing regular file at the full path makes mkdir answer EEXIST, so this last check
    // turns that case into ENOTDIR.
    return S_ISDIR(info.st_mode) ? OsError{} : OsError{ENOTDIR};
}

OsError writeAll(int fd, QByteArrayView bytes, off_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n
            = ::pwrite(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done),
                       offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastOsError();
        }
        done += n;
    }
    return {};
}

} // namespace vs::host
