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
//   - key presses, protected on Wi-Fi, one per millisecond, and in the same run the same records
//     written by a plain TCP socket: p50/p99 of both and the difference, and where the channel's
//     time goes (wrapping, the write call, kernel to the phone's read, decrypting). On 127.0.0.1
//     the write call itself delivers the bytes and wakes the phone's thread, which on two cores
//     often reads them before the call returns: that stage then comes out below zero;
//   - 1 MiB of clipboard text through the 512-byte segment stream: MB/s.
// Prints its figures; on a loaded machine the tails say more about the machine than the code.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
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
    struct Key {
        qint64 readNs;    // the whole record was read
        qint64 openedNs;  // and decrypted
    };
    std::vector<Key> keys;
    std::vector<qint64> plainKeys;  // the plain connection's packets, read whole
    qint64 clipboardEndNs = 0;
};

// A blocking TCP connection to 127.0.0.1:`port` with TCP_NODELAY, as the channel's main
// connection has; -1 when it cannot be made.
int connectPlainTcp(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The plain connection's reader on the phone's thread: every whole packet (the channel's 4-byte
// header and the length it gives) is stamped as it is read.
void readPlainPackets(QTcpSocket* socket, QByteArray& pending, Arrivals& arrivals) {
    pending += socket->readAll();
    const qint64 ns = nowNs();
    std::lock_guard lock(arrivals.mutex);
    while (pending.size() >= 4) {
        const int length = (int(uchar(pending[2])) << 8) | int(uchar(pending[3]));
        if (length < 4 || pending.size() < length) {
            break;
        }
        pending.remove(0, length);
        arrivals.plainKeys.push_back(ns);
    }
}

}  // namespace

int kmsbench::runWifiRoad() {
    constexpr int kMoves = 3000;
    constexpr int kKeys = 2000;
    constexpr qint32 kPlainBase = 100000;  // x of the plain socket's moves

    Arrivals arrivals;
    QThread phoneThread;
    phoneThread.start();
    pk::PhoneKms* phone = nullptr;
    QTcpServer* plainServer = nullptr;  // the plain key connection's end, on the phone's thread
    quint16 plainKeyPort = 0;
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
                        arrivals.keys.push_back({r.steadyNs, r.openedNs});
                    } else if (r.packet.type == pk::kClipboardEnd) {
                        arrivals.clipboardEndNs = r.steadyNs;
                    }
                },
                Qt::DirectConnection);
            plainServer = new QTcpServer;
            if (!plainServer->listen(QHostAddress::LocalHost, 0)) {
                std::fprintf(stderr, "plain reader: %s\n", qPrintable(plainServer->errorString()));
                std::exit(1);
            }
            plainKeyPort = plainServer->serverPort();
            QObject::connect(plainServer, &QTcpServer::newConnection, plainServer, [&] {
                while (QTcpSocket* socket = plainServer->nextPendingConnection()) {
                    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    auto pending = std::make_shared<QByteArray>();
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, pending, &arrivals] {
                        readPlainPackets(socket, *pending, arrivals);
                    });
                }
            });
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

    // Keys, protected on Wi-Fi, and in the same run the same records through a plain TCP
    // connection (TCP_NODELAY, as the channel's) to a plain reader on the phone's thread. The two
    // alternate every half millisecond, each at 1 kHz, so neither waits behind the other.
    KMSKeyboardMessage down, up;
    down.actionType = KMSKeyboardActionTypeDown;
    up.actionType = KMSKeyboardActionTypeUp;
    down.keyCode = up.keyCode = 0x1e;
    const auto downRecord = communicator->encryptMessage(down), upRecord = communicator->encryptMessage(up);
    const int plainFd = downRecord && upRecord ? connectPlainTcp(plainKeyPort) : -1;
    if (plainFd < 0) {
        std::fprintf(stderr, "keys: no record or no plain connection\n");
        return 1;
    }
    const QByteArray plainRecords[2] = {downRecord->data(), upRecord->data()};
    std::vector<qint64> keySent(kKeys), keyWrapped(kKeys), keyWritten(kKeys), plainKeySent(kKeys);
    paced(
        2 * kKeys,
        [&](int tick) {
            const std::size_t i = std::size_t(tick / 2);
            if (tick % 2 == 1) {
                const QByteArray& record = plainRecords[i % 2];
                plainKeySent[i] = nowNs();
                if (::send(plainFd, record.constData(), std::size_t(record.size()), MSG_NOSIGNAL) !=
                    record.size()) {
                    std::fprintf(stderr, "keys: the plain write failed\n");
                }
                return;
            }
            keySent[i] = nowNs();
            if (i % 2 == 0) {
                communicator->sendKeyboardDownWithScancode(0x1e);
            } else {
                communicator->sendKeyboardUpWithScancode(0x1e);
            }
            const KMSCommunicator::SendStamps& stamps = communicator->lastProtectedSendStamps();
            keyWrapped[i] = stamps.wrappedNs;
            keyWritten[i] = stamps.writtenNs;
        },
        std::chrono::microseconds(500));
    turnUntil([&] {
        std::lock_guard lock(arrivals.mutex);
        return arrivals.keys.size() >= std::size_t(kKeys) && arrivals.plainKeys.size() >= std::size_t(kKeys);
    });
    ::close(plainFd);
    std::vector<qint64> keyNs, plainKeyNs, wrapNs, writeNs, toReadNs, openNs;
    {
        std::lock_guard lock(arrivals.mutex);
        for (std::size_t i = 0; i < arrivals.keys.size() && i < keySent.size(); ++i) {
            keyNs.push_back(arrivals.keys[i].readNs - keySent[i]);
            wrapNs.push_back(keyWrapped[i] - keySent[i]);
            writeNs.push_back(keyWritten[i] - keyWrapped[i]);
            toReadNs.push_back(arrivals.keys[i].readNs - keyWritten[i]);
            openNs.push_back(arrivals.keys[i].openedNs - arrivals.keys[i].readNs);
        }
        for (std::size_t i = 0; i < arrivals.plainKeys.size() && i < plainKeySent.size(); ++i) {
            plainKeyNs.push_back(arrivals.plainKeys[i] - plainKeySent[i]);
        }
    }
    const Figures keys = figures(keyNs), plainKeys = figures(plainKeyNs);
    std::printf(
        "keys, encrypted on Wi-Fi, 1 kHz: p50 %.1f us p99 %.1f us (%zu of %d; target p99 under 2000 us)\n",
        keys.p50us, keys.p99us, keys.count, kKeys);
    std::printf(
        "keys, the same records through a plain TCP socket, same run: p50 %.1f us p99 %.1f us (%zu of %d)\n",
        plainKeys.p50us, plainKeys.p99us, plainKeys.count, kKeys);
    std::printf("keys: p99 added by the channel %.1f us (target under 1000 us)\n",
                keys.p99us - plainKeys.p99us);
    const Figures wrapStage = figures(wrapNs), writeStage = figures(writeNs), readStage = figures(toReadNs),
                  openStage = figures(openNs);
    std::printf(
        "keys, each stage p50/p99 us: send call to wrapped %.1f/%.1f, to write returned %.1f/%.1f, "
        "to the phone's read %.1f/%.1f, to decrypted %.1f/%.1f\n",
        wrapStage.p50us, wrapStage.p99us, writeStage.p50us, writeStage.p99us, readStage.p50us,
        readStage.p99us, openStage.p50us, openStage.p99us);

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
        &context,
        [&] {
            delete plainServer;
            delete phone;
        },
        Qt::BlockingQueuedConnection);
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
