// The Wi-Fi road in the application's own composition: the main window stays hidden, so the PIN
// a user would type cannot be typed from the outside. This test runs main()'s composition
// (AppComposition, launched as main() launches it) in-process, decodes the loopback phone's PIN,
// hands it to the main window controller's connect-by-PIN road, confirms the pass key only when
// it matches what the phone (`phonesim phone --wifi --passkey`) shows, and checks that mirroring
// works as over USB: the phone-screen window's pixels, read from the X server, show the frame
// counter advancing.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <future>
#include <map>
#include <sstream>

#include <QApplication>
#include <QTimer>

#include "app/AppComposition.h"
#include "app/LoomWireMainController.h"
#include "app/MTAppDelegate.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/Settings.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/SkinContentView.h"
#include "screenshare/TurnableGLView.h"
#include "support/TestSupport.h"
// Xlib's macros come after Qt's headers.
#include "MainJobHarness.h"

using namespace mainjob;

// Mesa's software OpenGL driver keeps a few allocations for the life of the process and is
// unloaded before LeakSanitizer looks; held loaded, its allocations can be told apart.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libfontconfig.so\n";
}

namespace {

const bool kDriverHeld = [] {
    return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE) !=
           nullptr;
}();

// The PIN names the phone's IPv4 address as eight hexadecimal digits.
QString addressOfPin(const QString& pin) {
    QString digits = pin;
    digits.remove(QLatin1Char(' '));
    bool ok = false;
    const quint32 v = digits.toUInt(&ok, 16);
    if (!ok || digits.size() != 8)
        return {};
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 255).arg((v >> 8) & 255).arg(v & 255);
}

// The shared bounded wait, with this program-wide run's longer bound (a pairing over the real
// daemon and phone on a busy machine).
bool pumpUntil(const std::function<bool()>& f, std::chrono::milliseconds bound = 60s) {
    return tvtest::waitFor(f, bound);
}

// The pass-key popup as a user who compares it with the phone's screen.
class ComparingUser : public DashboardPopups {
public:
    QString phoneShows;
    QString shown;
    int answered = 0;
    void showAuthenticationPopup(const QString& key, const QString&,
                                 std::function<void(int)> onClose) override {
        shown = key;
        pending = std::move(onClose);
    }
    void answer() {
        if (pending && !shown.isEmpty() && !phoneShows.isEmpty()) {
            answered = shown == phoneShows ? 1 : 2;
            auto f = std::move(pending);
            pending = nullptr;
            f(answered);
        }
    }
    std::function<void(int)> pending;
};

// The pass-key popup as a user who confirms it: over Wi-Fi every pairing asks, even when the phone
// shows no key.
class ConfirmingUser : public DashboardPopups {
public:
    int shown = 0;
    void showAuthenticationPopup(const QString&, const QString&, std::function<void(int)> onClose) override {
        ++shown;
        QTimer::singleShot(0, [onClose = std::move(onClose)] { onClose(1); });
    }
};

// The application composed as main() does, in a scratch folder, and what the user sees of its
// phone-screen window.
class WifiRoad {
public:
    explicit WifiRoad(int phoneHeight = 360) : phoneHeight(phoneHeight) {
        char tmpl[] = "/tmp/tv-wifi.XXXXXX";
        dir = mkdtemp(tmpl);
        for (const char* sub : {"/data", "/config", "/runtime"})
            std::filesystem::create_directories(dir + sub);
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
        ::setenv("TV_ALERT_LOG", "1", 1);
        // The application's log on standard error too: a failed wait for the picture is then
        // explained in the test's own output.
        ::setenv("TV_LOG_STDERR", "1", 1);
        ::signal(SIGPIPE, SIG_IGN);
    }
    ~WifiRoad() { std::filesystem::remove_all(dir); }

    // The picture the phone-screen window shows, read from the X server.
    std::optional<Picture> read() {
        lastShot.reset();
        if (!PTLWindowController::hasInstance() || !PTLWindowController::sharedInstance()->window())
            return std::nullopt;
        lastWindow = PTLWindowController::sharedInstance()->window()->winId();
        lastShot = screen.shoot(lastWindow);
        return lastShot ? findPicture(*lastShot, phoneHeight) : std::nullopt;
    }
    // What the last read saw, for a wait that found no picture: the window the X server was asked
    // for and its pixels, and what the application holds of the window and its view.
    std::string lastLook() {
        if (!PTLWindowController::hasInstance())
            return "no phone-screen window";
        PTLWindowController* controller = PTLWindowController::sharedInstance();
        const QWidget* window = controller->window();
        const SkinContentView* skin = controller->skinContentView();
        const PTLGLView* view = skin->ptlView();
        std::ostringstream look;
        look << screen.describe(lastWindow) << "; its pixels: ";
        if (lastShot) {
            std::map<std::uint32_t, std::size_t> counts;
            std::size_t yellow = 0, cyan = 0;
            for (std::uint32_t p : lastShot->pixels) {
                ++counts[p];
                yellow += isYellow(p);
                cyan += isCyan(p);
            }
            const auto most =
                std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            char colour[16] = {};
            std::snprintf(colour, sizeof colour, "#%06x", most != counts.end() ? unsigned(most->first) : 0u);
            look << "mostly " << colour << ", " << yellow << " yellow, " << cyan << " cyan";
        } else {
            look << "not read";
        }
        look << "; the widget " << (window->isVisible() ? "shown" : "hidden")
             << (window->isMinimized() ? " and minimised" : "") << ", " << window->width() << "x"
             << window->height() << "; the view " << (view->isVisible() ? "shown" : "hidden") << ", "
             << view->width() << "x" << view->height() << ", " << view->picturesDrawn()
             << " pictures drawn; the connecting view " << (skin->connectingShown() ? "shown" : "hidden");
        return look.str();
    }
    bool counterAdvances() {
        std::optional<Picture> first;
        if (!pumpUntil([&] { return (first = read()).has_value(); }, 90s)) {
            ADD_FAILURE() << "no picture in the phone-screen window; the last look: " << lastLook();
            return false;
        }
        return pumpUntil([&] {
            auto p = read();
            return p && ((p->counter - first->counter) & 0xFFFF) > 0 &&
                   ((p->counter - first->counter) & 0xFFFF) < 0x8000;
        });
    }

    int phoneHeight;
    std::string dir;
    mainjob::Screen screen;
    unsigned long lastWindow = 0;
    std::optional<Shot> lastShot;
};

// Runs `body` with main()'s composition launched in-process (`popups` answers the pass-key
// question when given), connected by PIN to the loopback phone, then ends the connection in order.
template <class Body>
void withApplication(DashboardPopups* popups, Body body) {
    static int argc = 1;
    static char name[] = "torvane-vyn";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Settings& settings = Settings::standardUserDefaults();
    AppComposition::Options options;
    options.passKeyPopup = popups;
    AppComposition composition(settings, options);
    ASSERT_TRUE(composition.launch());
    ASSERT_TRUE(pumpUntil([&] { return composition.hasFinishedLaunching(); }));
    LoomWireMainController& controller = composition.mainController();

    const QString ip = addressOfPin(QStringLiteral("7F00 0001"));
    ASSERT_EQ(ip, QStringLiteral("127.0.0.1"));
    composition.mainWindowController()->willConnectByPinCode({{QStringLiteral("ip"), ip}});
    body(controller);

    // The application ends the connection in order: the phone hears it finish.
    controller.gracefullyStopWithTimeout(3.0);
    EXPECT_TRUE(pumpUntil([&] { return controller.state() == MTOperator::Stopped; }, 30s));
    composition.shutdown();
}

TEST(WifiPinTest, PinConnectsWithPassKeyConfirmationAndMirrors) {
    WifiRoad road;
    Process phone({TV_PHONESIM_BIN, "phone", "--wifi", "--passkey"}, {}, road.dir);
    ASSERT_TRUE(phone.out().waitFor("ready ", 30s)) << phone.err().all();
    ASSERT_TRUE(road.screen.ok());
    ComparingUser user;
    withApplication(&user, [&](LoomWireMainController& controller) {
        // The phone shows its pass key; the user compares and confirms.
        ASSERT_TRUE(pumpUntil([&] {
            if (auto at = phone.out().waitFor("passkey ", 0ms))
                user.phoneShows = QString::fromStdString(phone.out().line(*at).substr(8));
            return !user.shown.isEmpty() && !user.phoneShows.isEmpty();
        })) << phone.out().all();
        user.answer();
        EXPECT_EQ(user.answered, 1) << "the pass keys match: " << user.shown.toStdString() << " "
                                    << user.phoneShows.toStdString();
        ASSERT_TRUE(pumpUntil([&] { return phone.out().waitFor("paired", 0ms).has_value(); }));
        EXPECT_EQ(controller.connectionType(), LoomWireConnectionTypeWifi);
        // Mirroring, as over USB: the window shows the picture and the counter advances.
        EXPECT_TRUE(road.counterAdvances()) << phone.out().all();
    });
    phone.send("quit");
    EXPECT_EQ(phone.wait(30s), 0);
}

// A phone of the Wi-Fi Display type (`phonesim phone --wfd`: RTSP, MPEG-TS over RTP and the
// input back channel, UIBC): its picture shows in the window, and a click and a drag on the
// picture arrive at the phone as UIBC pointer packets at the same ratios of its screen. UIBC
// positions are in the negotiated video format's pixels: the phone's screen is that format's
// size here (640 x 480).
TEST(WifiPinTest, WifiDisplayPhoneIsMirroredAndTakesInputOverUibc) {
    WifiRoad road(480);
    Process phone({TV_PHONESIM_BIN, "phone", "--wifi", "--wfd", "--size", "640x480"}, {}, road.dir);
    ASSERT_TRUE(phone.out().waitFor("ready ", 30s)) << phone.err().all();
    ASSERT_TRUE(road.screen.ok());
    ConfirmingUser user;
    withApplication(&user, [&](LoomWireMainController&) {
        ASSERT_TRUE(road.counterAdvances()) << phone.out().all();
        ASSERT_TRUE(pumpUntil([&] { return phone.out().waitFor("uibc connected", 0ms).has_value(); }))
            << phone.out().all();
        auto p = road.read();
        ASSERT_TRUE(p);
        const std::string w = std::to_string(PTLWindowController::sharedInstance()->window()->winId());
        struct UibcTouch {
            int type, x, y;
        };
        auto touches = [&](std::size_t from) {
            std::vector<UibcTouch> out;
            for (std::size_t i = from; i < phone.out().count(); ++i) {
                UibcTouch t{};
                if (std::sscanf(phone.out().line(i).c_str(), "uibc touch %d %d %d", &t.type, &t.x, &t.y) == 3)
                    out.push_back(t);
            }
            return out;
        };
        auto at = [&](double rx, double ry) {
            return std::to_string(std::lround(p->left + rx * p->width)) + " " +
                   std::to_string(std::lround(p->top + ry * p->height));
        };
        // The pointer moves and presses while the application's event loop runs.
        auto xdotool = [&](const std::string& args) {
            auto done = std::async(std::launch::async, [args] { return run("xdotool " + args); });
            pumpUntil([&] { return done.wait_for(0ms) == std::future_status::ready; }, 30s);
        };
        const std::size_t clickFrom = phone.out().count();
        xdotool("mousemove --sync --window " + w + " " + at(0.25, 0.5) + " click 1");
        ASSERT_TRUE(pumpUntil([&] {
            auto t = touches(clickFrom);
            return !t.empty() && t.back().type == 1;
        })) << phone.out().all();
        auto t = touches(clickFrom);
        auto down = std::find_if(t.begin(), t.end(), [](const UibcTouch& x) { return x.type == 0; });
        ASSERT_NE(down, t.end()) << phone.out().all();
        EXPECT_NEAR(down->x, 160, 640 * 0.03 + 2);
        EXPECT_NEAR(down->y, 240, 480 * 0.03 + 2);

        const std::size_t dragFrom = phone.out().count();
        xdotool("mousemove --sync --window " + w + " " + at(0.2, 0.3) +
                " mousedown 1 mousemove --sync --window " + w + " " + at(0.45, 0.55) +
                " mousemove --sync --window " + w + " " + at(0.7, 0.8) + " mouseup 1");
        ASSERT_TRUE(pumpUntil([&] {
            auto d = touches(dragFrom);
            return !d.empty() && d.back().type == 1;
        })) << phone.out().all();
        auto d = touches(dragFrom);
        EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](const UibcTouch& x) { return x.type == 2; }))
            << "moves between press and release";
        EXPECT_NEAR(d.back().x, 448, 640 * 0.03 + 2);
        EXPECT_NEAR(d.back().y, 384, 480 * 0.03 + 2);
    });
    phone.send("quit");
    EXPECT_EQ(phone.wait(30s), 0);
}

}  // namespace
