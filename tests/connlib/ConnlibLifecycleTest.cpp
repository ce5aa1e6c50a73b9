// Start-up, clean-up and the state checks of every export.
#include <dirent.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "ConnlibTestSupport.h"

namespace {

int ThreadCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

TEST(ConnlibNotStarted, EveryExportAnswersNotStarted) {
    long h = 0;
    int port = 0;
    int count = 0;
    char ip[16];
    _CONN_DEVICE_INFO* list = nullptr;
    // A list is the library's allocation, which ListFree releases whatever the state.
    auto* one = static_cast<_CONN_DEVICE_INFO*>(std::calloc(1, sizeof(_CONN_DEVICE_INFO)));
    auto reg = Registration(1);
    auto param = TcpParam(80);
    unsigned char suid[] = "x";
    EXPECT_EQ(ConnlibStackOpen(&h), -14);
    EXPECT_EQ(ConnlibStackClose(1), -14);
    EXPECT_EQ(ConnlibStackRegisterNotification(1, &reg), -14);
    EXPECT_EQ(ConnlibGetDeviceList(&list, &count), -14);
    EXPECT_EQ(ConnlibGetDeviceListFree(one), -14);
    EXPECT_EQ(ConnlibDeviceOpen(1, suid, &h), -14);
    EXPECT_EQ(ConnlibDeviceClose(1), 0);
    EXPECT_EQ(ConnlibConnectionOpen(1, &param, &h), -14);
    EXPECT_EQ(ConnlibConnectionClose(1), 0);
    EXPECT_EQ(ConnlibConnectionGetIpAddr(1, ip), -14);
    EXPECT_EQ(ConnlibConnectionGetPort(1, &port), -14);
    EXPECT_EQ(ConnlibConnectionGetClientIpAddr(1, ip), -14);
    EXPECT_EQ(ConnlibConnectionGetClientPort(1, &port), -14);
    EXPECT_EQ(ConnlibCleanup(), 0);
}

TEST(ConnlibNoDaemon, StartupFailsAndCanBeTriedAgain) {
    // A port nobody listens on: take a free one and close it again.
    uint16_t port;
    {
        FakeDaemon probe;
        port = probe.port();
    }
    ::setenv("TV_CONN_PORT", std::to_string(port).c_str(), 1);
    EXPECT_EQ(ConnlibStartup(), -1);
    long h = 0;
    EXPECT_EQ(ConnlibStackOpen(&h), -14);

    FakeDaemon daemon;
    ::setenv("TV_CONN_PORT", std::to_string(daemon.port()).c_str(), 1);
    EXPECT_EQ(ConnlibStartup(), 0);
    EXPECT_EQ(ConnlibCleanup(), 0);
    ::unsetenv("TV_CONN_PORT");
}

TEST_F(ConnlibFixture, StartupTwiceAndCleanupTwice) {
    ASSERT_EQ(ConnlibStartup(), 0);
    EXPECT_EQ(ConnlibStartup(), 4);
    EXPECT_EQ(ConnlibCleanup(), 0);
    EXPECT_EQ(ConnlibCleanup(), 0);
    // Started again after a clean-up, handles restart at 1.
    ASSERT_EQ(ConnlibStartup(), 0);
    long h = 0;
    ASSERT_EQ(ConnlibStackOpen(&h), 0);
    EXPECT_EQ(h, 1);
}

TEST_F(ConnlibFixture, StartupSpeaksVersionThenDeviceScanMode) {
    ASSERT_EQ(ConnlibStartup(), 0);
    auto setMode = daemon->Received(CONN_STACK_MSG_SETMODE);
    ASSERT_EQ(setMode.size(), 1u);
    EXPECT_EQ(ConnProtLoadU32(setMode[0].data() + 20), 1u);
    EXPECT_EQ(daemon->Count(CONN_STACK_MSG_VERSION), 1);
    EXPECT_EQ(daemon->Count(CONN_STACK_MSG_DEVICESCAN), 1);
}

TEST_F(ConnlibFixture, DaemonOfAnotherProtocolVersionIsRefused) {
    daemon->versionMinor = 1;
    EXPECT_EQ(ConnlibStartup(), -18);
    long h = 0;
    EXPECT_EQ(ConnlibStackOpen(&h), -14);
}

// A daemon that never answers VERSION: the failure is the time-out, not a
// version mismatch.
TEST_F(ConnlibFixture, VersionTimeoutIsReportedAsTimeout) {
    daemon->answerVersion = false;
    EXPECT_EQ(ConnlibStartup(), -7);
}

TEST_F(ConnlibFixture, CleanupWithConnectionsOpenLeavesNothingRunning) {
    const int threadsBefore = ThreadCount();
    daemon->SetPhones({FakePhone{.suid = "phone-1"}, FakePhone{.suid = "phone-2", .id = 1001}});
    ASSERT_EQ(StartWithStack(), 0);
    ASSERT_TRUE(WaitForListReady());
    long device = 0;
    unsigned char suid[] = "phone-1";
    ASSERT_EQ(ConnlibDeviceOpen(stack, suid, &device), 0);
    // Handles on both phones: clean-up drops each phone's handles in turn.
    long device2 = 0;
    unsigned char suid2[] = "phone-2";
    ASSERT_EQ(ConnlibDeviceOpen(stack, suid2, &device2), 0);
    auto param = TcpParam(7236);
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &connection), 0);
    long stack2 = 0;
    ASSERT_EQ(ConnlibStackOpen(&stack2), 0);
    // A handle for a phone that is not in the list belongs to no list; clean-up
    // frees it too (the sanitizer build reports a leak otherwise).
    unsigned char unknown[] = "unknown-phone";
    long orphan = 0;
    ASSERT_EQ(ConnlibDeviceOpen(stack2, unknown, &orphan), 0);
    EXPECT_EQ(daemon->ConnectedClients(), 3);

    EXPECT_EQ(ConnlibCleanup(), 0);
    EXPECT_TRUE(daemon->WaitForConnectedClients(0));
    // The library's threads are joined by clean-up; the fake daemon's client
    // threads end on their own just after their sockets close.
    EXPECT_TRUE(waitFor([&] { return ThreadCount() == threadsBefore; }, kConnlibWait));
    int port = 0;
    EXPECT_EQ(ConnlibConnectionGetPort(connection, &port), -14);
    // Clean-up does not tell the daemon about the tunnels it drops.
    EXPECT_EQ(daemon->Count(CONN_STACK_MSG_CONNECTIONCLOSE), 0);
}

// A list taken just before clean-up is still released by ListFree (the sanitizer build would
// report it as a leak otherwise), though the status says the library is not started.
TEST_F(ConnlibFixture, ListTakenBeforeCleanupIsStillFreed) {
    daemon->SetPhones({FakePhone{.suid = "phone-1"}});
    ASSERT_EQ(StartWithStack(), 0);
    ASSERT_TRUE(WaitForListReady());
    _CONN_DEVICE_INFO* list = nullptr;
    int count = 0;
    ASSERT_EQ(ConnlibGetDeviceList(&list, &count), 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(ConnlibCleanup(), 0);
    EXPECT_EQ(ConnlibGetDeviceListFree(list), -14);
}

// Clean-up while other threads are inside the exports: nothing they use is
// freed under them (the sanitizer build checks the memory side).
TEST_F(ConnlibFixture, CleanupRacingOtherExports) {
    daemon->SetPhones({FakePhone{.suid = "phone-1"}});
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(StartWithStack(), 0);
        ASSERT_TRUE(WaitForListReady());
        long device = 0;
        unsigned char suid[] = "phone-1";
        ASSERT_EQ(ConnlibDeviceOpen(stack, suid, &device), 0);

        std::atomic<bool> stop{false};
        std::atomic<int> calls{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&, t] {
                while (!stop.load()) {
                    _CONN_DEVICE_INFO* list = nullptr;
                    int count = 0;
                    if (ConnlibGetDeviceList(&list, &count) == 0 && list)
                        ConnlibGetDeviceListFree(list);
                    auto param = TcpParam(1000 + t);
                    long c = 0;
                    if (ConnlibConnectionOpen(device, &param, &c) == 0) {
                        int port = 0;
                        ConnlibConnectionGetPort(c, &port);
                        ConnlibConnectionClose(c);
                    }
                    long s = 0;
                    if (ConnlibStackOpen(&s) == 0)
                        ConnlibStackClose(s);
                    calls.fetch_add(1);
                }
            });
        }
        waitFor([&] { return calls.load() >= 8; }, kConnlibWait);
        EXPECT_EQ(ConnlibCleanup(), 0);
        stop.store(true);
        for (auto& w : workers)
            w.join();
        EXPECT_TRUE(daemon->WaitForConnectedClients(0));
    }
}

}  // namespace
