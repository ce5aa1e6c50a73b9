#include "stream/RtpStatistics.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

void init_seq(RtcpSource* s, uint16_t seq) {
    s->base_seq = seq;
    s->max_seq = seq;
    s->bad_seq = RTP_SEQ_MOD + 1;
    s->cycles = 0;
    s->received = 0;
    s->received_prior = 0;
    s->expected_prior = 0;
}

int update_seq(RtcpSource* s, uint16_t seq) {
    const uint16_t udelta = uint16_t(seq - s->max_seq);
    if (s->probation) {
        if (seq == uint16_t(s->max_seq + 1)) {
            s->probation--;
            s->max_seq = seq;
            if (s->probation == 0) {
                init_seq(s, seq);
                s->received++;
                return 1;
            }
        } else {
            s->probation = MIN_SEQUENTIAL - 1;
            s->max_seq = seq;
        }
        return 0;
    } else if (udelta < MAX_DROPOUT) {
        if (seq < s->max_seq) {
            s->cycles += RTP_SEQ_MOD;
        }
        s->max_seq = seq;
    } else if (udelta <= RTP_SEQ_MOD - MAX_MISORDER) {
        if (seq == s->bad_seq) {
            init_seq(s, seq);  // the sender restarted
        } else {
            s->bad_seq = (seq + 1) & (RTP_SEQ_MOD - 1);
            return 0;
        }
    } else {
        // a duplicate or a reordered datagram
    }
    s->received++;
    return 1;
}

RtpStatistics::RtpStatistics() {
    source_.transit = kNoTransit;
}

void RtpStatistics::restartForNewRtpThread() {
    std::lock_guard lock(mutex_);
    rtpReceived_ = false;
}

void RtpStatistics::setHeaderNow(const uint8_t* data, size_t length) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    setHeader(data, length, uint32_t(tv.tv_sec), uint32_t(tv.tv_usec));
}

void RtpStatistics::setHeader(const uint8_t* data, size_t length, uint32_t wallSeconds, uint32_t wallMicros) {
    if (data == nullptr || length < rtp::kRtpFixedHeaderSize) {
        return;
    }
    const uint16_t seq = rtp::readU16(data + rtp::kRtpSeqOffset);
    const uint32_t timestamp = rtp::readU32(data + rtp::kRtpTimestampOffset);

    std::lock_guard lock(mutex_);
    // A gap of two or more numbers counts once; a wrap, a repeat or a late datagram does not.
    const int previous = rtp::readU16(header_.data() + rtp::kRtpSeqOffset);
    if (int(seq) - previous >= 2) {
        ++seqnumDropCount_;
    }
    std::memcpy(header_.data(), data, header_.size());

    if (!rtpReceived_) {
        init_seq(&source_, seq);
        // The first datagram is received too; without it every report of a loss-free stream
        // would show one packet lost.
        source_.received = 1;
        rtpReceived_ = true;
    } else {
        update_seq(&source_, seq);
    }

    // Interarrival jitter on the 90 kHz clock, in the 32-bit arithmetic of RFC 3550 A.8.
    const uint32_t arrival =
        wallSeconds * 90000u + uint32_t((uint64_t(wallMicros) * 180000u + 1000000u) / 2000000u);
    const uint32_t transit = arrival - timestamp;
    if (source_.transit == kNoTransit) {
        source_.transit = transit;
    }
    const int32_t diff = int32_t(transit - source_.transit);
    const double d = std::fabs(double(diff));
    source_.transit = transit;
    source_.jitter = uint32_t(double(source_.jitter) + (d - double(source_.jitter)) / 16.0);
}

rtp::ReceiverReportFigures RtpStatistics::makeReport() {
    std::lock_guard lock(mutex_);
    RtcpSource& s = source_;
    rtp::ReceiverReportFigures f;
    f.extended_max = int(s.max_seq + s.cycles);
    f.expected = int(uint32_t(f.extended_max) - s.base_seq + 1);
    int lost = f.expected - int(s.received);
    if (lost >= 0x800000) {
        lost = 0x7FFFFF;
    } else if (lost < 0) {
        lost &= 0xFFFFFF;
    }
    f.packet_lost = lost;
    f.expected_interval = f.expected - int(s.expected_prior);
    s.expected_prior = uint32_t(f.expected);
    f.received_interval = int(s.received - s.received_prior);
    s.received_prior = s.received;
    f.lost_interval = f.expected_interval - f.received_interval;
    if (f.expected_interval != 0 && f.lost_interval > 0) {
        // Everything lost is 256/256, which does not fit the octet: report the largest value.
        f.fraction_lost = uint8_t(std::min(255, int((int64_t(f.lost_interval) << 8) / f.expected_interval)));
    }
    f.jitter = s.jitter;
    return f;
}

int RtpStatistics::takeSeqnumDropCount() {
    std::lock_guard lock(mutex_);
    const int n = seqnumDropCount_;
    seqnumDropCount_ = 0;
    return n;
}

bool RtpStatistics::rtpReceived() const {
    std::lock_guard lock(mutex_);
    return rtpReceived_;
}

std::array<uint8_t, 12> RtpStatistics::lastHeader() const {
    std::lock_guard lock(mutex_);
    return header_;
}

RtcpSource RtpStatistics::source() const {
    std::lock_guard lock(mutex_);
    return source_;
}
