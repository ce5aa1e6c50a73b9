#include "stream/RtpPacket.h"

#include <algorithm>
#include <cstring>

namespace rtp {

uint16_t readU16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

uint32_t readU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void writeU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void writeU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

std::optional<RtpPacketView> parseRtp(const uint8_t* data, size_t length) {
    if (data == nullptr || length < kRtpFixedHeaderSize) {
        return std::nullopt;
    }
    RtpPacketView v;
    v.version = data[0] >> 6;
    v.padding = (data[0] & 0x20) != 0;
    v.extension = (data[0] & 0x10) != 0;
    v.csrcCount = data[0] & 0x0F;
    v.marker = (data[1] & 0x80) != 0;
    v.payloadType = data[1] & 0x7F;
    v.sequenceNumber = readU16(data + kRtpSeqOffset);
    v.timestamp = readU32(data + kRtpTimestampOffset);
    v.ssrc = readU32(data + kRtpSsrcOffset);
    if (v.version != 2) {
        return std::nullopt;
    }
    size_t header = kRtpFixedHeaderSize + 4 * size_t(v.csrcCount);
    if (header > length) {
        return std::nullopt;
    }
    if (v.extension) {
        if (header + 4 > length) {
            return std::nullopt;
        }
        header += 4 + 4 * size_t(readU16(data + header + 2));
        if (header > length) {
            return std::nullopt;
        }
    }
    size_t padding = 0;
    if (v.padding) {
        padding = data[length - 1];
        if (padding == 0 || header + padding > length) {
            return std::nullopt;
        }
    }
    v.headerLength = header;
    v.payloadLength = length - header - padding;
    return v;
}

std::optional<std::vector<RtcpPacketView>> parseRtcpCompound(const uint8_t* data, size_t length) {
    std::vector<RtcpPacketView> out;
    if (data == nullptr || length < 4) {
        return std::nullopt;
    }
    size_t at = 0;
    while (at < length) {
        if (length - at < 4) {
            return std::nullopt;
        }
        const uint8_t* p = data + at;
        if ((p[0] >> 6) != 2) {
            return std::nullopt;
        }
        RtcpPacketView v;
        v.count = p[0] & 0x1F;
        v.type = p[1];
        v.length = (size_t(readU16(p + 2)) + 1) * 4;
        if (v.length > length - at) {
            return std::nullopt;
        }
        const size_t n = v.length;
        switch (v.type) {
            case kRtcpSR:
            case kRtcpRR: {
                size_t fixed = v.type == kRtcpSR ? 28 : 8;
                if (n < fixed + size_t(v.count) * 24) {
                    return std::nullopt;
                }
                v.ssrc = readU32(p + 4);
                if (v.type == kRtcpSR) {
                    v.ntpTimestamp = (uint64_t(readU32(p + 8)) << 32) | readU32(p + 12);
                    v.rtpTimestamp = readU32(p + 16);
                    v.packetCount = readU32(p + 20);
                    v.octetCount = readU32(p + 24);
                }
                for (int i = 0; i < v.count; ++i) {
                    const uint8_t* b = p + fixed + 24 * size_t(i);
                    RtcpReportBlock r;
                    r.ssrc = readU32(b);
                    r.fractionLost = b[4];
                    r.cumulativeLost = (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7];
                    r.extendedHighestSeq = readU32(b + 8);
                    r.jitter = readU32(b + 12);
                    r.lastSr = readU32(b + 16);
                    r.delaySinceLastSr = readU32(b + 20);
                    v.reports.push_back(r);
                }
                break;
            }
            case kRtcpSDES: {
                if (v.count > 0) {
                    if (n < 8) {
                        return std::nullopt;
                    }
                    v.ssrc = readU32(p + 4);
                    size_t i = 8;
                    // Items of the first chunk until the zero octet that ends its list.
                    while (i < n && p[i] != 0) {
                        if (i + 2 > n || i + 2 + p[i + 1] > n) {
                            return std::nullopt;
                        }
                        if (p[i] == 1 && v.cname.isEmpty()) {
                            v.cname = QByteArray(reinterpret_cast<const char*>(p + i + 2), p[i + 1]);
                        }
                        i += 2 + p[i + 1];
                    }
                    if (i >= n) {
                        return std::nullopt;  // the item list must end with a zero octet
                    }
                }
                break;
            }
            default:
                if (n >= 8) {
                    v.ssrc = readU32(p + 4);
                }
                break;
        }
        out.push_back(std::move(v));
        at += n;
    }
    return out;
}

QByteArray buildReceiverReport(uint32_t rrSsrc, const std::array<uint8_t, 4>& sourceSsrc,
                               const ReceiverReportFigures& f, const QByteArray& cname) {
    const QByteArray name = cname.left(255);
    const size_t n = size_t(name.size());
    // The description is 10 + n octets rounded up to a word, plus a word when already round, so
    // that at least one zero octet ends the item list.
    const size_t sdes = (10 + n) % 4 == 0 ? 10 + n + 4 : (10 + n + 3) / 4 * 4;
    QByteArray out(int(kReceiverReportPartSize + sdes), '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());

    p[0] = 0x81;
    p[1] = kRtcpRR;
    writeU16(p + 2, 7);
    writeU32(p + 4, rrSsrc);
    std::memcpy(p + 8, sourceSsrc.data(), 4);
    p[12] = f.fraction_lost;
    const uint32_t lost = uint32_t(f.packet_lost) & 0xFFFFFF;
    p[13] = uint8_t(lost >> 16);
    p[14] = uint8_t(lost >> 8);
    p[15] = uint8_t(lost);
    writeU32(p + 16, uint32_t(f.extended_max));
    writeU32(p + 20, f.jitter);
    // last SR and delay since last SR stay 0: the sink does not interpret the phone's reports

    uint8_t* s = p + kReceiverReportPartSize;
    s[0] = 0x81;
    s[1] = kRtcpSDES;
    writeU16(s + 2, uint16_t(sdes / 4 - 1));
    writeU32(s + 4, rrSsrc);
    s[8] = 1;  // CNAME
    s[9] = uint8_t(n);
    std::memcpy(s + 10, name.constData(), n);
    return out;
}

}  // namespace rtp
