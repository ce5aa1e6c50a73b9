#include "foundation/MTDeferredCall.h"

#include <QThread>
#include <cmath>

MTDeferredCall::MTDeferredCall(QObject* context) : context_(context), timer_(new QTimer(context)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, context_, [this] { fire(); });
}

void MTDeferredCall::schedule(double seconds, std::function<void()> fn) {
    const quint64 generation = ++generation_;
    pending_ = true;
    if (QThread::currentThread() == context_->thread()) {
        arm(generation, seconds, std::move(fn));
        return;
    }
    // A timer can only be started on its own thread: hand the arming over.
    QMetaObject::invokeMethod(
        context_,
        [this, generation, seconds, fn = std::move(fn)]() mutable {
            if (generation_.load() == generation) {
                arm(generation, seconds, std::move(fn));
            }
        },
        Qt::QueuedConnection);
}

void MTDeferredCall::cancel() {
    ++generation_;
    pending_ = false;
    if (QThread::currentThread() == context_->thread()) {
        timer_->stop();
        fn_ = nullptr;
    }
    // From another thread the timer may still fire; `fire` then sees a newer
    // generation and does nothing.
}

void MTDeferredCall::arm(quint64 generation, double seconds, std::function<void()> fn) {
    armedGeneration_ = generation;
    fn_ = std::move(fn);
    const double ms = std::ceil(std::max(0.0, seconds) * 1000.0);
    timer_->start(ms > 2.0e9 ? 2000000000 : static_cast<int>(ms));
}

void MTDeferredCall::fire() {
    if (armedGeneration_ != generation_.load() || !fn_) {
        return;
    }
    pending_ = false;
    auto fn = std::move(fn_);
    fn_ = nullptr;
    fn();
}
