// Device list, notifications, handles and tunnelled connections against the
// fake daemon.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

#include "ConnlibTestSupport.h"

namespace {

FakePhone Phone(const std::string& suid, int32_t id) {
    FakePhone p;
    p.suid = suid;
    p.id = id;
    p.model = "Model " + suid;
    p.speed = 480;
    p.bulkIn = 512;
    p.bulkOut = 1024;
    return p;
}

TEST_F(ConnlibFixture, DeviceListIsNotReadyUntilTheScanEnds) {
    daemon->holdEndOfScan = true;
    ASSERT_EQ(ConnlibStartup(), 0);
    _CONN_DEVICE_INFO* list = nullptr;
    int count = -1;
    EXPECT_EQ(ConnlibGetDeviceList(&list, &count), 1);
    EXPECT_EQ(ConnlibGetDeviceList(nullptr, &count), -4);

    daemon->SendEndOfScan();
    ASSERT_TRUE(WaitForListReady());
    EXPECT_EQ(ConnlibGetDeviceList(&list, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(ConnlibGetDeviceListFree(nullptr), -4);
}

TEST_F(ConnlibFixture, FirstScanIsHeldUntilItEndsThenDeliveredInOrder) {
    FakePhone older = Phone("phone-a", 1000);
    FakePhone shortForm = Phone("phone-b", 1001);
    shortForm.shortForm = true;  // a daemon without the three USB numbers
    daemon->SetPhones({older, shortForm});
    daemon->holdEndOfScan = true;
    ASSERT_EQ(StartWithStack(), 0);
    ASSERT_TRUE(daemon->WaitForCount(CONN_STACK_MSG_SETMODE, 2));
    EXPECT_TRUE(Recorder::instance().Snapshot().empty());

    daemon->SendEndOfScan();
    ASSERT_TRUE(Recorder::instance().WaitForCount(2));
    auto seen = Recorder::instance().Snapshot();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].category, 1);
    EXPECT_EQ(seen[0].type, CONN_NOTI_TYPE_DEVICEADD);
    EXPECT_STREQ(seen[0].device.Suid, "phone-a");
    EXPECT_EQ(seen[0].device.UsbBulkOutMaxPacketSize, 1024);
    EXPECT_STREQ(seen[1].device.Suid, "phone-b");
    EXPECT_EQ(seen[1].device.UsbDeviceSpeed, 0);
    EXPECT_EQ(seen[1].device.UsbBulkInMaxPacketSize, 0);

    _CONN_DEVICE_INFO* list = nullptr;
    int count = 0;
    ASSERT_EQ(ConnlibGetDeviceList(&list, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0].Header.Type, 1);
    EXPECT_EQ(list[0].Header.Revision, 3);
    EXPECT_EQ(list[0].Header.Size, 476);
    EXPECT_STREQ(list[0].ModelName, "Model phone-a");
    EXPECT_EQ(list[0].UsbVendorId, 0x1234);
    EXPECT_EQ(list[0].Id, 1000);
    EXPECT_EQ(list[0].State, 1);
    EXPECT_EQ(list[0].UsbDeviceSpeed, 480);
    EXPECT_EQ(list[1].UsbDeviceSpeed, 0);
    ConnlibGetDeviceListFree(list);
}

TEST_F(ConnlibFixture, ArrivalAndRemovalReachTheCallbackInOrder) {
    ASSERT_EQ(StartWithStack(), 0);
    ASSERT_TRUE(WaitForListReady());
    FakePhone p = Phone("phone-1", 1000);
    daemon->SendToScanClients(DeviceAddBytes(p));
    daemon->SendToScanClients(DeviceRemoveBytes(p));
    ASSERT_TRUE(Recorder::instance().WaitForCount(2));
    auto seen = Recorder::instance().Snapshot();
    EXPECT_EQ(seen[0].type, CONN_NOTI_TYPE_DEVICEADD);
    EXPECT_EQ(seen[1].type, CONN_NOTI_TYPE_DEVICEREMOVE);
    EXPECT_STREQ(seen[1].device.Suid, "phone-1");
    EXPECT_EQ(seen[1].device.Header.Size, 476);
    EXPECT_EQ(seen[1].device.UsbDeviceSpeed, 0);  // DEVICEREMOVE carries no USB numbers

    _CONN_DEVICE_INFO* list = nullptr;
    int count = -1;
    ASSERT_EQ(ConnlibGetDeviceList(&list, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(ConnlibFixture, AppAttachedReachesOnlyStacksRegisteredForIt) {
    ASSERT_EQ(StartWithStack(), 0);
    // A second stack that registers for devices only.
    long other = 0;
    ASSERT_EQ(ConnlibStackOpen(&other), 0);
    ASSERT_TRUE(WaitForListReady());

    daemon->SendToScanClients(AppAttachedBytes(std::string(300, 't'), "phone-suid"));
    ASSERT_TRUE(Recorder::instance().WaitForCount(1));
    // A device event after it proves the notifier is past the app event.
    daemon->SendToScanClients(DeviceAddBytes(Phone("phone-x", 1005)));
    ASSERT_TRUE(Recorder::instance().WaitForCount(2));
    auto seen = Recorder::instance().Snapshot();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].category, CONN_NOTI_CATEGORY_APP);
    EXPECT_EQ(seen[0].type, CONN_NOTI_TYPE_APPATTACH);
    EXPECT_EQ(std::string(seen[0].app.AppTag), std::string(255, 't'));
    EXPECT_STREQ(seen[0].app.Suid, "phone-suid");
    EXPECT_EQ(seen[0].app.Header.Size, 324);
}

TEST_F(ConnlibFixture, DeviceAttachedAgainDropsHandlesAndKeepsUsbNumbers) {
    FakePhone p = Phone("phone-1", 1000);
    daemon->SetPhones({p});
    daemon->holdEndOfScan = true;  // so that the registered stack sees the first scan
    ASSERT_EQ(StartWithStack(), 0);
    daemon->SendEndOfScan();
    ASSERT_TRUE(Recorder::instance().WaitForCount(1));
    long device = 0;
    unsigned char suid[] = "phone-1";
    ASSERT_EQ(ConnlibDeviceOpen(stack, suid, &device), 0);
    auto param = TcpParam(7236);
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &connection), 0);

    p.model = "Renamed";
    daemon->SendToScanClients(DeviceAttachedBytes(p));
    ASSERT_TRUE(Recorder::instance().WaitForCount(2));
    auto seen = Recorder::instance().Snapshot();
    EXPECT_EQ(seen[1].type, CONN_NOTI_TYPE_DEVICEATTACH);
    EXPECT_STREQ(seen[1].device.ModelName, "Renamed");
    EXPECT_EQ(seen[1].device.UsbDeviceSpeed, 480);
    EXPECT_EQ(seen[1].device.UsbBulkOutMaxPacketSize, 1024);

    int port = 0;
    EXPECT_EQ(ConnlibConnectionGetPort(connection, &port), -1);
    EXPECT_EQ(port, 0);
    // The device handle is gone too: opening through it fails.
    EXPECT_NE(ConnlibConnectionOpen(device, &param, &connection), 0);
}

TEST_F(ConnlibFixture, HandlesComeFromOneCounterAndKeepTheirTypes) {
    ASSERT_EQ(ConnlibStartup(), 0);
    long s1 = 0, s2 = 0, d = 0;
    ASSERT_EQ(ConnlibStackOpen(&s1), 0);
    EXPECT_EQ(s1, 1);
    unsigned char suid[] = "not-attached";
    ASSERT_EQ(ConnlibDeviceOpen(s1, suid, &d), 0);  // succeeds for a phone not in the list
    EXPECT_EQ(d, 2);
    ASSERT_EQ(ConnlibStackOpen(&s2), 0);
    EXPECT_EQ(s2, 3);
    EXPECT_EQ(ConnlibStackClose(d), -1);  // a device handle is not a stack
    EXPECT_EQ(ConnlibStackClose(0), -4);
    EXPECT_EQ(ConnlibStackOpen(nullptr), -4);
    EXPECT_EQ(ConnlibDeviceClose(d), 0);
    EXPECT_EQ(ConnlibStackClose(s1), 0);
    EXPECT_EQ(ConnlibStackClose(s1), -1);
}

TEST_F(ConnlibFixture, RegistrationChecksHeaderStackAndClears) {
    ASSERT_EQ(StartWithStack(), 0);
    auto bad = Registration(1);
    bad.Header.Size = 28;
    EXPECT_EQ(ConnlibStackRegisterNotification(stack, &bad), -18);
    auto good = Registration(1);
    EXPECT_EQ(ConnlibStackRegisterNotification(99, &good), -12);
    EXPECT_EQ(ConnlibStackRegisterNotification(0, &good), -4);
    EXPECT_EQ(ConnlibStackRegisterNotification(stack, nullptr), -4);

    auto clear = Registration(1, 0);
    ASSERT_EQ(ConnlibStackRegisterNotification(stack, &clear), 0);
    ASSERT_TRUE(WaitForListReady());
    daemon->SendToScanClients(DeviceAddBytes(Phone("phone-1", 1000)));
    daemon->SendToScanClients(AppAttachedBytes("tag", "phone-1"));
    ASSERT_TRUE(Recorder::instance().WaitForCount(1));
    auto seen = Recorder::instance().Snapshot();
    ASSERT_EQ(seen.size(), 1u);  // the device event went unseen
    EXPECT_EQ(seen[0].category, CONN_NOTI_CATEGORY_APP);
}

class ConnlibConnections : public ConnlibFixture {
protected:
    void SetUp() override {
        ConnlibFixture::SetUp();
        daemon->SetPhones({Phone("phone-1", 1000)});
        daemon->holdEndOfScan = true;  // so that the registered stack sees the first scan
        ASSERT_EQ(StartWithStack(), 0);
        daemon->SendEndOfScan();
        ASSERT_TRUE(Recorder::instance().WaitForCount(1));
        unsigned char suid[] = "phone-1";
        ASSERT_EQ(ConnlibDeviceOpen(stack, suid, &device), 0);
    }
    long device = 0;
};

TEST_F(ConnlibConnections, OpenSendsTheParameterBlockAndKeepsThePorts) {
    daemon->responsePort = 45000;
    auto param = TcpParam(7236);
    param.DynamicPort = 1;
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &connection), 0);
    EXPECT_GT(connection, device);

    auto sent = daemon->Received(CONN_STACK_MSG_CONNECTIONOPEN);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ConnProtLoadU32(sent[0].data() + 20), 0u);  // CfgId 0 for a new connection
    EXPECT_STREQ(reinterpret_cast<const char*>(sent[0].data() + 24), "phone-1");
    EXPECT_EQ(std::memcmp(sent[0].data() + 88, &param, sizeof param), 0);

    char ip[16];
    std::memset(ip, 'x', sizeof ip);
    EXPECT_EQ(ConnlibConnectionGetIpAddr(connection, ip), 0);
    EXPECT_STREQ(ip, "127.0.0.1");
    EXPECT_EQ(ConnlibConnectionGetClientIpAddr(connection, ip), 0);
    EXPECT_STREQ(ip, "127.0.0.1");
    int port = 0;
    EXPECT_EQ(ConnlibConnectionGetPort(connection, &port), 0);
    EXPECT_EQ(port, 45000);
    EXPECT_EQ(ConnlibConnectionGetPort(-3, &port), -1);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(ConnlibConnectionGetPort(connection, nullptr), -4);
    EXPECT_EQ(ConnlibConnectionGetIpAddr(connection, nullptr), -4);

    EXPECT_EQ(ConnlibConnectionClose(connection), 0);
    ASSERT_EQ(daemon->Count(CONN_STACK_MSG_CONNECTIONCLOSE), 1);
    auto close = daemon->Received(CONN_STACK_MSG_CONNECTIONCLOSE)[0];
    EXPECT_STREQ(reinterpret_cast<const char*>(close.data() + 20), "phone-1");
    EXPECT_EQ(ConnProtLoadU32(close.data() + 84), 1u);  // the CfgId the daemon answered
    EXPECT_EQ(ConnlibConnectionGetPort(connection, &port), -1);
    EXPECT_EQ(ConnlibConnectionClose(connection), 0);  // unknown handle
    EXPECT_EQ(daemon->Count(CONN_STACK_MSG_CONNECTIONCLOSE), 1);
}

TEST_F(ConnlibConnections, BidirectionalUdpWithClientPortIsSent) {
    daemon->responseClientPort = 46000;
    auto param = TcpParam(19000);
    param.Operation = CONN_OPERATION_BIDIRECTIONAL;
    param.Protocol = CONN_PROTOCOL_UDP;
    param.ClientPort = 5000;
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &connection), 0);
    int port = 0;
    EXPECT_EQ(ConnlibConnectionGetClientPort(connection, &port), 0);
    EXPECT_EQ(port, 46000);
}

TEST_F(ConnlibConnections, RefusedParametersSendNothing) {
    struct Case {
        const char* name;
        int operation, protocol, clientPort, headerSize;
        long expected;
    } cases[] = {
        {"bidirectional TCP", 3, 6, 5000, 28, -17},
        {"bidirectional UDP without client port", 3, 17, 0, 28, -17},
        {"header of another size", 1, 6, 0, 24, -18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto param = TcpParam(80);
        param.Operation = c.operation;
        param.Protocol = c.protocol;
        param.ClientPort = c.clientPort;
        param.Header.Size = static_cast<uint16_t>(c.headerSize);
        long connection = 0;
        EXPECT_EQ(ConnlibConnectionOpen(device, &param, &connection), c.expected);
    }
    EXPECT_EQ(daemon->Count(CONN_STACK_MSG_CONNECTIONOPEN), 0);
    auto param = TcpParam(80);
    EXPECT_EQ(ConnlibConnectionOpen(device, &param, nullptr), -4);
    EXPECT_EQ(ConnlibConnectionOpen(0, &param, nullptr), -4);
}

TEST_F(ConnlibConnections, DaemonFailureIsMappedAndLeavesNoHandle) {
    daemon->openStatus = CONN_STACK_STATUS_PORT_IN_USE;
    auto param = TcpParam(7236);
    long connection = 0;
    EXPECT_EQ(ConnlibConnectionOpen(device, &param, &connection), -25);
    EXPECT_EQ(connection, 0);
    // The number it would have had names nothing.
    int port = 0;
    EXPECT_EQ(ConnlibConnectionGetPort(device + 1, &port), -1);
}

TEST_F(ConnlibConnections, ClosingTheDeviceHandleDropsItsConnections) {
    auto param = TcpParam(7236);
    long a = 0, b = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &a), 0);
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &b), 0);
    EXPECT_EQ(ConnlibDeviceClose(device), 0);
    int port = 0;
    EXPECT_EQ(ConnlibConnectionGetPort(a, &port), -1);
    EXPECT_EQ(ConnlibConnectionGetPort(b, &port), -1);
    EXPECT_EQ(daemon->Count(CONN_STACK_MSG_CONNECTIONCLOSE), 0);
}

TEST_F(ConnlibConnections, ClosingTheStackWithdrawsEveryHandleUnderIt) {
    unsigned char suid[] = "phone-1";
    long device2 = 0;
    ASSERT_EQ(ConnlibDeviceOpen(stack, suid, &device2), 0);
    auto param = TcpParam(7236);
    std::vector<long> connections(3);
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &connections[0]), 0);
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &connections[1]), 0);
    ASSERT_EQ(ConnlibConnectionOpen(device2, &param, &connections[2]), 0);
    EXPECT_EQ(ConnlibStackClose(stack), 0);
    int port = 0;
    for (long c : connections)
        EXPECT_EQ(ConnlibConnectionGetPort(c, &port), -1);
    EXPECT_NE(ConnlibConnectionOpen(device, &param, &connections[0]), 0);
    EXPECT_NE(ConnlibConnectionOpen(device2, &param, &connections[0]), 0);
    EXPECT_EQ(ConnlibStackClose(stack), -1);
}

// While the daemon takes its time to answer CONNECTIONCLOSE, indications keep
// flowing: the callback of a phone added meanwhile runs before the close
// returns (the close does not hold the library's lock while it waits).
TEST_F(ConnlibConnections, CloseWaitingForTheDaemonDoesNotBlockNotifications) {
    auto param = TcpParam(7236);
    long connection = 0;
    ASSERT_EQ(ConnlibConnectionOpen(device, &param, &connection), 0);

    std::atomic<bool> seenDuringClose{false};
    daemon->SetBeforeCloseAnswer([&] {
        daemon->SendToScanClients(DeviceAddBytes(Phone("phone-2", 1001)));
        seenDuringClose = Recorder::instance().WaitForCount(2, std::chrono::seconds(3));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ConnlibConnectionClose(connection), 0);
    EXPECT_TRUE(seenDuringClose.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    daemon->SetBeforeCloseAnswer(nullptr);
}

// A header from the daemon that cannot be framed closes that one connection:
// the stack's next request fails at once, the others keep working.
TEST_F(ConnlibConnections, UnframableLengthClosesOnlyThatConnection) {
    struct Case {
        const char* name;
        uint32_t length;
    } cases[] = {{"shorter than a header", 8}, {"longer than the buffer", 1025}, {"huge", 0xFFFFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long victim = 0;
        ASSERT_EQ(ConnlibStackOpen(&victim), 0);
        const int clients = daemon->ConnectedClients();
        Bytes header(12);
        std::memcpy(header.data(), "CONN", 4);
        uint32_t id = CONN_STACK_MSG_CONNECTIONOPEN;
        std::memcpy(header.data() + 4, &id, 4);
        std::memcpy(header.data() + 8, &c.length, 4);
        daemon->SendToModeClients(CONN_STACK_SET_MODE_CONNECTION, header);
        // Every connection-mode socket got the bad header and is closed by the library.
        ASSERT_TRUE(daemon->WaitForConnectedClients(clients - 2));
        unsigned char suid[] = "phone-1";
        long d = 0;
        ASSERT_EQ(ConnlibDeviceOpen(victim, suid, &d), 0);
        auto param = TcpParam(80);
        long connection = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ConnlibConnectionOpen(d, &param, &connection), -4);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        ConnlibStackClose(victim);
        ConnlibStackClose(stack);
        ASSERT_EQ(ConnlibStackOpen(&stack), 0);
        ASSERT_EQ(ConnlibDeviceOpen(stack, suid, &device), 0);
    }
    // The device-scan socket was never touched: a new phone still arrives.
    daemon->SendToScanClients(DeviceAddBytes(Phone("phone-2", 1001)));
    int count = 0;
    long listed = 0;
    waitFor(
        [&] {
            _CONN_DEVICE_INFO* list = nullptr;
            listed = ConnlibGetDeviceList(&list, &count);
            if (list)
                ConnlibGetDeviceListFree(list);
            return listed != 0 || count == 2;
        },
        kConnlibWait);
    ASSERT_EQ(listed, 0);
    EXPECT_EQ(count, 2);
}

}  // namespace

namespace {

// What a callback that calls back into the library got; filled on the notifier thread.
struct CallbackCalls {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    long stack = 0;
    long list = 99;
    int count = -1;
    long open = 99;
    long close = 99;
    long cleanup = 99;
};

CallbackCalls& Calls() {
    static CallbackCalls calls;
    return calls;
}

void CallingBack(int category, int type, void* info) {
    if (category != CONN_NOTI_CATEGORY_DEVICE || type != CONN_NOTI_TYPE_DEVICEADD)
        return;
    auto* device = static_cast<_CONN_DEVICE_INFO*>(info);
    CallbackCalls& c = Calls();
    _CONN_DEVICE_INFO* list = nullptr;
    int count = 0;
    const long listed = ConnlibGetDeviceList(&list, &count);
    if (list)
        ConnlibGetDeviceListFree(list);
    long handle = 0;
    const long opened = ConnlibDeviceOpen(c.stack, reinterpret_cast<unsigned char*>(device->Suid), &handle);
    const long closed = ConnlibDeviceClose(handle);
    const long cleaned = ConnlibCleanup();
    std::lock_guard<std::mutex> g(c.lock);
    c.list = listed;
    c.count = count;
    c.open = opened;
    c.close = closed;
    c.cleanup = cleaned;
    c.finished = true;
    c.done.notify_all();
}

}  // namespace

// A callback may call the library from the notifier thread: listing and opening work, and the
// clean-up (which waits for that very thread) answers at once with an error. A hang ends the
// test program through the watchdog rather than the run's time-out.
TEST_F(ConnlibFixture, CallbackCallingTheLibraryGetsAnswersAndNeverHangs) {
    ASSERT_EQ(ConnlibStartup(), 0);
    CallbackCalls& c = Calls();
    ASSERT_EQ(ConnlibStackOpen(&c.stack), 0);
    auto usb = Registration(CONN_NOTI_CATEGORY_DEVICE, 1, &CallingBack);
    ASSERT_EQ(ConnlibStackRegisterNotification(c.stack, &usb), 0);
    ASSERT_TRUE(WaitForListReady());
    daemon->SendToScanClients(DeviceAddBytes(Phone("phone-1", 1000)));
    std::unique_lock<std::mutex> g(c.lock);
    if (!c.done.wait_for(g, std::chrono::seconds(30), [&] { return c.finished; })) {
        std::fprintf(stderr, "watchdog: a callback calling the library hung\n");
        std::fflush(stderr);
        std::_Exit(3);
    }
    EXPECT_EQ(c.list, 0);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.open, 0);
    EXPECT_EQ(c.close, 0);
    EXPECT_EQ(c.cleanup, CONN_ERROR_NOT_SUPPORTED);
}
