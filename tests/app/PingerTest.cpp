// The link-quality pinger: grades from an injected result source, the thread ending with its
// owner, and one real run against 127.0.0.1 (ICMP where the kernel admits it, else TCP).
#include <gtest/gtest.h>

#include <QTcpServer>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/LoomWirePinger.h"
#include "support/TestSupport.h"

namespace {

// Waits until the pinger has finished `series` series (bounded generously for a busy machine).
bool waitForSeries(const LoomWirePinger& pinger, int series) {
    return waitFor([&] { return pinger.seriesCompleted() >= series; }, std::chrono::seconds(60));
}

TEST(PingerTest, GradeOfASeriesOfThirty) {
    struct Case {
        int lost;
        int grade;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{5, 1}, Case{6, 2}, Case{30, 2}}) {
        SCOPED_TRACE(c.lost);
        std::atomic<int> sent{0};
        // The first `lost` requests of every series go unanswered.
        LoomWirePinger pinger([&](int) { return sent++ % 30 >= c.lost; },
                              {.seriesLength = 30, .intervalMs = 0});
        pinger.start();
        ASSERT_TRUE(waitForSeries(pinger, 1));
        EXPECT_EQ(pinger.wifiSignalQuality(), c.grade);
        EXPECT_EQ(LoomWirePinger::gradeFor(c.lost), c.grade);
        pinger.stop();
    }
}

TEST(PingerTest, CounterStartsAgainForEachSeries) {
    std::atomic<int> sent{0};
    // Series 1 loses six, series 2 loses none: the grade follows the last series only.
    LoomWirePinger pinger([&](int) { return sent++ >= 6; }, {.seriesLength = 30, .intervalMs = 0});
    pinger.start();
    ASSERT_TRUE(waitForSeries(pinger, 2));
    pinger.stop();
    EXPECT_EQ(pinger.wifiSignalQuality(), 0);
}

TEST(PingerTest, StopEndsTheThreadWhileItWaitsBetweenRequests) {
    std::mutex m;
    std::condition_variable cv;
    bool probed = false;
    auto pinger = std::make_unique<LoomWirePinger>(
        [&](int) {
            std::lock_guard lock(m);
            probed = true;
            cv.notify_all();
            return true;
        },
        LoomWirePinger::Config{.seriesLength = 30, .intervalMs = 3600 * 1000});
    pinger->start();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return probed; }));
    }
    EXPECT_TRUE(pinger->isRunning());
    pinger->stop();  // joins although the hour-long wait has just begun
    EXPECT_FALSE(pinger->isRunning());
    pinger.reset();
}

TEST(PingerTest, RealRunAgainstLoopback) {
    // The TCP fallback needs something that answers on the port; ICMP does not use it.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    LoomWirePinger pinger(LoomWirePinger::systemProbe("127.0.0.1", server.serverPort()),
                          {.seriesLength = 3, .intervalMs = 10, .timeoutMs = 5000});
    pinger.start();
    ASSERT_TRUE(waitForSeries(pinger, 1));
    pinger.stop();
    EXPECT_EQ(pinger.wifiSignalQuality(), 0);
}

TEST(PingerTest, UnreachablePeerLosesEveryRequest) {
    // Not an address: every request counts as lost at once.
    LoomWirePinger pinger(LoomWirePinger::systemProbe("not-an-address", 1),
                          {.seriesLength = 6, .intervalMs = 0});
    pinger.start();
    ASSERT_TRUE(waitForSeries(pinger, 1));
    pinger.stop();
    EXPECT_EQ(pinger.wifiSignalQuality(), 2);
}

}  // namespace
