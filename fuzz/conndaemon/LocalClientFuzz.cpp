// The daemon's handlers of its local clients (any program on the machine may connect): the
// daemon's own local server runs in-process on a port the system picks, the harness connects as
// a client, sends the input, closes its sending side and reads until the daemon closes the
// connection. The daemon's end of the connection is the barrier: once it has closed, it has read
// and handled everything.
//
// A phone is attached (FakePhone: the daemon's writer and reader threads against an in-process
// phone, under the SUID the seeds name), so tunnels a client opens or closes reach the phone,
// which answers every request of the daemon. Once the client is done, the harness connects to
// each TCP tunnel the daemon reported open and sends a few bytes, so that the daemon's CONNECT,
// DATA and DISCONNECT to the phone run too. Each input ends with the phone's barrier and the
// removal of every tunnel, so that no input leaves state behind for the next.
//
// Input: one flag byte, then the client's bytes. Flag bit 0: the phone refuses what the daemon
// asks (a failure status) instead of agreeing. A port a client names is replaced by one the
// system handed the harness at start, so that a run never takes a fixed port another program
// may need.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

#include "FakePhone.h"
#include "FuzzPorts.h"
#include "conn/conn_parser.h"
#include "conndaemon/connsvc_data.h"
#include "conndaemon/connsvc_global.h"
#include "conndaemon/connsvc_service.h"

namespace {

using fuzzphone::Bytes;
using fuzzphone::field;

std::atomic<bool> phoneRefuses{false};

// The phone's answer to each of the daemon's requests: agreement, or a failure status.
Bytes answerDaemon(const std::uint8_t* m, int len) {
    if (field(m, len, 12) != CONN_STACK_MSG_TYPE_REQUEST)
        return {};  // indications (a relayed APP_ATTACHED) and the daemon's answers
    const std::uint32_t id = field(m, len, 4);
    const std::uint32_t rid = field(m, len, 16);
    const auto status = phoneRefuses ? CONN_STACK_STATUS_FAILURE : CONN_STACK_STATUS_SUCCESS;
    Bytes out;
    switch (id) {
        case CONN_STACK_MSG_CONNECTIONOPEN: {
            out.resize(sizeof(_CONN_STACK_CONNECTIONOPEN_RESP));
            // The phone-side ports of the tunnel: whatever the phone picks.
            ConnProtBuildConnectionOpenRsp(out.data(), rid, status, field(m, len, 20), 40000, 40001);
            break;
        }
        case CONN_STACK_MSG_CONNECT: {
            _CONN_STACK_CONNECT_REQ req{};
            std::memcpy(&req, m, std::min<std::size_t>(sizeof req, std::size_t(len)));
            out.resize(sizeof(_CONN_STACK_CONNECT_RESP));
            ConnProtBuildConnectRsp(out.data(), rid, status, 0, req.CfgId, req.IpAddr,
                                    strnlen(req.IpAddr, sizeof req.IpAddr), req.Port);
            break;
        }
        case CONN_STACK_MSG_DATA:
            out.resize(sizeof(_CONN_STACK_DATA_RESP));
            ConnProtBuildDataResp(out.data(), rid, status, 0, std::uint32_t(len));
            break;
        default:
            out.resize(sizeof(__CONN_STACK_COMMON_RESPONSE));
            ConnProtBuildCommonRsp(out.data(), id, rid, status);
            break;
    }
    return out;
}

struct Phone {
    std::shared_ptr<fuzzphone::FakePhone> pipes;
    ConnsvcUsbDevicePtr device;
};

// The SUID of the seeds' requests: 63 'S'.
void name(_CONNSVC_USB_DEVICE& d) {
    std::memset(d.Suid, 'S', sizeof d.Suid - 1);
    d.Suid[sizeof d.Suid - 1] = 0;
    std::snprintf(d.ModelName, sizeof d.ModelName, "Fuzz phone");
}

Phone& phone() {
    static Phone p;
    return p;
}

std::uint16_t daemonPort() {
    static const std::uint16_t port = [] {
        Connsvc_Settings_ConfigRead();
        Global.Settings.MainListenPort = 0;  // the system picks; never the daemon's fixed port
        Global.Usb.UsbState = 2;
        Phone& p = phone();
        p.pipes = std::make_shared<fuzzphone::FakePhone>(answerDaemon);
        p.device = fuzzphone::attach(p.pipes);
        if (!p.device)
            std::abort();
        name(*p.device);
        p.device->DeviceState = STRUCT_STATE_STABLE;
        p.device->ReadyState = 1;
        {
            std::lock_guard g(Global.Usb.UsbDeviceListLock);
            Global.Usb.UsbDeviceList.push_back(p.device);
        }
        // The phone goes after the server (exit handlers run in reverse).
        std::atexit([] {
            fuzzphone::detach(phone().device, phone().pipes);
            phone() = {};
        });
        if (Connsvc_Service_Init() != 0) {
            std::abort();
        }
        // The server's thread ends before the process's globals go.
        std::atexit(Connsvc_Service_Deinit);
        boost::system::error_code ec;
        return Global.Service.pServiceListenSocketAcceptor->local_endpoint(ec).port();
    }();
    return port;
}

// Every CONNECTIONOPEN request in the client's bytes names ports the harness owns.
void keepOffFixedPorts(Bytes& bytes) {
    static const int tcpPort = freePort(SOCK_STREAM);
    static const int udpPort = freePort(SOCK_DGRAM);
    static const int udpClientPort = freePort(SOCK_DGRAM);
    const std::size_t size = sizeof(_CONN_STACK_CONNECTIONOPEN_REQ);
    for (std::size_t i = 0; i + size <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, "CONN", 4) != 0 ||
            ConnProtLoadU32(bytes.data() + i + 4) != CONN_STACK_MSG_CONNECTIONOPEN) {
            continue;
        }
        _CONN_STACK_CONNECTIONOPEN_REQ req;
        std::memcpy(&req, bytes.data() + i, size);
        const bool udp = req.ConnParam.Protocol == CONN_PROTOCOL_UDP;
        if (req.ConnParam.Port != 0)
            req.ConnParam.Port = udp ? udpPort : tcpPort;
        if (req.ConnParam.ClientPort != 0)
            req.ConnParam.ClientPort = udpClientPort;
        std::memcpy(bytes.data() + i, &req, size);
    }
}

// Whether a failed connect says nothing about the peer: the machine had no local port (or
// memory) for it at that moment, or a signal cut the call short.
bool machineShortOfRoom(int error) {
    return error == EADDRNOTAVAIL || error == EAGAIN || error == EINTR || error == ENOBUFS || error == ENOMEM;
}

// Every input opens a fresh connection and closes its end first, so each one leaves a TIME_WAIT
// on the harness's side, holding one local port towards the daemon for a minute. At several
// hundred inputs a second the kernel's range for outgoing connections (28,232 ports by default)
// holds only when it recycles those (tcp_tw_reuse, with timestamps); where it does not, or the
// range is narrower, connect fails with EADDRNOTAVAIL while the daemon listens as before. Such
// a failure is waited out, longer than a TIME_WAIT lasts; a refusal or any other error is not.
constexpr int kMachineWaitLimitMs = 120000;

int connectTo(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    int waitedMs = 0;
    for (int pauseMs = 1;; pauseMs = std::min(pauseMs * 2, 200)) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            if (waitedMs > 0)
                std::fprintf(stderr, "port %u: connected after the machine had no room for %d ms\n",
                             unsigned(port), waitedMs);
            return fd;
        }
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!machineShortOfRoom(error) || waitedMs >= kMachineWaitLimitMs) {
            errno = error;
            return -1;
        }
        ::poll(nullptr, 0, pauseMs);
        waitedMs += pauseMs;
    }
}

// Sends `bytes`, closes the sending side and reads until the peer closes; what came back, or
// nothing when `limitMs` passed first (negative: the peer must close; not closing is a stall).
Bytes converse(int fd, const Bytes& bytes, int limitMs) {
    // The answers are read while sending, so that neither side's buffer can fill up and stall.
    std::size_t sent = 0;
    bool shut = false;
    Bytes back;
    char answers[8192];
    for (;;) {
        if (sent == bytes.size() && !shut) {
            ::shutdown(fd, SHUT_WR);
            shut = true;
        }
        pollfd p{fd, short(POLLIN | (shut ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, limitMs < 0 ? 10000 : limitMs) <= 0) {
            if (limitMs < 0)
                std::abort();  // the daemon neither answers nor closes: it stalled on this input
            break;
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, answers, sizeof answers, 0);
            if (n <= 0) {
                break;  // closed by the daemon (or reset): it is done with this client
            }
            back.insert(back.end(), answers, answers + n);
        }
        if (!shut && (p.revents & POLLOUT)) {
            const ssize_t n =
                ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                // The daemon closed its end early (a message it refused); its close is read next.
                sent = bytes.size();
            } else {
                sent += std::size_t(n);
            }
        }
    }
    ::close(fd);
    return back;
}

// The host ports of the tunnels the daemon told the client it opened.
std::vector<std::uint16_t> openedPorts(const Bytes& answers) {
    std::vector<std::uint16_t> ports;
    ConnsvcByteRing ring;
    ring.setCapacity(answers.size() + 1);
    ring.push(answers.data(), answers.size());
    Bytes m(kConnsvcServiceBufferSize);
    int len = 0;
    while (ConnsvcRingPullMsg(ring, m.data(), int(m.size()), &len) == 0) {
        if (field(m.data(), len, 4) == CONN_STACK_MSG_CONNECTIONOPEN &&
            field(m.data(), len, 12) == CONN_STACK_MSG_TYPE_RESPONSE && field(m.data(), len, 20) == 0 &&
            len >= int(sizeof(_CONN_STACK_CONNECTIONOPEN_RESP)) && ports.size() < 4) {
            const std::uint32_t port = field(m.data(), len, 28);
            if (port != 0 && port <= 65535)
                ports.push_back(std::uint16_t(port));
        }
    }
    return ports;
}

// Everything the daemon posted to its local server's dispatcher so far has run.
void dispatcherBarrier() {
    std::promise<void> done;
    auto f = done.get_future();
    boost::asio::post(Global.Service.IoService.IoContext, [&done] { done.set_value(); });
    f.wait();
}

// The phone answered everything the daemon asked, and the daemon handled the answers.
void phoneBarrier() {
    // The first mark's answer comes after every request the daemon wrote before it; the second's
    // after the daemon read the phone's answers to them.
    if (!phone().pipes->sync() || !phone().pipes->sync())
        std::abort();  // the daemon stopped reading its phone
    dispatcherBarrier();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint16_t port = daemonPort();
    phoneRefuses = data[0] & 1;
    // Every input numbers its tunnels from the start, as a fresh daemon does.
    Global.Service.CurrentCfgIdValue = 1000;
    Global.Service.CurrentConnectionIdValue = 1000;
    Bytes client(data + 1, data + size);
    keepOffFixedPorts(client);
    const int fd = connectTo(port);
    if (fd < 0) {
        std::fprintf(stderr, "the daemon's local port %u took no connection: %s\n", unsigned(port),
                     std::strerror(errno));
        std::abort();
    }
    const Bytes answers = converse(fd, client, -1);
    phoneBarrier();

    // A program on the machine uses each TCP tunnel the daemon reported open.
    static const Bytes payload = {'t', 'u', 'n', 'n', 'e', 'l', ' ', 'd', 'a', 't', 'a'};
    for (const std::uint16_t tunnel : openedPorts(answers)) {
        const int s = connectTo(tunnel);
        if (s >= 0)
            converse(s, payload, 2000);
    }
    phoneBarrier();

    Connsvc_Data_DeviceCleanup(phone().device);
    phoneBarrier();
    return 0;
}
