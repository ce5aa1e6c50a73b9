// RTSP messages as the phone's Wi-Fi Display source sends them, and the one bounded parser
// that turns received bytes into them.
//
// Framing (RFC 2326): a start line, header lines, an empty line, then exactly Content-Length
// bytes of body (none when the header is absent). Lines end in CR LF; a bare LF is accepted.
//
//   request:  METHOD SP URI SP RTSP/1.0 CRLF      answer: RTSP/1.0 SP code SP reason CRLF
//             Name: value CRLF ...                          Name: value CRLF ...
//             CRLF                                          CRLF
//             body (Content-Length bytes)                   body (Content-Length bytes)
//
// The framer keeps the bytes of a message that has not fully arrived and hands out every
// complete one, so reads that split a message or glue several together give the same messages.
// Everything is bounded: a message (head and body) is at most kMaxMessageBytes, its head at most
// kMaxHeadLines lines; past that the stream is refused, because its framing can no longer be
// trusted.
#pragma once

#include <QByteArray>
#include <optional>
#include <utility>
#include <vector>

namespace rtsp {

inline constexpr int kMaxMessageBytes = 4096;
inline constexpr int kMaxHeadLines = 50;
inline constexpr int kMaxMethodLength = 49;

struct RtspMessage {
    bool isResponse = false;
    QByteArray method;                                       // requests
    QByteArray uri;                                          // requests
    int statusCode = 0;                                      // answers
    QByteArray reason;                                       // answers
    std::vector<std::pair<QByteArray, QByteArray>> headers;  // in order, values trimmed
    QByteArray body;
    QByteArray raw;  // the whole message as received

    // The first header of that name (case-insensitive), trimmed.
    std::optional<QByteArray> header(const char* name) const;
    // The CSeq header as a number; nullopt when missing or not a number.
    std::optional<int> cseq() const;
    // A "name: value" line of a text/parameters body (name case-insensitive), value trimmed.
    std::optional<QByteArray> parameter(const char* name) const;
    bool hasParameter(const char* name) const { return parameter(name).has_value(); }
};

enum class ParseError {
    None,
    MessageTooLarge,  // head or head + body beyond kMaxMessageBytes
    TooManyLines,     // more than kMaxHeadLines head lines
    BadStartLine,     // neither a request line nor a status line
    MethodTooLong,
    BadContentLength,
};

const char* parseErrorText(ParseError error);

// Parses one complete message (head, empty line, body of Content-Length bytes).
std::optional<RtspMessage> parseMessage(const QByteArray& bytes, ParseError* error = nullptr);

class RtspFramer {
public:
    // Appends received bytes. Once an error is set, further bytes are ignored.
    void feed(const char* data, qsizetype length);
    // The next complete message, or nullopt when more bytes are needed or the stream was
    // refused (see error()).
    std::optional<RtspMessage> next();
    ParseError error() const { return error_; }
    qsizetype buffered() const { return buffer_.size(); }

private:
    QByteArray buffer_;
    ParseError error_ = ParseError::None;
    // How far the search for the end of the head has got, so that bytes arriving one by one
    // are each looked at once.
    qsizetype scanned_ = 0;
    qsizetype lineStart_ = 0;
    int headLines_ = 0;
    qsizetype headEnd_ = -1;  // found, the body not yet complete
};

// Splits "a b  c" into words at runs of blanks.
std::vector<QByteArray> words(const QByteArray& text);

}  // namespace rtsp
