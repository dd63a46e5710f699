/*
 * Reads a whole regular file into the caller's string, with a limit on its size. It opens the file
 * without blocking, then checks the type of the open descriptor with fstat, so the check and the
 * read see the same file. It then reads in 64 KiB chunks until end of file, and stops with
 * TooLarge as soon as the total would pass maxBytes. Failures at open or at the type check leave
 * the caller's string as it was.
 */
#include "files/readfile.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vs::files {

// Only called for modes that are not regular files, so anything that is no folder, pipe or socket
// is named a device.
std::string_view kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a device";
}

std::optional<ReadFailure>
readRegularFile(const std::string &path, std::size_t maxBytes, std::string &bytes)
{
    // O_NONBLOCK: opening a pipe without a writer would otherwise wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return ReadFailure{ReadFailure::Kind::CannotOpen, errno, {}};
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return ReadFailure{ReadFailure::Kind::CannotRead, error, {}};
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadFailure{ReadFailure::Kind::NotARegularFile, 0, kindOf(info.st_mode)};
    }

    // Cleared only after the checks pass; a CannotRead failure in the loop below leaves the bytes
    // read so far in place.
    bytes.clear();
    // The size is a hint only: the file may change while it is read.
    if (info.st_size > 0)
        bytes.reserve(std::min(static_cast<std::size_t>(info.st_size), maxBytes) + 1);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return ReadFailure{ReadFailure::Kind::CannotRead, error, {}};
        }
        // Compares the chunk with the room left instead of adding to the size, so the test cannot
        // overflow. With maxBytes 100 and 90 bytes held, a chunk of 11 is refused and a chunk of
        // 10 fits.
        if (static_cast<std::size_t>(n) > maxBytes - std::min(maxBytes, bytes.size())) {
            ::close(fd);
            // A refused file leaves bytes empty, and the memory that held the partial read is
            // released.
            bytes.clear();
            bytes.shrink_to_fit();
            return ReadFailure{ReadFailure::Kind::TooLarge, 0, {}};
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::nullopt;
}

} // namespace vs::files
