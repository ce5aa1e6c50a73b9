#include "drivers/mtp/MtpContainer.h"

#include <algorithm>
#include <cstring>

namespace mtp {

namespace {

uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t rd16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void wr32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void wr16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

constexpr uint32_t kMaxResponseExtra = 120;

}  // namespace

std::array<uint8_t, kHeaderSize> encodeHeader(const _USB_MTP_HEADER& header) {
    std::array<uint8_t, kHeaderSize> out{};
    wr32(out.data(), header.length);
    wr16(out.data() + 4, header.type);
    wr16(out.data() + 6, header.code);
    wr32(out.data() + 8, header.transactionID);
    return out;
}

std::vector<uint8_t> encodeCommand(const _USB_MTP_COMMAND& command, size_t count) {
    count = std::min(count, kMaxParams);
    std::vector<uint8_t> out(kHeaderSize + 4 * count);
    _USB_MTP_HEADER h = command.header;
    h.length = uint32_t(out.size());
    const auto head = encodeHeader(h);
    std::copy(head.begin(), head.end(), out.begin());
    for (size_t i = 0; i < count; ++i) {
        wr32(out.data() + kHeaderSize + 4 * i, command.params[i]);
    }
    return out;
}

std::optional<_USB_MTP_HEADER> parseHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    _USB_MTP_HEADER h;
    h.length = rd32(bytes.data());
    h.type = rd16(bytes.data() + 4);
    h.code = rd16(bytes.data() + 6);
    h.transactionID = rd32(bytes.data() + 8);
    return h;
}

ResponseError parseResponse(std::span<const uint8_t> bytes, ParsedResponse& out) {
    out = {};
    auto h = parseHeader(bytes);
    if (!h) {
        return ResponseError::TooShort;
    }
    out.header = *h;
    if (h->type != kContainerResponse) {
        return ResponseError::NotAResponse;
    }
    // Unsigned: a length below 12 wraps round to a huge count.
    const uint32_t extra = h->length - uint32_t(kHeaderSize);
    if (extra > kMaxResponseExtra) {
        return ResponseError::TooLong;
    }
    if (bytes.size() - kHeaderSize < extra) {
        return ResponseError::Truncated;
    }
    out.numParams = std::min<uint32_t>(extra / 4, kMaxParams);
    for (uint32_t i = 0; i < out.numParams; ++i) {
        out.params[i] = rd32(bytes.data() + kHeaderSize + 4 * i);
    }
    return ResponseError::None;
}

std::optional<_USB_MTP_EVENT> parseEvent(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    uint8_t padded[kEventSize] = {};
    std::memcpy(padded, bytes.data(), std::min(bytes.size(), kEventSize));
    _USB_MTP_EVENT e;
    e.length = rd32(padded);
    e.type = rd16(padded + 4);
    e.eventCode = rd16(padded + 6);
    e.transactionID = rd32(padded + 8);
    for (int i = 0; i < 3; ++i) {
        e.params[i] = rd32(padded + 12 + 4 * i);
    }
    return e;
}

std::array<uint8_t, kEventSize> encodeEvent(const _USB_MTP_EVENT& event) {
    std::array<uint8_t, kEventSize> out{};
    wr32(out.data(), event.length);
    wr16(out.data() + 4, event.type);
    wr16(out.data() + 6, event.eventCode);
    wr32(out.data() + 8, event.transactionID);
    for (int i = 0; i < 3; ++i) {
        wr32(out.data() + 12 + 4 * i, event.params[i]);
    }
    return out;
}

}  // namespace mtp
