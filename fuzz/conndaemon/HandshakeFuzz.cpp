// The daemon's reading of the phone's answers in the hand-shake it drives: the protocol version,
// the device information, the configuration exchange (clamped, then merged into the daemon's
// own), the host-attached notice and the activation. The daemon's writer and reader threads run
// against an in-process phone (FakePhone) that answers each of the daemon's requests with the
// next messages of the input, so the answers take the daemon's whole read path.
//
// Input: one flag byte, then the phone's messages back to back (cut as the daemon's reader cuts
// them). Flag bit 0: the hand-shake steps one after another whatever each one's result, instead
// of the daemon's own sequence that stops at the first failure. Bit 1: the answers keep the
// request ids they carry, instead of taking the id of the request they answer.
//
// For each request the phone sends the next messages up to and including the first response,
// then a request the daemon does not know. The daemon's reader handles the phone's messages in
// order, so the daemon's "not supported" answer to it says the answers were handled: the phone
// then wakes the daemon's waiter, which finds the answer or none. No run waits for a time-out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "FakePhone.h"
#include "conn/conn_parser.h"
#include "conndaemon/connsvc_global.h"
#include "conndaemon/connsvc_usb.h"
#include "conndaemon/connsvc_usb_queue.h"

namespace {

using fuzzphone::Bytes;
using fuzzphone::field;
using fuzzphone::kMarkId;
using fuzzphone::markRequest;

bool isHandshakeId(std::uint32_t id) {
    switch (id) {
        case CONN_STACK_MSG_VERSION:
        case CONN_STACK_MSG_GETDEVICEINFO:
        case CONN_STACK_MSG_KEEPALIVE:
        case CONN_STACK_MSG_HOST_ATTACHED:
        case CONN_STACK_MSG_EXCHANGECONFIG:
        case CONN_STACK_MSG_ACTIVATECONFIG:
            return true;
        default:
            return false;
    }
}

// What the phone says for one input (guarded by `lock`: the phone's thread reads it).
struct Script {
    std::mutex lock;
    std::vector<Bytes> messages;
    std::size_t next = 0;
    bool keepIds = false;
    std::uint32_t markId = 0;   // request id of the outstanding mark
    std::uint32_t waiting = 0;  // request id of the daemon's request being answered
};

Script& script() {
    static Script s;
    return s;
}

ConnsvcUsbDevicePtr& device() {
    static ConnsvcUsbDevicePtr d;
    return d;
}

Bytes answer(const std::uint8_t* m, int len) {
    Script& s = script();
    const std::uint32_t id = field(m, len, 4);
    const std::uint32_t type = field(m, len, 12);
    const std::uint32_t rid = field(m, len, 16);
    std::lock_guard g(s.lock);
    if (type == CONN_STACK_MSG_TYPE_RESPONSE && id == kMarkId && rid == s.markId) {
        // Everything before the mark was handled: the daemon's waiter finds the answer or none.
        if (REQUEST_ITEM_PTR item = ConnRequestItemFind(&device()->RequestItemList, s.waiting))
            ConnRequestItemSignal(item);
        return {};
    }
    if (type != CONN_STACK_MSG_TYPE_REQUEST || !isHandshakeId(id))
        return {};  // the daemon's answers to the phone's own requests
    Bytes out;
    while (s.next < s.messages.size()) {
        Bytes a = s.messages[s.next++];
        const std::uint32_t aType = field(a.data(), int(a.size()), 12);
        const std::uint32_t aId = field(a.data(), int(a.size()), 4);
        // The phone may interleave its own hand-shake requests: nothing that opens sockets, and
        // no HOST_ATTACHED, whose reset empties the daemon's read queue (the mark with it).
        if (aType == CONN_STACK_MSG_TYPE_REQUEST &&
            (!isHandshakeId(aId) || aId == CONN_STACK_MSG_HOST_ATTACHED))
            continue;
        if (aType == CONN_STACK_MSG_TYPE_INDICATION)
            continue;
        const bool response = aType == CONN_STACK_MSG_TYPE_RESPONSE;
        if (response && !s.keepIds && a.size() >= 20)
            std::memcpy(a.data() + 16, &rid, 4);
        out.insert(out.end(), a.begin(), a.end());
        if (response)
            break;
    }
    s.waiting = rid;
    s.markId = 0x80000000u | rid;  // apart from the phone's own barrier marks
    const Bytes mark = markRequest(s.markId);
    out.insert(out.end(), mark.begin(), mark.end());
    return out;
}

void setUp() {
    static const bool done = [] {
        Connsvc_Settings_ConfigRead();
        // The phone's mark wakes every waiter; a time-out here means a mark was lost.
        Global.Settings.RequestTimeoutMS = 2000;
        static auto phone = std::make_shared<fuzzphone::FakePhone>(answer);
        device() = fuzzphone::attach(phone);
        if (!device())
            std::abort();
        std::atexit([] {
            fuzzphone::detach(device(), phone);
            device().reset();
        });
        return true;
    }();
    (void)done;
}

// The keep-alive the hand-shake starts would run on this dispatcher; it is cancelled at once.
void endKeepAlive(const ConnsvcUsbDevicePtr& d) {
    Connsvc_USB_KeepAliveCancel(d);
    auto& io = Global.Usb.UsbCompletionIoService.IoContext;
    io.poll();
    io.restart();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    setUp();
    const std::uint8_t flags = data[0];
    ++data;
    --size;
    const ConnsvcUsbDevicePtr& d = device();
    {
        Script& s = script();
        std::lock_guard g(s.lock);
        s.messages.clear();
        s.next = 0;
        s.keepIds = flags & 2;
        ConnsvcByteRing ring;
        ring.setCapacity(size + 1);
        ring.push(data, size);
        Bytes buffer(std::size_t(Global.Settings.SocketBufferSize));
        for (;;) {
            int len = 0;
            const long st = ConnsvcRingPullMsg(ring, buffer.data(), int(buffer.size()), &len);
            if (st == kConnsvcQueueBufferShort) {
                ring.drop(1);
                continue;
            }
            if (st != 0)
                break;
            s.messages.emplace_back(buffer.begin(), buffer.begin() + len);
        }
    }
    {
        std::lock_guard g(d->ConfigurationLock);
        Connsvc_USB_InitDefaultConfiguration(&d->Configuration);
    }
    Connsvc_USB_ApplyQueueCapacities(d);
    d->DeviceState = STRUCT_STATE_CREATED;

    if (flags & 1) {
        Connsvc_USB_GetProtocolVersion(d);
        std::string suid, model, version;
        Connsvc_USB_GetDeviceInfo(d, suid, model, version);
        Connsvc_USB_NoticeHostAttached(d);
        Connsvc_USB_DecideHostConfiguration(d);
        // The configuration the phone proposed, clamped, must leave a daemon that can run.
        const CONN_CONFIGURATION c = Connsvc_USB_GetConfiguration(d.get());
        if (c.UsbBufferSize <= 0 || c.SocketBufferSize <= 0 || c.SocketBufferSize > c.UsbReadQueueSize ||
            c.UsbWriteQueueSize < c.UsbBufferSize || c.KeepAliveTimeoutMS <= 0)
            std::abort();
    } else {
        Connsvc_USB_DeviceInitiate(d);
    }
    endKeepAlive(d);
    return 0;
}
