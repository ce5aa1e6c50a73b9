#include "stream/StreamThread.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

StreamThread::StreamThread() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StreamThread::~StreamThread() {
    join();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void StreamThread::start(const std::string& name, std::function<void()> body) {
    join();
    clearWake();
    finished_ = false;
    thread_ = std::thread([this, name, body = std::move(body)] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        body();
        finished_ = true;
    });
}

void StreamThread::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void StreamThread::clearWake() {
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
    std::lock_guard lock(mutex_);
    woken_ = false;
}

bool StreamThread::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !cv_.wait_for(lock, duration, [this] { return woken_; });
}

void StreamThread::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}
