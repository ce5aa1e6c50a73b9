// The message codec: golden text forms of the catalogue, received forms, the
// registry's first-registered rule, packets before and after authentication,
// the packet reader over fragments, and the file entry.
#include <gtest/gtest.h>

#include <QtEndian>

#include "IDCFakes.h"
#include "deviceevents/IDCDeviceEventMessages.h"
#include "deviceevents/IDCInputMessages.h"
#include "deviceevents/IDCSessionMessages.h"
#include "deviceevents/IDCShareMessages.h"
#include "deviceevents/IDCSkinActionMessages.h"

namespace {

struct GoldenCase {
    const char* name;
    std::function<std::shared_ptr<IDCMessage>()> build;
    QString text;
};

template <class T>
std::shared_ptr<T> with(std::function<void(T&)> fill) {
    auto m = std::make_shared<T>();
    fill(*m);
    return m;
}

}  // namespace

TEST(IDCMessageText, GoldenTextForms) {
    ensureTestApp();
    const QString param123(123, QChar('p'));
    const GoldenCase cases[] = {
        {"SIP KEY_VALUE 7", [] { return with<IDCKeyValueMessage>([](auto& m) { m.keyCode = "7"; }); },
         "01 0 SIP KEY_VALUE EVENT 7"},
        {"UTF-16 length, not bytes",
         [] { return with<IDCKeyValueMessage>([](auto& m) { m.keyCode = QString::fromUtf8("é😀"); }); },
         QString::fromUtf8("03 0 SIP KEY_VALUE EVENT é😀")},
        {"123-character parameter",
         [param123] { return with<IDCKeyValueMessage>([&](auto& m) { m.keyCode = param123; }); },
         "123 0 SIP KEY_VALUE EVENT " + param123},
        {"empty URL request", [] { return std::make_shared<IDCShareUrlMessage>(); },
         "00 0 SKIN_ACT URL_REQUEST EVENT "},
        {"wheel up at 540, 960",
         [] {
             return with<IDCMouseEventMessage>([](auto& m) {
                 m.mouseEventType = IDCNames::IDCMouseEventScrollUp;
                 m.xPosition = 540;
                 m.yPosition = 960;
             });
         },
         "13 0 PC_KEY MOUSE_EVENT EVENT 7/&%540/&%960"},
        {"key down 30", [] { return with<IDCKeyDownMessage>([](auto& m) { m.scanCode = 30; }); },
         "02 0 PC_KEY KEY_DOWN EVENT 30"},
        {"clipboard request", [] { return std::make_shared<IDCClipboardRequest>(); },
         "01 0 SKIN_ACT CLIPBOARD_SHR_REQ EVENT 1"},
        {"alive check", [] { return std::make_shared<IDCAliveCheckMessage>(); },
         "04 0 ALIVE ALIVE_CHECK REQUEST null"},
        {"screen on (source working)",
         [] {
             return with<IDCSinkStateChangeMessage>([](auto& m) { m.state = IDCNames::IDCPTLStateSrcWork; });
         },
         "01 0 STATE SINK_STATE_CHANGE EVENT 5"},
        {"rotate 90", [] { return with<IDCDeviceRotateEventMessage>([](auto& m) { m.degree = 90; }); },
         "02 0 EVENT_SHR DEVICE_ROTATE_EVENT EVENT 90"},
        {"clipboard text with the separator in it",
         [] { return with<IDCDeviceClipboardEventMessage>([](auto& m) { m.text = "a/&%b"; }); },
         "05 0 EVENT_SHR DEVICE_CLIPBOARD_EVENT EVENT a/&%b"},
        {"disconnect",
         [] {
             return with<IDCLoomWireDisconnectMessage>([](auto& m) {
                 m.wifiMacAddress = "AA";
                 m.stopReason = "BY_PTL";
                 m.name = "mac";
             });
         },
         "17 0 CONNECT LOOMWIRE_DISCONN EVENT AA/&%BY_PTL/&%mac"},
        {"base message without a parameter",
         [] {
             auto m = std::make_shared<IDCMessage>();
             m->mainCommand = "EVENT_SHR";
             m->subCommand = "DEVICE_BRIEFING_EVENT";
             return m;
         },
         "00 0 EVENT_SHR DEVICE_BRIEFING_EVENT EVENT (null)"},
        {"folder entry in a list",
         [] {
             return with<IDCFileListShareMessage>([](auto& m) {
                 IDCFileInfo folder;
                 folder.fileName = "Photos";
                 IDCFileInfo file;
                 file.httpUrl = "http://h:1/a";
                 file.fileName = "a";
                 m.fileInfoList = {folder, file};
             });
         },
         "34 0 FILE_SHR FILELIST_SHR EVENT !@#$%Photos/&%/&%http://h:1/a?fn=a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QString::fromUtf8(c.build()->data()), c.text) << c.name;
    }
}

TEST(IDCMessageText, UsbConnectRequest) {
    ensureTestApp();
    auto record = std::make_shared<FakeRecord>();
    record->type = LoomWireConnectionTypeUSB;
    ChannelServices s;
    auto channel = MTOperator::create<IDCCommunicator>(record, s.services());
    auto request = channel->connectMessage();
    request->data();
    EXPECT_EQ(request->parameterText(), "38001/&%/&%AA:BB:CC:DD:EE:FF/&%false/&%0x0/&%PC/&%USB/&%test-mac");
}

TEST(IDCMessageText, ReceivedForms) {
    ensureTestApp();
    auto parse = [](const char* text) { return IDCMessage::messageWithPlainText(QByteArray(text)); };

    auto base = parse("05 0 A B EVENT x y z");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->className(), "IDCMessage");
    EXPECT_EQ(base->mainCommand, "A");
    EXPECT_EQ(base->subCommand, "B");
    EXPECT_EQ(base->commandType, "EVENT");
    EXPECT_EQ(base->parameterText(), "x y z");
    EXPECT_FALSE(parse("05 0 A B EVENT")) << "five pieces are not a message";

    for (const char* res : {"1080*2220", "1080x2220"}) {
        auto reply = std::dynamic_pointer_cast<IDCLoomWireConnectMessage>(IDCMessage::messageWithPlainText(
            QByteArray("00 0 CONNECT LOOMWIRE_CONN RESPONSE 7250/&%/&%02:00/&%true/&%") + res +
            "/&%PHONE/&%USB/&%p"));
        ASSERT_TRUE(reply) << res;
        EXPECT_EQ(reply->resolution, QSizeF(1080, 2220)) << res;
        EXPECT_EQ(reply->serverPort, 7250);
        EXPECT_EQ(reply->wifiMacAddress, "02:00");
        EXPECT_EQ(reply->shouldTryBluetoothCall, true);
    }

    struct Wire {
        const char* text;
        QString field;
        std::function<QString(const std::shared_ptr<IDCMessage>&)> read;
    };
    auto result = [](const std::shared_ptr<IDCMessage>& m) {
        auto* r = dynamic_cast<IDCScreenShareEnabledMessage*>(m.get());
        return r ? r->result + "|" + r->wfdSourceStatus : QString("wrong class");
    };
    auto srcState = [](const std::shared_ptr<IDCMessage>& m) {
        auto* r = dynamic_cast<IDCSrcStateChangeMessage*>(m.get());
        return r ? r->state : QString("wrong class");
    };
    auto wheel = [](const std::shared_ptr<IDCMessage>& m) {
        auto* r = dynamic_cast<IDCMouseEventMessage*>(m.get());
        return r ? r->mouseEventType : QString("wrong class");
    };
    auto simple = [](const std::shared_ptr<IDCMessage>& m) {
        auto* r = dynamic_cast<IDCDeviceSimpleEventMessage*>(m.get());
        return r ? (r->type.isNull() ? QString("absent") : r->type + "," + r->notificationText)
                 : QString("wrong class");
    };
    auto multi = [](const std::shared_ptr<IDCMessage>& m) {
        auto* r = dynamic_cast<IDCDeviceMultiWindowEventMessage*>(m.get());
        return r ? QString("%1 %2").arg(r->enable).arg(r->isThisWindow) : QString("wrong class");
    };
    auto call = [](const std::shared_ptr<IDCMessage>& m) {
        auto* r = dynamic_cast<IDCDeviceCallEventMessage*>(m.get());
        return r ? m->className() + " " + r->type + "," + r->incomingNumber + "," + r->callerName
                 : QString("none");
    };
    auto stream = [](const std::shared_ptr<IDCMessage>& m) {
        auto* r = dynamic_cast<IDCVynScreenStream*>(m.get());
        return r ? QString::number(r->getVynStatus()) : QString("wrong class");
    };
    const Wire wires[] = {
        {"00 0 SCR_SHR SCR_SHR_ENABLED EVENT 1/&%2",
         "ScreenShareEnabledWfdRequestComplete|ScreenShareEnabledStatusConnected", result},
        {"00 0 SCR_SHR SCR_SHR_ENABLED EVENT -3/&%5",
         "ScreenShareEnabledWfdRequestCancel|ScreenShareEnabledStatusPaused", result},
        {"00 0 SCR_SHR SCR_SHR_ENABLED EVENT 7/&%9", "|", result},
        {"00 0 STATE SRC_STATE_CHANGE EVENT 5", "IDCPTLStateSrcWork", srcState},
        {"00 0 STATE SRC_STATE_CHANGE EVENT 9", "", srcState},
        {"00 0 PC_KEY MOUSE_EVENT EVENT 11/&%1/&%2", "IDCMouseEventScrollLeft", wheel},
        {"00 0 PC_KEY MOUSE_EVENT EVENT 9/&%1/&%2", "", wheel},
        {"00 0 EVENT_SHR DEVICE_SIMPLE_EVENT EVENT a/&%b/&%c/&%d", "absent", simple},
        {"00 0 EVENT_SHR DEVICE_SIMPLE_EVENT EVENT a/&%b/&%c/&%d/&%e", "a,e", simple},
        {"00 0 EVENT_SHR DEVICE_MULTIWINDOW_EVENT EVENT true/&%TRUE", "1 0", multi},
        {"00 0 EVENT_SHR DEVICE_CALL_EVENT EVENT t/&%n/&%c/&%4/&%5/&%6/&%7/&%8",
         "IDCDeviceCallEventMessage t,n,c", call},
        {"00 0 START_STREAMING QXM_DESKTOPMODE_STATE EVENT 4", "4", stream},
        {"00 0 START_STREAMING QXM_DESKTOPMODE_STATE EVENT 04", "0", stream},
    };
    for (const auto& w : wires) {
        auto m = parse(w.text);
        ASSERT_TRUE(m) << w.text;
        EXPECT_EQ(w.read(m), w.field) << w.text;
    }

    // The clipboard text parses back whole, separator and all.
    auto clip = std::dynamic_pointer_cast<IDCDeviceClipboardEventMessage>(
        parse("05 0 EVENT_SHR DEVICE_CLIPBOARD_EVENT EVENT a/&%b"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->text, "a/&%b");
}

TEST(IDCMessageRegistry, FirstRegisteredWins) {
    ensureTestApp();
    EXPECT_EQ(IDCMessage::classForMainCommandSubCommand("EVENT_SHR", "DEVICE_CALL_EVENT").className,
              "IDCDeviceCallEventMessage");
    EXPECT_EQ(IDCMessage::classForMainCommandSubCommand("EVENT_SHR", "DEVICE_SMS_EVENT").className,
              "IDCDeviceSMSEventSinkMessage");
    EXPECT_EQ(IDCMessage::classForMainCommandSubCommand("CONNECT", "IDC_SERVER_LISTEN").className,
              "IDCMessage")
        << "sent-only classes are not registered";
    EXPECT_EQ(IDCMessage::classForMainCommandSubCommand("CONNECT", "").className, "IDCMessage")
        << "the hotspot message never matches";
    EXPECT_EQ(IDCMessage::classForMainCommandSubCommand("EVENT_SHR", "DEVICE_SERVEY_LOG_EVENT").className,
              "IDCMessage");
}

namespace {
struct Keyed {
    CryptoppUtil crypto;
    bool auth = false;
    Keyed() { crypto.setSessionKeyForTesting(QByteArray(32, '\x5a')); }
    IDCCodecContext context() {
        return IDCCodecContext{&crypto, [this] { return auth; }};
    }
};
QByteArray bodyOf(const QByteArray& packet) {
    EXPECT_GE(packet.size(), 2);
    EXPECT_EQ(qFromBigEndian<quint16>(packet.constData()), packet.size() - 2);
    return packet.mid(2);
}
}  // namespace

TEST(IDCPacket, BeforeAndAfterAuthentication) {
    ensureTestApp();
    Keyed k;
    auto key = with<IDCKeyDownMessage>([](auto& m) { m.scanCode = 30; });
    auto alive = std::make_shared<IDCAliveCheckMessage>();

    // Before authentication every body is the plain text and parses as it stands.
    EXPECT_EQ(bodyOf(*key->packetData("k", k.context())), "02 0 PC_KEY KEY_DOWN EVENT 30");
    auto before = IDCMessage::idcMessageWithData("02 0 PC_KEY KEY_DOWN EVENT 30", "k", k.context());
    ASSERT_TRUE(before.message);
    EXPECT_FALSE(before.wasEncrypted);

    k.auth = true;
    const QByteArray encrypted = bodyOf(*key->packetData("k", k.context()));
    EXPECT_NE(encrypted, "02 0 PC_KEY KEY_DOWN EVENT 30");
    EXPECT_EQ(*k.crypto.AESDecryptWithDataInIDCMode(encrypted), "02 0 PC_KEY KEY_DOWN EVENT 30");
    EXPECT_EQ(bodyOf(*alive->packetData("k", k.context())), "04 0 ALIVE ALIVE_CHECK REQUEST null");

    auto decoded = IDCMessage::idcMessageWithData(encrypted, "k", k.context());
    ASSERT_TRUE(decoded.message);
    EXPECT_TRUE(decoded.wasEncrypted);
    EXPECT_EQ(dynamic_cast<IDCKeyDownMessage*>(decoded.message.get())->scanCode, 30);

    // After authentication: the plain alive check still reads; any other plain body, one that
    // merely mentions ALIVE, and one that does not decrypt are refused.
    EXPECT_TRUE(
        IDCMessage::idcMessageWithData("06 0 ALIVE ALIVE_CHECK RESPONSE null", "k", k.context()).message);
    for (const QByteArray& refused :
         {QByteArray("01 0 EVENT_SHR DEVICE_CLIPBOARD_EVENT EVENT x"), QByteArray("05 0 ALIVE B EVENT ALIVE"),
          QByteArray("bm90IGEgY2lwaGVydGV4dA=="), QByteArray()}) {
        auto r = IDCMessage::idcMessageWithData(refused, "k", k.context());
        EXPECT_FALSE(r.message) << refused.constData();
        EXPECT_FALSE(r.error.isEmpty());
    }
}

TEST(IDCPacket, BodyOverTheLimitIsRefusedNotCut) {
    ensureTestApp();
    Keyed k;
    const QString fits(kIDCMaxBodyLength - int(QByteArray("00 0 SIP KEY_VALUE EVENT ").size()) - 3,
                       QChar('x'));
    auto atLimit = with<IDCKeyValueMessage>([&](auto& m) { m.keyCode = fits; });
    const auto packet = atLimit->packetData("k", k.context());
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->size(), 2 + kIDCMaxBodyLength);
    EXPECT_EQ(packet->left(2), QByteArray("\xFF\xFF"));

    auto over = with<IDCKeyValueMessage>([&](auto& m) { m.keyCode = fits + "x"; });
    QString why;
    EXPECT_FALSE(over->packetData("k", k.context(), &why));
    EXPECT_EQ(why, "body too large");
}

TEST(IDCPacketReader, FragmentsAndBoundaries) {
    const QByteArray body = "02 0 PC_KEY KEY_DOWN EVENT 30";
    QByteArray packet(2, '\0');
    qToBigEndian<quint16>(quint16(body.size()), packet.data());
    packet += body;
    const QByteArray twoPackets = packet + packet;
    for (int step : {1, 2, 3, 7, 1000}) {
        IDCPacketReader reader;
        qsizetype taken = 0;
        for (qsizetype at = 0; at < twoPackets.size() && reader.state() != IDCPacketReader::State::Complete;
             at += step) {
            taken += reader.append(twoPackets.mid(at, step));
        }
        EXPECT_EQ(reader.state(), IDCPacketReader::State::Complete) << step;
        EXPECT_EQ(reader.body(), body) << step;
        EXPECT_EQ(taken, packet.size()) << "the second packet is left alone, step " << step;
    }
    IDCPacketReader empty;
    EXPECT_EQ(empty.append(QByteArray("\0\0xyz", 5)), 2);
    EXPECT_TRUE(empty.isEmptyPacket());

    IDCPacketReader largest;
    largest.append(QByteArray("\xFF\xFF"));
    EXPECT_EQ(largest.bytesWanted(), 65535);
    largest.append(QByteArray(70000, 'a'));
    EXPECT_EQ(largest.body().size(), 65535);
}

TEST(IDCTokenizer, EatsLeadingSeparatorsAndKeepsTheLastField) {
    QString text = "  a b";
    EXPECT_EQ(eatStringUntilSeparator(text, " "), QString("a"));
    EXPECT_EQ(text, "b");
    EXPECT_EQ(eatStringUntilSeparator(text, " "), std::nullopt);
    EXPECT_EQ(text, "b");
}

// A name the phone put into the address's path comes out of its escapes once; the query's "fn="
// is taken as it stands (the phone does not escape it); a path it could not have escaped gives no
// name, and the entry is dropped from its list.
TEST(IDCFileEntry, NamesInTheAddressAreDecodedOnce) {
    ensureTestApp();
    const struct {
        const char* text;
        const char* root;
        const char* fileName;
    } cases[] = {
        {"http://h:6007/files/0/100%2525sure.txt", "", "100%25sure.txt"},
        {"http://h:6007/files/0/a%252Fb", "", "a%2Fb"},
        {"http://h:6007/files/0/caf%C3%A9%20noir.txt", "", "caf\xC3\xA9 noir.txt"},
        {"http://h:6007/files/0/bad%zz", "", ""},
        {"http://h:6007/files/0?ttl=T&fn=100%25sure.txt&size=1", "", "100%25sure.txt"},
        {"http://h:6007/root/sub%20dir/f%2525.txt", "/root/", "sub dir/f%25.txt"},
    };
    for (const auto& c : cases) {
        const IDCFileInfo entry = IDCFileInfo::initWithParameterWithRootPath(c.text, c.root);
        EXPECT_EQ(entry.fileName.toStdString(), c.fileName) << c.text;
    }
}

TEST(IDCFileEntry, RoundTripAndForms) {
    ensureTestApp();
    IDCFileInfo entry;
    entry.mimeType = "image/jpeg";
    entry.httpUrl = "http://192.168.0.2:6007/a.jpg";
    entry.title = "T";
    entry.fileName = "a.jpg";
    entry.fileSize = 10;
    const QString text = entry.fileInfoAsString();
    EXPECT_EQ(text, "image/jpeghttp://192.168.0.2:6007/a.jpg?ttl=T&fn=a.jpg&size=10");
    const IDCFileInfo back = IDCFileInfo::initWithParameter(text);
    EXPECT_EQ(back.mimeType, "image/jpeg");
    EXPECT_EQ(back.httpUrl, "http://192.168.0.2:6007/a.jpg");
    EXPECT_EQ(back.title, "T");
    EXPECT_EQ(back.fileName, "a.jpg");
    EXPECT_EQ(back.fileSize, 10);

    const IDCFileInfo rtsp = IDCFileInfo::initWithParameter("video/mp4rtsp://10.0.0.1:554/s");
    EXPECT_EQ(rtsp.mimeType, "video/mp4");
    EXPECT_EQ(rtsp.httpUrl, "rtsp://10.0.0.1:554/s");

    EXPECT_TRUE(IDCFileInfo::initWithParameter("nothing to fetch").fileName.isEmpty());
    const IDCFileInfo noQuery = IDCFileInfo::initWithParameter("http://h:6007/dir/b%20c.txt");
    EXPECT_EQ(noQuery.fileName, "b c.txt");
    IDCFileInfo rooted = IDCFileInfo::initWithParameterWithRootPath("http://h:6007/root/sub/f.txt", "/root/");
    EXPECT_EQ(rooted.fileName, "sub/f.txt");

    // A list of three pieces, one without an address, delivers two entries.
    auto list = std::dynamic_pointer_cast<IDCFileListShareMessage>(IDCMessage::messageWithPlainText(
        "00 0 FILE_SHR FILELIST_SHR EVENT "
        "http://h:6007/a?fn=a&size=1/&%/&%junk/&%/&%http://h:6007/b?fn=b&size=2"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->fileInfoList.size(), 2);
    EXPECT_EQ(list->fileInfoList.at(1).fileName, "b");

    // An entry without a title keeps its name through its own text form.
    IDCFileInfo untitled;
    untitled.httpUrl = "http://h:6007/x";
    untitled.fileName = "x.txt";
    untitled.fileSize = 3;
    EXPECT_EQ(IDCFileInfo::initWithParameter(untitled.fileInfoAsString()).fileName, "x.txt");
}
