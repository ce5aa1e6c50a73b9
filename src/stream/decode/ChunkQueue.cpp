#include "stream/decode/ChunkQueue.h"

void ChunkQueue::push(QByteArray piece) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        pieces_.push_back(std::move(piece));
    }
    cv_.notify_all();
}

void ChunkQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

void ChunkQueue::clear() {
    std::lock_guard lock(mutex_);
    pieces_.clear();
}

bool ChunkQueue::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

size_t ChunkQueue::size() const {
    std::lock_guard lock(mutex_);
    return pieces_.size();
}

bool ChunkQueue::waitForPiece(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const unsigned wakeAtEntry = wakeCount_;
    cv_.wait_for(lock, timeout, [&] { return !pieces_.empty() || closed_ || wakeCount_ != wakeAtEntry; });
    if (pieces_.empty()) {
        ++emptyWaits_;
    }
    return !pieces_.empty();
}

unsigned ChunkQueue::emptyWaits() const {
    std::lock_guard lock(mutex_);
    return emptyWaits_;
}

void ChunkQueue::wake() {
    {
        std::lock_guard lock(mutex_);
        ++wakeCount_;
    }
    cv_.notify_all();
}
