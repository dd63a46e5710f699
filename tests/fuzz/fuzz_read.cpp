// libFuzzer target: any bytes through decoding and the schedule reader. Nothing
// may crash, hang or grow without bound; a failed read is a fine answer.
#include "mspdi/decode.h"
#include "mspdi/reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text
        = vs::mspdi::decodeFileBytes(std::string_view(reinterpret_cast<const char *>(data), size));
    auto project = vs::mspdi::readProject(text);
    (void)project;
    return 0;
}
