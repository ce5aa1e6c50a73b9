// The bounded RTSP framer: messages split and glued at every boundary come out the same, and
// input beyond each bound is refused, exactly at the boundary and one past it.
#include <gtest/gtest.h>

#include "stream/RtspMessage.h"

using rtsp::ParseError;
using rtsp::RtspFramer;
using rtsp::RtspMessage;

namespace {

// A short conversation as the phone sends it: a request, an answer with a body, a request with
// a body.
const QByteArray kConversation =
    "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nRequire: org.wfa.wfd1.0\r\n\r\n"
    "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Type: text/parameters\r\nContent-Length: 28\r\n\r\n"
    "wfd_audio_codecs: AAC 1 00\r\n"
    "SET_PARAMETER rtsp://1.2.3.4/wfd1.0 RTSP/1.0\r\nCSeq: 4\r\nContent-Length: 27\r\n\r\n"
    "wfd_trigger_method: SETUP\r\n";

std::vector<RtspMessage> feedInPieces(const QByteArray& bytes, const std::vector<qsizetype>& cuts,
                                      ParseError* error) {
    RtspFramer framer;
    std::vector<RtspMessage> out;
    qsizetype from = 0;
    auto pieces = cuts;
    pieces.push_back(bytes.size());
    for (qsizetype cut : pieces) {
        if (cut <= from) {
            continue;
        }
        framer.feed(bytes.constData() + from, cut - from);
        from = cut;
        while (auto m = framer.next()) {
            out.push_back(*m);
        }
    }
    *error = framer.error();
    return out;
}

std::vector<qsizetype> lineEnds(const QByteArray& b) {
    std::vector<qsizetype> cuts;
    for (qsizetype i = 0; i + 1 < b.size(); ++i) {
        if (b[i] == '\r' && b[i + 1] == '\n') {
            cuts.push_back(i + 2);
        }
    }
    return cuts;
}

struct SplitCase {
    const char* name;
    std::function<std::vector<qsizetype>(const QByteArray&)> cuts;
};

// Test names in listings: the case name, not its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class RtspFramerSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RtspFramerSplitTest, GivesTheSameMessagesWhateverTheReads) {
    ParseError error;
    const auto messages = feedInPieces(kConversation, GetParam().cuts(kConversation), &error);
    EXPECT_EQ(error, ParseError::None);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].method, "OPTIONS");
    EXPECT_EQ(messages[0].cseq(), 1);
    EXPECT_EQ(messages[0].header("require"), QByteArray("org.wfa.wfd1.0"));
    EXPECT_TRUE(messages[1].isResponse);
    EXPECT_EQ(messages[1].statusCode, 200);
    EXPECT_EQ(messages[1].parameter("wfd_audio_codecs"), QByteArray("AAC 1 00"));
    EXPECT_EQ(messages[2].method, "SET_PARAMETER");
    EXPECT_EQ(messages[2].uri, "rtsp://1.2.3.4/wfd1.0");
    EXPECT_EQ(messages[2].parameter("WFD_TRIGGER_METHOD"), QByteArray("SETUP"));
    EXPECT_EQ(messages[0].raw + messages[1].raw + messages[2].raw, kConversation);
}

INSTANTIATE_TEST_SUITE_P(
    Splits, RtspFramerSplitTest,
    ::testing::Values(SplitCase{"all_glued", [](const QByteArray&) { return std::vector<qsizetype>{}; }},
                      SplitCase{"at_every_line_end", lineEnds},
                      SplitCase{"inside_every_line",
                                [](const QByteArray& b) {
                                    std::vector<qsizetype> cuts;
                                    qsizetype from = 0;
                                    for (qsizetype end : lineEnds(b)) {
                                        cuts.push_back(from + (end - from) / 2);
                                        cuts.push_back(end);
                                        from = end;
                                    }
                                    return cuts;
                                }},
                      SplitCase{"between_cr_and_lf",
                                [](const QByteArray& b) {
                                    std::vector<qsizetype> cuts;
                                    for (qsizetype end : lineEnds(b)) {
                                        cuts.push_back(end - 1);
                                    }
                                    return cuts;
                                }},
                      SplitCase{"every_byte",
                                [](const QByteArray& b) {
                                    std::vector<qsizetype> cuts;
                                    for (qsizetype i = 1; i < b.size(); ++i) {
                                        cuts.push_back(i);
                                    }
                                    return cuts;
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

QByteArray requestWithBody(int bodyBytes) {
    const QByteArray body(bodyBytes, 'x');
    return "SET_PARAMETER rtsp://a RTSP/1.0\r\nCSeq: 3\r\nContent-Length: " + QByteArray::number(bodyBytes) +
           "\r\n\r\n" + body;
}

QByteArray requestWithHeaders(int lines) {
    QByteArray m = "OPTIONS * RTSP/1.0\r\n";
    for (int i = 1; i < lines; ++i) {
        m += "X-" + QByteArray::number(i) + ": v\r\n";
    }
    return m + "\r\n";
}

// A message of exactly `total` bytes.
QByteArray messageOfSize(int total) {
    const QByteArray head = requestWithBody(0);
    const int overhead = int(requestWithBody(1000).size()) - 1000;
    return requestWithBody(total - overhead);
}

struct LimitCase {
    const char* name;
    QByteArray bytes;
    ParseError error;  // None: accepted
};

// Test names in listings: the case name, not its bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class RtspFramerLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RtspFramerLimitTest, RefusesInputBeyondItsBounds) {
    ParseError error;
    const auto messages = feedInPieces(GetParam().bytes, lineEnds(GetParam().bytes), &error);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(messages.size(), GetParam().error == ParseError::None ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RtspFramerLimitTest,
    ::testing::Values(
        LimitCase{"message_of_4096_bytes", messageOfSize(4096), ParseError::None},
        LimitCase{"message_of_4097_bytes", messageOfSize(4097), ParseError::MessageTooLarge},
        LimitCase{"content_length_far_beyond", requestWithBody(0).replace("Length: 0", "Length: 99999999"),
                  ParseError::BadContentLength},
        LimitCase{"head_without_end", "OPTIONS * RTSP/1.0\r\nX: " + QByteArray(5000, 'a'),
                  ParseError::MessageTooLarge},
        LimitCase{"50_head_lines", requestWithHeaders(50), ParseError::None},
        LimitCase{"51_head_lines", requestWithHeaders(51), ParseError::TooManyLines},
        LimitCase{"method_of_49", QByteArray(49, 'M') + " * RTSP/1.0\r\nCSeq: 1\r\n\r\n", ParseError::None},
        LimitCase{"method_of_50", QByteArray(50, 'M') + " * RTSP/1.0\r\nCSeq: 1\r\n\r\n",
                  ParseError::MethodTooLong},
        LimitCase{"content_length_not_a_number", "OPTIONS * RTSP/1.0\r\nContent-Length: 1x\r\n\r\n",
                  ParseError::BadContentLength},
        LimitCase{"not_rtsp", "HELLO THERE\r\n\r\n", ParseError::BadStartLine},
        LimitCase{"status_not_three_digits", "RTSP/1.0 2000 OK\r\n\r\n", ParseError::BadStartLine}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtspFramer, StopsForGoodAfterARefusal) {
    RtspFramer framer;
    const QByteArray bad = "HELLO THERE\r\n\r\nOPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    framer.feed(bad.constData(), bad.size());
    EXPECT_FALSE(framer.next());
    EXPECT_EQ(framer.error(), ParseError::BadStartLine);
    EXPECT_FALSE(framer.next());
}

}  // namespace
