// The phone's own reading and writing of CONN messages on the USB link. Written from the wire
// layout alone (it shares no code with the host side), so that a fault in one side's codec
// cannot hide in the other's.
//
//   offset  0  u32 Signature  "CONN"
//           4  u32 MessageId
//           8  u32 MessageLength (whole message)
//          12  u32 MessageType  (1 request, 2 response, 3 indication)
//          16  u32 RequestId    (requests and responses)
//          20  u32 Status       (responses)
// All integers little-endian, messages packed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace phonesim::conn {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kSignature = 0x4E4E4F43;  // "CONN" read little-endian
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kDataHeadSize = 56;

enum MessageId : std::uint32_t {
    kSetMode = 1,
    kVersion = 2,
    kConnect = 3,
    kDisconnect = 4,
    kData = 5,
    kDeviceScan = 6,
    kGetDeviceInfo = 9,
    kKeepAlive = 10,
    kHostAttached = 11,
    kAppAttached = 12,
    kDeviceAttached = 13,
    kConnectionOpen = 20,
    kConnectionClose = 21,
    kExchangeConfig = 22,
    kActivateConfig = 23,
};

enum MessageType : std::uint32_t { kRequest = 1, kResponse = 2, kIndication = 3 };

inline std::uint32_t getU32(const std::uint8_t* p, std::size_t off) {
    return std::uint32_t(p[off]) | std::uint32_t(p[off + 1]) << 8 | std::uint32_t(p[off + 2]) << 16 |
           std::uint32_t(p[off + 3]) << 24;
}
inline std::uint16_t getU16(const std::uint8_t* p, std::size_t off) {
    return std::uint16_t(p[off] | p[off + 1] << 8);
}
inline void putU32(Bytes& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = std::uint8_t(v >> (8 * i));
}
inline void putU16(Bytes& b, std::size_t off, std::uint16_t v) {
    b[off] = std::uint8_t(v);
    b[off + 1] = std::uint8_t(v >> 8);
}
// A fixed, NUL-terminated text field of `width` bytes.
inline void putText(Bytes& b, std::size_t off, std::size_t width, std::string_view text) {
    const std::size_t n = std::min(text.size(), width - 1);
    std::memcpy(b.data() + off, text.data(), n);
}
inline std::string getText(const std::uint8_t* p, std::size_t off, std::size_t width) {
    std::size_t n = 0;
    while (n < width && p[off + n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p + off), n);
}

// A zeroed message of `length` bytes with its header and MessageType set.
inline Bytes makeMessage(std::uint32_t id, std::uint32_t length, std::uint32_t type) {
    Bytes b(length, 0);
    putU32(b, 0, kSignature);
    putU32(b, 4, id);
    putU32(b, 8, length);
    putU32(b, 12, type);
    return b;
}
inline Bytes makeRequest(std::uint32_t id, std::uint32_t length, std::uint32_t requestId) {
    Bytes b = makeMessage(id, length, kRequest);
    putU32(b, 16, requestId);
    return b;
}
inline Bytes makeResponse(std::uint32_t id, std::uint32_t length, std::uint32_t requestId,
                          std::uint32_t status) {
    Bytes b = makeMessage(id, length, kResponse);
    putU32(b, 16, requestId);
    putU32(b, 20, status);
    return b;
}

// One whole message cut out of the link's byte stream.
struct Message {
    Bytes bytes;
    std::uint32_t id() const { return getU32(bytes.data(), 4); }
    std::uint32_t length() const { return std::uint32_t(bytes.size()); }
    std::uint32_t type() const { return getU32(bytes.data(), 12); }
    std::uint32_t requestId() const { return bytes.size() >= 20 ? getU32(bytes.data(), 16) : 0; }
    std::uint32_t status() const { return bytes.size() >= 24 ? getU32(bytes.data(), 20) : 0; }
    std::uint32_t u32(std::size_t off) const {
        return off + 4 <= bytes.size() ? getU32(bytes.data(), off) : 0;
    }
    std::string text(std::size_t off, std::size_t width) const {
        return off + width <= bytes.size() ? getText(bytes.data(), off, width) : std::string();
    }
};

// Cuts messages out of a byte stream that may split them across transfers, glue several into one
// transfer, or carry filler bytes: anything that does not start with the signature is skipped a
// byte at a time.
class StreamCutter {
public:
    explicit StreamCutter(std::size_t maxMessage) : maxMessage_(maxMessage) {}

    void feed(const std::uint8_t* data, std::size_t n) { buf_.insert(buf_.end(), data, data + n); }

    // The next whole message, or false when none is complete yet.
    bool next(Message& out) {
        for (;;) {
            const std::size_t avail = buf_.size() - pos_;
            if (avail < 4)
                break;
            const std::uint8_t* p = buf_.data() + pos_;
            if (getU32(p, 0) != kSignature) {
                ++pos_;
                ++skipped_;
                continue;
            }
            if (avail < kHeaderSize)
                break;
            const std::uint32_t len = getU32(p, 8);
            if (len < 16 || len > maxMessage_) {
                ++pos_;
                ++skipped_;
                continue;
            }
            if (avail < len)
                break;
            out.bytes.assign(p, p + len);
            pos_ += len;
            compact();
            return true;
        }
        compact();
        return false;
    }

    std::size_t skipped() const { return skipped_; }

private:
    void compact() {
        if (pos_ > 0 && (pos_ > 65536 || pos_ == buf_.size())) {
            buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(pos_));
            pos_ = 0;
        }
    }

    std::size_t maxMessage_;
    Bytes buf_;
    std::size_t pos_ = 0;
    std::size_t skipped_ = 0;
};

}  // namespace phonesim::conn
