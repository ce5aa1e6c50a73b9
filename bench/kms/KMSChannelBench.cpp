// The keyboard/mouse channel against the simulated phone, on two roads; every figure is from the
// send call on the main thread to the moment the phone had the whole message (its steady-clock
// stamp).
//
//   kms_channel_bench [wifi] [usb]      (both when none is named)
//
// The USB road (KMSChannelBenchUsb.cpp) runs through the real daemon and needs the phone's port
// numbers free on 127.0.0.1: run it as `scripts/own-loopback.sh kms_channel_bench usb`.
//
// The Wi-Fi road: the phone runs on a thread of its own in this process (127.0.0.1, ports 0).
//   - pointer moves at 1 kHz through the communicator (UDP datagrams), and in the same run the
//     same bytes written by a plain UDP socket: p50/p99 of both and the difference;
//   - key presses, protected on Wi-Fi, one per millisecond: p50/p99;
//   - 1 MiB of clipboard text through the 512-byte segment stream: MB/s.
// Prints its figures; on a loaded machine the tails say more about the machine than the code.
#include <QCoreApplication>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "KMSChannelBenchSupport.h"
#include "kms/KMSCommunicator.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/LoopbackRecord.h"

namespace {

namespace pk = phonesim::kms;
using namespace kmsbench;

// What the phone received, stamped on its own thread.
struct Arrivals {
    std::mutex mutex;
    std::vector<std::pair<qint32, qint64>> moves;  // x, ns
    std::vector<qint64> keys;
    qint64 clipboardEndNs = 0;
};

}  // namespace

int kmsbench::runWifiRoad() {
    constexpr int kMoves = 3000;
    constexpr int kKeys = 2000;
    constexpr qint32 kPlainBase = 100000;  // x of the plain socket's moves

    Arrivals arrivals;
    QThread phoneThread;
    phoneThread.start();
    pk::PhoneKms* phone = nullptr;
    QObject context;
    context.moveToThread(&phoneThread);
    QMetaObject::invokeMethod(
        &context,
        [&] {
            pk::PhoneKmsOptions options;
            phone = new pk::PhoneKms(options);
            if (!phone->listen()) {
                std::fprintf(stderr, "phone: %s\n", qPrintable(phone->listenError()));
                std::exit(1);
            }
            QObject::connect(
                phone, &pk::PhoneKms::messageReceived, phone,
                [&](const pk::PhoneKmsReceived& r) {
                    std::lock_guard lock(arrivals.mutex);
                    if (r.packet.type == pk::kMouse) {
                        if (auto m = pk::parseMouse(r.packet.payload)) {
                            arrivals.moves.emplace_back(m->x, r.steadyNs);
                        }
                    } else if (r.packet.type == pk::kKeyboard) {
                        arrivals.keys.push_back(r.steadyNs);
                    } else if (r.packet.type == pk::kClipboardEnd) {
                        arrivals.clipboardEndNs = r.steadyNs;
                    }
                },
                Qt::DirectConnection);
        },
        Qt::BlockingQueuedConnection);

    KMSCommunicatorConfig config;
    config.mainPort = phone->mainPort();
    config.filePort = phone->filePort();
    config.udpPort = phone->pointerPort();
    auto communicator = MTOperator::create<KMSCommunicator>(
        std::make_shared<LoopbackRecord>(LoomWireConnectionTypeWifi), KMSServices{}, config);
    communicator->start();
    if (!turnUntil([&] { return communicator->state() == MTOperator::Started; })) {
        std::fprintf(stderr, "the channel did not start\n");
        return 1;
    }

    // Pointer moves: the channel's and a plain socket's, interleaved in one run.
    QUdpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, phone->pointerPort());
    std::vector<qint64> channelSent(kMoves), plainSent(kMoves);
    paced(kMoves, [&](int i) {
        channelSent[std::size_t(i)] = nowNs();
        communicator->sendMouseMoveToXY(quint32(i), 1);
        KMSMouseMessage move;
        move.eventType = KMSMouseEventTypeMove;
        move.xPos = kPlainBase + i;
        move.yPos = 1;
        plainSent[std::size_t(i)] = nowNs();
        plain.write(move.data());
    });
    turnUntil(
        [&] {
            std::lock_guard lock(arrivals.mutex);
            return arrivals.moves.size() >= std::size_t(2 * kMoves);
        },
        5000);
    std::vector<qint64> channelNs, plainNs;
    {
        std::lock_guard lock(arrivals.mutex);
        for (const auto& [x, ns] : arrivals.moves) {
            if (x >= kPlainBase && x < kPlainBase + kMoves) {
                plainNs.push_back(ns - plainSent[std::size_t(x - kPlainBase)]);
            } else if (x >= 0 && x < kMoves) {
                channelNs.push_back(ns - channelSent[std::size_t(x)]);
            }
        }
    }
    const Figures ch = figures(channelNs), pl = figures(plainNs);
    std::printf("pointer moves, Wi-Fi (UDP), 1 kHz: channel p50 %.1f us p99 %.1f us (%zu of %d arrived)\n",
                ch.p50us, ch.p99us, ch.count, kMoves);
    std::printf("pointer moves, plain UDP socket, same run: p50 %.1f us p99 %.1f us (%zu of %d arrived)\n",
                pl.p50us, pl.p99us, pl.count, kMoves);
    std::printf("pointer moves: p99 added by the channel %.1f us (target under 1000 us)\n",
                ch.p99us - pl.p99us);

    // Keys, protected on Wi-Fi.
    std::vector<qint64> keySent(kKeys);
    paced(kKeys, [&](int i) {
        keySent[std::size_t(i)] = nowNs();
        if (i % 2 == 0) {
            communicator->sendKeyboardDownWithScancode(0x1e);
        } else {
            communicator->sendKeyboardUpWithScancode(0x1e);
        }
    });
    turnUntil([&] {
        std::lock_guard lock(arrivals.mutex);
        return arrivals.keys.size() >= std::size_t(kKeys);
    });
    std::vector<qint64> keyNs;
    {
        std::lock_guard lock(arrivals.mutex);
        for (std::size_t i = 0; i < arrivals.keys.size() && i < keySent.size(); ++i) {
            keyNs.push_back(arrivals.keys[i] - keySent[i]);
        }
    }
    const Figures keys = figures(keyNs);
    std::printf(
        "keys, encrypted on Wi-Fi, 1 kHz: p50 %.1f us p99 %.1f us (%zu of %d; target p99 under 2000 us)\n",
        keys.p50us, keys.p99us, keys.count, kKeys);

    // 1 MiB of clipboard text.
    const QString text(1 << 20, QLatin1Char('k'));
    const qint64 clipStart = nowNs();
    communicator->sendClipboardWithText(text);
    const bool arrived = turnUntil(
        [&] {
            std::lock_guard lock(arrivals.mutex);
            return arrivals.clipboardEndNs != 0;
        },
        120000);
    if (arrived) {
        const double seconds = double(arrivals.clipboardEndNs - clipStart) / 1e9;
        std::printf("clipboard, 1 MiB through the segment stream (encrypted on Wi-Fi): %.3f s, %.2f MB/s\n",
                    seconds, double(1 << 20) / 1e6 / seconds);
    } else {
        std::printf("clipboard, 1 MiB: did not arrive within the bound\n");
    }

    communicator->stop();
    communicator.reset();
    QMetaObject::invokeMethod(
        &context, [&] { delete phone; }, Qt::BlockingQueuedConnection);
    phoneThread.quit();
    phoneThread.wait();
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool wifi = argc < 2, usb = argc < 2;
    for (int i = 1; i < argc; ++i) {
        const QByteArray road(argv[i]);
        wifi = wifi || road == "wifi";
        usb = usb || road == "usb";
        if (road != "wifi" && road != "usb") {
            std::fprintf(stderr, "usage: %s [wifi] [usb]\n", argv[0]);
            return 2;
        }
    }
    int status = 0;
    if (wifi) {
        status |= kmsbench::runWifiRoad();
    }
    if (usb) {
        status |= kmsbench::runUsbRoad();
    }
    return status;
}
