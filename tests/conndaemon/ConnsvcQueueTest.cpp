// The USB byte rings: cutting whole messages out of the pipe stream whatever the transfer
// boundaries, resynchronising on the signature, and the filler byte after a batch.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "conndaemon/connsvc_usb_queue.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes msg(std::uint32_t id, std::uint32_t length, std::uint8_t fill = 0) {
    Bytes b(length, fill);
    const std::uint32_t h[3] = {0x4E4E4F43, id, length};
    std::memcpy(b.data(), h, 12);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Feeds `stream` in pieces ending at `cuts`, pulling after each piece; returns the messages.
std::vector<Bytes> feed(const Bytes& stream, const std::vector<std::size_t>& cuts, std::size_t* skipped) {
    ConnsvcByteRing ring;
    ring.setCapacity(256);
    std::vector<Bytes> out;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(stream.size());
    for (std::size_t end : ends) {
        ring.push(stream.data() + from, end - from);
        from = end;
        for (;;) {
            Bytes buf(200);
            int len = 0;
            if (ConnsvcRingPullMsg(ring, buf.data(), int(buf.size()), &len, skipped) != 0)
                break;
            buf.resize(std::size_t(len));
            out.push_back(buf);
        }
    }
    EXPECT_TRUE(ring.empty() || ring.Size < 4);
    return out;
}

struct CutCase {
    const char* name;
    std::vector<std::size_t> cuts;
};

class RingCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(RingCutTest, MessagesSplitAcrossOrGluedWithinTransfersComeOutWhole) {
    // Two stray bytes, a 20-byte request, a filler byte, a 24-byte response, a 56-byte DATA head.
    const Bytes a = msg(2, 20, 0x11), b = msg(10, 24, 0x22), c = msg(5, 56, 0x33);
    const Bytes stream = cat({{0x01, 0x5A}, a, {0x5A}, b, c});
    std::size_t skipped = 0;
    const auto got = feed(stream, GetParam().cuts, &skipped);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], b);
    EXPECT_EQ(got[2], c);
    EXPECT_EQ(skipped, 3u);
}

INSTANTIATE_TEST_SUITE_P(SplitPoints, RingCutTest,
                         ::testing::Values(CutCase{"whole", {}}, CutCase{"inSignature", {4}},
                                           CutCase{"inHeader", {10, 14}},
                                           CutCase{"everyByte",
                                                   [] {
                                                       std::vector<std::size_t> v(102);
                                                       std::iota(v.begin(), v.end(), 1);
                                                       return v;
                                                   }()},
                                           CutCase{"atBoundaries", {2, 22, 23, 47}},
                                           CutCase{"lastByteLate", {102}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RingPull, HeaderThatCannotBeAMessageIsSkipped) {
    ConnsvcByteRing ring;
    ring.setCapacity(128);
    Bytes bogus = msg(2, 15);  // below 16: no room for MessageType
    bogus.resize(12);
    const Bytes good = msg(2, 20, 0x44);
    const Bytes s = cat({bogus, good});
    ring.push(s.data(), s.size());
    Bytes buf(64);
    int len = 0;
    ASSERT_EQ(ConnsvcRingPullMsg(ring, buf.data(), 64, &len), 0);
    EXPECT_EQ(len, 20);
    EXPECT_TRUE(std::equal(good.begin(), good.end(), buf.begin()));
}

TEST(RingPull, MessageLongerThanTheBufferStaysAndReportsItsLength) {
    ConnsvcByteRing ring;
    ring.setCapacity(128);
    const Bytes big = msg(5, 100);
    ring.push(big.data(), 12);  // only the header so far: the length is known at once
    Bytes buf(64);
    int len = 0;
    EXPECT_EQ(ConnsvcRingPullMsg(ring, buf.data(), 64, &len), kConnsvcQueueBufferShort);
    EXPECT_EQ(len, 100);
    EXPECT_EQ(ring.Size, 12u);
    EXPECT_EQ(ConnsvcRingPullMsg(ring, buf.data(), 11, &len), kConnsvcQueueBufferShort);
}

TEST(RingPull, WrapsAroundTheEndOfTheRing) {
    ConnsvcByteRing ring;
    ring.setCapacity(50);
    Bytes buf(64);
    int len = 0;
    for (int round = 0; round < 7; ++round) {
        const Bytes m = msg(10, 24, std::uint8_t(round));
        ASSERT_TRUE(ring.push(m.data(), m.size()));
        ASSERT_EQ(ConnsvcRingPullMsg(ring, buf.data(), 64, &len), 0);
        ASSERT_EQ(len, 24);
        EXPECT_TRUE(std::equal(m.begin(), m.end(), buf.begin())) << round;
    }
    const Bytes tooBig(51);
    EXPECT_FALSE(ring.push(tooBig.data(), tooBig.size()));
    EXPECT_TRUE(ring.empty());
}

TEST(RingCapacity, GrowingKeepsTheBytesShrinkingBelowThemEmpties) {
    ConnsvcByteRing ring;
    ring.setCapacity(30);
    const Bytes m = msg(10, 24, 7);
    ring.push(m.data(), 10);
    ring.drop(5);
    ring.push(m.data() + 10, 14);
    ring.setCapacity(100);
    EXPECT_EQ(ring.Size, 19u);
    ring.setCapacity(10);
    EXPECT_EQ(ring.Size, 0u);
}

struct ZlpCase {
    int length;
    int packet;
    int sent;
};

class ZlpTest : public ::testing::TestWithParam<ZlpCase> {};

TEST_P(ZlpTest, BatchOnAPacketBoundaryGetsOneFillerByte) {
    Bytes batch(std::size_t(GetParam().length) + 1, 0x11);
    const int sent = ConnsvcBatchAvoidZlp(batch.data(), GetParam().length, GetParam().packet);
    EXPECT_EQ(sent, GetParam().sent);
    if (sent > GetParam().length) {
        EXPECT_EQ(batch[std::size_t(GetParam().length)], 0x5A);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZlpTest,
                         ::testing::Values(ZlpCase{512, 512, 513}, ZlpCase{1024, 512, 1025},
                                           ZlpCase{511, 512, 511}, ZlpCase{513, 512, 513},
                                           ZlpCase{128, 0, 129}, ZlpCase{100, 0, 100}, ZlpCase{0, 512, 0},
                                           ZlpCase{64, 64, 65}));

}  // namespace
