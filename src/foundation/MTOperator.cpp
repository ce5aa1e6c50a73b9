#include "foundation/MTOperator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <cstdio>

#include "foundation/VynDeskLogger.h"

MTOperatorParent::MTOperatorParent() : handle_(std::make_shared<MTOperatorParent*>(this)) {}

MTOperatorParent::~MTOperatorParent() = default;

void MTOperatorParent::childOperatorDidStart(MTOperator*) {}

MTOperator::MTOperator(QObject* parent)
    : QObject(parent), deferredStart_(this), forcedStop_(this), settingUpTimer_(this) {
    // Hooks and timers run on the main thread whichever thread built the operator.
    if (!parent && QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread()) {
        moveToThread(QCoreApplication::instance()->thread());
    }
}

MTOperator::~MTOperator() {
    if (state_.load() != Stopped) {
        // Reached only when an operator was not made with `create` and its owner
        // released it running: the derived hooks are gone, so end it with the
        // base steps (children, timers, state, parent) and say so.
        VYN_LOG("%s destroyed while running; stop operators before releasing them", qPrintable(className()));
        OptionalError none;
        deferredStart_.cancel();
        forcedStop_.cancel();
        cancelSettingUpTimer();
        auto children = std::move(childOperators_);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            (*it)->setParentOperator(nullptr);
            (*it)->stopWithError(none);
        }
        state_ = Stopped;
        if (auto* parent = parentOperator()) {
            parent->childOperatorDidStopWithError(this, none);
        }
    }
}

void MTOperator::destroy(MTOperator* op) {
    if (!op) {
        return;
    }
    if (!isMainThread() && QCoreApplication::instance()) {
        // The last owner let go on a worker thread: stop and delete where the
        // operator lives, so that `exeStop` runs before it is gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [op] { destroy(op); }, Qt::QueuedConnection);
        return;
    }
    if (op->stopDepth_ > 0 && QCoreApplication::instance()) {
        // Released from inside its own stop (a parent dropping the child that told it it
        // stopped): the frames of that stop still use the object, so it goes once control is
        // back in the event loop. The posted call owns it; run or discarded, it ends it.
        std::shared_ptr<MTOperator> held(op, &MTOperator::destroy);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [held = std::move(held)] {}, Qt::QueuedConnection);
        return;
    }
    // A stop carried from a worker thread runs its hooks before the object goes.
    op->finishCarriedStop();
    op->stop();
    delete op;
}

MTOperator::StopScope::StopScope(MTOperator& op) : op_(op) {
    ++op_.stopDepth_;
}

MTOperator::StopScope::~StopScope() {
    --op_.stopDepth_;
}

bool MTOperator::isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString MTOperator::className() const {
    return QString::fromLatin1(metaObject()->className());
}

Error MTOperator::timedOutError() {
    static const QString description = QStringLiteral("The operation was timed out.");
    return Error{MTOperatorErrorDomain, MTOperatorErrorTimedOut, description};
}

Error MTOperator::stoppedUnexpectedlyError() {
    static const QString description = QStringLiteral("The operation stopped unexpectedly.");
    return Error{MTOperatorErrorDomain, MTOperatorErrorStoppedUnexpectedly, description};
}

MTOperatorParent* MTOperator::parentOperator() const {
    auto handle = parent_.lock();
    return handle ? *handle : nullptr;
}

void MTOperator::setParentOperator(MTOperatorParent* parent) {
    parent_ = parent ? parent->parentHandle() : std::weak_ptr<MTOperatorParent*>();
}

void MTOperator::setState(int newState) {
    const int old = state_.load();
    emit stateWillChange(old);
    state_ = newState;
    emit stateChanged(newState);
}

// ---- driving operations ----

void MTOperator::start() {
    // A stop carried from a worker thread belongs to the earlier run: finish it first.
    finishCarriedStop();
    if (state_.load() != Stopped) {
        return;
    }
    // A forced stop left over from an earlier graceful stop must not end this run.
    forcedStop_.cancel();
    willStartSettingUp();
    // exeStart never runs inside start itself: it goes through the event loop of
    // the main thread, and a stop before it runs withdraws it.
    if (isMainThread()) {
        VYN_LOG("====== Running is Main thread ======= %s", qPrintable(className()));
    } else {
        VYN_LOG("====== Running on NOT on Main thread ======= %s", qPrintable(className()));
    }
    deferredStart_.schedule(0.0, [this] { exeStart(); });
}

void MTOperator::startWithTimeout(double seconds) {
    start();
    startSettingUpTimerWithTimeInterval(seconds);
}

void MTOperator::stop() {
    if (state_.load() == Stopped) {
        return;
    }
    stopWithError(std::nullopt);
}

bool MTOperator::claimStop() {
    bool expected = false;
    return stopClaimed_.compare_exchange_strong(expected, true);
}

void MTOperator::stopWithError(const OptionalError& error) {
    if (state_.load() == Stopped || !claimStop()) {
        return;
    }
    if (isMainThread() || !QCoreApplication::instance()) {
        stopClaimed(error);
        return;
    }
    carryStop(error);
}

void MTOperator::carryStop(const OptionalError& error) {
    // Off the main thread: the state changes now, so the caller sees the operator stopped;
    // the main thread, which alone walks the children and runs the hooks, does the rest.
    {
        std::lock_guard lock(carriedMutex_);
        carriedError_ = error;
    }
    // Pending before the state: a `start` that sees `Stopped` also sees the stop to finish.
    carriedStopPending_ = true;
    state_ = Stopped;
    QMetaObject::invokeMethod(
        this, [this] { finishCarriedStop(); }, Qt::QueuedConnection);
}

void MTOperator::finishCarriedStop() {
    if (!carriedStopPending_.exchange(false)) {
        return;
    }
    OptionalError error;
    {
        std::lock_guard lock(carriedMutex_);
        error = std::move(carriedError_);
        carriedError_.reset();
    }
    stopClaimed(error);
}

void MTOperator::stopClaimed(const OptionalError& error) {
    StopScope scope(*this);
    deferredStart_.cancel();
    forcedStop_.cancel();
    auto children = std::move(childOperators_);
    childOperators_.clear();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        // Cleared first: a parent is not told about children it stops itself.
        (*it)->setParentOperator(nullptr);
        (*it)->stopWithError(error);
    }
    tearingDownStartDate_ = QDateTime();
    cancelSettingUpTimer();
    finishStopClaimed(error);
}

void MTOperator::gracefullyStopWithTimeout(double seconds) {
    if (!ignoreRunLoop_ && !isMainThread()) {
        VYN_LOG(
            "gracefullyStopWithTimeout - currentThread isn't mainThread, condition : ignoreRunLoop == NO");
    }
    const int s = state_.load();
    if (s == Stopped || s == TearingDown) {
        return;
    }
    VYN_LOG("Start gracefullyStopWithTimeout %s", qPrintable(className()));
    graceTimeout_ = seconds;
    willStartTearingDown();
    if (childOperators_.empty()) {
        queueForcedStop(seconds);
        exeGraceStop();
        return;
    }
    // Each child gets the full time-out; this operator goes on when the last one is gone.
    auto children = childOperators_;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        (*it)->gracefullyStopWithTimeout(seconds);
    }
}

void MTOperator::startChildOperator(const std::shared_ptr<MTOperator>& child) {
    if (!child) {
        return;
    }
    if (std::find(childOperators_.begin(), childOperators_.end(), child) == childOperators_.end()) {
        childOperators_.push_back(child);
    }
    child->setParentOperator(this);
    child->start();
}

void MTOperator::startChildOperatorWithTimeout(const std::shared_ptr<MTOperator>& child, double seconds) {
    if (!child) {
        return;
    }
    if (std::find(childOperators_.begin(), childOperators_.end(), child) == childOperators_.end()) {
        childOperators_.push_back(child);
    }
    child->setParentOperator(this);
    child->startWithTimeout(seconds);
}

void MTOperator::printHierarchy() const {
    printHierarchyWithDepth(0);
}

void MTOperator::printHierarchyWithDepth(int depth) const {
    for (int i = 0; i < depth; ++i) {
        std::fputs("  ", stderr);
    }
    std::fprintf(stderr, "(%p - %p) %s - %d\n", static_cast<void*>(parentOperator()),
                 static_cast<const void*>(this), qPrintable(className()), state_.load());
    for (const auto& child : childOperators_) {
        child->printHierarchyWithDepth(depth + 1);
    }
}

// ---- hooks ----

void MTOperator::exeStart() {
    didStart();
}

void MTOperator::exeStop() {}

void MTOperator::exeGraceStop() {
    exeStopWithError(std::nullopt);
}

void MTOperator::willStopWithError(const OptionalError&) {}

void MTOperator::didStart() {
    cancelSettingUpTimer();
    setState(Started);
    VYN_LOG("%s Started", qPrintable(className()));
    if (auto* parent = parentOperator()) {
        parent->childOperatorDidStart(this);
    }
}

void MTOperator::didStopWithError(const OptionalError& error) {
    setState(Stopped);
    if (error) {
        VYN_LOG("%s Stopped. Error: %s (%s %d)", qPrintable(className()), qPrintable(error->description),
                qPrintable(error->domain), error->code);
    } else {
        VYN_LOG("%s Normally Ended.", qPrintable(className()));
    }
    if (auto* parent = parentOperator()) {
        parent->childOperatorDidStopWithError(this, error);
    }
}

void MTOperator::childOperatorDidStart(MTOperator*) {}

void MTOperator::childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) {
    if (!isMainThread() && !(ignoreRunLoop_ || (child && child->ignoreRunLoop()))) {
        VYN_LOG(
            "gracefullyStopWithTimeout - currentThread isn't mainThread, condition : !(self.ignoreRunLoop == "
            "YES "
            "|| childOperator.ignoreRunLoop == YES)");
    }
    auto it = std::find_if(childOperators_.begin(), childOperators_.end(),
                           [child](const auto& c) { return c.get() == child; });
    if (it != childOperators_.end()) {
        // The list's reference goes from the event loop, not here: this call runs inside the
        // child's stop, and the callers above (the child's own frames, a subclass reading the
        // child after this base step) still use it.
        std::shared_ptr<MTOperator> keep = std::move(*it);
        childOperators_.erase(it);
        if (QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [keep = std::move(keep)] {}, Qt::QueuedConnection);
        }
    }
    switch (state_.load()) {
        case SettingUp:
        case Started:
            if (error && child && child->shouldNotFail()) {
                stopWithError(error);
            } else if (!error && child && child->shouldNotStopBySelf()) {
                stopWithError(stoppedUnexpectedlyError());
            }
            break;
        case TearingDown: {
            if (!childOperators_.empty()) {
                break;
            }
            const double elapsed =
                tearingDownStartDate_.isValid()
                    ? tearingDownStartDate_.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0
                    : graceTimeout_;
            if (elapsed >= graceTimeout_) {
                exeStopWithError(std::nullopt);
            } else {
                queueForcedStop(graceTimeout_ - elapsed);
                exeGraceStop();
            }
            break;
        }
        default:
            break;
    }
}

// ---- internal steps ----

void MTOperator::exeStopWithError(const OptionalError& error) {
    if (!claimStop()) {
        return;  // another stop has run, or runs, the hooks
    }
    if (!isMainThread() && QCoreApplication::instance()) {
        carryStop(error);
        return;
    }
    finishStopClaimed(error);
}

void MTOperator::finishStopClaimed(const OptionalError& error) {
    StopScope scope(*this);
    willStopWithError(error);
    exeStop();
    didStopWithError(error);
}

void MTOperator::willStartSettingUp() {
    stopClaimed_ = false;
    setState(SettingUp);
    VYN_LOG("RCD %s", qPrintable(QStringLiteral("%1 Will start.").arg(className())));
}

void MTOperator::willStartTearingDown() {
    emit stateWillChange(state_.load());
    state_ = TearingDown;
    tearingDownStartDate_ = QDateTime::currentDateTimeUtc();
    emit stateChanged(TearingDown);
}

void MTOperator::queueForcedStop(double seconds) {
    forcedStop_.schedule(seconds, [this] { stop(); });
}

void MTOperator::startSettingUpTimerWithTimeInterval(double seconds) {
    settingUpTimer_.cancel();
    settingUpTimer_.schedule(seconds, [this] { settingUpTimedOut(); });
}

void MTOperator::settingUpTimedOut() {
    cancelSettingUpTimer();
    stopWithError(timedOutError());
}

void MTOperator::cancelSettingUpTimer() {
    settingUpTimer_.cancel();
}
