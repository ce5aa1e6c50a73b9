#include "platform/usb/UsbWorkerThread.h"

namespace usb {

void UsbWorkerThread::start() {
    std::lock_guard lock(m_);
    if (running_) {
        return;
    }
    running_ = true;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void UsbWorkerThread::stop() {
    {
        std::lock_guard lock(m_);
        if (!running_) {
            return;
        }
        stopping_ = true;
        cv_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(m_);
    running_ = false;
    queue_.clear();
}

bool UsbWorkerThread::post(std::function<void()> work) {
    bool wake = false;
    {
        std::lock_guard lock(m_);
        if (!running_ || stopping_) {
            return false;
        }
        // The worker only waits on an empty queue: later work finds it awake or already woken.
        wake = queue_.empty();
        queue_.push_back(std::move(work));
    }
    if (wake) {
        cv_.notify_one();  // outside the lock: the worker need not block on it at once
    }
    return true;
}

void UsbWorkerThread::run() {
    std::unique_lock lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // stopping, and everything posted before has run
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace usb
