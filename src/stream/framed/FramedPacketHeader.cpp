#include "stream/framed/FramedPacketHeader.h"

std::optional<FramedPacketHeader> FramedPacketHeader::parse(const uint8_t* b) {
    FramedPacketHeader h;
    h.type = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    const uint32_t raw =
        uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
    h.length = int32_t(raw);
    if (h.length < 0 || h.length > kMaxBodyLength) {
        return std::nullopt;
    }
    return h;
}
