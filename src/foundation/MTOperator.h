// The life cycle every long-lived component of the application is built on:
// stopped → setting up → started → tearing down, a tree of parent and child
// operators, a setting-up time-out and a graceful stop with a time-out.
//
// Threads: every operator lives on the main thread (the Qt event loop of the
// application), and every hook, the list of children and the parent's
// notification are touched only there. `stopWithError` may be called from any
// thread: off the main thread it changes the state to `Stopped` at once and
// carries the rest of the stop (children, hooks, parent) to the main thread.
// Stops that race run the hooks once: the first one claims the stop. A `start`
// on the main thread first finishes a stop still being carried.
//
// Deferred calls: the queued `exeStart` is withdrawn by a stop whichever thread
// started the operator, and a forced stop left from an earlier graceful stop is
// withdrawn when the operator starts again.
//
// Ownership: parents own their running children through shared pointers. A C++
// base destructor cannot call the derived hooks, so operators are created with
// `MTOperator::create<T>(...)`, whose deleter stops the operator (hooks and
// parent notification included) before it is destroyed.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Error.h"
#include "foundation/MTDeferredCall.h"

class MTOperator;

inline const QString MTOperatorErrorDomain = QStringLiteral("MTOperatorErrorDomain");

enum MTOperatorErrorCode : int {
    MTOperatorErrorTimedOut = 0,
    MTOperatorErrorStoppedUnexpectedly = 1,
};

// What a parent of operators answers. Parents are any object; operators are
// parents too. The optional `childOperatorDidStart` has an empty default.
class MTOperatorParent {
public:
    MTOperatorParent();
    virtual ~MTOperatorParent();
    MTOperatorParent(const MTOperatorParent&) = delete;
    MTOperatorParent& operator=(const MTOperatorParent&) = delete;

    virtual void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) = 0;
    virtual void childOperatorDidStart(MTOperator* child);

    // A handle that expires when this parent is destroyed, so that a child
    // never calls into a parent that is gone.
    std::weak_ptr<MTOperatorParent*> parentHandle() const { return handle_; }

private:
    std::shared_ptr<MTOperatorParent*> handle_;
};

class MTOperator : public QObject, public MTOperatorParent {
    Q_OBJECT
public:
    enum State : int { Stopped = 0, SettingUp = 1, Started = 2, TearingDown = 3 };

    // Creates an operator owned by a shared pointer whose deleter stops it first.
    template <class T, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        return std::shared_ptr<T>(new T(std::forward<Args>(args)...), &MTOperator::destroy);
    }

    ~MTOperator() override;

    // Driving operations (owner and parent; main thread unless said otherwise).
    void start();
    void startWithTimeout(double seconds);
    void stop();                                             // any thread
    virtual void stopWithError(const OptionalError& error);  // any thread
    void gracefullyStopWithTimeout(double seconds);
    void startChildOperator(const std::shared_ptr<MTOperator>& child);
    void startChildOperatorWithTimeout(const std::shared_ptr<MTOperator>& child, double seconds);
    void printHierarchy() const;
    void printHierarchyWithDepth(int depth) const;

    // Accessors.
    int state() const { return state_.load(); }
    MTOperatorParent* parentOperator() const;
    void setParentOperator(MTOperatorParent* parent);
    const std::vector<std::shared_ptr<MTOperator>>& childOperators() const { return childOperators_; }
    bool shouldNotFail() const { return shouldNotFail_; }
    void setShouldNotFail(bool value) { shouldNotFail_ = value; }
    bool shouldNotStopBySelf() const { return shouldNotStopBySelf_; }
    void setShouldNotStopBySelf(bool value) { shouldNotStopBySelf_ = value; }
    bool ignoreRunLoop() const { return ignoreRunLoop_; }
    void setIgnoreRunLoop(bool value) { ignoreRunLoop_ = value; }
    double graceTimeout() const { return graceTimeout_; }

    // The class name used in log lines; subclasses may give a nicer one.
    virtual QString className() const;

    // Parent side: an operator is a parent of its children.
    void childOperatorDidStart(MTOperator* child) override;
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override;

    static Error timedOutError();
    static Error stoppedUnexpectedlyError();
    static bool isMainThread();

signals:
    // Observers of `state`: announced before and after each change.
    void stateWillChange(int oldState);
    void stateChanged(int newState);

protected:
    explicit MTOperator(QObject* parent = nullptr);

    // Hooks a subclass overrides.
    virtual void exeStart();
    virtual void exeStop();
    virtual void exeGraceStop();
    virtual void willStopWithError(const OptionalError& error);
    virtual void didStart();
    virtual void didStopWithError(const OptionalError& error);

    // Internal steps (not meant to be overridden).
    void exeStopWithError(const OptionalError& error);
    void willStartSettingUp();
    void willStartTearingDown();
    void startSettingUpTimerWithTimeInterval(double seconds);
    void settingUpTimedOut();
    void cancelSettingUpTimer();

private:
    static void destroy(MTOperator* op);
    void setState(int newState);
    void queueForcedStop(double seconds);
    // Takes the right to run this stop's hooks; false when another stop has it.
    bool claimStop();
    // The stop on the main thread, after the claim.
    void stopClaimed(const OptionalError& error);
    void finishStopClaimed(const OptionalError& error);
    // Changes the state at once and queues the rest of a claimed stop to the main thread.
    void carryStop(const OptionalError& error);
    // Runs a stop carried from a worker thread, if one is still waiting.
    void finishCarriedStop();
    // Marks the frames of a stop of this operator, which a release must not pull from under.
    class StopScope {
    public:
        explicit StopScope(MTOperator& op);
        ~StopScope();
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;

    private:
        MTOperator& op_;
    };

    std::atomic<int> state_{Stopped};
    std::weak_ptr<MTOperatorParent*> parent_;
    std::vector<std::shared_ptr<MTOperator>> childOperators_;
    QDateTime tearingDownStartDate_;
    double graceTimeout_ = 0.0;
    bool shouldNotFail_ = false;
    bool shouldNotStopBySelf_ = false;
    bool ignoreRunLoop_ = false;
    // True from a stop's claim until the next start (a stopped operator has nothing to stop).
    std::atomic<bool> stopClaimed_{true};
    std::atomic<bool> carriedStopPending_{false};
    int stopDepth_ = 0;  // main thread only: stops of this operator still on the stack
    std::mutex carriedMutex_;
    OptionalError carriedError_;

    MTDeferredCall deferredStart_;
    MTDeferredCall forcedStop_;
    MTDeferredCall settingUpTimer_;
};
