// The keyboard/mouse channel against the simulated phone's kms role, in this process: the real
// communicator (its main connection, its file connection on its own thread, its UDP socket)
// against PhoneKms on 127.0.0.1 (ports 0), on USB and on Wi-Fi with the phone's own crypto. The
// desktop's built-in system information gives the MAC address text the pass code comes from, as
// the phone derives it from the interface that holds the computer's address: both sides must agree
// without being told.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "KMSChannelFakes.h"
#include "KmsPhoneFixture.h"
#include "kms/KMSCommunicator.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/LoopbackRecord.h"
#include "support/TestSupport.h"

namespace {

namespace pk = phonesim::kms;

class Session : public KMSSessionServices {
public:
    void setResulationWidthHeight(int w, int h) override { sizes.append({w, h}); }
    QList<QPair<int, int>> sizes;
};

class KmsPhonesimTest : public testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        pk::PhoneKmsOptions options;
        options.width = 1080;
        options.height = 2340;
        options.heartbeatMs = 50;
        ASSERT_TRUE(kmstest::startPhone(phone, options, &records));
    }
    void TearDown() override {
        if (communicator) {
            communicator->setParentOperator(nullptr);
            communicator->stop();
        }
        phone.reset();
    }
    void make(LoomWireConnectionType type, int silenceTimeoutMs = 0, int setupTimeoutMs = 30000) {
        KMSCommunicatorConfig config;
        config.mainPort = phone->mainPort();
        config.filePort = phone->filePort();
        config.udpPort = phone->pointerPort();
        config.heartbeatIntervalMs = 50;
        config.silenceTimeoutMs = silenceTimeoutMs;
        config.setupTimeoutMs = setupTimeoutMs;
        KMSServices services;
        services.delegate = &delegate;
        services.session = &session;
        communicator =
            MTOperator::create<KMSCommunicator>(std::make_shared<LoopbackRecord>(type), services, config);
        QObject::connect(communicator.get(), &KMSCommunicator::notificationPosted,
                         [this](const QString& n, const QVariantMap& u) {
                             notifications.append({n, u});
                         });
        communicator->setParentOperator(&owner);
        communicator->start();
    }
    void startOn(LoomWireConnectionType type, int silenceTimeoutMs = 0) {
        make(type, silenceTimeoutMs);
        ASSERT_TRUE(waitFor([&] { return communicator->state() == MTOperator::Started; }))
            << records.join('\n').toStdString();
        ASSERT_TRUE(waitFor([&] { return phone->isChannelUp(); }));
    }
    // What the phone received of a type, in order.
    QList<pk::PhoneKmsReceived> receivedOfType(quint8 type) const {
        QList<pk::PhoneKmsReceived> out;
        for (const auto& r : phone->received()) {
            if (r.packet.type == type) {
                out.append(r);
            }
        }
        return out;
    }
    bool recorded(const QByteArray& prefix) const {
        return std::any_of(records.begin(), records.end(),
                           [&](const QByteArray& l) { return l.startsWith(prefix); });
    }
    void command(const QByteArray& line) { ASSERT_EQ(phone->command(line), QString()) << line.toStdString(); }

    std::unique_ptr<pk::PhoneKms> phone;
    QList<QByteArray> records;
    kmstest::RecordingDelegate delegate;
    Session session;
    kmstest::RecordingOwner owner;
    std::shared_ptr<KMSCommunicator> communicator;
    QList<QPair<QString, QVariantMap>> notifications;
};

}  // namespace

TEST_F(KmsPhonesimTest, UsbStartsOnThePhonesConfirmWithoutKeyExchange) {
    startOn(LoomWireConnectionTypeUSB);
    EXPECT_TRUE(owner.started);
    EXPECT_TRUE(recorded("sent confirm-connected"));
    EXPECT_TRUE(receivedOfType(pk::kKeyExchange).isEmpty());
    // The phone's display resolution, sent once the channel is up, reaches the delegate and the
    // display record.
    ASSERT_TRUE(waitFor([&] { return !delegate.resolutions.isEmpty(); }));
    EXPECT_EQ(delegate.resolutions.first(), qMakePair(1080, 2340));
    EXPECT_EQ(session.sizes.first(), qMakePair(1080, 2340));
    // Keys travel plain on USB, and the file connection comes up on its own.
    communicator->sendKeyboardDownWithScancode(0x1e);
    ASSERT_TRUE(waitFor([&] { return !receivedOfType(pk::kKeyboard).isEmpty(); }));
    EXPECT_FALSE(receivedOfType(pk::kKeyboard).first().encrypted);
    ASSERT_TRUE(waitFor([&] { return recorded("connected file"); }));
}

TEST_F(KmsPhonesimTest, WifiExchangesKeysWithThePhonesCryptoAndProtectsKeysAndClipboard) {
    startOn(LoomWireConnectionTypeWifi);
    EXPECT_TRUE(phone->isKeyExchanged());
    EXPECT_TRUE(recorded("kex done"));
    EXPECT_TRUE(communicator->fileSocketOperator()->state() == MTOperator::Started);
    EXPECT_TRUE(recorded("connected file"));

    communicator->sendKeyboardDownWithScancode(0x1e);
    communicator->sendKeyboardUpWithScancode(0x1e);
    const QString text = QString(1300, QLatin1Char('w'));  // three segments
    communicator->sendClipboardWithText(text);
    ASSERT_TRUE(waitFor(
        [&] { return receivedOfType(pk::kKeyboard).size() == 2 && !phone->clipboardTexts().isEmpty(); }));
    for (const auto& key : receivedOfType(pk::kKeyboard)) {
        EXPECT_TRUE(key.encrypted);
        EXPECT_EQ(key.channel, "main");
    }
    EXPECT_EQ(phone->clipboardTexts().first(), text.toUtf8());
    for (const auto& buffer : receivedOfType(pk::kClipboardBuffer)) {
        EXPECT_TRUE(buffer.encrypted);
    }

    // Pointer messages go as datagrams.
    communicator->sendMouseMoveToXY(10, 20);
    ASSERT_TRUE(waitFor([&] { return !receivedOfType(pk::kMouse).isEmpty(); }));
    EXPECT_EQ(receivedOfType(pk::kMouse).first().channel, "udp");
    EXPECT_TRUE(recorded("recv") && std::any_of(records.begin(), records.end(), [](const QByteArray& l) {
                    return l.contains(" udp ") && l.endsWith(" 10 20");
                }));

    // The phone's protected clipboard comes back whole.
    command("clipboard-fill 1500");
    ASSERT_TRUE(waitFor([&] { return !delegate.clipboard.isEmpty(); }));
    EXPECT_EQ(delegate.clipboard.first().size(), 1500);
    EXPECT_TRUE(delegate.clipboard.first().startsWith(QStringLiteral("abcdefghijklmnopqrstuvwxyzabc")));
}

TEST_F(KmsPhonesimTest, PhoneNotificationsAreDispatchedOnBothTransports) {
    for (auto type : {LoomWireConnectionTypeUSB, LoomWireConnectionTypeWifi}) {
        SCOPED_TRACE(type == LoomWireConnectionTypeWifi ? "Wi-Fi" : "USB");
        if (communicator) {
            communicator->setParentOperator(nullptr);
            communicator->stop();
            SetUp();
        }
        delegate = kmstest::RecordingDelegate();
        session.sizes.clear();
        notifications.clear();
        startOn(type);
        ASSERT_TRUE(waitFor([&] { return delegate.resolutions.size() == 1; }));

        command("cursor 3 1");
        command("speed 7");
        command("display-changed 800 600");
        command("resolution 720 1600 encrypted");
        command("clipboard héllo");
        communicator->requestFeatureList();
        ASSERT_TRUE(waitFor([&] {
            return delegate.resolutions.size() == 3 && !delegate.clipboard.isEmpty() &&
                   !delegate.speeds.isEmpty() && !notifications.isEmpty() &&
                   communicator->isSupportTransferFolder();
        })) << records.join('\n').toStdString();
        EXPECT_EQ(notifications.first().first, QStringLiteral("UpdateMouseCursor"));
        EXPECT_EQ(notifications.first().second.value("cursorType").toInt(), 3);
        EXPECT_EQ(notifications.first().second.value("nightMode").toInt(), 1);
        EXPECT_EQ(delegate.speeds, QList<int>{7});
        EXPECT_TRUE(delegate.resolutions.contains(qMakePair(800, 600)));
        EXPECT_TRUE(session.sizes.contains(qMakePair(800, 600)));
        EXPECT_TRUE(delegate.resolutions.contains(qMakePair(720, 1600)));
        EXPECT_EQ(delegate.clipboard.first(), QStringLiteral("héllo"));
        EXPECT_TRUE(recorded("text ") && std::any_of(records.begin(), records.end(), [](const QByteArray& l) {
                        return l.contains("request REQ FeatureList");
                    }));
    }
}

// The phone misbehaves once the channel is up (or while it sets up): the communicator stops, with
// an error where the owner must learn why; a refused packet alone is dropped and reading goes on.
TEST_F(KmsPhonesimTest, PhoneMisbehaviourStopsTheChannel) {
    struct Case {
        const char* name;
        LoomWireConnectionType type;
        QByteArray before;  // a command before the computer connects
        QByteArray after;   // a command once the main connection (or the channel) is up
        bool waitForStart;
        bool expectError;
        std::optional<int> code;
    };
    const std::vector<Case> cases = {
        {"close mid-message", LoomWireConnectionTypeUSB, {}, "close-mid-message", true, true, {}},
        {"length below 4",
         LoomWireConnectionTypeWifi,
         {},
         "short-length 2",
         true,
         true,
         int(KMSSocketOperatorErrorBadLength)},
        {"wrong key-exchange proof", LoomWireConnectionTypeWifi, "kex wrong-proof", {}, false, false, {}},
        {"key-exchange packet too short",
         LoomWireConnectionTypeWifi,
         "kex silent",
         "kex-garbage",
         false,
         false,
         {}},
        {"silent phone on Wi-Fi",
         LoomWireConnectionTypeWifi,
         {},
         "silent on",
         true,
         true,
         int(KMSCommunicatorErrorPhoneSilent)},
        {"no answer to the key exchange", LoomWireConnectionTypeWifi, "kex silent", {}, false, true, {}},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            communicator->setParentOperator(nullptr);
            communicator->stop();
            communicator.reset();
            records.clear();
            owner.started = owner.stopped = false;
            owner.error.reset();
            SetUp();
        }
        first = false;
        if (!c.before.isEmpty()) {
            command(c.before);
        }
        // Only the silent case bounds the phone's silence: elsewhere a stall of this busy machine
        // must not stand in for the fault the case plays.
        make(c.type, /*silenceTimeoutMs=*/c.after == "silent on" ? 1500 : 0,
             /*setupTimeoutMs=*/c.waitForStart ? 30000 : 2000);
        if (c.waitForStart) {
            ASSERT_TRUE(waitFor(
                [&] { return communicator->state() == MTOperator::Started && phone->isChannelUp(); }));
        } else {
            ASSERT_TRUE(waitFor([&] { return phone->hasMainConnection(); }));
        }
        if (!c.after.isEmpty()) {
            command(c.after);
        }
        ASSERT_TRUE(waitFor([&] { return owner.stopped; })) << records.join('\n').toStdString();
        EXPECT_EQ(communicator->state(), MTOperator::Stopped);
        EXPECT_EQ(owner.error.has_value(), c.expectError);
        if (c.code && owner.error) {
            EXPECT_EQ(owner.error->code, *c.code);
        }
    }
}

TEST_F(KmsPhonesimTest, TruncatedPayloadIsDroppedAndReadingGoesOn) {
    startOn(LoomWireConnectionTypeWifi);
    ASSERT_TRUE(waitFor([&] { return delegate.resolutions.size() == 1; }));
    command("truncated 33");
    command("resolution 640 480");  // the sentinel: read after the refused packet
    ASSERT_TRUE(waitFor([&] { return delegate.resolutions.size() == 2; }));
    EXPECT_EQ(delegate.resolutions.last(), qMakePair(640, 480));
    EXPECT_EQ(communicator->state(), MTOperator::Started);
}

namespace {

class KmsPhonesimFileTest : public KmsPhonesimTest,
                            public testing::WithParamInterface<LoomWireConnectionType> {};

}  // namespace

// File data goes in blocks of many kilobyte messages, wrapped message by message on Wi-Fi: the
// phone opens each and has the file whole.
TEST_P(KmsPhonesimFileTest, AFileSentInBlocksArrivesWhole) {
    startOn(GetParam());
    // On USB the channel starts without waiting for its file connection.
    ASSERT_TRUE(waitFor([&] {
        return communicator->fileSocketOperator()->state() == MTOperator::Started &&
               recorded("connected file");
    }));
    QByteArray data(200000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i) {
        data[i] = char(i * 13 + (i >> 9));
    }
    KMSFileInfo info;
    info.setFileName(QStringLiteral("up.bin"));
    info.setFileSize(data.size());
    info.setFullPath(QStringLiteral("/somewhere/up.bin"));
    ASSERT_TRUE(communicator->sendWillStartFileTransfer(info));
    for (qsizetype at = 0; at < data.size(); at += 65536) {
        ASSERT_TRUE(communicator->sendFileData(data.mid(at, 65536)));
    }
    ASSERT_TRUE(communicator->sendDidEndFileTransfer(info));
    const QByteArray expected = "file-received up.bin 200000 sha256=" +
                                QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    ASSERT_TRUE(waitFor([&] { return recorded("file-received"); })) << records.join('\n').toStdString();
    EXPECT_TRUE(recorded(expected)) << records.join('\n').toStdString();
    EXPECT_FALSE(recorded("undecryptable"));
}

INSTANTIATE_TEST_SUITE_P(BothTransports, KmsPhonesimFileTest,
                         testing::Values(LoomWireConnectionTypeUSB, LoomWireConnectionTypeWifi),
                         [](const testing::TestParamInfo<LoomWireConnectionType>& info) {
                             return info.param == LoomWireConnectionTypeWifi ? "Wifi" : "Usb";
                         });
