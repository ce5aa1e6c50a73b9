// The FIFO queue: order, both ends and the empty queue.
#include "foundation/MTFifoQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Queue = MTFifoQueue<std::string>;
std::shared_ptr<std::string> s(const char* text) {
    return std::make_shared<std::string>(text);
}

TEST(MTFifoQueue, EmptyQueueGivesNothing) {
    Queue q;
    EXPECT_EQ(q.dequeue(), nullptr);
    EXPECT_EQ(q.firstObject(), nullptr);
    EXPECT_EQ(q.lastObject(), nullptr);
    q.removeLastObject();
    EXPECT_EQ(q.count(), 0u);
}

TEST(MTFifoQueue, RemoveLastThenDrainInOrder) {
    Queue q;
    for (const char* t : {"a", "b", "c"}) {
        q.enqueue(s(t));
    }
    q.removeLastObject();
    EXPECT_EQ(*q.dequeue(), "a");
    EXPECT_EQ(*q.dequeue(), "b");
    EXPECT_EQ(q.dequeue(), nullptr);
    EXPECT_EQ(q.count(), 0u);
    // Still usable after being emptied from both ends.
    q.enqueue(s("d"));
    EXPECT_EQ(*q.lastObject(), "d");
}

TEST(MTFifoQueue, SingleElementIsBothEnds) {
    Queue q;
    q.enqueue(s("a"));
    EXPECT_EQ(*q.firstObject(), "a");
    EXPECT_EQ(q.firstObject(), q.lastObject());
    EXPECT_EQ(q.count(), 1u);
    q.enqueue(nullptr);  // refused: a null would end draining early
    EXPECT_EQ(q.count(), 1u);
}

TEST(MTFifoQueue, DequeuedObjectOutlivesTheQueue) {
    std::shared_ptr<std::string> kept;
    {
        Queue q;
        for (int i = 0; i < 100000; ++i) {
            q.enqueue(s("x"));
        }
        kept = q.dequeue();
    }  // a long chain is released without deep recursion
    EXPECT_EQ(*kept, "x");
}

}  // namespace
