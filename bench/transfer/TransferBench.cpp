// 100 MiB up and down through the keyboard/mouse file channel against the simulated phone on
// 127.0.0.1 (unprotected, as over a USB forward), beside a plain TCP copy of the same bytes on
// loopback in the same run; and FileUtil refusing a 100,000-file tree. Each figure is one run of
// the whole transfer (manual time), in MB/s.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "files/FileUtil.h"
#include "kms/KMSController.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/TestSupport.h"

namespace {

constexpr qint64 kBytes = 100LL * 1024 * 1024;

class UsbRecord : public MCConnectionRecord {
public:
    LoomWireConnectionType connectionType() const override { return LoomWireConnectionTypeUSB; }
    QVariant value(const QString&) const override { return QStringLiteral("127.0.0.1"); }
    void setValue(const QString&, const QVariant&) override {}
    ServiceInfo connectionInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo listeningInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int p, int) override { return {"127.0.0.1", p}; }
};

class Folder : public TLTransferServices {
public:
    void chooseDestinationDirectory(std::function<void(const QString&)> chosen) override {
        QTimer::singleShot(0, [chosen = std::move(chosen), f = folder] { chosen(f); });
    }
    QString folder;
};

class Services : public KMSControllerServices {
public:
    TLTransferServices* transferServices() override { return &folder; }
    Folder folder;
};

void writeBigFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i) {
        block[i] = char(i * 31 + (i >> 11));
    }
    for (qint64 left = kBytes; left > 0; left -= block.size()) {
        f.write(block);
    }
}

// The 100 MiB files live in memory where the machine offers it: the figures are about the
// channel, and a shared disk under other work would make them about the disk.
QString inMemoryFolderTemplate() {
    return QFileInfo(QStringLiteral("/dev/shm")).isDir()
               ? QStringLiteral("/dev/shm/tv-transfer-bench-XXXXXX")
               : QDir::tempPath() + QStringLiteral("/tv-transfer-bench-XXXXXX");
}

double mbPerSecond(qint64 bytes, qint64 ns) {
    return double(bytes) / (double(ns) / 1e9) / 1e6;
}

// The phone and a started controller.
struct Channel {
    Channel() {
        ensureTestApp();
        phonesim::kms::PhoneKmsOptions options;
        options.pointerSocket = false;
        options.heartbeatMs = 0;
        phone = std::make_unique<phonesim::kms::PhoneKms>(options);
        phone->listen();
        QObject::connect(phone.get(), &phonesim::kms::PhoneKms::recordLine, [this](const QByteArray& line) {
            if (line.startsWith("sent-files done")) {
                phoneDone = true;
            } else if (line == "connected file") {
                fileConnected = true;
            }
        });
        KMSControllerConfig config;
        config.communicator.mainPort = phone->mainPort();
        config.communicator.filePort = phone->filePort();
        config.communicator.hostOverride = QStringLiteral("127.0.0.1");
        config.screenManager.displays = [] {
            return QList<std::pair<QString, QRectF>>{{"A", {0, 0, 1920, 1080}}};
        };
        controller = MTOperator::create<KMSController>(std::make_shared<UsbRecord>(), &services, config);
        controller->start();
        // The phone sends only once the computer's file connection has reached it.
        tvtest::waitFor([&] { return controller->state() == MTOperator::Started && fileConnected; });
    }
    Services services;
    std::unique_ptr<phonesim::kms::PhoneKms> phone;
    std::shared_ptr<KMSController> controller;
    bool phoneDone = false;
    bool fileConnected = false;
};

void BM_KmsUpload100MiB(benchmark::State& state) {
    QTemporaryDir dir{inMemoryFolderTemplate()};
    writeBigFile(dir.path() + "/big.bin");
    Channel channel;
    for (auto _ : state) {
        const auto before = channel.phone->receivedFiles().size();
        QElapsedTimer t;
        t.start();
        channel.controller->startFileSend({dir.path() + "/big.bin"}, 2, -3, "KMS");
        if (!tvtest::waitFor([&] { return channel.phone->receivedFiles().size() > before; }, 600000)) {
            state.SkipWithError("the upload did not end");
            return;
        }
        const qint64 ns = t.nsecsElapsed();
        state.SetIterationTime(double(ns) / 1e9);
        state.counters["MB/s"] = mbPerSecond(kBytes, ns);
    }
}

void BM_KmsDownload100MiB(benchmark::State& state) {
    QTemporaryDir source{inMemoryFolderTemplate()};
    QTemporaryDir dest{inMemoryFolderTemplate()};
    writeBigFile(source.path() + "/big.bin");
    Channel channel;
    channel.services.folder.folder = dest.path();
    for (auto _ : state) {
        QFile::remove(dest.path() + "/big.bin");
        channel.phoneDone = false;
        QElapsedTimer t;
        t.start();
        const QString refused = channel.phone->command("send-files " + source.path().toUtf8());
        if (!refused.isEmpty()) {
            state.SkipWithError(qPrintable(refused));
            return;
        }
        if (!tvtest::waitFor([&] { return channel.phoneDone && !channel.controller->downloader(); },
                             600000)) {
            state.SkipWithError("the download did not end");
            return;
        }
        const qint64 ns = t.nsecsElapsed();
        state.SetIterationTime(double(ns) / 1e9);
        state.counters["MB/s"] = mbPerSecond(kBytes, ns);
    }
}

// The same bytes over one plain TCP connection on loopback, paced by the writer's buffer.
void BM_PlainTcpCopy100MiB(benchmark::State& state) {
    ensureTestApp();
    for (auto _ : state) {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QTcpSocket client;
        qint64 received = 0;
        QTcpSocket* peer = nullptr;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [&] { received += peer->readAll().size(); });
        });
        const QByteArray block(64 * 1024, 'x');
        qint64 sent = 0;
        auto pump = [&] {
            while (sent < kBytes && client.bytesToWrite() < (1 << 20)) {
                client.write(block);
                sent += block.size();
            }
        };
        QObject::connect(&client, &QTcpSocket::bytesWritten, pump);
        QElapsedTimer t;
        t.start();
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QObject::connect(&client, &QTcpSocket::connected, pump);
        tvtest::waitFor([&] { return received >= kBytes; }, 600000);
        const qint64 ns = t.nsecsElapsed();
        state.SetIterationTime(double(ns) / 1e9);
        state.counters["MB/s"] = mbPerSecond(kBytes, ns);
    }
}

void BM_FileUtilRefuses100000Files(benchmark::State& state) {
    QTemporaryDir dir;
    for (int i = 0; i < 100000; ++i) {
        QFile f(dir.path() + QStringLiteral("/f%1").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const bool refused = !FileUtil::listAllItemsFromURLs({dir.path()}).has_value();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.counters["refused"] = refused ? 1 : 0;
    }
}

}  // namespace

BENCHMARK(BM_PlainTcpCopy100MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KmsUpload100MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KmsDownload100MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileUtilRefuses100000Files)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
