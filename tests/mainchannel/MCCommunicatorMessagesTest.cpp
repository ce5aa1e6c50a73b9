// The main channel's messages once paired: the dispatch table, sequence ids, the USB forwards,
// the clipboard limits, the frame bound, the screen-sharing resolution, what encryption failing
// sends, and the secrets the log never holds.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include "MCCommunicatorFixtures.h"
#include "foundation/VynDeskLogger.h"

namespace {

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
