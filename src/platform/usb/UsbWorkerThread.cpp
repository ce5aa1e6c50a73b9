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
    std::lock_guard lock(m_);
    if (!running_ || stopping_) {
        return false;
    }
    queue_.push_back(std::move(work));
    cv_.notify_one();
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
