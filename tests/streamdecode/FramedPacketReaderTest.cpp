// The framed stream's packet cutter with the bytes delivered in pieces: every split point of a
// small stream, one byte at a time, zero-length bodies, damaged headers at the boundary and one
// past it, and unknown types.
#include <gtest/gtest.h>

#include <optional>

#include "stream/framed/FramedPacketReader.h"

namespace {

QByteArray packet(uint32_t type, const QByteArray& body, std::optional<int32_t> given = {}) {
    const int32_t length = given.value_or(int32_t(body.size()));
    QByteArray out(8, '\0');
    for (int i = 0; i < 4; ++i) {
        out[i] = char((type >> (8 * i)) & 0xff);
        out[4 + i] = char((uint32_t(length) >> (8 * i)) & 0xff);
    }
    return out + body;
}

struct Seen {
    std::vector<std::pair<uint32_t, QByteArray>> packets;
    FramedPacketReader reader{[this](uint32_t t, const QByteArray& b) { packets.emplace_back(t, b); }};
};

TEST(FramedPacketReader, AnySplitGivesTheSamePackets) {
    const QByteArray video1(300, 'v');
    const QByteArray sound(96, 's');
    const QByteArray video2("\x00\x00\x00\x01\x09\xf0", 6);
    const QByteArray stream = packet(0, video1) + packet(128, sound) + packet(0, {}) + packet(0, video2);
    const std::vector<std::pair<uint32_t, QByteArray>> expected{
        {0, video1}, {128, sound}, {0, {}}, {0, video2}};
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        Seen s;
        s.reader.feed(stream.left(split));
        EXPECT_EQ(s.reader.feed(stream.mid(split)), FramedPacketReader::State::Reading);
        EXPECT_EQ(s.packets, expected) << "split at " << split;
        EXPECT_EQ(s.reader.pendingBytes(), 0);
    }
    Seen bytewise;
    for (char c : stream) {
        bytewise.reader.feed(QByteArray(1, c));
    }
    EXPECT_EQ(bytewise.packets, expected);
}

TEST(FramedPacketReader, LengthLimits) {
    struct Case {
        int32_t length;
        FramedPacketReader::State state;
    };
    const std::vector<Case> cases{
        {FramedPacketHeader::kMaxBodyLength, FramedPacketReader::State::Reading},
        {FramedPacketHeader::kMaxBodyLength + 1, FramedPacketReader::State::BadHeader},
        {-1, FramedPacketReader::State::BadHeader},
        {INT32_MIN, FramedPacketReader::State::BadHeader},
    };
    for (const Case& c : cases) {
        Seen s;
        EXPECT_EQ(s.reader.feed(packet(0, {}, c.length)), c.state) << c.length;
        EXPECT_TRUE(s.packets.empty());
        // Nothing after a damaged header is taken.
        if (c.state == FramedPacketReader::State::BadHeader) {
            EXPECT_EQ(s.reader.feed(packet(0, "x")), FramedPacketReader::State::BadHeader);
            EXPECT_TRUE(s.packets.empty());
        }
    }
}

TEST(FramedPacketReader, UnknownTypeStopsTheReading) {
    for (uint32_t type : {1u, 5u, 127u, 129u}) {
        Seen s;
        EXPECT_EQ(s.reader.feed(packet(128, "ab") + packet(type, "zz") + packet(0, "v")),
                  FramedPacketReader::State::UnknownType);
        ASSERT_EQ(s.packets.size(), 1u) << type;
        EXPECT_EQ(s.reader.unknownType(), type);
    }
}

}  // namespace
