// RTP and RTCP wire formats (RFC 3550) as the Wi-Fi Display stream uses them: one bounded parser
// per format, and the builder of the sink's compound receiver report.
//
// RTP fixed header (12 bytes, big-endian), then CSRC list, optional extension, payload, padding:
//
//   0      1      2      3      4       8       12          12+4*CC
//   |V P X CC|M PT| seq  |  timestamp  |  SSRC  | CSRC ... | ext: id(2) len(2) words(4*len) |
//   payload ... | padding (last byte = padding count, when P is set)
//
// RTCP packet header (4 bytes): V P RC | PT | length in 32-bit words minus one.
#pragma once

#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rtp {

inline constexpr size_t kRtpFixedHeaderSize = 12;
inline constexpr size_t kRtpSeqOffset = 2;
inline constexpr size_t kRtpTimestampOffset = 4;
inline constexpr size_t kRtpSsrcOffset = 8;
static_assert(kRtpSeqOffset + 2 == kRtpTimestampOffset && kRtpTimestampOffset + 4 == kRtpSsrcOffset &&
              kRtpSsrcOffset + 4 == kRtpFixedHeaderSize);

struct RtpPacketView {
    uint8_t version = 0;
    bool padding = false;
    bool extension = false;
    uint8_t csrcCount = 0;
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequenceNumber = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    size_t headerLength = 0;   // fixed header + CSRC list + extension
    size_t payloadLength = 0;  // without the padding
};

// nullopt when the datagram is shorter than its own header says, not version 2, or its padding
// count is 0 or runs into the header.
std::optional<RtpPacketView> parseRtp(const uint8_t* data, size_t length);

uint16_t readU16(const uint8_t* p);
uint32_t readU32(const uint8_t* p);
void writeU16(uint8_t* p, uint16_t v);
void writeU32(uint8_t* p, uint32_t v);

// --- RTCP -----------------------------------------------------------------------------------

enum RtcpType : uint8_t { kRtcpSR = 200, kRtcpRR = 201, kRtcpSDES = 202, kRtcpBYE = 203, kRtcpAPP = 204 };

struct RtcpReportBlock {
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
    uint32_t cumulativeLost = 0;  // 24 bits
    uint32_t extendedHighestSeq = 0;
    uint32_t jitter = 0;
    uint32_t lastSr = 0;
    uint32_t delaySinceLastSr = 0;
};

struct RtcpPacketView {
    uint8_t type = 0;
    uint8_t count = 0;                     // report or source count
    size_t length = 0;                     // bytes, header included
    uint32_t ssrc = 0;                     // sender (SR, RR), first chunk (SDES), 0 otherwise
    uint64_t ntpTimestamp = 0;             // SR
    uint32_t rtpTimestamp = 0;             // SR
    uint32_t packetCount = 0;              // SR
    uint32_t octetCount = 0;               // SR
    std::vector<RtcpReportBlock> reports;  // SR, RR
    QByteArray cname;                      // SDES: the first CNAME item
};

// Parses a compound RTCP datagram; nullopt when any packet in it is malformed.
std::optional<std::vector<RtcpPacketView>> parseRtcpCompound(const uint8_t* data, size_t length);

// Figures of one receiver report, computed from the sequence statistics (RFC 3550 A.3).
struct ReceiverReportFigures {
    int extended_max = 0;
    int expected = 0;
    int packet_lost = 0;
    int expected_interval = 0;
    int received_interval = 0;
    int lost_interval = 0;
    uint8_t fraction_lost = 0;
    uint32_t jitter = 0;
};

// The sink's compound packet: a receiver report with one block about `sourceSsrc` (bytes 8 to 11
// of the last RTP header, as received) and a source description with one CNAME item (cut to
// 255 octets), zero-padded with at least one zero octet ending the item list.
QByteArray buildReceiverReport(uint32_t rrSsrc, const std::array<uint8_t, 4>& sourceSsrc,
                               const ReceiverReportFigures& figures, const QByteArray& cname);

inline constexpr size_t kReceiverReportPartSize = 32;

}  // namespace rtp
