#include "drivers/kit/WorkLoop.h"

#include <algorithm>

namespace kit {

WorkLoop::WorkLoop() = default;

WorkLoop::~WorkLoop() = default;

void WorkLoop::post(std::function<void()> work) {
    loop_.post(std::move(work));
}

usb::UsbExecutor WorkLoop::executor() {
    return [](std::function<void()> work) { work(); };
}

WorkLoop::SerialQueue::SerialQueue() : thread_([this] { run(); }) {}

WorkLoop::SerialQueue::~SerialQueue() {
    {
        std::lock_guard held(m_);
        ending_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void WorkLoop::SerialQueue::post(std::function<void()> work) {
    {
        std::lock_guard held(m_);
        work_.push_back(std::move(work));
    }
    cv_.notify_one();
}

void WorkLoop::SerialQueue::run() {
    std::unique_lock held(m_);
    for (;;) {
        cv_.wait(held, [&] { return ending_ || !work_.empty(); });
        if (work_.empty()) {
            return;  // ending, and everything posted has run
        }
        auto work = std::move(work_.front());
        work_.pop_front();
        held.unlock();
        work();
        work = nullptr;
        held.lock();
    }
}

size_t WorkLoop::sleeperCount(const void* event) {
    std::lock_guard held(lock_.mutex());
    return size_t(std::count_if(sleepers_.begin(), sleepers_.end(),
                                [&](const Sleeper* s) { return s->event == event; }));
}

IOReturn WorkLoop::sleep(const CommandGate* gate, const void* event) {
    std::unique_lock held(lock_.mutex());
    if (!gate->enabled_) {
        return kIOReturnAborted;
    }
    Sleeper me;
    me.gate = gate;
    me.event = event;
    const unsigned depth = lock_.releaseAllLocked();
    sleepers_.push_back(&me);
    me.cv.wait(held, [&] { return me.woken; });
    lock_.reacquireLocked(held, depth);
    return me.result;
}

void WorkLoop::wakeup(const void* event, bool oneThread) {
    std::lock_guard held(lock_.mutex());
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
        Sleeper* s = *it;
        if (s->event != event) {
            ++it;
            continue;
        }
        it = sleepers_.erase(it);
        s->woken = true;
        s->cv.notify_one();
        if (oneThread) {
            return;
        }
    }
}

void WorkLoop::abortSleepers(const CommandGate* gate) {
    for (auto it = sleepers_.begin(); it != sleepers_.end();) {
        Sleeper* s = *it;
        if (s->gate != gate) {
            ++it;
            continue;
        }
        it = sleepers_.erase(it);
        s->result = kIOReturnAborted;
        s->woken = true;
        s->cv.notify_one();
    }
}

IOReturn CommandGate::runAction(const std::function<IOReturn()>& action) {
    loop_.lock_.lock();
    bool enabled;
    {
        std::lock_guard held(loop_.lock_.mutex());
        enabled = enabled_;
    }
    IOReturn result = kIOReturnAborted;
    if (enabled) {
        result = action();
    }
    loop_.lock_.unlock();
    return result;
}

IOReturn CommandGate::commandSleep(const void* event) {
    return loop_.sleep(this, event);
}

void CommandGate::commandWakeup(const void* event, bool oneThread) {
    loop_.wakeup(event, oneThread);
}

void CommandGate::disable() {
    std::lock_guard held(loop_.lock_.mutex());
    enabled_ = false;
    loop_.abortSleepers(this);
}

bool CommandGate::enabled() const {
    std::lock_guard held(loop_.lock_.mutex());
    return enabled_;
}

}  // namespace kit
