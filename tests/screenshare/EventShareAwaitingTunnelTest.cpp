// The session's EventShare channel while its tunnel cannot be opened: a usable port gives the
// real channel at once; otherwise the waiter asks the connection record again (off the main
// thread) until a port is usable, runs the channel then and passes the session's input on to it;
// a channel refused at once is made again; a stop while asking ends cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "foundation/StreamConnectionInfo.h"
#include "screenshare/EventShareAwaitingTunnel.h"
#include "support/TestSupport.h"

namespace {

// Answers the EventShare port from a list (0, no tunnel, once it is used up).
class PortAnswers : public StreamConnectionInfo {
public:
    explicit PortAnswers(std::deque<int> ports) : ports_(std::move(ports)) {}
    ServiceInfo connectionInfoForPort(int) override {
        std::lock_guard lock(mutex_);
        ++asked;
        int port = 0;
        if (!ports_.empty()) {
            port = ports_.front();
            ports_.pop_front();
        }
        return {QStringLiteral("127.0.0.1"), port};
    }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int, int) override { return {}; }
    int widthRes() const override { return 0; }
    int heightRes() const override { return 0; }
    std::atomic<int> asked{0};

private:
    std::mutex mutex_;
    std::deque<int> ports_;
};

class RecordingInput : public PTLEventShareInput {
public:
    void sendMouseDownInXY(int x, int y) override { downs.push_back({x, y}); }
    std::vector<std::pair<int, int>> downs;
};

// An operator that is up as soon as it starts, as a connected channel.
class RunningChannel : public MTOperator {
protected:
    void exeStart() override { didStart(); }
};

// The channels made, in order.
struct Channels {
    std::vector<int> ports;
    std::vector<std::shared_ptr<MTOperator>> ops;
    std::vector<std::shared_ptr<RecordingInput>> inputs;
    EventShareAwaitingTunnel::ChannelMaker maker() {
        return [this](const QString&, int port) {
            ports.push_back(port);
            ops.push_back(MTOperator::create<RunningChannel>());
            inputs.push_back(std::make_shared<RecordingInput>());
            return PTLEventShareChannel{ops.back(), inputs.back()};
        };
    }
};

class EventShareAwaitingTunnelTest : public testing::Test {
protected:
    void SetUp() override { ensureTestApp(); }
    std::shared_ptr<EventShareAwaitingTunnel> waiter(const std::shared_ptr<PortAnswers>& record) {
        auto w = MTOperator::create<EventShareAwaitingTunnel>(record, channels.maker());
        w->setRetryDelays(1, 4);
        return w;
    }
    Channels channels;
};

TEST_F(EventShareAwaitingTunnelTest, UsablePortGivesTheChannelAtOnce) {
    auto record = std::make_shared<PortAnswers>(std::deque<int>{});
    const PTLEventShareChannel channel =
        EventShareAwaitingTunnel::channelFor(record, {QStringLiteral("127.0.0.1"), 38300}, channels.maker());
    ASSERT_EQ(channels.ports, std::vector<int>{38300});
    EXPECT_EQ(channel.op, channels.ops.front());
    EXPECT_EQ(record->asked.load(), 0);
}

TEST_F(EventShareAwaitingTunnelTest, WaitsForTheTunnelThenPassesTheInputOn) {
    auto record = std::make_shared<PortAnswers>(std::deque<int>{0, 0, 40001});
    const PTLEventShareChannel channel =
        EventShareAwaitingTunnel::channelFor(record, {QStringLiteral("127.0.0.1"), 0}, channels.maker());
    auto* waiting = dynamic_cast<EventShareAwaitingTunnel*>(channel.op.get());
    ASSERT_NE(waiting, nullptr);
    waiting->setRetryDelays(1, 4);
    // Input before the tunnel opens has nowhere to go.
    channel.sender->sendMouseDownInXY(1, 2);
    channel.op->start();
    ASSERT_TRUE(waitUntil([&] { return !channels.ports.empty(); }));
    EXPECT_EQ(channels.ports, std::vector<int>{40001});
    EXPECT_EQ(record->asked.load(), 3);
    channel.sender->sendMouseDownInXY(3, 4);
    EXPECT_EQ(channels.inputs.front()->downs, (std::vector<std::pair<int, int>>{{3, 4}}));
    channel.op->stop();
    EXPECT_EQ(channels.ops.front()->state(), MTOperator::Stopped);
}

TEST_F(EventShareAwaitingTunnelTest, ChannelRefusedAtOnceIsMadeAgain) {
    auto record = std::make_shared<PortAnswers>(std::deque<int>{40001, 40002});
    auto w = waiter(record);
    w->start();
    ASSERT_TRUE(waitUntil([&] { return channels.ports.size() == 1; }));
    channels.ops.front()->stopWithError(Error{QStringLiteral("test"), 61, QStringLiteral("refused")});
    ASSERT_TRUE(waitUntil([&] { return channels.ports.size() == 2; }));
    EXPECT_EQ(channels.ports, (std::vector<int>{40001, 40002}));
    // The input goes to the channel that runs now.
    w->sender()->sendMouseDownInXY(5, 6);
    EXPECT_TRUE(channels.inputs.front()->downs.empty());
    EXPECT_EQ(channels.inputs.back()->downs, (std::vector<std::pair<int, int>>{{5, 6}}));
    w->stop();
}

TEST_F(EventShareAwaitingTunnelTest, StopWhileAskingEndsWithoutAChannel) {
    auto record = std::make_shared<PortAnswers>(std::deque<int>{});
    auto w = waiter(record);
    w->start();
    ASSERT_TRUE(waitUntil([&] { return record->asked.load() >= 2; }));
    w->stop();
    EXPECT_EQ(w->state(), MTOperator::Stopped);
    // Answers still on their way are dropped: no channel is made after the stop.
    const int askedAtStop = record->asked.load();
    w.reset();
    EXPECT_TRUE(channels.ports.empty());
    EXPECT_EQ(record->asked.load(), askedAtStop);
}

}  // namespace
