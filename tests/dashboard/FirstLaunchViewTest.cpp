// The first-launch view: its load (first-run defaults under fixed keys, the device machinery
// asked for exactly once, the PIN checker 0.1 s later), its pages by state, the cross-fade and
// the device table.
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "FirstLaunchTestSupport.h"
#include "foundation/PhoneKeyDefaults.h"
#include "widgets/AnimationViews.h"

namespace {

struct LoadCase {
    const char* name;
    bool clickedBefore;  // "DID_CLICK_SCAN" YES from an earlier run
    int rssi;
    int expectedState;
};

class FirstLaunchLoadTest : public FirstLaunchFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(FirstLaunchLoadTest, StartsTheDeviceMachineryOnceAndLandsOnItsPage) {
    const LoadCase& c = GetParam();
    if (c.clickedBefore) {
        settings->setValue("DID_CLICK_SCAN", true);
    }
    wifi.rssi = c.rssi;

    FirstLaunchViewController& v = load();

    // willConnectDevice ran once: the device machinery asked for once, the driver checked once.
    EXPECT_EQ(delegate.starts, 1);
    EXPECT_EQ(connectivity.count("checkDriver"), 1);
    EXPECT_EQ(connectivity.count("start"), 1);
    EXPECT_EQ(v.firstLaunchState(), c.expectedState);
    EXPECT_TRUE(settings->boolForKey("DID_CLICK_SCAN"));

    // The first run writes its defaults, the mouse buttons' keys under fixed names.
    const bool firstRun = !c.clickedBefore;
    EXPECT_EQ(settings->hasUserValue(PhoneKeyDefaults::kRightMouseButtonKey), firstRun);
    if (firstRun) {
        EXPECT_EQ(settings->integerForKey(PhoneKeyDefaults::kRightMouseButtonKey), 158);
        EXPECT_EQ(settings->integerForKey(PhoneKeyDefaults::kMouseWheelButtonKey), 172);
        EXPECT_TRUE(settings->boolForKey("THEFIRSTOPENPTL"));
        EXPECT_TRUE(settings->boolForKey("TheFirstOpenDashboard"));
        EXPECT_FALSE(settings->boolForKey("AUDIO_PATH_CHANGE_TO_DEVICE"));
        EXPECT_TRUE(settings->hasUserValue("AUDIO_PATH_CHANGE_TO_DEVICE"));
        EXPECT_EQ(settings->integerForKey("LOOMWIRE_MODE"), 1);
        EXPECT_TRUE(settings->boolForKey("RegisterAutoConnectDevice"));
        EXPECT_TRUE(settings->boolForKey("StartAtLogIn"));
        EXPECT_TRUE(v.scanButton()->isHidden());
        // The translated texts of the old keys are not keys any more.
        EXPECT_FALSE(settings->hasUserValue("TLK_SETTING_RIGHT_MOUSE"));
        EXPECT_FALSE(settings->hasUserValue("TLK_SETTING_MOUSE_WHEEL"));
    } else {
        EXPECT_FALSE(settings->hasUserValue("StartAtLogIn"));
    }

    // The checker starts 0.1 s after the load, not before, and only once.
    ASSERT_NE(pinChecker, nullptr);
    EXPECT_EQ(pinChecker->starts, 0);
    timer.advance(0.099);
    EXPECT_EQ(pinChecker->starts, 0);
    timer.advance(0.002);
    EXPECT_EQ(pinChecker->starts, 1);
    timer.advance(5.0);
    EXPECT_EQ(pinChecker->starts, 1);
    EXPECT_EQ(delegate.starts, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstLaunchLoadTest,
                         ::testing::Values(LoadCase{"FirstRunNoSignal", false, 0, 0},
                                           LoadCase{"FirstRunWithSignal", false, -60, 0},
                                           LoadCase{"LaterRunNoSignal", true, 0, 7},
                                           LoadCase{"LaterRunWithSignal", true, -60, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirstLaunchFixture, LoadingTwiceStartsNothingMore) {
    FirstLaunchViewController& v = load();
    v.awakeFromNib();
    EXPECT_EQ(delegate.starts, 1);
    EXPECT_EQ(connectivity.count("checkDriver"), 1);
}

TEST_F(FirstLaunchFixture, AScanButtonClickStartsScanningAgain) {
    settings->setValue("DID_CLICK_SCAN", true);
    FirstLaunchViewController& v = load();
    v.setFirstLaunchState(FirstLaunchViewController::StateWifiDevicesFound);
    v.didClickScanButton();
    EXPECT_EQ(v.firstLaunchState(), 0);
    EXPECT_EQ(connectivity.count("checkDriver"), 2);
    EXPECT_FALSE(v.wifiSignal()->isHidden());
}

// ---- pages by state ----

struct StateCase {
    int state;
    int expectedState;
    std::vector<const char*> placed;
    std::vector<const char*> removed;
    bool arrowRunning;
    bool scanCycling;
    bool connectingCycling;
    bool wifiControls;
};

QWidget* page(FirstLaunchViewController& v, const std::string& name) {
    const std::map<std::string, QWidget*> pages = {{"firstLaunch", v.firstLaunchView()},
                                                   {"deviceScan", v.deviceScanView()},
                                                   {"availableDevice", v.availableDeviceView()},
                                                   {"recentlyDevice", v.recentlyDeviceView()},
                                                   {"connectingToDevice", v.connectingToDeviceView()},
                                                   {"mainAnimation", v.mainAnimationConnectingView()},
                                                   {"turnOnWifi", v.turnOnWifiView()}};
    return pages.at(name);
}

const std::vector<std::string> kPages = {"firstLaunch",    "deviceScan",         "availableDevice",
                                         "recentlyDevice", "connectingToDevice", "mainAnimation",
                                         "turnOnWifi"};

class FirstLaunchStateTest : public FirstLaunchFixture, public ::testing::WithParamInterface<StateCase> {};

TEST_P(FirstLaunchStateTest, PlacesAndRemovesItsPages) {
    const StateCase& c = GetParam();
    settings->setValue("DID_CLICK_SCAN", true);
    FirstLaunchViewController& v = load();
    // Every page in the container first, so that a removal shows; and the popup open, which
    // every rebuild closes.
    for (const std::string& name : kPages) {
        page(v, name)->setParent(v.mainFirstLaunchView());
    }
    v.openFindDevicePopup();
    ASSERT_NE(v.findDeviceWindow(), nullptr);

    v.setFirstLaunchState(c.state);

    EXPECT_EQ(v.firstLaunchState(), c.expectedState);
    EXPECT_EQ(v.findDeviceWindow(), nullptr);
    for (const char* name : c.placed) {
        EXPECT_TRUE(v.isPlaced(page(v, name))) << name << " placed";
    }
    for (const char* name : c.removed) {
        EXPECT_FALSE(v.isPlaced(page(v, name))) << name << " removed";
        EXPECT_EQ(page(v, name)->parentWidget(), nullptr) << name;
    }
    if (c.state == FirstLaunchViewController::StateNoPage) {
        for (const std::string& name : kPages) {
            EXPECT_TRUE(v.isPlaced(page(v, name))) << name << " stays";
        }
    }
    EXPECT_EQ(v.arrowSequenceImage()->isCycling(), c.arrowRunning);
    EXPECT_EQ(v.cyclingScanDevice()->isCycling(), c.scanCycling);
    EXPECT_EQ(v.cyclingConnectingToDevice()->isCycling(), c.connectingCycling);
    EXPECT_EQ(!v.turnOnWifiButton()->isHidden(), c.wifiControls);
    EXPECT_EQ(!v.turnOnWifiLabel()->isHidden(), c.wifiControls);
    EXPECT_EQ(v.wifiPCAnimation()->isCycling(), c.wifiControls);
    EXPECT_EQ(v.wifiMobileAnimation()->isCycling(), c.wifiControls);
    EXPECT_EQ(v.guideLoomWireView()->isHidden(), c.wifiControls);
    EXPECT_EQ(v.wifiSignal()->isHidden(), c.wifiControls);
    EXPECT_EQ(v.toStartLoomwire()->text() == "Turn on Wi-Fi", c.wifiControls);
}

INSTANTIATE_TEST_SUITE_P(
    States, FirstLaunchStateTest,
    ::testing::Values(
        StateCase{0,
                  0,
                  {"mainAnimation", "deviceScan"},
                  {"connectingToDevice", "firstLaunch", "availableDevice", "recentlyDevice"},
                  true,
                  true,
                  false,
                  false},
        StateCase{1,
                  1,
                  {"mainAnimation", "connectingToDevice"},
                  {"availableDevice", "recentlyDevice", "deviceScan"},
                  false,
                  false,
                  true,
                  false},
        // Only the connecting pages stop the scanning animation.
        StateCase{2, 2, {"availableDevice"}, {"deviceScan", "recentlyDevice"}, true, true, false, false},
        // The start page presses the scan button itself: it ends scanning.
        StateCase{3,
                  0,
                  {"mainAnimation", "deviceScan"},
                  {"connectingToDevice", "firstLaunch", "availableDevice", "recentlyDevice"},
                  true,
                  true,
                  false,
                  false},
        StateCase{4, 4, {"availableDevice", "recentlyDevice"}, {"deviceScan"}, true, true, false, false},
        StateCase{5,
                  5,
                  {"mainAnimation", "connectingToDevice"},
                  {"availableDevice", "recentlyDevice", "deviceScan"},
                  false,
                  false,
                  true,
                  false},
        StateCase{6, 6, {}, {}, false, true, false, false},
        StateCase{7,
                  7,
                  {"turnOnWifi", "deviceScan"},
                  {"connectingToDevice", "firstLaunch", "availableDevice", "recentlyDevice"},
                  false,
                  true,
                  false,
                  true}),
    [](const auto& info) { return "State" + std::to_string(info.param.state); });

TEST_F(FirstLaunchFixture, TheConnectingPagesShowOrHideTheDeviceName) {
    settings->setValue("DID_CLICK_SCAN", true);
    FirstLaunchViewController& v = load();
    v.setFirstLaunchState(1);
    EXPECT_FALSE(v.deviceNameViaConnectLabel()->isHidden());
    EXPECT_EQ(v.cyclingConnectingToDevice()->x(), 58);
    v.setFirstLaunchState(5);
    EXPECT_TRUE(v.deviceNameViaConnectLabel()->isHidden());
    EXPECT_EQ(v.cyclingConnectingToDevice()->x(), 172);
}

TEST_F(FirstLaunchFixture, TheRecentPageShowsTheRecentDevice) {
    settings->setValue("DID_CLICK_SCAN", true);
    FirstLaunchViewController& v = load();
    v.setFirstLaunchState(4);  // no recent device: the tablet icon and no name
    EXPECT_EQ(v.recentlyDeviceIconName(), "device_list_ic_tablet_recent");
    EXPECT_EQ(v.recentlyDeviceName()->text(), "");
    mwc->setRecentlyDeviceInfo({{"NodeDeviceType", "MOBILE"}, {"NodeFriendlyName", "Pocket <b>7</b>"}});
    v.setFirstLaunchState(4);
    EXPECT_EQ(v.recentlyDeviceIconName(), "device_list_ic_mobile_recent");
    EXPECT_EQ(v.recentlyDeviceName()->text(), "Pocket <b>7</b>");
    EXPECT_EQ(v.recentlyDeviceName()->textFormat(), Qt::PlainText);
}

// ---- cross-fade ----

TEST_F(FirstLaunchFixture, TheCrossFadeGoesThereAndBackInTenTicks) {
    FirstLaunchViewController& v = load();
    v.startAnimationTimer();
    EXPECT_TRUE(v.isAnimationTimerRunning());
    EXPECT_EQ(v.animationAlphas(), std::make_pair(0.0, 1.0));
    const std::vector<double> inside = {0.2, 0.4, 0.6, 0.8, 1.0, 0.8, 0.6, 0.4, 0.2, 0.0, 0.2, 0.4};
    for (size_t tick = 0; tick < inside.size(); ++tick) {
        v.setAnimation();
        const auto [in, out] = v.animationAlphas();
        EXPECT_NEAR(in, inside[tick], 1e-9) << "tick " << tick + 1;
        EXPECT_NEAR(in + out, 1.0, 1e-9) << "tick " << tick + 1;
    }
    v.stopAnimationTimer();
    EXPECT_FALSE(v.isAnimationTimerRunning());
}

// ---- device table ----

TEST_F(FirstLaunchFixture, AClickConnectsItsRowAndSelectsNothing) {
    settings->setValue("DID_CLICK_SCAN", true);
    FirstLaunchViewController& v = load();
    v.setDeviceLists({QVariantMap{{"NodeFriendlyName", "Phone A"}, {"NodeDeviceType", "MOBILE"}},
                      QVariantMap{{"NodeFriendlyName", "Tablet B"}, {"NodeDeviceType", "TABLET"}},
                      QVariantMap{{"NodeFriendlyName", "Phone C"}, {"NodeDeviceType", "MOBILE"}}});
    v.setFirstLaunchState(2);
    QWidget* host = v.view();
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    QTableWidget* table = v.deviceListTableView();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->rowHeight(0), 51);
    EXPECT_EQ(table->item(0, 0)->data(Qt::UserRole).toString(), "device_list_ic_mobile");
    EXPECT_EQ(table->item(1, 0)->data(Qt::UserRole).toString(), "device_list_ic_tablet");
    EXPECT_EQ(table->item(1, 0)->text(), "Tablet B");

    v.setIgnoredRow(1);
    for (int row : {0, 1, 2}) {
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }
    EXPECT_EQ(actions.selectedRows, (std::vector<int>{0, 2}));
    EXPECT_TRUE(table->selectionModel()->selectedIndexes().isEmpty());
    host->hide();
}

TEST_F(FirstLaunchFixture, TheRecentDeviceAndTheLinkReachTheMainWindowController) {
    settings->setValue("DID_CLICK_SCAN", true);
    FirstLaunchViewController& v = load();
    v.selectedRecentlyDevice();
    v.didClickHelpButton();
    EXPECT_EQ(actions.recentRequests, 1);
    EXPECT_EQ(actions.helps, 1);
}

}  // namespace
