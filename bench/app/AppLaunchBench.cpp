// How long torvane-vyn takes from its start to its tray icon being shown, how long the orderly
// quit takes (SIGTERM to exit), and the resident memory of the idle application. Run it in a
// desktop session with a tray: scripts/gui-session.sh --tray -- build/bench/app/bench_app_launch
// The same launch and idle memory of a minimal Qt tray program (MinimalTray.cpp) are measured in
// the same run, so the two sides are read under the same load.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

// Xlib defines macros (Status, Bool) that Qt's headers refuse to follow.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "TvBenchProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

// True when a viewable window of class `name` exists (the tray icon, once embedded).
bool findViewable(Display* dpy, Window w, const std::string& name) {
    XClassHint hint{};
    if (XGetClassHint(dpy, w, &hint)) {
        const bool ours = hint.res_name != nullptr && std::string(hint.res_name) == name;
        XFree(hint.res_name);
        XFree(hint.res_class);
        XWindowAttributes attrs{};
        if (ours && XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable) {
            return true;
        }
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) {
        return false;
    }
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        found = findViewable(dpy, children[i], name);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

struct Run {
    explicit Run(const char* program = TV_APP_EXECUTABLE) : program(QString::fromUtf8(program)) {}

    QString program;
    QTemporaryDir home;
    QProcess process;
    Clock::time_point started;

    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        env.insert("TV_ALERT_LOG", "1");
        env.insert("TV_CONN_LOG_STDERR", "0");
        QDir().mkpath(home.path() + "/run");
        QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        started = Clock::now();
        process.start(program, {});
        return process.waitForStarted();
    }
    // Polls the X server until the tray icon is viewable; the time to it, or a negative value.
    double waitForTray(Display* dpy) {
        const auto limit = started + std::chrono::seconds(20);
        while (Clock::now() < limit) {
            if (findViewable(dpy, DefaultRootWindow(dpy), QFileInfo(program).fileName().toStdString())) {
                return std::chrono::duration<double>(Clock::now() - started).count();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    double quit() {
        const auto t0 = Clock::now();
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        process.waitForFinished(20000);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }
    long rssKiB() {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                return line.mid(6).trimmed().split(' ').first().toLong();
            }
        }
        return -1;
    }
};

Display* display() {
    static Display* dpy = XOpenDisplay(nullptr);
    return dpy;
}

// Launch to the tray icon of `program`, timed per launch; with `idleMemory`, the resident memory
// of the last launch once it sits idle at its icon.
void launchToTrayIcon(benchmark::State& state, const char* program, const char* name, bool idleMemory) {
    if (display() == nullptr) {
        state.SkipWithError("no X display: run inside scripts/gui-session.sh --tray");
        return;
    }
    long rss = 0;
    for (auto _ : state) {
        Run run(program);
        if (!run.start()) {
            state.SkipWithError((std::string(name) + " did not start").c_str());
            return;
        }
        const double seconds = run.waitForTray(display());
        if (seconds < 0) {
            state.SkipWithError("no tray icon: is a system tray running?");
            return;
        }
        state.SetIterationTime(seconds);
        state.PauseTiming();
        if (idleMemory) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            rss = run.rssKiB();
        }
        run.quit();
        state.ResumeTiming();
    }
    if (idleMemory) {
        state.counters["idle_rss_MiB"] = static_cast<double>(rss) / 1024.0;
    }
}

void BM_LaunchToTrayIcon(benchmark::State& state) {
    launchToTrayIcon(state, TV_APP_EXECUTABLE, "torvane-vyn", false);
}
BENCHMARK(BM_LaunchToTrayIcon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Quit(benchmark::State& state) {
    if (display() == nullptr) {
        state.SkipWithError("no X display: run inside scripts/gui-session.sh --tray");
        return;
    }
    long rss = 0;
    for (auto _ : state) {
        Run run;
        if (!run.start() || run.waitForTray(display()) < 0) {
            state.SkipWithError("torvane-vyn did not reach the tray");
            return;
        }
        // Idle: launched, tray shown, nothing connected.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        rss = run.rssKiB();
        state.SetIterationTime(run.quit());
        if (run.process.exitCode() != 0) {
            state.SkipWithError("torvane-vyn did not exit with status 0");
            return;
        }
    }
    state.counters["idle_rss_MiB"] = static_cast<double>(rss) / 1024.0;
}
BENCHMARK(BM_Quit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The yardstick: launch to the tray icon of the minimal tray program, and its idle memory.
void BM_MinimalTrayLaunch(benchmark::State& state) {
    launchToTrayIcon(state, TV_MINIMAL_TRAY_EXECUTABLE, "the minimal tray program", true);
}
BENCHMARK(BM_MinimalTrayLaunch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
