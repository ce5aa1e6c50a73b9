// The sink's RTP receive path against a plain recvmmsg loop on the same loopback traffic.
//
// - Throughput/<mode>/<rate>: a sender thread sends 1,328-byte RTP datagrams (seven TS packets)
//   for one second, paced at `rate` datagrams a second (0: as fast as it can); the receiver is
//   either the reference loop (recvmmsg, nothing else) or ours (CRTPSocket: one copy per
//   datagram, RTP statistics, the datagram queue, and a reader thread taking the transport
//   stream out as the decode thread does). Counters: datagrams received per second and loss.
// - PerDatagram: the CPU cost of our per-datagram work without the socket.
// At the end the ratio of our flood throughput to the reference's is printed.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "stream/CRTPSocket.h"
#include "stream/RtpStatistics.h"

namespace {

constexpr int kDatagram = 12 + 7 * 188;
constexpr int kBatch = 32;
std::map<int, double> g_floodRate;  // mode -> datagrams per second at flood

void fillDatagram(uint8_t* d, uint16_t seq) {
    d[0] = 0x80;
    d[1] = 33;
    d[2] = uint8_t(seq >> 8);
    d[3] = uint8_t(seq);
    std::memset(d + 4, 0, 8);
    d[12] = 0x47;
}

// Sends for `seconds` at `rate` datagrams a second (0: unpaced); the number sent.
uint64_t sendTraffic(int port, int rate, double seconds) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<uint8_t> storage(size_t(kBatch) * kDatagram);
    mmsghdr msgs[kBatch]{};
    iovec iov[kBatch]{};
    for (int i = 0; i < kBatch; ++i) {
        iov[i] = {storage.data() + size_t(i) * kDatagram, size_t(kDatagram)};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = &to;
        msgs[i].msg_hdr.msg_namelen = sizeof to;
    }
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    uint64_t sent = 0;
    uint16_t seq = 0;
    const int burst = rate > 0 ? std::max(1, std::min(kBatch, rate / 1000)) : kBatch;
    while (clock::now() < end) {
        for (int i = 0; i < burst; ++i) {
            fillDatagram(storage.data() + size_t(i) * kDatagram, seq++);
        }
        const int n = ::sendmmsg(fd, msgs, unsigned(burst), 0);
        if (n > 0) {
            sent += uint64_t(n);
            seq = uint16_t(seq - (burst - n));
        }
        if (rate > 0) {
            std::this_thread::sleep_until(start + std::chrono::duration<double>(double(sent) / rate));
        }
    }
    ::close(fd);
    return sent;
}

int boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

struct Trial {
    uint64_t sent = 0;
    uint64_t received = 0;
    double seconds = 0;
};

// The reference: recvmmsg into a reused buffer, nothing else.
Trial referenceTrial(int rate, double seconds) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    int size = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::atomic<bool> done{false};
    Trial t;
    std::thread receiver([&] {
        std::vector<char> storage(size_t(kBatch) * 4096);
        mmsghdr msgs[kBatch]{};
        iovec iov[kBatch]{};
        for (int i = 0; i < kBatch; ++i) {
            iov[i] = {storage.data() + size_t(i) * 4096, 4096};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        pollfd p{fd, POLLIN, 0};
        while (!done) {
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            for (;;) {
                const int n = ::recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
                if (n <= 0) {
                    break;
                }
                t.received += uint64_t(n);
            }
        }
    });
    const auto start = std::chrono::steady_clock::now();
    t.sent = sendTraffic(boundPort(fd), rate, seconds);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the last datagrams in
    done = true;
    receiver.join();
    ::close(fd);
    return t;
}

// Ours: CRTPSocket with the statistics observer and the queue, drained by a reader thread.
Trial sinkTrial(int rate, double seconds) {
    CRTPSocket socket;
    RtpStatistics stats;
    socket.setDatagramObserver([&](const uint8_t* d, size_t n) { stats.setHeaderNow(d, n); });
    // Port 0: the kernel picks one.
    if (socket.listen(0) < 0) {
        return {};
    }
    std::atomic<bool> done{false};
    std::thread rtp([&] {
        pollfd p{socket.fd(), POLLIN, 0};
        while (!done) {
            if (::poll(&p, 1, 20) > 0) {
                socket.readAvailable();
            }
        }
    });
    std::atomic<uint64_t> tsBytes{0};
    auto queue = socket.queue();
    std::thread reader([&] {
        std::vector<uint8_t> buffer(4096);
        while (true) {
            const int n =
                queue->readTransportStream(buffer.data(), 4096, false, [&] { return !done.load(); });
            if (n <= 0) {
                break;
            }
            tsBytes += uint64_t(n);
        }
    });
    Trial t;
    const auto start = std::chrono::steady_clock::now();
    t.sent = sendTraffic(boundPort(socket.fd()), rate, seconds);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    done = true;
    rtp.join();
    queue->close();
    reader.join();
    t.received = socket.datagramsReceived();
    benchmark::DoNotOptimize(tsBytes.load());
    return t;
}

void Throughput(benchmark::State& state) {
    const int mode = int(state.range(0));  // 0 reference, 1 ours
    const int rate = int(state.range(1));
    Trial t;
    for (auto _ : state) {
        t = mode == 0 ? referenceTrial(rate, 1.0) : sinkTrial(rate, 1.0);
        state.SetIterationTime(t.seconds);
    }
    const double perSecond = double(t.received) / t.seconds;
    state.counters["dgram_per_s"] = perSecond;
    state.counters["sent"] = double(t.sent);
    state.counters["lost"] = double(t.sent - std::min(t.sent, t.received));
    state.counters["MBit_per_s"] = perSecond * kDatagram * 8 / 1e6;
    if (rate == 0) {
        g_floodRate[mode] = perSecond;
    }
    state.SetLabel(mode == 0 ? "reference recvmmsg" : "CRTPSocket+stats+queue+reader");
}
BENCHMARK(Throughput)
    ->ArgsProduct({{0, 1}, {20000, 100000, 0}})
    ->ArgNames({"ours", "rate"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Our per-datagram work without the socket: one copy, the statistics, the queue; the queue is
// emptied outside the timing every 4,096 datagrams.
void PerDatagram(benchmark::State& state) {
    RtpStatistics stats;
    RtpDatagramQueue queue;
    std::vector<uint8_t> d(kDatagram);
    uint16_t seq = 0;
    int queued = 0;
    for (auto _ : state) {
        fillDatagram(d.data(), seq++);
        QByteArray block(reinterpret_cast<const char*>(d.data()), kDatagram);
        stats.setHeaderNow(reinterpret_cast<const uint8_t*>(block.constData()), size_t(block.size()));
        queue.push(std::move(block));
        if (++queued == 4096) {
            state.PauseTiming();
            queue.takeAll();
            queued = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(PerDatagram);

// The reader's share: payloads after the real header into the demuxer's 4 KiB buffer, per
// datagram (1,000 queued outside the timing, then read out).
void ReadTransportStream(benchmark::State& state) {
    RtpDatagramQueue queue;
    std::vector<uint8_t> d(kDatagram);
    std::vector<uint8_t> out(4096);
    uint16_t seq = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i) {
            fillDatagram(d.data(), seq++);
            queue.push(QByteArray(reinterpret_cast<const char*>(d.data()), kDatagram));
        }
        state.ResumeTiming();
        while (queue.size() > 0) {
            benchmark::DoNotOptimize(queue.readTransportStream(out.data(), 4096, false, nullptr));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(ReadTransportStream);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_floodRate.count(0) && g_floodRate.count(1) && g_floodRate[0] > 0) {
        std::printf(
            "flood throughput: reference %.0f dgram/s, ours %.0f dgram/s, ratio ours/reference %.3f\n",
            g_floodRate[0], g_floodRate[1], g_floodRate[1] / g_floodRate[0]);
    }
    return 0;
}
