// Tunnel speed of the real daemon against phonesim, side by side with a plain relay chain of the
// same hop count in one run: TCP throughput (client -> daemon -> simulated bus -> phonesim echo
// and back) against client -> socat -> Unix socket -> socat -> echo server; the round trip of a
// 64-byte message through the tunnel against a direct loopback echo; UDP datagrams per second
// without loss. The ratios are printed after the run, with the CPU time the daemon and phonesim
// spent per 100 MB echoed (the cost of each stage, less blurred by a busy machine than a rate).
//
// Run: bench_conndaemon_tunnel (it starts tl_conn_service2, phonesim and socat itself).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TvBenchProgram.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every wait of this program is bounded: a socket call gives up after this long, and the run
// then ends non-zero, saying which peer process died, instead of waiting forever.
constexpr int kIoBoundSeconds = 10;
std::atomic<bool> g_failed{false};

void boundSocket(int fd) {
    timeval t{kIoBoundSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

// ---- processes -----------------------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    int out = -1;  // stdout+stderr
    int in = -1;   // kept open: phonesim serves until its input ends
    std::thread drain;
    std::string seen;
    std::mutex m;
    std::condition_variable cv;

    Child(std::vector<std::string> argv, std::map<std::string, std::string> env) {
        int p[2], q[2];
        if (pipe2(p, O_CLOEXEC) != 0 || pipe2(q, O_CLOEXEC) != 0)
            std::abort();
        pid = fork();
        if (pid == 0) {
            dup2(q[0], 0);
            dup2(p[1], 1);
            dup2(p[1], 2);
            for (const auto& [k, v] : env)
                setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> a;
            for (auto& s : argv)
                a.push_back(s.data());
            a.push_back(nullptr);
            execvp(a[0], a.data());
            _exit(127);
        }
        close(p[1]);
        close(q[0]);
        in = q[1];
        out = p[0];
        drain = std::thread([this] {
            char buf[4096];
            for (;;) {
                const ssize_t n = read(out, buf, sizeof buf);
                if (n <= 0)
                    break;
                std::lock_guard g(m);
                if (seen.size() < (1 << 20))
                    seen.append(buf, std::size_t(n));
                cv.notify_all();
            }
        });
    }
    bool waitFor(const std::string& text, std::chrono::seconds bound) {
        std::unique_lock l(m);
        return cv.wait_for(l, bound, [&] { return seen.find(text) != std::string::npos; });
    }
    // Whether the process still runs; once it ended, `status` holds its wait status.
    bool alive() {
        if (reaped)
            return false;
        if (waitpid(pid, &status, WNOHANG) == pid)
            reaped = true;
        return !reaped;
    }
    ~Child() {
        close(in);
        if (alive())
            kill(pid, SIGTERM);
        // A child that ignores the request is killed after the bound.
        for (int i = 0; i < kIoBoundSeconds * 50 && alive(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (alive()) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        drain.join();
        close(out);
    }
    int status = 0;
    bool reaped = false;
};

std::uint16_t freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t l = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    close(s);
    return ntohs(a.sin_port);
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int connectTcp(std::uint16_t port) {
    for (int i = 0; i < 200; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(port);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            boundSocket(fd);
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the listener is starting
    }
    return -1;
}

bool readAll(int fd, std::uint8_t* p, std::size_t n) {
    while (n) {
        const ssize_t r = recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}
bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n) {
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// A loopback TCP echo server.
struct EchoServer {
    int listenFd = -1;
    std::uint16_t port = 0;
    std::thread thread;
    std::vector<std::thread> conns;
    EchoServer() {
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = loopback(0);
        bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof a;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
        listen(listenFd, 16);
        thread = std::thread([this] {
            for (;;) {
                const int fd = accept(listenFd, nullptr, nullptr);
                if (fd < 0)
                    return;
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                conns.emplace_back([fd] {
                    std::vector<std::uint8_t> b(65536);
                    for (;;) {
                        const ssize_t n = recv(fd, b.data(), b.size(), 0);
                        if (n <= 0 || !writeAll(fd, b.data(), std::size_t(n)))
                            break;
                    }
                    close(fd);
                });
            }
        });
    }
    ~EchoServer() {
        shutdown(listenFd, SHUT_RDWR);
        close(listenFd);
        thread.join();
        for (auto& t : conns)
            t.join();
    }
};

// ---- the daemon and phonesim ----------------------------------------------------------------

struct Rig {
    std::string dir;
    std::uint16_t daemonPort = 0;
    std::unique_ptr<Child> phonesim, daemon, socatA, socatB;
    std::unique_ptr<EchoServer> echo;
    std::uint16_t tunnelPort = 0, relayPort = 0, udpPort = 0;
    std::uint32_t udpCfg = 0;
    bool ok = false;

    Rig() {
        char tmpl[] = "/tmp/tv-conndaemon-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        daemonPort = freePort();
        const std::string bus = dir + "/bus.sock";
        phonesim = std::make_unique<Child>(
            std::vector<std::string>{TV_PHONESIM_BIN, "conn", "--socket", bus, "--phones", "1"},
            std::map<std::string, std::string>{});
        if (!phonesim->waitFor("ready", std::chrono::seconds(10))) {
            std::fprintf(stderr, "phonesim did not start: %s\n", phonesim->seen.c_str());
            g_failed = true;
            return;
        }
        daemon = std::make_unique<Child>(
            std::vector<std::string>{TV_CONN_SERVICE_BIN},
            std::map<std::string, std::string>{{"TV_USB_SIMBUS", bus},
                                               {"TV_CONN_PORT", std::to_string(daemonPort)},
                                               {"TV_CONN_LOCKFILE", dir + "/lock"},
                                               {"TV_CONN_LOG_STDERR", "1"}});
        if (!daemon->waitFor("Connsvc_Startup Success.", std::chrono::seconds(30))) {
            std::fprintf(stderr, "tl_conn_service2 did not start: %s\n", daemon->seen.c_str());
            g_failed = true;
            return;
        }
        tunnelPort = open(6, 2, 7, 0, true);
        udpPort = freePort();
        if (tunnelPort == 0 || open(17, 3, udpPort, 19000, false, &udpCfg) == 0) {
            std::fprintf(stderr, "tunnels could not be opened (tcp %u)\n", tunnelPort);
            g_failed = true;
            return;
        }
        echo = std::make_unique<EchoServer>();
        relayPort = freePort();
        const std::string relaySock = dir + "/relay.sock";
        socatB = std::make_unique<Child>(
            std::vector<std::string>{"socat", "UNIX-LISTEN:" + relaySock + ",fork",
                                     "TCP:127.0.0.1:" + std::to_string(echo->port) + ",nodelay"},
            std::map<std::string, std::string>{});
        socatA = std::make_unique<Child>(
            std::vector<std::string>{
                "socat", "TCP-LISTEN:" + std::to_string(relayPort) + ",bind=127.0.0.1,reuseaddr,fork,nodelay",
                "UNIX-CONNECT:" + relaySock},
            std::map<std::string, std::string>{});
        ok = tunnelPort != 0;
    }
    // Names every peer process that has ended, with its status; true when one has.
    bool reportDeadPeers() {
        bool any = false;
        const std::pair<const char*, Child*> peers[] = {{"phonesim", phonesim.get()},
                                                        {"tl_conn_service2", daemon.get()},
                                                        {"socat (TCP side)", socatA.get()},
                                                        {"socat (Unix side)", socatB.get()}};
        for (const auto& [name, child] : peers) {
            if (child && !child->alive()) {
                std::fprintf(stderr, "%s exited (wait status %d)\n", name, child->status);
                any = true;
            }
        }
        return any;
    }
    ~Rig() {
        socatA.reset();
        socatB.reset();
        echo.reset();
        daemon.reset();
        phonesim.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // CONNECTIONOPEN on a connection-mode client; returns the host port (0 on failure).
    std::uint16_t open(std::uint32_t protocol, std::uint32_t op, std::uint32_t port, std::uint32_t cport,
                       bool dynamic, std::uint32_t* cfg = nullptr) {
        const int fd = connectTcp(daemonPort);
        if (fd < 0)
            return 0;
        auto msg = [](std::uint32_t id, std::uint32_t len, std::uint32_t rid) {
            Bytes b(len, 0);
            const std::uint32_t h[5] = {0x4E4E4F43, id, len, 1, rid};
            std::memcpy(b.data(), h, 20);
            return b;
        };
        Bytes setmode = msg(1, 24, 1);
        setmode[20] = 2;
        writeAll(fd, setmode.data(), setmode.size());
        Bytes r(24);
        readAll(fd, r.data(), 24);
        Bytes o = msg(20, 116, 2);
        std::memcpy(o.data() + 24, "sim-phone-0", 11);
        const std::uint32_t v[7] = {0x001c0101, op, 2, protocol, port, dynamic ? 1u : 0u, cport};
        std::memcpy(o.data() + 88, v, sizeof v);
        writeAll(fd, o.data(), o.size());
        Bytes resp(36);
        const bool got = readAll(fd, resp.data(), 36);
        close(fd);  // tunnels stay when their client goes
        std::uint32_t status = 1, cfgId = 0, rport = 0;
        std::memcpy(&status, resp.data() + 20, 4);
        std::memcpy(&cfgId, resp.data() + 24, 4);
        std::memcpy(&rport, resp.data() + 28, 4);
        if (cfg)
            *cfg = cfgId;
        return got && status == 0 ? std::uint16_t(rport) : 0;
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

// Ends the benchmark with an error, names a peer that died, and makes the run end non-zero.
void fail(benchmark::State& state, const char* what) {
    g_failed = true;
    rig().reportDeadPeers();
    state.SkipWithError(what);
}

// Results kept for the ratios printed after the run.
std::map<std::string, double> g_results;

// CPU time (user + system, all threads) a process has used so far, in seconds; 0 when unknown.
double cpuSeconds(const Child* child) {
    if (!child)
        return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(child->pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return 0;
    char line[1024];
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* p = got ? std::strrchr(line, ')') : nullptr;  // the name may hold spaces
    unsigned long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Per-stage cost of a throughput run: the CPU each process of the chain spent per 100 MB echoed.
struct StageClock {
    std::vector<std::pair<std::string, const Child*>> stages;
    std::vector<double> start;
    explicit StageClock(std::vector<std::pair<std::string, const Child*>> s) : stages(std::move(s)) {
        for (const auto& st : stages)
            start.push_back(cpuSeconds(st.second));
    }
    void record(const std::string& prefix, std::size_t bytes) const {
        if (bytes == 0)
            return;
        for (std::size_t i = 0; i < stages.size(); ++i)
            g_results[prefix + stages[i].first] =
                (cpuSeconds(stages[i].second) - start[i]) * 1e3 * 1e8 / double(bytes);
    }
};

void throughput(benchmark::State& state, std::uint16_t port, const char* key) {
    if (!rig().ok) {
        fail(state, "rig did not start");
        return;
    }
    const int fd = connectTcp(port);
    if (fd < 0) {
        fail(state, "cannot connect");
        return;
    }
    const std::size_t chunk = 4u << 20;
    Bytes data(chunk, 0x5C), back(chunk);
    std::size_t total = 0;
    const bool tunnel = port == rig().tunnelPort;
    const StageClock clock(
        tunnel ? std::vector<std::pair<std::string, const Child*>>{{"daemon", rig().daemon.get()},
                                                                   {"phonesim", rig().phonesim.get()}}
               : std::vector<std::pair<std::string, const Child*>>{});  // socat serves from its children
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::thread w([&] { writeAll(fd, data.data(), data.size()); });
        const bool echoed = readAll(fd, back.data(), back.size());
        if (!echoed)
            shutdown(fd, SHUT_RDWR);  // ends the writer at once
        w.join();
        if (!echoed) {
            fail(state, "echo broke");
            break;
        }
        total += chunk;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_results[key] = double(total) / secs / 1e6;
    clock.record(std::string(key) + ":cpu_ms_per_100MB:", total);
    state.SetBytesProcessed(std::int64_t(total));
    close(fd);
}

void BM_TcpThroughputTunnel(benchmark::State& s) {
    throughput(s, rig().tunnelPort, "tunnel_MBps");
}
void BM_TcpThroughputRelayChain(benchmark::State& s) {
    throughput(s, rig().relayPort, "relay_MBps");
}

void roundTrip(benchmark::State& state, std::uint16_t port, const char* key) {
    if (!rig().ok) {
        fail(state, "rig did not start");
        return;
    }
    const int fd = connectTcp(port);
    if (fd < 0) {
        fail(state, "cannot connect");
        return;
    }
    std::uint8_t msg[64] = {1}, back[64];
    std::vector<double> samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!writeAll(fd, msg, sizeof msg) || !readAll(fd, back, sizeof back)) {
            fail(state, "echo broke");
            break;
        }
        samples.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty())
        g_results[key] = samples[samples.size() / 2];
    state.counters["median_us"] = samples.empty() ? 0 : samples[samples.size() / 2];
    close(fd);
}

void BM_RoundTrip64Tunnel(benchmark::State& s) {
    roundTrip(s, rig().tunnelPort, "tunnel_rtt_us");
}
void BM_RoundTrip64Direct(benchmark::State& s) {
    if (!rig().echo) {
        fail(s, "rig did not start");
        return;
    }
    roundTrip(s, rig().echo->port, "direct_rtt_us");
}
// The same two hops as the tunnel (client -> relay -> Unix socket -> relay -> echo), so that the
// tunnel's added latency can be weighed against what a plain relay of that shape adds.
void BM_RoundTrip64RelayChain(benchmark::State& s) {
    roundTrip(s, rig().relayPort, "relay_rtt_us");
}

// UDP datagrams of 1,400 bytes through the bidirectional tunnel and the phone's echo, with a
// window of 32 in flight so that nothing is lost to socket buffers; every datagram must come back.
void BM_UdpDatagramsTunnel(benchmark::State& state) {
    if (!rig().ok) {
        fail(state, "rig did not start");
        return;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const sockaddr_in to = loopback(rig().udpPort);
    Bytes d(1400, 0x33), back(2048);
    std::int64_t sent = 0, received = 0;
    const std::int64_t perIteration = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::int64_t target = sent + perIteration;
        while (received < target) {
            while (sent < target && sent - received < 32) {
                sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                ++sent;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) {
                if (rig().reportDeadPeers()) {
                    fail(state, "a peer process died");
                    close(fd);
                    return;
                }
                break;  // a loss: counted below
            }
            if (recv(fd, back.data(), back.size(), 0) > 0)
                ++received;
        }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_results["udp_dps"] = double(received) / secs;
    g_results["udp_lost"] = double(sent - received);
    state.counters["lost"] = double(sent - received);
    state.SetItemsProcessed(received);
    close(fd);
}

}  // namespace

BENCHMARK(BM_TcpThroughputTunnel)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TcpThroughputRelayChain)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RoundTrip64Tunnel)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_RoundTrip64Direct)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_RoundTrip64RelayChain)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_UdpDatagramsTunnel)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto get = [](const char* k) { return g_results.count(k) ? g_results[k] : 0.0; };
    std::printf("\nside by side:\n");
    std::printf("  TCP tunnel %.1f MB/s, relay chain %.1f MB/s, ratio %.2f (target >= 250 MB/s and >= 0.6)\n",
                get("tunnel_MBps"), get("relay_MBps"),
                get("relay_MBps") > 0 ? get("tunnel_MBps") / get("relay_MBps") : 0);
    std::printf("  64-byte round trip: tunnel %.1f us, direct %.1f us, added %.1f us (target < 60 us)\n",
                get("tunnel_rtt_us"), get("direct_rtt_us"), get("tunnel_rtt_us") - get("direct_rtt_us"));
    std::printf("  64-byte round trip: relay chain %.1f us, tunnel / relay chain %.2f (target <= 1)\n",
                get("relay_rtt_us"),
                get("relay_rtt_us") > 0 ? get("tunnel_rtt_us") / get("relay_rtt_us") : 0);
    std::printf("  UDP through the tunnel: %.0f datagrams/s of 1400 bytes, %.0f lost\n", get("udp_dps"),
                get("udp_lost"));
    std::printf("  CPU per 100 MB echoed through the tunnel: daemon %.0f ms, phonesim %.0f ms\n",
                get("tunnel_MBps:cpu_ms_per_100MB:daemon"), get("tunnel_MBps:cpu_ms_per_100MB:phonesim"));
    benchmark::Shutdown();
    if (g_failed) {
        std::fprintf(stderr, "the run failed; its figures are incomplete\n");
        return 1;
    }
    return 0;
}
