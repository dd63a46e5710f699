// libFuzzer target: any bytes through decoding, the schedule reader and the writer, which
// writes back what it read. Nothing may crash, hang or grow without bound; a failed read is a
// fine answer.
#include "mspdi/decode.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string text
        = vs::mspdi::decodeFileBytes(std::string_view(reinterpret_cast<const char *>(data), size));
    auto project = vs::mspdi::readProject(std::move(text));
    if (project)
        (void)vs::mspdi::writeProject(*project);
    return 0;
}
