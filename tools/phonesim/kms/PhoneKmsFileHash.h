// The SHA-256 the phone records for each file it receives, computed on a thread of its own so that
// hashing never sits in the receive path: a real phone writes the bytes to storage and does not
// hash them as they arrive. The receive thread hands over the data messages where they lie in the
// buffers the socket reads filled (shared, not copied), a megabyte at a time; the worker hashes
// them in order.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace phonesim::kms {

class FileHash {
public:
    FileHash();
    ~FileHash();
    FileHash(const FileHash&) = delete;
    FileHash& operator=(const FileHash&) = delete;

    // All of these run on the receive thread. reset() starts a new file (what was added before is
    // dropped). addData() adds bytes; the first form copies them, the second keeps a reference to
    // `backing`, of which `part` must be a piece (QByteArray's sharing keeps it unchanged while the
    // worker reads it). Both wait only while kMaxQueuedBytes are still unhashed, so a slow worker
    // holds the sender back instead of growing the queue. result() waits for the worker to reach
    // the end and gives the digest of what was added since the reset, the same on every call
    // until the next reset.
    void reset();
    void addData(QByteArrayView bytes);
    void addData(const QByteArray& backing, QByteArrayView part);
    QByteArray result();

    static constexpr qsizetype kBlockBytes = 64 * 1024;       // of copied bytes
    static constexpr qsizetype kHandOverBytes = 1024 * 1024;  // gathered before a hand-over
    static constexpr qsizetype kMaxQueuedBytes = 4 * kHandOverBytes;

private:
    struct Part {
        std::size_t backing;  // index in `arrays`
        qsizetype offset;
        qsizetype size;
    };
    struct Item {
        enum Kind { Data, Reset, Finish } kind = Data;
        std::vector<QByteArray> arrays;  // copied blocks and shared receive buffers
        std::vector<Part> parts;         // what to hash of them, in order
        qsizetype size = 0;              // bytes to hash
    };
    void push(Item item);
    void flush();
    void run(const std::stop_token& stop);

    Item pending_;                          // receive thread only: the item being gathered
    std::optional<std::size_t> openBlock_;  // the copied block in `pending_` that bytes go on to
    QByteArray result_;                     // receive thread only

    // Each side wakes the other only when it may be waiting: a hand-over costs no system call
    // while both are busy.
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Item> queue_;
    qsizetype queuedBytes_ = 0;
    bool receiverWaiting_ = false;  // for room in the queue, or for the digest
    QByteArray digest_;             // set by the worker on Finish
    bool digestReady_ = false;
    std::jthread worker_;  // last: stops and joins before the members it uses go
};

}  // namespace phonesim::kms
