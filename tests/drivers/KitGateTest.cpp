// The work loop's command gates: a recursive hold let go entirely while its owner sleeps, the
// order in which sleepers wake, and a gate torn down under its sleepers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "drivers/kit/DataQueue.h"
#include "drivers/kit/WorkLoop.h"
#include "support/TestSupport.h"

using namespace kit;

namespace {

TEST(KitGate, RecursiveHoldIsReleasedWhileItsOwnerSleepsAndRestoredAfter) {
    WorkLoop loop;
    CommandGate inGate(loop);
    CommandGate outGate(loop);
    int event = 0;
    std::atomic<bool> otherRan{false};
    std::atomic<unsigned> depthAfterWake{0};
    std::atomic<IOReturn> sleepResult{kIOReturnError};

    std::thread sleeper([&] {
        inGate.runAction([&] {
            return outGate.runAction([&] {
                sleepResult = outGate.commandSleep(&event);
                depthAfterWake = loop.gateLock().depthOfCurrentThread();
                return kIOReturnSuccess;
            });
        });
    });
    ASSERT_TRUE(waitFor([&] { return loop.sleeperCount(&event) == 1; }));
    // Held two deep by the sleeper, the lock is free for another thread's action, which wakes it.
    std::thread waker([&] {
        inGate.runAction([&] {
            otherRan = true;
            inGate.commandWakeup(&event, true);
            return kIOReturnSuccess;
        });
    });
    waker.join();
    sleeper.join();
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(sleepResult.load(), kIOReturnSuccess);
    EXPECT_EQ(depthAfterWake.load(), 2u);
    EXPECT_EQ(loop.gateLock().depthOfCurrentThread(), 0u);
}

TEST(KitGate, SleepersOnOneEventWakeInTheOrderTheyWentToSleep) {
    WorkLoop loop;
    CommandGate gate(loop);
    int event = 0;
    std::mutex orderM;
    std::vector<int> order;
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 3; ++i) {
        sleepers.emplace_back([&, i] {
            gate.runAction([&] {
                gate.commandSleep(&event);
                std::lock_guard held(orderM);
                order.push_back(i);
                return kIOReturnSuccess;
            });
        });
        ASSERT_TRUE(waitFor([&] { return loop.sleeperCount(&event) == size_t(i + 1); }));
    }
    for (int i = 0; i < 3; ++i) {
        gate.commandWakeup(&event, true);
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard held(orderM);
            return order.size() == size_t(i + 1);
        }));
    }
    for (auto& t : sleepers) {
        t.join();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    // A wake-up of every thread, and one for another event that wakes nobody.
    int other = 0;
    std::atomic<int> woken{0};
    std::vector<std::thread> more;
    for (int i = 0; i < 2; ++i) {
        more.emplace_back([&] {
            gate.runAction([&] {
                gate.commandSleep(&event);
                ++woken;
                return kIOReturnSuccess;
            });
        });
    }
    ASSERT_TRUE(waitFor([&] { return loop.sleeperCount(&event) == 2; }));
    gate.commandWakeup(&other, false);
    EXPECT_EQ(loop.sleeperCount(&event), 2u);
    gate.commandWakeup(&event, false);
    for (auto& t : more) {
        t.join();
    }
    EXPECT_EQ(woken.load(), 2);
}

TEST(KitGate, DisablingAGateAbortsItsSleepersAndRefusesActions) {
    WorkLoop loop;
    CommandGate gate(loop);
    CommandGate sibling(loop);
    int event = 0;
    std::atomic<IOReturn> result{kIOReturnSuccess};
    std::thread sleeper([&] {
        gate.runAction([&] {
            result = gate.commandSleep(&event);
            return kIOReturnSuccess;
        });
    });
    ASSERT_TRUE(waitFor([&] { return loop.sleeperCount(&event) == 1; }));
    gate.disable();
    sleeper.join();
    EXPECT_EQ(result.load(), kIOReturnAborted);
    bool ran = false;
    EXPECT_EQ(gate.runAction([&] {
        ran = true;
        return kIOReturnSuccess;
    }),
              kIOReturnAborted);
    EXPECT_FALSE(ran);
    EXPECT_EQ(sibling.runAction([] { return kIOReturnNoSpace; }), kIOReturnNoSpace);
}

TEST(KitGate, ActionsOfTheLoopsGatesExcludeEachOther) {
    WorkLoop loop;
    CommandGate a(loop);
    CommandGate b(loop);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    auto body = [&] {
        const int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::yield();
        --inside;
        return kIOReturnSuccess;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                (t % 2 ? a : b).runAction(body);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(most.load(), 1);
}

TEST(KitGate, PostedWorkRunsInOrderOnTheLoopThreadWithoutTheLock) {
    WorkLoop loop;
    std::mutex m;
    std::vector<int> seen;
    std::atomic<bool> heldLock{false};
    std::atomic<bool> onLoop{true};
    for (int i = 0; i < 50; ++i) {
        loop.post([&, i] {
            heldLock = heldLock || loop.gateLock().heldByCurrentThread();
            onLoop = onLoop && loop.onLoopThread();
            std::lock_guard held(m);
            seen.push_back(i);
        });
    }
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard held(m);
        return seen.size() == 50;
    }));
    std::lock_guard held(m);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(seen[i], i);
    }
    EXPECT_FALSE(heldLock);
    EXPECT_TRUE(onLoop);
}

TEST(KitDataQueue, EntriesFitTheCapacityWithTheirSizeFieldAndLeaveInOrder) {
    // The MTP driver's event queue: 6,148 bytes of 24-byte entries, each with a u32 size.
    DataQueue q(6148);
    std::vector<uint8_t> entry(24);
    size_t queued = 0;
    for (uint8_t i = 0; q.enqueue(entry); ++i) {
        entry[0] = uint8_t(i + 1);
        ++queued;
    }
    EXPECT_EQ(queued, 6148u / 28u);
    EXPECT_EQ(q.usedBytes(), queued * 28);
    auto first = q.dequeue();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 24u);
    EXPECT_EQ((*first)[0], 0);
    EXPECT_TRUE(q.enqueue(entry));   // room for one again
    EXPECT_FALSE(q.enqueue(entry));  // and only one
    std::vector<uint8_t> big(6148);
    DataQueue empty(6148);
    EXPECT_FALSE(empty.enqueue(big));
    EXPECT_TRUE(empty.enqueue(std::vector<uint8_t>(6144)));
}

}  // namespace
