// Life cycle of MTOperator: states, deferred start, parent rules, graceful stop,
// setting-up time-out, stops from a worker thread and destruction.
#include "foundation/MTOperator.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FoundationTestSupport.h"

namespace {

using Log = std::vector<std::string>;

// An operator that records its hooks. By default it is ready at once and ends a
// graceful stop at once; both can be held back to play slower components.
class RecordingOperator : public MTOperator {
public:
    RecordingOperator(std::string name, Log* log) : name_(std::move(name)), log_(log) {}

    bool startsAtOnce = true;
    bool graceStopsAtOnce = true;
    int parentNotifications = 0;
    QThread* didStopThread = nullptr;
    QThread* exeStopThread = nullptr;
    OptionalError lastError;
    std::vector<int> observedStates;

    void record(const std::string& what) { log_->push_back(name_ + "." + what); }
    void finishStart() { MTOperator::didStart(); }
    void finishGraceStop() { exeStopWithError(std::nullopt); }

protected:
    void exeStart() override {
        record("exeStart");
        if (startsAtOnce) {
            MTOperator::exeStart();
        }
    }
    void exeStop() override {
        exeStopThread = QThread::currentThread();
        record("exeStop");
    }
    void exeGraceStop() override {
        record("exeGraceStop");
        if (graceStopsAtOnce) {
            MTOperator::exeGraceStop();
        }
    }
    void willStopWithError(const OptionalError& error) override {
        record(error ? "willStop(" + std::to_string(error->code) + ")" : "willStop");
    }
    void didStart() override {
        record("didStart");
        MTOperator::didStart();
    }
    void didStopWithError(const OptionalError& error) override {
        didStopThread = QThread::currentThread();
        lastError = error;
        record(error ? "didStop(" + std::to_string(error->code) + ")" : "didStop");
        MTOperator::didStopWithError(error);
    }
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override {
        ++parentNotifications;
        MTOperator::childOperatorDidStopWithError(child, error);
    }

private:
    std::string name_;
    Log* log_;
};

// A parent that is not an operator (the application delegate plays one).
class RecordingParent : public MTOperatorParent {
public:
    std::vector<std::pair<MTOperator*, OptionalError>> stops;
    std::vector<MTOperator*> starts;
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override {
        stops.emplace_back(child, error);
    }
    void childOperatorDidStart(MTOperator* child) override { starts.push_back(child); }
};

class MTOperatorTest : public ::testing::Test {
protected:
    void SetUp() override { ensureTestApp(); }

    std::shared_ptr<RecordingOperator> make(const std::string& name) {
        auto op = MTOperator::create<RecordingOperator>(name, &log);
        QObject::connect(op.get(), &MTOperator::stateChanged,
                         [raw = op.get()](int s) { raw->observedStates.push_back(s); });
        return op;
    }

    // Starts `op` as a child of `parent` and runs the loop until it is started.
    void startAndWait(const std::shared_ptr<RecordingOperator>& op) {
        op->start();
        ASSERT_TRUE(waitFor([&] { return op->state() == MTOperator::Started; }));
    }

    // A started parent "P" with two started children "C1" and "C2", none of which
    // ends its graceful stop on its own; the log starts empty.
    void startParentWithSlowChildren(std::shared_ptr<RecordingOperator>& parent,
                                     std::shared_ptr<RecordingOperator>& c1,
                                     std::shared_ptr<RecordingOperator>& c2) {
        parent = make("P");
        parent->graceStopsAtOnce = false;
        startAndWait(parent);
        c1 = make("C1");
        c2 = make("C2");
        c1->graceStopsAtOnce = false;
        c2->graceStopsAtOnce = false;
        parent->startChildOperator(c1);
        parent->startChildOperator(c2);
        ASSERT_TRUE(waitFor([&] { return c2->state() == MTOperator::Started; }));
        log.clear();
    }

    // A sentinel: runs the event loop until a call queued now has run and then a timer of `ms`
    // started by it has fired. Calls queued before, and timers of at most `ms` armed by them or
    // earlier, have run by then: what did not happen will not happen from them.
    static void barrier(int ms = 0) {
        bool fired = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&fired, ms] { QTimer::singleShot(ms, [&fired] { fired = true; }); }, Qt::QueuedConnection);
        ASSERT_TRUE(waitFor([&] { return fired; }));
    }

    Log log;
};

TEST_F(MTOperatorTest, StartRunsExeStartLaterAndReachesStarted) {
    RecordingParent parent;
    auto op = make("A");
    op->setParentOperator(&parent);
    op->start();
    // exeStart never runs inside start itself.
    EXPECT_EQ(op->state(), MTOperator::SettingUp);
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(waitFor([&] { return op->state() == MTOperator::Started; }));
    EXPECT_EQ(log, (Log{"A.exeStart", "A.didStart"}));
    EXPECT_EQ(parent.starts, std::vector<MTOperator*>{op.get()});
    EXPECT_EQ(op->observedStates, (std::vector<int>{1, 2}));
    op->stop();
}

TEST_F(MTOperatorTest, DrivingOperationsInTheWrongStateChangeNothing) {
    struct Case {
        const char* name;
        int state;
        std::function<void(RecordingOperator&)> act;
    };
    const std::vector<Case> cases = {
        {"start while setting up", MTOperator::SettingUp, [](RecordingOperator& o) { o.start(); }},
        {"start while started", MTOperator::Started, [](RecordingOperator& o) { o.start(); }},
        {"start while tearing down", MTOperator::TearingDown, [](RecordingOperator& o) { o.start(); }},
        {"stop while stopped", MTOperator::Stopped, [](RecordingOperator& o) { o.stop(); }},
        {"stopWithError while stopped", MTOperator::Stopped,
         [](RecordingOperator& o) {
             o.stopWithError(Error{"D", 5, "x"});
         }},
        {"graceful while stopped", MTOperator::Stopped,
         [](RecordingOperator& o) { o.gracefullyStopWithTimeout(1.0); }},
        {"graceful while tearing down", MTOperator::TearingDown,
         [](RecordingOperator& o) { o.gracefullyStopWithTimeout(1.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto op = make("A");
        op->graceStopsAtOnce = false;
        if (c.state == MTOperator::SettingUp) {
            op->startsAtOnce = false;
            op->start();
            ASSERT_TRUE(waitFor([&] { return log.size() == 1; }));
        } else if (c.state >= MTOperator::Started) {
            startAndWait(op);
            if (c.state == MTOperator::TearingDown) {
                op->gracefullyStopWithTimeout(10.0);
            }
        }
        ASSERT_EQ(op->state(), c.state);
        const Log before = log;
        const auto statesBefore = op->observedStates;
        c.act(*op);
        barrier();
        EXPECT_EQ(op->state(), c.state);
        EXPECT_EQ(log, before);
        EXPECT_EQ(op->observedStates, statesBefore);
        op->stop();
    }
}

TEST_F(MTOperatorTest, StopRightAfterStartWithdrawsTheQueuedStart) {
    for (bool fromMain : {true, false}) {
        SCOPED_TRACE(fromMain ? "started on the main thread" : "started on a worker thread");
        log.clear();
        auto op = make("A");
        if (fromMain) {
            op->start();
        } else {
            std::thread([&] { op->start(); }).join();
        }
        op->stop();
        barrier();  // the withdrawn start, queued before, would have run by now
        EXPECT_EQ(log, (Log{"A.willStop", "A.exeStop", "A.didStop"}));
        EXPECT_EQ(op->observedStates, (std::vector<int>{1, 0}));
    }
}

TEST_F(MTOperatorTest, ChildStopAppliesTheParentRules) {
    const Error failure{"Test", 7, "boom"};
    struct Case {
        const char* name;
        bool withError;
        bool shouldNotFail;
        bool shouldNotStopBySelf;
        bool parentStops;
        int parentErrorCode;  // -1: parent keeps running
    };
    const std::vector<Case> cases = {
        {"error, plain child", true, false, false, false, -1},
        {"error, shouldNotFail", true, true, false, true, 7},
        {"error, shouldNotStopBySelf only", true, false, true, false, -1},
        {"normal end, plain child", false, false, false, false, -1},
        {"normal end, shouldNotStopBySelf", false, false, true, true, MTOperatorErrorStoppedUnexpectedly},
        {"normal end, shouldNotFail only", false, true, false, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingParent grandParent;
        auto parent = make("P");
        parent->setParentOperator(&grandParent);
        startAndWait(parent);
        auto child = make("C");
        auto sibling = make("S");
        child->setShouldNotFail(c.shouldNotFail);
        child->setShouldNotStopBySelf(c.shouldNotStopBySelf);
        parent->startChildOperator(sibling);
        parent->startChildOperator(child);
        ASSERT_TRUE(waitFor([&] { return child->state() == MTOperator::Started; }));

        if (c.withError) {
            child->stopWithError(failure);
        } else {
            child->stop();
        }
        EXPECT_EQ(child->state(), MTOperator::Stopped);
        EXPECT_EQ(parent->parentNotifications, 1);
        if (c.parentStops) {
            EXPECT_EQ(parent->state(), MTOperator::Stopped);
            ASSERT_TRUE(parent->lastError.has_value());
            EXPECT_EQ(parent->lastError->code, c.parentErrorCode);
            EXPECT_EQ(sibling->state(), MTOperator::Stopped);
            ASSERT_EQ(grandParent.stops.size(), 1u);
            EXPECT_EQ(grandParent.stops[0].second, parent->lastError);
            if (!c.withError) {
                EXPECT_EQ(parent->lastError->description, "The operation stopped unexpectedly.");
                EXPECT_EQ(parent->lastError->domain, MTOperatorErrorDomain);
            } else {
                EXPECT_EQ(*parent->lastError, failure);
            }
        } else {
            EXPECT_EQ(parent->state(), MTOperator::Started);
            EXPECT_EQ(parent->childOperators().size(), 1u);
            EXPECT_EQ(parent->childOperators()[0], sibling);
            EXPECT_TRUE(grandParent.stops.empty());
        }
        parent->stop();
    }
}

TEST_F(MTOperatorTest, StoppingAParentStopsChildrenLastStartedFirstWithItsError) {
    auto parent = make("P");
    startAndWait(parent);
    auto c1 = make("C1");
    auto c2 = make("C2");
    auto c3 = make("C3");
    for (const auto& c : {c1, c2, c3}) {
        parent->startChildOperator(c);
    }
    parent->startChildOperator(c2);  // already a child: not added twice
    EXPECT_EQ(parent->childOperators().size(), 3u);
    ASSERT_TRUE(waitFor([&] { return c3->state() == MTOperator::Started; }));
    log.clear();

    parent->stopWithError(Error{"Test", 9, "bye"});
    EXPECT_EQ(log, (Log{"C3.willStop(9)", "C3.exeStop", "C3.didStop(9)", "C2.willStop(9)", "C2.exeStop",
                        "C2.didStop(9)", "C1.willStop(9)", "C1.exeStop", "C1.didStop(9)", "P.willStop(9)",
                        "P.exeStop", "P.didStop(9)"}));
    EXPECT_EQ(parent->parentNotifications, 0);
    EXPECT_TRUE(parent->childOperators().empty());
    EXPECT_EQ(c1->parentOperator(), nullptr);
}

TEST_F(MTOperatorTest, GracefulStopWithoutChildren) {
    struct Case {
        const char* name;
        bool graceStopsAtOnce;
    };
    for (const auto& c : {Case{"base exeGraceStop ends at once", true},
                          Case{"slow exeGraceStop ends by the forced stop", false}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto op = make("A");
        op->graceStopsAtOnce = c.graceStopsAtOnce;
        startAndWait(op);
        log.clear();
        QElapsedTimer clock;
        clock.start();
        op->gracefullyStopWithTimeout(0.05);
        if (c.graceStopsAtOnce) {
            EXPECT_EQ(op->state(), MTOperator::Stopped);
            EXPECT_EQ(log, (Log{"A.exeGraceStop", "A.willStop", "A.exeStop", "A.didStop"}));
            // The forced stop that was queued finds state 0 and does nothing.
            barrier(50);
            EXPECT_EQ(log.size(), 4u);
        } else {
            EXPECT_EQ(op->state(), MTOperator::TearingDown);
            ASSERT_TRUE(waitFor([&] { return op->state() == MTOperator::Stopped; }));
            EXPECT_GE(clock.elapsed(), 45);
            EXPECT_EQ(log, (Log{"A.exeGraceStop", "A.willStop", "A.exeStop", "A.didStop"}));
        }
        EXPECT_EQ(op->observedStates.back(), MTOperator::Stopped);
    }
}

TEST_F(MTOperatorTest, GracefulStopWaitsForChildrenWithinTheTimeOut) {
    std::shared_ptr<RecordingOperator> parent, c1, c2;
    ASSERT_NO_FATAL_FAILURE(startParentWithSlowChildren(parent, c1, c2));

    parent->gracefullyStopWithTimeout(5.0);
    EXPECT_EQ(log, (Log{"C2.exeGraceStop", "C1.exeGraceStop"}));
    EXPECT_EQ(parent->state(), MTOperator::TearingDown);
    c2->finishGraceStop();
    EXPECT_EQ(parent->state(), MTOperator::TearingDown);
    c1->finishGraceStop();
    // The last child is gone in time: the parent runs its own graceful stop.
    EXPECT_EQ(log.back(), "P.exeGraceStop");
    EXPECT_EQ(parent->state(), MTOperator::TearingDown);
    parent->finishGraceStop();
    EXPECT_EQ(parent->state(), MTOperator::Stopped);
}

TEST_F(MTOperatorTest, GracefulStopEndsAtOnceWhenChildrenOutlastTheTimeOut) {
    std::shared_ptr<RecordingOperator> parent, c1, c2;
    ASSERT_NO_FATAL_FAILURE(startParentWithSlowChildren(parent, c1, c2));

    // The children ignore the graceful stop; their forced stops end them after
    // the time-out, so the parent ends without its own graceful step.
    parent->gracefullyStopWithTimeout(0.05);
    ASSERT_TRUE(waitFor([&] { return parent->state() == MTOperator::Stopped; }));
    EXPECT_EQ(std::count(log.begin(), log.end(), "P.exeGraceStop"), 0);
    EXPECT_EQ(log.back(), "P.didStop");
    EXPECT_EQ(c1->state(), MTOperator::Stopped);
}

TEST_F(MTOperatorTest, SettingUpTimeOutStopsWithCodeZeroAndReachesAShouldNotFailParent) {
    auto parent = make("P");
    startAndWait(parent);
    auto child = make("C");
    child->startsAtOnce = false;
    child->setShouldNotFail(true);
    QElapsedTimer clock;
    clock.start();
    parent->startChildOperatorWithTimeout(child, 0.05);
    ASSERT_TRUE(waitFor([&] { return parent->state() == MTOperator::Stopped; }));
    EXPECT_GE(clock.elapsed(), 45);
    ASSERT_TRUE(child->lastError.has_value());
    EXPECT_EQ(child->lastError->code, MTOperatorErrorTimedOut);
    EXPECT_EQ(child->lastError->description, "The operation was timed out.");
    EXPECT_EQ(parent->lastError, child->lastError);
}

TEST_F(MTOperatorTest, SettingUpTimerIsCancelledByDidStart) {
    auto op = make("A");
    op->startsAtOnce = false;
    op->startWithTimeout(0.05);
    ASSERT_TRUE(waitFor([&] { return !log.empty(); }));
    op->finishStart();
    barrier(50);  // after the setting-up timer's moment
    EXPECT_EQ(op->state(), MTOperator::Started);
    op->stop();
}

TEST_F(MTOperatorTest, StopFromAWorkerThread) {
    RecordingParent parent;
    auto op = make("A");
    op->setParentOperator(&parent);
    startAndWait(op);
    log.clear();
    std::thread t([&] {
        op->stopWithError(Error{"Test", 4, "from a worker"});
        // The state changes at once; hooks and the parent wait for the main thread.
        EXPECT_EQ(op->state(), MTOperator::Stopped);
    });
    t.join();
    EXPECT_TRUE(parent.stops.empty());
    ASSERT_TRUE(waitFor([&] { return !parent.stops.empty(); }));
    QThread* main = QCoreApplication::instance()->thread();
    EXPECT_EQ(op->didStopThread, main);
    EXPECT_EQ(op->exeStopThread, main);
    EXPECT_EQ(log, (Log{"A.willStop(4)", "A.exeStop", "A.didStop(4)"}));
    ASSERT_EQ(parent.stops.size(), 1u);
    EXPECT_EQ(parent.stops[0].second->code, 4);
}

// A worker's stop of one child races the main thread starting another child of the same
// parent: the parent's list of children is only ever changed on the main thread, and ends
// holding exactly the children still running.
TEST_F(MTOperatorTest, WorkerStopRacesMainThreadStartingASibling) {
    auto parent = make("P");
    startAndWait(parent);
    QThread* main = QCoreApplication::instance()->thread();
    std::vector<std::shared_ptr<RecordingOperator>> running;
    for (int round = 0; round < 200; ++round) {
        auto leaving = make("L");
        parent->startChildOperator(leaving);
        std::atomic<bool> go{false};
        std::thread worker([&] {
            while (!go.load()) {
            }
            leaving->stopWithError(Error{"Test", 5, "from a worker"});
        });
        auto staying = make("S");
        go = true;
        parent->startChildOperator(staying);
        running.push_back(staying);
        worker.join();
        ASSERT_TRUE(waitFor([&] { return leaving->didStopThread != nullptr; }));
        ASSERT_EQ(leaving->didStopThread, main) << "round " << round;
        EXPECT_EQ(parent->parentNotifications, round + 1);
    }
    std::vector<MTOperator*> expected;
    for (const auto& op : running) {
        expected.push_back(op.get());
    }
    std::vector<MTOperator*> actual;
    for (const auto& op : parent->childOperators()) {
        actual.push_back(op.get());
    }
    EXPECT_EQ(actual, expected);
    parent->stop();
}

// Two stops at once, one from a worker and one from the main thread: the hooks run once.
TEST_F(MTOperatorTest, ConcurrentStopsRunTheHooksOnce) {
    RecordingParent parent;
    for (int round = 0; round < 200; ++round) {
        auto op = make("A");
        op->setParentOperator(&parent);
        startAndWait(op);
        log.clear();
        parent.stops.clear();
        std::atomic<bool> go{false};
        std::thread worker([&] {
            while (!go.load()) {
            }
            op->stop();
        });
        go = true;
        op->stop();
        worker.join();
        // A sentinel queued after both stops: once it ran, a carried stop has run too.
        bool sentinel = false;
        QMetaObject::invokeMethod(
            op.get(), [&] { sentinel = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitFor([&] { return sentinel; }));
        ASSERT_EQ(log, (Log{"A.willStop", "A.exeStop", "A.didStop"})) << "round " << round;
        ASSERT_EQ(parent.stops.size(), 1u);
    }
}

TEST_F(MTOperatorTest, ReleasingARunningOperatorEndsItNormally) {
    RecordingParent parent;
    auto op = make("A");
    MTOperator* raw = op.get();
    op->setParentOperator(&parent);
    startAndWait(op);
    log.clear();
    op.reset();
    EXPECT_EQ(log, (Log{"A.willStop", "A.exeStop", "A.didStop"}));
    ASSERT_EQ(parent.stops.size(), 1u);
    EXPECT_EQ(parent.stops[0].first, raw);
    EXPECT_FALSE(parent.stops[0].second.has_value());
}

TEST_F(MTOperatorTest, ParentGoneBeforeChildIsNotCalled) {
    auto op = make("A");
    {
        RecordingParent shortLived;
        op->setParentOperator(&shortLived);
        EXPECT_EQ(op->parentOperator(), &shortLived);
    }
    EXPECT_EQ(op->parentOperator(), nullptr);
    startAndWait(op);
    op->stop();  // must not touch the destroyed parent
    EXPECT_EQ(op->state(), MTOperator::Stopped);
}

TEST_F(MTOperatorTest, AStoppedOperatorCanStartAgain) {
    auto op = make("A");
    op->graceStopsAtOnce = false;
    startAndWait(op);
    op->gracefullyStopWithTimeout(0.05);
    op->stop();
    startAndWait(op);
    // The forced stop of the earlier graceful stop does not end the new run.
    barrier(50);
    EXPECT_EQ(op->state(), MTOperator::Started);
    op->stop();
}

// A child whose stop makes its parent let go of it: the release waits until control is back
// in the event loop, so the rest of the child's stop (here a step after the parent was told)
// runs on a live object; the deleter still finds it stopped and ends it once.
TEST_F(MTOperatorTest, AChildReleasedInsideItsOwnStopGoesOnceBackInTheEventLoop) {
    // Uses itself after its parent has been told it stopped, as subclasses do.
    class SelfUsingChild : public MTOperator {
    public:
        SelfUsingChild(Log* log, bool* destroyed) : log_(log), destroyed_(destroyed) {}
        ~SelfUsingChild() override { *destroyed_ = true; }

    protected:
        void exeStop() override { log_->push_back("C.exeStop"); }
        void didStopWithError(const OptionalError& error) override {
            MTOperator::didStopWithError(error);
            log_->push_back("C.after " + std::to_string(state()));
        }

    private:
        Log* log_;
        bool* destroyed_;
    };
    // A parent that also keeps the child in a field of its own and drops it when told.
    class DroppingParent : public MTOperator {
    public:
        std::shared_ptr<MTOperator> held;
        void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override {
            MTOperator::childOperatorDidStopWithError(child, error);
            held.reset();
        }
    };
    struct Case {
        const char* name;
        bool parentHoldsAField;
        bool stopFromWorker;
    };
    const std::vector<Case> cases{{"list only, main-thread stop", false, false},
                                  {"list and field, main-thread stop", true, false},
                                  {"list only, worker stop", false, true},
                                  {"list and field, worker stop", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        bool destroyed = false;
        auto parent = MTOperator::create<DroppingParent>();
        parent->start();
        ASSERT_TRUE(waitFor([&] { return parent->state() == MTOperator::Started; }));
        {
            auto child = MTOperator::create<SelfUsingChild>(&log, &destroyed);
            parent->startChildOperator(child);
            if (c.parentHoldsAField) {
                parent->held = child;
            }
            ASSERT_TRUE(waitFor([&] { return child->state() == MTOperator::Started; }));
            MTOperator* raw = child.get();
            child.reset();  // from here the parent alone owns it
            if (c.stopFromWorker) {
                std::thread([raw] { raw->stopWithError(Error{"Test", 3, "unplugged"}); }).join();
                ASSERT_TRUE(waitFor([&] { return !log.empty(); }));
            } else {
                raw->stop();
                EXPECT_FALSE(destroyed) << "released under its own stop";
            }
        }
        EXPECT_EQ(log, (Log{"C.exeStop", "C.after 0"}));
        EXPECT_TRUE(parent->childOperators().empty());
        ASSERT_TRUE(waitFor([&] { return destroyed; }));
        EXPECT_EQ(log.size(), 2u) << "the deleter finds it stopped";
        EXPECT_EQ(parent->state(), MTOperator::Started);
        parent->stop();
    }
}

// The parent's list lets go of a child from the event loop, never inside the step that tells
// the parent the child ended: a parent that detaches a running child through that step (as the
// stream client is detached) and then reads the child still has it.
TEST_F(MTOperatorTest, TheChildStoppedStepReleasesTheChildFromTheEventLoop) {
    class Child : public MTOperator {
    public:
        explicit Child(bool* destroyed) : destroyed_(destroyed) {}
        ~Child() override { *destroyed_ = true; }

    private:
        bool* destroyed_;
    };
    class DetachingParent : public MTOperator {
    public:
        bool childAliveAfterStep = false;
        void detach(MTOperator* child, const bool& destroyed) {
            MTOperator::childOperatorDidStopWithError(child, std::nullopt);
            childAliveAfterStep = !destroyed;
            if (childAliveAfterStep) {
                child->setParentOperator(nullptr);
                child->stop();
            }
        }
    };
    bool destroyed = false;
    auto parent = MTOperator::create<DetachingParent>();
    parent->start();
    ASSERT_TRUE(waitFor([&] { return parent->state() == MTOperator::Started; }));
    MTOperator* raw = nullptr;
    {
        auto child = MTOperator::create<Child>(&destroyed);
        parent->startChildOperator(child);
        ASSERT_TRUE(waitFor([&] { return child->state() == MTOperator::Started; }));
        raw = child.get();
    }
    parent->detach(raw, destroyed);
    EXPECT_TRUE(parent->childAliveAfterStep) << "released inside the step";
    EXPECT_TRUE(parent->childOperators().empty());
    ASSERT_TRUE(waitFor([&] { return destroyed; }));
    parent->stop();
}

TEST(MTDeferredCallTest, CancelFromAnotherThreadWithdrawsTheCall) {
    ensureTestApp();
    QObject context;
    MTDeferredCall call(&context);
    int runs = 0;
    call.schedule(0.01, [&] { ++runs; });
    std::thread([&] { call.cancel(); }).join();
    // A sentinel timer of the same delay, started after: once it fired, the call would have run.
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    ASSERT_TRUE(waitFor([&] { return fired; }));
    EXPECT_EQ(runs, 0);

    std::thread([&] { call.schedule(0.0, [&] { ++runs; }); }).join();
    EXPECT_TRUE(waitFor([&] { return runs == 1; }));
    EXPECT_FALSE(call.isPending());
}

}  // namespace
