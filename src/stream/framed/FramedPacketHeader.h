// The 8-byte header of every packet of the framed stream (little-endian, the phone's order):
//
//   offset 0  u32 type    0 video (raw H.264, Annex B), 128 sound (48 kHz stereo s16le)
//   offset 4  s32 length  number of body bytes that follow
//
// The length comes from the phone and sizes a read: it is bounded before it is used.
#pragma once

#include <cstdint>
#include <optional>

struct FramedPacketHeader {
    static constexpr int kSize = 8;
    static constexpr uint32_t kTypeVideo = 0;
    static constexpr uint32_t kTypeSound = 128;
    // Far above any access unit of a phone's screen (a 4K I picture is a few MiB).
    static constexpr int32_t kMaxBodyLength = 16 * 1024 * 1024;

    uint32_t type = 0;
    int32_t length = 0;

    // The header of 8 bytes; empty when the length is negative or above kMaxBodyLength.
    static std::optional<FramedPacketHeader> parse(const uint8_t* bytes);
};
static_assert(FramedPacketHeader::kSize == 8);
