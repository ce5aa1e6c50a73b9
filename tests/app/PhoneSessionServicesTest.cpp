// The main controller's session services over a running controller: the pinger of a connection
// ends with it, the favourites are merged when both the icons and the customisation are in, the
// window count never goes below zero.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/LoomWireFavourites.h"
#include "app/LoomWireMainControllerServices.h"

namespace {

TEST(PhoneSessionServicesTest, PingerRunsForItsConnectionOnly) {
    ControllerFixture f;
    LoomWireMainControllerServices services(*f.controller, f.settings);
    std::atomic<int> probes{0};
    services.probeFactory = [&](const QString&) {
        return LoomWirePinger::Probe([&](int) {
            ++probes;
            return false;
        });
    };
    services.pingerConfig = {.seriesLength = 2, .intervalMs = 1};
    ASSERT_TRUE(f.connect(LoomWireConnectionTypeWifi));
    services.getPacketLostWithPeer("192.0.2.7");
    ASSERT_TRUE(waitFor([&] { return services.wifiSignalQuality() == 1; }));
    EXPECT_TRUE(services.isPingerRunning());
    // The connection ends: the pinger with it.
    f.factory.channel->stop();
    ASSERT_TRUE(waitFor([&] { return f.controller->state() == MTOperator::Stopped; }));
    EXPECT_FALSE(services.isPingerRunning());
}

TEST(PhoneSessionServicesTest, FavouritesSyncOnceIconsAndCustomisationAreIn) {
    ControllerFixture f;
    LoomWireMainControllerServices services(*f.controller, f.settings);
    const QVariantMap music{{"PACKAGENAME", LoomWireFavourites::kMusicPackage}, {"name", "Music app"}};
    services.phoneAppList = [&] { return QList<QVariantMap>{music}; };
    QList<QList<QVariantMap>> reloads;
    QList<QVariantMap> musicApps;
    services.reloadFavoriteApps = [&](const QList<QVariantMap>& l) { reloads << l; };
    services.setAppMusic = [&](const QVariantMap& m) { musicApps << m; };
    ASSERT_TRUE(f.connect(LoomWireConnectionTypeWifi));

    EXPECT_FALSE(services.getFavourtieAppInfor().has_value());  // icons not in yet
    services.setIsGotFavAppCustomize(true);
    EXPECT_TRUE(reloads.isEmpty());
    services.setIsDownloadedFavApps(true);
    ASSERT_EQ(reloads.size(), 1);
    EXPECT_EQ(reloads[0].size(), 5);
    EXPECT_EQ(reloads[0][3].value("name"), "Music app");
    EXPECT_EQ(musicApps, QList<QVariantMap>{music});
    EXPECT_EQ(services.getListFavoriteAppBySerialNumber(), reloads[0]);
    EXPECT_EQ(services.getFavourtieAppInfor().value_or(QList<QVariantMap>{}), QList<QVariantMap>{music});
}

TEST(PhoneSessionServicesTest, MainChannelIconsArrivingMergeTheFavouritesOfTheConnection) {
    ControllerFixture f;
    LoomWireMainControllerServices services(*f.controller, f.settings);
    f.controller->setSessionServices(&services);
    services.phoneAppList = [] {
        return QList<QVariantMap>{
            {{"PACKAGENAME", LoomWireFavourites::kGalleryPackage}, {"name", "Gallery app"}}};
    };
    int reloads = 0;
    services.reloadFavoriteApps = [&](const QList<QVariantMap>&) { ++reloads; };
    ASSERT_TRUE(f.connect(LoomWireConnectionTypeUSB));
    // The channel tells the controller (its delegate) that the icons are in.
    static_cast<MCCommunicatorDelegate&>(*f.controller).setIsDownloadedFavApps(true);
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(f.controller->listFavoriteApps().size(), 5);
    EXPECT_EQ(f.controller->listFavoriteApps()[3].toMap().value("name"), "Gallery app");
    f.controller->setSessionServices(nullptr);
}

TEST(PhoneSessionServicesTest, WindowCountNeverBelowZero) {
    ControllerFixture f;
    LoomWireMainControllerServices services(*f.controller, f.settings);
    services.changeWindowCount(false);
    EXPECT_EQ(services.windowCount(), 0);
    services.changeWindowCount(true);
    services.changeWindowCount(true);
    services.changeWindowCount(false);
    EXPECT_EQ(services.windowCount(), 1);
}

}  // namespace
