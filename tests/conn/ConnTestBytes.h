// Expected message bytes written by offset, independently of the packed
// records, so that a layout fault in a record shows up as a byte difference.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct GoldenField {
    uint32_t offset;
    std::vector<uint8_t> bytes;
};

inline GoldenField U32(uint32_t offset, uint32_t v) {
    return {offset, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}
inline GoldenField U16(uint32_t offset, uint16_t v) {
    return {offset, {uint8_t(v), uint8_t(v >> 8)}};
}
inline GoldenField Text(uint32_t offset, const std::string& s) {
    return {offset, {s.begin(), s.end()}};
}

// Header: "CONN", MessageId, MessageLength, then MessageType at 12.
inline std::vector<GoldenField> Head(uint32_t id, uint32_t length, uint32_t type) {
    return {Text(0, "CONN"), U32(4, id), U32(8, length), U32(12, type)};
}

inline std::vector<uint8_t> Golden(uint32_t size, std::vector<GoldenField> fields) {
    std::vector<uint8_t> out(size, 0);
    for (const auto& f : fields)
        std::memcpy(out.data() + f.offset, f.bytes.data(), f.bytes.size());
    return out;
}

inline std::vector<GoldenField> operator+(std::vector<GoldenField> a, const std::vector<GoldenField>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
