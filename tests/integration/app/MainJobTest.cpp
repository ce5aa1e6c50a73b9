// The main job from the outside: phonesim phone on a simulated USB bus, tl_conn_service2 on
// that bus and torvane-vyn, three real processes in a desktop session of their own (Xvfb,
// openbox, a system tray, a private D-Bus). The window is found by its title, its pixels are
// read from the X server, the pointer and keys are the X server's (xdotool), and what arrives
// at the phone is what phonesim reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "MainJobHarness.h"
#include "app/MallocTuning.h"

using namespace mainjob;

namespace {

// "touch EVENTTYPE X Y" lines at or after `from`.
struct Touch {
    int type;
    double x, y;
};
// A file's size, -1 when it is not there.
long long fileSize(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(n);
}

std::vector<Touch> touches(Process& phone, std::size_t from) {
    std::vector<Touch> out;
    for (std::size_t i = from; i < phone.out().count(); ++i) {
        Touch t{};
        if (std::sscanf(phone.out().line(i).c_str(), "touch %d %lf %lf", &t.type, &t.x, &t.y) == 3)
            out.push_back(t);
    }
    return out;
}

// The phone's test picture as a 640x360 phone's screen fills a window 1546x838 whose picture
// area is 1490x838 (the side strip to its right): the counter band, then the eight bars. The
// first two colour edges carry the pixels a view path drew there; the rest are sharp.
Shot testPictureShot(int counter, const std::array<std::uint32_t, 4>& whiteToYellow,
                     const std::array<std::uint32_t, 4>& yellowToCyan) {
    constexpr int kWidth = 1490;
    constexpr std::uint32_t kBars[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                        0xff00ff, 0xff0000, 0x0000ff, 0x000000};
    Shot s;
    s.width = 1546;
    s.height = 838;
    s.pixels.assign(std::size_t(s.width) * std::size_t(s.height), 0x2c2e34);
    const int band = int(32 * s.height / 360.0);
    for (int y = 0; y < s.height; ++y) {
        std::uint32_t* line = &s.pixels[std::size_t(y) * std::size_t(s.width)];
        for (int x = 0; x < kWidth; ++x)
            line[x] =
                y < band ? ((counter >> (15 - x * 16 / kWidth)) & 1 ? 0xffffff : 0) : kBars[x * 8 / kWidth];
        if (y >= band) {
            std::copy(whiteToYellow.begin(), whiteToYellow.end(), line + 184);
            std::copy(yellowToCyan.begin(), yellowToCyan.end(), line + 370);
        }
    }
    return s;
}

class MainJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(job.screen().ok()) << "no X display";
        ASSERT_TRUE(job.startAll());
    }
    // Every run ends as a user's Ctrl-C ends it: SIGINT to the three while mirroring.
    void TearDown() override {
        if (HasFatalFailure())
            return;
        // (A turned picture is not read back: the window is enough.)
        ASSERT_TRUE(onScreen([&] { return job.screen().findWindow("Torvane Vyn") != 0; }))
            << "mirroring when the run ends";
        EXPECT_EQ(job.interruptAll(), "");
    }
    // Window pixels of a point at ratios of the picture.
    static std::pair<int, int> at(const Picture& p, double rx, double ry) {
        return {int(std::lround(p.left + rx * p.width)), int(std::lround(p.top + ry * p.height))};
    }
    void expectNear(double got, double want, double span, const char* what) {
        EXPECT_NEAR(got, want, span * 0.03 + 2) << what;
    }

    MainJob job{MainJob::Options{}};
};

// The picture is found as either view path draws it: the software path's conversion and the
// hardware path's shader blend the bars' colour edges differently (the pixels each drew at this
// size), and a picture that starts at the window's left edge is found there.
TEST(MainJobPictureFinderTest, FindsThePictureAsEitherViewPathBlendsItsEdges) {
    struct Case {
        const char* path;
        std::array<std::uint32_t, 4> whiteToYellow, yellowToCyan;
    };
    const Case cases[] = {
        {"software", {0xffffca, 0xffffc4, 0xffff57, 0xf3f44b}, {0xd8ff35, 0xd5ff32, 0x68ff9f, 0x54ef8b}},
        {"hardware", {0xffffe4, 0xffffaf, 0xfefd72, 0xf9f835}, {0xf1ff17, 0xc1ff54, 0x80ff81, 0x40f5ae}},
    };
    for (const Case& c : cases) {
        const auto p = findPicture(testPictureShot(0xa5c3, c.whiteToYellow, c.yellowToCyan), 360);
        ASSERT_TRUE(p) << c.path;
        EXPECT_EQ(p->counter, 0xa5c3) << c.path;
        EXPECT_NEAR(p->left, 0, 3) << c.path;
        EXPECT_NEAR(p->width, 1490, 1490 * 0.03) << c.path;
        EXPECT_NEAR(p->height, 838, 838 * 0.03) << c.path;
    }
}

// Plugged in, the phone's screen appears in the window without user action, and the frame
// counter read from the window's pixels advances.
TEST_F(MainJobTest, PluggedPhoneIsMirroredAndTheCounterAdvances) {
    Picture first;
    const unsigned long window = job.waitForMirror(&first);
    ASSERT_NE(window, 0u) << job.phone().out().all();
    ASSERT_GE(first.counter, 0);
    EXPECT_TRUE(job.counterAdvancesPast(window, first.counter));
    auto later = job.picture(window);
    ASSERT_TRUE(later);
    EXPECT_TRUE(job.counterAdvancesPast(window, later->counter)) << "the picture keeps moving";
}

// A click and a drag at known points of the picture arrive as touches at the same ratios of
// the phone's screen (typed keys: MainJobKeysTest).
TEST_F(MainJobTest, ClickAndDragReachThePhone) {
    Picture p;
    const unsigned long window = job.waitForMirror(&p);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(job.phoneSays("eventshare connected"))
        << job.phone().out().all() << job.appLog("EventShare") << job.appLog("38300");
    const std::string w = std::to_string(window);
    const double pw = job.options().phoneWidth, ph = job.options().phoneHeight;

    std::size_t from = job.phoneLines();
    auto [cx, cy] = at(p, 0.25, 0.5);
    pointer("mousemove --sync --window " + w + " " + std::to_string(cx) + " " + std::to_string(cy) +
            " click 1");
    // The pointer's hover before the press may arrive as moves (type 2); then a press, a release:
    // wait for the release itself, not for a count of touches the moves can fill.
    ASSERT_TRUE(eventually(
        [&] {
            auto c = touches(job.phone(), from);
            return !c.empty() && c.back().type == 1;
        },
        30s))
        << job.phone().out().all();
    auto t = touches(job.phone(), from);
    auto press = std::find_if(t.begin(), t.end(), [](const Touch& x) { return x.type == 0; });
    ASSERT_NE(press, t.end()) << job.phone().out().all();
    EXPECT_EQ(t.back().type, 1) << "a release last";
    expectNear(press->x, 0.25 * pw, pw, "click x");
    expectNear(press->y, 0.5 * ph, ph, "click y");
    expectNear(t.back().x, 0.25 * pw, pw, "release x");

    from = job.phoneLines();
    auto [x1, y1] = at(p, 0.2, 0.3);
    auto [x2, y2] = at(p, 0.7, 0.8);
    std::string drag = "mousemove --sync --window " + w + " " + std::to_string(x1) + " " +
                       std::to_string(y1) + " mousedown 1";
    for (int step = 1; step <= 5; ++step)
        drag += " mousemove --sync --window " + w + " " + std::to_string(x1 + (x2 - x1) * step / 5) + " " +
                std::to_string(y1 + (y2 - y1) * step / 5);
    pointer(drag + " mouseup 1");
    ASSERT_TRUE(eventually(
        [&] {
            auto d = touches(job.phone(), from);
            return !d.empty() && d.back().type == 1;
        },
        30s))
        << job.phone().out().all();
    auto d = touches(job.phone(), from);
    auto down = std::find_if(d.begin(), d.end(), [](const Touch& x) { return x.type == 0; });
    ASSERT_NE(down, d.end());
    expectNear(down->x, 0.2 * pw, pw, "drag start x");
    expectNear(down->y, 0.3 * ph, ph, "drag start y");
    EXPECT_TRUE(std::any_of(down, d.end(), [](const Touch& x) { return x.type == 2; }))
        << "moves between press and release";
    expectNear(d.back().x, 0.7 * pw, pw, "drag end x");
    expectNear(d.back().y, 0.8 * ph, ph, "drag end y");
}

// Keys typed into the phone-screen window reach the phone on the keyboard/mouse channel as the
// phone's scan codes, each modifier pressed before its key and released after it (A is Shift
// 42 + 30, Ctrl+C is Control 29 + 46); the mode-change hot key (Control+Tab) switches to
// keyboard and mouse sharing, which takes the window away.
TEST(MainJobKeysTest, TypedKeysReachThePhoneWithTheirModifiersAndTheHotKeySwitchesTheMode) {
    MainJob job{MainJob::Options{{"--show-input"}}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    const unsigned long window = job.waitForMirror();
    ASSERT_NE(window, 0u) << job.phone().out().all();
    const std::string w = std::to_string(window);
    // The phone's key lines ("down 42", "up 30") at or after line `from`.
    auto keys = [&](std::size_t from) {
        std::vector<std::string> out;
        for (std::size_t i = from; i < job.phone().out().count(); ++i) {
            const std::string& line = job.phone().out().line(i);
            const auto at = line.find(" scancode ");
            const auto kind = line.find(" keyboard ");
            if (at == std::string::npos || kind == std::string::npos)
                continue;
            const bool down = line.find(" down ", kind) != std::string::npos;
            out.push_back(std::string(down ? "down " : "up ") + line.substr(at + 10));
        }
        return out;
    };
    // The window is active once the application has heard so: until then a key typed into it
    // is not the phone's. Escape (1) is typed until the phone has it.
    std::size_t from = job.phoneLines();
    ASSERT_TRUE(eventually(
        [&] {
            run("xdotool windowactivate --sync " + w + " key Escape");
            const auto k = keys(from);
            return std::find(k.begin(), k.end(), "up 1") != k.end();
        },
        60s))
        << job.phone().out().all() << job.appLog("raw keyboard");

    from = job.phoneLines();
    run("xdotool windowactivate --sync " + w +
        " keydown shift key a keyup shift keydown ctrl key c keyup ctrl");
    const std::vector<std::string> typed = {"down 42", "down 30", "up 30", "up 42",
                                            "down 29", "down 46", "up 46", "up 29"};
    // An Escape of the probe above may still be on its way on a busy machine: it is not one of
    // these keys.
    const auto typedKeys = [&] {
        std::vector<std::string> k = keys(from);
        std::erase_if(k, [](const std::string& key) { return key == "down 1" || key == "up 1"; });
        return k;
    };
    ASSERT_TRUE(eventually([&] { return typedKeys().size() >= typed.size(); }, 30s))
        << job.phone().out().all();
    EXPECT_EQ(typedKeys(), typed) << job.phone().out().all();

    // Control goes down in the window and is on the phone before Tab makes the pair the hot
    // key: on a busy machine a Control+Tab typed at once can reach the window after the hot key
    // has taken it away, and then neither of its keys is the phone's. A Control the phone did
    // not get is let go and pressed again.
    ASSERT_TRUE(eventually(
        [&] {
            from = job.phoneLines();
            run("xdotool windowactivate --sync " + w + " keydown ctrl");
            if (eventually(
                    [&] {
                        const auto k = keys(from);
                        return std::find(k.begin(), k.end(), "down 29") != k.end();
                    },
                    3s))
                return true;
            run("xdotool keyup ctrl");
            return false;
        },
        60s))
        << job.phone().out().all();
    run("xdotool key Tab keyup ctrl");
    EXPECT_TRUE(eventually([&] { return job.screen().findWindow("Torvane Vyn") == 0; }, 30s))
        << "the hot key takes the window away\n"
        << job.lastLines();
    // The keys of the hot key went down in the window: none stays down on the phone. Control
    // goes up last, so once its release is there, Tab has been sent as it will be: not at all
    // when the mode changed first (a busy machine), else down and up.
    ASSERT_TRUE(eventually(
        [&] {
            const auto k = keys(from);
            return std::count(k.begin(), k.end(), "up 29") == 1;
        },
        30s))
        << job.phone().out().all();
    const auto hotKey = keys(from);
    EXPECT_EQ(std::count(hotKey.begin(), hotKey.end(), "down 15"),
              std::count(hotKey.begin(), hotKey.end(), "up 15"))
        << job.phone().out().all();
    EXPECT_EQ(job.interruptAll(), "");
}

// Another program holds the phone's EventShare port number on 127.0.0.1 when mirroring starts
// (the daemon's tunnels keep the phone's port numbers), so that tunnel cannot be opened: the
// picture shows all the same, and once the port is free the input channel comes up and a click
// reaches the phone.
TEST(MainJobPortTest, InputChannelComesUpOnceItsPortIsFree) {
    MainJob job{MainJob::Options{}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    PortHolder holder(38300);
    if (!holder.held())
        GTEST_SKIP() << "127.0.0.1:38300 is held by another program on this machine";
    ASSERT_TRUE(job.startAll());
    Picture p;
    const unsigned long window = job.waitForMirror(&p);
    ASSERT_NE(window, 0u) << job.lastLines();
    ASSERT_TRUE(eventually([&] { return !job.appLog("and port 38300 ERROR").empty(); }))
        << "the daemon could not open the tunnel\n"
        << job.appLog("38300");
    holder.release();
    ASSERT_TRUE(job.phoneSays("eventshare connected", 0, 90s))
        << job.appLog("38300") << job.appLog("EventShare");

    const std::size_t from = job.phoneLines();
    const int cx = int(std::lround(p.left + 0.5 * p.width)), cy = int(std::lround(p.top + 0.5 * p.height));
    pointer("mousemove --sync --window " + std::to_string(window) + " " + std::to_string(cx) + " " +
            std::to_string(cy) + " click 1");
    EXPECT_TRUE(eventually(
        [&] {
            auto t = touches(job.phone(), from);
            return std::any_of(t.begin(), t.end(), [](const Touch& x) { return x.type == 1; });
        },
        30s))
        << job.phone().out().all();
    EXPECT_EQ(job.interruptAll(), "");
}

// The phone asks for its pass key to be confirmed: the application asks the user in the
// popups' pass-key window (360 x 190, OK at the bottom right), and once OK is pressed the phone
// is paired and its screen is mirrored.
TEST(MainJobPassKeyTest, PassKeyIsConfirmedInTheApplicationsWindow) {
    MainJob job{MainJob::Options{{"--passkey"}}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    ASSERT_TRUE(job.phoneSays("passkey ", 0, 60s)) << job.phone().out().all();
    unsigned long question = 0;
    ASSERT_TRUE(eventually([&] {
        return (question = job.screen().findWindowOf(job.app().pid(), 360, 190)) != 0;
    })) << "the pass-key window appears";
    // OK: 90 x 28 at 24 from the right and 18 from the bottom. The button takes a click once the
    // pointer is over it; a click that came too early is repeated while the window stays.
    bool closed = false;
    for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
        pointer("mousemove --sync --window " + std::to_string(question) + " 291 158 sleep 0.3 click 1");
        closed = eventually([&] { return job.screen().findWindowOf(job.app().pid(), 360, 190) == 0; }, 10s);
    }
    ASSERT_TRUE(closed) << "the pass-key window closes";
    EXPECT_NE(job.appLog("User Did Click Ok On PC"), "") << "the answer was OK";
    Picture p;
    const unsigned long window = job.waitForMirror(&p);
    ASSERT_NE(window, 0u) << job.phone().out().all();
    EXPECT_TRUE(job.counterAdvancesPast(window, p.counter));
    EXPECT_EQ(job.interruptAll(), "");
}

// The pass key refused (Escape on the question): the application says that the pairing was
// refused and how to try again, and doing what it says (the cable out and in again) asks again.
TEST(MainJobPassKeyTest, ARefusedPassKeySaysSoAndTheCableAgainAsksAgain) {
    MainJob job{MainJob::Options{{"--passkey"}}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    ASSERT_TRUE(job.phoneSays("passkey ", 0, 60s)) << job.phone().out().all();
    unsigned long question = 0;
    ASSERT_TRUE(eventually([&] {
        return (question = job.screen().findWindowOf(job.app().pid(), 360, 190)) != 0;
    })) << "the pass-key window appears";
    bool closed = false;
    for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
        run("xdotool windowactivate --sync " + std::to_string(question) + " key Escape");
        closed = eventually([&] { return job.screen().findWindowOf(job.app().pid(), 360, 190) == 0; }, 10s);
    }
    ASSERT_TRUE(closed) << "Escape closes the pass-key window";
    // (The harness's alerts go to the log.)
    ASSERT_TRUE(job.app().err().waitFor("[Alert] Pairing with the phone was refused", 30s))
        << job.appLog("Alert") << job.appLog("Pairing");
    EXPECT_NE(job.appLog("[Alert] Pairing with the phone was refused").find("plug it in again"),
              std::string::npos)
        << job.appLog("[Alert]");

    std::size_t from = job.phoneLines();
    job.phone().send("unplug");
    ASSERT_TRUE(job.phoneSays("unplugged", from));
    from = job.phoneLines();
    job.phone().send("plug");
    ASSERT_TRUE(job.phoneSays("passkey ", from, 60s)) << "plugged in again, the pass key is asked again\n"
                                                      << job.lastLines();
    EXPECT_EQ(job.interruptAll(), "");
}

// No phone on the cable: at launch the phone-screen window shows its connect-by-USB view (not a
// bare tray icon). Plugged in, the same window mirrors the phone; unplugged, the session ends and
// its window closes, and Open shows the connect-by-USB view once more; its OK closes it, and Open
// shows it again.
TEST(MainJobNoPhoneTest, WithoutAPhoneTheWindowAsksForTheCable) {
    MainJob job{MainJob::Options{{"--unplugged"}}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    auto connectByUsbShown = [&](std::chrono::milliseconds bound = 60s) {
        return onScreen(
            [&] {
                const unsigned long w = job.screen().findWindow("Torvane Vyn");
                auto shot = w ? job.screen().shoot(w) : std::nullopt;
                return shot && showsConnectByUsbView(*shot);
            },
            bound);
    };
    auto openFromTray = [&] { ASSERT_TRUE(job.openFromTray()) << "a click on the tray icon opens its menu"; };
    ASSERT_TRUE(connectByUsbShown()) << "at launch\n" << job.lastLines();
    // With no phone nothing is decoded, played, served or paired, so neither the media module,
    // the crypto module nor a codec, sound, HTTP, TLS or crypto library is mapped.
    const pid_t app = job.app().pid();
    for (const char* library :
         {"libtv_media.so", "libavcodec.so", "libavformat.so", "libswscale.so", "libQt6Multimedia.so",
          "libQt6MultimediaWidgets.so", "libpulse.so", "libcpp-httplib.so", "libssl.so", "libtv_crypto.so",
          "libcrypto++.so", "libcrypto.so"}) {
        EXPECT_FALSE(mapsFile(app, library)) << library << " is mapped with no phone";
    }
    // Qt's OpenGL libraries come with the GL view module, for a view on the hardware path only:
    // the window's view is made with the window, so on that path they are there from the launch.
    const char* viewPath = std::getenv("TV_VIEW_PATH");
    const bool hardware = viewPath != nullptr && std::string(viewPath) == "hardware";
    auto expectGLMapped = [&](const char* when) {
        for (const char* library : {"libtv_glview.so", "libQt6OpenGL.so", "libQt6OpenGLWidgets.so"}) {
            EXPECT_EQ(mapsFile(app, library), hardware)
                << library << (hardware ? " is not mapped " : " is mapped ") << when << " on the "
                << (hardware ? "hardware" : "software") << " view path";
        }
    };
    expectGLMapped("with no phone");

    // Plugged in, the phone pairs (the crypto module's key agreement) and the same window mirrors
    // it, with the decoders of the media module.
    std::size_t from = job.phoneLines();
    job.phone().send("plug");
    ASSERT_TRUE(job.phoneSays("plugged", from));
    ASSERT_TRUE(job.phoneSays("paired", from)) << job.lastLines();
    Picture p;
    ASSERT_NE(job.waitForMirror(&p), 0u) << "plugged in, the window mirrors the phone\n" << job.lastLines();
    EXPECT_TRUE(mapsFile(app, "libtv_media.so"));
    EXPECT_TRUE(mapsFile(app, "libavcodec.so"));
    EXPECT_TRUE(mapsFile(app, "libtv_crypto.so"));
    EXPECT_TRUE(mapsFile(app, "libcrypto++.so"));
    expectGLMapped("while mirroring");

    // Unplugged, the session ends and its window closes; Open shows the connect-by-USB view.
    from = job.phoneLines();
    job.phone().send("unplug");
    ASSERT_TRUE(job.phoneSays("unplugged", from));
    EXPECT_TRUE(eventually([&] { return job.screen().findWindow("Torvane Vyn") == 0; }))
        << "the session ends with its phone, and its window closes";
    // Open right after the window closed is not taken (the status item waits a few seconds after a
    // close before it opens the window again): the user clicks Open again, as a test does here.
    bool shown = false;
    for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
        openFromTray();
        shown = connectByUsbShown(5s);
    }
    ASSERT_TRUE(shown) << "Open after the phone went\n" << job.lastLines();

    // OK, at the bottom middle of the view, closes the window; Open shows it again. (Closing the
    // window also turns mirroring off, so a phone plugged in after it starts in keyboard/mouse
    // sharing: that is why the plug comes first here.)
    bool closed = false;
    for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
        // The window is looked up each time: the view may have been shown in a new window.
        const unsigned long window = job.screen().findWindow("Torvane Vyn");
        ASSERT_NE(window, 0u);
        const auto area = job.screen().rect(window);
        auto shot = job.screen().shoot(window);
        if (!area || !shot)
            continue;
        // The button: the lowest light spot in the middle of the dark view (the FAQ link above it
        // is light too).
        int bx = -1, by = -1;
        for (int y = shot->height - 1; y > shot->height / 2 && bx < 0; --y)
            for (int x = shot->width / 3; x < shot->width * 2 / 3; ++x) {
                const std::uint32_t px = shot->at(x, y);
                if (Shot::r(px) + Shot::g(px) + Shot::b(px) > 500) {
                    bx = x;
                    by = y - 4;
                    break;
                }
            }
        ASSERT_GE(bx, 0);
        job.clickAt(area->x + bx, area->y + by);
        closed = eventually([&] { return job.screen().findWindow("Torvane Vyn") == 0; }, 10s);
    }
    ASSERT_TRUE(closed) << "OK closes the connect-by-USB window";
    openFromTray();
    EXPECT_TRUE(connectByUsbShown()) << "Open from the tray\n" << job.lastLines();
    EXPECT_EQ(job.interruptAll(), "");
}

// The application launched again while it runs: the second copy ends, and the running one
// brings its window forward (here from minimised), as the status item's Open would show it.
TEST(MainJobSecondLaunchTest, ASecondLaunchBringsTheRunningCopysWindowForward) {
    MainJob job{MainJob::Options{{"--unplugged"}}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    unsigned long window = 0;
    ASSERT_TRUE(onScreen([&] {
        window = job.screen().findWindow("Torvane Vyn");
        auto shot = window ? job.screen().shoot(window) : std::nullopt;
        return shot && showsConnectByUsbView(*shot);
    })) << job.lastLines();
    run("xdotool windowminimize --sync " + std::to_string(window));
    ASSERT_TRUE(onScreen([&] { return job.screen().findWindow("Torvane Vyn") == 0; })) << "minimised";

    auto second = job.launchAgain();
    EXPECT_EQ(MainJob::endingFaults("the second torvane-vyn", *second), "");
    EXPECT_TRUE(onScreen([&] { return job.screen().findWindow("Torvane Vyn") != 0; }))
        << "the running copy's window is shown again\n"
        << job.appLog("second launch") << second->err().all();
    EXPECT_EQ(job.interruptAll(), "");
}

// A phone on the cable whose connection cannot come up, because another program holds the
// phone's main-channel port on this computer (here the simulated phone's own Wi-Fi side): the
// status item's Open shows the connect-by-USB view, which names the port, never an empty window.
TEST(MainJobPortTest, OpenWhileThePhonesPortIsHeldShowsWhyNotAnEmptyWindow) {
    MainJob job{MainJob::Options{{"--wifi"}}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    ASSERT_TRUE(job.app().err().waitFor("Port 15000 is held by another program", 60s)) << job.lastLines();
    bool shown = false;
    for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
        // The menu's first line names the held port (not an action): Open is its first item
        // that can be chosen, the one the arrow key reaches.
        ASSERT_NE(job.openTrayMenu(), 0u) << "a click on the tray icon opens its menu";
        run("xdotool key --delay 200 Down Return");
        shown = eventually(
            [&] {
                const unsigned long w = job.screen().findWindow("Torvane Vyn");
                auto shot = w ? job.screen().shoot(w) : std::nullopt;
                return shot && showsConnectByUsbView(*shot);
            },
            5s);
    }
    EXPECT_TRUE(shown) << "Open shows the connect-by-USB view\n" << job.lastLines();
    EXPECT_EQ(job.interruptAll(), "");
}

// Pulling the cable while mirroring: the window leaves the picture, nothing hangs; plugged in
// again, mirroring comes back, and a second round leaves no more threads or descriptors in the
// application or the daemon than the first.
TEST_F(MainJobTest, UnplugAndPlugAgain) {
    Picture p;
    unsigned long window = job.waitForMirror(&p);
    ASSERT_NE(window, 0u) << job.lastLines();
    const int appThreads = threadsOf(job.app().pid()), appFds = descriptorsOf(job.app().pid());
    const int daemonThreads = threadsOf(job.daemon().pid()), daemonFds = descriptorsOf(job.daemon().pid());
    const std::string appThreadNames = threadNamesOf(job.app().pid()),
                      appFdKinds = descriptorKindsOf(job.app().pid()),
                      daemonThreadNames = threadNamesOf(job.daemon().pid()),
                      daemonFdKinds = descriptorKindsOf(job.daemon().pid());

    for (int round = 0; round < 2; ++round) {
        std::size_t from = job.phoneLines();
        job.phone().send("unplug");
        ASSERT_TRUE(job.phoneSays("unplugged", from));
        EXPECT_TRUE(eventually([&] {
            const unsigned long w = job.screen().findWindow("Torvane Vyn");
            return !w || !job.picture(w);
        })) << "the window no longer shows the phone's picture\n"
            << job.lastLines();
        from = job.phoneLines();
        job.phone().send("plug");
        ASSERT_TRUE(job.phoneSays("plugged", from));
        window = job.waitForMirror(&p);
        ASSERT_NE(window, 0u) << "mirroring comes back\n" << job.lastLines();
        EXPECT_TRUE(job.counterAdvancesPast(window, p.counter)) << job.lastLines();
    }
    // Threads and descriptors settle at what one mirrored connection needs.
    EXPECT_TRUE(eventually([&] { return threadsOf(job.app().pid()) <= appThreads; }, 30s))
        << threadsOf(job.app().pid()) << " threads, " << appThreads
        << " at the first mirroring\nnow: " << threadNamesOf(job.app().pid()) << "\nthen: " << appThreadNames;
    EXPECT_TRUE(eventually([&] { return descriptorsOf(job.app().pid()) <= appFds; }, 30s))
        << descriptorsOf(job.app().pid()) << " descriptors, " << appFds
        << " at the first mirroring\nnow: " << descriptorKindsOf(job.app().pid()) << "\nthen: " << appFdKinds;
    EXPECT_TRUE(eventually([&] { return threadsOf(job.daemon().pid()) <= daemonThreads; }, 30s))
        << "now: " << threadNamesOf(job.daemon().pid()) << "\nthen: " << daemonThreadNames;
    EXPECT_TRUE(eventually([&] { return descriptorsOf(job.daemon().pid()) <= daemonFds; }, 30s))
        << "now: " << descriptorKindsOf(job.daemon().pid()) << "\nthen: " << daemonFdKinds;
    // Each connection's threads are new ones; they share the application's arenas (the main one
    // and the rest of the limit) instead of each keeping one, and its freed memory, for good.
    EXPECT_LE(mallocArenasOf(job.app().pid()), MallocTuning::kArenaLimit - 1);
}

// A new connection of the input channel carries nothing of the one before it: after the phone
// was unplugged and plugged in again, the phone gets only what is clicked after the new
// connection came (an old press replayed there would be a phantom tap at its old position).
TEST_F(MainJobTest, AReconnectedInputChannelCarriesNoOldInput) {
    Picture p;
    unsigned long window = job.waitForMirror(&p);
    ASSERT_NE(window, 0u) << job.lastLines();
    ASSERT_TRUE(job.phoneSays("eventshare connected")) << job.phone().out().all();
    // About 2 s after a connection the dashboard applies the start mode, which sets screen sharing
    // up again (the window too): a click made meanwhile can meet the input channel on its way down
    // or a window that is going, so the window and its picture are found again and the click is
    // made again until the phone has one.
    auto clickAndWait = [&](unsigned long, const Picture&, double rx, double ry, std::size_t from) {
        return eventually(
            [&] {
                Picture pic;
                const unsigned long w = job.waitForMirror(&pic, 5s);
                if (!w)
                    return false;
                auto [x, y] = at(pic, rx, ry);
                pointer("mousemove --sync --window " + std::to_string(w) + " " + std::to_string(x) + " " +
                        std::to_string(y) + " click 1");
                return eventually(
                    [&] {
                        auto t = touches(job.phone(), from);
                        return !t.empty() && t.back().type == 1;
                    },
                    5s);
            },
            60s);
    };
    const double pw = job.options().phoneWidth;
    ASSERT_TRUE(clickAndWait(window, p, 0.1, 0.5, job.phoneLines())) << job.phone().out().all();

    std::size_t from = job.phoneLines();
    job.phone().send("unplug");
    ASSERT_TRUE(job.phoneSays("unplugged", from));
    from = job.phoneLines();
    job.phone().send("plug");
    ASSERT_TRUE(job.phoneSays("plugged", from));
    window = job.waitForMirror(&p);
    ASSERT_NE(window, 0u) << job.lastLines();
    ASSERT_TRUE(job.phoneSays("eventshare connected", from)) << job.phone().out().all();
    // The new click is the barrier: every press and release the phone reports from the new
    // connection up to its release belongs to it, none to the click before the unplug.
    ASSERT_TRUE(clickAndWait(window, p, 0.9, 0.5, from)) << job.phone().out().all();
    // (Hover moves follow the pointer wherever it is; presses and releases are the clicks'.)
    for (const Touch& t : touches(job.phone(), from)) {
        if (t.type != 2) {
            EXPECT_GT(t.x, 0.5 * pw) << "a touch of the old connection came again: " << t.type << " " << t.x;
        }
    }
}

// In screen sharing the phone offers files on its device event channel: the application fetches
// them over HTTP from the phone's file port (through the daemon's forward) into the capture
// folder, asking again from where a short body stopped; a name that would leave the folder
// fetches nothing; a list split over several messages is fetched whole.
TEST_F(MainJobTest, FilesThePhoneOffersLandInTheCaptureFolder) {
    ASSERT_NE(job.waitForMirror(), 0u) << job.lastLines();
    const std::string folder = job.captureFolder();
    auto size = [&](const std::string& name) { return fileSize(folder + "/" + name); };
    std::size_t from = job.phoneLines();
    job.phone().send("files mode short 1");
    job.phone().send("files offer big.bin:3000000 small.txt:100");
    ASSERT_TRUE(job.phoneSays("files /files/0 - 200", from)) << job.lastLines();
    ASSERT_TRUE(job.phoneSays("files /files/0 bytes=2999990- 206", from)) << job.lastLines();
    ASSERT_TRUE(job.phoneSays("files /files/1 - 200", from)) << job.lastLines();
    EXPECT_TRUE(eventually([&] { return size("big.bin") == 3000000 && size("small.txt") == 100; }))
        << job.lastLines();

    from = job.phoneLines();
    job.phone().send("files offer ../escaped.bin:10");
    ASSERT_TRUE(job.phoneSays("ok files", from));
    // The refusal ends the attempt: the phone is told the share ended with "-1".
    EXPECT_TRUE(job.phoneSays("FILE_SHR_FINISH EVENT -1", from)) << job.lastLines();
    EXPECT_FALSE(std::filesystem::exists(folder + "/../escaped.bin"));
    EXPECT_EQ(countEntries(folder), 2);

    // 250 files come in three lists; they are fetched once the last list is in. Each file is a
    // connection of its own through the daemon's forward: the bound is the whole set's, which
    // under the address checker on a busy machine takes well over a minute.
    from = job.phoneLines();
    job.phone().send("files many 250 10");
    ASSERT_TRUE(job.phoneSays("files /files/249 - 200", from, 240s)) << job.lastLines();
    EXPECT_TRUE(eventually([&] { return countEntries(folder) == 252 && size("file-250.bin") == 10; }))
        << countEntries(folder);
}

// The phone escapes a name where it puts it into a file's address; the application removes those
// escapes once, so a name that holds escapes of its own lands as the phone named it (a second
// decode would make "100%sure.txt" of the first and a folder "a" of the second). A name in the
// announcement's query is the phone's as it stands; a traversal escaped in an address is still
// refused.
TEST_F(MainJobTest, NamesThePhoneEscapesArriveAsItNamedThem) {
    ASSERT_NE(job.waitForMirror(), 0u) << job.lastLines();
    const std::string folder = job.captureFolder();
    auto size = [&](const std::string& name) { return fileSize(folder + "/" + name); };
    std::size_t from = job.phoneLines();
    job.phone().send("files offer-in-address 100%25sure.txt:100 a%2Fb.txt:10");
    // The share's end tells the phone how many files came.
    ASSERT_TRUE(job.phoneSays("FILE_SHR_FINISH EVENT 2", from, 120s))
        << job.lastLines() << job.appLog("PTLDownloadRun");
    EXPECT_EQ(size("100%25sure.txt"), 100) << job.appLog("TLFileSetDownloader");
    EXPECT_EQ(size("a%2Fb.txt"), 10) << job.appLog("TLFileSetDownloader");
    EXPECT_EQ(countEntries(folder), 2);

    from = job.phoneLines();
    job.phone().send("files offer 50%25off.txt:20");
    ASSERT_TRUE(job.phoneSays("FILE_SHR_FINISH EVENT 1", from, 120s)) << job.lastLines();
    EXPECT_EQ(size("50%25off.txt"), 20) << job.appLog("TLFileSetDownloader");

    from = job.phoneLines();
    job.phone().send("files offer-in-address ../escaped.bin:10");
    EXPECT_TRUE(job.phoneSays("FILE_SHR_FINISH EVENT -1", from)) << job.lastLines();
    EXPECT_FALSE(std::filesystem::exists(folder + "/../escaped.bin"));
    EXPECT_EQ(countEntries(folder), 3);
}

// The files the phone offers show their progress in the "Copy to PC" popup from the announcement
// to the end, the phone hears that the share ended whole and the notice goes to the notification
// bubble. Offered
// again, the taken name is asked about before anything is fetched, and the answer (overwrite) is
// honoured.
TEST_F(MainJobTest, OfferedFilesShowTheirProgressAndATakenNameIsAsked) {
    ASSERT_NE(job.waitForMirror(), 0u) << job.lastLines();
    const std::string folder = job.captureFolder();
    auto size = [&](const std::string& name) { return fileSize(folder + "/" + name); };
    auto popup = [&] { return job.screen().findWindow("Copy to PC"); };
    std::size_t from = job.phoneLines();
    // The phone holds the file's body until the popup has been seen: on a busy machine a body
    // sent at once can end before the popup is drawn.
    job.phone().send("files mode held 1");
    job.phone().send("files offer slow.bin:200000");
    ASSERT_TRUE(onScreen([&] { return popup() != 0; })) << "the progress popup\n" << job.lastLines();
    job.phone().send("files release");
    ASSERT_TRUE(job.phoneSays("FILE_SHR_FINISH EVENT 1", from, 120s)) << job.lastLines();
    EXPECT_EQ(size("slow.bin"), 200000);
    EXPECT_TRUE(eventually([&] { return popup() == 0; })) << "the popup closes at the end";
    EXPECT_NE(job.appLog("File transfer notice handed to the notification bubble"), "") << job.lastLines();

    // The same name again: one taken name, so the question is 32 pixels lower than its full height
    // (its texts may make it a little taller, as much as they need to show whole).
    // (The same request would be held again: a repeated request keeps its answer's mode.)
    job.phone().send("files mode whole");
    from = job.phoneLines();
    job.phone().send("files offer slow.bin:100");
    unsigned long question = 0;
    ASSERT_TRUE(onScreen([&] {
        return (question = job.screen().findWindowOf(job.app().pid(), 440, 298, 330)) != 0;
    })) << "the question\n"
        << run("for w in $(xdotool search --onlyvisible --pid " + std::to_string(job.app().pid()) +
               "); do xdotool getwindowname $w; xdotool getwindowgeometry $w; done")
        << job.appLog("Download") << job.appLog("TLFileSetDownloader") << job.lastLines();
    EXPECT_FALSE(job.phoneSays("files /files/0", from, 0ms)) << "nothing is fetched before the answer";
    // Overwrite: the first choice area, 56 high from 66 down. A click that came before the window
    // took the pointer is repeated while the question stays.
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
        pointer("mousemove --sync --window " + std::to_string(question) + " 220 94 sleep 0.3 click 1");
        answered =
            eventually([&] { return job.screen().findWindowOf(job.app().pid(), 440, 298, 330) == 0; }, 10s);
    }
    ASSERT_TRUE(answered) << "the question closes with the answer";
    ASSERT_TRUE(job.phoneSays("FILE_SHR_FINISH EVENT 1", from, 60s)) << job.lastLines();
    EXPECT_EQ(size("slow.bin"), 100) << "overwritten";
    EXPECT_EQ(countEntries(folder), 1) << "no numbered copy";
}

// Text copied on the desktop while the phone's screen is shown reaches the phone on the main
// channel as its clipboard: another application owns the clipboard with the text, and the phone
// records what it got.
TEST_F(MainJobTest, TextCopiedOnTheDesktopReachesThePhoneInScreenSharing) {
    ASSERT_NE(job.waitForMirror(), 0u) << job.lastLines();
    const std::string text = "copied on the desktop while mirroring";
    const std::size_t from = job.phoneLines();
    Process copier({TV_CLIPBOARD_PEER, "copy", text}, {{"QT_QPA_PLATFORM", "xcb"}}, job.captureFolder());
    ASSERT_TRUE(copier.out().waitFor("owned", 30s).has_value()) << copier.err().all();
    EXPECT_TRUE(job.phoneSays("clipboard TXT None " + std::to_string(text.size()) + " " + text, from, 60s))
        << job.lastLines() << job.appLog("Clipboard");
}

// The phone turns and the window follows. The window starts upright (landscape); once the
// user has turned it to portrait (its toolbar's rotate button), the phone turning to landscape
// turns it back, and the phone turning to portrait again turns it once more.
TEST_F(MainJobTest, RotationIsFollowed) {
    const unsigned long window = job.waitForMirror();
    ASSERT_NE(window, 0u) << job.lastLines();
    auto wide = [&] {
        int w = 0, h = 0;
        job.screen().geometry(window, w, h);
        return w > h;
    };
    ASSERT_TRUE(wide());
    int w = 0, h = 0;
    ASSERT_TRUE(job.screen().geometry(window, w, h));
    // The rotate button: third in the toolbar column along the window's right edge.
    // The button takes a click once the pointer has moved onto it.
    int ox = 0, oy = 0;
    ASSERT_TRUE(job.screen().origin(window, ox, oy));
    // The toolbar answers once the window has settled after connecting: click until it turns.
    bool turned = false;
    for (int attempt = 0; attempt < 10 && !turned; ++attempt) {
        // The press and the move away apart: the move waits for the pointer, which the window
        // manager's button grab holds until the manager has let the press through.
        pointer("mousemove --sync " + std::to_string(ox + w - 30) + " " + std::to_string(oy + 63) +
                " sleep 0.5 mousedown 1 sleep 0.2 mouseup 1");
        pointer("mousemove --sync " + std::to_string(ox + w / 2) + " " + std::to_string(oy + h / 2));
        turned = onScreen([&] { return !wide(); }, 5s);
    }
    ASSERT_TRUE(turned) << "the rotate button turns the window";

    std::size_t from = job.phoneLines();
    job.phone().send("rotate");
    ASSERT_TRUE(job.phoneSays("rotated 90 landscape", from));
    EXPECT_TRUE(onScreen([&] { return wide(); })) << "the phone turned to landscape";
    from = job.phoneLines();
    job.phone().send("rotate");
    ASSERT_TRUE(job.phoneSays("rotated 180 portrait", from));
    EXPECT_TRUE(onScreen([&] { return !wide(); })) << "the phone turned back to portrait";
}

// The toolbar's Pin: the button turns orange and the window is kept above others (the window
// manager's _NET_WM_STATE_ABOVE on the X window); a second click undoes both.
TEST_F(MainJobTest, PinKeepsTheWindowAboveOthers) {
    const unsigned long window = job.waitForMirror();
    ASSERT_NE(window, 0u);
    const std::string id = std::to_string(window);
    auto above = [&] {
        return run("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos;
    };
    // The dark blue plate of a selected toolbar button (the pin's is the only one that can be),
    // in the strip along the window's right edge.
    auto pinLit = [&] {
        auto shot = job.screen().shoot(window);
        if (!shot)
            return false;
        for (int y = 0; y < shot->height / 2; ++y)
            for (int x = shot->width - 56; x < shot->width; ++x) {
                const std::uint32_t p = shot->at(x, y);
                if (Shot::r(p) < 45 && Shot::g(p) > 90 && Shot::g(p) < 125 && Shot::b(p) > 130 &&
                    Shot::b(p) < 175)
                    return true;
            }
        return false;
    };
    ASSERT_FALSE(above());
    int ox = 0, oy = 0, w = 0, h = 0;
    ASSERT_TRUE(job.screen().origin(window, ox, oy) && job.screen().geometry(window, w, h));
    // Pin: second in the toolbar column, just above the rotate button. The toolbar answers once
    // the window has settled after connecting: click until the button lights.
    auto clickPin = [&](bool lit) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            pointer("mousemove --sync " + std::to_string(ox + w - 30) + " " + std::to_string(oy + 31) +
                    " sleep 0.5 mousedown 1 sleep 0.2 mouseup 1 mousemove --sync " +
                    std::to_string(ox + w / 2) + " " + std::to_string(oy + h / 2));
            if (eventually([&] { return pinLit() == lit; }, 5s))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(clickPin(true)) << "the pin button shows itself selected";
    EXPECT_TRUE(onScreen(above, 20s))
        << "the window is kept above others: " << run("xprop -id " + id + " _NET_WM_STATE");
    ASSERT_TRUE(clickPin(false)) << "a second click turns the button back";
    EXPECT_TRUE(onScreen([&] { return !above(); }, 20s)) << "the window is no longer kept above";
}

// The way back through the status item: keyboard and mouse sharing (the toolbar's first button)
// takes the window away and the close button's "Exit?" answered Yes closes it; after either,
// the status item's Open (its menu's first item then) brings the window back (mirroring again
// after keyboard and mouse sharing).
TEST_F(MainJobTest, AfterTheModeAndCloseButtonsOpenBringsTheWindowBack) {
    unsigned long window = job.waitForMirror();
    ASSERT_NE(window, 0u);
    auto gone = [&] { return job.screen().findWindow("Torvane Vyn") == 0; };
    // The toolbar takes clicks once the window has settled after connecting: click until it acts.
    bool left = false;
    for (int attempt = 0; attempt < 10 && !left; ++attempt) {
        ASSERT_TRUE(job.clickToolbar(window, MainJob::Button::Mode));
        left = eventually(gone, 5s);
    }
    ASSERT_TRUE(left) << "keyboard and mouse sharing takes the window away\n"
                      << job.appLog("previous state")
                      << run("xdotool search --onlyvisible --name '^Torvane Vyn$'");
    ASSERT_TRUE(job.openFromTray()) << "a click on the tray icon opens its menu";
    window = job.waitForMirror();
    ASSERT_NE(window, 0u) << "Open after keyboard and mouse sharing\n" << job.lastLines();
    // Open's first use starts an update check (its server is not reachable here) before the
    // window comes: a check the user did not ask for reports nothing.
    EXPECT_EQ(job.screen().findWindow("Update Torvane Vyn"), 0u);
    auto p = job.picture(window);
    ASSERT_TRUE(p);
    EXPECT_TRUE(job.counterAdvancesPast(window, p->counter)) << "mirroring again";

    unsigned long question = 0;
    for (int attempt = 0; attempt < 10 && !question; ++attempt) {
        ASSERT_TRUE(job.clickToolbar(window, MainJob::Button::Close));
        eventually(
            [&] {
                for (unsigned long w : job.screen().findWindows("Torvane Vyn"))
                    if (w != window)
                        question = w;
                return question != 0;
            },
            5s);
    }
    ASSERT_NE(question, 0u) << "the close button asks first";
    // Yes: the button before the default No.
    run("xdotool windowactivate --sync " + std::to_string(question) + " key --delay 200 shift+Tab space");
    ASSERT_TRUE(eventually(gone, 20s)) << "Yes closes the window";
    // The close turned screen sharing off: the window comes back with its click-to-use view.
    ASSERT_TRUE(job.openFromTray()) << "a click on the tray icon opens its menu";
    EXPECT_TRUE(onScreen([&] { return !gone(); })) << "Open after the window was closed\n" << job.lastLines();
}

// The first start's one-time notice and the close button's question: each is in front of the
// phone-screen window it overlaps and drawn (its own pixels, read from the X server, are a
// dialog's face and text, not the picture behind nor black).
TEST(MainJobFirstStartTest, DialogsAreInFrontAndDrawn) {
    MainJob::Options options;
    options.firstStart = true;
    MainJob job{options};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    const unsigned long window = job.waitForMirror();
    ASSERT_NE(window, 0u);
    auto otherDialog = [&] {
        for (unsigned long w : job.screen().findWindows("Torvane Vyn"))
            if (w != window)
                return w;
        return 0ul;
    };
    // In front where it overlaps the window, and drawn: its own pixels, and what the screen
    // shows at its place.
    auto inFrontAndDrawn = [&](unsigned long dialog) {
        auto d = job.screen().rect(dialog);
        auto w = job.screen().rect(window);
        auto shot = job.screen().shoot(dialog);
        auto shown = job.screen().shootScreenAt(dialog);
        return d && w && w->contains(d->x + d->width / 2, d->y + d->height / 2) && shot &&
               looksLikeADialog(*shot) && shown && looksLikeADialog(*shown);
    };
    unsigned long notice = 0;
    ASSERT_TRUE(onScreen([&] { return (notice = otherDialog()) != 0; })) << "the first start's notice";
    EXPECT_TRUE(onScreen([&] { return inFrontAndDrawn(notice); }, 20s)) << "the notice over the window";
    run("xdotool windowactivate --sync " + std::to_string(notice) + " key Return");
    ASSERT_TRUE(eventually([&] { return otherDialog() == 0; }, 20s)) << "OK closes the notice";

    unsigned long question = 0;
    for (int attempt = 0; attempt < 10 && !question; ++attempt) {
        ASSERT_TRUE(job.clickToolbar(window, MainJob::Button::Close));
        eventually([&] { return (question = otherDialog()) != 0; }, 5s);
    }
    ASSERT_NE(question, 0u) << "the close button asks first";
    EXPECT_TRUE(onScreen([&] { return inFrontAndDrawn(question); }, 20s)) << "the question over the window";
    run("xdotool windowactivate --sync " + std::to_string(question) + " key Escape");
    ASSERT_TRUE(eventually([&] { return otherDialog() == 0; }, 20s)) << "No keeps the window";
    // The window manager may be between the question's end and the window's return to the front.
    EXPECT_TRUE(onScreen([&] { return job.screen().findWindow("Torvane Vyn") == window; }, 20s))
        << "the window is still there: " << job.screen().findWindow("Torvane Vyn");
    EXPECT_EQ(job.interruptAll(), "");
}

// Quit while mirroring: the application ends with 0, the daemon is left as it was before the
// application came, and the daemon and the phone end with 0 in turn. The application is quit
// the two ways a user has: Exit in the status item's menu (its icon in the system tray clicked
// with the pointer), and the desktop session ending it (SIGTERM runs the same orderly quit).
class MainJobQuitTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MainJobQuitTest, QuitWhileMirroringLeavesTheDaemonAsItWas) {
    MainJob job{MainJob::Options{}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startPhone() && job.startDaemon());
    const pid_t daemon = job.daemon().pid();
    const int daemonThreads = threadsOf(daemon), daemonFds = descriptorsOf(daemon);
    job.startApp();
    const unsigned long mirror = job.waitForMirror();
    ASSERT_NE(mirror, 0u);

    if (std::string(GetParam()) == "tray") {
        // The menu: a new top-level window, opened by a click on the icon. Exit is its last item.
        const unsigned long menu = job.openTrayMenu();
        ASSERT_NE(menu, 0u) << "a click on the tray icon opens its menu";
        job.clickMenuAt(menu, -10);
    } else {
        job.app().signal(SIGTERM);
    }
    EXPECT_EQ(MainJob::endingFaults("torvane-vyn", job.app()), "");

    EXPECT_TRUE(eventually([&] { return threadsOf(daemon) <= daemonThreads; }, 30s))
        << threadsOf(daemon) << " threads, " << daemonThreads << " before the application";
    EXPECT_TRUE(eventually([&] { return descriptorsOf(daemon) <= daemonFds; }, 30s))
        << descriptorsOf(daemon) << " descriptors, " << daemonFds << " before the application";
    job.daemon().signal(SIGTERM);
    EXPECT_EQ(MainJob::endingFaults("tl_conn_service2", job.daemon()), "");
    job.phone().send("quit");
    EXPECT_EQ(MainJob::endingFaults("phonesim", job.phone()), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, MainJobQuitTest, ::testing::Values("tray", "signal"),
                         [](const auto& info) { return std::string(info.param); });

// A run ended in each state it can be in: Ctrl-C (SIGINT to the three at once) or `quit` typed
// to the phone (the phone alone ends; the application finds it gone, then Ctrl-C ends the
// rest). Every program ends with 0, with no sanitizer's report and no deleted shared object.
// (Ctrl-C while mirroring ends every MainJobTest.)
struct Ending {
    const char* name;
    const char* state;  // "launching", "mirroring" or "unplugged"
    bool phoneQuits;    // `quit` to the phone first
};
// Printed by its name: the listing's bytes of the struct (pointers among them) would make the
// test's CTest name differ from one build to the next.
void PrintTo(const Ending& e, std::ostream* out) {
    *out << e.name;
}

class MainJobEndingTest : public ::testing::TestWithParam<Ending> {};

TEST_P(MainJobEndingTest, EveryProgramEndsCleanly) {
    const Ending& e = GetParam();
    MainJob job{MainJob::Options{}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    const std::string state = e.state;
    if (state == "launching") {
        ASSERT_TRUE(job.app().err().waitFor("Launching Torvane Vyn", 60s)) << job.lastLines();
    } else {
        ASSERT_NE(job.waitForMirror(), 0u) << job.lastLines();
        if (state == "unplugged") {
            const std::size_t from = job.phoneLines();
            job.phone().send("unplug");
            ASSERT_TRUE(job.phoneSays("unplugged", from));
            ASSERT_TRUE(job.app().err().waitFor("removed", 60s)) << "the application saw the phone go";
        }
    }
    if (e.phoneQuits) {
        const std::size_t seen = job.app().err().count();
        job.phone().send("quit");
        EXPECT_EQ(MainJob::endingFaults("phonesim", job.phone()), "");
        if (state != "unplugged") {
            EXPECT_TRUE(job.app().err().waitFor("removed", 60s, seen)) << "the application saw the phone go";
        }
    }
    EXPECT_EQ(job.interruptAll(), "");
}

INSTANTIATE_TEST_SUITE_P(States, MainJobEndingTest,
                         ::testing::Values(Ending{"CtrlCWhileLaunching", "launching", false},
                                           Ending{"CtrlCWhileUnplugged", "unplugged", false},
                                           Ending{"QuitWhileMirroring", "mirroring", true},
                                           Ending{"QuitWhileUnplugged", "unplugged", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Sending a file to the phone by dropping it: another application drags a file onto the phone's
// picture in the mirroring window; it reaches the phone through the keyboard/mouse file channel
// once dropped (that nothing leaves before the drop is the drop targets' own tests' part).
TEST(MainJobDropTest, AFileDroppedOnThePhoneWindowReachesThePhoneAtTheDrop) {
    char tmpl[] = "/tmp/tv-mainjob-drop.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::filesystem::create_directories(dir + "/phone");
    const std::string file = dir + "/dropped.txt";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs("sent by dropping", f);
        std::fclose(f);
    }
    MainJob job{MainJob::Options{{"--kms-receive-dir", dir + "/phone"}}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    Picture p;
    const unsigned long window = job.waitForMirror(&p);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(job.phoneSays("connected file")) << job.phone().out().all();

    // The other application's window, left of everything, and the drag from it. Its toolkit's
    // drag log (which window it finds under the pointer at each move, what it sends there) is in
    // the failure message.
    Process source({TV_DRAG_SOURCE_WINDOW, "0", "0", file},
                   {{"QT_QPA_PLATFORM", "xcb"}, {"QT_LOGGING_RULES", "qt.qpa.xdnd=true"}}, dir);
    ASSERT_TRUE(source.out().waitFor("shown", 30s).has_value());
    const std::string w = std::to_string(window);
    const int cx = int(p.left + p.width / 2), cy = int(p.top + p.height / 2);
    // The source's drag starts at the press, and no move is made inside the source after it. A
    // source slower than xdotool gets to the press with the pointer already over the phone window,
    // starts its drag where the pointer is then, and only then reads the moves queued behind the
    // press: one inside the source took the drag back over the source's own window, so that the
    // phone window was left and entered again between two moves over it. The application, as
    // far behind, took the position sent after the second entry as one more of the first (its
    // toolkit merges the positions it has queued) and had none for the second entry at the drop.
    pointer("mousemove --sync 80 80 mousedown 1");
    for (int step = 1; step <= 3; ++step)
        run("xdotool mousemove --window " + w + " " + std::to_string(cx - 30 + step * 10) + " " +
            std::to_string(cy));
    // The source drops only once the phone window's acceptance has reached it: a release before
    // that (the source slower than xdotool on a busy machine) ends the drag with nothing dropped.
    ASSERT_TRUE(source.out().waitFor("action 1", 30s).has_value())
        << source.out().all() << job.appLog("DnD") << "source's drag log:\n"
        << source.err().all();
    const std::size_t beforeDrop = job.phoneLines();
    run("xdotool mouseup 1");
    // The source's lines say what it heard of the drop's target after the release ("action N",
    // "dropped N"), the application's what its drop view was told.
    EXPECT_TRUE(job.phoneSays("file-received dropped.txt 16", beforeDrop, 60s))
        << job.phone().out().all() << "source:\n"
        << source.out().all() << job.appLog("DnD") << job.appLog("drag target") << "source's drag log:\n"
        << source.err().all();
    std::filesystem::remove_all(dir);
}
