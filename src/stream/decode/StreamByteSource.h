// What a decode thread reads from: the bytes of the stream in order for FFmpeg's demuxer
// (read(), inside its read callback; 0 means the end of the stream), or, where the producer
// already knows where an access unit ends, whole access units (readWhole()).
#pragma once

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <memory>

#include "stream/decode/ChunkQueue.h"

class StreamByteSource {
public:
    virtual ~StreamByteSource() = default;
    // Decode thread. Writes at most `size` bytes to `buf`; 0 ends the stream.
    virtual int read(uint8_t* buf, int size) = 0;
    // Decode thread. The next whole piece of the stream; false ends the stream.
    virtual bool readWhole(QByteArray& /*piece*/) { return false; }
    // Any thread: a read that waits returns 0 at once, and so does every later read.
    virtual void cancel() = 0;
    // Decode thread: the stream analysis succeeded (the RTP reader flushes only afterwards).
    virtual void setStreamInfoFound(bool) {}
};

// Reads whole pieces of a ChunkQueue, oldest first, as many as fit in one call. A piece larger
// than the caller's buffer is handed over across several calls: every I picture of a 1080p
// stream is such a piece, and it must never read as the end of the stream.
class QueuedChunkReader : public StreamByteSource {
public:
    struct Limits {
        size_t flushAbove;  // more queued pieces than this: cut back ...
        size_t keepBelow;   // ... until fewer than this remain
    };

    QueuedChunkReader(std::shared_ptr<ChunkQueue> queue, Limits limits);

    int read(uint8_t* buf, int size) override;
    // The next queued piece as it was pushed (its payload), after the same flush rule as read().
    bool readWhole(QByteArray& piece) override;
    void cancel() override;

    uint64_t flushedPieces() const { return flushed_; }

protected:
    // The part of a queued piece that belongs to the stream (the whole piece by default).
    // Returns false when the piece carries nothing and is dropped.
    virtual bool payloadOf(const QByteArray& piece, int& offset, int& length) const;
    // Whether the flush rule applies now.
    virtual bool mayFlush() const { return true; }
    // A message for people, printed where the caller logs.
    virtual void report(const char* format, int a, int b) const = 0;
    virtual const char* closedMessage() const = 0;
    virtual const char* waitingMessage() const = 0;

    std::atomic<bool> cancelled_{false};

private:
    int copyPending(uint8_t* buf, int size);
    // Waits until a piece is queued; false when the stream ended or the reader was cancelled.
    bool waitForData();
    // With the queue's lock held: drops the oldest pieces when too many are queued.
    void flushIfBehind(std::deque<QByteArray>& pieces);

    std::shared_ptr<ChunkQueue> queue_;
    Limits limits_;
    QByteArray pending_;  // the rest of a piece that did not fit
    int pendingOffset_ = 0;
    uint64_t flushed_ = 0;
};

// The framed stream's video pieces (raw H.264, one access unit each), cut back to the 5 newest
// above 100 queued. Its messages go to standard output.
class FramedChunkReader : public QueuedChunkReader {
public:
    explicit FramedChunkReader(std::shared_ptr<ChunkQueue> queue);

protected:
    void report(const char* format, int a, int b) const override;
    const char* closedMessage() const override { return "videoSocket->m_read_queue: nil, close read_cb \n"; }
    const char* waitingMessage() const override {
        return "video data not found, duration: %d (ms), retrycnt: %d \n";
    }
};

// The payloads of RTP datagrams carrying an MPEG transport stream. Above 500 queued datagrams,
// once the stream has been analysed, the queue is cut back to the 5 newest.
class RtpPayloadReader : public QueuedChunkReader {
public:
    explicit RtpPayloadReader(std::shared_ptr<ChunkQueue> queue);
    void setStreamInfoFound(bool found) override { streamInfoFound_ = found; }

    // Offset of the payload in an RTP datagram (fixed header, CSRC list, header extension) and
    // its length without padding; false when the datagram is malformed or empty.
    static bool rtpPayload(const uint8_t* data, int size, int& offset, int& length);

protected:
    bool payloadOf(const QByteArray& piece, int& offset, int& length) const override;
    bool mayFlush() const override { return streamInfoFound_; }
    void report(const char* format, int a, int b) const override;
    const char* closedMessage() const override { return "rtpSocket->m_read_queue: nil, close read_cb"; }
    const char* waitingMessage() const override {
        return "rtp data not found, duration: %d (ms), retrycnt: %d";
    }

private:
    std::atomic<bool> streamInfoFound_{false};
};

// Transport-stream bytes handed on in order by the Wi-Fi Display controller (which has already
// taken them out of their RTP datagrams and applied the latency flush to the datagrams).
class TransportStreamReader : public QueuedChunkReader {
public:
    explicit TransportStreamReader(std::shared_ptr<ChunkQueue> queue);

protected:
    void report(const char* format, int a, int b) const override;
    const char* closedMessage() const override { return "thread stopped, close read_cb"; }
    const char* waitingMessage() const override {
        return "rtp data not found, duration: %d (ms), retrycnt: %d";
    }
};
