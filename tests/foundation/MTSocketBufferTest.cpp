// The socket buffer rule on real sockets: which kinds of socket are updated
// and when a socket is left as it is.
#include "foundation/MTSocketBuffer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class Socket {
public:
    Socket(int receive, int send) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &send, sizeof send);
    }
    ~Socket() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

TEST(MTSocketBuffer, WhichSocketsAreUpdated) {
    const int mib = kMTSocketBufferSize;
    struct Case {
        const char* name;
        MTSocketKind kind;
        int receive;
        int send;
        bool updated;
    };
    const std::vector<Case> cases = {
        {"listening with 128 KiB and 256 KiB", MTSocketKind::Listening, 128 * 1024, 256 * 1024, true},
        {"listening with one size off", MTSocketKind::Listening, mib, 256 * 1024, true},
        {"accepted inheriting 1 MiB", MTSocketKind::Accepted, mib, mib, false},
        {"accepted with only the send size off", MTSocketKind::Accepted, mib, 64 * 1024, false},
        {"accepted with both off", MTSocketKind::Accepted, 64 * 1024, 64 * 1024, true},
        {"connected already at 1 MiB", MTSocketKind::Connected, mib, mib, false},
        {"connected with one size off", MTSocketKind::Connected, 64 * 1024, mib, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Socket socket(c.receive, c.send);
        ASSERT_GE(socket.fd(), 0);
        const MTSocketBufferResult r = MTSocketBuffer::applyRule(socket.fd(), c.kind, "test");
        EXPECT_EQ(r.updated, c.updated);
        if (c.updated) {
            EXPECT_EQ(r.sendResult, 0);
            EXPECT_EQ(r.receiveResult, 0);
            // Linux reports twice what was set; a kernel limit may cap it lower.
            EXPECT_GE(r.receiveAfter, std::min(r.receiveBefore, 2 * kMTSocketBufferSize));
        } else {
            EXPECT_EQ(r.receiveAfter, r.receiveBefore);
            EXPECT_EQ(r.sendAfter, r.sendBefore);
        }
    }
}

TEST(MTSocketBuffer, ListeningSocketEndsWithOneMiBWhereTheKernelAllowsIt) {
    Socket socket(128 * 1024, 256 * 1024);
    const MTSocketBufferResult r = MTSocketBuffer::applyRule(socket.fd(), MTSocketKind::Listening, "listen");
    ASSERT_TRUE(r.updated);
    int receiveMax = 0;
    if (FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r")) {
        if (std::fscanf(f, "%d", &receiveMax) != 1) {
            receiveMax = 0;
        }
        std::fclose(f);
    }
    if (receiveMax < kMTSocketBufferSize) {
        GTEST_SKIP() << "net.core.rmem_max below 1 MiB";
    }
    EXPECT_TRUE(MTSocketBuffer::isWantedSize(r.receiveAfter));
    EXPECT_TRUE(MTSocketBuffer::isWantedSize(r.sendAfter));
    EXPECT_FALSE(MTSocketBuffer::applyRule(socket.fd(), MTSocketKind::Connected, "again").updated);
}

}  // namespace
