// Per-source reception statistics of the RTP stream (RFC 3550 A.1, A.3, A.8) and the figures of
// the sink's receiver reports.
//
// Threads: `setHeader` runs on the RTP thread for every datagram; `makeReport`,
// `takeSeqnumDropCount` and the accessors run on the report thread. One mutex guards the record,
// so a report never mixes the figures of two datagrams.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "stream/RtpPacket.h"

inline constexpr uint32_t RTP_SEQ_MOD = 1u << 16;
inline constexpr uint32_t MAX_DROPOUT = 3000;
inline constexpr uint32_t MAX_MISORDER = 100;
inline constexpr uint32_t MIN_SEQUENTIAL = 2;

// The per-source record of RFC 3550 A.1.
struct RtcpSource {
    uint16_t max_seq = 0;
    uint32_t cycles = 0;
    uint32_t base_seq = 0;
    uint32_t bad_seq = 0;
    uint32_t probation = 0;
    uint32_t received = 0;
    uint32_t expected_prior = 0;
    uint32_t received_prior = 0;
    uint32_t transit = 0;
    uint32_t jitter = 0;
};

void init_seq(RtcpSource* s, uint16_t seq);
// 1 when the datagram counts as valid, 0 otherwise.
int update_seq(RtcpSource* s, uint16_t seq);

class RtpStatistics {
public:
    static constexpr uint32_t kNoTransit = 0xFFFFFFFFu;  // no packet seen yet

    RtpStatistics();

    // A new RTP thread restarts the statistics at its first datagram; the gap counter and the
    // saved header carry over.
    void restartForNewRtpThread();

    // One received datagram, header included; shorter than 12 bytes is ignored.
    // `wallSeconds` and `wallMicros` are the arrival time (the jitter's 90 kHz clock).
    void setHeader(const uint8_t* data, size_t length, uint32_t wallSeconds, uint32_t wallMicros);
    void setHeaderNow(const uint8_t* data, size_t length);

    // The figures of one report; updates the interval bookkeeping (expected_prior,
    // received_prior).
    rtp::ReceiverReportFigures makeReport();

    // The number of sequence gaps since the last call; resets it to 0.
    int takeSeqnumDropCount();

    bool rtpReceived() const;
    std::array<uint8_t, 12> lastHeader() const;
    RtcpSource source() const;

private:
    mutable std::mutex mutex_;
    RtcpSource source_;
    std::array<uint8_t, 12> header_{};
    int seqnumDropCount_ = 0;
    bool rtpReceived_ = false;
};
