#include "files/atomicfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vs::files {

namespace {

std::string folderOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Saving through a symbolic link updates the file it points at; replacing the link
// itself would silently detach the document from where the user keeps it. A link
// someone else planted in a shared sticky folder (the temporary folder) is not
// followed, as the kernel refuses to open one there.
int writeTarget(const std::string &target, std::string &resolved)
{
    resolved = target;
    struct stat link;
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return 0;
    struct stat folder;
    if (::stat(folderOf(target).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX)
        && (folder.st_mode & S_IWOTH) && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid)
        return EACCES;
    char buffer[PATH_MAX];
    if (::realpath(target.c_str(), buffer))
        resolved = buffer; // a dangling link is replaced like any other name
    return 0;
}

std::string randomPart()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    std::string part(10, ' ');
    for (char &c : part)
        c = kLetters[pick(device)];
    return part;
}

// A new file beside the target under a name nobody holds: never an existing file
// and never through a link.
int createTemporary(const std::string &target, mode_t mode, std::string &path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = target + kTemporarySuffix + "-" + randomPart();
        const int fd
            = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int readAllFrom(int fd, std::string &contents)
{
    contents.clear();
    char buffer[64 * 1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

// Reserves the blocks the new contents need without changing the file's size, so
// that a full disk is found before any old byte is overwritten.
int reserveSpace([[maybe_unused]] int fd, [[maybe_unused]] std::size_t size)
{
#if defined(__linux__)
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
            return errno;
    }
#endif
    return 0;
}

int writeNewFile(const std::string &path, std::string_view bytes, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    int failure = writeAll(fd, bytes, 0);
    if (!failure && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && !failure)
        failure = errno;
    if (failure)
        ::unlink(path.c_str());
    return failure;
}

int writeInPlace(const std::string &target, std::string_view bytes, mode_t newFileMode)
{
    bool canRestore = true;
    int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // A file we may write but not read: the old bytes cannot be kept aside.
        fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        canRestore = false;
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return writeNewFile(target, bytes, newFileMode);
        return error;
    }

    std::string previous;
    if (canRestore) {
        if (const int error = readAllFrom(fd, previous)) {
            ::close(fd);
            return error;
        }
    }
    if (const int error = reserveSpace(fd, bytes.size())) {
        ::close(fd);
        return error;
    }

    int failure = writeAll(fd, bytes, 0);
    if (!failure && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        failure = errno;
    if (!failure && ::fsync(fd) != 0)
        failure = errno;
    if (failure && canRestore) {
        // Best effort: the old contents fit where they were, so this rarely fails.
        writeAll(fd, previous, 0);
        [[maybe_unused]] const int truncated = ::ftruncate(fd, static_cast<off_t>(previous.size()));
        ::fsync(fd);
    }
    if (::close(fd) != 0 && !failure)
        failure = errno;
    return failure;
}

// Makes the rename itself durable; a folder that cannot be opened or flushed only
// loses that guarantee.
void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

int writeAll(int fd, std::string_view bytes, off_t offset)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::optional<WriteFailure>
replaceFile(const std::string &requestedTarget, std::string_view bytes, mode_t newFileMode)
{
    std::string target;
    if (const int error = writeTarget(requestedTarget, target))
        return WriteFailure{WriteStage::TemporaryFile, error};

    struct stat existing;
    const bool targetExists = ::stat(target.c_str(), &existing) == 0;
    // A rename would put a plain file where a folder, a device or a pipe was.
    if (targetExists && !S_ISREG(existing.st_mode))
        return WriteFailure{WriteStage::Replace, S_ISDIR(existing.st_mode) ? EISDIR : EINVAL};

    std::string temporary;
    const int fd = createTemporary(target, newFileMode, temporary);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            if (const int direct = writeInPlace(target, bytes, newFileMode))
                return WriteFailure{WriteStage::DirectWrite, direct};
            return std::nullopt;
        }
        return WriteFailure{WriteStage::TemporaryFile, error};
    }
    // Whoever could not read the old file must not be able to read the new one.
    if (targetExists)
        ::fchmod(fd, existing.st_mode & 0777);

    int failure = writeAll(fd, bytes, 0);
    if (!failure && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && !failure)
        failure = errno;
    if (failure) {
        ::unlink(temporary.c_str());
        return WriteFailure{WriteStage::TemporaryFile, failure};
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return WriteFailure{WriteStage::Replace, error};
    }
    syncFolder(folderOf(target));
    return std::nullopt;
}

} // namespace vs::files
