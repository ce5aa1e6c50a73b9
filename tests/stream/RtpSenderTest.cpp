// Who may feed the stream's RTP and RTCP sockets: over USB a socket of this user's on the
// loopback (the daemon's tunnel), on Wi-Fi the phone's address alone. Datagrams of anyone else
// never reach the queue the transport-stream reader takes from.
#include <sys/fsuid.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "stream/CRTPSocket.h"
#include "stream/StreamSocket.h"
#include "support/SocketSupport.h"
#include "support/TestSupport.h"

namespace {

using tvtest::Fd;

constexpr uid_t kOtherUid = 65534;

// A datagram socket the kernel records under `uid`, bound to `address` (any port).
int senderOwnedBy(uid_t uid, const char* address = "127.0.0.1") {
    setfsuid(uid);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    setfsuid(geteuid());
    sockaddr_in a = tvtest::loopback();
    inet_pton(AF_INET, address, &a.sin_addr);
    EXPECT_EQ(bind(fd, tvtest::sa(a), sizeof a), 0) << address;
    return fd;
}

void sendTo(const Fd& from, int fd, char tag) {
    const sockaddr_in to = tvtest::nameOf(fd);
    const char datagram[12] = {char(0x80), 33, 0, 1, 0, 0, 0, 0, 0, 0, 0, tag};
    ASSERT_EQ(sendto(from.get(), datagram, sizeof datagram, 0, tvtest::sa(to), sizeof to),
              ssize_t(sizeof datagram));
}

// The datagrams queued, each named by its last byte, after everything sent has been read: a
// last datagram of the sender already taken is the barrier.
std::string readUpTo(CRTPSocket& socket, const Fd& taken, char barrier) {
    sendTo(taken, socket.fd(), barrier);
    std::string tags;
    while (tags.empty() || tags.back() != barrier) {
        pollfd p{socket.fd(), POLLIN, 0};
        if (::poll(&p, 1, tvtest::kWaitMs) != 1 || socket.readAvailable() < 0) {
            ADD_FAILURE() << "the barrier never came; queued so far: " << tags;
            break;
        }
        for (const QByteArray& d : socket.queue()->takeAll()) {
            tags += d.back();
        }
    }
    return tags;
}

class RtpSenders : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "a socket under another uid needs root; this run is uid " << geteuid();
    }
};

TEST_F(RtpSenders, OverTheLoopbackOnlyThisUsersSocketIsTakenAndTheFirstOneAlone) {
    CRTPSocket socket;
    socket.setSenderFilter(streamsocket::SenderFilter("127.0.0.1"));
    ASSERT_EQ(socket.listen(0), 0);
    EXPECT_EQ(tvtest::nameOf(socket.fd()).sin_addr.s_addr, htonl(INADDR_LOOPBACK))
        << "bound to every address";

    const Fd stranger(senderOwnedBy(kOtherUid));
    const Fd tunnel(senderOwnedBy(geteuid()));
    const Fd second(senderOwnedBy(geteuid()));
    sendTo(stranger, socket.fd(), 'x');
    sendTo(tunnel, socket.fd(), 'a');
    EXPECT_EQ(readUpTo(socket, tunnel, 'b'), "ab");
    // Once the tunnel is taken, another socket (of this user, even) is dropped by the kernel.
    sendTo(second, socket.fd(), 'y');
    sendTo(stranger, socket.fd(), 'z');
    EXPECT_EQ(readUpTo(socket, tunnel, 'c'), "c");
    EXPECT_GE(socket.datagramsRefused(), 1u);
    EXPECT_EQ(socket.datagramsReceived(), 3u);
}

TEST(SenderFilter, TakesThePhonesAddressOnWifiAndALoopbackSenderOverUsb) {
    const Fd own(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in from = tvtest::loopback(40000);
    const struct {
        const char* phone;
        const char* sender;
        bool loopback;
        bool taken;
    } cases[] = {
        {"192.168.49.1", "192.168.49.1", false, true},   // the phone on Wi-Fi
        {"192.168.49.1", "192.168.49.7", false, false},  // another host of the network
        {"192.168.49.1", "127.0.0.1", false, false},     // a local program on Wi-Fi
        {"127.0.0.1", "192.168.49.1", true, false},      // a host of the network over USB
        {"", "127.0.0.1", false, false},                 // no phone address: nobody
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.phone) + " <- " + c.sender);
        const streamsocket::SenderFilter filter(c.phone);
        inet_pton(AF_INET, c.sender, &from.sin_addr);
        EXPECT_EQ(filter.overLoopback(), c.loopback);
        EXPECT_EQ(filter.bindAddress(), htonl(c.loopback ? INADDR_LOOPBACK : INADDR_ANY));
        EXPECT_EQ(filter.accepts(own.get(), from), c.taken);
    }
}

}  // namespace
