#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace vs::files {

struct ReadFailure
{
    enum class Kind {
        CannotOpen,      // error says why
        NotARegularFile, // what says what it is instead
        TooLarge,        // more than the limit; found while reading, so an endless input stops
        CannotRead,      // error says why
    };
    Kind kind;
    int error = 0;         // errno
    std::string_view what; // "a folder", "a device", "a pipe", "a socket"
};

// What a file that is no regular file is: "a folder", "a device", "a pipe", "a socket".
std::string_view kindOf(mode_t mode);

// Reads a whole regular file of at most maxBytes into bytes. Anything else (a folder,
// a device such as /dev/zero, a pipe, a socket) is refused without reading, and a
// pipe nobody writes to never blocks the open.
std::optional<ReadFailure>
readRegularFile(const std::string &path, std::size_t maxBytes, std::string &bytes);

} // namespace vs::files
