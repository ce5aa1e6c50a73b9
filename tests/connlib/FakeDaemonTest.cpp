// The fake daemon itself: it lives through as many short connections as a client makes, as the
// library's fuzz target makes thousands, one per input.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FakeDaemon.h"

namespace {

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// Connects to the fake, waits until it has taken the client, and hangs up.
void ConnectAndHangUp(FakeDaemon& fake) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(fake.port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_TRUE(fake.WaitForConnectedClients(1));
    ::close(fd);
    // The fake marks the client gone only after it has closed its end.
    ASSERT_TRUE(fake.WaitForConnectedClients(0));
}

TEST(FakeDaemon, ClosesTheSocketOfEachClientThatHasGone) {
    FakeDaemon fake;
    ConnectAndHangUp(fake);  // the first accept's one-off allocations
    const int descriptors = OpenDescriptors();
    constexpr int kClients = 200;
    for (int i = 0; i < kClients; ++i) {
        ConnectAndHangUp(fake);
        if (HasFatalFailure())
            return;
    }
    // Each client's socket was closed when it hung up: none of the 200 is left open.
    EXPECT_LE(OpenDescriptors(), descriptors);
}

}  // namespace
