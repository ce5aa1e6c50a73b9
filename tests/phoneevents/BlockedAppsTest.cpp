// The blocked-app list per phone serial number in a scratch settings file: block, unblock, the
// key gone with the last entry, two phones kept apart, and what blocking does to the list.
#include <gtest/gtest.h>

#include "PhoneEventsTestSupport.h"
#include "phoneevents/TLNotificationManager.h"

namespace {

QVariantMap entry(const QString& package, const QString& name) {
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    return {{TLNotificationManager::kAppPackage, package},
            {TLNotificationManager::kAppName, name},
            {TLNotificationManager::kAppIcon, icon}};
}

class BlockedAppsTest : public ::testing::Test {
protected:
    ScratchSettings scratch;
    RecordingMainController phoneA;
    RecordingMainController phoneB;
    RecordingWindows windows;
    void SetUp() override { phoneB.serial = "R3CN0002"; }
};

TEST_F(BlockedAppsTest, BlockAndUnblockArePerPhoneAndSurviveAReopen) {
    {
        TLNotificationManager a(*scratch.settings, {&phoneA, &windows, nullptr});
        a.addBlockNotifyApp(entry("com.example.chat", "Chat"));
        a.addBlockNotifyApp(entry("com.example.news", "News"));
        TLNotificationManager b(*scratch.settings, {&phoneB, &windows, nullptr});
        b.addBlockNotifyApp(entry("com.example.game", "Game"));
    }
    const auto reopened = scratch.reopen();
    const QVariantList a = TLNotificationManager::loadBlockedAppsList(*reopened, phoneA.serial);
    const QVariantList b = TLNotificationManager::loadBlockedAppsList(*reopened, phoneB.serial);
    ASSERT_EQ(a.size(), 2);
    ASSERT_EQ(b.size(), 1);
    EXPECT_EQ(a[0].toMap().value("APP_PACKAGE").toString(), "com.example.chat");
    EXPECT_EQ(a[1].toMap().value("APP_NAME").toString(), "News");
    EXPECT_EQ(a[0].toMap().value("APP_ICON").value<QImage>().size(), QSize(8, 8));
    EXPECT_EQ(b[0].toMap().value("APP_PACKAGE").toString(), "com.example.game");

    TLNotificationManager again(*reopened, {&phoneA, &windows, nullptr});
    again.setListBlockNotificationApps(a);
    EXPECT_TRUE(again.isBlockNotificationApp("com.example.chat"));
    EXPECT_FALSE(again.isBlockNotificationApp("com.example.game"));
    again.removeBlockNotifyApp(entry("com.example.chat", "Chat"));
    again.removeBlockNotifyApp(entry("com.example.news", "News"));
    EXPECT_TRUE(again.listBlockNotificationApps().isEmpty());
    // The last entry gone, the phone has no key at all; the other phone keeps its own.
    EXPECT_FALSE(reopened->hasUserValue(TLNotificationManager::blockedKey(phoneA.serial)));
    EXPECT_TRUE(reopened->hasUserValue(TLNotificationManager::blockedKey(phoneB.serial)));
    EXPECT_TRUE(TLNotificationManager::loadBlockedAppsList(*scratch.reopen(), phoneA.serial).isEmpty());
}

TEST_F(BlockedAppsTest, BlockingRemovesTheNotificationAndKeepsLaterRecordsOut) {
    TLNotificationManager m(*scratch.settings, {&phoneA, &windows, nullptr});
    m.handleReceivedMessage({{"DETAIL_MESSAGE", joined({"2", "clock", "1", "Wake", "d", "7:00", "true"})}});
    ASSERT_TRUE(m.notify("clock"));
    m.addBlockNotifyApp(entry("clock", "Clock"));
    EXPECT_FALSE(m.notify("clock"));
    const int before = windows.trayMessage;
    m.handleReceivedMessage({{"DETAIL_MESSAGE", joined({"2", "clock", "1", "Wake", "d", "7:05", "true"})}});
    EXPECT_FALSE(m.notify("clock"));
    EXPECT_EQ(windows.trayMessage, before);  // a blocked app does not change the status icon
}

TEST_F(BlockedAppsTest, TheOwnAppsSelfNoticeIsBlockedByItsOwnKey) {
    TLNotificationManager m(*scratch.settings, {&phoneA, &windows, nullptr});
    const QStringList own{"3",    "com.tvn.android.app.vyndesk", "1", "Rate us", "d", "7:00", "", "App", "i",
                          "false"};
    m.handleReceivedMessage(
        {{"DETAIL_MESSAGE", joined(own)}, {"NOTI_INITIAL", true}, {"ONE_SELF", "ReviewUS"}});
    ASSERT_EQ(m.notifies().size(), 1u);
    m.addBlockNotifyApp(entry("com.tvn.android.app.vyndesk.oneself", "Rate us"));
    EXPECT_TRUE(m.notifies().empty());
    // The app's other notices still come in.
    m.handleReceivedMessage({{"DETAIL_MESSAGE", joined(own)}, {"NOTI_INITIAL", true}});
    EXPECT_EQ(m.notifies().size(), 1u);
    // Its self-notices do not.
    m.removeNotification(m.notifies().front());
    m.handleReceivedMessage(
        {{"DETAIL_MESSAGE", joined(own)}, {"NOTI_INITIAL", true}, {"ONE_SELF", "ReviewUS"}});
    EXPECT_TRUE(m.notifies().empty());
}

TEST_F(BlockedAppsTest, AStoredListThatDoesNotReadIsEmpty) {
    scratch.settings->setValue(TLNotificationManager::blockedKey("X"), "not json");
    EXPECT_TRUE(TLNotificationManager::loadBlockedAppsList(*scratch.settings, "X").isEmpty());
    scratch.settings->setValue(TLNotificationManager::blockedKey("Y"), R"([{"APP_NAME":"no package"}])");
    EXPECT_TRUE(TLNotificationManager::loadBlockedAppsList(*scratch.settings, "Y").isEmpty());
}

}  // namespace
