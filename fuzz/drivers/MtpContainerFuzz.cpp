// The MTP container parsers (header, whole response, interrupt event) on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "drivers/mtp/MtpContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    (void)mtp::parseHeader(bytes);
    mtp::ParsedResponse response;
    if (mtp::parseResponse(bytes, response) == mtp::ResponseError::None &&
        response.numParams > mtp::kMaxParams) {
        __builtin_trap();
    }
    if (auto event = mtp::parseEvent(bytes)) {
        (void)mtp::encodeEvent(*event);
    }
    return 0;
}
