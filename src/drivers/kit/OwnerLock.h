// The lock of a work loop: recursive for its owner thread, and fully releasable while the owner
// sleeps on one of the loop's gates, so that the completions that wake the sleeper can take it.
// std::recursive_mutex cannot be released to depth zero and taken back at the same depth, which
// is what a gate's sleep needs.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kit {

class OwnerLock {
public:
    OwnerLock() = default;
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    void lock();
    // Only by the owner.
    void unlock();
    bool heldByCurrentThread() const;
    // How deep the current thread holds it (0 when it does not).
    unsigned depthOfCurrentThread() const;

    // Under the caller's hold of `m` (the internal mutex, see mutex()): lets go of every level
    // the current thread holds and answers how many; reacquire() takes the lock back at that depth.
    unsigned releaseAllLocked();
    void reacquireLocked(std::unique_lock<std::mutex>& held, unsigned depth);
    std::mutex& mutex() { return m_; }

private:
    mutable std::mutex m_;
    std::condition_variable free_;
    std::thread::id owner_;
    unsigned depth_ = 0;
};

}  // namespace kit
