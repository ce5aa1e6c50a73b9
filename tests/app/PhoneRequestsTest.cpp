// Launch and reply requests of the main controller, checked as what the simulated phone
// (`phonesim mainchannel`) receives over a real paired main channel, with the mode changes that
// go with them.
#include <gtest/gtest.h>

#include "../mainchannel/MainChannelFakes.h"
#include "app/LoomWirePhoneRequests.h"
#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCCommunicator.h"

namespace {

struct FakeHost : LoomWirePhoneRequestHost {
    MCCommunicator* channelPtr = nullptr;
    int mode = 3;
    bool popupSetting = false;
    int ptl = 1;
    QStringList calls;
    MCCommunicator* channel() const override { return channelPtr; }
    int mainState() const override { return mode; }
    void setMainState(int state) override {
        calls << QString("setMainState %1").arg(state);
        mode = state;
    }
    void switchMode() override { calls << "switchMode"; }
    bool showsChangeModePopup() const override { return popupSetting; }
    void showChangeModePopup() override { calls << "changeModePopup"; }
    int ptlType() const override { return ptl; }
    void removeNotification(const PhoneNotice&) override { calls << "removeNotification"; }
    void setIsAcceptCallInPC(bool on) override { calls << QString("acceptCallInPC %1").arg(on); }
};

class PhoneRequestsTest : public MainChannelFixture {
protected:
    void SetUp() override {
        MainChannelFixture::SetUp();
        config = {.heartbeatIntervalMs = 1000, .didStartDelayMs = 20, .listAppDelayMs = 10};
        startChannel({});
        ASSERT_TRUE(waitStarted());
        host.channelPtr = channel.get();
    }

    // The "NotiInfo" texts of the launch requests the phone has received, once `count` arrived.
    QStringList launches(int count) {
        QStringList out;
        waitFor([&] {
            out.clear();
            for (const auto& m : phone->receivedNamed("DEVICE_LAUNCH_APP_EVENT")) {
                out << m.value("PARAM").toMap().value("NotiInfo").toString();
            }
            return out.size() >= count;
        });
        return out;
    }
    QList<QVariantMap> callForwards(int count) {
        QList<QVariantMap> out;
        waitFor([&] {
            out.clear();
            for (const auto& m : phone->receivedNamed("CallForward")) {
                out << m.value("PARAM").toMap();
            }
            return out.size() >= count;
        });
        return out;
    }
    // A sentinel request the phone sees after everything sent before it.
    void sendSentinel() { channel->launchAppRequestWithMessage("sentinel"); }

    FakeHost host;
};

TEST_F(PhoneRequestsTest, LaunchByPackageChangesTheModeThenAsksThePhone) {
    struct Case {
        const char* name;
        int mode;
        bool popupSetting;
        int notiType;
        QStringList calls;
    };
    const Case cases[] = {
        {"connected becomes screen sharing", 3, false, 0, {"setMainState 1"}},
        {"keyboard/mouse switches", 2, false, 0, {"setMainState 2", "switchMode"}},
        {"keyboard/mouse asks first", 2, true, 0, {"setMainState 2", "changeModePopup"}},
        {"a reply in a thread changes no mode", 3, false, 19, {}},
    };
    LoomWirePhoneRequests requests(host);
    const QVariantMap app{{"PACKAGENAME", "com.maps"}, {"IDENTIFIER", "maps.Main"}, {"TYPE", "12"}};
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        host.mode = c.mode;
        host.popupSetting = c.popupSetting;
        QVariantMap a = app;
        if (c.notiType) {
            a.insert("NOTITYPE", c.notiType);
        }
        requests.launchAppWithPackageName(a);
        EXPECT_EQ(host.calls, c.calls);
        ++sent;
        EXPECT_EQ(launches(sent).value(sent - 1), "12/&%com.maps/&%maps.Main");
    }
}

TEST_F(PhoneRequestsTest, VideoPackageAsksForVideoShareAndKeepsTheMode) {
    LoomWirePhoneRequests requests(host);
    requests.launchAppWithPackageName({{"PACKAGENAME", "android.loomwire.noti.VIDEO"}});
    sendSentinel();
    EXPECT_EQ(launches(1), QStringList{"sentinel"});
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(phone->receivedNamed("VideoDashboardRequest").size(), 1);
}

TEST_F(PhoneRequestsTest, NotificationOfTypeNineteenIsLaunchedOnceWithoutModeChange) {
    LoomWirePhoneRequests requests(host);
    PhoneNotice notice;
    notice.notiType = 19;
    notice.packageName = "com.chat";
    notice.requestMessage = "19/&%com.chat/&%thread-7/&%";
    requests.launchAppWithNotify(notice);
    sendSentinel();
    EXPECT_EQ(launches(2), (QStringList{"19/&%com.chat/&%thread-7/&%", "sentinel"}));
    EXPECT_TRUE(host.calls.isEmpty());

    // Any other type also changes the mode; without screen sharing nothing is sent.
    notice.notiType = 12;
    notice.requestMessage = "12/&%com.chat/&%main";
    requests.launchAppWithNotify(notice);
    EXPECT_EQ(host.calls, QStringList{"setMainState 1"});
    host.ptl = 0;
    requests.launchAppWithNotify(notice);
    sendSentinel();
    EXPECT_EQ(launches(4).mid(2), (QStringList{"12/&%com.chat/&%main", "sentinel"}));
}

TEST_F(PhoneRequestsTest, RepliesByNotificationType) {
    LoomWirePhoneRequests requests(host);
    PhoneNotice notice;
    notice.packageName = "com.chat";
    notice.subNotifies = {QVariantMap{{"IDENTIFIER", "+4912345,home"}, {"MESSAGE_ID", "m-1"}}};
    notice.replyBuilder = [](const QString& text, const QString& id) {
        return QStringList{"12", "com.chat", id, text}.join("/&%");
    };
    requests.setNotifyIsSent(&notice);

    // An app notification: the reply goes to the sub-notification's identifier.
    notice.notiType = 12;
    requests.sendReplyMessageAndIDMessage("hi", 0);
    EXPECT_EQ(launches(1), QStringList{"12/&%com.chat/&%+4912345,home/&%hi"});

    // A message: a call-forwarding MESSAGE, then the empty reply to the message id.
    notice.notiType = 1;
    requests.sendReplyMessageAndIDMessage("on my way", 0);
    EXPECT_EQ(launches(2).value(1), "12/&%com.chat/&%m-1/&%");
    auto forwards = callForwards(1);
    ASSERT_EQ(forwards.size(), 1);
    EXPECT_EQ(forwards[0].value("Action"), "MESSAGE");
    EXPECT_EQ(forwards[0].value("JSONObject").toMap(),
              (QVariantMap{{"Recipient", "+4912345,home"}, {"Message", "on my way"}}));

    // A call answered without text: DIAL to the number, taken on this computer, notification gone.
    notice.notiType = 0;
    requests.sendReplyMessageAndIDMessage(QString(), 0);
    forwards = callForwards(2);
    ASSERT_EQ(forwards.size(), 2);
    EXPECT_EQ(forwards[1].value("Action"), "DIAL");
    EXPECT_EQ(forwards[1].value("JSONObject").toMap(), (QVariantMap{{"Recipient", "+4912345"}}));
    EXPECT_EQ(host.calls, (QStringList{"acceptCallInPC 1", "removeNotification"}));
    sendSentinel();
    EXPECT_EQ(launches(3).value(2), "sentinel");  // no launch request for the call
}

TEST_F(PhoneRequestsTest, NoChannelSendsNothing) {
    host.channelPtr = nullptr;
    LoomWirePhoneRequests requests(host);
    requests.launchAppWithPackageName({{"PACKAGENAME", "com.maps"}, {"TYPE", "12"}});
    requests.controlMobileHotspotWithCommand(0);
    EXPECT_EQ(requests.getBatteryPercent(), 0);
    sendSentinel();
    EXPECT_EQ(launches(1), QStringList{"sentinel"});
}

}  // namespace
