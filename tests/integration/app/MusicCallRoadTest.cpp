// The phone's music and calls in the application's own composition (AppComposition, launched as
// main() launches it), connected to the loopback phone by Wi-Fi (`phonesim phone --wifi`): the
// phone's music session opens the dashboard's music panel, its track's album art and audio are
// fetched from the phone's music server and played by the desktop's media player, a ringing call
// pauses the desktop's playback and the call's end resumes it. The phone's call-forward version
// reaches the call controller.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "app/AppComposition.h"
#include "app/DashboardComposition.h"
#include "app/LoomWireMainController.h"
#include "dashboard/DashboardContent.h"
#include "dashboard/DashboardView.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/Settings.h"
#include "phoneevents/LoomWirePlayMusicView.h"
#include "phoneevents/MediaMusicPlayer.h"
#include "phoneevents/RemoteCallController.h"
#include "phoneevents/TLExpandableNotificationDBView.h"
#include "platform/wifi/WifiInterface.h"
#include "support/TestSupport.h"
// Xlib's macros come after Qt's headers.
#include "MainJobHarness.h"

using namespace mainjob;

namespace {

bool pumpUntil(const std::function<bool()>& f, std::chrono::milliseconds bound = 60s) {
    return tvtest::waitFor(f, bound);
}

// The computer's Wi-Fi: on a network, nothing else asked of it.
class QuietWifi : public WifiInterface {
public:
    bool isAvailable() override { return true; }
    bool isPowered() override { return true; }
    bool setPowered(bool) override { return true; }
    QString currentSsid() override { return QStringLiteral("Home"); }
    QString activeProfileUuid() override { return {}; }
    void scanForSsid(const QString&, Done done) override { done(false); }
    void joinNetwork(const QString&, const QByteArray&, Done done) override { done(false); }
    void activateProfile(const QString&, Done done) override { done(false); }
};

// Over Wi-Fi every pairing asks the user; this one confirms.
class ConfirmingUser : public DashboardPopups {
public:
    void showAuthenticationPopup(const QString&, const QString&, std::function<void(int)> onClose) override {
        QTimer::singleShot(0, [onClose = std::move(onClose)] { onClose(1); });
    }
};

TEST(MusicCallRoadTest, ThePhonesTrackPlaysInTheDashboardsPanelAndACallPausesIt) {
    char tmpl[] = "/tmp/tv-music.XXXXXX";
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

    Process phone({TV_PHONESIM_BIN, "phone", "--wifi"}, {}, dir);
    ASSERT_TRUE(phone.out().waitFor("ready ", 30s)) << phone.err().all();
    auto phoneSaid = [&](const std::string& line) { return phone.out().waitFor(line, 0ms).has_value(); };

    {
        Settings& settings = Settings::standardUserDefaults();
        QuietWifi wifi;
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
        ASSERT_TRUE(pumpUntil([&] { return phoneSaid("paired"); })) << phone.out().all();
        // The phone's terminal information carries call-forward version 40.
        EXPECT_TRUE(pumpUntil([] { return RemoteCallController::sharedInstance().isSupportCall(); }));
        EXPECT_EQ(RemoteCallController::sharedInstance().callVersion().value_or(QString()), "40");

        // The connected phone's dashboard, with its music panel in the music host.
        DashboardComposition& dashboard = composition.dashboard();
        ASSERT_TRUE(pumpUntil([&] { return dashboard.musicPanel() != nullptr; })) << phone.out().all();
        LoomWirePlayMusicView* panel = dashboard.musicPanel();
        auto* view = qobject_cast<DashboardView*>(panel->parentWidget()->parentWidget());
        ASSERT_NE(view, nullptr);

        // A playing session opens the panel; the track's art and audio come from the phone.
        phone.send("music session 1");
        ASSERT_TRUE(pumpUntil([&] { return view->isOpenMusicPlayer(); })) << phone.out().all();
        bool loaded = false;
        QObject::connect(panel, &LoomWirePlayMusicView::assetLoaded, panel, [&] { loaded = true; });
        bool artShown = false;
        QObject::connect(panel, &LoomWirePlayMusicView::albumArtShown, panel, [&] { artShown = true; });
        phone.send("music track");
        ASSERT_TRUE(pumpUntil([&] { return loaded && artShown; })) << phone.out().all();
        EXPECT_EQ(panel->trackTitle()->text(), panel->musicData().value("MusicTitle").toString());
        EXPECT_FALSE(panel->trackTitle()->text().isEmpty());
        // The phone says what it served once it has written it: the art can be shown first.
        EXPECT_TRUE(pumpUntil([&] { return phoneSaid("music /music/art.png 200"); })) << phone.out().all();
        EXPECT_FALSE(panel->hasKeptError());

        // The user plays it: the desktop's player plays the phone's track.
        panel->didClickPlayPauseBtn();
        ASSERT_EQ(panel->musicState(), LoomWirePlayMusicView::Playing);
        auto playing = [&] {
            MediaMusicPlayer* p = dashboard.musicPlayer();
            return p && p->isPlaying();
        };
        EXPECT_TRUE(pumpUntil([&] { return playing(); }));

        // A ringing call pauses the desktop's playback and the expanded views go into the call;
        // the call's end resumes it.
        phone.send("call ringing");
        ASSERT_TRUE(pumpUntil([&] { return panel->musicState() == LoomWirePlayMusicView::PausedForCall; }))
            << phone.out().all();
        EXPECT_EQ(TLExpandableNotificationDBView::stateExpandView(), 1);
        EXPECT_TRUE(pumpUntil([&] { return !playing(); }));
        phone.send("call idle");
        ASSERT_TRUE(pumpUntil([&] { return panel->musicState() == LoomWirePlayMusicView::Playing; }))
            << phone.out().all();
        EXPECT_EQ(TLExpandableNotificationDBView::stateExpandView(), 0);

        // The session's end closes the panel.
        phone.send("music session 3");
        EXPECT_TRUE(pumpUntil([&] { return !view->isOpenMusicPlayer(); })) << phone.out().all();
        EXPECT_EQ(panel->musicState(), LoomWirePlayMusicView::Closed);

        controller.gracefullyStopWithTimeout(3.0);
        EXPECT_TRUE(pumpUntil([&] { return controller.state() == MTOperator::Stopped; }, 30s));
        composition.shutdown();
    }
    phone.send("quit");
    EXPECT_EQ(phone.wait(30s), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
