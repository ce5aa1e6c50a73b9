// Fixture for runs of the library against the real daemon tl_conn_service2
// and the simulated phones of phonesim on the simulated USB bus.
#pragma once

#include <arpa/inet.h>
#include <poll.h>

#include <regex>

#include "ConnlibTestSupport.h"
#include "DaemonHarness.h"

using namespace std::chrono_literals;

// A socket on 127.0.0.1 that the test owns.
class Socket {
public:
    explicit Socket(int type) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }
    static sockaddr_in Local(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    uint16_t Bind(uint16_t port = 0) {
        sockaddr_in a = Local(port);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return 0;
        socklen_t l = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
        return ntohs(a.sin_port);
    }
    bool Connect(const char* ip, int port) {
        sockaddr_in a = Local(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, ip, &a.sin_addr);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool Readable(std::chrono::milliseconds bound) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(bound.count())) == 1;
    }
    // Reads exactly n bytes within the bound.
    std::string ReadExact(size_t n, std::chrono::milliseconds bound = 10s) {
        std::string s;
        const auto end = std::chrono::steady_clock::now() + bound;
        while (s.size() < n) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Readable(left))
                break;
            char buf[4096];
            ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - s.size()), 0);
            if (r <= 0)
                break;
            s.append(buf, static_cast<size_t>(r));
        }
        return s;
    }

private:
    int fd_;
};

class ConnlibWithDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        run = std::make_unique<conntest::DaemonRun>(conntest::DaemonRun::Options{});
        ::setenv("TV_CONN_PORT", std::to_string(run->port()).c_str(), 1);
        Recorder::instance().Clear();
        ASSERT_EQ(ConnlibStartup(), 0);
        ASSERT_TRUE(WaitForDevices(1));
        ASSERT_EQ(ConnlibStackOpen(&stack), 0);
        auto usb = Registration(CONN_NOTI_CATEGORY_DEVICE);
        auto app = Registration(CONN_NOTI_CATEGORY_APP);
        ASSERT_EQ(ConnlibStackRegisterNotification(stack, &usb), 0);
        ASSERT_EQ(ConnlibStackRegisterNotification(stack, &app), 0);
        ASSERT_EQ(ConnlibDeviceOpen(stack, reinterpret_cast<unsigned char*>(phone.Suid), &device), 0);
    }
    void TearDown() override {
        EXPECT_EQ(ConnlibCleanup(), 0);
        run.reset();
        ::unsetenv("TV_CONN_PORT");
    }
    // Polls the device list (as the application does) until `count` online phones are listed.
    bool WaitForDevices(int count) {
        return waitFor(
            [&] {
                _CONN_DEVICE_INFO* list = nullptr;
                int n = 0;
                if (ConnlibGetDeviceList(&list, &n) != 0)
                    return false;
                int online = 0;
                for (int i = 0; i < n; ++i)
                    online += list[i].State == 1;
                if (n > 0)
                    phone = list[0];
                if (list)
                    ConnlibGetDeviceListFree(list);
                return online == count && n == count;
            },
            20s);
    }
    // The CfgId the phone reports for the most recent tunnel it was asked to open.
    uint32_t LastTunnelCfgId() {
        auto& out = run->phonesim().out();
        auto at = out.waitFor("tunnel open cfg=", 10s);
        if (!at)
            return 0;
        size_t last = *at;
        while (auto next = out.waitFor("tunnel open cfg=", 0ms, last + 1))
            last = *next;
        std::smatch m;
        std::string line = out.line(last);
        return std::regex_search(line, m, std::regex("cfg=(\\d+)")) ? std::stoul(m[1]) : 0;
    }

    std::unique_ptr<conntest::DaemonRun> run;
    _CONN_DEVICE_INFO phone{};
    long stack = 0;
    long device = 0;
};
