// Plug cycles of a simulated phone against the real daemon: the time from the phone appearing on
// the bus to the main controller being started with its connection record (the app-start
// indication and the phone's answer included), and from its removal to the main controller
// being stopped — each beside the moment a plain CONN client of the daemon saw the daemon's own
// DEVICEADD / DEVICEREMOVE, so that what the application adds can be told from the daemon's
// hand-shake. Reported as median and p99 over the cycles, in milliseconds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// Before the harness, whose program paths it resolves.
#include "TvBenchProgram.h"

#include "DaemonHarness.h"
#include "connectivity/AppStartSender.h"
#include "connectivity/ConnectionInfo.h"
#include "connectivity/MTLConnectivityOperator.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Controller : MTLConnectivityOperatorDelegate {
    void connectivityOperatorDidAddDevice(MTLConnectivityOperator* op,
                                          const std::shared_ptr<USBDevice>&) override {
        const auto devices = op->devices();
        if (devices.size() != 1 || devices.front()->isRunConnect()) {
            return;
        }
        devices.front()->setIsRunConnect(true);
        op->openDevice(devices.front());
        record = ConnectionInfo::usbConnection(devices.front());
        started = Clock::now();
    }
    void connectivityOperatorDidRemoveDevice(MTLConnectivityOperator* op,
                                             const std::shared_ptr<USBDevice>& device) override {
        if (record) {
            op->closeDevice(device);
            record.reset();
            stopped = Clock::now();
        }
    }
    std::shared_ptr<ConnectionInfo> record;
    Clock::time_point started{}, stopped{};
};

// A plain CONN client of the daemon that notes when each DEVICEADD and DEVICEREMOVE arrives.
class DaemonWatcher {
public:
    explicit DaemonWatcher(conntest::DaemonRun& run) : client_(run.scanClient()) {
        thread_ = std::thread([this] {
            while (!stop_) {
                auto m = client_->receive(std::chrono::milliseconds(100));
                if (!m) {
                    continue;
                }
                const uint32_t id = conntest::u32(*m, 4);
                std::lock_guard g(lock_);
                if (id == 7 && conntest::u32(*m, 472) != 0) {
                    added_ = Clock::now();
                } else if (id == 8) {
                    removed_ = Clock::now();
                }
            }
        });
    }
    ~DaemonWatcher() {
        stop_ = true;
        thread_.join();
    }
    Clock::time_point added() {
        std::lock_guard g(lock_);
        return added_;
    }
    Clock::time_point removed() {
        std::lock_guard g(lock_);
        return removed_;
    }

private:
    std::unique_ptr<conntest::ConnClient> client_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    Clock::time_point added_{}, removed_{};
    std::thread thread_;
};

// Turns the event loop until `done` holds (checked every millisecond, so that the loop, not the
// wait, sets the resolution) or the bound passes.
bool turnUntil(const std::function<bool()>& done, int boundMs) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    check.start(1);
    if (!done()) {
        loop.exec();
    }
    return done();
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_PlugCycle(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "connectivity_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    (void)app;
    conntest::DaemonRun::Options o;
    o.startDaemon = false;
    conntest::DaemonRun run(o);
    run.phone("answer-app 0 phone-app-up");
    run.phone("remove 0");
    run.startDaemon();
    ::setenv("TV_CONN_PORT", std::to_string(run.port()).c_str(), 1);
    DaemonWatcher daemon(run);
    Controller controller;
    auto op = MTOperator::create<MTLConnectivityOperator>();
    op->setDelegate(&controller);
    op->start();
    if (!turnUntil([&] { return op->state() == MTOperator::Started; }, 20000)) {
        state.SkipWithError("the operator did not start");
        return;
    }
    std::vector<double> plug, unplug, plugBeyondDaemon, unplugBeyondDaemon;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        run.phonesim().send("add 0");
        if (!turnUntil([&] { return controller.started > t0; }, 30000)) {
            state.SkipWithError("no connection");
            break;
        }
        plug.push_back(ms(controller.started - t0));
        plugBeyondDaemon.push_back(ms(controller.started - daemon.added()));
        const auto t1 = Clock::now();
        run.phonesim().send("remove 0");
        if (!turnUntil([&] { return controller.stopped > t1 && daemon.removed() > t1; }, 30000)) {
            state.SkipWithError("no removal");
            break;
        }
        unplug.push_back(ms(controller.stopped - t1));
        unplugBeyondDaemon.push_back(ms(controller.stopped - daemon.removed()));
    }
    state.counters["plug_ms_median"] = percentile(plug, 0.5);
    state.counters["plug_ms_p99"] = percentile(plug, 0.99);
    state.counters["plug_beyond_daemon_ms_median"] = percentile(plugBeyondDaemon, 0.5);
    state.counters["plug_beyond_daemon_ms_p99"] = percentile(plugBeyondDaemon, 0.99);
    state.counters["unplug_ms_median"] = percentile(unplug, 0.5);
    state.counters["unplug_ms_p99"] = percentile(unplug, 0.99);
    state.counters["unplug_beyond_daemon_ms_median"] = percentile(unplugBeyondDaemon, 0.5);
    state.counters["unplug_beyond_daemon_ms_p99"] = percentile(unplugBeyondDaemon, 0.99);
    op.reset();
    AppStartSender::destroyInstance();
    ::unsetenv("TV_CONN_PORT");
}
BENCHMARK(BM_PlugCycle)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
