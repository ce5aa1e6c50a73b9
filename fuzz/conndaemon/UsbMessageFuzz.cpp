// The daemon's handling of the phone's messages after the shared parser: the bytes are cut into
// messages as the reader cuts them and each goes to Connsvc_USB_OnReadPost, which answers
// requests (version, device information, keep-alive, host attached, configuration exchange and
// activation, tunnel open/close, connect, disconnect, data), matches responses to the daemon's
// own requests and passes indications on. The configuration a phone proposes is also clamped and
// merged from the same bytes. Answers to the phone are dropped from the write queue.
//
// A tunnel the phone asks the daemon to open would listen on the port the phone names; the
// harness replaces a named port with one the system handed it at start (zero and, for UDP, values
// outside the port range stay as they are), so that a run never takes a fixed port another
// program may need.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzPorts.h"
#include "conn/conn_parser.h"
#include "conndaemon/connsvc_global.h"
#include "conndaemon/connsvc_usb.h"
#include "conndaemon/connsvc_usb_queue.h"

namespace {

void setUp() {
    static const bool done = [] {
        Connsvc_Settings_ConfigRead();
        Global.Settings.RequestTimeoutMS = 10;
        Global.Usb.UsbState = 2;  // stable: indications are handled, not ignored
        return true;
    }();
    (void)done;
}

void keepOffFixedPorts(std::uint8_t* message, int length) {
    if (length < static_cast<int>(sizeof(_CONN_STACK_CONNECTIONOPEN_REQ)) ||
        ConnProtLoadU32(message + 4) != CONN_STACK_MSG_CONNECTIONOPEN) {
        return;
    }
    static const int tcpPort = freePort(SOCK_STREAM);
    static const int udpPort = freePort(SOCK_DGRAM);
    static const int udpClientPort = freePort(SOCK_DGRAM);
    _CONN_STACK_CONNECTIONOPEN_REQ req;
    std::memcpy(&req, message, sizeof req);
    auto replace = [](std::int32_t& port, int with, bool keepOutOfRange) {
        if (port != 0 && !(keepOutOfRange && (port < 0 || port > 65535))) {
            port = with;
        }
    };
    const bool udp = req.ConnParam.Protocol == 17;
    replace(req.ConnParam.Port, udp ? udpPort : tcpPort, udp);
    replace(req.ConnParam.ClientPort, udpClientPort, udp);
    std::memcpy(message, &req, sizeof req);
}

void dropAnswers(const ConnsvcUsbDevicePtr& device) {
    std::lock_guard g(device->UsbWriteQueueLock);
    device->UsbWriteQueue.clear();
}

void runDispatcher() {
    auto& io = Global.Service.IoService.IoContext;
    io.poll();
    io.restart();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    setUp();
    // The first byte: whether the phone's session is ready (app-attached indications go to
    // clients, or are kept for later).
    const bool ready = data[0] & 1;
    ++data;
    --size;

    // The configuration a phone proposes, from the input's first bytes.
    CONN_CONFIGURATION phone{};
    std::memcpy(&phone, data, std::min(size, sizeof phone));
    Connsvc_USB_ClampConfiguration(&phone);
    CONN_CONFIGURATION own{};
    Connsvc_USB_InitDefaultConfiguration(&own);
    Connsvc_USB_UpdateHostConfiguration(&own, &phone);
    Connsvc_USB_UpdateDeviceConfiguration(&own, &phone);

    // One device for the whole run (its rings are large); each input starts it from the defaults
    // and ends with the reset a phone's disconnection does.
    static ConnsvcUsbDevicePtr device = [] {
        ConnsvcUsbDevicePtr d;
        if (Connsvc_USB_DeviceNew(Connsvc_USB_MakeDevName(0x3a5c, 0x7100, 0x01100000, 0), &d) != 0) {
            std::abort();
        }
        return d;
    }();
    {
        std::lock_guard g(device->ConfigurationLock);
        Connsvc_USB_InitDefaultConfiguration(&device->Configuration);
    }
    Connsvc_USB_ApplyQueueCapacities(device);
    device->ReadyState = ready ? 1 : 0;
    device->SavedAppAttached.reset();
    ConnsvcByteRing ring;
    ring.setCapacity(4096);
    std::vector<std::uint8_t> buffer(4095);
    std::size_t offset = 0;
    while (offset < size) {
        const std::size_t n = std::min<std::size_t>(512, size - offset);
        if (!ring.push(data + offset, n)) {
            ring.drop(ring.Size);
        }
        offset += n;
        for (;;) {
            int len = 0;
            const long st = ConnsvcRingPullMsg(ring, buffer.data(), static_cast<int>(buffer.size()), &len);
            if (st == kConnsvcQueueBufferShort) {
                ring.drop(1);
                continue;
            }
            if (st != 0) {
                break;
            }
            keepOffFixedPorts(buffer.data(), len);
            Connsvc_USB_OnReadPost(device, buffer.data(), len);
            dropAnswers(device);
            runDispatcher();
        }
    }
    Connsvc_USB_DeviceReset(device);
    runDispatcher();
    return 0;
}
