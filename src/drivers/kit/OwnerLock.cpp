#include "drivers/kit/OwnerLock.h"

#include <cassert>

namespace kit {

void OwnerLock::lock() {
    std::unique_lock held(m_);
    const auto me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return;
    }
    reacquireLocked(held, 1);
}

void OwnerLock::unlock() {
    std::lock_guard held(m_);
    assert(depth_ > 0 && owner_ == std::this_thread::get_id());
    if (--depth_ == 0) {
        owner_ = {};
        free_.notify_one();
    }
}

bool OwnerLock::heldByCurrentThread() const {
    std::lock_guard held(m_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

unsigned OwnerLock::depthOfCurrentThread() const {
    std::lock_guard held(m_);
    return owner_ == std::this_thread::get_id() ? depth_ : 0;
}

unsigned OwnerLock::releaseAllLocked() {
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) {
        return 0;
    }
    const unsigned depth = depth_;
    depth_ = 0;
    owner_ = {};
    free_.notify_one();
    return depth;
}

void OwnerLock::reacquireLocked(std::unique_lock<std::mutex>& held, unsigned depth) {
    if (depth == 0) {
        return;
    }
    free_.wait(held, [&] { return depth_ == 0; });
    owner_ = std::this_thread::get_id();
    depth_ = depth;
}

}  // namespace kit
