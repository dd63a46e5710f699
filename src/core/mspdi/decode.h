#pragma once

#include <string>
#include <string_view>

namespace vs::mspdi {

// Bytes of a schedule file to UTF-8 text. A UTF-16 byte-order mark picks UTF-16
// (little or big endian); anything else is UTF-8 with its mark dropped. The
// encoding named in the XML declaration is not consulted. Malformed sequences
// become U+FFFD: decoding never fails.
std::string decodeFileBytes(std::string_view bytes);
// The same, reusing the buffer when the bytes are already valid UTF-8.
std::string decodeFileBytes(std::string &&bytes);

} // namespace vs::mspdi
