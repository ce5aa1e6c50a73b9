// One stream thread: a std::thread with a name, a wake-up descriptor that its loop polls beside
// its socket, and an interruptible sleep. Stopping is two steps so that several threads can be
// told at once and then joined: wake() makes a blocked loop look at its run flag at once,
// join() waits for the body to return. The run flags themselves belong to the owner.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class StreamThread {
public:
    StreamThread();
    ~StreamThread();  // joins a thread still running
    StreamThread(const StreamThread&) = delete;
    StreamThread& operator=(const StreamThread&) = delete;

    // Starts `body` on a new thread named `name` (at most 15 characters are kept).
    void start(const std::string& name, std::function<void()> body);
    bool running() const { return thread_.joinable(); }
    bool finished() const { return finished_.load(); }

    // Any thread: wakes the thread's poll and sleep at once. A wake stays pending until the
    // thread has seen it.
    void wake();
    // Owner's thread: waits for the body to return. Never called from the thread itself.
    void join();

    // Thread side: the descriptor to poll for POLLIN beside the thread's own descriptors.
    int wakeFd() const { return wakeFd_; }
    // Thread side: consumes a pending wake.
    void clearWake();
    // Thread side: sleeps for `duration` unless woken first; false when woken.
    bool sleepFor(std::chrono::milliseconds duration);

private:
    std::thread thread_;
    std::atomic<bool> finished_{false};
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};
