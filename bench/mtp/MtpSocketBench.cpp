// The MTP driver's user client through the driver host's socket against phonesim's MTP
// responder: GetObject and SendObject of 100 MiB in pieces of one pool buffer, beside raw bulk
// transfers of the same bytes on the simulated bus in the same run (the target is at least 0.9
// of the raw figure), the phone's storing of such a file alone, and GetObjectInfo calls per
// second (10,000 a run).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MtpBusRig.h"
#include "drivers/client/MtpClient.h"
#include "drivers/host/DriverHost.h"
#include "drivers/mtp/PXMTPLog.h"
#include "phonesim/mtp/SimFileWriter.h"
#include "phonesim/mtp/SimMtpResponder.h"
#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimUsbBusServer.h"
#include "platform/usb/UsbBus.h"

namespace {

constexpr size_t kObjectBytes = 100u << 20;
constexpr uint32_t kPiece = 81920;
constexpr uint32_t kStorage = 0x00010001;

// Where the phone keeps its files: in memory where the machine offers it, so that what is measured
// is the way through the driver and the bus, not the phone's storage (the raw transfers beside it
// store nothing either).
QString phoneFolderTemplate() {
    return QFileInfo(QStringLiteral("/dev/shm")).isDir()
               ? QStringLiteral("/dev/shm/tv-mtp-bench-XXXXXX")
               : QDir::tempPath() + QStringLiteral("/tv-mtp-bench-XXXXXX");
}

// phonesim's MTP phone with one 100 MiB file, served by the driver host and its socket.
struct SocketRig {
    QTemporaryDir dir{phoneFolderTemplate()};
    phonesim::SimUsbBusServer server;
    std::shared_ptr<phonesim::SimMtpResponder> responder;
    std::shared_ptr<phonesim::SimUsbDevice> phone;
    drivers::DriverHost host{[](const std::string&) {}};
    mtpclient::UserClientConnection connection;
    std::unique_ptr<mtpclient::MtpClient> mtp;
    uint32_t handle = 0;

    bool start() {
        mtp::g_logLevel = mtp::kLogErro;
        const std::string folder = dir.filePath("files").toStdString();
        std::filesystem::create_directory(folder);
        {
            std::ofstream out(folder + "/object.bin", std::ios::binary);
            const std::vector<char> block(1 << 20, 0x5A);
            for (size_t i = 0; i < kObjectBytes / block.size(); ++i) {
                out.write(block.data(), std::streamsize(block.size()));
            }
        }
        if (!server.start(dir.filePath("bus.sock").toStdString())) {
            return false;
        }
        responder = std::make_shared<phonesim::SimMtpResponder>(folder);
        phone = std::make_shared<phonesim::SimUsbDevice>(phonesim::phoneUsbIdentity(0));
        phone->addFunction(responder);
        server.addDevice(phone);
        host.serveUserClients(dir.filePath("run").toStdString());
        if (!host.start(usb::UsbBus::createSimulated(server.socketPath()))) {
            return false;
        }
        std::string socket;
        for (int i = 0; i < 20000 && (socket = host.socketForDevice(phone->number())).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (socket.empty() || !connection.connect(socket)) {
            return false;
        }
        mtp = std::make_unique<mtpclient::MtpClient>(connection);
        std::vector<mtpclient::ObjectEntry> entries;
        if (mtp->open() || mtp->openSession() || mtp->list(kStorage, 0xFFFFFFFF, &entries)) {
            return false;
        }
        for (const auto& e : entries) {
            handle = e.name == "object.bin" ? e.handle : handle;
        }
        return handle != 0;
    }
    ~SocketRig() {
        connection.disconnect();
        host.stop();
        server.stop();
    }
};

void BM_SocketGetObject(benchmark::State& state) {
    SocketRig rig;
    if (!rig.start()) {
        state.SkipWithError("no phone");
        return;
    }
    for (auto _ : state) {
        size_t got = 0;
        if (rig.mtp->getObject(
                rig.handle, [&](const uint8_t*, size_t n) { return (got += n) > 0; }, kPiece) ||
            got != kObjectBytes) {
            state.SkipWithError("GetObject failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kObjectBytes));
}
BENCHMARK(BM_SocketGetObject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SocketSendObject(benchmark::State& state) {
    SocketRig rig;
    if (!rig.start()) {
        state.SkipWithError("no phone");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        size_t left = kObjectBytes;
        uint32_t handle = 0;
        const auto st = rig.mtp->sendObject(
            kStorage, 0xFFFFFFFF, "sent-" + std::to_string(n++), kObjectBytes,
            [&](uint8_t* p, size_t want) {
                const size_t take = std::min(want, left);
                std::memset(p, 0x6B, take);
                left -= take;
                return take;
            },
            &handle, kPiece);
        if (st) {
            state.SkipWithError("SendObject failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kObjectBytes));
}
BENCHMARK(BM_SocketSendObject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same 100 MiB as raw bulk transfers of one pool buffer, one at a time, on the bus alone.
void BM_RawBulk(benchmark::State& state) {
    const bool in = state.range(0) == 1;
    MtpBusRig rig;
    if (!rig.start() || !rig.openInterface()) {
        state.SkipWithError("no phone");
        return;
    }
    kit::UsbPipe* pipe = rig.intf->findNextPipe(usb::UsbTransferType::Bulk,
                                                in ? usb::UsbDirection::In : usb::UsbDirection::Out);
    for (auto _ : state) {
        if (in) {
            for (size_t sent = 0; sent < kObjectBytes; sent += 1 << 20) {
                rig.phone->send(phonesim::kMtpInEndpoint, std::vector<uint8_t>(1 << 20, 0x33));
            }
        }
        std::vector<uint8_t> buffer(kPiece, 0x44);
        for (size_t done = 0; done < kObjectBytes;) {
            uint32_t n = 0;
            if (pipe->transferSync(buffer, kPiece, 20000, &n) != kit::kIOReturnSuccess || n == 0) {
                state.SkipWithError("the bus stopped answering");
                return;
            }
            done += n;
            buffer.resize(kPiece);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kObjectBytes));
}
BENCHMARK(BM_RawBulk)
    ->ArgName("in")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// What the phone's storage alone takes of a SendObject: the same 100 MiB in pieces of one pool
// buffer through the phone's file writer into its folder, with no bus and no driver. The raw
// bulk OUT transfers above store nothing; SendObject cannot be faster than this.
void BM_PhoneStoresFile(benchmark::State& state) {
    QTemporaryDir dir{phoneFolderTemplate()};
    // Held, not copied, as the phone holds the bytes the bus read.
    const auto piece = std::make_shared<const std::vector<uint8_t>>(kPiece, 0x6B);
    int n = 0;
    for (auto _ : state) {
        phonesim::SimFileWriter writer(dir.filePath(QString("stored-%1").arg(n++)).toStdString());
        for (size_t done = 0; done < kObjectBytes; done += kPiece) {
            writer.write(
                std::span<const uint8_t>(piece->data(), std::min<size_t>(kPiece, kObjectBytes - done)),
                piece);
        }
        if (!writer.finish()) {
            state.SkipWithError("the file could not be written");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kObjectBytes));
}
BENCHMARK(BM_PhoneStoresFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GetObjectInfoCalls(benchmark::State& state) {
    SocketRig rig;
    if (!rig.start()) {
        state.SkipWithError("no phone");
        return;
    }
    constexpr int kCalls = 10000;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            if (rig.connection.phase(22, {rig.handle, 4}).status) {
                state.SkipWithError("GetObjectInfo failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}
BENCHMARK(BM_GetObjectInfoCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);  // QTemporaryDir wants an application name
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
