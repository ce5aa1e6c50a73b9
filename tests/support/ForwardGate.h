// A connection record's forward question that holds its asker, as the daemon holds a worker for
// seconds while it opens a forward over USB. A channel that asks on the main thread would hold
// the event loop there: the gate does not hold the main thread (the test could never open the
// gate) but notes the fault, which the test then asserts is absent.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <mutex>

#include "support/TestSupport.h"

namespace tvtest {

class ForwardGate {
public:
    // Called by the fake record's forward question: waits while the gate is shut (not on the main
    // thread).
    void pass() {
        std::unique_lock g(lock_);
        ++asked_;
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            askedOnMain_ = true;
            return;
        }
        changed_.notify_all();
        changed_.wait(g, [this] { return open_; });
    }
    void setOpen(bool open) {
        std::lock_guard g(lock_);
        open_ = open;
        changed_.notify_all();
    }
    int asked() {
        std::lock_guard g(lock_);
        return asked_;
    }
    bool askedOnMain() {
        std::lock_guard g(lock_);
        return askedOnMain_;
    }
    // Waits until a question is held at the gate, then checks that the event loop still turns:
    // a zero timer posted now fires.
    bool heldWhileTheLoopTurns() {
        if (!waitFor([this] { return asked() > 0; })) {
            return false;
        }
        bool ticked = false;
        QObject context;
        QMetaObject::invokeMethod(
            &context, [&ticked] { ticked = true; }, Qt::QueuedConnection);
        return waitFor([&ticked] { return ticked; }) && !askedOnMain();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int asked_ = 0;
    bool askedOnMain_ = false;
    bool open_ = true;
};

}  // namespace tvtest
