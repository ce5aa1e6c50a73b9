// The one composition of the application, as main() runs it: every service slot of every module
// it composes is filled (none left at its do-nothing default), and the seams carry what one
// module tells another. The bindings below name every slot of each services struct: a slot added
// to one of them breaks this test until the composition fills it (or it is named here as
// belonging to a subsystem that is not part of this build).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/AppComposition.h"
#include "app/LoomWireMainController.h"
#include "app/PhoneEventsComposition.h"
#include "connectivity/MTLConnectivityOperator.h"
#include "connectivity/WifiConnectServices.h"
#include "foundation/Settings.h"
#include "phoneevents/BPNotificationsWindowController.h"
#include "phoneevents/TLNotificationManager.h"
#include "screenshare/PTLUtil.h"

namespace {

class AppCompositionTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "torvane-vyn";
        static char* argv[] = {name, nullptr};
        if (!qApp) {
            new QApplication(argc, argv);
        }
        ::setenv("TV_ALERT_LOG", "1", 1);
        // The single-instance lock lies in the runtime folder: one of its own, as ctest runs each
        // case of this test as a process of its own, side by side.
        static QTemporaryDir runtime;
        ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    }

    QTemporaryDir dir;
    Settings settings{dir.filePath("s.conf")};
};

TEST_F(AppCompositionTest, EveryServiceSlotOfTheLaunchedApplicationIsFilled) {
    AppComposition composition(settings, {});
    ASSERT_TRUE(composition.launch());
    const AppComposition::ComposedServices s = composition.composedServices();

    const auto& [connectivity, session, mainWindow, phone] = s.mainController;
    EXPECT_NE(connectivity, nullptr);
    EXPECT_NE(session, nullptr);
    EXPECT_NE(mainWindow, nullptr);
    EXPECT_NE(phone, nullptr);

    const auto& [delegate, mainController, systemInfo, userDefaults, channelConnectivity, channelSession,
                 transfer, phoneEvents, channelMainWindow, fetcher] = s.mainChannel;
    EXPECT_EQ(delegate, &composition.mainController());
    EXPECT_NE(mainController, nullptr);
    EXPECT_NE(systemInfo, nullptr);
    EXPECT_NE(userDefaults, nullptr);
    EXPECT_NE(channelConnectivity, nullptr);
    EXPECT_NE(channelSession, nullptr);
    EXPECT_NE(channelMainWindow, nullptr);
    EXPECT_NE(phoneEvents, nullptr);
    // File and clipboard transfer is not part of this build.
    EXPECT_EQ(transfer, nullptr);
    // The channel's own HTTP fetcher is the real one; the slot is there for tests and fuzz targets.
    EXPECT_EQ(fetcher, nullptr);

    const auto& [appCore, dashConnectivity, dashSession, views, popups, system, timer, dashDelegate] =
        s.mainWindow;
    for (const void* slot : {static_cast<const void*>(appCore), static_cast<const void*>(dashConnectivity),
                             static_cast<const void*>(dashSession), static_cast<const void*>(views),
                             static_cast<const void*>(popups), static_cast<const void*>(system),
                             static_cast<const void*>(timer), static_cast<const void*>(dashDelegate)}) {
        EXPECT_NE(slot, nullptr);
    }

    EXPECT_NE(s.connectivityOperator, nullptr);
    EXPECT_NE(s.hotspot, nullptr);
    EXPECT_NE(s.hotspotWifi, nullptr);

    const auto& [notifyMain, notifyWindows, notifyTimer] = s.notifications;
    EXPECT_NE(notifyMain, nullptr);
    EXPECT_NE(notifyWindows, nullptr);
    // The bubble's delays run on Qt timers (the slot is there for tests that step a clock).
    EXPECT_EQ(notifyTimer, nullptr);
    composition.shutdown();
}

// What one module tells another reaches it through the composition: the main channel's
// "disconnecting" reaches the connectivity operator (a phone that arrives meanwhile waits for
// it), and the hotspot keeps its settings in the application's user defaults.
TEST_F(AppCompositionTest, SeamsCarryTheModulesCallsToTheirOwners) {
    AppComposition composition(settings, {});
    ASSERT_TRUE(composition.launch());
    const AppComposition::ComposedServices s = composition.composedServices();

    s.mainChannel.session->setConnectionStatus(3);
    EXPECT_EQ(s.connectivityOperator->connectionStatus(), 3);
    s.mainController.session->setConnectionStatus(2);
    EXPECT_EQ(s.connectivityOperator->connectionStatus(), 2);
    EXPECT_EQ(PTLUtil::sharedInstance().connectionStatus(), 2);

    settings.setValue("SwitchToUSBDevice", true);
    EXPECT_TRUE(s.connectivityOperator->userDefault("SwitchToUSBDevice").toBool());

    composition.mainController().setIsSleeping(true);
    EXPECT_TRUE(s.connectivityOperator->isSleeping());
    composition.mainController().setIsSleeping(false);

    // The hotspot's services answer from the application: the user defaults and the mode.
    s.hotspot->setUserDefault("RegisterDeivceName", "Pixel");
    EXPECT_EQ(settings.value("RegisterDeivceName").toString(), "Pixel");
    EXPECT_EQ(s.hotspot->mainState(), composition.mainController().mainState());

    composition.shutdown();
}

// A connection gets a notification manager of its own, answering from the main controller; when
// the connection ends the manager goes and a bubble still showing closes.
TEST_F(AppCompositionTest, NotificationsLiveForTheConnectionAndTheBubbleClosesWhenItEnds) {
    AppComposition::Options options;
    options.mirrorOnConnect = false;
    AppComposition composition(settings, options);
    ASSERT_TRUE(composition.launch());
    PhoneEventsComposition& notifications = composition.notifications();
    EXPECT_EQ(notifications.notifyManager(), nullptr);

    composition.mainController().setMainState(LoomWireMainStateConnected);
    TLNotificationManager* manager = notifications.notifyManager();
    ASSERT_NE(manager, nullptr);
    const PhoneEventsServices services = composition.composedServices().notifications;
    EXPECT_EQ(services.mainController->mainState(), int(LoomWireMainStateConnected));
    // The bubble's "block" reaches the connection's manager.
    services.mainController->addBlockApp(
        {{TLNotificationManager::kAppPackage, QStringLiteral("org.example.chat")},
         {TLNotificationManager::kAppName, QStringLiteral("Chat")}});
    EXPECT_TRUE(manager->isBlockNotificationApp(QStringLiteral("org.example.chat")));

    BPNotificationsWindowController& bubble = notifications.bubble();
    auto alarm = std::make_shared<TLNotification>();
    alarm->notiType = 2;
    alarm->title = QStringLiteral("Wake up");
    bubble.setNotiInfo(alarm);
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::AlarmView);
    ASSERT_TRUE(bubble.isShowingWindow());

    composition.mainController().setMainState(LoomWireMainStateNone);
    EXPECT_EQ(notifications.notifyManager(), nullptr);
    EXPECT_FALSE(bubble.isShowingWindow());
    EXPECT_EQ(bubble.notiInfo(), nullptr);
    composition.shutdown();
}

}  // namespace
