// The main-channel vocabulary: every class from a golden JSON text and back,
// the registry's choices and fallbacks, and the mapping failures.
#include "mainchannel/MCMessage.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "mainchannel/MCAuthenticationMessages.h"
#include "mainchannel/MCConnectionMessages.h"
#include "mainchannel/MCPhoneEventMessages.h"

namespace {

QVariantMap json(const char* text) {
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.toVariant().toMap();
}

// JSON values compared as JSON (numbers by value, whatever their C++ type).
QJsonValue asJson(const QVariantMap& map) {
    return QJsonValue(QJsonObject::fromVariantMap(map));
}

struct Golden {
    const char* className;
    const char* text;
    bool rebuildsFromRules;  // false: the class reads keys it does not write back
};

const std::vector<Golden> kGoldens = {
    {"MCTerminalInfoRequestMessage",
     R"({"TYPE":"REQ","MSG":"TerminalInfo","PARAM":{"SinkType":"MAC","SinkMAC":"aGFzaA==","SinkName":"host",
        "SinkIP":"10.0.0.2","KmsVer":"KMS_3.0","ConnectedSourceIP":"10.0.0.3","CallForwardVersion":40,
        "SinkEncryptVersion":1,"PcVer":"1.2.3","SinkAutoStartStatus":true,"SinkNotificationStatus":true,
        "SinkCmdAsCtrlStatus":false,"SinkOSVersion":"12","SinkUIRatio":80,"SinkIDCConnectBeforehand":true}})",
     true},
    {"MCTerminalInfoResponseMessage",
     R"({"TYPE":"RESP","MSG":"TerminalInfo","RESULT":true,"PARAM":{"ModelName":"M1","UserFriendlyDisplayName":"Phone",
        "Platform":"Android","PlatformVersion":"10","DeviceType":0,"HardWareMenuKey":0,"HardWareKey":1,
        "ConnectedOtherDevice":0,"SettingNum":3,"SerialNumber":"SN1","Support_Traybar":1,"SIM_STATE":1,
        "SUPPORT_SYMMETRIC":1,"CallForwardVersion":"40","Wifi_MACAddress":"AA:BB","SrcWfdSupport":0,
        "SrcSwmSupport":1,"SourceEncryptVersion":1,"isVideo":1,"qbrowser":0,
        "Resolution":{"Width":1080,"Height":2340}}})",
     true},
    {"MCCheckConnectRequestMessage", R"({"TYPE":"REQ","MSG":"CheckConnect","PcTime":"10:11:12"})", true},
    {"MCCheckConnectResponseMessage",
     R"({"TYPE":"RESP","MSG":"CheckConnect","RESULT":true,"DeviceTime":"x"})", true},
    {"MCChangePTLStateRequestMessage",
     R"({"TYPE":"REQ","MSG":"ChangePTLState","PARAM":{"PTL_STATE":1,"PTL_MODE":0,"WfdResolutionWidth":1920,
        "WfdResolutionHeight":1080}})",
     true},
    {"MCChangePTLStateResponseMessage", R"({"TYPE":"RESP","MSG":"ChangePTLState","RESULT":1})", true},
    {"MCChangeKMSStateRequestMessage", R"({"TYPE":"REQ","MSG":"ChangeKMSState","PARAM":{"KMS_STATE":1}})",
     true},
    {"MCChangeKMSStateResponseMessage", R"({"TYPE":"RESP","MSG":"ChangeKMSState","RESULT":false})", true},
    {"MCSetPTLModeRequestMessage", R"({"TYPE":"REQ","MSG":"SetPTLMode","PARAM":"On"})", true},
    {"MCSetPTLModeResponseMessage", R"({"TYPE":"RESP","MSG":"SetPTLMode","RESULT":true})", true},
    {"MCFinishAppRequestMessage", R"({"TYPE":"REQ","MSG":"FinishApp"})", true},
    {"MCFinishAppByDeviceNotiMessage", R"({"TYPE":"NOTI","MSG":"FinishApp"})", true},
    {"MCCloseWindowMessage", R"({"TYPE":"NOTI","MSG":"CloseWindow"})", true},
    {"MCDisplayChangedNotificationMessage",
     R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{"Orientation":"V",
        "Resolution":{"Width":1,"Height":2}}}})",
     false},
    {"MCEnableMobileHotspotResponse",
     R"({"TYPE":"RESP","MSG":"ENABLE_INSTANCEHOTSPOT","RESULT":true,"PARAM":{"HOTSPOT_SSID":"s","HOTSPOT_PW":"p",
        "HOTSPOT_MAC_ADDR":"m"}})",
     false},
    {"MCInstanceHotspotStatus",
     R"({"TYPE":"NOTI","MSG":"STATUS_INSTANCEHOTSPOT_INFO","PARAM":{"HOTSPOT_STATUS":1,"SIM_STATUS":0}})",
     false},
    {"MCShowBatteryRespone", R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":55}})", false},
    {"MCLauchAppRequestMessage",
     R"({"TYPE":"REQ","MSG":"DEVICE_LAUNCH_APP_EVENT","PARAM":{"NotiInfo":"12/&%pkg/&%act"}})", true},
    {"MCListAppRequestMessage", R"({"TYPE":"REQ","MSG":"DEVICE_NOTIFICATION_REQUEST_EVENT","PARAM":"true"})",
     true},
    {"MCListAppNotificationMessage",
     R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_LAUNCHAPP_LIST_EVENT","PARAM":{"NotiInfo":"14/&%A/&%p/&%a/&%i"}})",
     true},
    {"MCListNotificationMessage",
     R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_EVENT","PARAM":{"NotiInfo":"n","NotiInitial":1,"OneSelf":"o"}})",
     true},
    {"MCNotificationChangedMessage",
     R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_CHANGED_EVENT","PARAM":{"NotiInfo":"n"}})", true},
    {"MCMessageClipboardData",
     R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"TXT","ClipboardData":"hello",
        "ClipboardResult":"None"}})",
     true},
    {"MCQuickInputMessage",
     R"({"TYPE":"NOTI","MSG":"QuickInput","PARAM":{"InputType":"TEXT","Contents":"abc"}})", true},
    {"MCFileTranferIDNotification", R"({"TYPE":"NOTI","MSG":"DRAGDROP","PARAM":{"DragDropID":42}})", true},
    {"MCCallForwardMessage",
     R"({"TYPE":"REQ","MSG":"CallForward","PARAM":{"Action":"DIAL","JSONObject":{"Recipient":"1"}}})", true},
    {"MCCallStateMessage", R"({"TYPE":"REQ","MSG":"CallState","PARAM":{"State":"Ringing","JSONObject":{}}})",
     true},
    {"MCMusicMsgFromSrc",
     R"({"TYPE":"NOTI","MSG":"MusicMsgFromSrc","PARAM":{"MusicSubMsg":"LoomWireMusicData",
        "MusicParamInfo":{"MusicTitle":"t"}}})",
     true},
    {"MCMusicMsgFromSink",
     R"({"TYPE":"REQ","MSG":"MusicMsgFromSink","PARAM":{"MusicSubMsg":"MusicControl","MusicParamInfo":"play"}})",
     true},
    {"VideoStreamingEnable", R"({"TYPE":"NOTI","MSG":"VideoStreamingEnable"})", true},
    {"MCVideoDashboardRequest", R"({"TYPE":"NOTI","MSG":"VideoDashboardRequest"})", true},
    {"MCVideoDashboardShareMessage", R"({"TYPE":"NOTI","MSG":"VideoDashboardShare","PARAM":"http://x/y"})",
     false},
    {"MCRemoveVideoNotiMessage", R"({"TYPE":"NOTI","MSG":"VideoNotiRemove"})", true},
    {"MCVideoInfoMessage", R"({"TYPE":"NOTI","MSG":"VideoInfo","PARAM":{"a":1}})", false},
    {"MCUrlInfoMessage", R"({"TYPE":"NOTI","MSG":"UrlInfo"})", true},
    {"MCAudioPathChangeMessage", R"({"TYPE":"REQ","MSG":"AudioPathChange"})", true},
    {"MCAuthenticationResponseMessageFirstSEQ",
     R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"HPubKey":"h","UID":"u","Show":1,"Device":"Phone","Name":"n"}})",
     true},
    {"MCAuthenticationResponseMessageSecondSEQ",
     R"({"TYPE":"AUTH","MSG":"SEQ2","PARAM":{"PubKey":"k","HMAC":"m"}})", true},
    {"MCThirdAuthenResponse", R"({"TYPE":"AUTH","MSG":"SEQ3","PARAM":{"Verified":1}})", true},
};

TEST(MCMessageGolden, EveryClassParsesAndWritesBack) {
    for (const auto& g : kGoldens) {
        SCOPED_TRACE(g.className);
        const QVariantMap golden = json(g.text);
        auto message = MCMessage::messageWithDictionary(golden);
        ASSERT_EQ(message->className(), g.className);
        // A received message is written back exactly as it came.
        EXPECT_EQ(asJson(message->dictionary()), asJson(golden));
        if (!g.rebuildsFromRules) {
            continue;
        }
        // A fresh instance filled from the text and written from its rules gives the same JSON.
        auto rebuilt = MCMessage::classForDictionary(golden).create();
        rebuilt->setPropertiesWithDictionary(golden);
        EXPECT_EQ(asJson(rebuilt->dictionary()), asJson(golden));
    }
}

TEST(MCMessageRegistry, FallbacksForUnknownPairs) {
    struct Case {
        const char* text;
        const char* className;
    };
    const std::vector<Case> cases = {
        {R"({"TYPE":"RESP","MSG":"CheckConnect","RESULT":true})", "MCCheckConnectResponseMessage"},
        {R"({"TYPE":"RESP","MSG":"Unknown","RESULT":true})", "MCResponseMessage"},
        {R"({"TYPE":"REQ","MSG":"Unknown"})", "MCRequestMessage"},
        {R"({"TYPE":"NOTI","MSG":"Unknown"})", "MCMessage"},
        {R"({"TYPE":"AUTH","MSG":"SEQ9"})", "MCMessage"},
        {R"({"TYPE":"REQ","MSG":"FinishApp"})", "MCFinishAppRequestMessage"},
        {R"({"TYPE":"NOTI","MSG":"FinishApp"})", "MCFinishAppByDeviceNotiMessage"},
        {R"({"TYPE":5,"MSG":"FinishApp"})", "MCMessage"},
        // The desktop's own pairing requests carry no class MSG and are never chosen.
        {R"({"TYPE":"AUTH","MSG":""})", "MCMessage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MCMessage::classForDictionary(json(c.text)).className, c.className);
    }
    // Unmapped keys survive in the received dictionary.
    auto m = MCMessage::messageWithDictionary(json(R"({"TYPE":"NOTI","MSG":"Unknown","Extra":[1,2]})"));
    EXPECT_EQ(m->dictionary().value("Extra").toList().size(), 2);
}

TEST(MCMessageRegistry, MappingFailures) {
    struct Case {
        const char* name;
        const char* text;
        const char* exception;
        const char* reasonPart;
    };
    const std::vector<Case> cases = {
        {"response without RESULT", R"({"TYPE":"RESP","MSG":"x"})", "NotFound", R"("RESULT")"},
        {"fallback without MSG", R"({"TYPE":"NOTI"})", "NotFound", R"("MSG")"},
        {"fallback without TYPE", R"({"MSG":"x"})", "NotFound", R"("TYPE")"},
        {"REASON without Message", R"({"TYPE":"RESP","MSG":"x","RESULT":false,"REASON":{"Code":3}})",
         "NotFound", R"("Message")"},
        {"terminal information without SerialNumber",
         R"({"TYPE":"RESP","MSG":"TerminalInfo","RESULT":true,"PARAM":{"ModelName":"M","UserFriendlyDisplayName":"P",
            "Platform":"A","PlatformVersion":"1","DeviceType":0}})",
         "NotFound", R"("SerialNumber")"},
        {"terminal information with a numeric CallForwardVersion",
         R"({"TYPE":"RESP","MSG":"TerminalInfo","RESULT":true,"PARAM":{"ModelName":"M","UserFriendlyDisplayName":"P",
            "Platform":"A","PlatformVersion":"1","DeviceType":0,"SerialNumber":"S","CallForwardVersion":40}})",
         "ClassMismatch", "Cannot convert Number to class String"},
        {"nested form without PARAM", R"({"TYPE":"NOTI","MSG":"DRAGDROP"})", "ClassMismatch",
         "should be set with"},
        {"nested form with a text PARAM", R"({"TYPE":"AUTH","MSG":"SEQ3","PARAM":"x"})", "ClassMismatch",
         "should be set with dictionary but String"},
        {"display change without Orientation",
         R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{}}})", "NotFound", R"("Orientation")"},
        {"music state with an object",
         R"({"TYPE":"NOTI","MSG":"MusicMsgFromSrc","PARAM":{"MusicSubMsg":"MusicPlaybackState","MusicParamInfo":{}}})",
         "ClassMismatch", "Cannot convert Dictionary to class Number"},
        {"capability with a text",
         R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardExSupported":"yes"}})", "ClassMismatch",
         "Cannot convert String"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            MCMessage::messageWithDictionary(json(c.text));
            ADD_FAILURE() << "no exception";
        } catch (const DictionaryCompanionException& e) {
            EXPECT_EQ(e.name(), c.exception);
            EXPECT_TRUE(e.reason().contains(c.reasonPart)) << qPrintable(e.reason());
        }
    }
}

TEST(MCMessageClasses, ResponseReasonAndAbsentOptionalParts) {
    auto r = std::dynamic_pointer_cast<MCResponseMessage>(MCMessage::messageWithDictionary(
        json(R"({"TYPE":"RESP","MSG":"x","RESULT":false,"REASON":{"Code":3,"Message":"busy"}})")));
    ASSERT_TRUE(r && r->error());
    EXPECT_EQ(r->error()->code(), 3);
    EXPECT_FALSE(r->isSuccess());
    auto ok = std::dynamic_pointer_cast<MCResponseMessage>(
        MCMessage::messageWithDictionary(json(R"({"TYPE":"RESP","MSG":"x","RESULT":1})")));
    EXPECT_EQ(ok->error(), nullptr);
    EXPECT_TRUE(ok->isSuccess());

    auto display =
        std::dynamic_pointer_cast<MCDisplayChangedNotificationMessage>(MCMessage::messageWithDictionary(
            json(R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{"Orientation":"H"}}})")));
    ASSERT_TRUE(display);
    EXPECT_EQ(display->display()->orientation(), "H");
    EXPECT_TRUE(display->display()->deviceResolution().isEmpty());

    auto battery = std::dynamic_pointer_cast<MCShowBatteryRespone>(
        MCMessage::messageWithDictionary(json(R"({"TYPE":"NOTI","MSG":"Battery_Info"})")));
    EXPECT_EQ(battery->level(), 0);

    auto noti = MCMessage::messageWithDictionary(
        json(R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_EVENT","PARAM":{"NotiInfo":"n"}})"));
    EXPECT_EQ(noti->className(), "MCListNotificationMessage");
}

TEST(MCMessageClasses, LocallyBuiltMessages) {
    MCCheckConnectRequestMessage heartbeat;
    const QVariantMap d = heartbeat.dictionary();
    EXPECT_EQ(d.value("TYPE"), "REQ");
    EXPECT_EQ(d.value("MSG"), "CheckConnect");
    EXPECT_EQ(d.value("PcTime").toString().size(), 8);
    EXPECT_FALSE(d.contains("PARAM"));
    EXPECT_EQ(heartbeat.dictionary(), d);

    EXPECT_EQ(MCListAppRequestMessage().dictionary().value("PARAM").typeId(), QMetaType::QString);
    EXPECT_EQ(MCLauchAppRequestMessage::initWithNotifyAndType("pkg", "7", 99)->notiInfo(), "99/&%pkg/&%7");

    MCChangeKMSStateRequestMessage kms;
    try {
        kms.dictionary();
        ADD_FAILURE() << "a required parameter left empty must not be written";
    } catch (const DictionaryCompanionException& e) {
        EXPECT_EQ(e.name(), "NotFound");
        EXPECT_TRUE(e.reason().contains(R"("kmsState")"));
    }
}

TEST(MCMessageClasses, AppListFieldsByKind) {
    struct Case {
        const char* notiInfo;
        qint64 typeMsg;
        const char* packageName;
        const char* iconApp;
    };
    const std::vector<Case> cases = {
        {"14/&%Name/&%com.a/&%Main/&%http://ipaddr/i.png", 14, "com.a", "http://ipaddr/i.png"},
        {"13/&%Name/&%com.b", 13, "com.b", ""},
        {"12/&%info/&%icon", 12, "", "icon"},
        {"14/&%OnlyName", 14, "", ""},  // short text: nothing read past the end
        {"", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notiInfo);
        QVariantMap d =
            json(R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_LAUNCHAPP_LIST_EVENT","PARAM":{}})");
        d["PARAM"] = QVariantMap{{"NotiInfo", c.notiInfo}};
        auto m = std::dynamic_pointer_cast<MCListAppNotificationMessage>(MCMessage::messageWithDictionary(d));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->typeMsg(), c.typeMsg);
        EXPECT_EQ(m->packageName(), c.packageName);
        EXPECT_EQ(m->iconApp(), c.iconApp);
    }
}

TEST(MCMessageClasses, ClipboardModeFollowsTheMessagesKeys) {
    auto files = std::dynamic_pointer_cast<MCMessageClipboardData>(MCMessage::messageWithDictionary(json(
        R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"FILE","ClipboardUrl":["a.txt","b.txt"]}})")));
    EXPECT_EQ(files->clipboardMode(), MCClipboardModeFiles);
    // The mode belongs to the message: another one, received or built, does not inherit it.
    EXPECT_EQ(MCMessageClipboardData().clipboardMode(), MCClipboardModeCapability);
    EXPECT_EQ(files->sURL(), (QStringList{"a.txt", "b.txt"}));
    auto capability = std::dynamic_pointer_cast<MCMessageClipboardData>(MCMessage::messageWithDictionary(
        json(R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardExSupported":true}})")));
    EXPECT_EQ(capability->clipboardMode(), MCClipboardModeCapability);
    EXPECT_TRUE(capability->isSupportedClipboard());
    EXPECT_EQ(files->clipboardMode(), MCClipboardModeFiles);
}

TEST(MCMessageClasses, DescriptionsNeverCarrySecrets) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"TYPE":"RESP","MSG":"ENABLE_INSTANCEHOTSPOT","RESULT":true,"PARAM":{"HOTSPOT_PW":"SECRET1"}})",
         "SECRET1"},
        {R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"TXT","ClipboardData":"SECRET2"}})",
         "SECRET2"},
        {R"({"TYPE":"NOTI","MSG":"QuickInput","PARAM":{"InputType":"TEXT","Contents":"SECRET3"}})",
         "SECRET3"},
        {R"({"TYPE":"REQ","MSG":"DEVICE_LAUNCH_APP_EVENT","PARAM":{"NotiInfo":"19/&%p/&%k/&%SECRET4"}})",
         "SECRET4"},
        {R"({"TYPE":"REQ","MSG":"CallForward","PARAM":{"Action":"MESSAGE","JSONObject":{"Message":"SECRET5"}}})",
         "SECRET5"},
    };
    for (const auto& [text, secret] : cases) {
        SCOPED_TRACE(text);
        auto m = MCMessage::messageWithDictionary(json(text));
        EXPECT_FALSE(m->description().contains(secret)) << qPrintable(m->description());
        EXPECT_TRUE(m->description().contains("<redacted>"));
    }
}

}  // namespace

namespace {

// The desktop's own messages that the registry never chooses: built locally, written, compared with golden
// texts.
TEST(MCMessageGolden, MacSideRequestsAsWritten) {
    auto json = [](const char* text) { return QJsonValue(QJsonDocument::fromJson(text).object()); };
    auto written = [](const MCMessage& m) { return QJsonValue(QJsonObject::fromVariantMap(m.dictionary())); };

    MCAuthenticationRequestMessageFirstSEQ seq1;
    seq1.setMessageName("SEQ1");
    seq1.setValue("macAddress", "uid=");
    seq1.setValue("deviceName", "host");
    seq1.setValue("deviceType", "PC");
    seq1.setValue("connectType", "WIFI");
    EXPECT_EQ(
        written(seq1),
        json(
            R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"MAC":"uid=","Name":"host","Device":"PC","Type":"WIFI"}})"));

    MCAuthenticationRequestMessageSecondSEQ seq2;
    seq2.setMessageName("SEQ2");
    seq2.setValue("pubKey", "key\n");
    EXPECT_EQ(written(seq2), json(R"({"TYPE":"AUTH","MSG":"SEQ2","PARAM":{"PubKey":"key\n"}})"));

    MCThirdAuthenticationMessageRequest seq3;
    seq3.setMessageName("SEQ3");
    seq3.setValue("hMAC", "mac=");
    seq3.setValue("verify", "true");
    EXPECT_EQ(written(seq3), json(R"({"TYPE":"AUTH","MSG":"SEQ3","PARAM":{"HMAC":"mac=","Verify":"true"}})"));

    MCRequestMessage hotspot;
    hotspot.setMessageName(MCRequestInstanceHotspotInfo);
    EXPECT_EQ(written(hotspot), json(R"({"TYPE":"REQ","MSG":"REQUEST_INSTANCEHOTSPOT_INFO"})"));

    MCMidLaunchAppRequestMessage mid;
    mid.setValue("notiInfo", "20");
    EXPECT_EQ(written(mid),
              json(R"({"TYPE":"NOTI","MSG":"DEVICE_LAUNCH_APP_EVENT","PARAM":{"NotiInfo":"20"}})"));
    // Not registered: a received object of that pair falls back to the base class.
    EXPECT_EQ(MCMessage::classForMessageName("DEVICE_LAUNCH_APP_EVENT", "NOTI").className, "MCMessage");

    MCAudioPathChangeMessage audio;
    audio.setIsChangePath(true);
    EXPECT_EQ(written(audio), json(R"({"TYPE":"REQ","MSG":"AudioPathChange","PARAM":true})"));

    // A pairing request without its per-instance name cannot be matched or written usefully.
    MCAuthenticationRequestMessageSecondSEQ unnamed;
    unnamed.setValue("pubKey", "k");
    try {
        unnamed.dictionary();
        ADD_FAILURE() << "a request without MSG must not be written";
    } catch (const DictionaryCompanionException& e) {
        EXPECT_EQ(e.name(), "NotFound");
    }
}

}  // namespace
