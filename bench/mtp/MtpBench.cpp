// Bulk-IN throughput: the MTP driver's asynchronous IN chain into its receive ring, against raw
// bulk reads of the same bytes on the simulated bus with 1, 2 and 4 transfers in flight, in the
// same run; and the ring's copy alone. Compare DriverRingIn with RawBulkIn/1 (the chain keeps
// one read outstanding): the target is at least 0.9 of it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "MtpBusRig.h"
#include "drivers/kit/UsbInterfaceService.h"
#include "drivers/kit/WorkLoop.h"
#include "drivers/mtp/PXMTP.h"
#include "drivers/mtp/PXMTPLog.h"
#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimUsbBusServer.h"
#include "platform/usb/UsbBus.h"

namespace {

constexpr size_t kBytesPerIteration = 8 << 20;

void BM_RingCopy(benchmark::State& state) {
    mtp::_CirQueue q;
    mtp::AllocateRingBuffer(q);
    std::vector<uint8_t> in(mtp::kPoolBufferSize, 0x5A);
    std::vector<uint8_t> out(mtp::kPoolBufferSize);
    for (auto _ : state) {
        for (size_t done = 0; done < kBytesPerIteration; done += in.size()) {
            mtp::AddToQueue(q, in.data(), in.size());
            mtp::RemoveFromQueue(q, out.data(), out.size());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytesPerIteration));
}
BENCHMARK(BM_RingCopy)->Unit(benchmark::kMillisecond);

void BM_RawBulkIn(benchmark::State& state) {
    const int inFlight = int(state.range(0));
    MtpBusRig rig;
    if (!rig.start() || !rig.openInterface()) {
        state.SkipWithError("no phone");
        return;
    }
    kit::UsbPipe* in = rig.intf->findNextPipe(usb::UsbTransferType::Bulk, usb::UsbDirection::In);
    std::mutex m;
    std::condition_variable cv;
    // One pass: the phone queues the bytes, the host reads them with `inFlight` reads out.
    auto pass = [&]() -> bool {
        rig.phone->send(phonesim::kMtpInEndpoint, std::vector<uint8_t>(kBytesPerIteration, 0x33));
        size_t received = 0;
        size_t submitted = 0;
        int outstanding = 0;
        std::function<void()> submit;
        submit = [&] {
            submitted += mtp::kPoolBufferSize;
            ++outstanding;
            in->transferAsync(
                std::vector<uint8_t>(mtp::kPoolBufferSize),
                [&](kit::IOReturn, uint32_t remaining, std::vector<uint8_t>&&) {
                    std::lock_guard held(m);
                    received += mtp::kPoolBufferSize - remaining;
                    --outstanding;
                    if (submitted < kBytesPerIteration) {
                        submit();
                    }
                    cv.notify_all();
                },
                nullptr);
        };
        {
            std::lock_guard held(m);
            for (int i = 0; i < inFlight && submitted < kBytesPerIteration; ++i) {
                submit();
            }
        }
        std::unique_lock held(m);
        if (!cv.wait_for(held, std::chrono::seconds(30),
                         [&] { return received >= kBytesPerIteration && outstanding == 0; })) {
            return false;
        }
        return true;
    };
    // The first pass of a run pays for the bus's buffers growing: it is not timed.
    if (!pass()) {
        state.SkipWithError("the bus stopped answering");
        return;
    }
    for (auto _ : state) {
        if (!pass()) {
            state.SkipWithError("the bus stopped answering");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytesPerIteration));
    rig.intf->close(rig.intf.get());
}
BENCHMARK(BM_RawBulkIn)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DriverRingIn(benchmark::State& state) {
    mtp::g_logLevel = mtp::kLogErro;
    MtpBusRig rig;
    if (!rig.start()) {
        state.SkipWithError("no phone");
        return;
    }
    auto driver = std::make_shared<mtp::com_torvane_driver_PXMTP>();
    driver->attach(rig.intf.get());
    if (!driver->start(rig.intf.get())) {
        state.SkipWithError("the driver did not start");
        return;
    }
    std::vector<uint8_t> out(1 << 20);
    auto pass = [&]() -> bool {
        rig.phone->send(phonesim::kMtpInEndpoint, std::vector<uint8_t>(kBytesPerIteration, 0x44));
        // Each pass is a data phase of its own: counted from nothing, as a GetObject run phase
        // starts one. Counted on from the last pass, every byte would seem in already and no
        // read would start.
        driver->inPool().fReceivedSize = 0;
        driver->SetObjectSizeToRead(kBytesPerIteration);
        size_t remaining = kBytesPerIteration;
        while (remaining > 0) {
            const uint32_t need = uint32_t(std::min(remaining, out.size()));
            if (driver->ReadMTPContentsAsync(need, "bench") != kit::kIOReturnSuccess) {
                return false;
            }
            remaining -= mtp::RemoveFromQueue(driver->rxQueue(), out.data(), std::min(remaining, out.size()));
        }
        return true;
    };
    if (!pass()) {
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state) {
        if (!pass()) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytesPerIteration));
    rig.intf->terminate();
    std::weak_ptr<mtp::com_torvane_driver_PXMTP> weak = driver;
    driver.reset();
    for (int i = 0; i < 5000 && !weak.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
BENCHMARK(BM_DriverRingIn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);  // QTemporaryDir wants an application name
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
