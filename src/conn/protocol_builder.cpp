// Builders, request ids and status mappings of the CONN protocol.
#include "conn/protocol_builder.h"

#include <atomic>

#include "conn/pxtrace.h"

namespace {

std::atomic<uint64_t> g_RequestId{0};

// Copies at most `length` characters of `text` (stopping at a NUL) into a
// field of `fieldSize` bytes, keeping its terminating NUL. The field is zero.
template <size_t N>
void CopyText(char (&field)[N], const char* text, size_t length) {
    if (!text)
        return;
    size_t n = strnlen(text, std::min(length, N - 1));
    std::memcpy(field, text, n);
}

template <class Record>
Record* Zeroed(void* buffer) {
    std::memset(buffer, 0, sizeof(Record));
    return static_cast<Record*>(buffer);
}

void SetHeader(_CONN_STACK_HEADER* header, uint32_t messageId, uint32_t messageLength) {
    header->Signature = CONN_STACK_SIGNATURE;
    header->MessageId = messageId;
    header->MessageLength = messageLength;
}

uint32_t NextRequestId() {
    return static_cast<uint32_t>(GenerateRequestId());
}

// The 20 bytes of a request without a body of its own.
long BuildCommonReq(void* buffer, uint32_t messageId) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_COMMON_REQUEST>(buffer);
    uint32_t id = NextRequestId();
    m->MessageType = CONN_STACK_MSG_TYPE_REQUEST;
    m->RequestId = id;
    SetHeader(&m->Header, messageId, sizeof *m);
    return id;
}

void FillCommonRsp(__CONN_STACK_COMMON_RESPONSE* c, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status) {
    c->MessageType = CONN_STACK_MSG_TYPE_RESPONSE;
    c->RequestId = requestId;
    c->Status = status;
}

void FillCommonReq(_CONN_STACK_COMMON_REQUEST* c, uint32_t requestId) {
    c->MessageType = CONN_STACK_MSG_TYPE_REQUEST;
    c->RequestId = requestId;
}

void LogCommon(const _CONN_STACK_HEADER& h, uint32_t messageType, uint32_t requestId) {
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Message Id : %u", h.MessageId);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Message Legth : %u", h.MessageLength);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Message Type : %u", messageType);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Request Id : %u", requestId);
}

// Field by field: the memory form has 4-byte slots, the wire form is packed.
template <class Message>
void WriteConfig(Message* m, const CONN_CONFIGURATION& c) {
    m->UsbDeviceOsType = c.UsbDeviceOsType;
    _CONN_STACK_CONFIG_VALUES* v = &m->Config;
    v->KeepAliveTimeoutMS = static_cast<uint32_t>(c.KeepAliveTimeoutMS);
    v->UsbBufferSize = static_cast<uint32_t>(c.UsbBufferSize);
    v->SocketBufferSize = static_cast<uint32_t>(c.SocketBufferSize);
    v->UsbWriteQueueSize = static_cast<uint32_t>(c.UsbWriteQueueSize);
    v->UsbReadQueueSize = static_cast<uint32_t>(c.UsbReadQueueSize);
    v->TcpSocketSendBufSize = static_cast<uint32_t>(c.TcpSocketSendBufSize);
    v->TcpSocketRecvBufSize = static_cast<uint32_t>(c.TcpSocketRecvBufSize);
    v->UdpSocketSendBufSize = static_cast<uint32_t>(c.UdpSocketSendBufSize);
    v->UdpSocketRecvBufSize = static_cast<uint32_t>(c.UdpSocketRecvBufSize);
    v->UsbTcpSendingBytesHigh = static_cast<uint32_t>(c.UsbTcpSendingBytesHigh);
    v->UsbTcpSendingBytesLow = static_cast<uint32_t>(c.UsbTcpSendingBytesLow);
    v->UsbUdpSendingBytesHigh = static_cast<uint32_t>(c.UsbUdpSendingBytesHigh);
    v->UsbUdpSendingBytesLow = static_cast<uint32_t>(c.UsbUdpSendingBytesLow);
}

void ReadConfig(uint16_t osType, const _CONN_STACK_CONFIG_VALUES& v, CONN_CONFIGURATION* c) {
    std::memset(c, 0, sizeof *c);
    c->UsbDeviceOsType = osType;
    c->KeepAliveTimeoutMS = static_cast<int32_t>(v.KeepAliveTimeoutMS);
    c->UsbBufferSize = static_cast<int32_t>(v.UsbBufferSize);
    c->SocketBufferSize = static_cast<int32_t>(v.SocketBufferSize);
    c->UsbWriteQueueSize = static_cast<int32_t>(v.UsbWriteQueueSize);
    c->UsbReadQueueSize = static_cast<int32_t>(v.UsbReadQueueSize);
    c->TcpSocketSendBufSize = static_cast<int32_t>(v.TcpSocketSendBufSize);
    c->TcpSocketRecvBufSize = static_cast<int32_t>(v.TcpSocketRecvBufSize);
    c->UdpSocketSendBufSize = static_cast<int32_t>(v.UdpSocketSendBufSize);
    c->UdpSocketRecvBufSize = static_cast<int32_t>(v.UdpSocketRecvBufSize);
    c->UsbTcpSendingBytesHigh = static_cast<int32_t>(v.UsbTcpSendingBytesHigh);
    c->UsbTcpSendingBytesLow = static_cast<int32_t>(v.UsbTcpSendingBytesLow);
    c->UsbUdpSendingBytesHigh = static_cast<int32_t>(v.UsbUdpSendingBytesHigh);
    c->UsbUdpSendingBytesLow = static_cast<int32_t>(v.UsbUdpSendingBytesLow);
}

void LogConfig(uint16_t osType, const _CONN_STACK_CONFIG_VALUES& v) {
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "UsbDeviceOsType : %u", static_cast<unsigned>(osType));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "KeepAliveTimeoutMS : %u", static_cast<unsigned>(v.KeepAliveTimeoutMS));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "UsbBufferSize : %u", static_cast<unsigned>(v.UsbBufferSize));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "SocketBufferSize : %u", static_cast<unsigned>(v.SocketBufferSize));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "UsbWriteQueueSize : %u", static_cast<unsigned>(v.UsbWriteQueueSize));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "UsbReadQueueSize : %u", static_cast<unsigned>(v.UsbReadQueueSize));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "TcpSocketSendBufSize : %u",
             static_cast<unsigned>(v.TcpSocketSendBufSize));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "TcpSocketRecvBufSize : %u",
             static_cast<unsigned>(v.TcpSocketRecvBufSize));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "UdpSocketSendBufSize : %u",
             static_cast<unsigned>(v.UdpSocketSendBufSize));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "UdpSocketRecvBufSize : %u",
             static_cast<unsigned>(v.UdpSocketRecvBufSize));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "UsbTcpSendingBytesHigh : %u",
             static_cast<unsigned>(v.UsbTcpSendingBytesHigh));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "UsbTcpSendingBytesLow : %u",
             static_cast<unsigned>(v.UsbTcpSendingBytesLow));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "UsbUdpSendingBytesHigh : %u",
             static_cast<unsigned>(v.UsbUdpSendingBytesHigh));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "UsbUdpSendingBytesLow : %u",
             static_cast<unsigned>(v.UsbUdpSendingBytesLow));
}

struct DeviceFields {
    const char* suid = nullptr;
    size_t suidLength = 0;
    const char* modelName = nullptr;
    size_t modelNameLength = 0;
    const char* serialNumber = nullptr;
    size_t serialNumberLength = 0;
    const char* devicePath = nullptr;
    size_t devicePathLength = 0;
    int32_t id = 0;
    int32_t state = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// DEVICEADD, DEVICEREMOVE and the library's DEVICE_ATTACHED share the layout
// up to offset 476.
template <class Record>
void FillDeviceFields(Record* m, const DeviceFields& f) {
    CopyText(m->Suid, f.suid, f.suidLength);
    CopyText(m->ModelName, f.modelName, f.modelNameLength);
    CopyText(m->iSerialNumber, f.serialNumber, f.serialNumberLength);
    CopyText(m->DevicePath, f.devicePath, f.devicePathLength);
    m->UsbVendorId = f.vendorId;
    m->UsbProductId = f.productId;
    m->State = f.state;
    m->Id = f.id;
}

}  // namespace

uint64_t GenerateRequestId() {
    return g_RequestId.fetch_add(1);
}

long ConnProtBuildHeader(void* buffer, uint32_t messageId, uint32_t messageLength) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    SetHeader(Zeroed<_CONN_STACK_HEADER>(buffer), messageId, messageLength);
    return 0;
}

long ConnProtBuildCommonRsp(void* buffer, uint32_t messageId, uint32_t requestId,
                            _CONN_STACK_MESSAGE_STATUS status) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<__CONN_STACK_COMMON_RESPONSE>(buffer);
    FillCommonRsp(m, requestId, status);
    SetHeader(&m->Header, messageId, sizeof *m);
    return 0;
}

long ConnProtBuildVersionReq(void* buffer) {
    return BuildCommonReq(buffer, CONN_STACK_MSG_VERSION);
}

long ConnProtBuildVersionRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                             uint32_t major, uint32_t minor, const char* version, size_t versionLength) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_VERSION_RESP>(buffer);
    FillCommonRsp(&m->Common, requestId, status);
    m->Major = major;
    m->Minor = minor;
    CopyText(m->Version, version, versionLength);
    SetHeader(&m->Common.Header, CONN_STACK_MSG_VERSION, sizeof *m);
    return 0;
}

long ConnProtBuildSetModeReq(void* buffer, uint32_t mode) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_SETMODE_REQ>(buffer);
    uint32_t id = NextRequestId();
    FillCommonReq(&m->Common, id);
    m->Mode = mode;
    SetHeader(&m->Common.Header, CONN_STACK_MSG_SETMODE, sizeof *m);
    return id;
}

long ConnProtBuildSetModeRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status) {
    return ConnProtBuildCommonRsp(buffer, CONN_STACK_MSG_SETMODE, requestId, status);
}

long ConnProtBuildDeviceScanReq(void* buffer) {
    return BuildCommonReq(buffer, CONN_STACK_MSG_DEVICESCAN);
}

long ConnProtBuildDeviceScanRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status) {
    return ConnProtBuildCommonRsp(buffer, CONN_STACK_MSG_DEVICESCAN, requestId, status);
}

long ConnProtBuildKeepAliveReq(void* buffer) {
    return BuildCommonReq(buffer, CONN_STACK_MSG_KEEPALIVE);
}

long ConnProtBuildKeepAliveRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status) {
    return ConnProtBuildCommonRsp(buffer, CONN_STACK_MSG_KEEPALIVE, requestId, status);
}

long ConnProtBuildHostAttachedReq(void* buffer) {
    return BuildCommonReq(buffer, CONN_STACK_MSG_HOST_ATTACHED);
}

long ConnProtBuildHostAttachedRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status) {
    return ConnProtBuildCommonRsp(buffer, CONN_STACK_MSG_HOST_ATTACHED, requestId, status);
}

long ConnProtBuildDeviceInfoReq(void* buffer) {
    return BuildCommonReq(buffer, CONN_STACK_MSG_GETDEVICEINFO);
}

long ConnProtBuildDeviceInfoRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                                const char* suid, size_t suidLength, const char* modelName,
                                size_t modelNameLength, const char* fileVersion, size_t fileVersionLength) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_GETDEVICEINFO_RESP>(buffer);
    FillCommonRsp(&m->Common, requestId, status);
    CopyText(m->Suid, suid, suidLength);
    CopyText(m->ModelName, modelName, modelNameLength);
    CopyText(m->FileVersion, fileVersion, fileVersionLength);
    SetHeader(&m->Common.Header, CONN_STACK_MSG_GETDEVICEINFO, sizeof *m);
    return 0;
}

static long BuildConnectLikeReq(void* buffer, uint32_t messageId, uint32_t cfgId, const char* ipAddr,
                                size_t ipAddrLength, uint32_t port) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_CONNECT_REQ>(buffer);
    uint32_t id = NextRequestId();
    FillCommonReq(&m->Common, id);
    m->CfgId = cfgId;
    CopyText(m->IpAddr, ipAddr, ipAddrLength);
    m->Port = port;
    SetHeader(&m->Common.Header, messageId, sizeof *m);
    LogCommon(m->Common.Header, m->Common.MessageType, id);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "CfgId : %u", cfgId);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "IpAddr : %s", m->IpAddr);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Port : %u", port);
    return id;
}

long ConnProtBuildConnectReq(void* buffer, uint32_t cfgId, const char* ipAddr, size_t ipAddrLength,
                             uint32_t port) {
    return BuildConnectLikeReq(buffer, CONN_STACK_MSG_CONNECT, cfgId, ipAddr, ipAddrLength, port);
}

long ConnProtBuildConnectRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                             int32_t nwError, uint32_t cfgId, const char* ipAddr, size_t ipAddrLength,
                             uint32_t port) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_CONNECT_RESP>(buffer);
    FillCommonRsp(&m->Common, requestId, status);
    m->NwError = nwError;
    m->CfgId = cfgId;
    CopyText(m->IpAddr, ipAddr, ipAddrLength);
    m->Port = port;
    SetHeader(&m->Common.Header, CONN_STACK_MSG_CONNECT, sizeof *m);
    LogCommon(m->Common.Header, m->Common.MessageType, requestId);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Status : %u", static_cast<unsigned>(status));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "NwError : %d", nwError);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "CfgId : %u", cfgId);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "IpAddr : %s", m->IpAddr);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Port : %u", port);
    return 0;
}

long ConnProtBuildDisconnectReq(void* buffer, uint32_t cfgId, const char* ipAddr, size_t ipAddrLength,
                                uint32_t port) {
    return BuildConnectLikeReq(buffer, CONN_STACK_MSG_DISCONNECT, cfgId, ipAddr, ipAddrLength, port);
}

long ConnProtBuildDisconnectRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status) {
    long r = ConnProtBuildCommonRsp(buffer, CONN_STACK_MSG_DISCONNECT, requestId, status);
    if (r == 0) {
        LogCommon(*static_cast<const _CONN_STACK_HEADER*>(buffer), CONN_STACK_MSG_TYPE_RESPONSE, requestId);
        CONN_LOG(1, DBG_LEVEL_VERBOSE, "Status : %u", static_cast<unsigned>(status));
    }
    return r;
}

long ConnProtBuildDataReq(void* buffer, uint32_t protocol, uint32_t cfgId, uint32_t ipFamily,
                          uint32_t srcPort, uint32_t destPort, uint32_t requestPort, uint32_t responsePort,
                          const void* payload, uint32_t dataLength) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_DATA_REQ>(buffer);
    uint32_t id = NextRequestId();
    FillCommonReq(&m->Common, id);
    m->Protocol = protocol;
    m->CfgId = cfgId;
    m->IpFamily = ipFamily;
    m->SrcPort = srcPort;
    m->DestPort = destPort;
    m->RequestPort = requestPort;
    m->ResponsePort = responsePort;
    m->DataOffset = CONN_STACK_DATA_HEAD_SIZE;
    m->DataLength = dataLength;
    uint8_t* body = static_cast<uint8_t*>(buffer) + CONN_STACK_DATA_HEAD_SIZE;
    if (payload && payload != body && dataLength)
        std::memmove(body, payload, dataLength);
    SetHeader(&m->Common.Header, CONN_STACK_MSG_DATA, CONN_STACK_DATA_HEAD_SIZE + dataLength);
    return id;
}

long ConnProtBuildDataResp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                           int32_t nwError, uint32_t requestLength) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_DATA_RESP>(buffer);
    FillCommonRsp(&m->Common, requestId, status);
    m->RequestLength = requestLength;
    m->NwError = nwError;
    SetHeader(&m->Common.Header, CONN_STACK_MSG_DATA, sizeof *m);
    CONN_LOG(1, DBG_LEVEL_DETAIL, "ReqId %u Status %u NwError %d MessageLength %u", requestId,
             static_cast<unsigned>(status), nwError, static_cast<unsigned>(sizeof *m));
    return 0;
}

long ConnProtBuildDeviceAddInd(void* buffer) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_DEVICEADD_IND>(buffer);
    m->MessageType = CONN_STACK_MSG_TYPE_NONE;
    SetHeader(&m->Header, CONN_STACK_MSG_DEVICEADD, sizeof *m);
    return 0;
}

long ConnProtBuildDeviceAddInd(void* buffer, const char* suid, size_t suidLength, const char* modelName,
                               size_t modelNameLength, const char* serialNumber, size_t serialNumberLength) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_DEVICEADD_IND>(buffer);
    m->MessageType = CONN_STACK_MSG_TYPE_INDICATION;
    CopyText(m->Suid, suid, suidLength);
    CopyText(m->ModelName, modelName, modelNameLength);
    CopyText(m->iSerialNumber, serialNumber, serialNumberLength);
    SetHeader(&m->Header, CONN_STACK_MSG_DEVICEADD, sizeof *m);
    return 0;
}

long ConnProtBuildDeviceAddInd(void* buffer, const char* suid, size_t suidLength, const char* modelName,
                               size_t modelNameLength, const char* serialNumber, size_t serialNumberLength,
                               const char* devicePath, size_t devicePathLength, int32_t id, int32_t state,
                               uint16_t vendorId, uint16_t productId, int32_t usbDeviceSpeed,
                               int32_t bulkInMaxPacketSize, int32_t bulkOutMaxPacketSize) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_DEVICEADD_IND>(buffer);
    m->MessageType = CONN_STACK_MSG_TYPE_INDICATION;
    FillDeviceFields(m, {suid, suidLength, modelName, modelNameLength, serialNumber, serialNumberLength,
                         devicePath, devicePathLength, id, state, vendorId, productId});
    m->UsbDeviceSpeed = usbDeviceSpeed;
    m->UsbBulkInMaxPacketSize = bulkInMaxPacketSize;
    m->UsbBulkOutMaxPacketSize = bulkOutMaxPacketSize;
    SetHeader(&m->Header, CONN_STACK_MSG_DEVICEADD, sizeof *m);
    return 0;
}

long ConnProtBuildDeviceRemoveInd(void* buffer) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_DEVICEREMOVE_IND>(buffer);
    m->MessageType = CONN_STACK_MSG_TYPE_NONE;
    SetHeader(&m->Header, CONN_STACK_MSG_DEVICEREMOVE, sizeof *m);
    return 0;
}

long ConnProtBuildDeviceRemoveInd(void* buffer, const char* suid, size_t suidLength, const char* modelName,
                                  size_t modelNameLength, const char* serialNumber,
                                  size_t serialNumberLength) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_DEVICEREMOVE_IND>(buffer);
    m->MessageType = CONN_STACK_MSG_TYPE_INDICATION;
    CopyText(m->Suid, suid, suidLength);
    CopyText(m->ModelName, modelName, modelNameLength);
    CopyText(m->iSerialNumber, serialNumber, serialNumberLength);
    SetHeader(&m->Header, CONN_STACK_MSG_DEVICEREMOVE, sizeof *m);
    return 0;
}

long ConnProtBuildDeviceRemoveInd(void* buffer, const char* suid, size_t suidLength, const char* modelName,
                                  size_t modelNameLength, const char* serialNumber, size_t serialNumberLength,
                                  const char* devicePath, size_t devicePathLength, int32_t id, int32_t state,
                                  uint16_t vendorId, uint16_t productId) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_DEVICEREMOVE_IND>(buffer);
    m->MessageType = CONN_STACK_MSG_TYPE_INDICATION;
    FillDeviceFields(m, {suid, suidLength, modelName, modelNameLength, serialNumber, serialNumberLength,
                         devicePath, devicePathLength, id, state, vendorId, productId});
    SetHeader(&m->Header, CONN_STACK_MSG_DEVICEREMOVE, sizeof *m);
    return 0;
}

long ConnProtBuildDeviceAttachInd(void* buffer) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_DEVICE_ATTACHED_IND>(buffer);
    m->MessageType = CONN_STACK_MSG_TYPE_INDICATION;
    SetHeader(&m->Header, CONN_STACK_MSG_DEVICE_ATTACHED, sizeof *m);
    return 0;
}

long ConnProtBuildDeviceAttachInd(void* buffer, const char* suid, size_t suidLength, const char* modelName,
                                  size_t modelNameLength, const char* serialNumber, size_t serialNumberLength,
                                  const char* devicePath, size_t devicePathLength, int32_t id, int32_t state,
                                  uint16_t vendorId, uint16_t productId) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_DEVICEADD_IND>(buffer);
    m->MessageType = CONN_STACK_MSG_TYPE_INDICATION;
    FillDeviceFields(m, {suid, suidLength, modelName, modelNameLength, serialNumber, serialNumberLength,
                         devicePath, devicePathLength, id, state, vendorId, productId});
    SetHeader(&m->Header, CONN_STACK_MSG_DEVICE_ATTACHED, sizeof *m);
    return 0;
}

long ConnProtBuildAppAttachedInd(void* buffer, const char* appTag, size_t appTagLength) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    std::memset(buffer, 0, CONN_STACK_APP_ATTACHED_SHORT_SIZE);
    _CONN_STACK_COMMON_INDICATION head{};
    head.MessageType = CONN_STACK_MSG_TYPE_INDICATION;
    char tag[CONN_APP_TAG_SIZE] = {};
    CopyText(tag, appTag, appTagLength);
    std::memcpy(static_cast<uint8_t*>(buffer) + offsetof(_CONN_STACK_APP_ATTACHED_IND, AppTag), tag,
                sizeof tag);
    SetHeader(&head.Header, CONN_STACK_MSG_APP_ATTACHED, CONN_STACK_APP_ATTACHED_SHORT_SIZE);
    std::memcpy(buffer, &head, sizeof head);
    return 0;
}

long ConnProtBuildAppAttachedInd(void* buffer, const char* appTag, size_t appTagLength, const char* suid,
                                 size_t suidLength) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_APP_ATTACHED_IND>(buffer);
    m->MessageType = CONN_STACK_MSG_TYPE_INDICATION;
    CopyText(m->AppTag, appTag, appTagLength);
    CopyText(m->Suid, suid, suidLength);
    SetHeader(&m->Header, CONN_STACK_MSG_APP_ATTACHED, sizeof *m);
    return 0;
}

long ConnProtBuildConnectionOpenReq(void* buffer, uint32_t cfgId, const char* suid, size_t suidLength,
                                    const _CONN_CONNECTION_PARAM* connParam) {
    if (!buffer || !connParam)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_CONNECTIONOPEN_REQ>(buffer);
    uint32_t id = NextRequestId();
    FillCommonReq(&m->Common, id);
    m->CfgId = cfgId;
    CopyText(m->Suid, suid, suidLength);
    std::memcpy(&m->ConnParam, connParam, sizeof m->ConnParam);
    SetHeader(&m->Common.Header, CONN_STACK_MSG_CONNECTIONOPEN, sizeof *m);
    LogCommon(m->Common.Header, m->Common.MessageType, id);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "CfgId : %u", cfgId);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Suid : %s", m->Suid);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Operation : %d", connParam->Operation);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "IpFamily : %d", connParam->IpFamily);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Protocol : %d", connParam->Protocol);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Port : %d", connParam->Port);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "DynamicPort : %d", connParam->DynamicPort);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "ClientPort : %d", connParam->ClientPort);
    return id;
}

long ConnProtBuildConnectionOpenRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                                    uint32_t cfgId, uint32_t responsePort, uint32_t responseClientPort) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_CONNECTIONOPEN_RESP>(buffer);
    FillCommonRsp(&m->Common, requestId, status);
    m->CfgId = cfgId;
    m->ResponsePort = responsePort;
    m->ResponseClientPort = responseClientPort;
    SetHeader(&m->Common.Header, CONN_STACK_MSG_CONNECTIONOPEN, sizeof *m);
    LogCommon(m->Common.Header, m->Common.MessageType, requestId);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Status : %u", static_cast<unsigned>(status));
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "CfgId : %u", cfgId);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "ResponsePort : %u", responsePort);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "ResponseClientPort : %u", responseClientPort);
    return 0;
}

long ConnProtBuildConnectionCloseReq(void* buffer, const char* suid, size_t suidLength, uint32_t cfgId) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_CONNECTIONCLOSE_REQ>(buffer);
    uint32_t id = NextRequestId();
    FillCommonReq(&m->Common, id);
    CopyText(m->Suid, suid, suidLength);
    m->CfgId = cfgId;
    SetHeader(&m->Common.Header, CONN_STACK_MSG_CONNECTIONCLOSE, sizeof *m);
    LogCommon(m->Common.Header, m->Common.MessageType, id);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Suid : %s", m->Suid);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "CfgId : %u", cfgId);
    return id;
}

long ConnProtBuildConnectionCloseRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status) {
    long r = ConnProtBuildCommonRsp(buffer, CONN_STACK_MSG_CONNECTIONCLOSE, requestId, status);
    if (r == 0) {
        LogCommon(*static_cast<const _CONN_STACK_HEADER*>(buffer), CONN_STACK_MSG_TYPE_RESPONSE, requestId);
        CONN_LOG(1, DBG_LEVEL_VERBOSE, "Status : %u", static_cast<unsigned>(status));
    }
    return r;
}

long ConnProtBuildExchangeConfigReq(void* buffer, const CONN_CONFIGURATION* config) {
    if (!buffer || !config)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_EXCHANGECONFIG_REQ>(buffer);
    uint32_t id = NextRequestId();
    FillCommonReq(&m->Common, id);
    WriteConfig(m, *config);
    SetHeader(&m->Common.Header, CONN_STACK_MSG_EXCHANGECONFIG, sizeof *m);
    LogCommon(m->Common.Header, m->Common.MessageType, id);
    LogConfig(config->UsbDeviceOsType, m->Config);
    return id;
}

long ConnProtBuildExchangeConfigRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                                    const CONN_CONFIGURATION* config) {
    if (!buffer || !config)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_EXCHANGECONFIG_RESP>(buffer);
    FillCommonRsp(&m->Common, requestId, status);
    WriteConfig(m, *config);
    SetHeader(&m->Common.Header, CONN_STACK_MSG_EXCHANGECONFIG, sizeof *m);
    LogCommon(m->Common.Header, m->Common.MessageType, requestId);
    CONN_LOG(1, DBG_LEVEL_VERBOSE, "Status : %u", static_cast<unsigned>(status));
    LogConfig(config->UsbDeviceOsType, m->Config);
    return 0;
}

void ConnProtReadExchangeConfig(const _CONN_STACK_EXCHANGECONFIG_REQ& message, CONN_CONFIGURATION* config) {
    if (config)
        ReadConfig(message.UsbDeviceOsType, message.Config, config);
}

void ConnProtReadExchangeConfig(const _CONN_STACK_EXCHANGECONFIG_RESP& message, CONN_CONFIGURATION* config) {
    if (config)
        ReadConfig(message.UsbDeviceOsType, message.Config, config);
}

long ConnProtBuildActivateConfigReq(void* buffer) {
    long id = BuildCommonReq(buffer, CONN_STACK_MSG_ACTIVATECONFIG);
    if (id >= 0)
        LogCommon(*static_cast<const _CONN_STACK_HEADER*>(buffer), CONN_STACK_MSG_TYPE_REQUEST,
                  static_cast<uint32_t>(id));
    return id;
}

long ConnProtBuildActivateConfigRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status) {
    long r = ConnProtBuildCommonRsp(buffer, CONN_STACK_MSG_ACTIVATECONFIG, requestId, status);
    if (r == 0) {
        LogCommon(*static_cast<const _CONN_STACK_HEADER*>(buffer), CONN_STACK_MSG_TYPE_RESPONSE, requestId);
        CONN_LOG(1, DBG_LEVEL_VERBOSE, "Status : %u", static_cast<unsigned>(status));
    }
    return r;
}

long ConnProtBuildInformationDumpReq(void* buffer, uint32_t selector) {
    if (!buffer)
        return CONN_ERROR_INVALID_PARAMETER;
    auto* m = Zeroed<_CONN_STACK_INFORMATIONDUMP_REQ>(buffer);
    m->MessageType = CONN_STACK_MSG_TYPE_REQUEST;
    m->DumpSelector = selector;
    SetHeader(&m->Header, CONN_STACK_MSG_INFORMATIONDUMP, sizeof *m);
    return 0;
}

_CONN_STACK_MESSAGE_STATUS ConnProtoMessageStatus(long code) {
    switch (code) {
        case 0:
            return CONN_STACK_STATUS_SUCCESS;
        case -15:
            return CONN_STACK_STATUS_RESERVED_2;
        case -2:
            return CONN_STACK_STATUS_NO_MEMORY;
        case -10:
            return CONN_STACK_STATUS_CONNECT_FAILED;
        case -16:
            return CONN_STACK_STATUS_RESERVED_5;
        case -8:
            return CONN_STACK_STATUS_UNKNOWN_PROTOCOL;
        case -7:
            return CONN_STACK_STATUS_TIMEOUT;
        case -17:
            return CONN_STACK_STATUS_NOT_SUPPORTED;
        case -21:
            return CONN_STACK_STATUS_LISTEN_OPEN_FAILED;
        case -22:
            return CONN_STACK_STATUS_LISTEN_OPTION_FAILED;
        case -23:
            return CONN_STACK_STATUS_LISTEN_BIND_FAILED;
        case -24:
            return CONN_STACK_STATUS_LISTEN_LISTEN_FAILED;
        case -25:
            return CONN_STACK_STATUS_PORT_IN_USE;
        case -26:
            return CONN_STACK_STATUS_SOCKET_BUFFER_FAILED;
        default:
            return CONN_STACK_STATUS_FAILURE;  // -20 included: it has no wire status of its own
    }
}

long ConnProtoMessageStatusToConnError(_CONN_STACK_MESSAGE_STATUS status) {
    switch (status) {
        case CONN_STACK_STATUS_SUCCESS:
            return 0;
        case CONN_STACK_STATUS_FAILURE:
            return -1;
        case CONN_STACK_STATUS_RESERVED_2:
            return -15;
        case CONN_STACK_STATUS_NO_MEMORY:
            return -2;
        case CONN_STACK_STATUS_CONNECT_FAILED:
            return -10;
        case CONN_STACK_STATUS_RESERVED_5:
            return -16;
        case CONN_STACK_STATUS_UNKNOWN_PROTOCOL:
            return -8;
        case CONN_STACK_STATUS_TIMEOUT:
            return -7;
        case CONN_STACK_STATUS_NOT_SUPPORTED:
            return -17;
        case CONN_STACK_STATUS_RESERVED_9:
            return -20;
        case CONN_STACK_STATUS_LISTEN_OPEN_FAILED:
            return -21;
        case CONN_STACK_STATUS_LISTEN_OPTION_FAILED:
            return -22;
        case CONN_STACK_STATUS_LISTEN_BIND_FAILED:
            return -23;
        case CONN_STACK_STATUS_LISTEN_LISTEN_FAILED:
            return -24;
        case CONN_STACK_STATUS_PORT_IN_USE:
            return -25;
        case CONN_STACK_STATUS_SOCKET_BUFFER_FAILED:
            return -26;
    }
    return -1;
}

void ConnProtCopyText(char* dst, size_t dstSize, const char* field, size_t fieldSize) {
    if (!dst || dstSize == 0)
        return;
    size_t n = field ? strnlen(field, std::min(fieldSize, dstSize - 1)) : 0;
    if (n)
        std::memcpy(dst, field, n);
    dst[n] = '\0';
}
