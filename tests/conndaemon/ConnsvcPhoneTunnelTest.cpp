// The phone's request to open a UDP tunnel on which the daemon listens: the port it names is
// where the daemon binds, so a request without a usable port is refused with an answer instead
// of leaving the daemon without a socket to report.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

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

}  // namespace
