// Who may exchange datagrams with a UDP tunnel: the daemon user's sockets, each known by its
// address and port, against sockets the kernel records under another user.
#include <sys/fsuid.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include "conndaemon/connsvc_peer.h"
#include "support/SocketSupport.h"

namespace {

using boost::asio::ip::udp;
using tvtest::Fd;

constexpr uid_t kOtherUid = 65534;

// A datagram socket created under `uid` (the kernel records the creating thread's file-system
// uid as its owner) and bound to `address` at `port`; -1 when it cannot be made.
int boundSocketOwnedBy(uid_t uid, const char* address, std::uint16_t port) {
    setfsuid(uid);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    setfsuid(geteuid());
    sockaddr_in a = tvtest::loopback(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (fd >= 0 && bind(fd, tvtest::sa(a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

udp::endpoint endpointOf(int fd) {
    const sockaddr_in a = tvtest::nameOf(fd);
    return {boost::asio::ip::address_v4(ntohl(a.sin_addr.s_addr)), ntohs(a.sin_port)};
}

class UdpPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "creating a socket under another uid needs root; this run is uid " << geteuid();
        tunnel_.open(udp::v4());
        tunnel_.bind({boost::asio::ip::address_v4::loopback(), 0});
    }
    boost::asio::io_context io_;
    udp::socket tunnel_{io_};
    ConnsvcUdpPeers peers_;
};

TEST_F(UdpPeers, TrustIsKeptPerAddressAndPortNotPerPort) {
    Fd own(boundSocketOwnedBy(geteuid(), "127.0.0.1", 0));
    ASSERT_GE(own.get(), 0);
    const std::uint16_t port = endpointOf(own.get()).port();
    // Another user's socket on the very port the trusted one has, on another loopback address.
    Fd other(boundSocketOwnedBy(kOtherUid, "127.0.0.2", port));
    ASSERT_GE(other.get(), 0) << "127.0.0.2 port " << port << " could not be bound";

    EXPECT_TRUE(peers_.isOwnUser(tunnel_, endpointOf(own.get()), "from"));
    EXPECT_FALSE(peers_.isOwnUser(tunnel_, endpointOf(other.get()), "from"));
    // The refusal took nothing from the trusted one.
    EXPECT_TRUE(peers_.isOwnUser(tunnel_, endpointOf(own.get()), "from"));
}

TEST_F(UdpPeers, AnotherUsersSocketIsRefusedEachTime) {
    Fd other(boundSocketOwnedBy(kOtherUid, "127.0.0.1", 0));
    ASSERT_GE(other.get(), 0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(peers_.isOwnUser(tunnel_, endpointOf(other.get()), "to"));
    }
}

}  // namespace
