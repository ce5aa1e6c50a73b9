// The user client socket's property frame: its bytes, and the limits of its decoder exactly at
// each boundary and one past it.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/kit/UserClientWire.h"

using namespace kit;

namespace {

TEST(UserClientWire, PropertiesFrameBytes) {
    const auto frame = encodeWireProperties(7, {{"PXLogLevel", 6}, {"K", -1}});
    // clang-format off
    const std::vector<uint8_t> expected = {
        43, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0,  // length 8 + 4 + 20 + 11, type 6, reserved, tag 7
        2, 0, 0, 0,                           // two entries
        10, 0, 'P', 'X', 'L', 'o', 'g', 'L', 'e', 'v', 'e', 'l', 6, 0, 0, 0, 0, 0, 0, 0,
        1, 0, 'K', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // clang-format on
    EXPECT_EQ(frame, expected);
    const auto header = decodeWireHeader(frame);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->type, kWireSetProperties);
    const auto back = decodeWireProperties(std::span(frame).subspan(kWireHeaderSize));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (WireProperties{{"PXLogLevel", 6}, {"K", -1}}));
}

std::vector<uint8_t> payloadOf(const WireProperties& p) {
    const auto frame = encodeWireProperties(1, p);
    return {frame.begin() + kWireHeaderSize, frame.end()};
}

TEST(UserClientWire, PropertiesDecoderLimits) {
    const std::string longest(kMaxWirePropertyKey, 'k');
    WireProperties most;
    for (uint32_t i = 0; i < kMaxWireProperties; ++i) {
        most.push_back({std::string(1, char('a' + i)), i});
    }
    WireProperties tooMany = most;
    tooMany.push_back({"z", 0});
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        bool decodes;
    };
    std::vector<uint8_t> shortByOne = payloadOf({{"PXLogType", 2}});
    shortByOne.pop_back();
    std::vector<uint8_t> oneOver = payloadOf({{"PXLogType", 2}});
    oneOver.push_back(0);
    const Case cases[] = {
        {"longest key", payloadOf({{longest, 1}}), true},
        {"key one too long", payloadOf({{longest + "k", 1}}), false},
        {"empty key", payloadOf({{"", 1}}), false},
        {"most entries", payloadOf(most), true},
        {"one entry too many", payloadOf(tooMany), false},
        {"no entry", payloadOf({}), false},
        {"value cut short", shortByOne, false},
        {"a byte after the last entry", oneOver, false},
        {"no count", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeWireProperties(c.payload).has_value(), c.decodes);
    }
}

}  // namespace
