// The Wi-Fi road, composed in-process: the application's main window stays hidden, so the PIN
// a user would type cannot be typed from the outside. This test composes the application as
// main() does (child factory, composition, main controller, delegate), decodes the loopback
// phone's PIN, hands it to the main window controller's connect-by-PIN road, confirms the pass
// key only when it matches what the phone (`phonesim phone --wifi --passkey`) shows, and checks
// that mirroring works as over USB: the phone-screen window's pixels, read from the X server,
// show the frame counter advancing.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>

#include "app/AppChildFactory.h"
#include "app/AppComposition.h"
#include "app/LoomWireMainController.h"
#include "app/MTAppDelegate.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/Settings.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/PTLWindowController.h"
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

// Runs the event loop until `f` holds or `bound` has passed.
template <class F>
bool pumpUntil(F f, std::chrono::milliseconds bound = 60s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!f()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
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

TEST(WifiPinTest, PinConnectsWithPassKeyConfirmationAndMirrors) {
    char tmpl[] = "/tmp/tv-wifi.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    for (const char* sub : {"/data", "/config", "/runtime"})
        std::filesystem::create_directories(dir + sub);
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    ::setenv("TV_ALERT_LOG", "1", 1);
    ::signal(SIGPIPE, SIG_IGN);

    Process phone({TV_PHONESIM_BIN, "phone", "--wifi", "--passkey"}, {}, dir);
    ASSERT_TRUE(phone.out().waitFor("ready ", 30s)) << phone.err().all();

    static int argc = 1;
    static char name[] = "torvane-vyn";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    {
        Settings& settings = Settings::standardUserDefaults();
        ComparingUser user;
        AppChildFactory factory(settings);
        AppComposition::Options options;
        options.popups = &user;
        AppComposition composition(factory, settings, options);
        auto controller =
            MTOperator::create<LoomWireMainController>(factory, composition.services(), settings);
        LoomWireMainController::setSharedInstance(controller.get());
        MTAppDelegate delegate(*controller, composition.services(), settings);
        composition.attach(*controller, delegate);

        const QString ip = addressOfPin(QStringLiteral("7F00 0001"));
        ASSERT_EQ(ip, QStringLiteral("127.0.0.1"));
        composition.mainWindowController()->willConnectByPinCode({{QStringLiteral("ip"), ip}});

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
        EXPECT_EQ(controller->connectionType(), LoomWireConnectionTypeWifi);

        // Mirroring, as over USB: the window shows the picture and the counter advances.
        mainjob::Screen screen;
        ASSERT_TRUE(screen.ok());
        auto read = [&]() -> std::optional<Picture> {
            if (!PTLWindowController::hasInstance() || !PTLWindowController::sharedInstance()->window())
                return std::nullopt;
            auto shot = screen.shoot(PTLWindowController::sharedInstance()->window()->winId());
            return shot ? findPicture(*shot, 360) : std::nullopt;
        };
        std::optional<Picture> first;
        ASSERT_TRUE(pumpUntil([&] { return (first = read()).has_value(); }, 90s)) << phone.out().all();
        EXPECT_TRUE(pumpUntil([&] {
            auto p = read();
            return p && ((p->counter - first->counter) & 0xFFFF) > 0 &&
                   ((p->counter - first->counter) & 0xFFFF) < 0x8000;
        })) << "the counter advances";

        // The application ends the connection in order: the phone hears it finish.
        controller->gracefullyStopWithTimeout(3.0);
        EXPECT_TRUE(pumpUntil([&] { return controller->state() == MTOperator::Stopped; }, 30s));
        composition.shutdown();
        LoomWireMainController::setSharedInstance(nullptr);
    }
    phone.send("quit");
    EXPECT_EQ(phone.wait(30s), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
