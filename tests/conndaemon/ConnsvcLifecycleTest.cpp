// The daemon's start and stop in-process, each under a watchdog: a second deinit and a start
// whose local server cannot listen end at once instead of waiting on work that never runs, and
// the failed start says which port and why.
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

TEST(ConnsvcLifecycle, StartupFailingInTheServiceCleansUpAndReturns) {
    // The local server's port is held by a listener of the test's own: the service's bind fails.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));
    ::setenv(kConnsvcPortEnv, port.c_str(), 1);
    underWatchdog("a start-up failing in the service, then the clean-up", [&port] {
        Global.Usb.Host = std::make_shared<EmptyHost>();
        EXPECT_LT(Connsvc_Startup(), 0);
        // The person starting the daemon hears the port and the cause.
        EXPECT_EQ(Global.StartupFailure, "127.0.0.1:" + port + " is already in use");
        // What an owner does after any start: clean up. Everything the failed start began is
        // already stopped; nothing may wait on it.
        Connsvc_Cleanup();
    });
    ::unsetenv(kConnsvcPortEnv);
    ::close(holder);
}

}  // namespace
