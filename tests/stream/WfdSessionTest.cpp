// The Wi-Fi Display sink against the simulated phone's source (`phonesim wfd-source`, a child
// process), over real sockets on 127.0.0.1: the RTSP exchange up to PLAY, the transport stream
// arriving intact, receiver reports on the wire, loss and reordering in the figures, refused
// set-ups, and stops in every state that leave no thread or socket behind.
#include <gtest/gtest.h>

#include <poll.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <mutex>
#include <thread>

#include "StreamTestSupport.h"
#include "stream/PTLViewController.h"
#include "stream/StreamNotificationNames.h"
#include "stream/TLRTSPClientOperator.h"

using namespace streamtest;

namespace {

// The session's own threads still alive, by the names they give themselves: a sanitizer's or
// a library's helper threads do not count.
int threadCount() {
    static const QStringList ours = {"RtspThread", "RtpThread", "RtcpThread", "RtcpRrThread", "PTL_THREAD"};
    int count = 0;
    const QDir tasks("/proc/self/task");
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && ours.contains(QString::fromUtf8(comm.readAll()).trimmed())) {
            ++count;
        }
    }
    return count;
}

class WfdSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        namespace N = StreamNotificationName;
        observers_.add(N::StartRTSP_Rsp, [this](const Notification& n) {
            startRsp_.push_back(*n.objectAs<Rtsp_Rsp>());
            if (busyMainOnStart_) {
                // The main thread is busy just when the receive threads would be started from
                // it: a sink that binds its ports only then loses the head of the stream.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
        observers_.add(N::StopRTSP_Rsp,
                       [this](const Notification& n) { stopRsp_.push_back(*n.objectAs<Rtsp_Status>()); });
        observers_.add(N::UIBC_Status,
                       [this](const Notification& n) { uibc_.push_back(*n.objectAs<::UIBC_Status>()); });
        observers_.add(N::RTCP_Ind, [this](const Notification& n) {
            std::lock_guard lock(mutex_);
            rtcpInd_.push_back(*n.objectAs<Rtcp_Ind>());
        });
        controller_ = std::make_unique<PTLViewController>();
        controller_->setTransportStreamConsumer([this](const uint8_t* d, size_t n, bool) {
            std::lock_guard lock(mutex_);
            ts_.append(reinterpret_cast<const char*>(d), qsizetype(n));
        });
    }
    void TearDown() override {
        controller_.reset();
        observers_.clear();
    }

    void startSession(int rtspPort, int rtcpServerPort) {
        CRTSPSocket::Config config;
        config.rtpClientPort = freePortPair();
        config.rtcpServerPort = rtcpServerPort;
        controller_->setRtspConfig(config);
        baselineThreads_ = threadCount();
        auto request = std::make_shared<Rtsp_Req>();
        request->rtsp_ipaddr = "127.0.0.1";
        request->rtsp_port = rtspPort;
        NotificationCenter::defaultCenter().post(StreamNotificationName::StartRTSP_Req, request);
    }
    void startSession(WfdSourceProcess& phone) {
        const int rtsp = phone.portFromLine("rtsp-port");
        const int rtcp = phone.portFromLine("rtcp-port");
        ASSERT_GT(rtsp, 0);
        ASSERT_GT(rtcp, 0);
        startSession(rtsp, rtcp);
    }
    // Posts the stop and waits for its answer; the status, or -100 when none came.
    int stopSession() {
        const size_t before = stopRsp_.size();
        NotificationCenter::defaultCenter().post(StreamNotificationName::StopRTSP_Req);
        if (!waitUntil([&] { return stopRsp_.size() > before; }, 5000)) {
            return -100;
        }
        return stopRsp_.back().status;
    }
    void expectNothingLeft() {
        EXPECT_EQ(controller_->liveThreadCount(), 0);
        EXPECT_EQ(controller_->openSocketCount(), 0);
        EXPECT_FALSE(controller_->rtspThreadRunning());
        EXPECT_FALSE(controller_->rtpThreadRunning());
        EXPECT_FALSE(controller_->decodeThreadRunning());
        EXPECT_EQ(threadCount(), baselineThreads_);
        // Stopping blocks the main thread only while the woken threads end; the figure is
        // reported (its speed belongs to the benchmarks, not to a test on a loaded machine).
        RecordProperty("close_micros", int(controller_->lastCloseDurationMicros()));
    }
    QByteArray receivedTs() {
        std::lock_guard lock(mutex_);
        return ts_;
    }
    std::vector<Rtcp_Ind> rtcpInd() {
        std::lock_guard lock(mutex_);
        return rtcpInd_;
    }

    int baselineThreads_ = 0;
    bool busyMainOnStart_ = false;
    NotificationObserverSet observers_;
    std::unique_ptr<PTLViewController> controller_;
    std::vector<Rtsp_Rsp> startRsp_;
    std::vector<Rtsp_Status> stopRsp_;
    std::vector<::UIBC_Status> uibc_;
    std::mutex mutex_;
    std::vector<Rtcp_Ind> rtcpInd_;
    QByteArray ts_;
};

struct DeliveryCase {
    const char* name;
    QStringList args;
    bool busyMain = false;
};

// Test names in listings: the case name, not its bytes.
void PrintTo(const DeliveryCase& c, std::ostream* os) {
    *os << c.name;
}

class WfdDeliveryTest : public WfdSessionTest, public ::testing::WithParamInterface<DeliveryCase> {};

// The whole road: RTSP up to PLAY, every datagram received in order, the transport stream
// reassembled byte for byte as the source made it, a receiver report on the wire, TEARDOWN.
TEST_P(WfdDeliveryTest, SessionDeliversTheTransportStreamIntact) {
    QTemporaryDir dir;
    const QString tsFile = dir.filePath("sent.ts");
    WfdSourceProcess phone(QStringList{"--frames", "40", "--ts-out", tsFile} + GetParam().args);
    busyMainOnStart_ = GetParam().busyMain;
    startSession(phone);

    ASSERT_TRUE(waitUntil([&] { return !startRsp_.empty(); }, 15000));
    EXPECT_EQ(startRsp_.front().status, 0);
    EXPECT_EQ(startRsp_.front().resolution_width, 640);
    EXPECT_EQ(startRsp_.front().resolution_height, 480);
    ASSERT_FALSE(uibc_.empty());
    EXPECT_EQ(uibc_.front().uibc_enable, 1);
    EXPECT_EQ(uibc_.front().uibc_port, 5000);
    EXPECT_EQ(uibc_.front().uibc_generic_cap_list, "Keyboard, SingleTouch");

    const QString done = phone.waitForLine("stream-done", 30000);
    ASSERT_FALSE(done.isEmpty()) << phone.lines().join('\n').toStdString();
    // Both ports announced in SETUP were bound before PLAY went out.
    EXPECT_EQ(phone.waitForLine("play-ports").toStdString(), "play-ports rtp=bound rtcp=bound");
    QFile sent(tsFile);
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    const QByteArray expected = sent.readAll();
    ASSERT_GT(expected.size(), 0);
    ASSERT_TRUE(waitUntil([&] { return receivedTs().size() >= expected.size(); }, 10000))
        << receivedTs().size() << " of " << expected.size();
    EXPECT_TRUE(receivedTs() == expected);
    const int datagrams = done.section("datagrams=", 1).section(' ', 0, 0).toInt();
    EXPECT_EQ(controller_->datagramsReceived(), uint64_t(datagrams));
    EXPECT_EQ(controller_->statistics().takeSeqnumDropCount(), 0);

    // A report reaches the phone: 52 or more octets, nothing lost.
    const QString rr = phone.waitForLine("rtcp-rr", 5000);
    ASSERT_FALSE(rr.isEmpty());
    EXPECT_TRUE(rr.contains("fraction=0 lost=0")) << rr.toStdString();

    EXPECT_EQ(stopSession(), 0);
    EXPECT_FALSE(phone.waitForLine("teardown", 5000).isEmpty());
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Variants, WfdDeliveryTest,
                         ::testing::Values(DeliveryCase{"plain", {}},
                                           DeliveryCase{"split_rtsp", {"--split-rtsp"}},
                                           DeliveryCase{"glued_m4_m5", {"--glue-rtsp"}},
                                           DeliveryCase{"csrc_extension_padding",
                                                        {"--csrc", "3", "--extension", "--padding", "5"}},
                                           DeliveryCase{"busy_main_thread", {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Loss, a duplicate and a swap across a sequence wrap: the wire report carries the figures of
// RFC 3550 and the gaps make the sink ask for an IDR picture.
TEST_F(WfdSessionTest, LossDuplicateAndReorderShowInTheReportAndAskForIdr) {
    WfdSourceProcess phone({"--frames", "60", "--seq-start", "65500", "--drop", "10,11,40", "--duplicate",
                            "20", "--reorder", "30"});
    startSession(phone);
    ASSERT_TRUE(waitUntil([&] { return !startRsp_.empty(); }, 15000));
    const QString done = phone.waitForLine("stream-done", 30000);
    ASSERT_FALSE(done.isEmpty());
    const int datagrams = done.section("datagrams=", 1).section(' ', 0, 0).toInt();
    ASSERT_GT(datagrams, 100);  // the numbers wrap past 65535

    // A report made once the sink has read the last datagram: 3 lost, 1 duplicate → cumulative
    // loss 2. (A report made before can still arrive after "stream-done": the sink reads and
    // reports on threads of its own.)
    const uint32_t extendedMax = 65536u + uint32_t(65500 + datagrams - 1 - 65536);
    const QString extmax = QString("extmax=%1 ").arg(extendedMax);
    QString rr;
    const bool reported = waitUntil(
        [&] {
            const QStringList reports = phone.lines().filter("rtcp-rr");
            rr = reports.isEmpty() ? QString() : reports.last();
            return rr.contains(extmax);
        },
        15000);
    ASSERT_TRUE(reported) << rr.toStdString();
    EXPECT_TRUE(rr.contains("lost=2 " + extmax)) << rr.toStdString();
    EXPECT_FALSE(phone.waitForLine("idr-request", 5000).isEmpty());
    EXPECT_EQ(stopSession(), 0);
}

// A non-200 answer to SETUP ends the attempt at once: the client hears -1 long before its
// 60 s start time-out, and the sink closes the connection.
TEST_F(WfdSessionTest, RefusedSetupEndsTheAttemptAtOnce) {
    WfdSourceProcess phone({"--refuse-setup"});
    startSession(phone);
    ASSERT_TRUE(waitUntil([&] { return !startRsp_.empty(); }, 10000));
    EXPECT_EQ(startRsp_.front().status, -1);
    EXPECT_FALSE(phone.waitForLine("rtsp-closed", 5000).isEmpty());
    EXPECT_EQ(stopSession(), -4);
    expectNothingLeft();
}

// A phone that goes away while streaming: the session hears -1 and nothing is left.
TEST_F(WfdSessionTest, PhoneClosingTheConnectionEndsTheStream) {
    auto phone = std::make_unique<WfdSourceProcess>(QStringList{"--frames", "0"});
    startSession(*phone);
    ASSERT_TRUE(waitUntil([&] { return !startRsp_.empty(); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return controller_->decodeThreadRunning(); }, 5000));
    phone.reset();  // SIGTERM: the source closes its sockets
    ASSERT_TRUE(waitUntil([&] { return startRsp_.size() > 1; }, 10000));
    EXPECT_EQ(startRsp_.back().status, -1);
    expectNothingLeft();
}

// Stops in the states before streaming: the answer comes, nothing is left.
TEST_F(WfdSessionTest, StopBeforeStreamingLeavesNothingBehind) {
    // No session at all.
    EXPECT_EQ(stopSession(), -4);

    // Connected, the phone silent (no M1 yet): a listener that accepts and never speaks.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    startSession(ntohs(a.sin_port), 9);
    ASSERT_TRUE(waitUntil([&] { return controller_->liveThreadCount() == 1; }, 2000));
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    const int silent = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(waitUntil([&] { return controller_->openSocketCount() == 1; }, 2000));
    // Accepted: the connection is up. The TEARDOWN goes out and is never answered: the stop
    // waits up to a second for it without holding the main thread, whose timers keep running.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(stopSession(), 0);
    EXPECT_GE(waited.elapsed(), 900);
    // The main thread's timers kept running while the answer was awaited (how often depends
    // on the machine's load: more than once shows the loop was not held).
    EXPECT_GT(ticks, 1);
    char teardown[512] = {};
    EXPECT_GT(::recv(silent, teardown, sizeof teardown - 1, MSG_DONTWAIT), 0);
    EXPECT_TRUE(QByteArray(teardown).startsWith("TEARDOWN "));
    expectNothingLeft();
    ::close(silent);
    ::close(listener);

    // Nothing listens: the connect fails and the session hears -1 at once.
    startSession(ntohs(a.sin_port), 9);
    ASSERT_TRUE(waitUntil([&] { return !startRsp_.empty(); }, 5000));
    EXPECT_EQ(startRsp_.back().status, -1);
    EXPECT_EQ(stopSession(), -4);
    expectNothingLeft();
}

// The stream client as the session runs it: started with its time-out, it completes its start
// on the set-up answer with the stream's size, and its stop tears the stream down.
TEST_F(WfdSessionTest, ClientOperatorStartsAndStopsTheSession) {
    struct WifiStyleInfo : StreamConnectionInfo {
        int rtspPort = 0;
        ServiceInfo connectionInfoForPort(int port) override {
            return {"127.0.0.1", port == 7236 ? rtspPort : port};
        }
        ServiceInfo bidirectionalUdpListeningInfoForPort(int port, int) override {
            return {"127.0.0.1", port};
        }
        int widthRes() const override { return 1080; }
        int heightRes() const override { return 2340; }
    };
    WfdSourceProcess phone({"--frames", "0"});
    auto info = std::make_shared<WifiStyleInfo>();
    info->rtspPort = phone.portFromLine("rtsp-port");
    CRTSPSocket::Config config;
    config.rtpClientPort = freePortPair();
    config.rtcpServerPort = phone.portFromLine("rtcp-port");
    controller_->setRtspConfig(config);
    baselineThreads_ = threadCount();

    auto client = MTOperator::create<TLRTSPClientOperator>(info);
    client->startWithTimeout(60);
    ASSERT_TRUE(waitUntil([&] { return client->state() == MTOperator::Started; }, 15000));
    EXPECT_EQ(client->screenSize(), QSizeF(640, 480));
    ASSERT_TRUE(waitUntil([&] { return controller_->decodeThreadRunning(); }, 5000));

    client->stop();
    ASSERT_TRUE(waitUntil([&] { return !stopRsp_.empty(); }, 5000));
    EXPECT_EQ(stopRsp_.back().status, 0);
    EXPECT_FALSE(phone.waitForLine("teardown", 5000).isEmpty());
    expectNothingLeft();
}

}  // namespace
