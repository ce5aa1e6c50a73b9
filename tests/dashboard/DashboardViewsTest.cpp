// The dashboard's widgets over the controller (offscreen) and the switch to the dashboard when a
// phone connects.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DashboardTestSupport.h"
#include "dashboard/DashboardContent.h"
#include "dashboard/DashboardWidgets.h"
#include "foundation/Localized.h"

namespace {
class DefaultsCore : public DashBoardCore {
public:
    QVariantList defaultFavoriteApps() const override {
        return {QVariantMap{{"name", "Phone Mirroring"}, {"tag", 0}},
                QVariantMap{{"name", "File_Transferor"}, {"tag", 5}},
                QVariantMap{{"name", "Add"}, {"tag", 1}}};
    }
    void setMainState(int s) override { states.push_back(s); }
    int usbConnectedStatus() const override { return 1; }
    QString connectionTypeText() const override { return type; }
    int simState() const override { return sim; }
    int hotspotConnectionType() const override { return hotspotType; }
    int hotspotState() const override { return hotspot; }
    bool isPTLClient() const override { return ptlClient; }
    bool isPtlAfterSleeping() const override { return ptlAfterSleeping; }
    void setIsPtlAfterSleeping(bool v) override { ptlAfterSleeping = v; }
    void handlePTLWindowState() override { ++ptlToggles; }
    int modeSwitches() const override { return switches; }
    std::vector<int> states;
    int switches = 0;
    int hotspotType = 0;
    int hotspot = 0;
    bool ptlClient = false;
    bool ptlAfterSleeping = false;
    int ptlToggles = 0;
    QString type = kConnectionTypeUSB;
    int sim = 1;
};

QVariantList tiles(int count) {
    QVariantList l{QVariantMap{{"name", "Phone Mirroring"}, {"tag", 0}},
                   QVariantMap{{"name", "File_Transferor"}, {"tag", 5}}};
    for (int i = 2; i < count - 1; ++i) {
        l << QVariantMap{{"name", QStringLiteral("app%1").arg(i)}, {"tag", 2}};
    }
    l << QVariantMap{{"name", "Add"}, {"tag", 1}};
    return l;
}

class DashboardViewsTest : public DashboardControllerFixture<DefaultsCore> {};
}  // namespace

TEST_F(DashboardViewsTest, GridHidesTheFifteenthTileUntilADelete) {
    actions.setSerialNumber("S");
    FavouriteGridView grid(dashboard);
    dashboard.setIcons(tiles(15));
    EXPECT_EQ(grid.model()->rowCount(), 15);
    EXPECT_TRUE(grid.isRowHidden(14));
    EXPECT_FALSE(grid.isRowHidden(13));
    ASSERT_TRUE(dashboard.showFavoriteMenu(5, false).show);
    dashboard.deleteFavoriteApp();
    EXPECT_EQ(grid.model()->rowCount(), 14);
    EXPECT_FALSE(grid.isRowHidden(13));
}

TEST_F(DashboardViewsTest, MoreMenuButtonsRunCommandsAndCloseTheDropDown) {
    core.type = kConnectionTypeWifi;
    core.sim = 0;
    std::vector<MoreMenu::Command> ran;
    bool closed = false;
    MoreMenuController menu(dashboard.moreMenu(2), [&](MoreMenu::Command c) { ran.push_back(c); });
    menu.setOnCancel([&] { closed = true; });
    EXPECT_EQ(menu.button(MoreMenu::Command::EnableHotspot), nullptr);
    EXPECT_EQ(menu.button(MoreMenu::Command::BrowseMyDevice), nullptr);
    QPushButton* scan = menu.button(MoreMenu::Command::ScanForDevices);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->text(), localized("TLK_SCAN_FOR_DEVICES"));
    scan->click();
    EXPECT_TRUE(closed);
    EXPECT_EQ(ran, std::vector<MoreMenu::Command>{MoreMenu::Command::ScanForDevices});
}

TEST_F(DashboardViewsTest, NotificationListShowsPhoneTextsPlain) {
    DashboardNotificationListView view(dashboard);
    EXPECT_FALSE(view.noNotiLabel()->isHidden());
    EXPECT_TRUE(view.clearButton()->isHidden());
    EXPECT_EQ(view.noNotiLabel()->text(), localized("TLK_NO_SHARED_NOTIFICATION"));

    DashboardNotify n;
    n.title = "<b>Bold</b>";
    n.description = "<img src=x>";
    n.packageName = "com.app";
    dashboard.setNotifies({n});
    EXPECT_TRUE(view.noNotiLabel()->isHidden());
    EXPECT_FALSE(view.clearButton()->isHidden());
    const QString shown = view.list()->model()->index(0, 0).data().toString();
    EXPECT_TRUE(shown.contains("<b>Bold</b>"));
    EXPECT_TRUE(shown.contains("<img src=x>"));
    EXPECT_EQ(view.noNotiLabel()->textFormat(), Qt::PlainText);

    view.clearButton()->click();
    EXPECT_TRUE(dashboard.notifies().empty());
    EXPECT_FALSE(view.noNotiLabel()->isHidden());
}

TEST_F(DashboardViewsTest, ConnectedNotificationSwitchesToTheDashboardWithStoredFavourites) {
    DashboardContent content(core, settings, timer);
    ASSERT_TRUE(FavouriteStore(settings).store("SER-9", tiles(9)));
    EXPECT_FALSE(content.isDashboardShowing());

    NotificationCenter::defaultCenter().post(
        "MenuBarShowConnectedPopupNotification", {},
        {{"MenuBarDeviceNameKey", "Pixel"}, {"RegistryDeviceCode", "SER-9"}});
    ASSERT_TRUE(content.isDashboardShowing());
    EXPECT_EQ(content.deviceName(), "Pixel");
    EXPECT_EQ(content.dashboard()->icons().size(), 9);
    EXPECT_TRUE(content.dashboard()->isLoaded());
    EXPECT_TRUE(content.dashboard()->canRunAppFlag());
    EXPECT_TRUE(content.dashboard()->isExpanded());

    // Start mode 2 is applied 2.0 s after the switch.
    settings.setValue("LOOMWIRE_MODE", 2);
    timer.advance(2.0);
    EXPECT_EQ(core.states, std::vector<int>{2});

    // Another phone with nothing stored starts from the defaults, launching held back.
    NotificationCenter::defaultCenter().post(
        "MenuBarShowConnectedPopupNotification", {},
        {{"MenuBarDeviceNameKey", "Tab"}, {"RegistryDeviceCode", "NEW"}});
    EXPECT_EQ(content.dashboard()->icons().size(), 3);
    EXPECT_FALSE(content.dashboard()->canRunAppFlag());
    // The empty-handed phone's stored list stays untouched.
    EXPECT_EQ(FavouriteStore(settings).load("SER-9")->size(), 9);

    content.closeDashBoardByError();
    EXPECT_FALSE(content.isDashboardShowing());
}

// The start mode is applied 2.0 s after the connection's notice, unless the mode was switched in
// between (the user's click on the phone window's mode button just after connecting): that
// switch stands, where it used to be undone at once.
TEST_F(DashboardViewsTest, StartModeLeavesAModeSwitchedSinceTheConnection) {
    struct Case {
        const char* what;
        int switchesMeanwhile;
        std::vector<int> applied;
    };
    for (const Case& c :
         {Case{"no switch", 0, {2}}, Case{"one switch", 1, {}}, Case{"back and forth", 2, {}}}) {
        SCOPED_TRACE(c.what);
        DashboardContent content(core, settings, timer);
        core.states.clear();
        settings.setValue("LOOMWIRE_MODE", 2);
        NotificationCenter::defaultCenter().post(
            "MenuBarShowConnectedPopupNotification", {},
            {{"MenuBarDeviceNameKey", "Pixel"}, {"RegistryDeviceCode", "S"}});
        core.switches += c.switchesMeanwhile;
        timer.advance(2.0);
        EXPECT_EQ(core.states, c.applied);
        content.closeDashBoardByError();
    }
}

TEST_F(DashboardViewsTest, SavedFrameRestoredLowerWithMusicOpen) {
    settings.setValue(DashboardContent::kDashboardFrameKey, QRect(0, 0, 360, 500));
    settings.setValue("OPENED_MUSIC", true);
    DashboardContent content(core, settings, timer);
    content.changeViewWithNotification({{"RegistryDeviceCode", "X"}});
    EXPECT_EQ(content.dashboard()->windowFrame().height(), 400);
}

// On the switch, a phone reached through its hotspot has the hotspot's state repeated to the
// status item, and screen sharing that was on when the hotspot was joined is handled at once.
TEST_F(DashboardViewsTest, ConnectedNotificationRepeatsTheHotspotState) {
    struct Case {
        int connectionType;
        int state;
        bool ptlClient;
        int enables;
        int disables;
        int toggles;
    };
    const Case cases[] = {
        {1, 3, false, 1, 0, 0}, {1, 0, false, 0, 1, 0}, {1, 1, false, 0, 0, 0}, {1, 2, false, 0, 0, 0},
        {0, 3, false, 0, 0, 0}, {2, 0, false, 0, 0, 0}, {0, 0, true, 0, 0, 1},  {1, 3, true, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.connectionType << " state " << c.state << " client " << c.ptlClient);
        DefaultsCore hotspotCore;
        hotspotCore.hotspotType = c.connectionType;
        hotspotCore.hotspot = c.state;
        hotspotCore.ptlClient = c.ptlClient;
        DashboardContent content(hotspotCore, settings, timer);
        NotificationLog log({"EnableHotspot", "DisableHotspot"});
        content.changeViewWithNotification({{"RegistryDeviceCode", "H"}});
        EXPECT_EQ(log.count("EnableHotspot"), c.enables);
        EXPECT_EQ(log.count("DisableHotspot"), c.disables);
        EXPECT_EQ(hotspotCore.ptlToggles, c.toggles);
    }
}

// Screen sharing that was on when the computer slept comes back 2.0 s after the switch, over USB
// only, and once.
TEST_F(DashboardViewsTest, ScreenSharingReturnsAfterSleepOverUsbOnly) {
    struct Case {
        QString type;
        bool afterSleeping;
        int toggles;
        bool stillFlagged;
    };
    const Case cases[] = {
        {kConnectionTypeUSB, true, 1, false},
        {kConnectionTypeUSB, false, 0, false},
        {kConnectionTypeWifi, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type.toStdString() << " " << c.afterSleeping);
        DefaultsCore sleepCore;
        sleepCore.type = c.type;
        sleepCore.ptlAfterSleeping = c.afterSleeping;
        ManualTimer clock;
        DashboardContent content(sleepCore, settings, clock);
        content.changeViewWithNotification({{"RegistryDeviceCode", "S"}});
        clock.advance(1.9);
        EXPECT_EQ(sleepCore.ptlToggles, 0) << "not before 2.0 s";
        clock.advance(0.1);
        EXPECT_EQ(sleepCore.ptlToggles, c.toggles);
        EXPECT_EQ(sleepCore.ptlAfterSleeping, c.stillFlagged);
    }

    // The dashboard going within the 2.0 s withdraws it.
    DefaultsCore sleepCore;
    sleepCore.ptlAfterSleeping = true;
    ManualTimer clock;
    DashboardContent content(sleepCore, settings, clock);
    content.changeViewWithNotification({{"RegistryDeviceCode", "S"}});
    content.closeDashBoardByError();
    clock.advance(5.0);
    EXPECT_EQ(sleepCore.ptlToggles, 0);
    EXPECT_TRUE(sleepCore.ptlAfterSleeping);
}
