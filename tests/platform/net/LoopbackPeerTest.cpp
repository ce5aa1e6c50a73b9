// The owner look-up of local sockets, against the kernel's own tables: connections of this
// process, sockets created under another user id, and addresses no socket has.
#include "platform/net/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "support/SocketSupport.h"

namespace {

constexpr uid_t kOtherUid = 65534;

using tvtest::Fd;
using tvtest::loopback;
using tvtest::nameOf;
using tvtest::sa;

// A socket created under `uid`: the kernel records the creating thread's file-system uid as the
// socket's owner, which is what the look-up reports. -1 when this process may not take that uid.
int socketOwnedBy(uid_t uid, int type) {
    if (uid == geteuid())
        return socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (geteuid() != 0)
        return -1;
    setfsuid(uid);
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    setfsuid(geteuid());
    return fd;
}

struct Owner {
    const char* name;
    uid_t uid;
    friend void PrintTo(const Owner& o, std::ostream* os) { *os << o.name; }
};

class LoopbackPeerOwner : public ::testing::TestWithParam<Owner> {
protected:
    void SetUp() override {
        if (GetParam().uid != geteuid() && geteuid() != 0)
            GTEST_SKIP() << "creating a socket under another uid needs root; this run is uid " << geteuid();
    }
};

TEST_P(LoopbackPeerOwner, TcpPeerIsTheUserWhoCreatedTheConnectingSocket) {
    Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in any = loopback();
    ASSERT_EQ(bind(listener.get(), sa(any), sizeof any), 0);
    ASSERT_EQ(listen(listener.get(), 4), 0);
    const sockaddr_in server = nameOf(listener.get());
    Fd client(socketOwnedBy(GetParam().uid, SOCK_STREAM));
    ASSERT_GE(client.get(), 0);
    ASSERT_EQ(connect(client.get(), sa(server), sizeof server), 0);
    Fd accepted(accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(accepted.get(), 0);

    uid_t uid = 4242;
    ASSERT_EQ(net::tcpPeerUid(accepted.get(), &uid), 0);
    EXPECT_EQ(uid, GetParam().uid);
    // From the client's side the peer is the accepting socket, this process's.
    ASSERT_EQ(net::tcpPeerUid(client.get(), &uid), 0);
    EXPECT_EQ(uid, geteuid());
}

TEST_P(LoopbackPeerOwner, UdpPeerIsTheOwnerOfTheSendingOrReceivingSocket) {
    Fd self(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in any = loopback();
    ASSERT_EQ(bind(self.get(), sa(any), sizeof any), 0);
    Fd other(socketOwnedBy(GetParam().uid, SOCK_DGRAM));
    ASSERT_GE(other.get(), 0);
    // Bound to every address, as a streaming application binds its ports.
    sockaddr_in wildcard = loopback();
    wildcard.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(other.get(), sa(wildcard), sizeof wildcard), 0);
    const sockaddr_in otherAddress = loopback(ntohs(nameOf(other.get()).sin_port));

    uid_t uid = 4242;
    ASSERT_EQ(net::udpPeerUid(self.get(), sa(otherAddress), &uid), 0);
    EXPECT_EQ(uid, GetParam().uid);
}

INSTANTIATE_TEST_SUITE_P(Owners, LoopbackPeerOwner,
                         ::testing::Values(Owner{"ThisUser", geteuid()}, Owner{"Nobody", kOtherUid}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopbackPeer, AddressesNoSocketHasAreNotFound) {
    Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in any = loopback();
    ASSERT_EQ(bind(listener.get(), sa(any), sizeof any), 0);
    ASSERT_EQ(listen(listener.get(), 4), 0);
    const sockaddr_in server = nameOf(listener.get());
    // A port that was free a moment ago stands for "nobody": nothing is connected from it.
    Fd spare(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(bind(spare.get(), sa(any), sizeof any), 0);
    const sockaddr_in unused = nameOf(spare.get());

    uid_t uid = 4242;
    // The connection does not exist, even though a listening socket has the local address.
    EXPECT_EQ(net::socketOwnerUid(IPPROTO_TCP, sa(server), sa(unused), &uid), -ENOENT);
    EXPECT_EQ(net::socketOwnerUid(IPPROTO_TCP, sa(unused), sa(server), &uid), -ENOENT);
    // No UDP socket is bound to the server's TCP port.
    EXPECT_EQ(net::socketOwnerUid(IPPROTO_UDP, sa(server), sa(unused), &uid), -ENOENT);
    EXPECT_EQ(uid, 4242u);
}

// Who holds a port decides what the daemon does when it cannot bind its own: a listener is found
// (on that address or on every address); a port held only by a connection, or by a bound socket
// that does not listen, is not.
TEST(LoopbackPeer, OnlyAListenerIsFoundAsTheListenerOfAPort) {
    struct Case {
        const char* holder;
        bool listens;
        std::function<int(Fd& keep, Fd& peer, Fd& server)> hold;  // returns the port held
    };
    auto listening = [](Fd& keep, std::uint32_t address) {
        sockaddr_in a = loopback();
        a.sin_addr.s_addr = htonl(address);
        if (bind(keep.get(), sa(a), sizeof a) != 0 || listen(keep.get(), 4) != 0)
            return -1;
        return int(ntohs(nameOf(keep.get()).sin_port));
    };
    const std::vector<Case> cases = {
        {"a listener on 127.0.0.1", true,
         [&](Fd& keep, Fd&, Fd&) { return listening(keep, INADDR_LOOPBACK); }},
        {"a listener on every address", true,
         [&](Fd& keep, Fd&, Fd&) { return listening(keep, INADDR_ANY); }},
        {"an outgoing connection's own end", false,
         [&](Fd& keep, Fd& peer, Fd& server) {
             const int serverPort = listening(server, INADDR_LOOPBACK);
             const sockaddr_in to = loopback(std::uint16_t(serverPort));
             if (serverPort < 0 || connect(peer.get(), sa(to), sizeof to) != 0)
                 return -1;
             (void)keep;
             return int(ntohs(nameOf(peer.get()).sin_port));
         }},
        {"a bound socket that does not listen", false,
         [](Fd& keep, Fd&, Fd&) {
             const sockaddr_in a = loopback();
             return bind(keep.get(), sa(a), sizeof a) == 0 ? int(ntohs(nameOf(keep.get()).sin_port)) : -1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        Fd keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        Fd peer(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        Fd server(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int port = c.hold(keep, peer, server);
        ASSERT_GT(port, 0);
        const sockaddr_in where = loopback(std::uint16_t(port));
        uid_t uid = 4242;
        if (c.listens) {
            ASSERT_EQ(net::tcpListenerUid(sa(where), &uid), 0);
            EXPECT_EQ(uid, geteuid());
        } else {
            EXPECT_EQ(net::tcpListenerUid(sa(where), &uid), -ENOENT);
            EXPECT_EQ(uid, 4242u);
        }
    }
}

TEST(LoopbackPeer, MixedOrUnknownAddressFamiliesAreRefused) {
    const sockaddr_in v4 = loopback(1);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    uid_t uid = 4242;
    EXPECT_EQ(net::socketOwnerUid(IPPROTO_TCP, sa(v4), reinterpret_cast<const sockaddr*>(&v6), &uid),
              -EAFNOSUPPORT);
    sockaddr unixAddress{};
    unixAddress.sa_family = AF_UNIX;
    EXPECT_EQ(net::socketOwnerUid(IPPROTO_TCP, &unixAddress, &unixAddress, &uid), -EAFNOSUPPORT);
    EXPECT_EQ(net::socketOwnerUid(IPPROTO_SCTP, sa(v4), sa(v4), &uid), -EPROTONOSUPPORT);
    EXPECT_EQ(uid, 4242u);
}

TEST(LoopbackPeer, NotAConnectedSocketGivesTheSystemsError) {
    Fd unconnected(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    uid_t uid = 4242;
    EXPECT_EQ(net::tcpPeerUid(unconnected.get(), &uid), -ENOTCONN);
    EXPECT_EQ(net::tcpPeerUid(-1, &uid), -EBADF);
}

}  // namespace
