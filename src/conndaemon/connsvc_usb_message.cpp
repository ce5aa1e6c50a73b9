// Every whole message the reader thread of a phone cuts from the pipe stream comes here: it is
// dispatched by MessageType and MessageId, the phone's requests are answered, responses go to
// the request that waits for them, and the phone's APP_ATTACHED is relayed to the clients.
// Everything here runs on the phone's reader thread, one message at a time, but for the phone's
// TCP DATA and DATA answers that a read completion hands on itself
// (Connsvc_USB_HandleInCompletion), which it does only while the reader has nothing in hand.
#include <cstring>

#include "conn/conn_parser.h"
#include "conndaemon/connsvc_data.h"
#include "conndaemon/connsvc_service.h"
#include "conndaemon/connsvc_usb.h"
#include "conndaemon/connsvc_usb_queue.h"

namespace {

long sendToPhone(const ConnsvcUsbDevicePtr& device, const void* message, std::size_t length) {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "call WriteQueuePushWait len %zu", length);
    return Connsvc_USB_WriteQueuePushWait(device, static_cast<const std::uint8_t*>(message),
                                          static_cast<int>(length));
}

long Connsvc_USB_UnknownMsgReqHandler(const ConnsvcUsbDevicePtr& device, std::uint32_t messageId,
                                      std::uint32_t requestId) {
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildCommonRsp(&r, messageId, requestId, CONN_STACK_STATUS_NOT_SUPPORTED);
    sendToPhone(device, &r, sizeof r);
    return 0;
}

long Connsvc_USB_GetVersionReqHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    _CONN_STACK_VERSION_RESP r;
    ConnProtBuildVersionRsp(&r, m.RequestId(), CONN_STACK_STATUS_SUCCESS, CONN_PROTOCOL_VERSION_MAJOR,
                            CONN_PROTOCOL_VERSION_MINOR, Global.SelfFileVersion,
                            std::strlen(Global.SelfFileVersion));
    sendToPhone(device, &r, sizeof r);
    return 0;
}

long Connsvc_USB_GetDeviceInfoReqHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    _CONN_STACK_GETDEVICEINFO_RESP r;
    ConnProtBuildDeviceInfoRsp(&r, m.RequestId(), CONN_STACK_STATUS_SUCCESS, Global.SelfSuid,
                               std::strlen(Global.SelfSuid), Global.SelfModelName,
                               std::strlen(Global.SelfModelName), Global.SelfFileVersion,
                               std::strlen(Global.SelfFileVersion));
    sendToPhone(device, &r, sizeof r);
    return 0;
}

long Connsvc_USB_KeepAliveReqHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "keep alive request received(%u)", m.RequestId());
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildKeepAliveRsp(&r, m.RequestId(), CONN_STACK_STATUS_SUCCESS);
    sendToPhone(device, &r, sizeof r);
    device->KeepAliveReceived = true;
    return 0;
}

long Connsvc_USB_HostAttachedReqHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    const bool wasOffline = device->bReportedOffline.load();
    Connsvc_USB_DeviceReset(device);
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildHostAttachedRsp(&r, m.RequestId(), CONN_STACK_STATUS_SUCCESS);
    sendToPhone(device, &r, sizeof r);
    const int period = Connsvc_USB_GetConfiguration(device.get()).KeepAliveTimeoutMS;
    auto timer = Connsvc_USB_KeepaliveTimerCreate(static_cast<unsigned>(2 * period));
    if (!timer) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_KeppaliveTimerCreate fail. (%ld)",
              CONNSVC_ERROR_FAILED);
        return CONNSVC_ERROR_FAILED;
    }
    {
        std::lock_guard g(device->KeepAliveTimerLock);
        if (device->pKeepAliveTimer)
            device->pKeepAliveTimer->cancel();
        device->pKeepAliveTimer = timer;
    }
    device->KeepAliveReceived = true;
    if (device->DeviceState.load() != STRUCT_STATE_DYING)
        device->DeviceState = STRUCT_STATE_STABLE;
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "%p DeviceState %d", static_cast<void*>(device.get()),
          device->DeviceState.load());
    timer->async_wait([device, timer](const boost::system::error_code& ec) {
        Connsvc_USB_OnKeepAliveCheckTimer(ec, device, timer);
    });
    if (wasOffline) {
        // The clients were told the phone went offline: tell them it is back.
        device->bReportedOffline = false;
        int ready;
        {
            std::lock_guard g(device->ReadyLock);
            ready = device->ReadyState;
        }
        if (ready)
            Connsvc_Service_NotificationDeviceAttach(device);
    }
    return 0;
}

long Connsvc_USB_ExchangeConfigurationReqHandler(const ConnsvcUsbDevicePtr& device,
                                                 const ConnMessageView& m) {
    const auto req = m.Read<_CONN_STACK_EXCHANGECONFIG_REQ>();
    CONN_CONFIGURATION phone{};
    ConnProtReadExchangeConfig(req, &phone);
    CONN_CONFIGURATION after{};
    {
        std::lock_guard g(device->ConfigurationLock);
        Connsvc_USB_UpdateDeviceConfiguration(&device->Configuration, &phone);
        after = device->Configuration;
    }
    Connsvc_USB_ApplyQueueCapacities(device);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "final usbbuffersize %d", after.UsbBufferSize);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "final socketbuffersize %d", after.SocketBufferSize);
    const CONN_CONFIGURATION offered = Connsvc_USB_OfferedConfiguration(device.get());
    _CONN_STACK_EXCHANGECONFIG_RESP r;
    ConnProtBuildExchangeConfigRsp(&r, m.RequestId(), CONN_STACK_STATUS_SUCCESS, &offered);
    sendToPhone(device, &r, sizeof r);
    return 0;
}

long Connsvc_USB_ActivateConfigurationReqHandler(const ConnsvcUsbDevicePtr& device,
                                                 const ConnMessageView& m) {
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildActivateConfigRsp(&r, m.RequestId(), CONN_STACK_STATUS_SUCCESS);
    sendToPhone(device, &r, sizeof r);
    return 0;
}

// The response to one of the daemon's own hand-shake requests: to its waiter.
long Connsvc_USB_WaitingRespHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    REQUEST_ITEM_PTR item = ConnRequestItemFind(&device->RequestItemList, m.RequestId());
    if (!item) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "request item not found: request id - %u", m.RequestId());
        return CONN_ERROR_NO_STACK;
    }
    ConnRequestItemFillBuffer(item, m.Bytes(), m.MessageLength());
    ConnRequestItemSignal(item);
    return 0;
}

// The response to a request whose sender moved on: its callback runs here, with the parsed
// response (a `const ConnMessageView*`).
long Connsvc_USB_CallbackRespHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    REQUEST_ITEM_PTR item = ConnRequestItemFind(&device->RequestItemList, m.RequestId());
    if (!item) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "request item not found: request id - %u", m.RequestId());
        return CONN_ERROR_NO_STACK;
    }
    long st = 0;
    if (item->Callback) {
        st = item->Callback(const_cast<ConnMessageView*>(&m));
        if (st != 0)
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "RequestItem Callbcak returns fail status : %ld", st);
    }
    ConnRequestItemFree(&device->RequestItemList, item);
    return st;
}

void Connsvc_USB_DeviceAttachNotificationThread(ConnsvcUsbDevicePtr device, int type) {
    if (device->DeviceState.load() == STRUCT_STATE_DYING)
        return;
    if (type != CONN_NOTI_TYPE_DEVICEATTACH) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Notification Type Unknown Type : %d", type);
        return;
    }
    Connsvc_USB_DeviceAttachedEvent(device);
}

long Connsvc_USB_DeviceAttachedIndicationHandler(const ConnsvcUsbDevicePtr& device) {
    const std::int32_t state = device->DeviceState.load();
    if (state != STRUCT_STATE_STABLE && state != STRUCT_STATE_UNSTABLE) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "No un/stable DeviceState %d", state);
        return CONNSVC_ERROR_DEVICE_STATE;
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "device attach indication handler (usbdevice %p usecount %ld)",
          static_cast<void*>(device.get()), device.use_count());
    boost::asio::post(Global.Usb.UsbIoService.IoContext, [device] {
        Connsvc_USB_DeviceAttachNotificationThread(device, CONN_NOTI_TYPE_DEVICEATTACH);
    });
    return 0;
}

}  // namespace

long Connsvc_USB_OnReadPost(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message, int length) {
    ConnMessageView m;
    const ConnParseError pe = ConnProtParseMessage(message, static_cast<std::size_t>(length), &m);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "MessageId %u. MessageType %u", m.MessageId(),
          m.MessageType());
    long st = 0;
    if (pe != ConnParseError::kNone &&
        !(m.MessageType() == CONN_STACK_MSG_TYPE_REQUEST &&
          (pe == ConnParseError::kUnknownMessageId || pe == ConnParseError::kUnexpectedMessageType))) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR,
              "invalid message from the phone (id %u type %u length %d): %s", m.MessageId(), m.MessageType(),
              length, ConnParseErrorText(pe));
        if (m.MessageType() == CONN_STACK_MSG_TYPE_REQUEST && length >= 20) {
            // A request the daemon cannot read is answered as not supported.
            st = Connsvc_USB_UnknownMsgReqHandler(device, m.MessageId(), m.RequestId());
        } else {
            st = CONNSVC_ERROR_INVALID_MESSAGE;
        }
    } else {
        switch (m.MessageType()) {
            case CONN_STACK_MSG_TYPE_REQUEST:
                st = Connsvc_USB_MessageRequestHandler(device, m);
                break;
            case CONN_STACK_MSG_TYPE_RESPONSE:
                st = Connsvc_USB_MessageResponseHandler(device, m);
                break;
            case CONN_STACK_MSG_TYPE_INDICATION:
                st = Connsvc_USB_MessageIndicationHandler(device, m);
                break;
            default:
                CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Unknown Message type. MessageType : %u",
                      m.MessageType());
                st = CONNSVC_ERROR_INVALID_MESSAGE;
                break;
        }
    }
    if (m.MessageId() != CONN_STACK_MSG_KEEPALIVE)
        device->BusyIO = true;
    if (st < 0)
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "last error %ld.", st);
    ConnSvc_WakeupAllSignal(&device->UsbReadQueueAvailableEvent);
    return st;
}

namespace {

// The length of the whole message at the start of `bytes` when it is a TCP DATA request or a
// DATA response (its callback only counts the answered bytes and may post the host socket's next
// read) of at most `maxLength` bytes that `left` bytes hold whole; 0 otherwise.
std::size_t dataMessageLength(const std::uint8_t* bytes, std::size_t left, std::size_t maxLength) {
    if (left < 12 || std::memcmp(bytes, "CONN", 4) != 0)
        return 0;
    const std::uint32_t length = std::uint32_t(bytes[8]) | std::uint32_t(bytes[9]) << 8 |
                                 std::uint32_t(bytes[10]) << 16 | std::uint32_t(bytes[11]) << 24;
    if (length > left || length > maxLength)
        return 0;
    ConnMessageView m;
    if (ConnProtParseMessage(bytes, length, &m) != ConnParseError::kNone ||
        m.MessageId() != CONN_STACK_MSG_DATA)
        return 0;
    if (m.MessageType() == CONN_STACK_MSG_TYPE_RESPONSE)
        return length;
    if (m.MessageType() == CONN_STACK_MSG_TYPE_REQUEST &&
        m.Read<_CONN_STACK_DATA_REQ>().Protocol == CONN_PROTOCOL_TCP)
        return length;
    return 0;
}

}  // namespace

bool Connsvc_USB_MayHandleInCompletion(const std::uint8_t* bytes, std::size_t length, std::size_t maxLength) {
    if (!Connsvc_Data_MayHandleInCompletion())
        return false;
    std::size_t at = 0;
    while (at < length) {
        if (length - at == 1 && bytes[at] == kConnsvcFillerByte)
            break;  // the batch's filler
        const std::size_t n = dataMessageLength(bytes + at, length - at, maxLength);
        if (n == 0)
            return false;
        at += n;
    }
    return at > 0;
}

void Connsvc_USB_HandleInCompletion(const ConnsvcUsbDevicePtr& device, const std::uint8_t* bytes,
                                    std::size_t length) {
    std::size_t at = 0;
    while (length - at > 1) {
        const auto n = static_cast<std::size_t>(
            std::uint32_t(bytes[at + 8]) | std::uint32_t(bytes[at + 9]) << 8 |
            std::uint32_t(bytes[at + 10]) << 16 | std::uint32_t(bytes[at + 11]) << 24);
        Connsvc_USB_OnReadPost(device, bytes + at, static_cast<int>(n));
        at += n;
    }
}

long Connsvc_USB_MessageRequestHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    if (!device) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "UsbHandle is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "Request message id. MessageId : %u", m.MessageId());
    long st = 0;
    switch (m.MessageId()) {
        case CONN_STACK_MSG_VERSION:
            st = Connsvc_USB_GetVersionReqHandler(device, m);
            break;
        case CONN_STACK_MSG_CONNECT:
            st = Connsvc_USB_ConnectReqHandler(device, m);
            break;
        case CONN_STACK_MSG_DISCONNECT:
            Connsvc_USB_DisconnectReqHandler(device, m);
            st = 0;
            break;
        case CONN_STACK_MSG_DATA:
            st = Connsvc_USB_DataReqHandler(device, m);
            break;
        case CONN_STACK_MSG_GETDEVICEINFO:
            st = Connsvc_USB_GetDeviceInfoReqHandler(device, m);
            break;
        case CONN_STACK_MSG_KEEPALIVE:
            st = Connsvc_USB_KeepAliveReqHandler(device, m);
            break;
        case CONN_STACK_MSG_HOST_ATTACHED:
            st = Connsvc_USB_HostAttachedReqHandler(device, m);
            break;
        case CONN_STACK_MSG_CONNECTIONOPEN:
            st = Connsvc_USB_ConnectionOpenReqHandler(device, m);
            break;
        case CONN_STACK_MSG_CONNECTIONCLOSE:
            st = Connsvc_USB_ConnectionCloseReqHandler(device, m);
            break;
        case CONN_STACK_MSG_EXCHANGECONFIG:
            st = Connsvc_USB_ExchangeConfigurationReqHandler(device, m);
            break;
        case CONN_STACK_MSG_ACTIVATECONFIG:
            st = Connsvc_USB_ActivateConfigurationReqHandler(device, m);
            break;
        default:
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Unknown Message ID. MessageId : %u", m.MessageId());
            st = Connsvc_USB_UnknownMsgReqHandler(device, m.MessageId(), m.RequestId());
            break;
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "MessageHandler return status : %ld", st);
    return st;
}

long Connsvc_USB_MessageResponseHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    if (!device) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "UsbHandle is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    const std::uint32_t messageId = m.MessageId();
    const std::uint32_t requestId = m.RequestId();
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "Request message id. MessageId : %u", messageId);
    switch (messageId) {
        case CONN_STACK_MSG_VERSION:
            Connsvc_USB_WaitingRespHandler(device, m);
            return 0;
        case CONN_STACK_MSG_GETDEVICEINFO:
        case CONN_STACK_MSG_HOST_ATTACHED:
        case CONN_STACK_MSG_EXCHANGECONFIG:
        case CONN_STACK_MSG_ACTIVATECONFIG:
            return Connsvc_USB_WaitingRespHandler(device, m);
        case CONN_STACK_MSG_KEEPALIVE:
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "keep alive response received(%u)", requestId);
            device->KeepAliveEchoed = true;
            return 0;
        case CONN_STACK_MSG_CONNECT:
            Connsvc_USB_CallbackRespHandler(device, m);
            return 0;
        case CONN_STACK_MSG_DISCONNECT:
        case CONN_STACK_MSG_DATA:
        case CONN_STACK_MSG_CONNECTIONOPEN:
        case CONN_STACK_MSG_CONNECTIONCLOSE:
            return Connsvc_USB_CallbackRespHandler(device, m);
        default:
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Unknown Message ID. MessageId : %u", messageId);
            return CONNSVC_ERROR_FAILED;
    }
}

long Connsvc_USB_MessageIndicationHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    if (!device) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "UsbHandle is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    const std::uint32_t messageId = m.MessageId();
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "Indication message id. MessageId : %u", messageId);
    long st;
    switch (messageId) {
        case CONN_STACK_MSG_DEVICE_ATTACHED:
            st = Connsvc_USB_DeviceAttachedIndicationHandler(device);
            break;
        case CONN_STACK_MSG_APP_ATTACHED:
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Received APPATTACHED from Remote.");
            st = Connsvc_USB_AppAttachedIndicationHandlerEx(device, m);
            break;
        default:
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Unknown Message ID. MessageId : %u", messageId);
            st = CONNSVC_ERROR_FAILED;
            break;
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "MessageHandler return status : %ld", st);
    return st;
}

long Connsvc_USB_KeepAppAttachedIndication(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    device->SavedAppAttached = std::make_unique<std::uint8_t[]>(m.MessageLength());
    std::memcpy(device->SavedAppAttached.get(), m.Bytes(), m.MessageLength());
    device->SavedAppAttachedLength = m.MessageLength();
    return 0;
}

long Connsvc_USB_AppAttachedIndicationHandlerEx(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    std::lock_guard g(device->ReadyLock);
    if (Global.Usb.UsbState.load() != 2) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE,
              "USB State not stable. Usb State : %d. Ignore App Attached indication.",
              Global.Usb.UsbState.load());
        return 0;
    }
    if (device->ReadyState == 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Usb Device Ready State NO. need to save app attached.");
        return Connsvc_USB_KeepAppAttachedIndication(device, m);
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Usb Device Ready State YES. Send to Service.");
    return Connsvc_USB_AppAttachedIndicationHandler(device, m);
}

long Connsvc_USB_AppAttachedIndicationHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& m) {
    (void)device;
    // The phone's indication reaches the clients unchanged, with the phone's own SUID.
    const auto ind = m.Read<_CONN_STACK_APP_ATTACHED_IND>();
    char tag[CONN_APP_TAG_SIZE];
    ConnProtCopyText(tag, sizeof tag, ind.AppTag, sizeof ind.AppTag);
    for (const auto& client : Connsvc_Service_DeviceScanClients()) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "AppTag %s", tag);
        Connsvc_Service_SendAsync(client, m.Bytes(), static_cast<int>(m.MessageLength()));
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Send APPATTACHED to Local. socket : %p, AppTag : %s",
              static_cast<void*>(client->pClientSocket.get()), tag);
    }
    return 0;
}
