// Bulk throughput host -> device -> host over the simulated bus (phonesim's echoing phone),
// beside a plain Unix-socket echo of the same bytes in the same pieces. The ratio printed at
// the end tells how much of a tunnel's cost the bus itself takes.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimUsbBusServer.h"
#include "platform/usb/UsbBus.h"
#include "platform/usb/UsbWorkerThread.h"

namespace {

constexpr size_t kBytesPerIteration = 8 << 20;
constexpr int kReadsInFlight = 4;
constexpr int kWritesInFlight = 4;
// Every wait is bounded: a bus that stops answering fails the benchmark instead of hanging it.
constexpr std::chrono::seconds kWaitBound{30};

// Moves kBytesPerIteration through the phone's echo with `piece`-sized transfers, keeping
// several reads and writes in flight as the daemon does.
void BM_SimulatedBusEcho(benchmark::State& state) {
    const size_t piece = size_t(state.range(0));
    QTemporaryDir dir;
    phonesim::SimUsbBusServer server;
    if (!server.start(dir.filePath("bus.sock").toStdString())) {
        state.SkipWithError("no bus");
        return;
    }
    auto phone = std::make_shared<phonesim::SimUsbDevice>(phonesim::phoneUsbIdentity(0));
    phone->addFunction(std::make_shared<phonesim::SimUsbEchoFunction>(phonesim::kConnOutEndpoint,
                                                                      phonesim::kConnInEndpoint));
    server.addDevice(phone);
    usb::UsbWorkerThread worker;
    worker.start();
    usb::UsbBusDelegate none;
    auto bus = usb::UsbBus::createSimulated(server.socketPath());
    if (bus->start(&none, worker.executor()) != usb::kUsbOk) {
        state.SkipWithError("host did not start");
        return;
    }
    auto h = bus->open(phone->number(), worker.executor());
    h->claimInterface(phonesim::kConnInterfaceNumber);

    std::mutex m;
    std::condition_variable cv;
    size_t received = 0, readsDue = 0, writesDone = 0;
    bool failed = false;
    std::function<void(usb::UsbTransferResult &&)> onRead = [&](usb::UsbTransferResult&& r) {
        std::lock_guard lock(m);
        failed |= r.status != usb::kUsbOk;
        received += r.actualLength;
        if (readsDue > 0 && !failed) {
            --readsDue;
            h->submitBulk(phonesim::kConnInEndpoint, std::move(r.buffer), onRead);
        }
        cv.notify_all();
    };
    auto onWrite = [&](usb::UsbTransferResult&& r) {
        std::lock_guard lock(m);
        failed |= r.status != usb::kUsbOk;
        ++writesDone;
        cv.notify_all();
    };
    const size_t pieces = kBytesPerIteration / piece;
    const std::vector<uint8_t> data(piece, 0x5a);
    for (auto _ : state) {
        {
            std::lock_guard lock(m);
            received = 0;
            writesDone = 0;
            readsDue = pieces - kReadsInFlight;
        }
        for (int i = 0; i < kReadsInFlight; ++i) {
            h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(piece), onRead);
        }
        for (size_t sent = 0; sent < pieces; ++sent) {
            std::unique_lock lock(m);
            if (!cv.wait_for(lock, kWaitBound,
                             [&] { return failed || sent - writesDone < kWritesInFlight; })) {
                failed = true;  // the bus stopped answering
            }
            if (failed) {
                break;
            }
            lock.unlock();
            if (h->submitBulk(phonesim::kConnOutEndpoint, data, onWrite) != usb::kUsbOk) {
                std::lock_guard relock(m);
                failed = true;
                break;
            }
        }
        std::unique_lock lock(m);
        // An echo's IN data leaves the bus before the OUT transfer's own answer: wait for both.
        if (!cv.wait_for(lock, kWaitBound, [&] {
                return failed || (received >= kBytesPerIteration && writesDone == pieces);
            })) {
            failed = true;
        }
        if (failed) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytesPerIteration));
    h->close();
    bus->stop();
    worker.stop();
    server.stop();
}

// The same bytes in the same pieces through a socket pair and an echoing thread.
void BM_UnixSocketEcho(benchmark::State& state) {
    const size_t piece = size_t(state.range(0));
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::thread echo([fd = sv[1], piece] {
        std::vector<uint8_t> buf(piece);
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n <= 0) {
                return;
            }
            for (ssize_t off = 0; off < n;) {
                const ssize_t w = ::write(fd, buf.data() + off, size_t(n - off));
                if (w <= 0) {
                    return;
                }
                off += w;
            }
        }
    });
    const std::vector<uint8_t> data(piece, 0x5a);
    std::vector<uint8_t> in(piece);
    const size_t pieces = kBytesPerIteration / piece;
    for (auto _ : state) {
        std::thread writer([&] {
            for (size_t i = 0; i < pieces; ++i) {
                for (size_t off = 0; off < piece;) {
                    const ssize_t w = ::write(sv[0], data.data() + off, piece - off);
                    if (w <= 0) {
                        return;
                    }
                    off += size_t(w);
                }
            }
        });
        size_t got = 0;
        while (got < kBytesPerIteration) {
            const ssize_t n = ::read(sv[0], in.data(), in.size());
            if (n <= 0) {
                break;
            }
            got += size_t(n);
        }
        writer.join();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytesPerIteration));
    ::shutdown(sv[0], SHUT_RDWR);
    echo.join();
    ::close(sv[0]);
    ::close(sv[1]);
}

BENCHMARK(BM_SimulatedBusEcho)->Arg(4096)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnixSocketEcho)->Arg(4096)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each run's rate for the ratio lines.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end() && r.run_type == Run::RT_Iteration) {
                rates[r.benchmark_name()] = double(it->second.value);
            }
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* size : {"4096", "65536"}) {
        const auto bus = reporter.rates.find(std::string("BM_SimulatedBusEcho/") + size + "/real_time");
        const auto sock = reporter.rates.find(std::string("BM_UnixSocketEcho/") + size + "/real_time");
        if (bus == reporter.rates.end() || sock == reporter.rates.end() || sock->second <= 0) {
            continue;
        }
        std::printf("%s-byte transfers: simulated bus %.1f MB/s, Unix socket %.1f MB/s, ratio %.3f\n", size,
                    bus->second / 1e6, sock->second / 1e6, bus->second / sock->second);
    }
    benchmark::Shutdown();
    return 0;
}
