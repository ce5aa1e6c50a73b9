// Requests to open a tunnel. The phone's request for a UDP tunnel on which the daemon listens:
// the port it names is where the daemon binds, so a request without a usable port is refused
// with an answer instead of leaving the daemon without a socket to report. A client's request
// for a phone whose close is under way: no tunnel, and no connection waiting in a tunnel, is left
// to hold the phone.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "conn/conn_parser.h"
#include "conndaemon/connsvc_data_internal.h"
#include "conndaemon/connsvc_global.h"
#include "conndaemon/connsvc_usb.h"
#include "conndaemon/connsvc_usb_queue.h"

namespace {

// A UDP port the system just handed out and took back: free for the test to name.
int freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

struct OpenCase {
    const char* name;
    int port;  // -2: a free port
    bool accepted;
};

class PhoneUdpTunnelTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(PhoneUdpTunnelTest, ListenRequestIsAnsweredAndOnlyAUsablePortIsAccepted) {
    Connsvc_Settings_ConfigRead();
    ConnsvcUsbDevicePtr device;
    ASSERT_EQ(Connsvc_USB_DeviceNew(Connsvc_USB_MakeDevName(0x3a5c, 0x7100, 0x01100000, 0), &device), 0);

    const int port = GetParam().port == -2 ? freeUdpPort() : GetParam().port;
    _CONN_CONNECTION_PARAM param{};
    param.Header = {1, 1, sizeof param};
    param.Operation = 1;  // from the phone: the daemon listens
    param.IpFamily = 2;
    param.Protocol = 17;
    param.Port = port;
    _CONN_STACK_CONNECTIONOPEN_REQ req{};
    ConnProtBuildConnectionOpenReq(&req, 0, "SUID", 4, &param);
    std::uint8_t raw[sizeof req];
    std::memcpy(raw, &req, sizeof req);
    std::memcpy(raw + 16, "\x2a\0\0\0", 4);  // request id 42
    Connsvc_USB_OnReadPost(device, raw, int(sizeof raw));

    std::uint8_t answer[4095];
    int len = 0;
    {
        std::lock_guard g(device->UsbWriteQueueLock);
        ASSERT_EQ(ConnsvcRingPullMsg(device->UsbWriteQueue, answer, int(sizeof answer), &len), 0);
    }
    ASSERT_EQ(len, int(sizeof(_CONN_STACK_CONNECTIONOPEN_RESP)));
    _CONN_STACK_CONNECTIONOPEN_RESP resp;
    std::memcpy(&resp, answer, sizeof resp);
    EXPECT_EQ(resp.Common.RequestId, 42u);
    EXPECT_EQ(resp.Common.Status == 0, GetParam().accepted);
    if (GetParam().accepted) {
        EXPECT_EQ(resp.ResponsePort, std::uint32_t(port));
    }
    Connsvc_USB_DeviceReset(device);
}

INSTANTIATE_TEST_SUITE_P(Ports, PhoneUdpTunnelTest,
                         ::testing::Values(OpenCase{"Zero", 0, false}, OpenCase{"Negative", -1, false},
                                           OpenCase{"AboveRange", 70000, false}, OpenCase{"Free", -2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A phone in the daemon's list, as a client finds it by its SUID. The close marks the phone dying,
// then empties its tunnel lists (its reset) for the last time; a request of a client may come
// just before that or just after it.
struct ListedPhone {
    ConnsvcUsbDevicePtr device;

    ListedPhone() {
        Connsvc_Settings_ConfigRead();
        EXPECT_EQ(Connsvc_USB_DeviceNew(Connsvc_USB_MakeDevName(0x3a5c, 0x7100, 0x01200000, 0), &device), 0);
        std::snprintf(device->Suid, sizeof device->Suid, "%s", "listed-phone");
        device->DeviceState = STRUCT_STATE_STABLE;
        std::lock_guard g(Global.Usb.UsbDeviceListLock);
        Global.Usb.UsbDeviceList.push_back(device);
    }
    void closeEmptiesTunnels() {
        device->DeviceState = STRUCT_STATE_DYING;
        Connsvc_USB_DeviceReset(device);
    }
    // A client's CONNECTIONOPEN (dynamic port); the handler's status.
    long open(std::int32_t protocol, std::int32_t operation) {
        auto client = std::make_shared<_CONNSVC_SERVICE_CONNECTION>();
        client->pClientSocket =
            std::make_shared<boost::asio::ip::tcp::socket>(Global.Service.IoService.IoContext);
        _CONN_CONNECTION_PARAM param{};
        param.Header = {1, 1, sizeof param};
        param.Operation = operation;
        param.IpFamily = 2;
        param.Protocol = protocol;
        param.Port = 7;
        param.DynamicPort = 1;
        _CONN_STACK_CONNECTIONOPEN_REQ req{};
        ConnProtBuildConnectionOpenReq(&req, 0, device->Suid, std::strlen(device->Suid), &param);
        ConnMessageView m;
        EXPECT_EQ(ConnProtParseMessage(&req, sizeof req, &m), ConnParseError::kNone);
        return Connsvc_Service_ConnectionOpenReqHandler(client, m);
    }
    std::size_t tunnels() {
        std::size_t n = 0;
        {
            std::lock_guard g(device->TcpConfigListLock);
            n += device->TcpConfigList.size();
        }
        std::lock_guard g(device->UdpConfigListLock);
        return n + device->UdpConfigList.size();
    }
    // The close's end: out of the list, and what was handed to the local server's dispatcher (the
    // answers, the sockets' closes) has run. True when nothing else holds the phone then.
    bool letGo() {
        {
            std::lock_guard g(Global.Usb.UsbDeviceListLock);
            Connsvc_USB_DeviceRemove(device);
        }
        Global.Service.IoService.IoContext.restart();
        Global.Service.IoService.IoContext.poll();
        const std::weak_ptr<_CONNSVC_USB_DEVICE> watched = device;
        device.reset();
        return watched.expired();
    }
};

// A tunnel added to a phone whose close has emptied its lists would hold the phone and be held by
// it for good: the phone's record, its rings and the tunnel outlived the daemon's end. A live
// phone gets its tunnel.
struct ClientOpenCase {
    const char* name;
    std::int32_t protocol;
    std::int32_t operation;
    bool closing;  // the close emptied the phone's tunnels just before the request
};

void PrintTo(const ClientOpenCase& c, std::ostream* os) {
    *os << c.name;
}

class ClientTunnelTest : public ::testing::TestWithParam<ClientOpenCase> {};

TEST_P(ClientTunnelTest, APhoneThatIsClosingGetsNoTunnelAndIsLetGo) {
    ListedPhone phone;
    if (GetParam().closing)
        phone.closeEmptiesTunnels();
    const long st = phone.open(GetParam().protocol, GetParam().operation);
    EXPECT_EQ(st == 0, !GetParam().closing);
    EXPECT_EQ(phone.tunnels(), GetParam().closing ? 0u : 1u);
    if (!GetParam().closing)
        phone.closeEmptiesTunnels();
    EXPECT_TRUE(phone.letGo());
}

INSTANTIATE_TEST_SUITE_P(Requests, ClientTunnelTest,
                         ::testing::Values(ClientOpenCase{"TcpLive", 6, 2, false},
                                           ClientOpenCase{"TcpClosing", 6, 2, true},
                                           ClientOpenCase{"UdpLive", 17, 1, false},
                                           ClientOpenCase{"UdpClosing", 17, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The phone's answer to a client's CONNECTIONOPEN starts the tunnel's accepting on the dispatcher,
// where the acceptor's close from the phone's close may still be waiting: a connection put in the
// emptied list then waits for an accept that ends only if the dispatcher still runs, and it holds
// the tunnel and the phone. A live phone's tunnel waits for its connection.
TEST(ClientTunnelAccept, AClosingPhonesTunnelTakesNoConnectionAndThePhoneIsLetGo) {
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "live");
        ListedPhone phone;
        ASSERT_EQ(phone.open(6, 2), 0);
        ConnsvcTcpConfigPtr tunnel;
        {
            std::lock_guard g(phone.device->TcpConfigListLock);
            ASSERT_EQ(phone.device->TcpConfigList.size(), 1u);
            tunnel = phone.device->TcpConfigList.front();
        }
        if (closing)
            phone.closeEmptiesTunnels();
        EXPECT_EQ(connsvc_data::Connsvc_Data_Tcp_Accept(tunnel) == 0, !closing);
        {
            std::lock_guard g(tunnel->ConnTcpListLock);
            EXPECT_EQ(tunnel->ConnTcpList.size(), closing ? 0u : 1u);
        }
        if (!closing)
            phone.closeEmptiesTunnels();
        tunnel.reset();
        EXPECT_TRUE(phone.letGo());
    }
}

}  // namespace
