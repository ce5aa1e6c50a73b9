// Pointer latency of keyboard and mouse sharing, over a USB forward (plain TCP on 127.0.0.1) and
// on Wi-Fi (the phone's pointer datagrams on 127.0.0.1 UDP, the main connection after its key
// exchange): a relative move injected with XTest while the pointer is on the phone, to its arrival
// as a mouse message at the simulated phone. In the same run, a minimal forwarder written here (an
// XInput 2 raw motion read on a thread of its own and sent at once, one `send` of the same bytes
// on the same kind of socket) gives each road's baseline. One move at a time, paced at 1 kHz: each
// move's arrival is awaited before the next slot. Prints p50/p99 of both, the p99 ratio and the
// p99 added (targets: ratio <= 1.5, added < 2 ms) for each road. Needs an X server with XTest and
// XInput 2 (run it under scripts/gui-session.sh).
//
//   kms_pointer_latency_bench [moves] [usb] [wifi]     (2000 moves, both roads when none is named)
#include <QCoreApplication>
#include <QGuiApplication>
#include <QNetworkDatagram>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "KMSPointerXInject.h"
#include "kms/KMSController.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/LoopbackRecord.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Figures {
    double p50Us = 0, p99Us = 0;
    int measured = 0;
};

Figures figuresOf(std::vector<qint64> ns) {
    Figures f;
    f.measured = int(ns.size());
    if (ns.empty()) {
        return f;
    }
    std::sort(ns.begin(), ns.end());
    f.p50Us = ns[ns.size() / 2] / 1000.0;
    f.p99Us = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    return f;
}

// Injects `moves` moves one at a time at 1 kHz; `arrivals` counts what reached the receiver.
std::vector<qint64> measure(XTestInjector& x, int moves, const int& arrivals, const qint64& lastArrivalNs) {
    std::vector<qint64> latencies;
    auto slot = std::chrono::steady_clock::now();
    for (int i = 0; i < moves; ++i) {
        slot += 1ms;
        std::this_thread::sleep_until(slot);
        const int before = arrivals;
        const qint64 sent = nowNs();
        x.moveBy(i % 2 ? -1 : 1, 0);
        if (!tvtest::waitFor([&] { return arrivals > before; }, 2000ms)) {
            std::fprintf(stderr, "move %d never arrived\n", i);
            continue;
        }
        latencies.push_back(lastArrivalNs - sent);
        slot = std::max(slot, std::chrono::steady_clock::now());
    }
    return latencies;
}

// A move as the phone's pointer message (the bytes the forwarder sends).
const uint8_t kPacket[14] = {3, 0x14, 0, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The baseline: raw motion straight into a socket of the road's kind, read on this thread.
bool measureBaseline(XTestInjector& x, int moves, bool wifi, QRect screen, Figures* figures) {
    int arrivals = 0;
    qint64 lastNs = 0;
    std::unique_ptr<QAbstractSocket> out;
    QTcpServer tcpSink;
    QUdpSocket udpSink;
    QTcpSocket* in = nullptr;
    if (wifi) {
        udpSink.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&udpSink, &QUdpSocket::readyRead, [&] {
            const qint64 t = nowNs();
            while (udpSink.hasPendingDatagrams()) {
                udpSink.receiveDatagram();
                ++arrivals;
            }
            lastNs = t;
        });
        auto udp = std::make_unique<QUdpSocket>();
        udp->connectToHost(QHostAddress::LocalHost, udpSink.localPort());
        out = std::move(udp);
    } else {
        tcpSink.listen(QHostAddress::LocalHost, 0);
        auto tcp = std::make_unique<QTcpSocket>();
        tcp->connectToHost(QHostAddress::LocalHost, tcpSink.serverPort());
        tcp->waitForConnected(5000);
        tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        tvtest::waitFor([&] { return (in = in ? in : tcpSink.nextPendingConnection()) != nullptr; }, 5000ms);
        if (!in) {
            return false;
        }
        QObject::connect(in, &QTcpSocket::readyRead, [&] {
            const qint64 t = nowNs();
            arrivals += int(in->readAll().size() / sizeof kPacket);
            lastNs = t;
        });
        out = std::move(tcp);
    }
    MinimalForwarder forwarder(int(out->socketDescriptor()), kPacket, sizeof kPacket);
    if (!forwarder.start()) {
        std::fprintf(stderr, "no XInput 2\n");
        return false;
    }
    x.moveTo(screen.center().x(), screen.center().y());
    *figures = figuresOf(measure(x, moves, arrivals, lastNs));
    forwarder.stop();
    return true;
}

// The system: engine, controller and channel to the simulated phone in this process.
bool measureSystem(XTestInjector& x, int moves, bool wifi, QRect screen, Figures* figures) {
    phonesim::kms::PhoneKmsOptions options;
    options.pointerSocket = wifi;  // on Wi-Fi the moves go as datagrams
    options.heartbeatMs = 0;
    phonesim::kms::PhoneKms phone(options);
    if (!phone.listen()) {
        std::fprintf(stderr, "phone: %s\n", qPrintable(phone.listenError()));
        return false;
    }
    int arrivals = 0;
    qint64 lastNs = 0;
    QObject::connect(&phone, &phonesim::kms::PhoneKms::messageReceived,
                     [&](const phonesim::kms::PhoneKmsReceived& m) {
                         if (m.packet.type == phonesim::kms::kMouse) {
                             ++arrivals;
                             lastNs = m.steadyNs;
                         }
                     });
    KMSControllerConfig config;
    config.communicator.mainPort = phone.mainPort();
    config.communicator.filePort = phone.filePort();
    if (wifi) {
        config.communicator.udpPort = phone.pointerPort();
    }
    config.communicator.hostOverride = QStringLiteral("127.0.0.1");
    auto controller = MTOperator::create<KMSController>(
        std::make_shared<LoopbackRecord>(wifi ? LoomWireConnectionTypeWifi : LoomWireConnectionTypeUSB),
        nullptr, config);
    controller->start();
    if (!tvtest::waitFor([&] { return controller->state() == MTOperator::Started; }, 20000ms) ||
        !tvtest::waitFor([&] { return controller->screenManager()->virtualScreenSize().width() > 0; },
                         20000ms)) {
        std::fprintf(stderr, "the channel did not come up\n");
        return false;
    }
    controller->enableScreenManager(true);
    tvtest::waitFor([&] { return controller->screenManager()->state() == MTOperator::Started; }, 20000ms);
    x.moveTo(screen.right() - 5, screen.center().y());
    x.moveBy(40, 0);
    if (!tvtest::waitFor([&] { return controller->screenManager()->isInVirtualScreen() && arrivals > 0; },
                         20000ms)) {
        std::fprintf(stderr, "the pointer did not reach the phone\n");
        return false;
    }
    // Start away from the phone's edges so that every move is one message.
    x.moveBy(100, 0);
    tvtest::waitFor([&] { return arrivals > 1; }, 2000ms);
    *figures = figuresOf(measure(x, moves, arrivals, lastNs));
    controller->stop();
    tvtest::waitFor([&] { return controller->state() == MTOperator::Stopped; }, 20000ms);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int moves = 2000;
    bool usb = false, wifi = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "usb") {
            usb = true;
        } else if (a == "wifi") {
            wifi = true;
        } else if (a.toInt() > 0) {
            moves = std::max(10, a.toInt());
        } else {
            std::fprintf(stderr, "usage: %s [moves] [usb] [wifi]\n", argv[0]);
            return 2;
        }
    }
    if (!usb && !wifi) {
        usb = wifi = true;
    }
    XTestInjector x;
    if (!x.ok() || !QGuiApplication::primaryScreen()) {
        std::fprintf(stderr, "no X display: run under scripts/gui-session.sh\n");
        return 2;
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    int status = 0;
    for (const bool onWifi : {false, true}) {
        if (!(onWifi ? wifi : usb)) {
            continue;
        }
        Figures base, kms;
        if (!measureBaseline(x, moves, onWifi, screen, &base) ||
            !measureSystem(x, moves, onWifi, screen, &kms)) {
            status = 1;
            continue;
        }
        std::printf("pointer move, XTest injection to arrival, %d moves at 1 kHz (%s)\n", moves,
                    onWifi ? "Wi-Fi: pointer datagrams, UDP on 127.0.0.1" : "USB forward, TCP on 127.0.0.1");
        std::printf("  minimal forwarder: p50 %.1f us  p99 %.1f us  (%d measured)\n", base.p50Us, base.p99Us,
                    base.measured);
        std::printf("  keyboard/mouse:    p50 %.1f us  p99 %.1f us  (%d measured)\n", kms.p50Us, kms.p99Us,
                    kms.measured);
        const double ratio = base.p99Us > 0 ? kms.p99Us / base.p99Us : 0;
        const double addedMs = (kms.p99Us - base.p99Us) / 1000.0;
        std::printf("  p99 ratio %.2f (target <= 1.5), p99 added %.3f ms (target < 2 ms): %s\n", ratio,
                    addedMs, ratio <= 1.5 && addedMs < 2.0 ? "met" : "NOT met");
    }
    return status;
}
