// Pointer notification to UIBC bytes at the phone's end (phonesim's recorder on 127.0.0.1):
// 10,000 moves at 1,000 Hz posted as "TLPTLMouseMoveNotification" through the session, and, in
// the same run, the same points sent straight into a UIBCCommunicator. Prints p50 and p99 of
// both, their p99 ratio (target ≤ 1.5) and what the session adds at p99 (target < 1 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "foundation/StreamConnectionInfo.h"
#include "mainchannel/MCServices.h"
#include "phonesim/input/InputRecorder.h"
#include "screenshare/PTLController.h"
#include "screenshare/PTLDisplayInfo.h"
#include "stream/StreamRecords.h"
#include "stream/input/UIBCCommunicator.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMoves = 10000;

void app() {
    static int argc = 1;
    static char name[] = "tv_screenshare_input_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    (void)instance;
}

struct Record : MCConnectionRecord, StreamConnectionInfo {
    LoomWireConnectionType connectionType() const override { return LoomWireConnectionTypeWifi; }
    QVariant value(const QString& f) const override { return f == "ptlType" ? QVariant(1) : QVariant(); }
    void setValue(const QString&, const QVariant&) override {}
    ServiceInfo connectionInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo listeningInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int port, int) override { return {"127.0.0.1", port}; }
    int widthRes() const override { return 1080; }
    int heightRes() const override { return 2220; }
};

class Immediate : public MTOperator {
protected:
    void exeStart() override { didStart(); }
};

QPointF ratioOf(int i) {
    // Inside the mirror (no edge release), a different point each time.
    return QPointF(0.05 + 0.9 * double(i % 997) / 997.0, 0.05 + 0.9 * double(i % 991) / 991.0);
}

// Sends kMoves moves at 1 kHz with `send` and answers the latency of each in microseconds.
template <class Send>
std::vector<double> run(phonesim::InputRecorder& recorder, Send send) {
    const qsizetype start = recorder.bytes().size();
    std::vector<Clock::time_point> sentAt;
    sentAt.reserve(kMoves);
    const auto t0 = Clock::now();
    for (int i = 0; i < kMoves; ++i) {
        const auto due = t0 + std::chrono::microseconds(1000 * i);
        while (Clock::now() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        sentAt.push_back(Clock::now());
        send(i);
    }
    QByteArray bytes;
    waitUntil([&] {
        bytes = recorder.bytes().mid(start);
        return phonesim::InputRecorder::uibcPackets(bytes).size() >= size_t(kMoves);
    });
    std::vector<double> us;
    qsizetype offset = start;
    const auto packets = phonesim::InputRecorder::uibcPackets(bytes);
    for (int i = 0; i < kMoves && i < int(packets.size()); ++i) {
        // The packet is there once its last byte arrived.
        const auto at = recorder.arrivalOf(offset + packets[i].size() - 1);
        us.push_back(std::chrono::duration<double, std::micro>(at - sentAt[i]).count());
        offset += packets[i].size();
    }
    return us;
}

std::pair<double, double> percentiles(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {0, 0};
    return {v[v.size() / 2], v[size_t(double(v.size() - 1) * 0.99)]};
}

void BM_PointerNotificationToUibcBytes(benchmark::State& state) {
    app();
    PTLDisplayInfo::sharedInstance().setResulationWidthHeight(1080, 2220);
    for (auto _ : state) {
        // Straight into the channel.
        phonesim::InputRecorder directEnd;
        directEnd.start();
        auto direct = MTOperator::create<UIBCCommunicator>(QStringLiteral("127.0.0.1"), directEnd.port());
        direct->start();
        waitUntil([&] { return direct->state() == MTOperator::Started && directEnd.connected(); });
        const auto size = QSizeF(1080, 2220);
        const auto directUs = run(directEnd, [&](int i) {
            const QPoint p = PTLController::scaledPoint(ratioOf(i).x(), ratioOf(i).y(), size);
            direct->sendMouseMoveToXY(p.x(), p.y());
        });
        direct->stop();

        // Through the session: notification, scaling, routing, the same channel class.
        phonesim::InputRecorder sessionEnd;
        sessionEnd.start();
        auto record = std::make_shared<Record>();
        auto idc = std::make_shared<PTLDeviceEventOperations>();
        PTLSessionEnvironment env;
        env.createDeviceEventChannel = [&](PTLController*) {
            return PTLDeviceEventChannel{MTOperator::create<Immediate>(), idc};
        };
        auto session = MTOperator::create<PTLController>(record, record, env);
        session->setStreamStartTimeout(3600);
        session->start();
        waitUntil([&] {
            return session->ptlStateController() &&
                   !session->ptlStateController()->screenShareStatus().isNull();
        });
        session->idcDidEnableScreenShareWithResultStatus(ScreenShareEnabledWfdRequestComplete,
                                                         ScreenShareEnabledStatusConnecting);
        auto uibc = std::make_shared<::UIBC_Status>();
        uibc->uibc_enable = 1;
        uibc->uibc_port = sessionEnd.port();
        NotificationCenter::defaultCenter().post("UIBC_Status", uibc);
        waitUntil([&] {
            return session->uibcCommunicator() &&
                   session->uibcCommunicator()->state() == MTOperator::Started && sessionEnd.connected();
        });
        const auto sessionUs = run(sessionEnd, [&](int i) {
            NotificationCenter::defaultCenter().post("TLPTLMouseMoveNotification", {},
                                                     QVariantMap{{"TLPTLMouseXRatioKey", ratioOf(i).x()},
                                                                 {"TLPTLMouseYRatioKey", ratioOf(i).y()}});
        });
        session->stop();

        const auto [d50, d99] = percentiles(directUs);
        const auto [s50, s99] = percentiles(sessionUs);
        state.counters["direct_p50_us"] = d50;
        state.counters["direct_p99_us"] = d99;
        state.counters["session_p50_us"] = s50;
        state.counters["session_p99_us"] = s99;
        state.counters["p99_ratio"] = d99 > 0 ? s99 / d99 : 0;
        std::printf(
            "%d moves at 1 kHz, notification to UIBC bytes at the phone:\n"
            "  direct UIBCCommunicator  p50 %.0f us  p99 %.0f us  (%zu packets)\n"
            "  through the session      p50 %.0f us  p99 %.0f us  (%zu packets)\n"
            "  p99 ratio %.2f (target <= 1.5), added at p99 %.0f us (target < 1000 us)\n",
            kMoves, d50, d99, directUs.size(), s50, s99, sessionUs.size(), d99 > 0 ? s99 / d99 : 0.0,
            s99 - d99);
    }
}
BENCHMARK(BM_PointerNotificationToUibcBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
