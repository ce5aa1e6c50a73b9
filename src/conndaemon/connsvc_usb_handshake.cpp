// The hand-shake between the daemon and a phone (either side may drive it), the configuration
// both agree on, and the two keep-alive modes that reset a phone that stopped answering.
#include <algorithm>
#include <cstring>

#include "conn/conn_parser.h"
#include "conndaemon/connsvc_service.h"
#include "conndaemon/connsvc_usb.h"

namespace {

// Bounds of what a phone may propose. The transfer size bounds the rings (64 and 16 of them)
// and every buffer derived from it; the sending marks must leave room for one message.
constexpr std::int32_t kMaxUsbBufferSize = 65536;
constexpr std::int32_t kMinKeepAliveMs = 100;
constexpr std::int32_t kMaxKeepAliveMs = 600000;
constexpr std::int32_t kMaxSocketBufSize = 16 << 20;

template <class T>
T clampValue(T v, T lo, T hi) {
    return std::min(std::max(v, lo), hi);
}

long responseStatus(long sendStatus, int responseLength, std::uint32_t status) {
    if (sendStatus == CONN_ERROR_TIMEOUT || responseLength == 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Response messageLength 0.");
        return CONNSVC_ERROR_FAILED;
    }
    if (sendStatus != 0)
        return sendStatus;
    if (status != 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Response message return failure. Status : %u", status);
        return ConnProtoMessageStatusToConnError(static_cast<_CONN_STACK_MESSAGE_STATUS>(status));
    }
    return 0;
}

// Sends one request to the phone and waits for its answer in `resp`; `len` is the answer's
// length. 0, or the failure status.
template <std::size_t N, class Response>
long askPhone(const ConnsvcUsbDevicePtr& device, const std::uint8_t (&req)[N], Response& resp, int& len) {
    len = sizeof resp;
    std::uint32_t status = 0;
    const long st = Connsvc_USB_MessageSend(device, req, static_cast<int>(N),
                                            reinterpret_cast<std::uint8_t*>(&resp), &len, &status);
    return responseStatus(st, len, status);
}

void logConfiguration(const CONN_CONFIGURATION& c) {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbDeviceOSType : %d  ", c.UsbDeviceOsType);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "KeepAliveTimeoutMS : %d", c.KeepAliveTimeoutMS);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbBufferSize : %d", c.UsbBufferSize);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "SocketBufferSize : %d", c.SocketBufferSize);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbWriteQueueSize : %d", c.UsbWriteQueueSize);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbReadQueueSize : %d", c.UsbReadQueueSize);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "TcpSocketSendBufSize : %d", c.TcpSocketSendBufSize);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "TcpSocketRecvBufSize : %d", c.TcpSocketRecvBufSize);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UdpSocketSendBufSize : %d", c.UdpSocketSendBufSize);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UdpSocketRecvBufSize : %d", c.UdpSocketRecvBufSize);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbTcpSendingBytesHigh : %d", c.UsbTcpSendingBytesHigh);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbTcpSendingBytesLow : %d", c.UsbTcpSendingBytesLow);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbUdpSendingBytesHigh : %d", c.UsbUdpSendingBytesHigh);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbUdpSendingBytesLow : %d", c.UsbUdpSendingBytesLow);
}

void setKeepAliveTimer(const ConnsvcUsbDevicePtr& device, std::shared_ptr<boost::asio::steady_timer> timer) {
    std::shared_ptr<boost::asio::steady_timer> old;
    {
        std::lock_guard g(device->KeepAliveTimerLock);
        old = std::move(device->pKeepAliveTimer);
        device->pKeepAliveTimer = std::move(timer);
    }
    if (old) {
        // Replacing the timer ends the previous mode: its pending wait completes with an error.
        boost::asio::post(old->get_executor(), [old] { old->cancel(); });
    }
}

bool isCurrentTimer(const ConnsvcUsbDevicePtr& device,
                    const std::shared_ptr<boost::asio::steady_timer>& timer) {
    std::lock_guard g(device->KeepAliveTimerLock);
    return device->pKeepAliveTimer == timer;
}

// A keep-alive reset: the phone's session is gone. The clients learn that it is offline now
// (a DEVICE_ATTACHED with State 0); its next DEVICE_ATTACHED or HOST_ATTACHED brings it back.
void reportOffline(const ConnsvcUsbDevicePtr& device) {
    device->DeviceState = STRUCT_STATE_UNSTABLE;
    device->bReportedOffline = true;
    int ready;
    {
        std::lock_guard g(device->ReadyLock);
        ready = device->ReadyState;
    }
    if (ready)
        Connsvc_Service_NotificationDeviceAttach(device);
}

}  // namespace

void Connsvc_USB_InitDefaultConfiguration(CONN_CONFIGURATION* c) {
    const _CONNSVC_SETTINGS& s = Global.Settings;
    std::memset(c, 0, sizeof *c);
    c->UsbDeviceOsType = 0;
    c->KeepAliveTimeoutMS = s.KeepAliveTimeoutMS;
    c->UsbBufferSize = s.UsbBufferSize;
    c->SocketBufferSize = s.SocketBufferSize;
    c->UsbWriteQueueSize = s.UsbWriteQueueSize;
    c->UsbReadQueueSize = s.UsbReadQueueSize;
    c->TcpSocketSendBufSize = s.TcpSocketSendBufSize;
    c->TcpSocketRecvBufSize = s.TcpSocketRecvBufSize;
    c->UdpSocketSendBufSize = s.UdpSocketSendBufSize;
    c->UdpSocketRecvBufSize = s.UdpSocketRecvBufSize;
    c->UsbTcpSendingBytesHigh = s.UsbTcpSendingBytesHigh;
    c->UsbTcpSendingBytesLow = s.UsbTcpSendingBytesLow;
    c->UsbUdpSendingBytesHigh = s.UsbUdpSendingBytesHigh;
    c->UsbUdpSendingBytesLow = s.UsbUdpSendingBytesLow;
}

void Connsvc_USB_ClampConfiguration(CONN_CONFIGURATION* p) {
    // Zero keeps its meaning ("not given") for the values where the rules look for it.
    if (p->KeepAliveTimeoutMS < 0)
        p->KeepAliveTimeoutMS = 0;
    if (p->KeepAliveTimeoutMS != 0)
        p->KeepAliveTimeoutMS = clampValue(p->KeepAliveTimeoutMS, kMinKeepAliveMs, kMaxKeepAliveMs);
    p->UsbBufferSize = clampValue(p->UsbBufferSize, 0, kMaxUsbBufferSize);
    p->SocketBufferSize = clampValue(p->SocketBufferSize, 0, kMaxUsbBufferSize);
    p->TcpSocketSendBufSize = clampValue(p->TcpSocketSendBufSize, 0, kMaxSocketBufSize);
    p->TcpSocketRecvBufSize = clampValue(p->TcpSocketRecvBufSize, 0, kMaxSocketBufSize);
    p->UdpSocketSendBufSize = clampValue(p->UdpSocketSendBufSize, 0, kMaxSocketBufSize);
    p->UdpSocketRecvBufSize = clampValue(p->UdpSocketRecvBufSize, 0, kMaxSocketBufSize);
}

namespace {
// The sending marks from a phone's socket send buffer; the high mark always leaves room for one
// message above the pause threshold (high - SocketBufferSize).
void deriveMarks(std::int32_t sendBuf, std::int32_t socketBuffer, std::int32_t* high, std::int32_t* low) {
    if (sendBuf == 0)
        return;
    *high = std::max(sendBuf / 2, 2 * socketBuffer);
    *low = std::min(sendBuf / 4, *high / 2);
}
}  // namespace

void Connsvc_USB_UpdateHostConfiguration(CONN_CONFIGURATION* own, const CONN_CONFIGURATION* phoneIn) {
    CONN_CONFIGURATION phone = *phoneIn;
    Connsvc_USB_ClampConfiguration(&phone);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbDeviceOSType : own(%d) other(%d)  ", own->UsbDeviceOsType,
          phone.UsbDeviceOsType);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "KeepAliveTimeoutMS : own(%d) other(%d)", own->KeepAliveTimeoutMS,
          phone.KeepAliveTimeoutMS);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbBufferSize : own(%d) other(%d)", own->UsbBufferSize,
          phone.UsbBufferSize);
    own->UsbDeviceOsType = phone.UsbDeviceOsType;
    if (phone.KeepAliveTimeoutMS != 0)
        own->KeepAliveTimeoutMS = phone.KeepAliveTimeoutMS;
    if (phone.UsbBufferSize > own->UsbBufferSize) {
        own->UsbBufferSize = phone.UsbBufferSize;
        own->UsbWriteQueueSize = 64 * phone.UsbBufferSize;
        own->UsbReadQueueSize = 16 * phone.UsbBufferSize;
    }
    if (phone.SocketBufferSize > own->SocketBufferSize)
        own->SocketBufferSize = phone.SocketBufferSize;
    // The reader must be able to hold the largest message the phone may send.
    own->SocketBufferSize = std::min(own->SocketBufferSize, own->UsbReadQueueSize);
    deriveMarks(phone.TcpSocketSendBufSize, own->SocketBufferSize, &own->UsbTcpSendingBytesHigh,
                &own->UsbTcpSendingBytesLow);
    deriveMarks(phone.UdpSocketSendBufSize, own->SocketBufferSize, &own->UsbUdpSendingBytesHigh,
                &own->UsbUdpSendingBytesLow);
}

void Connsvc_USB_UpdateDeviceConfiguration(CONN_CONFIGURATION* own, const CONN_CONFIGURATION* phoneIn) {
    CONN_CONFIGURATION phone = *phoneIn;
    Connsvc_USB_ClampConfiguration(&phone);
    const std::int32_t t = Global.Settings.UsbGadgetTransferSize;
    own->UsbDeviceOsType = phone.UsbDeviceOsType;
    own->UsbBufferSize = t;
    own->SocketBufferSize = t;
    own->UsbWriteQueueSize = 64 * t;
    own->UsbReadQueueSize = 16 * t;
    deriveMarks(phone.TcpSocketSendBufSize, own->SocketBufferSize, &own->UsbTcpSendingBytesHigh,
                &own->UsbTcpSendingBytesLow);
    deriveMarks(phone.UdpSocketSendBufSize, own->SocketBufferSize, &own->UsbUdpSendingBytesHigh,
                &own->UsbUdpSendingBytesLow);
}

CONN_CONFIGURATION Connsvc_USB_OfferedConfiguration(_CONNSVC_USB_DEVICE* device) {
    CONN_CONFIGURATION c = Connsvc_USB_GetConfiguration(device);
    c.UsbDeviceOsType = static_cast<std::uint16_t>(Global.Settings.UsbDeviceOSType);
    return c;
}

long Connsvc_USB_MessageSend(const ConnsvcUsbDevicePtr& device, const std::uint8_t* request, int length,
                             std::uint8_t* response, int* responseLength, std::uint32_t* status) {
    if (!device) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "UsbHandle is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!request || length < 20 || !response || !responseLength || !status) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Parameter is invalid");
        if (status)
            *status = 1;
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnMessageView sent;
    if (ConnProtParseMessage(request, static_cast<std::size_t>(length), &sent) != ConnParseError::kNone ||
        !sent.IsRequest()) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Parameter is invalid");
        *status = 1;
        return CONN_ERROR_INVALID_PARAMETER;
    }
    const std::uint32_t requestId = sent.RequestId();
    const std::uint32_t messageId = sent.MessageId();
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&device->RequestItemList, requestId);
    if (!item) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Request Item allocation fail");
        *status = 1;
        return CONN_ERROR_NO_MEMORY;
    }
    Connsvc_USB_WriteQueuePushWait(device, request, length);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "message(id %u length %d reqid %u) send and wait", messageId,
          length, requestId);
    long st = ConnRequestItemTimedWait(&device->RequestItemList, item,
                                       static_cast<unsigned long>(Global.Settings.RequestTimeoutMS));
    const int capacity = *responseLength;
    *responseLength = 0;
    if (st == CONN_ERROR_TIMEOUT) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "ConnRequestItemTimedWait Timeout. Id %u", messageId);
    } else {
        const std::uint32_t got =
            ConnRequestItemCopyResponse(item, response, static_cast<std::uint32_t>(capacity));
        if (got == 0) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Request Item get response Null");
            *status = 1;
            st = CONNSVC_ERROR_FAILED;
        } else {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "message(id %u length %d reqid %u) continue", messageId,
                  length, requestId);
            *responseLength = static_cast<int>(got);
            // The reader thread parsed and checked it before it came here.
            ConnMessageView answer;
            const bool whole = ConnProtParseMessage(response, got, &answer) == ConnParseError::kNone;
            *status = whole && answer.IsResponse() ? static_cast<std::uint32_t>(answer.Status()) : 1;
            st = 0;
        }
    }
    ConnRequestItemFree(&device->RequestItemList, item);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "ends");
    return st;
}

long Connsvc_USB_GetProtocolVersion(const ConnsvcUsbDevicePtr& device) {
    std::uint8_t req[sizeof(_CONN_STACK_VERSION_REQ)];
    ConnProtBuildVersionReq(req);
    _CONN_STACK_VERSION_RESP resp{};
    int len = 0;
    if (const long st = askPhone(device, req, resp, len); st != 0)
        return st;
    char version[64];
    ConnProtCopyText(version, sizeof version, resp.Version, sizeof resp.Version);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "My protocol version %u.%u", CONN_PROTOCOL_VERSION_MAJOR,
          CONN_PROTOCOL_VERSION_MINOR);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Your Protocol version %u.%u", resp.Major, resp.Minor);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "SWVersion %s", version);
    if (len < static_cast<int>(sizeof resp) || resp.Major != CONN_PROTOCOL_VERSION_MAJOR ||
        resp.Minor != CONN_PROTOCOL_VERSION_MINOR) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Protocol version mismatch");
        return CONN_ERROR_VERSION_MISMATCH;
    }
    return 0;
}

long Connsvc_USB_GetDeviceInfo(const ConnsvcUsbDevicePtr& device, std::string& suid, std::string& modelName,
                               std::string& version) {
    std::uint8_t req[sizeof(_CONN_STACK_GETDEVICEINFO_REQ)];
    ConnProtBuildDeviceInfoReq(req);
    _CONN_STACK_GETDEVICEINFO_RESP resp{};
    int len = 0;
    if (const long st = askPhone(device, req, resp, len); st != 0)
        return st;
    char text[64];
    ConnProtCopyText(text, sizeof text, resp.Suid, sizeof resp.Suid);
    suid = text;
    ConnProtCopyText(text, sizeof text, resp.ModelName, sizeof resp.ModelName);
    modelName = text;
    ConnProtCopyText(text, sizeof text, resp.FileVersion, sizeof resp.FileVersion);
    version = text;
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Suid : %s", suid.c_str());
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Model : %s", modelName.c_str());
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Daemon file version : %s", version.c_str());
    return 0;
}

long Connsvc_USB_NoticeHostAttached(const ConnsvcUsbDevicePtr& device) {
    std::uint8_t req[sizeof(_CONN_STACK_HOST_ATTACHED_REQ)];
    ConnProtBuildHostAttachedReq(req);
    __CONN_STACK_COMMON_RESPONSE resp{};
    int len = 0;
    return askPhone(device, req, resp, len);
}

long Connsvc_USB_ExchangeConfiguration(const ConnsvcUsbDevicePtr& device, const CONN_CONFIGURATION* own,
                                       CONN_CONFIGURATION* phone) {
    if (!own || !phone) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Invalid Parameter");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::uint8_t req[sizeof(_CONN_STACK_EXCHANGECONFIG_REQ)];
    ConnProtBuildExchangeConfigReq(req, own);
    _CONN_STACK_EXCHANGECONFIG_RESP resp{};
    int len = 0;
    if (const long st = askPhone(device, req, resp, len); st != 0)
        return st;
    if (len < static_cast<int>(sizeof resp)) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Response message return failure. Status : %u",
              0u);  // a short answer
        return CONNSVC_ERROR_FAILED;
    }
    ConnProtReadExchangeConfig(resp, phone);
    logConfiguration(*phone);
    return 0;
}

long Connsvc_USB_ActivateConfigutaion(const ConnsvcUsbDevicePtr& device) {
    std::uint8_t req[sizeof(_CONN_STACK_ACTIVATECONFIG_REQ)];
    ConnProtBuildActivateConfigReq(req);
    __CONN_STACK_COMMON_RESPONSE resp{};
    int len = 0;
    return askPhone(device, req, resp, len);
}

void Connsvc_USB_DecideHostConfiguration(const ConnsvcUsbDevicePtr& device) {
    const CONN_CONFIGURATION offered = Connsvc_USB_OfferedConfiguration(device.get());
    CONN_CONFIGURATION phone{};
    const long st = Connsvc_USB_ExchangeConfiguration(device, &offered, &phone);
    if (st != 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR,
              "Connsvc_USB_ExchangeConfiguration failed(%ld). Use default configuration", st);
        return;
    }
    {
        std::lock_guard g(device->ConfigurationLock);
        Connsvc_USB_UpdateHostConfiguration(&device->Configuration, &phone);
    }
    Connsvc_USB_ApplyQueueCapacities(device);
    Connsvc_USB_ActivateConfigutaion(device);
}

std::shared_ptr<boost::asio::steady_timer> Connsvc_USB_KeepaliveTimerCreate(unsigned period) {
    try {
        auto t = std::make_shared<boost::asio::steady_timer>(Global.Usb.UsbCompletionIoService.IoContext);
        t->expires_after(std::chrono::milliseconds(period));
        return t;
    } catch (...) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "alloc steady_timer failed.");
        return nullptr;
    }
}

void Connsvc_USB_KeepAliveCancel(const ConnsvcUsbDevicePtr& device) {
    setKeepAliveTimer(device, nullptr);
}

long Connsvc_USB_DeviceInitiate(const ConnsvcUsbDevicePtr& device) {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Device initialize begins");
    std::string suid, model, version;
    long st = 0;
    do {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "get protocol version");
        if ((st = Connsvc_USB_GetProtocolVersion(device)) != 0) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_GetProtocolVersion fail.");
            break;
        }
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "get device info");
        if (Connsvc_USB_GetDeviceInfo(device, suid, model, version) != 0) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_GetDeviceInfo fail.");
            st = CONNSVC_ERROR_FAILED;
            break;
        }
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "send hostattach");
        if (Connsvc_USB_NoticeHostAttached(device) != 0) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_NoticeHostAttached fail.");
            st = CONNSVC_ERROR_FAILED;
            break;
        }
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "exchang configuration and decide configuration to use");
        Connsvc_USB_DecideHostConfiguration(device);
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "run keepalive");
        device->KeepAliveEchoed = true;
        const int period = Connsvc_USB_GetConfiguration(device.get()).KeepAliveTimeoutMS;
        auto timer = Connsvc_USB_KeepaliveTimerCreate(static_cast<unsigned>(period));
        if (!timer) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_KeppaliveTimerCreate fail.");
            st = CONNSVC_ERROR_FAILED;
            break;
        }
        setKeepAliveTimer(device, timer);
        timer->async_wait([device, timer](const boost::system::error_code& ec) {
            Connsvc_USB_OnKeepAliveSendTimer(ec, device, timer);
        });
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "fill the information");
        ConnProtCopyText(device->Suid, sizeof device->Suid, suid.c_str(), suid.size() + 1);
        ConnProtCopyText(device->ModelName, sizeof device->ModelName, model.c_str(), model.size() + 1);
        ConnProtCopyText(device->Version, sizeof device->Version, version.c_str(), version.size() + 1);
    } while (false);
    if (device->DeviceState.load() != STRUCT_STATE_DYING) {
        device->DeviceState = st == 0 ? STRUCT_STATE_STABLE : STRUCT_STATE_UNSTABLE;
        if (st == 0)
            device->bReportedOffline = false;
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "ends (DeviceState:%d)", device->DeviceState.load());
    return st;
}

void Connsvc_USB_OnKeepAliveSendTimer(const boost::system::error_code& error, ConnsvcUsbDevicePtr device,
                                      std::shared_ptr<boost::asio::steady_timer> timer) {
    if (error || !isCurrentTimer(device, timer)) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO,
              "Connsvc_USB_OnKeepAliveSendTimer error(%d) usbdeviceOfuse_count %ld", error.value(),
              device.use_count());
        return;
    }
    if (device->DeviceState.load() != STRUCT_STATE_STABLE) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbDevice %p is not stable. current state %d",
              static_cast<void*>(device.get()), device->DeviceState.load());
    } else if (!device->KeepAliveEchoed.load()) {
        Connsvc_USB_DeviceReset(device);
        if (Connsvc_USB_HandleReopen(device) != 0) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_HandleReopen fail.");
        } else {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "UsbDevice %p has no response about Keepalive.",
                  static_cast<void*>(device.get()));
        }
        reportOffline(device);
        return;
    } else if (device->BusyIO.load()) {
        device->BusyIO = false;
        device->KeepAliveEchoed = true;
    } else {
        std::uint8_t req[sizeof(_CONN_STACK_KEEPALIVE_REQ)];
        const long rid = ConnProtBuildKeepAliveReq(req);
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "keep alive send(%ld)", rid);
        device->KeepAliveEchoed = false;
        // This dispatcher serves every phone: never wait for room here.
        Connsvc_USB_WriteQueuePushAsync(device, req, sizeof req, nullptr);
    }
    const int period = Connsvc_USB_GetConfiguration(device.get()).KeepAliveTimeoutMS;
    timer->expires_after(std::chrono::milliseconds(period));
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "async_wait Connsvc_USB_OnKeepAliveSendTimer again");
    timer->async_wait([device, timer](const boost::system::error_code& ec) {
        Connsvc_USB_OnKeepAliveSendTimer(ec, device, timer);
    });
}

void Connsvc_USB_OnKeepAliveCheckTimer(const boost::system::error_code& error, ConnsvcUsbDevicePtr device,
                                       std::shared_ptr<boost::asio::steady_timer> timer) {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, ":begin");
    if (error || !isCurrentTimer(device, timer)) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Connsvc_USB_OnKeepAliveCheckTimer fail. status %d",
              error.value());
        return;
    }
    if (device->DeviceState.load() != STRUCT_STATE_STABLE) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "UsbDevice %p is not stable. current state %d",
              static_cast<void*>(device.get()), device->DeviceState.load());
    } else if (device->KeepAliveReceived.load()) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "keep alive check");
        device->KeepAliveReceived = false;
    } else {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "device reset");
        Connsvc_USB_DeviceReset(device);
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "reopen");
        if (Connsvc_USB_HandleReopen(device) != 0) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_HandleReopen fail.");
        } else {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "send deviceattach");
            Connsvc_USB_NoticeDeviceAttached(device);
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "UsbDevice %p has not received Keepalive.",
                  static_cast<void*>(device.get()));
        }
        reportOffline(device);
        return;
    }
    const int period = Connsvc_USB_GetConfiguration(device.get()).KeepAliveTimeoutMS;
    timer->expires_after(std::chrono::milliseconds(2 * period));
    timer->async_wait([device, timer](const boost::system::error_code& ec) {
        Connsvc_USB_OnKeepAliveCheckTimer(ec, device, timer);
    });
}

long Connsvc_USB_NoticeDeviceAttached(const ConnsvcUsbDevicePtr& device) {
    if (!device) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "UsbDevice is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::uint8_t ind[sizeof(_CONN_STACK_DEVICE_ATTACHED_IND)];
    ConnProtBuildDeviceAttachInd(ind);
    return Connsvc_USB_WriteQueuePushAsync(device, ind, sizeof ind, nullptr) < 0 ? CONNSVC_ERROR_FAILED : 0;
}

void Connsvc_USB_DeviceAttachedEvent(const ConnsvcUsbDevicePtr& device) {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Device Reset");
    Connsvc_USB_DeviceReset(device);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Device Initiate");
    if (Connsvc_USB_DeviceInitiate(device) == 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Connsvc_USB_DeviceInitiate success, Device : %p",
              static_cast<void*>(device.get()));
        Connsvc_Service_NotificationDeviceAttach(device);
    } else {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_DeviceInitiate fail, Device : %p",
              static_cast<void*>(device.get()));
    }
}
