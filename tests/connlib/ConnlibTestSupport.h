// Fixture and helpers for the library's tests: a fake daemon on a free port
// named to the library through TV_CONN_PORT, and a callback recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FakeDaemon.h"
#include "connlib/tl_conn_lib2.h"
#include "support/TestSupport.h"

struct Noti {
    int category;
    int type;
    _CONN_DEVICE_INFO device;
    _CONN_APP_INFO app;
};

// Callbacks are plain C function pointers: one recorder per process.
class Recorder {
public:
    static Recorder& instance();
    static void Callback(int category, int type, void* info);
    void Clear();
    std::vector<Noti> Snapshot();
    bool WaitForCount(size_t count, std::chrono::milliseconds bound = kConnlibWait);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Noti> seen_;
};

inline _CONN_NOTIFICATION_PARAM Registration(uint32_t category, uint32_t bRegister = 1,
                                             CONN_NOTI_CALLBACK callback = &Recorder::Callback) {
    _CONN_NOTIFICATION_PARAM p{};
    p.Header = {1, 1, 24};
    p.bRegister = bRegister;
    p.Category = category;
    p.NotiCallback = callback;
    return p;
}

inline _CONN_CONNECTION_PARAM TcpParam(int port) {
    _CONN_CONNECTION_PARAM p{};
    p.Header = {1, 1, 28};
    p.Operation = 1;
    p.IpFamily = 2;
    p.Protocol = CONN_PROTOCOL_TCP;
    p.Port = port;
    return p;
}

class ConnlibFixture : public ::testing::Test {
protected:
    void SetUp() override {
        daemon = std::make_unique<FakeDaemon>();
        ::setenv("TV_CONN_PORT", std::to_string(daemon->port()).c_str(), 1);
        Recorder::instance().Clear();
    }
    void TearDown() override {
        ConnlibCleanup();
        daemon.reset();
        ::unsetenv("TV_CONN_PORT");
    }
    // Start-up, then one stack with both categories registered.
    long StartWithStack() {
        if (long r = ConnlibStartup(); r != 0)
            return r;
        if (long r = ConnlibStackOpen(&stack); r != 0)
            return r;
        auto usb = Registration(CONN_NOTI_CATEGORY_DEVICE);
        auto app = Registration(CONN_NOTI_CATEGORY_APP);
        ConnlibStackRegisterNotification(stack, &usb);
        return ConnlibStackRegisterNotification(stack, &app);
    }
    // Waits until the first scan has ended (the list is ready).
    bool WaitForListReady() {
        return waitFor(
            [] {
                _CONN_DEVICE_INFO* list = nullptr;
                int count = 0;
                const long r = ConnlibGetDeviceList(&list, &count);
                if (list)
                    ConnlibGetDeviceListFree(list);
                return r == 0;
            },
            kConnlibWait);
    }

    std::unique_ptr<FakeDaemon> daemon;
    long stack = 0;
};
