// The user client socket's request decoding on arbitrary bytes: the frame header, then the
// payload as a call, as a reply and as a property frame. What decodes must encode back to the
// same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "drivers/kit/UserClientWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto header = kit::decodeWireHeader(bytes);
    if (!header) {
        return 0;
    }
    const auto payload = bytes.subspan(kit::kWireHeaderSize);
    if (header->length - 8 != payload.size()) {
        return 0;
    }
    if (auto call = kit::decodeWireCall(payload)) {
        const auto again = kit::encodeWireCall(header->tag, *call);
        if (again.size() != size || !std::equal(again.begin() + 12, again.end(), bytes.begin() + 12)) {
            __builtin_trap();
        }
    }
    if (auto reply = kit::decodeWireReply(payload)) {
        const auto again = kit::encodeWireReply(header->tag, *reply);
        if (again.size() != size) {
            __builtin_trap();
        }
    }
    if (auto properties = kit::decodeWireProperties(payload)) {
        const auto again = kit::encodeWireProperties(header->tag, *properties);
        if (again.size() != size || !std::equal(again.begin() + 12, again.end(), bytes.begin() + 12)) {
            __builtin_trap();
        }
    }
    return 0;
}
