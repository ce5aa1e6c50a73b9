#include "stream/RtspMessage.h"

#include <QList>
#include <cstring>

namespace rtsp {

namespace {

// Position just after the empty line that ends the head, or -1 when it has not arrived yet.
// `lines` counts the head's lines seen so far.
qsizetype findHeadEnd(const QByteArray& b, int* lines) {
    qsizetype lineStart = 0;
    *lines = 0;
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (b[i] != '\n') {
            continue;
        }
        qsizetype lineEnd = i;
        if (lineEnd > lineStart && b[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        if (lineEnd == lineStart) {
            return i + 1;
        }
        ++*lines;
        lineStart = i + 1;
    }
    return -1;
}

bool parseDecimal(const QByteArray& text, int max, int* out) {
    if (text.isEmpty() || text.size() > 9) {
        return false;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value > max) {
        return false;
    }
    *out = value;
    return true;
}

std::vector<QByteArray> splitLines(const QByteArray& text) {
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype nl = text.indexOf('\n', start);
        qsizetype end = nl < 0 ? text.size() : nl;
        qsizetype stop = end;
        if (stop > start && text[stop - 1] == '\r') {
            --stop;
        }
        lines.push_back(text.mid(start, stop - start));
        start = end + 1;
    }
    return lines;
}

// The Content-Length of a head, 0 when absent; false when present but not a number that fits.
bool contentLengthOf(const QByteArray& head, int* length) {
    *length = 0;
    for (const QByteArray& line : splitLines(head)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0) {
            return parseDecimal(line.mid(colon + 1).trimmed(), kMaxMessageBytes, length);
        }
    }
    return true;
}

}  // namespace

const char* parseErrorText(ParseError error) {
    switch (error) {
        case ParseError::None:
            return "no error";
        case ParseError::MessageTooLarge:
            return "message larger than 4096 bytes";
        case ParseError::TooManyLines:
            return "more than 50 head lines";
        case ParseError::BadStartLine:
            return "malformed start line";
        case ParseError::MethodTooLong:
            return "method longer than 49 characters";
        case ParseError::BadContentLength:
            return "malformed Content-Length";
    }
    return "unknown";
}

std::vector<QByteArray> words(const QByteArray& text) {
    std::vector<QByteArray> out;
    for (const QByteArray& w : text.split(' ')) {
        if (!w.isEmpty()) {
            out.push_back(w);
        }
    }
    return out;
}

std::optional<QByteArray> RtspMessage::header(const char* name) const {
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            return v;
        }
    }
    return std::nullopt;
}

std::optional<int> RtspMessage::cseq() const {
    const auto value = header("CSeq");
    int n = 0;
    if (!value || !parseDecimal(*value, 999999999, &n)) {
        return std::nullopt;
    }
    return n;
}

std::optional<QByteArray> RtspMessage::parameter(const char* name) const {
    const qsizetype nameLength = qsizetype(std::strlen(name));
    for (const QByteArray& line : splitLines(body)) {
        const qsizetype colon = line.indexOf(':');
        if (colon == nameLength && line.left(colon).compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return std::nullopt;
}

std::optional<RtspMessage> parseMessage(const QByteArray& bytes, ParseError* error) {
    auto fail = [error](ParseError e) -> std::optional<RtspMessage> {
        if (error) {
            *error = e;
        }
        return std::nullopt;
    };
    if (error) {
        *error = ParseError::None;
    }
    if (bytes.size() > kMaxMessageBytes) {
        return fail(ParseError::MessageTooLarge);
    }
    int lineCount = 0;
    const qsizetype headEnd = findHeadEnd(bytes, &lineCount);
    if (headEnd < 0) {
        return fail(ParseError::BadStartLine);
    }
    if (lineCount > kMaxHeadLines) {
        return fail(ParseError::TooManyLines);
    }
    const std::vector<QByteArray> lines = splitLines(bytes.left(headEnd));
    if (lines.empty() || lines.front().isEmpty()) {
        return fail(ParseError::BadStartLine);
    }
    RtspMessage m;
    const QByteArray& start = lines.front();
    const std::vector<QByteArray> w = words(start);
    if (start.startsWith("RTSP/")) {
        if (w.size() < 2 || w[0] != "RTSP/1.0" || w[1].size() != 3 ||
            !parseDecimal(w[1], 999, &m.statusCode)) {
            return fail(ParseError::BadStartLine);
        }
        m.isResponse = true;
        const qsizetype reasonAt = start.indexOf(w[1]) + 3;
        m.reason = start.mid(reasonAt).trimmed();
    } else {
        if (w.size() != 3 || w[2] != "RTSP/1.0") {
            return fail(ParseError::BadStartLine);
        }
        if (w[0].size() > kMaxMethodLength) {
            return fail(ParseError::MethodTooLong);
        }
        m.method = w[0];
        m.uri = w[1];
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty()) {
            break;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;  // not a header; tolerated and ignored
        }
        m.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    int contentLength = 0;
    if (!contentLengthOf(bytes.left(headEnd), &contentLength)) {
        return fail(ParseError::BadContentLength);
    }
    if (headEnd + contentLength > kMaxMessageBytes) {
        return fail(ParseError::MessageTooLarge);
    }
    m.body = bytes.mid(headEnd, contentLength);
    m.raw = bytes.left(headEnd + contentLength);
    return m;
}

void RtspFramer::feed(const char* data, qsizetype length) {
    if (error_ != ParseError::None || length <= 0) {
        return;
    }
    buffer_.append(data, length);
}

std::optional<RtspMessage> RtspFramer::next() {
    if (error_ != ParseError::None) {
        return std::nullopt;
    }
    if (scanned_ == 0 && headEnd_ < 0) {
        // Empty lines between messages are keep-alive padding some sources send.
        qsizetype skip = 0;
        while (skip < buffer_.size() && (buffer_[skip] == '\r' || buffer_[skip] == '\n')) {
            ++skip;
        }
        if (skip > 0) {
            buffer_.remove(0, skip);
        }
    }
    // Resume the search for the empty line that ends the head where the last call stopped.
    qsizetype headEnd = headEnd_;
    for (qsizetype i = scanned_; headEnd < 0 && i < buffer_.size(); ++i) {
        if (buffer_[i] != '\n') {
            continue;
        }
        qsizetype lineEnd = i;
        if (lineEnd > lineStart_ && buffer_[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        if (lineEnd == lineStart_) {
            headEnd = i + 1;
            break;
        }
        ++headLines_;
        lineStart_ = i + 1;
    }
    scanned_ = headEnd >= 0 ? headEnd : buffer_.size();
    headEnd_ = headEnd;
    if (headLines_ > kMaxHeadLines) {
        error_ = ParseError::TooManyLines;
        return std::nullopt;
    }
    if (headEnd < 0) {
        if (buffer_.size() > kMaxMessageBytes) {
            error_ = ParseError::MessageTooLarge;
        }
        return std::nullopt;
    }
    if (headEnd > kMaxMessageBytes) {
        error_ = ParseError::MessageTooLarge;
        return std::nullopt;
    }
    int contentLength = 0;
    if (!contentLengthOf(buffer_.left(headEnd), &contentLength)) {
        error_ = ParseError::BadContentLength;
        return std::nullopt;
    }
    if (headEnd + contentLength > kMaxMessageBytes) {
        error_ = ParseError::MessageTooLarge;
        return std::nullopt;
    }
    if (buffer_.size() < headEnd + contentLength) {
        return std::nullopt;  // the head stays scanned; only the body is awaited
    }
    const QByteArray bytes = buffer_.left(headEnd + contentLength);
    buffer_.remove(0, headEnd + contentLength);
    scanned_ = 0;
    lineStart_ = 0;
    headLines_ = 0;
    headEnd_ = -1;
    ParseError e = ParseError::None;
    auto message = parseMessage(bytes, &e);
    if (!message) {
        error_ = e;
    }
    return message;
}

}  // namespace rtsp
