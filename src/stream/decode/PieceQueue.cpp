#include "stream/decode/PieceQueue.h"

void PieceQueue::push(QByteArray piece) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        pieces_.push_back(std::move(piece));
    }
    cv_.notify_all();
}

void PieceQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

void PieceQueue::clear() {
    std::lock_guard lock(mutex_);
    pieces_.clear();
}

bool PieceQueue::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

size_t PieceQueue::size() const {
    std::lock_guard lock(mutex_);
    return pieces_.size();
}

bool PieceQueue::waitForPiece(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const unsigned wakeAtEntry = wakeCount_;
    cv_.wait_for(lock, timeout, [&] { return !pieces_.empty() || closed_ || wakeCount_ != wakeAtEntry; });
    return !pieces_.empty();
}

void PieceQueue::wake() {
    {
        std::lock_guard lock(mutex_);
        ++wakeCount_;
    }
    cv_.notify_all();
}
