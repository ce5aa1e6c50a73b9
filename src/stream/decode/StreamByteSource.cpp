#include "stream/decode/StreamByteSource.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/VynDeskLogger.h"

namespace {
// The waiting message counts in retries of a millisecond, as the read callback's log always has;
// the wait itself ends the moment a piece, the end or a cancel comes, so it sleeps through the
// whole report interval instead of waking every millisecond to look (a thousand wake-ups a
// second on the decode thread while the phone is between pictures).
constexpr auto kRetryInterval = std::chrono::milliseconds(1);
constexpr int kRetriesPerReport = 500;
}  // namespace

QueuedChunkReader::QueuedChunkReader(std::shared_ptr<ChunkQueue> queue, Limits limits)
    : queue_(std::move(queue)), limits_(limits) {}

void QueuedChunkReader::cancel() {
    cancelled_ = true;
    if (queue_) {
        queue_->wake();
    }
}

bool QueuedChunkReader::payloadOf(const QByteArray& piece, int& offset, int& length) const {
    offset = 0;
    length = int(piece.size());
    return length > 0;
}

int QueuedChunkReader::copyPending(uint8_t* buf, int size) {
    const int n = std::min(size, int(pending_.size()) - pendingOffset_);
    std::memcpy(buf, pending_.constData() + pendingOffset_, size_t(n));
    pendingOffset_ += n;
    if (pendingOffset_ >= pending_.size()) {
        pending_.clear();
        pendingOffset_ = 0;
    }
    return n;
}

bool QueuedChunkReader::waitForData() {
    if (cancelled_) {
        return false;
    }
    if (!queue_) {
        report(closedMessage(), 0, 0);
        return false;
    }
    int retries = 0;
    while (!queue_->waitForPiece(kRetryInterval * kRetriesPerReport)) {
        if (cancelled_) {
            return false;
        }
        if (queue_->isClosed()) {
            report(closedMessage(), 0, 0);
            return false;
        }
        retries += kRetriesPerReport;
        report(waitingMessage(), int(kRetryInterval.count()), retries);
    }
    return !cancelled_;
}

void QueuedChunkReader::flushIfBehind(std::deque<QByteArray>& pieces) {
    if (pieces.size() > limits_.flushAbove && mayFlush()) {
        report("rtp queue cnt: %d, flush previous packets", int(pieces.size()), 0);
        while (pieces.size() >= limits_.keepBelow) {
            pieces.pop_front();
            ++flushed_;
        }
    }
}

int QueuedChunkReader::read(uint8_t* buf, int size) {
    if (cancelled_ || size <= 0) {
        return 0;
    }
    if (!pending_.isEmpty()) {
        return copyPending(buf, size);
    }
    if (!waitForData()) {
        return 0;
    }
    return queue_->withLock([&](std::deque<QByteArray>& pieces) -> int {
        if (pieces.empty()) {
            report("no read data", 0, 0);
            return 0;
        }
        flushIfBehind(pieces);
        int written = 0;
        while (!pieces.empty()) {
            int offset = 0;
            int length = 0;
            if (!payloadOf(pieces.front(), offset, length)) {
                pieces.pop_front();
                continue;
            }
            if (written + length > size) {
                if (written == 0) {
                    // Too big for the whole buffer: hand it over in parts.
                    pending_ = pieces.front().mid(offset, length);
                    pendingOffset_ = 0;
                    pieces.pop_front();
                    return copyPending(buf, size);
                }
                break;
            }
            std::memcpy(buf + written, pieces.front().constData() + offset, size_t(length));
            written += length;
            pieces.pop_front();
        }
        return written;
    });
}

bool QueuedChunkReader::readWhole(QByteArray& piece) {
    // A queue that keeps only payloads without content (all dropped) waits again for the next.
    while (waitForData()) {
        const bool found = queue_->withLock([&](std::deque<QByteArray>& pieces) {
            flushIfBehind(pieces);
            while (!pieces.empty()) {
                int offset = 0;
                int length = 0;
                const bool carries = payloadOf(pieces.front(), offset, length);
                if (carries) {
                    piece = (offset == 0 && length == pieces.front().size())
                                ? std::move(pieces.front())
                                : pieces.front().mid(offset, length);
                }
                pieces.pop_front();
                if (carries) {
                    return true;
                }
            }
            return false;
        });
        if (found) {
            return true;
        }
    }
    return false;
}

FramedChunkReader::FramedChunkReader(std::shared_ptr<ChunkQueue> queue)
    : QueuedChunkReader(std::move(queue), Limits{100, 6}) {}

void FramedChunkReader::report(const char* format, int a, int b) const {
    std::printf(format, a, b);  // NOLINT: the formats are the fixed texts above
    std::fflush(stdout);
}

RtpPayloadReader::RtpPayloadReader(std::shared_ptr<ChunkQueue> queue)
    : QueuedChunkReader(std::move(queue), Limits{500, 6}) {}

// RTP fixed header (RFC 3550), then CSRC list and optional extension:
//   0: V(2) P(1) X(1) CC(4) | 1: M(1) PT(7) | 2: seq u16 | 4: timestamp u32 | 8: SSRC u32
//  12: CC × 4 bytes CSRC | if X: u16 profile, u16 length in 32-bit words, then the words
// With P set, the last payload byte counts the padding bytes at the end.
bool RtpPayloadReader::rtpPayload(const uint8_t* data, int size, int& offset, int& length) {
    constexpr int kFixedHeader = 12;
    if (size < kFixedHeader || (data[0] >> 6) != 2) {
        return false;
    }
    int pos = kFixedHeader + 4 * (data[0] & 0x0F);
    if (data[0] & 0x10) {
        if (pos + 4 > size) {
            return false;
        }
        pos += 4 + 4 * ((data[pos + 2] << 8) | data[pos + 3]);
    }
    int end = size;
    if (data[0] & 0x20) {
        const int padding = data[size - 1];
        end -= padding;
    }
    if (pos > end || end < kFixedHeader) {
        return false;
    }
    offset = pos;
    length = end - pos;
    return length > 0;
}

bool RtpPayloadReader::payloadOf(const QByteArray& piece, int& offset, int& length) const {
    return rtpPayload(reinterpret_cast<const uint8_t*>(piece.constData()), int(piece.size()), offset, length);
}

void RtpPayloadReader::report(const char* format, int a, int b) const {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b);
    VYN_LOG("%s", line);
}

TransportStreamReader::TransportStreamReader(std::shared_ptr<ChunkQueue> queue)
    : QueuedChunkReader(std::move(queue), Limits{std::numeric_limits<size_t>::max(), 0}) {}

void TransportStreamReader::report(const char* format, int a, int b) const {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b);
    VYN_LOG("%s", line);
}
