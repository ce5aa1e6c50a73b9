// 100 MiB over HTTP from the simulated phone's file server, the screen-sharing download, against
// `curl` fetching the same address in the same run:
//   - on Wi-Fi loopback (127.0.0.1), the server on a thread of its own so that both clients meet
//     it alike;
//   - over USB, as the application runs it: the real daemon tl_conn_service2 and a whole simulated
//     phone (`phonesim phone`) on the simulated bus, the connectivity operator's connection record
//     asking the forward of the phone's file port 6007, both clients fetching through it. The
//     forward takes the phone's port number on 127.0.0.1: run it under scripts/own-loopback.sh
//     when another run may hold that port.
// Each figure is one whole transfer (manual time), in MB/s; "vs_curl" is the download's rate over
// curl's (target >= 0.8).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

// Before the harness, whose program paths it resolves.
#include "TvBenchProgram.h"

#include "DaemonHarness.h"
#include "UsbPhoneController.h"
#include "connectivity/AppStartSender.h"
#include "connectivity/ConnectionInfo.h"
#include "connectivity/MTLConnectivityOperator.h"
#include "phonesim/phone/PhoneFiles.h"
#include "support/TestSupport.h"
#include "transfer/PTLFileSetDownloader.h"

namespace {

using phonesim::phone::PhoneFileServer;

constexpr qint64 kBytes = 100LL * 1024 * 1024;

double mbPerSecond(qint64 bytes, qint64 ns) {
    return double(bytes) / (double(ns) / 1e9) / 1e6;
}

// The phone's file server on its own thread, offering one file of kBytes.
class ServerThread {
public:
    ServerThread() {
        thread_.start();
        context_.moveToThread(&thread_);
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                server_ = new PhoneFileServer();
                server_->setFiles({{QStringLiteral("big.bin"), kBytes, true}});
                server_->listen();
                port_ = server_->port();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        QMetaObject::invokeMethod(
            &context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/files/0").arg(port_); }

private:
    QThread thread_;
    QObject context_;
    PhoneFileServer* server_ = nullptr;
    quint16 port_ = 0;
};

class EndRecorder : public MTOperatorParent {
public:
    void childOperatorDidStopWithError(MTOperator*, const OptionalError& e) override {
        ended = true;
        error = e;
    }
    bool ended = false;
    OptionalError error;
};

PTLDownloadConnection onLoopback() {
    PTLDownloadConnection phone;
    phone.peerAddress = QStringLiteral("127.0.0.1");
    return phone;
}

// One download into `folder` from `phone`; its time in ns, or -1 when it failed.
qint64 download(const QString& url, const QString& folder, const PTLDownloadConnection& phone) {
    auto file = std::make_shared<PTLHttpFile>();
    file->setFileName(QStringLiteral("big.bin"));
    file->setFileSize(kBytes);
    file->setHttpUrl(url);
    EndRecorder parent;
    auto set = MTOperator::create<PTLFileSetDownloader>(TLFileList{file}, phone);
    set->setDestinationDirectory(folder);
    set->setParentOperator(&parent);
    QElapsedTimer t;
    t.start();
    set->start();
    tvtest::waitFor([&] { return parent.ended; }, 600000);
    const qint64 ns = t.nsecsElapsed();
    return !parent.error && QFileInfo(folder + QStringLiteral("/big.bin")).size() == kBytes ? ns : -1;
}

// `curl` fetching the same address into `folder`; its time in ns, or -1 when it failed.
qint64 curl(const QString& url, const QString& folder) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("curl"), {QStringLiteral("-sf"), QStringLiteral("-o"), folder + "/curl.bin", url});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        return -1;
    }
    const qint64 ns = t.nsecsElapsed();
    return QFileInfo(folder + QStringLiteral("/curl.bin")).size() == kBytes ? ns : -1;
}

// Each iteration fetches `url` with curl and with the download; which goes first alternates, so
// that a drift of the machine's load (or the first use of a forward) does not favour either. The
// figures are over all iterations.
void sideBySide(benchmark::State& state, const QString& url, const PTLDownloadConnection& phone) {
    qint64 ownTotal = 0;
    qint64 curlTotal = 0;
    int iteration = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        qint64 curlNs = -1;
        qint64 ownNs = -1;
        if (iteration++ % 2 == 0) {
            curlNs = curl(url, dir.path());
            ownNs = download(url, dir.path(), phone);
        } else {
            ownNs = download(url, dir.path(), phone);
            curlNs = curl(url, dir.path());
        }
        if (curlNs < 0 || ownNs < 0) {
            state.SkipWithError("a transfer failed");
            return;
        }
        state.SetIterationTime(double(ownNs) / 1e9);
        ownTotal += ownNs;
        curlTotal += curlNs;
    }
    const qint64 bytes = kBytes * iteration;
    state.counters["MB/s"] = mbPerSecond(bytes, ownTotal);
    state.counters["curl_MB/s"] = mbPerSecond(bytes, curlTotal);
    state.counters["vs_curl"] = double(curlTotal) / double(ownTotal);
}

void BM_HttpDownload100MiBVsCurl(benchmark::State& state) {
    ensureTestApp();
    ServerThread server;
    sideBySide(state, server.url(), onLoopback());
}

// ---- over USB -------------------------------------------------------------------------------

constexpr int kPhoneFilePort = 6007;

// The daemon and the whole simulated phone on the simulated bus, the phone serving one file of
// kBytes, and the forward of its file port; `url` stays empty when any of it did not come up.
class UsbRoad {
public:
    UsbRoad() {
        conntest::DaemonRun::Options options;
        options.wholePhone = true;
        run_ = std::make_unique<conntest::DaemonRun>(options);
        if (!run_->serving()) {
            std::fprintf(stderr, "USB road: the simulated phone or the daemon did not start\n");
            return;
        }
        ::setenv("TV_CONN_PORT", std::to_string(run_->port()).c_str(), 1);
        run_->phone("files serve big.bin:" + std::to_string(kBytes));
        connectivity_ = MTOperator::create<MTLConnectivityOperator>();
        connectivity_->setDelegate(&controller_);
        connectivity_->start();
        if (!tvtest::waitFor([&] { return controller_.record != nullptr; })) {
            std::fprintf(stderr, "USB road: no connection record for the phone\n");
            return;
        }
        // What the screen-sharing download asks of the record for a file the phone announced.
        const ServiceInfo files = controller_.record->connectionInfoForPort(kPhoneFilePort);
        if (files.port != kPhoneFilePort) {
            std::fprintf(stderr,
                         "USB road: the forward of %d did not open (held on this machine? run it under "
                         "scripts/own-loopback.sh)\n",
                         kPhoneFilePort);
            return;
        }
        url = QStringLiteral("http://%1:%2/files/0").arg(files.ipAddress).arg(files.port);
        // The download resolves the phone's address through the record, as the application's does.
        phone.overUsb = true;
        phone.peerAddress = QStringLiteral("127.0.0.1");
        std::weak_ptr<ConnectionInfo> record = controller_.record;
        phone.forwardForPort = [record](int port) {
            auto r = record.lock();
            return r ? r->connectionInfoForPort(port) : ServiceInfo{};
        };
        phone.forwardsWait = controller_.record->forwardsWaitForDaemon();
    }
    ~UsbRoad() {
        controller_.record.reset();
        connectivity_.reset();
        AppStartSender::destroyInstance();
        run_.reset();
        ::unsetenv("TV_CONN_PORT");
    }
    QString url;
    PTLDownloadConnection phone;

private:
    std::unique_ptr<conntest::DaemonRun> run_;
    UsbPhoneController controller_;
    std::shared_ptr<MTLConnectivityOperator> connectivity_;
};

void BM_HttpDownload100MiBOverUsbVsCurl(benchmark::State& state) {
    ensureTestApp();
    UsbRoad road;
    if (road.url.isEmpty()) {
        state.SkipWithError("the USB road did not come up");
        return;
    }
    sideBySide(state, road.url, road.phone);
}

}  // namespace

BENCHMARK(BM_HttpDownload100MiBOverUsbVsCurl)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpDownload100MiBVsCurl)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
