// The SHA-256 the phone records for each file it receives, computed on a thread of its own so that
// hashing never sits in the receive path: a real phone writes the bytes to storage and does not
// hash them as they arrive. The receive thread hands over the data messages where they lie in the
// buffer the socket filled (shared, not copied), gathered up to 64 KiB; the worker hashes them in
// order.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <condition_variable>
#include <deque>
#include <mutex>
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

    static constexpr qsizetype kBlockBytes = 64 * 1024;
    static constexpr qsizetype kMaxQueuedBytes = 64 * kBlockBytes;

private:
    struct Item {
        enum Kind { Data, Reset, Finish } kind = Data;
        QByteArray bytes;                                    // the block, or the shared backing
        std::vector<std::pair<qsizetype, qsizetype>> parts;  // offset and size in `bytes`; empty: all
        qsizetype size = 0;                                  // bytes to hash
    };
    void push(Item item);
    void flush();
    void run(const std::stop_token& stop);

    Item pending_;       // receive thread only: the item being gathered
    QByteArray result_;  // receive thread only

    std::mutex mutex_;
    std::condition_variable_any changed_;  // items queued, hashed, or a digest ready
    std::deque<Item> queue_;
    qsizetype queuedBytes_ = 0;
    QByteArray digest_;  // set by the worker on Finish
    bool digestReady_ = false;
    std::jthread worker_;  // last: stops and joins before the members it uses go
};

}  // namespace phonesim::kms
