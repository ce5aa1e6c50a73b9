// The decoder of the phone's percent escapes: each escape removed once, the bytes read as UTF-8,
// and a text the phone could not have escaped refused rather than guessed at.
#include "foundation/PercentDecoding.h"

#include <gtest/gtest.h>

TEST(PercentDecoding, RemovesEachEscapeOnceOrRefusesTheText) {
    const struct {
        const char* text;
        const char* decoded;  // UTF-8; nullptr: refused
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"", ""},
        {"two%20words.txt", "two words.txt"},
        {"a+b.txt", "a+b.txt"},
        {"100%25%20sure.txt", "100% sure.txt"},
        // An escaped escape comes out as the escape: the name the phone meant holds "%25".
        {"100%2525%20sure.txt", "100%25 sure.txt"},
        {"a%252Fb", "a%2Fb"},
        // The separator is decoded like any byte; what a "/" in a name means is the safe path's.
        {"a%2Fb", "a/b"},
        {"%2e%2E", ".."},
        {"caf%C3%A9", "caf\xC3\xA9"},
        {"caf%c3%a9", "caf\xC3\xA9"},
        {"%E2%82%AC%F0%9F%98%80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"caf\xC3\xA9 %26 co", "caf\xC3\xA9 & co"},
        {"%EF%BB%BFbom",
         "\xEF\xBB\xBF"
         "bom"},
        // Malformed escapes.
        {"100%", nullptr},
        {"100% sure", nullptr},
        {"%4", nullptr},
        {"%zz", nullptr},
        {"%G0", nullptr},
        {"a%2", nullptr},
        // Bytes that are not UTF-8: a lone lead byte, a stray continuation, an overlong "/".
        {"caf%C3", nullptr},
        {"%A9x", nullptr},
        {"%C0%AF", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> got = removingPercentEncoding(QString::fromUtf8(c.text));
        if (c.decoded) {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(got->toUtf8().toStdString(), c.decoded) << c.text;
        } else {
            EXPECT_FALSE(got.has_value()) << c.text << " gave " << got->toUtf8().toStdString();
        }
    }
}
