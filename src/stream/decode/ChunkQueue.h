// A queue of byte pieces shared by a producer (the framed stream client's socket handler, or the
// RTP receiver) and a decode thread's read callback. The queue's own lock guards the pieces; a
// reader waits on the queue's condition instead of sleeping, so a new piece wakes it at once.
//
// Threads: push() and close() from any thread; the reader side from the decode thread.
#pragma once

#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

class ChunkQueue {
public:
    ChunkQueue() = default;
    ChunkQueue(const ChunkQueue&) = delete;
    ChunkQueue& operator=(const ChunkQueue&) = delete;

    // Adds a piece at the tail and wakes a waiting reader. Ignored once closed.
    void push(QByteArray piece);
    // The producer is gone: no piece will come any more; a waiting reader takes what is left,
    // then reads the end of the stream.
    void close();
    // Forgets every piece (the producer's stop), without closing.
    void clear();

    bool isClosed() const;
    size_t size() const;

    // Waits at most `timeout` until a piece is queued or the queue is closed or `wake` was
    // called. True when at least one piece is queued.
    bool waitForPiece(std::chrono::milliseconds timeout);
    // Wakes every waiting reader (the reader's owner was told to stop).
    void wake();
    // Waits that ended without a piece (tests count how often a waiting reader woke).
    unsigned emptyWaits() const;

    // Runs `f(pieces)` while holding the queue's lock.
    template <class F>
    auto withLock(F&& f) {
        std::lock_guard lock(mutex_);
        return f(pieces_);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<QByteArray> pieces_;
    bool closed_ = false;
    unsigned wakeCount_ = 0;
    unsigned emptyWaits_ = 0;
};
