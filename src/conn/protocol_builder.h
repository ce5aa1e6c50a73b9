// The CONN message format: byte layouts, message identifiers, wire statuses,
// the request-id counter and the builders that fill a message.
//
// CONN is spoken between the library (or the application) and the daemon over
// TCP on 127.0.0.1, and between the daemon and each phone over USB bulk pipes.
// Compiled into both the daemon and the library, with the same behaviour.
//
// Every message starts with the 12-byte header, then a u32 MessageType at 12.
// Requests carry RequestId at 16; responses RequestId at 16 and Status at 20;
// indications their payload from 16. All integers are little-endian and every
// record is packed (the configuration messages put u32 fields at 22 and 26).
//
//    0        4          8              12           16          20        24
//    +--------+----------+--------------+------------+-----------+---------+----
//    | "CONN" | MessageId| MessageLength| MessageType| RequestId | Status  | ...
//    +--------+----------+--------------+------------+-----------+---------+----
//
// The packed records below are the wire form on this (little-endian) host.
// Never point a `uint32_t*` into a received buffer: copy a record out with
// ConnMessageView::Read (conn_parser.h) or the ConnProtLoad helpers.
//
// Threads: every function here may be called from any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conn/conn_types.h"

static_assert(std::endian::native == std::endian::little,
              "CONN records are little-endian on the wire and are used in place");

// 0x4E4E4F43: the bytes "CONN" in this order on the wire.
inline constexpr uint32_t CONN_STACK_SIGNATURE = 0x4E4E4F43u;

// The protocol version of this system; peers answering anything else are refused.
inline constexpr uint32_t CONN_PROTOCOL_VERSION_MAJOR = 2;
inline constexpr uint32_t CONN_PROTOCOL_VERSION_MINOR = 0;
// File version text of the daemon and the library.
inline constexpr const char* CONN_FILE_VERSION = "2.6.9.0";

enum CONN_STACK_MESSAGE_ID : uint32_t {
    CONN_STACK_MSG_SETMODE = 1,
    CONN_STACK_MSG_VERSION = 2,
    CONN_STACK_MSG_CONNECT = 3,
    CONN_STACK_MSG_DISCONNECT = 4,
    CONN_STACK_MSG_DATA = 5,
    CONN_STACK_MSG_DEVICESCAN = 6,
    CONN_STACK_MSG_DEVICEADD = 7,
    CONN_STACK_MSG_DEVICEREMOVE = 8,
    CONN_STACK_MSG_GETDEVICEINFO = 9,
    CONN_STACK_MSG_KEEPALIVE = 10,
    CONN_STACK_MSG_HOST_ATTACHED = 11,
    CONN_STACK_MSG_APP_ATTACHED = 12,
    CONN_STACK_MSG_DEVICE_ATTACHED = 13,
    CONN_STACK_MSG_CONNECTIONOPEN = 20,
    CONN_STACK_MSG_CONNECTIONCLOSE = 21,
    CONN_STACK_MSG_EXCHANGECONFIG = 22,
    CONN_STACK_MSG_ACTIVATECONFIG = 23,
    CONN_STACK_MSG_INFORMATIONDUMP = 100,
};

enum CONN_STACK_MESSAGE_TYPE : uint32_t {
    // The empty DEVICEADD and DEVICEREMOVE indications carry 0.
    CONN_STACK_MSG_TYPE_NONE = 0,
    CONN_STACK_MSG_TYPE_REQUEST = 1,
    CONN_STACK_MSG_TYPE_RESPONSE = 2,
    CONN_STACK_MSG_TYPE_INDICATION = 3,
};

enum CONN_STACK_MESSAGE_SET_MODE : uint32_t {
    CONN_STACK_SET_MODE_DEVICESCAN = 1,  // the socket receives device indications
    CONN_STACK_SET_MODE_CONNECTION = 2,  // the socket carries a stack's requests
};

// The status carried on the wire. Values 2, 5 and 9 have no meaning of their
// own; they only carry -15, -16 and -20 through the mappings.
enum _CONN_STACK_MESSAGE_STATUS : uint32_t {
    CONN_STACK_STATUS_SUCCESS = 0,
    CONN_STACK_STATUS_FAILURE = 1,
    CONN_STACK_STATUS_RESERVED_2 = 2,
    CONN_STACK_STATUS_NO_MEMORY = 3,
    CONN_STACK_STATUS_CONNECT_FAILED = 4,
    CONN_STACK_STATUS_RESERVED_5 = 5,
    CONN_STACK_STATUS_UNKNOWN_PROTOCOL = 6,
    CONN_STACK_STATUS_TIMEOUT = 7,
    CONN_STACK_STATUS_NOT_SUPPORTED = 8,
    CONN_STACK_STATUS_RESERVED_9 = 9,
    CONN_STACK_STATUS_LISTEN_OPEN_FAILED = 10,
    CONN_STACK_STATUS_LISTEN_OPTION_FAILED = 11,
    CONN_STACK_STATUS_LISTEN_BIND_FAILED = 12,
    CONN_STACK_STATUS_LISTEN_LISTEN_FAILED = 13,
    CONN_STACK_STATUS_PORT_IN_USE = 14,
    CONN_STACK_STATUS_SOCKET_BUFFER_FAILED = 15,
};

// The daemon's configuration offered to and agreed with a phone. In memory each
// of the fourteen values has a 4-byte slot (the first holds the 16-bit OS
// type); on the wire the OS type is a packed u16 followed by thirteen u32.
struct CONN_CONFIGURATION {
    uint16_t UsbDeviceOsType;
    uint16_t Reserved;
    int32_t KeepAliveTimeoutMS;
    int32_t UsbBufferSize;
    int32_t SocketBufferSize;
    int32_t UsbWriteQueueSize;
    int32_t UsbReadQueueSize;
    int32_t TcpSocketSendBufSize;
    int32_t TcpSocketRecvBufSize;
    int32_t UdpSocketSendBufSize;
    int32_t UdpSocketRecvBufSize;
    int32_t UsbTcpSendingBytesHigh;
    int32_t UsbTcpSendingBytesLow;
    int32_t UsbUdpSendingBytesHigh;
    int32_t UsbUdpSendingBytesLow;
};
static_assert(sizeof(CONN_CONFIGURATION) == 14 * 4);

#pragma pack(push, 1)

struct _CONN_STACK_HEADER {
    uint32_t Signature;
    uint32_t MessageId;
    uint32_t MessageLength;  // bytes of the whole message, header included
};

// Header and type: the 16-byte DEVICE_ATTACHED between the daemon and a phone.
struct _CONN_STACK_COMMON_INDICATION {
    _CONN_STACK_HEADER Header;
    uint32_t MessageType;
};

struct _CONN_STACK_COMMON_REQUEST {
    _CONN_STACK_HEADER Header;
    uint32_t MessageType;
    uint32_t RequestId;
};

struct __CONN_STACK_COMMON_RESPONSE {
    _CONN_STACK_HEADER Header;
    uint32_t MessageType;
    uint32_t RequestId;
    uint32_t Status;  // a _CONN_STACK_MESSAGE_STATUS
};
using _CONN_STACK_COMMON_RESPONSE = __CONN_STACK_COMMON_RESPONSE;

struct _CONN_STACK_SETMODE_REQ {
    _CONN_STACK_COMMON_REQUEST Common;
    uint32_t Mode;  // a CONN_STACK_MESSAGE_SET_MODE
};
using _CONN_STACK_SETMODE_RESP = __CONN_STACK_COMMON_RESPONSE;

using _CONN_STACK_VERSION_REQ = _CONN_STACK_COMMON_REQUEST;
struct _CONN_STACK_VERSION_RESP {
    __CONN_STACK_COMMON_RESPONSE Common;
    uint32_t Major;
    uint32_t Minor;
    char Version[64];
};

struct _CONN_STACK_CONNECT_REQ {
    _CONN_STACK_COMMON_REQUEST Common;
    uint32_t CfgId;
    char IpAddr[CONN_IP_ADDR_SIZE];
    uint32_t Port;
};
struct _CONN_STACK_CONNECT_RESP {
    __CONN_STACK_COMMON_RESPONSE Common;
    int32_t NwError;
    uint32_t CfgId;
    char IpAddr[CONN_IP_ADDR_SIZE];
    uint32_t Port;
};

using _CONN_STACK_DISCONNECT_REQ = _CONN_STACK_CONNECT_REQ;
using _CONN_STACK_DISCONNECT_RESP = __CONN_STACK_COMMON_RESPONSE;

// DATA: a 56-byte head, then DataLength payload bytes; MessageLength = 56 + DataLength.
struct _CONN_STACK_DATA_REQ {
    _CONN_STACK_COMMON_REQUEST Common;
    uint32_t Protocol;  // 6 TCP, 17 UDP
    uint32_t CfgId;
    uint32_t IpFamily;
    uint32_t SrcPort;
    uint32_t DestPort;
    uint32_t RequestPort;
    uint32_t ResponsePort;
    uint32_t DataOffset;  // always 56
    uint32_t DataLength;
};
struct _CONN_STACK_DATA_RESP {
    __CONN_STACK_COMMON_RESPONSE Common;
    uint32_t RequestLength;  // MessageLength of the DATA request answered
    int32_t NwError;
};

using _CONN_STACK_DEVICESCAN_REQ = _CONN_STACK_COMMON_REQUEST;
using _CONN_STACK_DEVICESCAN_RESP = __CONN_STACK_COMMON_RESPONSE;

// DEVICEADD (488). A 476-byte form without the three USB numbers is accepted too.
struct _CONN_STACK_DEVICEADD_IND {
    _CONN_STACK_HEADER Header;
    uint32_t MessageType;
    char Suid[CONN_SUID_SIZE];
    char ModelName[CONN_MODEL_NAME_SIZE];
    char iSerialNumber[CONN_SERIAL_NUMBER_SIZE];
    uint16_t UsbVendorId;
    uint16_t UsbProductId;
    char DevicePath[CONN_DEVICE_PATH_SIZE];
    int32_t State;  // 1 online
    int32_t Id;     // 0 only in the empty end-of-scan form
    int32_t UsbDeviceSpeed;
    int32_t UsbBulkInMaxPacketSize;
    int32_t UsbBulkOutMaxPacketSize;
};

struct _CONN_STACK_DEVICEREMOVE_IND {
    _CONN_STACK_HEADER Header;
    uint32_t MessageType;
    char Suid[CONN_SUID_SIZE];
    char ModelName[CONN_MODEL_NAME_SIZE];
    char iSerialNumber[CONN_SERIAL_NUMBER_SIZE];
    uint16_t UsbVendorId;
    uint16_t UsbProductId;
    char DevicePath[CONN_DEVICE_PATH_SIZE];
    int32_t State;
    int32_t Id;
};

// Between the daemon and a phone: 16 bytes. Towards the library the daemon
// sends it in the DEVICEADD layout (_CONN_STACK_DEVICEADD_IND, MessageId 13).
using _CONN_STACK_DEVICE_ATTACHED_IND = _CONN_STACK_COMMON_INDICATION;

using _CONN_STACK_GETDEVICEINFO_REQ = _CONN_STACK_COMMON_REQUEST;
struct _CONN_STACK_GETDEVICEINFO_RESP {
    __CONN_STACK_COMMON_RESPONSE Common;
    char Suid[CONN_SUID_SIZE];
    char ModelName[CONN_MODEL_NAME_SIZE];
    char FileVersion[64];
};

using _CONN_STACK_KEEPALIVE_REQ = _CONN_STACK_COMMON_REQUEST;
using _CONN_STACK_KEEPALIVE_RESP = __CONN_STACK_COMMON_RESPONSE;
using _CONN_STACK_HOST_ATTACHED_REQ = _CONN_STACK_COMMON_REQUEST;
using _CONN_STACK_HOST_ATTACHED_RESP = __CONN_STACK_COMMON_RESPONSE;

// APP_ATTACHED: 272 bytes from the application (no Suid), 336 bytes with Suid.
struct _CONN_STACK_APP_ATTACHED_IND {
    _CONN_STACK_HEADER Header;
    uint32_t MessageType;
    char AppTag[CONN_APP_TAG_SIZE];
    char Suid[CONN_SUID_SIZE];
};

struct _CONN_STACK_CONNECTIONOPEN_REQ {
    _CONN_STACK_COMMON_REQUEST Common;
    uint32_t CfgId;  // 0 when the library opens a new connection
    char Suid[CONN_SUID_SIZE];
    _CONN_CONNECTION_PARAM ConnParam;  // copied unchanged from the application
};
struct _CONN_STACK_CONNECTIONOPEN_RESP {
    __CONN_STACK_COMMON_RESPONSE Common;
    uint32_t CfgId;
    uint32_t ResponsePort;        // host-side port of the tunnel
    uint32_t ResponseClientPort;  // host-side client port of a bidirectional UDP tunnel
};

struct _CONN_STACK_CONNECTIONCLOSE_REQ {
    _CONN_STACK_COMMON_REQUEST Common;
    char Suid[CONN_SUID_SIZE];
    uint32_t CfgId;
};
using _CONN_STACK_CONNECTIONCLOSE_RESP = __CONN_STACK_COMMON_RESPONSE;

// The thirteen configuration values after the OS type, in CONN_CONFIGURATION order.
struct _CONN_STACK_CONFIG_VALUES {
    uint32_t KeepAliveTimeoutMS;
    uint32_t UsbBufferSize;
    uint32_t SocketBufferSize;
    uint32_t UsbWriteQueueSize;
    uint32_t UsbReadQueueSize;
    uint32_t TcpSocketSendBufSize;
    uint32_t TcpSocketRecvBufSize;
    uint32_t UdpSocketSendBufSize;
    uint32_t UdpSocketRecvBufSize;
    uint32_t UsbTcpSendingBytesHigh;
    uint32_t UsbTcpSendingBytesLow;
    uint32_t UsbUdpSendingBytesHigh;
    uint32_t UsbUdpSendingBytesLow;
};

struct _CONN_STACK_EXCHANGECONFIG_REQ {
    _CONN_STACK_COMMON_REQUEST Common;
    uint16_t UsbDeviceOsType;
    _CONN_STACK_CONFIG_VALUES Config;
};
struct _CONN_STACK_EXCHANGECONFIG_RESP {
    __CONN_STACK_COMMON_RESPONSE Common;
    uint16_t UsbDeviceOsType;
    _CONN_STACK_CONFIG_VALUES Config;
};

using _CONN_STACK_ACTIVATECONFIG_REQ = _CONN_STACK_COMMON_REQUEST;
using _CONN_STACK_ACTIVATECONFIG_RESP = __CONN_STACK_COMMON_RESPONSE;

// The common request layout; the word at 16 selects what the daemon logs
// (0 everything, 1 clients and global state, 2 tunnels, 3 USB facts).
struct _CONN_STACK_INFORMATIONDUMP_REQ {
    _CONN_STACK_HEADER Header;
    uint32_t MessageType;
    uint32_t DumpSelector;
};

#pragma pack(pop)

// Sizes of the message forms.
inline constexpr uint32_t CONN_STACK_HEADER_SIZE = 12;
inline constexpr uint32_t CONN_STACK_MIN_MESSAGE_SIZE = 16;  // header and MessageType
inline constexpr uint32_t CONN_STACK_DATA_HEAD_SIZE = 56;
inline constexpr uint32_t CONN_STACK_DEVICEADD_SHORT_SIZE = 476;     // without the USB numbers
inline constexpr uint32_t CONN_STACK_APP_ATTACHED_SHORT_SIZE = 272;  // the application's form

#define CONN_CHECK_OFFSET(rec, field, off) static_assert(offsetof(rec, field) == (off), #rec "." #field)

static_assert(sizeof(_CONN_STACK_HEADER) == 12);
CONN_CHECK_OFFSET(_CONN_STACK_HEADER, MessageId, 4);
CONN_CHECK_OFFSET(_CONN_STACK_HEADER, MessageLength, 8);
static_assert(sizeof(_CONN_STACK_COMMON_INDICATION) == 16);
CONN_CHECK_OFFSET(_CONN_STACK_COMMON_INDICATION, MessageType, 12);
static_assert(sizeof(_CONN_STACK_COMMON_REQUEST) == 20);
CONN_CHECK_OFFSET(_CONN_STACK_COMMON_REQUEST, MessageType, 12);
CONN_CHECK_OFFSET(_CONN_STACK_COMMON_REQUEST, RequestId, 16);
static_assert(sizeof(__CONN_STACK_COMMON_RESPONSE) == 24);
CONN_CHECK_OFFSET(__CONN_STACK_COMMON_RESPONSE, RequestId, 16);
CONN_CHECK_OFFSET(__CONN_STACK_COMMON_RESPONSE, Status, 20);

static_assert(sizeof(_CONN_STACK_SETMODE_REQ) == 24);
CONN_CHECK_OFFSET(_CONN_STACK_SETMODE_REQ, Mode, 20);

static_assert(sizeof(_CONN_STACK_VERSION_RESP) == 96);
CONN_CHECK_OFFSET(_CONN_STACK_VERSION_RESP, Major, 24);
CONN_CHECK_OFFSET(_CONN_STACK_VERSION_RESP, Minor, 28);
CONN_CHECK_OFFSET(_CONN_STACK_VERSION_RESP, Version, 32);

static_assert(sizeof(_CONN_STACK_CONNECT_REQ) == 44);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECT_REQ, CfgId, 20);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECT_REQ, IpAddr, 24);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECT_REQ, Port, 40);
static_assert(sizeof(_CONN_STACK_CONNECT_RESP) == 52);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECT_RESP, NwError, 24);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECT_RESP, CfgId, 28);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECT_RESP, IpAddr, 32);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECT_RESP, Port, 48);

static_assert(sizeof(_CONN_STACK_DATA_REQ) == 56);
CONN_CHECK_OFFSET(_CONN_STACK_DATA_REQ, Protocol, 20);
CONN_CHECK_OFFSET(_CONN_STACK_DATA_REQ, CfgId, 24);
CONN_CHECK_OFFSET(_CONN_STACK_DATA_REQ, IpFamily, 28);
CONN_CHECK_OFFSET(_CONN_STACK_DATA_REQ, SrcPort, 32);
CONN_CHECK_OFFSET(_CONN_STACK_DATA_REQ, DestPort, 36);
CONN_CHECK_OFFSET(_CONN_STACK_DATA_REQ, RequestPort, 40);
CONN_CHECK_OFFSET(_CONN_STACK_DATA_REQ, ResponsePort, 44);
CONN_CHECK_OFFSET(_CONN_STACK_DATA_REQ, DataOffset, 48);
CONN_CHECK_OFFSET(_CONN_STACK_DATA_REQ, DataLength, 52);
static_assert(sizeof(_CONN_STACK_DATA_RESP) == 32);
CONN_CHECK_OFFSET(_CONN_STACK_DATA_RESP, RequestLength, 24);
CONN_CHECK_OFFSET(_CONN_STACK_DATA_RESP, NwError, 28);

static_assert(sizeof(_CONN_STACK_DEVICEADD_IND) == 488);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEADD_IND, Suid, 16);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEADD_IND, ModelName, 80);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEADD_IND, iSerialNumber, 144);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEADD_IND, UsbVendorId, 208);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEADD_IND, UsbProductId, 210);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEADD_IND, DevicePath, 212);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEADD_IND, State, 468);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEADD_IND, Id, 472);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEADD_IND, UsbDeviceSpeed, 476);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEADD_IND, UsbBulkInMaxPacketSize, 480);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEADD_IND, UsbBulkOutMaxPacketSize, 484);
static_assert(sizeof(_CONN_STACK_DEVICEREMOVE_IND) == 476);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEREMOVE_IND, DevicePath, 212);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEREMOVE_IND, State, 468);
CONN_CHECK_OFFSET(_CONN_STACK_DEVICEREMOVE_IND, Id, 472);

static_assert(sizeof(_CONN_STACK_GETDEVICEINFO_RESP) == 216);
CONN_CHECK_OFFSET(_CONN_STACK_GETDEVICEINFO_RESP, Suid, 24);
CONN_CHECK_OFFSET(_CONN_STACK_GETDEVICEINFO_RESP, ModelName, 88);
CONN_CHECK_OFFSET(_CONN_STACK_GETDEVICEINFO_RESP, FileVersion, 152);

static_assert(sizeof(_CONN_STACK_APP_ATTACHED_IND) == 336);
CONN_CHECK_OFFSET(_CONN_STACK_APP_ATTACHED_IND, AppTag, 16);
CONN_CHECK_OFFSET(_CONN_STACK_APP_ATTACHED_IND, Suid, 272);

static_assert(sizeof(_CONN_STACK_CONNECTIONOPEN_REQ) == 116);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECTIONOPEN_REQ, CfgId, 20);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECTIONOPEN_REQ, Suid, 24);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECTIONOPEN_REQ, ConnParam, 88);
static_assert(sizeof(_CONN_STACK_CONNECTIONOPEN_RESP) == 36);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECTIONOPEN_RESP, CfgId, 24);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECTIONOPEN_RESP, ResponsePort, 28);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECTIONOPEN_RESP, ResponseClientPort, 32);

static_assert(sizeof(_CONN_STACK_CONNECTIONCLOSE_REQ) == 88);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECTIONCLOSE_REQ, Suid, 20);
CONN_CHECK_OFFSET(_CONN_STACK_CONNECTIONCLOSE_REQ, CfgId, 84);

static_assert(sizeof(_CONN_STACK_CONFIG_VALUES) == 52);
static_assert(sizeof(_CONN_STACK_EXCHANGECONFIG_REQ) == 74);
CONN_CHECK_OFFSET(_CONN_STACK_EXCHANGECONFIG_REQ, UsbDeviceOsType, 20);
CONN_CHECK_OFFSET(_CONN_STACK_EXCHANGECONFIG_REQ, Config, 22);
static_assert(sizeof(_CONN_STACK_EXCHANGECONFIG_RESP) == 78);
CONN_CHECK_OFFSET(_CONN_STACK_EXCHANGECONFIG_RESP, UsbDeviceOsType, 24);
CONN_CHECK_OFFSET(_CONN_STACK_EXCHANGECONFIG_RESP, Config, 26);

static_assert(sizeof(_CONN_STACK_INFORMATIONDUMP_REQ) == 20);
CONN_CHECK_OFFSET(_CONN_STACK_INFORMATIONDUMP_REQ, DumpSelector, 16);

// Reads a little-endian word at any byte position of a received buffer.
inline uint32_t ConnProtLoadU32(const void* at) {
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
inline uint16_t ConnProtLoadU16(const void* at) {
    uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// ---------------------------------------------------------------------------
// Request identifiers

// Next value of the process-wide 64-bit counter, the value before the
// increment (the first request of a process carries 0). Stored on the wire as u32.
uint64_t GenerateRequestId();

// ---------------------------------------------------------------------------
// Builders. Each takes a caller-owned buffer of at least the message's size,
// zeroes it, fills it and writes the header last. Request builders take a fresh
// request id and return it (as stored on the wire, u32) as long; the others
// return 0. Every builder returns CONN_ERROR_INVALID_PARAMETER (-4) for a null
// buffer. Texts are copied with the lengths the caller gives, cut so that each
// field keeps its terminating NUL; a null text is copied as empty.

long ConnProtBuildHeader(void* buffer, uint32_t messageId, uint32_t messageLength);
long ConnProtBuildCommonRsp(void* buffer, uint32_t messageId, uint32_t requestId,
                            _CONN_STACK_MESSAGE_STATUS status);

long ConnProtBuildVersionReq(void* buffer);
long ConnProtBuildVersionRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                             uint32_t major, uint32_t minor, const char* version, size_t versionLength);

long ConnProtBuildSetModeReq(void* buffer, uint32_t mode);
long ConnProtBuildSetModeRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status);

long ConnProtBuildDeviceScanReq(void* buffer);
long ConnProtBuildDeviceScanRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status);

long ConnProtBuildKeepAliveReq(void* buffer);
long ConnProtBuildKeepAliveRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status);

long ConnProtBuildHostAttachedReq(void* buffer);
long ConnProtBuildHostAttachedRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status);

long ConnProtBuildDeviceInfoReq(void* buffer);
long ConnProtBuildDeviceInfoRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                                const char* suid, size_t suidLength, const char* modelName,
                                size_t modelNameLength, const char* fileVersion, size_t fileVersionLength);

long ConnProtBuildConnectReq(void* buffer, uint32_t cfgId, const char* ipAddr, size_t ipAddrLength,
                             uint32_t port);
long ConnProtBuildConnectRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                             int32_t nwError, uint32_t cfgId, const char* ipAddr, size_t ipAddrLength,
                             uint32_t port);

long ConnProtBuildDisconnectReq(void* buffer, uint32_t cfgId, const char* ipAddr, size_t ipAddrLength,
                                uint32_t port);
long ConnProtBuildDisconnectRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status);

// The buffer holds 56 + dataLength bytes. `payload` may be null (or point at
// buffer + 56) when the payload is already in place after the head; only the
// 56-byte head is zeroed.
long ConnProtBuildDataReq(void* buffer, uint32_t protocol, uint32_t cfgId, uint32_t ipFamily,
                          uint32_t srcPort, uint32_t destPort, uint32_t requestPort, uint32_t responsePort,
                          const void* payload, uint32_t dataLength);
long ConnProtBuildDataResp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                           int32_t nwError, uint32_t requestLength);

// DEVICEADD (488 bytes). Without texts: the empty end-of-scan form
// (MessageType 0, Id 0). With the three texts: the texts form. With
// everything: the full form.
long ConnProtBuildDeviceAddInd(void* buffer);
long ConnProtBuildDeviceAddInd(void* buffer, const char* suid, size_t suidLength, const char* modelName,
                               size_t modelNameLength, const char* serialNumber, size_t serialNumberLength);
long ConnProtBuildDeviceAddInd(void* buffer, const char* suid, size_t suidLength, const char* modelName,
                               size_t modelNameLength, const char* serialNumber, size_t serialNumberLength,
                               const char* devicePath, size_t devicePathLength, int32_t id, int32_t state,
                               uint16_t vendorId, uint16_t productId, int32_t usbDeviceSpeed,
                               int32_t bulkInMaxPacketSize, int32_t bulkOutMaxPacketSize);

// DEVICEREMOVE (476 bytes): the same three forms without the USB numbers.
long ConnProtBuildDeviceRemoveInd(void* buffer);
long ConnProtBuildDeviceRemoveInd(void* buffer, const char* suid, size_t suidLength, const char* modelName,
                                  size_t modelNameLength, const char* serialNumber,
                                  size_t serialNumberLength);
long ConnProtBuildDeviceRemoveInd(void* buffer, const char* suid, size_t suidLength, const char* modelName,
                                  size_t modelNameLength, const char* serialNumber, size_t serialNumberLength,
                                  const char* devicePath, size_t devicePathLength, int32_t id, int32_t state,
                                  uint16_t vendorId, uint16_t productId);

// DEVICE_ATTACHED: without arguments the 16-byte form of the USB link; with
// arguments the 488-byte DEVICEADD layout sent to the library (USB numbers 0).
long ConnProtBuildDeviceAttachInd(void* buffer);
long ConnProtBuildDeviceAttachInd(void* buffer, const char* suid, size_t suidLength, const char* modelName,
                                  size_t modelNameLength, const char* serialNumber, size_t serialNumberLength,
                                  const char* devicePath, size_t devicePathLength, int32_t id, int32_t state,
                                  uint16_t vendorId, uint16_t productId);

// APP_ATTACHED: without a SUID the application's 272-byte form; with one the
// 336-byte form. AppTag keeps at most 255 characters.
long ConnProtBuildAppAttachedInd(void* buffer, const char* appTag, size_t appTagLength);
long ConnProtBuildAppAttachedInd(void* buffer, const char* appTag, size_t appTagLength, const char* suid,
                                 size_t suidLength);

long ConnProtBuildConnectionOpenReq(void* buffer, uint32_t cfgId, const char* suid, size_t suidLength,
                                    const _CONN_CONNECTION_PARAM* connParam);
long ConnProtBuildConnectionOpenRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                                    uint32_t cfgId, uint32_t responsePort, uint32_t responseClientPort);

long ConnProtBuildConnectionCloseReq(void* buffer, const char* suid, size_t suidLength, uint32_t cfgId);
long ConnProtBuildConnectionCloseRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status);

long ConnProtBuildExchangeConfigReq(void* buffer, const CONN_CONFIGURATION* config);
long ConnProtBuildExchangeConfigRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status,
                                    const CONN_CONFIGURATION* config);
// Reads the configuration of an EXCHANGECONFIG request or response back into memory form.
void ConnProtReadExchangeConfig(const _CONN_STACK_EXCHANGECONFIG_REQ& message, CONN_CONFIGURATION* config);
void ConnProtReadExchangeConfig(const _CONN_STACK_EXCHANGECONFIG_RESP& message, CONN_CONFIGURATION* config);

long ConnProtBuildActivateConfigReq(void* buffer);
long ConnProtBuildActivateConfigRsp(void* buffer, uint32_t requestId, _CONN_STACK_MESSAGE_STATUS status);

long ConnProtBuildInformationDumpReq(void* buffer, uint32_t selector);

// ---------------------------------------------------------------------------
// Status mapping between the system's long status codes and the wire status.

_CONN_STACK_MESSAGE_STATUS ConnProtoMessageStatus(long code);
long ConnProtoMessageStatusToConnError(_CONN_STACK_MESSAGE_STATUS status);

// Copies a fixed-size text field of a received message into `dst` (dstSize
// bytes), stopping at the field's end or its first NUL and always terminating
// `dst`. Received texts are not trusted to be terminated.
void ConnProtCopyText(char* dst, size_t dstSize, const char* field, size_t fieldSize);
