// Files over the keyboard/mouse channel at the speed of the link: 100 MiB up and 100 MiB down
// through the file connection, with the simulated phone as `phonesim kms` in a process of its own
// (as a real phone is), each beside a plain TCP copy of the same bytes in this process, run just
// before and just after it. One run prints both sides of each ratio:
//
//   kms_file_bench [upload] [download]      (both when none is named)
//
// The controller runs as the application composes it, on 127.0.0.1 (unprotected, as over a USB
// forward). Upload: from the send call to the phone's record of the whole file (its size; the
// phone is told not to hash what it receives, as the plain copy's receiver does not, since on two
// shared cores the hash would cost the channel as much as a third of them and a real phone's work
// is not on the computer's cores at all; the tests check the bytes). Download: from the phone's
// command to the end of the controller's downloader. The files live in memory where the machine
// offers it, so the figures are about the channel, not the disk.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "KMSChannelBenchSupport.h"
#include "TvBenchProgram.h"
#include "kms/KMSController.h"
#include "support/KmsFileBenchSupport.h"
#include "support/LoopbackRecord.h"

namespace {

using namespace kmsbench;
using namespace filebench;

constexpr int kBoundMs = 600000;

// Sleeps in the main thread's loop until `done` or the bound, as the application's loop does: a
// loop that spins would take one of the two cores the channel and the phone share.
bool waitUntil(const std::function<bool()>& done, int boundMs = kBoundMs) {
    QTimer tick;  // wakes the loop now and then, so that the bound is kept without news
    tick.start(10);
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The plain copy beside the channel's figures, in MB/s; 0 where it did not end.
double plainTcpCopy() {
    const qint64 ns = plainTcpCopyNs([](const std::function<bool()>& done) { return waitUntil(done); });
    return ns < 0 ? 0 : mbPerSecond(kBytes, ns);
}

// `phonesim kms` as a process: its records, line by line, and its commands.
class PhoneProcess {
public:
    bool start() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(TV_PHONESIM_BIN, {"kms", "--port", "0", "--file-port", "0", "--no-pointer",
                                         "--heartbeat-ms", "0", "--no-file-hash"});
        if (!waitForLine([](const QByteArray& l) { return l.startsWith("LISTENING "); }, 30000)) {
            return false;
        }
        const QList<QByteArray> words = lastMatch_.split(' ');
        mainPort = quint16(words.value(1).toUInt());
        filePort = quint16(words.value(2).toUInt());
        return mainPort != 0 && filePort != 0;
    }
    ~PhoneProcess() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    void command(const QByteArray& line) { process_.write(line + '\n'); }
    // Turns the loop until a record from now on matches; the match is kept in `lastMatch`.
    bool waitForLine(const std::function<bool(const QByteArray&)>& match, int boundMs = kBoundMs) {
        return waitUntil(
                   [&] {
                       while (process_.canReadLine()) {
                           const QByteArray line = process_.readLine().trimmed();
                           if (match(line)) {
                               lastMatch_ = line;
                               return true;
                           }
                       }
                       return process_.state() == QProcess::NotRunning;
                   },
                   boundMs) &&
               process_.state() != QProcess::NotRunning;
    }
    const QByteArray& lastMatch() const { return lastMatch_; }
    quint16 mainPort = 0;
    quint16 filePort = 0;

private:
    QProcess process_;
    QByteArray lastMatch_;
};

struct Channel {
    bool start() {
        if (!phone.start()) {
            std::fprintf(stderr, "phonesim kms did not start\n");
            return false;
        }
        controller = MTOperator::create<KMSController>(std::make_shared<LoopbackRecord>(), &services,
                                                       controllerConfig(phone.mainPort, phone.filePort));
        controller->start();
        // The phone sends only once the computer's file connection has reached it.
        return phone.waitForLine([](const QByteArray& l) { return l == "connected file"; }, 30000) &&
               waitUntil([&] { return controller->state() == MTOperator::Started; });
    }
    Services services;
    PhoneProcess phone;
    std::shared_ptr<KMSController> controller;
};

// The plain copy runs just before and just after the channel's transfer, with everything the
// transfer needs already in place (the file written, the phone connected and idle), and the
// ratio stands against their mean: on a shared machine the link's speed drifts, and one copy
// taken before alone would stand for a moment other than the transfer's.
void printRow(const char* what, double channel, double plainBefore, double plainAfter) {
    const double plain = plainBefore > 0 && plainAfter > 0 ? (plainBefore + plainAfter) / 2 : 0.0;
    std::printf(
        "%s, 100 MiB: channel %.1f MB/s, plain TCP copy in this process %.1f MB/s (before %.1f, after"
        " %.1f), ratio %.3f (target at least 0.5)\n",
        what, channel, plain, plainBefore, plainAfter, plain > 0 ? channel / plain : 0.0);
    std::fflush(stdout);
}

int runUpload(const QString& folder) {
    const QString path = folder + "/up.bin";
    if (!writeBigFile(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    Channel channel;
    if (!channel.start()) {
        return 1;
    }
    const double plainBefore = plainTcpCopy();
    QElapsedTimer t;
    t.start();
    channel.controller->startFileSend({path}, 2, -3, "KMS");
    const QByteArray expected = "file-received up.bin " + QByteArray::number(kBytes) + ' ';
    if (!channel.phone.waitForLine([&](const QByteArray& l) { return l.startsWith(expected); })) {
        std::fprintf(stderr, "the upload did not end\n");
        return 1;
    }
    const qint64 ns = t.nsecsElapsed();
    printRow("upload", mbPerSecond(kBytes, ns), plainBefore, plainTcpCopy());
    QFile::remove(path);
    return 0;
}

int runDownload(const QString& folder) {
    QDir(folder).mkdir("source");
    QDir(folder).mkdir("dest");
    const QString source = folder + "/source", dest = folder + "/dest";
    if (!writeBigFile(source + "/down.bin")) {
        std::fprintf(stderr, "cannot write the phone's file\n");
        return 1;
    }
    Channel channel;
    channel.services.folder.folder = dest;
    if (!channel.start()) {
        return 1;
    }
    const double plainBefore = plainTcpCopy();
    QElapsedTimer t;
    t.start();
    channel.phone.command("send-files " + source.toUtf8());
    if (!channel.phone.waitForLine([](const QByteArray& l) { return l.startsWith("sent-files done"); }) ||
        !waitUntil([&] { return !channel.controller->downloader(); }, kBoundMs)) {
        std::fprintf(stderr, "the download did not end\n");
        return 1;
    }
    const qint64 ns = t.nsecsElapsed();
    if (QFileInfo(dest + "/down.bin").size() != kBytes) {
        std::fprintf(stderr, "the downloaded file is short\n");
        return 1;
    }
    printRow("download", mbPerSecond(kBytes, ns), plainBefore, plainTcpCopy());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool upload = argc < 2, download = argc < 2;
    for (int i = 1; i < argc; ++i) {
        const QByteArray what(argv[i]);
        upload = upload || what == "upload";
        download = download || what == "download";
        if (what != "upload" && what != "download") {
            std::fprintf(stderr, "usage: %s [upload] [download]\n", argv[0]);
            return 2;
        }
    }
    QTemporaryDir folder{inMemoryFolderTemplate(QStringLiteral("tv-kms-file-bench"))};
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    int status = 0;
    if (upload) {
        status |= runUpload(folder.path());
    }
    if (download) {
        status |= runDownload(folder.path());
    }
    return status;
}
