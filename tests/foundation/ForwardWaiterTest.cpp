// The one way every channel waits for its forward: the question runs on a worker while the main
// thread goes on, a refused forward is asked for again, a local port held by another program is
// reported once (and once more when it is free), and a waiter stopped or destroyed while its
// question runs drops the answer.
#include <gtest/gtest.h>

#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "FoundationTestSupport.h"
#include "foundation/ForwardWaiter.h"
#include "foundation/NotificationCenter.h"

namespace {

using tvtest::waitFor;

// Answers from a list in the order asked (the last one again once it is used up); a question can be held
// until the test lets it go, and the threads that asked are kept.
class Answers {
public:
    explicit Answers(std::deque<ServiceInfo> answers) : answers_(std::move(answers)) {}
    ServiceInfo ask() {
        std::unique_lock g(lock_);
        threads_.push_back(QThread::currentThread());
        // The answer is the one for this question's place in line, however the workers run.
        const ServiceInfo a = answers_.at(std::min<std::size_t>(std::size_t(asked_), answers_.size() - 1));
        ++asked_;
        changed_.notify_all();
        changed_.wait(g, [this] { return !holding_; });
        return a;
    }
    void hold(bool h) {
        std::lock_guard g(lock_);
        holding_ = h;
        changed_.notify_all();
    }
    int asked() {
        std::lock_guard g(lock_);
        return asked_;
    }
    bool askedOnlyOff(QThread* main) {
        std::lock_guard g(lock_);
        return std::none_of(threads_.begin(), threads_.end(), [main](QThread* t) { return t == main; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<ServiceInfo> answers_;
    std::vector<QThread*> threads_;
    int asked_ = 0;
    bool holding_ = false;
};

struct HeldNotices {
    NotificationObserverSet observers;
    std::vector<std::pair<int, bool>> seen;
    HeldNotices() {
        observers.add(ForwardPortHeldNotification, [this](const Notification& n) {
            seen.emplace_back(n.userInfo.value("port").toInt(), n.userInfo.value("held").toBool());
        });
    }
};

const ServiceInfo kHeld{"127.0.0.1", -1, 15000};
const ServiceInfo kRefused{"127.0.0.1", -1, 0};
const ServiceInfo kOpen{"127.0.0.1", 15000, 0};

TEST(ForwardWaiter, AsksAgainUntilTheForwardOpensAndTellsOfAHeldPortOnce) {
    ensureTestApp();
    struct Case {
        const char* name;
        std::deque<ServiceInfo> answers;
        std::vector<std::pair<int, bool>> notices;
    };
    const Case cases[] = {
        {"open at once", {kOpen}, {}},
        {"held three times, then free", {kHeld, kHeld, kHeld, kOpen}, {{15000, true}, {15000, false}}},
        {"refused, then held, then free", {kRefused, kHeld, kHeld, kOpen}, {{15000, true}, {15000, false}}},
        {"refused twice (no port named)", {kRefused, kRefused, kOpen}, {}},
    };
    for (const Case& c : cases) {
        Answers answers(c.answers);
        HeldNotices notices;
        ForwardWaiter waiter(
            15000, [&] { return answers.ask(); }, true);
        waiter.setRetryDelays(1, 4);
        std::vector<ServiceInfo> done;
        waiter.start([&](const ServiceInfo& where) { done.push_back(where); });
        EXPECT_TRUE(waiter.isWaiting()) << c.name;
        ASSERT_TRUE(waitFor([&] { return !done.empty(); })) << c.name;
        EXPECT_EQ(done.size(), 1u) << c.name;
        EXPECT_EQ(done.front().port, 15000) << c.name;
        EXPECT_FALSE(waiter.isWaiting()) << c.name;
        EXPECT_EQ(answers.asked(), int(c.answers.size())) << c.name;
        EXPECT_EQ(notices.seen, c.notices) << c.name;
        EXPECT_TRUE(answers.askedOnlyOff(QThread::currentThread())) << c.name;
    }
}

// The main thread is not held while the record's answer is awaited: the event loop runs (a
// zero timer fires) while the question is held on the worker.
TEST(ForwardWaiter, TheMainThreadRunsWhileTheQuestionIsOnTheWorker) {
    ensureTestApp();
    Answers answers({kOpen});
    answers.hold(true);
    ForwardWaiter waiter(
        7236, [&] { return answers.ask(); }, true);
    bool done = false;
    waiter.start([&](const ServiceInfo&) { done = true; });
    ASSERT_TRUE(waitFor([&] { return answers.asked() == 1; }));
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    ASSERT_TRUE(waitFor([&] { return ticked; }));
    EXPECT_FALSE(done);
    answers.hold(false);
    EXPECT_TRUE(waitFor([&] { return done; }));
}

// A waiter stopped, or destroyed, while its question runs: that answer goes nowhere. The
// question's job holds the last reference to what the waiter asks with once the waiter is gone,
// and lets it go only after posting its answer: that release is the sign to wait for.
TEST(ForwardWaiter, AnAnswerForAStoppedOrDestroyedWaiterIsDropped) {
    ensureTestApp();
    Answers answers({{"127.0.0.1", 1111, 0}, {"127.0.0.1", 2222, 0}});
    answers.hold(true);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    auto waiter = std::make_unique<ForwardWaiter>(
        7246, [&answers, token] { return answers.ask(); }, true);
    token.reset();
    std::vector<int> done;
    waiter->start([&](const ServiceInfo& where) { done.push_back(where.port); });
    ASSERT_TRUE(waitFor([&] { return answers.asked() == 1; }));
    // Stopped and started again: only the second question's answer counts.
    waiter->stop();
    EXPECT_FALSE(waiter->isWaiting());
    waiter->start([&](const ServiceInfo& where) { done.push_back(where.port); });
    ASSERT_TRUE(waitFor([&] { return answers.asked() == 2; }));
    answers.hold(false);
    ASSERT_TRUE(waitFor([&] { return !done.empty(); }));
    // Destroyed while a third question runs.
    answers.hold(true);
    waiter->start([&](const ServiceInfo& where) { done.push_back(where.port); });
    ASSERT_TRUE(waitFor([&] { return answers.asked() == 3; }));
    waiter.reset();
    answers.hold(false);
    ASSERT_TRUE(waitFor([&] { return watch.expired(); }));
    EXPECT_EQ(done, std::vector<int>{2222});
}

}  // namespace
