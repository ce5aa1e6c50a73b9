// The library against the real daemon and simulated phones: tunnelled TCP
// and UDP connections opened through the library's API.
#include "ConnlibDaemonFixture.h"

namespace {

TEST_F(ConnlibWithDaemon, TcpTunnelEchoesThroughTheReturnedAddressAndPort) {
    auto param = TcpParam(7236);
    param.Operation = 2;    // the daemon listens, the host application connects
    param.DynamicPort = 1;  // on a port the kernel picks: parallel tests never collide
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &connection), 0);
    char ip[16] = {};
    int port = 0;
    ASSERT_EQ(ConnlibConnectionGetIpAddr(connection, ip), 0);
    ASSERT_EQ(ConnlibConnectionGetPort(connection, &port), 0);
    ASSERT_GT(port, 0);

    Socket s(SOCK_STREAM);
    ASSERT_TRUE(s.Connect(ip, port));
    const std::string text = "bytes through the phone and back";
    ASSERT_EQ(::send(s.fd(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(s.ReadExact(text.size()), text);
    EXPECT_EQ(ConnlibConnectionClose(connection), 0);
    EXPECT_TRUE(run->phonesim().out().waitFor("tunnel close cfg=", 10s));
}

TEST_F(ConnlibWithDaemon, PhoneConnectsIntoAListeningHostPort) {
    Socket listener(SOCK_STREAM);
    const uint16_t hostPort = listener.Bind();
    ASSERT_GT(hostPort, 0);
    ASSERT_EQ(::listen(listener.fd(), 4), 0);

    auto param = TcpParam(hostPort);
    param.Operation = 1;  // the phone starts connections; the daemon connects to the host port
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &connection), 0);
    const uint32_t cfgId = LastTunnelCfgId();
    ASSERT_NE(cfgId, 0u);

    run->phone("connect 0 " + std::to_string(cfgId) + " hello-from-phone");
    ASSERT_TRUE(listener.Readable(10s));
    int accepted = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    pollfd p{accepted, POLLIN, 0};
    std::string got;
    while (got.size() < 16 && ::poll(&p, 1, 10000) == 1) {
        char buf[64];
        ssize_t r = ::recv(accepted, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        got.append(buf, static_cast<size_t>(r));
    }
    ::close(accepted);
    EXPECT_EQ(got, "hello-from-phone");
}

TEST_F(ConnlibWithDaemon, BidirectionalUdpCarriesDatagramsBothWays) {
    uint16_t hostPort = 0;
    {
        Socket probe(SOCK_DGRAM);
        hostPort = probe.Bind();  // a free UDP port for the daemon's host socket
    }

    auto param = TcpParam(hostPort);
    param.Operation = CONN_OPERATION_BIDIRECTIONAL;
    param.Protocol = CONN_PROTOCOL_UDP;
    param.ClientPort = 18000;
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &connection), 0);
    int port = 0, clientPort = 0;
    ASSERT_EQ(ConnlibConnectionGetPort(connection, &port), 0);
    ASSERT_EQ(ConnlibConnectionGetClientPort(connection, &clientPort), 0);
    EXPECT_EQ(port, hostPort);
    EXPECT_EQ(clientPort, 18000);

    Socket app(SOCK_DGRAM);
    app.Bind();
    const std::string datagram = "udp through the phone";
    sockaddr_in to = Socket::Local(static_cast<uint16_t>(port));
    ASSERT_EQ(
        ::sendto(app.fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        static_cast<ssize_t>(datagram.size()));
    EXPECT_TRUE(run->phonesim().out().waitFor("udp cfg=", 10s));
    // The phone's echo comes back to the application through the same host socket.
    ASSERT_TRUE(app.Readable(10s));
    char buf[256];
    ssize_t n = ::recv(app.fd(), buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), datagram);
}

TEST_F(ConnlibWithDaemon, CleanupWithTunnelsOpenLeavesNothingRunning) {
    auto param = TcpParam(7236);
    param.Operation = 2;
    param.DynamicPort = 1;
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &connection), 0);
    int port = 0;
    ASSERT_EQ(ConnlibConnectionGetPort(connection, &port), 0);
    Socket s(SOCK_STREAM);
    ASSERT_TRUE(s.Connect("127.0.0.1", port));
    EXPECT_EQ(ConnlibCleanup(), 0);
    EXPECT_EQ(ConnlibConnectionGetPort(connection, &port), -14);
    // The daemon saw the library's sockets go: a new start-up works at once.
    ASSERT_EQ(ConnlibStartup(), 0);
    ASSERT_TRUE(WaitForDevices(1));
}

}  // namespace
