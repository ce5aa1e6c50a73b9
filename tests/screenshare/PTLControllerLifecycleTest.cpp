// The session's life cycle with the real stream clients and input channels against the
// simulated phone: the Wi-Fi Display source (`phonesim wfd-source`, a child process) for type-1
// phones, the framed stream source and the input recorder (phonesim's library, in-process, on
// real sockets) for type-2 phones and for the UIBC and EventShare ends. The device event channel,
// the window and the main controller are recording doubles.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QUdpSocket>

#include "PTLControllerTestSupport.h"
#include "phonesim/framed/FramedStreamSource.h"
#include "phonesim/input/InputRecorder.h"
#include "stream/PTLViewController.h"
#include "stream/StreamRecords.h"
#include "stream/TLRTSPClientOperator.h"
#include "stream/framed/TLNewPTLClientOperator.h"

using namespace sstest;

namespace {

int threadCount() {
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// `phonesim wfd-source` as a child process, its event lines collected.
// A UDP port whose successor is free too (RTP and RTCP of the sink).
int freeUdpPortPair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QUdpSocket a;
        QUdpSocket b;
        if (!a.bind(QHostAddress::Any, 0))
            continue;
        const int port = a.localPort();
        if (port < 65000 && b.bind(QHostAddress::Any, quint16(port + 1)))
            return port;
    }
    return 0;
}

class WfdPhone {
public:
    explicit WfdPhone(QStringList args) {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine())
                lines_ << QString::fromUtf8(process_.readLine()).trimmed();
        });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(PHONESIM_PATH, QStringList{"wfd-source", "--port", "0", "--rtcp-port", "0"} + args);
    }
    ~WfdPhone() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    int portFromLine(const QString& prefix) {
        QString found;
        waitUntil([&] {
            for (const QString& l : lines_)
                if (l.startsWith(prefix)) {
                    found = l;
                    return true;
                }
            return false;
        });
        return found.section(' ', 1, 1).toInt();
    }
    QString transcript() const { return lines_.join(" | "); }
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& l : lines_)
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    QProcess process_;
    QStringList lines_;
};

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        record_ = std::make_shared<FakeRecord>();
        env_.createDeviceEventChannel = [this](PTLController*) {
            idcOp_ = MTOperator::create<FakeIDCOperator>();
            return PTLDeviceEventChannel{idcOp_, idc_};
        };
        env_.mainController = &mc_;
        env_.window = [this] { return &window_; };
        env_.destroyWindow = [this] { ++windowsDestroyed_; };
        window_.onClient = [this](const std::shared_ptr<PTLClientOperator>& c) {
            clients_.push_back(c);
            if (auto* framed = dynamic_cast<TLNewPTLClientOperator*>(c.get()))
                framed->setPlaysSound(false);
        };
    }
    void TearDown() override {
        session_.reset();
        clients_.clear();
    }

    void startSession(int ptlType, double timeout = 60) {
        record_->values["ptlType"] = ptlType;
        session_ = MTOperator::create<PTLController>(record_, record_, env_);
        session_->setShouldNotFail(true);
        session_->setStreamStartTimeout(timeout);
        session_->setParentOperator(&parent_);
        session_->start();
        ASSERT_TRUE(waitUntil([&] { return idcOp_ && idcOp_->state() == MTOperator::Started; }));
        ASSERT_EQ(session_->ptlStateController()->screenShareStatus(), PTLScreenShareStatusEnabling);
    }
    void phoneEnables() {
        session_->idcDidEnableScreenShareWithResultStatus(ScreenShareEnabledWfdRequestComplete,
                                                          ScreenShareEnabledStatusConnecting);
    }
    bool windowReached(int state) {
        return waitUntil([&] { return window_.state() == state; });
    }

    std::shared_ptr<FakeRecord> record_;
    std::shared_ptr<FakeIDC> idc_ = std::make_shared<FakeIDC>();
    std::shared_ptr<FakeIDCOperator> idcOp_;
    FakeWindow window_;
    FakeMainController mc_;
    PTLSessionEnvironment env_;
    RecordingParent parent_;
    int windowsDestroyed_ = 0;
    std::vector<std::shared_ptr<PTLClientOperator>> clients_;
    std::shared_ptr<PTLController> session_;
};

// Type 1: the window goes connecting then connected, one client per enable, UIBC from the
// phone's announcement; closing the window tears the stream down once; the phone asking again
// brings a fresh client; the stop leaves no child, thread or socket.
TEST_F(Lifecycle, WifiDisplayPhoneEnableDisableEnableAndStop) {
    phonesim::InputRecorder uibcEnd;
    ASSERT_TRUE(uibcEnd.start());
    WfdPhone phone({"--frames", "0", "--uibc-port", QString::number(uibcEnd.port())});
    const int rtsp = phone.portFromLine("rtsp-port");
    const int rtcp = phone.portFromLine("rtcp-port");
    ASSERT_GT(rtsp, 0);
    record_->ports[TLRTSPClientOperator::kRtspPhonePort] = rtsp;
    PTLViewController streamController;  // what the window runs: the stream threads
    CRTSPSocket::Config config;
    config.rtpClientPort = freeUdpPortPair();
    config.rtcpServerPort = rtcp;
    streamController.setRtspConfig(config);
    const int baseline = threadCount();

    startSession(1);
    EXPECT_TRUE(idc_->sent.isEmpty()) << "the device event channel coming up sends nothing";
    EXPECT_EQ(window_.calls.count("show"), 1);
    phoneEnables();
    EXPECT_EQ(session_->state(), MTOperator::Started);
    ASSERT_TRUE(windowReached(PTLWindowStateConnected));
    EXPECT_EQ(window_.states.front(), PTLWindowStateConnecting);
    EXPECT_EQ(clients_.size(), 1u);
    phoneEnables();  // a second "Enabled" while the client runs makes no second client
    EXPECT_EQ(clients_.size(), 1u);

    // The RTSP answer announced UIBC: the channel reaches the phone's input end.
    ASSERT_TRUE(waitUntil([&] { return uibcEnd.connected(); }));
    EXPECT_EQ(session_->uibcPort(), int(uibcEnd.port()));
    auto post = [](const char* name, double x, double y) {
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(name), {},
            QVariantMap{{"TLPTLMouseXRatioKey", x}, {"TLPTLMouseYRatioKey", y}});
    };
    post("TLPTLMouseDownNotification", 0.5, 0.5);
    post("TLPTLMouseUpNotification", 0.5, 0.5);
    ASSERT_TRUE(waitUntil([&] { return phonesim::InputRecorder::uibcPackets(uibcEnd.bytes()).size() >= 2; }));

    // Closing the window disables sharing: one TEARDOWN, UIBC gone, the channel stays.
    ASSERT_TRUE(waitUntil([&] { return phone.count("playing") == 1; })) << phone.transcript().toStdString();
    auto first = clients_.front();
    NotificationCenter::defaultCenter().post("ClosePTLWindow");
    EXPECT_EQ(window_.state(), PTLWindowStateSourceWorking);
    EXPECT_EQ(first->state(), MTOperator::Stopped);
    EXPECT_EQ(session_->uibcCommunicator(), nullptr);
    EXPECT_EQ(session_->streamClient(), nullptr);
    EXPECT_EQ(session_->state(), MTOperator::Started);
    EXPECT_EQ(idcOp_->state(), MTOperator::Started);
    ASSERT_TRUE(waitUntil([&] { return phone.count("teardown") == 1; }));

    // The phone is back in sink work: a request, then a fresh client on its answer.
    session_->idcDidChangePTLState(IDCPTLStateIdle);
    session_->idcDidChangePTLState(IDCPTLStateSinkWork);
    EXPECT_EQ(idc_->count("enable-request"), 1);
    phoneEnables();
    ASSERT_EQ(clients_.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return clients_.back()->state() == MTOperator::Started; }));
    EXPECT_EQ(phone.count("teardown"), 1) << "the first client was torn down exactly once";
    // The client counts as started at the set-up answer; the stop waits for PLAY, as a user would.
    ASSERT_TRUE(waitUntil([&] { return phone.count("playing") == 2; })) << phone.transcript().toStdString();

    session_->stop();
    EXPECT_EQ(session_->state(), MTOperator::Stopped);
    EXPECT_TRUE(session_->childOperators().empty());
    EXPECT_EQ(clients_.back()->state(), MTOperator::Stopped);
    EXPECT_EQ(windowsDestroyed_, 1);
    EXPECT_TRUE(mc_.calls.contains("mainState 0"));
    ASSERT_TRUE(waitUntil([&] { return streamController.liveThreadCount() == 0; }));
    EXPECT_EQ(streamController.openSocketCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return phone.count("teardown") == 2; })) << phone.transcript().toStdString();
    clients_.clear();
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= baseline; }, 5000));
    ASSERT_EQ(parent_.stops.size(), 1u);
    EXPECT_FALSE(parent_.stops.back().has_value());
}

// Type 2: the framed client connects, every "Status_Notification" brings a new EventShare channel
// that replaces (and stops) the previous one, and pointer input goes over EventShare.
TEST_F(Lifecycle, FramedPhoneEventShareChannelsAndPointer) {
    phonesim::FramedStreamSource source({}, {});
    ASSERT_TRUE(source.start());
    phonesim::InputRecorder eventShareEnd;
    ASSERT_TRUE(eventShareEnd.start());
    record_->ports[TLNewPTLClientOperator::kFramedPhonePort] = source.port();
    record_->ports[PTLController::kEventSharePhonePort] = eventShareEnd.port();

    startSession(2);
    phoneEnables();
    ASSERT_TRUE(windowReached(PTLWindowStateConnected));
    EXPECT_EQ(clients_.size(), 1u);

    // Held here so that each channel stays a distinct object to compare.
    std::vector<std::shared_ptr<MTOperator>> channels;
    for (int i = 0; i < 3; ++i) {
        auto status = std::make_shared<Rtsp_Status>();
        status->status = kRtspStatusFirstPicture;
        NotificationCenter::defaultCenter().post("Status_Notification", status);
        for (const auto& c : session_->childOperators()) {
            if (c.get() == session_->eventShareCommunicator())
                channels.push_back(c);
        }
    }
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0]->state(), MTOperator::Stopped);
    EXPECT_EQ(channels[1]->state(), MTOperator::Stopped);
    EXPECT_NE(channels[2]->state(), MTOperator::Stopped);
    int eventShareChildren = 0;
    for (const auto& c : session_->childOperators()) {
        for (const auto& ch : channels)
            eventShareChildren += c == ch ? 1 : 0;
    }
    EXPECT_EQ(eventShareChildren, 1) << "only the newest channel is among the children";

    // The pointer reaches the phone over EventShare's single-pointer messages.
    ASSERT_TRUE(waitUntil([&] { return eventShareEnd.connected(); }));
    NotificationCenter::defaultCenter().post(
        "TLPTLMouseDownNotification", {},
        QVariantMap{{"TLPTLMouseXRatioKey", 0.5}, {"TLPTLMouseYRatioKey", 0.5}});
    NotificationCenter::defaultCenter().post(
        "TLPTLMouseUpNotification", {},
        QVariantMap{{"TLPTLMouseXRatioKey", 0.5}, {"TLPTLMouseYRatioKey", 0.5}});
    ASSERT_TRUE(waitUntil(
        [&] { return phonesim::InputRecorder::eventShareFrames(eventShareEnd.bytes()).size() >= 2; }));
    for (const auto& f : phonesim::InputRecorder::eventShareFrames(eventShareEnd.bytes())) {
        EXPECT_EQ(f.object.value("MSG").toString(), "TOUCH_EVENT") << f.json.toStdString();
    }

    // Disable stops the client once through its own stop; the session goes on.
    NotificationCenter::defaultCenter().post("ClosePTLWindow");
    EXPECT_EQ(clients_.front()->state(), MTOperator::Stopped);
    EXPECT_EQ(session_->state(), MTOperator::Started);
    session_->stop();
    EXPECT_TRUE(session_->childOperators().empty());
    EXPECT_TRUE(parent_.stops.size() == 1 && !parent_.stops[0]);
}

// A stream client that never reports started stops the session with the time-out error.
TEST_F(Lifecycle, StreamStartTimeOutStopsTheSession) {
    QTcpServer silent;  // accepts the RTSP connection and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    record_->ports[TLRTSPClientOperator::kRtspPhonePort] = silent.serverPort();
    PTLViewController streamController;
    startSession(1, 1.5);
    phoneEnables();
    ASSERT_TRUE(waitUntil([&] { return !parent_.stops.empty(); }));
    ASSERT_TRUE(parent_.stops.back().has_value());
    EXPECT_EQ(parent_.stops.back()->domain, MTOperatorErrorDomain);
    EXPECT_EQ(parent_.stops.back()->code, MTOperatorErrorTimedOut);
    EXPECT_EQ(session_->state(), MTOperator::Stopped);
}

// A phone of no known type gets no client; the window stays connecting.
TEST_F(Lifecycle, UnknownTypeStartsNoClient) {
    startSession(0);
    phoneEnables();
    EXPECT_EQ(session_->state(), MTOperator::Started);
    EXPECT_EQ(clients_.size(), 0u);
    EXPECT_EQ(session_->streamClient(), nullptr);
    EXPECT_EQ(window_.state(), PTLWindowStateConnecting);
    session_->stop();
}

// A failing device event channel ends the session with its error.
TEST_F(Lifecycle, DeviceEventChannelFailureStopsTheSession) {
    startSession(1);
    idcOp_->fail(Error{"IDCErrorDomain", 7, "listener"});
    ASSERT_EQ(parent_.stops.size(), 1u);
    EXPECT_EQ(parent_.stops[0]->code, 7);
    EXPECT_EQ(session_->state(), MTOperator::Stopped);
}

}  // namespace
