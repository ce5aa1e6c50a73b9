// The main channel against the simulated phone (a phonesim process on
// 127.0.0.1): pairing with and without the pass key, refusals, wrong proofs,
// encrypted terminal information, the dispatch table, heartbeat loss, the
// phone's goodbye, the USB forwards and the clipboard limits.
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <QtEndian>

#include "MainChannelFakes.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCCommunicator.h"
#include "mainchannel/MCPhoneEventMessages.h"

namespace {

class MCCommunicatorIntegration : public MainChannelFixture {
protected:
    MCCommunicatorIntegration() {
        // Short periods; the watchdog's span (5 s) stays well above a loaded machine's delays.
        config = {.heartbeatIntervalMs = 100,
                  .watchdogTickMs = 20,
                  .watchdogLimit = 250,
                  .reconnectDelayMs = 50,
                  .didStartDelayMs = 20,
                  .listAppDelayMs = 10};
    }
};

TEST_F(MCCommunicatorIntegration, PairingThenEncryptedTerminalInformation) {
    startChannel({});
    ASSERT_TRUE(waitStarted());
    EXPECT_EQ(parent.starts, 1);
    EXPECT_EQ(mainController.authComplete, 1);

    // The three pairing requests travel plain, the terminal information encrypted.
    for (const char* step : {"SEQ1", "SEQ2", "SEQ3"}) {
        EXPECT_EQ(phone->receivedNamed(step, "RECV plain ").size(), 1) << step;
    }
    const auto seq1 = phone->receivedNamed("SEQ1").value(0).value("PARAM").toMap();
    EXPECT_EQ(seq1.value("Device"), "PC");
    EXPECT_EQ(seq1.value("Type"), "WIFI");
    EXPECT_EQ(seq1.value("MAC"), CryptoppUtil::generateHashFromMacAddress("AA:BB:CC:DD:EE:FF"));
    const auto info = phone->receivedNamed("TerminalInfo", "RECV encrypted ");
    ASSERT_EQ(info.size(), 1);
    const QVariantMap param = info[0].value("PARAM").toMap();
    EXPECT_EQ(param.value("SinkType"), "MAC");
    EXPECT_EQ(param.value("KmsVer"), "KMS_3.0");
    EXPECT_EQ(param.value("CallForwardVersion").toInt(), 40);
    EXPECT_EQ(param.value("PcVer"), "1.2.3");
    EXPECT_EQ(param.value("SinkOSVersion"), "12.7");
    EXPECT_EQ(param.value("SinkName"), "test-mac");
    EXPECT_EQ(param.value("SinkAutoStartStatus"), true);
    EXPECT_EQ(param.value("ConnectedSourceIP"), "127.0.0.1");
    EXPECT_EQ(defaults.values.value("VynUIRatio").toInt(), 80);

    // The phone's answer reached the record and the delegate.
    EXPECT_EQ(record->values.value("serialNumber"), "SIM0000001");
    EXPECT_EQ(record->values.value("ptlType").toInt(), 1);
    EXPECT_EQ(delegate.connecting, 1);
    EXPECT_TRUE(channel->isSupportAudioPathChange());  // platform "10" is above "7.0"
    EXPECT_EQ(phoneEvents.callVersions, QStringList{"40"});
    // Wi-Fi: no forwards are asked for.
    EXPECT_TRUE(record->forwards().isEmpty());

    // Heartbeats go out plain from the start, the app-list request encrypted.
    ASSERT_TRUE(waitFor([&] { return phone->receivedNamed("CheckConnect", "RECV plain ").size() >= 2; }));
    ASSERT_TRUE(waitFor([&] {
        return !phone->receivedNamed("DEVICE_NOTIFICATION_REQUEST_EVENT", "RECV encrypted ").isEmpty();
    }));
    // Every frame the desktop sent was readable by the phone.
    EXPECT_TRUE(phone->waitForLine("UNREADABLE", 0).isEmpty());
}

// Three of the user's settings reach the phone in the terminal information after pairing, as
// the phone reads them off the wire: each as saved, and an absent one as on (saved as on too).
struct TerminalSettingsCase {
    const char* name;
    QVariant commandAsControl, receiveNotifications, startAtLogin;
    bool sentCommandAsControl, sentReceiveNotifications, sentStartAtLogin;
};

class TerminalInformationSettings : public MCCommunicatorIntegration,
                                    public ::testing::WithParamInterface<TerminalSettingsCase> {};

TEST_P(TerminalInformationSettings, ReachThePhoneAsSavedAndAbsentOnesAsOn) {
    const TerminalSettingsCase& c = GetParam();
    const std::pair<const char*, const QVariant*> saved[] = {
        {"ENABLE_COMMAND_AS_CONTROL", &c.commandAsControl},
        {"IS_RECEIVED_NOTIFICATION", &c.receiveNotifications},
        {"StartAtLogIn", &c.startAtLogin}};
    for (const auto& [key, value] : saved) {
        if (value->isValid()) {
            defaults.values.insert(key, *value);
        }
    }
    startChannel({});
    ASSERT_TRUE(waitStarted());
    const auto info = phone->receivedNamed("TerminalInfo", "RECV encrypted ");
    ASSERT_EQ(info.size(), 1);
    const QVariantMap param = info[0].value("PARAM").toMap();
    EXPECT_EQ(param.value("SinkCmdAsCtrlStatus"), c.sentCommandAsControl);
    EXPECT_EQ(param.value("SinkNotificationStatus"), c.sentReceiveNotifications);
    EXPECT_EQ(param.value("SinkAutoStartStatus"), c.sentStartAtLogin);
    for (const auto& [key, value] : saved) {
        SCOPED_TRACE(key);
        EXPECT_EQ(defaults.values.value(key).toBool(), value->isValid() ? value->toBool() : true);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TerminalInformationSettings,
    ::testing::Values(TerminalSettingsCase{"absent", {}, {}, {}, true, true, true},
                      TerminalSettingsCase{"all off", false, false, false, false, false, false},
                      TerminalSettingsCase{"command off", false, true, {}, false, true, true},
                      TerminalSettingsCase{"notifications off", {}, false, true, true, false, true},
                      TerminalSettingsCase{"login off", true, {}, false, true, true, false}),
    [](const ::testing::TestParamInfo<TerminalSettingsCase>& i) {
        QString n = QString::fromLatin1(i.param.name);
        n.replace(' ', '_');
        return n.toStdString();
    });

// Whether the user is asked to confirm the pass key: over USB as the phone's answer to the first
// step says; over Wi-Fi always, since whoever answers there need not be the user's phone. A row
// that asks completes only after the user's OK.
TEST_F(MCCommunicatorIntegration, PassKeyAskedOverWifiAlwaysAndOverUsbWhenThePhoneSays) {
    struct Case {
        LoomWireConnectionType type;
        bool phoneShows;
        bool asks;
    };
    confirmPassKey = false;
    for (const Case& c :
         {Case{LoomWireConnectionTypeUSB, true, true}, Case{LoomWireConnectionTypeUSB, false, false},
          Case{LoomWireConnectionTypeWifi, true, true}, Case{LoomWireConnectionTypeWifi, false, true}}) {
        SCOPED_TRACE(std::string(c.type == LoomWireConnectionTypeUSB ? "USB" : "Wi-Fi") +
                     (c.phoneShows ? ", phone shows" : ", phone does not show"));
        parent.starts = 0;
        mainWindow = FakeMainWindow();
        startChannel(c.phoneShows ? QStringList{"--show"} : QStringList{}, c.type);
        if (!c.asks) {
            ASSERT_TRUE(waitStarted());
            EXPECT_TRUE(mainWindow.passKeys.isEmpty());
        } else {
            ASSERT_TRUE(waitFor([&] { return !mainWindow.passKeys.isEmpty(); }));
            // The phone's confirmation alone does not complete pairing: a request sent after it was
            // read reaches the phone, and no terminal information went before it.
            ASSERT_TRUE(waitFor([&] { return channel->isUserConfirmOnMobile(); }));
            channel->enableKMS();
            ASSERT_TRUE(waitFor([&] { return !phone->receivedNamed("ChangeKMSState").isEmpty(); }));
            EXPECT_TRUE(phone->receivedNamed("TerminalInfo").isEmpty());
            EXPECT_FALSE(channel->isAuthenticationComplete());
            channel->popUpDidClosedWithSenderTag(1);
            ASSERT_TRUE(waitStarted());
            EXPECT_EQ(mainWindow.passKeys.size(), 1);
        }
        EXPECT_EQ(phone->receivedNamed("TerminalInfo", "RECV encrypted ").size(), 1);
        channel.reset();
        phone.reset();
    }
}

TEST_F(MCCommunicatorIntegration, PassKeyConfirmedOrRefusedOnTheMac) {
    confirmPassKey = false;
    struct Case {
        const char* name;
        int tag;
        bool starts;
    };
    for (const Case& c : {Case{"OK", 1, true}, Case{"Cancel", 2, false}}) {
        SCOPED_TRACE(c.name);
        parent.starts = 0;
        parent.stops.clear();
        mainWindow = FakeMainWindow();
        mainController = FakeMainController();
        session = FakeSession();
        startChannel({"--show"});
        ASSERT_TRUE(waitFor([&] { return !mainWindow.passKeys.isEmpty(); }));
        const QString phoneKey = phone->waitForLine("PASSKEY ").mid(8);
        EXPECT_EQ(mainWindow.passKeys.first(), phoneKey);
        EXPECT_EQ(mainWindow.deviceName, "Simulated Phone");
        // Nothing moves on until the user answers: once the phone's confirmation was read, a
        // request sent now is the sentinel; a terminal-information request sent before it would
        // have reached the phone first.
        ASSERT_TRUE(waitFor([&] { return channel->isUserConfirmOnMobile(); }));
        channel->enableKMS();
        ASSERT_TRUE(waitFor([&] { return !phone->receivedNamed("ChangeKMSState").isEmpty(); }));
        EXPECT_TRUE(phone->receivedNamed("TerminalInfo").isEmpty());
        // The phone has answered the third step but the user has not confirmed: not paired yet.
        EXPECT_TRUE(phone->waitForLine("PAIRED", 0).isEmpty());
        channel->popUpDidClosedWithSenderTag(c.tag);
        if (c.starts) {
            ASSERT_TRUE(waitStarted());
            EXPECT_EQ(phone->receivedNamed("TerminalInfo", "RECV encrypted ").size(), 1);
            EXPECT_FALSE(phone->waitForLine("PAIRED").isEmpty());
        } else {
            ASSERT_TRUE(waitStopped());
            EXPECT_EQ(mainController.ignoredDeviceAdds, 1);
            ASSERT_EQ(parent.stops.size(), 1);
            ASSERT_TRUE(parent.stops[0].has_value());
            EXPECT_EQ(parent.stops[0]->domain, MCWillDisconnectErrorDomain);
            EXPECT_EQ(session.statuses, QList<int>{3});
            EXPECT_TRUE(phone->receivedNamed("TerminalInfo").isEmpty());
            EXPECT_TRUE(phone->waitForLine("PAIRED", 0).isEmpty());
        }
        channel.reset();
        phone.reset();
    }
}

TEST_F(MCCommunicatorIntegration, PhoneRefusesPairing) {
    startChannel({"--refuse"});
    ASSERT_TRUE(waitStopped());
    ASSERT_EQ(parent.stops.size(), 1);
    EXPECT_EQ(parent.stops[0]->domain, MCWillDisconnectErrorDomain);
    EXPECT_EQ(parent.stops[0]->code, 0);
    EXPECT_EQ(mainController.ignoredDeviceAdds, 0);
    EXPECT_FALSE(channel->isAuthenticationComplete());
}

TEST_F(MCCommunicatorIntegration, WrongProofStartsAgainWithSeq1) {
    startChannel({"--wrong-proofs", "1"});
    ASSERT_TRUE(waitStarted());
    EXPECT_EQ(phone->receivedNamed("SEQ1").size(), 2);
    const auto seq2 = phone->receivedNamed("SEQ2");
    ASSERT_EQ(seq2.size(), 2);
    // A new key pair for the second round.
    EXPECT_NE(seq2[0].value("PARAM").toMap().value("PubKey"), seq2[1].value("PARAM").toMap().value("PubKey"));
    EXPECT_EQ(phone->receivedNamed("SEQ3").size(), 1);
}

TEST_F(MCCommunicatorIntegration, DispatchReachesTheRightService) {
    startChannel({});
    ASSERT_TRUE(waitStarted());
    QVariantMap posted;
    QObject::connect(channel.get(), &MCCommunicator::notificationPosted,
                     [&](const QString& name, const QVariantMap& info) { posted.insert(name, info); });
    auto json = [](const char* text) { return QJsonDocument::fromJson(text).object().toVariantMap(); };
    struct Case {
        const char* name;
        const char* event;
        std::function<bool()> arrived;
    };
    const std::vector<Case> cases = {
        {"battery", R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":42}})",
         [&] { return channel->batteryPercent() == 42; }},
        {"clipboard text",
         R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"TXT","ClipboardData":"hi"}})",
         [&] { return transfer.texts == QStringList{"hi"}; }},
        {"clipboard html",
         R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"HTML","ClipboardData":"<b>x</b>"}})",
         [&] { return transfer.htmls == QStringList{"<b>x</b>"}; }},
        {"display change",
         R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{"Orientation":"V",
            "Resolution":{"Width":1920,"Height":1080}}}})",
         [&] {
             return delegate.orientations == QList<bool>{true} && session.vertical == QList<bool>{false};
         }},
        {"notification",
         R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_EVENT","PARAM":{"NotiInfo":"n1","NotiInitial":1}})",
         [&] {
             return !delegate.notifications.isEmpty() &&
                    delegate.notifications.last().value("DETAIL_MESSAGE") == "n1" &&
                    delegate.notifications.last().contains("NOTI_INITIAL") &&
                    !delegate.notifications.last().contains("ONE_SELF");
         }},
        {"call state", R"({"TYPE":"REQ","MSG":"CallState","PARAM":{"State":"Ringing","JSONObject":{}}})",
         [&] { return delegate.callStates == QStringList{"Ringing"}; }},
        {"music", R"({"TYPE":"NOTI","MSG":"MusicMsgFromSrc","PARAM":{"MusicSubMsg":"MusicPlaybackState",
            "MusicParamInfo":1}})",
         [&] { return delegate.musicSubMessages == QStringList{"MusicPlaybackState"}; }},
        {"hotspot status", R"({"TYPE":"NOTI","MSG":"STATUS_INSTANCEHOTSPOT_INFO","PARAM":{"HOTSPOT_STATUS":1,
            "SIM_STATUS":1}})",
         [&] { return mainController.hotspotStatuses == QList<bool>{true}; }},
        {"drag and drop id", R"({"TYPE":"NOTI","MSG":"DRAGDROP","PARAM":{"DragDropID":77}})",
         [&] { return posted.value("GetKMSDragDropIDFromMain").toMap().value("DragDropID").toInt() == 77; }},
        {"video removed", R"({"TYPE":"NOTI","MSG":"VideoNotiRemove"})",
         [&] {
             return !delegate.notifications.isEmpty() &&
                    delegate.notifications.last().value("DETAIL_MESSAGE") ==
                        "99/&%android.loomwire.noti.VIDEO";
         }},
        {"phone says goodbye", R"({"TYPE":"NOTI","MSG":"FinishApp"})",
         [&] { return mainController.gracefulStops == QList<double>{1.0}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        phone->send(json(c.event));
        EXPECT_TRUE(waitFor(c.arrived));
    }

    // The phone's named events (as typed by hand) take the same way.
    phone->command("event battery 61");
    EXPECT_TRUE(waitFor([&] { return channel->batteryPercent() == 61; }));
    phone->command("event notification hello from the phone");
    EXPECT_TRUE(waitFor(
        [&] { return delegate.notifications.last().value("DETAIL_MESSAGE") == "hello from the phone"; }));

    // Mode requests and their answers.
    channel->enablePTL();
    channel->enableKMS();
    EXPECT_TRUE(waitFor([&] { return delegate.ptlEnabled == 1 && delegate.kmsEnabled == 1; }));
    const auto ptl = phone->receivedNamed("ChangePTLState", "RECV encrypted ");
    ASSERT_EQ(ptl.size(), 1);
    EXPECT_EQ(ptl[0].value("PARAM").toMap().value("WfdResolutionWidth").toInt(), 540);  // Wi-Fi, no slider

    // After pairing, a plain message other than the heartbeat is refused.
    phone->send(json(R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":7}})"), true);
    phone->send(json(R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":8}})"));
    ASSERT_TRUE(waitFor([&] { return channel->batteryPercent() == 8; }));
    EXPECT_EQ(channel->state(), MTOperator::Started);
}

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

TEST_F(MCCommunicatorIntegration, UsbConnectionAsksForTheOtherForwards) {
    startChannel({}, LoomWireConnectionTypeUSB);
    ASSERT_TRUE(waitStarted());
    // The other forwards are opened in the background, after the start.
    EXPECT_TRUE(waitFor([&] { return record->forwards().size() >= 11; }));
    EXPECT_EQ(record->forwards(), (QStringList{"listen 38001", "tcp 7246", "tcp 7236", "tcp 6007",
                                               "udp 19000/18000", "udp 19001/18001", "tcp 30830", "tcp 30831",
                                               "udp 13700/13600", "listen 13601", "tcp 13701"}));
    EXPECT_EQ(phone->receivedNamed("SEQ1").value(0).value("PARAM").toMap().value("Type"), "USB");
    EXPECT_EQ(defaults.values.value("CurrentDeviceLocationID").toUInt(), 0x14200000u);
}

TEST_F(MCCommunicatorIntegration, ClipboardLimitsAtTheBoundaries) {
    startChannel({});
    ASSERT_TRUE(waitStarted());
    const QString eAcute = QString::fromUtf8("\xC3\xA9");  // two bytes in UTF-8
    struct Case {
        const char* name;
        QString text;
        const char* result;
        qsizetype sentBytes;
    };
    const std::vector<Case> cases = {
        {"exactly the soft limit", QString(kMCClipboardSoftLimit, 'a'), "None", kMCClipboardSoftLimit},
        {"one byte over, cut at a character boundary", QString(kMCClipboardSoftLimit - 1, 'a') + eAcute,
         "OverLimit", kMCClipboardSoftLimit - 1},
        {"exactly the hard limit", QString(kMCClipboardHardLimit, 'b'), "OverLimit", kMCClipboardSoftLimit},
        {"one byte over the hard limit", QString(kMCClipboardHardLimit + 1, 'c'), "ExceedSize", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = phone->receivedNamed("Clipboard").size();
        channel->shouldSendClipboardWithText(c.text);
        ASSERT_TRUE(
            waitFor([&] { return phone->receivedNamed("Clipboard", "RECV encrypted ").size() > before; }));
        const QVariantMap param = phone->receivedNamed("Clipboard").last().value("PARAM").toMap();
        EXPECT_EQ(param.value("ClipboardResult"), c.result);
        EXPECT_EQ(param.value("ClipboardType"), "TXT");
        EXPECT_EQ(param.value("ClipboardData").toString().toUtf8().size(), c.sentBytes);
    }
    // A 1 MiB text from the phone fits in one frame below the size bound.
    QVariantMap big{
        {"TYPE", "NOTI"},
        {"MSG", "Clipboard"},
        {"PARAM", QVariantMap{{"ClipboardType", "TXT"}, {"ClipboardData", QString(1048576, 'q')}}}};
    phone->send(big);
    ASSERT_TRUE(waitFor([&] { return !transfer.texts.isEmpty(); }));
    EXPECT_EQ(transfer.texts.last().size(), 1048576);
}

TEST_F(MCCommunicatorIntegration, FrameAboveTheBoundClosesTheChannel) {
    startChannel({});
    ASSERT_TRUE(waitStarted());
    // A header announcing one byte more than the bound; no payload needs to follow.
    QByteArray header(8, '\0');
    qToBigEndian<quint32>(kMCMaxFrameLength + 1, reinterpret_cast<uchar*>(header.data()));
    phone->command("raw " + header.toHex());
    ASSERT_TRUE(waitStopped());
    ASSERT_EQ(parent.stops.size(), 1);
    EXPECT_EQ(parent.stops[0]->domain, MCCommunicatorErrorDomain);
    EXPECT_EQ(parent.stops[0]->code, MCCommunicatorErrorFrameTooLarge);
}

}  // namespace

namespace {

// A phone port played in-process: accepts connections, counts them, keeps the
// frames it reads, and closes each connection at once when asked to.
class ScriptedPort : public QObject {
public:
    explicit ScriptedPort(bool closeAtOnce) : closeAtOnce_(closeAtOnce) {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            ++connections;
            if (closeAtOnce_) {
                s->close();
                s->deleteLater();
                return;
            }
            peer = s;
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                reader.append(s->readAll());
                while (auto f = reader.next()) {
                    frames << *f;
                }
            });
        });
    }
    // Writes one frame to the channel on the last connection.
    void send(const QByteArray& payload) {
        ASSERT_TRUE(peer);
        peer->write(MCFrameCodec::frame(++sid, payload));
    }
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    quint32 sid = 0;
    int connections = 0;
    MCFrameReader reader;
    QList<MCFrame> frames;

private:
    bool closeAtOnce_;
};

class MCCommunicatorScripted : public ::testing::Test {
protected:
    void SetUp() override { ensureTestApp(); }
    std::shared_ptr<MCCommunicator> make(int port, MCCommunicatorConfig config = {}) {
        record = std::make_shared<FakeRecord>();
        record->phonePort = port;
        MCServices services;
        services.session = &session;
        services.systemInfo = &systemInfo;
        config.reconnectDelayMs = 30;
        auto channel = MTOperator::create<MCCommunicator>(record, services, config, &crypto);
        channel->setParentOperator(&parent);
        return channel;
    }
    FakeSession session;
    FakeSystemInfo systemInfo;
    RecordingParent parent;
    CryptoppUtil crypto;
    std::shared_ptr<FakeRecord> record;
};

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

TEST_F(MCCommunicatorScripted, SequenceIdsStartAtOneAndDroppedMessagesUseNone) {
    ScriptedPort port(false);
    auto channel = make(port.server.serverPort());
    channel->start();
    channel->enableKMS();  // not connected yet: dropped, no sid taken
    ASSERT_TRUE(waitFor([&] { return !port.frames.isEmpty(); }));
    EXPECT_EQ(port.frames[0].sid, 1u);
    EXPECT_TRUE(port.frames[0].payload.contains("\"SEQ1\""));
    channel->enableKMS();
    ASSERT_TRUE(waitFor([&] { return port.frames.size() == 2; }));
    EXPECT_EQ(port.frames[1].sid, 2u);
    EXPECT_EQ(channel->sequenceNumber(), 3u);
    channel->stop();
}

// Until pairing completes only the pairing answers are handled; every other
// message is dropped. Each row sends one message, then a sentinel whose effect
// proves the message before it was read: before pairing a SEQ1 answer (the
// channel answers with SEQ2), after pairing a battery level.
TEST_F(MCCommunicatorScripted, PairingGateDecidesWhatAPeerReaches) {
    struct Case {
        const char* name;
        const char* json;
        bool paired;
        bool handled;
    };
    const std::vector<Case> cases = {
        {"clipboard",
         R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"TXT","ClipboardData":"x"}})", false,
         false},
        {"clipboard",
         R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"TXT","ClipboardData":"x"}})", true,
         true},
        {"notification",
         R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_CHANGED_EVENT","PARAM":{"NotiInfo":"n"}})", false,
         false},
        {"notification",
         R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_CHANGED_EVENT","PARAM":{"NotiInfo":"n"}})", true, true},
        {"finish app", R"({"TYPE":"NOTI","MSG":"FinishApp"})", false, false},
        {"finish app", R"({"TYPE":"NOTI","MSG":"FinishApp"})", true, true},
        {"battery", R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":42}})", false, false},
        {"pairing answer", R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"HPubKey":"h","UID":"u"}})", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.paired ? " paired" : " unpaired"));
        ScriptedPort port(false);
        FakeDelegate delegate;
        FakeMainController mainController;
        FakeTransfer transfer;
        record = std::make_shared<FakeRecord>();
        record->phonePort = port.server.serverPort();
        MCServices services;
        services.delegate = &delegate;
        services.mainController = &mainController;
        services.transfer = &transfer;
        services.systemInfo = &systemInfo;
        crypto.setSessionKeyForTesting(QByteArray(32, 'k'));
        auto channel = MTOperator::create<MCCommunicator>(record, services, MCCommunicatorConfig{}, &crypto);
        channel->start();
        ASSERT_TRUE(waitFor([&] { return port.frames.size() == 1; }));  // SEQ1
        channel->setIsAuthenticationComplete(c.paired);
        const auto encoded = [&](const QByteArray& json) {
            return c.paired ? crypto.AESEncrypitWithData(json).value_or(QByteArray()) : json;
        };
        port.send(encoded(c.json));
        if (c.paired) {
            port.send(encoded(R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":77}})"));
            ASSERT_TRUE(waitFor([&] { return channel->batteryPercent() == 77; }));
        } else {
            // Answers are read in order: the sentinel's SEQ2 is the last one.
            const bool answers = QByteArray(c.json).contains("\"AUTH\"");
            port.send(R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"HPubKey":"h","UID":"u"}})");
            ASSERT_TRUE(waitFor([&] { return port.frames.size() == (answers ? 3 : 2); }));
        }
        const bool reached = !transfer.texts.isEmpty() || !delegate.notifications.isEmpty() ||
                             !mainController.gracefulStops.isEmpty() || channel->batteryPercent() == 42 ||
                             port.frames.size() == 3;
        EXPECT_EQ(reached, c.handled);
        channel->stop();
    }
}

// The app list and icon addresses the phone names: only its own server is asked, over USB
// through the forward of the named port, and with the read bounded. Each row sends one app-list
// event, then a battery level whose arrival proves the event before it was handled.
TEST_F(MCCommunicatorScripted, AppListAddressesOnlyReachThePhonesServer) {
    struct Case {
        LoomWireConnectionType type;
        const char* address;
        const char* fetched;  // empty: refused
    };
    const std::vector<Case> cases = {
        {LoomWireConnectionTypeWifi, "http://ipaddr:8080/list", "http://192.168.1.5:8080/list"},
        {LoomWireConnectionTypeWifi, "http://192.168.1.5/list", "http://192.168.1.5/list"},
        {LoomWireConnectionTypeUSB, "http://ipaddr:8080/list", "http://127.0.0.1:18080/list"},
        // A local port named over USB is the phone's port behind its forward, never this computer's.
        {LoomWireConnectionTypeUSB, "http://127.0.0.1:50912/list", "http://127.0.0.1:60912/list"},
        {LoomWireConnectionTypeWifi, "http://127.0.0.1:50912/list", ""},
        {LoomWireConnectionTypeWifi, "http://evil.example/list", ""},
        {LoomWireConnectionTypeUSB, "http://evil.example/list", ""},
        {LoomWireConnectionTypeWifi, "file:///etc/passwd", ""},
        {LoomWireConnectionTypeWifi, "file://ipaddr/etc/passwd", ""},
        {LoomWireConnectionTypeWifi, "ftp://ipaddr/list", ""},
        {LoomWireConnectionTypeWifi, "http://user@ipaddr/list", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type == LoomWireConnectionTypeUSB ? "USB " : "Wi-Fi ") + c.address);
        ScriptedPort port(false);
        FakeFetcher fetcher;
        record = std::make_shared<FakeRecord>();
        record->type = c.type;
        record->values["peerIpAddress"] = "192.168.1.5";
        record->forwardOffset = 10000;
        record->phonePort = port.server.serverPort();
        MCServices services;
        services.systemInfo = &systemInfo;
        services.fetcher = &fetcher;
        crypto.setSessionKeyForTesting(QByteArray(32, 'k'));
        auto channel = MTOperator::create<MCCommunicator>(record, services, MCCommunicatorConfig{}, &crypto);
        channel->start();
        ASSERT_TRUE(waitFor([&] { return port.frames.size() == 1; }));  // SEQ1
        channel->setIsAuthenticationComplete(true);
        const QVariantMap event{
            {"TYPE", "NOTI"},
            {"MSG", "DEVICE_NOTIFICATION_LAUNCHAPP_LIST_EVENT"},
            {"PARAM", QVariantMap{{"NotiInfo", QString("12/&%") + c.address + "/&%" + c.address}}}};
        for (const QByteArray& json :
             {QJsonDocument(QJsonObject::fromVariantMap(event)).toJson(QJsonDocument::Compact),
              QByteArray(R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":77}})")}) {
            port.send(crypto.AESEncrypitWithData(json).value_or(QByteArray()));
        }
        ASSERT_TRUE(waitFor([&] { return channel->batteryPercent() == 77; }));
        const QString fetched = QString::fromLatin1(c.fetched);
        EXPECT_EQ(fetcher.urls, fetched.isEmpty() ? QStringList{} : QStringList{fetched});
        if (!fetched.isEmpty()) {
            EXPECT_EQ(fetcher.bounds, QList<qint64>{MCCommunicatorConfig{}.appListMaxBytes});
        }
        channel->stop();
    }
}

// Over USB the record waits for the daemon while it opens the forward of the port an app-list
// address names: it is asked for on a worker while the event loop turns (the channel goes on
// reading the phone's messages), and the list is fetched through the forward once it opens.
TEST_F(MCCommunicatorScripted, AppListForwardIsAskedForWhileTheEventLoopTurns) {
    ScriptedPort port(false);
    FakeFetcher fetcher;
    record = std::make_shared<FakeRecord>();
    record->type = LoomWireConnectionTypeUSB;
    record->values["peerIpAddress"] = "192.168.1.5";
    record->forwardOffset = 10000;
    record->phonePort = port.server.serverPort();
    record->waits = true;
    record->gated = {8080};
    record->gate.setOpen(false);
    MCServices services;
    services.systemInfo = &systemInfo;
    services.fetcher = &fetcher;
    crypto.setSessionKeyForTesting(QByteArray(32, 'k'));
    auto channel = MTOperator::create<MCCommunicator>(record, services, MCCommunicatorConfig{}, &crypto);
    channel->start();
    ASSERT_TRUE(waitFor([&] { return port.frames.size() == 1; }));  // SEQ1
    channel->setIsAuthenticationComplete(true);
    const QVariantMap event{
        {"TYPE", "NOTI"},
        {"MSG", "DEVICE_NOTIFICATION_LAUNCHAPP_LIST_EVENT"},
        {"PARAM", QVariantMap{{"NotiInfo", "12/&%http://ipaddr:8080/list/&%http://ipaddr:8080/icons"}}}};
    for (const QByteArray& json :
         {QJsonDocument(QJsonObject::fromVariantMap(event)).toJson(QJsonDocument::Compact),
          QByteArray(R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":77}})")}) {
        port.send(crypto.AESEncrypitWithData(json).value_or(QByteArray()));
    }
    EXPECT_TRUE(record->gate.heldWhileTheLoopTurns());
    EXPECT_TRUE(waitFor([&] { return channel->batteryPercent() == 77; }));
    EXPECT_TRUE(fetcher.urls.isEmpty());
    record->gate.setOpen(true);
    EXPECT_TRUE(waitFor([&] { return !fetcher.urls.isEmpty(); }));
    EXPECT_EQ(fetcher.urls, QStringList{"http://127.0.0.1:18080/list"});
    channel->stop();
}

TEST_F(MCCommunicatorScripted, PairingIsBoundedInTime) {
    ScriptedPort port(false);  // accepts, never answers
    MCCommunicatorConfig config;
    config.pairingTimeoutMs = 150;
    auto channel = make(port.server.serverPort(), config);
    channel->start();
    ASSERT_TRUE(waitFor([&] { return channel->state() == MTOperator::Stopped; }));
    ASSERT_EQ(parent.stops.size(), 1);
    EXPECT_EQ(parent.stops[0]->domain, MCCommunicatorErrorDomain);
    EXPECT_EQ(parent.stops[0]->code, MCCommunicatorErrorPairingTimedOut);
}

TEST_F(MCCommunicatorIntegration, SecretsNeverReachTheLog) {
    confirmPassKey = false;
    startChannel({"--show"});
    ASSERT_TRUE(waitFor([&] { return !mainWindow.passKeys.isEmpty(); }));
    const QString passKey = mainWindow.passKeys.first();
    channel->popUpDidClosedWithSenderTag(1);
    ASSERT_TRUE(waitStarted());
    channel->postQuickInputMessage("SECRET-TYPED-TEXT");
    channel->shouldSendClipboardWithText("SECRET-CLIPBOARD-TEXT");
    phone->send(QJsonDocument::fromJson(R"({"TYPE":"RESP","MSG":"ENABLE_INSTANCEHOTSPOT","RESULT":true,
        "PARAM":{"HOTSPOT_SSID":"net","HOTSPOT_PW":"SECRET-WIFI-PASSWORD","HOTSPOT_MAC_ADDR":"m"}})")
                    .object()
                    .toVariantMap());
    phone->send(QJsonDocument::fromJson(R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"TXT",
        "ClipboardData":"SECRET-PHONE-CLIPBOARD"}})")
                    .object()
                    .toVariantMap());
    ASSERT_TRUE(waitFor([&] { return transfer.texts.contains("SECRET-PHONE-CLIPBOARD"); }));
    ASSERT_TRUE(waitFor([&] { return !phone->receivedNamed("QuickInput").isEmpty(); }));

    QFile file(VynDeskLogger::logFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains("MainChannel READ"));  // the log is the one the channel wrote
    for (const char* secret :
         {"SECRET-TYPED-TEXT", "SECRET-CLIPBOARD-TEXT", "SECRET-WIFI-PASSWORD", "SECRET-PHONE-CLIPBOARD"}) {
        EXPECT_FALSE(log.contains(secret)) << secret;
    }
    EXPECT_FALSE(log.contains(QRegularExpression("(?<!\\d)" + passKey + "(?!\\d)"))) << qPrintable(passKey);
}

}  // namespace

namespace {

TEST_F(MCCommunicatorScripted, ScreenSharingResolutionByConnectionAndSetting) {
    struct Case {
        LoomWireConnectionType type;
        QVariant slider;
        int width;  // 0: no resolution, the request cannot be written and is dropped
        int height;
    };
    const std::vector<Case> cases = {
        {LoomWireConnectionTypeUSB, 3, 1920, 1080},  {LoomWireConnectionTypeWifi, QVariant(), 540, 960},
        {LoomWireConnectionTypeWifi, 1, 540, 960},   {LoomWireConnectionTypeWifi, 2, 768, 1024},
        {LoomWireConnectionTypeWifi, 3, 1080, 1920}, {LoomWireConnectionTypeWifi, 4, 0, 0},
        {LoomWireConnectionTypeNone, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("type %1 slider %2").arg(c.type).arg(c.slider.toString()).toStdString());
        ScriptedPort port(false);
        FakeDefaults defaults;
        if (c.slider.isValid()) {
            defaults.values.insert("PositionSlider", c.slider);
        }
        record = std::make_shared<FakeRecord>();
        record->type = c.type;
        record->phonePort = port.server.serverPort();
        MCServices services;
        services.systemInfo = &systemInfo;
        services.userDefaults = &defaults;
        auto channel = MTOperator::create<MCCommunicator>(record, services, MCCommunicatorConfig{}, &crypto);
        channel->start();
        ASSERT_TRUE(waitFor([&] { return port.frames.size() == 1; }));  // SEQ1
        channel->enablePTL();
        channel->enableKMS();  // a marker that follows
        ASSERT_TRUE(waitFor([&] { return port.frames.last().payload.contains("ChangeKMSState"); }));
        const bool sent = port.frames.size() == 3;
        EXPECT_EQ(sent, c.width > 0);
        if (sent) {
            const QVariantMap param = QJsonDocument::fromJson(port.frames[1].payload)
                                          .object()
                                          .toVariantMap()
                                          .value("PARAM")
                                          .toMap();
            EXPECT_EQ(param.value("WfdResolutionWidth").toInt(), c.width);
            EXPECT_EQ(param.value("WfdResolutionHeight").toInt(), c.height);
            EXPECT_EQ(param.value("PTL_STATE").toInt(), MCPTLStateConnect);
        }
        channel->stop();
    }
}

TEST(MCCommunicatorHelpers, VersionsCompareAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const std::vector<Case> cases = {
        {"10", "7.0", 1},      {"7.0", "7.0", 0},          {"7", "7.0", 0},
        {"6.9.9", "7.0", -1},  {"3.2.0.10", "3.2.0.8", 1}, {"3.2.0.8", "3.2.0.8", 0},
        {"3.3", "3.2.0.8", 1}, {"3.2", "3.2.0.8", -1},     {"", "7.0", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCCommunicator::compareVersions(c.a, c.b), c.sign) << c.a << " vs " << c.b;
    }
    for (const auto& [version, supported] : std::vector<std::pair<const char*, bool>>{
             {"1.2.00.2", true}, {"1.2.1.0", true}, {"1.2.0.1", false}, {"1.2", false}, {"2.0.0.0", true}}) {
        EXPECT_EQ(MCCommunicator::isNewDnDSupported(version), supported) << version;
    }
    EXPECT_EQ(MCCommunicator::sinkOSVersionFrom("Version 12.7 (Build 21)"), "12.7");
    EXPECT_EQ(MCCommunicator::sinkOSVersionFrom("Linux 6.1 x86"), "Linux 6.1 x86");
}

TEST(MCCommunicatorHelpers, MediaShareAddressAndPosition) {
    const auto share =
        MCCommunicator::parseMediaShare("video:http://ipaddr:8080/v.mp4?a=1&b=2&c=3&pos=65432");
    ASSERT_TRUE(share);
    EXPECT_EQ(share->first, "http://ipaddr:8080/v.mp4");
    EXPECT_DOUBLE_EQ(share->second, 65.432);
    for (const char* bad :
         {"no address", "http://x/v.mp4", "http://x/v?a=1&b=2&c=3&p=12", "http://x/v?a=1&b=2"}) {
        EXPECT_FALSE(MCCommunicator::parseMediaShare(bad)) << bad;
    }
}

TEST(MCCommunicatorHelpers, AppListTextAndIconCutting) {
    ensureTestApp();
    auto channel = MTOperator::create<MCCommunicator>(std::make_shared<FakeRecord>(), MCServices{});
    channel->processInfoData("12/&%Maps/&%com.maps/&%Main/&%10\n");
    ASSERT_EQ(channel->listAppInfo().size(), 1);
    EXPECT_EQ(channel->iconsSize(), 10u);
    EXPECT_EQ(channel->listAppInfo()[0].value("PACKAGENAME"), "com.maps");
    channel->processInfoData("12/&%Maps/&%com.maps/&%Main/&%10");
    EXPECT_TRUE(channel->listAppInfo().isEmpty());
    channel->processInfoData("1/&%A/&%a/&%x/&%3\nbroken line\n2/&%B/&%b/&%y/&%4\n");
    ASSERT_EQ(channel->listAppInfo().size(), 2);
    EXPECT_EQ(channel->iconsSize(), 7u);
    QVariantMap posted;
    QObject::connect(channel.get(), &MCCommunicator::notificationPosted,
                     [&](const QString& name, const QVariantMap&) { posted.insert(name, true); });
    channel->processAppIconData("abc");  // shorter than the icons: stops without completing
    EXPECT_TRUE(posted.isEmpty());
    channel->processAppIconData("abcdefg");
    EXPECT_TRUE(posted.contains("DOWNLOADED_ICON"));
    EXPECT_EQ(channel->listAppInfo()[1].value("icon").toByteArray(), QByteArray("defg"));

    // A size near the top of the range after a first icon must not wrap past the check.
    posted.clear();
    channel->processInfoData("1/&%A/&%a/&%x/&%3\n2/&%B/&%b/&%y/&%9223372036854775807\n");
    ASSERT_EQ(channel->listAppInfo().size(), 2);
    channel->processAppIconData("abcdefg");
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(channel->listAppInfo()[1].contains("icon"));
}

}  // namespace

namespace {

// The phone's small HTTP server for the app list and the icons.
class PhoneHttp : public QObject {
public:
    PhoneHttp() {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                const QByteArray request = s->readAll();
                const QByteArray path = request.split(' ').value(1);
                QByteArray body;
                if (path == "/list") {
                    body = list;
                } else if (path == "/icons") {
                    ++iconRequests;
                    body = icons;
                }
                s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
            });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        });
    }
    QVariantMap appListEvent() const {
        const QString base = QString("http://ipaddr:%1").arg(server.serverPort());
        return {{"TYPE", "NOTI"},
                {"MSG", "DEVICE_NOTIFICATION_LAUNCHAPP_LIST_EVENT"},
                {"PARAM", QVariantMap{{"NotiInfo", "12/&%" + base + "/list/&%" + base + "/icons"}}}};
    }
    QTcpServer server;
    QByteArray list = "12/&%Maps/&%com.maps/&%Main/&%3\n12/&%Mail/&%com.mail/&%Inbox/&%4\n";
    QByteArray icons;
    int iconRequests = 0;
};

TEST_F(MCCommunicatorIntegration, AppListAndIconsFromThePhone) {
    struct Case {
        const char* name;
        QByteArray icons;
        int requests;
        bool complete;
    };
    for (const Case& c : {Case{"all icons in one load", "abcdefg", 1, true},
                          Case{"icons short every time: three loads, then failed", "abc", 3, false}}) {
        SCOPED_TRACE(c.name);
        PhoneHttp http;
        http.icons = c.icons;
        delegate.iconsDownloaded = 0;
        startChannel({});
        ASSERT_TRUE(waitStarted());
        QStringList posted;
        QObject::connect(channel.get(), &MCCommunicator::notificationPosted,
                         [&](const QString& name, const QVariantMap&) { posted << name; });
        phone->send(http.appListEvent());
        ASSERT_TRUE(waitFor([&] { return http.iconRequests == c.requests; }));
        EXPECT_TRUE(mainWindow.complete);
        ASSERT_EQ(channel->listAppInfo().size(), 2);
        EXPECT_EQ(channel->iconsSize(), 7u);
        if (c.complete) {
            ASSERT_TRUE(waitFor([&] { return posted.contains("DOWNLOADED_ICON"); }));
            EXPECT_EQ(delegate.iconsDownloaded, 1);
            EXPECT_EQ(channel->listAppInfo()[1].value("icon").toByteArray(), QByteArray("defg"));
        } else {
            EXPECT_FALSE(
                waitFor([&] { return posted.contains("DOWNLOADED_ICON") || http.iconRequests > 3; }, 300));
            EXPECT_EQ(delegate.iconsDownloaded, 0);
        }
        channel.reset();
        phone.reset();
    }
}

}  // namespace

namespace {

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

namespace {

TEST_F(MCCommunicatorIntegration, FailedEncryptionSendsNoFrame) {
    startChannel({});
    ASSERT_TRUE(waitStarted());
    crypto.setSessionKeyForTesting(QByteArray());  // no usable key from here on
    const quint32 before = channel->sequenceNumber();
    channel->enableKMS();
    EXPECT_EQ(channel->sequenceNumber(), before + 1);  // its sid was taken, then the message was dropped
    const qsizetype heartbeats = phone->receivedNamed("CheckConnect").size();
    // Heartbeats (plain) go on and arrive intact: no empty or broken frame came before them.
    ASSERT_TRUE(waitFor([&] { return phone->receivedNamed("CheckConnect").size() >= heartbeats + 2; }));
    EXPECT_TRUE(phone->receivedNamed("ChangeKMSState").isEmpty());
    EXPECT_EQ(channel->state(), MTOperator::Started);
    EXPECT_TRUE(phone->waitForLine("UNREADABLE", 0).isEmpty());
}

}  // namespace
