// The auto-reset event and the request waiters built on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "conn/event_object.h"
#include "conn/request_item.h"
#include "support/TestSupport.h"

namespace {

uint32_t Sleepers(_EVENT_ITEM& e) {
    std::lock_guard<std::mutex> guard(e.lock);
    return e.waiters;
}

TEST(EventObject, SignalBeforeWaitIsKeptAndConsumedOnce) {
    _EVENT_ITEM e;
    ConnSvc_InitEvent(&e);
    ConnSvc_WakeupSignal(&e);
    ConnSvc_WakeupSignal(&e);  // several signals before a wait count as one
    EXPECT_EQ(e.state.load(), SIGNAL_STATE_SIGNALED);
    EXPECT_EQ(ConnSvc_TimedWaitSignal(&e, 5000), 0);
    EXPECT_EQ(e.state.load(), SIGNAL_STATE_IDLE);
    // Consumed: the next wait blocks until its time runs out.
    EXPECT_EQ(ConnSvc_TimedWaitSignal(&e, 20), -7);
    EXPECT_EQ(e.state.load(), SIGNAL_STATE_IDLE);
}

TEST(EventObject, UntimedWaitReturnsAtOnceWhenAlreadySignalled) {
    _EVENT_ITEM e;
    ConnSvc_WakeupAllSignal(&e);
    EXPECT_EQ(ConnSvc_WaitSignal(&e), 0);
    EXPECT_EQ(e.state.load(), SIGNAL_STATE_IDLE);
}

TEST(EventObject, TimedWaitRunsOutWithMinusSeven) {
    _EVENT_ITEM e;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ConnSvc_TimedWaitSignal(&e, 100), -7);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(EventObject, WakeOneReleasesExactlyOneOfTwoWaiters) {
    _EVENT_ITEM e;
    std::atomic<int> returned{0};
    auto waiter = [&] {
        long r = ConnSvc_TimedWaitSignal(&e, 10000);
        returned.fetch_add(1);
        return r;
    };
    auto a = std::async(std::launch::async, waiter);
    auto b = std::async(std::launch::async, waiter);
    ASSERT_TRUE(waitFor([&] { return Sleepers(e) == 2; }));

    ConnSvc_WakeupSignal(&e);
    ASSERT_TRUE(waitFor([&] { return returned.load() == 1; }));
    // The other one is still asleep and holds no wake-up.
    EXPECT_EQ(Sleepers(e), 1u);

    ConnSvc_WakeupSignal(&e);
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);
    EXPECT_EQ(e.state.load(), SIGNAL_STATE_IDLE);
}

TEST(EventObject, WakeAllReleasesEveryWaiter) {
    _EVENT_ITEM e;
    std::vector<std::future<long>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(std::async(std::launch::async, [&] { return ConnSvc_TimedWaitSignal(&e, 10000); }));
    ASSERT_TRUE(waitFor([&] { return Sleepers(e) == 3; }));
    ConnSvc_WakeupAllSignal(&e);
    for (auto& w : waiters)
        EXPECT_EQ(w.get(), 0);
    EXPECT_EQ(e.state.load(), SIGNAL_STATE_IDLE);
}

class RequestItems : public ::testing::Test {
protected:
    void SetUp() override { ConnRequestItemListInit(&list, 8); }
    _REQUEST_ITEM_LIST list;
};

TEST_F(RequestItems, ResponseReachesTheWaitingSender) {
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&list, 42);
    ASSERT_TRUE(item);
    auto sender =
        std::async(std::launch::async, [&] { return ConnRequestItemTimedWait(&list, item, 10000); });

    // The receiving side finds the item by id and fills it.
    REQUEST_ITEM_PTR found = ConnRequestItemFind(&list, 42);
    ASSERT_EQ(found, item);
    EXPECT_FALSE(ConnRequestItemFind(&list, 43));
    const char response[] = "response bytes";
    ConnRequestItemFillBuffer(found, response, sizeof response);
    EXPECT_EQ(ConnRequestItemSignal(found), 0);

    EXPECT_EQ(sender.get(), 0);
    char copy[64] = {};
    EXPECT_EQ(ConnRequestItemCopyResponse(item, copy, sizeof copy), sizeof response);
    EXPECT_STREQ(copy, response);
    EXPECT_EQ(ConnRequestItemFree(&list, item), 0);
    EXPECT_FALSE(item);
    EXPECT_FALSE(ConnRequestItemFind(&list, 42));
}

TEST_F(RequestItems, TimedWaitWithoutResponseRunsOut) {
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&list, 1);
    EXPECT_EQ(ConnRequestItemTimedWait(&list, item, 30), -7);
    EXPECT_EQ(ConnRequestItemCopyResponse(item, nullptr, 0), 0u);
}

TEST_F(RequestItems, WaitOnAnItemAlreadyFreedReturnsMinusOneWithoutWaiting) {
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&list, 7);
    REQUEST_ITEM_PTR stale = item;
    ConnRequestItemFree(&list, item);
    EXPECT_EQ(ConnRequestItemTimedWait(&list, stale, 60000), -1);
}

TEST_F(RequestItems, MissingArgumentsAreRefused) {
    REQUEST_ITEM_PTR none;
    EXPECT_EQ(ConnRequestItemTimedWait(nullptr, none, 1), -4);
    EXPECT_EQ(ConnRequestItemTimedWait(&list, none, 1), -4);
    EXPECT_EQ(ConnRequestItemFree(&list, none), -4);
    EXPECT_FALSE(ConnRequestItemAlloc(nullptr, 1));
}

TEST_F(RequestItems, FreeingWakesTheWaiterWhichFindsNoResponse) {
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&list, 9);
    REQUEST_ITEM_PTR senderRef = item;
    auto sender =
        std::async(std::launch::async, [&] { return ConnRequestItemTimedWait(&list, senderRef, 10000); });
    ASSERT_TRUE(waitFor([&] { return Sleepers(senderRef->event) == 1; }));
    ConnRequestItemFree(&list, item);
    EXPECT_EQ(sender.get(), 0);
    uint8_t copy[8];
    EXPECT_EQ(ConnRequestItemCopyResponse(senderRef, copy, sizeof copy), 0u);
    // A response that arrives after the free is dropped, not stored.
    ConnRequestItemFillBuffer(senderRef, "late", 4);
    EXPECT_EQ(ConnRequestItemCopyResponse(senderRef, copy, sizeof copy), 0u);
}

TEST_F(RequestItems, CleanupWakesEveryWaiterAndEmptiesTheList) {
    REQUEST_ITEM_PTR a = ConnRequestItemAlloc(&list, 1);
    REQUEST_ITEM_PTR b = ConnRequestItemAlloc(&list, 2);
    auto wa = std::async(std::launch::async, [&] { return ConnRequestItemTimedWait(&list, a, 10000); });
    auto wb = std::async(std::launch::async, [&] { return ConnRequestItemTimedWait(&list, b, 10000); });
    ASSERT_TRUE(waitFor([&] { return Sleepers(a->event) == 1 && Sleepers(b->event) == 1; }));
    ConnRequestItemListCleanup(&list);
    EXPECT_EQ(wa.get(), 0);
    EXPECT_EQ(wb.get(), 0);
    EXPECT_TRUE(list.items.empty());
}

}  // namespace
