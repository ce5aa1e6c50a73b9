// The mode-change hot-key test that every key path asks on each key down and key up: each call
// timed on its own, p50 and p99, beside one read of a QSettings value over the same file in the
// same run, on one thread and on four threads at once (the event-tap thread asks beside the main
// thread). Target: p99 < 10 us.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/ShortCutKeys.h"
#include "foundation/ShortCutRecorderStore.h"

namespace {

constexpr int kSamples = 20000;
constexpr double kTargetP99Us = 10.0;

struct Fixture {
    QTemporaryDir dir;
    Settings settings{dir.filePath("bench.conf")};
    QSettings plain{dir.filePath("bench.conf"), QSettings::IniFormat};
    Fixture() {
        ShortCutRecorderStore::getDefaultShortCut(false, settings);
        plain.sync();
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture;
    return *f;
}

// Times `call` kSamples times on each of `threads` threads; answers every sample in microseconds.
std::vector<double> sample(int threads, const std::function<void(int)>& call) {
    std::vector<std::vector<double>> perThread(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            auto& out = perThread[t];
            out.reserve(kSamples);
            for (int i = 0; i < kSamples; ++i) {
                const auto start = std::chrono::steady_clock::now();
                call(i);
                const auto end = std::chrono::steady_clock::now();
                out.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    std::vector<double> all;
    for (auto& v : perThread) {
        all.insert(all.end(), v.begin(), v.end());
    }
    std::sort(all.begin(), all.end());
    return all;
}

void report(benchmark::State& state, const char* label, std::vector<double> us, bool target) {
    const double p50 = us[us.size() / 2];
    const double p99 = us[size_t(double(us.size() - 1) * 0.99)];
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    std::printf(
        "%s: p50 %.2f us, p99 %.2f us%s\n", label, p50, p99,
        target ? (p99 < kTargetP99Us ? " (target p99 < 10 us: met)" : " (target p99 < 10 us: MISSED)") : "");
}

void BM_IsRegisteredShortCut(benchmark::State& state) {
    Fixture& f = fixture();
    const int threads = int(state.range(0));
    int registered = 0;
    for (auto _ : state) {
        auto us = sample(threads, [&](int i) {
            // Alternate the hot key itself and another key, as typing does.
            const bool hit = ShortCutRecorderStore::isRegisteredShortCut(
                i % 2 ? 48 : 0, ShortCutKeys::kControlMask, f.settings);
            if (hit) {
                __atomic_add_fetch(&registered, 1, __ATOMIC_RELAXED);
            }
        });
        report(state,
               threads == 1 ? "isRegisteredShortCut, one thread" : "isRegisteredShortCut, four threads",
               std::move(us), true);
    }
    if (registered == 0) {
        state.SkipWithError("the stored hot key was never found");
    }
}

void BM_OneSettingsRead(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        int sink = 0;
        auto us = sample(1, [&](int) { sink += f.plain.value(QStringLiteral("ModeChangeKeyCode")).toInt(); });
        benchmark::DoNotOptimize(sink);
        report(state, "one QSettings value, one thread", std::move(us), false);
    }
}

BENCHMARK(BM_IsRegisteredShortCut)->Arg(1)->Arg(4)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OneSettingsRead)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
