// The app-start indication's bytes, and the sender's loop against a plain local server that
// answers VERSION and records what arrives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "connectivity/AppStartSender.h"

namespace {

uint32_t u32(const QByteArray& b, int off) {
    uint32_t v = 0;
    std::memcpy(&v, b.constData() + off, 4);
    return v;
}

TEST(AppStartSenderWire, VersionRequestIsTwentyBytes) {
    const QByteArray b = AppStartSender::versionRequest();
    const unsigned char golden[20] = {'C', 'O', 'N', 'N', 2, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(b.size(), 20);
    EXPECT_EQ(std::memcmp(b.constData(), golden, 20), 0);
}

TEST(AppStartSenderWire, IndicationIsAlways272BytesWithTheTagZeroTerminated) {
    const struct {
        QString tag;
        int textLength;
    } cases[] = {
        {"", 0},
        {"zur pc app start | 09:05:07", 27},
        {QString(255, 'x'), 255},
        {QString(300, 'y'), 255},  // cut so that the terminating zero still fits
    };
    for (const auto& c : cases) {
        const QByteArray b = AppStartSender::appAttachedIndication(c.tag);
        ASSERT_EQ(b.size(), 272);
        EXPECT_EQ(b.left(4), "CONN");
        EXPECT_EQ(u32(b, 4), 12u);
        EXPECT_EQ(u32(b, 8), 272u);
        EXPECT_EQ(u32(b, 12), 3u);
        EXPECT_EQ(b.mid(16, c.textLength), c.tag.toUtf8().left(c.textLength));
        for (int i = 16 + c.textLength; i < 272; ++i) {
            ASSERT_EQ(b[i], '\0') << "byte " << i << " of tag length " << c.textLength;
        }
    }
    EXPECT_EQ(AppStartSender::applicationTag(QTime(9, 5, 7)), "zur pc app start | 09:05:07");
    EXPECT_EQ(AppStartSender::applicationTag(QTime(23, 59, 0)), "zur pc app start | 23:59:00");
}

// A one-client server that answers each 20-byte VERSION request with a 96-byte response (or,
// silent, never answers it) and counts the requests and the 272-byte indications.
class RecordingDaemon {
public:
    explicit RecordingDaemon(bool silent = false) : silent_(silent) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &l);
        port_ = ntohs(a.sin_port);
        ::listen(listener_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~RecordingDaemon() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    int indications() {
        std::lock_guard g(lock_);
        return indications_;
    }
    bool waitForIndications(int n) {
        std::unique_lock l(lock_);
        return changed_.wait_for(l, std::chrono::seconds(20), [&] { return indications_ >= n || closed_; }) &&
               indications_ >= n;
    }
    bool waitForVersionRequests(int n) {
        std::unique_lock l(lock_);
        return changed_.wait_for(l, std::chrono::seconds(20), [&] { return versionRequests_ >= n; });
    }
    bool waitClosed() {
        std::unique_lock l(lock_);
        return changed_.wait_for(l, std::chrono::seconds(20), [&] { return closed_; });
    }

private:
    bool readExact(int fd, char* p, size_t n) {
        size_t got = 0;
        while (got < n) {
            if (stop_) {
                return false;
            }
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, 200) <= 0) {
                continue;
            }
            const ssize_t r = ::recv(fd, p + got, n - got, 0);
            if (r <= 0) {
                return false;
            }
            got += size_t(r);
        }
        return true;
    }
    void serve() {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        char head[12];
        while (readExact(fd, head, 12)) {
            uint32_t id = 0, len = 0;
            std::memcpy(&id, head + 4, 4);
            std::memcpy(&len, head + 8, 4);
            std::string rest(len - 12, '\0');
            if (len < 12 || len > 4096 || !readExact(fd, rest.data(), rest.size())) {
                break;
            }
            if (id == 2) {
                {
                    std::lock_guard g(lock_);
                    ++versionRequests_;
                    changed_.notify_all();
                }
                if (silent_) {
                    continue;
                }
                char reply[96] = {'C', 'O', 'N', 'N', 2, 0, 0, 0, 96};
                reply[24] = 2;
                std::memcpy(reply + 32, "2.6.9", 5);
                ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
            } else if (id == 12 && len == 272) {
                std::lock_guard g(lock_);
                ++indications_;
                changed_.notify_all();
            }
        }
        ::close(fd);
        std::lock_guard g(lock_);
        closed_ = true;
        changed_.notify_all();
    }

    const bool silent_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    int indications_ = 0;
    int versionRequests_ = 0;
    bool closed_ = false;
};

bool waitLoopEnd(AppStartSender& s) {
    for (int i = 0; i < 4000 && s.isAlreadyRunningThread(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !s.isAlreadyRunningThread();
}

TEST(AppStartSenderLoop, WithNoAnswerItSendsExactlyTheMaximumAndEnds) {
    RecordingDaemon daemon;
    AppStartSender sender(daemon.port(), 5, std::chrono::milliseconds(10));
    ASSERT_TRUE(sender.isConnected());
    sender.startSending();
    sender.startSending();  // a second start while the loop runs starts nothing
    ASSERT_TRUE(waitLoopEnd(sender));
    ASSERT_TRUE(daemon.waitForIndications(5));
    sender.closeConnection();  // the server sees the end: nothing more can come
    ASSERT_TRUE(daemon.waitClosed());
    EXPECT_EQ(daemon.indications(), 5);
}

TEST(AppStartSenderLoop, StopEndsTheLoopAndALaterStartReconnects) {
    RecordingDaemon daemon;
    AppStartSender sender(daemon.port(), AppStartSender::kMaxAttempts, std::chrono::milliseconds(10));
    sender.startSending();
    ASSERT_TRUE(daemon.waitForIndications(2));
    sender.stopSending();
    ASSERT_TRUE(waitLoopEnd(sender));
    EXPECT_LT(daemon.indications(), AppStartSender::kMaxAttempts);
    EXPECT_TRUE(sender.isConnected());
}

// A daemon that never answers the VERSION request must not hold the loop for ever: a stop ends
// it while it waits, so the next phone's start runs a loop of its own.
TEST(AppStartSenderLoop, StopEndsTheLoopWhileItWaitsForTheDaemonsAnswer) {
    RecordingDaemon daemon(/*silent=*/true);
    AppStartSender sender(daemon.port(), AppStartSender::kMaxAttempts, std::chrono::milliseconds(10));
    sender.startSending();
    ASSERT_TRUE(daemon.waitForVersionRequests(1));
    sender.stopSending();
    ASSERT_TRUE(waitLoopEnd(sender));
    sender.startSending();
    EXPECT_TRUE(daemon.waitForVersionRequests(2));
    sender.stopSending();
    EXPECT_TRUE(waitLoopEnd(sender));
}

// A phone removed and another plugged in at once: the removal's stop reaches the loop while it
// still waits for the daemon's answer, and the new phone's start comes before that loop has
// ended. The start must not be lost: a loop of its own runs and asks again.
TEST(AppStartSenderLoop, StartRightAfterAStopRunsALoopOfItsOwn) {
    RecordingDaemon daemon(/*silent=*/true);
    AppStartSender sender(daemon.port(), AppStartSender::kMaxAttempts, std::chrono::milliseconds(10));
    for (int round = 1; round <= 4; ++round) {
        sender.startSending();
        ASSERT_TRUE(daemon.waitForVersionRequests(round)) << "start " << round;
        sender.stopSending();
    }
    EXPECT_TRUE(waitLoopEnd(sender));
}

TEST(AppStartSenderLoop, WithoutADaemonNothingIsSentAndTheLoopDoesNotRun) {
    uint16_t port = 0;
    {
        RecordingDaemon gone;  // a port that was free a moment ago, nobody listens any more
        port = gone.port();
    }
    AppStartSender sender(port, 3, std::chrono::milliseconds(10));
    EXPECT_FALSE(sender.isConnected());
    sender.startSending();
    EXPECT_FALSE(sender.isAlreadyRunningThread());
}

TEST(AppStartSenderLoop, DaemonGoingAwayEndsTheLoop) {
    auto daemon = std::make_unique<RecordingDaemon>();
    AppStartSender sender(daemon->port(), AppStartSender::kMaxAttempts, std::chrono::milliseconds(10));
    sender.startSending();
    ASSERT_TRUE(daemon->waitForIndications(1));
    daemon.reset();
    ASSERT_TRUE(waitLoopEnd(sender));
    EXPECT_FALSE(sender.isConnected());
}

}  // namespace
