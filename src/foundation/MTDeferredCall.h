// A call deferred to the thread of a context object (the main thread for
// operators) after a delay, that can be withdrawn from any thread: once
// `cancel` has returned, the call will not run.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

class MTDeferredCall {
public:
    explicit MTDeferredCall(QObject* context);
    MTDeferredCall(const MTDeferredCall&) = delete;
    MTDeferredCall& operator=(const MTDeferredCall&) = delete;

    // Replaces any call still pending. Any thread; `fn` runs on the context's thread.
    void schedule(double seconds, std::function<void()> fn);
    // Withdraws the pending call, if any. Any thread.
    void cancel();
    bool isPending() const { return pending_.load(); }

private:
    void arm(quint64 generation, double seconds, std::function<void()> fn);
    void fire();

    QObject* context_;
    QTimer* timer_;  // child of the context, so it follows it between threads
    std::atomic<quint64> generation_{0};
    std::atomic<bool> pending_{false};
    quint64 armedGeneration_ = 0;  // context thread only
    std::function<void()> fn_;     // context thread only
};
