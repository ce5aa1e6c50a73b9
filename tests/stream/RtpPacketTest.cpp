// RTP header lengths (CSRCs, extension, padding) and the sink's receiver report against golden
// bytes; the RTCP parser reads back what the builder wrote and refuses what is malformed.
#include <gtest/gtest.h>

#include "stream/RtpPacket.h"

namespace {

std::vector<uint8_t> rtp(uint8_t first, size_t total,
                         std::initializer_list<std::pair<size_t, uint8_t>> set = {}) {
    std::vector<uint8_t> d(total, 0);
    d[0] = first;
    d[1] = 33;
    for (auto [at, v] : set) {
        d[at] = v;
    }
    return d;
}

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> datagram;
    bool valid;
    size_t headerLength;
    size_t payloadLength;
};

// Test names in listings: the case name, not its bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class RtpHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(RtpHeaderTest, PayloadStartsAfterTheRealHeader) {
    const auto& c = GetParam();
    const auto v = rtp::parseRtp(c.datagram.data(), c.datagram.size());
    ASSERT_EQ(v.has_value(), c.valid);
    if (c.valid) {
        EXPECT_EQ(v->headerLength, c.headerLength);
        EXPECT_EQ(v->payloadLength, c.payloadLength);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RtpHeaderTest,
    ::testing::Values(HeaderCase{"fixed_only", rtp(0x80, 200), true, 12, 188},
                      HeaderCase{"two_csrcs", rtp(0x82, 208), true, 20, 188},
                      HeaderCase{"extension_of_one_word", rtp(0x90, 208, {{15, 1}}), true, 20, 188},
                      HeaderCase{"csrc_and_extension", rtp(0x91, 216, {{19, 2}}), true, 28, 188},
                      HeaderCase{"padding_of_4", rtp(0xA0, 204, {{203, 4}}), true, 12, 188},
                      HeaderCase{"everything", rtp(0xB1, 224, {{19, 1}, {223, 8}}), true, 24, 192},
                      HeaderCase{"header_only", rtp(0x80, 12), true, 12, 0},
                      HeaderCase{"shorter_than_fixed", rtp(0x80, 11), false, 0, 0},
                      HeaderCase{"version_1", rtp(0x40, 200), false, 0, 0},
                      HeaderCase{"csrcs_beyond_datagram", rtp(0x8F, 60), false, 0, 0},
                      HeaderCase{"extension_beyond_datagram", rtp(0x90, 40, {{14, 0x10}}), false, 0, 0},
                      HeaderCase{"padding_zero", rtp(0xA0, 40), false, 0, 0},
                      HeaderCase{"padding_into_header", rtp(0xA0, 20, {{19, 9}}), false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

rtp::ReceiverReportFigures figures() {
    rtp::ReceiverReportFigures f;
    f.extended_max = 0x00010005;
    f.packet_lost = 2;
    f.fraction_lost = 0x40;
    f.jitter = 7;
    return f;
}

TEST(ReceiverReport, MatchesTheGoldenBytesForASixOctetName) {
    const QByteArray p = rtp::buildReceiverReport(0x11223344, {0xAA, 0xBB, 0xCC, 0xDD}, figures(), "host01");
    const uint8_t golden[52] = {
        0x81, 0xC9, 0x00, 0x07, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD, 0x40, 0x00, 0x00, 0x02, 0x00,
        0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        // source description: 10 + 6 = 16 is a whole number of words, so one more word ends it
        0x81, 0xCA, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x01, 0x06, 'h', 'o', 's', 't', '0', '1', 0x00, 0x00,
        0x00, 0x00};
    ASSERT_EQ(p.size(), 52);
    EXPECT_EQ(p, QByteArray(reinterpret_cast<const char*>(golden), 52));
}

TEST(ReceiverReport, SizesFollowTheNameLength) {
    struct {
        QByteArray name;
        int size;
    } cases[] = {{"host5", 48}, {"host01", 52}, {"", 44}, {QByteArray(300, 'n'), 32 + 268}};
    for (const auto& c : cases) {
        const QByteArray p = rtp::buildReceiverReport(1, {0, 0, 0, 1}, figures(), c.name);
        EXPECT_EQ(p.size(), c.size) << c.name.size();
        EXPECT_EQ(p.size() % 4, 0);
        EXPECT_EQ(p.back(), '\0');  // the item list always ends with a zero octet
    }
}

TEST(ReceiverReport, ParsesBackAndNegativeLossKeepsItsLow24Bits) {
    auto f = figures();
    f.packet_lost = -1 & 0xFFFFFF;
    const QByteArray p = rtp::buildReceiverReport(0x11223344, {0xAA, 0xBB, 0xCC, 0xDD}, f, "mac");
    const auto packets =
        rtp::parseRtcpCompound(reinterpret_cast<const uint8_t*>(p.constData()), size_t(p.size()));
    ASSERT_TRUE(packets.has_value());
    ASSERT_EQ(packets->size(), 2u);
    const auto& rr = packets->at(0);
    EXPECT_EQ(rr.type, rtp::kRtcpRR);
    EXPECT_EQ(rr.ssrc, 0x11223344u);
    ASSERT_EQ(rr.reports.size(), 1u);
    EXPECT_EQ(rr.reports[0].ssrc, 0xAABBCCDDu);
    EXPECT_EQ(rr.reports[0].fractionLost, 0x40);
    EXPECT_EQ(rr.reports[0].cumulativeLost, 0xFFFFFFu);
    EXPECT_EQ(rr.reports[0].extendedHighestSeq, 0x00010005u);
    EXPECT_EQ(rr.reports[0].jitter, 7u);
    EXPECT_EQ(packets->at(1).type, rtp::kRtcpSDES);
    EXPECT_EQ(packets->at(1).cname, "mac");
}

TEST(RtcpParser, RefusesMalformedCompounds) {
    const QByteArray good = rtp::buildReceiverReport(1, {0, 0, 0, 1}, figures(), "x");
    auto parse = [](const QByteArray& b) {
        return rtp::parseRtcpCompound(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
    };
    EXPECT_TRUE(parse(good));
    EXPECT_FALSE(parse(good.left(good.size() - 4)));  // the description's length runs past the end
    QByteArray badVersion = good;
    badVersion[0] = char(0x41);
    EXPECT_FALSE(parse(badVersion));
    QByteArray tooManyBlocks = good;
    tooManyBlocks[0] = char(0x82);  // two report blocks announced, one present
    EXPECT_FALSE(parse(tooManyBlocks));
    QByteArray unterminated = good;
    unterminated[32 + 9] = char(6);  // the CNAME now covers the zero octet that ended the list
    EXPECT_FALSE(parse(unterminated));
    EXPECT_FALSE(parse(QByteArray(3, '\x80')));
}

}  // namespace
