// Tunnels through the real daemon to the real phonesim: TCP echo of 10 MiB, many connections and
// the accept pause, the flow-control marks, phone-started connections, UDP both ways, refusals,
// the phone's real close status, the phone's removal in the middle of a transfer, and many
// phones with many concurrent connections each getting back exactly its own bytes.
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "DaemonHarness.h"
#include "support/TestSupport.h"

using namespace conntest;

namespace {

constexpr std::uint32_t kReq = 1;

// Whether process `pid` holds a listening TCP socket on `port`. Asked of the process, not of the
// port: once the daemon lets a port go, the kernel may give it to a parallel test at any time.
bool listensOn(pid_t pid, std::uint16_t port) {
    std::set<std::string> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string sl, local, remote, st, queues, timer, retransmits, uid, timeout, inode;
            fields >> sl >> local >> remote >> st >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            const auto colon = local.rfind(':');
            if (st == "0A" && colon != std::string::npos &&
                std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
                sockets.insert("socket:[" + inode + "]");
            }
        }
    }
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(fd.path(), linkError);
        if (!linkError && sockets.count(target.string())) {
            return true;
        }
    }
    return false;
}

// Whether process `pid` lets go of its listening socket on `port` within 20 s.
bool stopsListening(pid_t pid, std::uint16_t port) {
    return waitFor([&] { return !listensOn(pid, port); }, 20s);
}

std::uint32_t adler32(const Bytes& b) {
    std::uint32_t a = 1, s = 0;
    for (std::uint8_t x : b) {
        a = (a + x) % 65521;
        s = (s + a) % 65521;
    }
    return (s << 16) | a;
}

Bytes randomBytes(std::size_t n, unsigned seed) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto& x : b)
        x = std::uint8_t(rng());
    return b;
}

TEST(ConnDaemonTunnel, TcpEchoOf10MiBComesBackWhole) {
    DaemonRun run({.phones = 1});
    Stack stack(run.port());
    const OpenResult open = stack.open(kPhone, 6, 2, 7, 0, true);
    ASSERT_EQ(open.status, 0u);
    EXPECT_GE(open.cfgId, 1000u);
    ASSERT_NE(open.port, 0u);
    AppSocket app(SOCK_STREAM);
    ASSERT_TRUE(app.connectTo(std::uint16_t(open.port)));
    const Bytes data = randomBytes(10u << 20, 1);
    std::thread writer([&] { EXPECT_TRUE(app.sendAll(data.data(), data.size())); });
    Bytes back(data.size());
    const bool complete = app.readAll(back.data(), back.size(), 60s);
    writer.join();
    ASSERT_TRUE(complete);
    EXPECT_EQ(adler32(back), adler32(data));
    EXPECT_TRUE(back == data);
}

TEST(ConnDaemonTunnel, AcceptingPausesAtTheLimitAndResumesWhenAConnectionEnds) {
    DaemonRun run({.phones = 1});
    Stack stack(run.port());
    const OpenResult open = stack.open(kPhone, 6, 2, 7, 0, true);
    ASSERT_EQ(open.status, 0u);
    std::vector<std::unique_ptr<AppSocket>> apps;
    for (int i = 0; i < 100; ++i) {
        apps.push_back(std::make_unique<AppSocket>(SOCK_STREAM));
        ASSERT_TRUE(apps.back()->connectTo(std::uint16_t(open.port)));
        const std::uint8_t b = std::uint8_t(i);
        ASSERT_TRUE(apps.back()->sendAll(&b, 1));
        std::uint8_t got = 0;
        ASSERT_TRUE(apps.back()->readAll(&got, 1)) << "connection " << i;
        EXPECT_EQ(got, b);
    }
    // The 101st is queued by the kernel but not taken by the daemon.
    AppSocket extra(SOCK_STREAM);
    ASSERT_TRUE(extra.connectTo(std::uint16_t(open.port)));
    const std::uint8_t x = 0xEE;
    ASSERT_TRUE(extra.sendAll(&x, 1));
    std::uint8_t got = 0;
    EXPECT_FALSE(extra.readAll(&got, 1, 500ms));
    // One of them ends: once the phone answers its DISCONNECT, accepting goes on.
    apps.front().reset();
    ASSERT_TRUE(extra.readAll(&got, 1));
    EXPECT_EQ(got, 0xEE);
}

TEST(ConnDaemonTunnel, ReadingPausesAboveTheHighMarkAndResumesAtTheLowMark) {
    DaemonRun run({.phones = 1, .keepAliveMs = 600000});
    Stack stack(run.port());
    run.phone("service 0 9 sink");
    run.phone("hold 0 on");
    const OpenResult open = stack.open(kPhone, 6, 2, 9, 0, true);
    ASSERT_EQ(open.status, 0u);
    AppSocket app(SOCK_STREAM);
    ASSERT_TRUE(app.connectTo(std::uint16_t(open.port)));
    ASSERT_TRUE(run.phonesim().out().waitFor("service=sink"));
    // 1.5 MiB written while the phone answers nothing: the daemon stops reading at the mark.
    const Bytes data = randomBytes(1536u << 10, 2);
    std::thread writer([&] { EXPECT_TRUE(app.sendAll(data.data(), data.size())); });
    // The dump lists each connection's unanswered bytes just before its pause flag.
    std::string line;
    for (int i = 0; i < 50 && line.empty(); ++i) {
        const std::size_t from = run.daemon().err().count();
        ConnClient dump(run.port());
        dump.send(message(100, 20, kReq, 2));
        auto paused = run.daemon().err().waitFor("bReadPause : 1", 300ms, from);
        if (!paused)
            continue;
        for (std::size_t k = *paused; k > from; --k)
            if (run.daemon().err().line(k - 1).find(" + UsbSendingBytes : ") != std::string::npos) {
                line = run.daemon().err().line(k - 1);
                break;
            }
    }
    ASSERT_FALSE(line.empty()) << "reading never paused";
    // Unanswered bytes sit between the pause threshold and the high mark (the phone's 1 MiB / 2).
    const long unanswered = std::strtol(line.substr(line.rfind(" : ") + 3).c_str(), nullptr, 10);
    EXPECT_GT(unanswered, 524288 - 16384) << line;
    EXPECT_LE(unanswered, 524288);
    EXPECT_NE(line.find("(262144~524288)"), std::string::npos) << line;
    // Answers flow again: everything reaches the phone, nothing lost or reordered. The phone
    // reports once the last byte is in: how long the drain takes depends on the machine.
    run.phone("hold 0 off");
    writer.join();
    const std::size_t statsFrom = run.phonesim().out().count();
    run.phone("stats-at 0 " + std::to_string(data.size()));
    const auto s = run.phonesim().out().waitFor("stats conn=", 20s, statsFrom);
    const bool all =
        s && run.phonesim().out().line(*s).find("bytes=" + std::to_string(data.size())) != std::string::npos;
    if (all) {
        char sum[16];
        std::snprintf(sum, sizeof sum, "%08x", adler32(data));
        EXPECT_NE(run.phonesim().out().line(*s).find(std::string("sum=") + sum), std::string::npos);
    }
    if (!all) {
        // How far it got, on both sides.
        const std::size_t phoneFrom = run.phonesim().out().count();
        run.phone("stats 0");
        run.phonesim().out().waitFor("ok stats", 5s, phoneFrom);
        const std::size_t from = run.daemon().err().count();
        ConnClient dump(run.port());
        dump.send(message(100, 20, kReq, 0));
        run.daemon().err().waitFor("-------------------------------------------  ", 5s, from + 5);
    }
    EXPECT_TRUE(all) << run.daemon().err().all() << run.phonesim().out().all() << run.phonesim().err().all();
}

TEST(ConnDaemonTunnel, PhoneStartedConnectionReachesAListeningApplication) {
    DaemonRun run({.phones = 1});
    AppSocket listener(SOCK_STREAM);
    const std::uint16_t port = listener.bindAny();
    ASSERT_EQ(listen(listener.fd(), 4), 0);
    Stack stack(run.port());
    const OpenResult open = stack.open(kPhone, 6, 1, port);
    ASSERT_EQ(open.status, 0u);
    run.phone("connect 0 " + std::to_string(open.cfgId) + " hello");
    pollfd p{listener.fd(), POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 10000), 0);
    const int fd = accept(listener.fd(), nullptr, nullptr);
    ASSERT_GE(fd, 0);
    char hello[5];
    ASSERT_EQ(recv(fd, hello, 5, MSG_WAITALL), 5);
    EXPECT_EQ(std::string(hello, 5), "hello");
    ASSERT_EQ(::send(fd, "ping", 4, 0), 4);
    char ping[4];
    ASSERT_EQ(recv(fd, ping, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(ping, 4), "ping");
    EXPECT_TRUE(run.phonesim().out().waitFor("connected conn="));
    close(fd);
}

TEST(ConnDaemonTunnel, UdpBothWaysOnThePairedPorts) {
    DaemonRun run({.phones = 1});
    const std::uint16_t hostPort = freePort();
    Stack stack(run.port());
    const OpenResult open = stack.open(kPhone, 17, 3, hostPort, 19000);
    ASSERT_EQ(open.status, 0u);
    EXPECT_EQ(open.port, hostPort);
    EXPECT_EQ(open.clientPort, 19000u);
    AppSocket app(SOCK_DGRAM);
    const std::uint16_t appPort = app.bindAny();
    const std::size_t largest = 16384 - 56;  // one DATA message of the agreed size
    for (std::size_t size : {std::size_t(1), std::size_t(1400), largest}) {
        const Bytes d = randomBytes(size, unsigned(size));
        ASSERT_TRUE(app.sendTo(hostPort, d));
        std::uint16_t from = 0;
        auto back = app.receiveFrom(&from);
        ASSERT_TRUE(back) << size;
        EXPECT_EQ(*back, d);
        EXPECT_EQ(from, hostPort);
    }
    // One byte more cannot travel whole: it is dropped, not cut; the next one goes through.
    ASSERT_TRUE(app.sendTo(hostPort, randomBytes(largest + 1, 5)));
    ASSERT_TRUE(app.sendTo(hostPort, Bytes{42}));
    std::uint16_t from = 0;
    auto back = app.receiveFrom(&from);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Bytes{42});
    // The phone starts a datagram towards the application it has heard from.
    run.phone("udp 0 " + std::to_string(open.cfgId) + " " + std::to_string(hostPort) + " " +
              std::to_string(appPort) + " 100");
    back = app.receiveFrom(&from);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 100u);
}

TEST(ConnDaemonTunnel, PortOfAnotherTunnelIsRefusedWith14AndAnUnknownPhoneWith1) {
    DaemonRun run({.phones = 1});
    Stack stack(run.port());
    const std::uint16_t port = freePort();
    EXPECT_EQ(stack.open(kPhone, 6, 2, port).status, 0u);
    EXPECT_EQ(stack.open(kPhone, 6, 1, port).status, 14u);
    EXPECT_EQ(stack.open("no-such-phone", 6, 2, port).status, 1u);
    EXPECT_EQ(stack.open(kPhone, 132, 2, port).status, 6u);
}

TEST(ConnDaemonTunnel, PhoneCannotReachPortsNoClientOpened) {
    DaemonRun run({.phones = 1});
    AppSocket victim(SOCK_STREAM);
    const std::uint16_t victimPort = victim.bindAny();
    ASSERT_EQ(listen(victim.fd(), 4), 0);
    // A tunnel the phone opens itself towards a host port: refused.
    run.phone("open 0 6 2 " + std::to_string(victimPort) + " 0 5000");
    EXPECT_TRUE(run.phonesim().out().waitFor("open-response status=1 cfg=5000"));
    // CONNECT through a tunnel that does not exist: refused.
    run.phone("connect 0 5000");
    EXPECT_TRUE(run.phonesim().out().waitFor("status=1"));
    pollfd p{victim.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 200), 0) << "nothing connected to the host port";
    // A datagram to a host port that neither a client opened nor an application sent from.
    Stack stack(run.port());
    const std::uint16_t hostPort = freePort();
    const OpenResult open = stack.open(kPhone, 17, 2, hostPort);
    ASSERT_EQ(open.status, 0u);
    AppSocket other(SOCK_DGRAM);
    const std::uint16_t otherPort = other.bindAny();
    run.phone("udp 0 " + std::to_string(open.cfgId) + " " + std::to_string(hostPort) + " " +
              std::to_string(otherPort) + " 10");
    EXPECT_TRUE(run.phonesim().out().waitFor("data-response status=9"));
    EXPECT_FALSE(other.receiveFrom(nullptr, 200ms));
}

// Phone messages whose parts do not hold together: a DATA whose DataLength disagrees with its
// MessageLength, and a CONNECT whose address does not end within its field. Each is answered and
// refused; the host application sees none of it, only the valid DATA sent after it (the sentinel),
// and no connection but the one a valid CONNECT opens.
struct MalformedCase {
    const char* name;
    std::uint32_t messageId;
    std::size_t payload;   // DATA: bytes after the 56-byte head
    std::uint32_t stated;  // DATA: the DataLength it claims
};

std::string hexOf(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t x : b) {
        s += digits[x >> 4];
        s += digits[x & 15];
    }
    return s;
}

Bytes phoneData(std::uint32_t requestId, std::uint32_t cfgId, std::uint32_t phoneConn, std::uint32_t hostConn,
                const Bytes& payload, std::uint32_t stated) {
    Bytes m = message(5, std::uint32_t(56 + payload.size()), kReq, requestId);
    put32(m, 20, 6);  // TCP
    put32(m, 24, cfgId);
    put32(m, 28, 2);
    put32(m, 32, phoneConn);
    put32(m, 36, hostConn);
    put32(m, 48, 56);
    put32(m, 52, stated);
    std::copy(payload.begin(), payload.end(), m.begin() + 56);
    return m;
}

// "connected conn=N cfg=C status=S host=H": the value after `key`.
std::uint32_t field(const std::string& line, const std::string& key) {
    const auto at = line.find(key + "=");
    return at == std::string::npos ? 0u : std::uint32_t(std::stoul(line.substr(at + key.size() + 1)));
}

TEST(ConnDaemonTunnel, MalformedPhoneMessagesAreRefusedAndNothingReachesTheHostSocket) {
    const MalformedCase cases[] = {
        {"DataLengthShort", 5, 8, 4},
        {"DataLengthLong", 5, 8, 64},
        {"DataLengthZero", 5, 8, 0},
        {"ConnectAddressUnterminated", 3, 0, 0},
    };
    DaemonRun run({.phones = 1});
    AppSocket listener(SOCK_STREAM);
    const std::uint16_t port = listener.bindAny();
    ASSERT_EQ(listen(listener.fd(), 4), 0);
    Stack stack(run.port());
    const OpenResult open = stack.open(kPhone, 6, 1, port);
    ASSERT_EQ(open.status, 0u);
    run.phone("connect 0 " + std::to_string(open.cfgId));
    auto connected = run.phonesim().out().waitFor("connected conn=");
    ASSERT_TRUE(connected);
    const std::string line = run.phonesim().out().line(*connected);
    ASSERT_EQ(field(line, "status"), 0u) << line;
    const std::uint32_t phoneConn = field(line, "conn"), hostConn = field(line, "host");
    const int host = accept(listener.fd(), nullptr, nullptr);
    ASSERT_GE(host, 0);
    std::uint32_t requestId = 7000;
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t rid = ++requestId;
        Bytes bad;
        if (c.messageId == 5) {
            bad = phoneData(rid, open.cfgId, phoneConn, hostConn, Bytes(c.payload, 'X'), c.stated);
        } else {
            bad = message(3, 44, kReq, rid);
            put32(bad, 20, open.cfgId);
            std::fill(bad.begin() + 24, bad.begin() + 40, 'A');  // no terminating zero
            put32(bad, 40, 900);
        }
        const std::size_t from = run.phonesim().out().count();
        run.phone("raw 0 " + hexOf(bad));
        // The phone hears a refusal: a DATA answer with a failure status, or the CONNECT's answer.
        const std::string answer = c.messageId == 5 ? std::string("data-response status=")
                                                    : "response unmatched id=3 rid=" + std::to_string(rid);
        auto answered = run.phonesim().out().waitFor(answer, 10s, from);
        ASSERT_TRUE(answered) << run.phonesim().out().all();
        if (c.messageId == 5) {
            EXPECT_NE(field(run.phonesim().out().line(*answered), "status"), 0u);
            // The next bytes the host application reads are the sentinel's.
            const std::string sentinel = std::string("sentinel-") + c.name;
            const std::size_t beforeSentinel = run.phonesim().out().count();
            run.phone("raw 0 " + hexOf(phoneData(++requestId, open.cfgId, phoneConn, hostConn,
                                                 Bytes(sentinel.begin(), sentinel.end()),
                                                 std::uint32_t(sentinel.size()))));
            std::string got(sentinel.size(), '\0');
            ASSERT_EQ(recv(host, got.data(), got.size(), MSG_WAITALL), ssize_t(got.size()));
            EXPECT_EQ(got, sentinel);
            // Its answer comes before the next case's.
            EXPECT_TRUE(run.phonesim().out().waitFor("data-response status=0", 10s, beforeSentinel));
        } else {
            // A valid CONNECT after it: its connection is the only one the host application sees.
            const std::size_t before = run.phonesim().out().count();
            run.phone("connect 0 " + std::to_string(open.cfgId));
            auto ok = run.phonesim().out().waitFor("connected conn=", 10s, before);
            ASSERT_TRUE(ok);
            EXPECT_EQ(field(run.phonesim().out().line(*ok), "status"), 0u);
            const int second = accept(listener.fd(), nullptr, nullptr);
            ASSERT_GE(second, 0);
            close(second);
            fcntl(listener.fd(), F_SETFL, fcntl(listener.fd(), F_GETFL) | O_NONBLOCK);
            const int third = accept(listener.fd(), nullptr, nullptr);
            EXPECT_LT(third, 0) << "the refused CONNECT reached the host port";
            if (third >= 0)
                close(third);
        }
    }
    close(host);
}

TEST(ConnDaemonTunnel, CloseAnswersWithThePhonesRealStatus) {
    DaemonRun run({.phones = 1});
    Stack stack(run.port());
    OpenResult a = stack.open(kPhone, 6, 2, 7, 0, true);
    ASSERT_EQ(a.status, 0u);
    EXPECT_EQ(stack.close(kPhone, a.cfgId), 0u);
    a = stack.open(kPhone, 6, 2, 7, 0, true);
    run.phone("close-status 0 3");
    EXPECT_EQ(stack.close(kPhone, a.cfgId), 3u);
    EXPECT_EQ(stack.close(kPhone, 60000), 1u) << "unknown tunnel";
}

TEST(ConnDaemonTunnel, PhoneRemovedMidTransferClosesEverythingAndTellsTheClient) {
    DaemonRun run({.phones = 1});
    auto scan = run.scanClient();
    Stack stack(run.port());
    const OpenResult open = stack.open(kPhone, 6, 2, 7, 0, true);
    ASSERT_EQ(open.status, 0u);
    AppSocket app(SOCK_STREAM);
    ASSERT_TRUE(app.connectTo(std::uint16_t(open.port)));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const Bytes chunk = randomBytes(65536, 3);
        while (!stop && app.sendAll(chunk.data(), chunk.size())) {
        }
    });
    Bytes some(100000);
    ASSERT_TRUE(app.readAll(some.data(), some.size()));
    run.phone("remove 0");
    EXPECT_TRUE(scan->receiveId(8));
    EXPECT_TRUE(app.ended());
    stop = true;
    shutdown(app.fd(), SHUT_RDWR);
    writer.join();
    // The daemon stops listening on the tunnel's port: nothing of the phone is left. (The removal
    // hands the connections' closes and then the acceptor's to the dispatcher one by one, from
    // another thread: no round trip is sure to come after the last of them, so the port is
    // watched until it closes.)
    EXPECT_TRUE(stopsListening(run.daemon().pid(), std::uint16_t(open.port)));
}

// Many phones, many concurrent connections per tunnel: every connection gets back exactly its
// own bytes. Each 8-byte record of a stream names its phone, its connection and its place, so
// a record that arrives on the wrong connection (or out of place) is told apart and reported.
// The phones cut their stream into bulk-IN transfers that end anywhere, so that transfers whose
// completions were handed on out of order garble messages instead of only swapping whole ones.
// The second run adds the test delays that make that race likely: the phone's reader thread
// stalls now and then (the read queue fills, transfers wait for room and are read again from
// that thread), and a transfer submitted there is answered before its submitter takes note
// that its frame was written. The simulated bus's delay is in the daemon's test build only.
struct TunnelDelays {
    const char* name;
    const char* writeDelayUs;  // TV_CONN_TEST_WRITE_DELAY_US
    const char* sentDelayUs;   // TV_SIMBUS_TEST_SENT_DELAY_US, read by TV_CONN_SERVICE_SIMBUS_DELAY_BIN
};

void PrintTo(const TunnelDelays& d, std::ostream* os) {
    *os << d.name;
}

class ConnDaemonTunnelMany : public ::testing::TestWithParam<TunnelDelays> {};

TEST_P(ConnDaemonTunnelMany, EveryConnectionGetsBackExactlyItsOwnBytes) {
    constexpr int kPhones = 20, kPerTunnel = 15;
    constexpr std::size_t kBytes = 32u << 10, kRecord = 8;
    // Keep-alives are not what this test is about: on a loaded machine an answer queued behind
    // the echoes can come later than a 3 s period, and the daemon then resets the phone.
    DaemonRun run({.phones = kPhones,
                   .keepAliveMs = 600000,
                   .daemonEnv = {{"TV_CONN_TEST_WRITE_DELAY_US", GetParam().writeDelayUs},
                                 {"TV_SIMBUS_TEST_SENT_DELAY_US", GetParam().sentDelayUs}},
                   .daemonBin = std::string(GetParam().sentDelayUs) == "0"
                                    ? TV_CONN_SERVICE_BIN
                                    : TV_CONN_SERVICE_SIMBUS_DELAY_BIN});
    std::vector<Bytes> added;
    auto scan = run.scanClient(&added);
    while (added.size() < std::size_t(kPhones)) {
        auto m = scan->receiveId(7);
        ASSERT_TRUE(m) << "only " << added.size() << " phones came up";
        added.push_back(*m);
    }
    for (int p = 0; p < kPhones; ++p)
        run.phone("split " + std::to_string(p) + " 4000");
    Stack stack(run.port());
    struct Conn {
        int phone = 0, index = 0;
        std::unique_ptr<AppSocket> socket;
        Bytes out, in;
        std::size_t sent = 0;
        bool finished = false;  // the whole echo came, or the connection ended
    };
    std::vector<Conn> conns;
    for (int p = 0; p < kPhones; ++p) {
        const OpenResult open = stack.open("sim-phone-" + std::to_string(p), 6, 2, 7, 0, true);
        ASSERT_EQ(open.status, 0u) << "phone " << p;
        for (int k = 0; k < kPerTunnel; ++k) {
            Conn c;
            c.phone = p;
            c.index = k;
            c.socket = std::make_unique<AppSocket>(SOCK_STREAM);
            ASSERT_TRUE(c.socket->connectTo(std::uint16_t(open.port)));
            c.out.resize(kBytes);
            for (std::size_t r = 0; r < kBytes / kRecord; ++r) {
                std::uint8_t* rec = c.out.data() + r * kRecord;
                rec[0] = 0xA5;
                rec[1] = std::uint8_t(p);
                rec[2] = std::uint8_t(k);
                rec[3] = 0x5A;
                const std::uint32_t at = std::uint32_t(r);
                std::memcpy(rec + 4, &at, 4);
            }
            fcntl(c.socket->fd(), F_SETFL, fcntl(c.socket->fd(), F_GETFL) | O_NONBLOCK);
            conns.push_back(std::move(c));
        }
    }
    // All connections write and read at once, on one thread, until each has its echo whole.
    // The bound only ends a run that hangs: 30 s in which no byte moved either way. (A slow
    // machine may take longer than that in all.)
    auto stalledAt = std::chrono::steady_clock::now() + 30s;
    std::size_t done = 0;
    while (done < conns.size() && std::chrono::steady_clock::now() < stalledAt) {
        std::vector<pollfd> fds;
        std::vector<Conn*> whose;
        for (auto& c : conns) {
            if (c.finished)
                continue;
            short ev = POLLIN;
            if (c.sent < kBytes)
                ev |= POLLOUT;
            fds.push_back({c.socket->fd(), ev, 0});
            whose.push_back(&c);
        }
        if (poll(fds.data(), fds.size(), 1000) < 0)
            break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Conn& c = *whose[i];
            if (fds[i].revents & POLLOUT) {
                const ssize_t n =
                    ::send(c.socket->fd(), c.out.data() + c.sent, kBytes - c.sent, MSG_NOSIGNAL);
                if (n > 0) {
                    c.sent += std::size_t(n);
                    stalledAt = std::chrono::steady_clock::now() + 30s;
                }
            }
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                std::uint8_t buf[65536];
                const ssize_t n = recv(c.socket->fd(), buf, sizeof buf, 0);
                if (n > 0) {
                    c.in.insert(c.in.end(), buf, buf + n);
                    stalledAt = std::chrono::steady_clock::now() + 30s;
                }
                const bool ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
                if (ended || c.in.size() >= kBytes) {
                    c.finished = true;
                    ++done;
                }
            }
        }
    }
    // Each connection's first wrong record says whose bytes came instead.
    int wrong = 0, short_ = 0;
    for (const auto& c : conns) {
        if (c.in.size() != kBytes) {
            ++short_;
            ADD_FAILURE() << "phone " << c.phone << " connection " << c.index << " got " << c.in.size()
                          << " of " << kBytes << " bytes (sent " << c.sent << ")";
        }
        for (std::size_t r = 0; r < std::min(c.in.size(), kBytes) / kRecord; ++r) {
            const std::uint8_t* got = c.in.data() + r * kRecord;
            if (std::memcmp(got, c.out.data() + r * kRecord, kRecord) == 0)
                continue;
            ++wrong;
            std::uint32_t at = 0;
            std::memcpy(&at, got + 4, 4);
            ADD_FAILURE() << "phone " << c.phone << " connection " << c.index << ": record " << r
                          << " is record " << at << " of phone " << int(got[1]) << " connection "
                          << int(got[2]);
            break;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(short_, 0);
}

INSTANTIATE_TEST_SUITE_P(Delays, ConnDaemonTunnelMany,
                         ::testing::Values(TunnelDelays{"None", "0", "0"},
                                           TunnelDelays{"ReaderStalls", "100000", "2000"}),
                         [](const ::testing::TestParamInfo<TunnelDelays>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
