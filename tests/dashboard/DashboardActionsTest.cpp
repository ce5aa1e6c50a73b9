// The dashboard's actions and controller over a recording core: "ENABLE_PTL" and "ENABLE_KMS",
// the mirroring guard, scan, hotspot, the auto-start count, the music relay, the grid's rows and
// sizes, the pointer, the notification list's clicks and removals.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DashboardTestSupport.h"
#include "dashboard/DashBoardViewController.h"
#include "dashboard/DashboardActions.h"

namespace {
class RecordingCore : public DashBoardCore {
public:
    int mainState() const override { return state; }
    void setMainState(int s) override { setStates.push_back(s); }
    void switchMode() override { ++switchModes; }
    bool isChangeModePopUp() const override { return changeModePopup; }
    bool isDisconnectPopup() const override { return disconnectPopup; }
    void handlePTLWindowState() override { ++ptlToggles; }
    void launchAppWithPackageName(const QVariantMap& e) override { launched << e.value("name").toString(); }
    void gracefullyStopWithTimeout(double s) override { stopTimeout = s; }
    void setIsHotspotWorking(bool v) override { hotspotWorking = v; }
    int deviceHotspotStatus() const override { return deviceHotspot; }
    QString connectionTypeText() const override { return type; }
    QString peerMacAddress() const override { return "AA:BB"; }
    int hotspotState() const override { return hotspot; }
    void hotspotStart() override { calls << "start"; }
    void hotspotStop() override { calls << "stop"; }
    void resetStatusHotspot() override { calls << "reset"; }
    void showChangeModePopup() override { ++changeModePopups; }
    void showHotspotPopup() override { calls << "popup"; }
    void openUrl(const QUrl& u) override { opened << u; }
    void postLaunchAppMessage(const QString& info) override { messages << info; }
    void launchAppWithNotify(const DashboardNotify& n) override { launched << n.packageName; }
    void setMusicSession(int v) override { music << QStringLiteral("session %1").arg(v); }
    void setMusicCurrentTime(qint64 s) override { music << QStringLiteral("time %1").arg(s); }
    void setMusicData(const QVariantMap&) override { music << "data"; }
    void closeMusicPanel() override { music << "close"; }

    int state = 0;
    std::vector<int> setStates;
    int switchModes = 0, ptlToggles = 0, changeModePopups = 0;
    bool changeModePopup = false, disconnectPopup = false, hotspotWorking = false;
    int deviceHotspot = 0, hotspot = 0;
    double stopTimeout = -1;
    QString type = kConnectionTypeUSB;
    QStringList launched, calls, messages, music;
    QList<QUrl> opened;
};

class DashboardActionsTest : public DashboardControllerFixture<RecordingCore> {};

QVariantList tiles(int count) {
    QVariantList l{QVariantMap{{"name", "Phone Mirroring"}, {"tag", 0}},
                   QVariantMap{{"name", "File_Transferor"}, {"tag", 5}}};
    for (int i = 2; i < count - 1; ++i) {
        l << QVariantMap{{"name", QStringLiteral("app%1").arg(i)}, {"tag", 2}};
    }
    l << QVariantMap{{"name", "Add"}, {"tag", 1}};
    return l;
}
}  // namespace

TEST_F(DashboardActionsTest, EnableKMSByMode) {
    dashboard.registerNotification();
    int focusOut = 0;
    NotificationObserverSet obs;
    obs.add(DashboardNotification::FOCUS_OUT_VIRTUAL, [&](const Notification&) { ++focusOut; });

    core.state = 2;
    NotificationCenter::defaultCenter().post(DashboardNotification::ENABLE_KMS);
    EXPECT_EQ(core.setStates, std::vector<int>{3});
    EXPECT_EQ(focusOut, 1);

    core.state = 3;
    NotificationCenter::defaultCenter().post(DashboardNotification::ENABLE_KMS);
    EXPECT_EQ(core.setStates, (std::vector<int>{3, 2}));

    core.state = 1;
    NotificationCenter::defaultCenter().post(DashboardNotification::ENABLE_KMS);
    EXPECT_EQ(core.switchModes, 1);  // "SHOW_CHANGE_MODE_POPUP" off: straight to the mode change
    settings.setValue("SHOW_CHANGE_MODE_POPUP", true);
    NotificationCenter::defaultCenter().post(DashboardNotification::ENABLE_KMS);
    EXPECT_EQ(core.changeModePopups, 1);
    core.changeModePopup = true;
    NotificationCenter::defaultCenter().post(DashboardNotification::ENABLE_KMS);
    core.changeModePopup = false;
    core.disconnectPopup = true;
    NotificationCenter::defaultCenter().post(DashboardNotification::ENABLE_KMS);
    EXPECT_EQ(core.changeModePopups, 1);
    EXPECT_EQ(core.switchModes, 1);
    EXPECT_EQ(focusOut, 1);
}

TEST_F(DashboardActionsTest, SecondMirroringClickWithinThreeSecondsIgnored) {
    dashboard.registerNotification();
    NotificationCenter::defaultCenter().post(DashboardNotification::ENABLE_PTL);
    EXPECT_EQ(core.ptlToggles, 1);
    timer.advance(2.9);
    NotificationCenter::defaultCenter().post(DashboardNotification::ENABLE_PTL);
    EXPECT_EQ(core.ptlToggles, 1);
    timer.advance(0.1);
    NotificationCenter::defaultCenter().post(DashboardNotification::ENABLE_PTL);
    EXPECT_EQ(core.ptlToggles, 2);
}

// The guard's end runs on a timer that outlives the actions: it goes with them.
TEST_F(DashboardActionsTest, MirroringGuardGoesWithTheActions) {
    auto own = std::make_unique<DashboardActions>(core, settings, timer);
    {
        DashBoardViewController view{core, *own};
        view.registerNotification();
        NotificationCenter::defaultCenter().post(DashboardNotification::ENABLE_PTL);
        EXPECT_EQ(core.ptlToggles, 1);
    }
    EXPECT_GT(timer.pendingCount(), 0u);
    own.reset();
    EXPECT_EQ(timer.pendingCount(), 0u);
    timer.advance(10.0);
}

TEST_F(DashboardActionsTest, ScanMarksWifiOnlyAndStops) {
    actions.scanForDevicesClick();
    EXPECT_FALSE(settings.hasUserValue("SCANNING_OTHER_DEVICES"));
    EXPECT_TRUE(settings.boolForKey("ScanForOtherDevices"));
    EXPECT_EQ(settings.stringForKey("DEVICE_WILL_BE_IGNORE"), "AA:BB");
    EXPECT_DOUBLE_EQ(core.stopTimeout, 1.0);
    core.type = kConnectionTypeWifi;
    actions.scanForDevicesClick();
    EXPECT_TRUE(settings.boolForKey("SCANNING_OTHER_DEVICES"));
}

TEST_F(DashboardActionsTest, HotspotTable) {
    struct Case {
        QString type;
        int manager, device;
        QString call;
        bool working;
    };
    const std::vector<Case> cases = {
        {kConnectionTypeUSB, 3, 0, "stop", true},  {kConnectionTypeUSB, 0, 1, "reset", true},
        {kConnectionTypeUSB, 0, 0, "start", true}, {kConnectionTypeUSB, 0, 2, "", true},
        {kConnectionTypeUSB, 1, 0, "", true},      {kConnectionTypeWifi, 3, 0, "popup", false},
    };
    for (const Case& c : cases) {
        core.calls.clear();
        core.hotspotWorking = false;
        core.type = c.type;
        core.hotspot = c.manager;
        core.deviceHotspot = c.device;
        actions.enableHotspotClick();
        EXPECT_EQ(core.calls.join(","), c.call) << c.manager << c.device;
        EXPECT_EQ(core.hotspotWorking, c.working);
    }
}

TEST_F(DashboardActionsTest, ExecutionCounts) {
    EXPECT_FALSE(actions.checkVXHExecutionCount());
    EXPECT_FALSE(settings.hasUserValue("VXH_EXECUTION_COUNT"));
    settings.setValue("StartAtLogIn", true);
    std::vector<int> yes;
    for (int launch = 1; launch <= 25; ++launch) {
        if (actions.checkVXHExecutionCount()) {
            yes.push_back(launch);
        }
    }
    EXPECT_EQ(yes, (std::vector<int>{2, 10, 20}));
    EXPECT_EQ(settings.integerForKey("VXH_EXECUTION_COUNT"), 21);
}

TEST_F(DashboardActionsTest, MusicRelay) {
    actions.setPlayMusicView(61999, "MusicPositionInfo");
    actions.setPlayMusicView(0, "MusicPositionInfo");
    actions.setPlayMusicView(4, "MusicSessionState");
    actions.setPlayMusicView(QVariantMap{{"MusicCurUri", ""}, {"Title", "x"}}, "LoomWireMusicData");
    actions.setPlayMusicView(QVariantMap{{"MusicCurUri", "u"}}, "LoomWireMusicData");
    actions.setPlayMusicView(QVariantMap{}, "LoomWireMusicData");
    actions.setPlayMusicView(1, "Other");
    EXPECT_EQ(core.music, (QStringList{"time 61", "session 4", "close", "data"}));
}

TEST_F(DashboardActionsTest, FavouriteTilesRunStoreAndGrowTheGrid) {
    actions.setSerialNumber("SER1");
    dashboard.setWindowFrame({0, 0, 360, 300});
    dashboard.sizes() = DashboardGeometry::SizeBook(300, 145);
    dashboard.setIcons(tiles(7));
    EXPECT_FALSE(dashboard.isExpanded());
    dashboard.addFavoriteApps({QVariantMap{{"name", "new"}, {"tag", 2}}});
    EXPECT_TRUE(dashboard.isExpanded());
    EXPECT_EQ(dashboard.windowFrame().height(), 345);
    EXPECT_EQ(dashboard.sizes().minSize(), 190);
    EXPECT_EQ(FavouriteStore(settings).load("SER1")->size(), 8);

    // A tile clicked before launching is allowed runs once it is.
    dashboard.setSelectedFavouriteApp(3);
    EXPECT_EQ(core.launched, QStringList{"app3"});
    EXPECT_EQ(dashboard.indexOfDelayApp(), 3);
    dashboard.canRunApp(true);
    EXPECT_EQ(core.launched, (QStringList{"app3", "app3"}));
    EXPECT_EQ(dashboard.indexOfDelayApp(), -1);

    ASSERT_TRUE(dashboard.showFavoriteMenu(4, false).show);
    dashboard.deleteFavoriteApp();
    EXPECT_FALSE(dashboard.isExpanded());
    EXPECT_EQ(dashboard.windowFrame().height(), 300);
    EXPECT_EQ(dashboard.sizes().minSize(), 145);
}

TEST_F(DashboardActionsTest, CancelRestoresOrderAndEmptyListNeverStored) {
    actions.setSerialNumber("SER2");
    dashboard.setIcons(tiles(6));
    const QVariantList before = dashboard.icons();
    dashboard.setCanEditItem();
    QVariantList moved = dashboard.icons();
    ASSERT_TRUE(FavouriteList::acceptDrop(moved, 3, 5));
    dashboard.favourites().setIcons(moved);
    dashboard.cancelReorderFavoriteApps();
    EXPECT_EQ(dashboard.icons(), before);
    EXPECT_FALSE(dashboard.allowEdit());
    EXPECT_FALSE(FavouriteStore(settings).load("SER2").has_value());

    EXPECT_TRUE(actions.storeUserCustomize(before));
    EXPECT_FALSE(actions.storeUserCustomize({}));
    EXPECT_EQ(FavouriteStore(settings).load("SER2")->size(), 6);
}

TEST_F(DashboardActionsTest, PointerDragsAndResizes) {
    dashboard.setWindowFrame({100, 100, 360, 300});
    dashboard.sizes() = DashboardGeometry::SizeBook(300, 145);
    dashboard.setTitleRect({120, 10, 100, 20});
    dashboard.setIconRect({20, 10, 20, 20});

    dashboard.mousePress({100, 285}, {500, 500});  // bottom edge
    dashboard.mouseMove({500, 300});
    dashboard.mouseRelease();
    EXPECT_EQ(dashboard.windowFrame(), QRect(100, 100, 360, 145));

    dashboard.mousePress({25, 15}, {0, 0});  // the connection icon
    dashboard.mouseMove({40, 80});
    dashboard.mouseRelease();
    EXPECT_EQ(dashboard.windowFrame(), QRect(100, 100, 360, 145));

    dashboard.mousePress({150, 15}, {0, 0});  // the title moves the window
    dashboard.mouseMove({40, 80});
    dashboard.mouseRelease();
    EXPECT_EQ(dashboard.windowFrame(), QRect(140, 180, 360, 145));
}

TEST_F(DashboardActionsTest, NotificationClicksAndRemovals) {
    auto n = [](const QString& pkg, const QString& desc, int type = 4) {
        DashboardNotify d;
        d.packageName = pkg;
        d.description = desc;
        d.idNotify = "5";
        d.notiType = type;
        return d;
    };
    dashboard.setNotifies({n(NotificationList::kUrlPackage, "https://example.org/x"),
                           n(NotificationList::kChromeUrlPackage, "file:///etc/passwd"),
                           n("com.app", "hi", 9)});

    dashboard.executeAppIsSelected(0);
    ASSERT_EQ(core.opened.size(), 1);
    EXPECT_EQ(core.opened[0], QUrl("https://example.org/x"));
    EXPECT_EQ(dashboard.notifies().size(), 2u);
    dashboard.executeAppIsSelected(0);  // the file: address: not opened, the row still goes
    EXPECT_EQ(core.opened.size(), 1);
    EXPECT_EQ(dashboard.notifies().size(), 1u);
    EXPECT_EQ(core.messages.size(), 2);
    EXPECT_EQ(core.messages[1], QStringLiteral("99/&%%1/&%5").arg(NotificationList::kChromeUrlPackage));

    dashboard.executeAppIsSelected(7);  // stale row
    dashboard.removeNotification("row_3");
    EXPECT_EQ(core.messages.size(), 2);
    dashboard.removeNotification("row_0");
    EXPECT_EQ(core.messages.last(), "9/&%com.app");
    EXPECT_TRUE(dashboard.notifies().empty());
}
