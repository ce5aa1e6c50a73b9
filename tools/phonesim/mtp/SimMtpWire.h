// What the simulated phone's MTP responder shares between its files: the little-endian writer
// and readers of the MTP wire format, the storage, response and format codes it uses, and the
// one way a file name sent by the host becomes a name in the phone's folder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace phonesim::mtpwire {

inline constexpr uint32_t kStorageId = 0x00010001;
inline constexpr size_t kMtpPacketSize = 512;  // the bulk endpoints' packet size (high speed)
inline constexpr uint16_t kOK = 0x2001, kGeneralError = 0x2002, kSessionNotOpen = 0x2003,
                          kInvalidTransaction = 0x2004, kNotSupported = 0x2005, kInvalidStorage = 0x2008,
                          kInvalidHandle = 0x2009, kAlreadyOpen = 0x201E, kNoValidObjectInfo = 0x2015,
                          kInvalidParent = 0x201A;
inline constexpr uint16_t kFormatUndefined = 0x3000, kFormatAssociation = 0x3001;

inline constexpr uint16_t kAccessDenied = 0x200F, kInvalidDevicePropFormat = 0x2016,
                          kInvalidDevicePropValue = 0x201C, kDevicePropNotSupported = 0x200A,
                          kInvalidObjectPropCode = 0xA801, kInvalidObjectPropFormat = 0xA802,
                          kInvalidObjectPropValue = 0xA803, kInvalidDataset = 0xA806,
                          kSpecificationByGroupUnsupported = 0xA807,
                          kSpecificationByDepthUnsupported = 0xA808;

struct Writer {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    // An MTP string: a count of UTF-16 units with the terminator, then the units. ASCII only here.
    void str(const std::string& s) {
        if (s.empty()) {
            u8(0);
            return;
        }
        const size_t n = std::min<size_t>(s.size(), 254);
        u8(uint8_t(n + 1));
        for (size_t i = 0; i < n; ++i) {
            u16(uint8_t(s[i]) < 0x80 ? uint8_t(s[i]) : '_');
        }
        u16(0);
    }
    void array16(std::initializer_list<uint16_t> v) {
        u32(uint32_t(v.size()));
        for (uint16_t x : v) {
            u16(x);
        }
    }
};

inline uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t rd16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// A file name from the host's UTF-16 units (up to the first NUL): the name only, so that a host
// cannot place a file outside the folder. Nothing for an empty name, "." or "..".
inline std::optional<std::string> fileName(std::span<const uint8_t> units) {
    std::string name;
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        const uint16_t c = rd16(units.data() + i);
        if (c == 0) {
            break;
        }
        name.push_back(c > 0x20 && c < 0x7F && c != '/' && c != '\\' ? char(c) : '_');
    }
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return name;
}

}  // namespace phonesim::mtpwire
