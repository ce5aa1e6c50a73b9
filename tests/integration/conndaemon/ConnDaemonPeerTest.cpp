// Who may use the phone: the daemon's local server and its tunnels serve the daemon's own user
// alone. A client of another user (conn_peer_probe run through setpriv as uid 65534) is closed
// at once or its datagram dropped, and the daemon logs the refusal with that uid and the
// client's port; the same client as the daemon's user is served.
#include <sys/fsuid.h>

#include <cstdio>

#include "DaemonHarness.h"

using namespace conntest;

namespace {

constexpr unsigned kOtherUid = 65534;

std::string hex(const Bytes& b) {
    std::string s;
    char two[3];
    for (std::uint8_t x : b) {
        std::snprintf(two, sizeof two, "%02x", x);
        s += two;
    }
    return s;
}

struct Who {
    const char* name;
    bool otherUser;
    friend void PrintTo(const Who& w, std::ostream* os) { *os << w.name; }
};

// Runs conn_peer_probe as the daemon's user or, through setpriv, as uid 65534.
class ConnDaemonPeer : public ::testing::TestWithParam<Who> {
protected:
    void SetUp() override {
        if (GetParam().otherUser && geteuid() != 0)
            GTEST_SKIP() << "running a client as uid " << kOtherUid
                         << " needs root (setpriv); this run is uid " << geteuid();
    }

    std::unique_ptr<Process> probe(const std::vector<std::string>& args) {
        std::vector<std::string> argv;
        if (GetParam().otherUser) {
            const std::string id = std::to_string(kOtherUid);
            argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
        }
        argv.push_back(TV_PEER_PROBE_BIN);
        argv.insert(argv.end(), args.begin(), args.end());
        // Started from / : the test's temporary folder is not open to another user.
        return std::make_unique<Process>(argv, std::map<std::string, std::string>{}, "/");
    }

    // The probe's own port, from its first line.
    static std::string probePort(Process& p) {
        const auto line = p.out().waitFor("port ");
        return line ? p.out().line(*line).substr(5) : std::string("?");
    }

    // Whether the daemon logged the refusal of `what` from the probe's port, with uid 65534.
    static bool refusalLogged(DaemonRun& run, const std::string& what, const std::string& port) {
        return bool(run.daemon().err().waitFor("refused " + what + " from port " + port + " of uid " +
                                               std::to_string(kOtherUid)));
    }
};

TEST_P(ConnDaemonPeer, LocalServerAnswersOnlyTheDaemonsUser) {
    DaemonRun run({.phones = 0});
    // VERSION, answered with 96 bytes.
    auto p = probe({"tcp", std::to_string(run.port()), hex(message(2, 20, kRequestType, 1)), "96"});
    const std::string port = probePort(*p);
    if (GetParam().otherUser) {
        EXPECT_EQ(p->wait(30s), 3) << p->out().all() << p->err().all();
        EXPECT_TRUE(p->out().waitFor("closed after 0"));
        EXPECT_TRUE(refusalLogged(run, "a connection to the local server", port)) << run.daemon().err().all();
    } else {
        EXPECT_EQ(p->wait(30s), 0) << p->out().all() << p->err().all();
        EXPECT_TRUE(p->out().waitFor("received 96"));
    }
    // The daemon serves its user on, whoever was refused.
    ConnClient own(run.port());
    ASSERT_TRUE(own.send(message(2, 20, kRequestType, 2)));
    EXPECT_TRUE(own.receiveId(2));
}

TEST_P(ConnDaemonPeer, TcpTunnelCarriesOnlyTheDaemonsUser) {
    DaemonRun run({.phones = 1});
    Stack stack(run.port());
    const OpenResult open = stack.open(kPhone, 6, 2, 7, 0, true);  // the phone echoes
    ASSERT_EQ(open.status, 0u);
    auto p = probe({"tcp", std::to_string(open.port), hex(Bytes{'h', 'e', 'l', 'l', 'o'}), "5"});
    const std::string port = probePort(*p);
    if (GetParam().otherUser) {
        EXPECT_EQ(p->wait(30s), 3) << p->out().all() << p->err().all();
        EXPECT_TRUE(p->out().waitFor("closed after 0"));
        EXPECT_TRUE(refusalLogged(run, "a connection to tunnel " + std::to_string(open.port), port))
            << run.daemon().err().all();
    } else {
        EXPECT_EQ(p->wait(30s), 0) << p->out().all() << p->err().all();
        EXPECT_TRUE(p->out().waitFor("received 5"));
    }
    // The tunnel goes on accepting its user's connections.
    AppSocket app(SOCK_STREAM);
    ASSERT_TRUE(app.connectTo(std::uint16_t(open.port)));
    const std::uint8_t b = 42;
    ASSERT_TRUE(app.sendAll(&b, 1));
    std::uint8_t back = 0;
    ASSERT_TRUE(app.readAll(&back, 1));
    EXPECT_EQ(back, 42);
}

TEST_P(ConnDaemonPeer, UdpTunnelTakesDatagramsOnlyFromTheDaemonsUser) {
    DaemonRun run({.phones = 1});
    const std::uint16_t hostPort = freePort();
    Stack stack(run.port());
    const OpenResult open = stack.open(kPhone, 17, 3, hostPort, 19000);  // the phone echoes
    ASSERT_EQ(open.status, 0u);
    // The daemon's user waits for the phone's echo; another user's datagram never reaches the
    // phone, so that probe only sends.
    const bool other = GetParam().otherUser;
    auto p = probe({"udp", std::to_string(hostPort), hex(Bytes(20, 7)), other ? "0" : "20"});
    const std::string port = probePort(*p);
    if (other) {
        EXPECT_TRUE(refusalLogged(run, "a datagram of tunnel " + std::to_string(hostPort), port))
            << run.daemon().err().all();
        p->closeStdin();
        EXPECT_EQ(p->wait(30s), 0) << p->out().all() << p->err().all();
    } else {
        EXPECT_EQ(p->wait(30s), 0) << p->out().all() << p->err().all();
        EXPECT_TRUE(p->out().waitFor("received 20"));
    }
    // The daemon's user goes on reaching the phone through the tunnel.
    AppSocket app(SOCK_DGRAM);
    app.bindAny();
    ASSERT_TRUE(app.sendTo(hostPort, Bytes{42}));
    auto back = app.receiveFrom(nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Bytes{42});
}

INSTANTIATE_TEST_SUITE_P(Clients, ConnDaemonPeer,
                         ::testing::Values(Who{"DaemonsUser", false}, Who{"OtherUser", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A socket created under another uid: the kernel takes the creating thread's file-system uid as
// its owner. For the host side of the phone's traffic, which the test itself must hold.
int socketOfOtherUser(int type) {
    setfsuid(kOtherUid);
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    setfsuid(geteuid());
    return fd;
}

void bindLoopback(int fd) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
}

std::uint16_t portOf(int fd) {
    sockaddr_in a{};
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    return ntohs(a.sin_port);
}

TEST(ConnDaemonPeerHost, PhoneTrafficReachesNoSocketOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "creating a socket as uid " << kOtherUid << " needs root; this run is uid "
                     << geteuid();
    DaemonRun run({.phones = 1});
    Stack stack(run.port());

    // A phone-started connection towards a port another user listens on is not made.
    const int listener = socketOfOtherUser(SOCK_STREAM);
    ASSERT_GE(listener, 0);
    bindLoopback(listener);
    ASSERT_EQ(listen(listener, 4), 0);
    const std::uint16_t tcpPort = portOf(listener);
    OpenResult open = stack.open(kPhone, 6, 1, tcpPort);
    ASSERT_EQ(open.status, 0u);
    run.phone("connect 0 " + std::to_string(open.cfgId) + " hello");
    EXPECT_TRUE(run.daemon().err().waitFor("refused a connection of the phone to port " +
                                           std::to_string(tcpPort) + " of uid " + std::to_string(kOtherUid)))
        << run.daemon().err().all();
    close(listener);

    // A phone datagram towards a port another user holds is not sent.
    const int receiver = socketOfOtherUser(SOCK_DGRAM);
    ASSERT_GE(receiver, 0);
    bindLoopback(receiver);
    const std::uint16_t clientPort = portOf(receiver);
    const std::uint16_t hostPort = freePort();
    open = stack.open(kPhone, 17, 3, hostPort, clientPort);
    ASSERT_EQ(open.status, 0u);
    run.phone("udp 0 " + std::to_string(open.cfgId) + " " + std::to_string(hostPort) + " " +
              std::to_string(clientPort) + " 100");
    EXPECT_TRUE(run.daemon().err().waitFor("refused a datagram of tunnel " + std::to_string(hostPort) +
                                           " to port " + std::to_string(clientPort) + " of uid " +
                                           std::to_string(kOtherUid)))
        << run.daemon().err().all();
    close(receiver);
}

}  // namespace
