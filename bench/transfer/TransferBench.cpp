// 100 MiB up and down through the keyboard/mouse file channel against the simulated phone on
// 127.0.0.1 (unprotected, as over a USB forward), beside a plain TCP copy of the same bytes on
// loopback in the same run; and FileUtil refusing a 100,000-file tree. Each figure is one run of
// the whole transfer (manual time), in MB/s.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "files/FileUtil.h"
#include "kms/KMSController.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/KmsFileBenchSupport.h"
#include "support/LoopbackRecord.h"
#include "support/TestSupport.h"

namespace {

using namespace filebench;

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
        controller =
            MTOperator::create<KMSController>(std::make_shared<LoopbackRecord>(), &services,
                                              controllerConfig(phone->mainPort(), phone->filePort()));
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
    QTemporaryDir dir{inMemoryFolderTemplate(QStringLiteral("tv-transfer-bench"))};
    if (!writeBigFile(dir.path() + "/big.bin")) {
        state.SkipWithError("cannot write the file");
        return;
    }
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
    QTemporaryDir source{inMemoryFolderTemplate(QStringLiteral("tv-transfer-bench"))};
    QTemporaryDir dest{inMemoryFolderTemplate(QStringLiteral("tv-transfer-bench"))};
    if (!writeBigFile(source.path() + "/big.bin")) {
        state.SkipWithError("cannot write the phone's file");
        return;
    }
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
        const qint64 ns =
            plainTcpCopyNs([](const std::function<bool()>& done) { return tvtest::waitFor(done, 600000); });
        if (ns < 0) {
            state.SkipWithError("the copy did not end");
            return;
        }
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
