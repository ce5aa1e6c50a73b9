// A long run of the whole application as a person uses it: phonesim phone, tl_conn_service2 and
// torvane-vyn as real processes (the whole-application harness), driven from the outside for a
// given number of minutes. Every 30 s the cable comes out and goes back in; in between the user
// clicks and types on the mirrored picture, a file goes one way (from the phone into the capture
// folder, or dropped from another application onto the phone), a notification and clipboard text
// go both ways, and every fourth round keyboard and mouse sharing is switched on, the pointer goes
// over to the phone and back, and screen sharing is opened again.
//
// What it checks: each file arrives whole (size and bytes, or the phone's SHA-256), no click or key
// of one connection reaches the phone on the next one, and the application's resident memory,
// descriptors and threads grow by less than 5 % from the first sample after the warm-up to the
// last. It prints those figures and a list of what went wrong.
//
// Not a registered test: scripts/soak.sh runs it in a desktop session of its own
// (scripts/gui-session.sh --tray) and a network namespace of its own (scripts/own-loopback.sh).
// TV_SOAK_MINUTES is the run's length (default 30), TV_SOAK_WARMUP_MINUTES when the first
// figures are taken (default 5, at most a third of the run).
//
// The same program is its own clipboard owner: `app_soak --own-clipboard TEXT` holds TEXT on the
// X clipboard until it is ended, and `app_soak --print-clipboard` prints what the clipboard holds.
// The run itself waits on the screen and the processes without an event loop, and a clipboard
// owner that does not answer would keep the application waiting for its answer.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "MainJobHarness.h"

using namespace mainjob;

namespace {

std::string g_self;

int minutesFromEnvironment(const char* name, int fallback) {
    const char* v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

struct Figures {
    long rssKb = 0;
    int descriptors = 0;
    int threads = 0;
};

long rssOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

double growth(double from, double to) {
    return from > 0 ? (to - from) * 100.0 / from : 0;
}

// The Linux key codes the phone reports for the letters the rounds type, one letter a round.
constexpr std::array<std::pair<const char*, int>, 9> kKeys{
    {{"a", 30}, {"s", 31}, {"d", 32}, {"f", 33}, {"g", 34}, {"h", 35}, {"j", 36}, {"k", 37}, {"l", 38}}};

class Soak {
public:
    Soak()
        : dir_(makeDir()), job_(MainJob::Options{{"--show-input", "--kms-receive-dir", dir_ + "/phone"}}) {}
    ~Soak() { std::filesystem::remove_all(dir_); }

    void play(std::chrono::minutes length, std::chrono::minutes warmup) {
        ASSERT_TRUE(job_.screen().ok()) << "no X display";
        {
            Display* d = XOpenDisplay(nullptr);
            ASSERT_TRUE(d);
            width_ = DisplayWidth(d, DefaultScreen(d));
            height_ = DisplayHeight(d, DefaultScreen(d));
            XCloseDisplay(d);
        }
        ASSERT_TRUE(job_.startAll()) << job_.lastLines();
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + length;
        std::printf("soak: %d minutes, figures from minute %d\n", int(length.count()), int(warmup.count()));
        std::fflush(stdout);

        std::size_t plugged = 0;
        for (int round = 0; std::chrono::steady_clock::now() + 20s < end; ++round) {
            const auto roundEnd = std::chrono::steady_clock::now() + 30s;
            playRound(round, plugged);
            const auto minute =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                    .count() /
                60.0;
            if (mirrorShown_) {
                const Figures f = sample();
                if (!baseline_ && std::chrono::steady_clock::now() >= start + warmup)
                    baseline_ = f;
                last_ = f;
            }
            std::printf("soak: round %d at minute %.1f: %s\n", round, minute, summary().c_str());
            std::fflush(stdout);
            while (std::chrono::steady_clock::now() < roundEnd && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(200ms);
            if (std::chrono::steady_clock::now() + 20s >= end)
                break;
            // The cable out and in again.
            std::size_t from = job_.phoneLines();
            job_.phone().send("unplug");
            if (!job_.phoneSays("unplugged", from))
                problem("round " + std::to_string(round) + ": the phone did not leave the bus");
            // The next round looks for the new connection's window: the old one, still showing
            // its last picture until the application hears of the unplug, would be taken for it
            // and then go from under the clicks.
            eventually([&] { return job_.screen().findWindow("Torvane Vyn") == 0; }, 60s);
            from = job_.phoneLines();
            job_.phone().send("plug");
            auto at = job_.phoneSays("plugged", from);
            if (!at)
                problem("round " + std::to_string(round) + ": the phone did not come back on the bus");
            plugged = at.value_or(from);
            ++reconnects_;
        }
        const std::string faults = job_.interruptAll();
        if (!faults.empty())
            problem("ending: " + faults);
        keepLogs();
        report();
    }

private:
    static std::string makeDir() {
        char tmpl[] = "/tmp/tv-soak.XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/phone");
        return dir;
    }

    // The programs' whole output, for a problem the summary does not explain.
    void keepLogs() {
        const char* keep = std::getenv("TV_SOAK_LOG_DIR");
        if (!keep || !*keep)
            return;
        std::filesystem::create_directories(keep);
        std::ofstream(std::string(keep) + "/phone.log") << job_.phone().out().all();
        std::ofstream(std::string(keep) + "/daemon.log") << job_.daemon().err().all();
        std::ofstream(std::string(keep) + "/app.log") << job_.app().err().all();
    }

    void problem(const std::string& what) {
        problems_.push_back(what);
        std::printf("soak: PROBLEM %s\n", what.c_str());
        std::fflush(stdout);
    }

    Figures sample() {
        // Threads and descriptors come and go with the connection's channels for a while after
        // mirroring starts: the smallest of a few readings, a second apart, is what the
        // connection keeps.
        Figures f{0, INT32_MAX, INT32_MAX};
        const pid_t pid = job_.app().pid();
        for (int i = 0; i < 5; ++i) {
            f.descriptors = std::min(f.descriptors, descriptorsOf(pid));
            f.threads = std::min(f.threads, threadsOf(pid));
            f.rssKb = rssOf(pid);
            std::this_thread::sleep_for(1s);
        }
        return f;
    }

    // One connection's round: mirroring, input, a file, notifications and clipboard, and every
    // fourth round keyboard and mouse sharing.
    void playRound(int round, std::size_t plugged) {
        const std::string r = "round " + std::to_string(round) + ": ";
        Picture p;
        unsigned long window = job_.waitForMirror(&p);
        mirrorShown_ = window != 0;
        if (!window) {
            // A window that is there but never shows the picture (or none at all).
            const unsigned long shown = job_.screen().findWindow("Torvane Vyn");
            problem(r + "mirroring did not come back (" +
                    (shown ? job_.screen().describe(shown) : std::string("no window")) + ")\n" +
                    job_.lastLines(60));
            if (!job_.openFromTray() || !(window = job_.waitForMirror(&p, 60s)))
                return;
            mirrorShown_ = true;
        }
        ++mirrored_;
        if (round > 0)
            checkNoOldInput(r, plugged, round);
        clickAndType(r, window, round, plugged);
        if (round % 2 == 0)
            fileFromThePhone(r, round);
        else
            fileToThePhone(r, window, p, round, plugged);
        notification(r);
        clipboard(r, round);
        if (round % 4 == 3)
            keyboardAndMouse(r, round);
    }

    // The marker of a round: its click's place across the picture, as a ratio.
    static double marker(int round) { return 0.15 + 0.1 * (round % 8); }

    // Nothing that was pressed or typed on the previous connection arrives on this one: between
    // the phone's return to the bus and the first input of this round nothing is pressed, and no
    // press lands on the previous round's marker.
    void checkNoOldInput(const std::string& r, std::size_t plugged, int round) {
        const double pw = job_.options().phoneWidth;
        for (std::size_t i = plugged, n = job_.phoneLines(); i < n; ++i) {
            const std::string l = job_.phone().out().line(i);
            int type = -1, code = -1;
            double x = 0, y = 0;
            const bool keyDown =
                std::sscanf(l.c_str(), "key down %d", &code) == 1 ||
                (l.find(" keyboard ") != std::string::npos && l.find(" down scancode ") != std::string::npos);
            if ((std::sscanf(l.c_str(), "touch %d %lf %lf", &type, &x, &y) == 3 && type == 0) || keyDown) {
                ++oldInput_;
                problem(r + "input of the previous connection reached this one: \"" + l +
                        "\" (previous marker x " + std::to_string(int(marker(round - 1) * pw)) + ")");
            }
        }
    }

    void clickAndType(const std::string& r, unsigned long window, int round, std::size_t plugged) {
        const double pw = job_.options().phoneWidth;
        if (!job_.phoneSays("eventshare connected", plugged, 60s)) {
            problem(r + "the input channel did not come up");
            return;
        }
        const std::size_t from = job_.phoneLines();
        // About 2 s after a connection the start mode sets screen sharing up again, the window
        // too: a click made meanwhile can meet a window that is going, so the window and its
        // picture are found again and the click made again until the phone has one.
        auto pressedSince = [&](std::size_t since) {
            for (std::size_t i = since, n = job_.phoneLines(); i < n; ++i) {
                int type = -1;
                double x = 0, y = 0;
                if (std::sscanf(job_.phone().out().line(i).c_str(), "touch %d %lf %lf", &type, &x, &y) == 3 &&
                    type == 1) {
                    if (std::abs(x - marker(round) * pw) > pw * 0.05 + 2)
                        problem(r + "the click arrived at x " + std::to_string(x) + ", not at " +
                                std::to_string(marker(round) * pw));
                    return true;
                }
            }
            return false;
        };
        const bool pressed = eventually(
            [&] {
                Picture now;
                if (const unsigned long w = job_.waitForMirror(&now, 5s)) {
                    window = w;
                    const int cx = int(std::lround(now.left + marker(round) * now.width));
                    const int cy = int(std::lround(now.top + 0.5 * now.height));
                    pointer("mousemove --sync --window " + std::to_string(w) + " " + std::to_string(cx) +
                            " " + std::to_string(cy) + " click 1");
                }
                return eventually([&] { return pressedSince(from); }, 5s);
            },
            60s);
        if (!pressed)
            problem(r + "the click did not reach the phone");
        const std::string letter = kKeys[std::size_t(round) % kKeys.size()].first;
        const int code = kKeys[std::size_t(round) % kKeys.size()].second;
        const std::size_t keysFrom = job_.phoneLines();
        // Keys typed into the window go over the keyboard/mouse channel once the application has
        // heard that the window is the active one: until then a key is not the phone's, so the
        // key is typed again until the phone has it.
        const std::string wanted = " down scancode " + std::to_string(code);
        const bool typed = eventually(
            [&] {
                if (const unsigned long w = job_.waitForMirror(nullptr, 5s))
                    window = w;
                run("xdotool windowactivate --sync " + std::to_string(window) + " key " + letter);
                return job_.phoneSays(wanted, keysFrom, 2s).has_value();
            },
            60s);
        if (!typed)
            problem(r + "the key did not reach the phone");
        ++inputs_;
    }

    // A file offered by the phone lands in the capture folder whole: its size, and the pattern
    // the phone makes its bytes of (byte i is i mod 251).
    void fileFromThePhone(const std::string& r, int round) {
        const std::string name = "soak-in-" + std::to_string(round) + ".bin";
        const long long size = 150000 + 7919LL * round;
        const std::size_t from = job_.phoneLines();
        job_.phone().send("files offer " + name + ":" + std::to_string(size));
        ++filesIn_;
        if (!job_.phoneSays("FILE_SHR_FINISH EVENT", from, 120s)) {
            problem(r + "the phone's file " + name + " did not finish\n" + job_.lastLines(30));
            return;
        }
        const std::string path = job_.captureFolder() + "/" + name;
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool whole = (long long)bytes.size() == size;
        for (std::size_t i = 0; whole && i < bytes.size(); ++i)
            whole = bytes[i] == char(i % 251);
        if (!whole) {
            problem(r + "the phone's file " + name + " arrived with " + std::to_string(bytes.size()) +
                    " of " + std::to_string(size) + " bytes or other bytes");
            return;
        }
        ++filesInWhole_;
        std::filesystem::remove(path);
    }

    // A file dropped onto the phone window from another application reaches the phone whole (the
    // phone's SHA-256 of what it received).
    void fileToThePhone(const std::string& r, unsigned long window, const Picture& p, int round,
                        std::size_t plugged) {
        const std::string name = "soak-out-" + std::to_string(round) + ".txt";
        const std::string file = dir_ + "/" + name;
        std::string body;
        for (int i = 0; i < 2000 + round; ++i)
            body += char('a' + (i * 7 + round) % 26);
        { std::ofstream(file, std::ios::binary) << body; }
        ++filesOut_;
        if (!job_.phoneSays("connected file", plugged, 60s)) {
            problem(r + "the phone's file channel did not come up");
            return;
        }
        Process source({TV_DRAG_SOURCE_WINDOW, "0", "0", file}, {{"QT_QPA_PLATFORM", "xcb"}}, dir_);
        if (!source.out().waitFor("shown", 30s)) {
            problem(r + "the drag source window did not show");
            return;
        }
        // The window as it is now: the start mode may have set it up again since the round began.
        Picture now = p;
        if (const unsigned long found = job_.waitForMirror(&now, 30s))
            window = found;
        const std::string w = std::to_string(window);
        const int cx = int(now.left + now.width / 2), cy = int(now.top + now.height / 2);
        // No move inside the source after the press: its drag starts where the pointer is when
        // it reads the press (the drop test says why).
        pointer("mousemove --sync 80 80 mousedown 1");
        for (int step = 1; step <= 3; ++step)
            run("xdotool mousemove --window " + w + " " + std::to_string(cx - 30 + step * 10) + " " +
                std::to_string(cy));
        if (!source.out().waitFor("action 1", 30s)) {
            run("xdotool mouseup 1");
            problem(r + "the phone window did not take the drag");
            return;
        }
        const std::size_t from = job_.phoneLines();
        run("xdotool mouseup 1");
        const std::string sha =
            QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256)
                .toHex()
                .toStdString();
        const auto at =
            job_.phoneSays("file-received " + name + " " + std::to_string(body.size()), from, 120s);
        if (!at) {
            problem(r + "the dropped file " + name + " did not reach the phone\n" + job_.lastLines(30));
            return;
        }
        const std::string line = job_.phone().out().line(*at);
        if (line.find("sha256=" + sha) == std::string::npos) {
            problem(r + "the dropped file " + name + " reached the phone with other bytes: " + line);
            return;
        }
        ++filesOutWhole_;
        // The source's window goes before the next round's pictures are read.
        source.closeStdin();
        source.wait(10s);
    }

    void notification(const std::string& r) {
        const std::size_t from = job_.phoneLines();
        job_.phone().send("notify message");
        if (!job_.phoneSays("ok notify", from))
            problem(r + "the phone did not post its notification");
        ++notifications_;
    }

    std::string clipboardText() { return run("'" + g_self + "' --print-clipboard 2>/dev/null"); }

    // Clipboard text from the phone to the desktop.
    void clipboard(const std::string& r, int round) {
        const std::string fromPhone = "soak-phone-" + std::to_string(round);
        job_.phone().send("kms clipboard " + fromPhone);
        if (eventually([&] { return clipboardText() == fromPhone; }, 30s))
            ++clipboardIn_;
        else
            problem(r + "the phone's clipboard text did not reach the desktop (it holds \"" +
                    clipboardText() + "\")");
    }

    // Keyboard and mouse sharing from the window's mode button, the pointer over the right edge
    // onto the phone, a key there, the pointer back over the phone's left edge, and screen
    // sharing opened again from the status item.
    void keyboardAndMouse(const std::string& r, int round) {
        // Text copied on the desktop goes to the phone when the pointer goes over.
        const std::string fromDesktop = "soak-desktop-" + std::to_string(round);
        Process owner({g_self, "--own-clipboard", fromDesktop}, {{"QT_QPA_PLATFORM", "xcb"}}, dir_);
        if (!owner.out().waitFor("owned", 30s))
            problem(r + "the desktop's clipboard could not be taken");
        const std::size_t before = job_.phoneLines();
        std::optional<std::size_t> entered;
        for (int attempt = 0; attempt < 10 && !entered; ++attempt) {
            if (const unsigned long shown = job_.screen().findWindow("Torvane Vyn")) {
                job_.clickToolbar(shown, MainJob::Button::Mode);
                eventually([&] { return job_.screen().findWindow("Torvane Vyn") == 0; }, 5s);
                continue;
            }
            pointer("mousemove --sync " + std::to_string(width_ - 10) + " " + std::to_string(height_ / 2));
            run("xdotool mousemove_relative -- 40 0");
            entered = job_.phoneSays("working-device 5 phone", before, 3s);
        }
        ++modeSwitches_;
        if (!entered) {
            problem(r + "the pointer did not go over to the phone\n" + job_.appLog("previous state"));
        } else {
            if (job_.phoneSays(" " + fromDesktop, before, 30s))
                ++clipboardOut_;
            else
                problem(r + "the desktop's clipboard text did not reach the phone");
            const auto& [letter, code] = kKeys[std::size_t(round + 4) % kKeys.size()];
            run(std::string("xdotool key ") + letter);
            if (!job_.phoneSays(" down scancode " + std::to_string(code), *entered, 20s))
                problem(r + "the key did not reach the phone in keyboard and mouse sharing");
            // Back over the phone's left edge.
            bool back = false;
            for (int attempt = 0; attempt < 10 && !back; ++attempt) {
                run("xdotool mousemove_relative -- -400 0");
                back = job_.phoneSays("working-device 5 pc", *entered, 3s).has_value();
            }
            if (!back)
                problem(r + "the pointer did not come back from the phone");
        }
        // Screen sharing again, as the user opens it from the status item.
        Picture p;
        bool again = false;
        for (int attempt = 0; attempt < 3 && !again; ++attempt)
            again = job_.openFromTray() && job_.waitForMirror(&p, 60s) != 0;
        if (!again)
            problem(r + "screen sharing did not come back after keyboard and mouse sharing\n" +
                    job_.appLog("previous state"));
    }

    std::string summary() const {
        char s[256];
        std::snprintf(
            s, sizeof s,
            "%d reconnects, %d mirrored, files in %d/%d out %d/%d, clipboard in %d out %d, %d modes, "
            "%d problems",
            reconnects_, mirrored_, filesInWhole_, filesIn_, filesOutWhole_, filesOut_, clipboardIn_,
            clipboardOut_, modeSwitches_, int(problems_.size()));
        return s;
    }

    void report() {
        std::printf("soak: %s; %d inputs sent, %d of them from an earlier connection, %d notifications\n",
                    summary().c_str(), inputs_, oldInput_, notifications_);
        if (baseline_) {
            const double rss = growth(double(baseline_->rssKb), double(last_.rssKb));
            const double fds = growth(baseline_->descriptors, last_.descriptors);
            const double threads = growth(baseline_->threads, last_.threads);
            std::printf("soak: resident memory %ld kB -> %ld kB (%+.1f %%)\n", baseline_->rssKb, last_.rssKb,
                        rss);
            std::printf("soak: descriptors %d -> %d (%+.1f %%)\n", baseline_->descriptors, last_.descriptors,
                        fds);
            std::printf("soak: threads %d -> %d (%+.1f %%)\n", baseline_->threads, last_.threads, threads);
            EXPECT_LT(rss, 5.0) << "resident memory growth";
            EXPECT_LT(fds, 5.0) << "descriptor growth";
            EXPECT_LT(threads, 5.0) << "thread growth";
        } else {
            problem("the run ended before the warm-up did: no figures");
        }
        for (const std::string& p : problems_)
            std::printf("soak: problem: %s\n", p.c_str());
        std::fflush(stdout);
        EXPECT_EQ(filesInWhole_, filesIn_) << "every file from the phone arrives whole";
        EXPECT_EQ(filesOutWhole_, filesOut_) << "every file to the phone arrives whole";
        EXPECT_EQ(oldInput_, 0) << "no input of one connection reaches another";
        EXPECT_TRUE(problems_.empty()) << problems_.size() << " problems";
    }

    std::string dir_;
    MainJob job_;
    int width_ = 0, height_ = 0;
    bool mirrorShown_ = false;
    std::optional<Figures> baseline_;
    Figures last_;
    std::vector<std::string> problems_;
    int reconnects_ = 0, mirrored_ = 0, inputs_ = 0, oldInput_ = 0, notifications_ = 0;
    int filesIn_ = 0, filesInWhole_ = 0, filesOut_ = 0, filesOutWhole_ = 0;
    int clipboardIn_ = 0, clipboardOut_ = 0, modeSwitches_ = 0;
};

TEST(SoakRun, AsAPersonUsesIt) {
    const int minutes = minutesFromEnvironment("TV_SOAK_MINUTES", 30);
    const int warmup =
        std::min(minutesFromEnvironment("TV_SOAK_WARMUP_MINUTES", 5), std::max(1, minutes / 3));
    Soak soak;
    soak.play(std::chrono::minutes(minutes), std::chrono::minutes(warmup));
}

// Holds `text` on the X clipboard until ended.
int ownClipboard(int argc, char** argv, const char* text) {
    QGuiApplication app(argc, argv);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
    QTimer::singleShot(0, [] {
        std::printf("owned\n");
        std::fflush(stdout);
    });
    return app.exec();
}

int printClipboard(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::fputs(QGuiApplication::clipboard()->text().toUtf8().constData(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    if (argc == 3 && std::strcmp(argv[1], "--own-clipboard") == 0) {
        int one = 1;
        return ownClipboard(one, argv, argv[2]);
    }
    if (argc == 2 && std::strcmp(argv[1], "--print-clipboard") == 0) {
        int one = 1;
        return printClipboard(one, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
