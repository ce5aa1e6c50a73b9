// A thread that runs posted work in order: the simplest executor for UsbBus notifications and
// completions, for callers that have no run loop of their own (tools, tests, the driver host).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/usb/UsbBus.h"

namespace usb {

class UsbWorkerThread {
public:
    UsbWorkerThread() = default;
    UsbWorkerThread(const UsbWorkerThread&) = delete;
    UsbWorkerThread& operator=(const UsbWorkerThread&) = delete;
    ~UsbWorkerThread() { stop(); }

    void start();
    // Runs the work already posted, then ends the thread. Work posted later is dropped.
    void stop();
    // Queues `work`; false when the loop is not running (or stopping) and the work was dropped,
    // so that a caller never waits for work that will not run.
    [[nodiscard]] bool post(std::function<void()> work);
    // An executor that posts here; valid while this object lives.
    UsbExecutor executor() {
        return [this](std::function<void()> w) { (void)post(std::move(w)); };
    }
    bool onThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace usb
