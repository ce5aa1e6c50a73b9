// The dashboard's widgets over the controller (offscreen) and the switch to the dashboard when a
// phone connects.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DashboardTestSupport.h"
#include "dashboard/DashboardContent.h"
#include "dashboard/DashboardText.h"
#include "dashboard/DashboardWidgets.h"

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
    std::vector<int> states;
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

class DashboardViewsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
    QTemporaryDir dir;
    Settings settings{dir.filePath("s.conf")};
    DefaultsCore core;
    ManualTimer timer;
    DashboardActions actions{core, settings, timer};
    DashBoardViewController dashboard{core, actions};
};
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
    EXPECT_EQ(scan->text(), DashboardText::tlk("TLK_SCAN_FOR_DEVICES"));
    scan->click();
    EXPECT_TRUE(closed);
    EXPECT_EQ(ran, std::vector<MoreMenu::Command>{MoreMenu::Command::ScanForDevices});
}

TEST_F(DashboardViewsTest, NotificationListShowsPhoneTextsPlain) {
    DashboardNotificationListView view(dashboard);
    EXPECT_FALSE(view.noNotiLabel()->isHidden());
    EXPECT_TRUE(view.clearButton()->isHidden());
    EXPECT_EQ(view.noNotiLabel()->text(), DashboardText::tlk("TLK_NO_SHARED_NOTIFICATION"));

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

TEST_F(DashboardViewsTest, SavedFrameRestoredLowerWithMusicOpen) {
    settings.setValue(DashboardContent::kDashboardFrameKey, QRect(0, 0, 360, 500));
    settings.setValue("OPENED_MUSIC", true);
    DashboardContent content(core, settings, timer);
    content.changeViewWithNotification({{"RegistryDeviceCode", "X"}});
    EXPECT_EQ(content.dashboard()->windowFrame().height(), 400);
}
