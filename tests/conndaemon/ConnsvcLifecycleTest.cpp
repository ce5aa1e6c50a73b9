// The daemon's start and stop in-process, each under a watchdog: a second deinit and a start
// whose local server cannot listen end at once instead of waiting on work that never runs, and
// the failed start says which port, what holds it and what to do. A port held by another
// program's outgoing connection is waited for, and taken once the connection lets it go.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "support/SocketSupport.h"
#include "support/TestSupport.h"

#include "conndaemon/connsvc_global.h"
#include "conndaemon/connsvc_iousbif.h"
#include "conndaemon/connsvc_service.h"
#include "conndaemon/connsvc_usb.h"

namespace {

// A USB host with no phone: starts, reports nothing, opens nothing.
class EmptyHost final : public ConnsvcUsbHost {
public:
    long Start() override { return 0; }
    void Stop() override {}
    std::vector<ConnsvcUsbInterfaceInfo> Interfaces(std::uint16_t) override { return {}; }
    void SetEventHandler(std::uint16_t, EventHandler) override {}
    int GetStringDescriptor(std::uint32_t, std::uint8_t, std::uint16_t, std::uint8_t*, std::size_t,
                            std::size_t*) override {
        return -1;
    }
    std::shared_ptr<ConnsvcUsbInterface> Open(std::uint32_t, std::uint8_t) override { return nullptr; }
};

// Runs `steps` on a thread of its own; a hang ends the whole test program with a message, so
// that it shows as this test's failure and not as the run's time-out.
void underWatchdog(const char* what, std::function<void()> steps) {
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread([&done, steps = std::move(steps)] {
        steps();
        done.set_value();
    }).detach();
    if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: %s hung\n", what);
        std::fflush(stderr);
        std::_Exit(3);
    }
}

TEST(ConnsvcLifecycle, DeinitTwiceReturns) {
    underWatchdog("a second Connsvc_USB_Deinit", [] {
        Global.Usb.Host = std::make_shared<EmptyHost>();
        EXPECT_EQ(Connsvc_USB_Init(), 0);
        Connsvc_USB_Deinit();
        Connsvc_USB_Deinit();
    });
}

using tvtest::Fd;
using tvtest::loopback;

std::uint16_t portOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// An outgoing connection of "another program": its own end is a port the kernel chose from the
// range for outgoing connections, as it may choose 50912. let_go() resets it, so that the port
// is free at once (no time-wait).
class OutgoingConnection {
public:
    OutgoingConnection() {
        const sockaddr_in any = loopback();
        ok_ = ::bind(server_.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
              ::listen(server_.get(), 1) == 0;
        const sockaddr_in to = loopback(portOf(server_.get()));
        ok_ = ok_ && ::connect(client_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    bool ok() const { return ok_; }
    std::uint16_t heldPort() const { return portOf(client_.get()); }
    void letGo() {
        const linger reset{1, 0};
        ::setsockopt(client_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        client_.reset();
    }

private:
    Fd server_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    Fd client_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    bool ok_ = false;
};

// TV_CONN_PORT for the duration of one test.
class PortVariable {
public:
    explicit PortVariable(std::uint16_t port) { ::setenv(kConnsvcPortEnv, std::to_string(port).c_str(), 1); }
    ~PortVariable() { ::unsetenv(kConnsvcPortEnv); }
};

TEST(ConnsvcLifecycle, StartupFailingInTheServiceCleansUpAndReturns) {
    // The local server's port is held by a listener of the test's own: the service's bind fails,
    // and is not tried again: a listener does not go away by itself.
    Fd holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in any = loopback();
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(holder.get(), 1), 0);
    const std::string port = std::to_string(portOf(holder.get()));
    PortVariable variable(portOf(holder.get()));
    underWatchdog("a start-up failing in the service, then the clean-up", [&port] {
        Global.Usb.Host = std::make_shared<EmptyHost>();
        EXPECT_LT(Connsvc_Startup(), 0);
        // The person starting the daemon hears the port, what holds it and what to do.
        EXPECT_EQ(Global.StartupFailure, "127.0.0.1:" + port + " is already in use: a program of uid " +
                                             std::to_string(::geteuid()) +
                                             " listens there (`ss -ltnp 'sport = :" + port +
                                             "'` names it); stop that program, or move the daemon and the "
                                             "application alike to a free port with TV_CONN_PORT=<port>");
        EXPECT_EQ(Global.Service.ListenRetries.load(), 0u);
        // What an owner does after any start: clean up. Everything the failed start began is
        // already stopped; nothing may wait on it.
        Connsvc_Cleanup();
    });
}

TEST(ConnsvcLifecycle, PortHeldByAnOutgoingConnectionIsTakenOnceTheConnectionLetsItGo) {
    OutgoingConnection other;
    ASSERT_TRUE(other.ok());
    const std::uint16_t port = other.heldPort();
    PortVariable variable(port);
    Global.Usb.Host = std::make_shared<EmptyHost>();
    long started = 1;
    std::thread starting([&started] { started = Connsvc_Startup(); });
    // The daemon found no listener there and waits for the port: the connection goes.
    const bool waited = waitUntil([] { return Global.Service.ListenRetries.load() > 0; });
    other.letGo();
    starting.join();
    ASSERT_TRUE(waited);
    EXPECT_EQ(started, 0) << Global.StartupFailure;
    EXPECT_EQ(Global.StartupFailure, "");
    // The daemon's local server is there.
    Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in daemon = loopback(port);
    EXPECT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&daemon), sizeof daemon), 0);
    client.reset();
    underWatchdog("the clean-up after a start that waited for its port", [] { Connsvc_Cleanup(); });
}

TEST(ConnsvcLifecycle, PortAnOutgoingConnectionKeepsEndsTheStartSayingWhatToDo) {
    OutgoingConnection other;
    ASSERT_TRUE(other.ok());
    const std::string port = std::to_string(other.heldPort());
    PortVariable variable(other.heldPort());
    underWatchdog("a local server waiting for a port that stays held", [&port] {
        Connsvc_Settings_ConfigRead();
        // The waits of a real start, shortened to a second.
        Global.Settings.ListenRetryFirstMS = 1;
        Global.Settings.ListenRetryLongestMS = 50;
        Global.Settings.ListenRetryTotalMS = 1000;
        Global.StartupFailure.clear();
        EXPECT_EQ(Connsvc_Service_Init(), CONN_ERROR_LISTEN_BIND);
        const std::string& said = Global.StartupFailure;
        EXPECT_EQ(said.rfind("127.0.0.1:" + port +
                                 " is already in use: another program's outgoing connection "
                                 "holds it (no program listens there), and it was not let go within 1 s; ",
                             0),
                  0u)
            << said;
        EXPECT_NE(said.find("net.ipv4.ip_local_reserved_ports = " + port), std::string::npos) << said;
        EXPECT_NE(said.find("TV_CONN_PORT=<port>"), std::string::npos) << said;
    });
}

}  // namespace
