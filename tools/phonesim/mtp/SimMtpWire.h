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
                          kInvalidParent = 0x201A, kDeviceBusy = 0x2019;
inline constexpr uint16_t kFormatUndefined = 0x3000, kFormatAssociation = 0x3001;

inline constexpr uint16_t kAccessDenied = 0x200F, kInvalidDevicePropFormat = 0x2016,
                          kInvalidDevicePropValue = 0x201C, kDevicePropNotSupported = 0x200A,
                          kInvalidObjectPropCode = 0xA801, kInvalidObjectPropFormat = 0xA802,
                          kInvalidObjectPropValue = 0xA803, kInvalidDataset = 0xA806,
                          kSpecificationByGroupUnsupported = 0xA807,
                          kSpecificationByDepthUnsupported = 0xA808;

// Text as UTF-16 code units. The text is UTF-8, in the generalised form that also carries a
// lone surrogate (three bytes, ED A0..BF xx), so that a file whose name holds one shows the host
// that name as it is; other bytes that are not UTF-8 become U+FFFD.
inline std::vector<uint16_t> utf16(const std::string& s) {
    std::vector<uint16_t> units;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80             ? 1
                         : (c & 0xE0) == 0xC0 ? 2
                         : (c & 0xF0) == 0xE0 ? 3
                         : (c & 0xF8) == 0xF0 ? 4
                                              : 0;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = n != 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            ok = (t & 0xC0) == 0x80;
            cp = cp << 6 | (t & 0x3F);
        }
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kLeast[n] || cp > 0x10FFFF) {
            units.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            units.push_back(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(uint16_t(cp));
        }
        i += n;
    }
    return units;
}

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
    // An MTP string: a count of UTF-16 units with the terminator, then the units; at most 254
    // units of text, never half a surrogate pair.
    void str(const std::string& s) {
        const auto units = utf16(s);
        if (units.empty()) {
            u8(0);
            return;
        }
        size_t n = std::min<size_t>(units.size(), 254);
        if (n < units.size() && units[n - 1] >= 0xD800 && units[n - 1] < 0xDC00) {
            --n;
        }
        u8(uint8_t(n + 1));
        for (size_t i = 0; i < n; ++i) {
            u16(units[i]);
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

// A file name from the host's UTF-16 units (up to the first NUL), as UTF-8: the name only, so
// that a host cannot place a file outside the folder (separators and control characters become
// '_'). Nothing for an empty name, "." or "..", or units with an unpaired surrogate.
inline std::optional<std::string> fileName(std::span<const uint8_t> units) {
    std::string name;
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        uint32_t c = rd16(units.data() + i);
        if (c == 0) {
            break;
        }
        if (c >= 0xDC00 && c < 0xE000) {
            return std::nullopt;
        }
        if (c >= 0xD800 && c < 0xDC00) {
            const uint32_t low = i + 3 < units.size() ? rd16(units.data() + i + 2) : 0;
            if (low < 0xDC00 || low >= 0xE000) {
                return std::nullopt;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
            name.push_back('_');
        } else if (c < 0x80) {
            name.push_back(char(c));
        } else if (c < 0x800) {
            name.push_back(char(0xC0 | (c >> 6)));
            name.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            name.push_back(char(0xE0 | (c >> 12)));
            name.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            name.push_back(char(0x80 | (c & 0x3F)));
        } else {
            name.push_back(char(0xF0 | (c >> 18)));
            name.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            name.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            name.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return name;
}

}  // namespace phonesim::mtpwire
