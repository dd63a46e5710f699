#include "host/atomicwrite.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace vs::host {

namespace {

// Saving through a symbolic link updates the file it points at; replacing the
// link itself would silently detach the document from where the user keeps it.
QString writeTarget(const QString &target)
{
    struct stat info;
    if (lstatFile(target, info) || !S_ISLNK(info.st_mode))
        return target;
    char resolved[PATH_MAX];
    if (!::realpath(nativePath(target).constData(), resolved))
        return target; // a dangling link is replaced like any other name
    return QFile::decodeName(resolved);
}

// Reserves the blocks the new contents need without changing the file's size,
// so that a full disk is found before any old byte is overwritten.
OsError reserveSpace([[maybe_unused]] int fd, [[maybe_unused]] qsizetype size)
{
#if defined(__linux__)
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
        const OsError error = lastOsError();
        if (error.code != EOPNOTSUPP && error.code != ENOSYS && error.code != EINVAL)
            return error;
    }
#endif
    return {};
}

OsError writeNewFile(const QByteArray &native, QByteArrayView bytes, mode_t mode)
{
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return lastOsError();
    OsError failure = writeAll(fd, bytes, 0);
    if (!failure && ::fsync(fd) != 0)
        failure = lastOsError();
    if (::close(fd) != 0 && !failure)
        failure = lastOsError();
    if (failure)
        ::unlink(native.constData());
    return failure;
}

OsError writeInPlace(const QString &target, QByteArrayView bytes, mode_t newFileMode)
{
    const QByteArray native = nativePath(target);
    bool canRestore = true;
    int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // A file we may write but not read: the old bytes cannot be kept aside.
        fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
        canRestore = false;
    }
    if (fd < 0) {
        const OsError error = lastOsError();
        if (error.code == ENOENT)
            return writeNewFile(native, bytes, newFileMode);
        return error;
    }

    QByteArray previous;
    if (canRestore) {
        if (const OsError error = readAllFrom(fd, previous)) {
            ::close(fd);
            return error;
        }
    }
    if (const OsError error = reserveSpace(fd, bytes.size())) {
        ::close(fd);
        return error;
    }

    OsError failure = writeAll(fd, bytes, 0);
    if (!failure && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        failure = lastOsError();
    if (!failure && ::fsync(fd) != 0)
        failure = lastOsError();
    if (failure && canRestore) {
        // Best effort: the old contents fit where they were, so this rarely fails.
        writeAll(fd, previous, 0);
        [[maybe_unused]] const int truncated = ::ftruncate(fd, static_cast<off_t>(previous.size()));
        ::fsync(fd);
    }
    if (::close(fd) != 0 && !failure)
        failure = lastOsError();
    return failure;
}

} // namespace

std::optional<ReplaceFailure>
replaceFile(const QString &requestedTarget, QByteArrayView bytes, mode_t newFileMode)
{
    const QString target = writeTarget(requestedTarget);
    const QString temporary = target + QLatin1String(kTemporarySuffix);
    const QByteArray nativeTemporary = nativePath(temporary);

    struct stat existing;
    const bool targetExists = !statFile(target, existing) && S_ISREG(existing.st_mode);

    // O_NOFOLLOW: a link planted under the temporary name must not redirect the write.
    const int fd = ::open(nativeTemporary.constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, newFileMode);
    if (fd < 0) {
        const OsError error = lastOsError();
        if (error.isPermissionDenied()) {
            if (const OsError direct = writeInPlace(target, bytes, newFileMode))
                return ReplaceFailure{WriteStage::DirectWrite, direct};
            return std::nullopt;
        }
        return ReplaceFailure{WriteStage::TemporaryFile, error};
    }
    // Whoever could not read the old file must not be able to read the new one.
    if (targetExists)
        ::fchmod(fd, existing.st_mode & 0777);

    OsError failure = writeAll(fd, bytes, 0);
    if (::close(fd) != 0 && !failure)
        failure = lastOsError();
    if (failure) {
        ::unlink(nativeTemporary.constData());
        return ReplaceFailure{WriteStage::TemporaryFile, failure};
    }
    if (::rename(nativeTemporary.constData(), nativePath(target).constData()) != 0) {
        const OsError error = lastOsError();
        ::unlink(nativeTemporary.constData());
        return ReplaceFailure{WriteStage::Replace, error};
    }
    return std::nullopt;
}

std::optional<WriteFailure>
writeAtomically(const QString &target, QByteArrayView bytes, mode_t newFileMode)
{
    const auto failure = replaceFile(target, bytes, newFileMode);
    if (!failure)
        return std::nullopt;
    const QString lead = failure->stage == WriteStage::Replace
                             ? QStringLiteral("The file could not be replaced: ")
                             : QStringLiteral("The file could not be written: ");
    return WriteFailure{lead + failure->error.text(), failure->error};
}

} // namespace vs::host
