// The communicator against a small phone played in the test: a QTcpServer on 127.0.0.1 port 0
// that speaks the channel's packets, the Wi-Fi key exchange played with the library's server role.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <thread>

#include "KMSChannelFakes.h"
#include "foundation/KmsPassCode.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PhoneKeyDefaults.h"
#include "kms/KMSCommunicator.h"
#include "kms/KMSPacketFramer.h"
#include "support/LoopbackRecord.h"
#include "support/TestSupport.h"

namespace {

class FixedMac : public MCSystemInfo {
public:
    QString macAddressWithIpAddressDelimeter(const QString&, const QString&) const override {
        return QStringLiteral("0A:1B:2C:3D:4E:5F");
    }
};

class RecordingDelegate : public KMSCommunicatorDelegate {
public:
    bool answersResolution = true;
    QList<QString> calls;
    QList<QPair<int, int>> resolutions;
    QStringList clipboard;
    bool answersDisplayResolution() const override { return answersResolution; }
    void kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(KMSCommunicator*, int w, int h) override {
        resolutions.append({w, h});
        calls.append("resolution");
    }
    void kmsCommunicatorDidReceiveClipboardText(KMSCommunicator*, const QString& t) override {
        clipboard.append(t);
        calls.append("clipboard");
    }
    void kmsCommunicatorDidReceiveFileTransferRequest(
        KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferRequestMessage>&) override {
        calls.append("fileRequest");
    }
    void kmsCommunicatorDidReceiveFileTransferResponse(
        KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferResponseMessage>&) override {
        calls.append("fileResponse");
    }
    void kmsCommunicatorWillStartFileTransfer(KMSCommunicator*) override { record("fileStart"); }
    void kmsCommunicatorDidReceiveFileData(KMSCommunicator*, const QByteArray&) override {
        record("fileData");
    }
    void kmsCommunicatorDidEndFileTransfer(KMSCommunicator*) override { record("fileEnd"); }
    void kmsCommunicatorDidFailFileTransfer(KMSCommunicator*) override { record("fileFailed"); }
    void kmsCommunicatorDidCancelFileTransfer(KMSCommunicator*) override { record("sendCanceled"); }
    void kmsCommunicatorDidCancelFileTransferByDevice(KMSCommunicator*) override {
        record("receiveCanceled");
    }
    void kmsCommunicatorDidReceiveDragReadyNotification(
        KMSCommunicator*, const std::shared_ptr<KMSDragReadyNotificationMessage>&) override {
        calls.append("dragReady");
    }
    void kmsCommunicatorDidReceiveDragStartNotification(
        KMSCommunicator*, const std::shared_ptr<KMSDragStartNotificationMessage>&) override {
        calls.append("dragStart");
    }
    void kmsComunicatorDidReceiveSendFileBrowserListMessage(
        KMSCommunicator*, const std::shared_ptr<KMSSendFileBrowserListNotificationMessage>&) override {
        calls.append("browserList");
    }
    void kmsCommunicatorDidReceiveMouseSpeedChangedNotification(KMSCommunicator*,
                                                                const QVariant& v) override {
        calls.append("speed:" + v.toString());
    }
    void kmsCommunicatorCanSendMoreFileData(KMSCommunicator*) override { record("canSendMore"); }

    void record(const QString& call) {
        calls.append(call);
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    bool onMainThread = true;
};

class RecordingSession : public KMSSessionServices {
public:
    QList<QPair<int, int>> sizes;
    void setResulationWidthHeight(int w, int h) override { sizes.append({w, h}); }
    bool phoneWindowIsKeyAndShown() const override { return phoneWindowKey; }
    // The windows' key events stand for their scan codes here.
    qint64 scanCodeOfKeyEvent(const QVariant& event) const override { return event.toLongLong(); }
    bool phoneWindowKey = false;
};

// The phone's end of the main connection.
class FakePhone {
public:
    FakePhone() {
        ensureTestApp();
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this] { read(); });
        });
    }
    // A phone that reads late: nothing is taken, and once its socket's buffer is full the
    // kernel's fill up behind it.
    void pauseReading() {
        paused = true;
        socket->setReadBufferSize(64 * 1024);
    }
    void resumeReading() {
        paused = false;
        socket->setReadBufferSize(0);
        read();
    }
    void read() {
        while (!paused && socket->bytesAvailable() > 0) {
            const auto status = framer.append(socket->read(framer.bytesWanted()));
            if (status == KMSPacketFramer::Status::Packet) {
                auto m = KMSMessage::kmsMessageWithData(framer.takePacket());
                if (m && m->messageType() == KMSTypeEncrypted && server_) {
                    QByteArray rec = static_cast<KMSEncryptedMessage&>(*m).segment;
                    int len = 0;
                    char* plainBytes =
                        server_->decryptData(rec.data(), int(rec.size()), len);  // sets len before it is read
                    SecurityBuffer plain(plainBytes, len);
                    received.append(plain ? KMSMessage::kmsMessageWithData(QByteArray(
                                                reinterpret_cast<const char*>(plain.bytes()), plain.length))
                                          : m);
                    encryptedCount++;
                } else if (m && m->messageType() == KMSTypeSecurityKeyExchange && server_) {
                    answerKeyExchange(static_cast<KMSSecurityKeyExchangeMessage&>(*m));
                    received.append(m);
                } else if (m) {
                    received.append(m);
                }
            }
        }
    }
    void answerKeyExchange(const KMSSecurityKeyExchangeMessage& m) {
        QByteArray p = m.segment;
        const int r = server_->parseSecurityPacket(p.data(), int(p.size()));
        int len = 0;
        SecurityBuffer out;
        if (r == SecurityHandler::kSendHello) {
            QByteArray code = KmsPassCode::fromMacAddress("0A:1B:2C:3D:4E:5F").toUtf8();
            char* raw = server_->createHelloPacket(code.data(), int(code.size()), len);
            out = SecurityBuffer(raw, len);
        } else if (r == SecurityHandler::kSendAck) {
            char* raw = server_->createAckPacket(len);
            out = SecurityBuffer(raw, len);
        }
        if (out && holdAck_ && r == SecurityHandler::kSendAck) {
            heldAck = QByteArray(reinterpret_cast<const char*>(out.bytes()), out.length);
            return;
        }
        if (out) {
            KMSSecurityKeyExchangeMessage reply;
            reply.segment = QByteArray(reinterpret_cast<const char*>(out.bytes()), out.length);
            send(reply);
        }
    }
    void playServer(bool holdAck = false) {
        server_ = std::make_unique<SecurityHandler>();
        server_->initialize(true);
        holdAck_ = holdAck;
    }
    void send(const KMSMessage& m) { sendBytes(m.data()); }
    void sendEncrypted(const KMSMessage& m) {
        QByteArray plain = m.data();
        int len = 0;
        char* recBytes =
            server_->encryptData(plain.data(), int(plain.size()), len);  // sets len before it is read
        SecurityBuffer rec(recBytes, len);
        KMSEncryptedMessage e;
        e.segment = QByteArray(reinterpret_cast<const char*>(rec.bytes()), rec.length);
        send(e);
    }
    void sendBytes(const QByteArray& b) {
        socket->write(b);
        socket->flush();
    }
    QList<std::shared_ptr<KMSMessage>> ofType(quint8 type) const {
        QList<std::shared_ptr<KMSMessage>> out;
        for (const auto& m : received) {
            if (m->messageType() == type) {
                out.append(m);
            }
        }
        return out;
    }
    // Sends a data-common object in the given stream, cut into 512-byte pieces.
    void sendCommon(const QVariantMap& object, bool response) {
        const QByteArray json =
            QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact);
        std::unique_ptr<KMSDataCommonRequestStartMessage> start =
            response ? std::make_unique<KMSDataCommonResponseStartMessage>()
                     : std::make_unique<KMSDataCommonRequestStartMessage>();
        start->dataLength = quint64(json.size());
        send(*start);
        for (qsizetype at = 0; at < json.size(); at += 512) {
            std::unique_ptr<KMSSegmentMessage> piece =
                response ? std::unique_ptr<KMSSegmentMessage>(
                               std::make_unique<KMSDataCommonResponseBufferMessage>())
                         : std::make_unique<KMSDataCommonRequestBufferMessage>();
            piece->segment = json.mid(at, 512);
            send(*piece);
        }
        if (response) {
            send(KMSDataCommonResponseEndMessage());
        } else {
            send(KMSDataCommonRequestEndMessage());
        }
    }

    QTcpServer server;
    QTcpSocket* socket = nullptr;
    KMSPacketFramer framer;
    QList<std::shared_ptr<KMSMessage>> received;
    int encryptedCount = 0;
    QByteArray heldAck;
    std::unique_ptr<SecurityHandler> server_;
    bool holdAck_ = false;
    bool paused = false;
};

// The user's stored choices, in memory.
class MemoryDefaults : public MCUserDefaults {
public:
    QVariant value(const QString& key) const override { return values.value(key); }
    void setValue(const QString& key, const QVariant& value) override { values.insert(key, value); }
    void remove(const QString& key) override { values.remove(key); }
    QVariantMap values;
};

class KMSCommunicatorTest : public testing::Test {
protected:
    void make(LoomWireConnectionType type, KMSCommunicatorConfig config = {}) {
        config.mainPort = phone.server.serverPort();
        config.heartbeatIntervalMs = config.heartbeatIntervalMs == 1000 ? 50 : config.heartbeatIntervalMs;
        config.fileSocketFactory = [this](const QString& host, quint16 port) {
            file = MTOperator::create<KMSRecordingFileSocketOperator>(host, port);
            file->setHoldsStart(holdFile);
            return file;
        };
        KMSServices services;
        services.delegate = &delegate;
        services.session = &session;
        services.systemInfo = &mac;
        services.userDefaults = &defaults;
        communicator =
            MTOperator::create<KMSCommunicator>(std::make_shared<LoopbackRecord>(type), services, config);
        QObject::connect(communicator.get(), &KMSCommunicator::notificationPosted,
                         [this](const QString& n, const QVariantMap& u) {
                             notifications.append({n, u});
                         });
        communicator->setParentOperator(&owner);
        communicator->start();
    }
    void startUsb(KMSCommunicatorConfig config = {}) {
        make(LoomWireConnectionTypeUSB, config);
        ASSERT_TRUE(waitFor([&] { return !phone.ofType(KMSTypeConfirmConnected).isEmpty(); }));
        phone.send(KMSConfirmConnectedMessage());
        ASSERT_TRUE(waitFor([&] { return communicator->state() == MTOperator::Started; }));
    }
    void startWifi() {
        phone.playServer();
        make(LoomWireConnectionTypeWifi);
        ASSERT_TRUE(waitFor([&] { return communicator->state() == MTOperator::Started; }));
    }
    void TearDown() override {
        if (communicator) {
            communicator->setParentOperator(nullptr);
            communicator->stop();
        }
    }

    FakePhone phone;
    RecordingDelegate delegate;
    RecordingSession session;
    FixedMac mac;
    MemoryDefaults defaults;
    kmstest::RecordingOwner owner;
    bool holdFile = false;
    std::shared_ptr<KMSRecordingFileSocketOperator> file;
    std::shared_ptr<KMSCommunicator> communicator;
    QList<QPair<QString, QVariantMap>> notifications;
};

}  // namespace

TEST_F(KMSCommunicatorTest, StartsOnUsbOnConfirmWithoutWaitingForTheFileConnection) {
    holdFile = true;
    startUsb();
    EXPECT_TRUE(owner.started);
    EXPECT_EQ(file->state(), MTOperator::SettingUp);
    EXPECT_EQ(file->port(), 30831);
    EXPECT_TRUE(phone.ofType(KMSTypeSecurityKeyExchange).isEmpty());
}

TEST_F(KMSCommunicatorTest, StartsOnWifiOnlyWhenKeyExchangeAndFileConnectionAreBothDone) {
    // The file connection comes last.
    holdFile = true;
    phone.playServer();
    make(LoomWireConnectionTypeWifi);
    ASSERT_TRUE(waitFor([&] { return phone.server_->isKeyExchanged(); }));
    phone.send(KMSConfirmConnectedMessage());   // sets the flag only
    phone.send(KMSDisplayResolutionMessage());  // sentinel: everything before it was handled
    ASSERT_TRUE(waitFor([&] { return !delegate.resolutions.isEmpty(); }));
    EXPECT_EQ(communicator->state(), MTOperator::SettingUp);
    // Completed from another thread, as the file connection's own thread would.
    std::thread([f = file] { f->deliverStart(); }).join();
    ASSERT_TRUE(waitFor([&] { return communicator->state() == MTOperator::Started; }));
}

TEST_F(KMSCommunicatorTest, StartsOnWifiWhenTheKeyExchangeFinishesLast) {
    phone.playServer(/*holdAck=*/true);
    make(LoomWireConnectionTypeWifi);
    ASSERT_TRUE(
        waitFor([&] { return !phone.heldAck.isEmpty() && file && file->state() == MTOperator::Started; }));
    EXPECT_EQ(communicator->state(), MTOperator::SettingUp);
    KMSSecurityKeyExchangeMessage ack;
    ack.segment = phone.heldAck;
    phone.send(ack);
    ASSERT_TRUE(waitFor([&] { return communicator->state() == MTOperator::Started; }));
}

TEST_F(KMSCommunicatorTest, ARejectedKeyExchangePacketStopsWithoutAnError) {
    make(LoomWireConnectionTypeWifi);
    ASSERT_TRUE(waitFor([&] { return !phone.ofType(KMSTypeSecurityKeyExchange).isEmpty(); }));
    KMSSecurityKeyExchangeMessage wrong;
    wrong.segment = QByteArray::fromHex("01") + QByteArray(40, '\x55');  // a server hello that opens nothing
    phone.send(wrong);
    ASSERT_TRUE(waitFor([&] { return owner.stopped; }));
    EXPECT_FALSE(owner.error.has_value());
}

TEST_F(KMSCommunicatorTest, HeartbeatsGoOutOnlyAfterTheStart) {
    make(LoomWireConnectionTypeUSB);
    ASSERT_TRUE(waitFor([&] { return !phone.ofType(KMSTypeConfirmConnected).isEmpty(); }));
    // Several ticks pass while setting up: wait for them by the sentinel of a later packet.
    phone.send(KMSDisplayResolutionMessage());
    ASSERT_TRUE(waitFor([&] { return !delegate.resolutions.isEmpty(); }));
    EXPECT_TRUE(phone.ofType(KMSTypeHeartBeat).isEmpty());
    phone.send(KMSConfirmConnectedMessage());
    ASSERT_TRUE(waitFor([&] { return phone.ofType(KMSTypeHeartBeat).size() >= 2; }));
    EXPECT_EQ(phone.ofType(KMSTypeHeartBeat).front()->data().toHex(' '), "03 01 00 05 01");
}

TEST_F(KMSCommunicatorTest, EncryptedMessagesAreIgnoredBeforeTheKeyExchangeAndDispatchedAfterIt) {
    phone.playServer(/*holdAck=*/true);
    make(LoomWireConnectionTypeWifi);
    ASSERT_TRUE(waitFor([&] { return !phone.heldAck.isEmpty(); }));
    // The server has its key, the client not yet: the client cannot open the record.
    KMSDisplayResolutionMessage early;
    early.width = 11;
    early.height = 22;
    phone.sendEncrypted(early);
    KMSDisplayResolutionMessage sentinel;
    sentinel.width = 1;
    phone.send(sentinel);
    ASSERT_TRUE(waitFor([&] { return !delegate.resolutions.isEmpty(); }));
    EXPECT_EQ(delegate.resolutions, (QList<QPair<int, int>>{{1, 0}}));

    KMSSecurityKeyExchangeMessage ack;
    ack.segment = phone.heldAck;
    phone.send(ack);
    ASSERT_TRUE(waitFor([&] { return communicator->state() == MTOperator::Started; }));
    KMSDisplayResolutionMessage late;
    late.width = 1080;
    late.height = 2280;
    phone.sendEncrypted(late);
    ASSERT_TRUE(waitFor([&] { return delegate.resolutions.size() == 2; }));
    EXPECT_EQ(delegate.resolutions.back(), qMakePair(1080, 2280));
    EXPECT_EQ(session.sizes.back(), qMakePair(1080, 2280));
}

TEST_F(KMSCommunicatorTest, KeysGoEncryptedOnWifiWithTheLittleEndianKeyCode) {
    startWifi();
    communicator->sendKeyboardDownWithScancode(30);
    ASSERT_TRUE(waitFor([&] { return !phone.ofType(KMSTypeKeyboard).isEmpty(); }));
    EXPECT_EQ(phone.encryptedCount, 1);
    EXPECT_EQ(phone.ofType(KMSTypeKeyboard).front()->originalData().toHex(' '),
              "03 15 00 0b 00 00 00 1e 00 00 00");
}

TEST_F(KMSCommunicatorTest, KeysKeepTheirOrderAndTheModeHotKeysBecomeNotifications) {
    startUsb();
    communicator->sendLockEventToDevice();
    communicator->sendKeyboardUpWithScancode(-1);
    communicator->sendKeyboardUpWithScancode(-2);
    communicator->sendKeyboardDownWithScancode(-1);
    ASSERT_TRUE(waitFor([&] { return phone.ofType(KMSTypeKeyboard).size() == 4; }));
    QStringList seen;
    for (const auto& m : phone.ofType(KMSTypeKeyboard)) {
        const auto& k = static_cast<const KMSKeyboardMessage&>(*m);
        seen.append(
            QString("%1%2").arg(k.actionType == KMSKeyboardActionTypeDown ? "d" : "u").arg(k.keyCode));
    }
    EXPECT_EQ(seen, QStringList({"d125", "d38", "u38", "u125"}));
    ASSERT_EQ(notifications.size(), 2);
    EXPECT_EQ(notifications[0].first, "ENABLE_KMS");
    EXPECT_EQ(notifications[1].first, "ENABLE_PTL");
}

// A key leaves during its send call, on either road: after the call only the phone's socket is
// waited on and this thread's loop never turns, so the key arrives only if the call handed it
// to the kernel rather than to the connection's buffer for a later turn.
class KMSCommunicatorRoadTest : public KMSCommunicatorTest,
                                public testing::WithParamInterface<LoomWireConnectionType> {};

TEST_P(KMSCommunicatorRoadTest, AKeyLeavesDuringItsSendCall) {
    if (GetParam() == LoomWireConnectionTypeWifi) {
        startWifi();
    } else {
        startUsb();
    }
    communicator->sendKeyboardDownWithScancode(30);
    EXPECT_EQ(communicator->mainSocketOperator()->bytesToWrite(), 0);
    while (phone.ofType(KMSTypeKeyboard).isEmpty() && phone.socket->waitForReadyRead(tvtest::kWaitMs)) {
    }
    ASSERT_EQ(phone.ofType(KMSTypeKeyboard).size(), 1);
    EXPECT_EQ(static_cast<const KMSKeyboardMessage&>(*phone.ofType(KMSTypeKeyboard).front()).keyCode, 30u);
    EXPECT_EQ(phone.encryptedCount, GetParam() == LoomWireConnectionTypeWifi ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, KMSCommunicatorRoadTest,
                         testing::Values(LoomWireConnectionTypeUSB, LoomWireConnectionTypeWifi),
                         [](const testing::TestParamInfo<LoomWireConnectionType>& info) {
                             return info.param == LoomWireConnectionTypeWifi ? "Wifi" : "Usb";
                         });

// A key posted while text waits in the connection's own buffer (the phone reads late) goes
// behind it: written straight to the kernel it would land inside a piece the buffer has only
// partly handed over, and the phone's stream would be cut at the wrong place.
TEST_F(KMSCommunicatorTest, AKeyWhileTheClipboardWaitsInTheConnectionsBufferGoesBehindIt) {
    KMSCommunicatorConfig config;
    config.heartbeatIntervalMs = 600000;  // only the text is in the buffer when it is not empty
    startUsb(config);
    phone.pauseReading();
    constexpr int kBytes = 16 * 1024 * 1024;  // more than the kernel's buffers hold
    communicator->sendClipboardWithText(QString(kBytes, 'q'));
    // Once the text is under way (a turn of the loop has passed) and the kernel is full.
    bool turned = false;
    QMetaObject::invokeMethod(
        communicator.get(), [&turned] { turned = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return turned && communicator->mainSocketOperator()->bytesToWrite() > 0; }));
    communicator->sendKeyboardDownWithScancode(30);
    phone.resumeReading();
    ASSERT_TRUE(
        waitFor([&] { return !phone.ofType(KMSTypeClipboardEnd).isEmpty(); }, std::chrono::minutes(3)));
    int keys = 0;
    qint64 before = 0, total = 0;
    for (const auto& m : phone.received) {
        if (m->messageType() == KMSTypeKeyboard) {
            ++keys;
            before = total;
        } else if (m->messageType() == KMSTypeClipboardBuffer) {
            total += static_cast<KMSSegmentMessage&>(*m).segment.size();
        }
    }
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(total, kBytes);
    EXPECT_GT(before, 0) << "the key went ahead of the text that waited before it";
}

// The notifications of the key paths, as the session, the windows and the phone window's overlays
// post them on the default centre: what reaches the phone (keys as "d29" / "u29", "pc" for the
// change of working device) and what the channel posts. A key down of 7 after them is the
// sentinel that all of them were handled.
TEST_F(KMSCommunicatorTest, TheKeyPathsNotificationsReachThePhone) {
    struct Case {
        const char* name;
        QString notification;
        QVariantMap userInfo;
        QStringList phone;
        QStringList posted;
    };
    const Case cases[] = {
        {"a session's key down", "PTL_SEND_KEY_DOWN_WITH_SCANCODE", {{"ScanCode", 42}}, {"d42"}, {}},
        {"a session's key up", "PTL_SEND_KEY_UP_WITH_SCANCODE", {{"ScanCode", 30}}, {"u30"}, {}},
        {"a function key set to switch the mode",
         "PTL_SEND_KEY_UP_WITH_SCANCODE",
         {{"ScanCode", -1}},
         {},
         {"ENABLE_KMS"}},
        {"a window's key down sends nothing", "PTL_SEND_KEY_DOWN", {{"KeyDownScanCode", 30}}, {}, {}},
        {"a window's ordinary key up sends nothing", "PTL_SEND_KEY_UP", {{"KeyUpScanCode", 30}}, {}, {}},
        {"a window's mode keys act", "PTL_SEND_KEY_UP", {{"KeyUpScanCode", -2}}, {}, {"ENABLE_PTL"}},
        {"the lock chord", "MAC_LOCKING_FOUND", {}, {"u29", "d125", "d38", "u38", "u125"}, {}},
        {"the resume nudge", "sendDummyEventForResume", {}, {"d29", "u29"}, {}},
        {"leaving the phone", "FOCUS_OUT_VIRTUAL", {}, {"pc"}, {}},
    };
    startUsb();
    for (const auto& c : cases) {
        phone.received.clear();
        notifications.clear();
        NotificationCenter::defaultCenter().post(c.notification, std::any(), c.userInfo);
        communicator->sendKeyboardDownWithScancode(7);
        ASSERT_TRUE(waitFor([&] {
            const auto keys = phone.ofType(KMSTypeKeyboard);
            return !keys.isEmpty() && static_cast<const KMSKeyboardMessage&>(*keys.back()).keyCode == 7;
        })) << c.name;
        QStringList seen;
        for (const auto& m : phone.received) {
            if (m->messageType() == KMSTypeKeyboard) {
                const auto& k = static_cast<const KMSKeyboardMessage&>(*m);
                seen << QString("%1%2")
                            .arg(k.actionType == KMSKeyboardActionTypeDown ? "d" : "u")
                            .arg(k.keyCode);
            } else if (m->messageType() == KMSTypeChangeWorkingDevice) {
                const auto& d = static_cast<const KMSChangeWorkingDeviceMessage&>(*m);
                seen << (d.workingDevice == KMSWorkingDevicePC ? "pc" : "phone");
            }
        }
        EXPECT_EQ(seen, c.phone + QStringList{"d7"}) << c.name;
        QStringList posted;
        for (const auto& n : notifications) {
            posted << n.first;
        }
        EXPECT_EQ(posted, c.posted) << c.name;
    }
}

// The desktop's screen lock locks the phone only while the user types into its window.
TEST_F(KMSCommunicatorTest, TheScreenLockLocksThePhoneOnlyFromItsWindow) {
    startUsb();
    for (const bool key : {false, true}) {
        phone.received.clear();
        session.phoneWindowKey = key;
        communicator->screenIsLocked();
        communicator->sendKeyboardDownWithScancode(7);
        ASSERT_TRUE(waitFor([&] {
            const auto keys = phone.ofType(KMSTypeKeyboard);
            return !keys.isEmpty() && static_cast<const KMSKeyboardMessage&>(*keys.back()).keyCode == 7;
        }));
        EXPECT_EQ(phone.ofType(KMSTypeKeyboard).size(), key ? 5 : 1) << key;
    }
}

TEST_F(KMSCommunicatorTest, RightAndWheelButtonsSendThePhoneKeysStoredUnderTheirFixedKeys) {
    // What the first-launch page writes; a translated text of the setting's name holds nothing.
    defaults.setValue(PhoneKeyDefaults::kRightMouseButtonKey, 158);
    defaults.setValue(PhoneKeyDefaults::kMouseWheelButtonKey, 172);
    defaults.setValue("TLK_SETTING_RIGHT_MOUSE", 1);
    startUsb();
    communicator->sendMouseRightDown();
    communicator->sendMouseRightUp();
    communicator->sendMouseMiddleDown();
    communicator->sendMouseMiddleUp();
    ASSERT_TRUE(waitFor([&] { return phone.ofType(KMSTypeKeyboard).size() == 4; }));
    QStringList seen;
    for (const auto& m : phone.ofType(KMSTypeKeyboard)) {
        const auto& k = static_cast<const KMSKeyboardMessage&>(*m);
        seen.append(
            QString("%1%2").arg(k.actionType == KMSKeyboardActionTypeDown ? "d" : "u").arg(k.keyCode));
    }
    EXPECT_EQ(seen, QStringList({"d158", "u158", "d172", "u172"}));
}

TEST_F(KMSCommunicatorTest, PointerQueueKeepsThreeInFlightAndCollapsesWaitingMoves) {
    startUsb();
    for (int i = 0; i < 5; ++i) {
        communicator->sendMouseMoveToXY(i, i);
    }
    communicator->sendMouseLeftDownInXY(5, 5);
    for (int i = 6; i < 10; ++i) {
        communicator->sendMouseMoveToXY(i, i);
    }
    communicator->sendMouseMoveWithFileToXY(20, 20);  // another kind: no collapse
    EXPECT_EQ(communicator->mouseInFlightCount(), 3);
    EXPECT_EQ(communicator->mouseQueueCount(), 4u);  // move 4, left-down, move 9, file move
    ASSERT_TRUE(waitFor([&] { return phone.ofType(KMSTypeMouse).size() == 7; }));
    QStringList seen;
    for (const auto& m : phone.ofType(KMSTypeMouse)) {
        const auto& p = static_cast<const KMSMouseMessage&>(*m);
        seen.append(QString("%1@%2").arg(kmsMouseEventCode(p.eventType)).arg(p.xPos));
    }
    EXPECT_EQ(seen, QStringList({"0@0", "0@1", "0@2", "0@4", "2@5", "0@9", "9@20"}));
    ASSERT_TRUE(waitFor([&] { return communicator->mouseInFlightCount() == 0; }));
}

TEST_F(KMSCommunicatorTest, OnWifiABurstOfMovesIsNeverMergedWhileTheDatagramsGoOut) {
    // The phone's pointer socket on a port of its own.
    QUdpSocket pointer;
    ASSERT_TRUE(pointer.bind(QHostAddress::LocalHost, 0));
    QList<qint32> xs;
    QObject::connect(&pointer, &QUdpSocket::readyRead, [&] {
        while (pointer.hasPendingDatagrams()) {
            const QByteArray datagram = pointer.receiveDatagram().data();
            if (auto m = KMSMessage::kmsMessageWithData(datagram); m && m->messageType() == KMSTypeMouse) {
                xs.append(static_cast<const KMSMouseMessage&>(*m).xPos);
            }
        }
    });
    phone.playServer();
    KMSCommunicatorConfig config;
    config.udpPort = pointer.localPort();
    make(LoomWireConnectionTypeWifi, config);
    ASSERT_TRUE(waitFor([&] { return communicator->state() == MTOperator::Started; }));
    // Posted in one go, as a main thread catching up after a stall posts them: every one was
    // written, so none waits and none is merged into the next.
    QList<qint32> posted;
    for (int i = 0; i < 10; ++i) {
        communicator->sendMouseMoveToXY(i, i);
        posted.append(i);
    }
    EXPECT_EQ(communicator->mouseInFlightCount(), 0);
    EXPECT_EQ(communicator->mouseQueueCount(), 0u);
    ASSERT_TRUE(waitFor([&] { return xs.size() == posted.size(); }));
    EXPECT_EQ(xs, posted);
}

TEST_F(KMSCommunicatorTest, DroppedPointerMessagesFreeTheirSlotsSoThePointerNeverFreezes) {
    make(LoomWireConnectionTypeUSB);  // setting up: every pointer send is dropped
    ASSERT_TRUE(waitFor([&] { return !phone.ofType(KMSTypeConfirmConnected).isEmpty(); }));
    for (int i = 0; i < 5; ++i) {
        communicator->sendMouseLeftDownInXY(i, i);
    }
    EXPECT_EQ(communicator->mouseInFlightCount(), 0);
    phone.send(KMSConfirmConnectedMessage());
    ASSERT_TRUE(waitFor([&] { return communicator->state() == MTOperator::Started; }));
    communicator->sendMouseLeftUpInXY(7, 7);
    ASSERT_TRUE(waitFor([&] { return phone.ofType(KMSTypeMouse).size() == 1; }));
}

TEST_F(KMSCommunicatorTest, ClipboardTextGoesAsStartPiecesOf512AndEnd) {
    startUsb();
    communicator->sendClipboardWithText(QString(1200, 'c'));
    ASSERT_TRUE(waitFor([&] { return !phone.ofType(KMSTypeClipboardEnd).isEmpty(); }));
    ASSERT_EQ(phone.ofType(KMSTypeClipboardStart).size(), 1);
    EXPECT_EQ(
        static_cast<KMSClipboardStartMessage&>(*phone.ofType(KMSTypeClipboardStart)[0]).clipboardDataLength,
        1200u);
    QList<int> sizes;
    for (const auto& m : phone.ofType(KMSTypeClipboardBuffer)) {
        sizes.append(int(static_cast<KMSSegmentMessage&>(*m).segment.size()));
    }
    EXPECT_EQ(sizes, QList<int>({512, 512, 176}));
}

TEST_F(KMSCommunicatorTest, AReplacedClipboardSenderIsNeverAdvancedByTheOldOnesCompletions) {
    startUsb();
    // Long enough to be still under way when the phone has its first piece.
    communicator->sendClipboardWithText(QString(64 * 1024, 'a'));
    // Let the first text get under way, then replace it.
    ASSERT_TRUE(waitFor([&] { return !phone.ofType(KMSTypeClipboardBuffer).isEmpty(); }));
    communicator->sendClipboardWithText(QString(600, 'b'));
    ASSERT_TRUE(waitFor([&] { return !phone.ofType(KMSTypeClipboardEnd).isEmpty(); }));
    QByteArray afterSecondStart;
    int starts = 0;
    for (const auto& m : phone.received) {
        if (m->messageType() == KMSTypeClipboardStart) {
            ++starts;
        } else if (starts == 2 && m->messageType() == KMSTypeClipboardBuffer) {
            afterSecondStart += static_cast<KMSSegmentMessage&>(*m).segment;
        }
    }
    EXPECT_EQ(afterSecondStart, QByteArray(600, 'b'));
    EXPECT_EQ(phone.ofType(KMSTypeClipboardEnd).size(), 1);
}

TEST_F(KMSCommunicatorTest, APointerMoveDuringALongClipboardGoesBetweenItsPieces) {
    startUsb();
    constexpr int kPieces = 512;
    communicator->sendClipboardWithText(QString(kPieces * 512, 'p'));
    // The move comes from the loop, as the desktop's pointer does, once the text is under way.
    ASSERT_TRUE(waitFor([&] { return !phone.ofType(KMSTypeClipboardBuffer).isEmpty(); }));
    communicator->sendMouseMoveToXY(5, 6);
    ASSERT_TRUE(waitFor([&] { return !phone.ofType(KMSTypeClipboardEnd).isEmpty(); }));
    int before = 0, after = 0;
    bool moved = false;
    for (const auto& m : phone.received) {
        if (m->messageType() == KMSTypeMouse) {
            moved = true;
        } else if (m->messageType() == KMSTypeClipboardBuffer) {
            ++(moved ? after : before);
        }
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(before + after, kPieces);
    // Not held behind the text: most of it went after the move.
    EXPECT_GT(after, kPieces / 2) << before << " pieces went before the move";
}

TEST_F(KMSCommunicatorTest, APhoneThatReadsLateKeepsTheClipboardOutOfTheChannelsMemory) {
    startUsb();
    phone.pauseReading();
    constexpr int kBytes = 16 * 1024 * 1024;  // more than the kernel's buffers hold
    communicator->sendClipboardWithText(QString(kBytes, 'q'));
    // The kernel is full: a piece waits in the connection's own buffer, and the next one waits
    // for it rather than piling up behind it.
    ASSERT_TRUE(waitFor([&] { return communicator->mainSocketOperator()->bytesToWrite() > 0; }));
    // Turns of the loop, each a chance for the text to go on: each ends with a marker of its own.
    for (int turn = 0; turn < 50; ++turn) {
        bool marked = false;
        QMetaObject::invokeMethod(
            communicator.get(), [&marked] { marked = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitFor([&] { return marked; }));
        EXPECT_LT(communicator->mainSocketOperator()->bytesToWrite(), 4096) << "turn " << turn;
    }
    phone.resumeReading();
    // Sixteen megabytes in half-kilobyte pieces take a while under a sanitizer on a busy machine:
    // the bound is for a channel that has stopped, not for a slow one.
    ASSERT_TRUE(
        waitFor([&] { return !phone.ofType(KMSTypeClipboardEnd).isEmpty(); }, std::chrono::minutes(3)));
    qint64 received = 0;
    for (const auto& m : phone.ofType(KMSTypeClipboardBuffer)) {
        received += static_cast<KMSSegmentMessage&>(*m).segment.size();
    }
    EXPECT_EQ(received, kBytes);
}

TEST_F(KMSCommunicatorTest, DataCommonRequestsFollowEachOtherWithConsecutiveIds) {
    startUsb();
    communicator->requestTerminalInfo();
    communicator->requestFeatureList();
    ASSERT_TRUE(waitFor([&] { return phone.ofType(KMSTypeDataCommonRequestEnd).size() == 2; }));
    QList<quint8> order;
    for (const auto& m : phone.received) {
        const quint8 t = m->messageType();
        if (t >= KMSTypeDataCommonRequestStart && t <= KMSTypeDataCommonRequestEnd) {
            order.append(t);
        }
    }
    EXPECT_EQ(order, QList<quint8>({0x64, 0x65, 0x66, 0x64, 0x65, 0x66}));
    const auto starts = phone.ofType(KMSTypeDataCommonRequestStart);
    EXPECT_EQ(static_cast<KMSDataCommonRequestStartMessage&>(*starts[0]).requestId, 1u);
    EXPECT_EQ(static_cast<KMSDataCommonRequestStartMessage&>(*starts[1]).requestId, 2u);
    const QByteArray second =
        static_cast<KMSSegmentMessage&>(*phone.ofType(KMSTypeDataCommonRequestBuffer)[1]).segment;
    EXPECT_EQ(QJsonDocument::fromJson(second).object().toVariantMap(),
              (QVariantMap{{"TYPE", "REQ"}, {"MSG", "FeatureList"}, {"PARAM", "KMS_FT_SUPPORTED"}}));
}

TEST_F(KMSCommunicatorTest, TheFileTransferAnswerCarriesTheFieldsThePhoneRequires) {
    startUsb();
    communicator->replyFileTransferRequestWithIdShouldProceed(9, false);
    ASSERT_TRUE(waitFor([&] { return !phone.ofType(KMSTypeDataCommonResponseEnd).isEmpty(); }));
    const QByteArray json =
        static_cast<KMSSegmentMessage&>(*phone.ofType(KMSTypeDataCommonResponseBuffer)[0]).segment;
    const QVariantMap object = QJsonDocument::fromJson(json).object().toVariantMap();
    EXPECT_EQ(object.value("RESULT"), false);
    EXPECT_FALSE(object.contains("REASON"));
    const QVariantMap param = object.value("PARAM").toMap();
    EXPECT_EQ(param.value("TransferID").toInt(), 9);
    EXPECT_EQ(param.value("FileInfo"), QVariantList());
    EXPECT_EQ(param.value("FileTransferErrorCodeFromPC").toInt(), 0);
}

TEST_F(KMSCommunicatorTest, DispatchesEveryReceivedMessageToItsDelegateCallOrNotification) {
    startUsb();
    struct Row {
        std::function<void()> send;
        QString call;  // delegate call, or "!name" for a notification
    };
    auto file = [&](std::shared_ptr<KMSMessage> m) { return [&, m] { phone.send(*m); }; };
    auto req = [&](QVariantMap o) { return [&, o] { phone.sendCommon(o, false); }; };
    auto resp = [&](QVariantMap o) { return [&, o] { phone.sendCommon(o, true); }; };
    auto status = std::make_shared<KMSFileTransmissionStatusMessage>();
    status->segment = "x";
    auto clip = [&] {
        KMSClipboardStartMessage s;
        s.clipboardDataLength = 2;
        phone.send(s);
        KMSClipboardBufferMessage b;
        b.segment = "hi";
        phone.send(b);
        phone.send(KMSClipboardEndMessage());
    };
    const QVariantList infos{QVariantMap{{"Name", "a"}}};
    const QList<Row> rows = {
        {file(std::make_shared<KMSFileTransmissionStartMessage>()), "fileStart"},
        {file(status), "fileData"},
        {file(std::make_shared<KMSFileTransmissionEndMessage>()), "fileEnd"},
        {file(std::make_shared<KMSFileTransmissionFailedMessage>()), "fileFailed"},
        {file(std::make_shared<KMSFileTransmissionSendCanceledMessage>()), "sendCanceled"},
        {file(std::make_shared<KMSFileTransmissionReceiveCanceledMessage>()), "receiveCanceled"},
        {clip, "clipboard"},
        {req({{"TYPE", "REQ"}, {"MSG", "UIBC_RESUME"}}), "!Start_UIBC_Again"},
        {req({{"TYPE", "NOTI"}, {"MSG", "StartStreaming"}, {"PARAM", QVariantMap{{"info", 4}}}}),
         "!Start_Vyn_Buffer"},
        {req({{"TYPE", "NOTI"}, {"MSG", "FILE_SHR"}, {"PARAM", QVariantMap{{"Info", "x"}}}}),
         "!GETKMSFileListShare"},
        {req({{"TYPE", "NOTI"},
              {"MSG", "MOUSE_CURSOR_CHANGE"},
              {"PARAM", QVariantMap{{"MOUSE_CURSOR_ID", 1012}, {"IS_NIGHT_MODE", 0}}}}),
         "!UpdateMouseCursor"},
        {req({{"TYPE", "NOTI"},
              {"MSG", "SendFileBrowserList"},
              {"PARAM", QVariantMap{{"TransferID", 1}, {"FileInfo", infos}}}}),
         "browserList"},
        {req({{"TYPE", "NOTI"}, {"MSG", "DragReady"}}), "dragReady"},
        {req({{"TYPE", "NOTI"},
              {"MSG", "DragStart"},
              {"PARAM", QVariantMap{{"TransferID", 1}, {"FileInfo", infos}}}}),
         "dragStart"},
        {req({{"TYPE", "NOTI"}, {"MSG", "MouseSpeed"}, {"PARAM", QVariantMap{{"SettingNum", 7}}}}),
         "speed:7"},
        {req({{"TYPE", "NOTI"},
              {"MSG", "DisplayChanged"},
              {"PARAM",
               QVariantMap{{"Display",
                            QVariantMap{{"Resolution", QVariantMap{{"Width", 1080}, {"Height", 2280}}}}}}}}),
         "resolution"},
        {req({{"TYPE", "REQ"},
              {"MSG", "InitFileTransfer"},
              {"PARAM", QVariantMap{{"TransferID", 1},
                                    {"DragDropID", 2},
                                    {"FileOperation", 0},
                                    {"FileInfo", infos},
                                    {"FileTransferErrorCodeFromPC", 0}}}}),
         "fileRequest"},
        {resp({{"TYPE", "RESP"},
               {"MSG", "InitFileTransfer"},
               {"RESULT", true},
               {"PARAM", QVariantMap{{"TransferID", 1}}}}),
         "fileResponse"},
    };
    for (const Row& row : rows) {
        delegate.calls.clear();
        notifications.clear();
        row.send();
        // A sentinel after each row: its resolution call marks that the row was handled.
        KMSDisplayResolutionMessage sentinel;
        sentinel.width = -1;
        phone.send(sentinel);
        ASSERT_TRUE(waitFor([&] {
            return delegate.resolutions.size() && delegate.resolutions.back().first == -1;
        })) << qPrintable(row.call);
        delegate.resolutions.clear();
        delegate.calls.removeAll("resolution");
        if (row.call.startsWith('!')) {
            ASSERT_FALSE(notifications.isEmpty()) << qPrintable(row.call);
            EXPECT_EQ(notifications.front().first, row.call.mid(1));
        } else if (row.call == "resolution") {
            EXPECT_EQ(session.sizes.contains(qMakePair(1080, 2280)), true);
        } else {
            EXPECT_EQ(delegate.calls, QStringList{row.call});
        }
    }
    EXPECT_EQ(delegate.clipboard, QStringList{"hi"});
}

TEST_F(KMSCommunicatorTest, FileConnectionCallbacksFromItsOwnThreadAreHandledOnTheMainThread) {
    startUsb();
    std::thread([f = file] {
        f->deliverMessage(std::make_shared<KMSFileTransmissionStartMessage>());
        f->deliverWriteCompletion(KMSWriteTagFile | (0 << 8));
    }).join();
    ASSERT_TRUE(waitFor([&] { return delegate.calls.contains("fileStart"); }));
    EXPECT_TRUE(delegate.onMainThread);
    // The completion carried no current generation: it is not taken for this start's.
    communicator->sendDidFailFileTransfer();
    ASSERT_EQ(file->posted().size(), 1);
    const qint64 tag = file->posted()[0].tag;
    std::thread([f = file, tag] { f->deliverWriteCompletion(tag); }).join();
    ASSERT_TRUE(waitFor([&] { return delegate.calls.contains("canSendMore"); }));
    EXPECT_TRUE(delegate.onMainThread);
}

TEST_F(KMSCommunicatorTest, APhoneThatNeverConfirmsDoesNotLeaveTheChannelSettingUpForEver) {
    KMSCommunicatorConfig config;
    config.setupTimeoutMs = 300;
    make(LoomWireConnectionTypeUSB, config);
    ASSERT_TRUE(waitFor([&] { return owner.stopped; }));
    ASSERT_TRUE(owner.error.has_value());
    EXPECT_EQ(owner.error->domain, MTOperatorErrorDomain);
}

TEST_F(KMSCommunicatorTest, ASilentPhoneOnWifiStopsTheChannelWithAnError) {
    KMSCommunicatorConfig config;
    config.silenceTimeoutMs = 400;
    phone.playServer();
    make(LoomWireConnectionTypeWifi, config);
    ASSERT_TRUE(waitFor([&] { return communicator->state() == MTOperator::Started; }));
    ASSERT_TRUE(waitFor([&] { return owner.stopped; }));
    ASSERT_TRUE(owner.error.has_value());
    EXPECT_EQ(owner.error->domain, KMSCommunicatorErrorDomain);
    EXPECT_EQ(owner.error->code, KMSCommunicatorErrorPhoneSilent);
}

TEST_F(KMSCommunicatorTest, AHeaderLengthBelowFourStopsTheChannelWithAnError) {
    startUsb();
    phone.sendBytes(QByteArray::fromHex("03010002"));
    ASSERT_TRUE(waitFor([&] { return owner.stopped; }));
    ASSERT_TRUE(owner.error.has_value());
    EXPECT_EQ(owner.error->code, KMSSocketOperatorErrorBadLength);
}

namespace {

// The data segments of one posted write, opened with the phone's handler where they are wrapped.
QList<QByteArray> fileDataSegments(const QByteArray& packets, SecurityHandler* opener) {
    QList<QByteArray> segments;
    KMSPacketFramer framer;
    QByteArray rest = packets;
    while (!rest.isEmpty()) {
        const int want = framer.bytesWanted();
        const auto status = framer.append(rest.left(want));
        rest.remove(0, want);
        if (status != KMSPacketFramer::Status::Packet) {
            EXPECT_EQ(status, KMSPacketFramer::Status::NeedMore);
            continue;
        }
        auto m = KMSMessage::kmsMessageWithData(framer.takePacket());
        if (m && opener) {
            EXPECT_EQ(m->messageType(), KMSTypeEncrypted);
            QByteArray record = static_cast<KMSEncryptedMessage&>(*m).segment;
            int length = 0;
            char* plainBytes = opener->decryptData(record.data(), int(record.size()), length);
            SecurityBuffer plain(plainBytes, length);
            m = plain ? KMSMessage::kmsMessageWithData(
                            QByteArray(reinterpret_cast<const char*>(plain.bytes()), plain.length))
                      : nullptr;
        }
        if (!m || m->messageType() != KMSTypeFileStatus) {
            ADD_FAILURE() << "not a data message";
            return segments;
        }
        segments << static_cast<KMSSegmentMessage&>(*m).segment;
    }
    EXPECT_EQ(framer.bytesWanted(), KMSMessage::kHeaderLength) << "a frame was cut";
    return segments;
}

QByteArray patterned(int size) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        data[i] = char(i * 7 + (i >> 10));
    }
    return data;
}

}  // namespace

TEST_F(KMSCommunicatorTest, FileDataOfAnyLengthGoesAsKilobyteDataMessagesInOneWrite) {
    const struct {
        const char* name;
        int bytes;
        QList<qsizetype> pieces;
    } cases[] = {
        {"one_byte", 1, {1}},
        {"exactly_one_message", 1024, {1024}},
        {"one_past", 1025, {1024, 1}},
        {"a_block", 65536, QList<qsizetype>(64, 1024)},
    };
    startUsb();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = patterned(c.bytes);
        const qsizetype before = file->posted().size();
        ASSERT_TRUE(communicator->sendFileData(data));
        // One write: one completion for the whole block.
        ASSERT_EQ(file->posted().size(), before + 1);
        EXPECT_EQ(file->posted().back().tag & 0xFF, KMSWriteTagFile);
        const QList<QByteArray> segments = fileDataSegments(file->posted().back().packet, nullptr);
        QList<qsizetype> pieces;
        for (const auto& s : segments) {
            pieces << s.size();
        }
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(segments.join(), data);
    }
    EXPECT_FALSE(communicator->sendFileData({}));
}

TEST_F(KMSCommunicatorTest, FileDataOnWifiIsWrappedMessageByMessage) {
    startWifi();
    const QByteArray data = patterned(2500);
    ASSERT_TRUE(communicator->sendFileData(data));
    ASSERT_EQ(file->posted().size(), 1);
    const QList<QByteArray> segments = fileDataSegments(file->posted()[0].packet, phone.server_.get());
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[2].size(), 452);
    EXPECT_EQ(segments.join(), data);
}
