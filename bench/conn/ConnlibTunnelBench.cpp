// A TCP tunnel through the real daemon and a simulated phone (echo service),
// opened two ways and measured side by side: through the library's API
// (ConnlibConnectionOpen) and with raw CONN on a socket of our own
// (SETMODE 2 + CONNECTIONOPEN). The data path after opening is the daemon's
// either way; the open/close pair shows the library's request path.
//
// Run: conn_tunnel_bench (starts phonesim and tl_conn_service2 itself; the
// paths come from the build).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TvBenchProgram.h"
#include "conn/conn_parser.h"
#include "connlib/tl_conn_lib2.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every wait of this program is bounded: a socket call gives up after this long, and the run
// then ends non-zero, saying which peer process died, instead of waiting forever.
constexpr int kIoBoundSeconds = 10;
std::atomic<bool> g_failed{false};

// A child process whose standard output or error is read line by line.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int in = -1;  // held open: phonesim ends when its standard input does
    std::thread drainer;

    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool readStderr) {
        int p[2], q[2];
        if (::pipe2(p, O_CLOEXEC) != 0 || ::pipe2(q, O_CLOEXEC) != 0)
            std::abort();
        pid = ::fork();
        if (pid == 0) {
            ::dup2(q[0], 0);
            ::dup2(p[1], readStderr ? 2 : 1);
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, readStderr ? 1 : 2);
            for (const auto& e : env)
                ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(p[1]);
        ::close(q[0]);
        out = p[0];
        in = q[1];
    }
    // Reads until a line holding `needle` arrives, within the bound.
    std::string seen;
    bool WaitFor(const char* needle, std::chrono::seconds bound) {
        const auto end = Clock::now() + bound;
        char buf[4096];
        while (Clock::now() < end) {
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 200) != 1)
                continue;
            ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0)
                return false;
            seen.append(buf, static_cast<size_t>(n));
            if (seen.find(needle) != std::string::npos)
                return true;
        }
        return false;
    }
    // Keeps the pipe drained so that the child never blocks on a full pipe.
    void Drain() {
        drainer = std::thread([fd = out] {
            char buf[4096];
            while (::read(fd, buf, sizeof buf) > 0) {
            }
        });
    }
    // Whether the process still runs; once it ended, `status` holds its wait status.
    int status = 0;
    bool reaped = false;
    bool Alive() {
        if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid)
            reaped = true;
        return !reaped;
    }
    void Stop(int sig) {
        if (Alive())
            ::kill(pid, sig);
        // A child that ignores the request is killed after the bound.
        for (int i = 0; i < kIoBoundSeconds * 50 && Alive(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Alive()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            reaped = true;
        }
        if (drainer.joinable())
            drainer.join();  // the pipe ends with the child
        ::close(out);
        ::close(in);
    }
};

int Connect(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval t{kIoBoundSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    return fd;
}

bool ReadExact(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The phone, the daemon and the library, up for the whole run.
struct Rig {
    std::string dir;
    uint16_t port = 0;
    Child* phonesim = nullptr;
    Child* daemon = nullptr;
    std::string suid;
    long stack = 0;
    long device = 0;
    bool ok = false;

    Rig() {
        char tmpl[] = "/tmp/tv-connlib-bench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        {
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t l = sizeof a;
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
            port = ntohs(a.sin_port);
            ::close(s);
        }
        const std::string bus = dir + "/bus.sock";
        phonesim = new Child({TV_PHONESIM_BIN, "conn", "--socket", bus, "--phones", "1"}, {}, false);
        if (!phonesim->WaitFor("ready", std::chrono::seconds(20))) {
            std::fprintf(stderr, "phonesim did not come up\n");
            g_failed = true;
            return;
        }
        phonesim->Drain();
        daemon = new Child({TV_CONN_SERVICE_BIN},
                           {"TV_USB_SIMBUS=" + bus, "TV_CONN_PORT=" + std::to_string(port),
                            "TV_CONN_LOCKFILE=" + dir + "/tl_conn_service2.pid", "TV_CONN_LOG_STDERR=1"},
                           true);
        if (!daemon->WaitFor("Connsvc_Startup Success.", std::chrono::seconds(30))) {
            std::fprintf(stderr, "tl_conn_service2 did not start:\n%s\n", daemon->seen.c_str());
            g_failed = true;
            return;
        }
        daemon->Drain();
        ::setenv("TV_CONN_PORT", std::to_string(port).c_str(), 1);
        if (long r = ConnlibStartup(); r != 0) {
            std::fprintf(stderr, "ConnlibStartup: %ld\n", r);
            g_failed = true;
            return;
        }
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end && suid.empty()) {
            _CONN_DEVICE_INFO* list = nullptr;
            int count = 0;
            if (ConnlibGetDeviceList(&list, &count) == 0 && count > 0 && list[0].State == 1)
                suid = list[0].Suid;
            if (list)
                ConnlibGetDeviceListFree(list);
            std::this_thread::yield();
        }
        ok = !suid.empty() && ConnlibStackOpen(&stack) == 0 &&
             ConnlibDeviceOpen(stack, reinterpret_cast<unsigned char*>(suid.data()), &device) == 0;
    }
    // Names every peer process that has ended, with its status; true when one has.
    bool ReportDeadPeers() {
        bool any = false;
        for (const auto& [name, child] : {std::pair<const char*, Child*>{"phonesim", phonesim},
                                          std::pair<const char*, Child*>{"tl_conn_service2", daemon}}) {
            if (child && !child->Alive()) {
                std::fprintf(stderr, "%s exited (wait status %d)\n", name, child->status);
                any = true;
            }
        }
        return any;
    }
    ~Rig() {
        ConnlibCleanup();
        if (daemon)
            daemon->Stop(SIGTERM);
        if (phonesim)
            phonesim->Stop(SIGTERM);
        std::filesystem::remove_all(dir);
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

// Ends the benchmark with an error, names a peer that died, and makes the run end non-zero.
void Fail(benchmark::State& state, const char* what) {
    g_failed = true;
    TheRig().ReportDeadPeers();
    state.SkipWithError(what);
}

_CONN_CONNECTION_PARAM ListenParam() {
    _CONN_CONNECTION_PARAM p{};
    p.Header = {1, 1, 28};
    p.Operation = 2;  // the daemon listens; we connect
    p.IpFamily = 2;
    p.Protocol = CONN_PROTOCOL_TCP;
    p.Port = 7236;
    p.DynamicPort = 1;  // a port the kernel picks: never one another program holds
    return p;
}

// Raw CONN: a connection-mode socket of our own and one request at a time.
class RawStack {
public:
    explicit RawStack(uint16_t port) : fd_(Connect(port)) {
        uint8_t m[64];
        ConnProtBuildVersionReq(m);
        Exchange(m, 20);
        ConnProtBuildSetModeReq(m, CONN_STACK_SET_MODE_CONNECTION);
        Exchange(m, 24);
    }
    ~RawStack() { ::close(fd_); }
    // CONNECTIONOPEN; returns the host port and the CfgId.
    bool Open(const std::string& suid, uint32_t* port, uint32_t* cfgId) {
        uint8_t m[128];
        auto param = ListenParam();
        ConnProtBuildConnectionOpenReq(m, 0, suid.c_str(), suid.size(), &param);
        ConnMessageView v;
        if (!Exchange(m, sizeof(_CONN_STACK_CONNECTIONOPEN_REQ), &v) || v.Status() != 0)
            return false;
        auto r = v.Read<_CONN_STACK_CONNECTIONOPEN_RESP>();
        *port = r.ResponsePort;
        *cfgId = r.CfgId;
        return true;
    }
    bool Close(const std::string& suid, uint32_t cfgId) {
        uint8_t m[128];
        ConnProtBuildConnectionCloseReq(m, suid.c_str(), suid.size(), cfgId);
        return Exchange(m, sizeof(_CONN_STACK_CONNECTIONCLOSE_REQ));
    }

private:
    bool Exchange(const uint8_t* request, size_t n, ConnMessageView* out = nullptr) {
        if (::send(fd_, request, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n))
            return false;
        // The answer is the next message on this socket (nothing else is sent
        // to a connection-mode socket unprompted in this run).
        if (!ReadExact(fd_, buffer_, 12))
            return false;
        ConnHeaderView h;
        if (ConnProtParseHeader(buffer_, 12, sizeof buffer_, &h) != ConnParseError::kNone)
            return false;
        if (!ReadExact(fd_, buffer_ + 12, h.MessageLength - 12))
            return false;
        ConnMessageView v;
        if (ConnProtParseMessage(buffer_, h.MessageLength, &v) != ConnParseError::kNone)
            return false;
        if (out)
            *out = v;
        return true;
    }
    int fd_;
    uint8_t buffer_[4096];
};

void Echo(benchmark::State& state, int fd) {
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> out(size, 0x5A), in(size);
    for (auto _ : state) {
        if (::send(fd, out.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size) ||
            !ReadExact(fd, in.data(), size)) {
            Fail(state, "echo failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_EchoThroughLibraryTunnel(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) {
        Fail(state, "rig did not start");
        return;
    }
    auto param = ListenParam();
    long connection = 0;
    int port = 0;
    if (ConnlibConnectionOpen(rig.device, &param, &connection) != 0 ||
        ConnlibConnectionGetPort(connection, &port) != 0) {
        Fail(state, "open failed");
        return;
    }
    int fd = Connect(static_cast<uint16_t>(port));
    Echo(state, fd);
    ::close(fd);
    ConnlibConnectionClose(connection);
}
BENCHMARK(BM_EchoThroughLibraryTunnel)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();

void BM_EchoThroughRawConnTunnel(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) {
        Fail(state, "rig did not start");
        return;
    }
    RawStack raw(rig.port);
    uint32_t port = 0, cfgId = 0;
    if (!raw.Open(rig.suid, &port, &cfgId)) {
        Fail(state, "open failed");
        return;
    }
    int fd = Connect(static_cast<uint16_t>(port));
    Echo(state, fd);
    ::close(fd);
    raw.Close(rig.suid, cfgId);
}
BENCHMARK(BM_EchoThroughRawConnTunnel)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();

// Mean microseconds of each half of an open/close pair.
void PerCall(benchmark::State& state, std::chrono::nanoseconds opening, std::chrono::nanoseconds closing) {
    const double n = state.iterations() ? static_cast<double>(state.iterations()) : 1.0;
    state.counters["open_us"] = static_cast<double>(opening.count()) / n / 1000.0;
    state.counters["close_us"] = static_cast<double>(closing.count()) / n / 1000.0;
}

void BM_OpenCloseThroughLibrary(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) {
        Fail(state, "rig did not start");
        return;
    }
    std::chrono::nanoseconds opening{0}, closing{0};
    for (auto _ : state) {
        auto param = ListenParam();
        long connection = 0;
        const auto t0 = Clock::now();
        if (ConnlibConnectionOpen(rig.device, &param, &connection) != 0) {
            Fail(state, "open failed");
            break;
        }
        const auto t1 = Clock::now();
        ConnlibConnectionClose(connection);
        opening += t1 - t0;
        closing += Clock::now() - t1;
    }
    PerCall(state, opening, closing);
}
BENCHMARK(BM_OpenCloseThroughLibrary)->UseRealTime();

void BM_OpenCloseWithRawConn(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) {
        Fail(state, "rig did not start");
        return;
    }
    RawStack raw(rig.port);
    std::chrono::nanoseconds opening{0}, closing{0};
    for (auto _ : state) {
        uint32_t port = 0, cfgId = 0;
        const auto t0 = Clock::now();
        if (!raw.Open(rig.suid, &port, &cfgId)) {
            Fail(state, "open failed");
            break;
        }
        const auto t1 = Clock::now();
        raw.Close(rig.suid, cfgId);
        opening += t1 - t0;
        closing += Clock::now() - t1;
    }
    PerCall(state, opening, closing);
}
BENCHMARK(BM_OpenCloseWithRawConn)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_failed) {
        std::fprintf(stderr, "the run failed; its figures are incomplete\n");
        return 1;
    }
    return 0;
}
