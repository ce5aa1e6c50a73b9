// The application ended while the pointer is on the phone: the real torvane-vyn, with phonesim
// phone on a simulated USB bus and tl_conn_service2, in a desktop session of its own. The pointer
// goes over the right edge of the display into keyboard and mouse sharing, a key and a button go
// down on the phone, and the application gets SIGTERM (a session's end): it must give the phone
// the releases of what is down there (phonesim records them), end with 0, and leave nothing
// grabbed on the X server (another client can take pointer and keyboard, the pointer moves).
#include <gtest/gtest.h>

#include "MainJobHarness.h"
#include "X11GrabProbe.h"

using namespace mainjob;

namespace {

std::pair<int, int> pointerAt() {
    int x = -1, y = -1;
    std::sscanf(run("xdotool getmouselocation --shell").c_str(), "X=%d\nY=%d", &x, &y);
    return {x, y};
}

// What the phone's keyboard/mouse channel received from line `from` on, heartbeats left out.
std::string kmsLines(MainJob& job, std::size_t from) {
    std::string out;
    for (std::size_t i = from, n = job.phoneLines(); i < n; ++i) {
        const std::string l = job.phone().out().line(i);
        if (l.rfind("kms ", 0) == 0 && l.find("heartbeat") == std::string::npos) {
            out += l + "\n";
        }
    }
    return out;
}

TEST(KmsTerminationTest, SigtermWhileThePointerIsOnThePhoneReleasesEverything) {
    MainJob job{MainJob::Options{{"--show-input"}}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    const unsigned long window = job.waitForMirror();
    ASSERT_NE(window, 0u) << job.lastLines();

    int width = 0, height = 0;
    {
        Display* d = XOpenDisplay(nullptr);
        ASSERT_TRUE(d);
        width = DisplayWidth(d, DefaultScreen(d));
        height = DisplayHeight(d, DefaultScreen(d));
        XCloseDisplay(d);
    }
    // Keyboard and mouse sharing from the window's mode button, then the pointer over the right
    // edge of the display until the phone has it. The button takes clicks once the window has
    // settled after connecting, and the phone's screen-sharing answers still on their way can
    // bring screen sharing (and the window) back just after the switch: whenever the window
    // shows, its mode button is clicked again.
    // The dashboard applies the start mode about 2 s after the phone connects: a switch made
    // before it would be taken back.
    ASSERT_TRUE(job.waitForStartMode()) << job.appLog("previous state");
    const std::size_t before = job.phoneLines();
    auto enter = [&]() -> std::optional<std::size_t> {
        const std::size_t from = job.phoneLines();
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (const unsigned long shown = job.screen().findWindow("Torvane Vyn")) {
                job.clickToolbar(shown, MainJob::Button::Mode);
                eventually([&] { return job.screen().findWindow("Torvane Vyn") == 0; }, 5s);
                continue;
            }
            pointer("mousemove --sync " + std::to_string(width - 10) + " " + std::to_string(height / 2));
            run("xdotool mousemove_relative -- 40 0");
            if (const auto at = job.phoneSays("working-device 5 phone", from, 3s)) {
                return at;
            }
        }
        return std::nullopt;
    };
    // A key and a button go down on the phone. Should the mode be taken back meanwhile, the
    // pointer comes back to the desktop with it (the start mode once did that just after the
    // pointer went over, on a busy machine): then both are let go and the pointer goes over
    // again.
    std::optional<std::size_t> entered;
    bool down = false;
    for (int attempt = 0; attempt < 3 && !down; ++attempt) {
        entered = enter();
        ASSERT_TRUE(entered) << "the pointer went to the phone\n"
                             << kmsLines(job, before) << job.appLog("previous state")
                             << job.appLog("pointer engine");
        run("xdotool keydown a mousedown 1");
        down = job.phoneSays(" down scancode 30", *entered, 20s).has_value() &&
               job.phoneSays(" left-down ", *entered, 20s).has_value() &&
               !job.phoneSays("working-device 5 pc", *entered, 0s).has_value();
        if (!down) {
            run("xdotool keyup a mouseup 1");
        }
    }
    ASSERT_TRUE(down) << job.lastLines();
    EXPECT_FALSE(anotherClientCanGrab()) << "the pointer and keyboard are held while on the phone";

    job.app().signal(SIGTERM);
    const std::string faults = MainJob::endingFaults("torvane-vyn", job.app());
    // The X server still has the key and the button down (they were never released there).
    run("xdotool keyup a mouseup 1");
    EXPECT_EQ(faults, "");
    EXPECT_TRUE(job.phoneSays(" up scancode 30", *entered, 20s)) << "the key is released on the phone\n"
                                                                 << kmsLines(job, *entered);
    EXPECT_TRUE(job.phoneSays(" left-up ", *entered, 20s)) << "the button is released on the phone\n"
                                                           << kmsLines(job, *entered);
    EXPECT_TRUE(anotherClientCanGrab()) << "nothing is left grabbed";
    pointer("mousemove --sync " + std::to_string(width / 4) + " " + std::to_string(height / 4));
    EXPECT_EQ(pointerAt(), std::make_pair(width / 4, height / 4)) << "the desktop pointer moves freely";

    job.daemon().signal(SIGTERM);
    EXPECT_EQ(MainJob::endingFaults("tl_conn_service2", job.daemon()), "");
}

}  // namespace
