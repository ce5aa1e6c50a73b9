// The dashboard composed into the application: a connected phone's notification makes the
// dashboard the main window's content, with the favourites stored for that phone; the
// connection's end brings the first-launch content back. The window stays hidden throughout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/AppChildFactory.h"
#include "app/DashboardComposition.h"
#include "app/LoomWireMainController.h"
#include "app/LoomWireMainControllerServices.h"
#include "app/MTAppDelegate.h"
#include "app/SettingsComposition.h"
#include "connectivity/WifiTestSupport.h"
#include "dashboard/DashboardContent.h"
#include "dashboard/DashboardView.h"
#include "dashboard/FavouritesAppWindowController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "screenshare/ResolutionWindowController.h"
#include "settings/ResolutionSliderCell.h"
#include "settings/SettingsWindowController.h"
#include "support/TestSupport.h"

namespace {
inline const bool kWidgetsTestApp = tvtest::wantWidgets();

QVariantList storedTiles() {
    QVariantList l{QVariantMap{{"name", "Phone Mirroring"}, {"tag", 0}},
                   QVariantMap{{"name", "Phone Mirroring"}, {"tag", 0}},
                   QVariantMap{{"name", "File_Transferor"}, {"tag", 5}}};
    for (int i = 0; i < 5; ++i) {
        l << QVariantMap{{"name", QStringLiteral("app%1").arg(i)}, {"tag", 2}, {"PACKAGENAME", "p"}};
    }
    l << QVariantMap{{"name", "Add"}, {"tag", 1}};
    return l;
}

QStringList names(const QVariantList& tiles) {
    QStringList out;
    for (const QVariant& t : tiles) {
        out << t.toMap().value("name").toString();
    }
    return out;
}
// The application's core with the dashboard composed over it, as the running application has it.
class DashboardCompositionTest : public testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        settings.setValue("TheFirstOpenDashboard", false);
        services.mainWindow = dashboard.mainWindowServices();
        services.connectivity = dashboard.connectivityServices();
        controller = MTOperator::create<LoomWireMainController>(factory, services, settings);
        delegate = std::make_unique<MTAppDelegate>(*controller, services, settings);
        dashboard.compose(*controller, *delegate);
    }

    QTemporaryDir dir;
    Settings settings{dir.filePath("s.conf")};
    AppChildFactory factory{settings};
    FixedWifi wifi;
    DashboardComposition dashboard{settings, factory, wifi, nullptr, 0};
    LoomWireServices services;
    std::shared_ptr<LoomWireMainController> controller;
    std::unique_ptr<MTAppDelegate> delegate;
};
}  // namespace

TEST_F(DashboardCompositionTest, ConnectedPhoneSwitchesTheMainWindowToItsDashboard) {
    DashboardContent* content = dashboard.dashboardContent();
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->isDashboardShowing());

    // The phone "SER-7" has a stored list; another phone has none.
    const QVariantList stored = storedTiles();
    ASSERT_TRUE(FavouriteStore(settings).store("SER-7", stored));
    NotificationCenter::defaultCenter().post(
        "MenuBarShowConnectedPopupNotification", {},
        {{"MenuBarDeviceNameKey", "Pixel <b>8</b>"}, {"RegistryDeviceCode", "SER-7"}});

    ASSERT_TRUE(content->isDashboardShowing());
    EXPECT_EQ(names(content->dashboard()->icons()), names(stored));
    EXPECT_TRUE(content->dashboard()->canRunAppFlag());
    auto* view = dashboard.mainWindow()->findChild<DashboardView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->deviceNameLabel()->text(), "Pixel <b>8</b>");
    EXPECT_EQ(view->deviceNameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->grid()->model()->rowCount(), stored.size());
    EXPECT_FALSE(dashboard.mainWindow()->isVisible()) << "the main window stays hidden";

    // A phone without a stored list gets the application's default favourites, launching held.
    NotificationCenter::defaultCenter().post(
        "MenuBarShowConnectedPopupNotification", {},
        {{"MenuBarDeviceNameKey", "Tab"}, {"RegistryDeviceCode", "NEW"}});
    EXPECT_EQ(names(content->dashboard()->icons()).last(), "Add");
    EXPECT_EQ(names(content->dashboard()->icons()).value(2), "File_Transferor");
    EXPECT_FALSE(content->dashboard()->canRunAppFlag());
    EXPECT_EQ(dashboard.mainWindow()->findChildren<DashboardView*>().size(), 1);
    EXPECT_EQ(view->deviceNameLabel()->text(), "Tab");

    // The main controller's stop lets the dashboard go.
    services.mainWindow->closeDashBoardByError();
    EXPECT_FALSE(content->isDashboardShowing());
    EXPECT_TRUE(waitUntil([&] { return dashboard.mainWindow()->findChild<DashboardView*>() == nullptr; }));
}

// Screen sharing that was on when the computer slept comes back on the USB phone's dashboard:
// the main controller's flag is read and cleared through the composed core.
TEST_F(DashboardCompositionTest, ScreenSharingAfterSleepReachesTheMainController) {
    controller->setIsPtlAfterSleeping(true);
    std::vector<int> states;
    QObject::connect(controller.get(), &LoomWireMainController::mainStateChanged, controller.get(),
                     [&](int s) { states.push_back(s); });
    NotificationCenter::defaultCenter().post("MenuBarShowConnectedPopupNotification", {},
                                             {{"RegistryDeviceCode", "SER-S"}});
    EXPECT_TRUE(waitUntil([&] { return !controller->isPtlAfterSleeping(); }));
    EXPECT_FALSE(states.empty()) << "the mirroring click reached the main controller";
    services.mainWindow->closeDashBoardByError();
}

// The favourites picker offers the phone's app list held by the session, once its icons have
// arrived; the battery level without a main channel reads 0.
TEST_F(DashboardCompositionTest, PickerOffersTheSessionsPhoneApps) {
    LoomWireMainControllerServices session(*controller, settings);
    session.phoneAppList = [] {
        return QList<QVariantMap>{QVariantMap{{"name", "Notes"}, {"tag", 2}, {"PACKAGENAME", "p.notes"}},
                                  QVariantMap{{"name", "Clock"}, {"tag", 2}, {"PACKAGENAME", "p.clock"}}};
    };
    controller->setSessionServices(&session);

    NotificationCenter::defaultCenter().post("MenuBarShowConnectedPopupNotification", {},
                                             {{"RegistryDeviceCode", "SER-P"}});
    DashboardContent* content = dashboard.dashboardContent();
    ASSERT_TRUE(content->isDashboardShowing());
    FavouritesAppWindowController* picker = content->favoritesAppPopup();
    picker->didSyncFavoriteApps();
    EXPECT_TRUE(picker->listApp().isEmpty()) << "nothing before the icons arrive";

    session.setIsDownloadedFavApps(true);
    picker->didSyncFavoriteApps();
    EXPECT_EQ(names(picker->listApp()), (QStringList{"Notes", "Clock"}));

    services.mainWindow->closeDashBoardByError();
    controller->setSessionServices(nullptr);
}

// The settings window's change-resolution button opens the resolution window of the application,
// drawn with the upright slider, as a modal child; its Apply stores the step and the window goes.
TEST_F(DashboardCompositionTest, ChangeResolutionOpensTheResolutionWindowWithItsSlider) {
    SettingsComposition* composed = dashboard.settingsComposition();
    ASSERT_NE(composed, nullptr);
    SettingsWindowController tabbed(settings, composed->services());
    tabbed.changeResolutionButton()->setEnabled(true);
    tabbed.didClickChangeResolution();

    ASSERT_EQ(tabbed.window()->modalWindows().size(), 1);
    auto* window = qobject_cast<ResolutionWindowController*>(tabbed.window()->modalWindows().first());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(qobject_cast<ResolutionSliderCell*>(window->sliderResolution()), nullptr);
    EXPECT_EQ(window->sliderResolution()->orientation(), Qt::Vertical);

    QPointer<ResolutionWindowController> alive(window);
    window->sliderResolution()->setValue(3);
    window->btnApply()->click();
    EXPECT_EQ(settings.value("PositionSlider").toString(), "3");
    EXPECT_TRUE(waitUntil([&] { return alive.isNull(); })) << "the ended window frees itself";
    EXPECT_TRUE(tabbed.window()->modalWindows().isEmpty());
}
