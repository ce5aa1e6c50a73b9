// Tunnels of a phone. Until tunnels can be opened every request that names one finds none and
// is answered as the protocol answers an unknown tunnel.
#include "conndaemon/connsvc_data.h"

#include "conn/conn_parser.h"

void Connsvc_Data_DeviceCleanup(const ConnsvcUsbDevicePtr& /*device*/) {}

void Connsvc_Data_Dump(const ConnsvcUsbDevicePtr& /*device*/) {}

long Connsvc_USB_ConnectReqHandler(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                   int length) {
    ConnMessageView m;
    ConnProtParseMessage(message, static_cast<std::size_t>(length), &m);
    const auto req = m.Read<_CONN_STACK_CONNECT_REQ>();
    CSLOG(CONNSVC_AREA_DATA, 2, "Tcp config not found (cfgid:%u)", req.CfgId);
    _CONN_STACK_CONNECT_RESP r;
    ConnProtBuildConnectRsp(&r, m.RequestId(), ConnProtoMessageStatus(-4), 0, req.CfgId, "127.0.0.1", 9, 0);
    return Connsvc_USB_WriteQueuePushWait(device, reinterpret_cast<std::uint8_t*>(&r), sizeof r);
}

long Connsvc_USB_DisconnectReqHandler(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                      int length) {
    ConnMessageView m;
    ConnProtParseMessage(message, static_cast<std::size_t>(length), &m);
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildDisconnectRsp(&r, m.RequestId(), CONN_STACK_STATUS_FAILURE);
    return Connsvc_USB_WriteQueuePushWait(device, reinterpret_cast<std::uint8_t*>(&r), sizeof r);
}

long Connsvc_USB_DataReqHandler(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                int /*length*/) {
    return Connsvc_USB_DataRespMessageSend(device, message, CONN_STACK_STATUS_RESERVED_9, 0);
}

long Connsvc_USB_ConnectionOpenReqHandler(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                          int length) {
    ConnMessageView m;
    ConnProtParseMessage(message, static_cast<std::size_t>(length), &m);
    const auto req = m.Read<_CONN_STACK_CONNECTIONOPEN_REQ>();
    _CONN_STACK_CONNECTIONOPEN_RESP r;
    ConnProtBuildConnectionOpenRsp(&r, m.RequestId(), ConnProtoMessageStatus(-8), req.CfgId, 0, 0);
    Connsvc_USB_WriteQueuePushWait(device, reinterpret_cast<std::uint8_t*>(&r), sizeof r);
    return -8;
}

long Connsvc_USB_ConnectionCloseReqHandler(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                           int length) {
    ConnMessageView m;
    ConnProtParseMessage(message, static_cast<std::size_t>(length), &m);
    const auto req = m.Read<_CONN_STACK_CONNECTIONCLOSE_REQ>();
    CSLOG(CONNSVC_AREA_DATA, 2, "Can not find DataConfig both Protocol. CfgId : %u", req.CfgId);
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildConnectionCloseRsp(&r, m.RequestId(), ConnProtoMessageStatus(-12));
    Connsvc_USB_WriteQueuePushWait(device, reinterpret_cast<std::uint8_t*>(&r), sizeof r);
    return -12;
}

long Connsvc_Service_ConnectionOpenReqHandler(const ConnsvcServiceConnectionPtr& client,
                                              const std::uint8_t* message, int length) {
    ConnMessageView m;
    ConnProtParseMessage(message, static_cast<std::size_t>(length), &m);
    _CONN_STACK_CONNECTIONOPEN_RESP r;
    ConnProtBuildConnectionOpenRsp(&r, m.RequestId(), ConnProtoMessageStatus(-13), 0, 0, 0);
    Connsvc_Service_SendAsync(client, reinterpret_cast<std::uint8_t*>(&r), sizeof r);
    return -13;
}

long Connsvc_Service_ConnectionCloseReqHandler(const ConnsvcServiceConnectionPtr& client,
                                               const std::uint8_t* message, int length) {
    ConnMessageView m;
    ConnProtParseMessage(message, static_cast<std::size_t>(length), &m);
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildConnectionCloseRsp(&r, m.RequestId(), ConnProtoMessageStatus(-12));
    Connsvc_Service_SendAsync(client, reinterpret_cast<std::uint8_t*>(&r), sizeof r);
    return -12;
}
