// The channel against the simulated phone's IDC role on 127.0.0.1: the
// connect request and the posting address, the alive check, the posting queue
// and its forced front, the keyboard and wheel queues, the phone's own
// connections (and the bodies that must reach nothing), the stop.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "IDCFakes.h"
#include "deviceevents/IDCInputMessages.h"
#include "deviceevents/IDCSessionMessages.h"
#include "foundation/PhoneKeyDefaults.h"
#include "phonesim/idc/PhoneIdc.h"

using phonesim::PhoneIdc;
using phonesim::PhoneIdcOptions;
using phonesim::PhoneIdcReplyMode;
using phonesim::PhoneIdcSendMode;

namespace {

const QByteArray kSessionKey(32, '\x11');

IDCCommunicatorConfig testConfig() {
    IDCCommunicatorConfig c;
    c.listenPort = 0;
    c.timeouts.connectMs = 3000;
    c.timeouts.writeMs = 3000;
    c.timeouts.replyMs = 3000;
    c.timeouts.receiveMs = 3000;
    return c;
}

// One channel, its fakes and the simulated phone.
struct Session {
    ChannelServices s;
    std::shared_ptr<FakeRecord> record = std::make_shared<FakeRecord>();
    CryptoppUtil crypto;
    std::unique_ptr<PhoneIdc> phone;
    RecordingParent parent;
    std::shared_ptr<IDCCommunicator> channel;
    int aliveInterval = 0;
    std::function<void()> aliveTick;
    IDCCommunicatorConfig config = testConfig();
    qsizetype logMark = 0;

    explicit Session(bool usb = false, bool keyed = true, int announcedPort = 0) {
        ensureTestApp();
        logMark = logContents().size();
        PhoneIdcOptions options;
        options.announcedPort = announcedPort;
        if (keyed) {
            options.sessionKey = kSessionKey;
            crypto.setSessionKeyForTesting(kSessionKey);
            s.main.authComplete = true;
        }
        phone = std::make_unique<PhoneIdc>(options);
        EXPECT_TRUE(phone->listen());
        record->type = usb ? LoomWireConnectionTypeUSB : LoomWireConnectionTypeWifi;
        record->forwards.insert(7246, phone->port());
    }
    ~Session() {
        if (channel) {
            channel->stop();
        }
    }
    void create() {
        channel = MTOperator::create<IDCCommunicator>(record, s.services(), config, &crypto);
        channel->setAliveTimer(std::make_unique<FakeAliveTimer>(&aliveInterval, &aliveTick));
        channel->setParentOperator(&parent);
    }
    bool start() {
        if (!channel) {
            create();
        }
        channel->start();
        // Started, with both event queues up.
        return waitFor([&] {
                   return !parent.stops.isEmpty() ||
                          (parent.starts == 1 && channel->keyboardQueue()->state() == MTOperator::Started &&
                           channel->wheelQueue()->state() == MTOperator::Started);
               }) &&
               parent.stops.isEmpty();
    }
    QStringList texts(const QString& sub = {}) const {
        QStringList out;
        for (const auto& r : phone->received()) {
            if (sub.isEmpty() || r.subCommand == sub) {
                out << r.text;
            }
        }
        return out;
    }
    bool waitForText(const QString& text, int timeoutMs = 15000) {
        return waitFor([&] { return texts().contains(text); }, timeoutMs);
    }
    QByteArray newLog() const { return logContents().mid(logMark); }
    bool waitForLog(const QByteArray& line) {
        return waitFor([&] { return newLog().contains(line); });
    }
    // Sends one message from the phone and waits until the desktop has closed that connection.
    bool phoneSends(const QString& main, const QString& sub, const QString& param,
                    PhoneIdcSendMode mode = PhoneIdcSendMode::Normal, const QString& from = {}) {
        const int before = phone->sendsFinished();
        phone->sendMessage(main, sub, "EVENT", param, mode, from);
        return waitFor([&] { return phone->sendsFinished() > before; });
    }
};

}  // namespace

TEST(IDCChannel, UsbConnectUsesTheRecordsForwardsAndPostsAfterTheReply) {
    Session t(/*usb=*/true, /*keyed=*/true, /*announcedPort=*/7250);
    t.record->forwards.insert(7250, t.phone->port());
    t.create();
    QSignalSpy resolution(t.channel.get(), &IDCCommunicator::resolutionChanged);
    t.channel->start();
    // Posted while setting up: goes right after the connect reply.
    t.channel->sendDragPullMessage();
    ASSERT_TRUE(waitFor([&] { return t.parent.starts == 1; }));

    EXPECT_TRUE(t.record->asked.contains("listen 38001"));
    EXPECT_TRUE(t.record->asked.contains("tcp 7246"));
    EXPECT_TRUE(t.record->asked.contains("tcp 7250"));
    EXPECT_EQ(t.channel->postingPort(), t.phone->port()) << "the forward, not the phone's own port number";
    EXPECT_EQ(t.channel->postingHost(), "127.0.0.1");
    EXPECT_EQ(t.channel->resolution(), QSizeF(1080, 2220));
    EXPECT_EQ(resolution.count(), 1);
    EXPECT_EQ(t.record->values.value("peerMacAddress").toString(), "02:00:5E:10:00:01");

    const auto connects = t.phone->receivedWithSub("LOOMWIRE_CONN");
    ASSERT_EQ(connects.size(), 1);
    EXPECT_TRUE(connects.at(0).encrypted);
    EXPECT_EQ(connects.at(0).parameter, QString::number(t.channel->serverPort()) +
                                            "/&%/&%AA:BB:CC:DD:EE:FF/&%false/&%0x0/&%PC/&%USB/&%test-mac");
    ASSERT_TRUE(t.waitForText("00 0 SKIN_ACT DRAG_PULL EVENT "));
    EXPECT_EQ(t.texts().indexOf("00 0 SKIN_ACT DRAG_PULL EVENT "), 1);
}

// Over USB the record waits for the daemon while it opens the forward of the port the connect
// reply names: it is asked for on a worker while the event loop turns, and the channel starts
// posting once it opens.
TEST(IDCChannel, UsbPostingForwardIsAskedForWhileTheEventLoopTurns) {
    Session t(/*usb=*/true, /*keyed=*/true, /*announcedPort=*/7250);
    t.record->forwards.insert(7250, t.phone->port());
    t.record->waits = true;
    t.record->gated = {7250};
    t.record->gate.setOpen(false);
    t.create();
    t.channel->start();
    t.channel->sendDragPullMessage();
    EXPECT_TRUE(t.record->gate.heldWhileTheLoopTurns());
    EXPECT_EQ(t.parent.starts, 0);
    t.record->gate.setOpen(true);
    ASSERT_TRUE(waitFor([&] { return t.parent.starts == 1; }));
    EXPECT_EQ(t.channel->postingPort(), t.phone->port());
    EXPECT_TRUE(t.waitForText("00 0 SKIN_ACT DRAG_PULL EVENT "));
}

TEST(IDCChannel, AliveCheckIsPlainPeriodicAndItsFailureKeepsTheChannel) {
    Session t;
    ASSERT_TRUE(t.start());
    EXPECT_EQ(t.aliveInterval, 8900);
    ASSERT_TRUE(t.aliveTick);
    t.aliveTick();
    ASSERT_TRUE(waitFor([&] { return !t.phone->receivedWithSub("ALIVE_CHECK").isEmpty(); }));
    EXPECT_FALSE(t.phone->receivedWithSub("ALIVE_CHECK").at(0).encrypted);
    ASSERT_TRUE(waitFor([&] { return !t.channel->isPosting(); }));

    t.phone->stopListening();
    t.aliveTick();
    ASSERT_TRUE(t.waitForLog("Failed to request IDC Message IDCAliveCheckMessage"));
    EXPECT_EQ(t.channel->state(), MTOperator::Started);
    EXPECT_TRUE(t.parent.stops.isEmpty());
}

TEST(IDCChannel, RefusedConnectRequestStopsTheChannelAndFreesThePort) {
    Session t;
    t.phone->stopListening();
    t.create();
    t.channel->start();
    ASSERT_TRUE(waitFor([&] { return !t.parent.stops.isEmpty(); }));
    ASSERT_TRUE(t.parent.stops.at(0).has_value());
    EXPECT_EQ(t.parent.stops.at(0)->domain, IDCErrorDomain);
    EXPECT_EQ(t.channel->serverPort(), 0);
}

TEST(IDCChannel, SilentPhoneTimesTheConnectRequestOut) {
    Session t;
    t.config.timeouts.replyMs = 300;
    t.phone->setReplyMode(PhoneIdcReplyMode::Silent);
    t.create();
    t.channel->start();
    ASSERT_TRUE(waitFor([&] { return !t.parent.stops.isEmpty(); }));
    ASSERT_TRUE(t.parent.stops.at(0).has_value());
    EXPECT_EQ(t.parent.stops.at(0)->code, IDCErrorReplyTimedOut);
}

TEST(IDCChannel, BrokenConnectRepliesStopTheChannel) {
    for (auto mode : {PhoneIdcReplyMode::ZeroLength, PhoneIdcReplyMode::CloseAfterLength}) {
        Session t;
        t.phone->setReplyMode(mode);
        t.create();
        t.channel->start();
        ASSERT_TRUE(waitFor([&] { return !t.parent.stops.isEmpty(); }));
        EXPECT_TRUE(t.parent.stops.at(0).has_value()) << int(mode);
        EXPECT_EQ(t.parent.starts, 0);
    }
}

TEST(IDCChannel, ForcedPostGoesWhileARequestIsInFlight) {
    Session t;
    ASSERT_TRUE(t.start());
    t.phone->setReplyMode(PhoneIdcReplyMode::Silent);
    t.channel->sendResumeRequest();
    ASSERT_TRUE(t.waitForText("05 0 SKIN_ACT PAUSE_RESUME_WFD_REQUEST REQUEST false"));
    EXPECT_TRUE(t.channel->isPosting());
    t.channel->sendStateChange(IDCNames::IDCPTLStateIdle);
    ASSERT_TRUE(t.waitForText("01 0 STATE SINK_STATE_CHANGE EVENT 4"));
}

TEST(IDCChannel, TimedOutRequestReleasesTheInFlightFlag) {
    Session t;
    ASSERT_TRUE(t.start());
    t.phone->setReplyMode(PhoneIdcReplyMode::Silent);
    t.channel->sendResumeRequest();
    t.channel->sendDragEnterMessage();
    EXPECT_EQ(t.channel->postingQueueCount(), 1u);
    ASSERT_TRUE(t.waitForText("00 0 SKIN_ACT DRAG_ENTER EVENT "));
    ASSERT_TRUE(t.waitForLog("Failed to request IDC Message IDCPauseResume"));
}

TEST(IDCChannel, GracefulStopRetriesTheDisconnectUntilWritten) {
    Session t;
    ASSERT_TRUE(t.start());
    const quint16 port = t.channel->serverPort();
    t.phone->stopListening();
    t.channel->gracefullyStopWithTimeout(20);
    ASSERT_TRUE(t.waitForLog("Failed to send IDC Message IDCLoomWireDisconnectMessage"));
    EXPECT_TRUE(t.parent.stops.isEmpty());
    ASSERT_TRUE(t.phone->listen());
    ASSERT_TRUE(waitFor([&] { return !t.parent.stops.isEmpty(); }));
    EXPECT_FALSE(t.parent.stops.at(0).has_value());
    ASSERT_TRUE(waitFor([&] { return !t.phone->receivedWithSub("LOOMWIRE_DISCONN").isEmpty(); }));
    const auto disconnects = t.phone->receivedWithSub("LOOMWIRE_DISCONN");
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(disconnects.at(0).parameter, "AA:BB:CC:DD:EE:FF/&%BY_PTL/&%test-mac");
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port)) << "the listening port is free after the stop";
}

TEST(IDCChannel, PhoneConnectionsThatMustReachNothing) {
    struct Case {
        const char* name;
        PhoneIdcSendMode mode;
        QString from;
    };
    const Case cases[] = {
        {"forged plain body", PhoneIdcSendMode::ForgedPlain, {}},
        {"undecryptable body", PhoneIdcSendMode::Undecryptable, {}},
        {"length 0", PhoneIdcSendMode::ZeroLength, {}},
        {"closed after the length", PhoneIdcSendMode::CloseAfterLength, {}},
        {"foreign address", PhoneIdcSendMode::Normal, "127.0.0.3"},
    };
    Session t;
    ASSERT_TRUE(t.start());
    for (const auto& c : cases) {
        t.s.effects.list.clear();
        ASSERT_TRUE(t.phoneSends("EVENT_SHR", "DEVICE_CLIPBOARD_EVENT", "bad", c.mode, c.from)) << c.name;
        // The sentinel: a good message after the bad one has been dealt with.
        ASSERT_TRUE(t.phoneSends("EVENT_SHR", "DEVICE_CLIPBOARD_EVENT", "sentinel")) << c.name;
        ASSERT_TRUE(waitFor([&] { return !t.s.effects.list.isEmpty(); })) << c.name;
        EXPECT_EQ(t.s.effects.list, QStringList{"clipboard sentinel"}) << c.name;
    }
    EXPECT_EQ(t.channel->receiverCount(), 0);
}

TEST(IDCChannel, ConcurrentPhoneConnectionsAreCapped) {
    Session t;
    t.config.maxReceivers = 2;
    ASSERT_TRUE(t.start());
    // Connections from the phone's address that send nothing hold their receivers.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, t.channel->serverPort());
    }
    ASSERT_TRUE(waitFor([&] {
        return std::count_if(idle.begin(), idle.end(), [](const auto& s) {
                   return s->state() == QAbstractSocket::UnconnectedState;
               }) == 1;
    }));
    EXPECT_EQ(t.channel->receiverCount(), 2);
    idle.clear();
    // Once they are gone the phone is served again.
    ASSERT_TRUE(waitFor([&] { return t.channel->receiverCount() == 0; }));
    ASSERT_TRUE(t.phoneSends("EVENT_SHR", "DEVICE_CLIPBOARD_EVENT", "after"));
    ASSERT_TRUE(waitFor([&] { return t.s.effects.list.contains("clipboard after"); }));
}

TEST(IDCChannel, TwoPacketsOnOneConnectionDeliverTheFirst) {
    Session t;
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.phoneSends("EVENT_SHR", "DEVICE_CLIPBOARD_EVENT", "once", PhoneIdcSendMode::TwoPackets));
    ASSERT_TRUE(t.phoneSends("EVENT_SHR", "DEVICE_CLIPBOARD_EVENT", "sentinel"));
    ASSERT_TRUE(waitFor([&] { return t.s.effects.list.contains("clipboard sentinel"); }));
    EXPECT_EQ(t.s.effects.list, (QStringList{"clipboard once", "clipboard sentinel"}));
}

TEST(IDCChannel, LargestBodyIsReadWhole) {
    Session t(/*usb=*/false, /*keyed=*/false);
    ASSERT_TRUE(t.start());
    const QByteArray head = phonesim::PhoneIdc::textForm("EVENT_SHR", "DEVICE_CLIPBOARD_EVENT", "EVENT", "");
    // The length field grows to five digits for the long parameter.
    const QString text(kIDCMaxBodyLength - int(head.size()) - 3, QChar('c'));
    const QByteArray body =
        phonesim::PhoneIdc::textForm("EVENT_SHR", "DEVICE_CLIPBOARD_EVENT", "EVENT", text);
    ASSERT_EQ(body.size(), kIDCMaxBodyLength);
    const int before = t.phone->sendsFinished();
    t.phone->sendBody(body);
    ASSERT_TRUE(waitFor([&] { return t.phone->sendsFinished() > before; }));
    ASSERT_TRUE(waitFor([&] { return !t.s.effects.list.isEmpty(); }));
    EXPECT_EQ(t.s.effects.list.at(0).size(), QString("clipboard ").size() + text.size());
}

TEST(IDCQueues, FiveWheelStepsDuringOneInFlightSendOnlyTheFifth) {
    Session t;
    ASSERT_TRUE(t.start());
    for (int x = 0; x <= 5; ++x) {
        t.channel->sendWheelEventXY(IDCNames::IDCMouseEventScrollDown, x, 1);
    }
    ASSERT_TRUE(t.waitForText("09 0 PC_KEY MOUSE_EVENT EVENT 8/&%5/&%1"));
    t.channel->sendWheelEventXY(IDCNames::IDCMouseEventScrollUp, 99, 1);
    ASSERT_TRUE(t.waitForText("10 0 PC_KEY MOUSE_EVENT EVENT 7/&%99/&%1"));
    EXPECT_EQ(t.texts("MOUSE_EVENT"), (QStringList{"09 0 PC_KEY MOUSE_EVENT EVENT 8/&%0/&%1",
                                                   "09 0 PC_KEY MOUSE_EVENT EVENT 8/&%5/&%1",
                                                   "10 0 PC_KEY MOUSE_EVENT EVENT 7/&%99/&%1"}));
}

TEST(IDCQueues, KeyBurstWithARefusedConnectionArrivesInOrder) {
    Session t;
    ASSERT_TRUE(t.start());
    auto* keys = t.channel->keyboardQueue();
    ASSERT_TRUE(keys);
    int failures = 0;
    // The phone listens again as soon as one key has been refused, before the next is posted.
    QObject::connect(keys, &IDCEventQueue::messageFailed, [&](const QString&, const Error&) {
        ++failures;
        t.phone->listen();
    });
    for (int code = 1; code <= 20; ++code) {
        t.channel->sendKeyDown(code);
    }
    ASSERT_TRUE(t.waitForText("02 0 PC_KEY KEY_DOWN EVENT 20"));
    t.phone->stopListening();
    for (int code = 21; code <= 40; ++code) {
        t.channel->sendKeyDown(code);
    }
    ASSERT_TRUE(t.waitForText("02 0 PC_KEY KEY_DOWN EVENT 40"));
    EXPECT_EQ(failures, 1);
    QList<int> codes;
    for (const auto& r : t.phone->receivedWithSub("KEY_DOWN")) {
        codes << r.parameter.toInt();
    }
    QList<int> expected;
    for (int code = 1; code <= 40; ++code) {
        if (code != 21) {
            expected << code;
        }
    }
    EXPECT_EQ(codes, expected);
}

TEST(IDCCommands, OperationToWireTextAndRoute) {
    enum class Route { Posting, Keyboard, Wheel, Forced };
    struct Row {
        const char* name;
        std::function<void(IDCCommunicator&)> op;
        QStringList texts;
        Route route;
    };
    IDCFileInfo one;
    one.httpUrl = "http://127.0.0.1:8081/fileshare/0";
    one.fileName = "a.txt";
    one.fileSize = 5;
    const Row rows[] = {
        {"open the call app",
         [](auto& c) { c.sendIDCToOpenApp("Call App"); },
         {"01 0 EVENT_SHR DEVICE_BRIEFING_EVENT EVENT 2"},
         Route::Posting},
        {"open another app",
         [](auto& c) { c.sendIDCToOpenApp("Mail"); },
         {"00 0 EVENT_SHR DEVICE_BRIEFING_EVENT EVENT (null)"},
         Route::Posting},
        {"quick panel",
         [](auto& c) { c.requestActionShowHideQuickPanel(); },
         {"03 0 PC_KEY KEY_DOWN EVENT 143", "03 0 PC_KEY KEY_UP EVENT 143"},
         Route::Posting},
        {"lock keys",
         [](auto& c) { c.sendLockKeyStateMessageWithNumLockCapsLockScrollLock("0", "1", "0"); },
         {"09 0 PC_KEY LOCK_KEY_STATE EVENT 0/&%1/&%0"},
         Route::Posting},
        {"rotate",
         [](auto& c) { c.sendDeviceRotateEventMessage(90); },
         {"02 0 EVENT_SHR DEVICE_ROTATE_EVENT EVENT 90"},
         Route::Posting},
        {"page request",
         [](auto& c) { c.postRequestUrl(); },
         {"00 0 SKIN_ACT URL_REQUEST EVENT "},
         Route::Posting},
        {"black screen",
         [](auto& c) { c.sendRemoveBlackScreenRequest("true"); },
         {"04 0 SKIN_ACT REMOVE_BLACKSCREEN_REQUEST EVENT true"},
         Route::Posting},
        {"folder question",
         [](auto& c) { c.checkDeviceSupportTransferFolder(); },
         {"22 0 EVENT_SHR FOLDER_TRANSFER REQUEST PC_PHONE_FT_SUPPORTTED"},
         Route::Posting},
        {"empty file offer", [](auto& c) { c.sendFileShareWithIDCFileInfos({}); }, {}, Route::Posting},
        {"one file offer",
         [one](auto& c) { c.sendFileShareWithIDCFileInfos({one}); },
         {"49 0 FILE_SHR FILE_SHR_START EVENT http://127.0.0.1:8081/fileshare/0?fn=a.txt&size=5"},
         Route::Posting},
        {"share finished",
         [](auto& c) { c.sendFileShareFinishMessageWithInfo("3"); },
         {"01 0 FILE_SHR FILE_SHR_FINISH EVENT 3"},
         Route::Posting},
        {"drag drop",
         [](auto& c) { c.sendDragDropMessage(); },
         {"00 0 SKIN_ACT DRAG_DROP EVENT "},
         Route::Posting},
        {"clipboard request",
         [](auto& c) { c.sendClipboardRequestMessage(); },
         {"01 0 SKIN_ACT CLIPBOARD_SHR_REQ EVENT 1"},
         Route::Posting},
        {"file browser",
         [](auto& c) { c.sendOpenFileTransferBrowserActionMessage(); },
         {"00 0 SKIN_ACT SHOW_LOOMWIRE_FILEBROWSER EVENT "},
         Route::Posting},
        {"capture end, twice",
         [](auto& c) {
             c.screenCaptureEnd();
             c.screenCaptureEnd();
         },
         {"11 0 EVENT_SHR DEVICE_SERVEY_LOG_EVENT EVENT TL08/&%none"},
         Route::Posting},
        {"answer a call",
         [](auto& c) { c.idcToAnswerOrRejectCall("ACCEPT"); },
         {"18 0 EVENT_SHR DEVICE_CALL_EVENT EVENT ACTION/&%ACCEPT/&%"},
         Route::Posting},
        {"key down", [](auto& c) { c.sendKeyDown(30); }, {"02 0 PC_KEY KEY_DOWN EVENT 30"}, Route::Keyboard},
        {"key up", [](auto& c) { c.sendKeyUp(30); }, {"02 0 PC_KEY KEY_UP EVENT 30"}, Route::Keyboard},
        {"middle button",
         [](auto& c) { c.sendMouseMiddleButtonDown(); },
         {"03 0 PC_KEY KEY_DOWN EVENT 172"},
         Route::Keyboard},
        {"wheel",
         [](auto& c) { c.sendWheelEventXY(IDCNames::IDCMouseEventScrollRight, 10, 20); },
         {"12 0 PC_KEY MOUSE_EVENT EVENT 12/&%10/&%20"},
         Route::Wheel},
        {"screen share",
         [](auto& c) { c.sendScreenShareMessage(); },
         {"18 0 SCR_SHR ENABLE_SCR_SHR EVENT 0/&%1/&%1280/&%720"},
         Route::Forced},
        {"screen on",
         [](auto& c) { c.deviceScreenOn(); },
         {"01 0 STATE SINK_STATE_CHANGE EVENT 5"},
         Route::Forced},
    };
    Session t;
    t.s.defaults.values.insert("PositionSlider", 2);
    t.s.defaults.values.insert(PhoneKeyDefaults::kMouseWheelButtonKey, 172);
    ASSERT_TRUE(t.start());
    // Hold the posting queue: a request the phone never answers is in flight.
    t.phone->setReplyMode(PhoneIdcReplyMode::Silent);
    t.channel->sendResumeRequest();
    ASSERT_TRUE(t.waitForText("05 0 SKIN_ACT PAUSE_RESUME_WFD_REQUEST REQUEST false"));

    QStringList queued;
    for (const auto& row : rows) {
        if (row.route == Route::Forced) {
            continue;
        }
        const std::size_t before = t.channel->postingQueueCount();
        row.op(*t.channel);
        if (row.route == Route::Posting) {
            EXPECT_EQ(t.channel->postingQueueCount(), before + std::size_t(row.texts.size())) << row.name;
            queued << row.texts;
        } else {
            for (const QString& text : row.texts) {
                EXPECT_TRUE(t.waitForText(text)) << row.name;
            }
        }
    }
    for (const QString& text : queued) {
        EXPECT_FALSE(t.texts().contains(text)) << "went past a request in flight: " << qPrintable(text);
    }
    // A forced message goes at once; when it is done the queue drains in order.
    for (const auto& row : rows) {
        if (row.route == Route::Forced) {
            row.op(*t.channel);
            for (const QString& text : row.texts) {
                EXPECT_TRUE(t.waitForText(text)) << row.name;
            }
        }
    }
    ASSERT_TRUE(waitFor([&] { return t.texts().contains(queued.last()); }));
    QStringList arrived;
    for (const QString& text : t.texts()) {
        if (queued.contains(text)) {
            arrived << text;
        }
    }
    EXPECT_EQ(arrived, queued);
    EXPECT_TRUE(t.channel->isAcceptCallByPC());
    EXPECT_TRUE(t.s.effects.list.contains("downloading off"));
}

TEST(IDCCommands, ScreenShareResolutionByConnectionAndSlider) {
    struct Row {
        bool usb;
        QVariant slider;
        QString parameter;
    };
    const Row rows[] = {
        {false, QVariant(), "0/&%1/&%960/&%540"},
        {false, 1, "0/&%1/&%960/&%540"},
        {false, 2, "0/&%1/&%1280/&%720"},
        {false, 3, "0/&%1/&%1920/&%1080"},
        {false, 7, "0/&%1/&%/&%"},
        {true, 2, "0/&%1/&%1920/&%1080"},
    };
    for (const auto& row : rows) {
        Session t(row.usb);
        if (row.slider.isValid()) {
            t.s.defaults.values.insert("PositionSlider", row.slider);
        }
        ASSERT_TRUE(t.start());
        t.channel->sendScreenShareMessage();
        ASSERT_TRUE(waitFor([&] { return !t.phone->receivedWithSub("ENABLE_SCR_SHR").isEmpty(); }));
        EXPECT_EQ(t.phone->receivedWithSub("ENABLE_SCR_SHR").at(0).parameter, row.parameter)
            << row.usb << " " << row.slider.toInt();
    }
}

TEST(IDCCommands, KeyForwardingOffSendsNoKeysButTheQuickPanel) {
    Session t;
    ASSERT_TRUE(t.start());
    t.channel->setIsEnableKeyEvent(false);
    t.channel->sendKeyDown(30);
    t.channel->sendKeyUp(30);
    t.channel->sendMouseMiddleButtonDown();
    t.channel->requestActionShowHideQuickPanel();
    ASSERT_TRUE(t.waitForText("03 0 PC_KEY KEY_UP EVENT 143"));
    EXPECT_EQ(t.texts("KEY_DOWN"), QStringList{"03 0 PC_KEY KEY_DOWN EVENT 143"});
    EXPECT_EQ(t.texts("KEY_UP"), QStringList{"03 0 PC_KEY KEY_UP EVENT 143"});
}

TEST(IDCLog, KeysClipboardAndKeysOfTheSessionStayOutOfTheLog) {
    Session t;
    ASSERT_TRUE(t.start());
    t.channel->sendKeyDown(987654);
    t.channel->sendClipboardWithText("SECRET-CLIP-4242");
    t.channel->idcCallForwardStartToDeviceWithSinkIPAndSourceIPAndSRTPKeyAndCodec("1.2.3.4", "5.6.7.8",
                                                                                  "SRTPKEY-31337", "opus");
    ASSERT_TRUE(t.phoneSends("EVENT_SHR", "DEVICE_CLIPBOARD_EVENT", "PHONE-CLIP-7777"));
    ASSERT_TRUE(t.waitForText("06 0 PC_KEY KEY_DOWN EVENT 987654"));
    ASSERT_TRUE(waitFor([&] { return !t.phone->receivedWithSub("DEVICE_CALL_EVENT").isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return t.s.effects.list.contains("clipboard PHONE-CLIP-7777"); }));
    ASSERT_TRUE(t.texts().contains("16 0 EVENT_SHR DEVICE_CLIPBOARD_EVENT EVENT SECRET-CLIP-4242"));
    const QByteArray log = t.newLog();
    EXPECT_TRUE(log.contains("IDC WRITE: IDCKeyDownMessage")) << "the type is logged";
    const QString key = QString::number(t.phone->port()) + "02:00:5E:10:00:01";
    for (const QByteArray& secret :
         {QByteArray("987654"), QByteArray("SECRET-CLIP-4242"), QByteArray("PHONE-CLIP-7777"),
          QByteArray("SRTPKEY-31337"), key.toUtf8()}) {
        EXPECT_FALSE(log.contains(secret)) << secret.constData();
    }
}
