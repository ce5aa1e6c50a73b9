// Glass to glass: from the simulated phone taking a picture to the application drawing it.
//
// The application runs main()'s composition in-process (so that its drawing of each
// picture can be timed where it happens); the phone is `phonesim phone` and, over USB, the
// daemon tl_conn_service2 on the phone's simulated bus, both real processes. The phone writes
// when it took and sent each picture, by the frame counter the picture carries; the
// application's presenter says when it drew a picture, whose counter is read from its luma
// plane. Per configuration (USB and Wi-Fi, 1080p at 30 and 60 pictures a second) it prints the
// median and 99th percentile split into stages: the phone (encode and send, from its capture
// log), tunnel and receive (from sending to the application's decoder handing the picture over,
// less the decode), decode (the same stream's pictures decoded here on one thread, low delay),
// and draw (from the decoder's hand-over to the drawing of the picture completing: the wait for
// the main thread and the OpenGL work); then the application's CPU time per drawn picture
// against `ffmpeg -threads 1`
// decoding the same stream, and against `ffplay` playing the same stream in the same desktop at
// the same window size, with its default renderer and with SDL's software renderer (CPU per
// picture it showed, and the share it showed); the share of the phone's pictures the
// application drew; and, for USB at 1080p60, the application's resident memory over a minute of
// mirroring. The machine's load average is printed with every configuration.
//
// Needs a desktop session: scripts/gui-session.sh --tray -- build/bench/e2e/bench_glass_to_glass
// At the end every configuration's figures are printed side by side, then the figures of the
// phone-screen window's resize and full-screen benchmarks against their plain references, run
// in the same desktop once mirroring has ended.
//
// Options: --seconds N (measured time per configuration, default 10), --no-memory, --only TAG
// (one configuration: usb-30, usb-60, wifi-30 or wifi-60), --no-window (no resize and
// full-screen figures).
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TvBenchProgram.h"
#include "app/AppComposition.h"
#include "app/LoomWireMainController.h"
#include "app/MTAppDelegate.h"
#include "app/MTProcesses.h"
#include "app/MallocTuning.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/ForwardWaiter.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "media/FFmpegHandles.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/SkinContentView.h"
#include "screenshare/TurnableGLView.h"
#include "stream/render/VideoFramePresenter.h"
#include "stream/render/ViewPath.h"
#include "support/TestSupport.h"

namespace {

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Decode cost per picture of an H.264 Annex B stream on one thread with low-delay decoding, in
// milliseconds: what the decode stage of a picture costs, apart from any waiting.
std::vector<double> decodeCostsMs(const std::string& path) {
    std::vector<double> out;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = file.readAll();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ffh::CodecContext ctx(avcodec_alloc_context3(codec));
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    if (!ctx || !parser)
        return out;
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        av_parser_close(parser);
        return out;
    }
    ffh::Packet packet(av_packet_alloc());
    ffh::Frame frame(av_frame_alloc());
    auto decode = [&](AVPacket* pkt) {
        const int64_t t0 = monotonicNs();
        if (avcodec_send_packet(ctx.get(), pkt) < 0)
            return;
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            out.push_back(double(monotonicNs() - t0) / 1e6);
            av_frame_unref(frame.get());
        }
    };
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    int left = int(bytes.size());
    while (left > 0) {
        uint8_t* chunk = nullptr;
        int size = 0;
        const int used =
            av_parser_parse2(parser, ctx.get(), &chunk, &size, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        data += used;
        left -= used;
        if (size > 0) {
            packet->data = chunk;
            packet->size = size;
            decode(packet.get());
        }
    }
    decode(nullptr);
    av_parser_close(parser);
    return out;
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

// The shared bounded wait, which sleeps between events: a loop that spun here would be counted
// as the application's CPU time and would take a core from the drawing. This bench counts in
// seconds.
bool pumpUntil(const std::function<bool()>& f, double seconds) {
    return tvtest::waitFor(
        f, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)));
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

__attribute__((format(printf, 1, 2))) std::string text(const char* format, ...) {
    char buffer[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The pass-key popup answered OK at once: over Wi-Fi every pairing asks the user.
class ConfirmingUser : public DashboardPopups {
public:
    void showAuthenticationPopup(const QString&, const QString&, std::function<void(int)> onClose) override {
        QTimer::singleShot(0, [onClose = std::move(onClose)] { onClose(1); });
    }
};

struct Capture {
    int64_t taken = 0, sent = 0;
};

// One picture drawn by the application: its counter, when the decoder handed it over and when
// its drawing completed (CLOCK_MONOTONIC, as the phone's capture log; steady_clock is that
// clock here).
struct Draw {
    int counter = 0;
    int64_t decoded = 0, drawn = 0;
};

// ffplay playing `stream` (raw H.264) at `fps` for `seconds` in a window of `size`, with the
// environment's renderer or SDL's software one: its CPU time and the pictures it dropped (its
// status line's "fd=", frames dropped early and late).
struct PlayerFigures {
    bool ran = false;
    double cpu = 0;
    long dropped = 0;
};

PlayerFigures playWithFfplay(const std::string& stream, int fps, double seconds, QSize size, bool software,
                             const std::string& dir) {
    PlayerFigures out;
    const std::string log = dir + "/ffplay.log";
    // The phone may still be writing its stream: ffplay plays a finished copy, and a player that
    // does not end is stopped well after its time.
    const std::string copy = dir + "/ffplay-input.h264";
    // Only the pictures it is to play: after the memory run the phone's stream is minutes long,
    // and a player handed all of it did not end within its time.
    const std::string cut = "ffmpeg -nostdin -loglevel error -y -framerate " + std::to_string(fps) +
                            " -f h264 -i '" + stream + "' -frames:v " + std::to_string(int(seconds * fps)) +
                            " -c copy -f h264 '" + copy + "' 2>/dev/null";
    if (std::system(cut.c_str()) != 0)
        std::filesystem::copy_file(stream, copy, std::filesystem::copy_options::overwrite_existing);
    const std::string cmd = std::string(software ? "SDL_RENDER_DRIVER=software " : "") + "timeout " +
                            std::to_string(int(seconds * 3 + 20)) +
                            " ffplay -loglevel error -stats -autoexit -an -framerate " + std::to_string(fps) +
                            " -t " + std::to_string(seconds) + " -x " + std::to_string(size.width()) +
                            " -y " + std::to_string(size.height()) + " -f h264 -i '" + copy +
                            "' </dev/null 2>'" + log + "' >/dev/null";
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    const int rc = std::system(cmd.c_str());
    out.cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    out.ran = rc == 0;
    QFile file(QString::fromStdString(log));
    if (file.open(QIODevice::ReadOnly)) {
        // The status line is rewritten with carriage returns: the last "fd=" is the total.
        const QByteArray text = file.readAll();
        const qsizetype at = text.lastIndexOf("fd=");
        if (at >= 0)
            out.dropped = text.mid(at + 3, 8).trimmed().split(' ').value(0).toLong();
    }
    return out;
}

// One configuration's figures, for the table of all of them side by side at the end.
struct Figures {
    std::string tag;
    bool mirrored = false;
    double load[3] = {-1, -1, -1};  // the machine's load average over 1, 5 and 15 minutes
    QSize window;
    std::string viewPath;  // the phone view's path (software or hardware)
    double total50 = 0, total99 = 0;
    size_t drawn = 0, sent = 0;
    double phone50 = 0, phone99 = 0, tunnel50 = 0, tunnel99 = 0, decode50 = 0, decode99 = 0, draw50 = 0,
           draw99 = 0;
    double appCpu = 0, ffmpegCpu = 0;
    double ffplayCpu[2] = {0, 0};  // per shown picture: default renderer, SDL software renderer
    double ffplayShown[2] = {0, 0}, played = 0;
    bool memory = false;
    long rss0 = 0, rss10 = 0, rssEnd = 0;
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

    const std::vector<Figures>& figures() const { return figures_; }

    bool measure(const Run& run) {
        const std::string tag = std::string(run.usb ? "usb" : "wifi") + "-" + std::to_string(run.fps);
        figures_.push_back(Figures{});
        figures_.back().tag = tag;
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
        phone.start(QString::fromUtf8(TV_PHONESIM_BIN), args);
        if (!pumpUntil([&] { return phone.readAllStandardOutput().contains("ready "); }, 30)) {
            std::fprintf(stderr, "phonesim did not start\n");
            return false;
        }
        // Over Wi-Fi the application has no simulated bus: an earlier configuration's is gone.
        qunsetenv("TV_USB_SIMBUS");
        if (run.usb) {
            qputenv("TV_USB_SIMBUS", QByteArray::fromStdString(bus));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TV_CONN_LOCKFILE", QString::fromStdString(dir_ + "/daemon-" + tag + ".pid"));
            daemon.setProcessEnvironment(env);
            daemon.setStandardErrorFile(QProcess::nullDevice());
            daemon.start(QString::fromUtf8(TV_CONN_SERVICE_BIN), {});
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

        // A forward whose local port another program holds waits for it: say which, if any.
        std::vector<int> heldPorts;
        NotificationObserverSet heldObservers;
        heldObservers.add(ForwardPortHeldNotification, [&](const Notification& n) {
            const int port = n.userInfo.value(QStringLiteral("port")).toInt();
            if (n.userInfo.value(QStringLiteral("held")).toBool()) {
                heldPorts.push_back(port);
            } else {
                heldPorts.erase(std::remove(heldPorts.begin(), heldPorts.end(), port), heldPorts.end());
            }
        });

        Settings& settings = Settings::standardUserDefaults();
        // Over USB the first-launch view's load starts the USB road, as in the application.
        ConfirmingUser user;
        AppComposition::Options options;
        options.passKeyPopup = &user;
        AppComposition composition(settings, options);
        if (!composition.launch() || !pumpUntil([&] { return composition.hasFinishedLaunching(); }, 30)) {
            std::fprintf(stderr, "the application did not launch\n");
            return false;
        }
        LoomWireMainController* controller = &composition.mainController();
        if (!run.usb)
            composition.mainWindowController()->willConnectByPinCode(
                {{QStringLiteral("ip"), QStringLiteral("127.0.0.1")}});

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
        std::vector<Draw> draws;
        if (mirroring) {
            // A picture handed to the view is drawn by the view's next completed frame: its
            // drawing ends when that frame's buffers are swapped, not when it is handed over. Of
            // several handed over before one frame, only the last is on the screen.
            std::vector<Draw> handed;
            const auto timing =
                QObject::connect(presenter, &VideoFramePresenter::pictureDrawn, presenter, [&](PicturePtr p) {
                    if (p && p->frame)
                        handed.push_back(Draw{readCounter(p->frame.get()),
                                              std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  p->decodedAt.time_since_epoch())
                                                  .count(),
                                              0});
                });
            auto* view = PTLWindowController::sharedInstance()->skinContentView()->ptlView();
            const auto swapped = QObject::connect(view, &PTLGLView::frameSwapped, view, [&] {
                const int64_t now = monotonicNs();
                if (!handed.empty()) {
                    handed.back().drawn = now;
                    draws.push_back(handed.back());
                    handed.clear();
                }
            });
            pumpUntil([] { return false; }, 2.0);  // past the start
            draws.clear();
            handed.clear();
            const double cpu0 = cpuSeconds(RUSAGE_SELF);
            const long rss0 = residentKiB();
            window_.first = monotonicNs();
            pumpUntil([] { return false; }, run.seconds);
            window_.second = monotonicNs();
            const double cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
            viewSize_ = view->size() * view->devicePixelRatioF();
            viewPath_ = viewpath::name(view->path());
            const size_t frames = draws.size();
            QObject::disconnect(timing);  // the memory run below keeps no records of its own
            QObject::disconnect(swapped);
            long rss10 = 0, rssEnd = 0;
            if (run.memory) {
                pumpUntil([] { return false; }, std::max(0.0, 10.0 - run.seconds - 2.0));
                rss10 = residentKiB();
                // What the allocator holds beside the resident size, every 10 s: memory in use
                // that grows is kept by the application; resident memory that grows while the
                // memory in use does not is the allocator's.
                std::string series;
                for (int at = 20; at <= 60; at += 10) {
                    pumpUntil([] { return false; }, 10.0);
                    const struct mallinfo2 heap = mallinfo2();
                    series += text(" %d s %ld/%zu/%zu", at, residentKiB(),
                                   (heap.uordblks + heap.hblkhd) / 1024, heap.fordblks / 1024);
                }
                rssEnd = residentKiB();
                std::printf("%-8s   memory KiB resident/allocated/free held by the allocator:%s\n",
                            tag.c_str(), series.c_str());
            }
            report(tag, captureLog, stream, draws, frames, cpu, rss0, rss10, rssEnd, run);
        } else {
            std::printf("%-8s no mirroring within 90 s\n", tag.c_str());
            for (const int port : heldPorts) {
                std::printf("%-8s port %d is held by another program\n", tag.c_str(), port);
            }
        }

        controller->gracefullyStopWithTimeout(3.0);
        pumpUntil([&] { return controller->state() == MTOperator::Stopped; }, 10);
        composition.shutdown();
        pumpUntil([] { return false; }, 0.5);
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
                const std::vector<Draw>& draws, size_t frames, double cpu, long rss0, long rss10, long rssEnd,
                const Run& run) {
        // The phone's record: the latest picture with each counter.
        std::map<int, Capture> captures;
        if (FILE* f = std::fopen(captureLog.c_str(), "r")) {
            long long n, t, s;
            while (std::fscanf(f, "frame %lld %lld %lld\n", &n, &t, &s) == 3)
                captures[int(n)] = Capture{t, s};
            std::fclose(f);
        }
        std::vector<double> total, phone, rest, toDecoded, draw;
        for (const Draw& d : draws) {
            auto it = captures.find(d.counter);
            if (it == captures.end() || d.drawn < it->second.taken || d.decoded < it->second.sent)
                continue;
            total.push_back(double(d.drawn - it->second.taken) / 1e6);
            phone.push_back(double(it->second.sent - it->second.taken) / 1e6);
            rest.push_back(double(d.drawn - it->second.sent) / 1e6);
            toDecoded.push_back(double(d.decoded - it->second.sent) / 1e6);
            draw.push_back(double(d.drawn - d.decoded) / 1e6);
        }
        const std::vector<double> decode = decodeCostsMs(stream);
        const double decodeMedian = percentile(decode, 0.5);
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
        // The phone's pictures sent while the application was measured, against those it drew.
        size_t sentInWindow = 0;
        for (const auto& [counter, c] : captures)
            sentInWindow += c.sent >= window_.first && c.sent < window_.second ? 1 : 0;
        Figures& f = figures_.back();
        f.mirrored = true;
        getloadavg(f.load, 3);
        f.window = viewSize_;
        f.viewPath = viewPath_;
        f.total50 = percentile(total, 0.5);
        f.total99 = percentile(total, 0.99);
        f.drawn = frames;
        f.sent = sentInWindow;
        f.phone50 = percentile(phone, 0.5);
        f.phone99 = percentile(phone, 0.99);
        f.tunnel50 = std::max(0.0, percentile(toDecoded, 0.5) - decodeMedian);
        f.tunnel99 = std::max(0.0, percentile(toDecoded, 0.99) - percentile(decode, 0.99));
        f.decode50 = decodeMedian;
        f.decode99 = percentile(decode, 0.99);
        f.draw50 = percentile(draw, 0.5);
        f.draw99 = percentile(draw, 0.99);
        f.appCpu = appPerFrame;
        f.ffmpegCpu = ffPerFrame;
        f.memory = run.memory;
        f.rss0 = rss0;
        f.rss10 = rss10;
        f.rssEnd = rssEnd;
        std::printf("%-8s load average %.2f %.2f %.2f on %ld cores, window %dx%d, view path %s\n",
                    tag.c_str(), f.load[0], f.load[1], f.load[2], sysconf(_SC_NPROCESSORS_ONLN),
                    viewSize_.width(), viewSize_.height(), viewPath_.c_str());
        std::printf("%-8s glass-to-glass median %6.1f ms  p99 %6.1f ms  (%zu pictures drawn of %.0f s)\n",
                    tag.c_str(), percentile(total, 0.5), percentile(total, 0.99), total.size(), run.seconds);
        std::printf("%-8s   pictures drawn: %zu of %zu sent (%.0f %%)\n", tag.c_str(), frames, sentInWindow,
                    sentInWindow ? 100.0 * double(frames) / double(sentInWindow) : 0.0);
        std::printf(
            "%-8s   phone encode+send median %5.1f ms; tunnel+receive+decode+draw median %5.1f ms p99 %5.1f "
            "ms\n",
            tag.c_str(), percentile(phone, 0.5), percentile(rest, 0.5), percentile(rest, 0.99));
        std::printf(
            "%-8s   stages (median / p99 ms): phone encode+send %5.1f / %5.1f, tunnel+receive %5.1f / "
            "%5.1f, decode %5.1f / %5.1f, draw %5.1f / %5.1f\n",
            tag.c_str(), f.phone50, f.phone99, f.tunnel50, f.tunnel99, f.decode50, f.decode99, f.draw50,
            f.draw99);
        std::printf(
            "%-8s   CPU per drawn picture: application %.2f ms, ffmpeg -threads 1 decode %.2f ms (x%.2f)\n",
            tag.c_str(), appPerFrame, ffPerFrame, ffPerFrame > 0 ? appPerFrame / ffPerFrame : 0.0);
        // ffplay on the same stream, in this desktop, at the application's window size.
        const double played = std::min(double(streamFrames), run.seconds * run.fps);
        f.played = played;
        for (const bool software : {false, true}) {
            const PlayerFigures ff = playWithFfplay(stream, run.fps, run.seconds, viewSize_, software, dir_);
            const double shown = std::max(0.0, played - double(ff.dropped));
            const double perShown = ff.ran && shown > 0 ? ff.cpu / shown * 1000 : 0;
            f.ffplayCpu[software] = perShown;
            f.ffplayShown[software] = ff.ran ? shown : -1;
            std::printf(
                "%-8s   ffplay (%s renderer): CPU per shown picture %.2f ms, shown %.0f of %.0f; "
                "application x%.2f%s\n",
                tag.c_str(), software ? "SDL software" : "default", perShown, shown, played,
                perShown > 0 ? appPerFrame / perShown : 0.0, ff.ran ? "" : " (ffplay failed or timed out)");
        }
        if (run.memory)
            std::printf(
                "%-8s   resident memory: %ld KiB at start, %ld KiB at 10 s, %ld KiB at 60 s (%+.1f %%)\n",
                tag.c_str(), rss0, rss10, rssEnd,
                rss10 ? 100.0 * double(rssEnd - rss10) / double(rss10) : 0.0);
        std::fflush(stdout);
    }

    std::string dir_;
    std::vector<Figures> figures_;
    std::pair<int64_t, int64_t> window_{0, 0};  // the measured span (CLOCK_MONOTONIC ns)
    QSize viewSize_;                            // the phone view's size in device pixels
    std::string viewPath_;                      // and its path
};

// Every configuration's figures side by side, one row a figure.
void printSideBySide(const std::vector<Figures>& all) {
    if (all.empty())
        return;
    std::printf("\n%-46s", "side by side");
    for (const Figures& f : all)
        std::printf(" %16s", f.tag.c_str());
    std::printf("\n");
    const auto row = [&](const char* name, const std::function<std::string(const Figures&)>& value) {
        std::printf("%-46s", name);
        for (const Figures& f : all)
            std::printf(" %16s", f.mirrored ? value(f).c_str() : "no mirroring");
        std::printf("\n");
    };
    row("load average 1/5/15 min",
        [](const Figures& f) { return text("%.1f/%.1f/%.1f", f.load[0], f.load[1], f.load[2]); });
    row("window (device pixels)",
        [](const Figures& f) { return text("%dx%d", f.window.width(), f.window.height()); });
    row("view path", [](const Figures& f) { return f.viewPath; });
    row("glass to glass median / p99 ms",
        [](const Figures& f) { return text("%.1f / %.1f", f.total50, f.total99); });
    row("  phone encode+send median / p99 ms",
        [](const Figures& f) { return text("%.1f / %.1f", f.phone50, f.phone99); });
    row("  tunnel+receive median / p99 ms",
        [](const Figures& f) { return text("%.1f / %.1f", f.tunnel50, f.tunnel99); });
    row("  decode median / p99 ms",
        [](const Figures& f) { return text("%.1f / %.1f", f.decode50, f.decode99); });
    row("  draw median / p99 ms", [](const Figures& f) { return text("%.1f / %.1f", f.draw50, f.draw99); });
    row("pictures drawn of sent", [](const Figures& f) {
        return text("%zu/%zu %.0f%%", f.drawn, f.sent,
                    f.sent ? 100.0 * double(f.drawn) / double(f.sent) : 0.0);
    });
    row("CPU per drawn picture, application ms", [](const Figures& f) { return text("%.2f", f.appCpu); });
    row("CPU per picture, ffmpeg -threads 1 ms", [](const Figures& f) {
        return text("%.2f x%.1f", f.ffmpegCpu, f.ffmpegCpu > 0 ? f.appCpu / f.ffmpegCpu : 0.0);
    });
    const char* const players[] = {"ffplay default", "ffplay SDL software"};
    for (const int software : {0, 1}) {
        row(text("CPU per shown picture, %s ms", players[software]).c_str(), [software](const Figures& f) {
            if (f.ffplayShown[software] < 0)
                return std::string("failed");
            return text("%.2f x%.2f", f.ffplayCpu[software],
                        f.ffplayCpu[software] > 0 ? f.appCpu / f.ffplayCpu[software] : 0.0);
        });
        row(text("  shown of played, %s", players[software]).c_str(), [software](const Figures& f) {
            return text("%.0f/%.0f", std::max(0.0, f.ffplayShown[software]), f.played);
        });
    }
    for (const Figures& f : all) {
        if (f.mirrored && f.memory)
            std::printf(
                "%-46s %s: %ld KiB at start, %ld KiB at 10 s, %ld KiB at 60 s, %+.1f %% after 10 s (target "
                "under 5 %%)\n",
                "resident memory over 60 s", f.tag.c_str(), f.rss0, f.rss10, f.rssEnd,
                f.rss10 ? 100.0 * double(f.rssEnd - f.rss10) / double(f.rss10) : 0.0);
    }
    std::fflush(stdout);
}

// A window benchmark run beside this one in the same desktop, once mirroring has ended: its
// summary line (the figures against its plain reference).
void printWindowBench(const char* binary, const char* name) {
    QProcess bench;
    bench.setProcessChannelMode(QProcess::SeparateChannels);
    bench.setStandardErrorFile(QProcess::nullDevice());
    bench.start(QString::fromUtf8(binary), {});
    const bool ended = bench.waitForFinished(600000);
    QByteArray summary;
    for (const QByteArray& line : bench.readAllStandardOutput().split('\n'))
        if (line.contains("ratio"))
            summary = line;
    double load[3] = {-1, -1, -1};
    getloadavg(load, 3);
    std::printf(
        "%-46s %s (load %.1f/%.1f/%.1f)\n", name,
        summary.isEmpty() ? (ended ? "no figures" : "did not end within 10 minutes") : summary.constData(),
        load[0], load[1], load[2]);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // As the application's own main() does, so that its memory figures are the program's.
    MallocTuning::apply();
    double seconds = 10;
    bool memory = true;
    bool window = true;  // the resize and full-screen benchmarks after the mirroring runs
    std::string only;    // one configuration by its tag (usb-30, usb-60, wifi-30, wifi-60)
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--no-memory")
            memory = false;
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--no-window")
            window = false;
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
                           Run{false, 30, seconds, false}, Run{false, 60, seconds, false}}) {
        if (!only.empty() && only != std::string(run.usb ? "usb-" : "wifi-") + std::to_string(run.fps))
            continue;
        failures += bench.measure(run) ? 0 : 1;
    }
    printSideBySide(bench.figures());
    if (window) {
        printWindowBench(TV_RESIZE_BENCH_BIN, "resize p99 against a plain scaled image");
        printWindowBench(TV_FULLSCREEN_BENCH_BIN, "full screen in and out against a plain reference");
    }
    // The compositions' one-copy lock lies in the run's folder: let it go before the folder does.
    MTProcesses::releaseInstanceLock();
    std::filesystem::remove_all(dir);
    return failures ? 1 : 0;
}
