// Glass to glass: from the simulated phone taking a picture to the application drawing it.
//
// The application is composed in-process as main() composes it (so that its drawing of each
// picture can be timed where it happens); the phone is `phonesim phone` and, over USB, the
// daemon tl_conn_service2 on the phone's simulated bus, both real processes. The phone writes
// when it took and sent each picture, by the frame counter the picture carries; the
// application's presenter says when it drew a picture, whose counter is read from its luma
// plane. Per configuration (USB and Wi-Fi, 1080p at 30 and 60 pictures a second) it prints the
// median and 99th percentile, the split phone (encode and send) / the rest (tunnel, receive,
// decode, draw), the application's CPU time per drawn picture against `ffmpeg -threads 1`
// decoding the same stream, and, for USB at 1080p60, the application's resident memory over a
// minute of mirroring.
//
// Needs a desktop session: scripts/gui-session.sh --tray -- build/bench/e2e/bench_glass_to_glass
// Options: --seconds N (measured time per configuration, default 10), --no-memory.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppChildFactory.h"
#include "app/AppComposition.h"
#include "app/LoomWireMainController.h"
#include "app/MTAppDelegate.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/Settings.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/SkinContentView.h"
#include "stream/render/VideoFramePresenter.h"

namespace {

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

template <class F>
bool pumpUntil(F f, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!f()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The test picture's counter: 16 blocks across the top 32 rows, most significant first.
int readCounter(const AVFrame* f) {
    const int block = f->width / 16;
    const uint8_t* row = f->data[0] + 16 * f->linesize[0];
    int v = 0;
    for (int bit = 0; bit < 16; ++bit)
        v = (v << 1) | (row[bit * block + block / 2] >= 128 ? 1 : 0);
    return v;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

struct Capture {
    int64_t taken = 0, sent = 0;
};

struct Run {
    bool usb = true;
    int fps = 30;
    double seconds = 10;
    bool memory = false;
};

class Bench {
public:
    explicit Bench(std::string dir) : dir_(std::move(dir)) {}

    bool measure(const Run& run) {
        const std::string tag = std::string(run.usb ? "usb" : "wifi") + "-" + std::to_string(run.fps);
        const std::string captureLog = dir_ + "/capture-" + tag + ".log";
        const std::string stream = dir_ + "/stream-" + tag + ".h264";
        const std::string bus = dir_ + "/bus-" + tag + ".sock";
        QProcess phone, daemon;
        QStringList args{"phone",
                         "--size",
                         "1920x1080",
                         "--fps",
                         QString::number(run.fps),
                         "--bitrate",
                         "8000",
                         "--capture-log",
                         QString::fromStdString(captureLog),
                         "--stream-out",
                         QString::fromStdString(stream)};
        if (run.usb)
            args << "--socket" << QString::fromStdString(bus);
        else
            args << "--wifi";
        phone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        phone.start(QStringLiteral(TV_PHONESIM_BIN), args);
        if (!pumpUntil([&] { return phone.readAllStandardOutput().contains("ready "); }, 30)) {
            std::fprintf(stderr, "phonesim did not start\n");
            return false;
        }
        if (run.usb) {
            qputenv("TV_USB_SIMBUS", QByteArray::fromStdString(bus));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TV_CONN_LOCKFILE", QString::fromStdString(dir_ + "/daemon-" + tag + ".pid"));
            daemon.setProcessEnvironment(env);
            daemon.setStandardErrorFile(QProcess::nullDevice());
            daemon.start(QStringLiteral(TV_CONN_SERVICE_BIN), {});
            daemon.waitForStarted();
            // The library needs the daemon serving before the application starts it.
            const quint16 port = quint16(qEnvironmentVariableIntValue("TV_CONN_PORT"));
            pumpUntil(
                [&] {
                    QTcpSocket probe;
                    probe.connectToHost(QHostAddress::LocalHost, port);
                    return probe.waitForConnected(200);
                },
                30);
        }

        Settings& settings = Settings::standardUserDefaults();
        AppChildFactory factory(settings);
        AppComposition composition(factory, settings, {});
        auto controller =
            MTOperator::create<LoomWireMainController>(factory, composition.services(), settings);
        LoomWireMainController::setSharedInstance(controller.get());
        MTAppDelegate delegate(*controller, composition.services(), settings);
        composition.attach(*controller, delegate);
        if (run.usb)
            composition.startDevices();
        else
            composition.connectWifi(QStringLiteral("127.0.0.1"));

        // The presenter of the phone-screen window, once mirroring has begun.
        VideoFramePresenter* presenter = nullptr;
        const bool mirroring = pumpUntil(
            [&] {
                if (!PTLWindowController::hasInstance() || !PTLWindowController::sharedInstance()->window())
                    return false;
                auto* skin = PTLWindowController::sharedInstance()->skinContentView();
                presenter = skin ? skin->presenter() : nullptr;
                return presenter && presenter->firstFrameRendered();
            },
            90);
        std::map<int, int64_t> drawn;  // counter -> first drawn
        std::vector<std::pair<int, int64_t>> draws;
        if (mirroring) {
            const auto timing =
                QObject::connect(presenter, &VideoFramePresenter::pictureDrawn, presenter, [&](PicturePtr p) {
                    if (p && p->frame)
                        draws.emplace_back(readCounter(p->frame.get()), monotonicNs());
                });
            pumpUntil([] { return false; }, 2.0);  // past the start
            draws.clear();
            const double cpu0 = cpuSeconds(RUSAGE_SELF);
            const long rss0 = residentKiB();
            pumpUntil([] { return false; }, run.seconds);
            const double cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
            const size_t frames = draws.size();
            QObject::disconnect(timing);  // the memory run below keeps no records of its own
            long rss10 = 0, rssEnd = 0;
            if (run.memory) {
                pumpUntil([] { return false; }, std::max(0.0, 10.0 - run.seconds - 2.0));
                rss10 = residentKiB();
                pumpUntil([] { return false; }, 50.0);
                rssEnd = residentKiB();
            }
            report(tag, captureLog, stream, draws, frames, cpu, rss0, rss10, rssEnd, run);
        } else {
            std::printf("%-8s no mirroring within 90 s\n", tag.c_str());
        }

        controller->gracefullyStopWithTimeout(3.0);
        pumpUntil([&] { return controller->state() == MTOperator::Stopped; }, 10);
        composition.shutdown();
        pumpUntil([] { return false; }, 0.5);
        LoomWireMainController::setSharedInstance(nullptr);
        delegate.disconnect();
        if (run.usb) {
            daemon.terminate();
            daemon.waitForFinished(10000);
        }
        phone.write("quit\n");
        phone.waitForFinished(10000);
        return mirroring;
    }

private:
    void report(const std::string& tag, const std::string& captureLog, const std::string& stream,
                const std::vector<std::pair<int, int64_t>>& draws, size_t frames, double cpu, long rss0,
                long rss10, long rssEnd, const Run& run) {
        // The phone's record: the latest picture with each counter.
        std::map<int, Capture> captures;
        if (FILE* f = std::fopen(captureLog.c_str(), "r")) {
            long long n, t, s;
            while (std::fscanf(f, "frame %lld %lld %lld\n", &n, &t, &s) == 3)
                captures[int(n)] = Capture{t, s};
            std::fclose(f);
        }
        std::vector<double> total, phone, rest;
        for (const auto& [counter, at] : draws) {
            auto it = captures.find(counter);
            if (it == captures.end() || at < it->second.taken)
                continue;
            total.push_back(double(at - it->second.taken) / 1e6);
            phone.push_back(double(it->second.sent - it->second.taken) / 1e6);
            rest.push_back(double(at - it->second.sent) / 1e6);
        }
        // ffmpeg decoding the same stream on one thread, in this run.
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        const std::string cmd =
            "ffmpeg -nostdin -loglevel error -threads 1 -f h264 -i '" + stream + "' -f null - 2>/dev/null";
        const int rc = std::system(cmd.c_str());
        const double ffmpegCpu = cpuSeconds(RUSAGE_CHILDREN) - before;
        long streamFrames = 0;
        if (FILE* f = std::fopen(captureLog.c_str(), "r")) {
            for (int c; (c = std::fgetc(f)) != EOF;)
                streamFrames += c == '\n';
            std::fclose(f);
        }
        const double appPerFrame = frames ? cpu / double(frames) * 1000 : 0;
        const double ffPerFrame = streamFrames && rc == 0 ? ffmpegCpu / double(streamFrames) * 1000 : 0;
        std::printf("%-8s glass-to-glass median %6.1f ms  p99 %6.1f ms  (%zu pictures drawn of %.0f s)\n",
                    tag.c_str(), percentile(total, 0.5), percentile(total, 0.99), total.size(), run.seconds);
        std::printf(
            "%-8s   phone encode+send median %5.1f ms; tunnel+receive+decode+draw median %5.1f ms p99 %5.1f "
            "ms\n",
            tag.c_str(), percentile(phone, 0.5), percentile(rest, 0.5), percentile(rest, 0.99));
        std::printf(
            "%-8s   CPU per drawn picture: application %.2f ms, ffmpeg -threads 1 decode %.2f ms (x%.2f)\n",
            tag.c_str(), appPerFrame, ffPerFrame, ffPerFrame > 0 ? appPerFrame / ffPerFrame : 0.0);
        if (run.memory)
            std::printf(
                "%-8s   resident memory: %ld KiB at start, %ld KiB at 10 s, %ld KiB at 60 s (%+.1f %%)\n",
                tag.c_str(), rss0, rss10, rssEnd,
                rss10 ? 100.0 * double(rssEnd - rss10) / double(rss10) : 0.0);
        std::fflush(stdout);
    }

    std::string dir_;
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    bool memory = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--no-memory")
            memory = false;
    }
    char tmpl[] = "/tmp/tv-g2g.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    for (const char* sub : {"/data", "/config", "/runtime"})
        std::filesystem::create_directories(dir + sub);
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    ::setenv("TV_ALERT_LOG", "1", 1);
    // The daemon's port for this run only.
    ::setenv("TV_CONN_PORT", std::to_string(50000 + getpid() % 10000).c_str(), 1);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    Bench bench(dir);
    int failures = 0;
    for (const Run& run : {Run{true, 30, seconds, false}, Run{true, 60, seconds, memory},
                           Run{false, 30, seconds, false}, Run{false, 60, seconds, false}})
        failures += bench.measure(run) ? 0 : 1;
    std::filesystem::remove_all(dir);
    return failures ? 1 : 0;
}
