// The phone hotspot in the application's own composition (AppComposition, launched as main()
// launches it): the computer is connected to the loopback phone by Wi-Fi (`phonesim phone --wifi`),
// the user takes the dashboard's hotspot item and confirms its question, the computer asks the
// phone, the phone answers with its hotspot's name and key encrypted under the computer's host
// name and MAC address, and the computer's Wi-Fi layer (a recording stand-in given through
// Options) is asked to join that network with that key.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHostInfo>
#include <QTimer>

#include "app/AppComposition.h"
#include "app/DashboardComposition.h"
#include "app/LoomWireMainController.h"
#include "app/MTSystemInfo.h"
#include "connectivity/windows/MTHotspotPopUpWindowController.h"
#include "dashboard/DashboardActions.h"
#include "dashboard/DashboardContent.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/Settings.h"
#include "platform/wifi/WifiInterface.h"
#include "support/TestSupport.h"
// Xlib's macros come after Qt's headers.
#include "MainJobHarness.h"

using namespace mainjob;

namespace {

bool pumpUntil(const std::function<bool()>& f, std::chrono::milliseconds bound = 60s) {
    return tvtest::waitFor(f, bound);
}

// The computer's Wi-Fi: on the network "Home" through a saved profile; every network asked for
// is found, and every join and activation succeeds and is recorded.
class RecordingWifi : public WifiInterface {
public:
    struct Join {
        QString ssid;
        QByteArray psk;
    };
    bool isAvailable() override { return true; }
    bool isPowered() override { return true; }
    bool setPowered(bool) override { return true; }
    QString currentSsid() override { return ssid; }
    QString activeProfileUuid() override { return uuid; }
    void scanForSsid(const QString&, Done done) override {
        QTimer::singleShot(0, this, [done] { done(true); });
    }
    void joinNetwork(const QString& name, const QByteArray& psk, Done done) override {
        joins.push_back({name, psk});
        ssid = name;
        uuid.clear();
        QTimer::singleShot(0, this, [done] { done(true); });
    }
    void activateProfile(const QString&, Done done) override {
        QTimer::singleShot(0, this, [done] { done(true); });
    }

    QString ssid = QStringLiteral("Home");
    QString uuid = QStringLiteral("11111111-2222-3333-4444-555555555555");
    std::vector<Join> joins;
};

// Over Wi-Fi every pairing asks the user; this one confirms.
class ConfirmingUser : public DashboardPopups {
public:
    void showAuthenticationPopup(const QString&, const QString&, std::function<void(int)> onClose) override {
        QTimer::singleShot(0, [onClose = std::move(onClose)] { onClose(1); });
    }
};

MTHotspotPopUpWindowController* hotspotQuestion() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* q = qobject_cast<MTHotspotPopUpWindowController*>(w); q && q->isVisible()) {
            return q;
        }
    }
    return nullptr;
}

TEST(HotspotRoadTest, TheUsersHotspotItemMovesTheComputerOntoThePhonesHotspot) {
    char tmpl[] = "/tmp/tv-hotspot.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    for (const char* sub : {"/data", "/config", "/runtime"})
        std::filesystem::create_directories(dir + sub);
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    ::setenv("TV_ALERT_LOG", "1", 1);
    ::signal(SIGPIPE, SIG_IGN);

    static int argc = 1;
    static char name[] = "torvane-vyn";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    // The key the phone encrypts under, as the computer builds it for this connection: its host
    // name and the MAC address of the interface it reaches the phone through.
    const QString key =
        QHostInfo::localHostName() + MTSystemInfo::macAddressWithIpAddressDelimeter("127.0.0.1", ":");
    Process phone({TV_PHONESIM_BIN, "phone", "--wifi", "--hotspot-key", key.toStdString()}, {}, dir);
    ASSERT_TRUE(phone.out().waitFor("ready ", 30s)) << phone.err().all();

    {
        Settings& settings = Settings::standardUserDefaults();
        RecordingWifi wifi;
        ConfirmingUser user;
        AppComposition::Options options;
        options.passKeyPopup = &user;
        options.wifi = &wifi;
        options.mirrorOnConnect = false;
        options.qrListenerPort = 0;
        AppComposition composition(settings, options);
        ASSERT_TRUE(composition.launch());
        ASSERT_TRUE(pumpUntil([&] { return composition.hasFinishedLaunching(); }));
        LoomWireMainController& controller = composition.mainController();
        composition.mainWindowController()->willConnectByPinCode({{QStringLiteral("ip"), "127.0.0.1"}});
        ASSERT_TRUE(pumpUntil([&] { return phone.out().waitFor("paired", 0ms).has_value(); }))
            << phone.out().all();

        // The dashboard of the connected phone, its hotspot item, and the question it asks on Wi-Fi.
        DashboardContent* content = composition.dashboard().dashboardContent();
        ASSERT_TRUE(pumpUntil([&] { return content->actions() != nullptr; })) << phone.out().all();
        content->actions()->enableHotspotClick();
        ASSERT_TRUE(pumpUntil([&] { return hotspotQuestion() != nullptr; }));
        hotspotQuestion()->didClickOkButton();

        // The computer asks, the phone answers, the computer confirms and joins.
        ASSERT_TRUE(pumpUntil([&] { return !wifi.joins.empty(); })) << phone.out().all();
        EXPECT_EQ(wifi.joins.front().ssid, "TV-Hotspot");
        EXPECT_EQ(wifi.joins.front().psk, "hotspot-key-42");
        EXPECT_EQ(wifi.joins.size(), 1u);
        EXPECT_TRUE(pumpUntil([&] {
            return phone.out().waitFor("main-channel request ENABLE_INSTANCEHOTSPOT_OK", 0ms).has_value();
        })) << phone.out().all();
        // Over Wi-Fi the phone is registered for automatic reconnection by its MAC address.
        EXPECT_EQ(settings.value("RegisterDeviceMacAddress").toString(), "02:00:5E:10:00:01");

        controller.gracefullyStopWithTimeout(3.0);
        EXPECT_TRUE(pumpUntil([&] { return controller.state() == MTOperator::Stopped; }, 30s));
        composition.shutdown();
    }
    phone.send("quit");
    EXPECT_EQ(phone.wait(30s), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
