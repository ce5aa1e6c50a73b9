// The Wi-Fi Display stream client's life cycle: the delayed start request, the start completed
// by the first answer that says so, failures reaching the parent as the one connection error,
// the class-wide stopped flag and the stop target.
#include <gtest/gtest.h>

#include <QTimer>

#include "StreamTestSupport.h"
#include "stream/StreamRecords.h"
#include "stream/TLRTSPClientOperator.h"

using namespace streamtest;

namespace {

class FakeConnectionInfo : public StreamConnectionInfo {
public:
    ServiceInfo connectionInfoForPort(int port) override {
        tcpPorts.push_back(port);
        return {"127.0.0.1", port == 7236 ? 47236 : port};
    }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int port, int clientPort) override {
        udpPairs.emplace_back(port, clientPort);
        return {"127.0.0.1", port};
    }
    int widthRes() const override { return 1080; }
    int heightRes() const override { return 2340; }

    std::vector<int> tcpPorts;
    std::vector<std::pair<int, int>> udpPairs;
};

class RecordingParent : public MTOperatorParent {
public:
    void childOperatorDidStopWithError(MTOperator*, const OptionalError& error) override {
        ++stops;
        lastError = error;
    }
    void childOperatorDidStart(MTOperator*) override { ++starts; }
    int starts = 0;
    int stops = 0;
    OptionalError lastError;
};

class RtspClientOperatorTest : public ::testing::Test {
public:
    void SetUp() override {
        app();
        namespace N = StreamNotificationName;
        for (const QString& name : {N::StartRTSP_Req, N::StopRTSP_Req, N::notifyOpenMenuBar}) {
            observers_.add(name, [this](const Notification& n) { posted_ << n.name; });
        }
        clearStoppedFlag();
        info_ = std::make_shared<FakeConnectionInfo>();
        client_ = MTOperator::create<TLRTSPClientOperator>(info_);
        client_->setParentOperator(&parent_);
    }
    void TearDown() override {
        client_.reset();
        observers_.clear();
    }
    // The class-wide flag is cleared by any start answer a registered client hears.
    void clearStoppedFlag() {
        auto probe = MTOperator::create<TLRTSPClientOperator>(std::make_shared<FakeConnectionInfo>());
        probe->registerNotifications();
        post(StreamNotificationName::StartRTSP_Rsp, startRsp(-1));
        ASSERT_FALSE(TLRTSPClientOperator::rtspStopped());
    }
    static std::shared_ptr<Rtsp_Rsp> startRsp(int status, int w = 0, int h = 0) {
        auto r = std::make_shared<Rtsp_Rsp>();
        r->status = status;
        r->resolution_width = w;
        r->resolution_height = h;
        return r;
    }
    static std::shared_ptr<Rtsp_Status> status(int s) {
        auto r = std::make_shared<Rtsp_Status>();
        r->status = s;
        return r;
    }
    static void post(const QString& name, std::any object) {
        NotificationCenter::defaultCenter().post(name, std::move(object));
    }
    void startAndWaitForRequest() {
        client_->start();
        ASSERT_TRUE(waitUntil([&] { return posted_.contains("StartRTSP_Req"); }, 3000));
    }

    NotificationObserverSet observers_;
    QStringList posted_;
    std::shared_ptr<FakeConnectionInfo> info_;
    RecordingParent parent_;
    std::shared_ptr<TLRTSPClientOperator> client_;
};

TEST_F(RtspClientOperatorTest, AsksForTheStreamOneSecondAfterItsStart) {
    EXPECT_EQ(client_->screenSize(), QSizeF(1080, 2340));
    client_->start();
    ASSERT_TRUE(waitUntil(
        [&] {
            return client_->state() == MTOperator::SettingUp && client_->screenSize() == QSizeF(960, 540);
        },
        1000));
    EXPECT_FALSE(posted_.contains("StartRTSP_Req"));
    ASSERT_TRUE(waitUntil([&] { return posted_.contains("StartRTSP_Req"); }, 3000));
    EXPECT_EQ(info_->tcpPorts, std::vector<int>{7236});
    EXPECT_EQ(info_->udpPairs, (std::vector<std::pair<int, int>>{{19000, 18000}, {19001, 18001}}));
}

struct StartCase {
    const char* name;
    QString notification;
    std::any object;
    int stateAfter;
    bool errorToParent;
    QSizeF size;
};

// Test names in listings: the case name, not its bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class RtspClientStartTest : public RtspClientOperatorTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RtspClientStartTest, AnswerDecidesTheStart) {
    startAndWaitForRequest();
    post(GetParam().notification, GetParam().object);
    EXPECT_EQ(client_->state(), GetParam().stateAfter);
    EXPECT_EQ(parent_.starts, GetParam().stateAfter == MTOperator::Started ? 1 : 0);
    if (GetParam().errorToParent) {
        ASSERT_EQ(parent_.stops, 1);
        EXPECT_EQ(parent_.lastError, TLRTSPClientOperator::connectionError());
    }
    EXPECT_EQ(client_->screenSize(), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RtspClientStartTest,
    ::testing::Values(StartCase{"setup_answer_with_size", "StartRTSP_Rsp",
                                RtspClientOperatorTest::startRsp(0, 1280, 720), MTOperator::Started, false,
                                QSizeF(1280, 720)},
                      StartCase{"setup_answer_without_size_keeps_960x540", "StartRTSP_Rsp",
                                RtspClientOperatorTest::startRsp(0), MTOperator::Started, false,
                                QSizeF(960, 540)},
                      StartCase{"first_picture", "Status_Notification", RtspClientOperatorTest::status(2),
                                MTOperator::Started, false, QSizeF(960, 540)},
                      StartCase{"stop_answer_ok", "StopRTSP_Rsp", RtspClientOperatorTest::status(0),
                                MTOperator::Started, false, QSizeF(960, 540)},
                      StartCase{"stop_answer_no_thread", "StopRTSP_Rsp", RtspClientOperatorTest::status(-4),
                                MTOperator::Stopped, true, QSizeF(960, 540)},
                      StartCase{"connection_ended", "StartRTSP_Rsp", RtspClientOperatorTest::startRsp(-1),
                                MTOperator::Stopped, true, QSizeF(960, 540)},
                      StartCase{"decode_ended", "Status_Notification", RtspClientOperatorTest::status(-5),
                                MTOperator::Stopped, true, QSizeF(960, 540)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RtspClientOperatorTest, AFailureAfterTheStartReachesTheParent) {
    startAndWaitForRequest();
    post("StartRTSP_Rsp", startRsp(0, 640, 480));
    ASSERT_EQ(client_->state(), MTOperator::Started);
    post("Status_Notification", status(-5));
    EXPECT_EQ(client_->state(), MTOperator::Stopped);
    EXPECT_EQ(parent_.lastError, TLRTSPClientOperator::connectionError());
    EXPECT_EQ(posted_.count("StopRTSP_Req"), 1);
}

TEST_F(RtspClientOperatorTest, StoppedBeforeItsFirstSecondNeverAsksForTheStream) {
    client_->start();
    ASSERT_TRUE(waitUntil([&] { return client_->screenSize() == QSizeF(960, 540); }, 1000));
    client_->stop();
    EXPECT_EQ(posted_, (QStringList{"StopRTSP_Req", "notifyOpenMenuBar"}));
    // The withdrawn start request never comes: a sentinel timer as long as its delay, armed
    // after it, fires after the moment it was due.
    bool fired = false;
    QTimer::singleShot(int(TLRTSPClientOperator::kStartDelaySeconds * 1000), [&] { fired = true; });
    ASSERT_TRUE(waitUntil([&] { return fired; }, 30000));
    EXPECT_FALSE(posted_.contains("StartRTSP_Req"));
}

TEST_F(RtspClientOperatorTest, AfterAStopAnswerStoppingPostsNothingUntilAStartAnswer) {
    startAndWaitForRequest();
    post("StartRTSP_Rsp", startRsp(0));
    post("StopRTSP_Rsp", status(0));
    EXPECT_TRUE(TLRTSPClientOperator::rtspStopped());
    posted_.clear();
    client_->stop();
    EXPECT_TRUE(posted_.isEmpty());
}

TEST_F(RtspClientOperatorTest, OnlyTheLastStopTargetIsCalledOnEveryStopAnswer) {
    startAndWaitForRequest();
    post("StartRTSP_Rsp", startRsp(0));
    std::vector<int> calls;
    client_->performStopRTSPObserverObject([&](const Notification&) { calls.push_back(1); }, 1);
    client_->performStopRTSPObserverObject(
        [&](const Notification& n) {
            EXPECT_EQ(n.name, "ptlStopRtsp");
            calls.push_back(std::any_cast<int>(n.object));
        },
        2);
    EXPECT_EQ(posted_.count("StopRTSP_Req"), 2);
    post("StopRTSP_Rsp", status(0));
    post("StopRTSP_Rsp", status(0));
    EXPECT_EQ(calls, (std::vector<int>{2, 2}));
    client_->stop();
    client_.reset();  // releasing a client clears the class-wide target
    auto other = MTOperator::create<TLRTSPClientOperator>(info_);
    other->registerNotifications();
    post("StopRTSP_Rsp", status(0));
    EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
