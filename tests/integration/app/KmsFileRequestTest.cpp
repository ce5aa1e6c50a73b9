// Files offered to the phone over the keyboard/mouse channel by the running application: the real
// torvane-vyn, with phonesim phone on a simulated USB bus and tl_conn_service2, in a desktop
// session of its own. What reaches the phone is read from phonesim's records and from the folder
// it writes the received files into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <filesystem>
#include <fstream>

#include "MainJobHarness.h"
#include "X11GrabProbe.h"

using namespace mainjob;

namespace {

// A drag has started on the desktop: a window owns the drag's selection (the source program is
// new, so it is no selection left from an earlier drag).
bool dragSelectionOwned() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, "XdndSelection", False)) != None;
    XCloseDisplay(d);
    return owned;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KmsFileRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tv-kms-files.XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::filesystem::create_directories(dir_ + "/phone");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string dir_;
};

// Another application's window with a file, dragged from across the right edge of the display
// onto the phone in keyboard and mouse sharing.
class KmsFileDragTest : public KmsFileRequestTest {
protected:
    void SetUp() override {
        KmsFileRequestTest::SetUp();
        Display* d = XOpenDisplay(nullptr);
        ASSERT_TRUE(d) << "no X display";
        width_ = DisplayWidth(d, DefaultScreen(d));
        height_ = DisplayHeight(d, DefaultScreen(d));
        XCloseDisplay(d);
        job_ = std::make_unique<MainJob>(
            MainJob::Options{{"--kms-receive-dir", dir_ + "/phone", "--show-input"}});
        ASSERT_TRUE(job_->startAll());
        ASSERT_NE(job_->waitForMirror(), 0u);
        ASSERT_TRUE(job_->phoneSays("connected file")) << job_->phone().out().all();
        ASSERT_TRUE(job_->waitForStartMode()) << job_->appLog("previous state");
        ASSERT_NO_FATAL_FAILURE(switchToKeyboardAndMouseSharing());
    }
    void TearDown() override {
        source_.reset();
        job_.reset();
        KmsFileRequestTest::TearDown();
    }
    // The window's mode button, then the pointer over the right edge and back once the phone has
    // it. The switch comes after the start mode is applied (SetUp waits for it): before, the start
    // mode brought screen sharing and its window back just after the switch, and the phone's
    // "pc" came from the mode's end, not from the push back. The button takes clicks once the
    // window has settled: whenever the window shows, its mode button is clicked again. The
    // pointer is pushed over the edge only once the pointer engine has started (it lays out the
    // screens then), and once: a push retried while an earlier one was still on its way left the
    // pointer on the phone on a busy machine. The mode is still on once the pointer is back.
    void switchToKeyboardAndMouseSharing() {
        const auto engineStarts = [&] {
            const std::string lines = job_->appLog("Screen Configuration Updated");
            return std::count(lines.begin(), lines.end(), '\n');
        };
        const auto startsBefore = engineStarts();
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (const unsigned long shown = job_->screen().findWindow("Torvane Vyn")) {
                job_->clickToolbar(shown, MainJob::Button::Mode);
                eventually([&] { return job_->screen().findWindow("Torvane Vyn") == 0; }, 5s);
                continue;
            }
            ASSERT_TRUE(eventually(
                [&] {
                    return engineStarts() > startsBefore || job_->screen().findWindow("Torvane Vyn") != 0;
                },
                20s))
                << "the pointer engine never started\n"
                << job_->lastLines();
            if (job_->screen().findWindow("Torvane Vyn")) {
                continue;
            }
            const std::size_t from = job_->phoneLines();
            pointer("mousemove --sync " + std::to_string(width_ - 10) + " " + std::to_string(height_ / 2));
            run("xdotool mousemove_relative -- 40 0");
            ASSERT_TRUE(job_->phoneSays("working-device 5 phone", from, 20s))
                << "the pointer never went to the phone\n"
                << kmsLines(from) << job_->lastLines();
            run("xdotool mousemove_relative -- -100 0");
            ASSERT_TRUE(job_->phoneSays("working-device 5 pc", from, 20s)) << kmsLines(from);
            ASSERT_EQ(job_->mainState(), 2) << "keyboard and mouse sharing stays on\n"
                                            << job_->appLog("previous state");
            ASSERT_TRUE(eventually([] { return anotherClientCanGrab(); }, 20s));
            return;
        }
        FAIL() << "the window kept coming back\n" << job_->lastLines();
    }
    // The source window with `file`, a press on it and the drag across the edge until the phone
    // has the pointer and the drag's source has the answer of the target under the pointer there.
    void dragOntoThePhone(const std::string& file, std::size_t* entered) {
        source_ = std::make_unique<Process>(
            std::vector<std::string>{TV_DRAG_SOURCE_WINDOW, "20", "40", file},
            std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "xcb"},
                                               {"QT_LOGGING_RULES", "qt.qpa.xdnd=true"}},
            dir_);
        ASSERT_TRUE(source_->out().waitFor("shown", 30s).has_value()) << source_->err().all();
        const std::size_t from = job_->phoneLines();
        pointer("mousemove --sync 100 120 mousedown 1");
        // The source takes the drag at the press; it is waited for, so that the push over the edge
        // meets a running drag however late the source got to the press.
        ASSERT_TRUE(eventually(dragSelectionOwned, 20s)) << source_->err().all();
        const int x = width_ - 10, y = height_ / 2;
        for (int step = 1; step <= 4; ++step) {
            run("xdotool mousemove " + std::to_string(100 + (x - 100) * step / 4) + " " +
                std::to_string(120 + (y - 120) * step / 4));
        }
        run("xdotool mousemove_relative -- 40 0");
        const auto at = job_->phoneSays("working-device 5 phone", from, 20s);
        ASSERT_TRUE(at) << kmsLines(from) << job_->appLog("pointer engine");
        *entered = *at;
        ASSERT_TRUE(source_->out().waitFor("action 1", 20s).has_value())
            << "the drop target under the pointer took the drag\n"
            << source_->out().all() << job_->appLog("desktop drag");
    }
    // What the phone's keyboard/mouse channel received from line `from` on, heartbeats left out.
    std::string kmsLines(std::size_t from, std::size_t to = SIZE_MAX) {
        std::string out;
        for (std::size_t i = from, n = std::min(to, job_->phoneLines()); i < n; ++i) {
            const std::string l = job_->phone().out().line(i);
            if (l.rfind("kms ", 0) == 0 && l.find("heartbeat") == std::string::npos) {
                out += l + "\n";
            }
        }
        return out;
    }
    // Once the pointer sits where the capture holds it (the middle of the screen), the pointer is
    // the phone's: a move the server made before the capture took it is the desktop's, and is
    // not passed on.
    bool pointerIsHeld() const {
        int x = -1, y = -1;
        return std::sscanf(run("xdotool getmouselocation --shell").c_str(), "X=%d Y=%d", &x, &y) == 2 &&
               x == width_ / 2 && y == height_ / 2;
    }

    int width_ = 0, height_ = 0;
    std::unique_ptr<MainJob> job_;
    std::unique_ptr<Process> source_;
};

// The user pastes on the phone while the desktop clipboard holds a file manager's copy of a file:
// the phone's main channel asks with its drag-and-drop id, and the file goes to the phone as a
// clipboard paste (operation 0, that id), whole.
TEST_F(KmsFileRequestTest, APasteOnThePhoneGetsTheClipboardsFiles) {
    const std::string bytes = "pasted from the desktop clipboard\n";
    const std::string file = write("pasted.txt", bytes);
    MainJob job{MainJob::Options{{"--kms-receive-dir", dir_ + "/phone", "--show-input"}}};
    ASSERT_TRUE(job.screen().ok()) << "no X display";
    ASSERT_TRUE(job.startAll());
    ASSERT_NE(job.waitForMirror(), 0u);
    ASSERT_TRUE(job.phoneSays("connected file")) << job.phone().out().all();
    // The start mode, applied about 2 s after the phone connects, sets the channels up again: a
    // paste asked for before it could meet them on their way.
    ASSERT_TRUE(job.waitForStartMode()) << job.appLog("previous state");

    const std::size_t copied = job.phoneLines();
    Process copier({TV_CLIPBOARD_PEER, "copy-files", file}, {{"QT_QPA_PLATFORM", "xcb"}}, dir_);
    ASSERT_TRUE(copier.out().waitFor("owned", 30s).has_value()) << copier.err().all();
    // The application hears of the new clipboard owner on its own time: once it has, it hands the
    // files to the phone's main channel (screen sharing is on). A paste asked for before that
    // would find the clipboard as it was.
    ASSERT_TRUE(job.phoneSays("clipboard FILE", copied, 30s)) << job.phone().out().all();
    const std::size_t before = job.phoneLines();
    job.phone().send("paste 42");
    const auto received =
        job.phoneSays("file-received pasted.txt " + std::to_string(bytes.size()), before, 60s);
    ASSERT_TRUE(received) << job.phone().out().all() << job.appLog("KMSController");
    EXPECT_EQ(readAll(dir_ + "/phone/pasted.txt"), bytes);
    // The records cut the request's text short: its id is in the part shown, and the sender is the
    // clipboard's.
    const auto request = job.phoneSays("request REQ InitFileTransfer", before, 0s);
    ASSERT_TRUE(request);
    EXPECT_NE(job.phone().out().line(*request).find("\"DragDropID\":42"), std::string::npos)
        << job.phone().out().line(*request);
    EXPECT_TRUE(job.phoneSays(
        "SEND_FILE_NOTIFICATION 77 {\"MSG\":\"SEND_FILE_NOTIFICATION\",\"PARAM\":{\"Sender\":\"Clipboard\"}",
        before, 0s))
        << job.phone().out().all();
}

// Released on the phone, the file goes to it whole, as files dropped in keyboard and mouse sharing
// (sender "KMS", drag-and-drop id -3); the drag's moves on the phone are moves with a file, the
// release the phone's file drop; the source's drag ends as a copy.
TEST_F(KmsFileDragTest, AFileDraggedAcrossTheEdgeAndReleasedOnThePhoneArrivesWhole) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) {
        bytes += char((i * 7 + i / 256) & 0xff);
    }
    const std::string file = write("dragged.bin", bytes);
    std::size_t entered = 0;
    ASSERT_NO_FATAL_FAILURE(dragOntoThePhone(file, &entered));
    run("xdotool mousemove_relative -- 10 0");
    ASSERT_TRUE(job_->phoneSays(" move-file-drag ", entered, 20s)) << kmsLines(entered);
    run("xdotool mouseup 1");
    ASSERT_TRUE(job_->phoneSays("file-received dragged.bin " + std::to_string(bytes.size()), entered, 60s))
        << kmsLines(entered) << job_->appLog("desktop drag") << "source:\n"
        << source_->out().all() << "source's drag log:\n"
        << source_->err().all();
    EXPECT_EQ(readAll(dir_ + "/phone/dragged.bin"), bytes);
    EXPECT_TRUE(job_->phoneSays(" file-drop ", entered, 20s)) << kmsLines(entered);
    EXPECT_TRUE(
        job_->phoneSays("{\"MSG\":\"SEND_FILE_NOTIFICATION\",\"PARAM\":{\"Sender\":\"KMS\"}", entered, 0s))
        << kmsLines(entered);
    const auto request = job_->phoneSays("request REQ InitFileTransfer", entered, 0s);
    ASSERT_TRUE(request);
    EXPECT_NE(job_->phone().out().line(*request).find("\"DragDropID\":-3"), std::string::npos)
        << job_->phone().out().line(*request);
    EXPECT_TRUE(source_->out().waitFor("dropped 1", 20s).has_value()) << source_->out().all();
    EXPECT_FALSE(job_->phoneSays(" left-up ", entered, 0s)) << "the release is the file drop\n"
                                                            << kmsLines(entered);
}

// Escape cancels the drag on the desktop: the pointer is back there, nothing of the drag reaches
// the phone, and nothing stays grabbed. That nothing came is read once the pointer has been on
// the phone again after the cancel, and back.
TEST_F(KmsFileDragTest, ADragCancelledWithEscapeSendsNothingAndLeavesNoGrab) {
    const std::string file = write("kept.txt", "not for the phone\n");
    std::size_t entered = 0;
    ASSERT_NO_FATAL_FAILURE(dragOntoThePhone(file, &entered));
    run("xdotool key Escape");
    ASSERT_TRUE(job_->phoneSays("working-device 5 pc", entered, 20s)) << kmsLines(entered);
    EXPECT_TRUE(source_->out().waitFor("dropped 0", 20s).has_value()) << source_->out().all();
    run("xdotool mouseup 1");
    EXPECT_TRUE(eventually([] { return anotherClientCanGrab(); }, 20s)) << "nothing is left grabbed";

    const std::size_t before = job_->phoneLines();
    pointer("mousemove --sync " + std::to_string(width_ - 10) + " " + std::to_string(height_ / 2));
    run("xdotool mousemove_relative -- 40 0");
    const auto again = job_->phoneSays("working-device 5 phone", before, 20s);
    ASSERT_TRUE(again) << kmsLines(before);
    ASSERT_TRUE(eventually([&] { return pointerIsHeld(); }, 20s)) << run("xdotool getmouselocation");
    run("xdotool mousemove_relative -- -100 0");
    ASSERT_TRUE(job_->phoneSays("working-device 5 pc", *again, 20s)) << kmsLines(*again);
    const std::string sent = kmsLines(entered, *again);
    // The drag's moves before the cancel were the phone's to see; nothing else of it.
    for (const char* part : {"InitFileTransfer", "SEND_FILE_NOTIFICATION", " file-drop ", " left-up "}) {
        EXPECT_EQ(sent.find(part), std::string::npos) << part << " after the cancel:\n" << sent;
    }
    EXPECT_FALSE(job_->phoneSays("file-received", entered, 0s));
    EXPECT_TRUE(eventually([] { return anotherClientCanGrab(); }, 20s)) << "nothing is left grabbed";
}

}  // namespace
