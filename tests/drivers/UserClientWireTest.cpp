// The user client socket's property frame: its bytes, and the limits of its decoder exactly at
// each boundary and one past it; a call read in two parts (its head, then its structure input).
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

// The server reads a call's head first and its structure input into a buffer of its own: the
// sizes it learns from the head's fixed fields, and the view over the two parts, hold the same
// bounds as the call read whole.
TEST(UserClientWire, CallReadInTwoParts) {
    WireCall call;
    call.selector = 47;
    call.scalarInput = {47, 0, 1000, 1};
    call.scalarOutputCount = 10;
    call.structureInput.assign(5000, 0x6B);
    const auto frame = encodeWireCall(9, call);
    const std::span<const uint8_t> payload = std::span(frame).subspan(kWireHeaderSize);
    const auto parts = wireCallParts(payload.first(kWireCallFixedSize));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->headSize, kWireCallFixedSize + 8 * 4);
    EXPECT_EQ(parts->structureInputSize, 5000u);
    const std::vector<uint8_t> input(payload.begin() + long(parts->headSize), payload.end());
    const auto view = viewWireCall(payload.first(parts->headSize), input);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->selector, 47u);
    EXPECT_EQ(view->scalarInputCount, 4u);
    EXPECT_EQ(view->scalarInput[2], 1000u);
    EXPECT_EQ(view->scalarOutputCount, 10u);
    EXPECT_EQ(view->structureInput.data(), input.data());  // a view of the caller's buffer

    // The fixed fields at the limits and one past them.
    auto fixed = [](uint32_t scalarsIn, uint32_t scalarsOut, uint32_t structureOut, uint32_t structureIn) {
        std::vector<uint8_t> b(kWireCallFixedSize, 0);
        const uint32_t words[] = {1, scalarsIn, scalarsOut, structureOut, structureIn};
        for (size_t w = 0; w < 5; ++w) {
            for (size_t i = 0; i < 4; ++i) {
                b[4 * w + i] = uint8_t(words[w] >> (8 * i));
            }
        }
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> head;
        bool sized;
    };
    const Case cases[] = {
        {"most scalars and structures",
         fixed(kMaxWireScalars, kMaxWireScalars, kMaxWireStructure, kMaxWireStructure), true},
        {"one scalar input too many", fixed(kMaxWireScalars + 1, 0, 0, 0), false},
        {"one scalar output too many", fixed(0, kMaxWireScalars + 1, 0, 0), false},
        {"output one byte too large", fixed(0, 0, kMaxWireStructure + 1, 0), false},
        {"input one byte too large", fixed(0, 0, 0, kMaxWireStructure + 1), false},
        {"fixed fields cut short", std::vector<uint8_t>(kWireCallFixedSize - 1, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wireCallParts(c.head).has_value(), c.sized);
    }

    // Parts that disagree with the sizes the head announces.
    std::vector<uint8_t> shortInput(input.begin(), input.end() - 1);
    std::vector<uint8_t> longInput = input;
    longInput.push_back(0);
    EXPECT_FALSE(viewWireCall(payload.first(parts->headSize), shortInput));
    EXPECT_FALSE(viewWireCall(payload.first(parts->headSize), longInput));
    EXPECT_FALSE(viewWireCall(payload.first(parts->headSize - 8), input));
}

}  // namespace
