// Key latency of the device event channel: keys typed at 30 per second go
// through the keyboard queue (one connection per key, encrypted bodies) to the
// simulated phone; the time from enqueue to the phone's receipt is measured,
// and the keys the phone saw out of order are counted (must be zero). The same
// keys over one plain persistent TCP connection, in the same run, give the
// baseline; the ratio is printed.
//
//   idc_key_latency_bench [keys]     (default 300: ten seconds)
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "deviceevents/IDCCommunicator.h"
#include "mainchannel/CryptoppUtil.h"
#include "phonesim/idc/PhoneIdc.h"
#include "support/TestSupport.h"

namespace {

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Record : MCConnectionRecord {
    QMap<int, int> forwards;
    LoomWireConnectionType connectionType() const override { return LoomWireConnectionTypeWifi; }
    QVariant value(const QString& f) const override {
        return (f == QLatin1String("peerIpAddress") || f == QLatin1String("ourIpAddress"))
                   ? QVariant("127.0.0.1")
                   : QVariant();
    }
    void setValue(const QString&, const QVariant&) override {}
    ServiceInfo connectionInfoForPort(int port) override { return {"127.0.0.1", forwards.value(port, port)}; }
    ServiceInfo listeningInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int p, int) override { return {"127.0.0.1", p}; }
};

struct Main : IDCMainControllerServices {
    bool isAuthComplete() const override { return true; }
};

struct Figures {
    double p50Us = 0, p99Us = 0;
    int reorderings = 0;
    int received = 0;
};

Figures figures(std::vector<qint64> latencies, const std::vector<int>& order) {
    Figures f;
    f.received = int(latencies.size());
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        f.p50Us = latencies[latencies.size() / 2] / 1000.0;
        f.p99Us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)] / 1000.0;
    }
    for (std::size_t i = 1; i < order.size(); ++i) {
        f.reorderings += order[i] < order[i - 1] ? 1 : 0;
    }
    return f;
}

// Runs `tick(i)` every 33 ms for `count` keys, then waits until `done()` or 10 s more.
void paced(int count, const std::function<void(int)>& tick, const std::function<bool()>& done) {
    int i = 0;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        if (i < count) {
            tick(i++);
        }
    });
    pace.start(1000 / 30);
    (void)tvtest::waitFor([&] { return i >= count && done(); },
                          std::chrono::milliseconds(qint64(count) * 34 + 10000));
}

Figures runIdc(int count) {
    const QByteArray key(32, '\x11');
    CryptoppUtil crypto;
    crypto.setSessionKeyForTesting(key);
    phonesim::PhoneIdcOptions options;
    options.sessionKey = key;
    phonesim::PhoneIdc phone(options);
    phone.listen();
    auto record = std::make_shared<Record>();
    record->forwards.insert(7246, phone.port());
    Main main;
    IDCServices services;
    services.mainController = &main;
    IDCCommunicatorConfig config;
    config.listenPort = 0;
    auto channel = MTOperator::create<IDCCommunicator>(record, services, config, &crypto);
    channel->start();
    const auto started = [&] {
        return channel->state() == MTOperator::Started && channel->keyboardQueue() &&
               channel->keyboardQueue()->state() == MTOperator::Started;
    };
    if (!tvtest::waitFor([&] { return started() || channel->state() == MTOperator::Stopped; }) ||
        !started()) {
        std::fprintf(stderr, "the channel did not start\n");
        return {};
    }
    std::vector<qint64> sent(std::size_t(count), 0);
    const int base = 10000;  // scan codes that cannot be confused with anything else
    paced(
        count,
        [&](int i) {
            sent[std::size_t(i)] = nowNs();
            channel->sendKeyDown(base + i);
        },
        [&] { return int(phone.receivedWithSub("KEY_DOWN").size()) >= count; });
    std::vector<qint64> latencies;
    std::vector<int> order;
    for (const auto& r : phone.receivedWithSub("KEY_DOWN")) {
        const int i = r.parameter.toInt() - base;
        if (i >= 0 && i < count) {
            latencies.push_back(r.steadyNs - sent[std::size_t(i)]);
            order.push_back(i);
        }
    }
    channel->stop();
    return figures(latencies, order);
}

Figures runPersistentTcp(int count) {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    std::vector<qint64> sent(std::size_t(count), 0);
    std::vector<qint64> latencies;
    std::vector<int> order;
    QByteArray buffer;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&, peer] {
            buffer += peer->readAll();
            while (buffer.size() >= 2) {
                const int length = qFromBigEndian<quint16>(buffer.constData());
                if (buffer.size() < 2 + length) {
                    break;
                }
                const QByteArray text = buffer.mid(2, length);
                buffer.remove(0, 2 + length);
                const int i = text.mid(text.lastIndexOf(' ') + 1).toInt();
                latencies.push_back(nowNs() - sent[std::size_t(i)]);
                order.push_back(i);
            }
        });
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    client.waitForConnected(3000);
    client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    paced(
        count,
        [&](int i) {
            sent[std::size_t(i)] = nowNs();
            const QByteArray text = "05 0 PC_KEY KEY_DOWN EVENT " + QByteArray::number(i);
            QByteArray packet(2, '\0');
            qToBigEndian<quint16>(quint16(text.size()), packet.data());
            client.write(packet + text);
        },
        [&] { return int(latencies.size()) >= count; });
    return figures(latencies, order);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    ::setenv("XDG_DATA_HOME", "/tmp/idc_bench_log", 0);
    QCoreApplication app(argc, argv);
    const Figures idc = runIdc(count);
    const Figures tcp = runPersistentTcp(count);
    std::printf("keys: %d at 30/s\n", count);
    std::printf(
        "IDC (one connection per key, encrypted): received %d, p50 %.1f us, p99 %.1f us, reorderings %d\n",
        idc.received, idc.p50Us, idc.p99Us, idc.reorderings);
    std::printf(
        "persistent TCP (plain):                 received %d, p50 %.1f us, p99 %.1f us, reorderings %d\n",
        tcp.received, tcp.p50Us, tcp.p99Us, tcp.reorderings);
    if (tcp.p50Us > 0 && tcp.p99Us > 0) {
        std::printf("ratio IDC / persistent: p50 %.2fx, p99 %.2fx\n", idc.p50Us / tcp.p50Us,
                    idc.p99Us / tcp.p99Us);
    }
    return idc.received == count && idc.reorderings == 0 ? 0 : 1;
}
