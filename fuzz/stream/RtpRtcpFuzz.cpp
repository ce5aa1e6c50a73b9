// Arbitrary datagrams through the RTP header parser, the sequence statistics, the transport-
// stream reader and the RTCP compound parser.
#include <cstddef>
#include <cstdint>

#include "stream/CRTPSocket.h"
#include "stream/RtpPacket.h"
#include "stream/RtpStatistics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto v = rtp::parseRtp(data, size)) {
        if (v->headerLength + v->payloadLength > size) {
            __builtin_trap();
        }
    }
    (void)rtp::parseRtcpCompound(data, size);

    // The input as a run of datagrams: each takes a length byte, then that many bytes.
    RtpStatistics stats;
    RtpDatagramQueue queue;
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        const uint8_t* d = data + at + 1;
        stats.setHeader(d, n, uint32_t(at), uint32_t(n * 977));
        queue.push(QByteArray(reinterpret_cast<const char*>(d), qsizetype(n)));
        at += n + 1;
    }
    (void)stats.makeReport();
    uint8_t buffer[4096];
    queue.close();
    while (queue.readTransportStream(buffer, sizeof buffer, (size & 1) != 0, nullptr) > 0) {
    }
    return 0;
}
