// How the main channel's connection ends or starts again: heartbeat loss, a phone serving
// another computer, the graceful stop and its goodbye, the phone's close, and closes or refusals
// before any byte.
#include <gtest/gtest.h>

#include "MCCommunicatorFixtures.h"

namespace {

TEST_F(MCCommunicatorIntegration, HeartbeatLossEndsWith601) {
    config.watchdogTickMs = 10;
    config.watchdogLimit = 100;  // 1 s without an answer
    startChannel({});
    ASSERT_TRUE(waitStarted());
    // Answered heartbeats keep the channel up well past the watchdog's span: 25 heartbeats
    // (100 ms apart) cover 2.5 s of the watchdog's ticks.
    ASSERT_TRUE(waitFor([&] { return phone->receivedNamed("CheckConnect").size() >= 25; }));
    EXPECT_EQ(channel->state(), MTOperator::Started);
    phone->command("heartbeat off");
    ASSERT_TRUE(waitStopped());
    ASSERT_EQ(parent.stops.size(), 1);
    ASSERT_TRUE(parent.stops[0].has_value());
    EXPECT_EQ(parent.stops[0]->domain, MCDisconnectedErrorDomain);
    EXPECT_EQ(parent.stops[0]->code, MCDisconnectedErrorCode);
}

TEST_F(MCCommunicatorIntegration, PhoneServingAnotherComputerIsLeft) {
    startChannel({"--other-device"});
    ASSERT_TRUE(waitFor([&] { return mainController.gracefulStops == QList<double>{1.0}; }));
    // Sentinels: a later message read, then a timer as long as the start's delay armed after it.
    phone->send(QJsonDocument::fromJson(R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":9}})")
                    .object()
                    .toVariantMap());
    ASSERT_TRUE(waitFor([&] { return channel->batteryPercent() == 9; }));
    bool fired = false;
    QTimer::singleShot(config.didStartDelayMs, [&] { fired = true; });
    ASSERT_TRUE(waitFor([&] { return fired; }));
    EXPECT_NE(channel->state(), MTOperator::Started);
}

TEST_F(MCCommunicatorIntegration, GracefulStopSaysGoodbyeAndEndsNormally) {
    startChannel({});
    ASSERT_TRUE(waitStarted());
    channel->gracefullyStopWithTimeout(5.0);
    ASSERT_TRUE(waitStopped());
    ASSERT_EQ(parent.stops.size(), 1);
    EXPECT_FALSE(parent.stops[0].has_value());
    EXPECT_FALSE(phone->waitForLine("RECV encrypted {\"MSG\":\"FinishApp\"").isEmpty());
    // Stopping the channel itself does not mark the connection closed.
    EXPECT_TRUE(session.statuses.isEmpty());
}

TEST_F(MCCommunicatorIntegration, PhoneClosingAfterPairingStopsTheChannel) {
    startChannel({});
    ASSERT_TRUE(waitStarted());
    phone->command("close");
    ASSERT_TRUE(waitStopped());
    ASSERT_EQ(parent.stops.size(), 1);
    EXPECT_EQ(parent.stops[0]->domain, MCWillDisconnectErrorDomain);
    EXPECT_EQ(session.statuses, QList<int>{3});
    EXPECT_EQ(session.reinit, 1);
    EXPECT_GE(mainWindow.popupCloses, 1);
}

// The phone's close ends the channel inside the socket's own close signal, and the channel's owner
// may let it go right there (the application's main controller does): the socket has to outlive
// the channel until that signal has returned. It was deleted with the channel, and the socket's
// close then wrote into freed memory (the application later aborted in the allocator).
TEST_F(MCCommunicatorIntegration, ChannelReleasedInsideTheCloseLeavesItsSocketToTheEventLoop) {
    startChannel({});
    ASSERT_TRUE(waitStarted());
    struct ReleasingParent : MTOperatorParent {
        std::shared_ptr<MCCommunicator>* owner = nullptr;
        QPointer<QTcpSocket> socket;
        int stops = 0;
        bool socketAliveAfterRelease = false;
        void childOperatorDidStart(MTOperator*) override {}
        void childOperatorDidStopWithError(MTOperator*, const OptionalError&) override {
            ++stops;
            owner->reset();
            socketAliveAfterRelease = !socket.isNull();
        }
    } releasing;
    releasing.owner = &channel;
    releasing.socket = channel->findChild<QTcpSocket*>();
    ASSERT_FALSE(releasing.socket.isNull());
    channel->setParentOperator(&releasing);
    phone->command("close");
    ASSERT_TRUE(waitFor([&] { return releasing.stops == 1; }));
    EXPECT_TRUE(releasing.socketAliveAfterRelease);
    EXPECT_TRUE(waitFor([&] { return releasing.socket.isNull(); })) << "the socket goes afterwards";
}

TEST_F(MCCommunicatorScripted, CloseBeforeAnyByteReconnectsOnlyWhenWanted) {
    for (bool again : {true, false}) {
        SCOPED_TRACE(again ? "reconnect wanted" : "no reconnect");
        ScriptedPort port(true);
        session = FakeSession();
        parent.stops.clear();
        session.connectAgain = again;
        auto channel = make(port.server.serverPort());
        channel->start();
        if (again) {
            EXPECT_TRUE(waitFor([&] { return port.connections >= 3; }));
        } else {
            EXPECT_FALSE(waitFor([&] { return port.connections >= 2; }, 300));
        }
        EXPECT_EQ(channel->state(), MTOperator::SettingUp);
        // A close before any byte is a retry, not the connection's end: no close status, no stop.
        EXPECT_TRUE(parent.stops.isEmpty());
        EXPECT_FALSE(session.statuses.isEmpty());  // the close mark ran
        EXPECT_EQ(session.statuses.count(3), session.statuses.size());
        channel->stop();
    }
}

TEST_F(MCCommunicatorScripted, RefusedConnectRetriesAndAGracefulStopEndsByItsTimeOut) {
    int freePort = 0;
    {
        QTcpServer probe;  // a port with nobody listening once the probe is gone
        probe.listen(QHostAddress::LocalHost, 0);
        freePort = probe.serverPort();
    }
    session.connectAgain = true;
    auto channel = make(freePort);
    channel->start();
    // Refused connects count as closes before any byte: the channel keeps trying, still setting up.
    ASSERT_TRUE(waitFor([&] { return session.statuses.size() >= 2; }));
    EXPECT_EQ(channel->state(), MTOperator::SettingUp);
    // No farewell can be written: the graceful time-out ends the channel, normally.
    channel->gracefullyStopWithTimeout(0.1);
    EXPECT_EQ(channel->state(), MTOperator::TearingDown);
    ASSERT_TRUE(waitFor([&] { return channel->state() == MTOperator::Stopped; }));
    ASSERT_EQ(parent.stops.size(), 1);
    EXPECT_FALSE(parent.stops[0].has_value());
}

}  // namespace
