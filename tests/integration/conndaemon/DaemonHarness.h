// Test harness for runs of the real tl_conn_service2 against the real phonesim: child
// processes with their standard streams on pipes, waits for output lines with a bound, a
// plain CONN client over TCP, a connection-mode client that opens tunnels and a host
// application's socket, and a fixture that starts the simulated phones and the daemon in
// a temporary folder on a free port.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace conntest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

inline std::uint32_t u32(const Bytes& b, std::size_t off) {
    std::uint32_t v = 0;
    if (off + 4 <= b.size())
        std::memcpy(&v, b.data() + off, 4);
    return v;
}
inline void put32(Bytes& b, std::size_t off, std::uint32_t v) {
    std::memcpy(b.data() + off, &v, 4);
}
inline std::string text(const Bytes& b, std::size_t off, std::size_t width) {
    std::string s;
    for (std::size_t i = off; i < off + width && i < b.size() && b[i]; ++i)
        s += char(b[i]);
    return s;
}
// MessageType of a request.
inline constexpr std::uint32_t kRequestType = 1;

// How long a program the tests start (phonesim, the daemon) may take to say that it serves.
// phonesim loads some 140 shared libraries (Qt, FFmpeg) before its first line, and on a loaded
// machine its start alone has taken more than 10 s. The wait ends at the line, so the bound costs
// nothing when the program is quick.
inline constexpr std::chrono::milliseconds kProgramStartBound = 30s;

// A zeroed message with its header, MessageType and RequestId.
inline Bytes message(std::uint32_t id, std::uint32_t length, std::uint32_t type,
                     std::uint32_t requestId = 0) {
    Bytes b(length, 0);
    put32(b, 0, 0x4E4E4F43);
    put32(b, 4, id);
    put32(b, 8, length);
    put32(b, 12, type);
    if (length >= 20)
        put32(b, 16, requestId);
    return b;
}

// Collects a file descriptor's output as lines on a thread of its own.
class LineSource {
public:
    explicit LineSource(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~LineSource() {
        thread_.join();
        close(fd_);
    }
    // Waits until a line (at or after `from`) contains `needle`; returns its index.
    std::optional<std::size_t> waitFor(const std::string& needle, std::chrono::milliseconds bound = 10s,
                                       std::size_t from = 0) {
        std::unique_lock l(m_);
        std::optional<std::size_t> found;
        cv_.wait_for(l, bound, [&] {
            for (std::size_t i = from; i < lines_.size(); ++i)
                if (lines_[i].find(needle) != std::string::npos) {
                    found = i;
                    return true;
                }
            return eof_;
        });
        if (!found) {
            for (std::size_t i = from; i < lines_.size(); ++i)
                if (lines_[i].find(needle) != std::string::npos)
                    found = i;
        }
        return found;
    }
    std::string line(std::size_t i) {
        std::lock_guard g(m_);
        return i < lines_.size() ? lines_[i] : std::string();
    }
    std::size_t count() {
        std::lock_guard g(m_);
        return lines_.size();
    }
    // The last `n` lines (all of them by default), each ended by a newline.
    std::string all(std::size_t n = SIZE_MAX) {
        std::lock_guard g(m_);
        std::string s;
        for (std::size_t i = lines_.size() > n ? lines_.size() - n : 0; i < lines_.size(); ++i)
            s += lines_[i] + "\n";
        return s;
    }
    bool waitEof(std::chrono::milliseconds bound) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, bound, [&] { return eof_; });
    }

private:
    void run() {
        std::string partial;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            std::lock_guard g(m_);
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\n') {
                    lines_.push_back(partial);
                    partial.clear();
                } else {
                    partial += buf[i];
                }
            }
            cv_.notify_all();
        }
        std::lock_guard g(m_);
        if (!partial.empty())
            lines_.push_back(partial);
        eof_ = true;
        cv_.notify_all();
    }

    int fd_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool eof_ = false;
    std::thread thread_;
};

// A child process with stdin, stdout and stderr on pipes.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& cwd) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            for (const auto& [k, v] : env)
                setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        stdin_ = in[1];
        out_ = std::make_unique<LineSource>(out[0]);
        err_ = std::make_unique<LineSource>(err[0]);
    }
    ~Process() {
        if (stdin_ >= 0)
            close(stdin_);
        if (!exited_) {
            kill(pid_, SIGKILL);
            wait(10s);
        }
        out_.reset();
        err_.reset();
    }
    void send(const std::string& line) {
        const std::string l = line + "\n";
        [[maybe_unused]] ssize_t n = write(stdin_, l.data(), l.size());
    }
    void closeStdin() {
        if (stdin_ >= 0)
            close(stdin_);
        stdin_ = -1;
    }
    void signal(int s) { kill(pid_, s); }
    // The exit status (0-255), or -1 when it did not end within `bound`, or 128+signal.
    int wait(std::chrono::milliseconds bound) {
        if (exited_)
            return status_;
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            int st = 0;
            const pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                out_->waitEof(5s);  // the last lines it wrote are read before the status counts
                err_->waitEof(5s);
                exited_ = true;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return status_;
            }
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            // The child's end has no descriptor to wait on here; its pipes closing is the
            // event, so wait on the output's end of stream first.
            if (out_->waitEof(20ms) && err_->waitEof(20ms))
                continue;
        }
    }
    LineSource& out() { return *out_; }
    LineSource& err() { return *err_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::unique_ptr<LineSource> out_;
    std::unique_ptr<LineSource> err_;
};

// A free TCP port on 127.0.0.1 (bound, read back, released).
inline std::uint16_t freePort() {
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

// Starts a daemon program on a free port and waits for its own word that it serves (a connection
// alone could be taken by another program on that port). The port was free when chosen; should a
// parallel test take it before the daemon binds it, the daemon ends at once and is started again
// on another free port. `envFor` gives the daemon's environment for a port. False when it never
// served; `daemon` then holds the last try, for its output.
inline bool startServingDaemon(const std::string& program,
                               const std::function<std::map<std::string, std::string>(std::uint16_t)>& envFor,
                               const std::string& dir, std::unique_ptr<Process>& daemon,
                               std::uint16_t& port) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        daemon = std::make_unique<Process>(std::vector<std::string>{program}, envFor(port), dir);
        if (daemon->err().waitFor("Connsvc_Startup Success.", kProgramStartBound))
            return true;
        if (!daemon->err().waitFor("Connsvc_Startup fail. Status : -23", 0ms))
            return false;
        daemon->wait(10s);
        port = freePort();
    }
    return false;
}

// A CONN client of the daemon's local server.
class ConnClient {
public:
    explicit ConnClient(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~ConnClient() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool connected() const { return connected_; }
    bool send(const Bytes& b) { return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size()); }
    // The next whole message, or nullopt on time-out or end of stream.
    std::optional<Bytes> receive(std::chrono::milliseconds bound = 10s) {
        Bytes head(12);
        if (!readExact(head.data(), 12, bound))
            return std::nullopt;
        const std::uint32_t len = u32(head, 8);
        if (len < 12 || len > (1u << 20))
            return std::nullopt;
        head.resize(len);
        if (!readExact(head.data() + 12, len - 12, bound))
            return std::nullopt;
        return head;
    }
    // The next message with this MessageId, skipping others.
    std::optional<Bytes> receiveId(std::uint32_t id, std::chrono::milliseconds bound = 10s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            auto m = receive(left);
            if (!m)
                return std::nullopt;
            if (u32(*m, 4) == id)
                return m;
        }
    }
    // True when the daemon closed the connection within the bound.
    bool closedByPeer(std::chrono::milliseconds bound = 10s) {
        pollfd p{fd_, POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            if (poll(&p, 1, int(left.count())) <= 0)
                return false;
            char c;
            const ssize_t n = recv(fd_, &c, 1, 0);
            if (n == 0)
                return true;
            if (n < 0)
                return errno == ECONNRESET;
        }
    }
    int fd() const { return fd_; }

    bool readExact(std::uint8_t* p, std::size_t n, std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        std::size_t got = 0;
        while (got < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd pf{fd_, POLLIN, 0};
            if (poll(&pf, 1, int(left.count())) <= 0)
                return false;
            const ssize_t r = recv(fd_, p + got, n - got, 0);
            if (r <= 0)
                return false;
            got += std::size_t(r);
        }
        return true;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// A plain TCP or UDP socket of a host application, with bounded reads.
class AppSocket {
public:
    explicit AppSocket(int type) : fd_(socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
    ~AppSocket() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool connectTo(std::uint16_t port) {
        const sockaddr_in a = addr(port);
        return connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    std::uint16_t bindAny() {
        sockaddr_in a = addr(0);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
        return ntohs(a.sin_port);
    }
    bool sendAll(const std::uint8_t* p, std::size_t n) {
        while (n) {
            const ssize_t r = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (r <= 0)
                return false;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }
    bool sendTo(std::uint16_t port, const Bytes& b) {
        const sockaddr_in a = addr(port);
        return sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) ==
               ssize_t(b.size());
    }
    // Reads exactly n bytes; false on end of stream, error or time-out.
    bool readAll(std::uint8_t* p, std::size_t n, std::chrono::milliseconds bound = 20s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (n) {
            if (!readable(end))
                return false;
            const ssize_t r = recv(fd_, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }
    // One datagram, with the port it came from.
    std::optional<Bytes> receiveFrom(std::uint16_t* from, std::chrono::milliseconds bound = 10s) {
        if (!readable(std::chrono::steady_clock::now() + bound))
            return std::nullopt;
        Bytes b(70000);
        sockaddr_in a{};
        socklen_t l = sizeof a;
        const ssize_t r = recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), &l);
        if (r < 0)
            return std::nullopt;
        b.resize(std::size_t(r));
        if (from)
            *from = ntohs(a.sin_port);
        return b;
    }
    // True when the peer ended the connection (orderly or by reset) within the bound.
    bool ended(std::chrono::milliseconds bound = 10s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        std::uint8_t buf[65536];
        for (;;) {
            if (!readable(end))
                return false;
            const ssize_t r = recv(fd_, buf, sizeof buf, 0);
            if (r <= 0)
                return true;
        }
    }
    int fd() const { return fd_; }

private:
    static sockaddr_in addr(std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    bool readable(std::chrono::steady_clock::time_point end) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, int(left.count())) > 0;
    }
    int fd_;
};

struct OpenResult {
    std::uint32_t status = 99, cfgId = 0, port = 0, clientPort = 0;
};

// A connection-mode client of the daemon, as a stack of the library is.
class Stack {
public:
    explicit Stack(std::uint16_t port) : c_(port) {
        Bytes setmode = message(1, 24, kRequestType, next_++);
        put32(setmode, 20, 2);
        c_.send(setmode);
        EXPECT_TRUE(c_.receiveId(1));
    }
    OpenResult open(const std::string& suid, std::uint32_t protocol, std::uint32_t operation,
                    std::uint32_t port, std::uint32_t clientPort = 0, bool dynamic = false) {
        Bytes m = message(20, 116, kRequestType, next_++);
        std::memcpy(m.data() + 24, suid.data(), suid.size());
        m[88] = 1;
        m[89] = 1;
        m[90] = 28;
        put32(m, 92, operation);
        put32(m, 96, 2);
        put32(m, 100, protocol);
        put32(m, 104, port);
        m[108] = dynamic ? 1 : 0;
        put32(m, 112, clientPort);
        c_.send(m);
        OpenResult r;
        auto resp = c_.receiveId(20);
        if (!resp)
            return r;
        r.status = u32(*resp, 20);
        r.cfgId = u32(*resp, 24);
        r.port = u32(*resp, 28);
        r.clientPort = u32(*resp, 32);
        return r;
    }
    std::optional<std::uint32_t> close(const std::string& suid, std::uint32_t cfgId) {
        Bytes m = message(21, 88, kRequestType, next_++);
        std::memcpy(m.data() + 20, suid.data(), suid.size());
        put32(m, 84, cfgId);
        c_.send(m);
        auto resp = c_.receiveId(21);
        if (!resp)
            return std::nullopt;
        return u32(*resp, 20);
    }
    ConnClient& client() { return c_; }

private:
    ConnClient c_;
    std::uint32_t next_ = 100;
};

// The first simulated phone's SUID.
inline const std::string kPhone = "sim-phone-0";

// A temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tv-conndaemon-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The simulated phones on their bus and the daemon, started in a temporary folder. The phones are
// `phonesim conn` (the CONN role alone, with its echo services behind the tunnels) or, with
// `wholePhone`, one `phonesim phone` whose own services (main channel, stream, device event
// channel, keyboard/mouse channel, ...) sit behind them.
class DaemonRun {
public:
    struct Options {
        int phones = 1;
        unsigned keepAliveMs = 3000;
        unsigned minor = 0;
        bool startDaemon = true;
        // Added to the daemon's environment (test hooks).
        std::map<std::string, std::string> daemonEnv = {};
        // The daemon program: the daemon itself, or a test build of it with test hooks of its own.
        std::string daemonBin = TV_CONN_SERVICE_BIN;
        // One whole phone in place of the CONN role's `phones` (whose keep-alive and minor
        // version then do not apply); `phoneArgs` go on its command line (e.g. "--show-input").
        bool wholePhone = false;
        std::vector<std::string> phoneArgs = {};
    };

    explicit DaemonRun(Options o) : options_(o) {
        port_ = freePort();
        bus_ = dir_.path() + "/bus.sock";
        std::vector<std::string> argv{TV_PHONESIM_BIN,  "conn",
                                      "--socket",       bus_,
                                      "--phones",       std::to_string(o.phones),
                                      "--keepalive-ms", std::to_string(o.keepAliveMs),
                                      "--minor",        std::to_string(o.minor)};
        if (o.wholePhone) {
            argv = {TV_PHONESIM_BIN, "phone", "--socket", bus_};
            argv.insert(argv.end(), o.phoneArgs.begin(), o.phoneArgs.end());
        }
        phonesim_ = std::make_unique<Process>(argv, std::map<std::string, std::string>{}, dir_.path());
        if (!phonesim_->out().waitFor("ready", kProgramStartBound)) {
            ADD_FAILURE() << "phonesim did not come up: " << phonesim_->err().all();
            return;
        }
        if (o.startDaemon)
            startDaemon();
    }
    ~DaemonRun() {
        // Every run ends in order: status 0 and nothing reported by the sanitizers.
        if (daemon_) {
            daemon_->signal(SIGTERM);
            EXPECT_EQ(daemon_->wait(15s), 0) << daemon_->err().all();
            EXPECT_FALSE(daemon_->err().waitFor("Sanitizer", 0ms)) << daemon_->err().all();
            EXPECT_FALSE(daemon_->err().waitFor("runtime error", 0ms)) << daemon_->err().all();
        }
        daemon_.reset();
        if (phonesim_) {
            phonesim_->send("quit");
            EXPECT_EQ(phonesim_->wait(10s), 0) << phonesim_->err().all();
        }
    }

    std::map<std::string, std::string> daemonEnv() const {
        std::map<std::string, std::string> env{{"TV_USB_SIMBUS", bus_},
                                               {"TV_CONN_PORT", std::to_string(port_)},
                                               {"TV_CONN_LOCKFILE", dir_.path() + "/tl_conn_service2.pid"},
                                               {"TV_CONN_LOG_STDERR", "1"}};
        env.insert(options_.daemonEnv.begin(), options_.daemonEnv.end());
        return env;
    }

    // Starts the daemon and waits until it serves. Its port was free when chosen; should a
    // parallel test take it before the daemon binds it, the daemon ends at once and is started
    // again on another free port.
    bool startDaemon() {
        serving_ = startServingDaemon(
            options_.daemonBin, [&](std::uint16_t) { return daemonEnv(); }, dir_.path(), daemon_, port_);
        if (!serving_)
            ADD_FAILURE() << "daemon did not start: " << daemon_->err().all();
        return serving_;
    }

    // Sends a command to phonesim and waits for its "ok".
    void phone(const std::string& command) {
        const std::size_t from = phonesim_->out().count();
        phonesim_->send(command);
        const std::string verb = command.substr(0, command.find(' '));
        EXPECT_TRUE(phonesim_->out().waitFor("ok " + verb, 10s, from)) << command;
    }

    // A device-scan client that has seen the whole first scan; the DEVICEADDs are returned.
    std::unique_ptr<ConnClient> scanClient(std::vector<Bytes>* added = nullptr) {
        auto c = std::make_unique<ConnClient>(port_);
        EXPECT_TRUE(c->connected());
        Bytes setmode = message(1, 24, 1, 7);
        put32(setmode, 20, 1);
        c->send(setmode);
        auto r = c->receive();
        EXPECT_TRUE(r && u32(*r, 4) == 1 && u32(*r, 20) == 0);
        c->send(message(6, 20, 1, 8));
        r = c->receive();
        EXPECT_TRUE(r && u32(*r, 4) == 6 && u32(*r, 8) == 24);
        for (;;) {
            auto m = c->receive();
            if (!m) {
                ADD_FAILURE() << "scan did not end";
                break;
            }
            if (u32(*m, 4) != 7)
                continue;
            if (u32(*m, 472) == 0)
                break;  // the empty DEVICEADD ends the scan
            if (added)
                added->push_back(*m);
        }
        return c;
    }

    std::uint16_t port() const { return port_; }
    // The phones and the daemon came up (for callers that are not tests).
    bool serving() const { return serving_; }
    Process& daemon() { return *daemon_; }
    Process& phonesim() { return *phonesim_; }
    const std::string& dir() const { return dir_.path(); }
    void dropDaemon() { daemon_.reset(); }

private:
    Options options_;
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::string bus_;
    std::unique_ptr<Process> phonesim_;
    std::unique_ptr<Process> daemon_;
    bool serving_ = false;
};

}  // namespace conntest
