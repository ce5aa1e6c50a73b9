// The main channel's helpers that need no phone: version comparisons and the media-share address.
#include <gtest/gtest.h>

#include "MCCommunicatorFixtures.h"

namespace {

TEST(MCCommunicatorHelpers, VersionsCompareAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const std::vector<Case> cases = {
        {"10", "7.0", 1},      {"7.0", "7.0", 0},          {"7", "7.0", 0},
        {"6.9.9", "7.0", -1},  {"3.2.0.10", "3.2.0.8", 1}, {"3.2.0.8", "3.2.0.8", 0},
        {"3.3", "3.2.0.8", 1}, {"3.2", "3.2.0.8", -1},     {"", "7.0", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCCommunicator::compareVersions(c.a, c.b), c.sign) << c.a << " vs " << c.b;
    }
    for (const auto& [version, supported] : std::vector<std::pair<const char*, bool>>{
             {"1.2.00.2", true}, {"1.2.1.0", true}, {"1.2.0.1", false}, {"1.2", false}, {"2.0.0.0", true}}) {
        EXPECT_EQ(MCCommunicator::isNewDnDSupported(version), supported) << version;
    }
    EXPECT_EQ(MCCommunicator::sinkOSVersionFrom("Version 12.7 (Build 21)"), "12.7");
    EXPECT_EQ(MCCommunicator::sinkOSVersionFrom("Linux 6.1 x86"), "Linux 6.1 x86");
}

TEST(MCCommunicatorHelpers, MediaShareAddressAndPosition) {
    const auto share =
        MCCommunicator::parseMediaShare("video:http://ipaddr:8080/v.mp4?a=1&b=2&c=3&pos=65432");
    ASSERT_TRUE(share);
    EXPECT_EQ(share->first, "http://ipaddr:8080/v.mp4");
    EXPECT_DOUBLE_EQ(share->second, 65.432);
    for (const char* bad :
         {"no address", "http://x/v.mp4", "http://x/v?a=1&b=2&c=3&p=12", "http://x/v?a=1&b=2"}) {
        EXPECT_FALSE(MCCommunicator::parseMediaShare(bad)) << bad;
    }
}

}  // namespace
