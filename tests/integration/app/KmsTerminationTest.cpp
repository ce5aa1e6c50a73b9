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
    // edge of the display until the phone has it. The dashboard applies the start mode about 2 s
    // after the phone connects, and it leaves a mode switched since the connection; the test
    // still switches only after it, so the one click is the user's.
    ASSERT_TRUE(job.waitForStartMode()) << job.appLog("previous state");
    const std::size_t before = job.phoneLines();
    unsigned long shown = 0;
    ASSERT_TRUE(eventually([&] { return (shown = job.screen().findWindow("Torvane Vyn")) != 0; }, 20s))
        << "the phone window shows the mirroring";
    job.clickToolbar(shown, MainJob::Button::Mode);
    ASSERT_TRUE(eventually([&] { return job.screen().findWindow("Torvane Vyn") == 0; }, 20s))
        << "the mode button hides the window" << job.appLog("previous state");
    // A move to a point is a warp, which the pointer engine does not read as motion; the
    // relative move after it is the device's own and takes the pointer over. Each try is a real
    // push against the edge, waited for until the phone says where the pointer went.
    std::optional<std::size_t> entered;
    for (int push = 0; push < 20 && !entered; ++push) {
        pointer("mousemove --sync " + std::to_string(width - 10) + " " + std::to_string(height / 2));
        run("xdotool mousemove_relative -- 40 0");
        entered = job.phoneSays("working-device 5 phone", before, 3s);
    }
    ASSERT_TRUE(entered) << "the pointer went to the phone\n"
                         << kmsLines(job, before) << job.appLog("previous state")
                         << job.appLog("pointer engine");
    // A key and a button go down on the phone, and the pointer stays there.
    run("xdotool keydown a mousedown 1");
    ASSERT_TRUE(job.phoneSays(" down scancode 30", *entered, 20s)) << kmsLines(job, *entered);
    ASSERT_TRUE(job.phoneSays(" left-down ", *entered, 20s)) << kmsLines(job, *entered);
    ASSERT_FALSE(job.phoneSays("working-device 5 pc", *entered, 0s))
        << "the pointer stayed on the phone\n"
        << kmsLines(job, *entered) << job.appLog("previous state");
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
