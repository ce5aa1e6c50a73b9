// RTP sequence statistics (RFC 3550 A.1 and A.3 cases as a table), the sequence-gap counter that
// asks for IDR pictures, and the interarrival jitter.
#include <gtest/gtest.h>

#include "stream/RtpStatistics.h"

namespace {

std::array<uint8_t, 12> header(uint16_t seq, uint32_t timestamp = 0) {
    std::array<uint8_t, 12> h{0x80, 33};
    rtp::writeU16(h.data() + 2, seq);
    rtp::writeU32(h.data() + 4, timestamp);
    rtp::writeU32(h.data() + 8, 0xAABBCCDD);
    return h;
}

struct SeqCase {
    const char* name;
    std::vector<uint16_t> seqs;  // the first one starts the statistics
    int extendedMax;
    int expected;
    uint32_t received;
    int lost;  // cumulative, as written in the report (24 bits)
    int gaps;  // sequence gaps counted for the IDR check
};

// Test names in listings: the case name, not its bytes.
void PrintTo(const SeqCase& c, std::ostream* os) {
    *os << c.name;
}

class RtpSequenceTest : public ::testing::TestWithParam<SeqCase> {};

TEST_P(RtpSequenceTest, FiguresFollowRfc3550) {
    const auto& c = GetParam();
    RtpStatistics stats;
    for (uint16_t s : c.seqs) {
        const auto h = header(s);
        stats.setHeader(h.data(), h.size(), 1000, 0);
    }
    const auto f = stats.makeReport();
    EXPECT_EQ(f.extended_max, c.extendedMax);
    EXPECT_EQ(f.expected, c.expected);
    EXPECT_EQ(stats.source().received, c.received);
    EXPECT_EQ(f.packet_lost, c.lost);
    EXPECT_EQ(stats.takeSeqnumDropCount(), c.gaps);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc3550, RtpSequenceTest,
    ::testing::Values(
        // The first datagram of a fresh controller compares with a zero header: 5 counts a gap.
        SeqCase{"in_order", {5, 6, 7, 8}, 8, 4, 4, 0, 1},
        SeqCase{"wrap_adds_one_cycle", {65534, 65535, 0, 1}, 65536 + 1, 4, 4, 0, 1},
        SeqCase{"two_lost", {0, 1, 4, 5}, 5, 6, 4, 2, 1},
        SeqCase{"duplicate_makes_loss_negative", {0, 1, 1, 2}, 2, 3, 4, 0xFFFFFF, 0},
        SeqCase{"late_datagram_counts_and_keeps_max", {0, 1, 3, 2}, 3, 4, 4, 0, 1},
        SeqCase{"ten_behind_max_is_late", {0, 20, 10}, 20, 21, 3, 18, 1},
        // A jump beyond 3,000 is refused once; the next number in its run restarts the source.
        SeqCase{"jump_then_restart", {100, 101, 10000, 10001, 10002}, 10002, 2, 2, 0, 2},
        SeqCase{"jump_alone_is_not_counted", {100, 101, 10000}, 101, 2, 2, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtpSequence, UpdateSeqRefusesAJumpAndRestartsOnItsSuccessor) {
    RtcpSource s;
    init_seq(&s, 100);
    EXPECT_EQ(update_seq(&s, 10000), 0);
    EXPECT_EQ(s.bad_seq, 10001u);
    EXPECT_EQ(s.max_seq, 100);
    EXPECT_EQ(update_seq(&s, 10001), 1);
    EXPECT_EQ(s.base_seq, 10001u);
    EXPECT_EQ(s.received, 1u);
}

TEST(RtpSequence, ProbationNeedsSequentialNumbers) {
    RtcpSource s;
    init_seq(&s, 10);
    s.probation = MIN_SEQUENTIAL;
    EXPECT_EQ(update_seq(&s, 11), 0);
    EXPECT_EQ(update_seq(&s, 12), 1);  // probation over: the statistics start here
    EXPECT_EQ(s.base_seq, 12u);
    RtcpSource t;
    init_seq(&t, 10);
    t.probation = MIN_SEQUENTIAL;
    EXPECT_EQ(update_seq(&t, 50), 0);  // out of sequence: probation starts again
    EXPECT_EQ(t.probation, MIN_SEQUENTIAL - 1);
    EXPECT_EQ(t.max_seq, 50);
}

TEST(RtpReport, FractionCoversTheIntervalAndLossIsCumulative) {
    RtpStatistics stats;
    for (uint16_t s = 0; s < 100; ++s) {
        if (s == 10 || s == 50 || s == 51) {
            continue;
        }
        const auto h = header(s);
        stats.setHeader(h.data(), h.size(), 1, 0);
    }
    auto f = stats.makeReport();
    EXPECT_EQ(f.packet_lost, 3);
    EXPECT_EQ(f.expected_interval, 100);
    EXPECT_EQ(f.lost_interval, 3);
    EXPECT_EQ(f.fraction_lost, 3 * 256 / 100);
    for (uint16_t s = 100; s < 200; ++s) {
        const auto h = header(s);
        stats.setHeader(h.data(), h.size(), 1, 0);
    }
    f = stats.makeReport();
    EXPECT_EQ(f.packet_lost, 3);  // cumulative
    EXPECT_EQ(f.fraction_lost, 0);
    EXPECT_EQ(f.expected_interval, 100);
}

TEST(RtpReport, ALongGapGivesALargeFractionAndNothingMissingGivesZero) {
    RtpStatistics stats;
    auto h = header(0);
    stats.setHeader(h.data(), h.size(), 1, 0);
    stats.makeReport();
    h = header(101);  // 100 numbers missing, then one arrives
    stats.setHeader(h.data(), h.size(), 1, 0);
    const auto f = stats.makeReport();
    EXPECT_EQ(f.lost_interval, 100);
    EXPECT_EQ(f.fraction_lost, 25600 / 101);
    RtpStatistics none;
    h = header(0);
    none.setHeader(h.data(), h.size(), 1, 0);
    EXPECT_EQ(none.makeReport().fraction_lost, 0);
}

TEST(RtpReport, ShortDatagramsAreIgnored) {
    RtpStatistics stats;
    const uint8_t shortOne[11] = {0x80};
    stats.setHeader(shortOne, sizeof shortOne, 1, 0);
    EXPECT_FALSE(stats.rtpReceived());
}

TEST(RtpJitter, FollowsTransitDifferencesOnThe90kHzClock) {
    RtpStatistics stats;
    // Arrivals 1 s + 0 µs and 1 s + 20,000 µs on the 90 kHz clock: 90,000 and 91,800.
    auto a = header(1, 90000);
    stats.setHeader(a.data(), a.size(), 1, 0);  // transit 0
    auto b = header(2, 90000 + 1800 - 1600);    // arrives 1,600 ticks later than sent pace
    stats.setHeader(b.data(), b.size(), 1, 20000);
    EXPECT_EQ(stats.source().jitter, 100u);  // 1600 / 16
    auto c = header(3, 91800 + 1800);        // back on pace: the difference is 1,600 again
    stats.setHeader(c.data(), c.size(), 1, 40000);
    EXPECT_EQ(stats.source().jitter, 193u);  // 100 + (1600 - 100) / 16 = 193.75, truncated
    auto d = header(4, 91800 + 3600);        // same transit as before: d = 0
    stats.setHeader(d.data(), d.size(), 1, 60000);
    EXPECT_EQ(stats.source().jitter, 180u);  // 193 - 193 / 16 = 180.9, truncated
}

TEST(RtpStatistics, ANewRtpThreadRestartsTheSourceButKeepsTheGapCounter) {
    RtpStatistics stats;
    for (uint16_t s : {0, 1, 5}) {
        const auto h = header(s);
        stats.setHeader(h.data(), h.size(), 1, 0);
    }
    stats.restartForNewRtpThread();
    for (uint16_t s : {1000, 1001}) {
        const auto h = header(s);
        stats.setHeader(h.data(), h.size(), 1, 0);
    }
    const auto f = stats.makeReport();
    EXPECT_EQ(f.expected, 2);
    EXPECT_EQ(f.packet_lost, 0);
    EXPECT_EQ(stats.takeSeqnumDropCount(), 2);  // 1 → 5 and 5 → 1000
}

}  // namespace
