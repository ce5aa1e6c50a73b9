// 100 MiB over HTTP from the simulated phone's file server on Wi-Fi loopback (127.0.0.1): the
// screen-sharing download, against `curl` fetching the same address in the same run. The server
// runs on a thread of its own so that both clients meet it alike. Each figure is one whole
// transfer (manual time), in MB/s; "vs_curl" is the download's rate over curl's (target >= 0.8).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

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

// One download into `folder`; its time in ns, or -1 when it failed.
qint64 download(const QString& url, const QString& folder) {
    auto file = std::make_shared<PTLHttpFile>();
    file->setFileName(QStringLiteral("big.bin"));
    file->setFileSize(kBytes);
    file->setHttpUrl(url);
    PTLDownloadConnection phone;
    phone.peerAddress = QStringLiteral("127.0.0.1");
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

void BM_HttpDownload100MiBVsCurl(benchmark::State& state) {
    ensureTestApp();
    ServerThread server;
    for (auto _ : state) {
        QTemporaryDir dir;
        const qint64 curlNs = curl(server.url(), dir.path());
        const qint64 ownNs = download(server.url(), dir.path());
        if (curlNs < 0 || ownNs < 0) {
            state.SkipWithError("a transfer failed");
            return;
        }
        state.SetIterationTime(double(ownNs) / 1e9);
        state.counters["MB/s"] = mbPerSecond(kBytes, ownNs);
        state.counters["curl_MB/s"] = mbPerSecond(kBytes, curlNs);
        state.counters["vs_curl"] = double(curlNs) / double(ownNs);
    }
}

}  // namespace

BENCHMARK(BM_HttpDownload100MiBVsCurl)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
