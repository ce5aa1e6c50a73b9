// Input event to bytes at the phone: a pointer move handed to the UIBC and EventShare channels
// until its packet arrives at the phone's end (phonesim's recorder on 127.0.0.1), p50 and p99.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

#include "phonesim/input/InputRecorder.h"
#include "stream/input/EventShareCommunicator.h"
#include "stream/input/UIBCCommunicator.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

void app() {
    static int argc = 1;
    static char name[] = "tv_streamdecode_input_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    (void)instance;
}

template <class Channel, class Send, class Ready>
void measure(benchmark::State& state, const char* label, Send send, Ready ready) {
    app();
    phonesim::InputRecorder recorder;
    recorder.start();
    auto channel = MTOperator::create<Channel>(QStringLiteral("127.0.0.1"), recorder.port());
    channel->start();
    waitUntil([&] { return ready(*channel) && recorder.connected(); });
    std::vector<double> us;
    int i = 0;
    for (auto _ : state) {
        const size_t before = recorder.arrivals().size();
        const auto t0 = Clock::now();
        send(*channel, i++);
        waitUntil([&] { return recorder.arrivals().size() > before; });
        const auto at = recorder.arrivals()[before].at;
        const double d = std::chrono::duration<double, std::micro>(at - t0).count();
        state.SetIterationTime(d / 1e6);
        us.push_back(d);
    }
    channel->stop();
    recorder.stop();
    std::sort(us.begin(), us.end());
    const double p50 = us[us.size() / 2];
    const double p99 = us[size_t(double(us.size() - 1) * 0.99)];
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    std::printf("%s: input event to bytes at the phone p50 %.0f us, p99 %.0f us (target p99 < 1000 us)\n",
                label, p50, p99);
}

void BM_UibcMoveToPhone(benchmark::State& state) {
    measure<UIBCCommunicator>(
        state, "UIBC", [](UIBCCommunicator& c, int i) { c.sendMouseMoveToXY(i % 1000, i % 700); },
        [](UIBCCommunicator& c) { return c.state() == MTOperator::Started; });
}
BENCHMARK(BM_UibcMoveToPhone)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_EventShareMoveToPhone(benchmark::State& state) {
    measure<EventShareCommunicator>(
        state, "EventShare", [](EventShareCommunicator& c, int i) { c.sendMouseMoveInXY(i % 1000, i % 700); },
        [](EventShareCommunicator& c) { return c.isConnected(); });
}
BENCHMARK(BM_EventShareMoveToPhone)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
